// A force-feedback stick's side of its effects: the kinds it plays, making
// effects, the device's force-feedback state and commands, and the host's
// gain and centring.

#include <algorithm>
#include <cstring>

#include "platform/directx/dinput/DInputObjects.h"

namespace {

// Answers a stick's force-feedback calls from one fixed table of effect kinds and the device's
// list of live effects. Each call from the program first passes the failure injection and the
// check that the device is a force-feedback stick, then has its arguments checked; the state and
// command calls also need exclusive acquisition. Creating, listing and describing effects read the
// table, while commands change the pause and actuator flags that the state call reports. Those
// flags, with the stored gain and centring, reach the host through one pair of methods, one
// applying the program's settings and the other undoing them.
constexpr TDIEffectKind kKinds[] = {
    {&GUID_ConstantForce, THostHapticKind::Constant, DIEFT_CONSTANTFORCE, "Constant Force"},
    {&GUID_Square, THostHapticKind::Square, DIEFT_PERIODIC, "Square"},
    {&GUID_Sine, THostHapticKind::Sine, DIEFT_PERIODIC, "Sine"},
    {&GUID_Triangle, THostHapticKind::Triangle, DIEFT_PERIODIC, "Triangle"},
    {&GUID_SawtoothUp, THostHapticKind::SawtoothUp, DIEFT_PERIODIC, "Sawtooth Up"},
    {&GUID_SawtoothDown, THostHapticKind::SawtoothDown, DIEFT_PERIODIC, "Sawtooth Down"},
    {&GUID_Spring, THostHapticKind::Spring, DIEFT_CONDITION, "Spring"},
    {&GUID_Damper, THostHapticKind::Damper, DIEFT_CONDITION, "Damper"},
    {&GUID_Inertia, THostHapticKind::Inertia, DIEFT_CONDITION, "Inertia"},
    {&GUID_Friction, THostHapticKind::Friction, DIEFT_CONDITION, "Friction"},
};

// What every kind takes; envelopes shape forces, not conditions. The host
// changes any of them on a playing effect but its axes.
constexpr DWORD kParams = DIEP_DURATION | DIEP_SAMPLEPERIOD | DIEP_GAIN | DIEP_TRIGGERBUTTON |
                          DIEP_TRIGGERREPEATINTERVAL | DIEP_AXES | DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS |
                          DIEP_STARTDELAY;

// Rewrites the whole record, so a caller's size field has to be checked beforehand. Spring, a
// condition, gets the coefficient, saturation and dead-band flags and no envelope parameter; Sine
// gets attack and fade and the envelope.
void FillEffectInfo(const TDIEffectKind& kind, DIEFFECTINFOA& info) {
  info = {};
  info.dwSize = sizeof info;
  info.guid = *kind.Guid;
  const bool condition = kind.Type == DIEFT_CONDITION;
  info.dwEffType = kind.Type | DIEFT_STARTDELAY |
                   (condition ? DIEFT_POSNEGCOEFFICIENTS | DIEFT_POSNEGSATURATION | DIEFT_DEADBAND
                              : DIEFT_FFATTACK | DIEFT_FFFADE);
  info.dwStaticParams = kParams | (condition ? 0 : DIEP_ENVELOPE);
  info.dwDynamicParams = info.dwStaticParams & ~DIEP_AXES;
  // The record was zeroed above, so copying at most one byte less than the field leaves the name
  // terminated.
  std::strncpy(info.tszName, kind.Name, sizeof info.tszName - 1);
}

constexpr DWORD kCommands[] = {DISFFC_RESET,    DISFFC_STOPALL,         DISFFC_PAUSE,
                               DISFFC_CONTINUE, DISFFC_SETACTUATORSON, DISFFC_SETACTUATORSOFF};

}  // namespace

DWORD TDIEffectKind::ParamsSize() const noexcept {
  switch (Type) {
    case DIEFT_CONSTANTFORCE: return sizeof(DICONSTANTFORCE);
    case DIEFT_PERIODIC: return sizeof(DIPERIODIC);
    // The table holds three types only, so what is left here is a condition.
    default: return sizeof(DICONDITION);
  }
}

const TDIEffectKind* FindEffectKind(const GUID& guid) {
  for (const TDIEffectKind& kind : kKinds) {
    if (*kind.Guid == guid) return &kind;
  }
  return nullptr;
}

HRESULT TDirectInputDevice::CreateEffect(REFGUID kind, const DIEFFECT* effect, IDirectInputEffect** out,
                                         IUnknown* outer) {
  // Cleared before any check, so a call that fails leaves the program a null pointer and not a
  // stale one.
  if (out) *out = nullptr;
  if (HRESULT r = InjectedFailure("IDirectInputDevice::CreateEffect")) return r;
  if (HRESULT r = ForceFeedbackOnly()) return r;
  if (!out) return DIERR_INVALIDPARAM;
  if (outer) return DIERR_NOAGGREGATION;
  const TDIEffectKind* found = FindEffectKind(kind);
  if (!found) return DIERR_DEVICENOTREG;
  auto* made = new TDirectInputEffect(*this, *found);
  // With no parameters given the effect is still made, and the program sets them later.
  const HRESULT r = effect ? made->Apply(effect, DIEP_ALLPARAMS) : DI_OK;
  if (r < 0) {  // a failure; DI_DOWNLOADSKIPPED still makes it
    made->Release();
    return r;
  }
  *out = made;
  // Passes on Apply's own success code, so the program can tell a skipped download from a complete
  // one.
  return r;
}

HRESULT TDirectInputDevice::EnumEffects(LPDIENUMEFFECTSCALLBACKA callback, void* context, DWORD effectType) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::EnumEffects")) return r;
  if (HRESULT r = ForceFeedbackOnly()) return r;
  if (!callback) return DIERR_INVALIDPARAM;
  // Only the type is compared and flags beside it are dropped. DIEFT_PERIODIC lists five kinds,
  // DIEFT_CONDITION four.
  const DWORD type = DIEFT_GETTYPE(effectType);
  for (const TDIEffectKind& kind : kKinds) {
    if (type != DIEFT_ALL && type != kind.Type) continue;
    DIEFFECTINFOA info;
    FillEffectInfo(kind, info);
    if (!callback(&info, context)) break;
  }
  return DI_OK;
}

HRESULT TDirectInputDevice::GetEffectInfo(DIEFFECTINFOA* info, REFGUID kind) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::GetEffectInfo")) return r;
  if (HRESULT r = ForceFeedbackOnly()) return r;
  if (!info || info->dwSize != sizeof(DIEFFECTINFOA)) return DIERR_INVALIDPARAM;
  const TDIEffectKind* found = FindEffectKind(kind);
  if (!found) return DIERR_DEVICENOTREG;
  FillEffectInfo(*found, *info);
  return DI_OK;
}

HRESULT TDirectInputDevice::GetForceFeedbackState(DWORD* state) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::GetForceFeedbackState")) return r;
  if (HRESULT r = ForceFeedbackOnly()) return r;
  if (!state) return DIERR_INVALIDPARAM;
  // Comes after the argument check because a lost acquisition is reported only once; a call with a
  // bad pointer must not use that report up.
  if (HRESULT r = CheckEffectAccess()) return r;
  *state = DIGFFS_POWERON | (FActuatorsOff ? DIGFFS_ACTUATORSOFF : DIGFFS_ACTUATORSON);
  if (FPaused) *state |= DIGFFS_PAUSED;
  // True for an empty list as well: a stick with no effects reports both empty and stopped.
  if (std::none_of(FEffects.begin(), FEffects.end(), [](auto* effect) { return effect->Downloaded(); }))
    *state |= DIGFFS_EMPTY;
  if (std::none_of(FEffects.begin(), FEffects.end(), [](auto* effect) { return effect->Playing(); }))
    *state |= DIGFFS_STOPPED;
  return DI_OK;
}

// One command a call. A reset unloads every effect and sets the stick back
// as acquiring left it: not paused, the actuators on.
HRESULT TDirectInputDevice::SendForceFeedbackCommand(DWORD command) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::SendForceFeedbackCommand")) return r;
  if (HRESULT r = ForceFeedbackOnly()) return r;
  // Compares the whole value, so zero or two commands joined together are refused. The switch
  // below relies on this: its default case can only be one of the two actuator commands.
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands))
    return DIERR_INVALIDPARAM;
  if (HRESULT r = CheckEffectAccess()) return r;
  switch (command) {
    case DISFFC_RESET:
      // The order matters: the release puts the host at full gain and centred, then the program's
      // own settings go back. With a gain of 5000 the host is sent 10000, then 5000; the other way
      // round it would stay at 10000.
      ReleaseHaptics();
      ApplyHaptics();
      break;
    case DISFFC_STOPALL:
      StopEffects();
      break;
    case DISFFC_PAUSE:
    case DISFFC_CONTINUE:
      FPaused = command == DISFFC_PAUSE;
      Host().PauseHaptics(FDesc.Instance, FPaused);
      break;
    default:
      FActuatorsOff = command == DISFFC_SETACTUATORSOFF;
      ApplyHaptics();
      break;
  }
  return DI_OK;
}

// The callback may release the effect it is handed: each is held until the
// enumeration ends.
HRESULT TDirectInputDevice::EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK callback, void* context,
                                                     DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::EnumCreatedEffectObjects")) return r;
  if (HRESULT r = ForceFeedbackOnly()) return r;
  if (!callback || flags) return DIERR_INVALIDPARAM;
  // A copy, since an effect released in the callback may take itself off the device's list during
  // the loop.
  const std::vector<TDirectInputEffect*> effects = FEffects;
  for (TDirectInputEffect* effect : effects) effect->AddRef();
  for (TDirectInputEffect* effect : effects) {
    if (!callback(effect, context)) break;
  }
  // Runs over all of them even when the callback ended the enumeration early, to match the
  // references taken above.
  for (TDirectInputEffect* effect : effects) effect->Release();
  return DI_OK;
}

HRESULT TDirectInputDevice::CheckEffectAccess() {
  if (HRESULT r = CheckReadable()) return r;
  return Exclusive() ? DI_OK : DIERR_NOTEXCLUSIVEACQUIRED;
}

HRESULT TDirectInputDevice::FindActuator(DWORD axis, DWORD how, int& hostAxis) {
  TDIObject* found = nullptr;
  // DIPH_DEVICE is refused first because FindObject gives a null object for it, which the next
  // line would dereference.
  if (how == DIPH_DEVICE || FindObject(axis, how, found) != DI_OK) return DIERR_INVALIDPARAM;
  if (!(found->TypeBits & DIDFT_FFACTUATOR)) return DIERR_INVALIDPARAM;
  hostAxis = found->Source;
  return DI_OK;
}

HRESULT TDirectInputDevice::NameActuator(int hostAxis, DWORD how, DWORD& axis) {
  auto actuator = std::find_if(FObjects.begin(), FObjects.end(), [&](const TDIObject& object) {
    return (object.TypeBits & DIDFT_FFACTUATOR) && object.Source == hostAxis;
  });
  if (actuator == FObjects.end()) return DIERR_INVALIDPARAM;
  if (how == DIPH_BYID) {
    axis = actuator->TypeBits;
    return DI_OK;
  }
  // Format entries refer to objects by their index in FObjects, so the position found is what they
  // are matched on.
  const std::size_t index = std::size_t(actuator - FObjects.begin());
  if (!FFormat) return DIERR_INVALIDPARAM;
  for (const TFormatEntry& entry : FFormat->Entries) {
    if (entry.Object != index) continue;
    axis = entry.Offset;
    return DI_OK;
  }
  return DIERR_INVALIDPARAM;  // not in the program's format
}

// The list's pointers are not counted, so an effect must be taken off before it is destroyed.
void TDirectInputDevice::RemoveEffect(TDirectInputEffect* effect) { std::erase(FEffects, effect); }

void TDirectInputDevice::StopEffects(const TDirectInputEffect* except) {
  for (TDirectInputEffect* effect : FEffects) {
    if (effect != except) effect->StopOnHost();
  }
}

void TDirectInputDevice::ApplyHaptics() {
  if (!FDesc.ForceFeedback()) return;
  // FGain itself is kept while the actuators are off, so turning them on again restores the
  // program's strength.
  Host().SetHapticGain(FDesc.Instance, FActuatorsOff ? 0 : FGain);
  Host().SetHapticAutocenter(FDesc.Instance, FAutoCenter);
}

// The stick as it was before the program held it: nothing downloaded, not
// paused, full strength and centred.
void TDirectInputDevice::ReleaseHaptics() {
  if (!FDesc.ForceFeedback()) return;
  for (TDirectInputEffect* effect : FEffects) effect->UnloadFromHost();
  // Effects are unloaded at any level, but only an exclusive device resets the stick's shared
  // settings and its own flags.
  if (!Exclusive()) return;
  // Has to read the flag before the next line clears it, or a paused stick would stay paused on
  // the host.
  if (FPaused) Host().PauseHaptics(FDesc.Instance, false);
  FPaused = FActuatorsOff = false;
  Host().SetHapticGain(FDesc.Instance, 10000);
  Host().SetHapticAutocenter(FDesc.Instance, true);
}
