// Geometry, z-order, showing, minimising and maximising, placement and
// enabling.
#include <algorithm>

#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowRecords.h"

using namespace qk_detail;

namespace {

// Resolves a handle for the calls that move, show or place a window. An unknown handle gives nil
// with the error already set by Find, and the desktop gives nil with ERROR_ACCESS_DENIED, so
// callers just return FALSE on nil.
TWindowRef FindMovable(HWND handle) {
  TWindowRef window = Find(handle);
  if (window && window->IsDesktop()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return window;
}

bool TopMost(const TWindow* window) { return window->ExStyle & WS_EX_TOPMOST; }

// The first place of a top-level window's kind: topmost windows lie above
// the others.
std::vector<TWindow*>::iterator FrontOfGroup(std::vector<TWindow*>& siblings, const TWindow& window) {
  // Children and topmost windows go to the very front; another top-level window goes before the
  // first sibling without WS_EX_TOPMOST. With siblings T1, T2, A, B, where the T's are topmost, an
  // ordinary window lands before A. If no such sibling exists the result is end(), which is still
  // a valid place to insert.
  if (!window.IsTopLevel() || TopMost(&window)) return siblings.begin();
  return std::find_if(siblings.begin(), siblings.end(), [](TWindow* w) { return !TopMost(w); });
}

WPARAM SizeKind(const TWindow& window) {
  return window.IsIconic() ? SIZE_MINIMIZED : window.IsZoomed() ? SIZE_MAXIMIZED : SIZE_RESTORED;
}

// The windows owned by `owner`, directly or through owners, in z-order.
std::vector<TWindowRef> OwnedWindows(const TWindow& owner) {
  // References, not bare pointers, are collected because the callers send messages while walking
  // the list, and a handler may destroy a window further along.
  std::vector<TWindowRef> owned;
  for (TWindow* top : TopLevelWindows()) {
    if (IsOwnedBy(top, &owner)) owned.push_back(RefOf(top));
  }
  return owned;
}

// What an SW_ code asks for, split into visibility, minimised or maximised state, and activation,
// so that ShowWindowCommand need not switch on the code itself.
struct TShowCommand {
  bool Show;
  // Keep leaves the state bits as they are. Restore depends on the present state: a minimised
  // window may go back to maximised, others become normal.
  enum TState { Keep, Normal, Minimized, Maximized, Restore } State;
  bool Activate;
};

// Returns false for an unknown code and leaves `result` unset, so it must not be read then.
bool CommandOf(int command, TShowCommand& result) {
  switch (command) {
    case SW_HIDE: result = {false, TShowCommand::Keep, false}; return true;
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT: result = {true, TShowCommand::Normal, true}; return true;
    case SW_SHOWMINIMIZED: result = {true, TShowCommand::Minimized, true}; return true;
    case SW_SHOWMAXIMIZED: result = {true, TShowCommand::Maximized, true}; return true;
    case SW_SHOWNOACTIVATE: result = {true, TShowCommand::Normal, false}; return true;
    case SW_SHOW: result = {true, TShowCommand::Keep, true}; return true;
    // Both codes give the same record. ShowWindowCommand tells them apart later by the raw
    // command, since SW_MINIMIZE alone makes the minimised window itself give up the activation.
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: result = {true, TShowCommand::Minimized, false}; return true;
    case SW_SHOWNA: result = {true, TShowCommand::Keep, false}; return true;
    case SW_RESTORE: result = {true, TShowCommand::Restore, true}; return true;
  }
  return false;
}

// The rectangle a maximised window fills: the screen, or its parent's client area.
TRect MaximizedRect(const TWindow& window) {
  // A child's Rect is in its parent's client coordinates, so the parent's client rectangle, which
  // starts at 0, 0, fits without shifting.
  if (!window.IsTopLevel()) return window.Parent->ClientRect();
  TSize screen = CurrentHost().ScreenSize();
  return {0, 0, screen.cx, screen.cy};
}

}  // namespace

// Moves the window within its parent's Children, the list that holds the z-order, front first. It
// sends no messages and repaints nothing; PositionWindow sees to that.
void qk_detail::PlaceInZOrder(TWindow& window, HWND insertAfter) {
  auto& siblings = window.Parent->Children;
  // Taken out first, so that the searches below cannot meet the window itself; asked to go after
  // itself, it ends at the front of its group.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), &window), siblings.end());
  if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
    // The topmost bit is changed for top-level windows alone. It must change before FrontOfGroup
    // is asked, which reads it to choose the group.
    if (window.IsTopLevel()) {
      if (insertAfter == HWND_TOPMOST) window.ExStyle |= WS_EX_TOPMOST;
      else window.ExStyle &= ~WS_EX_TOPMOST;
    }
    siblings.insert(FrontOfGroup(siblings, window), &window);
    return;
  }
  if (insertAfter == HWND_BOTTOM) {
    if (window.IsTopLevel()) window.ExStyle &= ~WS_EX_TOPMOST;
    siblings.push_back(&window);
    return;
  }
  // HWND_TOP and a handle that is no sibling both end up as end(), and so at the front of the
  // group. Otherwise the window goes right behind the named one: W after A in A, B, C gives A, W,
  // B, C.
  auto after = insertAfter == HWND_TOP ? siblings.end()
                                       : std::find_if(siblings.begin(), siblings.end(),
                                                      [&](TWindow* w) { return w->Handle == insertAfter; });
  siblings.insert(after == siblings.end() ? FrontOfGroup(siblings, window) : after + 1, &window);
}

void qk_detail::CalcClientArea(TWindow& w, const TRect& oldRect, WINDOWPOS* position) {
  // The caller must have stored the new Rect already. The window procedure gets it in the parent's
  // coordinates and answers in the same.
  TRect client = w.Rect;
  if (position) {
    // w.Client still holds the area from before the change, relative to the window, so the old
    // corner turns it into the parent's coordinates for the third rectangle.
    TRect oldClient = w.Client;
    OffsetRect(oldClient, oldRect.Left, oldRect.Top);
    NCCALCSIZE_PARAMS params{{w.Rect, oldRect, oldClient}, position};
    Send(w, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
    // Just the first rectangle is taken as the answer; the message's result is not looked at.
    client = params.rgrc[0];
  } else {
    Send(w, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
  }
  if (w.Destroyed) return;
  // Kept inside the window.
  OffsetRect(client, -w.Rect.Left, -w.Rect.Top);
  // Left and top are clamped first because they are the lower limits for right and bottom. In a
  // window 100 wide, an answer from 120 to 130 becomes 100 to 100: empty, but never negative.
  w.Client.Left = std::clamp(client.Left, 0, w.Width());
  w.Client.Top = std::clamp(client.Top, 0, w.Height());
  w.Client.Right = std::clamp(client.Right, w.Client.Left, w.Width());
  w.Client.Bottom = std::clamp(client.Bottom, w.Client.Top, w.Height());
}

// The one path by which a window's rectangle, z-order and visible bit change together. It asks the
// window procedure, applies the answer, marks what must be drawn, reports the result and then
// tells the host. Handlers may destroy the window at several points, so the caller's reference
// must outlive the call and Destroyed is tested after the sends.
void qk_detail::PositionWindow(const TWindowRef& window, WINDOWPOS position) {
  TWindow& w = *window;
  // Fills in what the flags leave out and drops requests that change nothing. It runs before
  // WM_WINDOWPOSCHANGING so that the handler sees real numbers, and again after it because the
  // handler may have rewritten any field.
  auto complete = [&w](WINDOWPOS& pos) {
    pos.hwnd = w.Handle;
    if (pos.flags & SWP_NOMOVE) {
      pos.x = w.Rect.Left;
      pos.y = w.Rect.Top;
    }
    if (pos.flags & SWP_NOSIZE) {
      pos.cx = w.Width();
      pos.cy = w.Height();
    }
    pos.cx = std::max(pos.cx, 0);
    pos.cy = std::max(pos.cy, 0);
    // After this a show or hide flag stands for a real change of WS_VISIBLE, and
    // WM_WINDOWPOSCHANGED reports it as such.
    if ((pos.flags & SWP_SHOWWINDOW) && (w.Style & WS_VISIBLE)) pos.flags &= ~SWP_SHOWWINDOW;
    if ((pos.flags & SWP_HIDEWINDOW) && !(w.Style & WS_VISIBLE)) pos.flags &= ~SWP_HIDEWINDOW;
  };
  complete(position);
  Send(w, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
  if (w.Destroyed) return;
  complete(position);

  // The old state is taken before anything is applied, for the comparisons below. IsShown also
  // looks at parents and owners, so it can differ from the window's own WS_VISIBLE.
  bool wasShown = IsShown(w);
  TRect old = w.Rect;
  TPoint oldClientPos = w.ClientPos();
  TRect oldClient = w.ClientRect();
  w.Rect = Bounds(position.x, position.y, position.cx, position.cy);
  bool sized = w.Width() != old.Right - old.Left || w.Height() != old.Bottom - old.Top;
  // A plain move skips WM_NCCALCSIZE: Client is relative to the window and stays right when Rect
  // merely shifts.
  if (sized || (position.flags & SWP_FRAMECHANGED)) {
    CalcClientArea(w, old, &position);
    if (w.Destroyed) return;
  }
  bool moved = w.ClientPos() != oldClientPos;
  bool clientSized = w.ClientRect() != oldClient;
  // Normal follows the rectangle only in the normal state. ShowWindowCommand therefore sets the
  // style bits before calling here, or a maximised rectangle would overwrite the one to restore.
  if (!w.IsIconic() && !w.IsZoomed()) w.Normal = w.Rect;
  if (!(position.flags & SWP_NOZORDER)) PlaceInZOrder(w, position.hwndInsertAfter);
  if (position.flags & SWP_SHOWWINDOW) w.Style |= WS_VISIBLE;
  if (position.flags & SWP_HIDEWINDOW) w.Style &= ~WS_VISIBLE;
  if (sized) ResizePicture(w);
  // A change of size or state is reported through WM_WINDOWPOSCHANGED below, so ShowWindowCommand
  // need not send its own first WM_SIZE and WM_MOVE.
  if (sized || (position.flags & SWP_STATECHANGED)) w.NeedSize = false;
  bool shown = IsShown(w);

  // What was uncovered and what must be drawn anew; a top-level window's
  // picture moves with it.
  bool redraw = !(position.flags & SWP_NOREDRAW);
  // The place a child leaves belongs to its parent, and `old` is already in the parent's client
  // coordinates. Hiding repaints it even with SWP_NOREDRAW; moving and sizing heed that flag.
  if (!w.IsTopLevel() && wasShown && (!shown || ((moved || sized) && redraw))) {
    InvalidateWindow(*w.Parent, &old, true, true);
  }
  bool changed = sized || (moved && !w.IsTopLevel()) || (position.flags & SWP_FRAMECHANGED);
  // A window that has just appeared is drawn in full even with SWP_NOREDRAW, as it has nothing
  // valid to show yet.
  if (shown && (!wasShown || (changed && redraw))) {
    InvalidateWindow(w, nullptr, true, true);
    w.FrameDue = true;
  }

  // A window shown activates before WM_WINDOWPOSCHANGED; one hidden lets go
  // of the activation and focus after it.
  if (w.IsTopLevel() && shown && !(position.flags & SWP_NOACTIVATE)) Activate(&w, WA_ACTIVE);
  if (w.Destroyed) return;

  if (!moved) position.flags |= SWP_NOCLIENTMOVE;
  if (!clientSized) position.flags |= SWP_NOCLIENTSIZE;
  // Read again from the window, since handlers run during the activation may have moved it in the
  // meantime.
  position.x = w.Rect.Left;
  position.y = w.Rect.Top;
  position.cx = w.Width();
  position.cy = w.Height();
  Send(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
  if (w.Destroyed) return;
  // IsShown is asked afresh because the handler of WM_WINDOWPOSCHANGED may have shown the window
  // again.
  if (wasShown && !IsShown(w)) LetGoOf(w, false);
  SyncHostWindows();
}

// Carries out an SW_ command. It works out the target state, tells the window and those it owns,
// sets the style bits and leaves geometry, painting and activation to PositionWindow. The result
// tells in general whether the window was visible before, not whether the command succeeded.
BOOL qk_detail::ShowWindowCommand(const TWindowRef& window, int command) {
  TWindow& w = *window;
  TShowCommand how;
  if (!CommandOf(command, how)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool wasVisible = w.Style & WS_VISIBLE;
  // Only top-level windows can be active, so for a child the request is dropped; it then keeps its
  // z-order too.
  if (!w.IsTopLevel()) how.Activate = false;
  if (!how.Show) {
    if (!wasVisible) return FALSE;
    Send(w, WM_SHOWWINDOW, FALSE, 0);
    if (w.Destroyed) return TRUE;
    // The flags leave place, size, order and activation alone, so just the visible bit changes.
    PositionWindow(window, {w.Handle, nullptr, 0, 0, 0, 0,
                            SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE});
    return TRUE;
  }

  bool wasMin = w.IsIconic(), wasMax = w.IsZoomed();
  bool min = wasMin, max = wasMax;
  switch (how.State) {
    case TShowCommand::Keep: break;
    case TShowCommand::Normal: min = max = false; break;
    case TShowCommand::Minimized: min = true, max = false; break;
    case TShowCommand::Maximized: min = false, max = true; break;
    // A minimised window returns to what it was before: maximise, minimise, restore gives
    // maximised again. A second restore finds it no longer minimised and makes it normal.
    case TShowCommand::Restore:
      if (wasMin) min = false, max = w.RestoreToMaximized;
      else max = false;
      break;
  }
  bool stateChanged = min != wasMin || max != wasMax;
  // Nothing would change on a visible window already in the wanted state, so at most it is
  // activated, without WM_SHOWWINDOW or a new position.
  if (wasVisible && !stateChanged) {
    if (how.Activate) Activate(&w, WA_ACTIVE);
    return TRUE;
  }
  if (!wasVisible) {
    Send(w, WM_SHOWWINDOW, TRUE, 0);
    if (w.Destroyed) return FALSE;
  }
  // The windows it owns hide while it is minimised.
  if (min && !wasMin) {
    // Sent before WS_MINIMIZE is set: afterwards IsShown is false for owned windows and none would
    // be told.
    for (const TWindowRef& owned : OwnedWindows(w)) {
      if (owned && IsShown(*owned)) Send(*owned, WM_SHOWWINDOW, FALSE, SW_PARENTCLOSING);
    }
    if (w.Destroyed) return FALSE;
  }

  TRect rect = w.Rect;
  // Remembered before the style bits are replaced, for a later SW_RESTORE.
  if (min && !wasMin) w.RestoreToMaximized = wasMax;
  // A window being minimised keeps its present rectangle; a maximised one fills its space and a
  // normal one goes back to Normal.
  if (max) rect = MaximizedRect(w);
  if (!min && !max) rect = w.Normal;
  w.Style = (w.Style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | (min ? WS_MINIMIZE : 0) | (max ? WS_MAXIMIZE : 0);
  // Without activation the window keeps its z-order as well; otherwise HWND_TOP below raises it to
  // the front of its group.
  UINT flags = how.Activate ? 0 : SWP_NOACTIVATE | SWP_NOZORDER;
  if (!wasVisible) flags |= SWP_SHOWWINDOW;
  // SWP_FRAMECHANGED has the client area asked for again even when the size stays the same.
  if (stateChanged) flags |= SWP_STATECHANGED | SWP_FRAMECHANGED;
  PositionWindow(window,
                 {w.Handle, HWND_TOP, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, flags});
  if (w.Destroyed) return wasVisible;

  // The reverse of the minimising step: now that the owner's bit is gone, IsShown is true again
  // for the owned windows, and they are redrawn and told.
  if (wasMin && !min) {
    for (const TWindowRef& owned : OwnedWindows(w)) {
      if (!owned || !IsShown(*owned)) continue;
      InvalidateWindow(*owned, nullptr, true, true);
      Send(*owned, WM_SHOWWINDOW, TRUE, SW_PARENTOPENING);
    }
  }
  // Minimising gives the activation to another window.
  if (min) {
    TWindow* active = ActiveWindow();
    // The active window gives way if it was minimised by SW_MINIMIZE, or if it is no longer shown,
    // such as a dialog owned by the minimised window.
    if (active && ((active == &w && command == SW_MINIMIZE) || !IsShown(*active))) ActivateOther(*active);
  }
  if (w.Destroyed) return wasVisible;
  // Still set when the first showing changed neither size nor state. It is cleared before sending,
  // so that a nested show from the handler does not send the pair twice.
  if (w.NeedSize) {
    w.NeedSize = false;
    Send(w, WM_SIZE, SizeKind(w), MakeLParam(w.ClientRect().Right, w.ClientRect().Bottom));
    if (w.Destroyed) return wasVisible;
    Send(w, WM_MOVE, 0, MakeLParam(w.ClientPos().X, w.ClientPos().Y));
  }
  SyncHostWindows();
  return wasVisible;
}

// ---------------------------------------------------------------------------
// Geometry.

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  TWindowRef window = FindMovable(handle);
  if (!window) return FALSE;
  // Flags outside this set, such as SWP_STATECHANGED, are for ShowWindowCommand's use and are
  // masked out of what callers pass.
  constexpr UINT kCallerFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE |
                                SWP_FRAMECHANGED | SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_NOOWNERZORDER;
  PositionWindow(window, {handle, insertAfter, x, y, width, height, flags & kCallerFlags});
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(window, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND handle, RECT* rect) {
  TWindowRef window = Find(handle);
  if (!window || !rect) return FALSE;
  if (window->IsDesktop()) {
    TSize screen = CurrentHost().ScreenSize();
    *rect = {0, 0, screen.cx, screen.cy};
    return TRUE;
  }
  // Rect is relative to the parent for a child, so the screen position comes from WindowOrigin and
  // just the size from the record.
  TPoint origin = WindowOrigin(*window);
  *rect = Bounds(origin.X, origin.Y, window->Width(), window->Height());
  return TRUE;
}

BOOL GetClientRect(HWND handle, RECT* rect) {
  TWindowRef window = Find(handle);
  if (!window || !rect) return FALSE;
  if (window->IsDesktop()) return GetWindowRect(handle, rect);
  *rect = window->ClientRect();
  return TRUE;
}

BOOL ClientToScreen(HWND handle, POINT* point) {
  TWindowRef window = Find(handle);
  if (!window || !point) return FALSE;
  TPoint origin = ScreenOrigin(*window);
  point->X += origin.X;
  point->Y += origin.Y;
  return TRUE;
}

BOOL ScreenToClient(HWND handle, POINT* point) {
  TWindowRef window = Find(handle);
  if (!window || !point) return FALSE;
  TPoint origin = ScreenOrigin(*window);
  point->X -= origin.X;
  point->Y -= origin.Y;
  return TRUE;
}

// Shifts points from one client area to another; a nil handle stands for the screen, with origin
// 0, 0. From origin 100, 50 to origin 30, 20 the shift is 70, 30, so the point 1, 2 becomes 71,
// 32.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  TWindowRef source = from ? Find(from) : nullptr, target = to ? Find(to) : nullptr;
  if ((from && !source) || (to && !target)) return 0;
  TPoint a = source ? ScreenOrigin(*source) : TPoint{}, b = target ? ScreenOrigin(*target) : TPoint{};
  std::int32_t dx = a.X - b.X, dy = a.Y - b.Y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].X += dx;
    points[i].Y += dy;
  }
  // The shift is packed with x in the low word and y in the high one. Going through WORD keeps the
  // sign bits of a negative dx out of the y half. A result of 0 may mean a failed lookup or simply
  // no shift.
  return int(DWORD(WORD(dx)) | (DWORD(WORD(dy)) << 16));
}

// SWP_NOACTIVATE is not given, so a shown top-level window is activated as well as raised.
BOOL BringWindowToTop(HWND window) { return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// ---------------------------------------------------------------------------
// Showing and placement.

BOOL ShowWindow(HWND handle, int command) {
  TWindowRef window = FindMovable(handle);
  return window ? ShowWindowCommand(window, command) : FALSE;
}

BOOL IsWindowVisible(HWND handle) {
  // Lookup, unlike Find, leaves the last error alone, so these yes-or-no queries have no side
  // effect for the caller.
  TWindowRef window = Lookup(handle);
  return window && IsShown(*window);
}

BOOL IsIconic(HWND handle) {
  TWindowRef window = Lookup(handle);
  return window && window->IsIconic();
}

BOOL IsZoomed(HWND handle) {
  TWindowRef window = Lookup(handle);
  return window && window->IsZoomed();
}

BOOL GetWindowPlacement(HWND handle, WINDOWPLACEMENT* placement) {
  TWindowRef window = FindMovable(handle);
  if (!window) return FALSE;
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // RestoreToMaximized keeps its value after a restore, so it is reported only while the window is
  // minimised and it still means something.
  placement->flags = window->IsIconic() && window->RestoreToMaximized ? WPF_RESTORETOMAXIMIZED : 0;
  placement->showCmd = window->IsIconic() ? SW_SHOWMINIMIZED : window->IsZoomed() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  placement->ptMinPosition = {-1, -1};
  placement->ptMaxPosition = {-1, -1};
  placement->rcNormalPosition = window->Normal;
  return TRUE;
}

BOOL SetWindowPlacement(HWND handle, const WINDOWPLACEMENT* placement) {
  TWindowRef window = FindMovable(handle);
  if (!window) return FALSE;
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const TRect& normal = placement->rcNormalPosition;
  // Stored at once, so a minimised or maximised window uses it at its next restore. A window in
  // the normal state is moved there right away below.
  window->Normal = normal;
  if (!window->IsIconic() && !window->IsZoomed()) {
    PositionWindow(window, {handle, nullptr, normal.Left, normal.Top, normal.Right - normal.Left,
                            normal.Bottom - normal.Top, SWP_NOZORDER | SWP_NOACTIVATE});
    if (window->Destroyed) return TRUE;
  }
  ShowWindowCommand(window, int(placement->showCmd));
  // Set after the command, because minimising in ShowWindowCommand writes this field from the
  // window's earlier state.
  if (!window->Destroyed && window->IsIconic()) {
    window->RestoreToMaximized = placement->flags & WPF_RESTORETOMAXIMIZED;
  }
  return TRUE;
}

BOOL EnableWindow(HWND handle, BOOL enable) {
  TWindowRef window = Find(handle);
  if (!window) return FALSE;
  bool wasDisabled = window->Style & WS_DISABLED;
  // Already in the wanted state: no message is sent. As on the other paths with a valid handle,
  // the result tells whether the window was disabled before.
  if (bool(enable) == !wasDisabled) return wasDisabled;
  if (!enable) {
    Send(*window, WM_CANCELMODE, 0, 0);
    if (window->Destroyed) return wasDisabled;
    window->Style |= WS_DISABLED;
    // A disabled window must not keep the keyboard or the mouse. IsDescendant counts the window
    // itself, so both it and the children inside it lose them.
    if (FocusWindow() && IsDescendant(window.get(), FocusWindow())) MoveFocus(nullptr);
    if (CaptureWindow() && IsDescendant(window.get(), CaptureWindow())) ReleaseCapture();
  } else {
    window->Style &= ~WS_DISABLED;
  }
  // Tested again, since handlers run by the focus and capture changes may have destroyed the
  // window.
  if (!window->Destroyed) Send(*window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND handle) {
  TWindowRef window = Lookup(handle);
  return window && IsEnabled(*window);
}
