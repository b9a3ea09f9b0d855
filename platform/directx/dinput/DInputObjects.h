#pragma once
// The stand-in's objects: the DirectInput object and its devices.
//
// Three kinds of device: the system keyboard reads the window system's
// asynchronous key state (as far as the message queue has taken the host's
// key events), the system mouse the host's mouse motion, which one pump
// hands to every acquired mouse device so that each sees all of it, and each
// of the host's joysticks its state, latched by Acquire and Poll. A device
// has objects (keys, axes, hats, buttons) at offsets in its native layout; a
// program's data format picks objects and places them in its own layout.
//
// Acquisition is checked at each call: a foreground device whose window is
// no longer the foreground window, or a joystick that was detached, has lost
// it; so has every device when another program takes the devices (the test
// hook). A joystick's device object, once it found its stick detached, never
// acquires again (DIERR_INPUTLOST), even when an equal stick comes back under
// the same instance: the program makes a new device object for that one.
// Everything here belongs to the main thread, as the host's input does.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/directx/com/ComObject.h"
#include "platform/directx/dinput/DInput.h"
#include "platform/host/Host.h"

enum class TDIDeviceKind { Keyboard, Mouse, Joystick };

// A device as EnumDevices lists it.
struct TDIDeviceDesc {
  TDIDeviceKind Kind;
  GUID Instance, Product;
  std::string Name;
  THostJoystickInfo Stick;  // a joystick's host description

  bool ForceFeedback() const noexcept { return Kind == TDIDeviceKind::Joystick && Stick.ForceFeedback; }
};

// The keyboard, the mouse, then the joysticks in the host's attach order.
std::vector<TDIDeviceDesc> AttachedDevices();
std::optional<TDIDeviceDesc> FindAttachedDevice(const GUID& instance);
// dwDevType: the type and its subtype.
DWORD DeviceType(TDIDeviceKind kind) noexcept;
// The first `size` bytes of the device's DIDEVICEINSTANCEA (dwSize = size).
void FillDeviceInstance(const TDIDeviceDesc& desc, DIDEVICEINSTANCEA& out, DWORD size);

// One object of a device.
struct TDIObject {
  GUID Type;        // GUID_XAxis, GUID_Key, ...
  DWORD Offset;     // in the device's native layout
  DWORD TypeBits;   // dwType: the kind, the instance and the force-feedback flags
  DWORD Flags;      // DIDOI_
  std::string Name;
  int Source;       // what it reads: a key's virtual key, the host axis, hat or button, the mouse axis or button
  // The properties of absolute axes.
  LONG Min = 0, Max = 65535;
  DWORD DeadZone = 0, Saturation = 10000;
  LONG Previous = 0;  // the value last reported, for an absolute axis read as relative

  DWORD Kind() const noexcept { return DIDFT_GETTYPE(TypeBits); }
  DWORD Instance() const noexcept { return DIDFT_GETINSTANCE(TypeBits); }
  bool IsAxis() const noexcept { return Kind() & DIDFT_AXIS; }
  bool IsAbsoluteAxis() const noexcept { return Kind() & DIDFT_ABSAXIS; }
  bool IsPov() const noexcept { return Kind() & DIDFT_POV; }
  bool IsButton() const noexcept { return Kind() & DIDFT_BUTTON; }
  // The bytes it takes in a data format: axes and hats four, buttons one.
  DWORD Width() const noexcept { return IsButton() ? 1 : 4; }
};

// The objects of each kind of device, in their native layout.
std::vector<TDIObject> KeyboardObjects();
std::vector<TDIObject> MouseObjects();
std::vector<TDIObject> JoystickObjects(const THostJoystickInfo& stick);
std::vector<TDIObject> ObjectsOf(const TDIDeviceDesc& desc);
// The first `size` bytes of the object's DIDEVICEOBJECTINSTANCEA.
void FillObjectInstance(const TDIObject& object, DIDEVICEOBJECTINSTANCEA& out, DWORD size);
// A host axis position (-32768..32767) in the axis's range: the centre inside
// the dead zone, an end past the saturation, and linear in between; both are
// ten-thousandths of the way from the centre to either end.
LONG ScaleAxis(std::int32_t position, const TDIObject& axis);

class TDirectInput : public TComObject<IDirectInput2A> {
public:
  TDirectInput();

  HRESULT CreateDevice(REFGUID instance, IDirectInputDeviceA** device, IUnknown* outer) override;
  HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA callback, void* context, DWORD flags) override;
  HRESULT GetDeviceStatus(REFGUID instance) override;
  HRESULT RunControlPanel(HWND owner, DWORD flags) override;
  HRESULT Initialize(HINSTANCE instance, DWORD version) override;
  HRESULT FindDevice(REFGUID deviceClass, const char* name, GUID* instance) override;

protected:
  ~TDirectInput() override = default;
};

// The interface versions the entry point serves: DI_OK, or why not.
HRESULT CheckVersion(DWORD version) noexcept;

class TDirectInputDevice : public TComObject<IDirectInputDevice2A> {
public:
  TDirectInputDevice(TDirectInput& owner, const TDIDeviceDesc& desc);

  HRESULT GetCapabilities(DIDEVCAPS* caps) override;
  HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* context, DWORD flags) override;
  HRESULT GetProperty(const GUID* property, DIPROPHEADER* header) override;
  HRESULT SetProperty(const GUID* property, const DIPROPHEADER* header) override;
  HRESULT Acquire() override;
  HRESULT Unacquire() override;
  HRESULT GetDeviceState(DWORD size, void* data) override;
  HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) override;
  HRESULT SetDataFormat(const DIDATAFORMAT* format) override;
  HRESULT SetEventNotification(HANDLE event) override;
  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
  HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCEA* object, DWORD obj, DWORD how) override;
  HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance) override;
  HRESULT RunControlPanel(HWND owner, DWORD flags) override;
  HRESULT Initialize(HINSTANCE instance, DWORD version, REFGUID guid) override;

  HRESULT CreateEffect(REFGUID kind, const DIEFFECT* effect, IDirectInputEffect** out, IUnknown* outer) override;
  HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACKA callback, void* context, DWORD effectType) override;
  HRESULT GetEffectInfo(DIEFFECTINFOA* info, REFGUID kind) override;
  HRESULT GetForceFeedbackState(DWORD* state) override;
  HRESULT SendForceFeedbackCommand(DWORD command) override;
  HRESULT EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK callback, void* context,
                                   DWORD flags) override;
  HRESULT Escape(DIEFFESCAPE* escape) override;
  HRESULT Poll() override;
  HRESULT SendDeviceData(DWORD objectSize, const DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) override;

  // Loses the acquisition, as another program taking the device does.
  void Lose();
  // Adds the mouse's motion to an acquired mouse device's own.
  void AddMotion(const THostMouseMotion& motion);
  bool IsMouse() const noexcept { return FDesc.Kind == TDIDeviceKind::Mouse; }
  // Acquired now (a lost acquisition is noticed first).
  bool Acquired();

protected:
  ~TDirectInputDevice() override;

private:
  struct TFormatEntry {
    std::size_t Object;  // in FObjects
    DWORD Offset;        // in the program's layout
  };
  struct TFormat {
    DWORD DataSize;
    std::vector<TFormatEntry> Entries;
  };
  enum class TAcquisition { None, Held, Lost };

  void CheckLoss();
  // Lets the host's mouse go if this device held it.
  void LetGo(TAcquisition next);
  // DI_OK while acquired; a lost acquisition is reported once, then
  // DIERR_NOTACQUIRED.
  HRESULT CheckReadable();
  bool Attached();
  bool Exclusive() const noexcept { return FLevel & DISCL_EXCLUSIVE; }
  bool HoldsHostMouse() const noexcept;
  bool OtherHoldsExclusively();
  HRESULT MatchFormat(const DIDATAFORMAT& format, TFormat& matched) const;
  // The object that (obj, how) names; nil for DIPH_DEVICE.
  HRESULT FindObject(DWORD obj, DWORD how, TDIObject*& found);
  // An object's value now, in the device's axis mode; buttons 0x80 or 0.
  LONG ReadObject(TDIObject& object);
  LONG ReadAxis(TDIObject& object);
  void StartReading(std::uint32_t mouseButtons);
  HRESULT ForceFeedbackOnly() const noexcept { return FDesc.ForceFeedback() ? DI_OK : DIERR_UNSUPPORTED; }
  // Properties: a known property in a record of its size, and the object
  // its header names (nil: the device).
  HRESULT FindProperty(const GUID* property, const DIPROPHEADER* header, bool& deviceOnly, TDIObject*& object);
  HRESULT SetDeviceProperty(std::uintptr_t property, const DIPROPHEADER& header);
  HRESULT SetAxisProperty(std::uintptr_t property, const DIPROPHEADER& header, TDIObject* object);
  HRESULT GetDeviceProperty(std::uintptr_t property, DIPROPHEADER& header);
  HRESULT GetAxisProperty(std::uintptr_t property, DIPROPHEADER& header, TDIObject* object);

  TDirectInput* FOwner;  // counted: it lives while its devices do
  TDIDeviceDesc FDesc;
  std::vector<TDIObject> FObjects;
  std::optional<TFormat> FFormat;
  HWND FWindow = nullptr;
  DWORD FLevel = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
  TAcquisition FAcquisition = TAcquisition::None;
  bool FRelative;  // the axis mode: relative reports motion, absolute position
  DWORD FBufferSize = 0;
  DWORD FGain = 10000;
  bool FAutoCenter = true;
  bool FUnplugged = false;  // the stick was found detached
  THostJoystickState FLatched;
  std::array<LONG, 3> FMouseMotion{}, FMousePosition{};  // X, Y, wheel
  std::uint32_t FMouseButtons = 0;
};

// Every device of the library.
std::vector<TDirectInputDevice*>& AllDevices();
