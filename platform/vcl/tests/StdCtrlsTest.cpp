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
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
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

class StdCtrlsTest : public HeadlessFormTest<> {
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

  std::string FocusedName() const {
    TWinControl* control = FindControl(GetFocus());
    return control ? control->Name() : "none";
  }

  std::optional<TUnitScope> FUnits;
  TOwned<TClickLog> FLog = NewOwned<TClickLog>();
};

// -- defaults and form files

// -- backgrounds

TEST_F(StdCtrlsTest, AFormAndTheContainersOnItStandOnTheirColour) {
  TGroupBox* group = Make<TGroupBox>(FForm, "Group", "Group", Bounds(10, 10, 185, 105));
  group->SetColor(clWhite);
  ShowForm();
  EXPECT_EQ(PixelAt(FForm, 300, 250), Sys(COLOR_BTNFACE));
  EXPECT_EQ(PixelAt(group, 90, 60), 0xFFFFFFu);
  FForm->SetColor(clRed);
  EXPECT_EQ(group->Color(), clWhite);
  EXPECT_EQ(PixelAt(FForm, 300, 250), 0xFF0000u);
  EXPECT_EQ(PixelAt(group, 90, 60), 0xFFFFFFu);
}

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
  label->SetBounds(8, 20, 60, 13);  // taking the parent's font sized it to its text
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

  const std::string written = FormFileText(FForm);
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
  auto* copy = New<TDialogForm>(Application, CreateNew);
  FForm = copy;
  ReadFormFile(written, copy);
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

TEST_F(StdCtrlsTest, ALabelWithoutAcceleratorsShowsItsAmpersands) {
  TCheckBox* target = Make<TCheckBox>(FForm, "Target", "Target", Bounds(80, 40, 97, 17));
  TButton* other = Make<TButton>(FForm, "Other", "Other", Bounds(200, 40, 75, 25));
  TLabel* label = Make<TLabel>(FForm, "Plain", "Salt &Pepper", Bounds(10, 10, 60, 13));
  label->SetFocusControl(target);
  const std::int32_t underlined = label->Width();
  label->SetShowAccelChar(false);
  EXPECT_GT(label->Width(), underlined) << "the ampersand takes room of its own";
  ShowForm();
  other->SetFocus();
  Press('P', VK_MENU);
  EXPECT_EQ(FocusedName(), "Other");
  label->SetShowAccelChar(true);
  Press('P', VK_MENU);
  EXPECT_EQ(FocusedName(), "Target");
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
  label->SetBounds(10, 10, 60, 20);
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

TEST_F(StdCtrlsTest, ANewCaptionIsPaintedAtOnce) {
  TButton* button = Make<TButton>(FForm, "Button", "", Bounds(10, 10, 75, 25));
  TCheckBox* check = Make<TCheckBox>(FForm, "Check", "", Bounds(10, 40, 90, 17));
  TRadioButton* radio = Make<TRadioButton>(FForm, "Radio", "", Bounds(10, 60, 90, 17));
  TGroupBox* group = Make<TGroupBox>(FForm, "Group", "", Bounds(100, 10, 100, 60));
  ShowForm();
  struct TCase {
    TControl* Control;
    TRect Text;
  };
  const TCase cases[] = {{button, Rect(4, 4, 71, 21)},
                         {check, Rect(18, 0, 90, 17)},
                         {radio, Rect(18, 0, 90, 17)},
                         {group, Rect(9, 0, 60, 14)}};
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Control->Name());
    EXPECT_EQ(Count(row.Control, row.Text, Sys(COLOR_WINDOWTEXT)), 0);
    row.Control->SetCaption("MMMM");
    EXPECT_GT(Count(row.Control, row.Text, Sys(COLOR_WINDOWTEXT)), 5);
  }
}

// A label that shrinks, or is hidden, gives back the place it no longer
// covers: nothing of its old text stays on the form.
TEST_F(StdCtrlsTest, AShrinkingOrHiddenLabelLeavesNothingOfItsOldText) {
  TLabel* label = Make<TLabel>(FForm, "Label", "211680 Bytes", Bounds(10, 10, 65, 17));
  ShowForm();
  const TRect wide = label->BoundsRect();
  ASSERT_GT(Count(FForm, wide, Sys(COLOR_WINDOWTEXT)), 20);
  label->SetCaption("0 Bytes");
  Application->ProcessMessages();
  ASSERT_LT(label->BoundsRect().Right, wide.Right);
  EXPECT_EQ(Count(FForm, Rect(label->BoundsRect().Right, wide.Top, wide.Right, wide.Bottom), Sys(COLOR_WINDOWTEXT)), 0);
  EXPECT_GT(Count(FForm, label->BoundsRect(), Sys(COLOR_WINDOWTEXT)), 10);
  label->SetVisible(false);
  Application->ProcessMessages();
  EXPECT_EQ(Count(FForm, wide, Sys(COLOR_WINDOWTEXT)), 0);
}

// The whole picture of the form's window, row by row.
std::vector<std::uint32_t> FormPicture(TForm* form) {
  Application->ProcessMessages();
  TWindowPicture picture;
  EXPECT_TRUE(GetWindowPicture(form->Handle(), picture));
  std::vector<std::uint32_t> pixels;
  for (std::int32_t y = 0; y < picture.Height; ++y) {
    const std::uint32_t* row = picture.Pixels + std::size_t(y) * std::size_t(picture.Pitch / 4);
    pixels.insert(pixels.end(), row, row + picture.Width);
  }
  return pixels;
}

// Labels given the text they already show, beside a label that changes and
// a track bar that moves in the same cycle, stay as a full repaint of the
// form shows them; so do labels left alone.
TEST_F(StdCtrlsTest, LabelsLeftAsTheyWereStayWhenOthersChangeBesideThem) {
  TUnitScope comCtrls({&ComCtrlsUnit});
  TLabel* pan = Make<TLabel>(FForm, "Pan", "Pan: 0dB", Bounds(10, 10, 80, 17));
  TLabel* volume = Make<TLabel>(FForm, "Volume", "Volume: 0dB", Bounds(10, 30, 80, 17));
  TLabel* time = Make<TLabel>(FForm, "Time", "0:00", Bounds(150, 10, 80, 17));
  TLabel* idle = Make<TLabel>(FForm, "Idle", "Frequency: 44100Hz", Bounds(10, 120, 140, 17));
  TTrackBar* bar = New<TTrackBar>(FForm);
  bar->SetBoundsRect(Bounds(10, 60, 150, 45));
  bar->SetParent(FForm);
  ShowForm();
  struct TStep {
    const char* Name;
    void (*Apply)(TLabel* pan, TLabel* volume, TLabel* time, TTrackBar* bar);
  };
  const TStep steps[] = {
      {"own texts, a new one and the bar",
       [](TLabel* p, TLabel* v, TLabel* t, TTrackBar* b) {
         p->SetCaption(p->Caption());
         v->SetCaption(v->Caption());
         t->SetCaption("0:01");
         b->SetPosition(b->Position() + 1);
       }},
      {"a new text alone", [](TLabel*, TLabel*, TLabel* t, TTrackBar*) { t->SetCaption("0:02"); }},
      {"the bar alone", [](TLabel*, TLabel*, TLabel*, TTrackBar* b) { b->SetPosition(b->Position() + 1); }},
      {"a longer text and the bar",
       [](TLabel*, TLabel*, TLabel* t, TTrackBar* b) {
         t->SetCaption("10:03 of 12:00");
         b->SetPosition(b->Position() + 1);
       }},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Apply(pan, volume, time, bar);
    const std::vector<std::uint32_t> after = FormPicture(FForm);
    InvalidateRect(FForm->Handle(), nullptr, TRUE);
    EXPECT_EQ(after, FormPicture(FForm));
    for (TLabel* label : {pan, volume, time, idle}) {
      EXPECT_GT(Count(FForm, label->BoundsRect(), Sys(COLOR_WINDOWTEXT)), 10) << label->Name();
    }
  }
}

TEST_F(StdCtrlsTest, EnabledCaptionsAreInTheFontsColour) {
  TLabel* label = Make<TLabel>(FForm, "Label", "MMMM", Bounds(10, 10, 60, 20));
  label->SetAutoSize(false);
  label->SetBounds(10, 10, 60, 20);
  TButton* button = Make<TButton>(FForm, "Button", "MMMM", Bounds(10, 40, 75, 25));
  TCheckBox* box = Make<TCheckBox>(FForm, "Box", "MMMM", Bounds(10, 70, 90, 17));
  TRadioButton* radio = Make<TRadioButton>(FForm, "Radio", "MMMM", Bounds(10, 90, 90, 17));
  TGroupBox* group = Make<TGroupBox>(FForm, "Group", "MMMM", Bounds(100, 10, 100, 60));
  FForm->Font()->SetColor(clBlue);  // the children take the form's font
  label->Font()->SetColor(clRed);
  ShowForm();
  struct TCase {
    TControl* Control;
    TRect Text;
    std::uint32_t Colour;
  };
  const TCase cases[] = {{label, Rect(0, 0, 60, 20), 0xFF0000},
                         {button, Rect(4, 4, 71, 21), 0x0000FF},
                         {box, Rect(17, 0, 90, 17), 0x0000FF},
                         {radio, Rect(17, 0, 90, 17), 0x0000FF},
                         {group, Rect(9, 0, 30, 14), 0x0000FF}};
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Control->Name());
    EXPECT_GT(Count(row.Control, row.Text, row.Colour), 5);
    EXPECT_EQ(Count(row.Control, row.Text, Sys(COLOR_WINDOWTEXT)), 0);
    // Disabled, the caption is embossed whatever the font's colour.
    row.Control->SetEnabled(false);
    EXPECT_EQ(Count(row.Control, row.Text, row.Colour), 0);
    EXPECT_GT(Count(row.Control, row.Text, Sys(COLOR_BTNSHADOW)), 5);
  }
}

TEST_F(StdCtrlsTest, AnAutoSizedLabelAndAnEditFollowAFontChange) {
  TLabel* label = Make<TLabel>(FForm, "Label", "Volume: -40dB", Bounds(10, 10, 65, 17));
  TEdit* edit = Make<TEdit>(FForm, "Edit", "text", Bounds(10, 40, 121, 21));
  ShowForm();
  const TRect small = label->BoundsRect();
  const std::int32_t editHeight = edit->Height();
  label->Font()->SetSize(20);
  EXPECT_GT(label->Width(), small.Right - small.Left + 10);
  EXPECT_GT(label->Height(), small.Bottom - small.Top + 5);
  edit->Font()->SetSize(20);
  EXPECT_GT(edit->Height(), editHeight + 5);
  // Through the parent's font too.
  label->SetParentFont(true);
  edit->SetParentFont(true);
  EXPECT_EQ(label->BoundsRect(), small);
  EXPECT_EQ(edit->Height(), editHeight);
  FForm->Font()->SetSize(20);
  EXPECT_GT(label->Height(), small.Bottom - small.Top + 5);
  EXPECT_GT(edit->Height(), editHeight + 5);
}

// In design state the sizes a form file stores are kept when the form is
// read and shown; a change that resizes the control measures it again.
TEST_F(StdCtrlsTest, DesignedAutoSizedControlsKeepTheirStoredSizesUntilChanged) {
  FForm->SetDesigning(true);
  ReadFormFile(
      "object StdCtrlsForm: TForm\n"
      "  object Label: TLabel\n"
      "    Left = 10\n"
      "    Top = 10\n"
      "    Width = 19\n"
      "    Height = 3\n"
      "    Caption = 'Volume: -40dB'\n"
      "  end\n"
      "  object Edit: TEdit\n"
      "    Left = 10\n"
      "    Top = 40\n"
      "    Width = 121\n"
      "    Height = 40\n"
      "    TabOrder = 0\n"
      "  end\n"
      "end\n",
      FForm);
  ShowForm();
  auto* label = As<TLabel>(FForm->FindComponent("Label"));
  auto* edit = As<TEdit>(FForm->FindComponent("Edit"));
  ASSERT_TRUE(label && edit);
  EXPECT_EQ(label->BoundsRect(), Bounds(10, 10, 19, 3));
  EXPECT_EQ(edit->BoundsRect(), Bounds(10, 40, 121, 40));
  label->SetCaption("Volume: -40dB and more");
  EXPECT_GT(label->Width(), 19);
  EXPECT_GT(label->Height(), 5);
  edit->Font()->SetSize(9);
  EXPECT_LT(edit->Height(), 40);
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

// -- edits

// What an edit's events saw.
class TEditLog : public TObject {
  QK_CLASS(TEditLog, TObject)
public:
  std::vector<std::string> Lines;
  // Whether OnKeyDown takes Enter (sets it to 0).
  bool ConsumeEnter = false;
  void Change(TObject* sender) { Lines.push_back("change " + static_cast<TEdit*>(sender)->Text()); }
  void KeyDown(TObject*, WORD& key, TShiftState) {
    Lines.push_back("key " + std::to_string(key));
    if (key == VK_RETURN && ConsumeEnter) key = 0;
  }
  void Enter(TObject* sender) { Lines.push_back("enter " + static_cast<TComponent*>(sender)->Name()); }
  void Click(TObject* sender) { Lines.push_back("click " + static_cast<TComponent*>(sender)->Name()); }
  // Puts the last good text back and refuses the one typed.
  void ExitRefusing(TObject* sender) {
    static_cast<TEdit*>(sender)->SetText("{0}");
    throw Exception("'x' is not a valid GUID");
  }
  void Shown(TObject* sender, const std::exception& e) {
    Lines.push_back("exception " + static_cast<TComponent*>(sender)->Name() + ": " + e.what());
  }

protected:
  ~TEditLog() override = default;
};

class EditTest : public StdCtrlsTest {
protected:
  void SetUp() override {
    StdCtrlsTest::SetUp();
    Clipboard()->Clear();
  }
  TEdit* MakeEdit(std::string_view name, std::string_view text, TRect bounds) {
    TEdit* edit = Make<TEdit>(FForm, name, text, bounds);
    edit->SetOnClick(nullptr);
    edit->SetOnChange(Method<&TEditLog::Change>(FEditLog.get()));
    return edit;
  }
  // The text's width in the edit's font.
  static std::int32_t WidthOf(std::string_view text) {
    HDC dc = CreateCompatibleDC(nullptr);
    TOwned<TCanvas> canvas = NewOwned<TCanvas>();
    canvas->SetHandle(dc);
    const std::int32_t width = canvas->TextWidth(text);
    canvas->SetHandle(nullptr);
    DeleteDC(dc);
    return width;
  }
  // Where the text starts: inside the border and a pixel's room.
  static constexpr std::int32_t kTextLeft = 3;
  static constexpr std::int32_t kTextTop = 3;
  static std::int32_t LineHeight() {
    HDC dc = CreateCompatibleDC(nullptr);
    TOwned<TCanvas> canvas = NewOwned<TCanvas>();
    canvas->SetHandle(dc);
    const std::int32_t height = canvas->TextHeight("0");
    canvas->SetHandle(nullptr);
    DeleteDC(dc);
    return height;
  }

  TOwned<TEditLog> FEditLog = NewOwned<TEditLog>();
};

TEST_F(EditTest, DefaultsAndTextFormFiles) {
  TEdit* edit = New<TEdit>(FForm);
  EXPECT_EQ(edit->BoundsRect(), Bounds(0, 0, 121, 21));
  EXPECT_TRUE(edit->TabStop());
  EXPECT_EQ(edit->Color(), clWindow);
  EXPECT_EQ(edit->Text(), "");
  EXPECT_EQ(edit->MaxLength(), 0);
  EXPECT_FALSE(edit->ReadOnly());
  EXPECT_TRUE(edit->AutoSize());
  EXPECT_EQ(edit->BorderStyle(), bsSingle);
  // Its window takes the font's height with room for the border.
  edit->SetParent(FForm);
  ShowForm();
  EXPECT_EQ(edit->Height(), LineHeight() + 8);
  EXPECT_EQ(edit->Width(), 121);
  Free(edit);

  FreeAndNil(FForm);
  auto* dialog = New<TDialogForm>(Application, CreateNew);
  FForm = dialog;
  FForm->SetName("Dialog");
  TEdit* name = MakeEdit("FileNameEdit", "c:\\test.wav", Bounds(8, 8, 200, 21));
  name->SetReadOnly(true);
  name->SetColor(clBtnFace);
  name->SetMaxLength(12);
  name->SetOnChange(Method<&TDialogForm::ControlClick>(dialog));
  TEdit* plain = MakeEdit("Plain", "", Bounds(8, 40, 100, 17));
  plain->SetBorderStyle(bsNone);
  plain->SetAutoSize(false);
  plain->SetTabStop(false);
  plain->SetEnabled(false);
  plain->SetOnChange(nullptr);

  const std::string written = FormFileText(FForm);
  for (const char* line : {"object FileNameEdit: TEdit", "Color = clBtnFace", "MaxLength = 12", "ReadOnly = True",
                           "Text = 'c:\\test.wav'", "OnChange = ControlClick", "object Plain: TEdit",
                           "AutoSize = False", "BorderStyle = bsNone", "TabStop = False", "Enabled = False"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
  }
  const std::string first = written.substr(written.find("object FileNameEdit"));
  for (const char* line : {"TabStop", "AutoSize", "BorderStyle", "Enabled"}) {
    EXPECT_EQ(first.substr(0, first.find("end")).find(line), std::string::npos) << line << " in\n" << written;
  }

  FreeAndNil(FForm);
  auto* copy = New<TDialogForm>(Application, CreateNew);
  FForm = copy;
  ReadFormFile(written, copy);
  auto* name2 = dynamic_cast<TEdit*>(copy->FindComponent("FileNameEdit"));
  auto* plain2 = dynamic_cast<TEdit*>(copy->FindComponent("Plain"));
  ASSERT_TRUE(name2 && plain2);
  EXPECT_EQ(name2->Text(), "c:\\test.wav");
  EXPECT_TRUE(name2->ReadOnly());
  EXPECT_EQ(name2->Color(), clBtnFace);
  EXPECT_EQ(name2->MaxLength(), 12);
  EXPECT_EQ(name2->BoundsRect(), Bounds(8, 8, 200, 21));
  EXPECT_EQ(plain2->BorderStyle(), bsNone);
  EXPECT_FALSE(plain2->AutoSize() || plain2->TabStop() || plain2->Enabled());
  // Reading ran no OnChange; the handler is bound for later.
  EXPECT_EQ(copy->Clicks, Lines{});
  name2->SetText("c:\\other.wav");
  EXPECT_EQ(copy->Clicks, Lines{"FileNameEdit"});

  // Nor when a file names the handler before the text.
  FreeAndNil(FForm);
  auto* third = New<TDialogForm>(Application, CreateNew);
  FForm = third;
  ReadFormFile(
      "object Dialog: TDialogForm\n  object Edit: TEdit\n    OnChange = ControlClick\n    Text = 'x'\n  end\nend\n", third);
  auto* edit3 = dynamic_cast<TEdit*>(third->FindComponent("Edit"));
  ASSERT_TRUE(edit3);
  EXPECT_EQ(edit3->Text(), "x");
  EXPECT_EQ(third->Clicks, Lines{});
}

TEST_F(EditTest, OnChangeRunsOnEveryChangeByTheUserOrTheProgram) {
  enum TAction { TypeX, BackspaceKey, DeleteKey, Paste, Cut, SetSame, SetOther, SetSelText };
  struct TCase {
    const char* Name;
    TAction Action;
    std::int32_t SelStart, SelLength;
    const char* Text;       // afterwards
    std::int32_t Caret;     // SelStart afterwards
    bool Changed;
  };
  // Each from "abcd".
  const TCase cases[] = {
      {"typed at the caret", TypeX, 2, 0, "abxcd", 3, true},
      {"typed over the selection", TypeX, 1, 2, "axd", 2, true},
      {"backspace", BackspaceKey, 2, 0, "acd", 1, true},
      {"backspace at the start", BackspaceKey, 0, 0, "abcd", 0, false},
      {"backspace of the selection", BackspaceKey, 1, 3, "a", 1, true},
      {"delete", DeleteKey, 1, 0, "acd", 1, true},
      {"delete at the end", DeleteKey, 4, 0, "abcd", 4, false},
      {"pasted", Paste, 4, 0, "abcd12", 6, true},
      {"pasted over all", Paste, 0, 4, "12", 2, true},
      {"cut", Cut, 1, 2, "ad", 1, true},
      {"cut of nothing", Cut, 1, 0, "abcd", 1, false},
      {"the same text set", SetSame, 2, 0, "abcd", 2, false},
      {"another text set", SetOther, 2, 1, "xyz", 0, true},
      {"selected text set", SetSelText, 1, 2, "aQd", 2, true},
  };
  TEdit* edit = MakeEdit("Edit", "abcd", Bounds(10, 10, 121, 21));
  ShowForm();
  edit->SetFocus();
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    FEditLog->Lines.clear();
    edit->SetText("abcd");
    Clipboard()->SetAsText("12\r\n34");
    edit->SetSelStart(row.SelStart);
    edit->SetSelLength(row.SelLength);
    FEditLog->Lines.clear();
    switch (row.Action) {
      case TypeX: Press('X'); break;
      case BackspaceKey: Press(VK_BACK); break;
      case DeleteKey: Press(VK_DELETE); break;
      case Paste: Press('V', VK_CONTROL); break;
      case Cut: Press('X', VK_CONTROL); break;
      case SetSame: edit->SetText("abcd"); break;
      case SetOther: edit->SetText("xyz"); break;
      case SetSelText: edit->SetSelText("Q"); break;
    }
    EXPECT_EQ(edit->Text(), row.Text);
    EXPECT_EQ(edit->SelStart(), row.Caret);
    EXPECT_EQ(edit->SelLength(), 0);
    EXPECT_EQ(FEditLog->Lines, row.Changed ? Lines{"change " + std::string(row.Text)} : Lines{});
  }
}

TEST_F(EditTest, ReadOnlyRefusesChangesButCopies) {
  TEdit* edit = MakeEdit("Edit", "c:\\test.wav", Bounds(10, 10, 121, 21));
  edit->SetReadOnly(true);
  ShowForm();
  edit->SetFocus();
  Clipboard()->SetAsText("pasted");
  Press(VK_END);
  Type("x");
  Press(VK_BACK);
  Press(VK_HOME);
  Press(VK_DELETE);
  Press('V', VK_CONTROL);
  Press(VK_END, VK_SHIFT);
  Press('X', VK_CONTROL);
  EXPECT_EQ(edit->Text(), "c:\\test.wav");
  EXPECT_EQ(FEditLog->Lines, Lines{});
  EXPECT_EQ(Clipboard()->AsText(), "pasted");  // cutting copied nothing either
  // The selection still moves and copies.
  EXPECT_EQ(edit->SelText(), "c:\\test.wav");
  Press('C', VK_CONTROL);
  EXPECT_EQ(Clipboard()->AsText(), "c:\\test.wav");
  // The program still sets the text; writable again, the user types.
  edit->SetText("a");
  edit->SetReadOnly(false);
  Press(VK_END);
  Type("b");
  EXPECT_EQ(FEditLog->Lines, (Lines{"change a", "change ab"}));
}

TEST_F(EditTest, MaxLengthLimitsWhatTheUserTypesOrPastes) {
  TEdit* edit = MakeEdit("Edit", "", Bounds(10, 10, 121, 21));
  edit->SetMaxLength(3);
  ShowForm();
  edit->SetFocus();
  Type("abcd");
  EXPECT_EQ(edit->Text(), "abc");
  // Over a selection there is room for what it replaces.
  Press(VK_LEFT, VK_SHIFT);
  Type("z");
  EXPECT_EQ(edit->Text(), "abz");
  // A paste is cut to the room left.
  Press(VK_BACK);
  Press(VK_BACK);
  Clipboard()->SetAsText("12345");
  Press('V', VK_CONTROL);
  EXPECT_EQ(edit->Text(), "a12");
  EXPECT_EQ(edit->SelStart(), 3);
  EXPECT_EQ(FEditLog->Lines, (Lines{"change a", "change ab", "change abc", "change abz", "change ab", "change a",
                                    "change a12"}));
  // The program is not limited; 0 is no limit.
  edit->SetText("longer text");
  EXPECT_EQ(edit->Text(), "longer text");
  edit->SetMaxLength(0);
  Press(VK_END);
  Type("s");
  EXPECT_EQ(edit->Text(), "longer texts");
}

TEST_F(EditTest, TheKeyboardMovesTheCaretAndShiftSelects) {
  MakeEdit("First", "", Bounds(10, 10, 121, 21));
  TEdit* edit = MakeEdit("Edit", "hello", Bounds(10, 40, 121, 21));
  ShowForm();
  EXPECT_EQ(FocusedName(), "First");
  // Tab brings the focus with the whole text selected, the caret at the end.
  Press(VK_TAB);
  EXPECT_EQ(FocusedName(), "Edit");
  EXPECT_EQ(edit->SelStart(), 0);
  EXPECT_EQ(edit->SelText(), "hello");

  struct TStep {
    std::uint32_t Key, Modifier;
    std::int32_t SelStart, SelLength;
  };
  const TStep steps[] = {
      {VK_LEFT, 0, 0, 0},           // a selection collapses to its start
      {VK_RIGHT, VK_SHIFT, 0, 1},   {VK_RIGHT, VK_SHIFT, 0, 2},
      {VK_RIGHT, 0, 2, 0},          // ... or to its end
      {VK_END, VK_SHIFT, 2, 3},     {VK_HOME, VK_SHIFT, 0, 2},  // the anchor stays at 2
      {VK_END, 0, 5, 0},            {VK_RIGHT, 0, 5, 0},        // the end stops it
      {VK_LEFT, VK_SHIFT, 4, 1},    {VK_HOME, 0, 0, 0},
      {VK_LEFT, 0, 0, 0},           {VK_UP, 0, 0, 0},  // arrows stay in the edit
  };
  for (const TStep& step : steps) {
    Press(step.Key, step.Modifier);
    EXPECT_EQ(edit->SelStart(), step.SelStart) << step.Key << " " << step.Modifier;
    EXPECT_EQ(edit->SelLength(), step.SelLength) << step.Key << " " << step.Modifier;
  }
  EXPECT_EQ(FocusedName(), "Edit");
  // Ctrl+A selects all; typing replaces it.
  Press('A', VK_CONTROL);
  EXPECT_EQ(edit->SelText(), "hello");
  Type("Hi there");
  EXPECT_EQ(edit->Text(), "Hi there");
  // Shift+Tab goes back, selecting the other edit's (empty) text.
  Press(VK_TAB, VK_SHIFT);
  EXPECT_EQ(FocusedName(), "First");
}

TEST_F(EditTest, ThePressPlacesTheCaretAndADragSelects) {
  MakeEdit("First", "", Bounds(10, 10, 121, 21));
  TEdit* edit = MakeEdit("Edit", "MMMMMMMM", Bounds(10, 40, 200, 21));
  ShowForm();
  const std::int32_t m = WidthOf("M");
  ASSERT_GT(m, 2);
  auto at = [m](std::int32_t place) { return kTextLeft + place * m; };
  // A press focuses without selecting all and puts the caret at the nearest place.
  Mouse(THostEvent::MouseDown, edit, at(2) + 1, 8);
  EXPECT_EQ(FocusedName(), "Edit");
  EXPECT_EQ(edit->SelStart(), 2);
  EXPECT_EQ(edit->SelLength(), 0);
  Mouse(THostEvent::MouseMove, edit, at(5) - 1, 8);
  Mouse(THostEvent::MouseUp, edit, at(5) - 1, 8);
  EXPECT_EQ(edit->SelStart(), 2);
  EXPECT_EQ(edit->SelLength(), 3);
  // Moving without the button selects nothing more.
  Mouse(THostEvent::MouseMove, edit, at(7), 8);
  EXPECT_EQ(edit->SelLength(), 3);
  // Shift and a press extends from the anchor; a drag backwards past it turns it round.
  THostEvent shift{THostEvent::KeyDown};
  shift.Key = VK_SHIFT;
  Send(shift);
  Mouse(THostEvent::MouseDown, edit, at(7), 8);
  EXPECT_EQ(edit->SelStart(), 2);
  EXPECT_EQ(edit->SelLength(), 5);
  Mouse(THostEvent::MouseMove, edit, at(1), 8);
  Mouse(THostEvent::MouseUp, edit, at(1), 8);
  shift.Kind = THostEvent::KeyUp;
  Send(shift);
  EXPECT_EQ(edit->SelStart(), 1);
  EXPECT_EQ(edit->SelText(), "M");
  // Past the ends: the whole text; outside the window the capture still follows.
  Mouse(THostEvent::MouseDown, edit, 150, 8);
  Mouse(THostEvent::MouseMove, edit, -40, 8);
  Mouse(THostEvent::MouseUp, edit, -40, 8);
  EXPECT_EQ(edit->SelStart(), 0);
  EXPECT_EQ(edit->SelLength(), 8);
  EXPECT_EQ(FEditLog->Lines, Lines{});
}

TEST_F(EditTest, CopyCutAndPasteGoThroughTheClipboard) {
  TEdit* edit = MakeEdit("Edit", "player one", Bounds(10, 10, 121, 21));
  ShowForm();
  edit->SetFocus();
  Press(VK_HOME);
  for (int i = 0; i < 6; ++i) Press(VK_RIGHT, VK_SHIFT);
  Press('C', VK_CONTROL);
  EXPECT_EQ(Clipboard()->AsText(), "player");
  EXPECT_EQ(edit->Text(), "player one");
  Press(VK_END);
  Press('V', VK_CONTROL);
  EXPECT_EQ(edit->Text(), "player oneplayer");
  Press('A', VK_CONTROL);
  Press('X', VK_CONTROL);
  EXPECT_EQ(edit->Text(), "");
  EXPECT_EQ(Clipboard()->AsText(), "player oneplayer");
  // One line: a paste stops at the first line break.
  Clipboard()->SetAsText("first\nsecond");
  Press('V', VK_CONTROL);
  EXPECT_EQ(edit->Text(), "first");
  // Nothing to copy: the clipboard keeps its text; a clipboard without text pastes nothing.
  Press('C', VK_CONTROL);
  EXPECT_EQ(Clipboard()->AsText(), "first\nsecond");
  Clipboard()->Clear();
  Press('V', VK_CONTROL);
  EXPECT_EQ(FEditLog->Lines, (Lines{"change player oneplayer", "change ", "change first"}));
  // The methods do the same for the program.
  edit->SelectAll();
  edit->CopyToClipboard();
  EXPECT_EQ(Clipboard()->AsText(), "first");
}

TEST_F(EditTest, EnterReachesOnKeyDownUnlessADefaultButtonTakesIt) {
  TEdit* edit = MakeEdit("Edit", "name", Bounds(10, 10, 121, 21));
  edit->SetOnKeyDown(Method<&TEditLog::KeyDown>(FEditLog.get()));
  ShowForm();
  edit->SetFocus();
  FEditLog->ConsumeEnter = true;
  Press(VK_RETURN);
  FEditLog->ConsumeEnter = false;
  Press(VK_RETURN);
  // Enter inserts nothing.
  EXPECT_EQ(edit->Text(), "name");
  EXPECT_EQ(FEditLog->Lines, (Lines{"key 13", "key 13"}));

  // With a default button the form takes Enter first and the edit's exit does not run.
  FEditLog->Lines.clear();
  TButton* ok = Make<TButton>(FForm, "OK", "OK", Bounds(10, 40, 75, 25));
  ok->SetDefault(true);
  edit->SetOnExit(Method<&TEditLog::ExitRefusing>(FEditLog.get()));
  Press(VK_RETURN);
  EXPECT_EQ(FLog->Lines, Lines{"OK click"});
  EXPECT_EQ(FEditLog->Lines, Lines{});
  EXPECT_EQ(FocusedName(), "Edit");
}

TEST_F(EditTest, AnExceptionOfOnExitGoesToTheApplication) {
  TEdit* edit = MakeEdit("Edit", "{0}", Bounds(10, 10, 121, 21));
  TEdit* other = MakeEdit("Other", "", Bounds(10, 40, 121, 21));
  edit->SetOnEnter(Method<&TEditLog::Enter>(FEditLog.get()));
  edit->SetOnExit(Method<&TEditLog::ExitRefusing>(FEditLog.get()));
  other->SetOnEnter(Method<&TEditLog::Enter>(FEditLog.get()));
  Application->SetOnException(Method<&TEditLog::Shown>(FEditLog.get()));
  ShowForm();
  EXPECT_EQ(FEditLog->Lines, Lines{"enter Edit"});
  FEditLog->Lines.clear();
  Press(VK_END);
  Type("x");
  Press(VK_TAB);
  Application->SetOnException(nullptr);
  // It escapes from the focus change of the control that was to get the focus.
  EXPECT_EQ(FEditLog->Lines, (Lines{"change {0}x", "change {0}", "exception Other: 'x' is not a valid GUID"}));
  EXPECT_EQ(edit->Text(), "{0}");
  // The form goes on: the user types again.
  other->SetFocus();
  Type("a");
  EXPECT_EQ(other->Text(), "a");
}

// A press on a button that the edit's OnExit refuses to give the focus to
// still clicks: the refusal is shown as the focus moves, and the release
// decides.
TEST_F(EditTest, APressThatOnExitRefusesStillClicksThenTheErrorIsShown) {
  TEdit* edit = MakeEdit("Edit", "{0}", Bounds(10, 10, 121, 21));
  TButton* ok = Make<TButton>(FForm, "OK", "OK", Bounds(10, 40, 75, 25));
  ok->SetOnClick(Method<&TEditLog::Click>(FEditLog.get()));
  edit->SetOnExit(Method<&TEditLog::ExitRefusing>(FEditLog.get()));
  Application->SetOnException(Method<&TEditLog::Shown>(FEditLog.get()));
  ShowForm();
  edit->SetFocus();
  Type("x");
  FEditLog->Lines.clear();
  ClickOn(ok);
  EXPECT_EQ(FEditLog->Lines, (Lines{"change {0}", "exception OK: 'x' is not a valid GUID", "click OK"}));
  // A release away from the button clicks nothing; the refusal is still shown.
  FEditLog->Lines.clear();
  edit->SetFocus();
  Mouse(THostEvent::MouseDown, ok, 5, 5);
  Mouse(THostEvent::MouseUp, ok, 200, 5);
  Application->SetOnException(nullptr);
  EXPECT_EQ(FEditLog->Lines, Lines{"exception OK: 'x' is not a valid GUID"});
}

TEST_F(EditTest, TheBorderIsSunkenAndTheCaretAndSelectionShowWhileFocused) {
  TEdit* edit = MakeEdit("Edit", "", Bounds(10, 10, 121, 21));
  TEdit* other = MakeEdit("Other", "", Bounds(10, 40, 121, 21));
  ShowForm();
  const std::int32_t w = edit->Width(), h = edit->Height();
  EXPECT_EQ(PixelAt(edit, 0, 0), Sys(COLOR_BTNSHADOW));
  EXPECT_EQ(PixelAt(edit, 1, 1), Sys(COLOR_3DDKSHADOW));
  EXPECT_EQ(PixelAt(edit, w - 1, h - 1), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(PixelAt(edit, w - 2, h - 2), Sys(COLOR_3DLIGHT));
  EXPECT_EQ(PixelAt(edit, w / 2, h / 2), Sys(COLOR_WINDOW));

  // The caret: one column at the insertion point, the line's height, while focused.
  const std::int32_t line = LineHeight();
  const TRect inside = Rect(2, 2, w - 2, h - 2);
  EXPECT_EQ(FocusedName(), "Edit");
  EXPECT_EQ(Count(edit, Rect(kTextLeft, kTextTop, kTextLeft + 1, kTextTop + line), Sys(COLOR_WINDOWTEXT)), line);
  EXPECT_EQ(Count(edit, inside, Sys(COLOR_WINDOWTEXT)), line);
  other->SetFocus();
  EXPECT_EQ(Count(edit, inside, Sys(COLOR_WINDOWTEXT)), 0);

  // A selection in the highlight colours, only while focused.
  edit->SetText("MMMM");
  EXPECT_GT(Count(edit, inside, Sys(COLOR_WINDOWTEXT)), 10);
  edit->SetFocus();
  const std::int32_t right = kTextLeft + WidthOf("MMMM");
  const TRect selected = Rect(kTextLeft, kTextTop, right, kTextTop + line);
  EXPECT_GT(Count(edit, selected, Sys(COLOR_HIGHLIGHT)), 10);
  EXPECT_GT(Count(edit, selected, Sys(COLOR_HIGHLIGHTTEXT)), 10);
  // Only the caret, at the end, is in the text colour.
  EXPECT_EQ(Count(edit, inside, Sys(COLOR_WINDOWTEXT)), line);
  EXPECT_EQ(Count(edit, Rect(right, kTextTop, right + 1, kTextTop + line), Sys(COLOR_WINDOWTEXT)), line);
  other->SetFocus();
  EXPECT_EQ(Count(edit, inside, Sys(COLOR_HIGHLIGHT)), 0);

  // Disabled: grey text.
  edit->SetEnabled(false);
  EXPECT_EQ(Count(edit, inside, Sys(COLOR_WINDOWTEXT)), 0);
  EXPECT_GT(Count(edit, inside, Sys(COLOR_GRAYTEXT)), 10);
}

TEST_F(EditTest, TheTextScrollsToKeepTheCaretInView) {
  // Spaces draw nothing: the caret is all there is in the text colour.
  TEdit* edit = MakeEdit("Edit", std::string(80, ' '), Bounds(10, 10, 121, 21));
  ShowForm();
  ASSERT_GT(WidthOf(std::string(80, ' ')), 200);
  const std::int32_t line = LineHeight();
  const TRect inside = Rect(2, 2, edit->Width() - 2, edit->Height() - 2);
  auto caretColumn = [this, edit, &inside]() {
    for (std::int32_t x = inside.Left; x < inside.Right; ++x) {
      if (PixelAt(edit, x, kTextTop) == Sys(COLOR_WINDOWTEXT)) return x;
    }
    return -1;
  };
  edit->SetFocus();
  Press(VK_END);
  EXPECT_EQ(Count(edit, inside, Sys(COLOR_WINDOWTEXT)), line);
  EXPECT_EQ(caretColumn(), inside.Right - 1);
  Press(VK_HOME);
  EXPECT_EQ(caretColumn(), kTextLeft);
  // Typing at the end keeps it at the right edge.
  Press(VK_END);
  Type(" ");
  EXPECT_EQ(caretColumn(), inside.Right - 1);
  // A shorter text set by the program shows from its start.
  edit->SetText("  ");
  Press(VK_END);
  EXPECT_EQ(caretColumn(), kTextLeft + WidthOf("  "));
}

}  // namespace
