#pragma once
// The texture image: palette-indexed or RGB pixels of 1 to 32 bits described
// by per-channel masks, with a palette, a transparent colour and owned
// sub-images (mip levels are sub-images of group type 1). It reads itself
// through a registry of load functions (its own block file and Windows
// bitmaps) and writes itself as a block file.
//
//   TOwned<TQKTextureImage> image = NewOwned<TQKTextureImage>();
//   image->LoadFromStream(stream);   // EQKTextureImageError when no loader can
//   std::uint32_t p = image->GetPixel(0, 0);

#include <array>
#include <cstdint>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Objects.h"
#include "platform/vcl/Lists.h"
#include "platform/vcl/Streams.h"

QK_EXCEPTION(EQKTextureImageError, Exception);

enum TQKTextureImageType : std::uint8_t {
  QKTextureImageType_PaletteIndexedColor = 0,
  QKTextureImageType_RGBColor = 1,
};

struct TQKTextureImageChannel {
  std::uint32_t Mask = 0;
  std::uint32_t BitCount = 0;
  std::uint32_t WideMask = 0;
  std::uint32_t PixelShift = 0;
  std::uint32_t ValueShift = 0;
  std::uint32_t FillShift = 0;
};

// Palette entries are red, green, blue and a fourth byte nothing here reads.
struct TQKTexturePaletteEntry {
  std::uint8_t Red = 0, Green = 0, Blue = 0, Reserved = 0;
};

// Shifts are taken modulo 32, so channels of any width stay defined.
// Decoding widens a colour channel narrower than 8 bits by repeating its top
// bits into the low bits (a full channel gives 255); an index is unchanged.
void qktMakeChannel(std::uint32_t mask, bool indexed, TQKTextureImageChannel& channel);
std::uint32_t qktEncodeChannel(const TQKTextureImageChannel& channel, std::uint32_t value);
std::uint32_t qktDecodeChannel(const TQKTextureImageChannel& channel, std::uint32_t pixel);

class TQKTextureImage;
// A load function fills the cleared image from the stream or raises.
using TQKTextureImageLoadFunc = void (*)(TStream* stream, TQKTextureImage* image);

class TQKTextureImage : public TObject {
  QK_CLASS(TQKTextureImage, TObject)
public:
  TQKTextureImage();
  // Makes a sub-image appended to owner's sub-images.
  explicit TQKTextureImage(TQKTextureImage* owner);

  void Clear();
  void SetImage(TQKTextureImageType imageType, std::int32_t width, std::int32_t height, std::int32_t bitCount,
                std::int32_t rowBytes, std::int32_t rowStep, std::uint8_t* block, std::uint8_t* top, std::int32_t size,
                bool ownsBlock);
  // rowBytes 0 takes rows rounded up to four bytes; the memory is not cleared.
  void SetSize(TQKTextureImageType imageType, std::int32_t width, std::int32_t height, std::int32_t bitCount,
               std::int32_t rowBytes = 0);
  // Copies the pixels, channels, palette and properties; not the sub-images.
  void Assign(const TQKTextureImage* source);

  std::uint8_t* GetScanLine(std::int32_t y) const { return Top + std::ptrdiff_t(y) * RowStep; }
  std::int32_t GetSubImageCount() const { return FSubImages->Count(); }
  TQKTextureImage* GetSubImage(std::int32_t index) const;
  std::int32_t GetSubGroupImageCount(std::int32_t groupType) const;
  // The index-th sub-image of that group type; EListError past the last one.
  TQKTextureImage* GetSubGroupImage(std::int32_t groupType, std::int32_t index) const;

  std::uint32_t GetPixel(std::int32_t x, std::int32_t y) const;
  void SetPixel(std::int32_t x, std::int32_t y, std::uint32_t value);
  std::int32_t PaletteIndex(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
  std::uint32_t EncodeColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) const;

  void LoadFromFile(const std::string& fileName);
  void LoadFromStream(TStream* stream);
  void SaveToFile(const std::string& fileName) const;
  // Writes the block file at the stream's position.
  void SaveToStream(TStream* stream) const;

  static void RegisterLoadFunc(TQKTextureImageLoadFunc loadFunc);
  static void UnRegisterLoadFunc(TQKTextureImageLoadFunc loadFunc);

  TQKTextureImage* Owner = nullptr;
  TQKTextureImageType ImageType = QKTextureImageType_PaletteIndexedColor;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::uint8_t* Block = nullptr;
  std::int32_t BitCount = 0;
  // 1, 2 and 4 bits: the first pixel of a byte in its high bits. The block
  // file keeps the low bits first, and its reader clears the flag.
  bool HighBitFirst = false;
  std::int32_t RowBytes = 0;
  std::int32_t RowStep = 0;
  std::int32_t Size = 0;
  std::uint8_t* Top = nullptr;
  bool Transparent = false;
  std::uint32_t TransparentColor = 0;
  std::int32_t GroupType = 0;
  std::int32_t Identifier = 0;
  std::string Name;
  bool OwnsBlock = false;
  TQKTextureImageChannel IndexChannel, IndexAlphaChannel;
  std::array<TQKTexturePaletteEntry, 256> Palette{};
  TQKTextureImageChannel RedChannel, GreenChannel, BlueChannel, AlphaChannel;

protected:
  ~TQKTextureImage() override;

private:
  void ReleaseImage();
  TOwned<TList> FSubImages;
};

// The writer's bookkeeping of open blocks for one save.
class TQKTextureImageFileBlockHeaderWriter : public TObject {
  QK_CLASS(TQKTextureImageFileBlockHeaderWriter, TObject)
public:
  explicit TQKTextureImageFileBlockHeaderWriter(TStream* stream) : FStream(stream) {}
  void OpenBlock(std::uint32_t id);
  void CloseBlock();
  void WriteEmptyBlock(std::uint32_t id);
  void OpenGroup(std::uint32_t kind);
  void CloseGroup();

protected:
  ~TQKTextureImageFileBlockHeaderWriter() override = default;

private:
  struct TOpenBlock {
    std::uint32_t Id;
    std::int64_t Position;
  };
  TStream* FStream;
  std::vector<TOpenBlock> FStack;
};

// The built-in load functions, first and second in the registry.
void QKTLoadBlockFile(TStream* stream, TQKTextureImage* image);
void QKTLoadBitmapFile(TStream* stream, TQKTextureImage* image);
