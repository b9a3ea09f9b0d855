/*
 * Exercises the graphics classes from the outside: bitmap files are built byte by byte or saved
 * from a bitmap, loaded through streams, and checked through scan lines, canvas pixels and
 * exception types. Further tests drive pictures through the process-wide format registry and a
 * component stream, watch the change events of a canvas, and count the references of a shared
 * image. The last test paints controls into a form and reads the pixels that the headless host
 * presents. Each test selects that host and a virtual clock before anything else, and tests that
 * alter the registry put it back for those that follow.
 */
#include "platform/vcl/Graphics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/Host.h"
#include "platform/rtl/RTL.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/Clock.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/win32/tests/PeakMemory.h"

namespace {

// Bytes of a bitmap file put together by hand, little-endian.
struct TBytes {
  std::vector<std::uint8_t> Data;
  // Keeps the low 8 bits of the value and returns the object itself, so calls chain and the bytes
  // land in the order the chain is written. The wider writers rest on this: U16(0x4D42) appends
  // 0x42 and then 0x4D, the letters "BM".
  TBytes& U8(int v) {
    Data.push_back(std::uint8_t(v));
    return *this;
  }
  TBytes& U16(int v) { return U8(v & 0xFF).U8(v >> 8 & 0xFF); }
  TBytes& U32(std::uint32_t v) { return U16(int(v & 0xFFFF)).U16(int(v >> 16)); }
  TBytes& Raw(std::initializer_list<int> bytes) {
    for (int b : bytes) U8(b);
    return *this;
  }
};

// Builds the 14 bytes that open a bitmap file: signature, file size, two reserved words and the
// offset of the pixels. The file size is left at 0, so the tests that load such a file also show
// that the reader does not depend on it.
TBytes FileHeader(std::uint32_t offBits) {
  TBytes b;
  b.U16(0x4D42).U32(0).U16(0).U16(0).U32(offBits);
  return b;
}

// Appends the 40-byte header to its own copy of the bytes, so the caller's object stays as it was.
// Width and height go through an unsigned cast that keeps their bit pattern, which is how a height
// of -2 reaches the file as 0xFFFFFFFE. The plane count is fixed at 1; a test that wants another
// patches the byte afterwards.
TBytes InfoHeader(TBytes b, int width, int height, int bits, std::uint32_t compression, std::uint32_t sizeImage,
                  std::uint32_t colors) {
  b.U32(40).U32(std::uint32_t(width)).U32(std::uint32_t(height)).U16(1).U16(bits).U32(compression).U32(sizeImage);
  b.U32(0).U32(0).U32(colors).U32(0);
  return b;
}

// Rewinds the stream after writing, since loading starts at the current position. The position
// check makes every caller also test that loading consumes the input to its last byte, neither
// stopping early nor leaving a tail. It is a non-fatal check, so the bitmap is returned even when
// it fails.
TOwned<TBitmap> Load(const std::vector<std::uint8_t>& bytes) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteBuffer(bytes.data(), std::int32_t(bytes.size()));
  stream->SetPosition(0);
  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->LoadFromStream(stream.get());
  EXPECT_EQ(stream->Position(), stream->Size()) << "reads exactly the bitmap";
  return bitmap;
}

// Copies the first bytes of a scan line into a vector so that rows compare by value. Row 0 is the
// top of the image whatever order the file had. Callers pass the count of pixel bytes they care
// about, which leaves row padding out.
std::vector<std::uint8_t> Row(TBitmap* bitmap, int row, int bytes) {
  auto* p = static_cast<const std::uint8_t*>(bitmap->ScanLine(row));
  return std::vector<std::uint8_t>(p, p + bytes);
}

using V = std::vector<std::uint8_t>;

class GraphicsTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
  }
};

TEST_F(GraphicsTest, BitmapsOf24And8BitsSurviveTheirFileForm) {
  for (TPixelFormat format : {pf24bit, pf8bit}) {
    SCOPED_TRACE(EnumInfo<TPixelFormat>().NameOf(format));
    TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
    bitmap->SetPixelFormat(format);
    bitmap->SetWidth(3);
    bitmap->SetHeight(2);
    // Three pixels take 9 bytes at 24 bits and 3 bytes at 8 bits. Rows are padded to a multiple of
    // 4, here 12 and 4, and the padding is not filled in or compared.
    const int rowBytes = format == pf24bit ? 9 : 3;
    for (int y = 0; y < 2; ++y) {
      auto* p = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
      // Gives each byte its own value, 1 to 9 in row 0 and 11 to 19 in row 1 for 24 bits, so
      // swapped rows or shifted bytes cannot pass unnoticed.
      for (int i = 0; i < rowBytes; ++i) p[i] = std::uint8_t(10 * y + i + 1);
    }
    TOwned<TMemoryStream> file = NewOwned<TMemoryStream>();
    bitmap->SaveToStream(file.get());
    file->SetPosition(0);
    TOwned<TBitmap> copy = NewOwned<TBitmap>();
    copy->LoadFromStream(file.get());
    EXPECT_EQ(copy->Width(), 3);
    EXPECT_EQ(copy->Height(), 2);
    EXPECT_EQ(copy->PixelFormat(), format);
    for (int y = 0; y < 2; ++y) EXPECT_EQ(Row(copy.get(), y, rowBytes), Row(bitmap.get(), y, rowBytes));

    // The colour table goes along: saving the copy gives the same file.
    TOwned<TMemoryStream> again = NewOwned<TMemoryStream>();
    copy->SaveToStream(again.get());
    // Has to stop the test on a difference, because the comparison below reads the size of the
    // first file from both blocks of memory.
    ASSERT_EQ(again->Size(), file->Size());
    EXPECT_EQ(std::memcmp(again->Memory(), file->Memory(), std::size_t(file->Size())), 0);
  }
}

TEST_F(GraphicsTest, ReadsCoreHeadersBitFieldsTopDownRowsAndRLE) {
  // A core header, 1 bit: rows bottom-up, a 3-byte colour table.
  TBytes core = FileHeader(14 + 12 + 6);
  core.U32(12).U16(2).U16(2).U16(1).U16(1).Raw({0, 0, 0, 255, 255, 255});
  // Each row holds 2 bits but is padded to 4 bytes. The first one in the file, 0x80, is the bottom
  // row and so comes back as row 1.
  core.Raw({0x80, 0, 0, 0, 0x40, 0, 0, 0});
  TOwned<TBitmap> one = Load(core.Data);
  EXPECT_EQ(one->PixelFormat(), pf1bit);
  EXPECT_EQ(Row(one.get(), 1, 1), V{0x80});
  EXPECT_EQ(Row(one.get(), 0, 1), V{0x40});

  // 16 bits with 5-6-5 masks after the header.
  TBytes fields = InfoHeader(FileHeader(14 + 40 + 12), 2, 1, 16, BI_BITFIELDS, 4, 0);
  // The low five bits are blue here, so the bytes 1F 00 make the word 0x001F, full blue, and E0 07
  // make 0x07E0, full green. Reading them back through the canvas shows that a full 5-bit or 6-bit
  // channel widens to 255 and not to 248 or 252.
  fields.U32(0xF800).U32(0x07E0).U32(0x001F).Raw({0x1F, 0x00, 0xE0, 0x07});
  TOwned<TBitmap> sixteen = Load(fields.Data);
  EXPECT_EQ(sixteen->PixelFormat(), pf16bit);
  EXPECT_EQ(Row(sixteen.get(), 0, 4), (V{0x1F, 0x00, 0xE0, 0x07}));
  EXPECT_EQ(sixteen->Canvas()->Pixels(0, 0), TColor(RGB(0, 0, 255)));
  EXPECT_EQ(sixteen->Canvas()->Pixels(1, 0), TColor(RGB(0, 255, 0)));

  // 24 bits, rows top-down (negative height).
  TBytes topDown = InfoHeader(FileHeader(14 + 40), 1, -2, 24, BI_RGB, 0, 0);
  // One pixel of 3 bytes plus one byte of padding per row. With a negative height the first row in
  // the file is row 0.
  topDown.Raw({1, 2, 3, 0, 4, 5, 6, 0});
  TOwned<TBitmap> flipped = Load(topDown.Data);
  EXPECT_EQ(Row(flipped.get(), 0, 3), (V{1, 2, 3}));
  EXPECT_EQ(Row(flipped.get(), 1, 3), (V{4, 5, 6}));

  // RLE8, 4x3 from the bottom row: a run, end of line, an absolute run
  // (padded to a word), a delta of (0, 1), a run, end of the bitmap.
  const std::vector<int> rle = {3, 7, 0, 0, 0, 3, 1, 2, 3, 0, 0, 2, 0, 1, 1, 9, 0, 1};
  TBytes rle8 = InfoHeader(FileHeader(14 + 40 + 4 * 16), 4, 3, 8, BI_RLE8, std::uint32_t(rle.size()), 16);
  for (int i = 0; i < 16; ++i) rle8.U32(std::uint32_t(i * 0x010101));
  for (int b : rle) rle8.U8(b);
  TOwned<TBitmap> decoded = Load(rle8.Data);
  EXPECT_EQ(decoded->PixelFormat(), pf8bit);
  EXPECT_EQ(Row(decoded.get(), 2, 4), (V{7, 7, 7, 0}));
  EXPECT_EQ(Row(decoded.get(), 1, 4), (V{1, 2, 3, 0}));
  EXPECT_EQ(Row(decoded.get(), 0, 4), (V{0, 0, 0, 9}));
}

// Each input breaks one rule: the signature, a depth of 7 bits, RLE8 compression on 24-bit pixels,
// and a header size of 20. They must all raise the same exception class. Asking an empty bitmap
// for a row is a misuse of the object and not bad data, so it raises a different class.
TEST_F(GraphicsTest, DamagedBitmapsRaiseInvalidGraphic) {
  TBytes wrongSignature;
  wrongSignature.U16(0x4142).U32(0).U32(0).U32(0);
  TBytes badDepth = InfoHeader(FileHeader(14 + 40), 1, 1, 7, BI_RGB, 0, 0);
  TBytes rleOn24 = InfoHeader(FileHeader(14 + 40), 1, 1, 24, BI_RLE8, 4, 0);
  TBytes headerSize = FileHeader(14);
  headerSize.U32(20);
  for (const TBytes* bytes : {&wrongSignature, &badDepth, &rleOn24, &headerSize}) {
    TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
    stream->WriteBuffer(bytes->Data.data(), std::int32_t(bytes->Data.size()));
    stream->SetPosition(0);
    TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
    EXPECT_THROW(bitmap->LoadFromStream(stream.get()), EInvalidGraphic);
  }
  TOwned<TBitmap> empty = NewOwned<TBitmap>();
  EXPECT_THROW(empty->ScanLine(0), EInvalidGraphicOperation);
}

std::string TempPath(const char* name) { return std::string(::testing::TempDir()) + name; }

// Takes the same steps as Load but stops before loading, for tests that have to watch the load
// itself fail.
TOwned<TMemoryStream> StreamOf(const std::vector<std::uint8_t>& bytes) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteBuffer(bytes.data(), std::int32_t(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// An RLE8 image whose runs go on far past its row: 8421505 runs of 255
// pixels move the column past 2^31, which a 32-bit column turned negative,
// writing 2 GiB before the pixels. The rows stay within the image: the
// first 8 pixels of the bottom row, then 5 5 5 on the next row.
TEST_F(GraphicsTest, RunsFarPastTheRowStayInTheImage) {
  const int width = 8, height = 1 << 20;
  TBytes rle;
  // 8421505 * 255 is 2147483775, which is 127 more than 2^31. Every run stays on the bottom row,
  // since no end of line comes before the last of them.
  for (int i = 0; i < 8421505; ++i) rle.Raw({255, 7});
  // In order: end of line, a run of three 5s, end of the bitmap. The 5s must start at column 0 of
  // the next row, which shows that the end of line resets the column however far it had moved.
  rle.Raw({0, 0, 3, 5, 0, 1});
  TBytes file = InfoHeader(FileHeader(14 + 40 + 4 * 16), width, height, 8, BI_RLE8, std::uint32_t(rle.Data.size()), 16);
  for (int i = 0; i < 16; ++i) file.U32(std::uint32_t(i * 0x010101));
  file.Data.insert(file.Data.end(), rle.Data.begin(), rle.Data.end());
  const std::string path = TempPath("qk_wrapping_rle8.bmp");
  TOwned<TFileStream> written = NewOwned<TFileStream>(path, fmCreate);
  written->WriteBuffer(file.Data.data(), std::int32_t(file.Data.size()));
  // Releases the file stream before the picture opens the same path for reading.
  written.reset();

  TOwned<TPicture> picture = NewOwned<TPicture>();
  picture->LoadFromFile(path);
  std::remove(path.c_str());
  TOwned<TBitmap> streamed = Load(file.Data);
  // The same bytes arrive by two routes, from a file through a picture and from memory straight
  // into a bitmap, and must give the same image.
  for (TBitmap* bitmap : {picture->Bitmap(), streamed.get()}) {
    ASSERT_EQ(bitmap->Width(), width);
    ASSERT_EQ(bitmap->Height(), height);
    // V(8, 7) with parentheses is eight copies of 7, while braces would make the two elements 8
    // and 7.
    EXPECT_EQ(Row(bitmap, height - 1, 8), V(8, 7));
    EXPECT_EQ(Row(bitmap, height - 2, 8), (V{5, 5, 5, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Row(bitmap, 0, 8), V(8, 0));
  }
}

// Headers whose sizes the stream cannot hold are refused before memory is
// taken: the first made the bitmap allocate and zero 1 GiB, the second
// loaded with a row size of 0 and the third threw std::length_error, their
// row sizes wrapping in 32 bits.
TEST_F(GraphicsTest, SizesAreCheckedAgainstTheStreamBeforeMemoryIsTaken) {
  // Shortens the table below: a case names only the fields that matter to it. The pixel offset
  // defaults to 0 in the file header.
  auto info = [](int width, int height, int bits, std::uint32_t compression = BI_RGB, std::uint32_t sizeImage = 0,
                 std::uint32_t colors = 0, std::uint32_t offBits = 0) {
    return InfoHeader(FileHeader(offBits), width, height, bits, compression, sizeImage, colors);
  };
  // The first case asks for 16384 * 16384 * 4 bytes, 1 GiB, from a file of 54. A width of 2^27 at
  // 32 bits is 2^32 bits, which is 0 when cut to 32 bits. INT32_MIN has no positive counterpart in
  // 32 bits, so its sign cannot simply be flipped. Compressed data may rightly be far smaller than
  // its image, so the length of the stream alone cannot bound an RLE size such as 2^15 by 2^14. In
  // the offset case two colours end at byte 62, but the pixels are said to start at 58.
  struct {
    const char* Name;
    TBytes File;
    bool ReadError = false;  // the stream's own error, not EInvalidGraphic
  } cases[] = {
      {"16384x16384 of 32 bits in 54 bytes", info(16384, 16384, 32)},
      {"2^27 pixels wide", info(1 << 27, 1, 32)},
      {"a row of 2.5 GiB", info(0x5000000, 1, 32)},
      {"the most negative height", info(1, INT32_MIN, 8)},
      {"RLE past the limit", info(1 << 15, 1 << 14, 8, BI_RLE8, 2)},
      {"RLE data past the stream", info(4, 4, 8, BI_RLE8, 1000, 1).Raw({0, 0, 0, 0, 4, 1, 0, 1})},
      {"a colour table past the stream", info(1, 1, 8, BI_RGB, 0, 0xFFFFFFFF).Raw({0, 0, 0, 0, 0, 0, 0, 0})},
      {"pixels inside the colour table", info(1, 1, 1, BI_RGB, 0, 2, 14 + 40 + 4).Raw({0, 0, 0, 0, 1, 1, 1, 0, 0})},
      {"two planes", [] {
         TBytes b = InfoHeader(FileHeader(0), 1, 1, 24, BI_RGB, 0, 0).Raw({1, 2, 3, 0});
         // The plane count sits 12 bytes into the info header, after the size, width and height,
         // and that header follows the 14 bytes of the file header.
         b.Data[14 + 12] = 2;
         return b;
       }()},
      {"a file that ends in its header", [] {
         TBytes b = InfoHeader(FileHeader(0), 1, 1, 24, BI_RGB, 0, 0);
         // Leaves 16 of the 40 header bytes, so the stream runs out while the header is being
         // read.
         b.Data.resize(30);
         return b;
       }(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TMemoryStream> stream = StreamOf(c.File.Data);
    TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
    // Exceptions are caught inside the measured function, so the measurement finishes and gives
    // its figure even though the load fails.
    const std::int64_t rise = PeakRiseMiB([&] {
      try {
        bitmap->LoadFromStream(stream.get());
        ADD_FAILURE() << "loaded";
      } catch (const EReadError&) {
        EXPECT_TRUE(c.ReadError);
      } catch (const EInvalidGraphic& e) {
        EXPECT_FALSE(c.ReadError);
        EXPECT_EQ(e.Message, Consts::SInvalidBitmap);
      }
    });
    // 16 MiB leaves room for ordinary allocations but is far below the 1 GiB that the first case
    // describes. A refused load must also leave the bitmap empty, not half set up.
    EXPECT_LT(rise, 16);
    EXPECT_TRUE(bitmap->Empty());
  }

  // The clipboard form is checked against its block the same way.
  const TBytes bomb = info(16384, 16384, 32);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 40);
  // The clipboard form has no file header, so the copy skips the first 14 bytes and starts at the
  // info header. The block holds those 40 bytes and no pixels.
  std::memcpy(GlobalLock(block), bomb.Data.data() + 14, 40);
  GlobalUnlock(block);
  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  EXPECT_LT(PeakRiseMiB([&] { EXPECT_THROW(bitmap->LoadFromClipboardFormat(CF_DIB, block, nullptr), EInvalidGraphic); }),
            16);
  // The block still belongs to the test after the load attempt, so the test frees it.
  GlobalFree(block);
}

// A colour table longer than 256 entries is taken, its first 256 used and
// the rest passed over; a gap before the pixels that bfOffBits names too.
TEST_F(GraphicsTest, LongColourTablesAndGapsBeforeThePixelsArePassedOver) {
  const std::uint32_t pixelsAt = 14 + 40 + 300 * 4 + 6;
  TBytes file = InfoHeader(FileHeader(pixelsAt), 2, 1, 8, BI_RGB, 0, 300);
  // Entry 255 is the last usable one and the only coloured one. Written little-endian, 0x112233
  // becomes the bytes 33 22 11 00, that is blue, green, red and a spare byte. The entries past it
  // are white, so a table read from the wrong place would show in the two pixels checked below.
  for (std::uint32_t i = 0; i < 300; ++i) file.U32(i == 255 ? 0x112233 : i < 256 ? 0 : 0xFFFFFF);
  // Six filler bytes make up the gap. If they were taken for pixels, the row would read 9 9 and
  // not 255 0.
  file.Raw({9, 9, 9, 9, 9, 9}).Raw({255, 0, 0, 0});
  TOwned<TBitmap> bitmap = Load(file.Data);
  EXPECT_EQ(Row(bitmap.get(), 0, 2), (V{255, 0}));
  EXPECT_EQ(bitmap->Canvas()->Pixels(0, 0), TColor(RGB(0x11, 0x22, 0x33)));
  EXPECT_EQ(bitmap->Canvas()->Pixels(1, 0), clBlack);
}

// Row sizes of the setters are 64-bit too: a row of 2^31 bits made the two
// rows of this bitmap lie on one another, and a width the graphics
// interface refuses threw std::length_error. A refused size leaves the
// bitmap as it was.
TEST_F(GraphicsTest, SettersKeepRowSizesExactAndRefusedSizesLeaveTheImage) {
  TOwned<TBitmap> wide = NewOwned<TBitmap>();
  wide->SetPixelFormat(pf32bit);
  wide->SetWidth(1 << 26);
  wide->SetHeight(2);
  // 2^26 pixels of 4 bytes make a row of 2^28 bytes. The difference is positive because rows are
  // stored bottom-up, which puts row 0 above row 1 in memory.
  EXPECT_EQ(static_cast<std::uint8_t*>(wide->ScanLine(0)) - static_cast<std::uint8_t*>(wide->ScanLine(1)),
            std::ptrdiff_t(1) << 28);
  // Gives back the two 256 MiB rows before the test goes on.
  wide.reset();

  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetWidth(2);
  bitmap->SetHeight(2);
  // Byte 4 is the first byte of the second pixel, a marker away from the corner that shows whether
  // the image outlives the refused sizes and the later growth.
  static_cast<std::uint8_t*>(bitmap->ScanLine(1))[4] = 77;
  for (bool width : {true, false}) {
    SCOPED_TRACE(width ? "width" : "height");
    EXPECT_THROW(width ? bitmap->SetWidth(INT32_MAX) : bitmap->SetHeight(INT32_MAX), EOutOfResources);
    EXPECT_EQ(bitmap->Width(), 2);
    EXPECT_EQ(bitmap->Height(), 2);
    EXPECT_EQ(static_cast<std::uint8_t*>(bitmap->ScanLine(1))[4], 77);
  }
  // Sizes it takes keep the top left of the image.
  bitmap->SetHeight(3);
  bitmap->SetWidth(3);
  // The row grows from 8 to 12 bytes and the marker is still at byte 4 of row 1, so the image is
  // carried over row by row and from the top, although the rows are stored bottom-up. The new
  // column and row are 0.
  EXPECT_EQ(Row(bitmap.get(), 1, 12), (V{0, 0, 0, 0, 77, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Row(bitmap.get(), 2, 12), V(12, 0));
}

#ifdef QK_CONVERT
// Runs a command and gives what it printed.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Files another writer made, of every header size it writes, are read to
// their last byte with every pixel exact: the image is `background` but for
// `point` at (1, 0) and (4, 2).
TEST_F(GraphicsTest, FilesOfAnotherWriterAreReadExactly) {
  const std::string path = TempPath("qk_foreign.bmp");
  const std::string twoPoints = " -fill blue -draw 'point 1,0' -fill lime -draw 'point 4,2' ";
  struct {
    // Ends in the format prefix with its colon, because the quoted path is joined directly to it.
    std::string Options;
    TPixelFormat Format;
    TColor Background, Point1, Point2;
  } kinds[] = {
      {"xc:red" + twoPoints + "-type truecolor BMP3:", pf24bit, clRed, clBlue, clLime},
      {"xc:red" + twoPoints + "-type truecolor BMP2:", pf24bit, clRed, clBlue, clLime},  // core header
      {"xc:red" + twoPoints + "-type truecolor BMP:", pf24bit, clRed, clBlue, clLime},   // 124-byte header
      {"xc:red" + twoPoints + "-type truecolormatte BMP:", pf32bit, clRed, clBlue, clLime},
      {"xc:red" + twoPoints + "-alpha off -define bmp:subtype=RGB565 BMP:", pf16bit, clRed, clBlue, clLime},
      {"xc:red" + twoPoints + "-type palette BMP3:", pf4bit, clRed, clBlue, clLime},
      {"xc:red" + twoPoints + "-type palette -compress RLE BMP3:", pf8bit, clRed, clBlue, clLime},
      {"xc:white -fill black -draw 'point 1,0' -draw 'point 4,2' -type bilevel BMP3:", pf1bit, clWhite, clBlack,
       clBlack},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.Options);
    // Error output is folded into the captured text, so a message of the converter ends the test
    // here before a file it may not have written is read.
    ASSERT_EQ(Output(std::string(QK_CONVERT) + " -size 5x3 " + kind.Options + "'" + path + "' 2>&1"), "");
    TOwned<TFileStream> file = NewOwned<TFileStream>(path, fmOpenRead);
    TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
    bitmap->LoadFromStream(file.get());
    EXPECT_EQ(file->Position(), file->Size()) << "reads exactly the file";
    EXPECT_EQ(bitmap->PixelFormat(), kind.Format);
    ASSERT_EQ(bitmap->Width(), 5);
    ASSERT_EQ(bitmap->Height(), 3);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        // The two points do not mirror each other in the 5x3 image: flipped top to bottom, (1, 0)
        // would turn up at (1, 2), where the background is expected.
        const TColor expected = x == 1 && y == 0 ? kind.Point1 : x == 4 && y == 2 ? kind.Point2 : kind.Background;
        EXPECT_EQ(bitmap->Canvas()->Pixels(x, y), expected) << x << "," << y;
      }
    }
  }
  std::remove(path.c_str());
}
#endif

TEST_F(GraphicsTest, PicturesPickTheirClassByExtension) {
  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetWidth(2);
  bitmap->SetHeight(2);
  static_cast<std::uint8_t*>(bitmap->ScanLine(0))[0] = 42;
  // The upper-case extension is deliberate: the lookup must find the registered "bmp" without
  // regard to case.
  const std::string path = TempPath("qk_picture.BMP");
  bitmap->SaveToFile(path);

  TOwned<TPicture> picture = NewOwned<TPicture>();
  picture->LoadFromFile(path);
  ASSERT_TRUE(Is<TBitmap>(picture->Graphic()));
  EXPECT_EQ(picture->Width(), 2);
  EXPECT_EQ(static_cast<std::uint8_t*>(picture->Bitmap()->ScanLine(0))[0], 42);

  try {
    // No such file is created, yet the error is about the extension, so the class is looked up
    // before the file matters.
    picture->LoadFromFile(TempPath("qk_picture.xyz"));
    FAIL() << "no class for .xyz";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message, "Unknown picture file extension (.xyz)");
  }
  EXPECT_TRUE(Is<TBitmap>(picture->Graphic())) << "the old graphic stays";

  // Unregistered, the class is no longer found.
  TPicture::UnregisterGraphicClass(ClassOf<TBitmap>());
  EXPECT_THROW(picture->LoadFromFile(path), EInvalidGraphic);
  EXPECT_FALSE(TPicture::SupportsClipboardFormat(8));
  TPicture::RegisterFileFormat("BMP", "Bitmaps", ClassOf<TBitmap>());
  TPicture::RegisterClipboardFormat(8, ClassOf<TBitmap>());
  picture->LoadFromFile(path);
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(8));
  std::remove(path.c_str());
}

TEST_F(GraphicsTest, FileFormatsListTheClassAndItsDescendantsNewestFirst) {
  auto extensions = [](TGraphicClass graphicClass) {
    std::vector<std::string> list;
    for (const TPictureFileFormat& format : TPicture::FileFormats(graphicClass)) list.push_back(format.Extension);
    return list;
  };
  // Relies on the registry holding only the bitmap class at this point, so a test that changes it
  // must restore it. The extension reads "bmp" even after it was registered as "BMP".
  EXPECT_EQ(extensions(ClassOf<TGraphic>()), std::vector<std::string>{"bmp"});
  ASSERT_EQ(TPicture::FileFormats(ClassOf<TBitmap>()).size(), 1u);
  EXPECT_EQ(TPicture::FileFormats(ClassOf<TBitmap>())[0].Description, "Bitmaps");

  // A later registration comes first; an extension registered again is listed once, as the winner.
  TPicture::RegisterFileFormat("dib", "Device-independent bitmaps", ClassOf<TBitmap>());
  // This entry hides the earlier "bmp" one and, being the newest, moves ahead of "dib".
  TPicture::RegisterFileFormat("BMP", "Other bitmaps", ClassOf<TBitmap>());
  EXPECT_EQ(extensions(ClassOf<TGraphic>()), (std::vector<std::string>{"bmp", "dib"}));
  EXPECT_EQ(TPicture::FileFormats(ClassOf<TGraphic>())[0].Description, "Other bitmaps");
  EXPECT_TRUE(extensions(nullptr).empty());

  TPicture::UnregisterGraphicClass(ClassOf<TBitmap>());
  EXPECT_TRUE(extensions(ClassOf<TGraphic>()).empty());
  // The registry as the process had it, for the tests that follow.
  TPicture::RegisterFileFormat("bmp", "Bitmaps", ClassOf<TBitmap>());
  TPicture::RegisterClipboardFormat(CF_DIB, ClassOf<TBitmap>());
}

// A minimal component with one published property, which is enough for the streaming system to
// write and read a picture. The holder owns a single TPicture for its whole life.
class TPictureHolder : public TComponent {
  QK_CLASS(TPictureHolder, TComponent)
  QK_PUBLISHED
public:
  explicit TPictureHolder(TComponent* owner) : TComponent(owner), FPicture(NewOwned<TPicture>()) {}
  TPicture* Picture() const noexcept { return FPicture.get(); }
  // Assigns into the holder's own picture and does not keep the pointer passed in, so the caller
  // goes on owning its object.
  void SetPicture(TPicture* value) { FPicture->Assign(value); }

protected:
  ~TPictureHolder() override = default;

private:
  TOwned<TPicture> FPicture;
};

const TPublished& TPictureHolder::Published() noexcept {
  // Static storage lets the function hand out a reference that stays valid after it returns.
  static constexpr TPropInfo properties[] = {
      Prop<&TPictureHolder::Picture, &TPictureHolder::SetPicture>("Picture"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TEST_F(GraphicsTest, APictureTravelsThroughAComponentStream) {
  TOwned<TPictureHolder> holder = NewOwned<TPictureHolder>(nullptr);
  // Asking an empty picture for its bitmap gives it one, so the changes made through this pointer
  // are what gets streamed.
  TBitmap* bitmap = holder->Picture()->Bitmap();
  bitmap->SetPixelFormat(pf8bit);
  bitmap->SetWidth(5);
  bitmap->SetHeight(3);
  static_cast<std::uint8_t*>(bitmap->ScanLine(2))[4] = 200;

  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteComponent(holder.get());
  // The class name as a short string leads the picture's data.
  const std::string bytes(static_cast<const char*>(stream->Memory()), std::size_t(stream->Size()));
  EXPECT_NE(bytes.find("Picture.Data"), std::string::npos);
  // The leading byte 7 is the length of the name "TBitmap".
  EXPECT_NE(bytes.find("\x07TBitmap"), std::string::npos);

  stream->SetPosition(0);
  TOwned<TPictureHolder> read = NewOwned<TPictureHolder>(nullptr);
  stream->ReadComponent(read.get());
  ASSERT_TRUE(Is<TBitmap>(read->Picture()->Graphic()));
  TBitmap* copy = read->Picture()->Bitmap();
  EXPECT_EQ(copy->Width(), 5);
  EXPECT_EQ(copy->Height(), 3);
  EXPECT_EQ(copy->PixelFormat(), pf8bit);
  EXPECT_EQ(static_cast<std::uint8_t*>(copy->ScanLine(2))[4], 200);
  EXPECT_TRUE(copy->Equals(bitmap));

  // An empty picture writes no data.
  TOwned<TPictureHolder> empty = NewOwned<TPictureHolder>(nullptr);
  TOwned<TMemoryStream> emptyStream = NewOwned<TMemoryStream>();
  emptyStream->WriteComponent(empty.get());
  const std::string emptyBytes(static_cast<const char*>(emptyStream->Memory()), std::size_t(emptyStream->Size()));
  EXPECT_EQ(emptyBytes.find("Data"), std::string::npos);

  // A graphic class the program does not know is refused, not read as an
  // empty picture.
  std::string unknown = bytes;
  // The replacement is as long as the original, 8 bytes with its length byte, so the lengths
  // stored elsewhere in the stream still hold and the class name is the only thing wrong.
  unknown.replace(unknown.find("\x07TBitmap"), 8, "\x07TBitmaX");
  TOwned<TStringStream> unknownStream = NewOwned<TStringStream>(unknown);
  TOwned<TPictureHolder> refused = NewOwned<TPictureHolder>(nullptr);
  try {
    unknownStream->ReadComponent(refused.get());
    ADD_FAILURE() << "read";
  } catch (const EReadError& e) {
    EXPECT_NE(e.Message.find("Picture.Data: Unknown picture class TBitmaX"), std::string::npos) << e.Message;
  }
}

// Records notifications in one shared list, so the tests can check their order across the
// different sources and not just their number.
class TCanvasLog : public TObject {
  QK_CLASS(TCanvasLog, TObject)
public:
  TCanvasLog() = default;
  std::vector<std::string> Events;
  void Changing(TObject*) { Events.push_back("changing"); }
  void Changed(TObject*) { Events.push_back("changed"); }
  void BitmapChanged(TObject*) { Events.push_back("bitmap"); }

protected:
  ~TCanvasLog() override = default;
};

TEST_F(GraphicsTest, DrawingOnABitmapCanvasSetsItsPixels) {
  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetWidth(4);
  bitmap->SetHeight(4);
  TCanvas* canvas = bitmap->Canvas();
  canvas->Brush()->SetColor(clRed);
  canvas->FillRect(Rect(0, 0, 2, 2));
  EXPECT_EQ(canvas->Pixels(0, 0), clRed);
  EXPECT_EQ(canvas->Pixels(1, 1), clRed);
  EXPECT_EQ(canvas->Pixels(2, 2), clBlack) << "the right and bottom edges stay out";
  const auto* top = static_cast<const std::uint8_t*>(bitmap->ScanLine(0));
  EXPECT_EQ(top[0], 0);
  EXPECT_EQ(top[2], 255) << "blue, green, red in memory";

  // A system colour is resolved when the pixel is set, so reading it back gives plain RGB and not
  // the clBtnFace constant.
  canvas->SetPixels(3, 3, clBtnFace);
  EXPECT_EQ(canvas->Pixels(3, 3), TColor(RGB(192, 192, 192)));
  // A changed brush is taken anew.
  canvas->Brush()->SetColor(clBlue);
  canvas->FillRect(Rect(2, 0, 4, 1));
  EXPECT_EQ(canvas->Pixels(3, 0), clBlue);
  EXPECT_GT(canvas->TextWidth("W"), 0);
  EXPECT_GT(canvas->TextHeight("W"), 0);
  EXPECT_EQ(canvas->ClipRect(), Rect(0, 0, 4, 4));

  // Drawn onto another bitmap, stretched to twice its size.
  TOwned<TBitmap> large = NewOwned<TBitmap>();
  large->SetPixelFormat(pf24bit);
  large->SetWidth(8);
  large->SetHeight(8);
  // Each target pixel comes from half its coordinates: (3, 3) from the red (1, 1), (7, 7) from the
  // grey (3, 3), and (6, 0) from the blue (3, 0).
  large->Canvas()->StretchDraw(Rect(0, 0, 8, 8), bitmap.get());
  EXPECT_EQ(large->Canvas()->Pixels(3, 3), clRed);
  EXPECT_EQ(large->Canvas()->Pixels(7, 7), TColor(RGB(192, 192, 192)));
  EXPECT_EQ(large->Canvas()->Pixels(6, 0), clBlue);
}

TEST_F(GraphicsTest, EveryDrawingCallIsBracketedByChangingAndChanged) {
  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->SetWidth(2);
  bitmap->SetHeight(2);
  TOwned<TCanvasLog> log = NewOwned<TCanvasLog>();
  // Attached after the size is set, so the log does not pick up events from the resizing.
  bitmap->SetOnChange(Method<&TCanvasLog::BitmapChanged>(log.get()));
  TCanvas* canvas = bitmap->Canvas();
  canvas->SetOnChanging(Method<&TCanvasLog::Changing>(log.get()));
  // Takes the place of the handler through which the bitmap hears of drawing on its canvas. That
  // is why no "bitmap" entry is expected in the list below.
  canvas->SetOnChange(Method<&TCanvasLog::Changed>(log.get()));
  canvas->FillRect(Rect(0, 0, 1, 1));
  // Measuring text and reading a pixel change nothing, so these two calls must not add events. The
  // expected list has just two pairs, one for FillRect and one for SetPixels.
  canvas->TextWidth("read only");
  canvas->Pixels(0, 0);
  canvas->SetPixels(1, 1, clWhite);
  EXPECT_EQ(log->Events, (std::vector<std::string>{"changing", "changed", "changing", "changed"}));

  // The bitmap's own canvas tells the bitmap when left to it.
  log->Events.clear();
  TOwned<TBitmap> other = NewOwned<TBitmap>();
  other->SetWidth(1);
  other->SetHeight(1);
  other->SetOnChange(Method<&TCanvasLog::BitmapChanged>(log.get()));
  other->Canvas()->SetPixels(0, 0, clWhite);
  EXPECT_EQ(log->Events, std::vector<std::string>{"bitmap"});
}

TEST_F(GraphicsTest, ACanvasWithoutADeviceContextCannotDraw) {
  TOwned<TCanvas> canvas = NewOwned<TCanvas>();
  EXPECT_THROW(canvas->FillRect(Rect(0, 0, 1, 1)), EInvalidOperation);
}

// Adds 1 to the counter when its handle is freed and 10 when it is destroyed, so one number tells
// how often each happened. The counter belongs to the test and must outlive the image.
class TCountedImage : public TSharedImage {
  QK_CLASS(TCountedImage, TSharedImage)
public:
  explicit TCountedImage(int* freed) : FFreed(freed) {}

protected:
  ~TCountedImage() override { *FFreed += 10; }
  void FreeHandle() override { *FFreed += 1; }

private:
  int* FFreed;
};

TEST_F(GraphicsTest, ASharedImageGoesWithItsLastReference) {
  int freed = 0;
  // Created without an owning pointer, because the last Release destroys the object. A new image
  // has no references yet: two calls of Reference bring the count to 2. After the second Release
  // the pointer must not be used.
  TCountedImage* image = New<TCountedImage>(&freed);
  image->Reference();
  image->Reference();
  EXPECT_EQ(image->RefCount(), 2);
  image->Release();
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(image->RefCount(), 1);
  image->Release();
  EXPECT_EQ(freed, 11) << "the handle freed, then the image";
}

TEST_F(GraphicsTest, SystemColoursFollowTheClassicScheme) {
  struct {
    TColor Color;
    COLORREF Rgb;
  } cases[] = {{clBtnFace, RGB(192, 192, 192)}, {clWindow, RGB(255, 255, 255)}, {clWindowText, 0},
               {clHighlight, RGB(0, 0, 128)},   {clBtnShadow, RGB(128, 128, 128)}, {clInfoBk, RGB(255, 255, 225)},
               {clRed, RGB(255, 0, 0)},         {clNone, 0}};
  for (const auto& c : cases) EXPECT_EQ(ColorToRGB(c.Color), c.Rgb) << ColorToString(c.Color);

  TOwned<TFont> font = NewOwned<TFont>();
  EXPECT_EQ(font->Name(), "MS Sans Serif");
  EXPECT_EQ(font->Size(), 8);
  // A negative height measures the characters without internal leading. At 96 pixels per inch, 8
  // points are 8 * 96 / 72 = 10.67, rounded to 11, and 12 points are exactly 16.
  EXPECT_EQ(font->Height(), -11);
  font->SetSize(12);
  EXPECT_EQ(font->Height(), -16);
}

}  // namespace

// A control's canvas paints into its window, and what it painted is what the
// host shows.
#include "platform/host/headless/HeadlessHost.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"

namespace {

class TPaintedPanel : public TCustomControl {
  QK_CLASS(TPaintedPanel, TCustomControl)
public:
  using TCustomControl::TCustomControl;

protected:
  ~TPaintedPanel() override = default;
  void Paint() override {
    Canvas()->Brush()->SetColor(clRed);
    // Coordinates are relative to the panel. With the panel at (20, 10) in the form, the rectangle
    // covers x from 20 to 29 and y from 10 to 14 of the form's picture.
    Canvas()->FillRect(Rect(0, 0, 10, 5));
  }
};

// Has no window of its own, unlike the panel, so its canvas must draw into the parent's window,
// shifted to the control's position.
class TPaintedMark : public TGraphicControl {
  QK_CLASS(TPaintedMark, TGraphicControl)
public:
  using TGraphicControl::TGraphicControl;

protected:
  ~TPaintedMark() override = default;
  void Paint() override { Canvas()->SetPixels(0, 0, clBlue); }
};

TEST(CanvasOnScreen, ControlsPaintIntoTheirWindowsPicture) {
  // This test stands outside the fixture and so has to choose the host and the clock itself.
  UseHost("headless");
  UseVirtualClock();
  TUnitScope units({&FormsUnit});
  // The form is owned by Application, and it owns the panel and the mark in turn, so the test
  // deletes none of them.
  TForm* form = New<TForm>(Application, CreateNew);
  form->SetCaption("Painted");
  form->SetBounds(0, 0, 100, 60);
  TPaintedPanel* panel = New<TPaintedPanel>(form);
  panel->SetBounds(20, 10, 30, 20);
  panel->SetParent(form);
  TPaintedMark* mark = New<TPaintedMark>(form);
  mark->SetBounds(70, 40, 5, 5);
  mark->SetParent(form);
  form->Show();
  // Painting is done by messages, so the queue has to be run before the host has a finished
  // picture to look at.
  Application->ProcessMessages();

  const THeadlessHost::TWindowState* shown = nullptr;
  for (THostWindow window : HeadlessHost().Windows()) {
    // Picks the window by its title, as the host may list others besides the form.
    if (HeadlessHost().Window(window)->Info.Title == "Painted") shown = HeadlessHost().Window(window);
  }
  ASSERT_NE(shown, nullptr);
  ASSERT_GT(shown->Presents, 0);
  // Pixels are stored row by row as 0xRRGGBB. Red is therefore 0xFF0000 here, whereas in a
  // COLORREF it is 0x0000FF.
  auto at = [&](int x, int y) { return shown->Pixels[std::size_t(y * shown->Width + x)]; };
  EXPECT_EQ(at(20, 10), 0xFF0000u);  // the panel's top left, in the form's picture
  EXPECT_EQ(at(29, 14), 0xFF0000u);
  EXPECT_NE(at(30, 14), 0xFF0000u);  // the rectangle's right edge lies outside
  EXPECT_EQ(at(70, 40), 0x0000FFu);  // the graphic control, drawn by its parent
}

}  // namespace
