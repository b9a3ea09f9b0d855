// The devices' objects in their native layouts, the keyboard's scan codes
// and the scaling of joystick axes.

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/directx/dinput/DInputObjects.h"
#include "platform/win32/WinUser.h"

namespace {

// A key of the keyboard: its scan code, the virtual key the window system
// keeps its state under, and its name.
struct TKey {
  BYTE ScanCode;
  int VirtualKey;
  const char* Name;
};

// The keys the window system reports, in scan-code order. Enter on the
// keypad reaches the window system as Enter, so it has no key of its own.
constexpr TKey kKeys[] = {
    {DIK_ESCAPE, VK_ESCAPE, "Esc"},
    {0x02, '1', "1"}, {0x03, '2', "2"}, {0x04, '3', "3"}, {0x05, '4', "4"}, {0x06, '5', "5"},
    {0x07, '6', "6"}, {0x08, '7', "7"}, {0x09, '8', "8"}, {0x0A, '9', "9"}, {DIK_0, '0', "0"},
    {DIK_MINUS, VK_OEM_MINUS, "-"}, {DIK_EQUALS, VK_OEM_PLUS, "="},
    {DIK_BACK, VK_BACK, "Backspace"}, {DIK_TAB, VK_TAB, "Tab"},
    {DIK_Q, 'Q', "Q"}, {DIK_W, 'W', "W"}, {DIK_E, 'E', "E"}, {DIK_R, 'R', "R"}, {DIK_T, 'T', "T"},
    {DIK_Y, 'Y', "Y"}, {DIK_U, 'U', "U"}, {DIK_I, 'I', "I"}, {DIK_O, 'O', "O"}, {DIK_P, 'P', "P"},
    {DIK_LBRACKET, VK_OEM_4, "["}, {DIK_RBRACKET, VK_OEM_6, "]"},
    {DIK_RETURN, VK_RETURN, "Enter"}, {DIK_LCONTROL, VK_LCONTROL, "Left Ctrl"},
    {DIK_A, 'A', "A"}, {DIK_S, 'S', "S"}, {DIK_D, 'D', "D"}, {DIK_F, 'F', "F"}, {DIK_G, 'G', "G"},
    {DIK_H, 'H', "H"}, {DIK_J, 'J', "J"}, {DIK_K, 'K', "K"}, {DIK_L, 'L', "L"},
    {DIK_SEMICOLON, VK_OEM_1, ";"}, {DIK_APOSTROPHE, VK_OEM_7, "'"}, {DIK_GRAVE, VK_OEM_3, "`"},
    {DIK_LSHIFT, VK_LSHIFT, "Left Shift"}, {DIK_BACKSLASH, VK_OEM_5, "\\"},
    {DIK_Z, 'Z', "Z"}, {DIK_X, 'X', "X"}, {DIK_C, 'C', "C"}, {DIK_V, 'V', "V"}, {DIK_B, 'B', "B"},
    {DIK_N, 'N', "N"}, {DIK_M, 'M', "M"},
    {DIK_COMMA, VK_OEM_COMMA, ","}, {DIK_PERIOD, VK_OEM_PERIOD, "."}, {DIK_SLASH, VK_OEM_2, "/"},
    {DIK_RSHIFT, VK_RSHIFT, "Right Shift"}, {DIK_MULTIPLY, VK_MULTIPLY, "Num *"},
    {DIK_LMENU, VK_LMENU, "Left Alt"}, {DIK_SPACE, VK_SPACE, "Space"}, {DIK_CAPITAL, VK_CAPITAL, "Caps Lock"},
    {DIK_F1, VK_F1, "F1"}, {0x3C, VK_F2, "F2"}, {0x3D, VK_F3, "F3"}, {0x3E, VK_F4, "F4"}, {0x3F, VK_F5, "F5"},
    {0x40, VK_F6, "F6"}, {0x41, VK_F7, "F7"}, {0x42, VK_F8, "F8"}, {0x43, VK_F9, "F9"}, {DIK_F10, VK_F10, "F10"},
    {DIK_NUMLOCK, VK_NUMLOCK, "Num Lock"}, {DIK_SCROLL, VK_SCROLL, "Scroll Lock"},
    {DIK_NUMPAD7, VK_NUMPAD7, "Num 7"}, {DIK_NUMPAD8, VK_NUMPAD8, "Num 8"}, {DIK_NUMPAD9, VK_NUMPAD9, "Num 9"},
    {DIK_SUBTRACT, VK_SUBTRACT, "Num -"},
    {DIK_NUMPAD4, VK_NUMPAD4, "Num 4"}, {DIK_NUMPAD5, VK_NUMPAD5, "Num 5"}, {DIK_NUMPAD6, VK_NUMPAD6, "Num 6"},
    {DIK_ADD, VK_ADD, "Num +"},
    {DIK_NUMPAD1, VK_NUMPAD1, "Num 1"}, {DIK_NUMPAD2, VK_NUMPAD2, "Num 2"}, {DIK_NUMPAD3, VK_NUMPAD3, "Num 3"},
    {DIK_NUMPAD0, VK_NUMPAD0, "Num 0"}, {DIK_DECIMAL, VK_DECIMAL, "Num ."},
    {DIK_OEM_102, VK_OEM_102, "<>"}, {DIK_F11, VK_F11, "F11"}, {DIK_F12, VK_F12, "F12"},
    {DIK_RCONTROL, VK_RCONTROL, "Right Ctrl"}, {DIK_DIVIDE, VK_DIVIDE, "Num /"},
    {DIK_SYSRQ, VK_SNAPSHOT, "Print Screen"}, {DIK_RMENU, VK_RMENU, "Right Alt"}, {DIK_PAUSE, VK_PAUSE, "Pause"},
    {DIK_HOME, VK_HOME, "Home"}, {DIK_UP, VK_UP, "Up"}, {DIK_PRIOR, VK_PRIOR, "Page Up"},
    {DIK_LEFT, VK_LEFT, "Left"}, {DIK_RIGHT, VK_RIGHT, "Right"}, {DIK_END, VK_END, "End"},
    {DIK_DOWN, VK_DOWN, "Down"}, {DIK_NEXT, VK_NEXT, "Page Down"},
    {DIK_INSERT, VK_INSERT, "Insert"}, {DIK_DELETE, VK_DELETE, "Delete"},
    {DIK_LWIN, VK_LWIN, "Left Windows"}, {DIK_RWIN, VK_RWIN, "Right Windows"}, {DIK_APPS, VK_APPS, "Application"},
};

// The joystick's axes in THostAxis order: their type, native offset and name.
struct TAxis {
  const GUID* Type;
  DWORD Offset;
  const char* Name;
};
constexpr TAxis kAxes[kHostAxes] = {
    {&GUID_XAxis, DIJOFS_X, "X Axis"},       {&GUID_YAxis, DIJOFS_Y, "Y Axis"},
    {&GUID_ZAxis, DIJOFS_Z, "Z Axis"},       {&GUID_RxAxis, DIJOFS_RX, "X Rotation"},
    {&GUID_RyAxis, DIJOFS_RY, "Y Rotation"}, {&GUID_RzAxis, DIJOFS_RZ, "Z Rotation"},
    {&GUID_Slider, DIJOFS_SLIDER(0), "Slider"}, {&GUID_Slider, DIJOFS_SLIDER(1), "Slider"},
};

TDIObject MakeObject(const GUID& type, DWORD offset, DWORD kind, DWORD instance, std::string name, int source) {
  return {type, offset, kind | DIDFT_MAKEINSTANCE(instance), 0, std::move(name), source};
}

// (a * b + c / 2) / c for a, b >= 0 and c > 0, in 64 bits.
std::int64_t ScaledRounded(std::int64_t a, std::int64_t b, std::int64_t c) { return (a * b + c / 2) / c; }

}  // namespace

std::vector<TDIObject> KeyboardObjects() {
  std::vector<TDIObject> objects;
  for (const TKey& key : kKeys) {
    objects.push_back(MakeObject(GUID_Key, key.ScanCode, DIDFT_PSHBUTTON, key.ScanCode, key.Name, key.VirtualKey));
  }
  return objects;
}

// X and Y, the wheel, and the buttons a DIMOUSESTATE holds: left, right,
// middle and the first side button.
std::vector<TDIObject> MouseObjects() {
  std::vector<TDIObject> objects = {
      MakeObject(GUID_XAxis, DIMOFS_X, DIDFT_RELAXIS, 0, "X Axis", 0),
      MakeObject(GUID_YAxis, DIMOFS_Y, DIDFT_RELAXIS, 1, "Y Axis", 1),
      MakeObject(GUID_ZAxis, DIMOFS_Z, DIDFT_RELAXIS, 2, "Wheel", 2),
  };
  for (DWORD button = 0; button < 4; ++button) {
    objects.push_back(MakeObject(GUID_Button, DIMOFS_BUTTON(button), DIDFT_PSHBUTTON, button,
                                 "Button " + std::to_string(button), int(button)));
  }
  return objects;
}

// The host's axes present, numbered in order, then its hats and buttons; a
// force-feedback stick drives X and Y.
std::vector<TDIObject> JoystickObjects(const THostJoystickInfo& stick) {
  std::vector<TDIObject> objects;
  DWORD axes = 0;
  for (int axis = 0; axis < kHostAxes; ++axis) {
    if (!stick.HasAxis(THostAxis(axis))) continue;
    TDIObject object = MakeObject(*kAxes[axis].Type, kAxes[axis].Offset, DIDFT_ABSAXIS, axes++, kAxes[axis].Name, axis);
    object.Flags = DIDOI_POLLED;
    if (stick.ForceFeedback && (THostAxis(axis) == THostAxis::X || THostAxis(axis) == THostAxis::Y)) {
      object.TypeBits |= DIDFT_FFACTUATOR;
      object.Flags |= DIDOI_FFACTUATOR;
    }
    objects.push_back(object);
  }
  for (int pov = 0; pov < stick.Povs; ++pov) {
    objects.push_back(
        MakeObject(GUID_POV, DIJOFS_POV(DWORD(pov)), DIDFT_POV, DWORD(pov), "POV " + std::to_string(pov), pov));
    objects.back().Flags = DIDOI_POLLED;
  }
  for (int button = 0; button < stick.Buttons; ++button) {
    objects.push_back(MakeObject(GUID_Button, DIJOFS_BUTTON(DWORD(button)), DIDFT_PSHBUTTON, DWORD(button),
                                 "Button " + std::to_string(button), button));
    objects.back().Flags = DIDOI_POLLED;
  }
  return objects;
}

std::vector<TDIObject> ObjectsOf(const TDIDeviceDesc& desc) {
  switch (desc.Kind) {
    case TDIDeviceKind::Keyboard: return KeyboardObjects();
    case TDIDeviceKind::Mouse: return MouseObjects();
    case TDIDeviceKind::Joystick: break;
  }
  return JoystickObjects(desc.Stick);
}

void FillObjectInstance(const TDIObject& object, DIDEVICEOBJECTINSTANCEA& out, DWORD size) {
  DIDEVICEOBJECTINSTANCEA full{};
  full.dwSize = size;
  full.guidType = object.Type;
  full.dwOfs = object.Offset;
  full.dwType = object.TypeBits;
  full.dwFlags = object.Flags;
  std::strncpy(full.tszName, object.Name.c_str(), sizeof full.tszName - 1);
  if (object.Flags & DIDOI_FFACTUATOR) full.dwFFMaxForce = DI_FFNOMINALMAX;
  std::memcpy(&out, &full, size);
}

LONG ScaleAxis(std::int32_t position, const TDIObject& axis) {
  // Distances from the centre in ten-thousandths of the way to the end,
  // times that way's length (32767 up, 32768 down), so that all stay whole.
  const std::int64_t half = position < 0 ? 32768 : 32767;
  const std::int64_t distance = std::abs(std::int64_t(position)) * 10000;
  const std::int64_t dead = std::int64_t(axis.DeadZone) * half, saturated = std::int64_t(axis.Saturation) * half;
  const std::int64_t centre = axis.Min + (std::int64_t(axis.Max) - axis.Min) / 2;
  const std::int64_t end = position < 0 ? axis.Min : axis.Max;
  const std::int64_t reach = std::abs(end - centre);
  std::int64_t offset;
  if (distance <= dead) {
    offset = 0;
  } else if (distance >= saturated) {
    offset = reach;
  } else {
    offset = ScaledRounded(reach, distance - dead, saturated - dead);
  }
  return LONG(position < 0 ? centre - offset : centre + offset);
}
