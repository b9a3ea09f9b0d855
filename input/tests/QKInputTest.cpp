// The input component with its keyboard and mouse over the headless host's
// devices: the edges of its state set, the shared DirectInput object, the
// form hook, the Windows fallbacks and form files.

#include "input/QKInput.h"

#include <gtest/gtest.h>

#include "input/tests/InputFixture.h"
#include "platform/rtl/tests/MessageOf.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Streams.h"

namespace {

class QKInputTest : public InputTest {};

TEST_F(QKInputTest, TheDevicesStartWithTheirDefaults) {
  TQKInput* input = New<TQKInput>(Form);
  EXPECT_TRUE(input->ActiveOnly());
  EXPECT_TRUE(input->UseDirectInput());
  EXPECT_EQ(input->Devices(),
            (std::vector<TCustomInput*>{input->Joystick(), input->Keyboard(), input->Mouse()}));
  EXPECT_EQ(input->DirectInput(), nullptr);  // nothing starts before loading
  EXPECT_TRUE(input->Keyboard()->Enabled() && input->Keyboard()->BindInputStates());
  EXPECT_FALSE(input->Mouse()->Enabled() || input->Mouse()->BindInputStates());
  EXPECT_FALSE(input->Keyboard()->ForceFeedback());

  // A component made in code waits for this call. Afterwards the keyboard is the one device
  // running: the mouse is disabled by default, and the joystick has nothing to open.
  input->StartDevices();
  EXPECT_NE(input->DirectInput(), nullptr);
  EXPECT_TRUE(input->Keyboard()->Initialized());
  EXPECT_EQ(input->Keyboard()->ButtonCount(), 32);
  EXPECT_FALSE(input->Mouse()->Initialized());
  EXPECT_FALSE(input->Joystick()->Initialized());  // no stick attached
}

TEST_F(QKInputTest, WithoutAFormAmongItsOwnersItCannotBeMade) {
  TOwned<TComponent> owner = NewOwned<TComponent>(nullptr);
  EXPECT_EQ(MessageOf<EQKInputError>([&] { New<TQKInput>(owner.get()); }), "Form not found");
  // The constructor ended with an exception, so the owner must not keep an entry for a component
  // that was never finished.
  EXPECT_EQ(owner->ComponentCount(), 0);
  TComponent* inner = New<TComponent>(Form);  // a form further up is found
  TQKInput* input = New<TQKInput>(inner);
  EXPECT_EQ(input->Form(), Form);
}

TEST_F(QKInputTest, TheDefaultKeysReportTheirStates) {
  TQKInput* input = StartedInput();
  TKeyboard* keyboard = input->Keyboard();
  struct TCase {
    std::uint32_t Key;
    TQKInputStates States;
  };
  const TCase cases[] = {
      {'K', {isUp}},          {VK_UP, {isUp}},          {VK_NUMPAD8, {isUp}},  {'J', {isDown}},
      {VK_LEFT, {isLeft}},    {VK_NUMPAD6, {isRight}},  {'Z', {isButton1}},    {VK_SPACE, {isButton1}},
      {VK_RETURN, {isButton2}}, {VK_F2, {isButton9}},   {'Q', {}},             {VK_OEM_7, {}},
      {VK_OEM_PERIOD, {}},    {VK_OEM_COMMA, {}},
  };
  for (const TCase& c : cases) {
    Key(c.Key, true);
    keyboard->Update();
    EXPECT_EQ(keyboard->States(), c.States) << "key " << c.Key;
    // Released and updated before the next case, or this key's state would be added to the one
    // expected there.
    Key(c.Key, false);
    keyboard->Update();
    EXPECT_TRUE(keyboard->States().Empty()) << "key " << c.Key;
  }
}

TEST_F(QKInputTest, BothShiftKeysGiveTheOneShiftKey) {
  TQKInput* input = StartedInput();
  TKeyboard* keyboard = input->Keyboard();
  for (std::uint32_t key : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU}) {
    Key(key, true);
    keyboard->Update();
    // The left and right codes are consecutive, from VK_LSHIFT at 160 to VK_RMENU at 165, so two
    // comparisons find the pair. VK_LCONTROL is 162: above VK_RSHIFT (161) but not above
    // VK_RCONTROL (163), which gives VK_CONTROL.
    const int generic = key <= VK_RSHIFT ? VK_SHIFT : key <= VK_RCONTROL ? VK_CONTROL : VK_MENU;
    EXPECT_TRUE(keyboard->Keys(generic)) << key;
    Key(key, false);
  }
  for (int key : {0, 256, -1}) EXPECT_FALSE(keyboard->Keys(key));
}

TEST_F(QKInputTest, StatesFollowTheDevicesByEdges) {
  TQKInput* input = StartedInput();
  Key('Z', true);
  input->Update();
  EXPECT_EQ(input->States(), TQKInputStates{isButton1});
  // A state is added when the devices begin to report it and removed when they stop. In between,
  // the set belongs to the program: cleared here, isButton1 stays away for all ten frames although
  // Z is still down.
  input->SetStates({});  // the program takes the press
  for (int frame = 0; frame < 10; ++frame) {
    input->Update();
    EXPECT_TRUE(input->States().Empty()) << "held, frame " << frame;
  }
  Key('Z', false);
  // This Update has to come between release and press. Without it the component would see Z down
  // in two successive frames and find no new edge.
  input->Update();
  Key('Z', true);
  input->Update();
  EXPECT_EQ(input->States(), TQKInputStates{isButton1}) << "pressed anew";

  input->SetStates({isButton1, isButton5});  // what the program adds stays until the devices let go of it
  Key('Z', false);
  input->Update();
  EXPECT_EQ(input->States(), TQKInputStates{isButton5});
}

TEST_F(QKInputTest, AStateTwoDevicesReportStaysUntilBothLetGo) {
  TGUID stick = AttachStick();
  TQKInput* input = StartedInput();
  THostJoystickState pressed;
  pressed.Buttons.set(0);
  Key(VK_SPACE, true);
  ASSERT_TRUE(Headless().SetJoystickState(stick, pressed));
  // Both devices report isButton1, and the edge is taken from their states together. Releasing the
  // space bar changes nothing while the stick still holds the button; the state goes when the
  // stick lets go as well.
  input->Update();
  EXPECT_EQ(input->States(), TQKInputStates{isButton1});
  Key(VK_SPACE, false);
  input->Update();
  EXPECT_EQ(input->States(), TQKInputStates{isButton1});
  ASSERT_TRUE(Headless().SetJoystickState(stick, THostJoystickState{}));
  input->Update();
  EXPECT_TRUE(input->States().Empty());
}

TEST_F(QKInputTest, InTheBackgroundAnActiveOnlyComponentReadsNothing) {
  TQKInput* input = StartedInput();
  Key('K', true);
  input->Update();
  EXPECT_EQ(input->States(), TQKInputStates{isUp});
  ShownForm();  // another form takes the foreground
  input->Update();
  // K is still held, so the sets are empty because the form is in the background and not because
  // of a release.
  EXPECT_TRUE(input->States().Empty());
  EXPECT_TRUE(input->Keyboard()->States().Empty());
  EXPECT_FALSE(input->Keyboard()->Keys('K'));

  input->SetActiveOnly(false);
  input->Update();
  EXPECT_EQ(input->States(), TQKInputStates{isUp}) << "in the background without ActiveOnly";
  Key('K', false);
}

TEST_F(QKInputTest, TheFormBackInTheForegroundReacquiresItsDevices) {
  TQKInput* input = StartedInput();
  TForm* other = ShownForm();
  // While the other form is active the keyboard device has lost its input.
  Key('K', true);
  input->Update();
  EXPECT_TRUE(input->States().Empty());
  SetForegroundWindow(Form->Handle());  // WM_ACTIVATE: the hook acquires again
  Application->ProcessMessages();
  // K went down while the other form was active and isn't pressed again. Finding isUp now shows
  // that the reacquired device reports keys already held, not just new presses.
  input->Keyboard()->Update();
  EXPECT_EQ(input->Keyboard()->States(), TQKInputStates{isUp});
  Key('K', false);
  Free(other);
}

TEST_F(QKInputTest, TheMouseIsOffUntilEnabledAndNeedsDirectInput) {
  TQKInput* input = StartedInput();
  TMouse* mouse = input->Mouse();
  EXPECT_FALSE(mouse->Initialized());
  mouse->SetEnabled(true);
  ASSERT_TRUE(mouse->Initialized());
  EXPECT_EQ(mouse->ButtonCount(), 3);
  mouse->Update();  // acquires

  struct TCase {
    std::int32_t X, Y;
    std::uint32_t Buttons;
    TQKInputStates States;
  };
  const TCase cases[] = {
      {-5, -3, 0, {isLeft, isUp}}, {7, 2, 0, {isRight, isDown}}, {0, 0, 0, {}},
      {0, 0, 0b111, {isButton1, isButton2, isButton3}}, {0, 0, 0b11000, {}},  // the side buttons give nothing
  };
  for (const TCase& c : cases) {
    // Movement is counted from one Update to the next and is not a position: after -5 and then 7,
    // X() is 7 and not 2. Negative X means left and negative Y means up, so (-5, -3) gives isLeft
    // and isUp.
    Headless().MoveMouse(c.X, c.Y);
    Headless().SetMouseButtons(c.Buttons);
    mouse->Update();
    EXPECT_EQ(mouse->X(), c.X);
    EXPECT_EQ(mouse->Y(), c.Y);
    EXPECT_EQ(mouse->States(), c.States);
  }
  Headless().SetMouseButtons(0);

  input->Update();  // the mouse is unbound: its states stay its own
  // The component's Update reads the mouse too, which is why the mouse itself reports isLeft. What
  // BindInputStates decides is whether that state goes into the component's own set.
  Headless().MoveMouse(-4, 0);
  input->Update();
  EXPECT_EQ(mouse->States(), TQKInputStates{isLeft});
  EXPECT_TRUE(input->States().Empty());

  // Unlike the keyboard, the mouse has no Windows fallback, so switching DirectInput off while the
  // mouse is enabled raises. The mouse is shut down all the same, as the next check shows.
  EXPECT_EQ(MessageOf<EQKInputError>([&] { input->SetUseDirectInput(false); }), "DirectInput is necessary to use the mouse");
  EXPECT_FALSE(mouse->Initialized());
}

TEST_F(QKInputTest, WithoutDirectInputTheKeyboardReadsTheWindowsKeyboardState) {
  TQKInput* input = StartedInput();
  // Switching off takes effect at once on a started component: it gives up its share of the
  // DirectInput object, and the keyboard is initialized again without a further StartDevices.
  input->SetUseDirectInput(false);
  EXPECT_EQ(input->DirectInput(), nullptr);
  EXPECT_EQ(SharedDirectInputUsers(), 0);
  ASSERT_TRUE(input->Keyboard()->Initialized());
  Key('H', true);
  input->Update();
  EXPECT_EQ(input->States(), TQKInputStates{isLeft});
  Key('H', false);
  input->Update();
  EXPECT_TRUE(input->States().Empty());
}

TEST_F(QKInputTest, ComponentsShareOneDirectInputObject) {
  TQKInput* first = StartedInput();
  TForm* otherForm = ShownForm();
  TQKInput* second = StartedInput(otherForm);
  EXPECT_EQ(first->DirectInput(), second->DirectInput());
  EXPECT_EQ(SharedDirectInputUsers(), 2);
  IDirectInput* shared = first->DirectInput();

  // The object is counted by its users. Freeing the first component takes the count from 2 to 1
  // and the second goes on reading keys; freeing that one brings it to 0 and destroys the object,
  // so the third component has to get a new one.
  Free(first);
  EXPECT_EQ(SharedDirectInputUsers(), 1);
  Key('L', true);
  second->Update();
  EXPECT_EQ(second->States(), TQKInputStates{isRight});
  Key('L', false);

  Free(second);
  EXPECT_EQ(SharedDirectInputUsers(), 0);
  EXPECT_EQ(LiveDirectInputObjects(), 0);
  TQKInput* third = StartedInput();
  EXPECT_NE(third->DirectInput(), nullptr);
  (void)shared;
}

TEST_F(QKInputTest, InTheDesignerNothingStarts) {
  TQKInput* input = New<TQKInput>(Form);
  // Must be set before StartDevices, which checks it and then starts nothing, not even the shared
  // DirectInput object.
  input->SetDesigning(true);
  input->StartDevices();
  EXPECT_EQ(input->DirectInput(), nullptr);
  EXPECT_FALSE(input->Keyboard()->Initialized());
  EXPECT_EQ(LiveDirectInputObjects(), 0);
}

// A form class for form files holding an input component.
class TInputForm : public TForm {
  QK_CLASS(TInputForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;
  // Null until a form file is read. The loader then finds the field by its published name, which
  // has to match the component's name, "Input", given in the test below.
  TQKInput* Input = nullptr;

protected:
  ~TInputForm() override = default;
};

const TPublished& TInputForm::Published() noexcept {
  // Static like the object below, so that what published refers to lasts as long as the reference
  // this method returns.
  static constexpr TFieldInfo fields[] = {PublishedField<&TInputForm::Input>("Input")};
  static constexpr TPublished published{{}, {}, fields};
  return published;
}

TEST_F(QKInputTest, AFormFileKeepsTheDevicesSettingsAndTheKeyTable) {
  RegisterClass(ClassOf<TInputForm>());
  TInputForm* form = New<TInputForm>(Application, CreateNew);
  TQKInput* input = New<TQKInput>(form);
  input->SetName("Input");
  input->SetActiveOnly(false);
  input->Joystick()->SetID(2);
  input->Joystick()->SetDeadZoneY(20);
  input->Joystick()->SetAutoCenter(false);
  input->Mouse()->SetBindInputStates(true);
  AssignStateKeys(input->Keyboard()->KeyAssigns, isButton3, {'A', 'B'});

  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteComponent(form);
  stream->SetPosition(0);
  TOwned<TMemoryStream> text = NewOwned<TMemoryStream>();
  // The text is made just to look at the property names. Loading further down uses the binary
  // stream again, which is why it is rewound there.
  ObjectBinaryToText(stream.get(), text.get());
  // The length is passed because the stream's memory is not a zero-terminated string.
  const std::string written(static_cast<const char*>(text->Memory()), std::size_t(text->Size()));
  EXPECT_NE(written.find("Keyboard.Assigns = {"), std::string::npos) << written;
  EXPECT_EQ(written.find("Aissgns"), std::string::npos);
  EXPECT_NE(written.find("Joystick.DeadZoneY = 20"), std::string::npos) << written;
  Free(form);

  stream->SetPosition(0);
  TInputForm* loaded = New<TInputForm>(Application, CreateNew);
  stream->ReadComponent(loaded);
  ASSERT_NE(loaded->Input, nullptr);
  TQKInput* back = loaded->Input;
  EXPECT_FALSE(back->ActiveOnly());
  EXPECT_EQ(back->Joystick()->ID(), 2);
  EXPECT_EQ(back->Joystick()->DeadZoneY(), 20);
  EXPECT_FALSE(back->Joystick()->AutoCenter());
  EXPECT_TRUE(back->Mouse()->BindInputStates());
  EXPECT_EQ(back->Keyboard()->KeyAssigns[isButton3], (std::array<std::int32_t, 3>{'A', 'B', 0}));
  // A row that was never changed comes back with its default keys, since the whole table is stored
  // and not just isButton3.
  EXPECT_EQ(back->Keyboard()->KeyAssigns[isUp], (std::array<std::int32_t, 3>{75, 38, 104}));
  EXPECT_NE(back->DirectInput(), nullptr) << "loading starts the devices";
  EXPECT_TRUE(back->Keyboard()->Initialized());
  UnRegisterClass(ClassOf<TInputForm>());
}

}  // namespace
