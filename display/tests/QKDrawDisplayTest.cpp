// The wanted full-screen mode, the adapter's mode list, and choosing the
// nearest mode.

#include "display/QKDrawDisplay.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "display/tests/DisplayTest.h"
#include "foundation/QKConsts.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Lists.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/WinUser.h"

// A component that publishes a display, as the display control does, and
// hands it the DirectDraw object a test gives.
class TDisplayOwner : public TComponent, public TQKDrawDisplayOwner {
  QK_CLASS(TDisplayOwner, TComponent)
  QK_PUBLISHED
public:
  // The display is given this object as its owner and asks it for the DirectDraw object and
  // driver. It is an owned member, so it does not outlive the object it asks.
  explicit TDisplayOwner(TComponent* owner) : TComponent(owner), FDisplay(NewOwned<TQKDrawDisplay>(this)) {}

  TQKDrawDisplay* Display() const noexcept { return FDisplay.get(); }
  // Copies the settings instead of replacing the object, so a pointer taken from Display() stays
  // valid after the property is set or read from a form file.
  void SetDisplay(TQKDrawDisplay* value) { FDisplay->Assign(value); }
  TDirectDraw* DDraw() const override { return FDDraw; }
  const GUID* Driver() const override { return FDriver; }

  // Borrowed, not owned. While it is null the display can still list modes through a temporary
  // object, but it cannot change the mode.
  TDirectDraw* FDDraw = nullptr;
  const GUID* FDriver = nullptr;

protected:
  ~TDisplayOwner() override = default;

private:
  TOwned<TQKDrawDisplay> FDisplay;
};

// The one property is itself an object, so a form file holds its parts under dotted names such as
// Display.Width. The tables are static because a reference to them is returned.
const TPublished& TDisplayOwner::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TDisplayOwner::Display, &TDisplayOwner::SetDisplay>("Display"),
  };
  static constexpr TPublished published{properties};
  return published;
}

namespace {

using TMode = std::tuple<std::int32_t, std::int32_t, std::int32_t>;  // width, height, bit count
using TModeList = std::vector<std::array<DWORD, 3>>;

class QKDrawDisplayTest : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    WNDCLASSA windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "DisplayModeTest";
    RegisterClassA(&windowClass);  // once; later calls find it made
    Owner = NewOwned<TDisplayOwner>(nullptr);
    Display = Owner->Display();
  }
  void TearDown() override {
    // The DirectDraw object goes before its window, since it holds the screen through that window.
    Draw.reset();
    if (Window) DestroyWindow(Window);
    Owner.reset();
    // The host is shared beyond this fixture, so the sizes left by the last Offer are replaced for
    // the tests that follow.
    HeadlessHost().SetDisplayModes({{1024, 768}, {800, 600}, {640, 480}});
    DisplayTest::TearDown();
  }

  // The adapter offers exactly these modes, and the screen takes their sizes.
  void Offer(const TModeList& modes) {
    // The hooks get width, height and bits, the host only the sizes. Two modes that differ in bits
    // alone therefore give the host the same size twice.
    FHooks->SetModes(modes);
    std::vector<TSize> sizes;
    for (const auto& m : modes) sizes.push_back({std::int32_t(m[0]), std::int32_t(m[1])});
    HeadlessHost().SetDisplayModes(sizes);
    // A list once made is kept, so without this the display would go on answering with the modes
    // of the previous offer.
    Display->ClearModes();
  }
  // The owner gets a DirectDraw object that holds the screen exclusively.
  void TakeScreen() {
    Draw = NewOwned<TDirectDraw>(nullptr);
    Window = CreateWindowExA(0, "DisplayModeTest", "D", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr,
                             nullptr, nullptr);
    // DirectDraw allows a mode change only to the holder of the exclusive level. If this assertion
    // fails, the function returns before the owner gets the object.
    ASSERT_EQ(Draw->GetIDraw()->SetCooperativeLevel(Window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    Owner->FDDraw = Draw.get();
  }
  TMode CurrentMode() {
    // Asks DirectDraw for the mode really set, independently of what the display wants. TakeScreen
    // has to come first, because Draw is null until then.
    const DDSURFACEDESC desc = Draw->GetDisplayMode();
    return {std::int32_t(desc.dwWidth), std::int32_t(desc.dwHeight),
            std::int32_t(desc.ddpfPixelFormat.dwRGBBitCount)};
  }
  TMode Wanted() const { return {Display->Width(), Display->Height(), Display->BitCount()}; }
  std::vector<TMode> Listed() {
    std::vector<TMode> modes;
    // GetCount enumerates the modes if the list is still empty, so no separate call is needed to
    // fill it.
    for (std::int32_t i = 0; i < Display->GetCount(); ++i) {
      const TQKDrawDisplayMode* m = Display->GetMode2(i);
      modes.emplace_back(m->GetWidth(), m->GetHeight(), m->GetBitCount());
    }
    return modes;
  }

  TOwned<TDisplayOwner> Owner;
  TQKDrawDisplay* Display = nullptr;
  TOwned<TDirectDraw> Draw;
  HWND Window = nullptr;
};

TEST_F(QKDrawDisplayTest, StartsAt640x480x8WithFixedBitsAndRatio) {
  EXPECT_EQ(Wanted(), TMode(640, 480, 8));
  EXPECT_TRUE(Display->FixedBitCount());
  EXPECT_TRUE(Display->FixedRatio());
  EXPECT_FALSE(Display->FixedSize());
}

TEST_F(QKDrawDisplayTest, SettersKeepTheWantedModeValid) {
  // Negative sizes are raised to 0 without an error, while a wrong bit count below is refused with
  // an exception.
  Display->SetWidth(-5);
  Display->SetHeight(-1);
  EXPECT_EQ(Display->Width(), 0);
  EXPECT_EQ(Display->Height(), 0);
  for (std::int32_t bits : {8, 16, 24, 32}) {
    Display->SetBitCount(bits);
    EXPECT_EQ(Display->BitCount(), bits);
  }
  for (std::int32_t bits : {15, 0, 4, -8}) {
    EXPECT_EQ(MessageOf<EDirectDrawError>([&] { Display->SetBitCount(bits); }),
              "It should be either of 8 or 16 or 24 or 32");
  }
  // A refused value changes nothing, so the 32 from the end of the first loop is still there.
  EXPECT_EQ(Display->BitCount(), 32);
}

TEST_F(QKDrawDisplayTest, AssignCopiesTheWantedModeAndSwitchesButNotTheList) {
  Offer({{800, 600, 16}, {640, 480, 8}});
  TOwned<TDisplayOwner> other = NewOwned<TDisplayOwner>(nullptr);
  TQKDrawDisplay* source = other->Display();
  source->SetWidth(1024);
  source->SetHeight(768);
  source->SetBitCount(32);
  source->SetFixedBitCount(false);
  source->SetFixedRatio(false);
  source->SetFixedSize(true);
  EXPECT_EQ(source->GetCount(), 2);
  Display->Assign(source);
  EXPECT_EQ(Wanted(), TMode(1024, 768, 32));
  EXPECT_FALSE(Display->FixedBitCount());
  EXPECT_FALSE(Display->FixedRatio());
  EXPECT_TRUE(Display->FixedSize());
  // Clears only this display's list; the source keeps its own two modes.
  Offer({{320, 240, 8}});  // this display enumerates on its own
  EXPECT_EQ(Listed(), (std::vector<TMode>{{320, 240, 8}}));
  TOwned<TStringList> foreign = NewOwned<TStringList>();
  // An object of an unrelated class cannot be copied from, and the attempt ends in a conversion
  // error.
  EXPECT_THROW(Display->Assign(foreign.get()), EConvertError);
}

TEST_F(QKDrawDisplayTest, TheListIsSortedByWidthHeightAndBitsAndFoundByIndexOf) {
  // Offered out of order on purpose. Width decides first, then height, then bits: 640x400x8 comes
  // before 640x480x8, which comes before 640x480x16.
  Offer({{800, 600, 32}, {640, 480, 16}, {800, 600, 8}, {640, 400, 8}, {640, 480, 8}, {1024, 768, 16}});
  // No DirectDraw object of the owner's: a temporary one enumerates.
  EXPECT_EQ(Listed(), (std::vector<TMode>{{640, 400, 8},
                                          {640, 480, 8},
                                          {640, 480, 16},
                                          {800, 600, 8},
                                          {800, 600, 32},
                                          {1024, 768, 16}}));
  // The temporary DirectDraw object must be released as soon as the list is made.
  EXPECT_EQ(FHooks->LiveObjects(), 0);
  EXPECT_EQ(Display->GetMode2(2)->Index(), 2);
  EXPECT_EQ(Display->IndexOf(800, 600, 32), 4);
  // Only exact matches count: 800x600 is listed with 8 and 32 bits, so 16 bits gives -1.
  EXPECT_EQ(Display->IndexOf(800, 600, 16), -1);
  EXPECT_THROW(Display->GetMode2(6), EListError);

  // Kept until cleared, as the control does when it finalises.
  FHooks->SetModes(TModeList{{320, 240, 8}});
  // The adapter now offers one mode, but the six already listed are still reported.
  EXPECT_EQ(Display->GetCount(), 6);
  Display->ClearModes();
  EXPECT_EQ(Display->GetCount(), 1);
}

TEST_F(QKDrawDisplayTest, AFailingEnumerationLeavesTheListEmpty) {
  Offer({{640, 480, 8}});
  InjectFailure("IDirectDraw::EnumDisplayModes", DDERR_GENERIC);
  // The error is not passed on to the caller; it shows only as a list without entries.
  EXPECT_EQ(Display->GetCount(), 0);
  EXPECT_EQ(Display->GetCount(), 1);  // tried again while empty
}

TEST_F(QKDrawDisplayTest, GetModeFindsTheCurrentModeInTheList) {
  Offer({{640, 480, 8}, {800, 600, 16}});
  EXPECT_EQ(MessageOf<EDirectDrawError>([&] { Display->GetMode(); }), "A present display mode cannot be acquired");
  TakeScreen();
  // Set behind the display's back, so GetMode has to ask DirectDraw and cannot rely on the wanted
  // mode.
  ASSERT_EQ(Draw->GetIDraw()->SetDisplayMode(800, 600, 16), DD_OK);
  // Compares pointers: the result is the list's own entry and not a copy.
  EXPECT_EQ(Display->GetMode(), Display->GetMode2(1));
  FHooks->ChangeMode(1024, 768, 32);  // another program sets a mode the list lacks
  EXPECT_EQ(MessageOf<EDirectDrawError>([&] { Display->GetMode(); }), "A present display mode cannot be acquired");
}

TEST_F(QKDrawDisplayTest, ChangeModeSetsTheWantedOrTheNearestAcceptableMode) {
  // An exact match wins. Otherwise a mode must be at least as large as asked, and with FixedRatio
  // the asked ratio comes before a smaller size: for 640x480, which is 4:3, 800x600 beats 720x480,
  // which is 3:2. If no mode has the ratio, as with 1280x1024 and 1600x1024, the smaller one is
  // taken.
  struct TCase {
    const char* Name;
    TModeList Modes;
    TMode Asked;
    // FixedBitCount admits only the asked bits. Without it the smallest size wins, with the most
    // bits offered there, but 8 bits never stand in for 16: 1024x768x16 is preferred to 640x480x8.
    // FixedSize rules out every larger size.
    bool FixedBitCount, FixedRatio, FixedSize;
    bool Result;
    TMode Set;  // the display's mode afterwards, and the wanted mode
  } cases[] = {
      {"exact", {{640, 480, 8}, {800, 600, 8}}, {640, 480, 8}, true, true, false, true, {640, 480, 8}},
      {"fixed bits go up in size", {{640, 480, 16}, {800, 600, 8}}, {640, 480, 8}, true, true, false, true,
       {800, 600, 8}},
      {"free bits stay at the size", {{640, 480, 16}, {800, 600, 8}}, {640, 480, 8}, false, true, false, true,
       {640, 480, 16}},
      {"most bits at the smallest size", {{640, 480, 24}, {640, 480, 32}}, {640, 480, 16}, false, true, false,
       true, {640, 480, 32}},
      {"direct colour of fewer bits", {{640, 480, 16}, {1024, 768, 32}}, {640, 480, 32}, false, false, false, true,
       {640, 480, 16}},
      {"fewer bits below 8 bits never", {{640, 480, 8}, {1024, 768, 16}}, {640, 480, 16}, false, false, false,
       true, {1024, 768, 16}},
      {"ratio first", {{800, 600, 8}, {1280, 1024, 8}}, {640, 480, 8}, true, true, false, true, {800, 600, 8}},
      {"ratio before a smaller size", {{720, 480, 8}, {800, 600, 8}}, {640, 480, 8}, true, true, false, true,
       {800, 600, 8}},
      {"any ratio without it", {{720, 480, 8}, {800, 600, 8}}, {640, 480, 8}, true, false, false, true,
       {720, 480, 8}},
      {"any ratio when none matches", {{1280, 1024, 8}, {1600, 1024, 8}}, {640, 480, 8}, true, true, false, true,
       {1280, 1024, 8}},
      {"fixed size lacking", {{800, 600, 8}}, {640, 480, 8}, true, true, true, false, {640, 480, 8}},
      {"fixed size at other bits", {{640, 480, 16}, {800, 600, 8}}, {640, 480, 8}, false, true, true, true,
       {640, 480, 16}},
      {"nothing large enough", {{320, 240, 8}}, {640, 480, 8}, false, false, false, false, {640, 480, 8}},
      {"width 0", {{640, 480, 8}}, {0, 480, 8}, true, true, false, false, {640, 480, 8}},
      {"bits 15", {{640, 480, 16}}, {640, 480, 15}, false, false, false, false, {640, 480, 8}},
  };
  TakeScreen();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Offer(c.Modes);
    // A successful change also replaces the wanted mode, so each case starts again from 640x480x8.
    // The failing cases rely on this, as they expect exactly that mode to be left.
    Display->SetWidth(640);
    Display->SetHeight(480);
    Display->SetBitCount(8);
    Display->SetFixedBitCount(c.FixedBitCount);
    Display->SetFixedRatio(c.FixedRatio);
    Display->SetFixedSize(c.FixedSize);
    // Taken before the call, because a refused change has to leave the screen in this mode.
    const TMode before = CurrentMode();
    const auto [width, height, bits] = c.Asked;
    EXPECT_EQ(Display->ChangeMode(width, height, bits), c.Result);
    EXPECT_EQ(Wanted(), c.Set);
    EXPECT_EQ(CurrentMode(), c.Result ? c.Set : before);
    // Returns to the desktop mode, so the next case does not begin in the mode set here.
    ASSERT_EQ(Draw->GetIDraw()->RestoreDisplayMode(), DD_OK);
  }
}

TEST_F(QKDrawDisplayTest, ChangeModeNeedsTheOwnersDirectDrawObject) {
  Offer({{640, 480, 8}});
  // The mode is listed and matches exactly, so only the missing DirectDraw object makes this fail.
  EXPECT_FALSE(Display->ChangeMode(640, 480, 8));
  EXPECT_EQ(Display->GetCount(), 1);  // the list is still made through a temporary object
}

// The form file

std::string FormText(TStream* binary) {
  binary->SetPosition(0);
  TOwned<TStringStream> text = NewOwned<TStringStream>();
  ObjectBinaryToText(binary, text.get());
  return text->DataString();
}

std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t start = text.find(from);
  // The end marker is not included. If it is missing, the length passed is larger than the text
  // and substr stops at the end of the string.
  return start == std::string::npos ? "" : text.substr(start, text.find(to, start) - start);
}

TEST_F(QKDrawDisplayTest, TravelsThroughATextFormFileWithTheSwitchesAlwaysWritten) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteComponent(Owner.get());
  // Size and bit count are at their defaults and left out, while the three switches are written
  // whatever their value. The first line has no indent because the cut begins at the name.
  EXPECT_EQ(Between(FormText(stream.get()), "Display.", "end"),
            "Display.FixedBitCount = True\r\n"
            "  Display.FixedRatio = True\r\n"
            "  Display.FixedSize = False\r\n");

  Display->SetWidth(800);
  Display->SetHeight(600);
  Display->SetBitCount(16);
  Display->SetFixedBitCount(false);
  Display->SetFixedSize(true);
  // Empties the stream, so the second form does not follow the first one in it.
  stream->SetSize(0);
  stream->WriteComponent(Owner.get());
  const std::string text = FormText(stream.get());
  EXPECT_EQ(Between(text, "Display.", "end"),
            "Display.BitCount = 16\r\n"
            "  Display.FixedBitCount = False\r\n"
            "  Display.FixedRatio = True\r\n"
            "  Display.FixedSize = True\r\n"
            "  Display.Height = 600\r\n"
            "  Display.Width = 800\r\n");

  // Back from the text.
  TOwned<TStringStream> source = NewOwned<TStringStream>(text);
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(source.get(), binary.get());
  // A new owner starts at 640x480x8 with fixed bits and a free size, so the values checked below
  // must have come from the text.
  TOwned<TDisplayOwner> back = NewOwned<TDisplayOwner>(nullptr);
  binary->SetPosition(0);
  binary->ReadComponent(back.get());
  TQKDrawDisplay* read = back->Display();
  EXPECT_EQ(TMode(read->Width(), read->Height(), read->BitCount()), TMode(800, 600, 16));
  EXPECT_FALSE(read->FixedBitCount());
  EXPECT_TRUE(read->FixedRatio());
  EXPECT_TRUE(read->FixedSize());
}

TEST_F(QKDrawDisplayTest, AFormFileWithAnInvalidBitCountIsRefused) {
  TOwned<TStringStream> source =
      NewOwned<TStringStream>("object TDisplayOwner\n  Display.BitCount = 15\nend\n");
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  // The conversion takes 15 like any other number; it is refused only when the reader hands it to
  // the property's setter.
  ObjectTextToBinary(source.get(), binary.get());
  binary->SetPosition(0);
  // The reader puts the path of the property in front of the setter's own message, so the faulty
  // entry can be found in the file.
  EXPECT_EQ(MessageOf<Exception>([&] { binary->ReadComponent(Owner.get()); }),
            "Error reading TDisplayOwner.Display.BitCount: It should be either of 8 or 16 or 24 or 32");
  EXPECT_EQ(Display->BitCount(), 8);
}

}  // namespace
