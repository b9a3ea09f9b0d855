// The surfaces' blended, rotated and wave drawing and blended fills, on the
// DirectDraw stand-in.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "display/DirectDrawSurface.h"
#include "display/tests/DisplayTest.h"

namespace {

// Checks the add, alpha and subtract drawing of surfaces by reading back single pixels.
// SurfaceBlendTest makes a fresh TDirectDraw for each test and fills small square surfaces with
// one value, so the expected result can be worked out by hand, channel by channel. The table
// kCalls puts the nine blending calls behind one signature, and two tests run through it: one for
// the blend values, one for lost surfaces. The remaining tests cover the colour key, the pivot of
// a rotation and the blended fills.
constexpr int kSize = 8;

class SurfaceBlendTest : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    Draw = NewOwned<TDirectDraw>(nullptr);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the DirectDraw object goes before the base fixture it was made
    // under.
    Draw.reset();
    DisplayTest::TearDown();
  }

  // A surface of the format, every pixel `value`.
  TDirectDrawSurface* Make(DWORD formatFlags, DWORD bitCount, std::uint32_t value, DWORD red = 0, DWORD green = 0,
                           DWORD blue = 0, DWORD memory = 0) {
    // Tests keep the plain pointer and never free it: the surface belongs to the DirectDraw object
    // and goes with Draw.
    TDirectDrawSurface* surface = New<TDirectDrawSurface>(Draw.get());
    DDSURFACEDESC desc = OffscreenDesc(kSize, kSize, formatFlags, bitCount, red, green, blue);
    // Added to the caps rather than replacing them. The lost-surface test uses it to choose video
    // or system memory; zero leaves the description as it is.
    desc.ddsCaps.dwCaps |= memory;
    EXPECT_TRUE(surface->CreateSurface(desc));
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) surface->SetPixel(x, y, value);
    return surface;
  }
  TDirectDrawSurface* Make32(std::uint32_t value, DWORD memory = 0) {
    return Make(DDPF_RGB, 32, value, 0xFF0000, 0xFF00, 0xFF, memory);
  }
  // No channel masks here: the pixel value is a palette index, not a colour.
  TDirectDrawSurface* Make8(std::uint32_t index) { return Make(DDPF_RGB | DDPF_PALETTEINDEXED8, 8, index); }

  TOwned<TDirectDraw> Draw;
};

using TDrawCall = std::function<void(TDirectDrawSurface* dest, TDirectDrawSurface* source, std::int32_t alpha)>;
const TRect kWhole = Rect(0, 0, kSize, kSize);

// Each drawing call covering the whole destination with the whole source.
struct TNamedCall {
  const char* Name;
  // Also the index into the expected values `opaque` and `half` below, so the order of those
  // arrays must match.
  int Kind;  // 0 add, 1 alpha, 2 sub
  TDrawCall Call;
};
// Rotations get a zero angle with the pivot and position at the corner, and waves get zeros for
// their shape. All nine calls therefore map each source pixel to the same place in the destination
// and differ only in the blend.
const TNamedCall kCalls[] = {
    {"DrawAdd", 0, [](auto* d, auto* s, std::int32_t a) { d->DrawAdd(kWhole, kWhole, s, false, a); }},
    {"DrawAlpha", 1, [](auto* d, auto* s, std::int32_t a) { d->DrawAlpha(kWhole, kWhole, s, false, a); }},
    {"DrawSub", 2, [](auto* d, auto* s, std::int32_t a) { d->DrawSub(kWhole, kWhole, s, false, a); }},
    {"DrawRotateAdd", 0,
     [](auto* d, auto* s, std::int32_t a) { d->DrawRotateAdd(0, 0, kSize, kSize, kWhole, s, 0, 0, false, 0, a); }},
    {"DrawRotateAlpha", 1,
     [](auto* d, auto* s, std::int32_t a) { d->DrawRotateAlpha(0, 0, kSize, kSize, kWhole, s, 0, 0, false, 0, a); }},
    {"DrawRotateSub", 2,
     [](auto* d, auto* s, std::int32_t a) { d->DrawRotateSub(0, 0, kSize, kSize, kWhole, s, 0, 0, false, 0, a); }},
    {"DrawWaveXAdd", 0,
     [](auto* d, auto* s, std::int32_t a) { d->DrawWaveXAdd(0, 0, kSize, kSize, kWhole, s, false, 0, 0, 0, a); }},
    {"DrawWaveXAlpha", 1,
     [](auto* d, auto* s, std::int32_t a) { d->DrawWaveXAlpha(0, 0, kSize, kSize, kWhole, s, false, 0, 0, 0, a); }},
    {"DrawWaveXSub", 2,
     [](auto* d, auto* s, std::int32_t a) { d->DrawWaveXSub(0, 0, kSize, kSize, kWhole, s, false, 0, 0, 0, a); }},
};

TEST_F(SurfaceBlendTest, EachDrawingTakesTheBlendOfItsRowInTheTable) {
  for (const TNamedCall& call : kCalls) {
    SCOPED_TRACE(call.Name);
    TDirectDrawSurface* source = Make32(0x203040);
    // Alpha 255: added, copied, subtracted; alpha 0: nothing.
    const std::uint32_t opaque[] = {0x608080, 0x203040, 0x202000};
    // By channel at alpha 255: add gives 0x40+0x20, 0x50+0x30, 0x40+0x40 = 0x608080; subtract
    // gives 0x20, 0x20, 0 = 0x202000.
    TDirectDrawSurface* dest = Make32(0x405040);
    call.Call(dest, source, 255);
    EXPECT_EQ(dest->GetPixel(3, 5), opaque[call.Kind]);
    call.Call(dest, source, 0);
    EXPECT_EQ(dest->GetPixel(3, 5), opaque[call.Kind]);
    // Alpha 128: half the source added, mixed half and half, half subtracted.
    const std::uint32_t half[] = {0x506860, 0x304040, 0x303820};
    // A new destination, since the first already holds a blended result. For add, half of 0x203040
    // is 0x101820, and 0x405040 plus that is 0x506860. Each channel may be off by one, which
    // leaves the rounding of the blend open.
    TDirectDrawSurface* mixed = Make32(0x405040);
    call.Call(mixed, source, 128);
    const std::uint32_t got = mixed->GetPixel(0, 7);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int(got >> shift & 0xFF), int(half[call.Kind] >> shift & 0xFF), 1) << std::hex << got;
    // On a palette surface every one copies.
    TDirectDrawSurface* indexed = Make8(5);
    // Alpha 100 would show up as a mix on a 32-bit surface; here index 7 must arrive unchanged.
    call.Call(indexed, Make8(7), 100);
    EXPECT_EQ(indexed->GetPixel(7, 0), 7u);
  }
}

TEST_F(SurfaceBlendTest, PlainRotationAndWaveCopyWithTheSourcesColourKey) {
  const std::function<void(TDirectDrawSurface*, TDirectDrawSurface*)> calls[] = {
      [](auto* d, auto* s) { d->DrawRotate(0, 0, kSize, kSize, kWhole, s, 0, 0, true, 0); },
      [](auto* d, auto* s) { d->DrawWaveX(0, 0, kSize, kSize, kWhole, s, true, 0, 0, 0); },
      [](auto* d, auto* s) { d->DrawAlpha(kWhole, kWhole, s, true, 255); },
  };
  // DrawAlpha belongs in this list because at alpha 255 it is a plain copy. The keyed pixel (2, 2)
  // must keep the destination's value while its neighbour (3, 2) takes the source's.
  for (const auto& call : calls) {
    TDirectDrawSurface* source = Make32(0x112233);
    source->SetPixel(2, 2, 0xFF00FF);
    source->SetTransparentColor(0xFF00FF);
    TDirectDrawSurface* dest = Make32(0x405040);
    call(dest, source);
    EXPECT_EQ(dest->GetPixel(2, 2), 0x405040u);
    EXPECT_EQ(dest->GetPixel(3, 2), 0x112233u);
  }
}

TEST_F(SurfaceBlendTest, RotationTurnsAboutThePivot) {
  TDirectDrawSurface* source = Make32(0);
  for (int x = 0; x < kSize; ++x) source->SetPixel(x, 0, 0x0000FF);  // the top row
  // Neither black nor blue, so the black expected at (3, 3) proves that the inside of the image
  // was drawn and not just left alone.
  TDirectDrawSurface* dest = Make32(0x010101);
  // Three quarters of a turn about the centre: the top row becomes the left column.
  dest->DrawRotate(4, 4, kSize, kSize, kWhole, source, 0.5, 0.5, false, 192);
  // Turned the other way, the blue row would land in the right column and this pixel would be
  // black.
  EXPECT_EQ(dest->GetPixel(0, 3), 0x0000FFu);
  EXPECT_EQ(dest->GetPixel(3, 3), 0u);
}

TEST_F(SurfaceBlendTest, BlendedFills) {
  TDirectDrawSurface* dest = Make32(0x808080);
  dest->FillRectAdd(kWhole, clBlack);  // nothing
  EXPECT_EQ(dest->GetPixel(0, 0), 0x808080u);
  dest->FillRectSub(kWhole, clBlack);
  EXPECT_EQ(dest->GetPixel(0, 0), 0x808080u);
  // The fills build on one another: this one touches only the top left quarter, so (5, 5) still
  // holds 0x808080 for the next step.
  dest->FillRectAlpha(Rect(0, 0, 4, 4), clBlack, 128);  // halves
  const std::uint32_t halved = dest->GetPixel(1, 1);
  for (int shift : {0, 8, 16}) EXPECT_NEAR(int(halved >> shift & 0xFF), 0x40, 1);
  EXPECT_EQ(dest->GetPixel(5, 5), 0x808080u);
  // The rectangle runs past the 8 x 8 surface and must be cut to it. Red goes from 0x80 to 0xFF
  // and stops there instead of wrapping; green and blue gain nothing.
  dest->FillRectAdd(Rect(4, 4, 20, 20), clRed);  // TColor red: 0x0000FF
  EXPECT_EQ(dest->GetPixel(5, 5), 0xFF8080u);
  // TColor keeps red in the low byte, so 0x40 comes off the red channel: 0xFF - 0x40 = 0xBF.
  dest->FillRectSub(Rect(4, 4, 20, 20), TColor(0x000040));
  EXPECT_EQ(dest->GetPixel(7, 7), 0xBF8080u);
  // Palette surfaces are not filled.
  TDirectDrawSurface* indexed = Make8(5);
  indexed->FillRectAdd(kWhole, clWhite);
  indexed->FillRectAlpha(kWhole, clWhite, 128);
  EXPECT_EQ(indexed->GetPixel(4, 4), 5u);
}

TEST_F(SurfaceBlendTest, LostSurfacesAndFailedLocksDrawNothingAndLeaveNothingLocked) {
  // The source in video memory is lost; the destination in system memory is not.
  TDirectDrawSurface* source = Make32(0x203040, DDSCAPS_VIDEOMEMORY);
  TDirectDrawSurface* dest = Make32(0x405040, DDSCAPS_SYSTEMMEMORY);
  FHooks->LoseSurfaces();
  for (const TNamedCall& call : kCalls) {
    // At alpha 255 add, copy and subtract would each change 0x405040, so an unchanged pixel means
    // that nothing was drawn.
    call.Call(dest, source, 255);
    EXPECT_EQ(dest->GetPixel(1, 1), 0x405040u) << call.Name;  // GetPixel locks: the destination is unlocked
  }
  dest->DrawRotate(0, 0, kSize, kSize, kWhole, source, 0, 0, false, 0);
  dest->DrawWaveX(0, 0, kSize, kSize, kWhole, source, false, 0, 0, 0);
  EXPECT_EQ(dest->GetPixel(1, 1), 0x405040u);
  // A lost destination: nothing, the source unlocked too.
  TDirectDrawSurface* lostDest = Make32(0x405040, DDSCAPS_VIDEOMEMORY);
  TDirectDrawSurface* fine = Make32(0x203040, DDSCAPS_SYSTEMMEMORY);
  // Needed again because lostDest was made after the first loss. `fine` and `dest` are in system
  // memory and stay usable.
  FHooks->LoseSurfaces();
  lostDest->DrawAdd(kWhole, kWhole, fine, false, 255);
  lostDest->FillRectAdd(kWhole, clWhite);
  // Reading the pixel takes a lock, so this also shows that the failed draw released the source.
  EXPECT_EQ(fine->GetPixel(0, 0), 0x203040u);
  // A missing source, or no size, draws nothing.
  dest->DrawAdd(kWhole, kWhole, nullptr, false, 255);
  dest->DrawRotate(0, 0, 0, kSize, kWhole, fine, 0, 0, false, 0);
  EXPECT_EQ(dest->GetPixel(1, 1), 0x405040u);
}

}  // namespace
