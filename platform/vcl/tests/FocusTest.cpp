// Focus and the keyboard on forms: Tab order, Tab and Shift+Tab through
// nested containers, the active control, OnEnter and OnExit, KeyPreview,
// dialog keys and accelerators, and Tab order in form files. Keys come
// through the headless host and the application's message loop.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/RTL.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"

namespace {

// What reaches the controls, in order.
class TFocusLog : public TObject {
  QK_CLASS(TFocusLog, TObject)
public:
  std::vector<std::string> Lines;

  static std::string NameOf(TObject* sender) { return static_cast<TComponent*>(sender)->Name(); }
  void Enter(TObject* sender) { Lines.push_back(NameOf(sender) + " enter"); }
  void Exit(TObject* sender) { Lines.push_back(NameOf(sender) + " exit"); }
  void KeyDown(TObject* sender, WORD& key, TShiftState) {
    Lines.push_back(Format("%s down %x", {NameOf(sender), key}));
    if (key == TakenKey) key = 0;
  }
  void KeyUp(TObject* sender, WORD& key, TShiftState) { Lines.push_back(Format("%s up %x", {NameOf(sender), key})); }
  void KeyPress(TObject* sender, char& key) { Lines.push_back(NameOf(sender) + " press " + key); }
  WORD TakenKey = 0;

protected:
  ~TFocusLog() override = default;
};

// A control that takes the focus with Tab, as the standard controls will:
// it may claim one dialog key (a default or cancel button), want keys of
// its own (WM_GETDLGCODE, CM_WANTSPECIALKEY) and answer its caption's
// accelerator.
class TFocusBox : public TCustomControl {
  QK_CLASS(TFocusBox, TCustomControl)
  QK_PUBLISHED
public:
  explicit TFocusBox(TComponent* owner) : TCustomControl(owner) {
    SetTabStop(true);
    FControlStyle.Include(csAcceptsControls);
  }
  using TWinControl::SetOnEnter;
  using TWinControl::SetOnExit;
  TFocusLog* Log = nullptr;
  WORD ClaimKey = 0;
  WORD SpecialKey = 0;
  LRESULT DlgCode = 0;

protected:
  ~TFocusBox() override = default;
  void WndProc(TMessage& message) override {
    switch (message.Msg) {
      case WM_GETDLGCODE: message.Result = DlgCode; return;
      case CM_WANTSPECIALKEY: message.Result = message.WParam == SpecialKey; return;
      case CM_DIALOGKEY:
        if (ClaimKey && message.WParam == ClaimKey) {
          Log->Lines.push_back(Name() + " dialog key");
          message.Result = 1;
          return;
        }
        break;
      case CM_DIALOGCHAR:
        if (IsAccel(WORD(message.WParam), Caption()) && CanFocus()) {
          Log->Lines.push_back(Name() + " accel");
          message.Result = 1;
          return;
        }
        break;
      default: break;
    }
    inherited::WndProc(message);
  }
};

// Such controls store TabStop only when it is off.
const TPublished& TFocusBox::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TFocusBox::TabStop, &TFocusBox::SetTabStop>("TabStop").Default(true),
  };
  static constexpr TPublished published{properties};
  return published;
}

class FocusTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit});
    RegisterClasses({ClassOf<TFocusBox>()});
    FForm = New<TForm>(Application, CreateNew);
    FForm->SetName("Form");
    FForm->SetCaption("Focus");
    FForm->SetBounds(100, 80, 400, 300);
  }
  void TearDown() override { FUnits.reset(); }

  TFocusBox* NewBox(TWinControl* parent, std::string_view name) {
    TFocusBox* box = New<TFocusBox>(FForm);
    box->SetName(name);
    box->SetBounds(0, 0, 20, 20);
    box->Log = FLog.get();
    box->SetParent(parent);
    return box;
  }
  // A container that Tab does not stop at.
  TFocusBox* NewPanel(TWinControl* parent, std::string_view name) {
    TFocusBox* panel = NewBox(parent, name);
    panel->SetTabStop(false);
    panel->SetBounds(0, 0, 200, 200);
    return panel;
  }
  void Watch(TFocusBox* box) {
    box->SetOnEnter(Method<&TFocusLog::Enter>(FLog.get()));
    box->SetOnExit(Method<&TFocusLog::Exit>(FLog.get()));
  }
  void WatchKeys(TWinControl* control) {
    control->SetOnKeyDown(Method<&TFocusLog::KeyDown>(FLog.get()));
    control->SetOnKeyUp(Method<&TFocusLog::KeyUp>(FLog.get()));
    control->SetOnKeyPress(Method<&TFocusLog::KeyPress>(FLog.get()));
  }
  void ShowForm() {
    FForm->Show();
    Application->ProcessMessages();
  }

  THostWindow Host() const {
    for (THostWindow window : HeadlessHost().Windows()) {
      if (HeadlessHost().Window(window)->Info.Title == "Focus") return window;
    }
    return 0;
  }
  void Key(THostEvent::TKind kind, std::uint32_t key) {
    THostEvent event{kind, Host()};
    event.Key = key;
    HeadlessHost().Inject(event);
  }
  // Presses and releases the key with the modifier (0: none) held; each
  // event goes to the focus that the ones before it left.
  void Press(std::uint32_t key, std::uint32_t modifier = 0) {
    auto send = [this](THostEvent::TKind kind, std::uint32_t code) {
      Key(kind, code);
      Application->ProcessMessages();
    };
    if (modifier) send(THostEvent::KeyDown, modifier);
    send(THostEvent::KeyDown, key);
    send(THostEvent::KeyUp, key);
    if (modifier) send(THostEvent::KeyUp, modifier);
  }
  std::string FocusedName() const {
    TWinControl* control = FindControl(GetFocus());
    return control ? control->Name() : "none";
  }
  static std::vector<std::string> Names(const std::vector<TWinControl*>& controls) {
    std::vector<std::string> names;
    for (TWinControl* control : controls) names.push_back(control->Name());
    return names;
  }

  std::optional<TUnitScope> FUnits;
  TForm* FForm = nullptr;
  TOwned<TFocusLog> FLog = NewOwned<TFocusLog>();
};

TEST_F(FocusTest, SettingTabOrderRenumbersTheWindowedSiblings) {
  struct TCase {
    const char* Moved;
    std::int32_t Value;
    std::vector<std::string> Order;
  };
  const TCase cases[] = {
      {"C", 0, {"C", "A", "B", "D"}},
      {"A", 2, {"B", "C", "A", "D"}},
      {"D", 1, {"A", "D", "B", "C"}},
      {"B", 4, {"A", "C", "D", "B"}},   // past the end: last
      {"B", -3, {"A", "C", "D", "B"}},  // negative: last
      {"B", 1, {"A", "B", "C", "D"}},   // where it is
  };
  for (const TCase& row : cases) {
    TFocusBox* parent = NewPanel(FForm, "Parent");
    for (const char* name : {"A", "B", "C", "D"}) NewBox(parent, name);
    // A graphic control has no place in the Tab order.
    TGraphicControl* label = New<TGraphicControl>(FForm);
    label->SetParent(parent);
    dynamic_cast<TWinControl*>(FForm->FindComponent(row.Moved))->SetTabOrder(row.Value);
    std::vector<TWinControl*> list;
    parent->GetTabOrderList(list);
    EXPECT_EQ(Names(list), row.Order) << row.Moved << " to " << row.Value;
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->TabOrder(), std::int32_t(i));
    Free(parent);
  }

  TFocusBox* parent = NewPanel(FForm, "Parent");
  TFocusBox* a = NewBox(parent, "A");
  TFocusBox* b = NewBox(parent, "B");
  TFocusBox* c = NewBox(parent, "C");
  Free(a);  // the others move up
  EXPECT_EQ(b->TabOrder(), 0);
  EXPECT_EQ(c->TabOrder(), 1);
  c->SetVisible(false);  // a shown control without a parent would need a window of its own
  c->SetParent(nullptr);
  EXPECT_EQ(c->TabOrder(), -1);
  c->SetTabOrder(0);  // nothing without a parent
  EXPECT_EQ(c->TabOrder(), -1);
  c->SetParent(parent);  // a new child goes last
  EXPECT_EQ(c->TabOrder(), 1);
  EXPECT_EQ(FForm->TabOrder(), -1);
  EXPECT_FALSE(New<TWinControl>(FForm)->TabStop());
}

// The form: A, a panel P holding P1, P2 (disabled), P3 (TabStop false) and
// P4, an invisible panel Q holding Q1, B (invisible), C. Tab order differs
// from the order they were made in.
class FocusCycleTest : public FocusTest {
protected:
  void SetUp() override {
    FocusTest::SetUp();
    TFocusBox* c = NewBox(FForm, "C");
    TFocusBox* a = NewBox(FForm, "A");
    TFocusBox* p = NewPanel(FForm, "P");
    TFocusBox* p4 = NewBox(p, "P4");
    NewBox(p, "P1")->SetTabOrder(0);
    NewBox(p, "P2")->SetEnabled(false);
    NewBox(p, "P3")->SetTabStop(false);
    p4->SetTabOrder(3);
    TFocusBox* q = NewPanel(FForm, "Q");
    NewBox(q, "Q1");
    q->SetVisible(false);
    NewBox(FForm, "B")->SetVisible(false);
    a->SetTabOrder(0);
    c->SetTabOrder(5);
    ShowForm();
  }
};

TEST_F(FocusCycleTest, TabAndShiftTabVisitTheFocusableStopsInOrderAndWrapAround) {
  std::vector<TWinControl*> list;
  FForm->GetTabOrderList(list);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "P", "P1", "P2", "P3", "P4", "Q", "Q1", "B", "C"}));

  EXPECT_EQ(FocusedName(), "A");  // no active control: the first Tab stop
  EXPECT_EQ(FForm->ActiveControl()->Name(), "A");
  std::vector<std::string> forward, backward;
  for (int i = 0; i < 4; ++i) {
    Press(VK_TAB);
    forward.push_back(FocusedName());
    EXPECT_EQ(FForm->ActiveControl(), FindControl(GetFocus()));
  }
  EXPECT_EQ(forward, (std::vector<std::string>{"P1", "P4", "C", "A"}));
  for (int i = 0; i < 4; ++i) {
    Press(VK_TAB, VK_SHIFT);
    backward.push_back(FocusedName());
  }
  EXPECT_EQ(backward, (std::vector<std::string>{"C", "P4", "P1", "A"}));

  // Arrows move among the siblings, Tab stop or not.
  dynamic_cast<TWinControl*>(FForm->FindComponent("P1"))->SetFocus();
  Press(VK_DOWN);
  EXPECT_EQ(FocusedName(), "P3");
  Press(VK_UP);
  EXPECT_EQ(FocusedName(), "P1");
  Press(VK_UP);
  EXPECT_EQ(FocusedName(), "P4");  // around within the panel
}

TEST_F(FocusCycleTest, TabReachesNoKeyEventButAControlThatWantsTabKeepsIt) {
  auto* a = dynamic_cast<TFocusBox*>(FForm->FindComponent("A"));
  WatchKeys(a);
  Press(VK_TAB);
  EXPECT_EQ(FocusedName(), "P1");
  EXPECT_EQ(FLog->Lines, std::vector<std::string>{});

  a->SetFocus();
  FLog->Lines.clear();
  a->DlgCode = DLGC_WANTTAB;
  Press(VK_TAB);
  EXPECT_EQ(FocusedName(), "A");
  EXPECT_EQ(FLog->Lines, (std::vector<std::string>{"A down 9", "A press \t", "A up 9"}));
}

TEST_F(FocusCycleTest, EnterAndExitFollowTheFocusThroughTheContainers) {
  for (const char* name : {"A", "P", "P1", "P4", "C"}) Watch(dynamic_cast<TFocusBox*>(FForm->FindComponent(name)));
  Press(VK_TAB);  // A to P1, inside P
  Press(VK_TAB);  // P1 to P4, both inside P
  Press(VK_TAB);  // P4 to C, out of P
  EXPECT_EQ(FLog->Lines, (std::vector<std::string>{"A exit", "P enter", "P1 enter", "P1 exit", "P4 enter", "P4 exit",
                                                    "P exit", "C enter"}));

  // A control that goes takes the focus with it; the next focus exits nothing twice.
  FLog->Lines.clear();
  dynamic_cast<TWinControl*>(FForm->FindComponent("P1"))->SetFocus();
  FLog->Lines.clear();
  Free(FForm->FindComponent("P"));
  EXPECT_EQ(FForm->ActiveControl(), nullptr);
  dynamic_cast<TWinControl*>(FForm->FindComponent("A"))->SetFocus();
  EXPECT_EQ(FLog->Lines, (std::vector<std::string>{"A enter"}));
}

TEST_F(FocusCycleTest, ADisabledOrHiddenActiveControlLosesTheFocusToTheForm) {
  auto* a = dynamic_cast<TWinControl*>(FForm->FindComponent("A"));
  a->SetEnabled(false);
  EXPECT_EQ(FForm->ActiveControl(), nullptr);
  Press(VK_TAB);
  EXPECT_EQ(FocusedName(), "P1");
  auto* p = dynamic_cast<TWinControl*>(FForm->FindComponent("P"));
  p->SetVisible(false);
  EXPECT_EQ(FForm->ActiveControl(), nullptr);
  Press(VK_TAB);
  EXPECT_EQ(FocusedName(), "C");
}

TEST_F(FocusTest, AnActiveControlSetBeforeShowingIsFocusedWhenTheFormShows) {
  TFocusBox* a = NewBox(FForm, "A");
  TFocusBox* b = NewBox(FForm, "B");
  TFocusBox* off = NewBox(FForm, "Off");
  off->SetEnabled(false);
  FForm->SetActiveControl(b);
  EXPECT_FALSE(a->HandleAllocated() && a->Focused());
  try {
    FForm->SetActiveControl(off);
    FAIL() << "a disabled control became active";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(std::string(e.what()), Consts::SCannotFocus);
  }
  EXPECT_EQ(FForm->ActiveControl(), b);
  ShowForm();
  EXPECT_TRUE(b->Focused());
  FForm->FocusControl(a);
  EXPECT_TRUE(a->Focused());
  EXPECT_EQ(FForm->ActiveControl(), a);

  // Another form takes the focus; the active control keeps its place and
  // has the focus again when the form is activated again.
  TForm* other = New<TForm>(Application, CreateNew);
  other->Show();
  EXPECT_FALSE(a->Focused());
  EXPECT_EQ(FForm->ActiveControl(), a);
  FForm->SetFocus();
  EXPECT_TRUE(a->Focused());
}

TEST_F(FocusTest, KeyPreviewGivesTheFormEachKeyBeforeTheFocusedControl) {
  TFocusBox* box = NewBox(FForm, "Box");
  WatchKeys(box);
  WatchKeys(FForm);
  ShowForm();
  ASSERT_EQ(FocusedName(), "Box");
  Press('A');
  EXPECT_EQ(FLog->Lines, (std::vector<std::string>{"Box down 41", "Box press a", "Box up 41"}));

  FLog->Lines.clear();
  FForm->SetKeyPreview(true);
  Press('A');
  EXPECT_EQ(FLog->Lines, (std::vector<std::string>{"Form down 41", "Box down 41", "Form press a", "Box press a",
                                                    "Form up 41", "Box up 41"}));

  // A key the form takes goes no further.
  FLog->Lines.clear();
  FLog->TakenKey = 'B';
  Press('B');
  // Its character still comes, as the key was dispatched and translated.
  EXPECT_EQ(FLog->Lines, (std::vector<std::string>{"Form down 42", "Form press b", "Box press b", "Form up 42",
                                                    "Box up 42"}));
}

TEST_F(FocusTest, EnterAndEscapeGoToTheControlsThatClaimThemUnlessTheFocusedOneWantsThem) {
  TFocusBox* edit = NewBox(FForm, "Edit");
  TFocusBox* panel = NewPanel(FForm, "Panel");
  TFocusBox* ok = NewBox(panel, "Ok");  // nested: the broadcast reaches it
  ok->ClaimKey = VK_RETURN;
  TFocusBox* cancel = NewBox(FForm, "Cancel");
  cancel->ClaimKey = VK_ESCAPE;
  WatchKeys(edit);
  ShowForm();
  ASSERT_EQ(FocusedName(), "Edit");

  Press(VK_RETURN);
  Press(VK_ESCAPE);
  EXPECT_EQ(FLog->Lines, (std::vector<std::string>{"Ok dialog key", "Edit up D", "Cancel dialog key", "Edit up 1B"}));

  struct TCase {
    LRESULT DlgCode;
    WORD Special;
  };
  for (const TCase& want : {TCase{DLGC_WANTALLKEYS, 0}, TCase{0, VK_RETURN}}) {
    FLog->Lines.clear();
    edit->DlgCode = want.DlgCode;
    edit->SpecialKey = want.Special;
    Press(VK_RETURN);
    EXPECT_EQ(FLog->Lines, (std::vector<std::string>{"Edit down D", "Edit press \r", "Edit up D"}));
  }

  // Nobody claims it: the focused control gets it after all.
  FLog->Lines.clear();
  edit->DlgCode = 0;
  edit->SpecialKey = 0;
  ok->ClaimKey = 0;
  Press(VK_RETURN);
  EXPECT_EQ(FLog->Lines, (std::vector<std::string>{"Edit down D", "Edit press \r", "Edit up D"}));
}

TEST_F(FocusTest, AltAndALetterReachTheControlWithThatAccelerator) {
  struct TCase {
    WORD Key;
    const char* Caption;
    bool Accel;
  };
  const TCase cases[] = {
      {'S', "&Save", true},        {'s', "&Save", true},   {'A', "&Save", false}, {'C', "Fish && &Chips", true},
      {'F', "Fish && &Chips", false}, {'&', "A && B", false}, {'X', "X&", false},    {'X', "", false},
      {'O', "Open &or close", true},
  };
  for (const TCase& c : cases) EXPECT_EQ(IsAccel(c.Key, c.Caption), c.Accel) << c.Key << " in " << c.Caption;

  TFocusBox* edit = NewBox(FForm, "Edit");
  TFocusBox* save = NewBox(FForm, "Save");
  save->SetCaption("&Save");
  TFocusBox* chips = NewBox(FForm, "Chips");
  chips->SetCaption("Fish && &Chips");
  TFocusBox* off = NewBox(FForm, "Off");
  off->SetCaption("&Off");
  off->SetEnabled(false);
  WatchKeys(edit);
  ShowForm();
  ASSERT_EQ(FocusedName(), "Edit");
  Press('S', VK_MENU);
  Press('C', VK_MENU);
  Press('O', VK_MENU);  // disabled: nobody takes it
  Press('F', VK_MENU);
  // Alt and the letters themselves still reach the focused control.
  EXPECT_EQ(FLog->Lines, (std::vector<std::string>{"Edit down 12", "Edit down 53", "Save accel", "Edit up 53",
                                                    "Edit up 12", "Edit down 12", "Edit down 43", "Chips accel",
                                                    "Edit up 43", "Edit up 12", "Edit down 12", "Edit down 4F",
                                                    "Edit up 4F", "Edit up 12", "Edit down 12", "Edit down 46",
                                                    "Edit up 46", "Edit up 12"}));

  // A control that wants no characters leaves plain letters to the accelerators.
  FLog->Lines.clear();
  Press('S');
  EXPECT_EQ(FLog->Lines, (std::vector<std::string>{"Edit down 53", "Save accel", "Edit up 53"}));
  FLog->Lines.clear();
  edit->DlgCode = DLGC_WANTCHARS;
  Press('S');
  EXPECT_EQ(FLog->Lines, (std::vector<std::string>{"Edit down 53", "Edit press s", "Edit up 53"}));
}

TEST_F(FocusTest, TabOrderTabStopActiveControlAndKeyPreviewGoThroughFormFiles) {
  TFocusBox* first = NewBox(FForm, "First");
  TFocusBox* second = NewBox(FForm, "Second");
  TFocusBox* third = NewBox(FForm, "Third");
  third->SetTabOrder(0);
  second->SetTabOrder(1);  // Third, Second, First: the reverse of the order they are read in
  second->SetTabStop(false);
  FForm->SetActiveControl(second);
  FForm->SetKeyPreview(true);
  (void)first;

  const std::string written = FormFileText(FForm);
  for (const char* line : {"ActiveControl = Second", "KeyPreview = True", "TabOrder = 2", "TabStop = False"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
  }
  EXPECT_EQ(written.find("TabStop = True"), std::string::npos) << written;  // the boxes' default
  EXPECT_EQ(written.find("TabOrder = -1"), std::string::npos) << written;   // the form's: no parent

  // Read back: the boxes come in the order they were made, the Tab order from the file.
  FreeAndNil(FForm);  // its name is the copy's
  TForm* copy = New<TForm>(Application, CreateNew);
  ReadFormFile(written, copy);
  auto order = [](TWinControl* parent) {
    std::vector<TWinControl*> list;
    parent->GetTabOrderList(list);
    return Names(list);
  };
  EXPECT_EQ(order(copy), (std::vector<std::string>{"Third", "Second", "First"}));
  ASSERT_NE(copy->ActiveControl(), nullptr);
  EXPECT_EQ(copy->ActiveControl()->Name(), "Second");
  EXPECT_TRUE(copy->KeyPreview());
  EXPECT_FALSE(dynamic_cast<TWinControl*>(copy->FindComponent("Second"))->TabStop());
  EXPECT_TRUE(dynamic_cast<TWinControl*>(copy->FindComponent("Third"))->TabStop());
}

}  // namespace
