// The standard controls in a real window: a form with one of each, read from
// its text form file, shown by the SDL2 host on a virtual X server on the
// real clock. The screen must show exactly the picture the same form makes
// on the headless host, and clicks and keys made through the X test
// extension must reach the controls and fire their events.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/Host.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Spin.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/TreeView.h"
#include "platform/win32/Clock.h"
#include "platform/win32/WindowSurface.h"

// Last: the X headers define macros such as None and Bool. Their type
// Screen takes another name, as the framework's Screen is a variable.
#include "platform/vcl/tests/ScreenFormTest.h"
#define Screen XlibScreen
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Screen

// The form of the test, filled from kFormText; its handlers log what fires.
class TControlsForm : public TForm {
  QK_CLASS(TControlsForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;
  TEdit* NameEdit = nullptr;
  TButton* OKButton = nullptr;
  TCheckBox* LoopBox = nullptr;
  TRadioButton* JoinGame = nullptr;
  TTrackBar* PanTrackBar = nullptr;
  TListBox* StateList = nullptr;
  TComboBox* DriverBox = nullptr;
  TSpinEdit* PowerEdit = nullptr;
  TSpeedButton* TestButton = nullptr;
  TTreeView* EffectView = nullptr;
  TPageControl* PageControl = nullptr;
  TNotebook* Notebook = nullptr;
  TMainMenu* MainMenu1 = nullptr;
  std::vector<std::string> Events;

  void ControlClick(TObject* sender) { Events.push_back(static_cast<TComponent*>(sender)->Name() + " click"); }
  void NameEditChange(TObject*) { Events.push_back("NameEdit " + NameEdit->Text()); }
  void PanChange(TObject*) { Events.push_back("Pan " + std::to_string(PanTrackBar->Position())); }
  void StateListClick(TObject*) { Events.push_back("StateList " + std::to_string(StateList->ItemIndex())); }
  void DriverBoxChange(TObject*) { Events.push_back("DriverBox " + std::to_string(DriverBox->ItemIndex())); }
  void PowerEditChange(TObject*) { Events.push_back("PowerEdit " + std::to_string(PowerEdit->Value())); }
  void PageControlChange(TObject*) { Events.push_back("Pages " + std::to_string(PageControl->ActivePageIndex())); }
  void MenuClick(TObject* sender) { Events.push_back("Menu " + static_cast<TMenuItem*>(sender)->Name()); }
  void EffectViewChange(TObject*, TTreeNode* node) { Events.push_back("EffectView " + (node ? node->Text() : "none")); }

protected:
  ~TControlsForm() override = default;
};

const TPublished& TControlsForm::Published() noexcept {
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&TControlsForm::ControlClick>("ControlClick"),
      PublishedMethod<&TControlsForm::NameEditChange>("NameEditChange"),
      PublishedMethod<&TControlsForm::PanChange>("PanChange"),
      PublishedMethod<&TControlsForm::StateListClick>("StateListClick"),
      PublishedMethod<&TControlsForm::DriverBoxChange>("DriverBoxChange"),
      PublishedMethod<&TControlsForm::PowerEditChange>("PowerEditChange"),
      PublishedMethod<&TControlsForm::EffectViewChange>("EffectViewChange"),
      PublishedMethod<&TControlsForm::PageControlChange>("PageControlChange"),
      PublishedMethod<&TControlsForm::MenuClick>("MenuClick"),
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&TControlsForm::NameEdit>("NameEdit"),
      PublishedField<&TControlsForm::OKButton>("OKButton"),
      PublishedField<&TControlsForm::LoopBox>("LoopBox"),
      PublishedField<&TControlsForm::JoinGame>("JoinGame"),
      PublishedField<&TControlsForm::PanTrackBar>("PanTrackBar"),
      PublishedField<&TControlsForm::StateList>("StateList"),
      PublishedField<&TControlsForm::DriverBox>("DriverBox"),
      PublishedField<&TControlsForm::PowerEdit>("PowerEdit"),
      PublishedField<&TControlsForm::TestButton>("TestButton"),
      PublishedField<&TControlsForm::EffectView>("EffectView"),
      PublishedField<&TControlsForm::PageControl>("PageControl"),
      PublishedField<&TControlsForm::Notebook>("Notebook"),
      PublishedField<&TControlsForm::MainMenu1>("MainMenu1"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

namespace {

using SteadyClock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

constexpr const char* kCaption = "one of each control";
// The units whose classes the form file names.
const std::initializer_list<const TUnit*> kUnits{&FormsUnit, &StdCtrlsUnit, &ExtCtrlsUnit, &ComCtrlsUnit,
                                                 &SpinUnit,  &ButtonsUnit,  &MenusUnit};
// The client area is 480x300, under the menu bar.
const TRect kFormBounds = Bounds(100, 60, 480, 300 + 19);

// The OK button is the active control, so that no caret blinks in the
// picture.
constexpr const char* kFormText = R"(object ControlsForm: TControlsForm
  Left = 100
  Top = 60
  ActiveControl = OKButton
  BorderStyle = bsNone
  Caption = 'one of each control'
  ClientHeight = 300
  ClientWidth = 480
  Menu = MainMenu1
  PopupMenu = PopupMenu1
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  object NameLabel: TLabel
    Left = 8
    Top = 12
    Width = 28
    Height = 13
    Caption = '&Name'
    FocusControl = NameEdit
  end
  object NameEdit: TEdit
    Left = 48
    Top = 8
    Width = 121
    Height = 21
    TabOrder = 0
    OnChange = NameEditChange
  end
  object OKButton: TButton
    Left = 8
    Top = 40
    Width = 75
    Height = 25
    Caption = 'OK'
    Default = True
    TabOrder = 1
    OnClick = ControlClick
  end
  object LoopBox: TCheckBox
    Left = 96
    Top = 44
    Width = 97
    Height = 17
    Caption = '&Looped'
    TabOrder = 2
    OnClick = ControlClick
  end
  object NewGame: TRadioButton
    Left = 200
    Top = 12
    Width = 113
    Height = 17
    Caption = 'New game'
    Checked = True
    TabOrder = 3
    TabStop = True
  end
  object JoinGame: TRadioButton
    Left = 200
    Top = 36
    Width = 113
    Height = 17
    Caption = 'Join game'
    TabOrder = 4
    OnClick = ControlClick
  end
  object Group: TGroupBox
    Left = 8
    Top = 76
    Width = 185
    Height = 105
    Caption = 'Group'
    TabOrder = 5
    object Panel: TPanel
      Left = 12
      Top = 20
      Width = 160
      Height = 72
      BevelOuter = bvLowered
      Caption = 'Panel'
      TabOrder = 0
    end
  end
  object Bevel: TBevel
    Left = 200
    Top = 76
    Width = 120
    Height = 50
  end
  object Shape: TShape
    Left = 336
    Top = 76
    Width = 65
    Height = 65
    Brush.Color = clLime
    Brush.Style = bsDiagCross
    Pen.Width = 2
  end
  object PanTrackBar: TTrackBar
    Left = 200
    Top = 190
    Width = 150
    Height = 45
    Max = 40
    Min = -40
    PageSize = 10
    Frequency = 10
    TabOrder = 6
    OnChange = PanChange
  end
  object StateList: TListBox
    Left = 352
    Top = 150
    Width = 121
    Height = 69
    ItemHeight = 13
    Items.Strings = (
      'Up'
      'Down'
      'Left'
      'Right'
      'Fire'
      'Jump')
    TabOrder = 7
    OnClick = StateListClick
  end
  object DriverBox: TComboBox
    Left = 200
    Top = 244
    Width = 145
    Height = 21
    Style = csDropDownList
    ItemHeight = 13
    Items.Strings = (
      'Primary driver'
      'Secondary driver')
    TabOrder = 8
    OnChange = DriverBoxChange
  end
  object PowerEdit: TSpinEdit
    Left = 8
    Top = 190
    Width = 121
    Height = 22
    MaxValue = 10000
    MinValue = 0
    TabOrder = 9
    Value = 0
    OnChange = PowerEditChange
  end
  object TestButton: TSpeedButton
    Left = 140
    Top = 188
    Width = 25
    Height = 25
    Caption = 'T'
    OnClick = ControlClick
  end
  object EffectView: TTreeView
    Left = 8
    Top = 220
    Width = 185
    Height = 72
    HideSelection = False
    Indent = 19
    TabOrder = 10
    OnChange = EffectViewChange
  end
  object PageControl: TPageControl
    Left = 322
    Top = 4
    Width = 150
    Height = 64
    ActivePage = JoyTabSheet
    TabOrder = 11
    OnChange = PageControlChange
    object JoyTabSheet: TTabSheet
      Caption = 'Joystick'
      object AutoCenter: TCheckBox
        Left = 4
        Top = 4
        Width = 120
        Height = 17
        Caption = 'Centering'
        TabOrder = 0
      end
    end
    object KeyTabSheet: TTabSheet
      Caption = 'Keyboard'
      object KeyLabel: TLabel
        Left = 4
        Top = 4
        Width = 36
        Height = 13
        Caption = 'Key 1'
      end
    end
  end
  object Notebook: TNotebook
    Left = 352
    Top = 226
    Width = 121
    Height = 66
    PageIndex = 1
    object TPage
      Left = 0
      Top = 0
      Caption = 'SelectProvider'
      object ProviderLabel: TLabel
        Left = 4
        Top = 4
        Width = 60
        Height = 13
        Caption = 'Providers'
      end
    end
    object TPage
      Left = 0
      Top = 0
      Caption = 'SessionType'
      object SessionLabel: TLabel
        Left = 4
        Top = 20
        Width = 60
        Height = 13
        Caption = 'Session type'
      end
    end
  end
  object MainMenu1: TMainMenu
    object File1: TMenuItem
      Caption = '&File'
      object FileOpen: TMenuItem
        Caption = '&Open'
        OnClick = MenuClick
      end
      object N1: TMenuItem
        Caption = '-'
      end
      object FileEnd: TMenuItem
        Caption = 'E&xit'
        OnClick = MenuClick
      end
    end
    object Option1: TMenuItem
      Caption = '&Option'
      object GlobalFocusItem: TMenuItem
        Caption = '&GlobalFocus'
        Checked = True
        OnClick = MenuClick
      end
    end
  end
  object PopupMenu1: TPopupMenu
    object geCopy: TMenuItem
      Caption = '&Copy'
      ShortCut = 16451
      OnClick = MenuClick
    end
    object gePaste: TMenuItem
      Caption = '&Paste'
      ShortCut = 16470
      OnClick = MenuClick
    end
  end
end
)";

class ControlsScreen : public TXScreenTest {
protected:
  static void SetUpTestSuite() {
    HeadlessPicture = MakeHeadlessPicture();
    TXScreenTest::SetUpTestSuite();
  }

  // The form's picture on the headless host, before the real one starts.
  static std::vector<std::uint32_t> MakeHeadlessPicture() {
    UseHost("headless");
    TUnitScope units(kUnits);
    TControlsForm* form = MakeForm();
    form->Show();
    Application->ProcessMessages();
    std::vector<std::uint32_t> picture = FormPicture(form);
    Free(form);
    Application->ProcessMessages();
    return picture;
  }

  static TControlsForm* MakeForm() {
    TControlsForm* form = New<TControlsForm>(Application, CreateNew);
    TOwned<TStringStream> text = NewOwned<TStringStream>(std::string(kFormText));
    TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
    ObjectTextToBinary(text.get(), binary.get());
    binary->SetPosition(0);
    binary->ReadComponent(form);
    TTreeNode* root = form->EffectView->Items()->Add(nullptr, "Effects");
    form->EffectView->Items()->AddChild(root, "Constant");
    form->EffectView->Items()->AddChild(root, "Periodic");
    root->Expand(false);
    return form;
  }

  void SetUp() override {
    TXScreenTest::SetUp();
    if (HasFatalFailure()) return;
    FUnits.emplace(kUnits);
    Form = MakeForm();
    ASSERT_NE(Form->PanTrackBar, nullptr);
  }

  void TearDown() override {
    Free(Form);
    PumpUntil([] { return true; });
    FUnits.reset();
  }

  // Shows the form, waits until the server has mapped it at its bounds, and
  // gives it the keyboard focus as a window manager would.
  void ShowForm() {
    Form->Show();
    ASSERT_TRUE(PumpUntil([] { return XWindowBounds(FDisplay, kCaption) == kFormBounds; }))
        << "the form is not shown at its bounds";
    ::Window window = XWindowNamed(FDisplay, kCaption);
    ASSERT_NE(window, 0u);
    XSetInputFocus(FDisplay, window, RevertToPointerRoot, CurrentTime);
    XSync(FDisplay, False);
    // The host reports the focus: the program becomes the active one.
    ASSERT_TRUE(PumpUntil([this] { return Application->Active() && Form->Active(); }))
        << "the form did not get the focus";
  }

  // A click at a point of the screen, or of the control's client area.
  void ClickAt(TPoint at, unsigned int button = 1) {
    XTestFakeMotionEvent(FDisplay, DefaultScreen(FDisplay), at.X, at.Y, CurrentTime);
    XTestFakeButtonEvent(FDisplay, button, True, CurrentTime);
    XTestFakeButtonEvent(FDisplay, button, False, CurrentTime);
    XSync(FDisplay, False);
  }
  void Click(TControl* control, std::int32_t x, std::int32_t y) { ClickAt(control->ClientToScreen(Point(x, y))); }
  void RightClick(TControl* control, std::int32_t x, std::int32_t y) {
    ClickAt(control->ClientToScreen(Point(x, y)), 3);
  }
  // A point inside the menu bar's title, on the screen.
  TPoint TitleOnScreen(std::int32_t index) {
    for (std::int32_t x = 0; x < Form->Width(); ++x) {
      TPoint at = Point(Form->Left() + x, Form->Top() + 9);
      if (Form->MainMenu1->TitleAt(Form->Handle(), at) == index) return Point(at.X + 4, at.Y);
    }
    ADD_FAILURE() << "no title " << index;
    return {};
  }
  // The middle of an item of the open menu: 17-pixel rows inside a 3-pixel edge.
  static TPoint MenuItemOnScreen(std::int32_t index) {
    RECT r{};
    GetWindowRect(OpenMenuWindow(), &r);
    return Point(r.Left + 30, r.Top + 3 + index * 17 + 8);
  }
  void Press(KeySym key) {
    XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, key), True, CurrentTime);
    XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, key), False, CurrentTime);
    XSync(FDisplay, False);
  }

  // Waits until the form's log ends with these lines.
  ::testing::AssertionResult LogEndsWith(const Lines& lines) {
    auto ends = [&] {
      const Lines& events = Form->Events;
      return events.size() >= lines.size() && std::equal(lines.begin(), lines.end(), events.end() - lines.size());
    };
    if (PumpUntil(ends)) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "the events were:";
    for (const std::string& line : Form->Events) failure << " [" << line << "]";
    return failure;
  }

  static bool PumpUntil(const std::function<bool()>& done) { return PumpHostUntil(done); }

  TControlsForm* Form = nullptr;
  static inline std::vector<std::uint32_t> HeadlessPicture;

private:
  std::optional<TUnitScope> FUnits;
};

TEST_F(ControlsScreen, TheScreenShowsThePictureTheHeadlessHostMade) {
  const int width = kFormBounds.Right - kFormBounds.Left, height = kFormBounds.Bottom - kFormBounds.Top;
  ASSERT_EQ(HeadlessPicture.size(), std::size_t(width * height));
  ShowForm();
  std::vector<std::uint32_t> screen;
  PumpUntil([&] { return (screen = XScreenPixels(FDisplay, kFormBounds)) == HeadlessPicture; });
  EXPECT_TRUE(SamePicture(screen, HeadlessPicture, width));
}

TEST_F(ControlsScreen, ClicksAndKeysFromTheServerFireTheControlsEvents) {
  ShowForm();
  // Enter on the focused default button, then clicks.
  Press(XK_Return);
  EXPECT_TRUE(LogEndsWith({"OKButton click"}));
  Click(Form->OKButton, 20, 10);
  EXPECT_TRUE(LogEndsWith({"OKButton click"}));
  Click(Form->LoopBox, 6, 8);
  EXPECT_TRUE(LogEndsWith({"LoopBox click"}));
  EXPECT_TRUE(Form->LoopBox->Checked());
  Click(Form->JoinGame, 6, 8);
  EXPECT_TRUE(LogEndsWith({"JoinGame click"}));
  EXPECT_TRUE(Form->JoinGame->Checked());

  // Typing into the edit, then Enter on the form's default button.
  Click(Form->NameEdit, 10, 10);
  Press(XK_a);
  Press(XK_b);
  EXPECT_TRUE(LogEndsWith({"NameEdit a", "NameEdit ab"}));
  Press(XK_Return);
  EXPECT_TRUE(LogEndsWith({"OKButton click"}));

  // A click right of the thumb pages the track bar.
  TTrackBar* bar = Form->PanTrackBar;
  Click(bar, bar->Width() - 12, 12);
  EXPECT_TRUE(LogEndsWith({"Pan 10"}));

  // The third row of the list, the spin edit's up button, the speed button
  // and the tree's second node.
  Click(Form->StateList, 10, 2 * 13 + 6);
  EXPECT_TRUE(LogEndsWith({"StateList 2"}));
  Click(Form->PowerEdit, Form->PowerEdit->ClientWidth() - 6, 4);
  EXPECT_TRUE(LogEndsWith({"PowerEdit 1"}));
  Click(Form->TestButton, 12, 12);
  EXPECT_TRUE(LogEndsWith({"TestButton click"}));
  TRect second = Form->EffectView->Items()->Item(1)->DisplayRect(true);
  Click(Form->EffectView, second.Left + 4, second.Top + 4);
  EXPECT_TRUE(LogEndsWith({"EffectView Constant"}));

  // The combo box opens its list in a window of its own; a click on the
  // second row picks it.
  Click(Form->DriverBox, 10, 10);
  ASSERT_TRUE(PumpUntil([this] { return Form->DriverBox->DroppedDown(); }));
  TComboDropDown* list = Form->DriverBox->DropDownList();
  Click(list, 10, 13 + 6);
  EXPECT_TRUE(LogEndsWith({"DriverBox 1"}));
  EXPECT_FALSE(Form->DriverBox->DroppedDown());
  // The list's window took no focus from the form: keys still reach it.
  Click(Form->NameEdit, 60, 10);
  Press(XK_c);
  EXPECT_TRUE(LogEndsWith({"NameEdit abc"}));

  // The second tab of the page control.
  TRect tab = Form->PageControl->TabRect(1);
  Click(Form->PageControl, tab.Left + 6, tab.Top + 4);
  EXPECT_TRUE(LogEndsWith({"Pages 1"}));

  // The menu bar's first title, then its first item.
  TPoint title = TitleOnScreen(0);
  ClickAt(title);
  ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow() != nullptr; })) << "no menu opened";
  ClickAt(MenuItemOnScreen(0));
  EXPECT_TRUE(LogEndsWith({"Menu FileOpen"}));
  EXPECT_TRUE(PumpUntil([] { return OpenMenuWindow() == nullptr; }));

  // A right click on the form's empty part opens its popup menu; its second item.
  RightClick(Form, 440, 100);
  ASSERT_TRUE(PumpUntil([] { return OpenMenuWindow() != nullptr; })) << "no popup menu opened";
  ClickAt(MenuItemOnScreen(1));
  EXPECT_TRUE(LogEndsWith({"Menu gePaste"}));

  // The popup menu's shortcut from the focused edit.
  Click(Form->NameEdit, 60, 10);
  XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, XK_Control_L), True, CurrentTime);
  Press(XK_c);
  XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, XK_Control_L), False, CurrentTime);
  XSync(FDisplay, False);
  EXPECT_TRUE(LogEndsWith({"Menu geCopy"}));
}

TEST_F(ControlsScreen, AMessageBoxIsAClassicFormThatShowsItsPictureAndTakesTheKeyboard) {
  ShowForm();
  std::vector<std::uint32_t> screen, picture;
  TRect bounds;
  // The box's loop runs this once it has nothing waiting: its window on the
  // screen shows its picture; then Return answers with the default button.
  QueueModalAction([&](TCustomForm& box) {
    bounds = Bounds(box.Left(), box.Top(), box.Width(), box.Height());
    PumpUntil([&] { return XWindowBounds(FDisplay, "GUID") == bounds; });
    PumpUntil([&] {
      picture = FormPicture(&box, true);
      return (screen = XScreenPixels(FDisplay, bounds)) == picture;
    });
    Press(XK_Return);
  });
  const auto deadline = SteadyClock::now() + kScreenPatience;
  std::function<void(TCustomForm&)> guard = [&](TCustomForm& box) {
    if (SteadyClock::now() > deadline) {
      box.Close();  // the key never came: the test fails instead of waiting for ever
    } else {
      Host().WaitEvent(10);
      QueueModalAction(guard);
    }
  };
  QueueModalAction(guard);
  const int answer = Application->MessageBox("Is GUID newly made?", "GUID", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  ClearModalActions();
  EXPECT_EQ(answer, IDNO);
  EXPECT_FALSE(picture.empty());
  EXPECT_TRUE(screen == picture) << "the screen does not show the box's picture";
}

}  // namespace
