#pragma once
// The window system's own records, shared by its parts: WinUser.cpp
// (classes, making and destroying windows, window data, DefWindowProc),
// WindowPos.cpp (geometry, showing, placement), Activation.cpp (activation,
// focus, capture), MessageQueue.cpp (messages, the queue, timers, the host's
// input) and WindowSurface.cpp (pictures, painting, the host's windows).
// Nothing outside platform/win32 includes it.
//
// Every window is a TWindow held by the table through a shared pointer; code
// that sends a message keeps a TWindowRef across the call, since the window
// procedure may destroy the window (then Destroyed is set and the record is
// out of the table). Lists of windows are copied before messages are sent
// while walking them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/Host.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowSurface.h"

namespace qk_detail {

struct TWindowClass {
  std::string Name;
  ATOM Atom = 0;
  WNDCLASSA Info;  // lpszClassName points to Name
  int Windows = 0;  // windows of the class alive
};

struct TWindow {
  HWND Handle = nullptr;
  std::shared_ptr<TWindowClass> Class;
  WNDPROC Proc = nullptr;
  DWORD Style = 0, ExStyle = 0;
  LONG_PTR Id = 0, UserData = 0;
  HINSTANCE Instance = nullptr;
  std::string Text;
  std::vector<BYTE> Extra;  // the class's cbWndExtra bytes
  TWindow* Parent = nullptr;  // the desktop for a top-level window; nil for the desktop itself
  TWindow* Owner = nullptr;   // top-level windows only
  std::vector<TWindow*> Children;  // in z-order, the topmost first
  TRect Rect;    // in the parent's client coordinates (screen coordinates for a top-level window)
  TRect Client;  // the client area inside Rect, in window coordinates (WM_NCCALCSIZE's answer)
  TRect Normal;  // the rectangle a minimised or maximised window is restored to
  bool RestoreToMaximized = false;
  TRect Update;        // the invalid part of the client area
  bool Erase = false;  // WM_ERASEBKGND is due with the next BeginPaint
  bool FrameDue = false;  // WM_NCPAINT is due (with BeginPaint, or alone when the client is valid)
  bool NeedSize = false;  // WM_SIZE and WM_MOVE are sent at the first showing
  bool Destroying = false;
  bool Destroyed = false;
  // A top-level window's native window and picture.
  THostWindow HostWindow = 0;
  THostWindowInfo HostInfo;  // what the native window was last told, or reported itself
  std::vector<std::uint32_t> Pixels;
  std::int32_t PictureWidth = 0, PictureHeight = 0;
  bool HostKeeps = false;  // the native window was shown the pixels by PresentKept
  TPictureWatch Watch;
  std::optional<TGammaRamp> Gamma;  // the pictures are shown through it

  bool IsDesktop() const noexcept { return Parent == nullptr; }
  bool IsTopLevel() const noexcept { return Parent && !Parent->Parent; }
  bool IsIconic() const noexcept { return Style & WS_MINIMIZE; }
  bool IsZoomed() const noexcept { return Style & WS_MAXIMIZE; }
  std::int32_t Width() const noexcept { return Rect.Right - Rect.Left; }
  std::int32_t Height() const noexcept { return Rect.Bottom - Rect.Top; }
  TRect ClientRect() const noexcept { return {0, 0, Client.Right - Client.Left, Client.Bottom - Client.Top}; }
  // The client area's top-left in the parent's client coordinates.
  TPoint ClientPos() const noexcept { return {Rect.Left + Client.Left, Rect.Top + Client.Top}; }
  bool HasFrame() const noexcept { return Client != TRect{0, 0, Width(), Height()}; }
};

using TWindowRef = std::shared_ptr<TWindow>;

// The window of a handle, or nil with ERROR_INVALID_WINDOW_HANDLE.
TWindowRef Find(HWND window);
// The same without touching the last error.
TWindowRef Lookup(HWND window) noexcept;
TWindowRef RefOf(TWindow* window) noexcept;
TWindow& Desktop();
std::vector<TWindow*> TopLevelWindows();  // in z-order

// Relations.
TWindow* Root(TWindow* window) noexcept;  // the top-level window a window lies in
bool IsDescendant(const TWindow* ancestor, const TWindow* window) noexcept;  // or the same
bool IsOwnedBy(const TWindow* window, const TWindow* owner) noexcept;  // directly or through owners
// IsWindowVisible: visible itself, its parents too, and no owner minimised.
bool IsShown(const TWindow& window) noexcept;
bool IsEnabled(const TWindow& window) noexcept;
// The client origin of a window in screen coordinates.
TPoint ScreenOrigin(const TWindow& window) noexcept;
// The window's top-left in screen coordinates.
TPoint WindowOrigin(const TWindow& window) noexcept;
// The deepest visible, enabled window of `window`'s family at a point of
// its client area, the window itself when no child is there; a child is
// entered only through its client area.
TWindow* DeepestChildAt(TWindow& window, TPoint clientPoint);
// The same for a point of a window's rectangle, in window coordinates.
TWindow* DeepestWindowAt(TWindow& window, TPoint windowPoint);

LRESULT Send(TWindow& window, UINT message, WPARAM wParam, LPARAM lParam);

// WindowPos.cpp
// Moves, sizes, shows or hides a window as SetWindowPos does; `position` is
// what WM_WINDOWPOSCHANGING gets.
void PositionWindow(const TWindowRef& window, WINDOWPOS position);
BOOL ShowWindowCommand(const TWindowRef& window, int command);
void PlaceInZOrder(TWindow& window, HWND insertAfter);
// Asks the window procedure for the client area (WM_NCCALCSIZE) of the
// window's present rectangle; `position` given: the window changed from
// `oldRect` (wParam TRUE), else it is being made (wParam FALSE).
void CalcClientArea(TWindow& window, const TRect& oldRect, WINDOWPOS* position);

// Activation.cpp
// Makes `window` (top-level, or nil for none) the active window; `how` is
// WA_ACTIVE or WA_CLICKACTIVE. `fromHost`: the desktop already did it, so
// the host is not asked to.
void Activate(TWindow* window, WORD how, bool fromHost = false);
// The active window is going (hidden, minimised or destroyed): activates its
// owner or another visible top-level window, or none.
void ActivateOther(TWindow& leaving);
// The desktop gave its focus to another program.
void DeactivateProgram();
bool ProgramActive() noexcept;
// Moves the keyboard focus, sending WM_KILLFOCUS and WM_SETFOCUS.
void MoveFocus(TWindow* window);
// A window of this family is going: what points into it lets go.
void LetGoOf(TWindow& window, bool destroying);
// A window leaves the table: what points to it forgets it, without messages.
void Forget(TWindow& window) noexcept;
TWindow* ActiveWindow() noexcept;
TWindow* FocusWindow() noexcept;
TWindow* CaptureWindow() noexcept;
void ForgetActivation() noexcept;

// MessageQueue.cpp
void KillTimersOf(HWND window);
// A new host: its input starts afresh (key states, cursor, pending events,
// a quit not yet taken); posted messages and timers stay.
void ResetQueue();
// The host window the desktop last gave its focus to; 0 when none of ours.
THostWindow HostFocus() noexcept;

// WindowSurface.cpp
// Adds a rectangle of the client area (nil: all) to the invalid region of a
// window and of its children under it; `allChildren` also for a parent that
// clips its children.
void InvalidateWindow(TWindow& window, const TRect* rect, bool erase, bool allChildren);
void ValidateWindow(TWindow& window, const TRect* rect);
// The first visible window that waits for WM_PAINT and passes the filter:
// top-level windows the topmost first, parents before children, siblings
// from the bottom up (so that the upper one ends on top in the picture).
TWindow* WindowToPaint(HWND filter);
// Sends the due WM_NCPAINT; presents the picture when nothing else waits.
void PaintFrame(TWindow& window);
// UpdateWindow: what waits for painting in the window's family, at once.
void PaintNow(const TWindowRef& window);
// Gives a top-level window a picture of its client size (keeping what fits)
// and takes it from a child.
void ResizePicture(TWindow& window);
// The top-level window's pixels are about to change or go: its watch (unless
// it is `except`'s) and, when `host`, a host that keeps them are told.
void PictureChanging(TWindow& top, void* except = nullptr, bool host = true);
// Destroys the window's native window, if it has one.
void ReleaseHostWindow(TWindow& window);
// Brings the native windows in line with the top-level windows.
void SyncHostWindows();
TWindow* WindowOfHost(THostWindow hostWindow) noexcept;
// The host, after forgetting what belonged to an earlier one.
THost& CurrentHost();

}  // namespace qk_detail
