// The host's effect descriptions in SDL's terms (SDL's virtual sticks have
// no haptics, so the mapping is tested on its own).

#include <gtest/gtest.h>

#include <functional>

#include "platform/host/sdl2/Sdl2Haptic.h"

namespace {

// Each test builds a host effect through Described, converts it with Sdl2HapticEffect and compares
// the fields SDL would receive. No device is opened, and fields the callback leaves alone keep
// THostHapticEffect's defaults. Host levels run to 10000 and SDL's to 32767 or 65535, so the
// expected numbers pin down scaling, truncation toward zero and clamping.
THostHapticEffect Described(THostHapticKind kind, std::function<void(THostHapticEffect&)> set) {
  THostHapticEffect effect;
  effect.Kind = kind;
  set(effect);
  return effect;
}

TEST(Sdl2Haptic, ForcesKeepTheirDirectionTimesAndScaledLevels) {
  const THostHapticEffect constant = Described(THostHapticKind::Constant, [](THostHapticEffect& e) {
    e.Direction = {3, -4}, e.Magnitude = -5000, e.Duration = 1500, e.Delay = 70000, e.Gain = 5000;
    // The order is attack level, attack time, fade level, fade time, as the checks below show.
    e.Envelope = {10000, 200, 2000, 300};
  });
  SDL_HapticEffect native = Sdl2HapticEffect(constant);
  // SDL_HapticEffect is a union, so the type must match before the constant member means anything;
  // hence ASSERT.
  ASSERT_EQ(native.type, SDL_HAPTIC_CONSTANT);
  EXPECT_EQ(native.constant.direction.type, SDL_HAPTIC_CARTESIAN);
  EXPECT_EQ(native.constant.direction.dir[0], 3);
  EXPECT_EQ(native.constant.direction.dir[1], -4);
  EXPECT_EQ(native.constant.direction.dir[2], 0);
  // -5000 at gain 5000 of 10000 is -2500, and -2500 * 32767 / 10000 = -8191.75, which truncates to
  // -8191.
  EXPECT_EQ(native.constant.level, -8191) << "half the force at half gain";
  EXPECT_EQ(native.constant.length, 1500u);
  EXPECT_EQ(native.constant.delay, 65535) << "cut to what SDL holds";
  EXPECT_EQ(native.constant.attack_length, 200);
  // The gain scales envelope levels but not their times: 10000 becomes 5000, then 16383.
  EXPECT_EQ(native.constant.attack_level, 16383);
  EXPECT_EQ(native.constant.fade_length, 300);
  EXPECT_EQ(native.constant.fade_level, 3276);

  struct TWave {
    THostHapticKind Kind;
    Uint16 Type;
  };
  const TWave waves[] = {
      {THostHapticKind::Square, SDL_HAPTIC_SINE},  // SDL 2 has no square wave
      {THostHapticKind::Sine, SDL_HAPTIC_SINE},
      {THostHapticKind::Triangle, SDL_HAPTIC_TRIANGLE},
      {THostHapticKind::SawtoothUp, SDL_HAPTIC_SAWTOOTHUP},
      {THostHapticKind::SawtoothDown, SDL_HAPTIC_SAWTOOTHDOWN},
  };
  for (const TWave& wave : waves) {
    native = Sdl2HapticEffect(Described(wave.Kind, [](THostHapticEffect& e) {
      // Gain stays at its default, which the full 32767 below shows to be no reduction. The period
      // exceeds 16 bits and is cut, while the phase passes through unscaled.
      e.Magnitude = 10000, e.Offset = -10000, e.Period = 100000, e.Phase = 27000;
    }));
    EXPECT_EQ(native.type, wave.Type);
    EXPECT_EQ(native.periodic.magnitude, 32767);
    EXPECT_EQ(native.periodic.offset, -32767);
    EXPECT_EQ(native.periodic.period, 65535);
    EXPECT_EQ(native.periodic.phase, 27000);
    EXPECT_EQ(native.periodic.length, SDL_HAPTIC_INFINITY) << "no end by default";
  }
  // Scaling this value in 32 bits would overflow, so a wrapped result would show here.
  native = Sdl2HapticEffect(Described(THostHapticKind::Sine, [](THostHapticEffect& e) { e.Magnitude = 1 << 30; }));
  EXPECT_EQ(native.periodic.magnitude, 32767) << "clamped";
}

TEST(Sdl2Haptic, ConditionsGoAxisByAxis) {
  struct TCase {
    THostHapticKind Kind;
    Uint16 Type;
  };
  const TCase kinds[] = {{THostHapticKind::Spring, SDL_HAPTIC_SPRING},
                         {THostHapticKind::Damper, SDL_HAPTIC_DAMPER},
                         {THostHapticKind::Inertia, SDL_HAPTIC_INERTIA},
                         {THostHapticKind::Friction, SDL_HAPTIC_FRICTION}};
  for (const TCase& c : kinds) {
    const SDL_HapticEffect native = Sdl2HapticEffect(Described(c.Kind, [](THostHapticEffect& e) {
      // The order is centre, right and left coefficient, right and left saturation, deadband.
      e.Conditions[0] = {5000, 10000, -10000, 10000, 5000, 10000};
      e.Conditions[1] = {-2000, 100, 200, 0, 2500, 0};
      e.Gain = 5000;
      e.Duration = 250;
    }));
    ASSERT_EQ(native.type, c.Type);
    const SDL_HapticCondition& condition = native.condition;
    EXPECT_EQ(condition.length, 250u);
    // Centre, coefficients and deadband ignore the gain: 5000 * 32767 / 10000 gives 16383, not
    // half of that.
    EXPECT_EQ(condition.center[0], 16383);
    EXPECT_EQ(condition.right_coeff[0], 32767);
    EXPECT_EQ(condition.left_coeff[0], -32767);
    EXPECT_EQ(condition.right_sat[0], 32767) << "the gain scales the saturations";
    // Saturations scale to 65535: 5000 at half gain is 2500, and 2500 * 65535 / 10000 truncates to
    // 16383.
    EXPECT_EQ(condition.left_sat[0], 16383);
    EXPECT_EQ(condition.deadband[0], 65535);
    EXPECT_EQ(condition.center[1], -6553);
    EXPECT_EQ(condition.right_coeff[1], 327);
    EXPECT_EQ(condition.left_coeff[1], 655);
    EXPECT_EQ(condition.right_sat[1], 0);
    EXPECT_EQ(condition.left_sat[1], 8191);
    EXPECT_EQ(condition.deadband[1], 0);
    EXPECT_EQ(condition.center[2], 0) << "no third axis";
  }
}

}  // namespace
