// Writes the first corpus of every fuzz target with the library's own
// writers, a few valid files each, so that no binary seed is kept in the
// tree:
//
//   fuzz_make_seeds <directory>     writes <directory>/<target>/<seed>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "display/PictureCollection.h"
#include "fuzz/Components.h"
#include "fuzz/GdiDIBInput.h"
#include "fuzz/TriangleInput.h"
#include "input/ForceFeedbackEffects.h"
#include "platform/directx/dplay/DPlayFrames.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/vcl/FormText.h"
#include "platform/win32/BitmapCodec.h"
#include "render/QKTexImg.h"
#include "sound/Wave.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class TSeeds {
public:
  explicit TSeeds(std::filesystem::path directory) : FDirectory(std::move(directory)) {}
  // Makes the target's directory when it is missing and accepts one that exists. Opening the file
  // truncates it, so a second run replaces the seeds, and two seeds of one target must not share a
  // name or the later one wins.
  void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(FDirectory / target);
    std::ofstream(FDirectory / target / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

private:
  std::filesystem::path FDirectory;
};

// Runs the writer at once, so callers may capture locals by reference. The bytes are taken from
// the start of the stream's memory, whatever its position, and are copied out before the stream is
// released.
Bytes Written(const std::function<void(TStream*)>& write) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  write(stream.get());
  const auto* memory = static_cast<const std::uint8_t*>(stream->Memory());
  return Bytes(memory, memory + stream->Size());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A byte pattern with runs, so that RLE has something to shorten.
std::uint8_t PatternByte(std::int32_t x, std::int32_t y) { return std::uint8_t((x / 3) * 37 + y * 11); }

// ---------------------------------------------------------------------------
// Bitmap files

struct TBitmapSeed {
  std::string Name;
  Bytes File;  // a whole bitmap file
  // GdiInput splits the file with this: the information ends and the bits begin InfoSize bytes
  // after the file header.
  std::int32_t InfoSize = 0;  // bytes of bitmap information after the file header
};

// Bitmap information starts at this offset; CoreSeed builds its files around it, and
// WithoutFileHeader and GdiInput cut there.
constexpr std::size_t kFileHeaderSize = 14;

// 16 bits take 5-5-5 or 5-6-5, every other bit count 8-8-8.
TBitmapSeed DIBSeed(std::string name, std::int32_t width, std::int32_t height, std::int32_t bitCount,
                    const TDIBPixelFormat& format, bool rle) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  GreyscaleColorTable(dib->ColorTable());
  dib->SetPixelFormat(format);
  dib->SetSize(width, height, bitCount);
  // The loop runs over the bytes of a row, not its pixels. In row 0, bytes 0 to 2 are 0 and bytes
  // 3 to 5 are 37, so an 8-bit image has runs of three equal pixels and a 24-bit one has a single
  // grey per pixel.
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = dib->ScanLine(y);
    for (std::int32_t i = 0; i < dib->WidthBytes(); ++i) row[i] = PatternByte(i, y);
  }
  // Compression has to follow the fill, since it encodes the pixels that are there. The file and
  // BitmapInfoSize are both taken afterwards, so they describe the same final state.
  if (rle) dib->Compress();
  return {std::move(name), Written([&](TStream* s) { dib->SaveToStream(s); }), dib->BitmapInfoSize()};
}

std::vector<TBitmapSeed> DIBSeeds() {
  const TDIBPixelFormat f555 = MakeDIBPixelFormat(5, 5, 5), f565 = MakeDIBPixelFormat(5, 6, 5),
                        f888 = MakeDIBPixelFormat(8, 8, 8);
  std::vector<TBitmapSeed> seeds;
  // A width of 13 leaves partly used bytes at the low bit counts: 1 bit needs 2 bytes with 3 bits
  // over, 4 bits need 7 bytes with 4 bits over. At 24 bits the 39 bytes of a row are padded to 40.
  for (std::int32_t bits : {1, 4, 8, 16, 24, 32}) {
    seeds.push_back(DIBSeed("dib" + std::to_string(bits) + ".bmp", 13, 7, bits, bits == 16 ? f555 : f888, false));
  }
  seeds.push_back(DIBSeed("dib16-565.bmp", 9, 5, 16, f565, false));
  // Bitmap files know run-length encoding for 8 and 4 bits only, hence one compressed seed of
  // each.
  seeds.push_back(DIBSeed("dib8-rle.bmp", 21, 9, 8, f888, true));
  seeds.push_back(DIBSeed("dib4-rle.bmp", 19, 6, 4, f888, true));
  return seeds;
}

std::vector<TBitmapSeed> FrameworkBitmapSeeds() {
  const struct {
    TPixelFormat Format;
    const char* Name;
  } formats[] = {{pf1bit, "1"}, {pf4bit, "4"}, {pf8bit, "8"}, {pf15bit, "15"}, {pf16bit, "16"}, {pf24bit, "24"},
                 {pf32bit, "32"}};
  std::vector<TBitmapSeed> seeds;
  for (const auto& f : formats) {
    TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
    bitmap->SetPixelFormat(f.Format);
    bitmap->SetWidth(11);
    bitmap->SetHeight(5);
    for (std::int32_t y = 0; y < 5; ++y) {
      auto* row = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
      // Four bytes fit a row in each of these formats: even at 1 bit, 11 pixels take 2 bytes,
      // which row alignment widens to 4. Filling more would overrun the narrowest row.
      for (std::int32_t i = 0; i < 4; ++i) row[i] = PatternByte(i, y);
    }
    seeds.push_back({std::string("bitmap") + f.Name + ".bmp", Written([&](TStream* s) { bitmap->SaveToStream(s); })});
  }
  return seeds;
}

// A bitmap file with the 12-byte core header and 3-byte colours, which no
// writer of the library makes.
TBitmapSeed CoreSeed(std::uint16_t width, std::uint16_t height, std::uint16_t bitCount) {
  // Up to 8 bits the pixels index a table of 2^bitCount colours, such as 16 for 4 bits; at 24 bits
  // they hold their colour themselves and the table is empty.
  const std::size_t colours = bitCount <= 8 ? std::size_t(1) << bitCount : 0;
  const std::size_t rowBytes = std::size_t(qk_bitmap::RowBytes(width, bitCount));
  // The pixels follow the file header, the core header and the table: 14 + 12 + 768 = 794 for 8
  // bits, and 14 + 12 = 26 for 24 bits.
  const std::size_t offset = kFileHeaderSize + 12 + 3 * colours;
  Bytes file(offset + rowBytes * height);
  // Stored low byte first, this gives the letters "BM" that open a bitmap file. The fields not
  // written here, such as the reserved bytes 6 to 9, stay zero from the vector's initialisation.
  PutLE<std::uint16_t>(&file[0], 0x4D42);
  PutLE<std::uint32_t>(&file[2], std::uint32_t(file.size()));
  PutLE<std::uint32_t>(&file[10], std::uint32_t(offset));
  // The core header names its own size first, which is how a reader tells it from the longer
  // information headers; width and height are 16-bit fields here.
  PutLE<std::uint32_t>(&file[14], 12);
  PutLE<std::uint16_t>(&file[18], width);
  PutLE<std::uint16_t>(&file[20], height);
  PutLE<std::uint16_t>(&file[22], 1);
  PutLE<std::uint16_t>(&file[24], bitCount);
  // The table starts at 26, right after the core header. Values wrap at 256: entry byte 37 is 259,
  // stored as 3.
  for (std::size_t i = 0; i < 3 * colours; ++i) file[26 + i] = std::uint8_t(i * 7);
  for (std::size_t i = offset; i < file.size(); ++i) file[i] = PatternByte(std::int32_t(i), 0);
  return {"core" + std::to_string(bitCount) + ".bmp", file, std::int32_t(12 + 3 * colours)};
}

std::vector<TBitmapSeed> AllBitmapSeeds() {
  std::vector<TBitmapSeed> seeds = DIBSeeds();
  // The temporary vector lives until the loop ends, so its seeds can be moved out instead of
  // copied.
  for (TBitmapSeed& seed : FrameworkBitmapSeeds()) seeds.push_back(std::move(seed));
  for (std::uint16_t bits : {1, 4, 8, 24}) seeds.push_back(CoreSeed(10, 4, bits));
  return seeds;
}

// The bitmap information and the pixels: the file less its header.
Bytes WithoutFileHeader(const Bytes& file) { return Bytes(file.begin() + kFileHeaderSize, file.end()); }

// One length byte, then the characters without a terminator: "TDIB" becomes 4 and four letters.
// The length byte limits this to strings of at most 255 characters.
Bytes ShortString(std::string_view s) {
  Bytes out{std::uint8_t(s.size())};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

// A picture's data: the class name, then the graphic's own data (a TBitmap
// keeps its file's size in front of the file).
Bytes PictureData(const std::string& graphicClass, const Bytes& file) {
  // A TDIB's data starts directly with the bitmap information and carries no size in front, so the
  // file header is dropped and nothing takes its place.
  if (graphicClass == "TDIB") return Concat({ShortString(graphicClass), WithoutFileHeader(file)});
  Bytes size(4);
  PutLE<std::uint32_t>(size.data(), std::uint32_t(file.size()));
  return Concat({ShortString(graphicClass), size, file});
}

// The DIB transfer's input: a call, the information padded to its area,
// the bits.
Bytes GdiInput(const qk_fuzz::TGdiCall& call, const TBitmapSeed& seed) {
  Bytes out;
  call.AppendTo(out);
  const auto infoStart = seed.File.begin() + kFileHeaderSize;
  // The target looks for the bits at a fixed place, kCallBytes + kInfoBytes = 22 + 1160 = 1182, so
  // the information is filled up with zeros to 1160 bytes. For the 8-bit core seed that is 780
  // bytes of header and colours and 380 zeros. Information longer than the area would be cut by
  // the resize.
  Bytes info(infoStart, infoStart + seed.InfoSize);
  info.resize(qk_fuzz::kInfoBytes);
  return Concat({out, info, Bytes(infoStart + seed.InfoSize, seed.File.end())});
}

void PutBitmaps(TSeeds& seeds) {
  int index = 0;
  for (const TBitmapSeed& seed : AllBitmapSeeds()) {
    for (const char* target : {"dib", "bitmap", "texture_bitmap"}) seeds.Put(target, seed.Name, seed.File);
    seeds.Put("dib_data", seed.Name, WithoutFileHeader(seed.File));
    seeds.Put("picture", seed.Name + ".TBitmap", PictureData("TBitmap", seed.File));
    seeds.Put("picture", seed.Name + ".TDIB", PictureData("TDIB", seed.File));
    qk_fuzz::TGdiCall stretch;
    // The index walks through the six entries of kTargetBitCounts, so successive seeds draw on
    // different destinations: index 3 gives flags 12, which TargetBitCount turns back into entry
    // 3, 8 bits. The 6 here and below must follow that table's length.
    stretch.Flags = std::uint8_t((index % 6) << qk_fuzz::kCallTargetShift);
    // The source rectangle of 9 by 4 fits every bitmap seed, the narrowest being 9 wide and the
    // lowest 4 high. The destination ends at column 32 and row 21, inside the target's 37 by 23.
    stretch.X = 2, stretch.Y = 1, stretch.Width = 30, stretch.Height = 20, stretch.SW = 9, stretch.SH = 4;
    seeds.Put("gdi_dib", seed.Name + ".stretch", GdiInput(stretch, seed));
    qk_fuzz::TGdiCall toDevice;
    // The offset of 3 pairs the bitmap with another destination than the stretch call got. The
    // shift binds tighter than the bitwise or, so index 3 gives 1 | (0 << 2) = 1, a 32-bit
    // destination.
    toDevice.Flags = std::uint8_t(qk_fuzz::kCallToDevice | ((index + 3) % 6) << qk_fuzz::kCallTargetShift);
    // Odd indexes also ask for palette colours, which makes the flags of index 3 equal to 3.
    if (index % 2) toDevice.Flags |= qk_fuzz::kCallPalColors;
    // Starting at scan 1 with 3 lines needs a height of at least 4, which the lowest seeds just
    // have, so RowsRead yields 3 for each of them.
    toDevice.Width = 8, toDevice.Height = 4, toDevice.StartScan = 1, toDevice.ScanLines = 3;
    seeds.Put("gdi_dib", seed.Name + ".device", GdiInput(toDevice, seed));
    ++index;
  }
}

// ---------------------------------------------------------------------------
// Waves

void PutWaves(TSeeds& seeds) {
  // The first entry's 101 data bytes are an odd count, which RIFF follows with a pad byte. The
  // others hold whole sample frames: 400 bytes are 100 frames of 4, and 6 bytes are 3 frames of 2.
  const struct {
    DWORD Rate;
    WORD Bits, Channels;
    std::int32_t Bytes;
  } formats[] = {{11025, 8, 1, 101}, {22050, 16, 2, 400}, {8000, 8, 2, 6}};
  for (const auto& f : formats) {
    TOwned<TWave> wave = NewOwned<TWave>();
    wave->SetPCMFormat(f.Rate, f.Bits, f.Channels);
    wave->SetSize(f.Bytes);
    // Data() is filled only after SetSize has set the length, and is treated as raw bytes whatever
    // the sample width.
    for (std::int32_t i = 0; i < f.Bytes; ++i) static_cast<std::uint8_t*>(wave->Data())[i] = PatternByte(i, 0);
    seeds.Put("wave", "wave" + std::to_string(f.Bits) + "x" + std::to_string(f.Channels) + ".wav",
              Written([&](TStream* s) { wave->SaveToStream(s); }));
  }
  // A format block of odd size, written with its pad byte, before 54 sample
  // bytes: the "data" chunk's size starts with a letter ("6"). Not named
  // .wav: sox, which checks the .wav seeds, reads no pad byte after the
  // "fmt " chunk and finds no "data" chunk here.
  {
    TOwned<TWave> wave = NewOwned<TWave>();
    wave->SetPCMFormat(22050, 16, 2);
    // 19 bytes are the 18 of WAVEFORMATEX and one extra. cbSize has to announce that extra byte,
    // which sits at offset 18; the block must be enlarged before either is written.
    wave->SetFormatSize(19);
    wave->Format()->cbSize = 1;
    reinterpret_cast<std::uint8_t*>(wave->Format())[18] = 0x5A;
    // 54 is 0x36, the code of the character "6", and it is the low byte of the size and so comes
    // first in the file.
    wave->SetSize(54);
    for (std::int32_t i = 0; i < 54; ++i) static_cast<std::uint8_t*>(wave->Data())[i] = PatternByte(i, 0);
    seeds.Put("wave", "odd-format.riff", Written([&](TStream* s) { wave->SaveToStream(s); }));
  }
  // The wave stream's writer, with a format block longer than PCM's.
  seeds.Put("wave", "stream-extra-format.wav", Written([](TStream* s) {
              TOwned<TWaveStream> writer = NewOwned<TWaveStream>(s);
              writer->SetPCMFormat(44100, 16, 1);
              // 22 bytes are the 18 of WAVEFORMATEX plus the 4 that cbSize announces, filled from
              // offset 18 on. The format is complete before Open, and samples are written only
              // after it.
              writer->SetFormatSize(22);
              writer->Format()->cbSize = 4;
              std::memset(reinterpret_cast<std::uint8_t*>(writer->Format()) + 18, 0x5A, 4);
              writer->Open(true);
              const std::uint8_t samples[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
              writer->WriteBuffer(samples, sizeof samples);
            }));
}

// ---------------------------------------------------------------------------
// Texture block files

void FillTexture(TQKTextureImage* image) {
  // The image must have its size already, because Height and RowBytes bound the loops. The pattern
  // goes by bytes, so one routine serves every pixel format.
  for (std::int32_t y = 0; y < image->Height; ++y) {
    for (std::int32_t i = 0; i < image->RowBytes; ++i) image->GetScanLine(y)[i] = PatternByte(i, y);
  }
}

TOwned<TQKTextureImage> IndexedTexture(std::int32_t bitCount) {
  TOwned<TQKTextureImage> image = NewOwned<TQKTextureImage>();
  image->SetSize(QKTextureImageType_PaletteIndexedColor, 9, 5, bitCount);
  // The index takes all bits of a pixel: the mask is 1, 15 or 255 for 1, 4 or 8 bits. The flag
  // marks the channel as indexed, where RGBTexture passes false.
  qktMakeChannel((1u << bitCount) - 1, true, image->IndexChannel);
  // The loop follows the palette's own size. The third value wraps at 256, so entry 86 stores 258
  // as 2.
  for (std::size_t i = 0; i < image->Palette.size(); ++i) {
    image->Palette[i] = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 3), 0};
  }
  FillTexture(image.get());
  return image;
}

TOwned<TQKTextureImage> RGBTexture(std::int32_t bitCount, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                                   std::uint32_t a) {
  TOwned<TQKTextureImage> image = NewOwned<TQKTextureImage>();
  image->SetSize(QKTextureImageType_RGBColor, 7, 4, bitCount);
  // Each mask selects the bits of one channel: 0xF800, 0x07E0 and 0x001F split 16 bits into 5, 6
  // and 5. An alpha mask of 0 leaves the texture without alpha bits.
  qktMakeChannel(r, false, image->RedChannel);
  qktMakeChannel(g, false, image->GreenChannel);
  qktMakeChannel(b, false, image->BlueChannel);
  qktMakeChannel(a, false, image->AlphaChannel);
  FillTexture(image.get());
  return image;
}

void PutTextures(TSeeds& seeds) {
  auto put = [&](const std::string& name, const TQKTextureImage* image) {
    seeds.Put("texture_block", name, Written([&](TStream* s) { image->SaveToStream(s); }));
  };
  // The temporary image lives until the whole call has ended, so the plain pointer handed to put
  // stays valid while it is saved.
  for (std::int32_t bits : {1, 4, 8}) put("indexed" + std::to_string(bits) + ".qkt", IndexedTexture(bits).get());
  put("rgb565.qkt", RGBTexture(16, 0xF800, 0x07E0, 0x001F, 0).get());
  put("rgb24.qkt", RGBTexture(24, 0xFF0000, 0xFF00, 0xFF, 0).get());
  TOwned<TQKTextureImage> named = RGBTexture(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
  named->Name = "sprite";
  named->Transparent = true;
  named->TransparentColor = 0x00FF00FF;
  named->Identifier = 7;
  // two mip levels and an image of another group
  for (std::int32_t group : {1, 1, 2}) {
    // The sub-image is attached to the named image through the constructor and is not held by a
    // TOwned here; the single save after the loop is meant to cover the whole group.
    TQKTextureImage* sub = New<TQKTextureImage>(named.get());
    // 3 by 2 is the next level below 7 by 4, each side halved and rounded down. The colour
    // channels are copied from the named image, as both have 32-bit pixels.
    sub->SetSize(QKTextureImageType_RGBColor, 3, 2, 32);
    sub->RedChannel = named->RedChannel;
    sub->GreenChannel = named->GreenChannel;
    sub->BlueChannel = named->BlueChannel;
    sub->GroupType = group;
    FillTexture(sub);
  }
  put("rgb32-named-mips.qkt", named.get());
}

// ---------------------------------------------------------------------------
// Component streams, their text form and component resources

TOwned<TSample> EmptySample() { return NewOwned<TSample>(nullptr); }

TOwned<TSample> FullSample() {
  TOwned<TSample> sample = NewOwned<TSample>(nullptr);
  sample->SetName("Sample");
  // The integers differ in the room they need: 3 and -5 fit a signed byte, 200 needs two bytes and
  // 100000 four. 4000000000 lies above the signed 32-bit maximum of 2147483647, and 2^40 needs a
  // 64-bit value.
  sample->SetCount(3);
  sample->FBig = 100000;
  sample->FNegative = -5;
  sample->FSmallInt = 200;
  sample->FUnsigned = 4000000000u;
  sample->FLetter = 'q';
  sample->FMode = mdC;
  sample->FFlag = true;
  sample->FQuiet = false;
  sample->FModes = TSampleModes{mdA, mdC};
  sample->FHuge = std::int64_t(1) << 40;
  sample->FRatio = 2.5L;
  sample->FSmall = 0.125f;
  // The two escaped bytes are one accented letter in UTF-8, so the caption is not plain ASCII and
  // the text form has to carry it too.
  sample->FCaption = "Caption \xC3\xA9";
  // 300 characters are more than a one-byte length can express.
  sample->FLongText = std::string(300, 'x');
  sample->FColor = clRed;
  sample->FSecond = TColor(0x123456);
  sample->FData = "binary\x01\x02";
  sample->Font()->FSize = 12;
  sample->Font()->FName = "Sans";
  for (std::int32_t value : {1, 2}) static_cast<TSampleItem*>(sample->Items()->Add())->FValue = value;
  TSampleChild* child = New<TSampleChild>(sample.get());
  // Form streams store a reference to a component by its name, so the child needs one before FPeer
  // can be written usefully.
  child->SetName("Child");
  sample->FPeer = child;
  sample->FOnChange = Method<&TSample::Changed>(sample.get());
  return sample;
}

void PutComponents(TSeeds& seeds) {
  qk_fuzz::RegisterSampleClasses();
  const struct {
    const char* Name;
    TOwned<TSample> (*Make)();
  } samples[] = {{"empty", EmptySample}, {"full", FullSample}};
  for (const auto& s : samples) {
    TOwned<TSample> sample = s.Make();
    // The same bytes serve two targets, and the text seed is converted from them rather than from
    // the component, so the binary and text seeds describe one object.
    const Bytes binary = Written([&](TStream* out) { out->WriteComponent(sample.get()); });
    seeds.Put("component_stream", std::string(s.Name) + ".bin", binary);
    seeds.Put("form_binary", std::string(s.Name) + ".bin", binary);
    seeds.Put("form_text", std::string(s.Name) + ".txt", Written([&](TStream* out) {
                TOwned<TMemoryStream> in = qk_fuzz::StreamOf(binary.data(), binary.size());
                ObjectBinaryToText(in.get(), out);
              }));
    seeds.Put("component_res", std::string(s.Name) + ".res",
              Written([&](TStream* out) { out->WriteComponentRes("TSample", sample.get()); }));
  }
}

// A triangle case's vertex: all layers share its texture coordinates.
TQKR_Vertex TriangleVertex(double x, double y, double u, double v, std::uint32_t diffuse) {
  // Value initialisation zeroes the vertex, so fields not assigned here have a defined value in
  // the seed.
  TQKR_Vertex vertex{};
  vertex.X = x, vertex.Y = y;
  vertex.DiffuseColor = diffuse;
  for (int i = 0; i < kQKRTextureLayerCount; ++i) vertex.TU[i] = u, vertex.TV[i] = v;
  return vertex;
}

Bytes TriangleSeed(const qk_fuzz::TTriangleCase& c) {
  Bytes out;
  c.AppendTo(out);
  return out;
}

// Triangle cases: a textured, Gouraud-shaded quad over an 8 by 8 texture,
// and a one-texel untiled texture whose coordinates lie 1e308 apart (the
// infinite difference times the axis's scale of 0 once made NaN steps).
void PutTriangleCases(TSeeds& seeds) {
  using namespace qk_fuzz;
  TTriangleCase quad;
  quad.Flags = kTriangleTextured | kTriangleGouraud;
  quad.Cull = QKR_CULL_NONE;
  quad.TextureBlend = QKR_BLEND_MODULATE;
  quad.FrameBlend = QKR_BLEND_ONE1;
  // Sizes are stored one less than they mean: 15 stands for 16 here, a layer's 7 for 8, and the 0
  // in the second case for a single texel.
  quad.DestFormat = 5, quad.DestWidth = 15, quad.DestHeight = 11, quad.Lead = 2, quad.Trail = 3;  // 32-bit, 16 by 12
  quad.Layers[0] = {10, 7, 7, QKR_TEXTURELAYERBLEND_TEXTURE, QKR_BLEND_ONE1, 0, 0, 0};  // 32-bit, 8 by 8
  // Three vertices in a row make a triangle. The quad is two of them, so the ends of the shared
  // diagonal, (0.5, 0.5) and (14, 11.5), appear twice with identical values.
  quad.Vertices = {TriangleVertex(0.5, 0.5, 0, 0, 0xFFFF0000), TriangleVertex(15.5, 1, 1, 0, 0xFF00FF00),
                   TriangleVertex(14, 11.5, 1, 1, 0xFF0000FF), TriangleVertex(0.5, 0.5, 0, 0, 0xFFFF0000),
                   TriangleVertex(14, 11.5, 1, 1, 0xFF0000FF), TriangleVertex(1, 10, 0, 1, 0xFFFFFFFF)};
  seeds.Put("raster", "triangles-quad.bin", TriangleSeed(quad));

  // Starts as a copy, so the destination, culling and frame blend of the quad still apply; the
  // Gouraud flag is dropped, and layer 0 and the vertices are replaced.
  TTriangleCase far = quad;
  far.Flags = kTriangleTextured;
  far.TextureBlend = QKR_BLEND_ONE1;
  far.Layers[0] = {10, 0, 0, QKR_TEXTURELAYERBLEND_TEXTURE, QKR_BLEND_ONE1, QKR_TEXTUREADDRESS_DONOTCLIP, 0, 0};
  // Each coordinate is finite, but the difference of 2e308 exceeds the largest double, about
  // 1.8e308, and becomes infinite.
  far.Vertices = {TriangleVertex(0, 0, -1e308, 1e308, 0), TriangleVertex(8, 0, 1e308, -1e308, 0),
                  TriangleVertex(8, 8, 1e308, 1e308, 0)};
  seeds.Put("raster", "triangle-one-texel-far-coordinates.bin", TriangleSeed(far));
}

// Raster cases: the span cases take every choice from the bytes, so any
// bytes make one; two patterns start the search from different cases. The
// triangle cases follow.
void PutRasterCases(TSeeds& seeds) {
  Bytes pattern(512), ones(512, 0xFF);
  // 37 is odd, so each run of 256 positions produces every byte value once: 11, 48, 85 and so on,
  // with position 7 wrapping from 270 to 14.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = std::uint8_t(i * 37 + 11);
  seeds.Put("raster", "pattern.bin", pattern);
  seeds.Put("raster", "ones.bin", ones);
  PutTriangleCases(seeds);
}

// ---------------------------------------------------------------------------
// Image lists

// An empty list, and one of an 8-bit frame strip with gaps and a 24-bit
// picture in system memory.
void PutImageLists(TSeeds& seeds) {
  TOwned<TPictureCollection> list = NewOwned<TPictureCollection>(nullptr);
  // Saved before anything is added, because the same list is filled and saved again below.
  seeds.Put("image_list", "empty.qki", Written([&](TStream* out) { list->SaveToStream(out); }));

  TOwned<TDIB> strip = NewOwned<TDIB>();
  for (int i = 0; i < 256; ++i) strip->ColorTable()[std::size_t(i)] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
  // A width of 22 holds three frames of 6 with two gaps of 2 between them, matching the pattern
  // and skip widths set on the item; the pattern height of 8 covers the full strip.
  strip->SetSize(22, 8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 22; ++x) strip->SetPixel(x, y, PatternByte(x, y));
  auto* frames = static_cast<TPictureCollectionItem*>(list->Add());
  frames->SetName("Frames");
  frames->Picture()->SetGraphic(strip.get());
  frames->SetPatternWidth(6);
  frames->SetPatternHeight(8);
  frames->SetSkipWidth(2);
  frames->SetTransparentColor(clFuchsia);

  TOwned<TDIB> picture = NewOwned<TDIB>();
  picture->SetSize(5, 3, 24);
  // The factor spreads one pattern byte over three: the largest here, 59 at x 3 and y 2, becomes
  // 0x3B76B1, whose bytes are 59, 118 and 177. The product stays within 24 bits because the
  // picture is so small.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) picture->SetPixel(x, y, std::uint32_t(PatternByte(x, y)) * 0x010203u);
  auto* whole = static_cast<TPictureCollectionItem*>(list->Add());
  whole->SetName("Whole");
  whole->Picture()->SetGraphic(picture.get());
  whole->SetSystemMemory(true);
  whole->SetTransparent(false);
  seeds.Put("image_list", "two-items.qki", Written([&](TStream* out) { list->SaveToStream(out); }));
}

// ---------------------------------------------------------------------------
// Force-feedback effects

// A new root, and a tree of three levels with every kind and parameter.
void PutEffects(TSeeds& seeds) {
  TOwned<TForceFeedbackEffects> root = NewOwned<TForceFeedbackEffects>(nullptr);
  // The bare root is written first; the tree below grows from the same root and goes into a second
  // seed.
  seeds.Put("effect_stream", "root.ffe", Written([&](TStream* out) { root->SaveToStream(out); }));

  // Each effect gets its parent as the constructor's argument: Kick sits under the root, Rumble
  // under Kick and Spring.Back under Rumble. Saving the root therefore has to descend through all
  // levels.
  TForceFeedbackEffect* a = New<TForceFeedbackEffect>(root.get());
  a->SetName("Kick");
  a->SetEffectType(etConstantForce);
  a->SetConstant(Point(3000, -4000));
  a->SetAttackLevel(2000);
  a->SetAttackTime(100);
  a->SetTime(-1);
  TForceFeedbackEffect* wave = New<TForceFeedbackEffect>(a);
  wave->SetName("Rumble");
  wave->SetEffectType(etPeriodic);
  wave->SetPeriod(20);
  wave->SetFadeLevel(500);
  wave->SetFadeTime(300);
  TForceFeedbackEffect* spring = New<TForceFeedbackEffect>(wave);
  spring->SetName("Spring.Back");
  spring->SetEffectType(etCondition);
  spring->SetCondition(Point(-10000, 2500));
  spring->SetStartDelayTime(40);
  seeds.Put("effect_stream", "tree.ffe", Written([&](TStream* out) { root->SaveToStream(out); }));
}

// ---------------------------------------------------------------------------
// DirectPlay's TCP/IP frames: one of each kind that carries records

void PutDPlayFrames(TSeeds& seeds) {
  using namespace qk_dplay;
  const GUID app{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  const TSessionRecord session{{0xCAFE, 1, 2, {3}}, app, "Arena", DPSESSION_MIGRATEHOST, 8, 2};
  // The second number of each player matches the first number of an entry in the list before it, 2
  // and 4, so the roster is consistent in itself.
  const TRoster roster{{{2, 0, 2300}, {4, 0x7F000001, 40000}}, {{3, 2, "host"}, {5, 4, "guest"}}, 6};
  TFrame f;
  f.Kind = TFrameKind::EnumQuery;
  f.Guid = app;
  seeds.Put("dplay_frame", "query.bin", EncodeFrame(f));
  // The frame is reset before each new kind, so no field set for the previous one lingers.
  f = TFrame{};
  f.Kind = TFrameKind::EnumAnswer;
  f.Sessions = {session};
  seeds.Put("dplay_frame", "answer.bin", EncodeFrame(f));
  f = TFrame{};
  f.Kind = TFrameKind::JoinAnswer;
  f.Session = session;
  f.Member = 4;
  f.Roster = roster;
  seeds.Put("dplay_frame", "join_answer.bin", EncodeFrame(f));
  f = TFrame{};
  f.Kind = TFrameKind::Migrate;
  f.Roster = roster;
  seeds.Put("dplay_frame", "migrate.bin", EncodeFrame(f));
  f = TFrame{};
  f.Kind = TFrameKind::PlayerCreated;
  f.Token = 1;
  f.Player = {7, 4, "newcomer"};
  seeds.Put("dplay_frame", "player.bin", EncodeFrame(f));
  // Made without a TFrame, directly from the payload; the length of 5 leaves out the literal's
  // terminating zero.
  seeds.Put("dplay_frame", "data.bin", EncodeData(3, DPID_ALLPLAYERS, "hello", 5));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  try {
    // Must come before the writers: it sets up the headless host and registers TDIB with pictures.
    qk_fuzz::StartUp();
    TSeeds seeds{std::filesystem::path(argv[1])};
    PutBitmaps(seeds);
    PutWaves(seeds);
    PutTextures(seeds);
    PutComponents(seeds);
    PutImageLists(seeds);
    PutEffects(seeds);
    PutRasterCases(seeds);
    PutDPlayFrames(seeds);
  } catch (const Exception& e) {
    std::fprintf(stderr, "fuzz_make_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
