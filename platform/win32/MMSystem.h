#pragma once
// The multimedia functions: the timer (the process's clock in milliseconds,
// Clock.h) and the joysticks.

#include "platform/win32/Clock.h"
#include "platform/win32/WinTypes.h"

inline DWORD timeGetTime() noexcept { return DWORD(ClockMilliseconds()); }

using MMRESULT = UINT;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT JOYERR_NOERROR = 0;
inline constexpr MMRESULT JOYERR_PARMS = 165;
inline constexpr MMRESULT JOYERR_NOCANDO = 166;
inline constexpr MMRESULT JOYERR_UNPLUGGED = 167;

inline constexpr UINT JOYSTICKID1 = 0;
inline constexpr UINT JOYSTICKID2 = 1;

inline constexpr DWORD JOY_RETURNX = 0x00000001;
inline constexpr DWORD JOY_RETURNY = 0x00000002;
inline constexpr DWORD JOY_RETURNZ = 0x00000004;
inline constexpr DWORD JOY_RETURNR = 0x00000008;
inline constexpr DWORD JOY_RETURNU = 0x00000010;
inline constexpr DWORD JOY_RETURNV = 0x00000020;
inline constexpr DWORD JOY_RETURNPOV = 0x00000040;
inline constexpr DWORD JOY_RETURNBUTTONS = 0x00000080;
inline constexpr DWORD JOY_RETURNRAWDATA = 0x00000100;
inline constexpr DWORD JOY_RETURNPOVCTS = 0x00000200;
inline constexpr DWORD JOY_RETURNCENTERED = 0x00000400;
inline constexpr DWORD JOY_RETURNALL = 0x000000FF;

inline constexpr DWORD JOY_POVCENTERED = 0xFFFF;
inline constexpr DWORD JOY_POVFORWARD = 0;
inline constexpr DWORD JOY_POVRIGHT = 9000;
inline constexpr DWORD JOY_POVBACKWARD = 18000;
inline constexpr DWORD JOY_POVLEFT = 27000;

inline constexpr UINT JOYCAPS_HASZ = 0x0001;
inline constexpr UINT JOYCAPS_HASR = 0x0002;
inline constexpr UINT JOYCAPS_HASU = 0x0004;
inline constexpr UINT JOYCAPS_HASV = 0x0008;
inline constexpr UINT JOYCAPS_HASPOV = 0x0010;
inline constexpr UINT JOYCAPS_POV4DIR = 0x0020;
inline constexpr UINT JOYCAPS_POVCTS = 0x0040;

struct JOYCAPSA {
  WORD wMid;
  WORD wPid;
  char szPname[32];
  UINT wXmin;
  UINT wXmax;
  UINT wYmin;
  UINT wYmax;
  UINT wZmin;
  UINT wZmax;
  UINT wNumButtons;
  UINT wPeriodMin;
  UINT wPeriodMax;
  UINT wRmin;
  UINT wRmax;
  UINT wUmin;
  UINT wUmax;
  UINT wVmin;
  UINT wVmax;
  UINT wCaps;
  UINT wMaxAxes;
  UINT wNumAxes;
  UINT wMaxButtons;
  char szRegKey[32];
  char szOEMVxD[260];
};
static_assert(sizeof(JOYCAPSA) == 404);

struct JOYINFOEX {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwXpos;
  DWORD dwYpos;
  DWORD dwZpos;
  DWORD dwRpos;
  DWORD dwUpos;
  DWORD dwVpos;
  DWORD dwButtons;
  DWORD dwButtonNumber;
  DWORD dwPOV;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
static_assert(sizeof(JOYINFOEX) == 52);

// The joysticks of the host, each in a numbered slot (JOYSTICKID1 is 0) that
// it keeps while it stays attached; a joystick attached later takes the
// lowest free slot. Axes read 0 to 65535, centred at 32767 or 32768; up to
// 32 buttons are reported.
//
// The six axes read the host's X and Y, Z from Z, R from Rz, U from Rx and
// V from Ry; the sliders are not reported. wNumAxes counts those of the six
// the stick has, JOYCAPS_HASZ/HASR/HASU/HASV tell which of Z, Rz, Rx and Ry
// it has, and a stick with a hat has JOYCAPS_HASPOV, POV4DIR and POVCTS. wMid and wPid are the vendor and product ids when the
// host's product GUID carries them, else 0.
//
// joyGetPosEx fills what dwFlags asks for and nothing else: dwPOV is the
// first hat, rounded to the nearest of the four directions (a diagonal goes
// clockwise) unless JOY_RETURNPOVCTS asks for the exact value; dwButtons
// holds buttons 1 to 32 and dwButtonNumber how many of them are down. Axes
// rest in the middle already, so JOY_RETURNCENTERED changes nothing.
//
// Errors: a nil structure or a wrong size is MMSYSERR_INVALPARAM; a number
// of 16 or more is JOYERR_PARMS; an empty slot (or one whose stick went) is
// JOYERR_PARMS for the capabilities and JOYERR_UNPLUGGED for the position.
// On an error the structure is left as it was. Main thread only.
UINT joyGetNumDevs() noexcept;
MMRESULT joyGetDevCapsA(UINT_PTR id, JOYCAPSA* caps, UINT size);
MMRESULT joyGetPosEx(UINT id, JOYINFOEX* info);
