/*
 * Holds a texture image in memory (a pixel block, channel layouts, a palette and a tree of
 * sub-images) and moves it to and from streams. Loading empties the image, then tries the
 * registered loaders in turn from the same stream position until one returns without throwing. The
 * block file loader and the bitmap loader both size the image before they read rows into it, and
 * pixel access depends on the bit order they leave in HighBitFirst. Saving writes nested blocks
 * whose sizes are filled in once their contents are known, and the block reader checks those sizes
 * on the way back.
 */
#include "render/QKTexImg.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/QKConsts.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/win32/BitmapCodec.h"

// Channels

namespace {
// The shift is done in 64 bits because a count of 32 would overflow a 32-bit shift; it gives
// 0xFFFFFFFF here, and 0 bits give 0.
std::uint32_t Ones(std::uint32_t bits) { return std::uint32_t((std::uint64_t(1) << bits) - 1); }
}  // namespace

// Works out from a mask the shifts that qktEncodeChannel and qktDecodeChannel apply. Colour values
// are bytes aligned at their top bit, while index values are plain numbers aligned at their lowest
// bit. An empty mask ends with a BitCount of 0, and encoding through it gives 0.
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
  // Counts the unbroken run of set bits from the lowest one; a gap ends the count, though Mask
  // keeps the bits above it. The bound on low + bits keeps the shift below 32 for a run that
  // reaches bit 31.
  std::uint32_t bits = 0;
  while (low + bits < 32 && (mask & (1u << (low + bits)))) ++bits;
  channel.BitCount = bits;
  // An index is stored unscaled: with mask 0xF0 the shift is 4 and index 3 becomes 0x30. FillShift
  // stays 0, so decoding returns the number as it was, without widening it.
  if (indexed) {
    channel.PixelShift = low;
    channel.WideMask = Ones(bits);
    return;
  }
  // The distance from the top of a byte to the top of the channel. In a 5-6-5 pixel, green (mask
  // 0x07E0) has low 5 and 6 bits, so s is 3 and values move left by 3; blue (mask 0x001F) has s =
  // -3, so they move right by 3 and lose their low bits.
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

// Only one of the two shifts is nonzero, so their order does not matter. The mask cuts off value
// bits the channel has no room for: green 255 in mask 0x07E0 becomes 0x7F8 and then 0x7E0.
std::uint32_t qktEncodeChannel(const TQKTextureImageChannel& channel, std::uint32_t value) {
  return ((value << (channel.PixelShift & 31)) >> (channel.ValueShift & 31)) & channel.Mask;
}

std::uint32_t qktDecodeChannel(const TQKTextureImageChannel& channel, std::uint32_t pixel) {
  std::uint32_t a = ((pixel & channel.Mask) >> (channel.PixelShift & 31)) << (channel.ValueShift & 31);
  // A colour channel of 1 to 7 bits sits at the top of the byte; its top
  // bits are repeated into the freed low bits, so that full stays 255.
  // Index channels, 8-bit and wider ones have nothing to fill.
  if (channel.FillShift >= 1 && channel.FillShift <= 7) {
    // The shift brings the channel down to its own small range before it is widened. For green
    // 0x7E0 in mask 0x07E0, a is 0xFC, FillShift is 2, and the 6-bit value 63 widens to 255.
    return qk_bitmap::WidenChannel(a >> channel.FillShift, channel.BitCount);
  }
  return a;
}

// The image

TQKTextureImage::TQKTextureImage() : FSubImages(NewOwned<TList>()) {}

// The new image enters its owner's list at once, and from then on the owner's Clear frees it. It
// must therefore be created on the heap and not also be kept by another owner.
TQKTextureImage::TQKTextureImage(TQKTextureImage* owner) : TQKTextureImage() {
  Owner = owner;
  owner->FSubImages->Add(this);
}

// The sub-images go first, while this image's list still exists for them to leave; only then does
// this image leave its owner's list.
TQKTextureImage::~TQKTextureImage() {
  Clear();
  if (Owner) Owner->FSubImages->Remove(this);
}

// Drops the pixels and their dimensions only. Channels, palette, name and sub-images stay, which
// SetSize relies on when it is called on an image that already has some of them.
void TQKTextureImage::ReleaseImage() {
  if (OwnsBlock) delete[] Block;
  ImageType = QKTextureImageType_PaletteIndexedColor;
  Width = Height = BitCount = RowBytes = RowStep = Size = 0;
  Block = Top = nullptr;
  OwnsBlock = false;
}

void TQKTextureImage::Clear() {
  ReleaseImage();
  // Each freed sub-image removes itself from this list in its destructor. Going from the last to
  // the first keeps the remaining indices valid.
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

// The old block is released before the new one is stored, so `block` must not be memory this image
// already owns. With ownsBlock set, the block must come from new[], since ReleaseImage uses
// delete[].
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

// Allocates one block with rows stored top down. Its contents are not initialised, so a caller
// that doesn't fill every pixel has to clear it first.
void TQKTextureImage::SetSize(TQKTextureImageType imageType, std::int32_t width, std::int32_t height,
                              std::int32_t bitCount, std::int32_t rowBytes) {
  // A row size of 0 asks for rows padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31)
  // / 32 is 4 words, so 16 bytes.
  if (rowBytes == 0) rowBytes = std::int32_t((std::int64_t(width) * bitCount + 31) / 32 * 4);
  // Pixel memory of 2 GiB and more cannot be had (sizes are 32-bit).
  std::int64_t size = std::int64_t(rowBytes) * height;
  if (rowBytes < 0 || height < 0 || size > INT32_MAX) throw EOutOfMemory(SysConst::SOutOfMemory);
  // The memory is obtained before SetImage releases the old pixels, so a failed allocation leaves
  // the image as it was.
  std::uint8_t* block = new std::uint8_t[std::size_t(size)];
  SetImage(imageType, width, height, bitCount, rowBytes, rowBytes, block, block, std::int32_t(size), true);
}

// Copies pixels and properties into a block of this image's own. Sub-images are not copied, and
// those this image already has remain.
void TQKTextureImage::Assign(const TQKTextureImage* source) {
  // SetSize would release the very pixels that are about to be copied.
  if (source == this) return;
  SetSize(source->ImageType, source->Width, source->Height, source->BitCount, source->RowBytes);
  IndexChannel = source->IndexChannel;
  IndexAlphaChannel = source->IndexAlphaChannel;
  RedChannel = source->RedChannel;
  GreenChannel = source->GreenChannel;
  BlueChannel = source->BlueChannel;
  AlphaChannel = source->AlphaChannel;
  Palette = source->Palette;
  HighBitFirst = source->HighBitFirst;  // the rows are copied in their own order
  // Copying row by row allows the source to have a different row step from the new block, whose
  // step equals RowBytes.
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

// `index` counts only the sub-images of the given group. The group test comes first in the
// condition, so `seen` doesn't advance for the others; an index that is negative or too large ends
// in the list's index error.
TQKTextureImage* TQKTextureImage::GetSubGroupImage(std::int32_t groupType, std::int32_t index) const {
  std::int32_t seen = 0;
  for (std::int32_t i = 0; i < FSubImages->Count(); ++i) {
    TQKTextureImage* sub = GetSubImage(i);
    if (sub->GroupType == groupType && seen++ == index) return sub;
  }
  TList::Error(RTLConsts::SListIndexError, index);
}

namespace {
bool KnownBitCount(std::int32_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Pixels of 1, 2 and 4 bits stored first pixel in the low bits: the byte of
// pixel x and the pixel's shift in it. The other order, and every wider
// pixel, is the bitmap codec's.
std::int64_t LowFirstByte(std::int32_t x, std::int32_t bits) { return std::int64_t(x) * bits / 8; }
// With 2-bit pixels, pixel 5 lies in byte 5 * 2 / 8 = 1, at shift (5 % 4) * 2 = 2.
int LowFirstShift(std::int32_t x, std::int32_t bits) { return int(x % (8 / bits)) * bits; }
}  // namespace

// Returns the raw stored value, not a colour. A position outside the image or an unsupported bit
// count reads as 0, which can't be told from a stored 0.
std::uint32_t TQKTextureImage::GetPixel(std::int32_t x, std::int32_t y) const {
  if (x < 0 || x >= Width || y < 0 || y >= Height || !KnownBitCount(BitCount)) return 0;
  const std::uint8_t* row = GetScanLine(y);
  if (BitCount < 8 && !HighBitFirst) {
    return (row[LowFirstByte(x, BitCount)] >> LowFirstShift(x, BitCount)) & Ones(std::uint32_t(BitCount));
  }
  return qk_bitmap::ReadPixel(row, x, BitCount);
}

// Writes outside the image are dropped without an error; ReadBitmapRLE passes decoded positions
// straight in.
void TQKTextureImage::SetPixel(std::int32_t x, std::int32_t y, std::uint32_t value) {
  if (x < 0 || x >= Width || y < 0 || y >= Height || !KnownBitCount(BitCount)) return;
  std::uint8_t* row = GetScanLine(y);
  if (BitCount < 8 && !HighBitFirst) {
    std::uint8_t& b = row[LowFirstByte(x, BitCount)];
    const int shift = LowFirstShift(x, BitCount);
    const std::uint32_t mask = Ones(std::uint32_t(BitCount));
    // The neighbours in the same byte are kept, and the value is cut to the pixel's width so that
    // it can't spill into them.
    b = std::uint8_t((b & ~(mask << shift)) | (value & mask) << shift);
    return;
  }
  qk_bitmap::WritePixel(row, x, BitCount, value);
}

// Searches for the smallest squared distance in red, green and blue over the entries the index
// channel can address, 16 for a 4-bit channel and at most the palette's 256. An image that isn't
// indexed gives 0.
std::int32_t TQKTextureImage::PaletteIndex(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
  if (ImageType != QKTextureImageType_PaletteIndexedColor) return 0;
  std::uint64_t count = IndexChannel.BitCount >= 8 ? 256 : (std::uint64_t(1) << IndexChannel.BitCount);
  std::int32_t best = 0;
  std::int64_t bound = 2147483647;
  for (std::uint64_t i = 0; i < count; ++i) {
    const TQKTexturePaletteEntry& e = Palette[i];
    std::int64_t d = std::int64_t(e.Red - r) * (e.Red - r) + std::int64_t(e.Green - g) * (e.Green - g) +
                     std::int64_t(e.Blue - b) * (e.Blue - b);
    // The largest possible distance is 3 * 255 * 255 = 195075, below the starting bound, so entry
    // 0 is always accepted first. The strict comparison keeps the lowest index when entries are
    // equally near.
    if (d < bound) {
      bound = d;
      best = std::int32_t(i);
    }
  }
  return best;
}

// Builds a raw pixel value of the kind SetPixel takes. Channels with an empty mask contribute
// nothing, so an image without alpha ignores `a`.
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
  // Created at first use, so loaders can be registered during static initialisation in any order.
  // The block file loader is tried before the bitmap loader, and added ones come after both.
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

// Whatever the image held is lost, even when loading fails. Every exception from a loader counts
// as a refusal, so running out of memory also ends in the unsupported format error.
void TQKTextureImage::LoadFromStream(TStream* stream) {
  Clear();
  std::int64_t start = stream->Position();
  // The loop runs over a copy, so a loader may register or unregister functions without
  // invalidating the iteration.
  std::vector<TQKTextureImageLoadFunc> funcs = LoadFuncs();
  for (auto f : funcs) {
    // A refused attempt has already consumed bytes, so each loader is sent back to where the
    // stream stood at the call.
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
// A group is a block whose contents begin with a 32-bit kind and go on with further blocks.
// kEndBlock, with no contents, ends the list inside a group; an empty block of id 0 ends the file.
constexpr std::uint32_t kEndBlock = 1, kGroupBlock = 2, kInfoBlock = 257, kPixelBlock = 258, kGroupIdBlock = 259,
                        kNameBlock = 260, kTransparentBlock = 261;
// Deeper nesting than any mip chain needs marks a hostile file.
constexpr int kMaxDepth = 64;

// The argument's type decides how many bytes are written, so changing the type of a field passed
// here changes the file format. Get must be called with a type of the same size.
template <class T>
void Put(TStream* s, T v) {
  std::uint8_t bytes[sizeof v];
  PutLE(bytes, v);
  s->WriteBuffer(bytes, sizeof bytes);
}
template <class T>
T Get(TStream* s) {
  std::uint8_t bytes[sizeof(T)];
  s->ReadBuffer(bytes, sizeof bytes);
  return GetLE<T>(bytes);
}

[[noreturn]] void Invalid() { throw EQKTextureImageError(SInvalidQKTFile); }

// The byte with its 1-, 2- or 4-bit pixels in the other order.
std::uint8_t ReversePixels(std::uint8_t b, std::int32_t bits) {
  const std::uint32_t mask = Ones(std::uint32_t(bits));
  std::uint32_t out = 0;
  // With 2-bit pixels, 0x1B holds 3, 2, 1, 0 from the low bits up; they are placed at shifts 6, 4,
  // 2 and 0, which gives 0xE4.
  for (std::int32_t at = 0; at < 8; at += bits) out |= ((b >> at) & mask) << (8 - bits - at);
  return std::uint8_t(out);
}

// The file keeps pixels of 1, 2 and 4 bits first pixel in the low bits, the
// order the reader gives its images; rows of the other order are turned.
void WritePixels(TStream* s, const TQKTextureImage* image) {
  const std::int32_t bits = image->BitCount;
  const bool turn = image->HighBitFirst && (bits == 1 || bits == 2 || bits == 4);
  std::vector<std::uint8_t> row(std::size_t(image->RowBytes));
  for (std::int32_t y = 0; y < image->Height; ++y) {
    const std::uint8_t* line = image->GetScanLine(y);
    if (turn) {
      std::transform(line, line + row.size(), row.begin(), [bits](std::uint8_t b) { return ReversePixels(b, bits); });
      line = row.data();
    }
    s->WriteBuffer(line, image->RowBytes);
  }
}

// The type byte and four 32-bit numbers make the 17 bytes that ReadInfo takes in one read; the
// masks and palette follow in the order it expects. Only masks are stored, as qktMakeChannel
// derives the rest.
void WriteInfo(TStream* s, const TQKTextureImage* image) {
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
}

void WriteImage(TQKTextureImageFileBlockHeaderWriter* w, TStream* s, const TQKTextureImage* image) {
  w->OpenGroup(kImageGroup);
  // An image without pixels gets neither an info nor a pixel block, because ReadInfo refuses a
  // size of 0. It can still carry a name and sub-images.
  if (image->Size > 0) {
    w->OpenBlock(kInfoBlock);
    WriteInfo(s, image);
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
    // The pixel block has to come after the info block: the reader allocates the rows from the
    // info and takes the row count and row size from the image.
    w->OpenBlock(kPixelBlock);
    WritePixels(s, image);
    w->CloseBlock();
  }
  for (std::int32_t i = 0; i < image->GetSubImageCount(); ++i) WriteImage(w, s, image->GetSubImage(i));
  w->CloseGroup();
}

// End is the absolute stream position just past the block's contents.
struct TBlockHeader {
  std::uint32_t Id;
  std::int64_t End;
};

// Reads one block file with work in proportion to its size: every block
// lies inside the block that holds it, reading only moves forward (a block
// whose contents run past its end is refused, never read again), and the
// pixels of all images together take no more bytes than the file has.
class TBlockFileReader {
public:
  explicit TBlockFileReader(TStream* s) : FStream(s), FSize(s->Size()), FPixelBudget(FSize - s->Position()) {}

  // Blocks of other ids or group kinds are skipped by their size. Reading stops at the block of id
  // 0, and a stream that ends without one fails in ReadHeader.
  void ReadFile(TQKTextureImage* image) {
    for (;;) {
      TBlockHeader h = ReadHeader(FSize);
      if (h.Id == 0) return;
      if (h.Id == kGroupBlock && Get<std::uint32_t>(FStream) == kImageGroup) ReadImage(image, h.End, 0);
      SkipTo(h.End);
    }
  }

private:
  TBlockHeader ReadHeader(std::int64_t limit) {
    std::uint32_t id = Get<std::uint32_t>(FStream);
    std::uint32_t size = Get<std::uint32_t>(FStream);
    std::int64_t end = FStream->Position() + std::int64_t(size);
    // The sum is taken in 64 bits, so a large size can't wrap round. A header that itself crosses
    // the limit is refused here too, even if its size is 0.
    if (end > limit) Invalid();
    return {id, end};
  }

  void SkipTo(std::int64_t end) {
    if (FStream->Position() > end) Invalid();
    FStream->SetPosition(end);
  }

  void ReadImage(TQKTextureImage* image, std::int64_t limit, int depth) {
    if (depth > kMaxDepth) Invalid();
    for (;;) {
      TBlockHeader h = ReadHeader(limit);
      // Returns without moving to the end of the group; the caller's SkipTo(h.End) passes over
      // whatever follows the end block.
      if (h.Id == kEndBlock) return;
      ReadImageBlock(image, h, depth);
      SkipTo(h.End);
    }
  }

  void ReadImageBlock(TQKTextureImage* image, const TBlockHeader& h, int depth) {
    TStream* s = FStream;
    switch (h.Id) {
      case kGroupBlock:
        if (Get<std::uint32_t>(s) == kImageGroup) ReadSubImage(image, h.End, depth);
        break;
      case kInfoBlock: ReadInfo(image); break;
      case kPixelBlock:
        // Without an earlier info block the height is 0 and nothing is read. Rows that run past
        // the block's end are caught by the SkipTo that follows in ReadImage.
        for (std::int32_t y = 0; y < image->Height; ++y) s->ReadBuffer(image->GetScanLine(y), image->RowBytes);
        break;
      case kGroupIdBlock:
        image->GroupType = Get<std::int32_t>(s);
        image->Identifier = Get<std::int32_t>(s);
        break;
      case kNameBlock: {
        // The name fills the rest of its block. ReadHeader has already held the block within the
        // file, so the string can't be larger than the file.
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
  }

  // The sub-image joins its parent's list on creation. When reading fails, freeing it also takes
  // it out of that list before the exception goes on.
  void ReadSubImage(TQKTextureImage* image, std::int64_t limit, int depth) {
    TQKTextureImage* sub = New<TQKTextureImage>(image);
    try {
      ReadImage(sub, limit, depth + 1);
    } catch (...) {
      Free(sub);
      throw;
    }
  }

  void ReadInfo(TQKTextureImage* image) {
    TStream* s = FStream;
    std::uint8_t info[17];
    s->ReadBuffer(info, 17);
    const std::int32_t width = GetLE<std::int32_t>(info + 1), height = GetLE<std::int32_t>(info + 5);
    const std::int32_t bitCount = GetLE<std::int32_t>(info + 9), rowBytes = GetLE<std::int32_t>(info + 13);
    if (info[0] > 1) Invalid();
    if (width < 0 || height < 0 || bitCount < 1 || bitCount > 32 || rowBytes < 0) Invalid();
    // Rows may be padded but not too short: 10 pixels of 1 bit need at least 2 bytes. This keeps
    // pixel access inside the row.
    if (std::int64_t(rowBytes) * 8 < std::int64_t(width) * bitCount) Invalid();
    // The writer stores this block only for an image with pixels; one of no
    // bytes would make the pixel block loop over rows that hold nothing.
    const std::int64_t size = std::int64_t(rowBytes) * height;
    // The budget starts at the bytes left after the file header and shrinks with every image. With
    // 991 bytes left, a first image of 600 is accepted and leaves 391, so a second of 600 is
    // refused before anything is allocated.
    if (size == 0 || size > FPixelBudget) Invalid();
    FPixelBudget -= size;
    const auto type = TQKTextureImageType(info[0]);
    image->SetSize(type, width, height, bitCount, rowBytes);
    image->HighBitFirst = false;  // the file's order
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

  TStream* FStream;
  std::int64_t FSize;
  std::int64_t FPixelBudget;
};
}  // namespace

// Remembers where the header stands and writes it with a size of 0 for now. Blocks nest, so the
// stack holds one entry for each block still open.
void TQKTextureImageFileBlockHeaderWriter::OpenBlock(std::uint32_t id) {
  FStack.push_back({id, FStream->Position()});
  WriteEmptyBlock(id);
}

// Goes back to fill in the size, which needs a stream that can seek, then returns to the end. A
// block opened at 100 with 4 bytes of contents ends at 112, and 112 - 100 - 8 gives 4. Each call
// must match an earlier OpenBlock.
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
  // The end block is written before the group is closed, so its 8 bytes count as part of the
  // group's contents.
  WriteEmptyBlock(kEndBlock);
  CloseBlock();
}

void TQKTextureImage::SaveToStream(TStream* stream) const {
  // The 5 bytes include the string's terminating zero. With the 4-byte version they form the
  // 9-byte header that QKTLoadBlockFile reads.
  stream->WriteBuffer("qkt:", 5);
  Put(stream, kVersion);
  TOwned<TQKTextureImageFileBlockHeaderWriter> w = NewOwned<TQKTextureImageFileBlockHeaderWriter>(stream);
  WriteImage(w.get(), stream, this);
  w->WriteEmptyBlock(0);
}

void QKTLoadBlockFile(TStream* stream, TQKTextureImage* image) {
  char header[9];
  stream->ReadBuffer(header, 9);
  if (std::strncmp(header, "qkt:", 5) != 0 || GetLE<std::uint32_t>(header + 5) != kVersion) Invalid();
  TBlockFileReader(stream).ReadFile(image);
}

// Windows bitmaps

namespace {

[[noreturn]] void InvalidBitmap() { throw EQKTextureImageError(SInvalidDIB); }

// Takes the core and the 40-byte information header, not the later ones.
qk_bitmap::TDIBHeader ReadBitmapHeader(TStream* stream) {
  if (stream->Size() - stream->Position() < 4) InvalidBitmap();
  qk_bitmap::TDIBHeader header;
  auto takes = [](std::uint32_t size) { return size == 12 || size == 40; };
  if (!qk_bitmap::ReadDIBHeader(qk_bitmap::StreamReader(stream), header, takes)) InvalidBitmap();
  if (header.ImageBytes() > INT32_MAX) InvalidBitmap();  // image sizes are 32-bit
  return header;
}

// The colour table is kept for any bit count that has one, at most 256
// entries of it; the pixels follow the whole table.
void ReadBitmapColors(TStream* stream, const qk_bitmap::TDIBHeader& header, TQKTextureImage* image) {
  RGBQUAD table[256];
  const std::int64_t count = std::min<std::int64_t>(header.ColorCount, 256);
  // Entries beyond 256 are passed over, not stored: of 300 entries of 4 bytes, 44 * 4 = 176 bytes
  // are skipped so that the stream stands at the pixels.
  const std::int64_t rest = (header.ColorCount - count) * header.ColorBytes;
  if (rest > stream->Size() - stream->Position()) InvalidBitmap();
  qk_bitmap::ReadDIBColors(qk_bitmap::StreamReader(stream), header, table, count);
  stream->Seek(rest, soFromCurrent);
  for (std::int64_t i = 0; i < count; ++i) {
    TQKTexturePaletteEntry& e = image->Palette[std::size_t(i)];
    e.Red = table[i].rgbRed;
    e.Green = table[i].rgbGreen;
    e.Blue = table[i].rgbBlue;
  }
}

// 1, 4 and 8 bits become indexed images stored high bits first; the others
// RGB images of the bitmap's masks, with the bits above them as alpha.
void SizeFromBitmap(const qk_bitmap::TDIBHeader& header, TQKTextureImage* image) {
  const auto width = std::int32_t(header.Width), height = std::int32_t(header.Height);
  const std::int32_t bitCount = header.BitCount, rowBytes = std::int32_t(header.RowBytes());
  if (bitCount <= 8) {
    image->SetSize(QKTextureImageType_PaletteIndexedColor, width, height, bitCount, rowBytes);
    qktMakeChannel(Ones(std::uint32_t(bitCount)), true, image->IndexChannel);
    image->HighBitFirst = true;
    return;
  }
  image->SetSize(QKTextureImageType_RGBColor, width, height, bitCount, rowBytes);
  qktMakeChannel(header.RedMask, false, image->RedChannel);
  qktMakeChannel(header.GreenMask, false, image->GreenChannel);
  qktMakeChannel(header.BlueMask, false, image->BlueChannel);
  // The colour widths are added up to find what is left for alpha. A 16-bit 5-5-5 bitmap uses 15
  // bits and gets the alpha mask 0x8000; a 24-bit one uses all 24 and gets no alpha channel.
  const std::uint32_t used = image->RedChannel.BitCount + image->GreenChannel.BitCount + image->BlueChannel.BitCount;
  if (used < std::uint32_t(bitCount)) {
    qktMakeChannel(Ones(std::uint32_t(bitCount) - used) << used, false, image->AlphaChannel);
  }
  image->HighBitFirst = false;
}

// RLE data fills the image from its bottom row; pixels it never sets are 0.
void ReadBitmapRLE(TStream* stream, const qk_bitmap::TDIBHeader& header, TQKTextureImage* image) {
  std::vector<std::uint8_t> data(header.ImageSize);
  stream->ReadBuffer(data.data(), std::int32_t(data.size()));
  std::memset(image->Block, 0, std::size_t(image->Size));
  qk_bitmap::DecodeRLE(data.data(), data.size(), header.BitCount, header.Width, header.Height,
                       [image](std::int32_t x, std::int32_t yFromBottom, std::uint8_t index) {
                         // The decoder counts rows from the bottom, so its row 0 is the image's
                         // last row.
                         image->SetPixel(x, image->Height - 1 - yFromBottom, index);
                       });
}

}  // namespace

void QKTLoadBitmapFile(TStream* stream, TQKTextureImage* image) {
  std::uint8_t fileHeader[14];
  std::int32_t got = stream->Read(fileHeader, 14);
  if (got == 0) return;  // an empty stream is an empty image
  if (got < 14 || GetLE<std::uint16_t>(fileHeader) != 0x4D42) InvalidBitmap();
  const qk_bitmap::TDIBHeader header = ReadBitmapHeader(stream);
  // The palette can be filled before the image has a size, because SetSize leaves it alone.
  // Reading it now also puts the stream at the pixels, so the next check measures just what is
  // left for them.
  ReadBitmapColors(stream, header, image);
  // Nothing is allocated for pixels the stream does not hold.
  if (header.DataBytes() > stream->Size() - stream->Position()) InvalidBitmap();
  SizeFromBitmap(header, image);
  if (header.RLE()) {
    ReadBitmapRLE(stream, header, image);
    return;
  }
  for (std::int32_t i = 0; i < image->Height; ++i) {
    // Rows are stored from the bottom up unless the header says otherwise: in a bitmap of 3 rows,
    // the first one read becomes row 2.
    std::int32_t row = header.TopDown ? i : image->Height - 1 - i;
    stream->ReadBuffer(image->GetScanLine(row), image->RowBytes);
  }
}
