#pragma once
// The window system: windows and their classes, messages and the message
// queue, activation and focus, window timers, painting, keyboard state and
// message boxes.
//
// Windows belong to the main thread (the thread that made the first one);
// SendMessage, window changes and the message loop are called there only.
// PostMessage may be called from any thread. Every window is a record here:
// class, styles, parent or owner, bounds, text, visibility, its window
// procedure and its invalid region. The system draws no frame: a window's
// client area is its whole rectangle unless its procedure answers
// WM_NCCALCSIZE (sent when it is made, before WM_CREATE, on every size
// change and with SWP_FRAMECHANGED) with a smaller one, and then paints the
// rest itself on WM_NCPAINT through GetWindowDC. The host (platform/host) is told
// about every visible top-level window of non-empty size, and is shown its
// picture; the host's events come back as the messages below, posted to the
// window under the mouse or to the focus, in the order they happened. The
// user's minimising, maximising, restoring and closing of a native window
// come as a posted WM_SYSCOMMAND (SC_MINIMIZE, ...), as a click on a frame
// button does, so that the program may take them up or leave them to
// DefWindowProcA; moving and resizing it change the window at once
// (WM_WINDOWPOSCHANGING, ...); Activate and Deactivate change the activation,
// Exposed invalidates the window, and Quit is a close of the active (or
// first) visible top-level window. Host Text events are not used:
// TranslateMessage makes the characters from the keys on the US layout.
//
// Time: message times, timers and every wait read the process clock
// (Clock.h). On the virtual clock a GetMessage or WaitMessage with nothing
// to do moves the clock to the next due timer; with no timer it blocks until
// another thread posts.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/WinError.h"
#include "platform/win32/WinTypes.h"

// The system colours and the classic drawing of edges and frame controls.
#include "platform/win32/UserDraw.h"

using ATOM = WORD;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

constexpr WORD LoWord(std::uintptr_t value) noexcept { return WORD(value & 0xFFFF); }
constexpr WORD HiWord(std::uintptr_t value) noexcept { return WORD((value >> 16) & 0xFFFF); }
// Two signed 16-bit coordinates in an lParam, x in the low word.
constexpr LPARAM MakeLParam(std::int32_t low, std::int32_t high) noexcept {
  return LPARAM(DWORD(WORD(low)) | (DWORD(WORD(high)) << 16));
}
constexpr std::int32_t XFromLParam(LPARAM l) noexcept { return std::int16_t(l & 0xFFFF); }
constexpr std::int32_t YFromLParam(LPARAM l) noexcept { return std::int16_t((l >> 16) & 0xFFFF); }

// Message numbers.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_CANCELMODE = 0x001F;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_STYLECHANGING = 0x007C;
inline constexpr UINT WM_STYLECHANGED = 0x007D;
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCCALCSIZE = 0x0083;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
// Asks a window which keys it handles itself; DefWindowProcA answers 0.
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
// Mouse messages over the non-client part: the hit-test code in wParam,
// the point in screen coordinates in lParam.
inline constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONUP = 0x00A2;
inline constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr UINT WM_NCRBUTTONUP = 0x00A5;
inline constexpr UINT WM_NCRBUTTONDBLCLK = 0x00A6;
inline constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
inline constexpr UINT WM_NCMBUTTONUP = 0x00A8;
inline constexpr UINT WM_NCMBUTTONDBLCLK = 0x00A9;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_INITMENU = 0x0116;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_ENTERMENULOOP = 0x0211;
inline constexpr UINT WM_EXITMENULOOP = 0x0212;
inline constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
inline constexpr UINT WM_PALETTECHANGED = 0x0311;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// WM_ACTIVATE's low word of wParam.
inline constexpr WORD WA_INACTIVE = 0;
inline constexpr WORD WA_ACTIVE = 1;
inline constexpr WORD WA_CLICKACTIVE = 2;

// WM_SYSCOMMAND commands (the low four bits are the system's own).
inline constexpr WPARAM SC_SIZE = 0xF000;
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_KEYMENU = 0xF100;
inline constexpr WPARAM SC_RESTORE = 0xF120;

// WM_SIZE's wParam.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_MOUSEACTIVATE results; its lParam holds the hit-test code and the
// mouse message.
inline constexpr LRESULT MA_ACTIVATE = 1;
inline constexpr LRESULT MA_ACTIVATEANDEAT = 2;
inline constexpr LRESULT MA_NOACTIVATE = 3;
inline constexpr LRESULT MA_NOACTIVATEANDEAT = 4;

// WM_NCHITTEST answers: which part of a window a point lies in.
inline constexpr int HTERROR = -2;
inline constexpr int HTTRANSPARENT = -1;
inline constexpr int HTNOWHERE = 0;
inline constexpr int HTCLIENT = 1;
inline constexpr int HTCAPTION = 2;
inline constexpr int HTSYSMENU = 3;
inline constexpr int HTMENU = 5;
inline constexpr int HTHSCROLL = 6;
inline constexpr int HTVSCROLL = 7;
inline constexpr int HTMINBUTTON = 8;
inline constexpr int HTMAXBUTTON = 9;
inline constexpr int HTBORDER = 18;
inline constexpr int HTCLOSE = 20;

// Mouse-message key flags.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;
inline constexpr int WHEEL_DELTA = 120;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;

// Extended window styles.
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
// Never activated: by a click, by the host, or when shown (menus, lists).
inline constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

// Class styles.
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;
inline constexpr UINT CS_OWNDC = 0x0020;

// GetWindowLong indexes.
inline constexpr int GWL_WNDPROC = -4;
inline constexpr int GWL_HINSTANCE = -6;
inline constexpr int GWL_HWNDPARENT = -8;
inline constexpr int GWL_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_USERDATA = -21;
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int GWLP_ID = -12;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;
// WM_SHOWWINDOW's lParam for a window hidden or shown again because its
// owner was minimised or restored.
inline constexpr LPARAM SW_PARENTCLOSING = 1;
inline constexpr LPARAM SW_PARENTOPENING = 3;

// SetWindowPos flags and places.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
// Set by the window system in WM_WINDOWPOSCHANGED: the client area kept its
// size / place (DefWindowProcA then sends no WM_SIZE / WM_MOVE), or the
// window was minimised, maximised or restored (WM_SIZE is sent anyway).
inline constexpr UINT SWP_NOCLIENTSIZE = 0x0800;
inline constexpr UINT SWP_NOCLIENTMOVE = 0x1000;
inline constexpr UINT SWP_STATECHANGED = 0x8000;
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(std::intptr_t(1));
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(std::intptr_t(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(std::intptr_t(-2));

// GetWindow relations.
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;

// PeekMessage flags.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

// GetSystemMetrics: the screen's size, and the classic sizes at 96 dpi.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;  // width of a vertical scroll bar
inline constexpr int SM_CYHSCROLL = 3;  // height of a horizontal scroll bar
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CYMENU = 15;  // height of a menu bar's line
inline constexpr int SM_CXEDGE = 45;  // a 3D edge
inline constexpr int SM_CYEDGE = 46;

// RedrawWindow flags.
inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_FRAME = 0x0400;

// Window placement flags.
inline constexpr UINT WPF_SETMINPOSITION = 0x0001;
inline constexpr UINT WPF_RESTORETOMAXIMIZED = 0x0002;

// MessageBox buttons, icons, default buttons and answers.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Virtual-key codes.
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_CANCEL = 0x03;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_PAUSE = 0x13;
inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_PRINT = 0x2A;
inline constexpr int VK_EXECUTE = 0x2B;
inline constexpr int VK_SNAPSHOT = 0x2C;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_HELP = 0x2F;
inline constexpr int VK_LWIN = 0x5B;
inline constexpr int VK_RWIN = 0x5C;
inline constexpr int VK_APPS = 0x5D;
inline constexpr int VK_NUMPAD0 = 0x60;
inline constexpr int VK_NUMPAD1 = 0x61;
inline constexpr int VK_NUMPAD2 = 0x62;
inline constexpr int VK_NUMPAD3 = 0x63;
inline constexpr int VK_NUMPAD4 = 0x64;
inline constexpr int VK_NUMPAD5 = 0x65;
inline constexpr int VK_NUMPAD6 = 0x66;
inline constexpr int VK_NUMPAD7 = 0x67;
inline constexpr int VK_NUMPAD8 = 0x68;
inline constexpr int VK_NUMPAD9 = 0x69;
inline constexpr int VK_MULTIPLY = 0x6A;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SEPARATOR = 0x6C;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_DECIMAL = 0x6E;
inline constexpr int VK_DIVIDE = 0x6F;
inline constexpr int VK_F1 = 0x70;
inline constexpr int VK_F2 = 0x71;
inline constexpr int VK_F3 = 0x72;
inline constexpr int VK_F4 = 0x73;
inline constexpr int VK_F5 = 0x74;
inline constexpr int VK_F6 = 0x75;
inline constexpr int VK_F7 = 0x76;
inline constexpr int VK_F8 = 0x77;
inline constexpr int VK_F9 = 0x78;
inline constexpr int VK_F10 = 0x79;
inline constexpr int VK_F11 = 0x7A;
inline constexpr int VK_F12 = 0x7B;
inline constexpr int VK_NUMLOCK = 0x90;
inline constexpr int VK_SCROLL = 0x91;
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_LMENU = 0xA4;
inline constexpr int VK_RMENU = 0xA5;
inline constexpr int VK_OEM_1 = 0xBA;       // ;:
inline constexpr int VK_OEM_PLUS = 0xBB;    // =+
inline constexpr int VK_OEM_COMMA = 0xBC;   // ,<
inline constexpr int VK_OEM_MINUS = 0xBD;   // -_
inline constexpr int VK_OEM_PERIOD = 0xBE;  // .>
inline constexpr int VK_OEM_2 = 0xBF;       // /?
inline constexpr int VK_OEM_3 = 0xC0;       // `~
inline constexpr int VK_OEM_4 = 0xDB;       // [{
inline constexpr int VK_OEM_5 = 0xDC;       // \|
inline constexpr int VK_OEM_6 = 0xDD;       // ]}
inline constexpr int VK_OEM_7 = 0xDE;       // '"
inline constexpr int VK_OEM_102 = 0xE2;     // the extra key beside the left Shift

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};

struct WNDCLASSA {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  LPCSTR lpszMenuName = nullptr;
  LPCSTR lpszClassName = nullptr;
};

// What WM_NCCREATE and WM_CREATE carry in lParam.
struct CREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy, cx, y, x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

// What WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED carry in lParam.
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x, y, cx, cy;
  UINT flags;
};

// What WM_NCCALCSIZE carries in lParam with wParam TRUE: the new window
// rectangle, the old one and the old client rectangle, all in the parent's
// client coordinates. The window procedure puts the new client rectangle in
// rgrc[0]; its answer is not looked at.
struct NCCALCSIZE_PARAMS {
  RECT rgrc[3];
  WINDOWPOS* lppos;
};

// What WM_STYLECHANGING and WM_STYLECHANGED carry in lParam (wParam is
// GWL_STYLE or GWL_EXSTYLE); WM_STYLECHANGING may change styleNew.
struct STYLESTRUCT {
  DWORD styleOld;
  DWORD styleNew;
};

struct WINDOWPLACEMENT {
  UINT length = sizeof(WINDOWPLACEMENT);
  UINT flags = 0;
  UINT showCmd = 0;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE;
  RECT rcPaint;
  BOOL fRestore = FALSE;
  BOOL fIncUpdate = FALSE;
  BYTE rgbReserved[32] = {};
};

// Classes. A class name compares without regard to case; registering a
// name twice fails with ERROR_CLASS_ALREADY_EXISTS.
ATOM RegisterClassA(const WNDCLASSA* windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* windowClass);
int GetClassNameA(HWND window, LPSTR buffer, int size);

// Making and destroying windows. CreateWindowExA sends WM_NCCREATE and
// WM_CREATE (either refusing destroys the window and gives nil), then, with
// WS_VISIBLE, shows it as ShowWindow(SW_SHOW) would (SW_SHOWMAXIMIZED /
// SW_SHOWMINIMIZED with WS_MAXIMIZE / WS_MINIMIZE). A child (WS_CHILD) lies
// in its parent's client coordinates, below its older siblings, and gets
// WM_SIZE and WM_MOVE right after WM_CREATE; a top-level window gets them
// when first shown. A top-level window given a parent is owned by that
// parent's top-level window; an overlapped one (neither WS_POPUP nor
// WS_CHILD) always has WS_CAPTION. CW_USEDEFAULT gives a top-level window a
// place and size of the system's choosing. DestroyWindow hides the window, sends WM_DESTROY to
// it and then to its children (depth first) and destroys the windows it
// owns first; WM_NCDESTROY comes last to each; the handle is then invalid.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window) noexcept;
inline constexpr int CW_USEDEFAULT = int(0x80000000);

// Window procedures and messages. SendMessageA calls the window procedure
// at once; PostMessageA queues (any thread). DefWindowProcA does what the
// system does: WM_CLOSE destroys, WM_SYSCOMMAND minimises, maximises,
// restores or closes (WM_CLOSE), WM_NCCREATE accepts, WM_PAINT validates,
// WM_ERASEBKGND answers 1 when the class has a brush (the filling itself
// comes with the graphics interface), WM_WINDOWPOSCHANGED sends WM_MOVE and
// WM_SIZE unless SWP_NOCLIENTMOVE / SWP_NOCLIENTSIZE say they stayed,
// WM_NCCREATE takes the text from CREATESTRUCTA, WM_SETTEXT / WM_GETTEXT /
// WM_GETTEXTLENGTH keep the text, WM_MOUSEACTIVATE asks a child's parent and
// else answers MA_ACTIVATE, WM_SETCURSOR asks a child's parent and else
// answers FALSE, WM_NCCALCSIZE keeps the window rectangle as the client
// area, WM_NCHITTEST answers HTCLIENT in the client area, HTBORDER in the
// rest of the window and HTNOWHERE outside it, WM_NCPAINT draws nothing,
// WM_RBUTTONUP sends WM_CONTEXTMENU (wParam the window, lParam the point in
// screen coordinates) to the window, WM_CONTEXTMENU of a child goes on to
// its parent, WM_ACTIVATE sets the focus to the window being
// activated unless it is minimised, WM_CANCELMODE releases the window's
// capture, WM_NCACTIVATE and WM_QUERYENDSESSION answer TRUE.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The message queue of the main thread. PeekMessageA first takes the host's
// events (turned into posted input messages), then gives, in this order,
// posted messages, WM_QUIT, WM_PAINT for a window with an invalid region
// (top-level windows the topmost first, parents before their children,
// siblings from the bottom up so that the upper one ends on top in the
// picture), and WM_TIMER for a due timer. A window filter includes the
// window's children (HWND(-1): only messages without a window); a range
// filter of 0, 0 takes everything. WM_QUIT ends GetMessageA with 0. Posted
// messages for a window that has gone are dropped. Mouse messages go to the
// capture, in its client coordinates, else to the deepest visible, enabled
// window under the mouse (entering children through client areas only),
// which is asked WM_NCHITTEST and then sent WM_SETCURSOR (the hit-test code
// and the mouse message in lParam): over HTCLIENT the client messages in
// client coordinates, elsewhere WM_NCMOUSEMOVE, WM_NCLBUTTONDOWN, ... with
// the hit-test code in wParam and the point in screen coordinates (a second
// press there is always a double click); WM_MOUSEWHEEL goes to the focus (or the active
// window) with screen coordinates, as Windows has it; a second click within
// 500 ms on a window of a CS_DBLCLKS class is a double click.
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax);
BOOL WaitMessage();
// Posts WM_CHAR (or WM_SYSCHAR) for a key message that typed a character.
BOOL TranslateMessage(const MSG* message);
// Calls the window procedure (or a WM_TIMER's callback).
LRESULT DispatchMessageA(const MSG* message);
DWORD GetMessageTime() noexcept;
// The input waiting in the queue: GetQueueStatus-style check used by idle
// loops; true when PeekMessageA would give a message.
BOOL GetInputState();

// Window data. GWL_STYLE / GWL_EXSTYLE changes send WM_STYLECHANGING and
// WM_STYLECHANGED (not when the value stays) and reach the host (taskbar,
// border). GWLP_WNDPROC replaces the window procedure and gives the old one;
// GWLP_HWNDPARENT sets a top-level window's owner. Indexes from 0 reach the
// class's cbWndExtra bytes. As on 64-bit Windows, the 32-bit forms refuse the
// indexes that hold pointers (GWL_WNDPROC, GWL_HINSTANCE, GWL_HWNDPARENT:
// ERROR_INVALID_INDEX).
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR buffer, int size);
int GetWindowTextLengthA(HWND window);

// Relations.
HWND GetParent(HWND window);  // the parent of a child, the owner of a top-level window
HWND SetParent(HWND window, HWND newParent);
HWND GetWindow(HWND window, UINT relation);
HWND GetDesktopWindow() noexcept;
BOOL IsChild(HWND parent, HWND window);
// The deepest visible, enabled child of `parent` at a point of its client
// area (the parent itself when none), or nil outside it.
HWND ChildWindowFromPoint(HWND parent, POINT point);
HWND WindowFromPoint(POINT screenPoint);

// Geometry. A top-level window's rectangle is in screen coordinates, a
// child's in its parent's client coordinates; client rectangles start at
// (0, 0), at the client area's place inside the window rectangle. WM_MOVE
// and WM_SIZE give the client area's place and size. SetWindowPos sends WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED
// (with SWP_SHOWWINDOW / SWP_HIDEWINDOW when visibility changes) and
// invalidates what it uncovers; without SWP_NOACTIVATE it activates a
// visible top-level window. MoveWindow is SetWindowPos without z-order or
// activation. WM_GETMINMAXINFO is not sent.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL BringWindowToTop(HWND window);
int GetSystemMetrics(int index);

// Showing. ShowWindow gives whether the window was visible before. It sends
// WM_SHOWWINDOW and WM_WINDOWPOSCHANGED; minimising or maximising sends
// WM_SIZE with SIZE_MINIMIZED / SIZE_MAXIMIZED, and a minimised window's
// owned windows are hidden until it is restored (they keep WS_VISIBLE but
// IsWindowVisible is false; they get WM_SHOWWINDOW with SW_PARENTCLOSING and
// SW_PARENTOPENING). Commands that show and activate activate; SW_MINIMIZE
// hands the activation on. A minimised window keeps its rectangle (its
// native window is minimised); a maximised one fills the screen (a child:
// its parent). SW_RESTORE brings a window minimised from maximised back to
// maximised, SW_SHOWNORMAL to its normal rectangle. EnableWindow gives
// whether the window was disabled; disabling sends WM_CANCELMODE, takes the
// focus and capture from it, and both send WM_ENABLE.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);  // the window and all its parents visible
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);  // fails unless length is right
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

// Activation and focus. One top-level window of the program is active (or
// none). Activating another sends WM_NCACTIVATE and WM_ACTIVATE (WA_INACTIVE)
// to the old one and WM_NCACTIVATE and WM_ACTIVATE (WA_ACTIVE, or
// WA_CLICKACTIVE for a click) to the new one, with the other window in
// lParam; when the program as a whole gains activation (the first
// activation, or the host's Activate) every top-level window, shown or not,
// gets WM_ACTIVATEAPP first; when it loses it (the host's Deactivate, or no
// window left to activate) WM_ACTIVATEAPP follows the old window's
// WM_ACTIVATE. The focus is the active window or one of its children;
// SetFocus sends WM_KILLFOCUS and WM_SETFOCUS, and activates the window's
// top-level window first. A hidden child hands the focus to its parent; a
// window hidden, minimised or destroyed while active hands the activation to
// its owner, else to the topmost visible, enabled, not minimised top-level
// window, else to none. While the program lacks the desktop's focus there is
// no active window and no focus. The foreground window is the active window
// while the program has the desktop's focus.
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow() noexcept;
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow() noexcept;
HWND SetFocus(HWND window);
HWND GetFocus() noexcept;
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture() noexcept;

// Window timers on the process clock. A timer is due `elapse` ms after it
// was set or last fired; each due timer gives one WM_TIMER when the queue
// has nothing else, however late. Setting an existing id resets it.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC callback);
BOOL KillTimer(HWND window, UINT_PTR id);

// Painting. The invalid region is kept as one rectangle (the union);
// invalidating a window invalidates its children under the rectangle too
// unless it has WS_CLIPCHILDREN (and their frames, where they have one).
// The frame is due for WM_NCPAINT (wParam 1: all of it) when the window is
// shown, sized or moved (a child), after SWP_FRAMECHANGED and RedrawWindow
// with RDW_FRAME: BeginPaint sends it first, or the queue (and
// UpdateWindow) alone when the client area is valid. BeginPaint validates
// the client area, sends WM_ERASEBKGND when the invalidation asked for erasing, and gives the
// window's device context (the graphics interface supplies it, see
// WindowSurface.h; nil until then); EndPaint presents the top-level window's
// picture to the host once nothing in it waits for WM_PAINT.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND window);
// RDW_INVALIDATE (with RDW_ERASE, RDW_ALLCHILDREN: as InvalidateRect, also
// into children that clip) or RDW_VALIDATE the rectangle (nil: all) of the
// client area; RDW_FRAME with either makes the frame due for WM_NCPAINT, or
// no longer; RDW_UPDATENOW then paints as UpdateWindow. Nil or the desktop:
// every top-level window. Regions are not kept: a region fails
// (ERROR_INVALID_PARAMETER).
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

// Keyboard state as the program's messages left it: the high bit (0x80 in
// GetKeyboardState, the sign in GetKeyState) while a key is down, the low
// bit toggled by each press; Shift, Ctrl and Alt keep their left and right
// keys too (a host key without its side counts as the left one).
// GetAsyncKeyState reads the host's keyboard as far as the queue has taken
// its events (bit 15 down, bit 0 pressed since the last call); it may be
// called from any thread.
SHORT GetKeyState(int virtualKey);
SHORT GetAsyncKeyState(int virtualKey);
BOOL GetKeyboardState(BYTE* state);  // 256 bytes

namespace qk_detail {
// GetAsyncKeyState's bit 15 alone, leaving the pressed bit as it is: for a
// reader of the whole keyboard (the DirectInput stand-in's keyboard device),
// which must not take the program's presses away.
bool AsyncKeyDown(int virtualKey) noexcept;
}  // namespace qk_detail

BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
int ShowCursor(BOOL show);

// A modal message box through the host; gives IDOK, IDCANCEL, IDYES, ...
// The caption defaults to "Error". Closing the box answers as its Cancel
// button, or as the default button where it has none.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The buttons of a message box type, left to right, with the answer of each,
// the one chosen at first (MB_DEFBUTTONn, the first when out of range) and
// the one that Escape and the close box stand for. False for an unknown type.
struct TMessageBoxLayout {
  std::vector<std::string> Buttons;
  std::vector<int> Answers;
  int Default = 0;
  int Cancel = 0;
};
bool GetMessageBoxLayout(UINT type, TMessageBoxLayout& layout);
