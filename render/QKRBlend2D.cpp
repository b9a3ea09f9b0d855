#include "render/QKRBlend2D.h"

#include <algorithm>
#include <cmath>

#include "foundation/QKClass.h"

namespace {

constexpr std::int64_t kOne = 65536;  // 1.0 in 16.16
// The machine reads a coordinate as an unsigned 32-bit 16.16 value and adds
// its steps modulo 2^32: a position is addressed exactly below this limit,
// so texel columns and rows from 65536 on are out of its reach.
constexpr std::int64_t kReach = std::int64_t(1) << 32;
// Doubles converted to integers must lie well inside 64 bits, so that the
// products and sums made of them stay exact.
constexpr double kTruncLimit = 4611686018427387904.0;  // 2^62

// Rotation positions multiply a 16.16 step (up to 2^47) by a pixel distance
// (up to 2^33): they need more than 64 bits.
using TWide = __int128;

// a * b / c with a 64-bit product, the quotient truncated toward zero; b
// itself when a is c (an unscaled copy), without the slow division.
std::int64_t MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c) { return a == c ? b : a * b / c; }

// The machine's 32-bit form of a position or step: its low 32 bits.
std::int32_t Low32(std::int64_t value) { return std::int32_t(std::uint32_t(std::uint64_t(value))); }

// Trunc of a double, refused (false) for NaN, infinities and values too
// large to compute with.
bool TruncChecked(double value, std::int64_t& result) {
  if (!(std::fabs(value) < kTruncLimit)) return false;
  result = std::int64_t(value);
  return true;
}

// A run from left to right (exclusive) cut to [0, size): Skip is how many
// pixels were cut from its left.
struct TRun {
  std::int64_t Left, Right, Skip;
  bool Survives() const { return Right > 0 && Right - Left > 0; }
  std::int64_t Count() const { return Right - Left; }
};

TRun ClipRun(std::int64_t left, std::int64_t right, std::int32_t size) {
  TRun run{left, std::min<std::int64_t>(right, size), 0};
  if (left < 0) run.Skip = -left, run.Left = 0;
  return run;
}

bool SourceRectValid(const TQKR_Surface& src, const TRect& r) {
  return r.Left >= 0 && r.Top >= 0 && r.Right <= src.Width && r.Bottom <= src.Height && r.Left < r.Right &&
         r.Top < r.Bottom;
}

// The `count` positions start + k * step of a span stay inside a source
// side of `size` texels: start not negative, (start + count * step) >> 16
// not beyond the side, and the last position inside the side and within
// the machine's reach.
bool SpanInside(std::int64_t start, std::int64_t step, std::int64_t count, std::int32_t size) {
  const std::int64_t last = start + (count - 1) * step;
  return start >= 0 && (start + count * step) >> 16 <= size && last < std::min<std::int64_t>(size * kOne, kReach);
}

// What a copy or fill compiled last, and the machine's Generation right
// after: while both are unchanged the machine still holds that tree and
// program, and a draw of the same kind only has its records refreshed.
struct TSetUp {
  TQKR_Blend Blend;
  bool Fill, KeyEnable;
  std::uint32_t Color;  // the fill's colour, or the copy's source key
  std::int32_t Alpha, StepU, StepV;
  bool operator==(const TSetUp&) const = default;
};

struct TLastSetUp {
  TSetUp SetUp;
  std::uint64_t Generation = 0;
};
TLastSetUp LastSetUp;

// The shared machine compiled for `setUp` over dest (and src): again when
// the last compile was the same set-up, else anew by `build`, which resets
// the machine and returns the tree's root. Nil when the machine refuses
// the tree.
template <class TBuild>
TQKRMachine* SetUp(const TSetUp& setUp, TQKR_Surface& dest, TQKR_Surface* src, TBuild build) {
  TQKRMachine* m = RenderMachine();
  if (LastSetUp.Generation == m->Generation && LastSetUp.SetUp == setUp) {
    m->Dest = &dest;
    m->TextureSlots[0].Surface = src;
    if (m->CompileAgain()) return m;
  }
  if (!m->Compile(build(m))) return nullptr;
  LastSetUp = {setUp, m->Generation};
  return m;
}

// The machine set up for a copy of Src into Dest with fixed steps, which
// blends the texture over the destination; nil when the machine refuses
// the tree.
TQKRMachine* SetUpBlit(TQKR_Surface& dest, TQKR_Surface& src, TQKR_Blend blend, std::int32_t alpha, bool keyEnable,
                       std::uint32_t key, std::int64_t stepU, std::int64_t stepV) {
  const TSetUp setUp{blend, false, keyEnable, keyEnable ? key : 0, alpha, Low32(stepU), Low32(stepV)};
  return SetUp(setUp, dest, &src, [&](TQKRMachine* m) {
    m->Reset();
    m->Dest = &dest;
    TQKRTextureSlot& slot = m->TextureSlots[0];
    slot.Surface = &src;
    slot.ColorKeyEnable = keyEnable;
    slot.ColorKey = key;
    slot.Address = QKR_TEXTUREADDRESS_DONOTCLIP;
    slot.StepU = setUp.StepU;
    slot.StepV = setUp.StepV;
    slot.FixedSteps = true;
    slot.Filter = QKR_TEXTUREFILTER_NEAREST;
    slot.Defaults.fill(std::uint16_t(alpha * 256));  // alpha outside 0..255 wraps, as the words do
    return m->CreateBlendNode(blend, m->CreateTextureNode(0), m->CreateNode(QKR_NODEKIND_DEST));
  });
}

// One row: `count` pixels from (x, y), the source from (u, v).
void RunRow(TQKRMachine* m, std::int64_t x, std::int64_t y, std::int64_t u, std::int64_t v, std::int64_t count) {
  m->X = std::int32_t(x);
  m->Y = std::int32_t(y);
  m->TextureSlots[0].U = Low32(u);
  m->TextureSlots[0].V = Low32(v);
  m->Run(std::int32_t(count));
}

}  // namespace

void qkrCopyRectBlend(TQKR_Surface& Dest, TQKR_Surface& Src, const TRect& DestRect, const TRect& SrcRect,
                      TQKR_Blend Blend, std::int32_t Alpha, bool ColorKeyEnable, std::uint32_t ColorKey) {
  if (DestRect.Left >= DestRect.Right || DestRect.Top >= DestRect.Bottom || !SourceRectValid(Src, SrcRect)) return;
  const TRun across = ClipRun(DestRect.Left, DestRect.Right, Dest.Width);
  const TRun down = ClipRun(DestRect.Top, DestRect.Bottom, Dest.Height);
  if (!across.Survives() || !down.Survives()) return;
  const std::int64_t destWidth = std::int64_t(DestRect.Right) - DestRect.Left;
  const std::int64_t destHeight = std::int64_t(DestRect.Bottom) - DestRect.Top;
  const std::int64_t stepU = MulDiv64(SrcRect.Right - SrcRect.Left, kOne, destWidth);
  const std::int64_t stepV = MulDiv64(SrcRect.Bottom - SrcRect.Top, kOne, destHeight);
  const std::int64_t u0 = across.Skip * stepU + SrcRect.Left * kOne;
  const std::int64_t v0 = down.Skip * stepV + SrcRect.Top * kOne;
  if (!SpanInside(u0, stepU, across.Count(), Src.Width) || !SpanInside(v0, stepV, down.Count(), Src.Height)) return;
  TQKRMachine* m = SetUpBlit(Dest, Src, Blend, Alpha, ColorKeyEnable, ColorKey, stepU, 0);
  if (!m) return;
  // Every row from the same U, V moving on by StepV: one run of all rows.
  m->X = std::int32_t(across.Left);
  m->Y = std::int32_t(down.Left);
  m->Rows.U[0] = Low32(u0);
  m->Rows.V[0] = Low32(v0);
  m->Rows.StepV[0] = Low32(stepV);
  m->RunRows(std::int32_t(across.Count()), std::int32_t(down.Count()));
}

void qkrFillRectColorBlend(TQKR_Surface& Dest, const TRect& DestRect, TQKR_Blend Blend, std::uint32_t Color) {
  const std::int32_t left = std::max(DestRect.Left, 0), top = std::max(DestRect.Top, 0);
  const std::int32_t right = std::min(DestRect.Right, Dest.Width), bottom = std::min(DestRect.Bottom, Dest.Height);
  if (left >= right || top >= bottom) return;
  const TSetUp setUp{Blend, true, false, Color, 0, 0, 0};
  TQKRMachine* m = SetUp(setUp, Dest, nullptr, [&](TQKRMachine* m) {
    m->Reset();
    m->Dest = &Dest;
    TQKRNode* color = m->CreateConstantNode(std::uint8_t(Color), std::uint8_t(Color >> 8), std::uint8_t(Color >> 16),
                                            std::uint8_t(Color >> 24));
    return m->CreateBlendNode(Blend, color, m->CreateNode(QKR_NODEKIND_DEST));
  });
  if (!m) return;
  m->X = left;
  m->Y = top;
  m->RunRows(right - left, bottom - top);
}

void qkrDrawWaveXBlend(TQKR_Surface& Dest, TQKR_Surface& Src, std::int32_t X, std::int32_t Y, std::int32_t Width,
                       std::int32_t Height, const TRect& SrcRect, std::int32_t Amp, std::int32_t Len, std::int32_t Ph,
                       TQKR_Blend Blend, std::int32_t Alpha, bool ColorKeyEnable, std::uint32_t ColorKey) {
  if (Width == 0 || Height == 0 || !SourceRectValid(Src, SrcRect)) return;
  const TRun down = ClipRun(Y, std::int64_t(Y) + Height, Dest.Height);
  if (!down.Survives()) return;
  const std::int64_t stepU = MulDiv64(SrcRect.Right - SrcRect.Left, kOne, Width);
  const std::int64_t stepV = MulDiv64(SrcRect.Bottom - SrcRect.Top, kOne, Height);
  const std::int64_t phaseStep = Len == 0 ? 0 : MulDiv64(256, kOne, Len);
  std::int64_t phase = Ph * kOne + down.Skip * phaseStep;
  std::int64_t v = down.Skip * stepV + SrcRect.Top * kOne;
  if (!SpanInside(v, stepV, down.Count(), Src.Height)) return;
  TQKRMachine* m = SetUpBlit(Dest, Src, Blend, Alpha, ColorKeyEnable, ColorKey, stepU, 0);
  if (!m) return;
  for (std::int64_t y = down.Left; y < down.Right; ++y, phase += phaseStep, v += stepV) {
    const std::int64_t p = phase / kOne;
    std::int64_t offset = 0;  // |Amp * sine| <= 2^31: always converts
    TruncChecked(std::nearbyint(Amp * Sin256(std::int32_t(p & 255))), offset);
    const std::int64_t left = std::int64_t(X) + offset;
    const TRun run = ClipRun(left, left + Width, Dest.Width);
    if (!run.Survives()) continue;
    const std::int64_t u = run.Skip * stepU + SrcRect.Left * kOne;
    if (!SpanInside(u, stepU, run.Count(), Src.Width)) return;
    RunRow(m, run.Left, y, u, v, run.Count());
  }
}

namespace {

// The 16.16 source side [Low, High) of a rotation, cut to the machine's
// reach.
struct TSide {
  TWide Low, High;
};

// Pixels to step before a position moving by `step` enters the side.
TWide SkipInto(TWide position, TWide step, const TSide& side) {
  if (step > 0 && position < side.Low) return (side.Low - position + step - 1) / step;
  if (step < 0 && position >= side.High) return (side.High - position + step) / step;
  return 0;
}

// Pixels from a position that stay inside the side: every one of them, the
// last included (a quotient rounded down would lose the row's last pixel
// whenever the side is not a whole number of steps long).
TWide CountWithin(TWide position, TWide step, const TSide& side) {
  if (position < side.Low || position >= side.High) return 0;
  if (step > 0) return (side.High - position + step - 1) / step;
  if (step < 0) return (position - side.Low) / -step + 1;
  return TWide(1) << 64;  // a constant coordinate inside its side: no limit
}

// A coordinate walked over the destination: its value at a row's first
// pixel, its step to the next pixel and to the next row, and the side it
// must stay inside.
struct TWalk {
  TWide Position, StepX, StepY;
  TSide Side;
};

// Where the box point (a, b) lands: false when a double is out of range.
bool MapCorner(std::int64_t a, std::int64_t b, double width, double height, double centerX, double centerY,
               double c, double s, std::int64_t& x, std::int64_t& y) {
  std::int64_t ox, oy, rx, ry;
  if (!TruncChecked(double(a) - width * centerX, ox) || !TruncChecked(double(b) - height * centerY, oy)) return false;
  if (!TruncChecked(double(ox) * c - double(oy) * s, rx) || !TruncChecked(double(ox) * s + double(oy) * c, ry))
    return false;
  x += rx, y += ry;
  return true;
}

}  // namespace

void qkrDrawRotateBlend(TQKR_Surface& Dest, TQKR_Surface& Src, std::int32_t X, std::int32_t Y, std::int32_t Width,
                        std::int32_t Height, const TRect& SrcRect, double CenterX, double CenterY, std::int32_t Angle,
                        TQKR_Blend Blend, std::int32_t Alpha, bool ColorKeyEnable, std::uint32_t ColorKey) {
  if (Width == 0 || Height == 0 || !SourceRectValid(Src, SrcRect)) return;
  const double c = Cos256(Angle), s = Sin256(Angle);
  std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  for (const auto& [a, b] : {std::pair<std::int64_t, std::int64_t>{0, 0}, {Width, 0}, {0, Height}, {Width, Height}}) {
    std::int64_t x = X, y = Y;
    if (!MapCorner(a, b, Width, Height, CenterX, CenterY, c, s, x, y)) return;
    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  }
  // The corners are truncated toward zero, and a pixel samples the source
  // at its top-left corner: pixels of the image can lie one beyond the box
  // on either side (a half turn fills the rows top + 1 to bottom). Rows and
  // columns outside the image find no source and draw nothing.
  left = std::max<std::int64_t>(left - 1, 0), top = std::max<std::int64_t>(top - 1, 0);
  right = std::min<std::int64_t>(right + 1, Dest.Width), bottom = std::min<std::int64_t>(bottom + 1, Dest.Height);
  if (right <= left || bottom <= top) return;

  const std::int32_t back = std::int32_t(0u - std::uint32_t(Angle));  // minus Angle, wrapping
  const std::int64_t cosA = std::int64_t(Cos256(back) * 65536), sinA = std::int64_t(Sin256(back) * 65536);
  const std::int64_t srcWidth = SrcRect.Right - SrcRect.Left, srcHeight = SrcRect.Bottom - SrcRect.Top;
  const std::int64_t dUx = MulDiv64(srcWidth, cosA, Width), dVx = MulDiv64(srcHeight, sinA, Height);
  const std::int64_t dUy = MulDiv64(srcWidth, sinA, Width), dVy = MulDiv64(srcHeight, cosA, Height);
  std::int64_t centerU, centerV;
  if (!TruncChecked(double(srcWidth) * CenterX * 65536, centerU) ||
      !TruncChecked(double(srcHeight) * CenterY * 65536, centerV))
    return;
  // The source position, and the position inside the box itself in 16.16
  // box pixels (flipped for a negative size, so that it runs from 0 up).
  // The source steps are truncated: with a scale that is not exact the
  // pixel past the box's far edge still finds the source's last texel, so
  // the box bounds the count as well. With an exact scale the two agree.
  std::int64_t centerA, centerB;
  const std::int64_t boxWidth = std::abs(std::int64_t(Width)), boxHeight = std::abs(std::int64_t(Height));
  if (!TruncChecked(double(boxWidth) * CenterX * 65536, centerA) ||
      !TruncChecked(double(boxHeight) * CenterY * 65536, centerB))
    return;
  const TWide signA = Width < 0 ? -1 : 1, signB = Height < 0 ? -1 : 1;
  const TWide fromX = left - X, fromY = Y - top;
  TWalk walks[] = {
      {TWide(centerU) + fromX * dUx + fromY * dUy + TWide(SrcRect.Left) * kOne, dUx, -dUy,
       {TWide(SrcRect.Left) * kOne, std::min<TWide>(TWide(SrcRect.Right) * kOne, kReach)}},
      {TWide(centerV) + fromX * dVx - fromY * dVy + TWide(SrcRect.Top) * kOne, dVx, dVy,
       {TWide(SrcRect.Top) * kOne, std::min<TWide>(TWide(SrcRect.Bottom) * kOne, kReach)}},
      {TWide(centerA) + signA * (fromX * cosA + fromY * sinA), signA * cosA, -signA * sinA, {0, boxWidth * kOne}},
      {TWide(centerB) + signB * (fromX * sinA - fromY * cosA), signB * sinA, signB * cosA, {0, boxHeight * kOne}},
  };
  TQKRMachine* m = SetUpBlit(Dest, Src, Blend, Alpha, ColorKeyEnable, ColorKey, dUx, dVx);
  if (!m) return;
  for (std::int64_t y = top; y < bottom; ++y) {
    TWide skip = 0;
    for (const TWalk& w : walks) skip = std::max(skip, SkipInto(w.Position, w.StepX, w.Side));
    TWide count = TWide(Dest.Width) - (left + skip);
    for (const TWalk& w : walks) count = std::min(count, CountWithin(w.Position + skip * w.StepX, w.StepX, w.Side));
    if (count >= 1)
      RunRow(m, std::int64_t(left + skip), y, std::int64_t(walks[0].Position + skip * dUx),
             std::int64_t(walks[1].Position + skip * dVx), std::int64_t(count));
    for (TWalk& w : walks) w.Position += w.StepY;
  }
}
