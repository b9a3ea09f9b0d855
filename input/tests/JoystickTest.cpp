// The joystick: its settings, the Windows axis scaling, and reading the
// headless host's sticks through DirectInput and through the Windows
// joystick functions.

#include "input/Joystick.h"

#include <gtest/gtest.h>

#include "input/tests/InputFixture.h"

namespace {

// Checks the scaling against worked numbers. The dead zone is a percentage of the way from the
// centre to either end, and the output grows from 0 at its edge. For 0..65535 with dead zone 50,
// the centre is about 32767 and the upper edge about 49151, so 57343 lies halfway from there to
// the end and gives 500. A dead zone of 100 and an empty span such as 5..5 leave nothing to divide
// by and must give 0.
TEST(JoystickScaling, RunsFromTheDeadZonesEdgeToTheRange) {
  struct TCase {
    std::int32_t Position, Minimum, Maximum, DeadZone, Range, Scaled;
  };
  const TCase cases[] = {
      {0, 0, 65535, 50, 1000, -1000},   {8191, 0, 65535, 50, 1000, -500}, {32767, 0, 65535, 50, 1000, 0},
      {49150, 0, 65535, 50, 1000, 0},   {57343, 0, 65535, 50, 1000, 500}, {65535, 0, 65535, 50, 1000, 1000},
      {150, 100, 200, 0, 1000, 0},      {200, 100, 200, 0, 1000, 1000},   {100, 100, 200, 0, 1000, -1000},
      {0, 0, 65535, 100, 1000, 0},      {65535, 0, 65535, 100, 1000, 0},  {5, 5, 5, 0, 1000, 0},
      {65535, 0, 65535, 0, 0, 0},       {40000, 0, 65535, 0, 100, 22},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ScaleJoystickAxis(c.Position, c.Minimum, c.Maximum, c.DeadZone, c.Range), c.Scaled)
        << c.Position << " in " << c.Minimum << ".." << c.Maximum << ", dead zone " << c.DeadZone;
  }
}

// Input stays null until a test creates it, because the sticks to be found are attached first.
// Stick() follows Input, so it also works after the component has been replaced.
class JoystickTest : public InputTest {
protected:
  TQKInput* Input = nullptr;
  TJoystick* Stick() { return Input->Joystick(); }
  // Axes take the host's raw values, -32768 to 32767, with negative Y meaning up. Buttons count
  // from 0, so button 0 appears in the states as isButton1.
  THostJoystickState Leaning(std::int32_t x, std::int32_t y, std::initializer_list<int> buttons = {}) {
    THostJoystickState state;
    state.Axes[0] = x;
    state.Axes[1] = y;
    for (int b : buttons) state.Buttons.set(std::size_t(b));
    return state;
  }
};

// Dead zones are held to 0..100, while ranges are tested for their lower bound of 0. A result of
// -1 says that the object at that offset has no such setting, which differs from a setting of 0.
TEST_F(JoystickTest, SettingsAreClampedAndKeptByOffset) {
  Input = New<TQKInput>(Form);
  EXPECT_TRUE(Stick()->AutoCenter());
  EXPECT_EQ(Stick()->ID(), 0);
  EXPECT_EQ(Stick()->DeadZoneX(), 50);
  EXPECT_EQ(Stick()->RangeZ(), 1000);
  EXPECT_EQ(Stick()->GetDeadZone(12), 0);  // every other offset starts at 0

  Stick()->SetDeadZoneX(150);
  EXPECT_EQ(Stick()->DeadZoneX(), 100);
  Stick()->SetDeadZoneX(-5);
  EXPECT_EQ(Stick()->DeadZoneX(), 0);
  Stick()->SetRangeY(-1);
  EXPECT_EQ(Stick()->RangeY(), 0);
  Stick()->SetDeadZone(32, 40);  // the first hat has none
  EXPECT_EQ(Stick()->GetDeadZone(32), -1);
  Stick()->SetRange(32, 40);
  EXPECT_EQ(Stick()->GetRange(32), -1);
  // Offsets that name no setting are ignored on writing and read as 0, not as the -1 a hat gives.
  for (int offset : {-1, 271, 272, 100000}) {
    Stick()->SetDeadZone(offset, 10);
    EXPECT_EQ(Stick()->GetDeadZone(offset), 0) << offset;
    EXPECT_EQ(Stick()->GetRange(offset), 0) << offset;
  }
}

// With ActiveOnly off the stick would be shared and read in the background. Turning centring off
// overrides both halves of that level. No device is started here; the level is worked out from the
// settings alone.
TEST_F(JoystickTest, TurningAutoCentringOffAsksForTheDeviceExclusively) {
  Input = New<TQKInput>(Form);
  Input->SetActiveOnly(false);
  EXPECT_EQ(Stick()->GetCooperativeLevel(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
  Stick()->SetAutoCenter(false);
  EXPECT_EQ(Stick()->GetCooperativeLevel(), DISCL_EXCLUSIVE | DISCL_FOREGROUND);
}

// Auto-centring turned off and on again at run time reaches the stick at
// once, whether or not the stick was held exclusively for its effects.
TEST_F(JoystickTest, AutoCentringChangedAtRunTimeReachesTheStick) {
  const TGUID stick = AttachStick(8, true, true);
  // Asks the host's stick itself, not the component's setting, so it shows what really arrived at
  // the device.
  auto centring = [&] { return Headless().Haptics(stick)->Autocenter; };
  for (bool forceFeedback : {false, true}) {
    SCOPED_TRACE(forceFeedback);
    Input = StartedInput();
    Stick()->SetForceFeedback(forceFeedback);
    Input->Update();
    ASSERT_TRUE(Stick()->Initialized());
    ASSERT_TRUE(centring());
    Stick()->SetAutoCenter(false);
    Input->Update();
    EXPECT_FALSE(centring());
    EXPECT_EQ(Stick()->CooperativeLevelResult(), DI_OK);
    Stick()->SetAutoCenter(true);
    Input->Update();
    EXPECT_TRUE(centring());
    // Releases the stick before the next pass, whose new component needs to get it exclusively.
    Free(Input);
  }
}

TEST_F(JoystickTest, TheStickNumberedIDIsReadThroughDirectInput) {
  AttachStick(4);
  TGUID second = AttachStick(12, false);
  Input = New<TQKInput>(Form);
  Stick()->SetID(1);
  Input->StartDevices();
  ASSERT_NE(Input->DirectInput(), nullptr);
  ASSERT_TRUE(Stick()->Initialized());
  // The first stick has 4 buttons, so 12 proves that ID 1 picked the second.
  EXPECT_EQ(Stick()->ButtonCount(), 12);
  EXPECT_EQ(Stick()->DeadZoneZ(), -1);  // no Z axis: the device refused its settings
  EXPECT_EQ(Stick()->RangeZ(), -1);
  EXPECT_EQ(Stick()->DeadZoneX(), 50);

  // Full deflection reaches the whole default range of 1000, and buttons 0 and 11 come out as
  // isButton1 and isButton12.
  ASSERT_TRUE(Headless().SetJoystickState(second, Leaning(32767, -32768, {0, 11})));
  Input->Update();
  EXPECT_EQ(Stick()->X(), 1000);
  EXPECT_EQ(Stick()->Y(), -1000);
  EXPECT_EQ(Stick()->States(), (TQKInputStates{isRight, isUp, isButton1, isButton12}));

  // 8000 of 32767 is about 24 percent, below the default dead zone of 50.
  ASSERT_TRUE(Headless().SetJoystickState(second, Leaning(8000, 0)));  // inside the dead zone
  Input->Update();
  EXPECT_EQ(Stick()->X(), 0);
  EXPECT_TRUE(Stick()->States().Empty());
}

TEST_F(JoystickTest, WithoutThatManySticksTheJoystickStaysUninitialised) {
  AttachStick();
  Input = New<TQKInput>(Form);
  Stick()->SetID(1);
  Input->StartDevices();
  EXPECT_FALSE(Stick()->Initialized());
  // Updating a joystick that found no device must be harmless and leave its states empty.
  Input->Update();
  EXPECT_TRUE(Stick()->States().Empty());

  Stick()->SetID(0);  // changing the number starts it again at once
  EXPECT_TRUE(Stick()->Initialized());
  Stick()->SetID(-1);
  EXPECT_FALSE(Stick()->Initialized());
}

TEST_F(JoystickTest, AStickDetachedWhileRunningReportsNothingUntilStartedAgain) {
  TGUID stick = AttachStick();
  Input = StartedInput();
  ASSERT_TRUE(Headless().SetJoystickState(stick, Leaning(-32768, 0, {2})));
  Input->Update();
  EXPECT_EQ(Stick()->States(), (TQKInputStates{isLeft, isButton3}));

  ASSERT_TRUE(Headless().DetachJoystick(stick));
  Input->Update();
  EXPECT_TRUE(Stick()->States().Empty());
  EXPECT_EQ(Stick()->X(), 0);

  TGUID again = AttachStick();  // the same device back in its place
  EXPECT_EQ(again, stick);
  ASSERT_TRUE(Headless().SetJoystickState(again, Leaning(32767, 32767)));
  Input->Update();
  EXPECT_TRUE(Stick()->States().Empty()) << "the old device object stays lost";
  // Updating alone doesn't pick up the returned stick. Initialize makes a new device object, and
  // the cooperative levels are set again before the next Update reads it.
  Stick()->Initialize();
  Input->SetCooperativeLevels();
  Input->Update();
  EXPECT_EQ(Stick()->States(), (TQKInputStates{isRight, isDown}));
}

TEST_F(JoystickTest, WithoutDirectInputTheWindowsJoystickIsReadAndScaled) {
  AttachStick(4);
  TGUID second = AttachStick(40);
  Input = New<TQKInput>(Form);
  Stick()->SetID(1);
  // Switching DirectInput off starts the devices over the Windows functions at once; StartDevices
  // isn't called here.
  Input->SetUseDirectInput(false);
  EXPECT_EQ(Input->DirectInput(), nullptr);
  ASSERT_TRUE(Stick()->Initialized());
  EXPECT_EQ(Stick()->WindowsJoystick(), 1);
  EXPECT_EQ(Stick()->ButtonCount(), 32);  // the Windows functions report 32 at most

  // Buttons 31 and 32 lie on either side of the limit: the first appears as isButton32, while 32
  // and 39 are dropped.
  THostJoystickState state = Leaning(32767, -32768, {0, 31, 32, 39});
  // Hats are given in hundredths of a degree, so 9000 is 90 degrees, to the right.
  state.Povs[0] = 9000;
  ASSERT_TRUE(Headless().SetJoystickState(second, state));
  Input->Update();
  EXPECT_EQ(Stick()->X(), 1000);
  EXPECT_EQ(Stick()->Y(), -1000);
  EXPECT_EQ(Stick()->State().rgdwPOV[0], 9000u);
  EXPECT_EQ(Stick()->States(), (TQKInputStates{isRight, isUp, isButton1, isButton32}));

  ASSERT_TRUE(Headless().SetJoystickState(second, Leaning(0, 0)));  // centred
  Input->Update();
  EXPECT_EQ(Stick()->X(), 0);
  EXPECT_EQ(Stick()->Y(), 0);

  ASSERT_TRUE(Headless().DetachJoystick(second));  // a failed query reports nothing
  Input->Update();
  EXPECT_TRUE(Stick()->States().Empty());
  EXPECT_EQ(Stick()->X(), 0);
}

TEST_F(JoystickTest, SwitchedToForceFeedbackAtRunTimeTheStickIsExclusive) {
  TGUID stick = AttachStick(4, true, true);
  Input = StartedInput();
  ASSERT_TRUE(Stick()->ForceFeedbackCapable());
  // Without force feedback the stick is shared, and the foreground part comes from ActiveOnly,
  // which is on by default.
  EXPECT_EQ(Stick()->GetCooperativeLevel(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
  Stick()->SetForceFeedback(true);
  EXPECT_EQ(Stick()->GetCooperativeLevel(), DISCL_EXCLUSIVE | DISCL_FOREGROUND);
  EXPECT_EQ(Stick()->CooperativeLevelResult(), DI_OK);

  // A second component's stick cannot have the device while this one holds it.
  TForm* other = ShownForm();
  TQKInput* second = New<TQKInput>(other);
  second->Joystick()->SetForceFeedback(true);
  second->StartDevices();
  // Showing the second form took the foreground away. Exclusive foreground access depends on the
  // window in front, so the first form is brought back before its stick is read.
  SetForegroundWindow(Form->Handle());
  Application->ProcessMessages();
  ASSERT_TRUE(Headless().SetJoystickState(stick, Leaning(32767, 0)));
  Input->Update();
  EXPECT_EQ(Stick()->States(), TQKInputStates{isRight});
}

}  // namespace
