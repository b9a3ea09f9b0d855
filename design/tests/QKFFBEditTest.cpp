// The force-feedback effect editor, driven through its real events while it
// is shown modally: clicks, drags and keys injected into its window on the
// headless host, scripted answers to its file dialogs, and a force-feedback
// stick of the headless host polled by the editor's timer on the virtual
// clock.

#include "design/QKFFBEdit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "input/Joystick.h"
#include "input/Keyboard.h"
#include "input/Mouse.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"

namespace {

using TEditor = TVantrelFFEditForm;
using TStep = std::function<void(TEditor&)>;
using Strings = std::vector<std::string>;

// Makes an effect under the given parent and returns a bare pointer, which the tests keep for
// reading values back and do not free. The type is set even for the default etNone, so a test's
// tree depends on its arguments alone.
TForceFeedbackEffect* NewEffect(TForceFeedbackEffect* parent, std::string_view name,
                                TForceFeedbackEffectType type = etNone) {
  TForceFeedbackEffect* effect = New<TForceFeedbackEffect>(parent);
  effect->SetName(name);
  effect->SetEffectType(type);
  return effect;
}

// The tree as "name(child,child)" text, to compare shapes in one line.
std::string Shape(TForceFeedbackEffect* effect) {
  // Recurses depth first, with the children in index order. A root "Effects" holding Kick, which
  // holds Left, and then Hum gives "Effects(Kick(Left),Hum)"; an effect without children gives its
  // bare name, without brackets.
  std::string text = effect->Name();
  if (effect->Count() == 0) return text;
  text += "(";
  for (int i = 0; i < effect->Count(); ++i) text += (i ? "," : "") + Shape(effect->Effects(i));
  return text + ")";
}
// Writes the same format as the overload for effects, so comparing the two strings checks that the
// tree view mirrors the effects in names, nesting and order.
std::string Shape(TTreeNode* node) {
  std::string text = node->Text();
  if (node->Count() == 0) return text;
  text += "(";
  for (int i = 0; i < node->Count(); ++i) text += (i ? "," : "") + Shape(node->Item(i));
  return text + ")";
}

// Fixture for one editor at a time on the headless host. A test builds its editor with Make, adds
// effects under form->Effects, and hands Run the steps to perform while the editor is modal. The
// editor is a local of the test body, so it is gone before TearDown ends the units it stands on.
class FFBEditTest : public HeadlessFormTest<TEditor> {
protected:
  void SetUp() override {
    // The host and the clock are chosen before the units start, so whatever the units set up
    // already meets the headless host and virtual time.
    UseHost("headless");
    UseVirtualClock(1000);
    FUnits.emplace(std::initializer_list<const TUnit*>{&QKFFBEditUnit});
    // mkdtemp writes the real name over the X's in place, hence the writable string. Dir is set
    // only after it succeeds; if it fails, Dir stays empty and TearDown removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "ffb_edit_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
    // The host's list can already hold boxes from earlier, so Boxes() starts reading at this
    // count. With 2 boxes before the test and 3 now, it returns the one new text.
    BoxesBefore = HeadlessHost().MessageBoxes().size();
  }
  void TearDown() override {
    // Leftover actions and dialog answers are dropped first so they cannot reach the next test.
    // The units end while the sticks are still attached and the clock is still virtual, the
    // surroundings they were started in.
    ClearModalActions();
    ClearFileDialogAnswers();
    FUnits.reset();
    for (const TGUID& stick : Sticks) HeadlessHost().DetachJoystick(stick);
    UseRealClock();
    if (!Dir.empty()) std::filesystem::remove_all(Dir);
  }

  // A new editor whose Effects is its own device's root of the kind.
  TOwned<TEditor> Make(TClass device = TJoystick::StaticClass()) {
    // The editor does not choose its Effects itself: the caller must set them before showing, here
    // to a root of the editor's own input component. Any class other than the keyboard's or the
    // mouse's gets the joystick. FForm receives only the bare pointer; ownership leaves with the
    // returned TOwned.
    TOwned<TEditor> form(New<TEditor>(Application));
    FForm = form.get();
    TQKInput* input = form->QKInput;
    if (device == TKeyboard::StaticClass()) {
      form->Effects = input->Keyboard()->Effects();
    } else if (device == TMouse::StaticClass()) {
      form->Effects = input->Mouse()->Effects();
    } else {
      form->Effects = input->Joystick()->Effects();
    }
    return form;
  }
  // Shows the editor with the steps queued for its modal loop; the last
  // step closes it.
  void Run(TEditor* form, const std::vector<TStep>& steps) {
    // Each step is copied into its action because the action runs later, inside ShowModal. The
    // cast to a reference throws if the modal form is not the editor.
    for (const TStep& step : steps) QueueModalAction([step](TCustomForm& f) { step(dynamic_cast<TEditor&>(f)); });
    // A safety net behind the steps: if none of them closes the editor, this fails the test and
    // closes it instead of letting the modal loop wait for ever. It also covers an ASSERT that
    // fails inside a step, since that leaves only the step's own lambda.
    QueueModalAction([](TCustomForm& f) {
      ADD_FAILURE() << "no step closed the editor";
      f.Close();
    });
    form->ShowModal();
    // Exactly the safety net must be left over. Two would mean that a step closed the editor with
    // another step still waiting; none means that the net itself had to run. Clearing it
    // afterwards lets a test call Run again.
    EXPECT_EQ(QueuedModalActions(), 1u) << "the editor closed before its steps ran";
    ClearModalActions();
  }

  // Finds a node by the texts on the way down from the root, separated by dots; the empty path is
  // the root. For "A.B" the first pass takes "A" and sets start to 2, the second takes "B" and
  // sets start to 4, which ends the loop. Among siblings with equal texts the first wins. A
  // missing name records a failure and returns the deepest node reached, so that callers still
  // have a node to work with.
  TTreeNode* NodeOf(TEditor& w, const std::string& path) {
    TTreeNode* node = w.EffectView->Items()->GetFirstNode();
    for (std::size_t start = 0; start < path.size();) {
      std::size_t end = path.find('.', start);
      if (end == std::string::npos) end = path.size();
      const std::string name = path.substr(start, end - start);
      TTreeNode* found = nullptr;
      for (int i = 0; i < node->Count() && !found; ++i) {
        if (node->Item(i)->Text() == name) found = node->Item(i);
      }
      EXPECT_NE(found, nullptr) << path;
      if (!found) return node;
      node = found;
      start = end + 1;
    }
    return node;
  }
  // Uses the rectangle of the text alone, so a click here lands on the label and not on the indent
  // or the empty space to its right.
  TPoint LabelCentre(TTreeNode* node) {
    const TRect r = node->DisplayRect(true);
    return Point((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  void Select(TEditor& w, const std::string& path) {
    // Expanded with all its levels, since a node inside a collapsed parent has no label on the
    // screen to click. Drag does not do this: its source and target must already be visible.
    w.EffectView->Items()->GetFirstNode()->Expand(true);
    AdvanceClock(1000);  // no double click with the click before
    const TPoint at = LabelCentre(NodeOf(w, path));
    Mouse(THostEvent::MouseDown, w.EffectView, at.X, at.Y);
    Mouse(THostEvent::MouseUp, w.EffectView, at.X, at.Y);
  }
  // Presses on the node's label and lets go at the point.
  void Drag(TEditor& w, const std::string& path, TPoint to) {
    AdvanceClock(1000);
    const TPoint from = LabelCentre(NodeOf(w, path));
    // The first move takes the pointer 6 pixels away from the press, to begin the drag. The next
    // two arrive one pixel below the target and then on it, so the last move and the release
    // happen at the same point.
    Mouse(THostEvent::MouseDown, w.EffectView, from.X, from.Y);
    Mouse(THostEvent::MouseMove, w.EffectView, from.X, from.Y + 6);
    Mouse(THostEvent::MouseMove, w.EffectView, to.X, to.Y + 1);
    Mouse(THostEvent::MouseMove, w.EffectView, to.X, to.Y);
    Mouse(THostEvent::MouseUp, w.EffectView, to.X, to.Y);
  }
  // Replaces a spin edit's text as the user types it.
  void TypeInto(TSpinEdit* edit, const std::string& digits) {
    // The focus has to come first: Ctrl+A and Del are also shortcuts of the editor's menu, and
    // with the focus on the tree they would add and delete effects instead of emptying the edit.
    edit->SetFocus();
    Press('A', VK_CONTROL);
    Press(VK_DELETE);
    Type(digits);
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    const auto& boxes = HeadlessHost().MessageBoxes();
    for (std::size_t i = BoxesBefore; i < boxes.size(); ++i) texts.push_back(boxes[i].Text);
    return texts;
  }
  TGUID AttachForceFeedbackStick() {
    THostJoystickInfo info;
    info.Product = TGUID{0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
    info.Name = "Test pad";
    info.Axes = 0b111;
    info.Buttons = 8;
    info.ForceFeedback = true;
    // What is kept is the identifier the host returns, not the Product set above; TearDown
    // detaches the stick by it, and SetButtons addresses the stick with it.
    Sticks.push_back(HeadlessHost().AttachJoystick(info));
    return Sticks.back();
  }
  void SetButtons(const TGUID& stick, std::initializer_list<int> buttons) {
    // Starts from a fresh state, so each call gives the complete set of held buttons: one that is
    // not listed is let go, and an empty list releases them all. The indices count from 0, so {0}
    // is the stick's button 1.
    THostJoystickState state;
    for (int b : buttons) state.Buttons.set(std::size_t(b));
    ASSERT_TRUE(HeadlessHost().SetJoystickState(stick, state));
  }
  // One tick of the editor's timer.
  static void Tick() {
    // Advancing the virtual clock makes the timer due; processing the messages then lets its
    // handler run. Both are needed before a test can look at the result.
    AdvanceClock(50);
    Application->ProcessMessages();
  }

  std::filesystem::path Dir;
  std::vector<TGUID> Sticks;
  std::size_t BoxesBefore = 0;

private:
  // Optional so that the units start in SetUp, after the host is chosen, and end at a fixed point
  // in TearDown, not with the fixture's construction and destruction.
  std::optional<TUnitScope> FUnits;
};

TEST_F(FFBEditTest, ShowingNamesTheDevicesClassAndShowsTheWholeTreeUnderTheRoot) {
  struct TCase {
    TClass Device;
    std::string Caption;
  };
  for (const TCase& c : {TCase{TJoystick::StaticClass(), "TJoystick Effect Editor"},
                         TCase{TKeyboard::StaticClass(), "TKeyboard Effect Editor"},
                         TCase{TMouse::StaticClass(), "TMouse Effect Editor"}}) {
    TOwned<TEditor> form = Make(c.Device);
    TForceFeedbackEffect* kick = NewEffect(form->Effects, "Kick", etConstantForce);
    NewEffect(kick, "Left");
    NewEffect(form->Effects, "Hum", etPeriodic);
    // The step captures by reference, which holds because Run returns only after the modal loop
    // has ended and the queue is cleared, while c and kick still exist.
    Run(form.get(), {[&](TEditor& w) {
      EXPECT_EQ(w.Caption(), c.Caption);
      EXPECT_EQ(w.EffectTypeBox->Items()->Text(), "(None)\r\netConstantForce\r\netPeriodic\r\netCondition\r\n");
      TTreeNode* root = w.EffectView->Items()->GetFirstNode();
      EXPECT_EQ(Shape(root), "Effects(Kick(Left),Hum)");
      EXPECT_EQ(root->GetNextSibling(), nullptr);
      EXPECT_EQ(w.EffectView->Selected(), root);
      EXPECT_TRUE(root->Expanded());
      // The node's Data carries its effect, which is how the tree view leads back from a selected
      // node to the effect behind it.
      EXPECT_EQ(root->Item(0)->Data(), kick);
      EXPECT_EQ(w.Effect, w.Effects);
      // The root cannot go.
      EXPECT_FALSE(w.DelButton->Enabled());
      EXPECT_FALSE(w.DeleteEffectItem->Enabled());
      EXPECT_TRUE(w.SaveToFileItem->Enabled());
      w.CancelButton->Click();
    }});
    EXPECT_EQ(form->Tag(), 0);
  }
}

// Enabling a mouse without DirectInput raises: the editor shows without
// enabling it and says why; the other devices are enabled.
TEST_F(FFBEditTest, AMouseWithoutDirectInputStaysOffAndTheFormSaysSo) {
  struct TCase {
    TClass Device;
    bool Enabled, Note;
  };
  for (const TCase& c : {TCase{TJoystick::StaticClass(), true, false}, TCase{TKeyboard::StaticClass(), true, false},
                         TCase{TMouse::StaticClass(), false, true}}) {
    TOwned<TEditor> form = Make(c.Device);
    Run(form.get(), {[&](TEditor& w) {
      EXPECT_EQ(w.Effects->Input()->Enabled(), c.Enabled) << w.Caption();
      EXPECT_EQ(w.NoteLabel->Visible(), c.Note) << w.Caption();
      EXPECT_EQ(w.NoteLabel->Caption(), "DirectInput is necessary to use the mouse");
      // A run switches DirectInput on, and then the mouse can be enabled.
      ClickOn(w.RunButton);
      EXPECT_TRUE(w.QKInput->UseDirectInput());
      EXPECT_TRUE(w.Effects->Input()->Enabled());
      EXPECT_FALSE(w.NoteLabel->Visible());
      w.CancelButton->Click();
    }});
    // The device that could not be enabled is reported by the label alone; an error shown in a
    // message box would appear in this list.
    EXPECT_EQ(Boxes(), Strings{});
  }
}

TEST_F(FFBEditTest, TheEffectsTypeDecidesWhichValuesCanBeEdited) {
  struct TCase {
    TForceFeedbackEffectType Type;
    bool Common, Constant, Period, Condition;
  };
  TOwned<TEditor> form = Make();
  for (TForceFeedbackEffectType type : {etNone, etConstantForce, etPeriodic, etCondition}) {
    // Each effect is named after its type, so the type's name serves below as the path to select
    // it by.
    NewEffect(form->Effects, EnumInfo<TForceFeedbackEffectType>().NameOf(type), type);
  }
  Run(form.get(), {[&](TEditor& w) {
    for (const TCase& c : {TCase{etNone, false, false, false, false}, TCase{etConstantForce, true, true, false, false},
                           TCase{etPeriodic, true, true, true, false}, TCase{etCondition, true, true, false, true}}) {
      const std::string name(EnumInfo<TForceFeedbackEffectType>().NameOf(c.Type));
      Select(w, name);
      EXPECT_EQ(w.EffectTypeBox->ItemIndex(), std::int32_t(c.Type));
      // Checks the background as well as the enabled state: a value that does not apply must also
      // look disabled, in the colour of the dialog's face.
      auto expect = [&](TControl* control, bool on) {
        EXPECT_EQ(control->Enabled(), on) << name << " " << control->Name();
        EXPECT_EQ(control->Color(), on ? clWindow : clBtnFace) << name << " " << control->Name();
      };
      for (TControl* control : {static_cast<TControl*>(w.NameEdit), static_cast<TControl*>(w.EffectTypeBox)}) {
        expect(control, true);
      }
      for (TControl* control : {w.RunButton, w.RunGroupButton, w.StopButton}) EXPECT_TRUE(control->Enabled());
      for (TSpinEdit* spin : {w.PowerEdit, w.TimeEdit, w.AttackTimeEdit, w.AttackLevelEdit, w.FadeTimeEdit,
                              w.FadeLevelEdit}) {
        expect(spin, c.Common);
      }
      expect(w.ConstantXEdit, c.Constant);
      expect(w.ConstantYEdit, c.Constant);
      expect(w.PeriodEdit, c.Period);
      expect(w.ConditionXEdit, c.Condition);
      expect(w.ConditionYEdit, c.Condition);
      // Selecting an effect fills the controls from it. If that filling counted as editing, merely
      // looking through the effects would mark the tree as changed.
      EXPECT_FALSE(w.Changed) << "loading the controls is no change";
    }
    // Choosing another type by key enables its values at once and counts as a change.
    w.EffectTypeBox->SetFocus();
    // The loop ended on the etCondition effect, item 3 of the box, so one step up gives item 2,
    // etPeriodic. That is why the period becomes editable and the condition values no longer are.
    Press(VK_UP);
    EXPECT_EQ(w.EffectTypeBox->ItemIndex(), 2);
    EXPECT_TRUE(w.PeriodEdit->Enabled());
    EXPECT_FALSE(w.ConditionXEdit->Enabled());
    EXPECT_TRUE(w.Changed);
    w.OKButton->Click();
  }});
  // The effect is still found as "etCondition" because only its type was changed, not its name.
  EXPECT_EQ(form->Effects->Find("etCondition")->EffectType(), etPeriodic);
}

TEST_F(FFBEditTest, NewEffectsTakeTheFirstFreeNumberAmongTheirSiblings) {
  TOwned<TEditor> form = Make();
  Run(form.get(), {[&](TEditor& w) {
    for (int i = 0; i < 3; ++i) {
      // Adding selects the new effect, and the next one goes under the selection. Without going
      // back to the root each time, the three would be nested in one another.
      Select(w, "");
      ClickOn(w.AddButton);
    }
    EXPECT_EQ(Shape(w.Effects), "Effects(Effect1,Effect2,Effect3)");
    EXPECT_EQ(w.EffectView->Selected(), NodeOf(w, "Effect3"));
    EXPECT_EQ(w.Effect, w.Effects->Find("Effect3"));
    Select(w, "Effect2");
    EXPECT_TRUE(w.DelButton->Enabled());
    ClickOn(w.DelButton);
    EXPECT_EQ(Shape(w.Effects), "Effects(Effect1,Effect3)");
    EXPECT_EQ(w.EffectView->Selected(), NodeOf(w, "Effect3")) << "the next sibling is selected";
    EXPECT_EQ(w.Effect, w.Effects->Find("Effect3"));
    Select(w, "");
    ClickOn(w.AddButton);
    // Deleting Effect2 freed the number 2, so the new effect takes it. It is still appended as the
    // last child: the number fills the gap, the position does not.
    EXPECT_EQ(Shape(w.Effects), "Effects(Effect1,Effect3,Effect2)");
    // A child's number counts among its own siblings only; names differing
    // in case only are taken.
    ClickOn(w.AddButton);
    Select(w, "Effect1");
    w.NameEdit->SetFocus();
    Press(VK_HOME);
    Press(VK_DELETE);
    Type("e");
    EXPECT_EQ(w.NameEdit->Text(), "effect1");
    Select(w, "");
    ClickOn(w.AddButton);
    // The second click without reselecting put an effect under Effect2, where no number was taken,
    // so it is Effect1 again. Under the root, "effect1" still occupies 1 despite its small letter,
    // and 3 and 2 are in use, which leaves 4.
    EXPECT_EQ(Shape(w.Effects), "Effects(effect1,Effect3,Effect2(Effect1),Effect4)");
    EXPECT_EQ(Shape(w.EffectView->Items()->GetFirstNode()), Shape(w.Effects));
    w.OKButton->Click();
  }});
  EXPECT_EQ(form->Tag(), 1);
}

TEST_F(FFBEditTest, ValuesAreStoredOnOkOrOnSelectingAnotherEffectAndNamesAtOnce) {
  TOwned<TEditor> form = Make();
  TForceFeedbackEffect* push = NewEffect(form->Effects, "Push", etConstantForce);
  TForceFeedbackEffect* hum = NewEffect(form->Effects, "Hum", etPeriodic);
  Run(form.get(), {[&](TEditor& w) {
    Select(w, "Push");
    TypeInto(w.PowerEdit, "1234");
    TypeInto(w.ConstantYEdit, "500");
    EXPECT_EQ(push->Power(), 10000) << "held in the control";
    Select(w, "Hum");
    EXPECT_EQ(push->Power(), 1234);
    // Only the Y value was typed; X keeps its 0, so storing writes both controls back as one
    // point.
    EXPECT_EQ(push->Constant(), Point(0, 500));
    EXPECT_EQ(push->EffectType(), etConstantForce);
    TypeInto(w.PeriodEdit, "250");
    w.NameEdit->SetFocus();
    Press(VK_END);
    Type("2");
    EXPECT_EQ(hum->Name(), "Hum2") << "a name is written at once";
    EXPECT_EQ(w.EffectView->Selected()->Text(), "Hum2");
    // Typing the name wrote the name alone. The 250 typed before it is still held in the control,
    // and the effect keeps its old 50 until OK.
    EXPECT_EQ(hum->Period(), 50);
    w.OKButton->Click();
  }});
  EXPECT_EQ(form->Tag(), 1);
  EXPECT_EQ(hum->Period(), 250) << "OK stores what the controls hold";
}

TEST_F(FFBEditTest, CancelKeepsHeldValuesOutAndAnUntouchedOkChangesNothing) {
  TOwned<TEditor> form = Make();
  TForceFeedbackEffect* push = NewEffect(form->Effects, "Push", etConstantForce);
  Run(form.get(), {[&](TEditor& w) {
    Select(w, "Push");
    TypeInto(w.PowerEdit, "77");
    w.CancelButton->Click();
  }});
  EXPECT_EQ(form->Tag(), 0);
  EXPECT_EQ(push->Power(), 10000);

  // The first editor goes before the second is made, so two never exist side by side. push
  // belonged to the first editor's device and is therefore made anew below.
  form.reset();
  form = Make();
  push = NewEffect(form->Effects, "Push", etConstantForce);
  push->SetPower(300);
  Run(form.get(), {[&](TEditor& w) {
    Select(w, "Push");
    w.OKButton->Click();
  }});
  // OK sets the Tag even when nothing was edited; the caller learns that the dialog was accepted,
  // not that a value differs.
  EXPECT_EQ(form->Tag(), 1);
  EXPECT_EQ(push->Power(), 300);
}

// The menu's Del and Ctrl+A act on the tree, and stay with an edit that has
// the focus: there they delete a character and select the text.
TEST_F(FFBEditTest, TheMenusShortcutKeysStayWithTheEditTheyAreTypedInto) {
  TOwned<TEditor> form = Make();
  NewEffect(form->Effects, "Push", etConstantForce);
  Run(form.get(), {[&](TEditor& w) {
    Select(w, "Push");
    w.NameEdit->SetFocus();
    Press(VK_HOME);
    Press(VK_DELETE);
    EXPECT_EQ(w.NameEdit->Text(), "ush");
    Press('A', VK_CONTROL);
    Type("Kick");
    EXPECT_EQ(Shape(w.Effects), "Effects(Kick)");
    TypeInto(w.PowerEdit, "5");
    EXPECT_EQ(w.PowerEdit->Text(), "5");
    // Editing the label in place.
    w.EffectView->SetFocus();
    Press(VK_F2);
    ASSERT_TRUE(w.EffectView->IsEditing());
    // Takes the last and the first letter off "Kick", which leaves "ic". Return ends the editing
    // of the label and passes the new text on to the effect and the name edit.
    Press(VK_END);
    Press(VK_BACK);
    Press(VK_HOME);
    Press(VK_DELETE);
    Press(VK_RETURN);
    EXPECT_EQ(Shape(w.Effects), "Effects(ic)");
    EXPECT_EQ(w.NameEdit->Text(), "ic");
    EXPECT_EQ(w.PowerEdit->Value(), 5) << "renaming stores nothing else";
    // On the tree the keys are the menu's.
    w.EffectView->SetFocus();
    Press('A', VK_CONTROL);
    EXPECT_EQ(Shape(w.Effects), "Effects(ic(Effect1))");
    // Adding has moved the selection to the new Effect1, so Del removes that child and leaves its
    // parent "ic" in place.
    Press(VK_DELETE);
    EXPECT_EQ(Shape(w.Effects), "Effects(ic)");
    w.OKButton->Click();
  }});
  // The 5 typed before the rename, the add and the delete has come through all three into the
  // effect.
  EXPECT_EQ(form->Effects->Find("ic")->Power(), 5);
}

TEST_F(FFBEditTest, DropsGoBeforeTheTargetOrRightOfItsTextUnderItAsLastChild) {
  TOwned<TEditor> form = Make();
  TForceFeedbackEffect* a = NewEffect(form->Effects, "A");
  NewEffect(a, "A1");
  NewEffect(form->Effects, "B");
  TForceFeedbackEffect* c = NewEffect(form->Effects, "C", etConstantForce);
  Run(form.get(), {[&](TEditor& w) {
    auto onText = [&](const std::string& path) { return LabelCentre(NodeOf(w, path)); };
    // Gives a point at the label's height, the given number of pixels past the right edge of its
    // text. This is the distance that decides between dropping before a node and dropping under
    // it.
    auto rightOf = [&](const std::string& path, int by) {
      const TRect r = NodeOf(w, path)->DisplayRect(true);
      return Point(r.Right + by, (r.Top + r.Bottom) / 2);
    };
    NodeOf(w, "A")->Expand(false);
    // A pending edit of the dragged effect goes with it.
    Select(w, "C");
    TypeInto(w.PowerEdit, "42");
    Drag(w, "C", onText("A"));
    EXPECT_EQ(Shape(w.Effects), "Effects(C,A(A1),B)");
    EXPECT_EQ(c->Power(), 42);
    Drag(w, "C", rightOf("A", 10));
    EXPECT_EQ(Shape(w.Effects), "Effects(C,A(A1),B)") << "10 pixels right is still the text";
    // One pixel more than the drop above changes its meaning: at 11 pixels C becomes the last
    // child of A, after A1, where at 10 it stayed in front of A.
    Drag(w, "C", rightOf("A", 11));
    EXPECT_EQ(Shape(w.Effects), "Effects(A(A1,C),B)");
    Drag(w, "B", onText("A.A1"));
    EXPECT_EQ(Shape(w.Effects), "Effects(A(B,A1,C))");
    EXPECT_EQ(w.EffectView->Selected(), NodeOf(w, "A.B"));
    // Neither onto itself, nor into its own subtree, nor onto the root.
    Drag(w, "A", onText("A"));
    Drag(w, "A", onText("A.C"));
    Drag(w, "A.C", onText(""));
    Drag(w, "A.C", rightOf("", 20));
    EXPECT_EQ(Shape(w.Effects), "Effects(A(B,A1,C))");
    EXPECT_EQ(Shape(w.EffectView->Items()->GetFirstNode()), Shape(w.Effects));
    // Dropped into a collapsed parent, the moved effect is shown selected:
    // the parent opens.
    Drag(w, "A.C", onText("A"));
    NodeOf(w, "A")->Collapse(false);
    Drag(w, "C", rightOf("A", 11));
    EXPECT_EQ(Shape(w.Effects), "Effects(A(B,A1,C))");
    EXPECT_EQ(w.EffectView->Selected(), NodeOf(w, "A.C"));
    EXPECT_TRUE(NodeOf(w, "A")->Expanded());
    w.OKButton->Click();
  }});
}

TEST_F(FFBEditTest, EffectsAreSavedUnderTheirNameAndLoadedUnderTheRoot) {
  TOwned<TEditor> form = Make();
  TForceFeedbackEffect* kick = NewEffect(form->Effects, "Kick", etConstantForce);
  NewEffect(kick, "Left", etPeriodic);
  const std::filesystem::path kickFile = Dir / "kick.ffe", badFile = Dir / "bad.ffe";
  std::ofstream(badFile) << "not an effect file";
  Run(form.get(), {[&](TEditor& w) {
    Select(w, "Kick");
    TypeInto(w.PowerEdit, "900");
    // The answer is queued before the click, because the click opens the dialog and needs the
    // answer while it runs.
    QueueFileDialogAnswer(kickFile.string());
    w.SaveToFileItem->Click();
    EXPECT_EQ(w.SaveDialog->FileName(), kickFile.string());
    EXPECT_EQ(kick->Power(), 900) << "saving stores what the controls hold";
    ASSERT_TRUE(std::filesystem::exists(kickFile));
    // Two files at once: both go under the root, the last one selected.
    Select(w, "Kick.Left");
    // Several files are given as quoted names separated by a space. Naming the same file twice is
    // enough to show that each entry is loaded.
    QueueFileDialogAnswer("\"" + kickFile.string() + "\" \"" + kickFile.string() + "\"");
    ClickOn(w.AddFromFileButton);
    // The file holds Kick with its child, so each load brings the whole branch. It goes under the
    // root although Kick.Left is selected, and loaded names are not made unique.
    EXPECT_EQ(Shape(w.Effects), "Effects(Kick(Left),Kick(Left),Kick(Left))");
    EXPECT_EQ(Shape(w.EffectView->Items()->GetFirstNode()), Shape(w.Effects));
    EXPECT_EQ(w.Effect, w.Effects->Effects(2));
    EXPECT_EQ(w.Effect->Power(), 900);
    // A file that fails keeps those loaded before it, and shows its error.
    QueueFileDialogAnswer("\"" + kickFile.string() + "\" \"" + badFile.string() + "\"");
    ClickOn(w.AddFromFileButton);
    // Three were there and the good file adds one; the bad file after it adds none and accounts
    // for the single message box.
    EXPECT_EQ(w.Effects->Count(), 4);
    EXPECT_EQ(w.EffectView->Items()->GetFirstNode()->Count(), 4);
    EXPECT_EQ(Boxes().size(), 1u);
    w.CancelButton->Click();
  }});
}

TEST_F(FFBEditTest, TheSaveDialogOffersTheEffectsName) {
  TOwned<TEditor> form = Make();
  NewEffect(form->Effects, "Kick", etConstantForce);
  Run(form.get(), {[&](TEditor& w) {
    Select(w, "Kick");
    // Cancelling still opens the dialog, so the name offered can be read from it afterwards
    // without a file being written.
    QueueFileDialogCancel();
    w.SaveToFileItem->Click();
    EXPECT_EQ(w.SaveDialog->FileName(), "Kick.ffe");
    w.CancelButton->Click();
  }});
}

// Button 1 plays the current effect's top group, button 2 the effect;
// letting both go stops every effect. The first run switches the editor's
// input component to DirectInput, which force feedback needs.
TEST_F(FFBEditTest, TheSticksButtonsPlayTheGroupOrTheEffectWhileHeld) {
  const TGUID stick = AttachForceFeedbackStick();
  TOwned<TEditor> form = Make();
  TForceFeedbackEffect* salvo = NewEffect(form->Effects, "Salvo", etConstantForce);
  salvo->SetTime(-1);
  TForceFeedbackEffect* left = NewEffect(salvo, "Left", etPeriodic);
  left->SetTime(-1);
  Run(form.get(), {[&](TEditor& w) {
    EXPECT_FALSE(w.QKInput->UseDirectInput());
    Select(w, "Salvo.Left");
    SetButtons(stick, {0});
    Tick();
    EXPECT_TRUE(w.QKInput->UseDirectInput());
    EXPECT_TRUE(salvo->Playing());
    EXPECT_TRUE(left->Playing());
    // Left is selected, and its top group is Salvo, so button 1 starts both effects and the stick
    // plays two.
    EXPECT_EQ(HeadlessHost().PlayingHaptics(stick).size(), 2u);
    // Held, it starts nothing again.
    w.Effects->Stop();
    Tick();
    EXPECT_FALSE(salvo->Playing());
    SetButtons(stick, {});
    Tick();
    SetButtons(stick, {1});
    Tick();
    EXPECT_FALSE(salvo->Playing());
    EXPECT_TRUE(left->Playing());
    SetButtons(stick, {});
    Tick();
    EXPECT_TRUE(HeadlessHost().PlayingHaptics(stick).empty());
    EXPECT_FALSE(left->Playing());
    w.OKButton->Click();
  }});
}

TEST_F(FFBEditTest, RunGroupStartsTheRootsChildThatHoldsTheEffect) {
  const TGUID stick = AttachForceFeedbackStick();
  TOwned<TEditor> form = Make();
  TForceFeedbackEffect* salvo = NewEffect(form->Effects, "Salvo", etConstantForce);
  TForceFeedbackEffect* left = NewEffect(salvo, "Left", etConstantForce);
  TForceFeedbackEffect* deep = NewEffect(left, "Deep", etConstantForce);
  TForceFeedbackEffect* other = NewEffect(form->Effects, "Other", etConstantForce);
  for (TForceFeedbackEffect* e : {salvo, left, deep, other}) e->SetTime(-1);
  Run(form.get(), {[&](TEditor& w) {
    // Deep lies three levels down: running it alone starts none of its parents, while its group is
    // found by climbing to Salvo, the child of the root. Other, a sibling of Salvo, stays off.
    Select(w, "Salvo.Left.Deep");
    ClickOn(w.RunButton);
    EXPECT_TRUE(deep->Playing());
    EXPECT_FALSE(left->Playing());
    ClickOn(w.StopButton);
    EXPECT_TRUE(HeadlessHost().PlayingHaptics(stick).empty());
    ClickOn(w.RunGroupButton);
    EXPECT_TRUE(salvo->Playing() && left->Playing() && deep->Playing());
    EXPECT_FALSE(other->Playing());
    // Selecting another effect stops every effect.
    Select(w, "");
    EXPECT_TRUE(HeadlessHost().PlayingHaptics(stick).empty());
    ClickOn(w.RunGroupButton);
    EXPECT_TRUE(salvo->Playing() && other->Playing()) << "the root's group is the root";
    w.OKButton->Click();
  }});
}

}  // namespace
