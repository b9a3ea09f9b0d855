// Effects played on a force-feedback stick of the headless host through the
// DirectInput stand-in: what is sent, starting, stopping and ending on the
// clock, and coming back after the device was lost.

#include "input/ForceFeedbackEffects.h"

#include <gtest/gtest.h>

#include <climits>

#include "input/tests/InputFixture.h"
#include "platform/win32/Synch.h"

namespace {

// Gives each test a started input component with a force-feedback stick whose effects can be
// played. Tests build effects under Root, read back what the device was sent with Sent and see
// what the host is playing with Playing.
class ForceFeedbackPlayTest : public InputTest {
protected:
  void SetUp() override {
    InputTest::SetUp();
    Stick = AttachStick(8, true, true);
    Input = StartedInput();
    // The switch restarts the joystick, so the checks come after it. Device2 is needed too, since
    // effects are made through that interface.
    Input->Joystick()->SetForceFeedback(true);
    ASSERT_TRUE(Input->Joystick()->Initialized());
    ASSERT_NE(Input->Joystick()->Device2(), nullptr);
  }
  // The parent may be the root or another effect, so nested calls build a tree.
  TForceFeedbackEffect* Effect(TForceFeedbackEffect* parent, const char* name, TForceFeedbackEffectType type) {
    TForceFeedbackEffect* effect = New<TForceFeedbackEffect>(parent);
    effect->SetName(name);
    effect->SetEffectType(type);
    return effect;
  }
  TForceFeedbackEffects* Root() { return Input->Joystick()->Effects(); }
  std::vector<THostHapticEffect> Playing() { return Headless().PlayingHaptics(Stick); }

  // What the device keeps of an effect's first or second device effect.
  struct TSent {
    // Read the arrays below directly, not through the pointers in Effect: those are set for the
    // object inside Sent, and a copy would not aim them anew.
    DIEFFECT Effect{};
    DWORD Axes[2]{};
    LONG Directions[2]{};
    DIENVELOPE Envelope{};
    BYTE TypeSpecific[32]{};
  };
  // GetParameters writes into buffers the caller describes, so the sizes and pointers have to be
  // set first. The two axes and 32 bytes are room offered; the call replaces them with what the
  // effect uses, such as one axis for a condition. Holder 1 is a condition's second device effect.
  TSent Sent(TForceFeedbackEffect* effect, int holder = 0) {
    TSent sent;
    sent.Effect.dwSize = sizeof(DIEFFECT);
    sent.Effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    sent.Effect.cAxes = 2;
    sent.Effect.rgdwAxes = sent.Axes;
    sent.Effect.rglDirection = sent.Directions;
    sent.Envelope.dwSize = sizeof(DIENVELOPE);
    sent.Effect.lpEnvelope = &sent.Envelope;
    sent.Effect.cbTypeSpecificParams = sizeof(sent.TypeSpecific);
    sent.Effect.lpvTypeSpecificParams = sent.TypeSpecific;
    IDirectInputEffect* made = effect->DeviceEffect(holder).Made.Get();
    EXPECT_NE(made, nullptr);
    // EXPECT_NE does not end the function, and an ASSERT cannot be used in one that returns a
    // value, so the null case is kept out by hand.
    if (made) {
      EXPECT_EQ(made->GetParameters(&sent.Effect, DIEP_ALLPARAMS), DI_OK);
    }
    return sent;
  }

  TGUID Stick;
  TQKInput* Input = nullptr;
};

// The magnitude is the length of the vector: 3000 and 4000 give 5000. Both direction signs are
// turned, because DirectInput names the side a force comes from. Power goes into the gain and
// leaves the magnitude alone.
TEST_F(ForceFeedbackPlayTest, AConstantForceIsSentAsMagnitudeAndDirection) {
  TForceFeedbackEffect* push = Effect(Root(), "Push", etConstantForce);
  push->SetConstant(Point(3000, 4000));
  push->SetPower(8000);
  push->Start();
  EXPECT_TRUE(push->Playing());
  TSent sent = Sent(push);
  EXPECT_EQ(sent.Effect.cAxes, 2u);
  EXPECT_EQ(sent.Axes[0], DIJOFS_X);
  EXPECT_EQ(sent.Axes[1], DIJOFS_Y);
  EXPECT_EQ(sent.Directions[0], -3000);
  EXPECT_EQ(sent.Directions[1], -4000);
  EXPECT_EQ(sent.Effect.dwGain, 8000u);
  // No time was set, so this is the default of 1000 ms in microseconds.
  EXPECT_EQ(sent.Effect.dwDuration, 1000u * 1000);
  EXPECT_EQ(sent.Effect.cbTypeSpecificParams, sizeof(DICONSTANTFORCE));
  EXPECT_EQ(reinterpret_cast<const DICONSTANTFORCE*>(sent.TypeSpecific)->lMagnitude, 5000);

  ASSERT_EQ(Playing().size(), 1u);
  EXPECT_EQ(Playing()[0].Kind, THostHapticKind::Constant);
  EXPECT_EQ(Playing()[0].Direction, (std::array<std::int32_t, 2>{-3000, -4000}));
}

// Attack and fade are each cut to the effect's 500 ms on their own, not as a sum: 800 and 900 both
// become 500000 microseconds. The effect is never started; setting it up is enough to make its
// device effect.
TEST_F(ForceFeedbackPlayTest, TheEnvelopeKeepsInsideTheEffectsTime) {
  TForceFeedbackEffect* e = Effect(Root(), "Short", etPeriodic);
  e->SetTime(500);
  e->SetAttackTime(800);
  e->SetAttackLevel(3000);
  e->SetFadeTime(900);
  e->SetFadeLevel(200);
  e->SetPeriod(20);
  TSent sent = Sent(e);
  EXPECT_EQ(sent.Envelope.dwAttackTime, 500000u);
  EXPECT_EQ(sent.Envelope.dwAttackLevel, 3000u);
  EXPECT_EQ(sent.Envelope.dwFadeTime, 500000u);
  EXPECT_EQ(sent.Envelope.dwFadeLevel, 200u);
  EXPECT_EQ(reinterpret_cast<const DIPERIODIC*>(sent.TypeSpecific)->dwPeriod, 20000u);

  e->SetTime(-1);  // without end: no fade, the whole attack
  sent = Sent(e);
  EXPECT_EQ(sent.Effect.dwDuration, INFINITE);
  EXPECT_EQ(sent.Envelope.dwAttackTime, 800000u);
  EXPECT_EQ(sent.Envelope.dwFadeTime, 0u);
  EXPECT_EQ(sent.Envelope.dwFadeLevel, 0u);
}

// A condition makes two device effects of one axis each, holder 0 for X and holder 1 for Y. The
// negative coefficient is the positive one with its sign turned, so -2000 on Y goes with 2000.
TEST_F(ForceFeedbackPlayTest, AConditionPushesEachAxisOnItsOwn) {
  TForceFeedbackEffect* spring = Effect(Root(), "Spring", etCondition);
  spring->SetCondition(Point(6000, -2000));
  spring->SetConstant(Point(100, -300));
  for (int holder : {0, 1}) {
    TSent sent = Sent(spring, holder);
    EXPECT_EQ(sent.Effect.cAxes, 1u);
    EXPECT_EQ(sent.Axes[0], holder ? DIJOFS_Y : DIJOFS_X);
    const auto* condition = reinterpret_cast<const DICONDITION*>(sent.TypeSpecific);
    EXPECT_EQ(condition->lOffset, holder ? -300 : 100);
    EXPECT_EQ(condition->lPositiveCoefficient, holder ? -2000 : 6000);
    EXPECT_EQ(condition->lNegativeCoefficient, holder ? 2000 : -6000);
  }
}

TEST_F(ForceFeedbackPlayTest, EffectsEndOnTheClockOrPlayUntilStopped) {
  TForceFeedbackEffect* shot = Effect(Root(), "Shot", etConstantForce);
  shot->SetConstant(Point(0, 5000));
  shot->SetTime(300);
  TForceFeedbackEffect* hum = Effect(Root(), "Hum", etPeriodic);
  hum->SetTime(-1);
  shot->Start();
  hum->Start();
  EXPECT_EQ(Playing().size(), 2u);
  // One millisecond before the end of the 300 the shot still plays; two more bring the clock to
  // 301 and it is over. The hum has no end, so even 100 seconds more leave it playing.
  AdvanceClock(299);
  EXPECT_TRUE(shot->Playing());
  AdvanceClock(2);
  EXPECT_FALSE(shot->Playing());
  EXPECT_TRUE(hum->Playing());
  AdvanceClock(100000);
  EXPECT_TRUE(hum->Playing());
  ASSERT_EQ(Playing().size(), 1u);
  hum->Stop();
  EXPECT_FALSE(hum->Playing());
  EXPECT_TRUE(Playing().empty());
}

// Times are sent in microseconds; those past the device's 32 bits are held
// at its longest finite time instead of wrapping round to a short one.
TEST_F(ForceFeedbackPlayTest, TimesPastTheDevicesRangeAreHeldAtItsLongest) {
  // INFINITE itself means without end, so the longest finite time is one less. 4294967 ms is
  // 4294967000 microseconds and still fits; one millisecond more passes the 32 bits and would wrap
  // to 704.
  constexpr DWORD kLongest = INFINITE - 1;
  const struct {
    int Milliseconds;
    DWORD Sent;
  } cases[] = {{4294967, 4294967000u}, {4294968, kLongest}, {INT_MAX, kLongest}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Milliseconds);
    TForceFeedbackEffect* e = Effect(Root(), "Long", etPeriodic);
    e->SetTime(c.Milliseconds);
    e->SetAttackTime(c.Milliseconds);
    e->SetFadeTime(c.Milliseconds);
    e->SetPeriod(c.Milliseconds);
    e->SetStartDelayTime(c.Milliseconds);
    TSent sent = Sent(e);
    EXPECT_EQ(sent.Effect.dwDuration, c.Sent);
    EXPECT_EQ(sent.Effect.dwStartDelay, c.Sent);
    EXPECT_EQ(sent.Envelope.dwAttackTime, c.Sent);
    EXPECT_EQ(sent.Envelope.dwFadeTime, c.Sent);
    EXPECT_EQ(reinterpret_cast<const DIPERIODIC*>(sent.TypeSpecific)->dwPeriod, c.Sent);
    Free(e);
  }
  TForceFeedbackEffect* e = Effect(Root(), "Long", etConstantForce);
  e->SetTime(4294968);
  e->Start();
  // A wrapped time of 704 microseconds would be long over after this second.
  AdvanceClock(1000);
  EXPECT_TRUE(e->Playing()) << "a time past the range does not end at once";
  EXPECT_EQ(Playing().size(), 1u);
}

// Assigning an effect without a type to a playing one stops it and lets its
// device effects go, as giving it no type does.
TEST_F(ForceFeedbackPlayTest, AssigningAnEffectWithoutATypeStopsAPlayingOne) {
  TForceFeedbackEffect* plain = Effect(Root(), "Plain", etNone);
  // One endless and one finite effect. The clock does not move, so neither can end by itself and
  // only Assign can have stopped it.
  for (int time : {-1, 5000}) {
    SCOPED_TRACE(time);
    TForceFeedbackEffect* e = Effect(Root(), "Push", etConstantForce);
    e->SetTime(time);
    e->Start();
    ASSERT_TRUE(e->Playing());
    ASSERT_EQ(Playing().size(), 1u);
    e->Assign(plain);
    EXPECT_EQ(e->EffectType(), etNone);
    EXPECT_EQ(e->Name(), "Plain");
    EXPECT_FALSE(e->HasDeviceEffect());
    EXPECT_FALSE(e->Playing());
    EXPECT_TRUE(Playing().empty());
    Free(e);
  }
}

// The tree is Salvo with Left and Mark below it, and Shake below Left. Mark has no type and
// nothing to play, so four effects are started but three play.
TEST_F(ForceFeedbackPlayTest, StartingAParentStartsItsWholeSubtree) {
  TForceFeedbackEffect* salvo = Effect(Root(), "Salvo", etConstantForce);
  TForceFeedbackEffect* left = Effect(salvo, "Left", etConstantForce);
  TForceFeedbackEffect* shake = Effect(left, "Shake", etPeriodic);
  TForceFeedbackEffect* none = Effect(salvo, "Mark", etNone);
  // Without an end, these can be silenced only by the Stop on the root.
  for (TForceFeedbackEffect* e : {salvo, left, shake}) e->SetTime(-1);
  Root()->Find("Salvo")->Start();
  EXPECT_TRUE(salvo->Playing() && left->Playing() && shake->Playing());
  EXPECT_FALSE(none->Playing());
  EXPECT_EQ(Playing().size(), 3u);
  Root()->Stop();
  EXPECT_TRUE(Playing().empty());
  EXPECT_FALSE(left->Playing());
}

TEST_F(ForceFeedbackPlayTest, ParametersChangedWhilePlayingReachTheDevice) {
  TForceFeedbackEffect* e = Effect(Root(), "Push", etConstantForce);
  e->SetTime(-1);
  e->Start();
  // No second Start follows: the new force must reach the effect already playing. Its length is
  // 1000, from 600 and 800, and the direction is again sent with its signs turned.
  e->SetConstant(Point(-600, 800));
  EXPECT_EQ(reinterpret_cast<const DICONSTANTFORCE*>(Sent(e).TypeSpecific)->lMagnitude, 1000);
  ASSERT_EQ(Playing().size(), 1u);
  EXPECT_EQ(Playing()[0].Direction, (std::array<std::int32_t, 2>{600, -800}));
  EXPECT_TRUE(e->Playing());

  e->SetEffectType(etPeriodic);  // a new kind stops the effect and makes its device effect anew
  EXPECT_FALSE(e->Playing());
  EXPECT_EQ(Playing().size(), 0u);
  EXPECT_TRUE(e->HasDeviceEffect());
}

// Each device has an effect tree, so effects can be added and started anywhere. Without usable
// force feedback they get no device effect, and Start does nothing audible to the caller.
TEST_F(ForceFeedbackPlayTest, TheKeyboardsAndTheMousesEffectsNeverPlay) {
  for (TCustomInput* device : std::initializer_list<TCustomInput*>{Input->Keyboard(), Input->Mouse()}) {
    TForceFeedbackEffect* e = Effect(device->Effects(), "Buzz", etConstantForce);
    e->Start();
    EXPECT_FALSE(e->HasDeviceEffect());
    EXPECT_FALSE(e->Playing());
  }
  Input->Joystick()->SetForceFeedback(false);  // a stick that does not use its force feedback
  TForceFeedbackEffect* e = Effect(Root(), "Buzz", etConstantForce);
  e->Start();
  EXPECT_FALSE(e->HasDeviceEffect());
  EXPECT_TRUE(Playing().empty());
}

TEST_F(ForceFeedbackPlayTest, FinalizingLetsTheDeviceEffectsGoAndKeepsTheTree) {
  TForceFeedbackEffect* e = Effect(Root(), "Hum", etPeriodic);
  e->SetTime(-1);
  e->Start();
  Input->Joystick()->Finalize();
  EXPECT_FALSE(e->HasDeviceEffect());
  EXPECT_FALSE(e->Playing());
  // Counts the live objects, so an effect that was merely forgotten and not released would show
  // here.
  EXPECT_EQ(ComLiveObjectCount("IDirectInputEffect"), 0);
  // The same effect object is still in the tree, which is what lets Initialize make its device
  // effect again.
  EXPECT_EQ(Root()->Find("Hum"), e);
  Input->Joystick()->Initialize();  // the tree's device effects are made again
  EXPECT_TRUE(e->HasDeviceEffect());
}

TEST_F(ForceFeedbackPlayTest, AnEndlessEffectComesBackWhenTheFormIsActiveAgain) {
  TForceFeedbackEffect* hum = Effect(Root(), "Hum", etPeriodic);
  hum->SetTime(-1);
  hum->Start();
  ASSERT_EQ(Playing().size(), 1u);
  TForm* other = ShownForm();  // the stick, exclusive in the foreground, is lost
  // This read meets the loss of the device; the effect is already silent when the form comes back.
  Input->Update();
  EXPECT_TRUE(Playing().empty());
  SetForegroundWindow(Form->Handle());
  // Handling the activation messages takes them through the component's FormHook, which reacquires
  // the devices; no further Update is needed.
  Application->ProcessMessages();
  EXPECT_EQ(Playing().size(), 1u) << "re-acquired, the endless effect plays again";
  EXPECT_TRUE(hum->Playing());
  Free(other);
}

// An endless root restarts its tree after every re-acquire; a start that
// finds the device lost re-acquires: while the acquisition keeps failing,
// that must end rather than go round until the stack runs out.
TEST_F(ForceFeedbackPlayTest, AnAcquisitionThatKeepsFailingEndsTheStartQuietly) {
  Root()->SetEffectType(etPeriodic);
  Root()->SetTime(-1);
  TForceFeedbackEffect* hum = Effect(Root(), "Hum", etPeriodic);
  hum->SetTime(-1);
  // Root, Hum and Inner are all endless, so each of the three levels is one that a re-acquire
  // would start again.
  Effect(hum, "Inner", etConstantForce)->SetTime(-1);
  Root()->Start();
  ASSERT_EQ(Playing().size(), 3u);

  // With the device let go and each Acquire set to fail, the start below finds it lost and cannot
  // get it back.
  Input->Joystick()->Device()->Unacquire();
  InjectFailure("IDirectInputDevice::Acquire", DIERR_OTHERAPPHASPRIO, INT_MAX);
  hum->Start();
  EXPECT_FALSE(hum->Playing());
  // Only Hum was started again, yet the root has to report itself stopped as well, since the
  // device is gone for the whole tree.
  EXPECT_FALSE(Root()->Playing());
  EXPECT_TRUE(Playing().empty());

  ClearInjectedFailures();
  // Once the acquisition works again, one start brings back all three: the failed attempt leaves
  // nothing behind that blocks a later one.
  Root()->Start();
  EXPECT_TRUE(hum->Playing());
  EXPECT_EQ(Playing().size(), 3u);
}

}  // namespace
