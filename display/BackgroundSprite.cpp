#include "display/BackgroundSprite.h"

#include <algorithm>
#include <new>
#include <utility>

#include "foundation/QKClass.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

namespace {

// A run of map cells that repeats every `cells`: where it starts, wrapped
// into the map, and how many it takes (at most one whole turn).
struct TCellRun {
  std::int32_t First;
  std::int32_t Count;
};

// The cells of `size` pixels that the pixels from..to (to excluded) lie on.
TCellRun CellsUnder(std::int64_t from, std::int64_t to, std::int32_t size, std::int32_t cells) noexcept {
  const std::int64_t first = FloorDiv(from, size), last = FloorDiv(to - 1, size);
  return {ModWrap(std::int32_t(first % cells), cells), std::int32_t(std::min<std::int64_t>(last - first + 1, cells))};
}

}  // namespace

TBackgroundSprite::TBackgroundSprite(TSprite* parent) : inherited(parent) { SetCollisionEnabled(false); }

// Both maps are made before anything is stored, so a size that cannot be
// held raises the platform's out-of-memory error and leaves the map as it was.
void TBackgroundSprite::SetMapSize(std::int32_t width, std::int32_t height) {
  if (width == FMapWidth && height == FMapHeight) return;
  if (width <= 0 || height <= 0) width = height = 0;
  const std::uint64_t cells = std::uint64_t(width) * std::uint64_t(height);
  std::vector<std::int32_t> chips;
  std::vector<std::uint8_t> collisionMap;
  if (cells > chips.max_size() || cells > collisionMap.max_size()) throw EOutOfMemory(SysConst::SOutOfMemory);
  try {
    chips.assign(std::size_t(cells), 0);
    collisionMap.assign(std::size_t(cells), true);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(SysConst::SOutOfMemory);
  }
  FChips = std::move(chips);
  FCollisionMap = std::move(collisionMap);
  FMapWidth = width;
  FMapHeight = height;
}

std::int32_t TBackgroundSprite::Chips(std::int32_t x, std::int32_t y) const noexcept {
  return InMap(x, y) ? FChips[Cell(x, y)] : -1;
}

void TBackgroundSprite::SetChip(std::int32_t x, std::int32_t y, std::int32_t value) noexcept {
  if (InMap(x, y)) FChips[Cell(x, y)] = value;
}

bool TBackgroundSprite::CollisionMap(std::int32_t x, std::int32_t y) const noexcept {
  return InMap(x, y) && FCollisionMap[Cell(x, y)];
}

void TBackgroundSprite::SetCollisionMap(std::int32_t x, std::int32_t y, bool value) noexcept {
  if (InMap(x, y)) FCollisionMap[Cell(x, y)] = value;
}

TSize TBackgroundSprite::ChipSize() const {
  if (!FImage) return {};
  const TRect r = FImage->PatternRects(0);
  return {r.Right - r.Left, r.Bottom - r.Top};
}

TRect TBackgroundSprite::GetBoundsRect() {
  if (FTiled) return Engine() ? Engine()->SurfaceRect() : TRect{};
  if (!FImage) return TRect{};
  return Bounds(TruncInt32(WorldX()), TruncInt32(WorldY()), WrapMul(FImage->Width(), FMapWidth),
                WrapMul(FImage->Height(), FMapHeight));
}

void TBackgroundSprite::DoDraw() {
  TDirectDrawSurface* surface = Engine()->Surface();
  ForEachDrawnChip([this, surface](std::int32_t x, std::int32_t y, std::int32_t chip) {
    FImage->Draw(surface, x, y, chip);
  });
}

// Screen cell (cx, cy) lies at (cx * cw + ox, cy * ch + oy) and shows map
// cell (cx - qx, cy - qy), so that map cell (0, 0) lies at the sprite's
// place; the quotients and remainders truncate toward zero.
void TBackgroundSprite::ForEachDrawnChip(const TChipVisit& visit) {
  const TSize chip = ChipSize();
  if (!FImage || FMapWidth == 0 || chip.cx <= 0 || chip.cy <= 0 || !Engine()) return;
  const TRect& surface = Engine()->SurfaceRect();
  const auto columns = std::int32_t((std::int64_t(surface.Right) + chip.cx) / chip.cx + 1);
  const auto rows = std::int32_t((std::int64_t(surface.Bottom) + chip.cy) / chip.cy + 1);
  if (FTiled)
    ForEachTiledChip(visit, chip, columns, rows);
  else
    ForEachPlacedChip(visit, chip, columns, rows);
}

// Screen cells -1 to columns and -1 to rows, each showing its map cell
// wrapped into the map.
void TBackgroundSprite::ForEachTiledChip(const TChipVisit& visit, TSize chip, std::int32_t columns,
                                         std::int32_t rows) {
  const std::int32_t x = TruncInt32(WorldX()), y = TruncInt32(WorldY());
  const std::int32_t ox = x % chip.cx, oy = y % chip.cy;
  // The map cells of screen cell -1, found from the quotients wrapped first
  // so that no difference leaves 32 bits.
  const std::int32_t firstColumn = ModWrap(-1 - ModWrap(x / chip.cx, FMapWidth), FMapWidth);
  std::int32_t row = ModWrap(-1 - ModWrap(y / chip.cy, FMapHeight), FMapHeight);
  for (std::int32_t cy = -1; cy <= rows; ++cy) {
    const std::int32_t* chips = &FChips[Cell(0, row)];
    std::int32_t column = firstColumn;
    for (std::int32_t cx = -1; cx <= columns; ++cx) {
      if (chips[column] >= 0) visit(cx * chip.cx + ox, cy * chip.cy + oy, chips[column]);
      if (++column == FMapWidth) column = 0;
    }
    if (++row == FMapHeight) row = 0;
  }
}

// The map once, from the first screen cell it covers; its cells left of or
// above screen cell 0 lie off the surface.
void TBackgroundSprite::ForEachPlacedChip(const TChipVisit& visit, TSize chip, std::int32_t columns,
                                          std::int32_t rows) {
  const std::int32_t x = TruncInt32(WorldX()), y = TruncInt32(WorldY());
  const std::int32_t qx = x / chip.cx, qy = y / chip.cy, ox = x % chip.cx, oy = y % chip.cy;
  const std::int64_t left = std::max(qx, 0), right = std::min<std::int64_t>(std::int64_t(qx) + FMapWidth, columns);
  const std::int64_t top = std::max(qy, 0), bottom = std::min<std::int64_t>(std::int64_t(qy) + FMapHeight, rows);
  for (std::int64_t cy = top; cy < bottom; ++cy) {
    const std::int32_t* chips = &FChips[Cell(0, std::int32_t(cy - qy))];
    for (std::int64_t cx = left; cx < right; ++cx) {
      const std::int32_t value = chips[cx - qx];
      if (value >= 0) visit(std::int32_t(cx * chip.cx + ox), std::int32_t(cy * chip.cy + oy), value);
    }
  }
}

// Only the cells under the part of the other sprite's bounds that lies
// within this sprite's are tested; a map that cannot be laid out in cells
// (its image not restored) has none.
bool TBackgroundSprite::TestCollision(TSprite* other) {
  if (!FImage || FMapWidth == 0) return true;
  const TSize chip = ChipSize();
  if (chip.cx <= 0 || chip.cy <= 0) return false;
  TRect area;
  if (!IntersectRect(area, other->BoundsRect(), GetBoundsRect())) return false;
  // Into map coordinates, where map cell (0, 0) starts at (0, 0).
  const std::int64_t x = TruncInt32(WorldX()), y = TruncInt32(WorldY());
  const TCellRun columns = CellsUnder(area.Left - x, area.Right - x, chip.cx, FMapWidth);
  const TCellRun rows = CellsUnder(area.Top - y, area.Bottom - y, chip.cy, FMapHeight);
  std::int32_t row = rows.First;
  for (std::int32_t i = 0; i < rows.Count; ++i) {
    const std::uint8_t* solid = &FCollisionMap[Cell(0, row)];
    std::int32_t column = columns.First;
    for (std::int32_t j = 0; j < columns.Count; ++j) {
      if (solid[column]) return true;
      if (++column == FMapWidth) column = 0;
    }
    if (++row == FMapHeight) row = 0;
  }
  return false;
}
