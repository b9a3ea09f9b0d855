#include "display/Direct3DTexture2.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/DIB.h"
#include "foundation/QKConsts.h"
#include "platform/vcl/Graphics.h"

namespace {

constexpr std::int32_t kMipGroup = 1;
constexpr DWORD kMipLevelCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;

// The index bits of a palettised format (8, 4, 2 or 1), 0 for others.
DWORD PaletteBits(const DDPIXELFORMAT& format) noexcept {
  if (format.dwFlags & DDPF_PALETTEINDEXED8) return 8;
  if (format.dwFlags & DDPF_PALETTEINDEXED4) return 4;
  if (format.dwFlags & DDPF_PALETTEINDEXED2) return 2;
  if (format.dwFlags & DDPF_PALETTEINDEXED1) return 1;
  return 0;
}

std::uint32_t LowBits(std::uint32_t count) noexcept { return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1; }

TQKTextureImageChannel ColorChannel(std::uint32_t mask) {
  TQKTextureImageChannel channel;
  qktMakeChannel(mask, false, channel);
  return channel;
}

bool Indexed(const TQKTextureImage& image) noexcept {
  return image.ImageType == QKTextureImageType_PaletteIndexedColor;
}

// The bit counts an image asks of a texture format.
struct TWantedBits {
  std::int32_t Index, Red, Green, Blue, Alpha;
};

TWantedBits WantedBits(const TQKTextureImage& image) {
  if (Indexed(image)) {
    return {std::int32_t(image.IndexChannel.BitCount), 8, 8, 8, std::int32_t(image.IndexAlphaChannel.BitCount)};
  }
  return {8, std::int32_t(image.RedChannel.BitCount), std::int32_t(image.GreenChannel.BitCount),
          std::int32_t(image.BlueChannel.BitCount), std::int32_t(image.AlphaChannel.BitCount)};
}

// How far an RGB format's channels are from the wanted ones: the sum of the
// squared differences of their bit counts.
std::int32_t Distance(const DDPIXELFORMAT& format, const TWantedBits& wanted) {
  const auto squared = [](std::uint32_t mask, std::int32_t bits) {
    const std::int32_t d = std::int32_t(ColorChannel(mask).BitCount) - bits;
    return d * d;
  };
  return squared(format.dwRBitMask, wanted.Red) + squared(format.dwGBitMask, wanted.Green) +
         squared(format.dwBBitMask, wanted.Blue) + squared(format.dwRGBAlphaBitMask, wanted.Alpha);
}

DWORD FloorPowerOfTwo(DWORD value) noexcept {
  DWORD power = 1;
  while (power <= value / 2) power *= 2;
  return power;
}

// The levels of a chain: the top and one for each mip sub-image, no more
// than halving the larger side down to one pixel allows.
DWORD MipLevelCount(DWORD width, DWORD height, std::int32_t subImages) noexcept {
  DWORD possible = 1;
  for (DWORD side = std::max(width, height); side > 1; side /= 2) ++possible;
  return std::min(possible, DWORD(subImages) + 1);
}

// The rows as they are, as many bytes as the level's row holds.
void CopyRows(TQKTextureImage& level, const TQKTextureImage& image) {
  const std::size_t bytes = (std::size_t(level.BitCount) * std::size_t(level.Width) + 7) / 8;
  for (std::int32_t y = 0; y < level.Height; ++y) std::memcpy(level.GetScanLine(y), image.GetScanLine(y), bytes);
}

bool FitsIn(const TQKTextureImage& level, const TQKTextureImage& image) noexcept {
  return level.Width <= image.Width && level.Height <= image.Height;
}

// A colour in an RGB format's masks.
std::uint32_t EncodeRgb(const DDPIXELFORMAT& format, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return qktEncodeChannel(ColorChannel(format.dwRBitMask), r) | qktEncodeChannel(ColorChannel(format.dwGBitMask), g) |
         qktEncodeChannel(ColorChannel(format.dwBBitMask), b);
}

// One part of a level pixel made from an image pixel: the bits of one image
// channel (Mask) turned into the level's bits for it. Parts of up to 12 bits
// look their values up in a table made once a level.
struct TPixelPart {
  TPixelPart(std::uint32_t mask, std::function<std::uint32_t(std::uint32_t)> make)
      : Mask(mask), Shift(std::uint32_t(std::countr_zero(mask | 0x80000000u))), Make(std::move(make)) {
    const std::uint32_t span = Mask ? std::uint32_t(std::bit_width(Mask)) - Shift : 0;
    if (span > 12) return;
    Table.resize(std::size_t(1) << span);
    for (std::uint32_t v = 0; v < Table.size(); ++v) Table[v] = Make((v << Shift) & Mask);
  }
  std::uint32_t Of(std::uint32_t pixel) const {
    const std::uint32_t bits = pixel & Mask;
    return Table.empty() ? Make(bits) : Table[bits >> Shift];
  }
  std::uint32_t Mask, Shift;
  std::function<std::uint32_t(std::uint32_t)> Make;
  std::vector<std::uint32_t> Table;
};

// How an image pixel becomes a level pixel: the parts' bits together, over
// the bits every pixel gets (a full alpha for an image without one).
struct TPixelCode {
  std::uint32_t Constant = 0;
  std::vector<TPixelPart> Parts;
  std::uint32_t operator()(std::uint32_t pixel) const {
    std::uint32_t value = Constant;
    for (const TPixelPart& part : Parts) value |= part.Of(pixel);
    return value;
  }
};

// The same code as N table lookups a pixel without a branch, for codes of
// N parts that all have tables.
template <std::size_t N>
class TTableCode {
public:
  explicit TTableCode(const TPixelCode& code) : FConstant(code.Constant) {
    for (std::size_t i = 0; i < N; ++i) {
      FParts[i] = {code.Parts[i].Mask, code.Parts[i].Shift, code.Parts[i].Table.data()};
    }
  }
  // Written out part by part, so that the parts stay in registers.
  std::uint32_t operator()(std::uint32_t pixel) const {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (FConstant | ... | FParts[I].Table[(pixel & FParts[I].Mask) >> FParts[I].Shift]);
    }(std::make_index_sequence<N>());
  }

private:
  struct TPart {
    std::uint32_t Mask, Shift;
    const std::uint32_t* Table;
  };
  std::uint32_t FConstant;
  std::array<TPart, N> FParts;
};

bool AllTables(const TPixelCode& code) {
  return std::all_of(code.Parts.begin(), code.Parts.end(), [](const TPixelPart& p) { return !p.Table.empty(); });
}

// The code of a palette-indexed level: the image's index.
TPixelCode IndexCode(const TQKTextureImage& image) {
  TPixelCode code;
  const TQKTextureImageChannel& index = image.IndexChannel;
  code.Parts.emplace_back(index.Mask, [&index](std::uint32_t bits) { return qktDecodeChannel(index, bits); });
  return code;
}

// The code of an RGB level: the palette colour of the image's index, or the
// image's channels, each encoded into the level's masks; the image's alpha,
// or full alpha when it has none.
TPixelCode ColorCode(const DDPIXELFORMAT& format, const TQKTextureImage& image) {
  const TQKTextureImageChannel red = ColorChannel(format.dwRBitMask), green = ColorChannel(format.dwGBitMask),
                               blue = ColorChannel(format.dwBBitMask), alpha = ColorChannel(format.dwRGBAlphaBitMask);
  TPixelCode code;
  auto into = [](const TQKTextureImageChannel& from, const TQKTextureImageChannel& to) {
    return [&from, to](std::uint32_t bits) { return qktEncodeChannel(to, qktDecodeChannel(from, bits)); };
  };
  const TQKTextureImageChannel& imageAlpha = Indexed(image) ? image.IndexAlphaChannel : image.AlphaChannel;
  if (imageAlpha.Mask) code.Parts.emplace_back(imageAlpha.Mask, into(imageAlpha, alpha));
  else code.Constant = qktEncodeChannel(alpha, 255);
  if (Indexed(image)) {
    const TQKTextureImageChannel& index = image.IndexChannel;
    code.Parts.emplace_back(index.Mask, [&image, &index, red, green, blue](std::uint32_t bits) {
      const std::uint32_t i = qktDecodeChannel(index, bits);
      const TQKTexturePaletteEntry entry = i < image.Palette.size() ? image.Palette[i] : TQKTexturePaletteEntry{};
      return qktEncodeChannel(red, entry.Red) | qktEncodeChannel(green, entry.Green) | qktEncodeChannel(blue, entry.Blue);
    });
    return code;
  }
  code.Parts.emplace_back(image.RedChannel.Mask, into(image.RedChannel, red));
  code.Parts.emplace_back(image.GreenChannel.Mask, into(image.GreenChannel, green));
  code.Parts.emplace_back(image.BlueChannel.Mask, into(image.BlueChannel, blue));
  return code;
}

// Level rows of whole-byte pixels from image rows of whole-byte pixels,
// `To` and `From` bytes a pixel, little-endian; image pixels outside the
// image read as 0.
template <std::int32_t To, std::int32_t From, class Code>
void ConvertRows(TQKTextureImage& level, const TQKTextureImage& image, const Code& given) {
  const Code code = given;  // a copy of its own, which the rows written cannot alias
  const std::int32_t inside = std::min(level.Width, image.Width);
  const std::uint32_t outside = code(0);
  for (std::int32_t y = 0; y < level.Height; ++y) {
    std::uint8_t* row = level.GetScanLine(y);
    std::int32_t x = 0;
    if (y < image.Height) {
      const std::uint8_t* source = image.GetScanLine(y);
      for (; x < inside; ++x) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, source + x * From, From);
        const std::uint32_t value = code(pixel);
        std::memcpy(row + x * To, &value, To);
      }
    }
    for (; x < level.Width; ++x) std::memcpy(row + x * To, &outside, To);
  }
}

template <std::int32_t To, class Code>
void ConvertRowsTo(TQKTextureImage& level, const TQKTextureImage& image, const Code& code) {
  switch (image.BitCount) {
    case 8: return ConvertRows<To, 1>(level, image, code);
    case 16: return ConvertRows<To, 2>(level, image, code);
    case 24: return ConvertRows<To, 3>(level, image, code);
    default: return ConvertRows<To, 4>(level, image, code);
  }
}

template <class Code>
void ConvertWholeBytes(TQKTextureImage& level, const TQKTextureImage& image, const Code& code) {
  switch (level.BitCount) {
    case 8: return ConvertRowsTo<1>(level, image, code);
    case 16: return ConvertRowsTo<2>(level, image, code);
    case 24: return ConvertRowsTo<3>(level, image, code);
    default: return ConvertRowsTo<4>(level, image, code);
  }
}

// Converts every pixel of the level; image pixels outside the image read as
// 0. Pixels of whole bytes on both sides are walked row by row (through
// tables where the code has them), others one at a time through the
// images' own pixel access.
void ConvertLevel(TQKTextureImage& level, const TQKTextureImage& image, const TPixelCode& code) {
  const auto whole = [](std::int32_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; };
  if (!whole(level.BitCount) || !whole(image.BitCount)) {
    for (std::int32_t y = 0; y < level.Height; ++y) {
      for (std::int32_t x = 0; x < level.Width; ++x) level.SetPixel(x, y, code(image.GetPixel(x, y)));
    }
    return;
  }
  if (AllTables(code)) {
    switch (code.Parts.size()) {
      case 1: return ConvertWholeBytes(level, image, TTableCode<1>(code));
      case 2: return ConvertWholeBytes(level, image, TTableCode<2>(code));
      case 3: return ConvertWholeBytes(level, image, TTableCode<3>(code));
      case 4: return ConvertWholeBytes(level, image, TTableCode<4>(code));
      default: break;
    }
  }
  ConvertWholeBytes(level, image, code);
}

// Fills one locked level over its own size. The level is written through a
// texture image over its memory, whose sub-byte pixels sit low bits first as
// the surfaces keep them. A palette-indexed level takes indexed images alone.
void FillLevel(const DDSURFACEDESC2& locked, const TQKTextureImage& image) {
  const DDPIXELFORMAT& format = locked.ddpfPixelFormat;
  const bool palettised = PaletteBits(format) != 0;
  if (palettised && !Indexed(image)) return;
  TOwned<TQKTextureImage> level = NewOwned<TQKTextureImage>();
  auto* pixels = static_cast<std::uint8_t*>(locked.lpSurface);
  const auto bitCount = std::int32_t(format.dwRGBBitCount);
  const auto width = std::int32_t(locked.dwWidth), height = std::int32_t(locked.dwHeight);
  level->SetImage(palettised ? QKTextureImageType_PaletteIndexedColor : QKTextureImageType_RGBColor, width, height,
                  bitCount, (bitCount * width + 7) / 8, locked.lPitch, pixels, pixels, locked.lPitch * height, false);
  level->HighBitFirst = false;
  // Rows are copied as they are when the level holds the image's pixels in the same bits.
  bool asIs = level->BitCount == image.BitCount && !image.HighBitFirst && FitsIn(*level, image);
  if (palettised) {
    asIs = asIs && image.IndexChannel.Mask == LowBits(std::uint32_t(bitCount)) && image.IndexAlphaChannel.Mask == 0;
  } else {
    asIs = asIs && !Indexed(image) && image.RedChannel.Mask == format.dwRBitMask &&
           image.GreenChannel.Mask == format.dwGBitMask && image.BlueChannel.Mask == format.dwBBitMask &&
           image.AlphaChannel.Mask == format.dwRGBAlphaBitMask;
  }
  if (asIs) return CopyRows(*level, image);
  ConvertLevel(*level, image, palettised ? IndexCode(image) : ColorCode(format, image));
}

// Locks the level whole and fills it; a level that cannot be locked keeps
// what it has.
void LoadLevel(IDirectDrawSurface4* level, const TQKTextureImage& image) {
  DDSURFACEDESC2 desc;
  if (level->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return;
  try {
    FillLevel(desc, image);
  } catch (...) {
    level->Unlock(nullptr);
    throw;
  }
  level->Unlock(nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Making and freeing

TDirect3DTexture2::TDirect3DTexture2(TCustomQKDraw* draw, TObject* source, bool autoFreeGraphic)
    : FJoinQKDraw(draw), FSource(source), FAutoFreeGraphic(autoFreeGraphic), FNeedsLoad(true) {
  try {
    UseSource(source);
  } catch (...) {
    if (FAutoFreeGraphic) Free(FSource);
    throw;
  }
  FMipmap = FImage->GetSubGroupImageCount(kMipGroup) > 0;
  FTransparent = FImage->Transparent;
  const std::uint32_t key = FImage->TransparentColor;
  if (Indexed(*FImage)) {
    FTransparentColor = TColor(0x01000000 | qktDecodeChannel(FImage->IndexChannel, key));
  } else {
    FTransparentColor = TColor(qktDecodeChannel(FImage->RedChannel, key) |
                               qktDecodeChannel(FImage->GreenChannel, key) << 8 |
                               qktDecodeChannel(FImage->BlueChannel, key) << 16);
  }
}

TDirect3DTexture2::TDirect3DTexture2(TCustomQKDraw* draw) : FJoinQKDraw(draw) {}

TDirect3DTexture2::~TDirect3DTexture2() = default;

TDirect3DTexture2* TDirect3DTexture2::CreateFromFile(TCustomQKDraw* draw, const std::string& fileName) {
  TObject* loaded = nullptr;
  try {
    TOwned<TQKTextureImage> image = NewOwned<TQKTextureImage>();
    image->LoadFromFile(fileName);
    loaded = image.release();
  } catch (const std::exception&) {
  }
  if (!loaded) {
    try {
      TOwned<TDIB> dib = NewOwned<TDIB>();
      dib->LoadFromFile(fileName);
      loaded = dib.release();
    } catch (const std::exception&) {
    }
  }
  if (!loaded) {
    TOwned<TPicture> picture = NewOwned<TPicture>();
    picture->LoadFromFile(fileName);
    loaded = picture.release();
  }
  return New<TDirect3DTexture2>(draw, loaded, true);
}

TDirect3DTexture2* TDirect3DTexture2::CreateVideoTexture(TCustomQKDraw* draw) { return New<TDirect3DTexture2>(draw); }

// Registering runs the display's notices through the virtual handlers, so
// it waits until the object is complete.
void TDirect3DTexture2::AfterConstruction() {
  inherited::AfterConstruction();
  SetQKDraw(FJoinQKDraw);
}

void TDirect3DTexture2::BeforeDestruction() {
  Finalize();
  SetQKDraw(nullptr);
  if (FAutoFreeGraphic) FreeAndNil(FSource);
  FImage = nullptr;
  FOwnImage.reset();
  inherited::BeforeDestruction();
}

// The source decides the image: a texture image is used as it is, a TDIB
// through the own image over its pixels, any other graphic or a picture
// through a TDIB made from it, which the texture then owns.
void TDirect3DTexture2::UseSource(TObject* source) {
  if (Is<TQKTextureImage>(source)) {
    FImage = As<TQKTextureImage>(source);
    return;
  }
  if (Is<TDIB>(source)) return ImageOverDIB(As<TDIB>(source));
  if (!Is<TGraphic>(source) && !Is<TPicture>(source)) throw Exception(SCannotLoadGraphic);
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->Assign(As<TPersistent>(source));
  if (FAutoFreeGraphic) Free(source);
  FSource = dib.release();
  FAutoFreeGraphic = true;
  ImageOverDIB(As<TDIB>(FSource));
}

// The own image over the bitmap's pixels, not owning them.
void TDirect3DTexture2::ImageOverDIB(TDIB* dib) {
  if (!FOwnImage) FOwnImage = NewOwned<TQKTextureImage>();
  TQKTextureImage& image = *FOwnImage;
  FImage = &image;
  image.Clear();
  const std::int32_t bitCount = dib->BitCount();
  std::uint8_t* bottom = dib->PBits();
  std::uint8_t* top = dib->TopPBits();
  const bool indexed = bitCount <= 8;
  image.SetImage(indexed ? QKTextureImageType_PaletteIndexedColor : QKTextureImageType_RGBColor, dib->Width(),
                 dib->Height(), bitCount, dib->WidthBytes(), dib->NextLine(), bottom, top, dib->Size(), false);
  if (indexed) {
    qktMakeChannel(LowBits(std::uint32_t(bitCount)), true, image.IndexChannel);
    for (std::size_t i = 0; i < image.Palette.size(); ++i) {
      const RGBQUAD& quad = dib->ColorTable()[i];
      image.Palette[i] = {quad.rgbRed, quad.rgbGreen, quad.rgbBlue, 0};
    }
    image.HighBitFirst = true;
    return;
  }
  const TDIBPixelFormat& format = dib->NowPixelFormat();
  qktMakeChannel(format.RedMask, false, image.RedChannel);
  qktMakeChannel(format.GreenMask, false, image.GreenChannel);
  qktMakeChannel(format.BlueMask, false, image.BlueChannel);
  const std::uint32_t colorBits = format.RedBits + format.GreenBits + format.BlueBits;
  if (colorBits < std::uint32_t(bitCount)) {
    qktMakeChannel(LowBits(std::uint32_t(bitCount)) & ~LowBits(colorBits), false, image.AlphaChannel);
  }
  image.HighBitFirst = false;
}

// ---------------------------------------------------------------------------
// The display control

void TDirect3DTexture2::SetQKDraw(TCustomQKDraw* value) {
  if (value == FQKDraw) return;
  if (FQKDraw) FQKDraw->UnRegisterNotifyEvent(Method<&TDirect3DTexture2::DisplayNotify>(this));
  FQKDraw = value;
  if (FQKDraw) FQKDraw->RegisterNotifyEvent(Method<&TDirect3DTexture2::DisplayNotify>(this));
}

void TDirect3DTexture2::DisplayNotify(TCustomQKDraw*, TQKDrawNotifyType notifyType) {
  switch (notifyType) {
    case qkntDestroying:
      SetQKDraw(nullptr);
      break;
    case qkntInitializeSurface:
      Initialize();
      break;
    case qkntFinalizeSurface:
      Finalize();
      break;
    case qkntRestore:
      Load();
      break;
    case qkntInitializing:
    case qkntInitialize:
    case qkntFinalize:
    case qkntSetSurfaceSize:
      break;
  }
}

// The DirectDraw object frees its surfaces when it goes; the texture must
// not keep a surface freed under it.
void TDirect3DTexture2::SurfaceFreed(TObject*) {
  FSurface = nullptr;
  FUseColorKey = FUseMipmap = FNeedsLoad = false;
}

// ---------------------------------------------------------------------------
// Building the surface

void TDirect3DTexture2::Initialize() {
  Finalize();
  try {
    if (!FQKDraw || !FQKDraw->DDraw()) throw EDirect3DTextureError(SCannotInitialized, {STexture});
    ReadDeviceCaps();
    if (FImage) DescribeSurface();
    MakeSurface();
    const bool palettised = PaletteBits(FSurfaceDesc.ddpfPixelFormat) != 0;
    if (FImage && palettised) {
      MakePalette();
    } else {
      FNeedsLoad = true;
    }
  } catch (...) {
    Finalize();
    throw;
  }
}

// The triangle texture caps and the texture size limits of the display's
// device; all 0 without a device.
void TDirect3DTexture2::ReadDeviceCaps() {
  FTextureCaps = FMinTextureWidth = FMinTextureHeight = FMaxTextureWidth = FMaxTextureHeight = 0;
  const auto take = [this](const D3DPRIMCAPS& caps, DWORD minWidth, DWORD minHeight, DWORD maxWidth, DWORD maxHeight) {
    FTextureCaps = caps.dwTextureCaps;
    FMinTextureWidth = minWidth, FMinTextureHeight = minHeight;
    FMaxTextureWidth = maxWidth, FMaxTextureHeight = maxHeight;
  };
  if (IDirect3DDevice7* device = FQKDraw->D3DDevice7()) {
    D3DDEVICEDESC7 desc;
    if (device->GetCaps(&desc) != D3D_OK) return;
    take(desc.dpcTriCaps, desc.dwMinTextureWidth, desc.dwMinTextureHeight, desc.dwMaxTextureWidth,
         desc.dwMaxTextureHeight);
  } else if (IDirect3DDevice3* device = FQKDraw->D3DDevice3()) {
    // A software device describes itself in the emulation part alone, as
    // the driver selection reads it too.
    D3DDEVICEDESC hardware, software;
    if (device->GetCaps(&hardware, &software) != D3D_OK) return;
    const D3DDEVICEDESC& own = hardware.dcmColorModel ? hardware : software;
    take(own.dpcTriCaps, own.dwMinTextureWidth, own.dwMinTextureHeight, own.dwMaxTextureWidth, own.dwMaxTextureHeight);
  }
}

void TDirect3DTexture2::ChooseSize(DWORD& width, DWORD& height) const {
  width = DWORD(std::max(FImage->Width, 0));
  height = DWORD(std::max(FImage->Height, 0));
  if (FTextureCaps & D3DPTEXTURECAPS_POW2) {
    width = FloorPowerOfTwo(width);
    height = FloorPowerOfTwo(height);
  }
  if (FTextureCaps & D3DPTEXTURECAPS_SQUAREONLY) width = height = std::max(width, height);
  const auto limit = [](DWORD& side, DWORD minimum, DWORD maximum) {
    if (minimum > 0 && side < minimum) side = minimum;
    if (maximum > 0 && side > maximum) side = maximum;
  };
  limit(width, FMinTextureWidth, FMaxTextureWidth);
  limit(height, FMinTextureHeight, FMaxTextureHeight);
}

// The description of a picture's surface: size, format, memory and mip levels.
void TDirect3DTexture2::DescribeSurface() {
  FSurfaceDesc = DDSURFACEDESC2{};
  DWORD width = 0, height = 0;
  ChooseSize(width, height);
  ChooseFormat();
  const std::int32_t subImages = FImage->GetSubGroupImageCount(kMipGroup);
  FUseMipmap = FMipmap && FSurfaceDesc.ddpfPixelFormat.dwRGBBitCount > 8 && subImages > 0 &&
               (FQKDraw->DDraw()->DriverCaps().ddsCaps.dwCaps & DDSCAPS_MIPMAP);
  FSurfaceDesc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  FSurfaceDesc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
  FSurfaceDesc.dwWidth = width;
  FSurfaceDesc.dwHeight = height;
  if (FQKDraw->NowOptions().Contains(doHardware)) {
    FSurfaceDesc.ddsCaps.dwCaps2 |= DDSCAPS2_TEXTUREMANAGE;
  } else {
    FSurfaceDesc.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
  }
  if (FUseMipmap) {
    FSurfaceDesc.dwFlags |= DDSD_MIPMAPCOUNT;
    FSurfaceDesc.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
    FSurfaceDesc.dwMipMapCount = MipLevelCount(width, height, subImages);
  }
}

void TDirect3DTexture2::ChooseFormat() {
  FFormatFound = false;
  if (IDirect3DDevice7* device = FQKDraw->D3DDevice7()) {
    device->EnumTextureFormats(&TDirect3DTexture2::OfferedFormat, this);
  } else if (IDirect3DDevice3* device = FQKDraw->D3DDevice3()) {
    device->EnumTextureFormats(&TDirect3DTexture2::OfferedFormat, this);
  }
  if (!FFormatFound) throw EDirect3DTextureError(SCannotInitialized, {STexture});
}

HRESULT TDirect3DTexture2::OfferedFormat(DDPIXELFORMAT* format, void* context) {
  static_cast<TDirect3DTexture2*>(context)->TakeFormat(*format);
  return D3DENUMRET_OK;
}

// Keeps the offered format when it suits the image better than the one
// taken so far: palettised formats as near the image's index bits as
// possible, formats with alpha for images with alpha, and among RGB formats
// the one whose channels are nearest the image's.
void TDirect3DTexture2::TakeFormat(const DDPIXELFORMAT& format) {
  if (!(format.dwFlags & DDPF_RGB)) return;
  const TWantedBits wanted = WantedBits(*FImage);
  const auto paletteBits = std::int32_t(PaletteBits(format));
  if (paletteBits && (!Indexed(*FImage) || paletteBits < wanted.Index)) return;
  DDPIXELFORMAT& taken = FSurfaceDesc.ddpfPixelFormat;
  const auto take = [&] {
    taken = format;
    FFormatFound = true;
  };
  if (!FFormatFound) return take();
  const bool alpha = wanted.Alpha > 0;
  if (paletteBits) {
    const auto away = [&](const DDPIXELFORMAT& f) { return std::abs(std::int32_t(f.dwRGBBitCount) - wanted.Index); };
    if (alpha || away(taken) < away(format)) return;
    return take();
  }
  if (alpha) {
    const bool takenAlpha = taken.dwFlags & DDPF_ALPHAPIXELS, newAlpha = format.dwFlags & DDPF_ALPHAPIXELS;
    if (takenAlpha && !newAlpha) return;
    if (!takenAlpha && newAlpha) return take();
  }
  if (PaletteBits(taken) || Distance(taken, wanted) >= Distance(format, wanted)) take();
}

void TDirect3DTexture2::MakeSurface() {
  TDirectDraw* draw = FQKDraw->DDraw();
  FSurface = New<TDirectDrawSurface>(draw);
  FSurface->OnFree = Method<&TDirect3DTexture2::SurfaceFreed>(this);
  DDSURFACEDESC2 desc = FSurfaceDesc;
  TComPtr<IDirectDrawSurface4> made;
  draw->SetQKResult(draw->GetIDraw4()->CreateSurface(&desc, made.Put(), nullptr));
  if (draw->QKResult() != DD_OK) throw EDirect3DTextureError(SCannotInitialized, {STexture});
  FSurface->SetIDDSurface4(made.Get());
}

// The image's palette on the surface; the pixels wait for it.
void TDirect3DTexture2::MakePalette() {
  const DWORD flags = FSurfaceDesc.ddpfPixelFormat.dwFlags;
  DWORD caps = DDPCAPS_1BIT;
  if (flags & DDPF_PALETTEINDEXED8) caps = DDPCAPS_8BIT | DDPCAPS_ALLOW256;
  else if (flags & DDPF_PALETTEINDEXED4) caps = DDPCAPS_4BIT;
  else if (flags & DDPF_PALETTEINDEXED2) caps = DDPCAPS_2BIT;
  PALETTEENTRY entries[256];
  for (std::size_t i = 0; i < 256; ++i) {
    const TQKTexturePaletteEntry& entry = FImage->Palette[i];
    entries[i] = PALETTEENTRY{entry.Red, entry.Green, entry.Blue, 0};
  }
  TDirectDraw* draw = FQKDraw->DDraw();
  TComPtr<IDirectDrawPalette> palette;
  draw->SetQKResult(draw->GetIDraw()->CreatePalette(caps, entries, palette.Put(), nullptr));
  if (draw->QKResult() != DD_OK) return;
  FSurface->SetQKResult(FSurface->GetISurface()->SetPalette(palette.Get()));
  FNeedsLoad = FSurface->QKResult() == DD_OK;
}

void TDirect3DTexture2::Finalize() {
  if (TDirectDrawSurface* surface = std::exchange(FSurface, nullptr)) {
    surface->OnFree = nullptr;
    Free(surface);
  }
  FUseColorKey = FUseMipmap = FNeedsLoad = false;
}

// ---------------------------------------------------------------------------
// Loading

void TDirect3DTexture2::Load() {
  if (!FSurface) Initialize();
  FNeedsLoad = false;
  if (FSurface->GetISurface()->IsLost() == DDERR_SURFACELOST) FSurface->Restore();
  SetColorKey();
  if (!FImage) return DoRestoreSurface();
  if (Is<TDIB>(FSource)) ImageOverDIB(As<TDIB>(FSource));
  LoadLevels();
}

// The top level gets the image, each mip level below it the next mip
// sub-image, while both last.
void TDirect3DTexture2::LoadLevels() {
  const std::int32_t subImages = FImage->GetSubGroupImageCount(kMipGroup);
  TComPtr<IDirectDrawSurface4> level(FSurface->GetISurface4());
  for (std::int32_t n = 0; level && n <= subImages; ++n) {
    LoadLevel(level.Get(), n == 0 ? *FImage : *FImage->GetSubGroupImage(kMipGroup, n - 1));
    DDSCAPS2 caps;
    caps.dwCaps = kMipLevelCaps;
    TComPtr<IDirectDrawSurface4> next;
    if (level->GetAttachedSurface(&caps, next.Put()) != DD_OK) break;
    level = next;
  }
}

void TDirect3DTexture2::DoRestoreSurface() {
  if (OnRestoreSurface) OnRestoreSurface(this);
}

TDirectDrawSurface* TDirect3DTexture2::GetSurface() {
  if (FSurface && FNeedsLoad) Load();
  return FSurface;
}

// ---------------------------------------------------------------------------
// The colour key

void TDirect3DTexture2::SetTransparent(bool value) {
  if (value == FTransparent) return;
  FTransparent = value;
  if (FSurface) SetColorKey();
}

void TDirect3DTexture2::SetTransparentColor(TColor value) {
  if (value == FTransparentColor) return;
  FTransparentColor = value;
  if (FSurface && FTransparent) SetColorKey();
}

void TDirect3DTexture2::SetColorKey() {
  // The key set before goes first: a texture no longer transparent draws every texel.
  IDirectDrawSurface* face = TDirectDrawSurface::GetIDDSurface(FSurface);
  if (FUseColorKey && face) face->SetColorKey(DDCKEY_SRCBLT, nullptr);
  FUseColorKey = false;
  if (!FSurface || !FTransparent || !(FTextureCaps & D3DPTEXTURECAPS_TRANSPARENCY)) return;
  DDCOLORKEY key;
  if (!ColorKeyValue(key.dwColorSpaceLowValue)) return;
  key.dwColorSpaceHighValue = key.dwColorSpaceLowValue;
  FSurface->SetColorKey(DDCKEY_SRCBLT, key);
  FUseColorKey = FSurface->QKResult() == DD_OK;
}

// The surface value of TransparentColor: an index on a palettised surface
// (the colour's nearest palette entry for a plain colour), else the colour,
// or a palette entry of an indexed image, in the surface's masks.
bool TDirect3DTexture2::ColorKeyValue(DWORD& key) const {
  const DDPIXELFORMAT& format = FSurface->SurfaceDesc().ddpfPixelFormat;
  const auto color = std::uint32_t(FTransparentColor);
  const std::uint32_t kind = color >> 24, index = color & 0xFFFF;
  const auto r = std::uint8_t(color), g = std::uint8_t(color >> 8), b = std::uint8_t(color >> 16);
  if (PaletteBits(format)) {
    if (kind == 1) {
      key = index;
      return true;
    }
    if (!FImage) return false;
    key = DWORD(FImage->PaletteIndex(r, g, b));
    return true;
  }
  if (kind == 1 && FImage && Indexed(*FImage)) {
    if (index >= FImage->Palette.size()) return false;
    const TQKTexturePaletteEntry& entry = FImage->Palette[index];
    key = EncodeRgb(format, entry.Red, entry.Green, entry.Blue);
    return true;
  }
  if (kind != 0) return false;
  key = EncodeRgb(format, r, g, b);
  return true;
}
