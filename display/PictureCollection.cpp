/*
 * Turns pictures into DirectDraw surfaces cut into equal patterns, draws the patterns by index,
 * and loads and saves the list. The display control's notifications reach the collection through
 * the image list component: initialising sets flags, and restoring makes the surfaces. Restore
 * works out a grid, loads the surfaces, then records for each pattern a surface and a rectangle on
 * it; the drawing methods look that record up and pass it to the destination surface. An item's
 * surfaces, patterns and masks belong together and are dropped together, because patterns point at
 * surfaces and masks are numbered like patterns. Files go through a small carrier component whose
 * one property is the collection.
 */
#include "display/PictureCollection.h"

#include <algorithm>
#include <cstdint>

#include "foundation/DIB.h"
#include "foundation/QKConsts.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/WinGDI.h"

namespace {

// The resource name SaveToStream writes; LoadFromStream passes no name when it reads.
constexpr std::string_view kPictureListResource = "VantrelPictureCollection";

// Video-memory blocks hold the whole cells that fit into one cell plus this
// many pixels, in each direction.
constexpr std::int64_t kBlockSlack = 511;

}  // namespace

// TPictureCollectionItem

// The layout of the patterns in the picture, worked out in 64 bits: sizes
// and skips come from files, and their sums may pass 32 bits. A cell of 0
// or less (a skip that eats the whole pattern), or a picture with no
// pixels, holds no pattern. Every pattern starts inside the picture, so
// its place fits 32 bits again.
struct TPictureCollectionItem::TCut {
  // The zeros matter: Cut returns early with Columns and Rows still 0, which callers see as a
  // count of 0.
  std::int64_t PictureWidth = 0, PictureHeight = 0;
  std::int64_t Width = 0, Height = 0;
  std::int64_t CellWidth = 0, CellHeight = 0;
  std::int64_t Columns = 0, Rows = 0;

  // Also true of a cut left at its defaults, where 0 equals 0, so Count has to be tested first, as
  // Restore does.
  bool WholePicture() const noexcept { return Width == PictureWidth && Height == PictureHeight; }
  // Multiplied in 64 bits and capped at INT32_MAX, so a huge grid of tiny cells cannot turn into a
  // negative count.
  std::int32_t Count() const noexcept { return std::int32_t(std::min<std::int64_t>(Columns * Rows, INT32_MAX)); }
  std::int64_t Left(std::int64_t column) const noexcept { return column * CellWidth; }
  std::int64_t Top(std::int64_t row) const noexcept { return row * CellHeight; }
  // Takes the corner rather than a column and row, so Restore can pass a place in the picture or a
  // place within a block.
  TRect Pattern(std::int64_t left, std::int64_t top) const {
    return Bounds(std::int32_t(left), std::int32_t(top), std::int32_t(Width), std::int32_t(Height));
  }
};

// Divides the picture into cells, a cell being one pattern plus the skip after it. The last
// pattern in a row needs no skip behind it, so the skip is added to the picture's size before
// dividing. With a picture 100 wide, patterns of 32 and a skip of 2, the cell is 34 and (100 + 2)
// / 34 gives 3 columns, at 0, 34 and 68; the last one ends exactly at 100. A pattern that would
// pass the picture's edge is not counted.
TPictureCollectionItem::TCut TPictureCollectionItem::Cut() const {
  TCut cut;
  if (!FPicture->Graphic()) return cut;
  cut.PictureWidth = FPicture->Width();
  cut.PictureHeight = FPicture->Height();
  cut.Width = Width();
  cut.Height = Height();
  if (cut.PictureWidth <= 0 || cut.PictureHeight <= 0) return cut;
  // Decided before the cells are worked out, so a skip that would make the cell 0 or negative
  // cannot lose the single pattern. The cell sizes stay 0 here, and callers must not divide by
  // them.
  if (cut.WholePicture()) {
    cut.Columns = cut.Rows = 1;  // one pattern, whatever the skips
    return cut;
  }
  cut.CellWidth = cut.Width + FSkipWidth;
  cut.CellHeight = cut.Height + FSkipHeight;
  // Keeps the two divisions below from dividing by 0 or by a negative cell.
  if (cut.CellWidth <= 0 || cut.CellHeight <= 0) return cut;
  // A negative skip larger than the picture can make the quotient negative: picture 10, pattern 64
  // and skip -40 give -30 / 24 = -1. Without the floor of 0, two such directions would multiply to
  // a positive count.
  cut.Columns = std::max<std::int64_t>((cut.PictureWidth + FSkipWidth) / cut.CellWidth, 0);
  cut.Rows = std::max<std::int64_t>((cut.PictureHeight + FSkipHeight) / cut.CellHeight, 0);
  return cut;
}

TPictureCollectionItem::TPictureCollectionItem(TCollection* collection)
    : inherited(collection),
      FPicture(NewOwned<TPicture>()),
      FPatterns(NewOwned<TCollection>(ClassOf<TPictureCollectionItemPattern>())) {}

// The surfaces are held by plain pointers and their OnFree points at this item, so they have to go
// before it does.
TPictureCollectionItem::~TPictureCollectionItem() { Finalize(); }

TPictureCollection* TPictureCollectionItem::PictureCollection() const { return As<TPictureCollection>(Collection()); }

void TPictureCollectionItem::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TPictureCollectionItem*>(source);
  if (!other) {
    inherited::Assign(source);
    return;
  }
  // Read before Finalize, which clears the flag.
  const bool wasInitialized = FInitialized;
  Finalize();
  SetName(other->Name());
  FPatternHeight = other->FPatternHeight;
  FPatternWidth = other->FPatternWidth;
  FSkipHeight = other->FSkipHeight;
  FSkipWidth = other->FSkipWidth;
  FSystemMemory = other->FSystemMemory;
  FTransparent = other->FTransparent;
  FTransparentColor = other->FTransparentColor;
  FPicture->Assign(other->FPicture.get());
  // Restore initialises the item again by itself, provided the collection is still initialised.
  if (wasInitialized) Restore();
}

// Sets the flag and nothing more: the pattern list is empty after Finalize, so drawing does
// nothing until Restore has run.
void TPictureCollectionItem::Initialize() {
  Finalize();
  TPictureCollection* collection = PictureCollection();
  FInitialized = collection && collection->Initialized();
}

void TPictureCollectionItem::Finalize() {
  // Makes repeated calls harmless; the destructor, Assign, Initialize and the collection may each
  // call this.
  if (!FInitialized) return;
  FInitialized = false;
  ClearSurfaces();
}

void TPictureCollectionItem::ClearSurfaces() {
  // Masks and patterns go first, since patterns point at the surfaces freed below.
  FMasks.clear();
  FPatterns->Clear();
  while (!FSurfaces.empty()) {
    TDirectDrawSurface* surface = FSurfaces.back();
    // Taken off the list before it is freed, so that SurfaceFreed does not find it and returns at
    // once. Were it still listed, SurfaceFreed would clear FInitialized in the middle of a
    // Restore.
    FSurfaces.pop_back();
    Free(surface);
  }
}

// The display's DirectDraw object is freeing one of the surfaces, which
// happens when a program finalises the display before the collection that
// follows it: the item lets go of every pattern and of that surface, and
// is no longer initialised; the other surfaces follow the same way.
void TPictureCollectionItem::SurfaceFreed(TObject* surface) {
  auto it = std::find(FSurfaces.begin(), FSurfaces.end(), surface);
  if (it == FSurfaces.end()) return;  // freed by ClearSurfaces
  // Removed without a Free, because the surface is already being destroyed.
  FSurfaces.erase(it);
  FMasks.clear();
  FPatterns->Clear();
  FInitialized = false;
}

// Each direction falls back on its own, so setting one size cuts strips: a 128 by 48 picture with
// PatternWidth 32 and PatternHeight 0 gives four patterns of 32 by 48.
std::int32_t TPictureCollectionItem::Width() const {
  return FPatternWidth > 0 ? FPatternWidth : FPicture->Width();
}

std::int32_t TPictureCollectionItem::Height() const {
  return FPatternHeight > 0 ? FPatternHeight : FPicture->Height();
}

std::int32_t TPictureCollectionItem::PatternCount() const {
  // The size and skip setters leave existing surfaces alone, so what counts here is what the last
  // Restore made, not what the present settings would give.
  if (!FSurfaces.empty()) return FPatterns->Count();
  return Cut().Count();
}

// The one gate the drawing methods pass through. The result points into FPatterns and is good
// until the patterns are next cleared, by a restore or a finalisation.
const TPictureCollectionItemPattern* TPictureCollectionItem::DrawnPattern(std::int32_t index) const {
  if (!FInitialized || index < 0 || index >= FPatterns->Count()) return nullptr;
  return static_cast<const TPictureCollectionItemPattern*>(FPatterns->Items(index));
}

// The rectangle lies on the pattern's own surface, not in the picture; with pictures cut into
// blocks the two differ. Use it together with PatternSurfaces for the same index.
TRect TPictureCollectionItem::PatternRects(std::int32_t index) const {
  if (index < 0 || index >= FPatterns->Count()) return TRect{};
  return static_cast<const TPictureCollectionItemPattern*>(FPatterns->Items(index))->Rect;
}

TDirectDrawSurface* TPictureCollectionItem::Surfaces(std::int32_t index) const {
  if (index < 0 || index >= SurfaceCount()) throw EListError(RTLConsts::SListIndexError, {index});
  return FSurfaces[std::size_t(index)];
}

TDirectDrawSurface* TPictureCollectionItem::PatternSurfaces(std::int32_t index) const {
  if (index < 0 || index >= FPatterns->Count()) return nullptr;
  return static_cast<const TPictureCollectionItemPattern*>(FPatterns->Items(index))->Surface;
}

void TPictureCollectionItem::SetTransparentColor(TColor value) {
  if (value == FTransparentColor) return;
  FTransparentColor = value;
  // PatternMask compares pixel counters, not keys, so masks made under the old key have to be
  // thrown away here.
  FMasks.clear();
  for (TDirectDrawSurface* surface : FSurfaces) {
    // Inside the loop, so that one surface's failure does not keep the rest from getting the new
    // key. The match is made per surface because ColorMatch is asked of the surface itself.
    try {
      surface->SetTransparentColor(surface->ColorMatch(value));
    } catch (const Exception&) {
      // A surface that cannot be keyed now keeps its old key.
    }
  }
}

// A surface holding that part of the picture, keyed with TransparentColor.
// It joins the list before it is loaded, so a failed load leaves it for the
// next ClearSurfaces.
TDirectDrawSurface* TPictureCollectionItem::AddSurface(const TRect& rect) {
  // Needs the collection to have its display control; Restore makes sure of that by going on only
  // when the item is initialised.
  auto* surface = New<TDirectDrawSurface>(PictureCollection()->QKDraw()->DDraw());
  surface->OnFree = Method<&TPictureCollectionItem::SurfaceFreed>(this);
  FSurfaces.push_back(surface);
  surface->SetSystemMemory(FSystemMemory);
  surface->LoadFromGraphicRect(FPicture->Graphic(), 0, 0, rect);
  surface->SetTransparentColor(surface->ColorMatch(FTransparentColor));
  return surface;
}

// The order of calls fixes the pattern's index, and the rectangle must be relative to the surface
// given.
void TPictureCollectionItem::AddPattern(const TRect& rect, TDirectDrawSurface* surface) {
  auto* pattern = static_cast<TPictureCollectionItemPattern*>(FPatterns->Add());
  pattern->Rect = rect;
  pattern->Surface = surface;
}

// The whole picture is one surface when it is one pattern, in system memory,
// or when a negative skip makes neighbouring patterns overlap (blocks of
// whole cells could not hold them); otherwise video memory gets blocks of
// whole cells, row by row.
void TPictureCollectionItem::Restore() {
  if (!FPicture->Graphic()) return;
  // Lets an item added after the collection was initialised catch up at its first restore.
  if (!FInitialized) {
    Initialize();
    if (!FInitialized) return;
  }
  // Must come before the new surfaces are added: the block numbers worked out below count from the
  // start of FSurfaces.
  ClearSurfaces();
  const TCut cut = Cut();
  // Has to precede the WholePicture test, which an empty cut would pass. The item stays
  // initialised, with no patterns.
  if (cut.Count() == 0) return;
  const TRect whole = cut.Pattern(0, 0);
  const TRect picture = Rect(0, 0, std::int32_t(cut.PictureWidth), std::int32_t(cut.PictureHeight));
  if (cut.WholePicture()) {
    AddPattern(whole, AddSurface(picture));
    return;
  }
  // With patterns of 32 and a skip of -16 the cell is 16 and a block would be 512 wide, yet the
  // pattern at 496 runs to 528, past the block's edge. One surface for the picture avoids that.
  if (FSystemMemory || FSkipWidth < 0 || FSkipHeight < 0) {
    TDirectDrawSurface* surface = AddSurface(picture);
    // Row by row, as in the block case below, so an index means the same pattern whichever way the
    // picture is stored: with 3 columns, row 1 column 2 is index 5.
    for (std::int64_t row = 0; row < cut.Rows; ++row) {
      for (std::int64_t column = 0; column < cut.Columns; ++column)
        AddPattern(cut.Pattern(cut.Left(column), cut.Top(row)), surface);
    }
    return;
  }
  // The fewest whole cells that reach 512 pixels, but no more than the picture has. A cell of 34
  // gives (34 + 511) / 34 = 16 cells, 544 pixels; a cell of 600 gives one. Being a multiple of the
  // cell, the width puts block edges on cell edges, so no pattern is split between two surfaces.
  const std::int64_t blockWidth =
      std::min((cut.CellWidth + kBlockSlack) / cut.CellWidth, cut.Columns) * cut.CellWidth;
  const std::int64_t blockHeight =
      std::min((cut.CellHeight + kBlockSlack) / cut.CellHeight, cut.Rows) * cut.CellHeight;
  // Rounded up, so a last partial block is counted: 1300 pixels in blocks of 544 need (1300 + 543)
  // / 544 = 3.
  const std::int64_t across = (cut.PictureWidth + blockWidth - 1) / blockWidth;
  const std::int64_t down = (cut.PictureHeight + blockHeight - 1) / blockHeight;
  for (std::int64_t by = 0; by < down; ++by) {
    for (std::int64_t bx = 0; bx < across; ++bx) {
      // The last block in a row or column is trimmed to the picture; in the 1300 pixel example it
      // is 1300 - 1088 = 212 wide. Patterns still fit, as Cut admits none that passes the
      // picture's edge.
      const std::int64_t width = std::min(blockWidth, cut.PictureWidth - bx * blockWidth);
      const std::int64_t height = std::min(blockHeight, cut.PictureHeight - by * blockHeight);
      AddSurface(Bounds(std::int32_t(bx * blockWidth), std::int32_t(by * blockHeight), std::int32_t(width),
                        std::int32_t(height)));
    }
  }
  for (std::int64_t row = 0; row < cut.Rows; ++row) {
    for (std::int64_t column = 0; column < cut.Columns; ++column) {
      const std::int64_t left = cut.Left(column), top = cut.Top(row);
      // Matches the order in which the blocks were added above, across first and then down. With
      // cells of 34, blocks of 544 and 3 blocks across, column 20 starts at 680: block 680 / 544 =
      // 1 of its row, at 680 % 544 = 136 within it. In the second row of blocks that is surface 1
      // + 3 = 4.
      const std::int64_t block = left / blockWidth + (top / blockHeight) * across;
      AddPattern(cut.Pattern(left % blockWidth, top % blockHeight), FSurfaces[std::size_t(block)]);
    }
  }
}

const TPatternMask* TPictureCollectionItem::PatternMask(std::int32_t index) {
  if (index < 0 || index >= FPatterns->Count()) return nullptr;
  // Clearing the masks leaves the list empty; here it gets one nil entry per pattern, filled when
  // first asked for.
  if (FMasks.size() != std::size_t(FPatterns->Count())) FMasks.resize(std::size_t(FPatterns->Count()));
  std::unique_ptr<TPatternMask>& mask = FMasks[std::size_t(index)];
  TDirectDrawSurface* surface = PatternSurfaces(index);
  // A mask is made again when the surface's counter has moved on. A failed attempt leaves nil, so
  // the next call tries again. Remaking frees the old mask, so callers should not keep the pointer
  // across calls.
  if (!mask || mask->PixelsChanged != surface->PixelsChanged()) mask = MakeMask(surface, PatternRects(index));
  return mask.get();
}

// Reads the rectangle's pixels through one lock; nil when that fails or
// the bit count is not one the pixel test reads.
std::unique_ptr<TPatternMask> TPictureCollectionItem::MakeMask(TDirectDrawSurface* surface, const TRect& rect) {
  DDSURFACEDESC desc{};
  // The lock covers just the rectangle, so lpSurface is the rectangle's top left pixel and the
  // loops count from 0. From here on each way out has to unlock.
  if (!surface || !surface->LockForReading(&rect, desc)) return nullptr;
  const int bitCount = int(desc.ddpfPixelFormat.dwRGBBitCount);
  if (!TPatternMask::Reads(bitCount)) {
    surface->UnLock();
    return nullptr;
  }
  auto mask = std::make_unique<TPatternMask>();
  mask->Width = rect.Right - rect.Left;
  mask->Height = rect.Bottom - rect.Top;
  mask->BitCount = bitCount;
  mask->Key = desc.ddckCKSrcBlt.dwColorSpaceLowValue;
  // The stamp that PatternMask later compares with the surface's counter to see whether the mask
  // is out of date.
  mask->PixelsChanged = surface->PixelsChanged();
  // Rounded up to whole words, plus the spare one: a width of 100 gives 163 / 64 = 2, and 3 with
  // the spare. Reading 64 bits from pixel 99 touches words 1 and 2, so without the spare the last
  // row would be read past its end.
  mask->RowWords = (mask->Width + 63) / 64 + 1;
  mask->Words.assign(std::size_t(mask->RowWords) * std::size_t(mask->Height), 0);
  for (std::int32_t y = 0; y < mask->Height; ++y) {
    // Rows are stepped by lPitch, which may be more than the bytes of the pixels in a row.
    const auto* row = static_cast<const std::uint8_t*>(desc.lpSurface) + std::ptrdiff_t(y) * desc.lPitch;
    std::uint64_t* bits = mask->Words.data() + std::size_t(y) * std::size_t(mask->RowWords);
    for (std::int32_t x = 0; x < mask->Width; ++x) {
      // Pixel 70 sets bit 6 of word 1. The words start at 0, so key-coloured pixels need no write.
      if (TPatternMask::Solid(row, x, bitCount, mask->Key)) bits[x >> 6] |= std::uint64_t(1) << (x & 63);
    }
  }
  surface->UnLock();
  return mask;
}

// Drawing by pattern: the surface's own operation with the pattern as source.

void TPictureCollectionItem::Draw(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y,
                                  std::int32_t patternIndex) {
  // FTransparent is read at each draw, so changing Transparent takes effect without a restore,
  // unlike the sizes and skips.
  if (const auto* p = DrawnPattern(patternIndex)) dest->Draw(x, y, p->Rect, p->Surface, FTransparent);
}

void TPictureCollectionItem::StretchDraw(TDirectDrawSurface* dest, const TRect& destRect,
                                         std::int32_t patternIndex) {
  if (const auto* p = DrawnPattern(patternIndex)) dest->StretchDraw(destRect, p->Rect, p->Surface, FTransparent);
}

void TPictureCollectionItem::DrawAdd(TDirectDrawSurface* dest, const TRect& destRect, std::int32_t patternIndex,
                                     std::int32_t alpha) {
  // Alpha is handed on as given; what it means and its range are up to the surface.
  if (const auto* p = DrawnPattern(patternIndex)) dest->DrawAdd(destRect, p->Rect, p->Surface, FTransparent, alpha);
}

void TPictureCollectionItem::DrawAlpha(TDirectDrawSurface* dest, const TRect& destRect, std::int32_t patternIndex,
                                       std::int32_t alpha) {
  if (const auto* p = DrawnPattern(patternIndex)) dest->DrawAlpha(destRect, p->Rect, p->Surface, FTransparent, alpha);
}

void TPictureCollectionItem::DrawSub(TDirectDrawSurface* dest, const TRect& destRect, std::int32_t patternIndex,
                                     std::int32_t alpha) {
  if (const auto* p = DrawnPattern(patternIndex)) dest->DrawSub(destRect, p->Rect, p->Surface, FTransparent, alpha);
}

void TPictureCollectionItem::DrawRotate(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y, std::int32_t width,
                                        std::int32_t height, std::int32_t patternIndex, double centerX,
                                        double centerY, std::int32_t angle) {
  // The source is the pattern's rectangle, while width and height go through separately, so the
  // two sizes need not agree.
  if (const auto* p = DrawnPattern(patternIndex))
    dest->DrawRotate(x, y, width, height, p->Rect, p->Surface, centerX, centerY, FTransparent, angle);
}

void TPictureCollectionItem::DrawRotateAdd(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y,
                                           std::int32_t width, std::int32_t height, std::int32_t patternIndex,
                                           double centerX, double centerY, std::int32_t angle, std::int32_t alpha) {
  if (const auto* p = DrawnPattern(patternIndex))
    dest->DrawRotateAdd(x, y, width, height, p->Rect, p->Surface, centerX, centerY, FTransparent, angle, alpha);
}

void TPictureCollectionItem::DrawRotateAlpha(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y,
                                             std::int32_t width, std::int32_t height, std::int32_t patternIndex,
                                             double centerX, double centerY, std::int32_t angle,
                                             std::int32_t alpha) {
  if (const auto* p = DrawnPattern(patternIndex))
    dest->DrawRotateAlpha(x, y, width, height, p->Rect, p->Surface, centerX, centerY, FTransparent, angle, alpha);
}

void TPictureCollectionItem::DrawRotateSub(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y,
                                           std::int32_t width, std::int32_t height, std::int32_t patternIndex,
                                           double centerX, double centerY, std::int32_t angle, std::int32_t alpha) {
  if (const auto* p = DrawnPattern(patternIndex))
    dest->DrawRotateSub(x, y, width, height, p->Rect, p->Surface, centerX, centerY, FTransparent, angle, alpha);
}

void TPictureCollectionItem::DrawWaveX(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y, std::int32_t width,
                                       std::int32_t height, std::int32_t patternIndex, std::int32_t amplitude,
                                       std::int32_t waveLength, std::int32_t phase) {
  // The wave settings follow the transparency flag here, whereas the rotations put their centre
  // before it; keep to that when adding another effect.
  if (const auto* p = DrawnPattern(patternIndex))
    dest->DrawWaveX(x, y, width, height, p->Rect, p->Surface, FTransparent, amplitude, waveLength, phase);
}

void TPictureCollectionItem::DrawWaveXAdd(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y,
                                          std::int32_t width, std::int32_t height, std::int32_t patternIndex,
                                          std::int32_t amplitude, std::int32_t waveLength, std::int32_t phase,
                                          std::int32_t alpha) {
  if (const auto* p = DrawnPattern(patternIndex))
    dest->DrawWaveXAdd(x, y, width, height, p->Rect, p->Surface, FTransparent, amplitude, waveLength, phase, alpha);
}

void TPictureCollectionItem::DrawWaveXAlpha(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y,
                                            std::int32_t width, std::int32_t height, std::int32_t patternIndex,
                                            std::int32_t amplitude, std::int32_t waveLength, std::int32_t phase,
                                            std::int32_t alpha) {
  if (const auto* p = DrawnPattern(patternIndex))
    dest->DrawWaveXAlpha(x, y, width, height, p->Rect, p->Surface, FTransparent, amplitude, waveLength, phase, alpha);
}

void TPictureCollectionItem::DrawWaveXSub(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y,
                                          std::int32_t width, std::int32_t height, std::int32_t patternIndex,
                                          std::int32_t amplitude, std::int32_t waveLength, std::int32_t phase,
                                          std::int32_t alpha) {
  if (const auto* p = DrawnPattern(patternIndex))
    dest->DrawWaveXSub(x, y, width, height, p->Rect, p->Surface, FTransparent, amplitude, waveLength, phase, alpha);
}

const TPublished& TPictureCollectionItem::Published() noexcept {
  using T = TPictureCollectionItem;
  // The strings are the names by which the properties are known outside the class, so changing one
  // is not a mere rename. Values set this way go through the setters; TransparentColor therefore
  // re-keys surfaces that exist.
  static constexpr TPropInfo properties[] = {
      Prop<&T::PatternHeight, &T::SetPatternHeight>("PatternHeight"),
      Prop<&T::PatternWidth, &T::SetPatternWidth>("PatternWidth"),
      Prop<&T::Picture, &T::SetPicture>("Picture"),
      Prop<&T::SkipHeight, &T::SetSkipHeight>("SkipHeight").Default(0),
      Prop<&T::SkipWidth, &T::SetSkipWidth>("SkipWidth").Default(0),
      Prop<&T::SystemMemory, &T::SetSystemMemory>("SystemMemory"),
      Prop<&T::Transparent, &T::SetTransparent>("Transparent"),
      Prop<&T::TransparentColor, &T::SetTransparentColor>("TransparentColor"),
  };
  // Static because the reference returned outlives the call.
  static constexpr TPublished published{properties};
  return published;
}

// TPictureCollection

TPictureCollection::TPictureCollection(TPersistent* owner)
    : inherited(ClassOf<TPictureCollectionItem>()), FOwner(owner) {}

// Done while the items still exist; the base destructor, which runs after this body, is too late
// for it.
TPictureCollection::~TPictureCollection() { Finalize(); }

TPictureCollectionItem* TPictureCollection::Find(std::string_view name) const {
  const std::int32_t index = IndexOf(name);
  // Throws instead of returning nil, so callers can use the result directly.
  if (index < 0) throw EPictureCollectionError(SImageNotFound, {std::string(name)});
  return Items(index);
}

void TPictureCollection::Initialize(TCustomQKDraw* draw) {
  Finalize();
  // Stored before the test, since Initialized looks at FQKDraw, and before the loop, since the
  // items ask the collection whether it is initialised.
  FQKDraw = draw;
  if (!Initialized()) throw EPictureCollectionError(SCannotInitialized, {std::string(ClassName())});
  for (std::int32_t i = 0; i < Count(); ++i) Items(i)->Initialize();
}

// Afterwards the collection counts as not initialised, and restoring an item makes no surfaces
// until Initialize is given a control again.
void TPictureCollection::Finalize() {
  for (std::int32_t i = 0; i < Count(); ++i) Items(i)->Finalize();
  FQKDraw = nullptr;
}

// A surface error in one item passes straight on, so the items after it are not reached by this
// call.
void TPictureCollection::Restore() {
  for (std::int32_t i = 0; i < Count(); ++i) Items(i)->Restore();
}

namespace {

// The colour table being built: a colour takes the lowest free slot unless a
// used slot holds the same four bytes already.
class TColorTableBuilder {
public:
  // Works directly on the caller's table. Slots that stay free end up as zero bytes.
  explicit TColorTableBuilder(TRGBQuads& table) : FTable(table) { FTable.fill(RGBQUAD{}); }
  // For presetting slots: it looks for no duplicates and counts each call, so a slot should be put
  // once, before colours are added.
  void Put(std::size_t slot, BYTE red, BYTE green, BYTE blue) {
    FTable[slot] = RGBQUAD{blue, green, red, 0};
    FUsed[slot] = true;
    ++FCount;
  }
  void Add(const RGBQUAD& color) {
    // The size of the table stands for no free slot found. The search cannot stop at the first
    // free slot, because used slots also lie at the far end: white has to be found at 255 and not
    // stored again at 8.
    std::size_t freeSlot = FTable.size();
    for (std::size_t slot = 0; slot < FTable.size(); ++slot) {
      // The separate flags are needed because a free slot holds the same bytes as black.
      if (!FUsed[slot]) {
        freeSlot = std::min(freeSlot, slot);
      } else if (Same(FTable[slot], color)) {
        return;
      }
    }
    if (freeSlot == FTable.size()) return;  // full: the colour is dropped
    FTable[freeSlot] = color;
    FUsed[freeSlot] = true;
    ++FCount;
  }
  bool Full() const noexcept { return FCount >= std::int32_t(FTable.size()); }

private:
  static bool Same(const RGBQUAD& a, const RGBQUAD& b) noexcept {
    // The reserved byte counts too: two colours that differ in it alone take two slots.
    return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed &&
           a.rgbReserved == b.rgbReserved;
  }
  TRGBQuads& FTable;
  bool FUsed[256] = {};
  std::int32_t FCount = 0;
};

// The twenty static colours' sixteen that palette displays keep at the ends.
void PutFixedColors(TColorTableBuilder& builder) {
  struct TFixed {
    std::size_t Slot;
    BYTE Red, Green, Blue;
  };
  // Takes slots 0 to 7 and 248 to 255, leaving the 240 from 8 to 247 for the pictures' colours.
  static constexpr TFixed kFixed[] = {
      {0, 0, 0, 0},         {1, 128, 0, 0},       {2, 0, 128, 0},       {3, 128, 128, 0},
      {4, 0, 0, 128},       {5, 128, 0, 128},     {6, 0, 128, 128},     {7, 192, 192, 192},
      {248, 128, 128, 128}, {249, 255, 0, 0},     {250, 0, 255, 0},     {251, 255, 255, 0},
      {252, 0, 0, 255},     {253, 255, 0, 255},   {254, 0, 255, 255},   {255, 255, 255, 255},
  };
  for (const TFixed& fixed : kFixed) builder.Put(fixed.Slot, fixed.Red, fixed.Green, fixed.Blue);
}

// A bitmap of up to 8 bits gives its whole colour table; another graphic its
// palette; deeper bitmaps and graphics without a palette nothing.
void AddGraphicColors(TColorTableBuilder& builder, TGraphic* graphic) {
  if (auto* dib = dynamic_cast<TDIB*>(graphic)) {
    // Ends here for deep bitmaps, without falling through to the palette below.
    if (dib->BitCount() > 8) return;
    for (const RGBQUAD& color : dib->ColorTable()) builder.Add(color);
    return;
  }
  HPALETTE palette = graphic->Palette();
  if (!palette) return;
  PALETTEENTRY entries[256];
  // Returns how many entries were filled in, 0 on failure; the loop keeps to that number because
  // the rest of the array is uninitialised.
  const UINT count = GetPaletteEntries(palette, 0, 256, entries);
  for (UINT i = 0; i < count && i < 256; ++i) builder.Add(PaletteEntryToRGBQuad(entries[i]));
}

}  // namespace

void TPictureCollection::MakeColorTable() {
  // The builder clears the table first, so colours from an earlier call do not linger. The fixed
  // colours must go in next, while their slots are free.
  TColorTableBuilder builder(FColorTable);
  PutFixedColors(builder);
  // Earlier items get the free slots first; once 256 are taken, the remaining pictures need not be
  // looked at.
  for (std::int32_t i = 0; i < Count() && !builder.Full(); ++i) {
    if (TGraphic* graphic = Items(i)->Picture()->Graphic()) AddGraphicColors(builder, graphic);
  }
}

void TPictureCollection::DefineProperties(TFiler* filer) {
  inherited::DefineProperties(filer);
  // The closing true has the table stored whatever it holds.
  filer->DefineBinaryProperty("ColorTable", Method<&TPictureCollection::ReadColorTable>(this),
                              Method<&TPictureCollection::WriteColorTable>(this), true);
}

// The table's 256 entries of four bytes are read as they lie in memory, 1024 bytes in all, so this
// and WriteColorTable have to change together.
void TPictureCollection::ReadColorTable(TStream* stream) { stream->ReadBuffer(FColorTable.data(), sizeof FColorTable); }

void TPictureCollection::WriteColorTable(TStream* stream) {
  stream->WriteBuffer(FColorTable.data(), sizeof FColorTable);
}

void TPictureCollection::LoadFromFile(std::string_view fileName) {
  LoadComponentResourceFile(fileName, "an image-list file", [this](TStream* stream) { LoadFromStream(stream); });
}

void TPictureCollection::SaveToFile(std::string_view fileName) {
  // fmCreate replaces a file of that name. The owned stream is released on leaving the function,
  // also when saving throws.
  TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmCreate);
  SaveToStream(file.get());
}

void TPictureCollection::LoadFromStream(TStream* stream) {
  // The old items go before anything is read, so a failed load does not bring them back.
  Clear();
  TOwned<TPictureCollectionComponent> carrier = NewOwned<TPictureCollectionComponent>(nullptr);
  // Set before reading, so the file's List property fills this collection. The carrier holds a
  // plain pointer, and freeing it leaves the collection in place.
  carrier->SetList(this);
  stream->ReadComponentRes(carrier.get());
  // Initialize finalises first, which lets go of the display control: it is
  // taken from here.
  if (TCustomQKDraw* draw = FQKDraw; Initialized()) {
    // The items just read are new and have no surfaces, so a list already on a display needs both
    // steps; one without a display simply holds its pictures.
    Initialize(draw);
    Restore();
  }
}

void TPictureCollection::SaveToStream(TStream* stream) {
  TOwned<TPictureCollectionComponent> carrier = NewOwned<TPictureCollectionComponent>(nullptr);
  carrier->SetList(this);
  stream->WriteComponentRes(kPictureListResource, carrier.get());
}

// TPictureCollectionComponent

const TPublished& TPictureCollectionComponent::Published() noexcept {
  // The property's name is part of the file's contents, so files already saved depend on it.
  static constexpr TPropInfo properties[] = {
      Prop<&TPictureCollectionComponent::List, &TPictureCollectionComponent::SetList>("List"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// TCustomQKImageList

TCustomQKImageList::TCustomQKImageList(TComponent* owner)
    : inherited(owner), FItems(NewOwned<TPictureCollection>(this)) {}

void TCustomQKImageList::Destroy() {
  // Unregisters while this object is still whole; otherwise the display control would be left with
  // a callback into a destroyed one.
  SetQKDraw(nullptr);
  inherited::Destroy();
}

void TCustomQKImageList::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  // Drops the pointer when the display control goes away. The qkntDestroying notice does the same;
  // whichever comes second finds FQKDraw nil or does nothing.
  if (operation == opRemove && component == FQKDraw) SetQKDraw(nullptr);
}

// Setting the same control again registers anew, which replays its state.
void TCustomQKImageList::SetQKDraw(TCustomQKDraw* value) {
  if (FQKDraw) FQKDraw->UnRegisterNotifyEvent(Method<&TCustomQKImageList::DisplayNotify>(this));
  // Set before registering, since the replay can call DisplayNotify before RegisterNotifyEvent
  // returns.
  FQKDraw = value;
  if (FQKDraw) FQKDraw->RegisterNotifyEvent(Method<&TCustomQKImageList::DisplayNotify>(this));
}

void TCustomQKImageList::SetItems(TPictureCollection* value) { FItems->Assign(value); }

void TCustomQKImageList::DisplayNotify(TCustomQKDraw* sender, TQKDrawNotifyType notifyType) {
  switch (notifyType) {
    case qkntDestroying:
      SetQKDraw(nullptr);
      break;
    case qkntInitialize:
      // Readies the items without making surfaces; those come with qkntRestore.
      FItems->Initialize(sender);
      break;
    case qkntFinalize:
      FItems->Finalize();
      break;
    case qkntRestore:
      FItems->Restore();
      break;
    // Named one by one without a default, so a compiler can point out a notification type added
    // later.
    case qkntInitializing:
    case qkntInitializeSurface:
    case qkntFinalizeSurface:
    case qkntSetSurfaceSize:
      break;
  }
}

const TPublished& TQKImageList::Published() noexcept {
  // Items is set through SetItems, which copies into the existing collection, so pointers got from
  // Items() stay good.
  static constexpr TPropInfo properties[] = {
      Prop<&TQKImageList::QKDraw, &TQKImageList::SetQKDraw>("QKDraw"),
      Prop<&TQKImageList::Items, &TQKImageList::SetItems>("Items"),
  };
  static constexpr TPublished published{properties};
  return published;
}
