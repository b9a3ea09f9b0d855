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
//
// A force-feedback stick's device makes effects, which play through the
// host's haptics. An effect keeps a reference to its device, so the device
// lives while its effects do. The effect keeps its parameters itself and
// is downloaded (uploaded to the host) only while its device is acquired
// exclusively; letting the device go, or losing it, stops and unloads
// every effect, which keeps its parameters and downloads again when next
// started.
// Everything here belongs to the main thread, as the host's input does.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/directx/com/ComObject.h"
#include "platform/directx/dinput/DInput.h"
#include "platform/host/Host.h"
#include "platform/win32/Synch.h"  // INFINITE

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

class TDirectInputEffect;

// An effect kind a force-feedback stick plays.
struct TDIEffectKind {
  const GUID* Guid;
  THostHapticKind Host;
  DWORD Type;  // DIEFT_CONSTANTFORCE, DIEFT_PERIODIC or DIEFT_CONDITION
  const char* Name;

  // The size of its type-specific record (one axis's for a condition).
  DWORD ParamsSize() const noexcept;
};
const TDIEffectKind* FindEffectKind(const GUID& guid);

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
  // The window whose activation the device follows; nil for a background level.
  HWND ForegroundWindow() const noexcept { return FLevel & DISCL_FOREGROUND ? FWindow : nullptr; }

  // For the device's effects.
  const GUID& Instance() const noexcept { return FDesc.Instance; }
  // DI_OK while acquired exclusively; else why not, a lost acquisition once.
  HRESULT CheckEffectAccess();
  bool HeldExclusively() { return Exclusive() && Acquired(); }
  // The host axis (THostAxis) of the actuator that `axis` names, by its id
  // (DIPH_BYID) or its offset in the data format (DIPH_BYOFFSET), and back.
  HRESULT FindActuator(DWORD axis, DWORD how, int& hostAxis);
  HRESULT NameActuator(int hostAxis, DWORD how, DWORD& axis);
  void AddEffect(TDirectInputEffect* effect) { FEffects.push_back(effect); }
  void RemoveEffect(TDirectInputEffect* effect);
  // Stops every effect of the device but `except`.
  void StopEffects(const TDirectInputEffect* except = nullptr);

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
  // Lets the host's mouse go if this device held it, and its effects and
  // force-feedback settings.
  void LetGo(TAcquisition next);
  // The stick's gain (none while the actuators are off) and centring to the host.
  void ApplyHaptics();
  void ReleaseHaptics();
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
  std::vector<TDirectInputEffect*> FEffects;  // in creation order
  bool FPaused = false, FActuatorsOff = false;
};

class TDirectInputEffect : public TComObject<IDirectInputEffect> {
public:
  TDirectInputEffect(TDirectInputDevice& device, const TDIEffectKind& kind);

  HRESULT Initialize(HINSTANCE instance, DWORD version, REFGUID kind) override;
  HRESULT GetEffectGuid(GUID* kind) override;
  HRESULT GetParameters(DIEFFECT* effect, DWORD flags) override;
  HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) override;
  HRESULT Start(DWORD iterations, DWORD flags) override;
  HRESULT Stop() override;
  HRESULT GetEffectStatus(DWORD* status) override;
  HRESULT Download() override;
  HRESULT Unload() override;
  HRESULT Escape(DIEFFESCAPE* escape) override;

  // SetParameters without its failure injection, for CreateEffect.
  HRESULT Apply(const DIEFFECT* effect, DWORD flags);
  // Stops it on the host and frees it there; its parameters stay.
  void UnloadFromHost();
  void StopOnHost();
  bool Downloaded() const noexcept { return FHaptic != 0; }
  bool Playing();

protected:
  ~TDirectInputEffect() override;

private:
  // Every parameter as the program set it, the pointed-to records copied.
  struct TParams {
    DWORD Duration = INFINITE, SamplePeriod = 0, Gain = 10000;
    DWORD TriggerButton = DIEB_NOTRIGGER, TriggerRepeatInterval = 0, StartDelay = 0;
    std::vector<int> Axes;         // host axes, in the program's order
    std::vector<LONG> Direction;   // one an axis; empty: along the first axis
    DWORD DirectionSystem = DIEFF_CARTESIAN;
    std::optional<DIENVELOPE> Envelope;
    std::vector<BYTE> TypeSpecific;
  };
  HRESULT Read(const DIEFFECT& effect, DWORD flags, TParams& next);
  HRESULT ReadAxes(const DIEFFECT& effect, TParams& next);
  HRESULT ReadDirection(const DIEFFECT& effect, TParams& next) const;
  HRESULT ReadTypeSpecific(const DIEFFECT& effect, TParams& next) const;
  // `room`: the axes and directions the record holds.
  HRESULT WriteAxes(DIEFFECT& effect, DWORD room);
  HRESULT WriteDirection(DIEFFECT& effect, DWORD room) const;
  HRESULT WriteTypeSpecific(DIEFFECT& effect) const;
  // Axes and a type-specific record that fits them.
  bool Complete() const;
  THostHapticEffect HostEffect() const;
  // Uploads it unless the host has it as it is.
  HRESULT Upload();
  HRESULT StartNow(DWORD iterations, DWORD flags);

  TDirectInputDevice* FDevice;  // counted: it lives while its effects do
  const TDIEffectKind& FKind;
  TParams FParams;
  THostHaptic FHaptic = 0;  // on the host, while downloaded
  bool FChanged = false;    // set since it was uploaded
};

// Every device of the library.
std::vector<TDirectInputDevice*>& AllDevices();

// Foreground devices lose their acquisition as their window is deactivated:
// one watch per device that names the window.
void WatchWindow(HWND window);
void UnwatchWindow(HWND window);
