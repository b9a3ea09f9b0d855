/*
 * Gives each test a fresh DirectInput object over a headless host and leaves nothing behind for
 * the next one. A test describes a stick, attaches it, and uses the GUID it gets back to create
 * and acquire a device; it then injects host events, which are pumped through the message queue,
 * and reads the device state back. The library handle and window class are set up per suite, while
 * sticks, windows and the DirectInput object belong to one test and are undone in TearDown.
 * Helpers that return a value use EXPECT, so a failed call is recorded and the test carries on
 * with whatever was returned.
 */
#pragma once
// The DirectInput stand-in's test fixture: DInput.dll loaded as the library
// loads it, sticks attached to the headless host, windows, and the records
// the tests build.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/directx/com/ComPtr.h"
#include "platform/directx/dinput/DInput.h"
#include "platform/directx/dinput/DInputTestHooks.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/win32/Clock.h"
#include "platform/win32/WinUser.h"

namespace dinput_test {

inline constexpr GUID kUnknownGuid{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr TGUID kPad{0x7E57AB00, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr TGUID kWheel{0x7E57AB00, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 9}};
inline constexpr const char* kWindowClass = "DInputTestWindow";

// Sets bit n for the axis whose enumerator is n, so enumerators 0 and 1 give 0x03. An enumerator
// of 8 or more would be lost in the cast to eight bits.
constexpr std::uint8_t AxisBits(std::initializer_list<THostAxis> axes) {
  std::uint8_t bits = 0;
  for (THostAxis axis : axes) bits |= std::uint8_t(1u << int(axis));
  return bits;
}

inline THostJoystickInfo Stick(const TGUID& product, std::string name, std::uint8_t axes, int povs, int buttons,
                        bool forceFeedback = false) {
  THostJoystickInfo info;
  info.Product = product;
  info.Name = std::move(name);
  info.Axes = axes;
  info.Povs = povs;
  info.Buttons = buttons;
  info.ForceFeedback = forceFeedback;
  return info;
}

// X and Y, a hat and two buttons.
inline THostJoystickInfo SmallPad(bool forceFeedback = false) {
  return Stick(kPad, "Pad", AxisBits({THostAxis::X, THostAxis::Y}), 1, 2, forceFeedback);
}

// Copies the record into the vector behind context. Any return but DIENUM_CONTINUE could end the
// enumeration early and shorten the list.
inline BOOL CollectDevice(const DIDEVICEINSTANCEA* device, void* context) {
  static_cast<std::vector<DIDEVICEINSTANCEA>*>(context)->push_back(*device);
  return DIENUM_CONTINUE;
}

inline BOOL CollectObject(const DIDEVICEOBJECTINSTANCEA* object, void* context) {
  static_cast<std::vector<DIDEVICEOBJECTINSTANCEA>*>(context)->push_back(*object);
  return DIENUM_CONTINUE;
}

inline std::vector<DIDEVICEOBJECTINSTANCEA> Objects(IDirectInputDeviceA* device, DWORD flags = DIDFT_ALL) {
  std::vector<DIDEVICEOBJECTINSTANCEA> objects;
  EXPECT_EQ(device->EnumObjects(CollectObject, &objects, flags), DI_OK);
  return objects;
}

// A data format over entries the caller lists.
struct TFormat {
  // Must stay declared before Format: members are initialised in declaration order, and Format
  // takes its count and pointer from the filled vector.
  std::vector<DIOBJECTDATAFORMAT> Entries;
  DIDATAFORMAT Format;

  TFormat(std::vector<DIOBJECTDATAFORMAT> entries, DWORD dataSize, DWORD flags = 0)
      : Entries(std::move(entries)),
        Format{sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), flags, dataSize, DWORD(Entries.size()),
               Entries.data()} {}
  // A copy's Format would still point into the source's Entries. Declaring these also suppresses
  // the implicit moves, so NativeFormat hands its result out through a unique_ptr.
  TFormat(const TFormat&) = delete;
  TFormat& operator=(const TFormat&) = delete;
};

// Every object of the device at its native offset, named by its dwType, as
// a program builds a format from EnumObjects.
inline std::unique_ptr<TFormat> NativeFormat(IDirectInputDeviceA* device, DWORD dataSize) {
  // The null GUID pointer matches any object kind, leaving dwType, which carries the instance
  // number, to pick the exact object. dataSize has to reach past the last object's offset.
  std::vector<DIOBJECTDATAFORMAT> entries;
  for (const DIDEVICEOBJECTINSTANCEA& object : Objects(device)) {
    entries.push_back({nullptr, object.dwOfs, object.dwType, 0});
  }
  return std::make_unique<TFormat>(std::move(entries), dataSize);
}

// A property record: DIPROPRANGE's, or DIPROPDWORD's with the value in lMin.
inline DIPROPRANGE Record(DWORD size, DWORD how, DWORD obj, LONG first = 0, LONG second = 0) {
  DIPROPRANGE record{};
  // The header stores dwObj before dwHow, the reverse of the parameter order.
  record.diph = {size, sizeof(DIPROPHEADER), obj, how};
  // lMin lies where DIPROPDWORD keeps dwData, right after the 16-byte header, so one struct serves
  // both: dwSize is 20 for a DWORD record and 24 for a range.
  record.lMin = first;
  record.lMax = second;
  return record;
}
inline DIPROPRANGE Dword(DWORD how, DWORD obj, DWORD value = 0) {
  return Record(sizeof(DIPROPDWORD), how, obj, LONG(value));
}
inline DIPROPRANGE Range(DWORD how, DWORD obj, LONG min = 0, LONG max = 0) {
  return Record(sizeof(DIPROPRANGE), how, obj, min, max);
}

class DInput : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // A failed load is not reported here; SetUp asserts on the handle before each test.
    Library = LoadLibraryA("DInput.dll");
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);
  }

  void SetUp() override {
    ASSERT_NE(Library, nullptr) << "DInput.dll not found";
    Create = GetProcAddressAs<TDirectInputCreateA>(Library, "DirectInputCreateA");
    ASSERT_NE(Create, nullptr);
    Hooks.emplace(Library);
    ASSERT_TRUE(Hooks->Found());
    UseVirtualClock(1000);
    HeadlessHost().MouseMotion();  // what earlier tests moved
    ASSERT_EQ(Create(nullptr, DIRECTINPUT_VERSION, Input.Put(), nullptr), DI_OK);
  }

  // Runs even when an assertion in SetUp failed, so Input may be empty here.
  void TearDown() override {
    // Input is a member and outlives this function; unless released now, it would be counted among
    // the live objects below.
    Input.Reset();
    for (const TGUID& stick : FSticks) HeadlessHost().DetachJoystick(stick);
    for (HWND window : FWindows) {
      // A test may have destroyed the window itself, or it may have gone with its parent.
      if (IsWindow(window)) DestroyWindow(window);
    }
    // A key left down would show as pressed in the next test.
    for (int key = 1; key < 256; ++key) {
      if (qk_detail::AsyncKeyDown(key)) Inject(THostEvent::KeyUp, key);
    }
    Pump();
    HeadlessHost().SetMouseButtons(0);
    ClearInjectedFailures();
    UseRealClock();
    EXPECT_FALSE(HeadlessHost().MouseHeld()) << "the mouse was not let go";
    // Locals of the test body are gone by now, but members of a derived fixture are not: such a
    // fixture must release its interfaces before calling this.
    EXPECT_EQ(ComLiveObjects(), (std::map<std::string, int>{})) << "objects left alive";
  }

  TGUID Attach(const THostJoystickInfo& info) {
    TGUID instance = HeadlessHost().AttachJoystick(info);
    FSticks.push_back(instance);
    return instance;
  }

  // A null input means the fixture's own object. On failure the result is empty, so callers check
  // it before use.
  TComPtr<IDirectInputDevice2A> Device(const GUID& instance, IDirectInputA* input = nullptr) {
    TComPtr<IDirectInputDeviceA> device;
    EXPECT_EQ((input ? input : Input.Get())->CreateDevice(instance, device.Put(), nullptr), DI_OK);
    TComPtr<IDirectInputDevice2A> device2;
    if (device) {
      EXPECT_EQ(device.Query(IID_IDirectInputDevice2A, device2), S_OK);
    }
    return device2;
  }

  // A device with a data format, acquired at the default level.
  TComPtr<IDirectInputDevice2A> Acquired(const GUID& instance, const DIDATAFORMAT& format) {
    TComPtr<IDirectInputDevice2A> device = Device(instance);
    if (!device) return device;
    // The format comes first: DirectInput refuses to acquire a device without one, and refuses to
    // change it once acquired.
    EXPECT_EQ(device->SetDataFormat(&format), DI_OK);
    EXPECT_EQ(device->Acquire(), DI_OK);
    return device;
  }

  std::vector<DIDEVICEINSTANCEA> Devices(DWORD devType = 0, DWORD flags = 0) {
    std::vector<DIDEVICEINSTANCEA> devices;
    EXPECT_EQ(Input->EnumDevices(devType, CollectDevice, &devices, flags), DI_OK);
    return devices;
  }

  // A shown top-level window without a frame.
  HWND Window(const char* title, DWORD style = WS_POPUP | WS_VISIBLE, HWND parent = nullptr) {
    HWND window =
        CreateWindowExA(0, kWindowClass, title, style, 0, 0, 100, 100, parent, nullptr, nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    FWindows.push_back(window);
    Pump();
    return window;
  }

  // Matches by title, first hit wins, so windows looked up this way need distinct titles of at
  // most 255 characters. Returns 0 if none matches.
  static THostWindow HostOf(HWND window) {
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    for (THostWindow host : HeadlessHost().Windows()) {
      if (HeadlessHost().Window(host)->Info.Title == title) return host;
    }
    return 0;
  }

  // Returns once the queue is empty and never waits for a message.
  static void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  // A host event, taken by the message queue.
  static void Inject(THostEvent::TKind kind, int key, THostWindow window = 0) {
    THostEvent event;
    event.Kind = kind;
    event.Key = std::uint32_t(key);
    event.Window = window;
    HeadlessHost().Inject(event);
    Pump();
  }

  // The device's state in the record its data format fills; what is not
  // written shows as 0xEE.
  template <class TState>
  static TState State(IDirectInputDeviceA* device) {
    TState state;
    // An unwritten LONG, for example, reads as 0xEEEEEEEE, or -286331154. The size of TState must
    // equal the data size of the device's format.
    std::memset(static_cast<void*>(&state), 0xEE, sizeof state);
    EXPECT_EQ(device->GetDeviceState(sizeof state, &state), DI_OK);
    return state;
  }
  static std::array<BYTE, 256> Keyboard(IDirectInputDeviceA* device) { return State<std::array<BYTE, 256>>(device); }
  static DIMOUSESTATE Mouse(IDirectInputDeviceA* device) { return State<DIMOUSESTATE>(device); }
  static DIJOYSTATE2 Joystick(IDirectInputDeviceA* device) { return State<DIJOYSTATE2>(device); }

  // Returns the result instead of expecting success, so tests can check for errors; the state
  // itself is dropped. The buffer has the largest of the three sizes, 272 bytes against 256 and
  // 16.
  static HRESULT Read(IDirectInputDeviceA* device) {
    std::array<BYTE, sizeof(DIJOYSTATE2)> state;
    DIDEVCAPS caps{};
    caps.dwSize = sizeof caps;
    device->GetCapabilities(&caps);
    // The low byte of dwDevType is the device type; the bits above it hold the subtype and flags.
    const DWORD size = (caps.dwDevType & 0xFF) == DIDEVTYPE_KEYBOARD ? 256
                       : (caps.dwDevType & 0xFF) == DIDEVTYPE_MOUSE ? sizeof(DIMOUSESTATE)
                                                                     : sizeof(DIJOYSTATE2);
    return device->GetDeviceState(size, state.data());
  }

  // The object of the device that EnumObjects lists with this type and offset.
  static DWORD TypeAt(IDirectInputDeviceA* device, DWORD offset) {
    for (const DIDEVICEOBJECTINSTANCEA& object : Objects(device)) {
      if (object.dwOfs == offset) return object.dwType;
    }
    ADD_FAILURE() << "no object at " << offset;
    return 0;
  }

  static inline HMODULE Library = nullptr;
  TDirectInputCreateA Create = nullptr;
  // Empty until SetUp, since it is built from the loaded library.
  std::optional<TDInputTestHooks> Hooks;
  TComPtr<IDirectInputA> Input;

private:
  std::vector<TGUID> FSticks;
  std::vector<HWND> FWindows;
};

}  // namespace dinput_test
