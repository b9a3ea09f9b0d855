/*
 * Turns the host's description of a force-feedback effect into the SDL_HapticEffect that SDL
 * plays. Sdl2HapticEffect picks the union member for the effect's kind, and the helpers fill in
 * its shared fields, envelope or per-axis conditions. Levels are converted from ten-thousandths to
 * SDL's ranges, with the effect's own gain worked in. No state is kept between calls.
 */
#include "platform/host/sdl2/Sdl2Haptic.h"

#include <algorithm>
#include <cstring>

namespace {

// A level in ten-thousandths, times the gain, on SDL's scale of `full`.
std::int64_t Scaled(std::int64_t level, std::uint32_t gain, std::int64_t full) {
  // Multiplies before dividing, in 64 bits, to keep precision: level 5000 at gain 5000 on 32767
  // gives 8191.
  return level * gain * full / (10000 * 10000);
}
Sint16 Signed(std::int64_t level, std::uint32_t gain = 10000) {
  return Sint16(std::clamp<std::int64_t>(Scaled(level, gain, 32767), -32767, 32767));
}
// These SDL fields have no sign, so a negative level becomes 0.
Uint16 Unsigned(std::int64_t level, std::uint32_t gain = 10000) {
  return Uint16(std::clamp<std::int64_t>(Scaled(level, gain, 65535), 0, 65535));
}
// SDL keeps envelope levels below 32768.
Uint16 EnvelopeLevel(std::uint32_t level, std::uint32_t gain) {
  return Uint16(std::clamp<std::int64_t>(Scaled(level, gain, 32767), 0, 32767));
}
// Longer times stop at the limit instead of wrapping: 70000 gives 65535, where a bare cast would
// give 4464.
Uint16 Short(std::uint32_t milliseconds) { return Uint16(std::min<std::uint32_t>(milliseconds, 65535)); }

SDL_HapticDirection Direction(const THostHapticEffect& effect) {
  SDL_HapticDirection direction{};
  direction.type = SDL_HAPTIC_CARTESIAN;
  direction.dir[0] = effect.Direction[0];
  direction.dir[1] = effect.Direction[1];
  return direction;
}

// Square shares the sine's type. Friction leaves the switch and takes the final return.
Uint16 SdlType(THostHapticKind kind) {
  switch (kind) {
    case THostHapticKind::Constant: return SDL_HAPTIC_CONSTANT;
    case THostHapticKind::Square:
    case THostHapticKind::Sine: return SDL_HAPTIC_SINE;
    case THostHapticKind::Triangle: return SDL_HAPTIC_TRIANGLE;
    case THostHapticKind::SawtoothUp: return SDL_HAPTIC_SAWTOOTHUP;
    case THostHapticKind::SawtoothDown: return SDL_HAPTIC_SAWTOOTHDOWN;
    case THostHapticKind::Spring: return SDL_HAPTIC_SPRING;
    case THostHapticKind::Damper: return SDL_HAPTIC_DAMPER;
    case THostHapticKind::Inertia: return SDL_HAPTIC_INERTIA;
    case THostHapticKind::Friction: break;
  }
  return SDL_HAPTIC_FRICTION;
}

// The fields every kind shares, and the envelope of those that have one.
template <class TSdl>
void Common(TSdl& to, const THostHapticEffect& effect) {
  to.type = SdlType(effect.Kind);
  to.direction = Direction(effect);
  // SDL's length has 32 bits, so it is not shortened as the delay is; Short would turn the endless
  // value into 65535 ms.
  to.length = effect.Duration;  // kHostHapticInfinite is SDL_HAPTIC_INFINITY
  to.delay = Short(effect.Delay);
}
// Kept apart from Common because SDL's condition effects have no envelope fields.
template <class TSdl>
void Envelope(TSdl& to, const THostHapticEffect& effect) {
  const THostHapticEnvelope& envelope = effect.Envelope;
  to.attack_length = Short(envelope.AttackTime);
  to.attack_level = EnvelopeLevel(envelope.AttackLevel, effect.Gain);
  to.fade_length = Short(envelope.FadeTime);
  to.fade_level = EnvelopeLevel(envelope.FadeLevel, effect.Gain);
}

// Gain limits only the saturation, the strongest force allowed; coefficients, dead band and centre
// keep their values. SDL's arrays hold three axes, so Conditions must not have more.
void Condition(SDL_HapticCondition& to, const THostHapticEffect& effect) {
  Common(to, effect);
  for (std::size_t axis = 0; axis < effect.Conditions.size(); ++axis) {
    const THostHapticCondition& from = effect.Conditions[axis];
    to.right_sat[axis] = Unsigned(from.PositiveSaturation, effect.Gain);
    to.left_sat[axis] = Unsigned(from.NegativeSaturation, effect.Gain);
    to.right_coeff[axis] = Signed(from.PositiveCoefficient);
    to.left_coeff[axis] = Signed(from.NegativeCoefficient);
    to.deadband[axis] = Unsigned(from.DeadBand);
    to.center[axis] = Signed(from.Offset);
  }
}

}  // namespace

SDL_HapticEffect Sdl2HapticEffect(const THostHapticEffect& effect) {
  SDL_HapticEffect native;
  // Clears the whole union, so fields not set below, such as those of unused axes, are zero.
  std::memset(&native, 0, sizeof native);
  switch (effect.Kind) {
    case THostHapticKind::Constant:
      Common(native.constant, effect);
      native.constant.level = Signed(effect.Magnitude, effect.Gain);
      Envelope(native.constant, effect);
      break;
    case THostHapticKind::Square:
    case THostHapticKind::Sine:
    case THostHapticKind::Triangle:
    case THostHapticKind::SawtoothUp:
    case THostHapticKind::SawtoothDown:
      Common(native.periodic, effect);
      native.periodic.period = Short(effect.Period);
      native.periodic.magnitude = Signed(effect.Magnitude, effect.Gain);
      native.periodic.offset = Signed(effect.Offset, effect.Gain);
      // Wraps whole turns: 45000 becomes 9000.
      native.periodic.phase = Uint16(effect.Phase % 36000);
      Envelope(native.periodic, effect);
      break;
    default:
      Condition(native.condition, effect);
      break;
  }
  return native;
}
