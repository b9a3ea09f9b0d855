/*
 * Sets out the binary contract between a program and this DirectInput library: the numbers, record
 * layouts and virtual method order that both sides must agree on. A program gets an IDirectInputA
 * from the entry point, creates a device from an instance GUID, hands it a data format, and then
 * reads state laid out by that format's offsets. Properties, effects and enumerations pass through
 * records that start with their own size, which is how older, shorter forms of a record are told
 * from the full one. Values, field order and method order are therefore fixed; changing one breaks
 * callers without any compile error.
 */
#pragma once
// DirectInput: result codes, identifiers, records, flags, interfaces and the
// standard data formats.
//
// The records keep their native layout: those holding pointers are larger
// than on 32-bit Windows, and every size field is set from sizeof.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/directx/com/Unknwn.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinTypes.h"

// The high byte is the major version. CheckVersion accepts 1 up to this value, so 0x0500 passes
// while 0x0800 gives DIERR_OLDDIRECTINPUTVERSION.
inline constexpr DWORD DIRECTINPUT_VERSION = 0x0700;

inline constexpr HRESULT DI_OK = S_OK;
// This and the next three names share the value S_FALSE, so the meaning depends on which method
// returned it. They count as success, and a plain failure test does not notice them.
inline constexpr HRESULT DI_NOTATTACHED = S_FALSE;
inline constexpr HRESULT DI_BUFFEROVERFLOW = S_FALSE;
inline constexpr HRESULT DI_PROPNOEFFECT = S_FALSE;
inline constexpr HRESULT DI_NOEFFECT = S_FALSE;
// Positive codes from here to DI_TRUNCATED are successes too; code that treats anything but DI_OK
// as an error would reject a call that worked.
inline constexpr HRESULT DI_POLLEDDEVICE = HRESULT(2);
inline constexpr HRESULT DI_DOWNLOADSKIPPED = HRESULT(3);
inline constexpr HRESULT DI_EFFECTRESTARTED = HRESULT(4);
inline constexpr HRESULT DI_TRUNCATED = HRESULT(8);

inline constexpr HRESULT DIERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DIERR_NOINTERFACE = E_NOINTERFACE;
inline constexpr HRESULT DIERR_GENERIC = E_FAIL;
inline constexpr HRESULT DIERR_NOAGGREGATION = CLASS_E_NOAGGREGATION;
inline constexpr HRESULT DIERR_DEVICENOTREG = REGDB_E_CLASSNOTREG;
// The Win32 error goes into the low 16 bits of a failure code with the Win32 facility.
// ERROR_FILE_NOT_FOUND is 2, which gives 0x80070002.
inline constexpr HRESULT DIERR_OBJECTNOTFOUND = HResultFromWin32(ERROR_FILE_NOT_FOUND);
inline constexpr HRESULT DIERR_NOTFOUND = DIERR_OBJECTNOTFOUND;
// DIERR_READONLY and DIERR_HANDLEEXISTS have this same value, so the three cannot be told apart by
// code, nor can they be separate cases of one switch.
inline constexpr HRESULT DIERR_OTHERAPPHASPRIO = E_ACCESSDENIED;
// Kept apart from DIERR_INPUTLOST: this one is ERROR_INVALID_ACCESS, 12, or 0x8007000C, while lost
// input is ERROR_READ_FAULT, 30, or 0x8007001E.
inline constexpr HRESULT DIERR_NOTACQUIRED = HResultFromWin32(ERROR_INVALID_ACCESS);
inline constexpr HRESULT DIERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DIERR_NOTINITIALIZED = HResultFromWin32(ERROR_NOT_READY);
inline constexpr HRESULT DIERR_INPUTLOST = HResultFromWin32(ERROR_READ_FAULT);
inline constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DIERR_BADDRIVERVER = HResultFromWin32(ERROR_BAD_DRIVER_LEVEL);
inline constexpr HRESULT DIERR_ACQUIRED = HResultFromWin32(ERROR_BUSY);
inline constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = HResultFromWin32(ERROR_OLD_WIN_VERSION);
inline constexpr HRESULT DIERR_BETADIRECTINPUTVERSION = HResultFromWin32(ERROR_RMODE_APP);
inline constexpr HRESULT DIERR_ALREADYINITIALIZED = HResultFromWin32(ERROR_ALREADY_INITIALIZED);
inline constexpr HRESULT DIERR_READONLY = E_ACCESSDENIED;
inline constexpr HRESULT DIERR_HANDLEEXISTS = E_ACCESSDENIED;
// From here the codes are DirectInput's own, numbered in sequence from 0x80040200. The cast is
// needed because the literal does not fit a signed 32-bit value.
inline constexpr HRESULT DIERR_INSUFFICIENTPRIVS = HRESULT(0x80040200);
inline constexpr HRESULT DIERR_DEVICEFULL = HRESULT(0x80040201);
inline constexpr HRESULT DIERR_MOREDATA = HRESULT(0x80040202);
inline constexpr HRESULT DIERR_NOTDOWNLOADED = HRESULT(0x80040203);
inline constexpr HRESULT DIERR_HASEFFECTS = HRESULT(0x80040204);
inline constexpr HRESULT DIERR_NOTEXCLUSIVEACQUIRED = HRESULT(0x80040205);
inline constexpr HRESULT DIERR_INCOMPLETEEFFECT = HRESULT(0x80040206);
inline constexpr HRESULT DIERR_NOTBUFFERED = HRESULT(0x80040207);
inline constexpr HRESULT DIERR_EFFECTPLAYING = HRESULT(0x80040208);
inline constexpr HRESULT DIERR_UNPLUGGED = HRESULT(0x80040209);
inline constexpr HRESULT DIERR_REPORTFULL = HRESULT(0x8004020A);

// Interfaces.
inline constexpr IID IID_IDirectInputA{0x89521360, 0xAA8A, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// Interface identifiers are compared by value in QueryInterface, so a single wrong digit makes the
// interface unobtainable rather than causing a build error.
inline constexpr IID IID_IDirectInput2A{0x5944E662, 0xAA8A, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr IID IID_IDirectInput7A{0x9A4CB684, 0x236D, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};
inline constexpr IID IID_IDirectInputDeviceA{0x5944E680, 0xC92E, 0x11CF,
                                             {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr IID IID_IDirectInputDevice2A{0x5944E682, 0xC92E, 0x11CF,
                                              {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr IID IID_IDirectInputEffect{0xE7E1F7C0, 0x88D2, 0x11D0,
                                            {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};

// Object types.
inline constexpr GUID GUID_XAxis{0xA36D02E0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// The axis identifiers differ in their first field alone. Being inline, each has one address in
// the whole program, so the format tables below can point at it from any source file.
inline constexpr GUID GUID_YAxis{0xA36D02E1, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_ZAxis{0xA36D02E2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// The rotation axes are not numbered in a row: Rx and Ry end in F4 and F5 but Rz in E3, so one
// cannot be reached from another by adding to the first field.
inline constexpr GUID GUID_RxAxis{0xA36D02F4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_RyAxis{0xA36D02F5, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_RzAxis{0xA36D02E3, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_Slider{0xA36D02E4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_Button{0xA36D02F0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_Key{0x55728220, 0xD33C, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_POV{0xA36D02F2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_Unknown{0xA36D02F3, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// The system's devices.
inline constexpr GUID GUID_SysMouse{0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// Serves as both the instance and the product of the one keyboard that AttachedDevices lists; the
// mouse does the same with GUID_SysMouse.
inline constexpr GUID GUID_SysKeyboard{0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_Joystick{0x6F1D2B70, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Effects.
inline constexpr GUID GUID_ConstantForce{0x13541C20, 0x8E33, 0x11D0,
                                         {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
// The effect identifiers run on from the constant force's 0x13541C20 to the custom force's
// 0x13541C2B and share their remaining fields.
inline constexpr GUID GUID_RampForce{0x13541C21, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
inline constexpr GUID GUID_Square{0x13541C22, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
inline constexpr GUID GUID_Sine{0x13541C23, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
inline constexpr GUID GUID_Triangle{0x13541C24, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
inline constexpr GUID GUID_SawtoothUp{0x13541C25, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
inline constexpr GUID GUID_SawtoothDown{0x13541C26, 0x8E33, 0x11D0,
                                        {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
inline constexpr GUID GUID_Spring{0x13541C27, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
inline constexpr GUID GUID_Damper{0x13541C28, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
inline constexpr GUID GUID_Inertia{0x13541C29, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
inline constexpr GUID GUID_Friction{0x13541C2A, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
inline constexpr GUID GUID_CustomForce{0x13541C2B, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};

// Enumeration callbacks' answers.
inline constexpr BOOL DIENUM_STOP = 0;
// EnumDevices tests the callback's answer against zero, so any nonzero value goes on just as this
// one does.
inline constexpr BOOL DIENUM_CONTINUE = 1;

// EnumDevices.
inline constexpr DWORD DIEDFL_ALLDEVICES = 0x00000000;
inline constexpr DWORD DIEDFL_ATTACHEDONLY = 0x00000001;
// A filter bit that narrows the list, and it can be combined with DIEDFL_ATTACHEDONLY; EnumDevices
// refuses any bit outside these two.
inline constexpr DWORD DIEDFL_FORCEFEEDBACK = 0x00000100;

// Device types (the low byte of dwDevType; the next byte is the subtype).
inline constexpr DWORD DIDEVTYPE_DEVICE = 1;
inline constexpr DWORD DIDEVTYPE_MOUSE = 2;
inline constexpr DWORD DIDEVTYPE_KEYBOARD = 3;
inline constexpr DWORD DIDEVTYPE_JOYSTICK = 4;
// A flag above the type and subtype bytes, so masking with 0xFF drops it and the plain type can
// still be compared.
inline constexpr DWORD DIDEVTYPE_HID = 0x00010000;
inline constexpr DWORD DIDEVTYPEMOUSE_TRADITIONAL = 2;
// Subtypes are shifted left by 8 before they are joined to a type. This value equals the game
// pad's, so a subtype means something only together with its type: 0x0403 against 0x0404.
inline constexpr DWORD DIDEVTYPEKEYBOARD_PCENH = 4;
inline constexpr DWORD DIDEVTYPEJOYSTICK_GAMEPAD = 4;

// Object types (DIDEVICEOBJECTINSTANCEA::dwType, DIOBJECTDATAFORMAT::dwType).
inline constexpr DWORD DIDFT_ALL = 0x00000000;
inline constexpr DWORD DIDFT_RELAXIS = 0x00000001;
inline constexpr DWORD DIDFT_ABSAXIS = 0x00000002;
// The union of the relative and absolute bits, so a filter with this value matches either kind of
// axis; DIDFT_BUTTON joins push and toggle buttons the same way.
inline constexpr DWORD DIDFT_AXIS = 0x00000003;
inline constexpr DWORD DIDFT_PSHBUTTON = 0x00000004;
inline constexpr DWORD DIDFT_TGLBUTTON = 0x00000008;
inline constexpr DWORD DIDFT_BUTTON = 0x0000000C;
inline constexpr DWORD DIDFT_POV = 0x00000010;
inline constexpr DWORD DIDFT_COLLECTION = 0x00000040;
inline constexpr DWORD DIDFT_NODATA = 0x00000080;
// Fills the whole 16-bit instance field, bits 8 to 23, and so acts as a wildcard. Instance number
// 0xFFFF cannot be told from it.
inline constexpr DWORD DIDFT_ANYINSTANCE = 0x00FFFF00;
inline constexpr DWORD DIDFT_INSTANCEMASK = DIDFT_ANYINSTANCE;
// This and the next two are attribute bits above the instance field, so they can be added to a
// type without changing its kind or its number.
inline constexpr DWORD DIDFT_FFACTUATOR = 0x01000000;
inline constexpr DWORD DIDFT_FFEFFECTTRIGGER = 0x02000000;
inline constexpr DWORD DIDFT_OPTIONAL = 0x80000000;
// The cut to 16 bits keeps a large number from spilling into the attribute bits: 0x1E gives
// 0x1E00, and 0x12345 gives 0x234500.
constexpr DWORD DIDFT_MAKEINSTANCE(DWORD n) noexcept { return DWORD(WORD(n)) << 8; }
// Drops the instance and the attribute bits as well, so DIDFT_OPTIONAL or DIDFT_FFACTUATOR must be
// tested on the value before this is applied.
constexpr DWORD DIDFT_GETTYPE(DWORD n) noexcept { return n & 0xFF; }
// Undoes DIDFT_MAKEINSTANCE: 0x80001E0C gives 0x1E. The wildcard comes out as 0xFFFF.
constexpr DWORD DIDFT_GETINSTANCE(DWORD n) noexcept { return (n >> 8) & 0xFFFF; }

// Data formats (DIDATAFORMAT::dwFlags).
inline constexpr DWORD DIDF_ABSAXIS = 0x00000001;
inline constexpr DWORD DIDF_RELAXIS = 0x00000002;

// Object flags (DIDEVICEOBJECTINSTANCEA::dwFlags).
inline constexpr DWORD DIDOI_FFACTUATOR = 0x00000001;
inline constexpr DWORD DIDOI_FFEFFECTTRIGGER = 0x00000002;
inline constexpr DWORD DIDOI_POLLED = 0x00008000;
inline constexpr DWORD DIDOI_ASPECTPOSITION = 0x00000100;

// Property headers: how the object is named.
inline constexpr DWORD DIPH_DEVICE = 0;
// The object number is read as an offset in the data format in use, whereas DIPH_BYID reads it as
// a type and instance. The same number names different objects under the two.
inline constexpr DWORD DIPH_BYOFFSET = 1;
inline constexpr DWORD DIPH_BYID = 2;

// The extreme LONG values stand for no limit at either end. The cast turns the bit pattern
// 0x80000000 into -2147483648.
inline constexpr LONG DIPROPRANGE_NOMIN = LONG(0x80000000);
inline constexpr LONG DIPROPRANGE_NOMAX = 0x7FFFFFFF;
inline constexpr DWORD DIPROPAXISMODE_ABS = 0;
inline constexpr DWORD DIPROPAXISMODE_REL = 1;
inline constexpr DWORD DIPROPAUTOCENTER_OFF = 0;
inline constexpr DWORD DIPROPAUTOCENTER_ON = 1;

// Predefined properties are named by small numbers in place of a GUID's
// address, as the platform names them; a property argument at an address
// below 0x10000 is one of these.
inline const GUID* MAKEDIPROP(std::uintptr_t number) noexcept { return reinterpret_cast<const GUID*>(number); }
// Must be asked before a property pointer is followed, since a predefined one points at no GUID.
// Null also passes the test, though it equals none of the numbers below.
inline bool IsPredefinedDIProp(const GUID* property) noexcept {
  return std::uintptr_t(property) < 0x10000;
}
// The numbers are kept as integers beside the pointers so that they can be case labels; a pointer
// made by reinterpret_cast is not a constant expression.
inline constexpr std::uintptr_t DIPROPNUM_BUFFERSIZE = 1;
inline constexpr std::uintptr_t DIPROPNUM_AXISMODE = 2;
inline constexpr std::uintptr_t DIPROPNUM_GRANULARITY = 3;
inline constexpr std::uintptr_t DIPROPNUM_RANGE = 4;
inline constexpr std::uintptr_t DIPROPNUM_DEADZONE = 5;
inline constexpr std::uintptr_t DIPROPNUM_SATURATION = 6;
inline constexpr std::uintptr_t DIPROPNUM_FFGAIN = 7;
inline constexpr std::uintptr_t DIPROPNUM_FFLOAD = 8;
inline constexpr std::uintptr_t DIPROPNUM_AUTOCENTER = 9;
// Callers pass these pointers, and the receiving side turns them back into a number:
// DIPROP_BUFFERSIZE is the address 1.
inline const GUID* const DIPROP_BUFFERSIZE = MAKEDIPROP(DIPROPNUM_BUFFERSIZE);
inline const GUID* const DIPROP_AXISMODE = MAKEDIPROP(DIPROPNUM_AXISMODE);
inline const GUID* const DIPROP_GRANULARITY = MAKEDIPROP(DIPROPNUM_GRANULARITY);
inline const GUID* const DIPROP_RANGE = MAKEDIPROP(DIPROPNUM_RANGE);
inline const GUID* const DIPROP_DEADZONE = MAKEDIPROP(DIPROPNUM_DEADZONE);
inline const GUID* const DIPROP_SATURATION = MAKEDIPROP(DIPROPNUM_SATURATION);
inline const GUID* const DIPROP_FFGAIN = MAKEDIPROP(DIPROPNUM_FFGAIN);
inline const GUID* const DIPROP_FFLOAD = MAKEDIPROP(DIPROPNUM_FFLOAD);
inline const GUID* const DIPROP_AUTOCENTER = MAKEDIPROP(DIPROPNUM_AUTOCENTER);

// Device capabilities (DIDEVCAPS::dwFlags).
inline constexpr DWORD DIDC_ATTACHED = 0x00000001;
inline constexpr DWORD DIDC_POLLEDDEVICE = 0x00000002;
inline constexpr DWORD DIDC_EMULATED = 0x00000004;
inline constexpr DWORD DIDC_POLLEDDATAFORMAT = 0x00000008;
inline constexpr DWORD DIDC_FORCEFEEDBACK = 0x00000100;
// From here to DIDC_STARTDELAY the bits equal the DIEFT_ flags of the same names, so a device's
// abilities and an effect type's can be compared directly.
inline constexpr DWORD DIDC_FFATTACK = 0x00000200;
inline constexpr DWORD DIDC_FFFADE = 0x00000400;
inline constexpr DWORD DIDC_SATURATION = 0x00000800;
inline constexpr DWORD DIDC_POSNEGCOEFFICIENTS = 0x00001000;
inline constexpr DWORD DIDC_POSNEGSATURATION = 0x00002000;
inline constexpr DWORD DIDC_DEADBAND = 0x00004000;
inline constexpr DWORD DIDC_STARTDELAY = 0x00008000;

// Cooperative levels.
inline constexpr DWORD DISCL_EXCLUSIVE = 0x00000001;
// A cooperative level joins one of the first two bits with one of the next two, such as
// nonexclusive and background, 0x0A. DIDFT-style unions do not apply, as each pair is a choice.
inline constexpr DWORD DISCL_NONEXCLUSIVE = 0x00000002;
inline constexpr DWORD DISCL_FOREGROUND = 0x00000004;
inline constexpr DWORD DISCL_BACKGROUND = 0x00000008;
inline constexpr DWORD DISCL_NOWINKEY = 0x00000010;

// Force feedback.
inline constexpr DWORD DISFFC_RESET = 0x00000001;
// Commands are sent one at a time, while the DIGFFS_ values below describe a state and can be
// joined. Some bits line up, but 1 is a reset here and an empty device there.
inline constexpr DWORD DISFFC_STOPALL = 0x00000002;
inline constexpr DWORD DISFFC_PAUSE = 0x00000004;
inline constexpr DWORD DISFFC_CONTINUE = 0x00000008;
inline constexpr DWORD DISFFC_SETACTUATORSON = 0x00000010;
inline constexpr DWORD DISFFC_SETACTUATORSOFF = 0x00000020;
inline constexpr DWORD DIGFFS_EMPTY = 0x00000001;
inline constexpr DWORD DIGFFS_STOPPED = 0x00000002;
inline constexpr DWORD DIGFFS_PAUSED = 0x00000004;
inline constexpr DWORD DIGFFS_ACTUATORSON = 0x00000010;
inline constexpr DWORD DIGFFS_ACTUATORSOFF = 0x00000020;
inline constexpr DWORD DIGFFS_POWERON = 0x00000040;
inline constexpr DWORD DIGFFS_POWEROFF = 0x00000080;
// The top bit stands apart from the ordinary state bits; as DWORD is unsigned, the value is not
// negative and should be tested with a mask.
inline constexpr DWORD DIGFFS_DEVICELOST = 0x80000000;

inline constexpr DWORD DIEFT_ALL = 0x00000000;
inline constexpr DWORD DIEFT_CONSTANTFORCE = 0x00000001;
inline constexpr DWORD DIEFT_RAMPFORCE = 0x00000002;
// The low byte is a number and not a set of bits: 3 is periodic, although it equals constant force
// joined with ramp force. Compare it for equality after DIEFT_GETTYPE.
inline constexpr DWORD DIEFT_PERIODIC = 0x00000003;
inline constexpr DWORD DIEFT_CONDITION = 0x00000004;
inline constexpr DWORD DIEFT_CUSTOMFORCE = 0x00000005;
inline constexpr DWORD DIEFT_HARDWARE = 0x000000FF;
inline constexpr DWORD DIEFT_FFATTACK = 0x00000200;
inline constexpr DWORD DIEFT_FFFADE = 0x00000400;
inline constexpr DWORD DIEFT_SATURATION = 0x00000800;
inline constexpr DWORD DIEFT_POSNEGCOEFFICIENTS = 0x00001000;
inline constexpr DWORD DIEFT_POSNEGSATURATION = 0x00002000;
inline constexpr DWORD DIEFT_DEADBAND = 0x00004000;
inline constexpr DWORD DIEFT_STARTDELAY = 0x00008000;
// Strips the ability flags: 0x00000203 is a periodic effect with DIEFT_FFATTACK, and this gives 3.
constexpr DWORD DIEFT_GETTYPE(DWORD n) noexcept { return n & 0xFF; }

// This bit or the next one tells whether the effect's axes and trigger button are object
// identifiers or data format offsets; the other three choose the coordinates of its direction.
inline constexpr DWORD DIEFF_OBJECTIDS = 0x00000001;
inline constexpr DWORD DIEFF_OBJECTOFFSETS = 0x00000002;
inline constexpr DWORD DIEFF_CARTESIAN = 0x00000010;
inline constexpr DWORD DIEFF_POLAR = 0x00000020;
inline constexpr DWORD DIEFF_SPHERICAL = 0x00000040;

inline constexpr DWORD DIEP_DURATION = 0x00000001;
inline constexpr DWORD DIEP_SAMPLEPERIOD = 0x00000002;
inline constexpr DWORD DIEP_GAIN = 0x00000004;
inline constexpr DWORD DIEP_TRIGGERBUTTON = 0x00000008;
inline constexpr DWORD DIEP_TRIGGERREPEATINTERVAL = 0x00000010;
inline constexpr DWORD DIEP_AXES = 0x00000020;
inline constexpr DWORD DIEP_DIRECTION = 0x00000040;
inline constexpr DWORD DIEP_ENVELOPE = 0x00000080;
inline constexpr DWORD DIEP_TYPESPECIFICPARAMS = 0x00000100;
inline constexpr DWORD DIEP_STARTDELAY = 0x00000200;
// Bits 0 to 8, without the start delay, to match a record of kDIEffectDX5Size that has no such
// field. DIEP_ALLPARAMS adds 0x200, giving 0x3FF.
inline constexpr DWORD DIEP_ALLPARAMS_DX5 = 0x000001FF;
inline constexpr DWORD DIEP_ALLPARAMS = 0x000003FF;
// The three top bits are instructions for SetParameters and name no field, so DIEP_ALLPARAMS
// leaves them out and they have to be added explicitly.
inline constexpr DWORD DIEP_START = 0x20000000;
inline constexpr DWORD DIEP_NORESTART = 0x40000000;
inline constexpr DWORD DIEP_NODOWNLOAD = 0x80000000;
// All ones rather than 0, because 0 is a usable object offset.
inline constexpr DWORD DIEB_NOTRIGGER = 0xFFFFFFFF;
inline constexpr DWORD DIES_SOLO = 0x00000001;
// The same bit as DIEP_NODOWNLOAD, but passed to Start instead of SetParameters.
inline constexpr DWORD DIES_NODOWNLOAD = 0x80000000;
inline constexpr DWORD DIEGES_PLAYING = 0x00000001;
inline constexpr DWORD DIEGES_EMULATED = 0x00000002;

// Angles are in hundredths of a degree, so 90 degrees is 90 * DI_DEGREES, or 9000.
inline constexpr DWORD DI_DEGREES = 100;
// Forces and gains are in ten-thousandths of full strength, so half strength is 5000.
inline constexpr DWORD DI_FFNOMINALMAX = 10000;
// Times are in microseconds: half a second is 500000. A DWORD holds a little under 4295 seconds,
// so a longer time would wrap round.
inline constexpr DWORD DI_SECONDS = 1000000;

// Reads buffered events without removing them, so the next read returns the same ones again.
inline constexpr DWORD DIGDD_PEEK = 0x00000001;

// ---------------------------------------------------------------------------
// Records.

struct DIDEVICEINSTANCEA {
  // Holds the size of the form in use, either the full 580 bytes or kDIDeviceInstanceDX3Size, 560.
  // FillDeviceInstance writes back the size it was given.
  DWORD dwSize;
  GUID guidInstance;
  GUID guidProduct;
  DWORD dwDevType;
  // The 260 bytes include the terminator, which leaves 259 for the name.
  char tszInstanceName[260];
  char tszProductName[260];
  // Stays all zero for a device without force feedback. The shorter record ends just before this
  // field, so nothing that belongs in that form may be placed after it.
  GUID guidFFDriver;
  WORD wUsagePage;
  WORD wUsage;
};

// The record without the force-feedback driver and the usage, as the first
// version of the interface filled it.
inline constexpr DWORD kDIDeviceInstanceDX3Size = offsetof(DIDEVICEINSTANCEA, guidFFDriver);

struct DIDEVICEOBJECTINSTANCEA {
  // The two accepted sizes are the full 316 bytes and the shorter 292, which stops after the name.
  DWORD dwSize;
  GUID guidType;
  DWORD dwOfs;
  // Joins the kind, the instance number and the attribute bits; this is the value to use as the
  // object number with DIPH_BYID.
  DWORD dwType;
  DWORD dwFlags;
  char tszName[260];
  DWORD dwFFMaxForce;
  DWORD dwFFForceResolution;
  WORD wCollectionNumber;
  WORD wDesignatorIndex;
  WORD wUsagePage;
  WORD wUsage;
  DWORD dwDimension;
  WORD wExponent;
  WORD wReserved;
};

// The size of the record up to its name, 292 bytes, for callers whose record has no force or usage
// fields. Writing the full record into theirs would overrun it.
inline constexpr DWORD kDIDeviceObjectInstanceDX3Size = offsetof(DIDEVICEOBJECTINSTANCEA, dwFFMaxForce);

struct DIDEVCAPS {
  // A caller sets this before asking for capabilities, choosing between the full 44 bytes and the
  // shorter 24.
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDevType;
  DWORD dwAxes;
  DWORD dwButtons;
  DWORD dwPOVs;
  DWORD dwFFSamplePeriod;
  DWORD dwFFMinTimeResolution;
  DWORD dwFirmwareRevision;
  DWORD dwHardwareRevision;
  DWORD dwFFDriverVersion;
};

// Six DWORD fields, 24 bytes; the force-feedback timing and the revision numbers follow them.
inline constexpr DWORD kDIDevCapsDX3Size = offsetof(DIDEVCAPS, dwFFSamplePeriod);

struct DIOBJECTDATAFORMAT {
  // The pointer makes a row 24 bytes on a 64-bit build against 16 on a 32-bit one, which is why
  // the format carries the row size in dwObjSize.
  const GUID* pguid;  // nil: any type
  DWORD dwOfs;
  DWORD dwType;
  DWORD dwFlags;
};

struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwObjSize;
  DWORD dwFlags;
  // The size of the caller's state record, which is the size to pass to GetDeviceState; each row's
  // dwOfs must fall inside it.
  DWORD dwDataSize;
  DWORD dwNumObjs;
  // Points at dwNumObjs rows that the format does not own, so they must outlive the use of the
  // format.
  const DIOBJECTDATAFORMAT* rgodf;
};

struct DIPROPHEADER {
  // The size of the whole property record, not of this header: 20 for a DIPROPDWORD and 24 for a
  // DIPROPRANGE. The header's own 16 goes into dwHeaderSize.
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;
  DWORD dwHow;
};

struct DIPROPDWORD {
  // The header has to be the first member, because GetProperty and SetProperty take a pointer to
  // it and reach the data behind it through the same address.
  DIPROPHEADER diph;
  DWORD dwData;
};

struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin;
  LONG lMax;
};

struct DIDEVICEOBJECTDATA {
  // The offset in the data format tells which object changed, so an event can be matched against
  // DIMOFS_ or DIK_ values.
  DWORD dwOfs;
  DWORD dwData;
  DWORD dwTimeStamp;
  // Events that happened together carry the same number, which lets a diagonal move be told from
  // two separate ones.
  DWORD dwSequence;
};

struct DIMOUSESTATE {
  LONG lX;
  LONG lY;
  LONG lZ;
  // Bit 7 of a byte tells that the button is down, so test with 0x80 and not for the value 1.
  BYTE rgbButtons[4];
};

struct DIJOYSTATE2 {
  LONG lX;
  LONG lY;
  LONG lZ;
  LONG lRx;
  LONG lRy;
  LONG lRz;
  LONG rglSlider[2];
  // Direction in hundredths of a degree clockwise from north. North is 0, so a centred hat is
  // given as all ones instead.
  DWORD rgdwPOV[4];
  BYTE rgbButtons[128];
  // Velocities, accelerations and forces follow in three blocks of 32 bytes, at 176, 208 and 240,
  // each repeating the order of the eight position axes.
  LONG lVX;
  LONG lVY;
  LONG lVZ;
  LONG lVRx;
  LONG lVRy;
  LONG lVRz;
  LONG rglVSlider[2];
  LONG lAX;
  LONG lAY;
  LONG lAZ;
  LONG lARx;
  LONG lARy;
  LONG lARz;
  LONG rglASlider[2];
  LONG lFX;
  LONG lFY;
  LONG lFZ;
  LONG lFRx;
  LONG lFRy;
  LONG lFRz;
  LONG rglFSlider[2];
};
// Checks that LONG and DWORD are 4 bytes here and that no padding crept in; the offsets below and
// the programs' own formats rest on this.
static_assert(sizeof(DIMOUSESTATE) == 16 && sizeof(DIJOYSTATE2) == 272);

// Offsets into the mouse and joystick states.
inline constexpr DWORD DIMOFS_X = offsetof(DIMOUSESTATE, lX);
inline constexpr DWORD DIMOFS_Y = offsetof(DIMOUSESTATE, lY);
inline constexpr DWORD DIMOFS_Z = offsetof(DIMOUSESTATE, lZ);
// The buttons begin at offset 12, so button 2 is at 14. The number is not checked and must be
// below 4.
constexpr DWORD DIMOFS_BUTTON(DWORD n) noexcept { return offsetof(DIMOUSESTATE, rgbButtons) + n; }
inline constexpr DWORD DIJOFS_X = offsetof(DIJOYSTATE2, lX);
inline constexpr DWORD DIJOFS_Y = offsetof(DIJOYSTATE2, lY);
inline constexpr DWORD DIJOFS_Z = offsetof(DIJOYSTATE2, lZ);
inline constexpr DWORD DIJOFS_RX = offsetof(DIJOYSTATE2, lRx);
inline constexpr DWORD DIJOFS_RY = offsetof(DIJOYSTATE2, lRy);
inline constexpr DWORD DIJOFS_RZ = offsetof(DIJOYSTATE2, lRz);
// Sliders begin at 24 and take 4 bytes each, so slider 1 is at 28; the number must be below 2 or
// the result falls on the hats.
constexpr DWORD DIJOFS_SLIDER(DWORD n) noexcept { return offsetof(DIJOYSTATE2, rglSlider) + 4 * n; }
constexpr DWORD DIJOFS_POV(DWORD n) noexcept { return offsetof(DIJOYSTATE2, rgdwPOV) + 4 * n; }
// Buttons begin at 48, one byte each, so button 5 is at 53. Beyond 127 the offset runs into the
// velocities.
constexpr DWORD DIJOFS_BUTTON(DWORD n) noexcept { return offsetof(DIJOYSTATE2, rgbButtons) + n; }

struct DIENVELOPE {
  // Levels are on the DI_FFNOMINALMAX scale and times in microseconds, as in the effect that
  // points here.
  DWORD dwSize;
  DWORD dwAttackLevel;
  DWORD dwAttackTime;
  DWORD dwFadeLevel;
  DWORD dwFadeTime;
};

struct DIEFFECT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDuration;
  DWORD dwSamplePeriod;
  DWORD dwGain;
  DWORD dwTriggerButton;
  DWORD dwTriggerRepeatInterval;
  // Counts the entries of both rgdwAxes and rglDirection, so the two arrays must be at least this
  // long.
  DWORD cAxes;
  DWORD* rgdwAxes;
  LONG* rglDirection;
  DIENVELOPE* lpEnvelope;
  // Size in bytes of the block behind the next pointer, whose record depends on the kind of
  // effect: 4 for a DICONSTANTFORCE, 16 for a DIPERIODIC.
  DWORD cbTypeSpecificParams;
  void* lpvTypeSpecificParams;
  DWORD dwStartDelay;
};

// The record without the start delay, as the first force-feedback version had it.
inline constexpr DWORD kDIEffectDX5Size = offsetof(DIEFFECT, dwStartDelay);

struct DICONSTANTFORCE {
  // Signed, so a negative value pushes the opposite way along the effect's direction.
  LONG lMagnitude;
};

struct DIRAMPFORCE {
  LONG lStart;
  LONG lEnd;
};

struct DIPERIODIC {
  DWORD dwMagnitude;
  LONG lOffset;
  // Phase is an angle in hundredths of a degree and the period a time in microseconds, so a
  // quarter cycle is 9000 and 20 cycles a second is 50000.
  DWORD dwPhase;
  DWORD dwPeriod;
};

struct DICONDITION {
  // An effect on several axes can carry an array of these records, one an axis; at 24 bytes each,
  // two axes give a cbTypeSpecificParams of 48.
  LONG lOffset;
  LONG lPositiveCoefficient;
  LONG lNegativeCoefficient;
  DWORD dwPositiveSaturation;
  DWORD dwNegativeSaturation;
  LONG lDeadBand;
};

struct DIEFFECTINFOA {
  DWORD dwSize;
  GUID guid;
  DWORD dwEffType;
  // This and the next field are masks of DIEP_ bits: the parameters the effect supports, and those
  // that can be changed while it plays.
  DWORD dwStaticParams;
  DWORD dwDynamicParams;
  char tszName[260];
};

struct DIEFFESCAPE {
  DWORD dwSize;
  DWORD dwCommand;
  void* lpvInBuffer;
  DWORD cbInBuffer;
  void* lpvOutBuffer;
  // Room in the output buffer on the way in, and the bytes written on the way out, so it must be
  // set again before the record is reused.
  DWORD cbOutBuffer;
};

// ---------------------------------------------------------------------------
// Interfaces, in the platform's vtable order.

class IDirectInputDeviceA;
// Declared ahead because the callback types and the creating methods name these classes before
// their bodies appear.
class IDirectInputEffect;

using LPDIENUMDEVICESCALLBACKA = BOOL (*)(const DIDEVICEINSTANCEA* instance, void* context);
using LPDIENUMDEVICEOBJECTSCALLBACKA = BOOL (*)(const DIDEVICEOBJECTINSTANCEA* object, void* context);
using LPDIENUMEFFECTSCALLBACKA = BOOL (*)(const DIEFFECTINFOA* effect, void* context);
using LPDIENUMCREATEDEFFECTOBJECTSCALLBACK = BOOL (*)(IDirectInputEffect* effect, void* context);

// Each virtual method takes the next slot after IUnknown's three, so CreateDevice is slot 3 and
// Initialize slot 7. Reordering or inserting a method sends existing callers to the wrong one.
class IDirectInputA : public IUnknown {
public:
  virtual HRESULT CreateDevice(REFGUID instance, IDirectInputDeviceA** device, IUnknown* outer) = 0;
  virtual HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA callback, void* context, DWORD flags) = 0;
  virtual HRESULT GetDeviceStatus(REFGUID instance) = 0;
  virtual HRESULT RunControlPanel(HWND owner, DWORD flags) = 0;
  virtual HRESULT Initialize(HINSTANCE instance, DWORD version) = 0;
};

// Additions go into a derived interface, after the inherited slots. A caller that knows just
// IDirectInputA can then use the same pointer without noticing FindDevice in slot 8.
class IDirectInput2A : public IDirectInputA {
public:
  virtual HRESULT FindDevice(REFGUID deviceClass, const char* name, GUID* instance) = 0;
};

class IDirectInputDeviceA : public IUnknown {
public:
  virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
  virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* context, DWORD flags) = 0;
  // `property` is a GUID's address or a predefined property's number (DIPROP_*).
  virtual HRESULT GetProperty(const GUID* property, DIPROPHEADER* header) = 0;
  virtual HRESULT SetProperty(const GUID* property, const DIPROPHEADER* header) = 0;
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  // The size must agree with the dwDataSize of the format set earlier, since the data is laid out
  // by that format.
  virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
  // The count is the room in the array on entry and the number of events on return, so it has to
  // be reset before each call.
  virtual HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) = 0;
  // Comes before Acquire: the device needs a layout to report in, and the format cannot be changed
  // while it is acquired.
  virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
  virtual HRESULT SetEventNotification(HANDLE event) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  // The object is named the way a DIPROPHEADER names it, with the number and the DIPH_ value
  // passed as two arguments.
  virtual HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCEA* object, DWORD obj, DWORD how) = 0;
  virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance) = 0;
  virtual HRESULT RunControlPanel(HWND owner, DWORD flags) = 0;
  virtual HRESULT Initialize(HINSTANCE instance, DWORD version, REFGUID guid) = 0;
};

// Keeps the device interface's slots and appends force feedback and polling, so a pointer to it
// also serves where the older interface is expected.
class IDirectInputDevice2A : public IDirectInputDeviceA {
public:
  virtual HRESULT CreateEffect(REFGUID kind, const DIEFFECT* effect, IDirectInputEffect** out, IUnknown* outer) = 0;
  virtual HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACKA callback, void* context, DWORD effectType) = 0;
  virtual HRESULT GetEffectInfo(DIEFFECTINFOA* info, REFGUID kind) = 0;
  virtual HRESULT GetForceFeedbackState(DWORD* state) = 0;
  virtual HRESULT SendForceFeedbackCommand(DWORD command) = 0;
  virtual HRESULT EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK callback, void* context,
                                           DWORD flags) = 0;
  virtual HRESULT Escape(DIEFFESCAPE* escape) = 0;
  virtual HRESULT Poll() = 0;
  virtual HRESULT SendDeviceData(DWORD objectSize, const DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) = 0;
};

// Derives from IUnknown directly, so an effect has its own reference count and its slots are
// unrelated to those of the device that created it.
class IDirectInputEffect : public IUnknown {
public:
  virtual HRESULT Initialize(HINSTANCE instance, DWORD version, REFGUID kind) = 0;
  virtual HRESULT GetEffectGuid(GUID* kind) = 0;
  virtual HRESULT GetParameters(DIEFFECT* effect, DWORD flags) = 0;
  virtual HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) = 0;
  virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetEffectStatus(DWORD* status) = 0;
  virtual HRESULT Download() = 0;
  virtual HRESULT Unload() = 0;
  virtual HRESULT Escape(DIEFFESCAPE* escape) = 0;
};

using IDirectInput = IDirectInputA;
using IDirectInputDevice = IDirectInputDeviceA;
using IDirectInputDevice2 = IDirectInputDevice2A;

// DInput.dll's entry point: an IDirectInputA of the version asked for.
using TDirectInputCreateA = HRESULT (*)(HINSTANCE instance, DWORD version, IDirectInputA** out, IUnknown* outer);

// ---------------------------------------------------------------------------
// The standard data formats a program hands to SetDataFormat.

namespace qk_dinput_detail {
// Gives each key the offset equal to its scan code, so a program reads the state as keys[DIK_A].
// Code 0x1E gets offset 30 and type 0x80001E0C. Every key is optional, so a keyboard that lacks
// some of the 256 still fits the format.
inline constexpr std::array<DIOBJECTDATAFORMAT, 256> KeyboardObjects() {
  std::array<DIOBJECTDATAFORMAT, 256> objects{};
  for (DWORD code = 0; code < 256; ++code) {
    objects[code] = {&GUID_Key, code, DIDFT_BUTTON | DIDFT_OPTIONAL | DIDFT_MAKEINSTANCE(code), 0};
  }
  return objects;
}
// Must have static storage, as c_dfDIKeyboard keeps a pointer into it; an array returned by the
// function alone would be gone by then.
inline constexpr std::array<DIOBJECTDATAFORMAT, 256> kKeyboardObjects = KeyboardObjects();
// The wheel and the last two buttons are optional, so a plain two-button mouse fits. The seven
// rows are counted by hand in c_dfDIMouse, and adding one means changing that number too.
inline constexpr DIOBJECTDATAFORMAT kMouseObjects[] = {
    {&GUID_XAxis, DIMOFS_X, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {&GUID_YAxis, DIMOFS_Y, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {&GUID_ZAxis, DIMOFS_Z, DIDFT_AXIS | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
    {nullptr, DIMOFS_BUTTON(0), DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {nullptr, DIMOFS_BUTTON(1), DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {nullptr, DIMOFS_BUTTON(2), DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
    {nullptr, DIMOFS_BUTTON(3), DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
};
}  // namespace qk_dinput_detail

// 256 bytes, one a scan code (bit 7: down).
inline constexpr DIDATAFORMAT c_dfDIKeyboard{sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 256,
                                             256, qk_dinput_detail::kKeyboardObjects.data()};
// A DIMOUSESTATE: relative axes, four buttons.
inline constexpr DIDATAFORMAT c_dfDIMouse{sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS,
                                          sizeof(DIMOUSESTATE), 7, qk_dinput_detail::kMouseObjects};

// DirectInput keyboard scan codes (DIK_*): those of the keys a host
// reports, as the keyboard's hardware numbers them; the extended keys have
// bit 7 set.
inline constexpr BYTE DIK_ESCAPE = 0x01, DIK_1 = 0x02, DIK_0 = 0x0B, DIK_MINUS = 0x0C, DIK_EQUALS = 0x0D,
                      DIK_BACK = 0x0E, DIK_TAB = 0x0F, DIK_Q = 0x10, DIK_W = 0x11, DIK_E = 0x12, DIK_R = 0x13,
                      DIK_T = 0x14, DIK_Y = 0x15, DIK_U = 0x16, DIK_I = 0x17, DIK_O = 0x18, DIK_P = 0x19,
                      DIK_LBRACKET = 0x1A, DIK_RBRACKET = 0x1B, DIK_RETURN = 0x1C, DIK_LCONTROL = 0x1D,
                      DIK_A = 0x1E, DIK_S = 0x1F, DIK_D = 0x20, DIK_F = 0x21, DIK_G = 0x22, DIK_H = 0x23,
                      DIK_J = 0x24, DIK_K = 0x25, DIK_L = 0x26, DIK_SEMICOLON = 0x27, DIK_APOSTROPHE = 0x28,
                      DIK_GRAVE = 0x29, DIK_LSHIFT = 0x2A, DIK_BACKSLASH = 0x2B, DIK_Z = 0x2C, DIK_X = 0x2D,
                      DIK_C = 0x2E, DIK_V = 0x2F, DIK_B = 0x30, DIK_N = 0x31, DIK_M = 0x32, DIK_COMMA = 0x33,
                      DIK_PERIOD = 0x34, DIK_SLASH = 0x35, DIK_RSHIFT = 0x36, DIK_MULTIPLY = 0x37,
                      DIK_LMENU = 0x38, DIK_SPACE = 0x39, DIK_CAPITAL = 0x3A, DIK_F1 = 0x3B, DIK_F10 = 0x44,
                      DIK_NUMLOCK = 0x45, DIK_SCROLL = 0x46, DIK_NUMPAD7 = 0x47, DIK_NUMPAD8 = 0x48,
                      DIK_NUMPAD9 = 0x49, DIK_SUBTRACT = 0x4A, DIK_NUMPAD4 = 0x4B, DIK_NUMPAD5 = 0x4C,
                      DIK_NUMPAD6 = 0x4D, DIK_ADD = 0x4E, DIK_NUMPAD1 = 0x4F, DIK_NUMPAD2 = 0x50,
                      DIK_NUMPAD3 = 0x51, DIK_NUMPAD0 = 0x52, DIK_DECIMAL = 0x53, DIK_F11 = 0x57, DIK_F12 = 0x58,
                      DIK_NUMPADENTER = 0x9C, DIK_RCONTROL = 0x9D, DIK_DIVIDE = 0xB5, DIK_SYSRQ = 0xB7,
                      DIK_RMENU = 0xB8, DIK_PAUSE = 0xC5, DIK_HOME = 0xC7, DIK_UP = 0xC8, DIK_PRIOR = 0xC9,
                      DIK_LEFT = 0xCB, DIK_RIGHT = 0xCD, DIK_END = 0xCF, DIK_DOWN = 0xD0, DIK_NEXT = 0xD1,
                      DIK_INSERT = 0xD2, DIK_DELETE = 0xD3, DIK_LWIN = 0xDB, DIK_RWIN = 0xDC, DIK_APPS = 0xDD;
// An ordinary code without the extended bit, so it is byte 86 of the keyboard state, separate from
// DIK_BACKSLASH at 43.
inline constexpr BYTE DIK_OEM_102 = 0x56;  // the extra key beside the left Shift
