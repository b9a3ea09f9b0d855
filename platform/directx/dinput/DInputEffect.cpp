// An effect object: its parameters, copied from the program's records and
// given back into them, and its life on the host.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>

#include "platform/directx/dinput/DInputObjects.h"
#include "platform/rtl/Numbers.h"

namespace {

// Keeps the parameters of one force-feedback effect and plays it on the host. Apply reads a
// program's record into a copy, puts that in place of FParams when all of it is valid, and marks
// it as changed; HostEffect translates it and Upload sends it. FHaptic is the host's handle, 0
// while nothing is loaded, and FChanged tells whether the host's version is out of date. Start,
// Download and SetParameters with DIEP_START all meet in Upload, which wants a complete effect.
constexpr DWORD kSystems = DIEFF_CARTESIAN | DIEFF_POLAR | DIEFF_SPHERICAL;
constexpr DWORD kSetFlags = DIEP_ALLPARAMS | DIEP_START | DIEP_NORESTART | DIEP_NODOWNLOAD;

bool KnownSize(const DIEFFECT* effect) {
  return effect && (effect->dwSize == sizeof(DIEFFECT) || effect->dwSize == kDIEffectDX5Size);
}

// The first version's record has no start delay.
DWORD Usable(const DIEFFECT& effect, DWORD flags) {
  // The shorter record ends before dwStartDelay, so the bit is dropped; otherwise Read would read
  // past the record's end and GetParameters write there.
  return effect.dwSize == kDIEffectDX5Size ? flags & ~DIEP_STARTDELAY : flags;
}

// How the record names its axes (DIPH_BYID or DIPH_BYOFFSET); DIPH_DEVICE
// for neither or both.
DWORD Naming(DWORD flags) {
  switch (flags & (DIEFF_OBJECTIDS | DIEFF_OBJECTOFFSETS)) {
    case DIEFF_OBJECTIDS: return DIPH_BYID;
    case DIEFF_OBJECTOFFSETS: return DIPH_BYOFFSET;
    // Both bits set are as ambiguous as none, and callers treat DIPH_DEVICE as a refusal.
    default: return DIPH_DEVICE;
  }
}

// Microseconds to the host's milliseconds, rounded up.
std::uint32_t Milliseconds(DWORD microseconds) {
  // Must come before the division, which would turn INFINITE into a finite 4294968 ms. Rounding up
  // keeps short times from vanishing: 1 becomes 1, 1000 becomes 1, 1500 becomes 2, and only 0
  // stays 0.
  if (microseconds == INFINITE) return kHostHapticInfinite;
  return microseconds / 1000 + (microseconds % 1000 != 0);
}

// Angles are hundredths of a degree; polar 0 points north (-Y) and turns to
// east (+X), spherical 0 points along +X and turns to +Y.
double Radians(LONG angle) { return double(angle) * std::numbers::pi / 18000; }
LONG Angle(double radians) {
  // Brings the angle into 0 to 35999. An angle of -90 degrees gives -9000, and adding 36000 makes
  // it 27000.
  const LONG angle = LONG(Round(radians * 18000 / std::numbers::pi) % 36000);
  return angle < 0 ? angle + 36000 : angle;
}

// A direction of two axes as a vector on them.
std::array<double, 2> Vector(const std::vector<LONG>& direction, DWORD system) {
  // Only the first value counts for the two angle systems. Polar 9000 gives (1, 0), which is east,
  // and polar 0 gives (0, -1), which is north.
  switch (system) {
    case DIEFF_POLAR: return {std::sin(Radians(direction[0])), -std::cos(Radians(direction[0]))};
    case DIEFF_SPHERICAL: return {std::cos(Radians(direction[0])), std::sin(Radians(direction[0]))};
    default: return {double(direction[0]), double(direction[1])};
  }
}

// A direction of two axes in another system; cartesian ones come as
// ten-thousandths of a unit vector.
std::vector<LONG> Converted(const std::vector<LONG>& direction, DWORD from, DWORD to) {
  // The same system returns the values untouched, so a cartesian (3, 4) is not scaled to unit
  // length. This is also the only way through for one axis, as the code below reads two values.
  if (from == to) return direction;
  const auto [x, y] = Vector(direction, from);
  switch (to) {
    // A cartesian (3, 4) becomes atan2(3, -4), about 143.13 degrees, so 14313. The second value is
    // always 0, as two axes need only one angle.
    case DIEFF_POLAR: return {Angle(std::atan2(x, -y)), 0};
    case DIEFF_SPHERICAL: return {Angle(std::atan2(y, x)), 0};
    default: break;
  }
  const double length = std::hypot(x, y);
  if (length == 0) return {0, 0};
  // For example, polar 9000 comes out as (10000, 0).
  return {LONG(Round(x / length * 10000)), LONG(Round(y / length * 10000))};
}

// A negative dead band is raised to 0 before it becomes unsigned; -1 would otherwise turn into
// 4294967295.
THostHapticCondition HostCondition(const DICONDITION& condition) {
  return {condition.lOffset,
          condition.lPositiveCoefficient,
          condition.lNegativeCoefficient,
          condition.dwPositiveSaturation,
          condition.dwNegativeSaturation,
          DWORD(std::max<LONG>(condition.lDeadBand, 0))};
}

}  // namespace

// The reference keeps the device alive for as long as the effect exists, and AddEffect lets the
// device reach its effects.
TDirectInputEffect::TDirectInputEffect(TDirectInputDevice& device, const TDIEffectKind& kind)
    : TComObject("IDirectInputEffect", {IID_IDirectInputEffect}), FDevice(&device), FKind(kind) {
  FDevice->AddRef();
  FDevice->AddEffect(this);
}

TDirectInputEffect::~TDirectInputEffect() {
  // The order matters: unloading and leaving the device's list both need the device, and the
  // Release may be the last reference to it.
  UnloadFromHost();
  FDevice->RemoveEffect(this);
  FDevice->Release();
}

// ---------------------------------------------------------------------------
// Parameters in.

HRESULT TDirectInputEffect::ReadAxes(const DIEFFECT& effect, TParams& next) {
  const DWORD how = Naming(effect.dwFlags);
  // One or two axes, named in exactly one way; the count is checked before the array is walked.
  if (how == DIPH_DEVICE || effect.cAxes == 0 || effect.cAxes > 2 || !effect.rgdwAxes) return DIERR_INVALIDPARAM;
  std::vector<int> axes;
  for (DWORD axis : std::span(effect.rgdwAxes, effect.cAxes)) {
    int hostAxis;
    if (HRESULT r = FDevice->FindActuator(axis, how, hostAxis)) return r;
    // Compared after translation to host axes, so two names for one axis are caught as well.
    if (std::find(axes.begin(), axes.end(), hostAxis) != axes.end()) return DIERR_INVALIDPARAM;
    axes.push_back(hostAxis);
  }
  // A direction of as many axes as before still fits.
  if (axes.size() != next.Axes.size()) next.Direction.clear();
  next.Axes = std::move(axes);
  return DI_OK;
}

// One value an axis in one system; polar and spherical need two axes.
HRESULT TDirectInputEffect::ReadDirection(const DIEFFECT& effect, TParams& next) const {
  // next.Axes already holds the axes given in the same call, so a record can set both at once. A
  // record with two system flags equals none of the three and is refused.
  const DWORD system = effect.dwFlags & kSystems;
  const bool oneSystem = system == DIEFF_CARTESIAN || system == DIEFF_POLAR || system == DIEFF_SPHERICAL;
  if (!oneSystem || next.Axes.empty() || effect.cAxes != next.Axes.size() || !effect.rglDirection)
    return DIERR_INVALIDPARAM;
  if (system != DIEFF_CARTESIAN && next.Axes.size() != 2) return DIERR_INVALIDPARAM;
  next.Direction.assign(effect.rglDirection, effect.rglDirection + effect.cAxes);
  next.DirectionSystem = system;
  return DI_OK;
}

// The kind's record; a condition's once for all axes or once an axis.
HRESULT TDirectInputEffect::ReadTypeSpecific(const DIEFFECT& effect, TParams& next) const {
  // With two axes, a condition may come as 24 bytes, one DICONDITION for both, or as 48, one for
  // each. The other kinds take exactly one record. The bytes are copied, so the program need not
  // keep its buffer.
  const DWORD size = FKind.ParamsSize(), given = effect.cbTypeSpecificParams;
  const bool perAxis = FKind.Type == DIEFT_CONDITION && !next.Axes.empty() && given == size * next.Axes.size();
  if ((given != size && !perAxis) || !effect.lpvTypeSpecificParams) return DIERR_INVALIDPARAM;
  const auto* bytes = static_cast<const BYTE*>(effect.lpvTypeSpecificParams);
  next.TypeSpecific.assign(bytes, bytes + given);
  return DI_OK;
}

// The sticks have no buttons that trigger effects.
HRESULT TDirectInputEffect::Read(const DIEFFECT& effect, DWORD flags, TParams& next) {
  // The order is part of the rules: axes are read before direction and type-specific data, because
  // both are checked against the new axis count. An error may leave next half filled, which is
  // harmless only because Apply passes a copy.
  if (flags & DIEP_DURATION) next.Duration = effect.dwDuration;
  if (flags & DIEP_SAMPLEPERIOD) next.SamplePeriod = effect.dwSamplePeriod;
  if (flags & DIEP_GAIN) {
    if (effect.dwGain > DI_FFNOMINALMAX) return DIERR_INVALIDPARAM;
    next.Gain = effect.dwGain;
  }
  if (flags & DIEP_TRIGGERBUTTON) {
    if (effect.dwTriggerButton != DIEB_NOTRIGGER) return DIERR_INVALIDPARAM;
    next.TriggerButton = effect.dwTriggerButton;
  }
  if (flags & DIEP_TRIGGERREPEATINTERVAL) next.TriggerRepeatInterval = effect.dwTriggerRepeatInterval;
  if (flags & DIEP_STARTDELAY) next.StartDelay = effect.dwStartDelay;
  if (flags & DIEP_AXES) {
    if (HRESULT r = ReadAxes(effect, next)) return r;
  }
  if (flags & DIEP_DIRECTION) {
    if (HRESULT r = ReadDirection(effect, next)) return r;
  }
  if (flags & DIEP_ENVELOPE) {
    if (effect.lpEnvelope && effect.lpEnvelope->dwSize != sizeof(DIENVELOPE)) return DIERR_INVALIDPARAM;
    next.Envelope.reset();
    // A null pointer with DIEP_ENVELOPE set removes the envelope; without the flag the earlier one
    // stays.
    if (effect.lpEnvelope) next.Envelope = *effect.lpEnvelope;
  }
  if (flags & DIEP_TYPESPECIFICPARAMS) return ReadTypeSpecific(effect, next);
  return DI_OK;
}

HRESULT TDirectInputEffect::SetParameters(const DIEFFECT* effect, DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirectInputEffect::SetParameters")) return r;
  return Apply(effect, flags);
}

// Nothing changes unless all of the record is right. Downloaded only while
// the device is held exclusively; else kept here until then.
HRESULT TDirectInputEffect::Apply(const DIEFFECT* effect, DWORD flags) {
  if (!KnownSize(effect) || (flags & ~kSetFlags)) return DIERR_INVALIDPARAM;
  flags = Usable(*effect, flags);
  TParams next = FParams;
  if (HRESULT r = Read(*effect, flags, next)) return r;
  FParams = std::move(next);
  // Any single parameter bit marks the host's version as out of date; a call with only control
  // flags does not.
  if (flags & DIEP_ALLPARAMS) FChanged = true;
  // StartNow checks access and completeness and uploads by itself, so the download steps below are
  // skipped.
  if (flags & DIEP_START) return StartNow(1, 0);
  if (flags & DIEP_NODOWNLOAD) return DI_OK;
  // DI_DOWNLOADSKIPPED is a success code: the values are stored and FChanged stays set, so a later
  // Start or Download sends them. They also stay stored when the next line reports an incomplete
  // effect.
  if (!FDevice->HeldExclusively()) return DI_DOWNLOADSKIPPED;
  if (!Complete()) return DIERR_INCOMPLETEEFFECT;
  return Upload();
}

bool TDirectInputEffect::Complete() const {
  if (FParams.Axes.empty() || FParams.TypeSpecific.empty()) return false;
  // Checked again here because the axes can change after the data was read: a condition with two
  // records is incomplete once the effect has only one axis.
  const std::size_t records = FParams.TypeSpecific.size() / FKind.ParamsSize();
  return FKind.Type != DIEFT_CONDITION || records == 1 || records == FParams.Axes.size();
}

// ---------------------------------------------------------------------------
// Parameters out, into the program's records; a buffer too small for them
// gets the size it needs and DIERR_MOREDATA.

HRESULT TDirectInputEffect::WriteAxes(DIEFFECT& effect, DWORD room) {
  const DWORD how = Naming(effect.dwFlags), count = DWORD(FParams.Axes.size());
  if (how == DIPH_DEVICE) return DIERR_INVALIDPARAM;
  // The count needed is put in cAxes, so the program can enlarge its arrays and call again.
  // Nothing is written to the array in that case.
  if (room < count) {
    effect.cAxes = count;
    return DIERR_MOREDATA;
  }
  if (count && !effect.rgdwAxes) return DIERR_INVALIDPARAM;
  for (DWORD i = 0; i < count; ++i) {
    if (HRESULT r = FDevice->NameActuator(FParams.Axes[i], how, effect.rgdwAxes[i])) return r;
  }
  effect.cAxes = count;
  return DI_OK;
}

// In the system stored when the record asks for it, else in the first it
// asks for: cartesian, polar, spherical. Without one set, the direction
// points along the first axis.
HRESULT TDirectInputEffect::WriteDirection(DIEFFECT& effect, DWORD room) const {
  const DWORD asked = effect.dwFlags & kSystems, count = DWORD(FParams.Axes.size());
  if (!asked) return DIERR_INVALIDPARAM;
  if (room < count) {
    effect.cAxes = count;
    return DIERR_MOREDATA;
  }
  if (count && !effect.rglDirection) return DIERR_INVALIDPARAM;
  std::vector<LONG> direction = FParams.Direction;
  DWORD stored = FParams.DirectionSystem;
  if (direction.empty()) {
    direction.assign(count, 0);
    stored = DIEFF_CARTESIAN;
    if (count) direction[0] = 1;
  }
  // With polar stored, a record that allows cartesian and polar gets polar, unconverted; one that
  // allows cartesian and spherical gets cartesian.
  const DWORD system = (asked & stored)                ? stored
                       : (asked & DIEFF_CARTESIAN)     ? DIEFF_CARTESIAN
                       : (asked & DIEFF_POLAR)         ? DIEFF_POLAR
                                                       : DIEFF_SPHERICAL;
  if (system != stored && count == 1) return DIERR_INVALIDPARAM;  // one axis has only a sign
  // Skipped without axes, as the conversion would read values that do not exist.
  if (count) direction = Converted(direction, stored, system);
  std::copy_n(direction.begin(), count, effect.rglDirection);
  // Leaves only the system actually used, so the program knows how to read the values.
  effect.dwFlags = (effect.dwFlags & ~kSystems) | system;
  effect.cAxes = count;
  return DI_OK;
}

HRESULT TDirectInputEffect::WriteTypeSpecific(DIEFFECT& effect) const {
  const DWORD size = DWORD(FParams.TypeSpecific.size());
  // If a condition holds 48 bytes and the program offers 24, it gets 48 back with DIERR_MOREDATA
  // and its buffer is untouched. On success the field is set to the bytes really written.
  if (effect.cbTypeSpecificParams < size) {
    effect.cbTypeSpecificParams = size;
    return DIERR_MOREDATA;
  }
  if (size && !effect.lpvTypeSpecificParams) return DIERR_INVALIDPARAM;
  if (size) std::memcpy(effect.lpvTypeSpecificParams, FParams.TypeSpecific.data(), size);
  effect.cbTypeSpecificParams = size;
  return DI_OK;
}

// What fits is written even when something else does not.
HRESULT TDirectInputEffect::GetParameters(DIEFFECT* effect, DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirectInputEffect::GetParameters")) return r;
  if (!KnownSize(effect) || (flags & ~DIEP_ALLPARAMS)) return DIERR_INVALIDPARAM;
  flags = Usable(*effect, flags);
  // Tested before the first write, so a bad envelope pointer or size leaves the program's record
  // unchanged.
  if ((flags & DIEP_ENVELOPE) && (!effect->lpEnvelope || effect->lpEnvelope->dwSize != sizeof(DIENVELOPE)))
    return DIERR_INVALIDPARAM;
  if (flags & DIEP_DURATION) effect->dwDuration = FParams.Duration;
  if (flags & DIEP_SAMPLEPERIOD) effect->dwSamplePeriod = FParams.SamplePeriod;
  if (flags & DIEP_GAIN) effect->dwGain = FParams.Gain;
  if (flags & DIEP_TRIGGERBUTTON) effect->dwTriggerButton = FParams.TriggerButton;
  if (flags & DIEP_TRIGGERREPEATINTERVAL) effect->dwTriggerRepeatInterval = FParams.TriggerRepeatInterval;
  if (flags & DIEP_STARTDELAY) effect->dwStartDelay = FParams.StartDelay;
  // No envelope reads as one that shapes nothing.
  constexpr DIENVELOPE kFlat{sizeof(DIENVELOPE), 0, 0, 0, 0};
  if (flags & DIEP_ENVELOPE) *effect->lpEnvelope = FParams.Envelope.value_or(kFlat);
  HRESULT result = DI_OK;
  // Remembers DIERR_MOREDATA for the end but lets the remaining parts go on; any other error is
  // passed through and stops the call.
  auto note = [&result](HRESULT r) {
    if (r != DIERR_MOREDATA) return r;
    result = r;
    return DI_OK;
  };
  // Kept aside because WriteAxes changes cAxes. If the program has room for 1 and the effect has
  // 2, cAxes becomes 2, and WriteDirection would then write two values into an array of one.
  const DWORD room = effect->cAxes;  // both axes and directions
  if (flags & DIEP_AXES) {
    if (HRESULT r = note(WriteAxes(*effect, room))) return r;
  }
  if (flags & DIEP_DIRECTION) {
    if (HRESULT r = note(WriteDirection(*effect, room))) return r;
  }
  if (flags & DIEP_TYPESPECIFICPARAMS) {
    if (HRESULT r = note(WriteTypeSpecific(*effect))) return r;
  }
  return result;
}

// ---------------------------------------------------------------------------
// On the host.

THostHapticEffect TDirectInputEffect::HostEffect() const {
  THostHapticEffect host;
  host.Kind = FKind.Host;
  host.Duration = Milliseconds(FParams.Duration);
  host.Delay = Milliseconds(FParams.StartDelay);
  host.Gain = FParams.Gain;
  const std::size_t axes = FParams.Axes.size();
  if (FParams.Direction.empty()) {
    // Without a direction the effect acts along its first axis, the same default that
    // WriteDirection reports.
    host.Direction[std::size_t(FParams.Axes[0])] = 1;
  } else {
    const std::vector<LONG> cartesian = Converted(FParams.Direction, FParams.DirectionSystem, DIEFF_CARTESIAN);
    // The values are stored in the order of the program's axes, so each goes to the place of its
    // host axis.
    for (std::size_t i = 0; i < axes; ++i) host.Direction[std::size_t(FParams.Axes[i])] = cartesian[i];
  }
  const BYTE* params = FParams.TypeSpecific.data();
  if (FKind.Type == DIEFT_CONDITION) {
    // More bytes than one DICONDITION means one record per axis; otherwise the offset stays 0 and
    // all axes share the record. The records are copied out by memcpy because the byte buffer has
    // no type or alignment of its own.
    const bool perAxis = FParams.TypeSpecific.size() > sizeof(DICONDITION);
    for (std::size_t i = 0; i < axes; ++i) {
      DICONDITION condition;
      std::memcpy(&condition, params + (perAxis ? i : 0) * sizeof condition, sizeof condition);
      host.Conditions[std::size_t(FParams.Axes[i])] = HostCondition(condition);
    }
    // Conditions leave here, so an envelope stored for one never reaches the host.
    return host;
  }
  if (const std::optional<DIENVELOPE>& envelope = FParams.Envelope) {
    host.Envelope = {envelope->dwAttackLevel, Milliseconds(envelope->dwAttackTime), envelope->dwFadeLevel,
                     Milliseconds(envelope->dwFadeTime)};
  }
  if (FKind.Type == DIEFT_CONSTANTFORCE) {
    DICONSTANTFORCE constant;
    std::memcpy(&constant, params, sizeof constant);
    host.Magnitude = constant.lMagnitude;
    return host;
  }
  // All kinds other than condition and constant force are read as periodic.
  DIPERIODIC periodic;
  std::memcpy(&periodic, params, sizeof periodic);
  // The host's magnitude is signed, so larger values are cut to 0x7FFFFFFF; a plain cast of
  // 0x80000000 would come out negative.
  host.Magnitude = std::int32_t(std::min<DWORD>(periodic.dwMagnitude, 0x7FFFFFFF));
  host.Offset = periodic.lOffset;
  host.Phase = periodic.dwPhase;
  host.Period = Milliseconds(periodic.dwPeriod);
  return host;
}

HRESULT TDirectInputEffect::Upload() {
  // Nothing is sent when the host already has this version, so repeated starts cost no upload.
  if (FHaptic && !FChanged) return DI_OK;
  const THostHaptic haptic = Host().UploadHaptic(FDevice->Instance(), FHaptic, HostEffect());
  // On failure neither FHaptic nor FChanged is touched: an earlier handle is kept, and the next
  // attempt sends the parameters again.
  if (!haptic) return DIERR_DEVICEFULL;
  FHaptic = haptic;
  FChanged = false;
  return DI_OK;
}

void TDirectInputEffect::UnloadFromHost() {
  if (FHaptic) Host().FreeHaptic(FDevice->Instance(), FHaptic);
  // With the handle at 0 a second call does nothing, and the next Upload sends the effect again
  // even though FChanged is false.
  FHaptic = 0;
}

void TDirectInputEffect::StopOnHost() {
  // Stopping keeps the effect loaded, so it can be started again without an upload.
  if (FHaptic) Host().StopHaptic(FDevice->Instance(), FHaptic);
}

bool TDirectInputEffect::Playing() { return FHaptic && Host().HapticPlaying(FDevice->Instance(), FHaptic); }

HRESULT TDirectInputEffect::StartNow(DWORD iterations, DWORD flags) {
  if (HRESULT r = FDevice->CheckEffectAccess()) return r;
  if (!Complete()) return DIERR_INCOMPLETEEFFECT;
  if (flags & DIES_NODOWNLOAD) {
    // Starts the version the host already has, even if the parameters have changed since; with
    // nothing loaded there is nothing to start.
    if (!FHaptic) return DIERR_NOTDOWNLOADED;
  } else if (HRESULT r = Upload()) {
    return r;
  }
  // Comes after the checks and the upload, so a start refused by them does not silence the other
  // effects.
  if (flags & DIES_SOLO) FDevice->StopEffects(this);
  return Host().StartHaptic(FDevice->Instance(), FHaptic, iterations) ? DI_OK : DIERR_GENERIC;
}

// ---------------------------------------------------------------------------
// The interface's other calls.

HRESULT TDirectInputEffect::Initialize(HINSTANCE, DWORD, REFGUID) {
  if (HRESULT r = InjectedFailure("IDirectInputEffect::Initialize")) return r;
  return DIERR_ALREADYINITIALIZED;
}

HRESULT TDirectInputEffect::GetEffectGuid(GUID* kind) {
  if (HRESULT r = InjectedFailure("IDirectInputEffect::GetEffectGuid")) return r;
  if (!kind) return DIERR_INVALIDPARAM;
  *kind = *FKind.Guid;
  return DI_OK;
}

// INFINITE iterations play until stopped.
HRESULT TDirectInputEffect::Start(DWORD iterations, DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirectInputEffect::Start")) return r;
  // Zero iterations is an error, not a way to stop.
  if (iterations == 0 || (flags & ~(DIES_SOLO | DIES_NODOWNLOAD))) return DIERR_INVALIDPARAM;
  return StartNow(iterations, flags);
}

HRESULT TDirectInputEffect::Stop() {
  if (HRESULT r = InjectedFailure("IDirectInputEffect::Stop")) return r;
  if (HRESULT r = FDevice->CheckEffectAccess()) return r;
  // Stopping an effect that was never loaded does nothing and still succeeds, provided the device
  // allows access.
  StopOnHost();
  return DI_OK;
}

// Playing on the host's clock; a device that lost its stick stops first.
HRESULT TDirectInputEffect::GetEffectStatus(DWORD* status) {
  if (HRESULT r = InjectedFailure("IDirectInputEffect::GetEffectStatus")) return r;
  if (!status) return DIERR_INVALIDPARAM;
  // Called for its side effect, and the result is ignored: a loss found here runs LetGo, which
  // releases the haptics before Playing asks the host.
  FDevice->Acquired();
  *status = Playing() ? DIEGES_PLAYING : 0;
  return DI_OK;
}

HRESULT TDirectInputEffect::Download() {
  if (HRESULT r = InjectedFailure("IDirectInputEffect::Download")) return r;
  if (HRESULT r = FDevice->CheckEffectAccess()) return r;
  if (!Complete()) return DIERR_INCOMPLETEEFFECT;
  // Loads without starting, so that a later Start finds the effect ready and skips the upload if
  // nothing has changed.
  return Upload();
}

HRESULT TDirectInputEffect::Unload() {
  if (HRESULT r = InjectedFailure("IDirectInputEffect::Unload")) return r;
  if (HRESULT r = FDevice->CheckEffectAccess()) return r;
  // Only the host's copy goes. The parameters stay here, so a later Start uploads them again,
  // while one with DIES_NODOWNLOAD gets DIERR_NOTDOWNLOADED.
  UnloadFromHost();
  return DI_OK;
}

HRESULT TDirectInputEffect::Escape(DIEFFESCAPE*) {
  if (HRESULT r = InjectedFailure("IDirectInputEffect::Escape")) return r;
  return DIERR_UNSUPPORTED;
}
