#include "render/QKTexImg.h"

#include <cstring>
#include <vector>

#include "foundation/DIB.h"
#include "foundation/QKConsts.h"

// Channels

namespace {
std::uint32_t Ones(std::uint32_t bits) { return std::uint32_t((std::uint64_t(1) << bits) - 1); }
}  // namespace

void qktMakeChannel(std::uint32_t mask, bool indexed, TQKTextureImageChannel& channel) {
  channel = {};
  channel.Mask = mask;
  std::uint32_t low = 31;
  for (std::uint32_t i = 0; i < 31; ++i) {
    if (mask & (1u << i)) {
      low = i;
      break;
    }
  }
  std::uint32_t bits = 0;
  while (low + bits < 32 && (mask & (1u << (low + bits)))) ++bits;
  channel.BitCount = bits;
  if (indexed) {
    channel.PixelShift = low;
    channel.WideMask = Ones(bits);
    return;
  }
  std::int32_t s = std::int32_t(low + bits) - 8;
  if (s < 0) {
    channel.ValueShift = std::uint32_t(-s);
  } else {
    channel.PixelShift = std::uint32_t(s);
  }
  // Channels wider than 8 bits wrap their shift as the processor does.
  channel.FillShift = 8u - bits;
  channel.WideMask = Ones(bits) << (channel.FillShift & 31);
}

std::uint32_t qktEncodeChannel(const TQKTextureImageChannel& channel, std::uint32_t value) {
  return ((value << (channel.PixelShift & 31)) >> (channel.ValueShift & 31)) & channel.Mask;
}

std::uint32_t qktDecodeChannel(const TQKTextureImageChannel& channel, std::uint32_t pixel) {
  std::uint32_t a = ((pixel & channel.Mask) >> (channel.PixelShift & 31)) << (channel.ValueShift & 31);
  return a | (a >> (channel.FillShift & 31));
}

// The image

TQKTextureImage::TQKTextureImage() : FSubImages(NewOwned<TList>()) {}

TQKTextureImage::TQKTextureImage(TQKTextureImage* owner) : TQKTextureImage() {
  Owner = owner;
  owner->FSubImages->Add(this);
}

TQKTextureImage::~TQKTextureImage() {
  Clear();
  if (Owner) Owner->FSubImages->Remove(this);
}

void TQKTextureImage::ReleaseImage() {
  if (OwnsBlock) delete[] Block;
  ImageType = QKTextureImageType_PaletteIndexedColor;
  Width = Height = BitCount = RowBytes = RowStep = Size = 0;
  Block = Top = nullptr;
  OwnsBlock = false;
}

void TQKTextureImage::Clear() {
  ReleaseImage();
  for (std::int32_t i = FSubImages->Count() - 1; i >= 0; --i) {
    Free(static_cast<TQKTextureImage*>(FSubImages->Items(i)));
  }
  GroupType = Identifier = 0;
  Name.clear();
  Transparent = false;
  TransparentColor = 0;
  IndexChannel = IndexAlphaChannel = RedChannel = GreenChannel = BlueChannel = AlphaChannel = {};
  Palette = {};
}

void TQKTextureImage::SetImage(TQKTextureImageType imageType, std::int32_t width, std::int32_t height,
                               std::int32_t bitCount, std::int32_t rowBytes, std::int32_t rowStep, std::uint8_t* block,
                               std::uint8_t* top, std::int32_t size, bool ownsBlock) {
  ReleaseImage();
  ImageType = imageType;
  Width = width;
  Height = height;
  BitCount = bitCount;
  RowBytes = rowBytes;
  RowStep = rowStep;
  Block = block;
  Top = top;
  Size = size;
  OwnsBlock = ownsBlock;
}

void TQKTextureImage::SetSize(TQKTextureImageType imageType, std::int32_t width, std::int32_t height,
                              std::int32_t bitCount, std::int32_t rowBytes) {
  if (rowBytes == 0) rowBytes = std::int32_t((std::int64_t(width) * bitCount + 31) / 32 * 4);
  // Pixel memory of 2 GiB and more cannot be had (sizes are 32-bit).
  std::int64_t size = std::int64_t(rowBytes) * height;
  if (rowBytes < 0 || height < 0 || size > INT32_MAX) throw EOutOfMemory(SysConst::SOutOfMemory);
  std::uint8_t* block = new std::uint8_t[std::size_t(size)];
  SetImage(imageType, width, height, bitCount, rowBytes, rowBytes, block, block, std::int32_t(size), true);
}

void TQKTextureImage::Assign(const TQKTextureImage* source) {
  if (source == this) return;
  SetSize(source->ImageType, source->Width, source->Height, source->BitCount, source->RowBytes);
  IndexChannel = source->IndexChannel;
  IndexAlphaChannel = source->IndexAlphaChannel;
  RedChannel = source->RedChannel;
  GreenChannel = source->GreenChannel;
  BlueChannel = source->BlueChannel;
  AlphaChannel = source->AlphaChannel;
  Palette = source->Palette;
  for (std::int32_t y = 0; y < Height; ++y) std::memcpy(GetScanLine(y), source->GetScanLine(y), std::size_t(RowBytes));
  Transparent = source->Transparent;
  TransparentColor = source->TransparentColor;
  GroupType = source->GroupType;
  Identifier = source->Identifier;
  Name = source->Name;
}

TQKTextureImage* TQKTextureImage::GetSubImage(std::int32_t index) const {
  return static_cast<TQKTextureImage*>(FSubImages->Items(index));
}

std::int32_t TQKTextureImage::GetSubGroupImageCount(std::int32_t groupType) const {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < FSubImages->Count(); ++i) n += GetSubImage(i)->GroupType == groupType;
  return n;
}

TQKTextureImage* TQKTextureImage::GetSubGroupImage(std::int32_t groupType, std::int32_t index) const {
  std::int32_t seen = 0;
  for (std::int32_t i = 0; i < FSubImages->Count(); ++i) {
    TQKTextureImage* sub = GetSubImage(i);
    if (sub->GroupType == groupType && seen++ == index) return sub;
  }
  return GetSubImage(index - 1);  // lets the list raise its index error
}

std::uint32_t TQKTextureImage::GetPixel(std::int32_t x, std::int32_t y) const {
  if (x < 0 || x >= Width || y < 0 || y >= Height) return 0;
  const std::uint8_t* row = GetScanLine(y);
  switch (BitCount) {
    case 1: return (row[x / 8] >> (HighBitFirst ? 7 - x % 8 : x % 8)) & 1;
    case 2: return (row[x / 4] >> (HighBitFirst ? 2 * (3 - x % 4) : 2 * (x % 4))) & 3;
    case 4: return (row[x / 2] >> ((x % 2 == 0) == HighBitFirst ? 4 : 0)) & 15;
    case 8: return row[x];
    case 16: return row[x * 2] | std::uint32_t(row[x * 2 + 1]) << 8;
    case 24: return row[x * 3] | std::uint32_t(row[x * 3 + 1]) << 8 | std::uint32_t(row[x * 3 + 2]) << 16;
    case 32: {
      std::uint32_t v;
      std::memcpy(&v, row + std::ptrdiff_t(x) * 4, 4);
      return v;
    }
    default: return 0;
  }
}

void TQKTextureImage::SetPixel(std::int32_t x, std::int32_t y, std::uint32_t value) {
  if (x < 0 || x >= Width || y < 0 || y >= Height) return;
  std::uint8_t* row = GetScanLine(y);
  auto putBits = [&](std::uint8_t& b, int shift, std::uint32_t mask) {
    b = std::uint8_t((b & ~(mask << shift)) | ((value & mask) << shift));
  };
  switch (BitCount) {
    case 1: putBits(row[x / 8], HighBitFirst ? 7 - x % 8 : x % 8, 1); break;
    case 2: putBits(row[x / 4], HighBitFirst ? 2 * (3 - x % 4) : 2 * (x % 4), 3); break;
    case 4: putBits(row[x / 2], (x % 2 == 0) == HighBitFirst ? 4 : 0, 15); break;
    case 8: row[x] = std::uint8_t(value); break;
    case 16: std::memcpy(row + std::ptrdiff_t(x) * 2, &value, 2); break;
    case 24: std::memcpy(row + std::ptrdiff_t(x) * 3, &value, 3); break;
    case 32: std::memcpy(row + std::ptrdiff_t(x) * 4, &value, 4); break;
    default: break;
  }
}

std::int32_t TQKTextureImage::PaletteIndex(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
  if (ImageType != QKTextureImageType_PaletteIndexedColor) return 0;
  std::uint64_t count = IndexChannel.BitCount >= 8 ? 256 : (std::uint64_t(1) << IndexChannel.BitCount);
  std::int32_t best = 0;
  std::int64_t bound = 2147483647;
  for (std::uint64_t i = 0; i < count; ++i) {
    const TQKTexturePaletteEntry& e = Palette[i];
    std::int64_t d = std::int64_t(e.Red - r) * (e.Red - r) + std::int64_t(e.Green - g) * (e.Green - g) +
                     std::int64_t(e.Blue - b) * (e.Blue - b);
    if (d < bound) {
      bound = d;
      best = std::int32_t(i);
    }
  }
  return best;
}

std::uint32_t TQKTextureImage::EncodeColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) const {
  if (ImageType == QKTextureImageType_PaletteIndexedColor) {
    return qktEncodeChannel(IndexChannel, std::uint32_t(PaletteIndex(r, g, b))) |
           qktEncodeChannel(IndexAlphaChannel, a);
  }
  return qktEncodeChannel(RedChannel, r) | qktEncodeChannel(GreenChannel, g) | qktEncodeChannel(BlueChannel, b) |
         qktEncodeChannel(AlphaChannel, a);
}

// The loader registry

namespace {
std::vector<TQKTextureImageLoadFunc>& LoadFuncs() {
  static std::vector<TQKTextureImageLoadFunc> funcs{QKTLoadBlockFile, QKTLoadBitmapFile};
  return funcs;
}
}  // namespace

void TQKTextureImage::RegisterLoadFunc(TQKTextureImageLoadFunc loadFunc) {
  auto& funcs = LoadFuncs();
  for (auto f : funcs) {
    if (f == loadFunc) return;
  }
  funcs.push_back(loadFunc);
}

void TQKTextureImage::UnRegisterLoadFunc(TQKTextureImageLoadFunc loadFunc) {
  auto& funcs = LoadFuncs();
  for (auto it = funcs.begin(); it != funcs.end(); ++it) {
    if (*it == loadFunc) {
      funcs.erase(it);
      return;
    }
  }
}

void TQKTextureImage::LoadFromStream(TStream* stream) {
  Clear();
  std::int64_t start = stream->Position();
  std::vector<TQKTextureImageLoadFunc> funcs = LoadFuncs();
  for (auto f : funcs) {
    stream->SetPosition(start);
    try {
      f(stream, this);
      return;
    } catch (...) {
      Clear();  // the next loader starts from an empty image
    }
  }
  throw EQKTextureImageError(SNotSupportGraphicFile);
}

void TQKTextureImage::LoadFromFile(const std::string& fileName) {
  TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file.get());
}

void TQKTextureImage::SaveToFile(const std::string& fileName) const {
  TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmCreate);
  SaveToStream(file.get());
}

// The block file

namespace {
constexpr std::uint32_t kVersion = 256;
constexpr std::uint32_t kImageGroup = 256;
constexpr std::uint32_t kEndBlock = 1, kGroupBlock = 2, kInfoBlock = 257, kPixelBlock = 258, kGroupIdBlock = 259,
                        kNameBlock = 260, kTransparentBlock = 261;
// Deeper nesting than any mip chain needs marks a hostile file.
constexpr int kMaxDepth = 64;

template <class T>
void Put(TStream* s, T v) {
  s->WriteBuffer(&v, sizeof v);
}
template <class T>
T Get(TStream* s) {
  T v;
  s->ReadBuffer(&v, sizeof v);
  return v;
}

[[noreturn]] void Invalid() { throw EQKTextureImageError(SInvalidQKTFile); }

void WriteImage(TQKTextureImageFileBlockHeaderWriter* w, TStream* s, const TQKTextureImage* image) {
  w->OpenGroup(kImageGroup);
  if (image->Size > 0) {
    w->OpenBlock(kInfoBlock);
    Put<std::uint8_t>(s, image->ImageType);
    Put(s, image->Width);
    Put(s, image->Height);
    Put(s, image->BitCount);
    Put(s, image->RowBytes);
    if (image->ImageType == QKTextureImageType_PaletteIndexedColor) {
      Put(s, image->IndexChannel.Mask);
      Put(s, image->IndexAlphaChannel.Mask);
      s->WriteBuffer(image->Palette.data(), sizeof image->Palette);
    } else {
      Put(s, image->RedChannel.Mask);
      Put(s, image->GreenChannel.Mask);
      Put(s, image->BlueChannel.Mask);
      Put(s, image->AlphaChannel.Mask);
    }
    w->CloseBlock();
  }
  w->OpenBlock(kGroupIdBlock);
  Put(s, image->GroupType);
  Put(s, image->Identifier);
  w->CloseBlock();
  w->OpenBlock(kNameBlock);
  s->WriteBuffer(image->Name.data(), std::int32_t(image->Name.size()));
  w->CloseBlock();
  w->OpenBlock(kTransparentBlock);
  Put<std::uint8_t>(s, image->Transparent ? 1 : 0);
  Put(s, image->TransparentColor);
  w->CloseBlock();
  if (image->Size > 0) {
    w->OpenBlock(kPixelBlock);
    for (std::int32_t y = 0; y < image->Height; ++y) s->WriteBuffer(image->GetScanLine(y), image->RowBytes);
    w->CloseBlock();
  }
  for (std::int32_t i = 0; i < image->GetSubImageCount(); ++i) WriteImage(w, s, image->GetSubImage(i));
  w->CloseGroup();
}

struct TBlockHeader {
  std::uint32_t Id;
  std::int64_t End;
};

// Reads a header; a block that claims more bytes than the stream holds is refused.
TBlockHeader ReadHeader(TStream* s) {
  std::uint32_t id = Get<std::uint32_t>(s);
  std::uint32_t size = Get<std::uint32_t>(s);
  std::int64_t end = s->Position() + std::int64_t(size);
  if (end > s->Size()) Invalid();
  return {id, end};
}

void ReadInfo(TStream* s, TQKTextureImage* image, std::int64_t end) {
  std::uint8_t info[17];
  s->ReadBuffer(info, 17);
  std::int32_t width, height, bitCount, rowBytes;
  std::memcpy(&width, info + 1, 4);
  std::memcpy(&height, info + 5, 4);
  std::memcpy(&bitCount, info + 9, 4);
  std::memcpy(&rowBytes, info + 13, 4);
  if (info[0] > 1) Invalid();
  if (width < 0 || height < 0 || bitCount < 1 || bitCount > 32 || rowBytes < 0) Invalid();
  if (std::int64_t(rowBytes) * 8 < std::int64_t(width) * bitCount) Invalid();
  std::int64_t size = std::int64_t(rowBytes) * height;
  if (size > 0x7FFFFFFF) Invalid();
  // Pixels must fit in what is left of the stream, so no size allocates without bound.
  if (size > s->Size() - end) Invalid();
  auto type = TQKTextureImageType(info[0]);
  image->SetSize(type, width, height, bitCount, rowBytes);
  if (type == QKTextureImageType_PaletteIndexedColor) {
    qktMakeChannel(Get<std::uint32_t>(s), true, image->IndexChannel);
    qktMakeChannel(Get<std::uint32_t>(s), false, image->IndexAlphaChannel);
    s->ReadBuffer(image->Palette.data(), sizeof image->Palette);
  } else {
    qktMakeChannel(Get<std::uint32_t>(s), false, image->RedChannel);
    qktMakeChannel(Get<std::uint32_t>(s), false, image->GreenChannel);
    qktMakeChannel(Get<std::uint32_t>(s), false, image->BlueChannel);
    qktMakeChannel(Get<std::uint32_t>(s), false, image->AlphaChannel);
  }
}

void ReadImage(TStream* s, TQKTextureImage* image, int depth) {
  if (depth > kMaxDepth) Invalid();
  for (;;) {
    TBlockHeader h = ReadHeader(s);
    switch (h.Id) {
      case kEndBlock: return;
      case kGroupBlock:
        if (Get<std::uint32_t>(s) == kImageGroup) {
          TQKTextureImage* sub = New<TQKTextureImage>(image);
          try {
            ReadImage(s, sub, depth + 1);
          } catch (...) {
            Free(sub);
            throw;
          }
        }
        break;
      case kInfoBlock: ReadInfo(s, image, h.End); break;
      case kPixelBlock:
        for (std::int32_t y = 0; y < image->Height; ++y) s->ReadBuffer(image->GetScanLine(y), image->RowBytes);
        break;
      case kGroupIdBlock:
        image->GroupType = Get<std::int32_t>(s);
        image->Identifier = Get<std::int32_t>(s);
        break;
      case kNameBlock: {
        std::string name(std::size_t(h.End - s->Position()), '\0');
        s->ReadBuffer(name.data(), std::int32_t(name.size()));
        image->Name = name;
        break;
      }
      case kTransparentBlock:
        image->Transparent = Get<std::uint8_t>(s) != 0;
        image->TransparentColor = Get<std::uint32_t>(s);
        break;
      default: break;
    }
    s->SetPosition(h.End);
  }
}
}  // namespace

void TQKTextureImageFileBlockHeaderWriter::OpenBlock(std::uint32_t id) {
  FStack.push_back({id, FStream->Position()});
  WriteEmptyBlock(id);
}

void TQKTextureImageFileBlockHeaderWriter::CloseBlock() {
  TOpenBlock b = FStack.back();
  FStack.pop_back();
  std::int64_t here = FStream->Position();
  FStream->SetPosition(b.Position);
  Put(FStream, b.Id);
  Put(FStream, std::uint32_t(here - b.Position - 8));
  FStream->SetPosition(here);
}

void TQKTextureImageFileBlockHeaderWriter::WriteEmptyBlock(std::uint32_t id) {
  Put(FStream, id);
  Put(FStream, std::uint32_t(0));
}

void TQKTextureImageFileBlockHeaderWriter::OpenGroup(std::uint32_t kind) {
  OpenBlock(kGroupBlock);
  Put(FStream, kind);
}

void TQKTextureImageFileBlockHeaderWriter::CloseGroup() {
  WriteEmptyBlock(kEndBlock);
  CloseBlock();
}

void TQKTextureImage::SaveToStream(TStream* stream) const {
  stream->WriteBuffer("qkt:", 5);
  Put(stream, kVersion);
  TOwned<TQKTextureImageFileBlockHeaderWriter> w = NewOwned<TQKTextureImageFileBlockHeaderWriter>(stream);
  WriteImage(w.get(), stream, this);
  w->WriteEmptyBlock(0);
}

void QKTLoadBlockFile(TStream* stream, TQKTextureImage* image) {
  char header[9];
  stream->ReadBuffer(header, 9);
  std::uint32_t version;
  std::memcpy(&version, header + 5, 4);
  if (std::strncmp(header, "qkt:", 5) != 0 || version != kVersion) Invalid();
  for (;;) {
    TBlockHeader h = ReadHeader(stream);
    if (h.Id == 0) return;
    if (h.Id == kGroupBlock && Get<std::uint32_t>(stream) == kImageGroup) ReadImage(stream, image, 0);
    stream->SetPosition(h.End);
  }
}

// Windows bitmaps

namespace {

[[noreturn]] void InvalidBitmap() { throw EQKTextureImageError(SInvalidDIB); }

std::uint32_t Le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// One pixel of an image with HighBitFirst set (4 or 8 bits); pixels outside
// the image are dropped.
void PutRLEPixel(TQKTextureImage* image, std::int64_t x, std::int64_t row, std::uint8_t value) {
  if (x >= image->Width || row < 0) return;
  std::uint8_t* line = image->GetScanLine(std::int32_t(row));
  if (image->BitCount == 8) {
    line[x] = value;
  } else {
    std::uint8_t& b = line[x / 2];
    b = (x & 1) ? std::uint8_t((b & 0xF0) | (value & 15)) : std::uint8_t((b & 0x0F) | (value << 4));
  }
}

// Run-length data from the bottom row up; runs and moves are cut off at the
// image's edges and the data's end.
void DecodeBitmapRLE(const std::vector<std::uint8_t>& data, TQKTextureImage* image) {
  const bool eight = image->BitCount == 8;
  std::int64_t x = 0, row = image->Height - 1;
  std::size_t at = 0;
  while (at + 2 <= data.size() && row >= 0) {
    std::uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      for (int i = 0; i < count; ++i, ++x) {
        PutRLEPixel(image, x, row, eight ? value : std::uint8_t((i & 1) ? value & 15 : value >> 4));
      }
    } else if (value == 0) {
      x = 0;
      --row;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      if (at + 2 > data.size()) return;
      x += data[at];
      row -= data[at + 1];
      at += 2;
    } else {
      std::size_t bytes = eight ? value : (std::size_t(value) + 1) / 2;
      if (at + bytes > data.size()) return;
      for (int i = 0; i < value; ++i, ++x) {
        std::uint8_t b = eight ? data[at + i] : data[at + i / 2];
        PutRLEPixel(image, x, row, eight ? b : std::uint8_t((i & 1) ? b & 15 : b >> 4));
      }
      at += bytes;
    }
    at += at & 1;
  }
}

}  // namespace

void QKTLoadBitmapFile(TStream* stream, TQKTextureImage* image) {
  std::uint8_t fileHeader[14];
  std::int32_t got = stream->Read(fileHeader, 14);
  if (got == 0) return;  // an empty stream is an empty image
  if (got < 14 || Le16(fileHeader) != 0x4D42) InvalidBitmap();
  std::uint8_t sizeBytes[4];
  if (stream->Read(sizeBytes, 4) < 4) InvalidBitmap();
  const std::uint32_t headerSize = Le32(sizeBytes);
  std::int64_t width = 0, height = 0;
  std::int32_t bitCount = 0;
  std::uint32_t compression = 0, imageSize = 0, colorsUsed = 0;
  const bool core = headerSize == 12;
  if (core) {
    std::uint8_t h[8];
    stream->ReadBuffer(h, 8);
    width = Le16(h);
    height = Le16(h + 2);
    bitCount = Le16(h + 6);
  } else if (headerSize == 40) {
    std::uint8_t h[36];
    stream->ReadBuffer(h, 36);
    width = std::int32_t(Le32(h));
    height = std::int32_t(Le32(h + 4));
    bitCount = Le16(h + 10);
    compression = Le32(h + 12);
    imageSize = Le32(h + 16);
    colorsUsed = Le32(h + 28);
  } else {
    InvalidBitmap();
  }

  std::uint32_t masks[3] = {0, 0, 0};
  if (compression == 3) {
    std::uint8_t m[12];
    stream->ReadBuffer(m, 12);
    for (int i = 0; i < 3; ++i) masks[i] = Le32(m + 4 * i);
  } else if (bitCount == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bitCount == 24 || bitCount == 32) {
    masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;

  // Outside data is checked before anything is made of it: only the bit
  // counts of the format, sizes that fit, pixels the stream holds.
  const bool indexed = bitCount == 1 || bitCount == 4 || bitCount == 8;
  if (!indexed && bitCount != 16 && bitCount != 24 && bitCount != 32) InvalidBitmap();
  if (compression > 3 || (compression == 1 && bitCount != 8) || (compression == 2 && bitCount != 4)) InvalidBitmap();
  const std::int64_t rowBytes = (bitCount * width + 31) / 32 * 4;
  if (width <= 0 || height <= 0 || rowBytes * height > INT32_MAX) InvalidBitmap();

  std::int64_t colors = colorsUsed;
  if (colors == 0 && indexed) colors = std::int64_t(1) << bitCount;
  colors = std::min<std::int64_t>(colors, 256);
  for (std::int64_t i = 0; i < colors; ++i) {
    std::uint8_t entry[4];
    stream->ReadBuffer(entry, core ? 3 : 4);
    image->Palette[std::size_t(i)].Red = entry[2];
    image->Palette[std::size_t(i)].Green = entry[1];
    image->Palette[std::size_t(i)].Blue = entry[0];
  }
  const std::int64_t remaining = stream->Size() - stream->Position();
  const bool rle = compression == 1 || compression == 2;
  if ((rle ? std::int64_t(imageSize) : rowBytes * height) > remaining) InvalidBitmap();

  if (indexed) {
    image->SetSize(QKTextureImageType_PaletteIndexedColor, std::int32_t(width), std::int32_t(height), bitCount,
                   std::int32_t(rowBytes));
    qktMakeChannel((1u << bitCount) - 1, true, image->IndexChannel);
    image->HighBitFirst = true;
  } else {
    image->SetSize(QKTextureImageType_RGBColor, std::int32_t(width), std::int32_t(height), bitCount,
                   std::int32_t(rowBytes));
    qktMakeChannel(masks[0], false, image->RedChannel);
    qktMakeChannel(masks[1], false, image->GreenChannel);
    qktMakeChannel(masks[2], false, image->BlueChannel);
    std::uint32_t used = image->RedChannel.BitCount + image->GreenChannel.BitCount + image->BlueChannel.BitCount;
    if (used < std::uint32_t(bitCount)) {
      std::uint64_t alpha = ((std::uint64_t(1) << (bitCount - used)) - 1) << used;
      qktMakeChannel(std::uint32_t(alpha), false, image->AlphaChannel);
    }
    image->HighBitFirst = false;
  }
  for (std::int32_t y = 0; y < image->Height; ++y) std::memset(image->GetScanLine(y), 0, std::size_t(rowBytes));

  if (rle) {
    std::vector<std::uint8_t> data(imageSize);
    if (imageSize) stream->ReadBuffer(data.data(), std::int32_t(imageSize));
    DecodeBitmapRLE(data, image);
    return;
  }
  for (std::int32_t i = 0; i < image->Height; ++i) {
    std::int32_t row = topDown ? i : image->Height - 1 - i;
    stream->ReadBuffer(image->GetScanLine(row), std::int32_t(rowBytes));
  }
}
