/*
 * Tests the bitmap class TDIB by painting small pictures of known colours, doing one thing to them
 * and reading the pixels back as colours. Paint builds an image from rows of colours, ColorAt
 * turns a stored pixel back into a colour, and ExpectPicture compares the two, so a test need not
 * know how a bit count stores its pixels. Saved and Load carry a picture through a memory stream,
 * and the tests change the bytes between them to make damaged files. The fixture starts DIBUnit
 * before each test and ends it afterwards. Reading a pixel expands a compressed image, so checks
 * of the compressed state have to come before the picture is compared.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/DIB.h"
#include "foundation/DIBControls.h"
#include "foundation/QKConsts.h"
#include "platform/host/Host.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Lists.h"
#include "platform/win32/BitmapCodec.h"
#include "platform/win32/Clock.h"
#include "platform/win32/GlobalMemory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Channels are int rather than BYTE, so the sums and squares the tests compute from them cannot
// wrap. The defaulted comparison serves both std::find in Paint and EXPECT_EQ in ExpectPicture.
struct TColor3 {
  int R, G, B;
  friend bool operator==(const TColor3&, const TColor3&) = default;
};

// GoogleTest finds this operator and prints a colour that differs as (255,0,0) instead of as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const TColor3& c) {
  return os << "(" << c.R << "," << c.G << "," << c.B << ")";
}

const TColor3 kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255},
    kYellow{255, 255, 0}, kCyan{0, 255, 255}, kMagenta{255, 0, 255};

// The colour of a pixel, through the table or the layout of the image.
TColor3 ColorAt(TDIB* dib, int x, int y) {
  const std::uint32_t v = dib->GetPixel(x, y);
  // What a pixel value means depends on the bit count: an index up to 8 bits, a fixed byte order
  // at 24 bits, and a layout that can vary at 16 and 32 bits.
  switch (dib->BitCount()) {
    case 1:
    case 4:
    case 8: {
      const RGBQUAD& q = dib->ColorTable()[v];
      return {q.rgbRed, q.rgbGreen, q.rgbBlue};
    }
    case 24:
      // At 24 bits red is the low byte of the value. The value 0x102030 gives red 0x30, green 0x20
      // and blue 0x10.
      return {int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF)};
    default: {
      BYTE r, g, b;
      pfGetRGB(dib->NowPixelFormat(), v, r, g, b);
      return {r, g, b};
    }
  }
}

// Makes a bitmap of the bit count (16 bits in the layout given) whose rows
// hold the colours; up to 8 bits the colours are the colour table.
void Paint(TDIB* dib, int bitCount, const std::vector<std::vector<TColor3>>& rows,
           TDIBPixelFormat layout = MakeDIBPixelFormat(8, 8, 8)) {
  std::vector<TColor3> table;
  // The distinct colours are gathered in order of first appearance, so kColors gets black at index
  // 0, white at 1, red at 2 and magenta at 7. The rows must not hold more colours than the bit
  // count can index: two at 1 bit, sixteen at 4 bits.
  if (bitCount <= 8) {
    for (const auto& row : rows) {
      for (const TColor3& c : row) {
        if (std::find(table.begin(), table.end(), c) == table.end()) table.push_back(c);
      }
    }
    for (std::size_t i = 0; i < table.size(); ++i) dib->ColorTable()[i] = RGBQuad(BYTE(table[i].R), BYTE(table[i].G), BYTE(table[i].B));
  }
  // The layout has to be set before the bit count. A 16-bit image is made in the layout that
  // stands at that moment, and a 5-6-5 layout would make a change to 24 bits raise an exception.
  dib->SetPixelFormat(layout);
  dib->SetSize(int(rows[0].size()), int(rows.size()), bitCount);
  for (int y = 0; y < int(rows.size()); ++y) {
    for (int x = 0; x < int(rows[0].size()); ++x) {
      const TColor3 c = rows[y][x];
      std::uint32_t v;
      if (bitCount <= 8) {
        // The search cannot fail, because the table was gathered from these same rows; the
        // distance from its start is the pixel's index.
        v = std::uint32_t(std::find(table.begin(), table.end(), c) - table.begin());
      } else if (bitCount == 24) {
        // Packs the channels in the order that ColorAt unpacks at 24 bits, with red lowest: (255,
        // 0, 0) becomes 0x0000FF.
        v = std::uint32_t(c.R | c.G << 8 | c.B << 16);
      } else {
        v = pfRGB(dib->NowPixelFormat(), BYTE(c.R), BYTE(c.G), BYTE(c.B));
      }
      dib->SetPixel(x, y, v);
    }
  }
}

// Every channel is either 0 or 255, so the colours survive each bit count from 4 upwards exactly
// and can be compared without tolerance. The second row is the first one reversed, so a picture
// that is upside down or mirrored does not match.
const std::vector<std::vector<TColor3>> kColors = {
    {kBlack, kWhite, kRed, kGreen, kBlue, kYellow, kCyan, kMagenta},
    {kMagenta, kCyan, kYellow, kBlue, kGreen, kRed, kWhite, kBlack},
};
// The two colours a 1-bit image can hold. Black comes first and so gets index 0, which makes the
// top row the bits 01100010 and the bottom row 11001001. One row fills exactly one byte.
const std::vector<std::vector<TColor3>> kBlackWhite = {
    {kBlack, kWhite, kWhite, kBlack, kBlack, kBlack, kWhite, kBlack},
    {kWhite, kWhite, kBlack, kBlack, kWhite, kBlack, kBlack, kWhite},
};

// A graphic of another class: 3 x 2 pixels, a red square in the top-left
// corner and nothing drawn elsewhere.
class TSquares : public TGraphic {
  QK_CLASS(TSquares, TGraphic)
public:
  TSquares() = default;
  // The size is fixed by GetWidth and GetHeight, and the stream and clipboard methods do nothing,
  // since the test only needs the graphic to be drawn.
  void SetWidth(std::int32_t) override {}
  void SetHeight(std::int32_t) override {}
  void LoadFromStream(TStream*) override {}
  void SaveToStream(TStream*) override {}
  void LoadFromClipboardFormat(WORD, HGLOBAL, HPALETTE) override {}
  void SaveToClipboardFormat(WORD&, HGLOBAL&, HPALETTE&) override {}

protected:
  ~TSquares() override = default;
  void Draw(TCanvas* canvas, const TRect& rect) override {
    // Only the top-left pixel is painted. The other five show whatever the receiving canvas held
    // before, which lets the test see that TDIB::Assign draws onto black.
    canvas->Brush()->SetColor(clRed);
    canvas->FillRect(Rect(rect.Left, rect.Top, rect.Left + 1, rect.Top + 1));
  }
  bool GetEmpty() override { return false; }
  std::int32_t GetWidth() override { return 3; }
  std::int32_t GetHeight() override { return 2; }
};

// Every kind of bitmap a file can hold.
struct TFileKind {
  int BitCount;
  TDIBPixelFormat Layout;
  bool Compressed;

  // One bit has room for two table entries, so the eight colours of kColors would not fit there.
  const std::vector<std::vector<TColor3>>& Rows() const { return BitCount == 1 ? kBlackWhite : kColors; }
  TOwned<TDIB> Make() const {
    TOwned<TDIB> dib = NewOwned<TDIB>();
    Paint(dib.get(), BitCount, Rows(), Layout);
    // Compression comes last, after the pixels are written, and nothing here reads them
    // afterwards, since a read would expand the image again.
    if (Compressed) dib->Compress();
    return dib;
  }
};
// Compressed kinds appear only at 4 and 8 bits, because Compress leaves other bit counts as they
// are. Sixteen bits appears twice, since its two layouts must be told apart when a file is read.
const TFileKind kFileKinds[] = {
    {1, MakeDIBPixelFormat(8, 8, 8), false},  {4, MakeDIBPixelFormat(8, 8, 8), false},
    {4, MakeDIBPixelFormat(8, 8, 8), true},   {8, MakeDIBPixelFormat(8, 8, 8), false},
    {8, MakeDIBPixelFormat(8, 8, 8), true},   {16, MakeDIBPixelFormat(5, 5, 5), false},
    {16, MakeDIBPixelFormat(5, 6, 5), false}, {24, MakeDIBPixelFormat(8, 8, 8), false},
    {32, MakeDIBPixelFormat(8, 8, 8), false}};

// Fixture that runs each test with the bitmap unit started. Its static helpers keep no state, so a
// test may use them on as many bitmaps as it likes.
class DIBBitmap : public ::testing::Test {
protected:
  void SetUp() override {
    // The headless host and the virtual clock are chosen before the unit starts, so that the tests
    // depend on neither a display nor real time.
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&DIBUnit});
  }
  void TearDown() override { FUnits.reset(); }

  // Copies the bytes out before the stream is freed. A bitmap that writes nothing gives an empty
  // vector, which a test relies on for the empty bitmap.
  static std::vector<std::uint8_t> Saved(TDIB* dib) {
    TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
    dib->SaveToStream(stream.get());
    auto* p = static_cast<const std::uint8_t*>(stream->Memory());
    return {p, p + stream->Size()};
  }
  static void Load(TDIB* dib, const std::vector<std::uint8_t>& bytes) {
    TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
    stream->WriteBuffer(bytes.data(), std::int32_t(bytes.size()));
    // Writing leaves the position at the end, where the bitmap would find an empty stream and keep
    // its old picture without an error.
    stream->SetPosition(0);
    dib->LoadFromStream(stream.get());
  }
  static void ExpectPicture(TDIB* dib, const std::vector<std::vector<TColor3>>& rows) {
    // A failed ASSERT leaves only this helper, not the test that called it. That is enough to keep
    // the loops below from indexing rows that do not exist when the size is wrong.
    ASSERT_EQ(dib->Height(), int(rows.size()));
    ASSERT_EQ(dib->Width(), int(rows[0].size()));
    for (int y = 0; y < dib->Height(); ++y) {
      for (int x = 0; x < dib->Width(); ++x) EXPECT_EQ(ColorAt(dib, x, y), rows[y][x]) << x << "," << y;
    }
  }

  // Optional, so that a test can end the unit halfway through and start it again.
  std::optional<TUnitScope> FUnits;
};

// Sharing and copy on write

TEST_F(DIBBitmap, AssignmentSharesTheImageUntilAWrite) {
  TOwned<TDIB> a = NewOwned<TDIB>(), b = NewOwned<TDIB>();
  Paint(a.get(), 8, kColors);
  b->Assign(a.get());
  EXPECT_EQ(a->PBitsReadOnly(), b->PBitsReadOnly()) << "assignment shares";
  const std::uint8_t* handedOut = a->ScanLineReadOnly(0);
  // At 8 bits one byte is one pixel, so byte 2 is the index of the pixel at x = 2. That pixel is
  // red, the third colour Paint met, and so the value is 2.
  const std::uint8_t before = handedOut[2];

  // This first write makes b take a copy of its own, while a keeps the image that both held.
  b->SetPixel(2, 0, 7);
  EXPECT_NE(a->PBitsReadOnly(), b->PBitsReadOnly());
  EXPECT_EQ(b->GetPixel(2, 0), 7u);
  EXPECT_EQ(a->GetPixel(2, 0), before) << "the other keeps its picture";

  // A write to the first one now: the pointer handed out before it is not
  // written through, since the image it points to is the one b gave up... a
  // holds it alone, so a writes in place; c takes a share first.
  TOwned<TDIB> c = NewOwned<TDIB>();
  c->Assign(a.get());
  const std::uint8_t* shared = a->ScanLineReadOnly(0);
  // Asking for a writable row makes a copy for a first, because c holds the same image. The
  // pointer in shared still points into the old image, which stays alive only because c holds it;
  // without c it could not be read below.
  a->ScanLine(0)[2] = 9;
  EXPECT_EQ(shared[2], before) << "a pointer into the shared image is not written through";
  EXPECT_EQ(c->GetPixel(2, 0), before);
  EXPECT_EQ(a->GetPixel(2, 0), 9u);
  ExpectPicture(c.get(), kColors);
}

TEST_F(DIBBitmap, EveryWritingPathCopiesASharedImage) {
  struct {
    const char* Name;
    // Each entry is one way to change a bitmap, written as a lambda without captures so that it
    // converts to a plain function pointer. The byte entries flip with XOR 0xFF, which changes the
    // byte whatever it held; a stored value could happen to be there already.
    void (*Write)(TDIB*);
  } writes[] = {
      {"PBits", [](TDIB* d) { d->PBits()[0] ^= 0xFF; }},
      {"TopPBits", [](TDIB* d) { d->TopPBits()[0] ^= 0xFF; }},
      {"ScanLine", [](TDIB* d) { d->ScanLine(1)[0] ^= 0xFF; }},
      {"SetPixel", [](TDIB* d) { d->SetPixel(0, 0, 3); }},
      {"Canvas", [](TDIB* d) { d->Canvas()->SetPixels(0, 0, clWhite); }},
      {"Canvas fill", [](TDIB* d) {
         d->Canvas()->Brush()->SetColor(clRed);
         d->Canvas()->FillRect(Rect(0, 0, 8, 2));
       }},
      {"UpdatePalette", [](TDIB* d) {
         // Changing an entry of the table is one step and UpdatePalette, which applies it, is
         // another. Pixels of index 0 in b must still come out black.
         d->ColorTable()[0] = RGBQuad(1, 2, 3);
         d->UpdatePalette();
       }},
      {"Negative", [](TDIB* d) { d->Negative(); }},
  };
  for (const auto& w : writes) {
    TOwned<TDIB> a = NewOwned<TDIB>(), b = NewOwned<TDIB>();
    Paint(a.get(), 8, kColors);
    a->Canvas();  // a DIB section, so that canvas drawing reaches the shared pixels
    b->Assign(a.get());
    w.Write(a.get());
    // The write went to a, but b is the one inspected: a path that forgot to copy would show its
    // change here. The pointers are compared as well, since they prove the images were separated.
    ExpectPicture(b.get(), kColors);
    EXPECT_NE(a->PBitsReadOnly(), b->PBitsReadOnly()) << w.Name;
    SCOPED_TRACE(w.Name);
  }
}

TEST_F(DIBBitmap, CanvasDrawingFollowsTheImageItIsGiven) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  Paint(dib.get(), 24, kColors);
  // Asking for the canvas turns the memory image into a DIB section, and the pointer is kept to
  // the end of the test. Each later drawing call through it has to reach the image the bitmap
  // holds at that time, not the one it was obtained for.
  TCanvas* canvas = dib->Canvas();
  EXPECT_NE(dib->Handle(), nullptr) << "the canvas needs a DIB section";
  // A memory image in its place: the same canvas draws into the new picture.
  dib->FreeHandle();
  EXPECT_EQ(dib->Handle(), nullptr);
  TOwned<TDIB> other = NewOwned<TDIB>();
  Paint(other.get(), 24, kBlackWhite);
  Load(dib.get(), Saved(other.get()));
  EXPECT_EQ(dib->Handle(), nullptr) << "read as the image it replaces was held";
  // FreeHandle put the image back into memory and Load replaced it there. Drawing needs a device
  // context, so this call makes a DIB section again, which the handle check below confirms.
  canvas->SetPixels(1, 0, clRed);
  EXPECT_NE(dib->Handle(), nullptr);
  EXPECT_EQ(ColorAt(dib.get(), 1, 0), kRed);
  EXPECT_EQ(ColorAt(dib.get(), 2, 0), kWhite);
  canvas->Brush()->SetColor(clBlue);
  // The right and bottom edges of a filled rectangle are excluded, so (0, 1, 2, 2) covers just the
  // pixels (0, 1) and (1, 1), and (2, 1) keeps its black.
  canvas->FillRect(Rect(0, 1, 2, 2));
  EXPECT_EQ(ColorAt(dib.get(), 0, 1), kBlue);
  EXPECT_EQ(ColorAt(dib.get(), 1, 1), kBlue);
  EXPECT_EQ(ColorAt(dib.get(), 2, 1), kBlack);
  // Reading, too, asks the canvas for a device context again.
  dib->FreeHandle();
  EXPECT_EQ(canvas->Pixels(1, 0), TColor(0x0000FF));
  Load(dib.get(), Saved(other.get()));
  EXPECT_NE(dib->Handle(), nullptr) << "a DIB section is read as one";
  ExpectPicture(dib.get(), kBlackWhite);
}

// Size, bit count and pixels

TEST_F(DIBBitmap, SizeAndBitCountSetters) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  EXPECT_TRUE(dib->Empty());
  // An empty bitmap given a bit count becomes 1 x 1, since sizes of 0 are raised to 1. In the same
  // way SetHeight(5) on the emptied bitmap below gives a width of 1 and keeps the 8 bits.
  dib->SetBitCount(8);
  EXPECT_EQ((std::vector<int>{dib->Width(), dib->Height(), dib->BitCount()}), (std::vector<int>{1, 1, 8}));
  dib->SetWidth(0);
  EXPECT_TRUE(dib->Empty());
  dib->SetHeight(5);
  EXPECT_EQ((std::vector<int>{dib->Width(), dib->Height(), dib->BitCount()}), (std::vector<int>{1, 5, 8}));
  dib->SetWidth(3);
  dib->SetBitCount(24);
  // Three pixels of 24 bits take 9 bytes, rounded up to a multiple of four, which gives 12 a row
  // and 12 * 5 = 60 in all.
  EXPECT_EQ((std::vector<int>{dib->Width(), dib->Height(), dib->BitCount(), dib->WidthBytes()}),
            (std::vector<int>{3, 5, 24, 12}));
  // The bottom row is stored first, so going one row down the picture means going 12 bytes back in
  // memory.
  EXPECT_EQ(dib->NextLine(), -12);
  EXPECT_EQ(dib->Size(), 60);
  const std::uint8_t* bits = dib->PBitsReadOnly();
  dib->SetSize(3, 5, 24);
  EXPECT_EQ(dib->PBitsReadOnly(), bits) << "the same size, bit count and layout change nothing";
  dib->SetHeight(-1);
  EXPECT_TRUE(dib->Empty());
}

TEST_F(DIBBitmap, ASixteenBitLayoutMustBeChangedBeforeOtherBitCounts) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  Paint(dib.get(), 16, kColors, MakeDIBPixelFormat(5, 6, 5));
  EXPECT_EQ(dib->PixelFormat(), MakeDIBPixelFormat(5, 6, 5));
  try {
    dib->SetBitCount(24);
    FAIL() << "no error";
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message, "PixelFormat in invalid");
  }
  // The refused change must leave bit count, layout and pixels as they were. The retry below works
  // because the layout is set back to 8-8-8 before the bit count is changed.
  EXPECT_EQ(dib->BitCount(), 16);
  ExpectPicture(dib.get(), kColors);
  dib->SetPixelFormat(MakeDIBPixelFormat(8, 8, 8));
  dib->SetBitCount(24);
  ExpectPicture(dib.get(), kColors);
}

TEST_F(DIBBitmap, ScanLinesCountFromTheTopAndAreChecked) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->SetSize(4, 3, 8);
  EXPECT_EQ(dib->ScanLine(0), dib->TopPBits());
  EXPECT_EQ(dib->ScanLine(2), dib->PBits()) << "the bottom row is stored first";
  // The two values just outside the valid range 0 to 2 of a bitmap three rows high.
  for (int y : {-1, 3}) {
    try {
      dib->ScanLineReadOnly(y);
      FAIL() << y;
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_EQ(e.Message, "Index of the scanning line exceeded the range. (" + std::to_string(y) + ")");
    }
  }
  EXPECT_THROW(dib->ScanLine(3), EInvalidGraphicOperation);
}

TEST_F(DIBBitmap, PixelsOfEveryBitCount) {
  struct {
    // Pixels fill a byte from its high end. At 1 bit x = 9 is the second pixel of byte 1, hence
    // 0x40. At 4 bits x = 5 is the low half of byte 2 and x = 4 the high half, so 0x1A loses its
    // upper digit and is stored as 0x0A. Wider values are stored low byte first: 0x12345 is cut to
    // 0x2345 and lands as 0x45, 0x23.
    int BitCount, X;
    std::uint32_t Value;
    std::vector<std::uint8_t> Row;  // the first bytes of the row afterwards
  } cases[] = {
      {1, 9, 1, {0, 0x40}},
      {1, 0, 3, {0x80}},  // only bit 0 counts
      {4, 5, 0x1A, {0, 0, 0x0A}},
      {4, 4, 7, {0, 0, 0x70}},
      {8, 2, 0x1FF, {0, 0, 0xFF}},
      {16, 1, 0x12345, {0, 0, 0x45, 0x23}},
      {24, 1, 0x302010, {0, 0, 0, 0x30, 0x20, 0x10}},
      {32, 1, 0x89ABCDEF, {0, 0, 0, 0, 0xEF, 0xCD, 0xAB, 0x89}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.BitCount);
    TOwned<TDIB> dib = NewOwned<TDIB>();
    if (c.BitCount == 16) dib->SetPixelFormat(MakeDIBPixelFormat(5, 5, 5));
    dib->SetSize(16, 2, c.BitCount);
    // Cleared here, so that the comparisons below do not depend on what a new image contains.
    std::memset(dib->PBits(), 0, std::size_t(dib->Size()));
    dib->SetPixel(c.X, 1, c.Value);
    const std::uint8_t* row = dib->ScanLineReadOnly(1);
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + c.Row.size()), c.Row);
    // Shifting a 32-bit value by 32 is undefined in C++, so 32 bits needs its own case. At 4 bits
    // the mask is 0xF, and 0x1A reads back as 0x0A.
    const std::uint32_t mask = c.BitCount == 32 ? 0xFFFFFFFFu : (1u << c.BitCount) - 1;
    EXPECT_EQ(dib->GetPixel(c.X, 1), c.Value & mask);
    EXPECT_EQ(dib->GetPixel(c.X, 0), 0u);
    // Outside: nothing written, 0 read.
    dib->SetPixel(-1, 0, 1);
    dib->SetPixel(16, 0, 1);
    dib->SetPixel(0, 2, 1);
    EXPECT_EQ(dib->GetPixel(16, 1), 0u);
    EXPECT_EQ(dib->GetPixel(0, -1), 0u);
    const std::uint8_t* top = dib->ScanLineReadOnly(0);
    // The whole row is checked, padding included. At 1 bit sixteen pixels take 2 of the row's 4
    // bytes, so a write at x = 16 that was let through would show up in the third byte.
    EXPECT_TRUE(std::all_of(top, top + dib->WidthBytes(), [](std::uint8_t b) { return b == 0; }));
  }
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->SetSize(1, 1, 24);
  std::memcpy(dib->PBits(), "\x10\x20\x30", 3);
  EXPECT_EQ(dib->GetPixel(0, 0), 0x102030u) << "red, stored last, comes out low";
}

// Conversions between bit counts

TEST_F(DIBBitmap, ConversionsBetweenEveryPairOfBitCounts) {
  struct TKind {
    int BitCount;
    TDIBPixelFormat Layout;
  };
  const TKind kinds[] = {{1, MakeDIBPixelFormat(8, 8, 8)},  {4, MakeDIBPixelFormat(8, 8, 8)},
                         {8, MakeDIBPixelFormat(8, 8, 8)},  {16, MakeDIBPixelFormat(5, 5, 5)},
                         {16, MakeDIBPixelFormat(5, 6, 5)}, {24, MakeDIBPixelFormat(8, 8, 8)},
                         {32, MakeDIBPixelFormat(8, 8, 8)}};
  // The nearest of black and white, by squared distance.
  auto blackOrWhite = [](TColor3 c) {
    const int toBlack = c.R * c.R + c.G * c.G + c.B * c.B;
    const int toWhite = (255 - c.R) * (255 - c.R) + (255 - c.G) * (255 - c.G) + (255 - c.B) * (255 - c.B);
    // A tie goes to black. Red is 65025 from black and 130050 from white and becomes black; yellow
    // has these distances the other way round and becomes white.
    return toWhite < toBlack ? kWhite : kBlack;
  };
  for (const TKind& from : kinds) {
    for (const TKind& to : kinds) {
      SCOPED_TRACE(std::to_string(from.BitCount) + " bits (" + std::to_string(from.Layout.GreenBits) + ") to " +
                   std::to_string(to.BitCount) + " (" + std::to_string(to.Layout.GreenBits) + ")");
      const auto& source = from.BitCount == 1 ? kBlackWhite : kColors;
      TOwned<TDIB> dib = NewOwned<TDIB>();
      Paint(dib.get(), from.BitCount, source, from.Layout);
      TOwned<TDIB> original = NewOwned<TDIB>();
      // Shares the image and keeps it as it was, with its own colour table, while dib is converted
      // below.
      original->Assign(dib.get());
      // The layout goes first, since it decides what SetBitCount makes. Coming from 16 bits it
      // also has to be back at 8-8-8 before another bit count is accepted, and between the two
      // 16-bit kinds it is the only thing that changes.
      dib->SetPixelFormat(to.Layout);
      dib->SetBitCount(to.BitCount);
      ASSERT_EQ(dib->BitCount(), to.BitCount);
      EXPECT_EQ(dib->NowPixelFormat(), to.Layout);
      // Only a conversion to 1 bit loses colour here, because channels of 0 and 255 exist exactly
      // in every other format.
      auto expected = source;
      if (to.BitCount == 1) {
        for (auto& row : expected) {
          for (TColor3& c : row) c = blackOrWhite(c);
        }
      }
      ExpectPicture(dib.get(), expected);
      // Between table formats the indices and the table are carried over when the target has at
      // least as many entries. Going from 4 to 8 bits keeps them; going from 8 to 4 maps the
      // colours to a fixed table instead.
      const bool indicesKept = from.BitCount <= 8 && to.BitCount <= 8 && to.BitCount >= from.BitCount;
      if (indicesKept) {
        for (int x = 0; x < 8; ++x) EXPECT_EQ(dib->GetPixel(x, 1), original->GetPixel(x, 1));
        // A table entry takes 4 bytes and there are 2 to the power of the bit count, so 4 << 4
        // compares 64 bytes for a 4-bit source. Entries the wider target has beyond that are not
        // compared.
        EXPECT_EQ(std::memcmp(dib->ColorTable().data(), original->ColorTable().data(), 4 << from.BitCount), 0);
      } else if (to.BitCount <= 8) {
        // The fixed tables: black and white; 1-2-1; 3-3-2.
        const TRGBQuads& t = dib->ColorTable();
        auto rgb = [&](int i) { return TColor3{t[i].rgbRed, t[i].rgbGreen, t[i].rgbBlue}; };
        EXPECT_EQ(rgb(0), kBlack);
        if (to.BitCount == 1) {
          EXPECT_EQ(rgb(1), kWhite);
        }
        if (to.BitCount == 4) {
          // The index holds red in bit 3, green in bits 2 and 1 and blue in bit 0. Index 2 is
          // therefore green step 1 of 3, which is 85.
          EXPECT_EQ(rgb(8), kRed);
          EXPECT_EQ(rgb(2), (TColor3{0, 85, 0}));
          EXPECT_EQ(rgb(15), kWhite);
        }
        if (to.BitCount == 8) {
          // The index holds red in its top three bits, then green in three and blue in two. Index
          // 0x24 is 001 001 00, red and green at step 1 of 7, and 001 repeated across eight bits
          // gives 36.
          EXPECT_EQ(rgb(0xE0), kRed);
          EXPECT_EQ(rgb(0x03), kBlue);
          EXPECT_EQ(rgb(0x24), (TColor3{36, 36, 0}));
          EXPECT_EQ(rgb(255), kWhite);
        }
      }
    }
  }
}

TEST_F(DIBBitmap, WideningToSixteenBitsKeepsTheTopBitsOfEachChannel) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  Paint(dib.get(), 24, {{TColor3{0x84, 0x46, 0x21}}});
  dib->SetPixelFormat(MakeDIBPixelFormat(5, 6, 5));
  dib->SetBitCount(16);
  // The channels are cut to 0x84 >> 3 = 16, 0x46 >> 2 = 17 and 0x21 >> 3 = 4, packed as 0x8224. On
  // the way back only green differs from the start, 69 instead of 70.
  EXPECT_EQ(dib->GetPixel(0, 0), pfRGB(MakeDIBPixelFormat(5, 6, 5), 0x84, 0x46, 0x21));
  dib->SetPixelFormat(MakeDIBPixelFormat(8, 8, 8));
  dib->SetBitCount(32);
  // 5 and 6 bits widened by repeating their top bits: 10000 -> 10000100,
  // 010001 -> 01000101, 00100 -> 00100001.
  EXPECT_EQ(ColorAt(dib.get(), 0, 0), (TColor3{132, 69, 33}));
}

TEST_F(DIBBitmap, ANewLayoutRedrawsThePicture) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  Paint(dib.get(), 16, kColors, MakeDIBPixelFormat(5, 5, 5));
  dib->SetNowPixelFormat(MakeDIBPixelFormat(5, 6, 5));
  EXPECT_EQ(dib->NowPixelFormat(), MakeDIBPixelFormat(5, 6, 5));
  // Red at full strength is 0x7C00 in 5-5-5 and 0xF800 in 5-6-5, so the pixels were converted and
  // not merely read under the new layout.
  EXPECT_EQ(dib->GetPixel(2, 0), 0xF800u);
  ExpectPicture(dib.get(), kColors);
}

// Compression

TEST_F(DIBBitmap, CompressedImagesReadAsTheirExpansion) {
  for (int bitCount : {4, 8}) {
    TOwned<TDIB> dib = NewOwned<TDIB>();
    // Long runs of a single colour make sure that the compressed form is smaller. The lone red
    // pixel breaks a run in the middle, so a decoder that loses its place shows it in the pixel
    // after.
    std::vector<std::vector<TColor3>> rows(6, std::vector<TColor3>(40, kBlue));
    rows[2][5] = kRed;
    rows[4].assign(40, kYellow);
    Paint(dib.get(), bitCount, rows);
    const int plainSize = dib->Size();
    dib->Compress();
    EXPECT_LT(dib->Size(), plainSize);
    EXPECT_EQ(dib->BitmapInfo()->bmiHeader.biCompression, DWORD(bitCount == 8 ? BI_RLE8 : BI_RLE4));
    // Drawn while compressed, then read (which expands it).
    TOwned<TBitmap> target = NewOwned<TBitmap>();
    target->SetPixelFormat(pf24bit);
    target->SetWidth(40);
    target->SetHeight(6);
    target->Canvas()->Draw(0, 0, dib.get());
    EXPECT_EQ(target->Canvas()->Pixels(5, 2), TColor(0x0000FF));
    EXPECT_EQ(target->Canvas()->Pixels(6, 2), TColor(0xFF0000));
    ExpectPicture(dib.get(), rows);
    // ExpectPicture has just read the pixels, which replaced the compressed data by the full rows,
    // so the size is back to 240 bytes at 8 bits or 120 at 4 bits.
    EXPECT_EQ(dib->Size(), plainSize);
  }
  TOwned<TDIB> dib = NewOwned<TDIB>();
  Paint(dib.get(), 24, kColors);
  dib->Compress();
  EXPECT_EQ(dib->BitmapInfo()->bmiHeader.biCompression, DWORD(BI_RGB)) << "only 4 and 8 bits compress";
}

TEST_F(DIBBitmap, ReadOnlyRowsOfACompressedImageAreItsPrivateExpansion) {
  struct {
    const char* Name;
    // Three ways to get a read-only row. In an image of two rows PBitsReadOnly points to row 1
    // from the top, because the bottom row is stored first.
    const std::uint8_t* (*Row)(TDIB*);
    int Y;  // the row from the top that the pointer gives
  } accessors[] = {
      {"PBitsReadOnly", [](TDIB* d) { return d->PBitsReadOnly(); }, 1},
      {"TopPBitsReadOnly", [](TDIB* d) { return d->TopPBitsReadOnly(); }, 0},
      {"ScanLineReadOnly", [](TDIB* d) { return d->ScanLineReadOnly(1); }, 1},
  };
  for (int bitCount : {4, 8}) {
    TOwned<TDIB> plain = NewOwned<TDIB>();
    Paint(plain.get(), bitCount, kColors);
    for (const auto& a : accessors) {
      SCOPED_TRACE(std::string(a.Name) + ", " + std::to_string(bitCount) + " bits");
      TOwned<TDIB> dib = NewOwned<TDIB>(), sharer = NewOwned<TDIB>();
      Paint(dib.get(), bitCount, kColors);
      dib->Compress();
      // Shared after Compress, so both bitmaps hold the same compressed image when one of them is
      // read.
      sharer->Assign(dib.get());
      const std::uint8_t* row = a.Row(dib.get());
      EXPECT_EQ(dib->BitmapInfo()->bmiHeader.biCompression, DWORD(BI_RGB));
      EXPECT_EQ(sharer->BitmapInfo()->bmiHeader.biCompression, DWORD(bitCount == 8 ? BI_RLE8 : BI_RLE4))
          << "the image it shared stays compressed";
      const std::uint8_t* expected = plain->ScanLineReadOnly(a.Y);
      EXPECT_EQ(Bytes(row, row + dib->WidthBytes()), Bytes(expected, expected + plain->WidthBytes()));
    }
  }
}

TEST_F(DIBBitmap, ImagesTooLargeToExpandAgainStayUncompressed) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->SetSize(16385, 16384, 8);  // one row of 16388 bytes past the limit
  // A row of 16385 pixels is padded to 16388 bytes, which makes 16388 * 16384 = 268500992 bytes.
  // The assertion stops the test if the limit is ever raised above that, since the checks below
  // would then mean nothing.
  ASSERT_GT(std::int64_t(dib->Size()), qk_bitmap::kMaxRLEImageBytes);
  dib->Compress();
  EXPECT_EQ(dib->BitmapInfo()->bmiHeader.biCompression, DWORD(BI_RGB));
  // Compress refused without an error, and the last row of the image can still be reached.
  EXPECT_NE(dib->ScanLineReadOnly(16383), nullptr);
}

// Drawing

TEST_F(DIBBitmap, DrawsFromMemoryAndFromADIBSection) {
  for (bool section : {false, true}) {
    for (int bitCount : {1, 4, 8, 16, 24, 32}) {
      SCOPED_TRACE(std::to_string(bitCount) + (section ? " section" : " memory"));
      TOwned<TDIB> dib = NewOwned<TDIB>();
      const auto& rows = bitCount == 1 ? kBlackWhite : kColors;
      Paint(dib.get(), bitCount, rows, bitCount == 16 ? MakeDIBPixelFormat(5, 6, 5) : MakeDIBPixelFormat(8, 8, 8));
      // Called only for its effect: asking for the canvas moves the image into a DIB section.
      if (section) dib->Canvas();
      EXPECT_EQ(dib->Handle() != nullptr, section);
      TOwned<TBitmap> target = NewOwned<TBitmap>();
      target->SetPixelFormat(pf24bit);
      target->SetWidth(16);
      target->SetHeight(4);
      target->Canvas()->StretchDraw(Rect(0, 0, 16, 4), dib.get());  // twice the size
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 16; ++x) {
          // At twice the size each source pixel covers a 2 x 2 block, so target (5, 3) shows
          // source (2, 1).
          const TColor3 c = rows[y / 2][x / 2];
          EXPECT_EQ(target->Canvas()->Pixels(x, y), TColor(c.R | c.G << 8 | c.B << 16)) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(DIBBitmap, EqualColourTablesShareOnePalette) {
  TOwned<TDIB> a = NewOwned<TDIB>(), b = NewOwned<TDIB>();
  Paint(a.get(), 8, kColors);
  Paint(b.get(), 8, kColors);
  ASSERT_NE(a->Palette(), nullptr);
  // Handles are compared, not colours: two bitmaps with equal tables get the very same palette
  // object.
  EXPECT_EQ(a->Palette(), b->Palette());
  TOwned<TDIB> truecolour = NewOwned<TDIB>();
  Paint(truecolour.get(), 24, kColors);
  EXPECT_EQ(truecolour->Palette(), nullptr);

  // SetPalette takes the entries and the palette.
  std::vector<std::uint8_t> block(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
  auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = 2;
  logical->palPalEntry[0] = PALETTEENTRY{10, 20, 30, 0};
  logical->palPalEntry[1] = PALETTEENTRY{40, 50, 60, 0};
  HPALETTE palette = CreatePalette(logical);
  // The bitmap takes over the palette, copies its entries into the colour table and deletes it.
  // The caller must not use or delete the handle afterwards.
  a->SetPalette(palette);
  EXPECT_EQ(GetObjectType(palette), 0u) << "the bitmap deleted it";
  EXPECT_EQ(ColorAt(a.get(), 0, 0), (TColor3{10, 20, 30}));
  EXPECT_EQ(ColorAt(a.get(), 1, 0), (TColor3{40, 50, 60}));
  EXPECT_TRUE(a->PaletteModified());
  EXPECT_NE(a->Palette(), b->Palette());
  // Both bitmaps had the same palette until now, so this checks that the new colours of a did not
  // reach b.
  ExpectPicture(b.get(), kColors);
}

// Streams, files, the clipboard and form files

TEST_F(DIBBitmap, FilesRoundTripEveryKind) {
  for (const TFileKind& kind : kFileKinds) {
    SCOPED_TRACE(std::to_string(kind.BitCount) + (kind.Compressed ? " RLE" : ""));
    const auto& rows = kind.Rows();
    TOwned<TDIB> dib = kind.Make();
    const std::vector<std::uint8_t> file = Saved(dib.get());
    // The file header: signature, file size, pixel offset right after the information.
    ASSERT_GE(file.size(), 14u + 40u);
    // Copies the four bytes instead of casting the pointer, because the fields at offsets 2 and 10
    // are not aligned to four.
    auto dword = [&](std::size_t at) {
      DWORD v;
      std::memcpy(&v, file.data() + at, 4);
      return v;
    };
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(dword(2), file.size());
    EXPECT_EQ(dword(10), DWORD(14 + dib->BitmapInfoSize()));
    EXPECT_EQ(dword(14), 40u);

    TOwned<TDIB> read = NewOwned<TDIB>();
    Load(read.get(), file);
    EXPECT_EQ(read->BitCount(), kind.BitCount);
    EXPECT_EQ(read->NowPixelFormat(), kind.Layout);
    // A new bitmap holds no DIB section, and reading keeps the kind of storage the bitmap had
    // before.
    EXPECT_EQ(read->Handle(), nullptr) << "a memory image";
    ExpectPicture(read.get(), rows);
  }
}

TEST_F(DIBBitmap, StreamsThatAreNotBitmapsLeaveThePicture) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  Paint(dib.get(), 8, kColors);
  // An empty stream is not an error: the call returns and the picture stays.
  Load(dib.get(), {});
  ExpectPicture(dib.get(), kColors);
  std::vector<std::uint8_t> file = Saved(dib.get());
  struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
  } bad[] = {
      {"short header", std::vector<std::uint8_t>(file.begin(), file.begin() + 13)},
      {"signature", [&] {
         auto b = std::vector<std::uint8_t>(file.begin(), file.begin() + 14);
         b[0] = 'X';
         return b;
       }()},
      {"information cut off", std::vector<std::uint8_t>(file.begin(), file.begin() + 16)},
      {"header size", [&] {
         auto b = file;
         // The information header gives its own size here. Files are written with 40, and 108 is
         // refused even though all the bytes of the file are present.
         b[14] = 108;
         return b;
       }()},
      {"pixels cut off", std::vector<std::uint8_t>(file.begin(), file.end() - 1)},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.Name);
    // The exception's class is left open, since a stream that ends early and contents that are
    // wrong need not raise the same one. What counts in each case is that the old picture
    // survives.
    EXPECT_ANY_THROW(Load(dib.get(), c.Bytes));
    ExpectPicture(dib.get(), kColors);
  }
  try {
    // Entry 1 is the wrong signature. The loop has already shown that it raises, so here only the
    // message is of interest.
    Load(dib.get(), bad[1].Bytes);
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message, "DIB is invalid");
  }
  TOwned<TDIB> empty = NewOwned<TDIB>();
  EXPECT_TRUE(Saved(empty.get()).empty()) << "an empty bitmap writes nothing";
}

TEST_F(DIBBitmap, ThePixelOffsetOfAFileIsHonouredWhenItLiesFurtherOn) {
  TOwned<TDIB> source = NewOwned<TDIB>();
  Paint(source.get(), 8, kColors);
  const Bytes file = Saved(source.get());
  const std::size_t pixels = 14 + std::size_t(source->BitmapInfoSize());
  // A file with a gap of 6 bytes before its pixels, and an offset that says so.
  Bytes gapped = file;
  // The gap is filled with 0xEE, an index the picture does not use, so reading from the wrong
  // place cannot give the right colours.
  gapped.insert(gapped.begin() + std::ptrdiff_t(pixels), 6, 0xEE);
  PutLE<DWORD>(&gapped[10], DWORD(pixels + 6));
  PutLE<DWORD>(&gapped[2], DWORD(gapped.size()));
  struct {
    const char* What;
    Bytes File;
    DWORD Offset;
  } cases[] = {
      {"after a gap", gapped, DWORD(pixels + 6)},
      {"right after the table", file, DWORD(pixels)},
      {"inside the table: the pixels follow the table", file, 20},
      {"no offset", file, 0},
      {"past the end: the pixels follow the table", file, DWORD(file.size())},
      {"where the pixels do not fit", file, DWORD(pixels + 1)},
  };
  // An offset is followed only if it lies at or after the end of the table and all the pixels fit
  // behind it. At one byte too far the last pixel byte would be missing, so the pixels are taken
  // from right after the table instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes bytes = c.File;
    PutLE<DWORD>(&bytes[10], c.Offset);
    TOwned<TDIB> dib = NewOwned<TDIB>();
    Load(dib.get(), bytes);
    ExpectPicture(dib.get(), kColors);
  }
  // A whole file inside a larger stream: the offset counts from the file's start.
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteBuffer("prefix", 6);
  stream->WriteBuffer(gapped.data(), std::int32_t(gapped.size()));
  // The file starts at position 6. Counted from the start of the stream instead, its pixel offset
  // would land 6 bytes early, at the beginning of the gap.
  stream->SetPosition(6);
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->LoadFromStream(stream.get());
  ExpectPicture(dib.get(), kColors);
}

// Bitmap files with hostile headers, 64 bytes each: file header, information
// header, one colour and six bytes of data.
Bytes HostileFile(std::int32_t width, std::int32_t height, DWORD compression, DWORD imageSize) {
  // The parts are the 14-byte file header, the 40-byte information header, 4 bytes of colour table
  // and 6 of data, so the pixels start at byte 58. The fields written below are the sizes, the
  // planes, the bit count of 8, the compression, the image size and the number of colours used,
  // which is 1.
  Bytes file(14 + 40 + 4 + 6, 0);
  file[0] = 'B';
  file[1] = 'M';
  PutLE<DWORD>(&file[2], DWORD(file.size()));
  PutLE<DWORD>(&file[10], 14 + 40 + 4);
  PutLE<DWORD>(&file[14], 40);
  PutLE<std::int32_t>(&file[18], width);
  PutLE<std::int32_t>(&file[22], height);
  PutLE<WORD>(&file[26], 1);
  PutLE<WORD>(&file[28], 8);
  PutLE<DWORD>(&file[30], compression);
  PutLE<DWORD>(&file[34], imageSize);
  PutLE<DWORD>(&file[46], 1);
  const std::uint8_t data[6] = {255, 1, 0, 0, 0, 1};
  std::copy(std::begin(data), std::end(data), file.end() - 6);
  return file;
}

struct THostileFile {
  const char* What;
  // The complete file. The test with form files cuts off the first 14 bytes where a property
  // stores no file header.
  Bytes File;
};
// Each entry has one size that cannot be true. The lowest height has no positive counterpart in 32
// bits. 48000 * 48000 is 2304000000 bytes, more than a signed 32-bit number holds. 30000 * 30000
// is 900000000, which does fit, but the file has only 64 bytes.
const THostileFile kHostileFiles[] = {
    {"the lowest height", HostileFile(2, INT32_MIN, BI_RGB, 0)},
    {"RLE of no bytes", HostileFile(5, 1, BI_RLE8, 0)},
    {"RLE of 2.3 GiB", HostileFile(48000, 48000, BI_RLE8, 6)},
    {"RLE data past the file", HostileFile(5, 1, BI_RLE8, 0x7FFFFFFF)},
    {"rows past the file", HostileFile(30000, 30000, BI_RGB, 0)},
};

TEST_F(DIBBitmap, HostileFilesAreRefusedAndLeaveThePicture) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  Paint(dib.get(), 8, kColors);
  for (const THostileFile& c : kHostileFiles) {
    SCOPED_TRACE(c.What);
    try {
      Load(dib.get(), c.File);
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
      // Only EInvalidGraphic is caught, so a header that led to a failed allocation or another
      // error would fail the test.
      EXPECT_EQ(e.Message, "DIB is invalid");
    }
    ExpectPicture(dib.get(), kColors);
    EXPECT_FALSE(dib->Empty());
  }
  // The same header with its image size set reads as a 5 x 1 RLE image.
  TOwned<TDIB> read = NewOwned<TDIB>();
  Load(read.get(), HostileFile(5, 1, BI_RLE8, 6));
  EXPECT_EQ(read->Width(), 5);
  // The 6 bytes are the compressed data. This has to be checked before GetPixel below, which
  // expands the image to one row of 8 bytes.
  EXPECT_EQ(read->Size(), 6);
  EXPECT_EQ(read->GetPixel(4, 0), 1u);
}

// A component whose form file holds a picture: a read-only property, which
// reading fills in place.
class TPictureOwner : public TComponent {
  QK_CLASS(TPictureOwner, TComponent)
  QK_PUBLISHED
public:
  using TComponent::TComponent;
  // Hands out the picture itself, with no setter: the form reader follows the path Picture.Data
  // and fills the object that is already there.
  TPicture* Picture() const noexcept { return FPicture.get(); }

protected:
  ~TPictureOwner() override = default;

private:
  TOwned<TPicture> FPicture = NewOwned<TPicture>();
};

const TPublished& TPictureOwner::Published() noexcept {
  // The property is found by this name, so it must match the path the form text uses.
  static constexpr TPropInfo properties[] = {Prop<&TPictureOwner::Picture>("Picture")};
  static constexpr TPublished published{properties};
  return published;
}

// A component of one binary property, read from its text form.
void ReadForm(const char* className, const char* property, const Bytes& value) {
  // Builds the text of a form with a single object, each byte of the value as two hexadecimal
  // digits: 0x4D becomes 4D.
  std::string text = std::string("object A: ") + className + "\n  " + property + " = {\n";
  for (std::uint8_t b : value) {
    text += "0123456789ABCDEF"[b >> 4];
    text += "0123456789ABCDEF"[b & 15];
  }
  text += "}\nend\n";
  TOwned<TStringStream> source = NewOwned<TStringStream>(text);
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(source.get(), binary.get());
  binary->SetPosition(0);
  // A component that was read is freed at once. For the damaged files ReadComponent raises, and
  // the exception passes on to the caller.
  Free(binary->ReadComponent(nullptr));
}

TEST_F(DIBBitmap, HostileFilesInFormFilesAreRefusedAsInvalid) {
  // The reader creates components by class name, so both classes must be registered before a form
  // is read. They are taken out again at the end, so that other tests do not find them.
  RegisterClasses({ClassOf<TQKDIB>(), ClassOf<TPictureOwner>()});
  for (const THostileFile& c : kHostileFiles) {
    // The Data forms store a bitmap without its 14-byte file header, starting at the information
    // header.
    const Bytes data(c.File.begin() + 14, c.File.end());
    // The picture's data: the graphic's class name as a short string first.
    Bytes picture(5 + data.size());
    // A length byte of 4 and the four letters, 5 bytes without the closing zero. The escape ends
    // before the T, which is no hexadecimal digit.
    std::memcpy(picture.data(), "\x04TDIB", 5);
    std::copy(data.begin(), data.end(), picture.begin() + 5);
    struct {
      const char* Class;
      const char* Property;
      const Bytes& Value;
    } forms[] = {
        {"TQKDIB", "DIB.DIB", c.File},
        {"TQKDIB", "DIB.Data", data},
        {"TPictureOwner", "Picture.Data", picture},
    };
    for (const auto& f : forms) {
      try {
        ReadForm(f.Class, f.Property, f.Value);
        ADD_FAILURE() << c.What << " in " << f.Property << ": no error";
      } catch (const Exception& e) {
        // The reader names the property before the bitmap's own message.
        EXPECT_EQ(e.Message, std::string("Error reading A.") + f.Property + ": DIB is invalid") << c.What;
      }
    }
  }
  UnRegisterClass(ClassOf<TQKDIB>());
  UnRegisterClass(ClassOf<TPictureOwner>());
}

#if defined(QK_IDENTIFY) || defined(QK_CONVERT)
// Runs a command and gives its output.
std::string Output(const std::string& command) {
  std::string out;
  // If the command cannot be started the answer is the empty text.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

TEST_F(DIBBitmap, WrittenFilesOpenInAnotherImageReader) {
  // The process number keeps test runs that happen at the same time out of each other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("dibtest" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const TFileKind& kind : kFileKinds) {
    SCOPED_TRACE(std::to_string(kind.BitCount) + (kind.Compressed ? " RLE" : ""));
    TOwned<TDIB> dib = kind.Make();
    // The name carries only the bit count, so a later kind of the same bit count overwrites the
    // file. That does no harm, as each file is examined before the next is written.
    const std::string file = (dir / ("image" + std::to_string(kind.BitCount) + ".bmp")).string();
    dib->SaveToFile(file);
    // Size, then the colours of two pixels of the top row and one of the bottom row.
    const std::string answer =
        Output(std::string(QK_IDENTIFY) + " -format '%w %h %[pixel:p{1,0}] %[pixel:p{2,0}] %[pixel:p{0,1}]' '" + file +
            "' 2>&1");
    // The pixels asked for are (1, 0), (2, 0) and (0, 1). In kBlackWhite all three are white; in
    // kColors they are white, red and magenta, which also shows that the rows are not upside down.
    const std::string expected = kind.BitCount == 1 ? "8 2 srgb(255,255,255) srgb(255,255,255) srgb(255,255,255)"
                                                    : "8 2 srgb(255,255,255) srgb(255,0,0) srgb(255,0,255)";
    EXPECT_EQ(answer, expected);
  }
  std::filesystem::remove_all(dir);
}
#endif

#ifdef QK_CONVERT
TEST_F(DIBBitmap, ReadsFilesOfAnotherWriter) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("dibforeign" + std::to_string(getpid()) + ".bmp");
  struct {
    const char* Options;
    int BitCount;
    DWORD Compression;
    TColor3 Background, Point;
  } kinds[] = {
      {"xc:red -fill blue -draw 'point 1,0' -type truecolor", 24, BI_RGB, kRed, kBlue},
      {"xc:red -fill blue -draw 'point 1,0' -type palette", 1, BI_RGB, kRed, kBlue},
      {"xc:white -fill black -draw 'point 1,0' -type bilevel", 1, BI_RGB, kWhite, kBlack},
      {"xc:red -fill blue -draw 'point 1,0' -fill lime -draw 'point 2,2' -fill yellow -draw 'point 3,2'"
       " -type palette -compress RLE",
       8, BI_RLE8, kRed, kBlue},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.Options);
    // Error output is joined to the answer, so any complaint from the converter stops the test
    // before a file is read.
    ASSERT_EQ(Output(std::string(QK_CONVERT) + " -size 5x3 " + kind.Options + " 'BMP3:" + file.string() + "' 2>&1"),
              "");
    TOwned<TDIB> dib = NewOwned<TDIB>();
    dib->LoadFromFile(file.string());
    EXPECT_EQ(dib->BitCount(), kind.BitCount);
    // Checked before the pixels, since ColorAt would expand the compressed image and turn this
    // into BI_RGB.
    EXPECT_EQ(dib->BitmapInfo()->bmiHeader.biCompression, kind.Compression);
    EXPECT_EQ(dib->Width(), 5);
    EXPECT_EQ(dib->Height(), 3);
    EXPECT_EQ(ColorAt(dib.get(), 0, 0), kind.Background);
    EXPECT_EQ(ColorAt(dib.get(), 1, 0), kind.Point);
    EXPECT_EQ(ColorAt(dib.get(), 4, 2), kind.Background);
  }
  std::filesystem::remove(file);
}
#endif

TEST_F(DIBBitmap, PicturesOfTheDIBExtensionAndFormat) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("dibpicture" + std::to_string(getpid()) + ".dib");
  TOwned<TDIB> dib = NewOwned<TDIB>();
  Paint(dib.get(), 4, kColors);
  dib->SaveToFile(file.string());
  TOwned<TPicture> picture = NewOwned<TPicture>();
  // The picture chooses its graphic class by the extension .dib, which is registered while DIBUnit
  // runs.
  picture->LoadFromFile(file.string());
  std::filesystem::remove(file);
  ASSERT_NE(Is<TDIB>(picture->Graphic()), false);
  ExpectPicture(static_cast<TDIB*>(picture->Graphic()), kColors);

  // The clipboard form: the bitmap information and pixels in a global block.
  WORD format = 0;
  HGLOBAL block = nullptr;
  // Starts as a value that is not null, so that the check below proves the call set it.
  HPALETTE palette = reinterpret_cast<HPALETTE>(1);
  dib->SaveToClipboardFormat(format, block, palette);
  EXPECT_EQ(format, CF_DIB);
  EXPECT_EQ(palette, nullptr);
  ASSERT_NE(block, nullptr);
  // The block holds the bitmap information and the pixels, without a file header.
  EXPECT_EQ(GlobalSize(block), SIZE_T(dib->BitmapInfoSize() + dib->Size()));
  picture->LoadFromClipboardFormat(CF_DIB, block, nullptr);
  ASSERT_TRUE(Is<TDIB>(picture->Graphic())) << "CF_DIB is the bitmap's while its unit runs";
  ExpectPicture(static_cast<TDIB*>(picture->Graphic()), kColors);
  TOwned<TDIB> pasted = NewOwned<TDIB>();
  pasted->LoadFromClipboardFormat(CF_DIB, block, nullptr);
  ExpectPicture(pasted.get(), kColors);
  // The block still belongs to the test: both loads only read from it, so it is freed once, after
  // the last of them.
  GlobalFree(block);

  FUnits.reset();
  TOwned<TPicture> after = NewOwned<TPicture>();
  // No file of this name is needed, as the extension is unknown once the unit has ended.
  EXPECT_THROW(after->LoadFromFile("x.dib"), EInvalidGraphic) << "unregistered at the unit's end";
  // Started again, so that the bitmaps and pictures still held by this test are destroyed while
  // the unit runs.
  FUnits.emplace(std::initializer_list<const TUnit*>{&DIBUnit});
}

TEST_F(DIBBitmap, AssignsFrameworkBitmapsOfEveryFormat) {
  struct {
    TPixelFormat Format;
    int BitCount;
    TDIBPixelFormat Layout;
  } formats[] = {{pf1bit, 1, MakeDIBPixelFormat(8, 8, 8)},   {pf4bit, 4, MakeDIBPixelFormat(8, 8, 8)},
                 {pf8bit, 8, MakeDIBPixelFormat(8, 8, 8)},   {pf15bit, 16, MakeDIBPixelFormat(5, 5, 5)},
                 {pf16bit, 16, MakeDIBPixelFormat(5, 6, 5)}, {pf24bit, 24, MakeDIBPixelFormat(8, 8, 8)},
                 {pf32bit, 32, MakeDIBPixelFormat(8, 8, 8)}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.BitCount);
    TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
    bitmap->SetPixelFormat(f.Format);
    bitmap->SetWidth(8);
    bitmap->SetHeight(2);
    const auto& rows = f.BitCount == 1 ? kBlackWhite : kColors;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 8; ++x) {
        const TColor3 c = rows[y][x];
        bitmap->Canvas()->SetPixels(x, y, TColor(c.R | c.G << 8 | c.B << 16));
      }
    }
    TOwned<TDIB> dib = NewOwned<TDIB>();
    dib->Assign(bitmap.get());
    EXPECT_EQ(dib->BitCount(), f.BitCount);
    // The layout has to follow the format as well: pf15bit and pf16bit both give 16 bits, but
    // 5-5-5 for one and 5-6-5 for the other.
    EXPECT_EQ(dib->NowPixelFormat(), f.Layout);
    ExpectPicture(dib.get(), rows);
  }
  TOwned<TDIB> dib = NewOwned<TDIB>();
  Paint(dib.get(), 8, kColors);
  TOwned<TBitmap> empty = NewOwned<TBitmap>();
  // The target already holds a picture, so this shows that it is dropped and not kept.
  dib->Assign(empty.get());
  EXPECT_TRUE(dib->Empty()) << "an empty bitmap gives an empty one";
}

TEST_F(DIBBitmap, AssignsPicturesAndOtherGraphics) {
  TOwned<TDIB> source = NewOwned<TDIB>();
  Paint(source.get(), 24, kColors);
  TOwned<TPicture> picture = NewOwned<TPicture>();
  picture->SetGraphic(source.get());
  TOwned<TDIB> dib = NewOwned<TDIB>();
  // Assigning a picture takes over the graphic inside it, and a picture without one empties the
  // bitmap.
  dib->Assign(picture.get());
  ExpectPicture(dib.get(), kColors);
  picture->SetGraphic(nullptr);
  dib->Assign(picture.get());
  EXPECT_TRUE(dib->Empty());

  // A graphic of another class is drawn into a 24-bit image.
  TOwned<TSquares> squares = NewOwned<TSquares>();
  dib->Assign(squares.get());
  EXPECT_EQ(dib->BitCount(), 24);
  // TSquares::Draw painted only the red pixel, so the black ones come from the image that was
  // prepared for the drawing.
  ExpectPicture(dib.get(), {{kRed, kBlack, kBlack}, {kBlack, kBlack, kBlack}});
  // An object that is neither a graphic nor a picture cannot be converted and raises, whereas nil
  // is accepted and empties the bitmap.
  EXPECT_THROW(dib->Assign(NewOwned<TStringList>().get()), EConvertError);
  dib->Assign(nullptr);
  EXPECT_TRUE(dib->Empty());
}

}  // namespace
