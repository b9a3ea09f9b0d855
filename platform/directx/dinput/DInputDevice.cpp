// The devices: their objects, data formats, cooperative levels, acquisition
// and state.

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/directx/dinput/DInputObjects.h"
#include "platform/rtl/Numbers.h"
#include "platform/win32/WinUser.h"

namespace {

// Device objects turn the host's keyboard, mouse and joystick input into the records a program
// laid out itself. SetDataFormat matches the program's layout to the device's objects,
// SetCooperativeLevel fixes the window and sharing, Acquire starts the reading and GetDeviceState
// fills the record, with Poll refreshing a joystick's snapshot in between. Losses are noticed on
// demand: most calls go through Acquired, which may itself change the acquisition state. The
// devices share one list, used to hand mouse motion to each mouse and to find a rival exclusive
// holder.
constexpr DWORD kLevelFlags =
    DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_BACKGROUND | DISCL_NOWINKEY;

// The host's mouse motion since the last look, handed to every acquired
// mouse device, so that each sees all of it.
THostMouseMotion PumpMouse() {
  THostMouseMotion motion = Host().MouseMotion();
  for (TDirectInputDevice* device : AllDevices()) {
    // Acquired also settles a pending loss, so a mouse whose window has left the foreground lets
    // go here and gets none of this motion.
    if (device->IsMouse() && device->Acquired()) device->AddMotion(motion);
  }
  return motion;
}

bool TopLevelWindow(HWND window) {
  return IsWindow(window) && !(DWORD(GetWindowLongA(window, GWL_STYLE)) & WS_CHILD);
}

// Exactly one of each pair, and nothing unknown.
bool ValidLevel(DWORD flags) {
  // Comparing the two tests as bools is an exclusive or. DISCL_EXCLUSIVE with DISCL_FOREGROUND
  // passes; adding DISCL_NONEXCLUSIVE makes both tests of the first pair true, and the level is
  // refused.
  auto one = [flags](DWORD a, DWORD b) { return bool(flags & a) != bool(flags & b); };
  return one(DISCL_EXCLUSIVE, DISCL_NONEXCLUSIVE) && one(DISCL_FOREGROUND, DISCL_BACKGROUND) &&
         !(flags & ~kLevelFlags);
}

// A record's size: the whole record or the first version's.
bool KnownSize(DWORD size, DWORD whole, DWORD first) { return size == whole || size == first; }

// Whether the object is of a kind that a dwType filter names (none: any
// kind) and has the filter's force-feedback flags.
bool OfKinds(DWORD filter, const TDIObject& object) {
  const DWORD kinds = DIDFT_GETTYPE(filter);
  const DWORD forceFeedback = filter & (DIDFT_FFACTUATOR | DIDFT_FFEFFECTTRIGGER);
  // Both force-feedback flags must be present in the object if the filter has both, while one
  // shared kind bit is enough. A filter of 0 therefore accepts every object.
  return (!kinds || (kinds & object.Kind())) && (object.TypeBits & forceFeedback) == forceFeedback;
}

// Whether a data format entry asks for the object: its type (nil: any),
// kinds and instance (DIDFT_ANYINSTANCE: any).
bool Matches(const DIOBJECTDATAFORMAT& entry, const TDIObject& object) {
  if (entry.pguid && *entry.pguid != object.Type) return false;
  const DWORD instance = DIDFT_GETINSTANCE(entry.dwType);
  const bool anyInstance = instance == DIDFT_GETINSTANCE(DIDFT_ANYINSTANCE);
  return OfKinds(entry.dwType, object) && (anyInstance || instance == object.Instance());
}

}  // namespace

// The list holds plain pointers and no references: the constructor adds a device and the
// destructor takes it out, so an entry lives exactly as long as its object.
std::vector<TDirectInputDevice*>& AllDevices() {
  static std::vector<TDirectInputDevice*> devices;
  return devices;
}

// A mouse starts in relative mode and the other kinds in absolute mode, until a data format says
// otherwise. The reference on the owner keeps it alive until the destructor releases it.
TDirectInputDevice::TDirectInputDevice(TDirectInput& owner, const TDIDeviceDesc& desc)
    : TComObject("IDirectInputDevice", {IID_IDirectInputDevice2A}),
      FOwner(&owner),
      FDesc(desc),
      FObjects(ObjectsOf(desc)),
      FRelative(desc.Kind == TDIDeviceKind::Mouse) {
  AddInterface(IID_IDirectInputDeviceA, static_cast<IDirectInputDevice2A*>(this));
  FOwner->AddRef();
  AllDevices().push_back(this);
}

TDirectInputDevice::~TDirectInputDevice() {
  // A device destroyed while acquired must still give back the host's mouse and its haptics. This
  // comes before the removal from the list and the release of the owner.
  if (FAcquisition == TAcquisition::Held) LetGo(TAcquisition::None);
  if (HWND window = ForegroundWindow()) UnwatchWindow(window);
  auto& all = AllDevices();
  all.erase(std::find(all.begin(), all.end(), this));
  FOwner->Release();
}

// ---------------------------------------------------------------------------
// Acquisition.

// A stick once found detached stays so for this device object, even when
// an equal one is plugged in again: the program makes a new device for it.
bool TDirectInputDevice::Attached() {
  THostJoystickState probe;
  // Only a joystick is probed, and no longer once FUnplugged is set. The probed state is thrown
  // away, so the check leaves the latched snapshot as it was.
  if (FDesc.Kind == TDIDeviceKind::Joystick && !FUnplugged) FUnplugged = !Host().JoystickState(FDesc.Instance, probe);
  return !FUnplugged;
}

bool TDirectInputDevice::HoldsHostMouse() const noexcept {
  // The answer depends on FAcquisition being Held, so LetGo has to ask before it changes the state
  // and Acquire after it has set it.
  return IsMouse() && FAcquisition == TAcquisition::Held && Exclusive() && (FLevel & DISCL_FOREGROUND);
}

void TDirectInputDevice::LetGo(TAcquisition next) {
  // Ask first, change the state last: with FAcquisition already changed, HoldsHostMouse would be
  // false and the host's mouse would stay held.
  if (HoldsHostMouse()) Host().HoldMouse(false);
  ReleaseHaptics();
  FAcquisition = next;
}

void TDirectInputDevice::Lose() {
  // Only a held device can become Lost; one that was never acquired, or was given up by the
  // program, keeps its state.
  if (FAcquisition == TAcquisition::Held) LetGo(TAcquisition::Lost);
}

// A foreground device loses its acquisition when its window is no longer the
// foreground window, a joystick when it is detached.
void TDirectInputDevice::CheckLoss() {
  if (FAcquisition != TAcquisition::Held) return;
  // A background device counts as being in the foreground whatever window is in front, so only
  // detachment can end its acquisition here.
  const bool inForeground = !(FLevel & DISCL_FOREGROUND) || FWindow == GetForegroundWindow();
  if (!inForeground || !Attached()) Lose();
}

// More than a getter: it runs CheckLoss first, which can release the mouse and the haptics and set
// the state to Lost.
bool TDirectInputDevice::Acquired() {
  CheckLoss();
  return FAcquisition == TAcquisition::Held;
}

// A loss is reported once. After the window goes to the back, the first read finds Lost, returns
// DIERR_INPUTLOST and sets None; the second read returns DIERR_NOTACQUIRED.
HRESULT TDirectInputDevice::CheckReadable() {
  if (Acquired()) return DI_OK;
  if (FAcquisition == TAcquisition::Lost) {
    FAcquisition = TAcquisition::None;
    return DIERR_INPUTLOST;
  }
  return DIERR_NOTACQUIRED;
}

// One device object per physical device may hold it exclusively.
bool TDirectInputDevice::OtherHoldsExclusively() {
  for (TDirectInputDevice* other : AllDevices()) {
    if (other == this || other->FDesc.Instance != FDesc.Instance) continue;
    // Asking Acquired and not the bare state makes a holder whose window is no longer in front let
    // go now, so it does not block the caller.
    if (other->Exclusive() && other->Acquired()) return true;
  }
  return false;
}

HRESULT TDirectInputDevice::Acquire() {
  // A nonzero result from InjectedFailure is returned before any check or change, so the device
  // stays as it was. The other interface calls begin the same way.
  if (HRESULT r = InjectedFailure("IDirectInputDevice::Acquire")) return r;
  if (Acquired()) return DI_NOEFFECT;
  // No acquisition without a data format: GetDeviceState relies on this when it uses FFormat after
  // CheckReadable.
  if (!FFormat) return DIERR_INVALIDPARAM;
  if ((FLevel & DISCL_FOREGROUND) && FWindow != GetForegroundWindow()) return DIERR_OTHERAPPHASPRIO;
  if (Exclusive() && OtherHoldsExclusively()) return DIERR_OTHERAPPHASPRIO;
  if (!Attached()) return DIERR_INPUTLOST;
  // The snapshot is taken before StartReading, which uses it as the starting point of the relative
  // axes.
  if (FDesc.Kind == TDIDeviceKind::Joystick) Host().JoystickState(FDesc.Instance, FLatched);
  // The motion until now belongs to the mouse devices acquired before.
  const std::uint32_t buttons = IsMouse() ? PumpMouse().Buttons : 0;
  // Set only after PumpMouse, so that this device does not receive the earlier motion, and before
  // HoldsHostMouse, which needs the state to be Held.
  FAcquisition = TAcquisition::Held;
  StartReading(buttons);
  if (HoldsHostMouse()) Host().HoldMouse(true);
  if (HeldExclusively()) ApplyHaptics();
  return DI_OK;
}

// Reading starts from nothing moved, and a relative joystick axis from
// where it is now.
void TDirectInputDevice::StartReading(std::uint32_t mouseButtons) {
  FMouseMotion = {};
  FMousePosition = {};
  FMouseButtons = mouseButtons;
  if (FDesc.Kind != TDIDeviceKind::Joystick) return;
  for (TDIObject& object : FObjects) {
    // For example, an axis whose scaled position is 300 at Acquire and 340 after the next Poll
    // reads as 40 in relative mode, not as 340.
    if (object.IsAbsoluteAxis()) object.Previous = ScaleAxis(FLatched.Axes[object.Source], object);
  }
}

HRESULT TDirectInputDevice::Unacquire() {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::Unacquire")) return r;
  if (!Acquired()) {
    // Forgets a loss not yet reported, so a later read returns DIERR_NOTACQUIRED and not
    // DIERR_INPUTLOST.
    FAcquisition = TAcquisition::None;
    return DI_NOEFFECT;
  }
  LetGo(TAcquisition::None);
  return DI_OK;
}

HRESULT TDirectInputDevice::SetCooperativeLevel(HWND window, DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::SetCooperativeLevel")) return r;
  // The level must not change during an acquisition: LetGo looks at FLevel to decide whether the
  // host's mouse has to be given back.
  if (Acquired()) return DIERR_ACQUIRED;
  if (!ValidLevel(flags)) return DIERR_INVALIDPARAM;
  if (!TopLevelWindow(window)) return E_HANDLE;
  // Only joysticks may be held exclusively while the program is not in front.
  if (FDesc.Kind != TDIDeviceKind::Joystick && (flags & DISCL_EXCLUSIVE) && (flags & DISCL_BACKGROUND))
    return DIERR_UNSUPPORTED;
  // The watch on the earlier window is ended while the old window and level are still stored; a
  // new one is set only for a foreground level.
  if (HWND watched = ForegroundWindow()) UnwatchWindow(watched);
  FWindow = window;
  FLevel = flags;
  if (flags & DISCL_FOREGROUND) WatchWindow(window);
  return DI_OK;
}

// ---------------------------------------------------------------------------
// Data formats and state.

HRESULT TDirectInputDevice::MatchFormat(const DIDATAFORMAT& format, TFormat& matched) const {
  // The entry size is checked because the entries are walked below as an array of
  // DIOBJECTDATAFORMAT.
  if (format.dwSize != sizeof(DIDATAFORMAT) || format.dwObjSize != sizeof(DIOBJECTDATAFORMAT))
    return DIERR_INVALIDPARAM;
  if (format.dwDataSize % 4 || (format.dwNumObjs && !format.rgodf)) return DIERR_INVALIDPARAM;
  if ((format.dwFlags & DIDF_ABSAXIS) && (format.dwFlags & DIDF_RELAXIS)) return DIERR_INVALIDPARAM;
  matched = {format.dwDataSize, {}};
  // Objects are marked in used so that none serves two entries, and bytes of the record in taken
  // so that no two objects overlap.
  std::vector<bool> used(FObjects.size()), taken(format.dwDataSize);
  for (const DIOBJECTDATAFORMAT& entry : std::span(format.rgodf, format.dwNumObjs)) {
    if (entry.dwOfs >= format.dwDataSize) return DIERR_INVALIDPARAM;
    // The first free object that matches wins, so entries with the same wildcard get successive
    // objects: two entries for any button take the first and then the second button.
    std::size_t found = 0;
    while (found < FObjects.size() && (used[found] || !Matches(entry, FObjects[found]))) ++found;
    if (found == FObjects.size()) {
      // A missing optional object gets no entry, and its place in the record reads as zero because
      // GetDeviceState clears the record first.
      if (entry.dwType & DIDFT_OPTIONAL) continue;
      return DIERR_INVALIDPARAM;
    }
    const DWORD width = FObjects[found].Width();
    // Subtracting is free of overflow, as the offset is already known to be below the size. In a
    // 16-byte record an object of width 4 fits at 12 (16 - 12 = 4) but not at 14, where 2 bytes
    // are left.
    if (format.dwDataSize - entry.dwOfs < width || entry.dwOfs % width) return DIERR_INVALIDPARAM;
    for (DWORD at = entry.dwOfs; at < entry.dwOfs + width; ++at) {
      if (taken[at]) return DIERR_INVALIDPARAM;  // two objects in one place
      taken[at] = true;
    }
    used[found] = true;
    matched.Entries.push_back({found, entry.dwOfs});
  }
  return DI_OK;
}

HRESULT TDirectInputDevice::SetDataFormat(const DIDATAFORMAT* format) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::SetDataFormat")) return r;
  if (!format) return DIERR_INVALIDPARAM;
  if (Acquired()) return DIERR_ACQUIRED;
  TFormat matched;
  // Matched into a local, so a refused format leaves the earlier one in force.
  if (HRESULT r = MatchFormat(*format, matched)) return r;
  FFormat = std::move(matched);
  // With neither flag the axis mode stays as it was.
  if (format->dwFlags & DIDF_ABSAXIS) FRelative = false;
  if (format->dwFlags & DIDF_RELAXIS) FRelative = true;
  return DI_OK;
}

void TDirectInputDevice::AddMotion(const THostMouseMotion& motion) {
  const std::array<LONG, 3> delta{motion.DeltaX, motion.DeltaY, motion.DeltaZ};
  for (std::size_t axis = 0; axis < delta.size(); ++axis) {
    // Two sums are kept: the motion since the last read, for relative mode, and the position since
    // Acquire, for absolute mode. Both wrap around on overflow. The buttons are replaced by the
    // latest state.
    FMouseMotion[axis] = WrapAdd(FMouseMotion[axis], delta[axis]);
    FMousePosition[axis] = WrapAdd(FMousePosition[axis], delta[axis]);
  }
  FMouseButtons = motion.Buttons;
}

LONG TDirectInputDevice::ReadAxis(TDIObject& object) {
  const LONG position = ScaleAxis(FLatched.Axes[object.Source], object);
  if (!FRelative) return position;
  const LONG motion = WrapSub(position, object.Previous);
  // Reading uses up the motion: a second relative read without a Poll between them sees the same
  // snapshot and returns 0.
  object.Previous = position;
  return motion;
}

LONG TDirectInputDevice::ReadObject(TDIObject& object) {
  switch (FDesc.Kind) {
    case TDIDeviceKind::Keyboard:
      // A key is asked for at the moment of the read, not taken from a snapshot. A pressed key or
      // button has the high bit set, 0x80.
      return qk_detail::AsyncKeyDown(object.Source) ? 0x80 : 0;
    case TDIDeviceKind::Mouse:
      if (object.IsButton()) return (FMouseButtons >> object.Source) & 1 ? 0x80 : 0;
      return (FRelative ? FMouseMotion : FMousePosition)[std::size_t(object.Source)];
    case TDIDeviceKind::Joystick:
      break;
  }
  if (object.IsButton()) return FLatched.Buttons[std::size_t(object.Source)] ? 0x80 : 0;
  if (object.IsPov()) {
    const std::int32_t pov = FLatched.Povs[std::size_t(object.Source)];
    // A centred hat reads as all bits set; other values pass through unchanged.
    return pov == kPovCentred ? LONG(0xFFFFFFFF) : pov;
  }
  return ReadAxis(object);
}

HRESULT TDirectInputDevice::GetDeviceState(DWORD size, void* data) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::GetDeviceState")) return r;
  if (!data || (FFormat && size != FFormat->DataSize)) return DIERR_INVALIDPARAM;
  // A device without a data format was never acquired.
  if (HRESULT r = CheckReadable()) return r;
  // This device is itself acquired, so the pump adds the newest motion to it as well before its
  // objects are read.
  if (IsMouse()) PumpMouse();
  auto* bytes = static_cast<BYTE*>(data);
  std::memset(bytes, 0, size);
  for (const TFormatEntry& entry : FFormat->Entries) {
    TDIObject& object = FObjects[entry.Object];
    const LONG value = ReadObject(object);
    if (object.IsButton()) {
      // A button takes one byte in the record; writing the whole LONG would overwrite its
      // neighbours.
      bytes[entry.Offset] = BYTE(value);
    } else {
      std::memcpy(bytes + entry.Offset, &value, sizeof value);
    }
  }
  // Cleared only after all entries are read. Motion on an axis the format leaves out is dropped
  // too, while FMousePosition keeps running.
  FMouseMotion = {};
  return DI_OK;
}

HRESULT TDirectInputDevice::Poll() {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::Poll")) return r;
  if (HRESULT r = CheckReadable()) return r;
  if (FDesc.Kind != TDIDeviceKind::Joystick) return DI_NOEFFECT;  // the keyboard and the mouse report by themselves
  Host().JoystickState(FDesc.Instance, FLatched);  // attached: CheckReadable looked
  return DI_OK;
}

// ---------------------------------------------------------------------------
// What the device is.

HRESULT TDirectInputDevice::GetCapabilities(DIDEVCAPS* caps) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::GetCapabilities")) return r;
  if (!caps || !KnownSize(caps->dwSize, sizeof(DIDEVCAPS), kDIDevCapsDX3Size)) return DIERR_INVALIDPARAM;
  DIDEVCAPS whole{};
  whole.dwSize = caps->dwSize;
  whole.dwFlags = Attached() ? DIDC_ATTACHED : 0;
  if (FDesc.Kind == TDIDeviceKind::Joystick) whole.dwFlags |= DIDC_POLLEDDEVICE | DIDC_POLLEDDATAFORMAT;
  if (FDesc.ForceFeedback()) {
    whole.dwFlags |= DIDC_FORCEFEEDBACK | DIDC_FFATTACK | DIDC_FFFADE | DIDC_POSNEGCOEFFICIENTS |
                     DIDC_POSNEGSATURATION | DIDC_DEADBAND | DIDC_STARTDELAY;
    whole.dwFFSamplePeriod = whole.dwFFMinTimeResolution = 1000;  // the host counts milliseconds
  }
  whole.dwDevType = DeviceType(FDesc.Kind);
  for (const TDIObject& object : FObjects) {
    whole.dwAxes += object.IsAxis();
    whole.dwButtons += object.IsButton();
    whole.dwPOVs += object.IsPov();
  }
  // The whole record is built first and only as many bytes as the caller's size are copied, so a
  // program with the older, shorter record gets its leading fields and nothing is written past its
  // end.
  std::memcpy(caps, &whole, caps->dwSize);
  return DI_OK;
}

HRESULT TDirectInputDevice::EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* context, DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::EnumObjects")) return r;
  if (!callback) return DIERR_INVALIDPARAM;
  for (const TDIObject& object : FObjects) {
    if (!OfKinds(flags, object)) continue;
    // The record lives only for one round of the loop, so a callback that needs it later must copy
    // it. A callback that returns 0 ends the enumeration, which still succeeds.
    DIDEVICEOBJECTINSTANCEA record;
    FillObjectInstance(object, record, sizeof record);
    if (!callback(&record, context)) break;
  }
  return DI_OK;
}

// DIPH_DEVICE with obj 0 succeeds and leaves found null, so callers must check the pointer as well
// as the result.
HRESULT TDirectInputDevice::FindObject(DWORD obj, DWORD how, TDIObject*& found) {
  found = nullptr;
  switch (how) {
    case DIPH_DEVICE:
      return obj == 0 ? DI_OK : DIERR_INVALIDPARAM;
    case DIPH_BYOFFSET:
      if (!FFormat) return DIERR_OBJECTNOTFOUND;
      for (const TFormatEntry& entry : FFormat->Entries) {
        // Only the offset where an object starts finds it, not one inside its bytes.
        if (entry.Offset == obj) {
          found = &FObjects[entry.Object];
          return DI_OK;
        }
      }
      return DIERR_OBJECTNOTFOUND;
    case DIPH_BYID:
      for (TDIObject& object : FObjects) {
        if ((DIDFT_GETTYPE(obj) & object.Kind()) && DIDFT_GETINSTANCE(obj) == object.Instance()) {
          found = &object;
          return DI_OK;
        }
      }
      return DIERR_OBJECTNOTFOUND;
    default:
      return DIERR_INVALIDPARAM;
  }
}

HRESULT TDirectInputDevice::GetObjectInfo(DIDEVICEOBJECTINSTANCEA* object, DWORD obj, DWORD how) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::GetObjectInfo")) return r;
  if (!object || !KnownSize(object->dwSize, sizeof(DIDEVICEOBJECTINSTANCEA), kDIDeviceObjectInstanceDX3Size))
    return DIERR_INVALIDPARAM;
  TDIObject* found = nullptr;
  if (HRESULT r = FindObject(obj, how, found)) return r;
  if (!found) return DIERR_INVALIDPARAM;  // the device itself is no object
  FillObjectInstance(*found, *object, object->dwSize);
  return DI_OK;
}

HRESULT TDirectInputDevice::GetDeviceInfo(DIDEVICEINSTANCEA* instance) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::GetDeviceInfo")) return r;
  if (!instance || !KnownSize(instance->dwSize, sizeof(DIDEVICEINSTANCEA), kDIDeviceInstanceDX3Size))
    return DIERR_INVALIDPARAM;
  FillDeviceInstance(FDesc, *instance, instance->dwSize);
  return DI_OK;
}

// ---------------------------------------------------------------------------
// What the library does not call: no buffered data, events, panels or
// escapes.

HRESULT TDirectInputDevice::GetDeviceData(DWORD, DIDEVICEOBJECTDATA*, DWORD*, DWORD) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::GetDeviceData")) return r;
  // No path returns data: the buffer size only decides which error the program gets.
  return FBufferSize ? DIERR_UNSUPPORTED : DIERR_NOTBUFFERED;
}

HRESULT TDirectInputDevice::SetEventNotification(HANDLE) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::SetEventNotification")) return r;
  return DIERR_UNSUPPORTED;
}

HRESULT TDirectInputDevice::RunControlPanel(HWND, DWORD) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::RunControlPanel")) return r;
  return DIERR_UNSUPPORTED;
}

HRESULT TDirectInputDevice::Initialize(HINSTANCE, DWORD, REFGUID) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::Initialize")) return r;
  return DIERR_ALREADYINITIALIZED;
}

HRESULT TDirectInputDevice::Escape(DIEFFESCAPE*) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::Escape")) return r;
  return DIERR_UNSUPPORTED;
}

HRESULT TDirectInputDevice::SendDeviceData(DWORD, const DIDEVICEOBJECTDATA*, DWORD*, DWORD) {
  if (HRESULT r = InjectedFailure("IDirectInputDevice::SendDeviceData")) return r;
  return DIERR_UNSUPPORTED;
}
