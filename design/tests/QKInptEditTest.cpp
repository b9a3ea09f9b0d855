// The input-assignment editor, driven through its real events while it is
// shown modally as the designer shows it: clicks, right clicks and keys
// injected into its window on the headless host, over an input component
// on a form of its own.

#include "design/QKInptEdit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/vcl/tests/ModalSteps.h"
#include "platform/win32/Clock.h"

namespace {

using TEditor = TVantrelInputEditForm;
using TStep = TModalSteps<TEditor>::TStep;

// The entries carry no real objects: the key code itself is kept in the object pointer, so it is
// read back by turning the pointer into an integer of its own width and then cutting that to 32
// bits. The entry "F15", for example, gives 126. The pointer must not be followed as an object.
std::int32_t CodeOf(TComboBox* list, std::int32_t index) {
  return std::int32_t(reinterpret_cast<std::intptr_t>(list->Items()->Objects(index)));
}
// The list's index is passed on unchecked, so an entry has to be selected; a list without a
// selection reports -1.
std::int32_t SelectedCode(TComboBox* list) { return CodeOf(list, list->ItemIndex()); }
std::string SelectedName(TComboBox* list) { return list->Items()->Strings(list->ItemIndex()); }

// Tests set up Input, run the dialog through Edit and then look at Input again: what they set
// before is what the dialog reads, and what they find afterwards is what OK wrote or Cancel left
// alone.
class InptEditTest : public HeadlessFormTest<TEditor> {
protected:
  // The host and the clock are chosen before a form exists, and the editor's unit scope is opened
  // before Edit creates the first dialog. TearDown takes these down again, so a new step here
  // needs its counterpart there.
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    FUnits.emplace({&QKInptEditUnit});
    Application->SetOnException(Method<&InptEditTest::ShowException>(this));
    // CreateNew makes the form without loading a form resource. It owns Input, so freeing the form
    // frees the component too.
    Owner = New<TForm>(Application, CreateNew);
    Input = New<TQKInput>(Owner);
  }
  // Modal actions left over from a test that stopped early must not reach the next test's dialog.
  // The exception handler is bound to this fixture and has to go before the fixture does. Owner is
  // freed while the unit scope is still open.
  void TearDown() override {
    ClearModalActions();
    FreeAndNil(Owner);
    if (Application) Application->SetOnException(nullptr);
    FUnits.reset();
    UseRealClock();
  }
  void ShowException(TObject*, const std::exception& error) { Shown.push_back(error.what()); }

  // Shows the dialog over the component as the designer does and runs the
  // steps in its modal loop, the last of which closes it; the dialog's Tag.
  std::int32_t Edit(const std::vector<TStep>& steps) {
    // The dialog is freed on return, so only its Tag and what it wrote to Input outlast the call.
    TOwned<TEditor> form(New<TEditor>(Application));
    // FForm points at the dialog only while it exists; it is cleared before the return frees the
    // form, so no helper can reach a dead window.
    FForm = form.get();
    form->InputComponent = Input;
    FModal.ShowModal(*form, steps);
    FForm = nullptr;
    // The Tag is read while the form is still alive. In these tests it is 1 after OK with a
    // change, and 0 after Cancel or after OK without a change.
    return form->Tag();
  }

  // Clicks 5 pixels inside the second tab (index 1), in the page control's own coordinates. A
  // failed ASSERT leaves only this helper, not the calling test, so the steps after it still run.
  void ShowKeyPage(TEditor& w) {
    const TRect tab = w.PageControl->TabRect(1);
    Mouse(THostEvent::MouseDown, w.PageControl, tab.Left + 5, tab.Top + 5);
    Mouse(THostEvent::MouseUp, w.PageControl, tab.Left + 5, tab.Top + 5);
    ASSERT_EQ(w.PageControl->ActivePage(), w.KeyTabSheet);
  }
  // Selects the state in the list with the keyboard, as a user does.
  void SelectState(TEditor& w, std::int32_t state) {
    // The click is only there for the focus. Whichever row it hits, Home moves to state 0, and one
    // Down per state then reaches the wanted one: state 26 takes 26 presses. The selection passes
    // through the states in between, so states beyond the highest one asked for are never shown.
    if (!w.StateListBox->Focused()) ClickOn(w.StateListBox);
    Press(VK_HOME);
    for (std::int32_t i = 0; i < state; ++i) Press(VK_DOWN);
    ASSERT_EQ(w.StateListBox->ItemIndex(), state);
  }
  // Picks the entry of the closed key list with the keyboard.
  void PickKey(TComboBox* list, std::int32_t index) {
    // The focus is set without a click, as a click would drop the list down.
    list->SetFocus();
    const std::int32_t last = list->Items()->Count() - 1;
    // Starts from the nearer end. With 78 entries last is 77 and the middle 38: entry 38 takes
    // Home and 38 Downs, entry 40 takes End and 37 Ups, and no entry needs more than 39 presses.
    if (index <= last / 2) {
      Press(VK_HOME);
      for (std::int32_t i = 0; i < index; ++i) Press(VK_DOWN);
    } else {
      Press(VK_END);
      for (std::int32_t i = last; i > index; --i) Press(VK_UP);
    }
    ASSERT_EQ(list->ItemIndex(), index);
  }
  // Chooses an item of the form's pop-up menu: a right click, then a click
  // on the item (items are SM_CYMENU - 2 high inside a 3-pixel edge).
  void Choose(TEditor& w, TMenuItem* item) {
    THostEvent down{THostEvent::MouseDown};
    down.Button = 2;
    RECT window;
    GetWindowRect(w.Handle(), &window);
    // With a client area of 385 x 244 this point lies in the bottom left corner, 8 pixels above
    // the lower edge. Events are given relative to the window with its frame and caption, so the
    // point goes from client to screen and then loses the window's origin.
    const TPoint at = w.ClientToScreen(Point(4, 236));
    down.X = at.X - window.Left;
    down.Y = at.Y - window.Top;
    Send(down, &w);
    THostEvent up = down;
    up.Kind = THostEvent::MouseUp;
    Send(up, &w);
    ASSERT_NE(OpenMenuWindow(), nullptr) << "the menu did not open";
    RECT r{};
    GetWindowRect(OpenMenuWindow(), &r);
    // The row is the item's position in the menu. The search has no end of its own, so the item
    // must be a first-level item of this menu, and counting rows this way holds while no separator
    // or hidden item stands above it.
    std::int32_t index = 0;
    while (w.PopupMenu->Items()->Items(index) != item) ++index;
    THostEvent click{THostEvent::MouseDown};
    click.Button = 1;
    // The click is sent to the editor although it lands on the menu's window, so the menu's screen
    // position is turned into editor window coordinates as well.
    click.X = r.Left + 30 - window.Left;
    // If SM_CYMENU is 20, rows are 18 high: item 2 begins 3 + 36 = 39 pixels below the menu's top,
    // and the added 8 puts the click near its middle.
    click.Y = r.Top + 3 + index * (GetSystemMetrics(SM_CYMENU) - 2) + 8 - window.Top;
    Send(click, &w);
    click.Kind = THostEvent::MouseUp;
    Send(click, &w);
    // A menu that is gone after the click is taken as the sign that the item was chosen.
    EXPECT_EQ(OpenMenuWindow(), nullptr) << item->Name() << " did not run";
  }

  TForm* Owner = nullptr;
  TQKInput* Input = nullptr;
  // Messages of the exceptions the application reported, in the order they came; a test that
  // expects no error checks that it is empty.
  std::vector<std::string> Shown;

private:
  // Optional so that the scope can open in SetUp, after the host is chosen, and close in TearDown
  // rather than with the fixture.
  std::optional<TUnitScope> FUnits;
  TModalSteps<TEditor> FModal;
};

TEST_F(InptEditTest, TheFormFileMakesTheDialogWithItsPagesListsAndMenu) {
  Edit({[](TEditor& w) {
          EXPECT_EQ(w.Caption(), "TQKInput Editor");
          EXPECT_EQ(w.BorderStyle(), bsDialog);
          EXPECT_EQ(w.Position(), poScreenCenter);
          EXPECT_EQ(w.ClientWidth(), 385);
          EXPECT_EQ(w.ClientHeight(), 244);
          // The editor has a field named PopupMenu that hides the form's property of the same
          // name; the cast reaches the property, which must refer to the menu in the field.
          EXPECT_EQ(static_cast<TForm&>(w).PopupMenu(), w.PopupMenu);
          EXPECT_TRUE(w.OKButton->Focused());
          EXPECT_TRUE(w.OKButton->Default());
          EXPECT_TRUE(w.CancelButton->Cancel());
          EXPECT_EQ(w.JoyTabSheet->Caption(), "Joystick");
          EXPECT_EQ(w.KeyTabSheet->Caption(), "Keyboard");
          EXPECT_EQ(w.PageControl->ActivePage(), w.JoyTabSheet);
          EXPECT_EQ(w.AutoCenter->Caption(), "Centering of stick");
          EXPECT_EQ(w.ForceFeedback->Caption(), "Force feedback");
          EXPECT_EQ(w.IDEdit->MaxValue(), 255);
          for (TSpinEdit* e : {w.DeadZoneX, w.DeadZoneY, w.DeadZoneZ}) EXPECT_EQ(e->MaxValue(), 100);
          for (TSpinEdit* e : {w.RangeX, w.RangeY, w.RangeZ}) EXPECT_EQ(e->MaxValue(), 1000000);
          EXPECT_EQ(w.DeadZoneXUnit->Caption(), "% invalidity");
          EXPECT_EQ(w.Player1->Caption(), "&Single player");
          EXPECT_EQ(w.Player2_1->Caption(), "Multi player &1");
          EXPECT_EQ(w.Player2_2->Caption(), "Multi player &2");
          for (TComboBox* list : {w.KeyComboBox1, w.KeyComboBox2, w.KeyComboBox3})
            EXPECT_EQ(list->Style(), csDropDownList);
        },
        [this](TEditor& w) { ClickOn(w.CancelButton); }});
}

// The state list names the 36 states in order; each key list offers the 78
// named codes in code order with the code as the entry's object.
TEST_F(InptEditTest, TheListsHoldTheStatesAndThe78NamedKeys) {
  Edit({[](TEditor& w) {
          TStrings* states = w.StateListBox->Items();
          ASSERT_EQ(states->Count(), 36);
          const char* first[] = {"Up", "Down", "Left", "Right", "Button1"};
          for (int i = 0; i < 5; ++i) EXPECT_EQ(states->Strings(i), first[i]);
          // Four directions come before the 32 buttons, so button n is at index n + 3 and Button32
          // at 35.
          EXPECT_EQ(states->Strings(35), "Button32");
          for (TComboBox* list : {w.KeyComboBox1, w.KeyComboBox2, w.KeyComboBox3}) {
            ASSERT_EQ(list->Items()->Count(), 78);
            EXPECT_EQ(list->Items()->Strings(0), "(None)");
            EXPECT_EQ(CodeOf(list, 0), 0);
            EXPECT_EQ(list->Items()->Strings(77), "F15");
            EXPECT_EQ(CodeOf(list, 77), 126);
            // Strictly rising codes also rule out duplicates, so a code belongs to at most one
            // entry.
            for (std::int32_t i = 1; i < 78; ++i) EXPECT_LT(CodeOf(list, i - 1), CodeOf(list, i));
            for (std::int32_t i = 0; i < 78; ++i) EXPECT_EQ(list->Items()->Strings(i), KeyName(CodeOf(list, i)));
          }
        },
        [this](TEditor& w) { ClickOn(w.CancelButton); }});
  struct TName {
    std::int32_t Code;
    const char* Name;
  };
  // The entries with an empty name are codes the lists leave out. Some sit right beside named
  // ones: 108 between "Num +" (107) and "Num -" (109), and 127 just after "F15" (126).
  const TName names[] = {
      {9, "TAB"},     {13, "Enter"}, {16, "Shift"},  {27, "Esc"},    {32, "Space"},  {33, "Page Up"}, {34, "Page Down"},
      {37, "Left"},   {38, "Up"},    {39, "Right"},  {40, "Down"},   {48, "0"},      {57, "9"},       {65, "A"},
      {90, "Z"},      {96, "Num 0"}, {105, "Num 9"}, {106, "Num *"}, {107, "Num +"}, {109, "Num -"},  {110, "Num ."},
      {111, "Num /"}, {112, "F1"},   {126, "F15"},   {36, ""},       {35, ""},       {45, ""},        {46, ""},
      {17, ""},       {18, ""},      {108, ""},      {127, ""},      {255, ""}};
  for (const TName& n : names) EXPECT_EQ(KeyName(n.Code), n.Name) << n.Code;
}

// Showing fills the controls, whose change events fire: that is no change,
// so OK writes nothing (a value the controls cannot hold stays as it was).
TEST_F(InptEditTest, ShowingReadsTheJoystickAndAnUnchangedOKWritesNothing) {
  TJoystick* joystick = Input->Joystick();
  // -1 and the 2000000 below are values the controls cannot hold: they show 0 and 1000000 instead.
  // Had OK written the controls back, these two would have changed, which is what the checks after
  // the dialog look for.
  joystick->SetID(-1);
  joystick->SetAutoCenter(false);
  joystick->SetDeadZoneX(10);
  joystick->SetDeadZoneY(20);
  joystick->SetDeadZoneZ(30);
  joystick->SetRangeX(2000000);
  joystick->SetRangeY(500);
  joystick->SetRangeZ(600);
  Input->Keyboard()->KeyAssigns[0][0] = 36;  // Home: not offered
  // A copy taken before the dialog runs, to compare the whole table with afterwards.
  const TKeyAssigns table = Input->Keyboard()->KeyAssigns;
  const std::int32_t tag = Edit({[](TEditor& w) {
                                   EXPECT_FALSE(w.Changed);
                                   EXPECT_EQ(w.IDEdit->Value(), 0);
                                   EXPECT_FALSE(w.AutoCenter->Checked());
                                   EXPECT_FALSE(w.ForceFeedback->Checked());
                                   EXPECT_EQ(w.DeadZoneX->Value(), 10);
                                   EXPECT_EQ(w.DeadZoneY->Value(), 20);
                                   EXPECT_EQ(w.DeadZoneZ->Value(), 30);
                                   EXPECT_EQ(w.RangeX->Value(), 1000000);
                                   EXPECT_EQ(w.RangeY->Value(), 500);
                                   EXPECT_EQ(w.RangeZ->Value(), 600);
                                   EXPECT_EQ(w.StateIndex, 0);
                                   EXPECT_EQ(w.StateListBox->ItemIndex(), 0);
                                   EXPECT_EQ(SelectedName(w.KeyComboBox1), "(None)") << "Home has no name";
                                   // KeyTable is the dialog's own table, indexed by state and then
                                   // by list, so list 2 of state 0 shows [0][1].
                                   EXPECT_EQ(SelectedCode(w.KeyComboBox2), w.KeyTable[0][1]);
                                 },
                                 [this](TEditor& w) { ClickOn(w.OKButton); }});
  EXPECT_EQ(tag, 0);
  EXPECT_EQ(joystick->ID(), -1);
  EXPECT_EQ(joystick->RangeX(), 2000000);
  EXPECT_EQ(Input->Keyboard()->KeyAssigns, table);
}

// OK after a change sets every joystick setting from the controls.
TEST_F(InptEditTest, OKCommitsTheJoystickSettingsTheUserChanged) {
  const std::int32_t tag = Edit({[this](TEditor& w) {
                                   w.IDEdit->SetFocus();
                                   // Two presses of Up take the number from 0 to 2. The check
                                   // boxes are clicked once and so end up opposite to where they
                                   // began.
                                   Press(VK_UP);
                                   Press(VK_UP);
                                   ClickOn(w.AutoCenter);
                                   ClickOn(w.ForceFeedback);
                                   w.DeadZoneY->SetFocus();
                                   // Ctrl+A selects the old text, so the typed digits replace it
                                   // instead of being added to it.
                                   Press('A', VK_CONTROL);
                                   Type("55");
                                   w.RangeZ->SetFocus();
                                   Press('A', VK_CONTROL);
                                   Type("12345");
                                   EXPECT_TRUE(w.Changed);
                                 },
                                 [this](TEditor& w) { ClickOn(w.OKButton); }});
  EXPECT_EQ(tag, 1);
  TJoystick* joystick = Input->Joystick();
  EXPECT_EQ(joystick->ID(), 2);
  EXPECT_FALSE(joystick->AutoCenter());
  EXPECT_TRUE(joystick->ForceFeedback());
  EXPECT_EQ(joystick->DeadZoneY(), 55);
  EXPECT_EQ(joystick->RangeZ(), 12345);
}

// Every one of the 78 entries, picked into its own slot (state i / 3, list
// i % 3), is stored as its code; the slots of a state whose stored key has
// no name come back as 0.
TEST_F(InptEditTest, EveryKeyEntryPickedIsStoredAndAnUnnamedKeyBecomes0) {
  TKeyAssigns before{};
  // State 26 is the first one the loop below does not fill, as 78 entries in three lists take up
  // states 0 to 25. Two of its slots hold codes without a name; the middle one is 0 from the
  // start.
  before[26][0] = 36;  // Home
  before[26][2] = 46;  // Delete
  before[27][1] = 18;  // Alt, in a state the user never selects
  Input->Keyboard()->KeyAssigns = before;
  std::vector<std::int32_t> codes;
  const std::int32_t tag = Edit({[&](TEditor& w) {
                                   ShowKeyPage(w);
                                   TComboBox* lists[] = {w.KeyComboBox1, w.KeyComboBox2, w.KeyComboBox3};
                                   for (std::int32_t i = 0; i < 78; ++i) {
                                     // A new state is selected after three picks, so entry 40 goes
                                     // to state 13, list 1. The picks of a state have to survive
                                     // the move to the next one.
                                     if (i % 3 == 0) SelectState(w, i / 3);
                                     PickKey(lists[i % 3], i);
                                     codes.push_back(SelectedCode(lists[i % 3]));
                                   }
                                   // Showing state 26 is enough to lose its codes: the lists fall
                                   // back to "(None)", and that is stored as 0 on OK.
                                   SelectState(w, 26);
                                   EXPECT_EQ(SelectedName(w.KeyComboBox1), "(None)");
                                   EXPECT_EQ(SelectedName(w.KeyComboBox3), "(None)");
                                 },
                                 [this](TEditor& w) { ClickOn(w.OKButton); }});
  EXPECT_EQ(tag, 1);
  const TKeyAssigns& after = Input->Keyboard()->KeyAssigns;
  for (std::size_t i = 0; i < 78; ++i) EXPECT_EQ(after[i / 3][i % 3], codes[i]) << "entry " << i;
  // The codes were read from the lists themselves, so the two ends are checked against fixed
  // values as well.
  EXPECT_EQ(codes.front(), 0);
  EXPECT_EQ(codes.back(), 126);
  EXPECT_EQ(after[26], (std::array<std::int32_t, 3>{0, 0, 0}));
  EXPECT_EQ(after[27][1], 18) << "a state never shown keeps its codes";
}

// Each preset sets the joystick number and the whole table, and the lists
// show the preset's first state; what the lists showed before is not
// stored over it.
TEST_F(InptEditTest, ThePresetsSetTheTableAndTheJoystickNumber) {
  struct TCase {
    // A pointer to member, since the table is built before a dialog exists and a new one is made
    // for each case.
    TMenuItem* TEditor::*Item;
    void (*Fill)(TKeyAssigns&);
    std::int32_t ID;
  };
  const TCase cases[] = {{&TEditor::Player1, DefKeyAssign, 0},
                         {&TEditor::Player2_1, DefKeyAssign2_1, 0},
                         {&TEditor::Player2_2, DefKeyAssign2_2, 1}};
  for (const TCase& c : cases) {
    TKeyAssigns preset{};
    c.Fill(preset);
    // An empty table and number 7, which no preset uses, so a match at the end can only come from
    // the preset.
    Input->Keyboard()->KeyAssigns = TKeyAssigns{};
    Input->Joystick()->SetID(7);
    const std::int32_t tag = Edit({[&](TEditor& w) {
                                     ShowKeyPage(w);
                                     // Entry 40 is put into slot [0][0] just before the preset is
                                     // chosen. If the dialog stored its lists again after filling
                                     // the table, this code would replace preset[0][0].
                                     PickKey(w.KeyComboBox1, 40);
                                     // The member access binds first, so this reads as
                                     // w.*(c.Item): the case's menu item in this dialog.
                                     Choose(w, w.*c.Item);
                                     EXPECT_EQ(w.IDEdit->Value(), c.ID);
                                     EXPECT_EQ(w.StateListBox->ItemIndex(), 0);
                                     EXPECT_EQ(SelectedCode(w.KeyComboBox1), preset[0][0]);
                                     EXPECT_EQ(SelectedCode(w.KeyComboBox2), preset[0][1]);
                                     EXPECT_EQ(SelectedCode(w.KeyComboBox3), preset[0][2]);
                                   },
                                   [this](TEditor& w) { ClickOn(w.OKButton); }});
    EXPECT_EQ(tag, 1);
    EXPECT_EQ(Input->Keyboard()->KeyAssigns, preset);
    EXPECT_EQ(Input->Joystick()->ID(), c.ID);
  }
}

TEST_F(InptEditTest, CancelAfterAPresetLeavesTheComponentUntouched) {
  TKeyAssigns before{};
  // Letter keys have their capital's character as code, so this is 81. A single slot in an
  // otherwise empty table shows up at once if the preset reaches the component.
  before[5][0] = 'Q';
  Input->Keyboard()->KeyAssigns = before;
  Input->Joystick()->SetID(3);
  const std::int32_t tag = Edit({[this](TEditor& w) { Choose(w, w.Player2_2); },
                                 [this](TEditor& w) {
                                   // Makes sure that it is Cancel, and not the lack of a change,
                                   // that keeps the component as it was.
                                   EXPECT_TRUE(w.Changed);
                                   ClickOn(w.CancelButton);
                                 }});
  EXPECT_EQ(tag, 0);
  EXPECT_EQ(Input->Keyboard()->KeyAssigns, before);
  EXPECT_EQ(Input->Joystick()->ID(), 3);
  EXPECT_TRUE(Shown.empty());
}

}  // namespace
