// The active window, the program's activation, the keyboard focus and the
// mouse capture.
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowRecords.h"

using namespace qk_detail;

namespace {

// Keeps four pieces of state for the program: the active top-level window, the focused window, the
// capturing window and whether the program holds the desktop's focus. Activation changes go
// through Activate and focus changes through MoveFocus, which send the messages as they update the
// state. Since handlers run in the middle of both, windows are held by reference and checked for
// destruction after a send. LetGoOf moves the state off a window with messages, while Forget and
// ForgetActivation only clear it.
TWindow* Active = nullptr;
TWindow* Focus = nullptr;
TWindow* Capture = nullptr;
bool ProgramHasActivation = false;  // the program has the desktop's focus

// For example, WA_ACTIVE (1) with a minimized window (high word 1) gives 0x10001.
constexpr WPARAM MakeWParam(WORD low, WORD high) noexcept { return WPARAM(low) | (WPARAM(high) << 16); }

HWND HandleOf(const TWindow* window) noexcept { return window ? window->Handle : nullptr; }

// WM_ACTIVATEAPP goes to every top-level window, shown or not.
void TellEveryWindow(bool active) {
  // The references are gathered first because a handler may create or destroy top-level windows
  // during the sends.
  std::vector<TWindowRef> windows;
  for (TWindow* top : TopLevelWindows()) windows.push_back(RefOf(top));
  for (const TWindowRef& window : windows) {
    if (window && !window->Destroyed) Send(*window, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
  }
}

// Windows owned by the leaving one are refused, as are hidden, disabled and minimized ones.
bool CanTakeActivation(const TWindow& candidate, const TWindow& leaving) {
  return &candidate != &leaving && !candidate.Destroying && IsShown(candidate) && IsEnabled(candidate) &&
         !candidate.IsIconic() && !IsOwnedBy(&candidate, &leaving);
}

}  // namespace

void qk_detail::Activate(TWindow* target, WORD how, bool fromHost) {
  target = target && !target->IsDesktop() ? Root(target) : nullptr;
  // With no target, a null Active is not enough to stop here: after Forget has cleared it the
  // program may still hold activation, and WM_ACTIVATEAPP must still go out.
  if (target == Active && (target ? ProgramHasActivation : !ProgramHasActivation)) return;
  TWindowRef next = RefOf(target), old = RefOf(Active);
  if (old) {
    Send(*old, WM_NCACTIVATE, FALSE, 0);
    if (!old->Destroyed) {
      Send(*old, WM_ACTIVATE, MakeWParam(WA_INACTIVE, old->IsIconic()), reinterpret_cast<LPARAM>(HandleOf(target)));
    }
  }
  if (!next || next->Destroyed) {  // none: the program loses the desktop's focus
    // Cleared before the sends, so handlers that ask for the active window get null.
    Active = nullptr;
    if (ProgramHasActivation) {
      ProgramHasActivation = false;
      TellEveryWindow(false);
    }
    MoveFocus(nullptr);
    return;
  }
  if (!ProgramHasActivation) {
    ProgramHasActivation = true;
    TellEveryWindow(true);
    if (next->Destroyed) return;
  }
  Active = next.get();
  PlaceInZOrder(*next, HWND_TOP);
  Send(*next, WM_NCACTIVATE, TRUE, 0);
  if (!next->Destroyed) {
    Send(*next, WM_ACTIVATE, MakeWParam(how, next->IsIconic()), reinterpret_cast<LPARAM>(HandleOf(old.get())));
  }
  // The focus stays within the active window.
  if (Focus && Root(Focus) != Active) MoveFocus(nullptr);
  // A handler may have activated another window meanwhile, and a change that came from the host is
  // not sent back to it.
  if (!fromHost && Active == next.get() && next->HostWindow) CurrentHost().ActivateWindow(next->HostWindow);
}

// The owner comes first, then the first suitable top-level window; if none qualifies, the program
// gives up activation.
void qk_detail::ActivateOther(TWindow& leaving) {
  TWindow* owner = leaving.Owner;
  if (owner && CanTakeActivation(*owner, leaving)) {
    Activate(owner, WA_ACTIVE);
    return;
  }
  for (TWindow* top : TopLevelWindows()) {
    if (CanTakeActivation(*top, leaving)) {
      Activate(top, WA_ACTIVE);
      return;
    }
  }
  Activate(nullptr, WA_ACTIVE);
}

void qk_detail::DeactivateProgram() {
  if (ProgramHasActivation) Activate(nullptr, WA_INACTIVE);
}

bool qk_detail::ProgramActive() noexcept { return ProgramHasActivation; }

void qk_detail::MoveFocus(TWindow* target) {
  if (target == Focus) return;
  TWindowRef next = RefOf(target), old = RefOf(Focus);
  if (old) Send(*old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(HandleOf(target)), 0);
  // The WM_KILLFOCUS handler may have destroyed the target, in which case nothing has the focus.
  Focus = next && !next->Destroyed ? next.get() : nullptr;
  if (Focus) Send(*next, WM_SETFOCUS, reinterpret_cast<WPARAM>(HandleOf(old.get())), 0);
}

// Activation moves before the focus is tested, because Activate may already have taken the focus
// away from this window.
void qk_detail::LetGoOf(TWindow& window, bool destroying) {
  if (Capture && IsDescendant(&window, Capture)) Capture = nullptr;
  if (Active == &window) ActivateOther(window);
  if (Focus && IsDescendant(&window, Focus)) {
    // A hidden child hands the focus to its parent.
    MoveFocus(destroying || window.IsTopLevel() ? nullptr : window.Parent);
  }
}

// Sends nothing and leaves ProgramHasActivation as it is.
void qk_detail::Forget(TWindow& window) noexcept {
  if (Active == &window) Active = nullptr;
  if (Focus == &window) Focus = nullptr;
  if (Capture == &window) Capture = nullptr;
}

void qk_detail::ForgetActivation() noexcept {
  Active = Focus = Capture = nullptr;
  ProgramHasActivation = false;
}

TWindow* qk_detail::ActiveWindow() noexcept { return Active; }
TWindow* qk_detail::FocusWindow() noexcept { return Focus; }
TWindow* qk_detail::CaptureWindow() noexcept { return Capture; }

HWND SetActiveWindow(HWND handle) {
  HWND previous = HandleOf(Active);
  if (!handle) {
    DeactivateProgram();
    return previous;
  }
  TWindowRef window = Find(handle);
  if (!window) return nullptr;
  Activate(window.get(), WA_ACTIVE);
  return previous;
}

HWND GetActiveWindow() noexcept { return HandleOf(Active); }

BOOL SetForegroundWindow(HWND handle) {
  TWindowRef window = Find(handle);
  if (!window || window->IsDesktop()) return FALSE;
  Activate(window.get(), WA_ACTIVE);
  return TRUE;
}

// Unlike GetActiveWindow, this also requires the program to hold activation.
HWND GetForegroundWindow() noexcept { return ProgramHasActivation ? HandleOf(Active) : nullptr; }

HWND SetFocus(HWND handle) {
  // Read before activation, which can clear Focus: moving from window A to a child of B first
  // drops A's focus, yet A is still returned.
  HWND previous = HandleOf(Focus);
  if (!handle) {
    MoveFocus(nullptr);
    return previous;
  }
  TWindowRef window = Find(handle);
  if (!window) return nullptr;
  if (window->IsDesktop()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Focusing a window of another top-level window activates that one first.
  TWindow* top = Root(window.get());
  if (top != Active || !ProgramHasActivation) Activate(top, WA_ACTIVE);
  if (!window->Destroyed) MoveFocus(window.get());
  return previous;
}

HWND GetFocus() noexcept { return HandleOf(Focus); }

HWND SetCapture(HWND handle) {
  HWND previous = HandleOf(Capture);
  TWindowRef window = Find(handle);
  if (!window) return nullptr;
  // Capturing the desktop releases the capture, and no window is told.
  Capture = window->IsDesktop() ? nullptr : window.get();
  return previous;
}

BOOL ReleaseCapture() {
  Capture = nullptr;
  return TRUE;
}

HWND GetCapture() noexcept { return HandleOf(Capture); }
