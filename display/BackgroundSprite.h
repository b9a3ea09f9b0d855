#pragma once
// The background sprite: a tile map whose cells, the chips, name patterns
// of one image item, drawn once at the sprite's place or repeated over the
// whole surface; and a collision map of the same size marking the solid
// cells that other sprites collide with.
//
//   auto* ground = New<TBackgroundSprite>(engine);
//   ground->SetImage(images->Items()->Find("Tiles"));
//   ground->SetMapSize(64, 48);
//   ground->SetChip(3, 5, 7);               // pattern 7 at column 3, row 5
//   ground->SetCollisionMap(3, 5, false);   // and nothing solid there
//   ground->SetZ(-1);                       // drawn under the others

#include <cstdint>
#include <functional>
#include <vector>

#include "display/PictureCollection.h"
#include "display/QKSprite.h"

class TBackgroundSprite : public TSprite {
  QK_CLASS(TBackgroundSprite, TSprite)
public:
  // An empty map without image, not tiled, its collisions disabled.
  explicit TBackgroundSprite(TSprite* parent);

  // The item whose patterns the chips name; not owned. The map draws and
  // collides in cells of the size of its first pattern.
  TPictureCollectionItem* Image() const noexcept { return FImage; }
  void SetImage(TPictureCollectionItem* value) noexcept { FImage = value; }
  // The map repeats over the whole surface, which is then its bounds.
  bool Tiled() const noexcept { return FTiled; }
  void SetTiled(bool value) noexcept { FTiled = value; }

  std::int32_t MapWidth() const noexcept { return FMapWidth; }
  std::int32_t MapHeight() const noexcept { return FMapHeight; }
  // A new size clears the map: every chip 0, every cell solid. The same
  // size keeps it; a size of 0 or less either way leaves no map. A size
  // whose cells cannot be held raises EOutOfMemory and keeps the map.
  void SetMapSize(std::int32_t width, std::int32_t height);
  void SetMapWidth(std::int32_t width) { SetMapSize(width, FMapHeight); }
  void SetMapHeight(std::int32_t height) { SetMapSize(FMapWidth, height); }

  // The pattern index of a cell; -1 outside the map. A negative chip leaves
  // its cell empty. Writes outside the map are ignored.
  std::int32_t Chips(std::int32_t x, std::int32_t y) const noexcept;
  void SetChip(std::int32_t x, std::int32_t y, std::int32_t value) noexcept;
  // Whether a cell is solid; false outside the map.
  bool CollisionMap(std::int32_t x, std::int32_t y) const noexcept;
  void SetCollisionMap(std::int32_t x, std::int32_t y, bool value) noexcept;

protected:
  ~TBackgroundSprite() override = default;

  void DoDraw() override;
  TRect GetBoundsRect() override;
  // True where the other sprite's bounds, within this sprite's, cover a
  // solid cell; the collision map repeats both ways, tiled or not.
  bool TestCollision(TSprite* other) override;

  // Calls visit(x, y, chip) for each chip of 0 or more that a frame draws
  // on the engine's surface: only the cells that cover it, and when tiled
  // one ring of cells around it. None without image, map or chip size.
  using TChipVisit = std::function<void(std::int32_t x, std::int32_t y, std::int32_t chip)>;
  void ForEachDrawnChip(const TChipVisit& visit);

private:
  // The size of the image's first pattern: (0, 0) before it is restored.
  TSize ChipSize() const;
  bool InMap(std::int32_t x, std::int32_t y) const noexcept {
    return x >= 0 && x < FMapWidth && y >= 0 && y < FMapHeight;
  }
  std::size_t Cell(std::int32_t x, std::int32_t y) const noexcept {
    return std::size_t(y) * std::size_t(FMapWidth) + std::size_t(x);
  }
  void ForEachTiledChip(const TChipVisit& visit, TSize chip, std::int32_t columns, std::int32_t rows);
  void ForEachPlacedChip(const TChipVisit& visit, TSize chip, std::int32_t columns, std::int32_t rows);

  TPictureCollectionItem* FImage = nullptr;
  std::vector<std::uint8_t> FCollisionMap;  // MapWidth x MapHeight, row by row
  std::vector<std::int32_t> FChips;         // likewise
  std::int32_t FMapWidth = 0, FMapHeight = 0;
  bool FTiled = false;
};
