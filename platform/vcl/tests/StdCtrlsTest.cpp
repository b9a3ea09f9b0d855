// The standard controls: defaults and form files, clicks by the mouse,
// Space, Enter, Escape and accelerators through the headless host, check
// box and radio button state, and what they paint.

#include "platform/vcl/StdCtrls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/RTL.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/Clock.h"
#include "platform/win32/UserDraw.h"
#include "platform/win32/WindowSurface.h"

namespace {

using Lines = std::vector<std::string>;

class TClickLog : public TObject {
  QK_CLASS(TClickLog, TObject)
public:
  std::vector<std::string> Lines;
  void Click(TObject* sender) {
    std::string line = static_cast<TComponent*>(sender)->Name() + " click";
    if (auto* box = dynamic_cast<TCheckBox*>(sender)) line += " " + std::string(EnumInfo<TCheckBoxState>().NameOf(box->State()));
    if (auto* radio = dynamic_cast<TRadioButton*>(sender)) line += radio->Checked() ? " on" : " off";
    Lines.push_back(line);
  }
  // Posts Escape to the control, for a modal loop to take.
  TWinControl* EscapeTarget = nullptr;
  void PostEscape(TObject*) { PostMessageA(EscapeTarget->Handle(), WM_KEYDOWN, VK_ESCAPE, 1); }

protected:
  ~TClickLog() override = default;
};

// A dialog as programs write them: a published field and a handler named by
// its form file.
class TDialogForm : public TForm {
  QK_CLASS(TDialogForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;
  TButton* OKButton = nullptr;
  std::vector<std::string> Clicks;
  void ControlClick(TObject* sender) { Clicks.push_back(static_cast<TComponent*>(sender)->Name()); }

protected:
  ~TDialogForm() override = default;
};

const TPublished& TDialogForm::Published() noexcept {
  static constexpr TMethodInfo methods[] = {PublishedMethod<&TDialogForm::ControlClick>("ControlClick")};
  static constexpr TFieldInfo fields[] = {PublishedField<&TDialogForm::OKButton>("OKButton")};
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

class StdCtrlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &StdCtrlsUnit});
    FForm = New<TForm>(Application, CreateNew);
    FForm->SetName("Form");
    FForm->SetCaption("StdCtrls");
    FForm->SetBounds(100, 80, 400, 300);
  }
  void TearDown() override { FUnits.reset(); }

  template <class T>
  T* Make(TWinControl* parent, std::string_view name, std::string_view caption, TRect bounds) {
    T* control = New<T>(FForm);
    control->SetName(name);
    control->SetCaption(caption);
    control->SetBoundsRect(bounds);
    control->SetParent(parent);
    control->SetOnClick(Method<&TClickLog::Click>(FLog.get()));
    return control;
  }
  void ShowForm() {
    FForm->Show();
    Application->ProcessMessages();
  }

  THostWindow Host() const {
    for (THostWindow window : HeadlessHost().Windows()) {
      if (HeadlessHost().Window(window)->Info.Title == "StdCtrls") return window;
    }
    return 0;
  }
  void Send(THostEvent event) {
    event.Window = Host();
    HeadlessHost().Inject(event);
    Application->ProcessMessages();
  }
  void Key(THostEvent::TKind kind, std::uint32_t key) {
    THostEvent event{kind};
    event.Key = key;
    Send(event);
  }
  void Press(std::uint32_t key, std::uint32_t modifier = 0) {
    if (modifier) Key(THostEvent::KeyDown, modifier);
    Key(THostEvent::KeyDown, key);
    Key(THostEvent::KeyUp, key);
    if (modifier) Key(THostEvent::KeyUp, modifier);
  }
  // A mouse event at a point of the control's client area.
  void Mouse(THostEvent::TKind kind, TControl* control, std::int32_t x, std::int32_t y) {
    THostEvent event{kind};
    event.Button = 1;
    TPoint at = FForm->ScreenToClient(control->ClientToScreen(Point(x, y)));
    event.X = at.X;
    event.Y = at.Y;
    Send(event);
  }
  void ClickOn(TControl* control) {
    Mouse(THostEvent::MouseDown, control, 5, 5);
    Mouse(THostEvent::MouseUp, control, 5, 5);
  }

  // The form's picture after everything waiting is painted, 0x00RRGGBB.
  std::uint32_t PixelAt(TControl* control, std::int32_t x, std::int32_t y) {
    Application->ProcessMessages();
    TWindowPicture picture;
    EXPECT_TRUE(GetWindowPicture(FForm->Handle(), picture));
    TPoint at = FForm->ScreenToClient(control->ClientToScreen(Point(x, y)));
    at.X += picture.Origin.X;
    at.Y += picture.Origin.Y;
    return picture.Pixels[std::size_t(at.Y) * std::size_t(picture.Pitch / 4) + std::size_t(at.X)];
  }
  static std::uint32_t Sys(int index) {
    COLORREF c = GetSysColor(index);
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
  }
  // How many pixels of the rectangle have the colour.
  int Count(TControl* control, const TRect& r, std::uint32_t colour) {
    int n = 0;
    for (std::int32_t y = r.Top; y < r.Bottom; ++y) {
      for (std::int32_t x = r.Left; x < r.Right; ++x) n += PixelAt(control, x, y) == colour;
    }
    return n;
  }
  std::string FocusedName() const {
    TWinControl* control = FindControl(GetFocus());
    return control ? control->Name() : "none";
  }

  std::optional<TUnitScope> FUnits;
  TForm* FForm = nullptr;
  TOwned<TClickLog> FLog = NewOwned<TClickLog>();
};

// -- defaults and form files

TEST_F(StdCtrlsTest, DefaultsOfEachClass) {
  struct TCase {
    TControl* Control;
    TRect Bounds;
    bool TabStop;
  };
  TLabel* label = New<TLabel>(FForm);
  TButton* button = New<TButton>(FForm);
  TCheckBox* box = New<TCheckBox>(FForm);
  TRadioButton* radio = New<TRadioButton>(FForm);
  TGroupBox* group = New<TGroupBox>(FForm);
  const TCase cases[] = {
      {button, Bounds(0, 0, 75, 25), true},
      {box, Bounds(0, 0, 97, 17), true},
      {radio, Bounds(0, 0, 113, 17), false},
      {group, Bounds(0, 0, 185, 105), false},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Control->ClassName());
    EXPECT_EQ(row.Control->BoundsRect(), row.Bounds);
    EXPECT_EQ(row.Control->Color(), clBtnFace);
    EXPECT_EQ(dynamic_cast<TWinControl*>(row.Control)->TabStop(), row.TabStop);
  }
  EXPECT_EQ(label->BoundsRect(), Bounds(0, 0, 65, 17));
  EXPECT_EQ(label->Color(), clBtnFace);
  EXPECT_TRUE(label->AutoSize());
  EXPECT_EQ(label->Alignment(), taLeftJustify);
  EXPECT_EQ(label->Layout(), tlTop);
  EXPECT_FALSE(label->Transparent() || label->WordWrap());
  EXPECT_EQ(label->FocusControl(), nullptr);
  EXPECT_FALSE(button->Default() || button->Cancel());
  EXPECT_EQ(button->ModalResult(), mrNone);
  EXPECT_EQ(box->State(), cbUnchecked);
  EXPECT_FALSE(box->AllowGrayed() || box->Checked() || radio->Checked());
  EXPECT_TRUE(group->ControlStyle().Contains(csAcceptsControls));
}

TEST_F(StdCtrlsTest, PublishedPropertiesGoThroughTextFormFiles) {
  FreeAndNil(FForm);
  auto* dialog = New<TDialogForm>(Application, CreateNew);
  FForm = dialog;
  FForm->SetName("Dialog");
  TGroupBox* group = Make<TGroupBox>(FForm, "Group", "Editor", Bounds(8, 8, 200, 150));
  TCheckBox* target = Make<TCheckBox>(group, "Target", "Target", Bounds(8, 40, 90, 17));
  TLabel* label = Make<TLabel>(group, "NameLabel", "&Name", Bounds(8, 20, 60, 13));
  label->SetAutoSize(false);
  label->SetAlignment(taCenter);
  label->SetLayout(tlBottom);
  label->SetTransparent(true);
  label->SetWordWrap(true);
  label->SetFocusControl(target);
  label->SetEnabled(false);
  target->SetAllowGrayed(true);
  target->SetState(cbGrayed);
  TRadioButton* radio = Make<TRadioButton>(group, "Radio", "New game", Bounds(8, 60, 90, 17));
  radio->SetChecked(true);
  TButton* ok = Make<TButton>(FForm, "OKButton", "OK", Bounds(220, 8, 75, 25));
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  TButton* cancel = Make<TButton>(FForm, "CancelButton", "Cancel", Bounds(220, 40, 75, 25));
  cancel->SetCancel(true);
  cancel->SetVisible(false);
  for (TControl* control : std::initializer_list<TControl*>{ok, target, radio}) {
    control->SetOnClick(Method<&TDialogForm::ControlClick>(dialog));
  }

  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  binary->WriteComponent(FForm);
  binary->SetPosition(0);
  TOwned<TStringStream> text = NewOwned<TStringStream>("");
  ObjectBinaryToText(binary.get(), text.get());
  const std::string written = text->DataString();
  for (const char* line :
       {"object Group: TGroupBox", "object NameLabel: TLabel", "Alignment = taCenter", "AutoSize = False",
        "Caption = '&Name'", "Enabled = False", "FocusControl = Target", "Layout = tlBottom", "Transparent = True",
        "WordWrap = True", "AllowGrayed = True", "State = cbGrayed", "Checked = True", "Default = True",
        "ModalResult = 1", "Cancel = True", "Visible = False", "OnClick = ControlClick"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
  }
  // Defaults stay out: the controls' colour, the buttons' Tab stop, a check box's Checked.
  const std::string children = written.substr(written.find("object Group"));
  const std::string okBlock = written.substr(written.find("object OKButton"));
  for (const char* line : {"Color = ", "Checked = False", "State = cbUnchecked", "AutoSize = True"}) {
    EXPECT_EQ(children.find(line), std::string::npos) << line << " in\n" << written;
  }
  EXPECT_EQ(okBlock.substr(0, okBlock.find("end")).find("TabStop"), std::string::npos) << written;

  // The text read back makes the same controls by their class names.
  FreeAndNil(FForm);
  TOwned<TStringStream> source = NewOwned<TStringStream>(written);
  TOwned<TMemoryStream> again = NewOwned<TMemoryStream>();
  ObjectTextToBinary(source.get(), again.get());
  again->SetPosition(0);
  auto* copy = New<TDialogForm>(Application, CreateNew);
  FForm = copy;
  again->ReadComponent(copy);
  auto* label2 = dynamic_cast<TLabel*>(copy->FindComponent("NameLabel"));
  auto* target2 = dynamic_cast<TCheckBox*>(copy->FindComponent("Target"));
  auto* radio2 = dynamic_cast<TRadioButton*>(copy->FindComponent("Radio"));
  auto* cancel2 = dynamic_cast<TButton*>(copy->FindComponent("CancelButton"));
  ASSERT_TRUE(label2 && target2 && radio2 && cancel2 && copy->OKButton);
  EXPECT_EQ(label2->Parent()->Name(), "Group");
  EXPECT_EQ(label2->Caption(), "&Name");
  EXPECT_EQ(label2->BoundsRect(), Bounds(8, 20, 60, 13));
  EXPECT_EQ(label2->FocusControl(), target2);
  EXPECT_EQ(label2->Alignment(), taCenter);
  EXPECT_EQ(label2->Layout(), tlBottom);
  EXPECT_TRUE(label2->Transparent() && label2->WordWrap() && !label2->AutoSize() && !label2->Enabled());
  EXPECT_EQ(target2->State(), cbGrayed);
  EXPECT_TRUE(target2->AllowGrayed());
  EXPECT_TRUE(radio2->Checked());
  EXPECT_TRUE(radio2->TabStop());
  EXPECT_TRUE(copy->OKButton->Default());
  EXPECT_EQ(copy->OKButton->ModalResult(), mrOk);
  EXPECT_TRUE(copy->OKButton->TabStop());
  EXPECT_TRUE(cancel2->Cancel());
  EXPECT_FALSE(cancel2->Visible());
  // The handlers come after the states in the file: reading runs none.
  EXPECT_EQ(copy->Clicks, Lines{});
  copy->OKButton->Click();
  EXPECT_EQ(copy->Clicks, Lines{"OKButton"});
}

TEST_F(StdCtrlsTest, AnAutoSizedLabelTakesTheSizeOfItsText) {
  TLabel* label = Make<TLabel>(FForm, "Label", "", Bounds(100, 10, 65, 17));
  label->SetCaption("Frequency: 44100Hz");
  const TRect wide = label->BoundsRect();
  EXPECT_EQ(wide.Left, 100);
  EXPECT_GT(wide.Right - wide.Left, 40);
  EXPECT_GT(wide.Bottom - wide.Top, 5);
  label->SetCaption("Pan");
  EXPECT_LT(label->Width(), wide.Right - wide.Left);
  EXPECT_EQ(label->Height(), wide.Bottom - wide.Top);

  // Right-justified, it keeps its right edge.
  label->SetAlignment(taRightJustify);
  const std::int32_t right = label->Left() + label->Width();
  label->SetCaption("Frequency: 44100Hz");
  EXPECT_EQ(label->Left() + label->Width(), right);

  // Without AutoSize the bounds stay.
  label->SetAutoSize(false);
  label->SetBounds(0, 0, 30, 30);
  label->SetCaption("A much longer caption than before");
  EXPECT_EQ(label->BoundsRect(), Bounds(0, 0, 30, 30));
}

// -- clicks

TEST_F(StdCtrlsTest, AButtonClicksWhenTheMouseIsReleasedInsideOrSpaceIsLetGo) {
  TButton* button = Make<TButton>(FForm, "Play", "&Play", Bounds(10, 10, 75, 25));
  Make<TButton>(FForm, "Other", "Other", Bounds(10, 50, 75, 25));
  ShowForm();

  ClickOn(button);
  EXPECT_EQ(FLog->Lines, Lines{"Play click"});
  EXPECT_EQ(FocusedName(), "Play");  // a press focuses it

  // Pressed, dragged out and released outside: no click.
  FLog->Lines.clear();
  Mouse(THostEvent::MouseDown, button, 5, 5);
  Mouse(THostEvent::MouseMove, button, 200, 5);
  Mouse(THostEvent::MouseUp, button, 200, 5);
  // Pressed, out and back in: a click.
  Mouse(THostEvent::MouseDown, button, 5, 5);
  Mouse(THostEvent::MouseMove, button, 200, 5);
  Mouse(THostEvent::MouseMove, button, 6, 6);
  Mouse(THostEvent::MouseUp, button, 6, 6);
  EXPECT_EQ(FLog->Lines, Lines{"Play click"});

  // Space clicks when it is let go.
  FLog->Lines.clear();
  Key(THostEvent::KeyDown, VK_SPACE);
  EXPECT_EQ(FLog->Lines, Lines{});
  Key(THostEvent::KeyUp, VK_SPACE);
  EXPECT_EQ(FLog->Lines, Lines{"Play click"});

  // A disabled button takes nothing.
  FLog->Lines.clear();
  button->SetEnabled(false);
  ClickOn(button);
  Press('P', VK_MENU);
  EXPECT_EQ(FLog->Lines, Lines{});
}

TEST_F(StdCtrlsTest, ACheckBoxClicksOnEveryChangeByTheUserOrTheProgram) {
  TCheckBox* box = Make<TCheckBox>(FForm, "Looped", "&Looped", Bounds(10, 10, 97, 17));
  ShowForm();

  box->SetChecked(true);   // the program: a click
  box->SetChecked(true);   // no change: none
  ClickOn(box);            // the user
  box->SetFocus();
  Press(VK_SPACE);
  Press('L', VK_MENU);
  box->SetState(cbGrayed);  // the program may gray it without AllowGrayed
  EXPECT_EQ(FLog->Lines, (Lines{"Looped click cbChecked", "Looped click cbUnchecked", "Looped click cbChecked",
                                "Looped click cbUnchecked", "Looped click cbGrayed"}));
  EXPECT_FALSE(box->Checked());

  // The user's clicks pass through the grayed state only when allowed.
  struct TCase {
    bool AllowGrayed;
    std::vector<TCheckBoxState> States;
  };
  for (const TCase& row : {TCase{false, {cbUnchecked, cbChecked, cbUnchecked}},
                           TCase{true, {cbUnchecked, cbChecked, cbGrayed, cbUnchecked}}}) {
    box->SetState(cbUnchecked);
    box->SetAllowGrayed(row.AllowGrayed);
    for (std::size_t i = 1; i < row.States.size(); ++i) {
      ClickOn(box);
      EXPECT_EQ(box->State(), row.States[i]) << row.AllowGrayed << " step " << i;
    }
  }
}

TEST_F(StdCtrlsTest, RadioButtonsOfOneParentAreAGroup) {
  TRadioButton* newGame = Make<TRadioButton>(FForm, "NewGame", "New game", Bounds(10, 10, 100, 17));
  TRadioButton* joinGame = Make<TRadioButton>(FForm, "JoinGame", "Join game", Bounds(10, 30, 100, 17));
  TGroupBox* group = Make<TGroupBox>(FForm, "Group", "Other", Bounds(150, 10, 200, 100));
  TRadioButton* inGroup = Make<TRadioButton>(group, "InGroup", "Apart", Bounds(10, 20, 100, 17));
  inGroup->SetChecked(true);
  newGame->SetChecked(true);
  EXPECT_TRUE(inGroup->Checked());  // another parent: another group
  EXPECT_TRUE(newGame->TabStop());
  EXPECT_FALSE(joinGame->TabStop());  // Tab stops at the checked one only
  ShowForm();
  FLog->Lines.clear();

  ClickOn(joinGame);
  EXPECT_TRUE(joinGame->Checked());
  EXPECT_FALSE(newGame->Checked());
  EXPECT_TRUE(joinGame->TabStop());
  EXPECT_FALSE(newGame->TabStop());
  ClickOn(joinGame);  // already checked: no click
  EXPECT_EQ(FLog->Lines, Lines{"JoinGame click on"});

  // Arrows move through the group and check what they reach.
  FLog->Lines.clear();
  Press(VK_UP);
  EXPECT_EQ(FocusedName(), "NewGame");
  EXPECT_TRUE(newGame->Checked());
  EXPECT_FALSE(joinGame->Checked());
  EXPECT_EQ(FLog->Lines, Lines{"NewGame click on"});

  // Unchecking by the program runs nothing and leaves the others.
  FLog->Lines.clear();
  newGame->SetChecked(false);
  EXPECT_FALSE(newGame->Checked() || joinGame->Checked());
  EXPECT_EQ(FLog->Lines, Lines{});
}

// -- dialog keys

TEST_F(StdCtrlsTest, EnterClicksTheDefaultButtonAndEscapeTheCancelButton) {
  TCheckBox* box = Make<TCheckBox>(FForm, "Box", "Box", Bounds(10, 10, 97, 17));
  TButton* ok = Make<TButton>(FForm, "OK", "OK", Bounds(10, 40, 75, 25));
  TButton* cancel = Make<TButton>(FForm, "Cancel", "Cancel", Bounds(100, 40, 75, 25));
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  cancel->SetCancel(true);
  ShowForm();
  box->SetFocus();

  Press(VK_RETURN);
  EXPECT_EQ(FForm->ModalResult(), mrOk);
  Press(VK_ESCAPE);
  EXPECT_EQ(FLog->Lines, (Lines{"OK click", "Cancel click"}));
  EXPECT_EQ(FForm->ModalResult(), mrOk);  // the cancel button has none of its own

  // A focused button takes Enter itself; Escape stays the cancel button's.
  FLog->Lines.clear();
  cancel->SetFocus();
  Press(VK_RETURN);
  ok->SetDefault(false);
  box->SetFocus();
  Press(VK_RETURN);  // no default button now
  ok->SetFocus();
  Press(VK_ESCAPE);
  EXPECT_EQ(FLog->Lines, (Lines{"Cancel click", "Cancel click"}));

  // A button both default and cancel, as some dialogs have.
  FLog->Lines.clear();
  cancel->SetDefault(true);
  box->SetFocus();
  Press(VK_RETURN);
  Press(VK_ESCAPE);
  EXPECT_EQ(FLog->Lines, (Lines{"Cancel click", "Cancel click"}));

  // Disabled, it takes neither.
  FLog->Lines.clear();
  cancel->SetEnabled(false);
  Press(VK_RETURN);
  Press(VK_ESCAPE);
  EXPECT_EQ(FLog->Lines, Lines{});
}

TEST_F(StdCtrlsTest, EscapeOnTheCancelButtonEndsAModalForm) {
  TButton* cancel = Make<TButton>(FForm, "Cancel", "Cancel", Bounds(10, 40, 75, 25));
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  // The key waits in the queue until the modal loop takes it.
  FLog->EscapeTarget = cancel;
  FForm->SetOnShow(Method<&TClickLog::PostEscape>(FLog.get()));
  EXPECT_EQ(FForm->ShowModal(), mrCancel);
  EXPECT_EQ(FLog->Lines, Lines{"Cancel click"});
}

TEST_F(StdCtrlsTest, AltAndTheAcceleratorClickAButtonAndALabelFocusesItsControl) {
  TCheckBox* target = Make<TCheckBox>(FForm, "Target", "Target", Bounds(80, 10, 97, 17));
  TLabel* label = Make<TLabel>(FForm, "NameLabel", "&Name", Bounds(10, 10, 60, 13));
  label->SetFocusControl(target);
  Make<TButton>(FForm, "Save", "&Save...", Bounds(10, 40, 75, 25));
  Make<TButton>(FForm, "Clear", "&Clear", Bounds(100, 40, 75, 25));
  TButton* other = Make<TButton>(FForm, "Other", "Other", Bounds(200, 40, 75, 25));
  ShowForm();
  other->SetFocus();

  Press('S', VK_MENU);
  Press('C', VK_MENU);
  EXPECT_EQ(FLog->Lines, (Lines{"Save click", "Clear click"}));
  Press('N', VK_MENU);
  EXPECT_EQ(FocusedName(), "Target");
  EXPECT_FALSE(target->Checked());  // the label focuses only

  // A disabled label, or one whose control cannot focus, does nothing.
  other->SetFocus();
  label->SetEnabled(false);
  Press('N', VK_MENU);
  EXPECT_EQ(FocusedName(), "Other");
  label->SetEnabled(true);
  target->SetEnabled(false);
  Press('N', VK_MENU);
  EXPECT_EQ(FocusedName(), "Other");
  // A freed control leaves the label.
  Free(target);
  EXPECT_EQ(label->FocusControl(), nullptr);
}

// -- painting

TEST_F(StdCtrlsTest, AButtonIsRaisedAndHeldDownItIsSunken) {
  TButton* button = Make<TButton>(FForm, "Button", "", Bounds(10, 10, 75, 25));
  TButton* focus = Make<TButton>(FForm, "Focus", "", Bounds(10, 50, 75, 25));
  ShowForm();
  focus->SetFocus();
  // Raised: light top-left, dark bottom-right, the face inside.
  EXPECT_EQ(PixelAt(button, 0, 0), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(PixelAt(button, 74, 24), Sys(COLOR_3DDKSHADOW));
  EXPECT_EQ(PixelAt(button, 1, 1), Sys(COLOR_3DLIGHT));
  EXPECT_EQ(PixelAt(button, 73, 23), Sys(COLOR_BTNSHADOW));
  EXPECT_EQ(PixelAt(button, 37, 12), Sys(COLOR_BTNFACE));

  // Held down: the frame, a shadow line all round inside it, the face.
  Mouse(THostEvent::MouseDown, button, 30, 12);
  EXPECT_EQ(PixelAt(button, 0, 0), Sys(COLOR_WINDOWFRAME));
  EXPECT_EQ(PixelAt(button, 74, 24), Sys(COLOR_WINDOWFRAME));
  EXPECT_EQ(PixelAt(button, 1, 1), Sys(COLOR_BTNSHADOW));
  EXPECT_EQ(PixelAt(button, 73, 23), Sys(COLOR_BTNSHADOW));
  EXPECT_EQ(PixelAt(button, 2, 2), Sys(COLOR_BTNFACE));
  Mouse(THostEvent::MouseUp, button, 30, 12);

  // Focused and so taking Enter: the frame outside the raised edge and the focus rectangle.
  EXPECT_EQ(PixelAt(button, 0, 0), Sys(COLOR_WINDOWFRAME));
  EXPECT_EQ(PixelAt(button, 1, 1), Sys(COLOR_BTNHIGHLIGHT));
  int dotted = 0;
  for (std::int32_t x = 4; x < 71; ++x) dotted += PixelAt(button, x, 4) != Sys(COLOR_BTNFACE);
  EXPECT_GT(dotted, 20);
  // The other one lost the frame.
  EXPECT_EQ(PixelAt(focus, 0, 0), Sys(COLOR_BTNHIGHLIGHT));
}

TEST_F(StdCtrlsTest, CheckedBoxesAndSelectedRadioButtonsShowTheirMark) {
  TCheckBox* box = Make<TCheckBox>(FForm, "Box", "", Bounds(10, 10, 97, 17));
  TRadioButton* radio = Make<TRadioButton>(FForm, "Radio", "", Bounds(10, 40, 113, 17));
  ShowForm();
  // The mark's inside, left in the height.
  const TRect inside = Rect(3, 5, 10, 12);
  const std::uint32_t mark = Sys(COLOR_WINDOWTEXT);
  EXPECT_EQ(Count(box, inside, mark), 0);
  EXPECT_EQ(Count(radio, inside, mark), 0);
  EXPECT_EQ(PixelAt(box, 6, 8), Sys(COLOR_WINDOW));
  box->SetChecked(true);
  radio->SetChecked(true);
  EXPECT_GT(Count(box, inside, mark), 5);
  EXPECT_GT(Count(radio, inside, mark), 5);
  // Held down, the box's inside turns to the face.
  box->SetChecked(false);
  Mouse(THostEvent::MouseDown, box, 6, 8);
  EXPECT_EQ(PixelAt(box, 4, 5), Sys(COLOR_BTNFACE));
  Mouse(THostEvent::MouseUp, box, 6, 8);
  EXPECT_TRUE(box->Checked());
}

TEST_F(StdCtrlsTest, ADisabledCaptionIsEmbossed) {
  TLabel* label = Make<TLabel>(FForm, "Label", "MMMM", Bounds(10, 10, 60, 20));
  label->SetAutoSize(false);
  TButton* button = Make<TButton>(FForm, "Button", "MMMM", Bounds(10, 40, 75, 25));
  TGroupBox* group = Make<TGroupBox>(FForm, "Group", "MMMM", Bounds(100, 10, 100, 60));
  ShowForm();
  struct TCase {
    TControl* Control;
    TRect Text;
  };
  // The group box's frame runs beside its caption.
  const TCase cases[] = {{label, Rect(0, 0, 60, 20)}, {button, Rect(4, 4, 71, 21)}, {group, Rect(9, 0, 30, 14)}};
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Control->Name());
    EXPECT_GT(Count(row.Control, row.Text, Sys(COLOR_WINDOWTEXT)), 5);
    EXPECT_EQ(Count(row.Control, row.Text, Sys(COLOR_BTNSHADOW)), 0);
    row.Control->SetEnabled(false);
    EXPECT_EQ(Count(row.Control, row.Text, Sys(COLOR_WINDOWTEXT)), 0);
    EXPECT_GT(Count(row.Control, row.Text, Sys(COLOR_BTNSHADOW)), 5);
    EXPECT_GT(Count(row.Control, row.Text, Sys(COLOR_BTNHIGHLIGHT)), 5);
  }
}

TEST_F(StdCtrlsTest, AGroupBoxFramesItsChildrenBelowItsCaption) {
  TGroupBox* group = Make<TGroupBox>(FForm, "Group", "", Bounds(10, 10, 120, 80));
  TButton* child = Make<TButton>(group, "Child", "", Bounds(10, 20, 40, 20));
  ShowForm();
  EXPECT_EQ(child->Parent(), group);
  EXPECT_EQ(child->ClientOrigin(), group->ClientToScreen(Point(10, 20)));
  // Etched: shadow then highlight, from half a line down.
  std::int32_t top = 0;
  while (top < 20 && PixelAt(group, 50, top) != Sys(COLOR_BTNSHADOW)) ++top;
  EXPECT_GT(top, 2);
  EXPECT_LT(top, 12);
  EXPECT_EQ(PixelAt(group, 50, top + 1), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(PixelAt(group, 0, 40), Sys(COLOR_BTNSHADOW));
  EXPECT_EQ(PixelAt(group, 1, 40), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(PixelAt(group, 60, 40), Sys(COLOR_BTNFACE));
  // The child paints itself: the first Tab stop, focused, framed.
  EXPECT_EQ(PixelAt(group, 10, 20), Sys(COLOR_WINDOWFRAME));
  EXPECT_EQ(PixelAt(group, 11, 21), Sys(COLOR_BTNHIGHLIGHT));
}

}  // namespace
