// The devices' properties: the axes' range, dead zone and saturation, and
// the device's axis mode, buffer size and force-feedback settings.

#include "platform/directx/dinput/DInputObjects.h"

namespace {

// Checks and carries out reads and writes of a device's properties. SetProperty and GetProperty
// let an injected failure answer first, then pass the record through FindProperty, which checks it
// against the table below and resolves the object it names. The rule's DeviceOnly then picks the
// device pair or the axis pair of methods. Records arrive as a bare DIPROPHEADER and are cast to
// the whole DIPROPDWORD or DIPROPRANGE, which relies on CheckRecord having matched dwSize before.
// Axis values live in the entries of FObjects, device values in the device's own fields.
struct TPropertyRule {
  std::uintptr_t Number;
  DWORD RecordSize;
  bool DeviceOnly;  // named by DIPH_DEVICE alone
};

constexpr TPropertyRule kProperties[] = {
    {DIPROPNUM_BUFFERSIZE, sizeof(DIPROPDWORD), true}, {DIPROPNUM_AXISMODE, sizeof(DIPROPDWORD), true},
    {DIPROPNUM_RANGE, sizeof(DIPROPRANGE), false},     {DIPROPNUM_DEADZONE, sizeof(DIPROPDWORD), false},
    {DIPROPNUM_SATURATION, sizeof(DIPROPDWORD), false}, {DIPROPNUM_FFGAIN, sizeof(DIPROPDWORD), true},
    {DIPROPNUM_AUTOCENTER, sizeof(DIPROPDWORD), true},
};

// A property the devices know, its record's sizes, and an object where only
// the device may be named.
HRESULT CheckRecord(const GUID* property, const DIPROPHEADER* header, const TPropertyRule*& rule) {
  rule = nullptr;
  if (IsPredefinedDIProp(property)) {
    for (const TPropertyRule& known : kProperties) {
      // The pointer's own value is the property's number, so it is compared as an integer and
      // nothing is read through it.
      if (known.Number == std::uintptr_t(property)) rule = &known;
    }
  }
  // Answered before the header is looked at: an unknown property with a null header gives
  // DIERR_UNSUPPORTED, not DIERR_INVALIDPARAM.
  if (!rule) return DIERR_UNSUPPORTED;
  // The size must match exactly, since it is what lets the later casts read past the header. A
  // DIPROPRANGE (24 bytes) given for the dead zone is refused, as that rule wants a DIPROPDWORD
  // (20 bytes).
  if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER) || header->dwSize != rule->RecordSize)
    return DIERR_INVALIDPARAM;
  if (rule->DeviceOnly && header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
  return DI_OK;
}

DWORD ValueOf(const DIPROPHEADER& header) { return reinterpret_cast<const DIPROPDWORD&>(header).dwData; }
DWORD& ValueOf(DIPROPHEADER& header) { return reinterpret_cast<DIPROPDWORD&>(header).dwData; }

}  // namespace

HRESULT TDirectInputDevice::FindProperty(const GUID* property, const DIPROPHEADER* header, bool& deviceOnly,
                                         TDIObject*& object) {
  const TPropertyRule* rule;
  if (HRESULT r = CheckRecord(property, header, rule)) return r;
  deviceOnly = rule->DeviceOnly;
  return FindObject(header->dwObj, header->dwHow, object);
}

HRESULT TDirectInputDevice::SetProperty(const GUID* property, const DIPROPHEADER* header) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::SetProperty")) return r;
  bool deviceOnly;
  TDIObject* object;
  if (HRESULT r = FindProperty(property, header, deviceOnly, object)) return r;
  const auto number = std::uintptr_t(property);
  // The header can be dereferenced here because CheckRecord has already refused a null one.
  return deviceOnly ? SetDeviceProperty(number, *header) : SetAxisProperty(number, *header, object);
}

HRESULT TDirectInputDevice::GetProperty(const GUID* property, DIPROPHEADER* header) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::GetProperty")) return r;
  bool deviceOnly;
  TDIObject* object;
  if (HRESULT r = FindProperty(property, header, deviceOnly, object)) return r;
  const auto number = std::uintptr_t(property);
  return deviceOnly ? GetDeviceProperty(number, *header) : GetAxisProperty(number, *header, object);
}

// One absolute axis, or every one of them for the device.
HRESULT TDirectInputDevice::SetAxisProperty(std::uintptr_t property, const DIPROPHEADER& header, TDIObject* object) {
  std::vector<TDIObject*> axes;
  for (TDIObject& axis : FObjects) {
    if ((!object || object == &axis) && axis.IsAbsoluteAxis()) axes.push_back(&axis);
  }
  // Empty when the named object is no absolute axis, or when the device as a whole has none.
  if (axes.empty()) return DIERR_UNSUPPORTED;
  if (property == DIPROPNUM_RANGE) {
    const auto& range = reinterpret_cast<const DIPROPRANGE&>(header);
    // Checked before the first axis is written, so a refused range changes no axis. Equal ends are
    // refused too.
    if (range.lMin >= range.lMax) return DIERR_INVALIDPARAM;
    for (TDIObject* axis : axes) {
      axis->Min = range.lMin;
      axis->Max = range.lMax;
    }
    return DI_OK;
  }
  const DWORD value = ValueOf(header);
  // 10000 itself is allowed. The value is unsigned, so a program's -1 arrives as 4294967295 and is
  // refused here as well.
  if (value > 10000) return DIERR_INVALIDPARAM;
  // The table lets only three properties reach the axis methods and the range has returned above,
  // so whatever is not the dead zone is the saturation.
  for (TDIObject* axis : axes) (property == DIPROPNUM_DEADZONE ? axis->DeadZone : axis->Saturation) = value;
  return DI_OK;
}

HRESULT TDirectInputDevice::GetAxisProperty(std::uintptr_t property, DIPROPHEADER& header, TDIObject* object) {
  if (!object) return DIERR_INVALIDPARAM;  // each axis has its own
  if (!object->IsAbsoluteAxis()) return DIERR_UNSUPPORTED;
  if (property == DIPROPNUM_RANGE) {
    auto& range = reinterpret_cast<DIPROPRANGE&>(header);
    range.lMin = object->Min;
    range.lMax = object->Max;
  } else {
    ValueOf(header) = property == DIPROPNUM_DEADZONE ? object->DeadZone : object->Saturation;
  }
  return DI_OK;
}

HRESULT TDirectInputDevice::SetDeviceProperty(std::uintptr_t property, const DIPROPHEADER& header) {
  const DWORD value = ValueOf(header);
  switch (property) {
    case DIPROPNUM_AXISMODE:
      if (value != DIPROPAXISMODE_ABS && value != DIPROPAXISMODE_REL) return DIERR_INVALIDPARAM;
      if (Acquired()) return DIERR_ACQUIRED;
      FRelative = value == DIPROPAXISMODE_REL;
      return DI_OK;
    case DIPROPNUM_BUFFERSIZE:
      if (Acquired()) return DIERR_ACQUIRED;
      FBufferSize = value;
      return DI_OK;
    case DIPROPNUM_FFGAIN:
      if (HRESULT r = ForceFeedbackOnly()) return r;
      if (value > 10000) return DIERR_INVALIDPARAM;
      FGain = value;
      // While the device is not held exclusively the gain is only stored, and the call still
      // succeeds.
      if (HeldExclusively()) ApplyHaptics();
      return DI_OK;
    case DIPROPNUM_AUTOCENTER:
      if (HRESULT r = ForceFeedbackOnly()) return r;
      if (value != DIPROPAUTOCENTER_OFF && value != DIPROPAUTOCENTER_ON) return DIERR_INVALIDPARAM;
      // The centring spring belongs to whoever holds the stick exclusively.
      if (Acquired() && !Exclusive()) return DIERR_NOTEXCLUSIVEACQUIRED;
      FAutoCenter = value == DIPROPAUTOCENTER_ON;
      if (HeldExclusively()) ApplyHaptics();
      return DI_OK;
    default:
      return DIERR_UNSUPPORTED;
  }
}

HRESULT TDirectInputDevice::GetDeviceProperty(std::uintptr_t property, DIPROPHEADER& header) {
  // A reference into the caller's record: each case writes its answer in place, and a refused call
  // leaves the record's value as it was.
  DWORD& value = ValueOf(header);
  switch (property) {
    case DIPROPNUM_AXISMODE:
      value = FRelative ? DIPROPAXISMODE_REL : DIPROPAXISMODE_ABS;
      return DI_OK;
    case DIPROPNUM_BUFFERSIZE:
      value = FBufferSize;
      return DI_OK;
    case DIPROPNUM_FFGAIN:
      if (HRESULT r = ForceFeedbackOnly()) return r;
      value = FGain;
      return DI_OK;
    case DIPROPNUM_AUTOCENTER:
      if (HRESULT r = ForceFeedbackOnly()) return r;
      value = FAutoCenter ? DIPROPAUTOCENTER_ON : DIPROPAUTOCENTER_OFF;
      return DI_OK;
    default:
      return DIERR_UNSUPPORTED;
  }
}
