// DInput.dll's entry point, the DirectInput object, the devices it lists and
// the test hooks.

#include <cstring>
#include <type_traits>

#include "platform/directx/dinput/DInputObjects.h"
#include "platform/directx/dinput/DInputTestHooks.h"
#include "platform/win32/Modules.h"

namespace {

// The driver a force-feedback stick names: the host's haptics.
constexpr GUID kForceFeedbackDriver{0x5A1C3E90, 0x2B7D, 0x4F08, {0x9E, 0x61, 0x3C, 0x0A, 0xD4, 0x72, 0x18, 0xB5}};

// The HID usage (page 1, the generic desktop) of each kind.
WORD UsageOf(TDIDeviceKind kind) {
  // The joystick case breaks out to the shared return below, so the switch needs no default and a
  // compiler can still warn when a new kind is left out.
  switch (kind) {
    case TDIDeviceKind::Keyboard: return 6;
    case TDIDeviceKind::Mouse: return 2;
    case TDIDeviceKind::Joystick: break;
  }
  return 5;  // a game pad
}

// Copies at most 259 characters and writes no terminator for a longer name. The target must
// therefore be zeroed beforehand, as FillDeviceInstance does with its full record.
void CopyName(char (&to)[260], const std::string& name) { std::strncpy(to, name.c_str(), sizeof to - 1); }

}  // namespace

// Packs the subtype above the type: a keyboard gives 0x0403, a mouse 0x0202 and a joystick 0x0404.
// EnumDevices masks with 0xFF to get the type back.
DWORD DeviceType(TDIDeviceKind kind) noexcept {
  switch (kind) {
    case TDIDeviceKind::Keyboard: return DIDEVTYPE_KEYBOARD | (DIDEVTYPEKEYBOARD_PCENH << 8);
    case TDIDeviceKind::Mouse: return DIDEVTYPE_MOUSE | (DIDEVTYPEMOUSE_TRADITIONAL << 8);
    case TDIDeviceKind::Joystick: break;
  }
  return DIDEVTYPE_JOYSTICK | (DIDEVTYPEJOYSTICK_GAMEPAD << 8);
}

// Builds a new list on each call, the two system devices first and then whatever the host reports
// at that moment, so two calls can differ when a stick comes or goes.
std::vector<TDIDeviceDesc> AttachedDevices() {
  std::vector<TDIDeviceDesc> devices = {
      {TDIDeviceKind::Keyboard, GUID_SysKeyboard, GUID_SysKeyboard, "Keyboard", {}},
      {TDIDeviceKind::Mouse, GUID_SysMouse, GUID_SysMouse, "Mouse", {}},
  };
  for (const THostJoystickInfo& stick : Host().Joysticks()) {
    devices.push_back({TDIDeviceKind::Joystick, stick.Instance, stick.Product, stick.Name, stick});
  }
  return devices;
}

// Returns a copy because the list it searches is a temporary that ends with the loop.
std::optional<TDIDeviceDesc> FindAttachedDevice(const GUID& instance) {
  for (const TDIDeviceDesc& desc : AttachedDevices()) {
    if (desc.Instance == instance) return desc;
  }
  return std::nullopt;
}

// The caller's size must not exceed the full record, as it is also the number of bytes copied. The
// record is built whole and then cut, so a caller passing kDIDeviceInstanceDX3Size gets no byte
// written past the product name.
void FillDeviceInstance(const TDIDeviceDesc& desc, DIDEVICEINSTANCEA& out, DWORD size) {
  DIDEVICEINSTANCEA full{};
  full.dwSize = size;
  full.guidInstance = desc.Instance;
  full.guidProduct = desc.Product;
  full.dwDevType = DeviceType(desc.Kind);
  CopyName(full.tszInstanceName, desc.Name);
  CopyName(full.tszProductName, desc.Name);
  if (desc.ForceFeedback()) full.guidFFDriver = kForceFeedbackDriver;
  full.wUsagePage = 1;
  full.wUsage = UsageOf(desc.Kind);
  std::memcpy(&out, &full, size);
}

// Versions from the first to the one this library is; 0 names none.
HRESULT CheckVersion(DWORD version) noexcept {
  if (version == 0) return DIERR_NOTINITIALIZED;
  if (version > DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  return DI_OK;
}

// IDirectInput2A extends IDirectInputA, so one pointer answers for both identifiers.
TDirectInput::TDirectInput() : TComObject("IDirectInput", {IID_IDirectInput2A}) {
  AddInterface(IID_IDirectInputA, static_cast<IDirectInput2A*>(this));
}

HRESULT TDirectInput::CreateDevice(REFGUID instance, IDirectInputDeviceA** device, IUnknown* outer) {
  if (!device) return DIERR_INVALIDPARAM;
  *device = nullptr;
  // Any nonzero code from the hook is returned at once. It comes after the output is cleared, so
  // an injected failure also leaves the caller with null.
  if (HRESULT r = InjectedFailure("IDirectInput::CreateDevice")) return r;
  if (outer) return DIERR_NOAGGREGATION;
  std::optional<TDIDeviceDesc> desc = FindAttachedDevice(instance);
  if (!desc) return DIERR_DEVICENOTREG;
  *device = new TDirectInputDevice(*this, *desc);
  return DI_OK;
}

HRESULT TDirectInput::EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA callback, void* context, DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirectInput::EnumDevices")) return r;
  // The type filter is a bare type from 0 to 4, without a subtype; 0 lists every kind, and 1 is
  // accepted but matches no device here.
  if (!callback || devType > DIDEVTYPE_JOYSTICK) return DIERR_INVALIDPARAM;
  // DIEDFL_ATTACHEDONLY is accepted but changes nothing, since the list holds attached devices and
  // no others.
  if (flags & ~(DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK)) return DIERR_INVALIDPARAM;
  for (const TDIDeviceDesc& desc : AttachedDevices()) {
    if (devType != 0 && (DeviceType(desc.Kind) & 0xFF) != devType) continue;
    if ((flags & DIEDFL_FORCEFEEDBACK) && !desc.ForceFeedback()) continue;
    DIDEVICEINSTANCEA instance;
    FillDeviceInstance(desc, instance, sizeof instance);
    if (!callback(&instance, context)) break;
  }
  return DI_OK;
}

// Both answers are success codes, so a caller must compare with DI_OK; a test for failure would
// take an absent device as present.
HRESULT TDirectInput::GetDeviceStatus(REFGUID instance) {
  if (HRESULT r = InjectedFailure("IDirectInput::GetDeviceStatus")) return r;
  return FindAttachedDevice(instance) ? DI_OK : DI_NOTATTACHED;
}

HRESULT TDirectInput::RunControlPanel(HWND, DWORD) {
  if (HRESULT r = InjectedFailure("IDirectInput::RunControlPanel")) return r;
  return DIERR_UNSUPPORTED;
}

HRESULT TDirectInput::Initialize(HINSTANCE, DWORD version) {
  if (HRESULT r = InjectedFailure("IDirectInput::Initialize")) return r;
  return CheckVersion(version);
}

// An attached joystick by its name; the class is not looked at.
HRESULT TDirectInput::FindDevice(REFGUID, const char* name, GUID* instance) {
  if (HRESULT r = InjectedFailure("IDirectInput::FindDevice")) return r;
  if (!name || !instance) return DIERR_INVALIDPARAM;
  for (const THostJoystickInfo& stick : Host().Joysticks()) {
    // The first stick with exactly this name wins when two share it. On failure the caller's GUID
    // is left as it was.
    if (stick.Name == name) {
      *instance = stick.Instance;
      return DI_OK;
    }
  }
  return DIERR_DEVICENOTREG;
}

extern "C" {

// The loader keeps the library while any object it made lives.
QK_DLL_EXPORT HRESULT DllCanUnloadNow() { return ComModuleCanUnloadNow(); }

QK_DLL_EXPORT HRESULT DirectInputCreateA(HINSTANCE, DWORD version, IDirectInputA** out, IUnknown* outer) {
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (HRESULT r = InjectedFailure("DirectInputCreateA")) return r;
  if (outer) return DIERR_NOAGGREGATION;
  // The version is checked before the object is made, so a refused version leaves nothing to
  // release.
  if (HRESULT r = CheckVersion(version)) return r;
  *out = new TDirectInput;
  return DI_OK;
}

QK_DLL_EXPORT void QkDInputTestLoseInput() {
  for (TDirectInputDevice* device : AllDevices()) device->Lose();
}

}  // extern "C"

// A program that looks the export up by name casts it to this alias with no check by the compiler,
// so a changed signature has to fail here instead.
static_assert(std::is_same_v<decltype(&DirectInputCreateA), TDirectInputCreateA>);
static_assert(std::is_same_v<decltype(&QkDInputTestLoseInput), TQkDInputTestLoseInput>);
