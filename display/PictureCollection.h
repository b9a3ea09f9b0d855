#pragma once
// The image list: named pictures cut into equal patterns (animation frames,
// map tiles) that draw onto DirectDraw surfaces once a display control is
// up, and the file that stores them.
//
// While its collection follows an initialised display control, an item
// turns its picture into surfaces on every restore (the whole picture as
// one surface in system memory or when it is one pattern, else blocks of
// whole cells of about 512 pixels a side) and draws any pattern by index
// with every effect of the surface.
//
//   list = New<TQKImageList>(form);
//   list->Items()->LoadFromFile("sprites.qki");
//   list->SetQKDraw(draw);                     // follows the display control
//   list->Items()->Find("Ship")->Draw(draw->Surface(), 10, 20, frame);

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "display/DirectDrawSurface.h"
#include "display/QKDraw.h"
#include "foundation/DIBPixelFormat.h"
#include "foundation/QKClass.h"
#include "platform/pixel/Pixel.h"
#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Graphics.h"

class TPictureCollection;
class TStream;

QK_EXCEPTION(EPictureCollectionError, Exception);

// One pattern: its rectangle on the item surface that holds it.
class TPictureCollectionItemPattern : public TCollectionItem {
  QK_CLASS(TPictureCollectionItemPattern, TCollectionItem)
public:
  using TCollectionItem::TCollectionItem;
  TRect Rect;
  TDirectDrawSurface* Surface = nullptr;  // one of the item's surfaces, not owned

protected:
  ~TPictureCollectionItemPattern() override = default;
};

// A pattern's solid pixels, one bit each: set where the pixel differs from
// its surface's source colour key (in 32 bits the top 8 bits left out), as
// the key and pixels were when the mask was made (the surface's
// PixelsChanged then). Each row is whole 64-bit
// words, pixel x in bit x mod 64 of word x div 64, and one spare zero word,
// so that 64 bits can be read from any pixel of the row on.
struct TPatternMask {
  std::int32_t Width = 0, Height = 0;
  std::int32_t BitCount = 0;
  std::uint32_t Key = 0;
  std::uint64_t PixelsChanged = 0;
  std::int32_t RowWords = 0;
  std::vector<std::uint64_t> Words;

  // The bit counts whose pixels the pixel test reads.
  static constexpr bool Reads(int bitCount) noexcept {
    return bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
  }
  // Whether pixel x of a row in that bit count is solid under the key.
  static bool Solid(const std::uint8_t* row, std::int32_t x, int bitCount, std::uint32_t key) noexcept {
    const std::uint32_t valueMask = bitCount == 32 ? 0xFFFFFFu : 0xFFFFFFFFu;
    return (qk_pixel::ReadPixel(row, x, bitCount) & valueMask) != key;
  }

  // The bits of pixels x to x + 63 of row y, pixel x in bit 0; pixels past
  // the row read as 0. 0 <= x < Width.
  std::uint64_t Bits(std::int32_t x, std::int32_t y) const noexcept {
    const std::uint64_t* word = Words.data() + std::size_t(y) * std::size_t(RowWords) + std::size_t(x >> 6);
    const int shift = x & 63;
    return shift == 0 ? word[0] : word[0] >> shift | word[1] << (64 - shift);
  }
};

class TPictureCollectionItem : public THashCollectionItem {
  QK_CLASS(TPictureCollectionItem, THashCollectionItem)
  QK_PUBLISHED
public:
  explicit TPictureCollectionItem(TCollection* collection);

  // Another image item: finalises this one, copies its name, sizes, flags
  // and picture, and restores again when this one was initialised.
  void Assign(TPersistent* source) override;

  // Follows the collection: initialised while it is, no surfaces yet.
  void Initialize();
  // Frees the surfaces and patterns.
  void Finalize();
  // Cuts the picture into surfaces and patterns anew; initialises first
  // when the collection is. Surface errors pass on; what was made stays
  // until the next restore or finalisation.
  void Restore();

  bool Initialized() const noexcept { return FInitialized; }
  TPictureCollection* PictureCollection() const;

  TPicture* Picture() const noexcept { return FPicture.get(); }
  // Copies the picture; the surfaces follow at the next restore.
  void SetPicture(TPicture* value) { FPicture->Assign(value); }
  std::int32_t PatternWidth() const noexcept { return FPatternWidth; }
  void SetPatternWidth(std::int32_t value) noexcept { FPatternWidth = value; }
  std::int32_t PatternHeight() const noexcept { return FPatternHeight; }
  void SetPatternHeight(std::int32_t value) noexcept { FPatternHeight = value; }
  std::int32_t SkipWidth() const noexcept { return FSkipWidth; }
  void SetSkipWidth(std::int32_t value) noexcept { FSkipWidth = value; }
  std::int32_t SkipHeight() const noexcept { return FSkipHeight; }
  void SetSkipHeight(std::int32_t value) noexcept { FSkipHeight = value; }
  bool SystemMemory() const noexcept { return FSystemMemory; }
  void SetSystemMemory(bool value) noexcept { FSystemMemory = value; }
  bool Transparent() const noexcept { return FTransparent; }
  void SetTransparent(bool value) noexcept { FTransparent = value; }
  TColor TransparentColor() const noexcept { return FTransparentColor; }
  // Re-keys every surface at once; a surface that cannot be re-keyed is
  // passed over.
  void SetTransparentColor(TColor value);

  // A pattern's size: PatternWidth and PatternHeight when above 0, else the
  // picture's.
  std::int32_t Width() const;
  std::int32_t Height() const;
  // The patterns made, or while there are no surfaces the number the next
  // restore makes.
  std::int32_t PatternCount() const;
  // (0, 0, 0, 0) and nil for an index with no pattern.
  TRect PatternRects(std::int32_t index) const;
  TDirectDrawSurface* PatternSurfaces(std::int32_t index) const;
  std::int32_t SurfaceCount() const noexcept { return std::int32_t(FSurfaces.size()); }
  // EListError "List index out of bounds (%d)" for an index with no surface.
  TDirectDrawSurface* Surfaces(std::int32_t index) const;
  // The pattern's mask, made from its surface on first use and kept until
  // the surfaces are cut anew or re-keyed, or the surface's pixels may
  // have changed. Nil for an index with no
  // pattern, a surface that cannot be locked, or other bit counts than 8,
  // 16, 24 and 32.
  const TPatternMask* PatternMask(std::int32_t index);

  // The surface drawings by pattern index, with the pattern's rectangle and
  // surface as the source and Transparent; nothing unless initialised and
  // the index names a pattern.
  void Draw(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y, std::int32_t patternIndex);
  void StretchDraw(TDirectDrawSurface* dest, const TRect& destRect, std::int32_t patternIndex);
  void DrawAdd(TDirectDrawSurface* dest, const TRect& destRect, std::int32_t patternIndex, std::int32_t alpha);
  void DrawAlpha(TDirectDrawSurface* dest, const TRect& destRect, std::int32_t patternIndex, std::int32_t alpha);
  void DrawSub(TDirectDrawSurface* dest, const TRect& destRect, std::int32_t patternIndex, std::int32_t alpha);
  void DrawRotate(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  std::int32_t patternIndex, double centerX, double centerY, std::int32_t angle);
  void DrawRotateAdd(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, std::int32_t patternIndex, double centerX, double centerY,
                     std::int32_t angle, std::int32_t alpha);
  void DrawRotateAlpha(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, std::int32_t patternIndex, double centerX, double centerY,
                       std::int32_t angle, std::int32_t alpha);
  void DrawRotateSub(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, std::int32_t patternIndex, double centerX, double centerY,
                     std::int32_t angle, std::int32_t alpha);
  void DrawWaveX(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                 std::int32_t patternIndex, std::int32_t amplitude, std::int32_t waveLength, std::int32_t phase);
  void DrawWaveXAdd(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height, std::int32_t patternIndex, std::int32_t amplitude, std::int32_t waveLength,
                    std::int32_t phase, std::int32_t alpha);
  void DrawWaveXAlpha(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y, std::int32_t width,
                      std::int32_t height, std::int32_t patternIndex, std::int32_t amplitude,
                      std::int32_t waveLength, std::int32_t phase, std::int32_t alpha);
  void DrawWaveXSub(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height, std::int32_t patternIndex, std::int32_t amplitude, std::int32_t waveLength,
                    std::int32_t phase, std::int32_t alpha);

protected:
  ~TPictureCollectionItem() override;

private:
  struct TCut;
  TCut Cut() const;
  void ClearSurfaces();
  void SurfaceFreed(TObject* surface);
  TDirectDrawSurface* AddSurface(const TRect& rect);
  void AddPattern(const TRect& rect, TDirectDrawSurface* surface);
  static std::unique_ptr<TPatternMask> MakeMask(TDirectDrawSurface* surface, const TRect& rect);
  // The pattern at index, or nil unless initialised and it exists.
  const TPictureCollectionItemPattern* DrawnPattern(std::int32_t index) const;

  bool FInitialized = false;
  std::int32_t FPatternHeight = 0;
  std::int32_t FPatternWidth = 0;
  TOwned<TPicture> FPicture;
  TOwned<TCollection> FPatterns;  // of TPictureCollectionItemPattern, in index order
  std::int32_t FSkipHeight = 0;
  std::int32_t FSkipWidth = 0;
  std::vector<TDirectDrawSurface*> FSurfaces;
  std::vector<std::unique_ptr<TPatternMask>> FMasks;  // by pattern index, made on first use
  bool FSystemMemory = false;
  bool FTransparent = true;
  TColor FTransparentColor = clBlack;
};

class TPictureCollection : public THashCollection {
  QK_CLASS(TPictureCollection, THashCollection)
public:
  explicit TPictureCollection(TPersistent* owner);

  TPictureCollectionItem* Items(std::int32_t index) const {
    return static_cast<TPictureCollectionItem*>(THashCollection::Items(index));
  }
  // The item of that name, without regard to case; EPictureCollectionError
  // "Image '%s' not found" when there is none.
  TPictureCollectionItem* Find(std::string_view name) const;

  // Finalises, then follows `draw` and initialises every item; no surface
  // is made yet. EPictureCollectionError when `draw` is nil or not
  // initialised (it is kept all the same).
  void Initialize(TCustomQKDraw* draw);
  void Finalize();
  void Restore();
  // Set and that display control initialised.
  bool Initialized() const noexcept { return FQKDraw && FQKDraw->Initialized(); }
  TCustomQKDraw* QKDraw() const noexcept { return FQKDraw; }

  // One 256-colour table from the items' palettes, after the sixteen fixed
  // colours; for programs to copy into the display control.
  void MakeColorTable();
  TRGBQuads& ColorTable() noexcept { return FColorTable; }

  // The image-list file: a component resource of a carrier whose List is
  // this collection. Loading replaces every item.
  void LoadFromFile(std::string_view fileName);
  void LoadFromStream(TStream* stream);
  void SaveToFile(std::string_view fileName);
  void SaveToStream(TStream* stream);

protected:
  ~TPictureCollection() override;
  TPersistent* GetOwner() override { return FOwner; }
  // "ColorTable", the 1024 bytes of the table.
  void DefineProperties(TFiler* filer) override;

private:
  void ReadColorTable(TStream* stream);
  void WriteColorTable(TStream* stream);

  TCustomQKDraw* FQKDraw = nullptr;
  TPersistent* FOwner;
  TRGBQuads FColorTable{};
};

// What an image-list file stores: a component whose one property is the list.
class TPictureCollectionComponent : public TComponent {
  QK_CLASS(TPictureCollectionComponent, TComponent)
  QK_PUBLISHED
public:
  using TComponent::TComponent;
  TPictureCollection* List() const noexcept { return FList; }
  void SetList(TPictureCollection* value) noexcept { FList = value; }

protected:
  ~TPictureCollectionComponent() override = default;

private:
  TPictureCollection* FList = nullptr;
};

// A form's image list: one collection that follows a display control.
class TCustomQKImageList : public TComponent {
  QK_CLASS(TCustomQKImageList, TComponent)
public:
  explicit TCustomQKImageList(TComponent* owner);

  TCustomQKDraw* QKDraw() const noexcept { return FQKDraw; }
  // Leaves the old display control and registers with the new one, which
  // brings the list up at once when it is initialised.
  void SetQKDraw(TCustomQKDraw* value);
  TPictureCollection* Items() const noexcept { return FItems.get(); }
  // Copies the items of `value`.
  void SetItems(TPictureCollection* value);

protected:
  ~TCustomQKImageList() override = default;
  void Destroy() override;
  void Notification(TComponent* component, TOperation operation) override;

private:
  void DisplayNotify(TCustomQKDraw* sender, TQKDrawNotifyType notifyType);

  TCustomQKDraw* FQKDraw = nullptr;
  TOwned<TPictureCollection> FItems;
};

// The image list as form files store it.
class TQKImageList : public TCustomQKImageList {
  QK_CLASS(TQKImageList, TCustomQKImageList)
  QK_PUBLISHED
public:
  using TCustomQKImageList::TCustomQKImageList;

protected:
  ~TQKImageList() override = default;
};
