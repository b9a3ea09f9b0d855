// The picture editor, driven through its real events while it is shown
// modally as the form designer shows it: clicks, right clicks and keys
// injected into its window on the headless host, the open and save dialogs
// answered by script, and the process's clipboard.

#include "design/QKPictEdit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/vcl/tests/ModalSteps.h"
#include "platform/win32/Clock.h"
#include "platform/win32/GlobalMemory.h"

namespace {

using TEditor = TVantrelPictureEditForm;
using TStep = TModalSteps<TEditor>::TStep;
using Bytes = std::vector<std::uint8_t>;

// TDIB's SetPixel and GetPixel put red in the low byte at 24 bits, so the same red is 0x0000FF
// there.
constexpr std::uint32_t kRed = 0xFF0000;  // as PixelAt gives colours

// A graphic class of the test's own, read from a clipboard format that
// nothing else reads, whose block is a packed DIB.
constexpr WORD kTestClipFormat = 0xC123;
// Lets the tests tell "a class other than TDIB read the clipboard" from "the framework's bitmap
// read it", as the class name shows up in the dialog's label.
class TTestClipBitmap : public TBitmap {
  QK_CLASS(TTestClipBitmap, TBitmap)
public:
  TTestClipBitmap() = default;
  void LoadFromClipboardFormat(WORD, HGLOBAL data, HPALETTE palette) override {
    // The format it was registered for is dropped and CF_DIB passed on instead, because the block
    // has that layout and the base class knows it by that name.
    TBitmap::LoadFromClipboardFormat(CF_DIB, data, palette);
  }

protected:
  // Protected, so an instance cannot be a local variable or be deleted from outside; it is
  // released through the framework's own ways.
  ~TTestClipBitmap() override = default;
};

// Lowest byte first, as bitmap files have it: 0x4D42 becomes 42 4D, the letters "BM". Bits above
// the sixteenth are dropped.
void Put16(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 2; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// A Windows bitmap file around an information header of `headerSize`
// bytes (40, or 124 for the newest, which only the framework's bitmap
// reads), with a grey colour table for 8 bits and the pixel data as given.
Bytes BitmapFile(std::uint32_t headerSize, std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                 std::uint32_t compression, const Bytes& data) {
  // The table has one entry per possible pixel value up to 8 bits and none above. The pixel data
  // therefore starts at 14 + 40 + 1024 = 1078 for an 8-bit file with the short header, at 54 for a
  // 24-bit one and at 138 with the 124-byte header.
  const std::uint32_t colours = bitCount <= 8 ? 1u << bitCount : 0;
  const std::uint32_t offset = 14 + headerSize + colours * 4;
  Bytes b;
  Put16(b, 0x4D42);
  Put32(b, offset + std::uint32_t(data.size()));
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, headerSize);
  Put32(b, std::uint32_t(width));
  // A positive height means that the bottom row comes first, which is the order Rows24 describes.
  Put32(b, std::uint32_t(height));
  Put16(b, 1);
  Put16(b, bitCount);
  Put32(b, compression);
  // The size of the data as given. For RLE data it cannot be worked out from the width and height,
  // so the field has to be right.
  Put32(b, std::uint32_t(data.size()));
  // 38 bytes are written so far, 14 of the file header and 24 of the information header. Growing
  // to the full header fills the remaining 16, or 100 for the long header, with zeros before the
  // colour table follows.
  b.resize(14 + headerSize);  // resolution, colour counts and the newer fields: 0
  for (std::uint32_t i = 0; i < colours; ++i) {
    // Spreads the greys evenly from 0 to 255. With 256 colours entry i is simply grey i, with 16
    // the step is 17. This is reached only with at least two colours, so the divisor is not 0.
    const std::uint8_t g = std::uint8_t(i * 255 / (colours - 1));
    b.insert(b.end(), {g, g, g, 0});
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// 24-bit rows, bottom row first, of one colour given as red, green, blue.
Bytes Rows24(std::int32_t width, std::int32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Rows are padded to a multiple of 4 bytes: 6 pixels take 18 bytes and are stored in 20, so 4
  // rows make 80 bytes. The padding stays 0.
  const std::int32_t rowBytes = (width * 3 + 3) / 4 * 4;
  Bytes rows(std::size_t(rowBytes * height), 0);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      // All rows are alike, so their order does not show. Within a pixel the file has blue first
      // and red last.
      std::uint8_t* p = &rows[std::size_t(y * rowBytes + x * 3)];
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
  return rows;
}

// RLE8 data of `size` bytes for a 64x64 image of colour 200: a run and an
// end of row per row, the end of the image, and zeros after it.
Bytes RLE8Data(std::size_t size) {
  Bytes data;
  // A count and a value make a run, here 64 pixels of 200; 0, 0 ends the row and 0, 1 the image.
  // That is 64 * 4 + 2 = 258 bytes, and size must not be smaller, or the resize below would cut
  // the image off.
  for (int y = 0; y < 64; ++y) data.insert(data.end(), {64, 200, 0, 0});
  data.insert(data.end(), {0, 1});
  data.resize(size, 0);
  return data;
}

TOwned<TDIB> DIBOf(const Bytes& file) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteBuffer(file.data(), std::int32_t(file.size()));
  // Writing leaves the position at the end, where there is nothing to load, so it goes back to the
  // start first.
  stream->SetPosition(0);
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->LoadFromStream(stream.get());
  return dib;
}

// A zeroed bitmap of the size and bit count (16 bits in 5-6-5).
TOwned<TDIB> BlankDIB(std::int32_t width, std::int32_t height, std::int32_t bitCount) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  // The channel widths have to be set before SetSize creates the 16-bit image. 5 + 6 + 5 bits use
  // all sixteen, which gives the 65536 colours the label shows.
  if (bitCount == 16) dib->SetPixelFormat(MakeDIBPixelFormat(5, 6, 5));
  dib->SetSize(width, height, bitCount);
  // Clears the padding together with the pixels, so the whole buffer has known contents.
  std::memset(dib->PBits(), 0, std::size_t(dib->Size()));
  return dib;
}

// A 24-bit bitmap of one colour (red in the low byte, as SetPixel takes it).
TOwned<TDIB> FilledDIB(std::int32_t width, std::int32_t height, std::uint32_t colour) {
  TOwned<TDIB> dib = BlankDIB(width, height, 24);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) dib->SetPixel(x, y, colour);
  return dib;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  // The stream closes when the function returns, so the file is complete on disk before a dialog
  // opens it.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The dialog is made per Edit call, not per test, so one test can run it several times over
// different pictures. The clipboard, the queued file dialog answers and the files in Dir stay as
// they are between those runs and are cleaned up only around the test.
class PictEditTest : public HeadlessFormTest<TEditor> {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    FUnits.emplace({&QKPictEditUnit});
    Application->SetOnException(Method<&PictEditTest::ShowException>(this));
    // The clipboard belongs to the whole process, so an earlier test's contents could still be on
    // it.
    Clipboard()->Clear();
    // The process number in the name keeps test processes that run at the same time out of each
    // other's files.
    Dir = std::filesystem::temp_directory_path() / ("pictedit" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
  }
  // Queued actions and answers go first: left behind by a test that stopped early, they would
  // answer a dialog of the next one. The handler is bound to this fixture and must not outlive it.
  void TearDown() override {
    ClearModalActions();
    ClearFileDialogAnswers();
    Clipboard()->Clear();
    if (Application) Application->SetOnException(nullptr);
    FUnits.reset();
    std::filesystem::remove_all(Dir);
    UseRealClock();
  }

  void ShowException(TObject*, const std::exception& error) {
    // The framework's exceptions carry their text in Message; others have only what().
    const auto* e = dynamic_cast<const Exception*>(&error);
    Shown.push_back(e ? e->Message : error.what());
  }

  // Shows the dialog over a copy of the picture as the designer does and
  // runs the steps in its modal loop, the last of which closes it. The
  // dialog's Tag and its picture afterwards.
  struct TOutcome {
    // Neither of the values the dialog gives, 0 and 1, so an outcome that was never filled in can
    // be told apart.
    std::int32_t Tag = -1;
    bool Changed = false;
    // A picture of its own, as the dialog and its picture are freed before the caller looks at the
    // outcome.
    TOwned<TPicture> Picture = NewOwned<TPicture>();
  };
  TOutcome Edit(TGraphic* initial, bool dibClassOnly, const std::vector<TStep>& steps) {
    TOwned<TEditor> form(New<TEditor>(Application));
    FForm = form.get();
    // The picture and the flag are in place before the dialog is shown, so its labels and buttons
    // can follow them from the start. A null graphic stands for no picture.
    form->ViewBox->Picture()->Assign(initial);
    form->DIBClassOnly = dibClassOnly;
    FModal.ShowModal(*form, steps);
    TOutcome outcome;
    outcome.Tag = form->Tag();
    outcome.Changed = form->Changed;
    // Taken over while the form still exists. This is the picture as the dialog ended, also after
    // Cancel, so the Tag has to be read to know whether it counts.
    outcome.Picture->Assign(form->ViewBox->Picture());
    FForm = nullptr;
    return outcome;
  }
  // Looks at the dialog as it stands, then closes it with Cancel.
  TOutcome Look(TGraphic* initial, bool dibClassOnly, const TStep& look) {
    // The given step must leave the dialog open and without an open menu, since the click on
    // Cancel comes after it.
    return Edit(initial, dibClassOnly, {look, [this](TEditor& w) { ClickOn(w.CancelButton); }});
  }

  // A mouse event at a screen point, as the host delivers it to the dialog.
  void MouseAt(THostEvent::TKind kind, TPoint screen, int button = 1) {
    // Event positions count from the corner of the window with its frame, so the window's screen
    // origin is taken off the point. A point on an open menu is sent to the dialog in the same
    // way.
    THostEvent event{kind};
    event.Button = button;
    RECT window;
    GetWindowRect(FForm->Handle(), &window);
    event.X = screen.X - window.Left;
    event.Y = screen.Y - window.Top;
    Send(event, FForm);
  }
  void ClickAt(TPoint screen) {
    MouseAt(THostEvent::MouseDown, screen);
    MouseAt(THostEvent::MouseUp, screen);
  }
  // Opens the dialog's menu by a right click on the view's panel.
  void OpenMenu() {
    // The view begins 6 pixels inside the panel, so a click at (3, 3) reaches the panel itself
    // whatever picture is shown.
    const TPoint at = FForm->Panel1->ClientToScreen(Point(3, 3));
    MouseAt(THostEvent::MouseDown, at, 2);
    MouseAt(THostEvent::MouseUp, at, 2);
    ASSERT_NE(OpenMenuWindow(), nullptr) << "the menu did not open";
  }
  // The middle of an item on the deepest open menu: items are SM_CYMENU - 2
  // high, separators half SM_CYMENU, inside a 3-pixel edge.
  static TPoint ItemPoint(TMenuItem* item) {
    RECT r{};
    GetWindowRect(OpenMenuWindow(), &r);
    // Adds up the rows above the item; hidden items take no room. If SM_CYMENU is 20, rows are 18
    // and separators 10 high: for Compress, three items and a separator make 64, so the point is 3
    // + 64 + 8 = 75 pixels below the menu's top.
    std::int32_t top = r.Top + 3;
    // The menu measured must be the one that holds the item, so its submenu has to be open before
    // the call.
    TMenuItem* parent = item->Parent();
    for (std::int32_t i = 0; parent->Items(i) != item; ++i) {
      if (!parent->Items(i)->Visible()) continue;
      top += parent->Items(i)->IsLine() ? GetSystemMetrics(SM_CYMENU) / 2 : GetSystemMetrics(SM_CYMENU) - 2;
    }
    return Point(r.Left + 30, top + 8);
  }
  // Chooses the item from the menu as a user does: a right click, a hover
  // over its submenu's item when it is in one, a click.
  void Choose(TMenuItem* item) {
    OpenMenu();
    // Hovering over the parent opens the submenu, which is then the deepest open menu. Only after
    // that can ItemPoint measure the item itself. This covers submenus one level down, not deeper
    // ones.
    if (item->Parent() != FForm->PopupMenu1->Items()) {
      MouseAt(THostEvent::MouseMove, ItemPoint(item->Parent()));
    }
    ClickAt(ItemPoint(item));
    // A menu that is still open means that the click missed the item or found it disabled.
    EXPECT_EQ(OpenMenuWindow(), nullptr) << item->Name() << " did not run";
  }

  std::filesystem::path Dir;
  std::vector<std::string> Shown;

private:
  std::optional<TUnitScope> FUnits;
  TModalSteps<TEditor> FModal;
};

// The four texts are compared as one value, so a failed check prints them together. TLabels{} is
// four empty texts, the look of a dialog without a picture.
struct TLabels {
  std::string ClassName, Size, BitCount, BitSize;
  bool operator==(const TLabels&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TLabels& l) {
  return out << "[" << l.ClassName << "] [" << l.Size << "] [" << l.BitCount << "] [" << l.BitSize << "]";
}
// Reads the captions straight from the controls, so it tells what the dialog shows at the moment
// of the call.
TLabels Labels(TEditor& w) {
  return {w.ClassNameLabel->Caption(), w.SizeLabel->Caption(), w.BitCountLabel->Caption(),
          w.BitSizeLabel->Caption()};
}

// What is enabled and shown: Clear, Save, TDIB (enabled, visible), the
// "(None)" label, and the first-level menu items that need a picture.
struct TState {
  // Fills positionally in the constants and tables below, so the order of the fields matters.
  bool Clear, Save, ConvertEnabled, ConvertVisible, None, PictureItems;
  bool operator==(const TState&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TState& s) {
  return out << "Clear " << s.Clear << ", Save " << s.Save << ", TDIB " << s.ConvertEnabled << "/"
             << s.ConvertVisible << ", None " << s.None << ", items " << s.PictureItems;
}
TState State(TEditor& w) {
  TMenuItem* items = w.PopupMenu1->Items();
  // Both start out true and are narrowed item by item. If some items are enabled and others not,
  // both end up false and the check below reports it, so the single flag returned is enough for
  // the whole group.
  bool all = true, none = true;
  for (std::int32_t i = 0; i < items->Count(); ++i) {
    // Tag 0 marks the separators and Paste, which do not depend on there being a picture. Convert,
    // Greyscale, Negative, Compress, Decompress and Copy are left.
    if (items->Items(i)->Tag() == 0) continue;
    all = all && items->Items(i)->Enabled();
    none = none && !items->Items(i)->Enabled();
  }
  EXPECT_TRUE(all || none) << "the picture items differ";
  return {w.ClearButton->Enabled(), w.SaveButton->Enabled(), w.ConvertToDIB->Enabled(), w.ConvertToDIB->Visible(),
          w.NoneLabel->Visible(), all};
}

constexpr TState kNoPicture{false, false, false, true, true, false};
// The TDIB button is visible but disabled, as there is nothing to convert in a picture that is a
// TDIB already.
constexpr TState kDIBShown{true, true, false, true, false, true};
constexpr TState kOtherShown{true, true, true, true, false, true};

TEST_F(PictEditTest, TheFormFileMakesTheDialogWithItsControlsMenuAndHandlers) {
  Look(nullptr, false, [](TEditor& w) {
    EXPECT_EQ(w.Caption(), "Picture editor");
    EXPECT_EQ(w.BorderStyle(), bsDialog);
    EXPECT_EQ(w.Position(), poScreenCenter);
    EXPECT_EQ(w.ClientWidth(), 359);
    EXPECT_EQ(w.ClientHeight(), 305);
    EXPECT_EQ(w.PopupMenu(), w.PopupMenu1);
    EXPECT_EQ(w.ActiveControl(), w.CancelButton);
    EXPECT_TRUE(w.CancelButton->Focused());
    EXPECT_EQ(w.Panel1->BoundsRect(), Bounds(16, 16, 241, 241));
    EXPECT_EQ(w.Panel1->Color(), clWhite);
    EXPECT_EQ(w.ViewBox->Parent(), w.Panel1);
    EXPECT_EQ(w.ViewBox->BoundsRect(), Bounds(6, 6, 228, 228));
    EXPECT_TRUE(w.ViewBox->Center());
    EXPECT_TRUE(w.ViewBox->Stretch());
    EXPECT_EQ(w.Shape->Brush()->Style(), bsDiagCross);
    EXPECT_EQ(w.Shape->Brush()->Color(), clBlack);
    EXPECT_EQ(w.NoneLabel->Caption(), "(None)");
    EXPECT_TRUE(w.CancelButton->Cancel());
    EXPECT_TRUE(w.CancelButton->Default());
    struct {
      TButton* Button;
      const char* Caption;
    } buttons[] = {{w.LoadButton, "&Load..."}, {w.SaveButton, "&Save..."}, {w.ClearButton, "&Clear"},
                   {w.OKButton, "OK"},         {w.CancelButton, "Cancel"}, {w.ConvertToDIB, "TDIB"}};
    for (const auto& b : buttons) EXPECT_EQ(b.Button->Caption(), b.Caption);
    EXPECT_EQ(w.OpenDialog->DefaultExt(), "bmp");
    EXPECT_EQ(w.OpenDialog->Options(), (TOpenOptions{ofHideReadOnly, ofPathMustExist, ofFileMustExist}));
    EXPECT_EQ(w.SaveDialog->DefaultExt(), "bmp");
    EXPECT_EQ(w.SaveDialog->Options(), (TOpenOptions{ofOverwritePrompt, ofHideReadOnly, ofPathMustExist}));

    using F = TEditor;
    // One handler serves the four items of a submenu, and the Tag of an item carries its bit
    // count: 4 for "16 color", 24 for "24 bit color".
    const TNotifyEvent convert = Method<&F::geConvertColorClick>(&w), grey = Method<&F::geGreyscaleClick>(&w);
    struct {
      TMenuItem* Item;
      TMenuItem* Parent;
      const char* Caption;
      std::int32_t Tag;
      const char* ShortCut;
      TNotifyEvent OnClick;
    } items[] = {
        {w.geConvertColor, w.PopupMenu1->Items(), "&Convert color", 1, "", nullptr},
        {w.N15, w.geConvertColor, "2 color", 1, "", convert},
        {w.N41, w.geConvertColor, "16 color", 4, "", convert},
        {w.N21, w.geConvertColor, "256 color", 8, "", convert},
        {w.N22, w.geConvertColor, "24 bit color", 24, "", convert},
        {w.geGreyscale, w.PopupMenu1->Items(), "&Greyscale", 1, "", nullptr},
        {w.N11, w.geGreyscale, "2 color", 1, "", grey},
        {w.N12, w.geGreyscale, "16 color", 4, "", grey},
        {w.N13, w.geGreyscale, "256 color", 8, "", grey},
        {w.N14, w.geGreyscale, "24 bit color", 24, "", grey},
        {w.geNegative, w.PopupMenu1->Items(), "&Negative", 1, "", Method<&F::geNegativeClick>(&w)},
        {w.N1, w.PopupMenu1->Items(), "-", 0, "", nullptr},
        {w.geCompress, w.PopupMenu1->Items(), "&Compress", 1, "", Method<&F::geCompressClick>(&w)},
        {w.geDecompress, w.PopupMenu1->Items(), "&Decompress", 1, "", Method<&F::geDecompressClick>(&w)},
        {w.N3, w.PopupMenu1->Items(), "-", 0, "", nullptr},
        {w.geCopy, w.PopupMenu1->Items(), "&Copy", 1, "Ctrl+C", Method<&F::geCopyClick>(&w)},
        {w.gePaste, w.PopupMenu1->Items(), "&Paste", 0, "Ctrl+V", Method<&F::gePasteClick>(&w)},
    };
    // Counts the first-level items only, so their order in the table above has to be their order
    // in the menu. For the items of the submenus the parent is checked but not the position.
    std::int32_t index = 0;
    for (const auto& i : items) {
      ASSERT_NE(i.Item, nullptr);
      SCOPED_TRACE(i.Item->Name());
      EXPECT_EQ(i.Item->Parent(), i.Parent);
      if (i.Parent == w.PopupMenu1->Items()) {
        EXPECT_EQ(i.Parent->IndexOf(i.Item), index++);
      }
      EXPECT_EQ(i.Item->Caption(), i.Caption);
      EXPECT_EQ(i.Item->Tag(), i.Tag);
      EXPECT_EQ(ShortCutToText(i.Item->ShortCut()), i.ShortCut);
      EXPECT_TRUE(i.Item->OnClick() == i.OnClick);
    }
    // After the loop index is the number of first-level items in the table, so an item added to
    // the menu but not to the table fails here.
    EXPECT_EQ(w.PopupMenu1->Items()->Count(), index);
    EXPECT_TRUE(w.PopupMenu1->OnPopup() == Method<&F::PopupMenu1Popup>(&w));
  });
}

TEST_F(PictEditTest, WithoutAPictureTheLabelsAreEmptyAndThePictureCommandsDisabled) {
  Look(nullptr, false, [this](TEditor& w) {
    EXPECT_EQ(Labels(w), TLabels{});
    EXPECT_EQ(State(w), kNoPicture);
    // Paste still reads as enabled although the clipboard is empty, because its state is brought
    // up to date when the menu opens. PasteEnabledInMenu therefore opens the menu before it looks.
    EXPECT_TRUE(w.gePaste->Enabled());
    OpenMenu();
    EXPECT_FALSE(w.geConvertColor->Enabled());
    // The menu has to be closed again, or the click on Cancel would go to the menu.
    CloseMenus();
  });
  // A picture whose graphic holds no image counts as none.
  TOwned<TDIB> empty = NewOwned<TDIB>();
  Look(empty.get(), false, [](TEditor& w) {
    EXPECT_EQ(Labels(w), TLabels{});
    EXPECT_EQ(State(w), kNoPicture);
  });
}

TEST_F(PictEditTest, TheLabelsShowTheClassSizeColoursAndImageBytes) {
  // The bytes count rows padded to 4 bytes. 10 pixels at 8 bits take 12 bytes, times 3 rows is 36;
  // 3 pixels at 24 bits take 9, padded to 12, times 2 is 24; 8 pixels at 1 bit take one byte,
  // padded to 4, which gives 8.
  struct {
    std::int32_t Width, Height, BitCount;
    TLabels Labels;
  } cases[] = {
      {8, 2, 1, {"TDIB", "(8x2)", "2 color", "8 bytes"}},
      {8, 2, 4, {"TDIB", "(8x2)", "16 color", "8 bytes"}},
      {10, 3, 8, {"TDIB", "(10x3)", "256 color", "36 bytes"}},
      {3, 2, 16, {"TDIB", "(3x2)", "65536 color", "16 bytes"}},
      {3, 2, 24, {"TDIB", "(3x2)", "16777216 color", "24 bytes"}},
      // 2 to the power of 32 colours, counted past the 32-bit integer
      {3, 2, 32, {"TDIB", "(3x2)", "4294967296 color", "24 bytes"}},
      // the limit: 320 x 320 bytes, and 1 KB more
      {320, 320, 8, {"TDIB", "(320x320)", "256 color", "102400 bytes"}},
      {256, 404, 8, {"TDIB", "(256x404)", "256 color", "101 Kbytes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.BitCount);
    // The pixels do not matter here, only the size and the bit count do.
    TOwned<TDIB> dib = BlankDIB(c.Width, c.Height, c.BitCount);
    Look(dib.get(), false, [&](TEditor& w) {
      EXPECT_EQ(Labels(w), c.Labels);
      EXPECT_EQ(State(w), kDIBShown);
    });
  }
}

// Image bytes of an RLE bitmap are its data's size, any number.
TEST_F(PictEditTest, ImagesAboveOneHundredKilobytesAreShownInKilobytes) {
  // Up to 102400 bytes are shown as they are, and above that in whole kilobytes rounded down:
  // 103423 / 1024 is 100.999 and shows as 100, while 103424 is exactly 101 * 1024.
  struct {
    std::size_t Bytes;
    const char* Shown;
  } cases[] = {{102400, "102400 bytes"}, {102401, "100 Kbytes"}, {103423, "100 Kbytes"}, {103424, "101 Kbytes"}};
  for (const auto& c : cases) {
    TOwned<TDIB> dib = DIBOf(BitmapFile(40, 64, 64, 8, BI_RLE8, RLE8Data(c.Bytes)));
    // The cases depend on the loaded bitmap keeping the data size from the file, zeros after the
    // end of the image included, so this is made sure of first.
    ASSERT_EQ(dib->BitmapInfo()->bmiHeader.biSizeImage, c.Bytes);
    Look(dib.get(), false, [&](TEditor& w) { EXPECT_EQ(w.BitSizeLabel->Caption(), c.Shown); });
  }
}

TEST_F(PictEditTest, ThePictureSitsCentredInThePanelScaledDownToFitButNeverUp) {
  // The room is 228 x 228 from (6, 6). A picture of 456 x 114 is halved to 228 x 57, and (228 -
  // 57) / 2 = 85.5 loses its half, so the top is 6 + 85 = 91. One of 100 x 50 keeps its size and
  // starts at 6 + 64 = 70 and 6 + 89 = 95.
  struct {
    std::int32_t Width, Height;
    TRect View;  // in the panel
  } cases[] = {
      {456, 114, Bounds(6, 91, 228, 57)},
      {100, 50, Bounds(70, 95, 100, 50)},
      {50, 456, Bounds(107, 6, 25, 228)},
      {228, 228, Bounds(6, 6, 228, 228)},
      {229, 100, Bounds(6, 70, 228, 100)},  // 99.56 rounds up
      {1, 1, Bounds(119, 119, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    TOwned<TDIB> dib = FilledDIB(c.Width, c.Height, 0x0000FF);
    Look(dib.get(), false, [&](TEditor& w) {
      EXPECT_EQ(w.ViewBox->BoundsRect(), c.View);
      EXPECT_TRUE(w.ViewBox->Stretch());
      const TRect& v = c.View;
      // The picture covers the view, and the panel's white and black show around it.
      EXPECT_EQ(PixelAt(w.Panel1, v.Left, v.Top), kRed);
      // Right and Bottom lie just outside the view, so its last pixel is one less on both sides,
      // and the checks below take the first pixels beyond.
      EXPECT_EQ(PixelAt(w.Panel1, v.Right - 1, v.Bottom - 1), kRed);
      EXPECT_NE(PixelAt(w.Panel1, v.Left - 1, v.Top), kRed);
      EXPECT_NE(PixelAt(w.Panel1, v.Right, v.Bottom - 1), kRed);
      // Views of full height, as for 50 x 456 and 228 x 228, start at row 6 and leave no free room
      // above, so the row over the view is looked at only for the others.
      if (v.Top > 6) {
        EXPECT_NE(PixelAt(w.Panel1, v.Left, v.Top - 1), kRed);
      }
    });
  }
}

TEST_F(PictEditTest, OKHandsThePictureBackOnlyAfterAChange) {
  TOwned<TDIB> dib = FilledDIB(4, 4, 0x0000FF);
  // Used alone, as the step that closes the dialog without touching anything.
  auto ok = [this](TEditor& w) { ClickOn(w.OKButton); };

  TOutcome unchanged = Edit(dib.get(), false, {ok});
  EXPECT_EQ(unchanged.Tag, 0) << "nothing to write back";

  // Clear is a change like others: the Tag tells the caller to write back, and what is written
  // back is a picture without a graphic.
  TOutcome cleared = Edit(dib.get(), false, {[this](TEditor& w) {
                                               ClickOn(w.ClearButton);
                                               EXPECT_EQ(Labels(w), TLabels{});
                                               EXPECT_EQ(State(w), kNoPicture);
                                               ClickOn(w.OKButton);
                                             }});
  EXPECT_EQ(cleared.Tag, 1);
  EXPECT_EQ(cleared.Picture->Graphic(), nullptr) << "an empty picture is written back";

  // Cancel after a change, by the Escape key: the caller's value stays as it was.
  TOutcome cancelled = Edit(dib.get(), false, {[this](TEditor& w) {
                                                 ClickOn(w.ClearButton);
                                                 // Escape reaches Cancel because that button has its
                                                 // Cancel property set, whichever control has the
                                                 // focus.
                                                 Press(VK_ESCAPE);
                                               }});
  EXPECT_EQ(cancelled.Tag, 0);
  // Changed stays true after Cancel. A caller has to go by the Tag, which tells whether the change
  // was also accepted.
  EXPECT_TRUE(cancelled.Changed);
  EXPECT_EQ(dib->Width(), 4);

  // Converting to a TDIB alone is no change.
  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->SetWidth(4);
  bitmap->SetHeight(4);
  TOutcome converted = Edit(bitmap.get(), false, {[this](TEditor& w) {
                                                    ClickOn(w.ConvertToDIB);
                                                    EXPECT_EQ(w.ClassNameLabel->Caption(), "TDIB");
                                                    EXPECT_EQ(State(w), kDIBShown);
                                                    ClickOn(w.OKButton);
                                                  }});
  // The dialog's picture is a TDIB by now, yet a caller that follows the Tag keeps its TBitmap.
  // The conversion reaches it only together with a real change.
  EXPECT_EQ(converted.Tag, 0);
  EXPECT_TRUE(Is<TDIB>(converted.Picture->Graphic()));
}

TEST_F(PictEditTest, TheTDIBButtonIsForOtherClassesAndHiddenWhenOnlyTDIBWillDo) {
  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetWidth(5);
  bitmap->SetHeight(3);
  TOwned<TDIB> dib = FilledDIB(5, 3, 0);
  // The flag only hides the TDIB button and does not alter whether it is enabled: a TBitmap under
  // the flag gives an enabled but invisible button. Colours and bytes are shown for a TDIB alone;
  // 5 pixels at 24 bits take 15 bytes, padded to 16, times 3 rows is 48.
  struct {
    TGraphic* Graphic;
    bool DIBClassOnly;
    TState State;
    TLabels Labels;
  } cases[] = {
      {bitmap.get(), false, kOtherShown, {"TBitmap", "(5x3)", "", ""}},
      {dib.get(), false, kDIBShown, {"TDIB", "(5x3)", "16777216 color", "48 bytes"}},
      {nullptr, false, kNoPicture, {}},
      {bitmap.get(), true, {true, true, true, false, false, true}, {"TBitmap", "(5x3)", "", ""}},
      {dib.get(), true, {true, true, false, false, false, true}, {"TDIB", "(5x3)", "16777216 color", "48 bytes"}},
      {nullptr, true, {false, false, false, false, true, false}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Graphic ? c.Graphic->ClassName() : "none") + (c.DIBClassOnly ? " TDIB only" : ""));
    Look(c.Graphic, c.DIBClassOnly, [&](TEditor& w) {
      EXPECT_EQ(State(w), c.State);
      EXPECT_EQ(Labels(w), c.Labels);
    });
  }
}

class PictEditLoadTest : public PictEditTest {
protected:
  // Loads the file through the Load button.
  TStep Load(const std::filesystem::path& file) {
    // The path is captured by value, because the step runs later in the modal loop, when the
    // argument is gone.
    return [this, file](TEditor& w) {
      // The answer has to be waiting before the click, which returns only once the file dialog has
      // closed.
      QueueFileDialogAnswer(file.string());
      ClickOn(w.LoadButton);
      // An empty queue shows that the file dialog was really opened and took the answer.
      EXPECT_EQ(QueuedFileDialogAnswers(), 0u);
      EXPECT_EQ(w.OpenDialog->Filter(), PictureFilter());
    };
  }
  TStep OK() {
    return [this](TEditor& w) { ClickOn(w.OKButton); };
  }
};

TEST_F(PictEditLoadTest, AFileTheBitmapReadsGivesATDIBWhateverTheFlag) {
  // In this file 6 pixels take 18 bytes, padded to 20, so 4 rows give the 80 bytes in the label.
  const std::filesystem::path file = Dir / "red.bmp";
  WriteFile(file, BitmapFile(40, 6, 4, 24, BI_RGB, Rows24(6, 4, 255, 0, 0)));
  for (bool dibClassOnly : {false, true}) {
    TOutcome loaded = Edit(nullptr, dibClassOnly, {Load(file), [this](TEditor& w) {
                                                     EXPECT_EQ(Labels(w), (TLabels{"TDIB", "(6x4)", "16777216 color",
                                                                                   "80 bytes"}));
                                                     EXPECT_EQ(PixelAt(w.ViewBox, 0, 0), kRed);
                                                     ClickOn(w.OKButton);
                                                   }});
    EXPECT_EQ(loaded.Tag, 1);
    ASSERT_TRUE(Is<TDIB>(loaded.Picture->Graphic()));
    // (5, 3) is the last pixel of the 6 x 4 picture, which PixelAt above does not look at.
    EXPECT_EQ(static_cast<TDIB*>(loaded.Picture->Graphic())->GetPixel(5, 3), 0x0000FFu);
  }
  EXPECT_TRUE(Shown.empty());
}

// The newest bitmap header is the framework's bitmap's alone.
TEST_F(PictEditLoadTest, AFileOnlyTheFrameworkReadsKeepsItsClassUnlessOnlyTDIBWillDo) {
  const std::filesystem::path file = Dir / "newest.bmp";
  WriteFile(file, BitmapFile(124, 6, 4, 24, BI_RGB, Rows24(6, 4, 0, 0, 255)));
  TOutcome kept = Edit(nullptr, false, {Load(file), [this](TEditor& w) {
                                          EXPECT_EQ(Labels(w), (TLabels{"TBitmap", "(6x4)", "", ""}));
                                          EXPECT_EQ(State(w), kOtherShown);
                                          // PixelAt has blue in the low byte. The check on the
                                          // TDIB further down expects 0xFF0000 for the same blue,
                                          // as GetPixel has it in the high one.
                                          EXPECT_EQ(PixelAt(w.ViewBox, 0, 0), 0x0000FFu);
                                          ClickOn(w.OKButton);
                                        }});
  EXPECT_EQ(kept.Tag, 1);
  EXPECT_TRUE(Is<TBitmap>(kept.Picture->Graphic()));

  // With the flag the file becomes a TDIB on loading, without a click on the TDIB button, so a
  // dialog for TDIB only does not hand back another class from a file.
  TOutcome converted = Edit(nullptr, true, {Load(file), [this](TEditor& w) {
                                              EXPECT_EQ(Labels(w), (TLabels{"TDIB", "(6x4)", "16777216 color",
                                                                            "80 bytes"}));
                                              ClickOn(w.OKButton);
                                            }});
  EXPECT_EQ(converted.Tag, 1);
  ASSERT_TRUE(Is<TDIB>(converted.Picture->Graphic()));
  EXPECT_EQ(static_cast<TDIB*>(converted.Picture->Graphic())->GetPixel(0, 0), 0xFF0000u) << "blue";
  EXPECT_TRUE(Shown.empty());
}

TEST_F(PictEditLoadTest, AFileNothingReadsIsReportedAndThePictureStays) {
  const std::filesystem::path text = Dir / "notes.txt";
  const std::filesystem::path broken = Dir / "broken.bmp";
  WriteFile(text, Bytes{'h', 'i'});
  // The first two bytes say bitmap, but the file ends within its 14-byte header, so reading runs
  // out of data. The text file fails earlier, by its extension.
  WriteFile(broken, Bytes{'B', 'M', 1, 2, 3});
  TOwned<TDIB> dib = FilledDIB(3, 3, 0x0000FF);
  struct {
    std::filesystem::path File;
    const char* Error;
  } cases[] = {{text, "Unknown picture file extension (.txt)"}, {broken, "Stream read error"}};
  for (const auto& c : cases) {
    // The messages would otherwise add up over the cases, and the check below expects exactly one.
    Shown.clear();
    TOutcome outcome = Edit(dib.get(), false, {Load(c.File), [this](TEditor& w) {
                                                 EXPECT_EQ(Labels(w).ClassName, "TDIB");
                                                 ClickOn(w.OKButton);
                                               }});
    EXPECT_EQ(Shown, std::vector<std::string>{c.Error});
    // The attempt counts as a change, as the dialog cannot tell what it left.
    EXPECT_EQ(outcome.Tag, 1);
    // The old picture must survive the failed load pixel for pixel, since the Tag of 1 makes the
    // caller write it back.
    EXPECT_TRUE(outcome.Picture->Graphic()->Equals(dib.get()));
  }
  // A dialog that returns nothing changes nothing.
  TOutcome cancelled = Edit(dib.get(), false, {[this](TEditor& w) {
                                                 // Runs in the file dialog instead of an answer with
                                                 // a name and closes it as a user's Cancel would. It
                                                 // has to be queued before the click that opens the
                                                 // dialog.
                                                 QueueModalAction([](TCustomForm& f) { f.SetModalResult(mrCancel); });
                                                 ClickOn(w.LoadButton);
                                                 // The action is used up only if a modal form was
                                                 // shown. Without this check a button that did
                                                 // nothing would pass as well.
                                                 EXPECT_EQ(QueuedModalActions(), 0u) << "no file dialog shown";
                                               },
                                               OK()});
  EXPECT_EQ(cancelled.Tag, 0);
}

TEST_F(PictEditLoadTest, SavingWritesTheBitmapFileWithTheFilterOfTheGraphicsClass) {
  TOwned<TDIB> dib = FilledDIB(5, 3, 0x00FF00);
  TOutcome saved = Edit(dib.get(), false, {[this](TEditor& w) {
                                             // The name has no extension; the dialog's default one
                                             // turns it into green.bmp, the file looked for below.
                                             QueueFileDialogAnswer((Dir / "green").string());
                                             ClickOn(w.SaveButton);
                                             EXPECT_EQ(w.SaveDialog->Filter(), "Bitmap file(*.bmp;*.dib)|*.bmp;*.dib");
                                             EXPECT_EQ(w.SaveDialog->DefaultExt(), "bmp");
                                           },
                                           OK()});
  EXPECT_EQ(saved.Tag, 0) << "saving is no change";
  ASSERT_TRUE(std::filesystem::exists(Dir / "green.bmp"));
  TOwned<TDIB> back = NewOwned<TDIB>();
  back->LoadFromFile((Dir / "green.bmp").string());
  // Compares the whole picture after a round trip through the file, not just its size.
  EXPECT_TRUE(back->Equals(dib.get()));

  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetWidth(5);
  bitmap->SetHeight(3);
  Edit(bitmap.get(), false, {[this](TEditor& w) {
                               QueueFileDialogAnswer((Dir / "plain").string());
                               ClickOn(w.SaveButton);
                               // The filter comes from the class of the picture: the same button
                               // offered the TDIB's own filter above, with *.dib in it.
                               EXPECT_EQ(w.SaveDialog->Filter(), "Bitmaps (*.bmp)|*.bmp");
                               EXPECT_EQ(w.SaveDialog->DefaultExt(), "bmp");
                             },
                             OK()});
  // Read back through TPicture, which picks the class by the extension, so the file has to be one
  // the framework opens by itself.
  TOwned<TPicture> plain = NewOwned<TPicture>();
  plain->LoadFromFile((Dir / "plain.bmp").string());
  EXPECT_TRUE(plain->Graphic()->Equals(bitmap.get()));
  EXPECT_TRUE(Shown.empty());
}

#ifdef QK_CONVERT
// Runs a command and gives its output.
std::string Output(const std::string& command) {
  std::string out;
  // Reads until the command closes its output, in pieces of up to 256 bytes. The exit status is
  // not passed on, so callers add 2>&1 to see a failure as text.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Another writer's bitmap (ImageMagick writes the newest header) comes in as
// the framework's bitmap; converted to 8 bits and saved, the other reader
// sees the same picture.
TEST_F(PictEditLoadTest, AnotherWritersBitmapLoadsConvertsAndSavesForAnotherReader) {
  const std::filesystem::path in = Dir / "foreign.bmp", out = Dir / "converted.bmp";
  // The command prints nothing when it succeeds. It makes a red picture with one blue pixel at (1,
  // 0), so a mix-up of the channels or of the pixels would show.
  ASSERT_EQ(Output(std::string(QK_CONVERT) + " -size 7x5 xc:red -fill blue -draw 'point 1,0' '" + in.string() +
                   "' 2>&1"),
            "");
  TOutcome outcome = Edit(nullptr, false, {Load(in), [this, out](TEditor& w) {
                                             EXPECT_EQ(Labels(w), (TLabels{"TBitmap", "(7x5)", "", ""}));
                                             Choose(w.N21);
                                             // The menu command turns the TBitmap into a TDIB on
                                             // the way. At 8 bits 7 pixels are padded to 8 bytes,
                                             // and 5 rows make 40.
                                             EXPECT_EQ(Labels(w), (TLabels{"TDIB", "(7x5)", "256 color", "40 bytes"}));
                                             QueueFileDialogAnswer(out.string());
                                             // Saving comes before OK, as the save dialog can be
                                             // opened only while the editor is up.
                                             ClickOn(w.SaveButton);
                                             ClickOn(w.OKButton);
                                           }});
  EXPECT_EQ(outcome.Tag, 1);
  EXPECT_EQ(Output(std::string(QK_CONVERT) + " '" + out.string() +
                   "' -format '%w %h %[pixel:p{0,0}] %[pixel:p{1,0}]' info: 2>&1"),
            "7 5 srgb(255,0,0) srgb(0,0,255)");
}
#endif

class PictEditCommandTest : public PictEditTest {};

TEST_F(PictEditCommandTest, TheMenuCommandsChangeTheBitmapAndCountAsChanges) {
  TOwned<TDIB> red = FilledDIB(4, 2, 0x0000FF);
  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetWidth(4);
  bitmap->SetHeight(2);
  bitmap->Canvas()->Brush()->SetColor(clRed);
  bitmap->Canvas()->FillRect(Rect(0, 0, 4, 2));
  TOwned<TDIB> grey8 = BlankDIB(8, 4, 8);
  // Pixel is what GetPixel gives: an index into the colour table up to 8 bits, a colour at 24.
  // Grey 91 is thus 91 at 8 bits, its upper four bits, 5, at 4 bits, and 0x5B in all three
  // channels at 24. The negative turns over all 24 bits, 0x0000FF to 0xFFFF00.
  struct {
    const char* What;
    TGraphic* Graphic;
    // A function instead of an item, because the items exist only once the dialog of the case has
    // been made.
    std::function<TMenuItem*(TEditor&)> Item;
    std::int32_t BitCount;
    std::uint32_t Pixel;  // at (0, 0)
    DWORD Compression;
    const char* Colours;
  } cases[] = {
      {"2 colours", red.get(), [](TEditor& w) { return w.N15; }, 1, 0, BI_RGB, "2 color"},
      {"16 colours", red.get(), [](TEditor& w) { return w.N41; }, 4, 8, BI_RGB, "16 color"},
      {"256 colours", red.get(), [](TEditor& w) { return w.N21; }, 8, 0xE0, BI_RGB, "256 color"},
      {"24 bits", grey8.get(), [](TEditor& w) { return w.N22; }, 24, 0, BI_RGB, "16777216 color"},
      {"greyscale 2", red.get(), [](TEditor& w) { return w.N11; }, 1, 0, BI_RGB, "2 color"},
      {"greyscale 16", red.get(), [](TEditor& w) { return w.N12; }, 4, 91 >> 4, BI_RGB, "16 color"},
      {"greyscale 256", red.get(), [](TEditor& w) { return w.N13; }, 8, 91, BI_RGB, "256 color"},
      {"greyscale 24", red.get(), [](TEditor& w) { return w.N14; }, 24, 0x5B5B5B, BI_RGB, "16777216 color"},
      {"negative", red.get(), [](TEditor& w) { return w.geNegative; }, 24, 0xFFFF00, BI_RGB, "16777216 color"},
      {"negative of the framework's bitmap", bitmap.get(), [](TEditor& w) { return w.geNegative; }, 24,
       0xFFFF00, BI_RGB, "16777216 color"},
      {"compress", grey8.get(), [](TEditor& w) { return w.geCompress; }, 8, 0, BI_RLE8, "256 color"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TOutcome outcome = Edit(c.Graphic, false, {[&](TEditor& w) {
                                                 Choose(c.Item(w));
                                                 // Holds for the TBitmap case too: a command works on
                                                 // a TDIB and leaves one behind, whatever class it
                                                 // started with.
                                                 EXPECT_EQ(w.ClassNameLabel->Caption(), "TDIB");
                                                 EXPECT_EQ(w.BitCountLabel->Caption(), c.Colours);
                                                 ClickOn(w.OKButton);
                                               }});
    EXPECT_EQ(outcome.Tag, 1);
    auto* dib = dynamic_cast<TDIB*>(outcome.Picture->Graphic());
    // An ASSERT, as the checks that follow use the pointer.
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->BitmapInfo()->bmiHeader.biCompression, c.Compression);
    EXPECT_EQ(dib->BitCount(), c.BitCount);
    EXPECT_EQ(dib->GetPixel(0, 0), c.Pixel);
  }
  EXPECT_TRUE(Shown.empty());
}

// One colour makes a single run per row, so 64 rows of 4 bytes and 2 at the end give 258.
// Decompressing has to return to the full 64 * 64 bytes.
TEST_F(PictEditCommandTest, CompressAndDecompressChangeTheImageBytes) {
  TOwned<TDIB> dib = BlankDIB(64, 64, 8);
  Edit(dib.get(), false, {[this](TEditor& w) {
                            EXPECT_EQ(w.BitSizeLabel->Caption(), "4096 bytes");
                            Choose(w.geCompress);
                            // a run and an end of row per row, and the end of the image
                            EXPECT_EQ(w.BitSizeLabel->Caption(), "258 bytes");
                            Choose(w.geDecompress);
                            EXPECT_EQ(w.BitSizeLabel->Caption(), "4096 bytes");
                            ClickOn(w.CancelButton);
                          }});
}

class PictEditClipboardTest : public PictEditTest {
protected:
  void TearDown() override {
    // The class was registered with TPicture for the whole process, so without this later tests
    // would find it too. It also runs after tests that never registered it.
    TPicture::UnregisterGraphicClass(ClassOf<TTestClipBitmap>());
    PictEditTest::TearDown();
  }
  // Puts a block of the test's own format on the clipboard, which only
  // TTestClipBitmap reads: a packed 24-bit DIB of 2 x 1 red pixels.
  static void SetTestClipFormat() {
    // From here on TPicture knows which class to make for the format; the block alone would not be
    // enough to paste it.
    TPicture::RegisterClipboardFormat(kTestClipFormat, ClassOf<TTestClipBitmap>());
    TOwned<TDIB> red = FilledDIB(2, 1, 0x0000FF);
    // Filled in by the save below but not used: the block goes onto the clipboard under the test's
    // format instead of the one the TDIB names.
    WORD format = 0;
    HGLOBAL data = nullptr;
    HPALETTE palette = nullptr;
    red->SaveToClipboardFormat(format, data, palette);
    // The clipboard takes the memory over, so it is not freed here. Two pixels at 24 bits take 6
    // bytes, padded to the 8 the label shows after pasting.
    Clipboard()->SetAsHandle(kTestClipFormat, data);
  }
  bool PasteEnabledInMenu() {
    // Opening the menu is what brings the state of Paste up to date, so reading it before would
    // tell nothing about the clipboard.
    OpenMenu();
    const bool enabled = FForm->gePaste->Enabled();
    CloseMenus();
    return enabled;
  }
};

TEST_F(PictEditClipboardTest, PasteIsOfferedForWhatTheDialogCanReadFromTheClipboard) {
  TOwned<TDIB> dib = FilledDIB(3, 3, 0);
  struct {
    const char* What;
    // Called after the clipboard has been cleared, so a case holds only what it puts there.
    std::function<void()> Fill;
    // The two differ for the other class's format: the menu does not offer it when only a TDIB
    // will do, although Ctrl+V still reads and converts it, as a later test shows.
    bool Offered, OfferedForTDIBOnly;
  } cases[] = {
      {"empty", [] {}, false, false},
      {"text", [] { Clipboard()->SetAsText("logo"); }, false, false},
      {"a bitmap", [&] { Clipboard()->Assign(dib.get()); }, true, true},
      {"a format of another graphic class", [] { SetTestClipFormat(); }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Clipboard()->Clear();
    c.Fill();
    Look(nullptr, false, [&](TEditor&) { EXPECT_EQ(PasteEnabledInMenu(), c.Offered); });
    Look(nullptr, true, [&](TEditor&) { EXPECT_EQ(PasteEnabledInMenu(), c.OfferedForTDIBOnly); });
  }
}

TEST_F(PictEditClipboardTest, CopyThenPasteBringsTheSamePictureBack) {
  TOwned<TDIB> dib = BlankDIB(6, 3, 8);
  // One pixel that stands out, so the comparison at the end is not between two blank pictures.
  dib->SetPixel(2, 1, 77);
  for (bool dibClassOnly : {false, true}) {
    SCOPED_TRACE(dibClassOnly ? "TDIB only" : "any class");
    // Text that must be gone after copying: Copy replaces the contents of the clipboard and does
    // not add to them.
    Clipboard()->SetAsText("before");
    TOutcome outcome = Edit(dib.get(), dibClassOnly, {[this](TEditor& w) {
                                                        Press('C', VK_CONTROL);
                                                        EXPECT_TRUE(Clipboard()->HasFormat(CF_DIB));
                                                        EXPECT_FALSE(Clipboard()->HasFormat(CF_TEXT));
                                                        // Checked before Clear, which sets the flag itself.
                                                        EXPECT_FALSE(w.Changed) << "copying is no change";
                                                        // With the view emptied, the picture found
                                                        // afterwards can only have come from the clipboard.
                                                        ClickOn(w.ClearButton);
                                                        Choose(w.gePaste);
                                                        EXPECT_EQ(Labels(w), (TLabels{"TDIB", "(6x3)", "256 color",
                                                                                      "24 bytes"}));
                                                        ClickOn(w.OKButton);
                                                      }});
    EXPECT_EQ(outcome.Tag, 1);
    ASSERT_TRUE(Is<TDIB>(outcome.Picture->Graphic()));
    EXPECT_TRUE(outcome.Picture->Graphic()->Equals(dib.get()));
  }
  EXPECT_TRUE(Shown.empty());
}

// The framework's 8-bit bitmap gives a palette with its block: it goes onto
// the clipboard, which frees it with the rest.
TEST_F(PictEditClipboardTest, APaletteGivenOnCopyBelongsToTheClipboard) {
  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->SetPixelFormat(pf8bit);
  bitmap->SetWidth(4);
  bitmap->SetHeight(4);
  // The dialog is cancelled and freed before the clipboard is examined, so the palette must not
  // depend on the dialog or its picture.
  Look(bitmap.get(), false, [this](TEditor& w) { Choose(w.geCopy); });
  ASSERT_TRUE(Clipboard()->HasFormat(CF_DIB));
  auto palette = reinterpret_cast<HGDIOBJ>(Clipboard()->GetAsHandle(CF_PALETTE));
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(GetObjectType(palette), DWORD(OBJ_PAL));
  Clipboard()->Clear();
  // GetObjectType gives 0 for a handle that is no longer an object. The variable still holds the
  // old handle value, which is used here for nothing but this question.
  EXPECT_EQ(GetObjectType(palette), 0u) << "freed with the clipboard";
}

TEST_F(PictEditClipboardTest, WhenOnlyTDIBWillDoAnotherClassesPictureIsPastedAsATDIB) {
  SetTestClipFormat();
  TOutcome outcome = Edit(nullptr, true, {[this](TEditor& w) {
                                            // By the shortcut, because the menu does not offer
                                            // this format under the flag.
                                            Press('V', VK_CONTROL);
                                            EXPECT_EQ(Labels(w), (TLabels{"TDIB", "(2x1)", "16777216 color",
                                                                          "8 bytes"}));
                                            ClickOn(w.OKButton);
                                          }});
  EXPECT_EQ(outcome.Tag, 1);
  ASSERT_TRUE(Is<TDIB>(outcome.Picture->Graphic()));
  // The second of the two pixels, so the whole row has come through the conversion.
  EXPECT_EQ(static_cast<TDIB*>(outcome.Picture->Graphic())->GetPixel(1, 0), 0x0000FFu);
  // Without the flag the picture keeps the class that read it.
  TOutcome kept = Edit(nullptr, false, {[this](TEditor& w) {
                                          // Pasting does not empty the clipboard, so the block put
                                          // there at the start of the test serves this second
                                          // dialog too.
                                          Press('V', VK_CONTROL);
                                          EXPECT_EQ(w.ClassNameLabel->Caption(), "TTestClipBitmap");
                                          ClickOn(w.OKButton);
                                        }});
  EXPECT_TRUE(Is<TTestClipBitmap>(kept.Picture->Graphic()));
  EXPECT_TRUE(Shown.empty());
}

// The shortcut runs Paste without the menu's check: a clipboard without a
// picture is an error, and the picture stays.
TEST_F(PictEditClipboardTest, PastingTextIsReportedAndThePictureStays) {
  TOwned<TDIB> dib = FilledDIB(3, 3, 0x0000FF);
  for (bool dibClassOnly : {false, true}) {
    SCOPED_TRACE(dibClassOnly ? "TDIB only" : "any class");
    Shown.clear();
    // Set again for each round, so neither depends on what the one before left on the clipboard.
    Clipboard()->SetAsText("logo");
    TOutcome outcome = Edit(dib.get(), dibClassOnly, {[this](TEditor& w) {
                                                        Press('V', VK_CONTROL);
                                                        EXPECT_EQ(Labels(w).Size, "(3x3)");
                                                        ClickOn(w.OKButton);
                                                      }});
    EXPECT_EQ(Shown, std::vector<std::string>{"Unsupported clipboard format"});
    // As with a file that fails to load, the change is noted even though the paste fails, so OK
    // hands back the old picture, which has to be intact.
    EXPECT_EQ(outcome.Tag, 1) << "the paste was tried";
    EXPECT_TRUE(outcome.Picture->Graphic()->Equals(dib.get()));
  }
}

}  // namespace
