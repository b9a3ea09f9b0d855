// The window table, classes, making and destroying windows, window data,
// relations, sending messages and the default window procedure; message
// boxes and system metrics.
#include "platform/win32/WinUser.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/rtl/Strings.h"
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WindowRecords.h"
#include "platform/win32/WindowSurface.h"

using namespace qk_detail;

namespace {

// The table is read by PostMessageA on other threads; the main thread
// changes it under the lock.
std::mutex TableLock;
// The strong reference here keeps a window alive between calls. Parent, Owner and Children are
// plain pointers that keep nothing alive, so code that sends messages holds a TWindowRef of its
// own.
std::unordered_map<HWND, TWindowRef> Table;
std::uintptr_t NextHandle = 0x10000;
TWindowRef DesktopRecord;

// Registered classes in order of registration. Each window shares ownership of its class record,
// and the record's Windows count decides whether UnregisterClassA may drop it.
std::vector<std::shared_ptr<TWindowClass>> Classes;
ATOM NextAtom = 0xC000;

// Gives null for a null or unknown name and sets no error, so each caller reports the one that
// fits its own case.
std::shared_ptr<TWindowClass> FindClass(LPCSTR name) {
  if (!name) return nullptr;
  for (const auto& c : Classes) {
    if (SameText(c->Name, name)) return c;
  }
  return nullptr;
}

// Steps before it hands out: the first handle is 0x10004, the next 0x10008. The counter never goes
// back, so the handle of a destroyed window is not given to a later one by this path.
HWND NewHandle() {
  NextHandle += 4;
  return reinterpret_cast<HWND>(NextHandle);
}

void Enter(const TWindowRef& window) {
  std::lock_guard lock(TableLock);
  Table[window->Handle] = window;
}

// Sets the last error and gives the failure value in one return statement. Without a second
// argument that value is T(): 0, FALSE or a null handle.
template <typename T>
T Fail(DWORD error, T result = T()) {
  SetLastError(error);
  return result;
}

// A new top-level window goes on top of the windows of its kind (topmost
// or not); a new child below its siblings, so that children lie in the
// order they were made.
void Insert(TWindow& window) {
  // Children runs from the top of the z-order to the bottom: the front element is the uppermost
  // sibling. Hit tests and GetWindow rely on this order.
  auto& siblings = window.Parent->Children;
  if (!window.IsTopLevel()) {
    siblings.push_back(&window);
    return;
  }
  auto at = siblings.begin();
  // With siblings T1, T2 (topmost) and A, B (not), a new topmost window goes before T1 and any
  // other before A, so the topmost ones stay together at the front. When all are topmost the
  // search ends at the end, and the new window is appended.
  if (!(window.ExStyle & WS_EX_TOPMOST)) {
    at = std::find_if(siblings.begin(), siblings.end(), [](TWindow* w) { return !(w->ExStyle & WS_EX_TOPMOST); });
  }
  siblings.insert(at, &window);
}

// Takes a window out of the table and its parent's children; what it held
// lets go.
void Remove(TWindow& window) {
  // These four calls run while the handle can still be looked up and the parent link is intact.
  // The unlinking comes after them.
  PictureChanging(window);
  ReleaseHostWindow(window);
  Forget(window);
  KillTimersOf(window.Handle);
  auto& siblings = window.Parent->Children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), &window), siblings.end());
  // A window still owned by this one stays, but loses its owner; otherwise the walks along Owner
  // would follow a pointer to a record that is gone.
  for (TWindow* top : TopLevelWindows()) {
    if (top->Owner == &window) top->Owner = nullptr;
  }
  --window.Class->Windows;
  // The record can outlive its table entry while a caller holds a reference. This flag is what
  // such callers test after every message that may have destroyed the window.
  window.Destroyed = true;
  window.Pixels = {};
  TWindowRef keep;
  {
    std::lock_guard lock(TableLock);
    auto it = Table.find(window.Handle);
    keep = std::move(it->second);  // freed outside the lock, when the last holder lets go
    Table.erase(it);
  }
}

// Marks the whole subtree before any message goes out, so that a procedure calling DestroyWindow
// on one of these windows gets FALSE instead of starting a second teardown. Owned windows are not
// children and are not reached.
void MarkDestroying(TWindow& window) {
  window.Destroying = true;
  for (TWindow* child : window.Children) MarkDestroying(*child);
}

void SendDestroy(const TWindowRef& window) {
  Send(*window, WM_DESTROY, 0, 0);
  std::vector<TWindow*> children = window->Children;
  for (TWindow* child : children) {
    TWindowRef ref = RefOf(child);
    // A procedure may have moved the child to another parent during an earlier WM_DESTROY; it then
    // no longer belongs to this teardown and is passed over.
    if (ref && ref->Parent == window.get()) SendDestroy(ref);
  }
}

// WM_NCDESTROY goes to the children first, then to the window, and each
// leaves the table after it.
void FreeWindow(const TWindowRef& window) {
  // Takes the front child anew each round instead of iterating, because Remove, at the end of the
  // inner call, erases that child from this very vector.
  while (!window->Children.empty()) {
    TWindowRef child = RefOf(window->Children.front());
    // A child made after MarkDestroying ran, for instance during WM_DESTROY, does not carry the
    // flag yet.
    child->Destroying = true;
    FreeWindow(child);
  }
  // The window is still in the table here, so its procedure can use the handle for the last time;
  // Remove comes only afterwards.
  Send(*window, WM_NCDESTROY, 0, 0);
  // A child made during WM_NCDESTROY goes too.
  while (!window->Children.empty()) FreeWindow(RefOf(window->Children.front()));
  Remove(*window);
}

// Three quarters of the screen, centred: a 1600 by 1200 screen gives a 1200 by 900 window at (200,
// 150).
TRect DefaultBounds() {
  TSize screen = CurrentHost().ScreenSize();
  return Bounds(screen.cx / 8, screen.cy / 8, screen.cx * 3 / 4, screen.cy * 3 / 4);
}

// The index counts bytes and the whole value must fit. With 8 extra bytes a LONG may start at 4 (4
// + 4 = 8) but not at 5, and a LONG_PTR only at 0. Otherwise the answer is 0 with
// ERROR_INVALID_INDEX.
LONG_PTR ReadExtra(const TWindow& window, int index, std::size_t size) {
  if (index < 0 || std::size_t(index) + size > window.Extra.size()) return Fail<LONG_PTR>(ERROR_INVALID_INDEX);
  if (size == sizeof(LONG)) {
    LONG value;
    // Copied bytewise because the index need not be aligned for the type. The 32-bit value is then
    // sign-extended on return: stored 0xFFFFFFFF reads as -1.
    std::memcpy(&value, window.Extra.data() + index, size);
    return value;
  }
  LONG_PTR value;
  std::memcpy(&value, window.Extra.data() + index, size);
  return value;
}

LONG_PTR WriteExtra(TWindow& window, int index, std::size_t size, LONG_PTR value) {
  LONG_PTR old = ReadExtra(window, index, size);
  // ReadExtra has already set the error for a bad index, but its 0 could also be a genuine old
  // value, so the range is tested again before writing.
  if (index < 0 || std::size_t(index) + size > window.Extra.size()) return 0;
  if (size == sizeof(LONG)) {
    LONG narrow = LONG(value);
    std::memcpy(window.Extra.data() + index, &narrow, size);
  } else {
    std::memcpy(window.Extra.data() + index, &value, size);
  }
  return old;
}

DWORD ChangeStyle(const TWindowRef& window, int index, DWORD value) {
  DWORD& field = index == GWL_STYLE ? window->Style : window->ExStyle;
  DWORD old = field;
  if (value == old) return old;
  // The procedure receives a pointer to this structure and may alter styleNew, which is why the
  // field is later set from the structure and not from the value passed in.
  STYLESTRUCT style{old, value};
  Send(*window, WM_STYLECHANGING, WPARAM(index), reinterpret_cast<LPARAM>(&style));
  if (window->Destroyed) return old;
  // Visibility is compared before and after the assignment, not read off the WS_VISIBLE bit alone:
  // under a hidden parent both are false and nothing needs repainting.
  bool wasShown = IsShown(*window);
  field = style.styleNew;
  bool shown = IsShown(*window);
  // A child that vanishes leaves a hole in its parent, so the parent repaints the child's
  // rectangle, which is already in the parent's client coordinates.
  if (wasShown && !shown && !window->IsTopLevel()) {
    TRect uncovered = window->Rect;
    InvalidateWindow(*window->Parent, &uncovered, true, true);
  }
  if (shown && !wasShown) InvalidateWindow(*window, nullptr, true, true);
  Send(*window, WM_STYLECHANGED, WPARAM(index), reinterpret_cast<LPARAM>(&style));
  SyncHostWindows();
  return old;
}

void SetOwner(TWindow& window, HWND owner) {
  if (!window.IsTopLevel()) return;
  TWindowRef newOwner = owner ? Lookup(owner) : nullptr;
  // An owner is stored as its top-level window, even when the handle given is a child's. A null or
  // unknown handle leaves root null and so clears the owner.
  TWindow* root = newOwner ? Root(newOwner.get()) : nullptr;
  // If B is owned by A, making B the owner of A is refused. A circle would keep IsShown and
  // IsOwnedBy walking along Owner forever.
  if (root == &window || (root && IsOwnedBy(root, &window))) return;  // no circles
  window.Owner = root;
  SyncHostWindows();
}

// A frameless window: its client area, and a border around it where a
// window procedure keeps a non-client part.
LRESULT HitTest(const TWindow& window, TPoint screenPoint) {
  // Take a 100 by 50 window at (10, 10) whose client area is inset by 2 on every side: (12, 12) is
  // HTCLIENT, (11, 20) is HTBORDER and (5, 5) is HTNOWHERE. The client test comes first because
  // the whole rectangle contains it.
  TPoint client = ScreenOrigin(window), whole = WindowOrigin(window);
  if (PtInRect(Bounds(client.X, client.Y, window.ClientRect().Right, window.ClientRect().Bottom), screenPoint)) {
    return HTCLIENT;
  }
  if (PtInRect(Bounds(whole.X, whole.Y, window.Width(), window.Height()), screenPoint)) return HTBORDER;
  return HTNOWHERE;
}

// The size includes the terminating zero: "hello" into 4 bytes stores "hel" and gives 3. With no
// buffer or size 0 nothing is written.
int CopyText(const std::string& text, LPSTR buffer, std::size_t size) {
  if (!buffer || size == 0) return 0;
  std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return int(n);
}

}  // namespace

// ---------------------------------------------------------------------------
// The table and relations.

TWindowRef qk_detail::Lookup(HWND window) noexcept {
  // The reference is copied under the lock, so the record stays alive for the caller even if the
  // window leaves the table right after. No error is set here; Find adds that.
  std::lock_guard lock(TableLock);
  auto it = Table.find(window);
  return it == Table.end() ? nullptr : it->second;
}

TWindowRef qk_detail::Find(HWND window) {
  TWindowRef found = Lookup(window);
  if (!found) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return found;
}

// Turns a plain pointer from Children or Parent into a reference that keeps the window alive; null
// once the window has left the table.
TWindowRef qk_detail::RefOf(TWindow* window) noexcept { return window ? Lookup(window->Handle) : nullptr; }

// Made on first use. Its class is not put into Classes, so FindClass cannot give it for creating
// or unregistering. The record gets no parent, which is where the walks up the tree end.
TWindow& qk_detail::Desktop() {
  if (!DesktopRecord) {
    auto desktopClass = std::make_shared<TWindowClass>();
    desktopClass->Name = "#32769";
    desktopClass->Info.lpszClassName = desktopClass->Name.c_str();
    desktopClass->Info.lpfnWndProc = DefWindowProcA;
    desktopClass->Windows = 1;
    DesktopRecord = std::make_shared<TWindow>();
    DesktopRecord->Handle = NewHandle();
    DesktopRecord->Class = desktopClass;
    DesktopRecord->Proc = DefWindowProcA;
    DesktopRecord->Style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
    Enter(DesktopRecord);
  }
  return *DesktopRecord;
}

// Gives a copy, topmost window first, so a loop over it keeps valid iterators while windows are
// made, destroyed or reordered.
std::vector<TWindow*> qk_detail::TopLevelWindows() { return Desktop().Children; }

// Climbs until the parent is the desktop, the one window without a parent: for a button in a panel
// in a form it gives the form. Null and the desktop come back unchanged.
TWindow* qk_detail::Root(TWindow* window) noexcept {
  while (window && window->Parent && window->Parent->Parent) window = window->Parent;
  return window;
}

// A window counts as its own descendant here; SetParent relies on that to refuse making a window
// its own parent.
bool qk_detail::IsDescendant(const TWindow* ancestor, const TWindow* window) noexcept {
  for (; window; window = window->Parent) {
    if (window == ancestor) return true;
  }
  return false;
}

// Starts at the owner, so a window does not count as owned by itself; SetOwner tests that case
// separately.
bool qk_detail::IsOwnedBy(const TWindow* window, const TWindow* owner) noexcept {
  for (const TWindow* o = window ? window->Owner : nullptr; o; o = o->Owner) {
    if (o == owner) return true;
  }
  return false;
}

bool qk_detail::IsShown(const TWindow& window) noexcept {
  const TWindow* w = &window;
  for (; w && !w->IsDesktop(); w = w->Parent) {
    if (!(w->Style & WS_VISIBLE)) return false;
  }
  // Owned windows keep WS_VISIBLE while an owner is minimised, so the style bits alone are not
  // enough. The whole chain of owners is checked, starting from the top-level window that contains
  // this one.
  for (const TWindow* o = Root(const_cast<TWindow*>(&window))->Owner; o; o = o->Owner) {
    if (o->IsIconic()) return false;
  }
  return true;
}

// Looks at the window's own style only; a disabled parent does not count.
bool qk_detail::IsEnabled(const TWindow& window) noexcept { return !(window.Style & WS_DISABLED); }

// Each level's client position is relative to the client area of the level above, so they add up:
// a form with its client area at (100, 80) and a child's at (10, 20) give (110, 100).
TPoint qk_detail::ScreenOrigin(const TWindow& window) noexcept {
  TPoint origin;
  for (const TWindow* w = &window; w && !w->IsDesktop(); w = w->Parent) {
    TPoint at = w->ClientPos();
    origin.X += at.X;
    origin.Y += at.Y;
  }
  return origin;
}

TPoint qk_detail::WindowOrigin(const TWindow& window) noexcept {
  TPoint origin = ScreenOrigin(window);
  return {origin.X - window.Client.Left, origin.Y - window.Client.Top};
}

// Takes client coordinates. The first match wins, which is the upper one of overlapping siblings;
// hidden and disabled children let the point through to those below.
TWindow* qk_detail::DeepestChildAt(TWindow& window, TPoint point) {
  for (TWindow* child : window.Children) {
    if ((child->Style & WS_VISIBLE) && IsEnabled(*child) && PtInRect(child->Rect, point)) {
      // From client to window coordinates of the child, and DeepestWindowAt goes on to its client
      // coordinates. Point (30, 30) over a child at (10, 10) becomes (20, 20), then (18, 18) if
      // its client area is inset by 2.
      return DeepestWindowAt(*child, {point.X - child->Rect.Left, point.Y - child->Rect.Top});
    }
  }
  return &window;
}

TWindow* qk_detail::DeepestWindowAt(TWindow& window, TPoint point) {
  // A point on the non-client part belongs to the window itself, since children lie in the client
  // area only.
  if (!PtInRect(window.Client, point)) return &window;
  return DeepestChildAt(window, {point.X - window.Client.Left, point.Y - window.Client.Top});
}

LRESULT qk_detail::Send(TWindow& window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The procedure is read at each send, so one replaced through SetWindowLongPtrA takes effect
  // with the next message. It may destroy the window: callers hold a reference and test Destroyed
  // before going on.
  WNDPROC procedure = window.Proc;
  return procedure ? procedure(window.Handle, message, wParam, lParam) : 0;
}

// ---------------------------------------------------------------------------
// Classes.

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  if (!windowClass || !windowClass->lpszClassName || !*windowClass->lpszClassName || !windowClass->lpfnWndProc) {
    return Fail<ATOM>(ERROR_INVALID_PARAMETER);
  }
  if (FindClass(windowClass->lpszClassName)) return Fail<ATOM>(ERROR_CLASS_ALREADY_EXISTS);
  auto record = std::make_shared<TWindowClass>();
  record->Name = windowClass->lpszClassName;
  record->Info = *windowClass;
  // Copying Info also copied the caller's pointer. It is turned to the record's own string, so the
  // caller's name need not outlive this call.
  record->Info.lpszClassName = record->Name.c_str();
  record->Atom = NextAtom++;
  Classes.push_back(record);
  return record->Atom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  std::shared_ptr<TWindowClass> found = FindClass(className);
  if (!found) return Fail<BOOL>(ERROR_CLASS_DOES_NOT_EXIST);
  // Windows is raised in CreateWindowExA and lowered in Remove, so a class can go only after its
  // last window has left the table.
  if (found->Windows > 0) return Fail<BOOL>(ERROR_CLASS_HAS_WINDOWS);
  Classes.erase(std::find(Classes.begin(), Classes.end(), found));
  return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR className, WNDCLASSA* windowClass) {
  std::shared_ptr<TWindowClass> found = FindClass(className);
  if (!found) return Fail<BOOL>(ERROR_CLASS_DOES_NOT_EXIST);
  if (!windowClass) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
  *windowClass = found->Info;
  return TRUE;
}

int GetClassNameA(HWND window, LPSTR buffer, int size) {
  TWindowRef w = Find(window);
  if (!w || size <= 0) return 0;
  return CopyText(w->Class->Name, buffer, std::size_t(size));
}

// ---------------------------------------------------------------------------
// Making and destroying windows.

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  std::shared_ptr<TWindowClass> windowClass = FindClass(className);
  if (!windowClass) return Fail<HWND>(ERROR_CANNOT_FIND_WND_CLASS);
  TWindow* parentWindow = &Desktop();
  TWindow* owner = nullptr;
  if (parent) {
    TWindowRef given = Find(parent);
    if (!given) return nullptr;
    // The same argument has two meanings: with WS_CHILD it is the parent, otherwise its top-level
    // window becomes the owner and the desktop stays the parent.
    if (style & WS_CHILD) {
      parentWindow = given.get();
    } else if (!given->IsDesktop()) {
      owner = Root(given.get());
    }
  } else if (style & WS_CHILD) {
    return Fail<HWND>(ERROR_TLW_WITH_WSCHILD);
  }
  // Decided by the parent, not the style: a WS_CHILD window made on the desktop is treated as
  // top-level from here on.
  bool child = !parentWindow->IsDesktop();
  // CREATESTRUCTA reports the style as the caller gave it, so it is saved before the caption bits
  // are added and the show bits taken out.
  DWORD createStyle = style;
  if (!child && !(style & WS_POPUP)) style |= WS_CAPTION | WS_CLIPSIBLINGS;  // overlapped windows have a caption
  // The show bits are held back so that the window is hidden while it handles its creation
  // messages; ShowWindowCommand applies them at the end.
  DWORD showStyle = style & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  style &= ~showStyle;

  // CW_USEDEFAULT: top-level windows get a place and size of the system's
  // choosing, children nothing.
  TRect fallback = child ? TRect{} : DefaultBounds();
  // Only x and width are compared with CW_USEDEFAULT. When x has it, y is ignored, and when width
  // has it, height is ignored.
  TPoint at = x == CW_USEDEFAULT ? fallback.TopLeft() : Point(x, y);
  TSize size = width == CW_USEDEFAULT ? TSize{fallback.Right - fallback.Left, fallback.Bottom - fallback.Top}
                                      : TSize{std::max(width, 0), std::max(height, 0)};
  TRect rect = Bounds(at.X, at.Y, size.cx, size.cy);

  auto window = std::make_shared<TWindow>();
  window->Handle = NewHandle();
  window->Class = windowClass;
  window->Proc = windowClass->Info.lpfnWndProc;
  window->Style = style;
  window->ExStyle = exStyle;
  window->Id = child ? reinterpret_cast<LONG_PTR>(menu) : 0;
  window->Instance = instance;
  window->Parent = parentWindow;
  window->Owner = owner;
  window->Rect = window->Normal = rect;
  window->Client = {0, 0, rect.Right - rect.Left, rect.Bottom - rect.Top};
  window->NeedSize = !child;
  window->Extra.assign(std::size_t(std::max(windowClass->Info.cbWndExtra, 0)), 0);
  ++windowClass->Windows;
  // The window must be in the table before WM_NCCREATE: DefWindowProcA looks the handle up, and
  // would otherwise answer 0, which refuses the creation.
  Enter(window);
  Insert(*window);
  if (!child) ResizePicture(*window);

  CREATESTRUCTA create{param, instance, menu, parent, rect.Bottom - rect.Top, rect.Right - rect.Left, rect.Top,
                       rect.Left, LONG(createStyle), windowName, className, exStyle};
  // A refusal here skips DestroyWindow, so the window gets WM_NCDESTROY but no WM_DESTROY. If the
  // procedure has already destroyed the window, it must not be freed a second time.
  if (!Send(*window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    if (!window->Destroyed) {
      MarkDestroying(*window);
      FreeWindow(window);
    }
    return nullptr;
  }
  if (window->Destroyed) return nullptr;
  CalcClientArea(*window, rect, nullptr);
  if (window->Destroyed) return nullptr;
  // By now the window counts as created, so a refusal goes through DestroyWindow and WM_DESTROY is
  // sent as well.
  if (Send(*window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(window->Handle);
    return nullptr;
  }
  if (window->Destroyed) return nullptr;
  if (child) {
    window->NeedSize = false;
    TRect client = window->ClientRect();
    Send(*window, WM_SIZE, SIZE_RESTORED, MakeLParam(client.Right, client.Bottom));
    if (window->Destroyed) return nullptr;
    Send(*window, WM_MOVE, 0, MakeLParam(window->ClientPos().X, window->ClientPos().Y));
    if (window->Destroyed) return nullptr;
  }
  if (showStyle & WS_VISIBLE) {
    // With both bits set, WS_MAXIMIZE wins over WS_MINIMIZE.
    int command = showStyle & WS_MAXIMIZE ? SW_SHOWMAXIMIZED : showStyle & WS_MINIMIZE ? SW_SHOWMINIMIZED : SW_SHOW;
    ShowWindowCommand(window, command);
    if (window->Destroyed) return nullptr;
  }
  return window->Handle;
}

BOOL DestroyWindow(HWND handle) {
  TWindowRef window = Find(handle);
  if (!window) return FALSE;
  if (window->IsDesktop()) return Fail<BOOL>(ERROR_ACCESS_DENIED);
  // Reached when a procedure calls DestroyWindow again during its own teardown; the outer call
  // finishes the work.
  if (window->Destroying) return FALSE;
  MarkDestroying(*window);
  if (window->Style & WS_VISIBLE) {
    PositionWindow(window, {handle, nullptr, 0, 0, 0, 0,
                            SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE});
  }
  // A procedure may destroy the window's parent meanwhile, and the window with it.
  if (!window->Destroyed) LetGoOf(*window, true);
  for (TWindow* top : TopLevelWindows()) {
    if (top->Owner == window.get()) DestroyWindow(top->Handle);
  }
  if (window->Destroyed) return TRUE;
  SendDestroy(window);
  FreeWindow(window);
  SyncHostWindows();
  return TRUE;
}

BOOL IsWindow(HWND window) noexcept { return window && Lookup(window) != nullptr; }

// ---------------------------------------------------------------------------
// Messages.

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TWindowRef w = Find(window);
  return w ? Send(*w, message, wParam, lParam) : 0;
}

// Calls the procedure given, not the window's current one. That lets a replacement procedure pass
// messages on to the old one that SetWindowLongPtrA returned.
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return procedure ? procedure(window, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  TWindowRef window = Find(handle);
  if (!window) return 0;
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // The text is taken here and not in CreateWindowExA, so a procedure that keeps WM_NCCREATE
      // to itself leaves the window without its initial text.
      if (create && create->lpszName) window->Text = create->lpszName;
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(handle);
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: ShowWindowCommand(window, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindowCommand(window, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindowCommand(window, SW_RESTORE); break;
        case SC_CLOSE: Send(*window, WM_CLOSE, 0, 0); break;
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Drawing nothing between the two still validates the client area; without that the queue
      // would go on giving WM_PAINT for this window.
      BeginPaint(handle, &paint);
      EndPaint(handle, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return window->Class->Info.hbrBackground ? 1 : 0;
    case WM_WINDOWPOSCHANGED: {
      UINT flags = reinterpret_cast<const WINDOWPOS*>(lParam)->flags;
      if (!(flags & SWP_NOCLIENTMOVE)) Send(*window, WM_MOVE, 0, MakeLParam(window->ClientPos().X, window->ClientPos().Y));
      if (window->Destroyed) return 0;
      // A change of state sends WM_SIZE even when the client size stayed the same, because its
      // wParam tells the window that it was minimised, maximised or restored.
      if (!(flags & SWP_NOCLIENTSIZE) || (flags & SWP_STATECHANGED)) {
        WPARAM kind = window->IsIconic() ? SIZE_MINIMIZED : window->IsZoomed() ? SIZE_MAXIMIZED : SIZE_RESTORED;
        TRect client = window->ClientRect();
        Send(*window, WM_SIZE, kind, MakeLParam(client.Right, client.Bottom));
      }
      return 0;
    }
    case WM_NCHITTEST: return HitTest(*window, {XFromLParam(lParam), YFromLParam(lParam)});
    case WM_SETCURSOR:  // a child's parent may set it; there is no class cursor to fall back on
      if (!window->IsTopLevel() && !window->IsDesktop()) return Send(*window->Parent, WM_SETCURSOR, wParam, lParam);
      return FALSE;
    case WM_RBUTTONUP: {
      // WM_RBUTTONUP carries client coordinates and WM_CONTEXTMENU screen coordinates, so the
      // client area's origin is added.
      TPoint at = ScreenOrigin(*window);
      Send(*window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(handle),
           MakeLParam(at.X + XFromLParam(lParam), at.Y + YFromLParam(lParam)));
      return 0;
    }
    case WM_CONTEXTMENU:
      if (!window->IsTopLevel() && !window->IsDesktop()) Send(*window->Parent, WM_CONTEXTMENU, wParam, lParam);
      return 0;
    case WM_SETTEXT:
      window->Text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
      if (window->IsTopLevel()) SyncHostWindows();
      return TRUE;
    case WM_GETTEXT:
      return CopyText(window->Text, reinterpret_cast<LPSTR>(lParam), wParam);
    case WM_GETTEXTLENGTH:
      return LRESULT(window->Text.size());
    case WM_MOUSEACTIVATE:
      if (!window->IsTopLevel() && !window->IsDesktop()) {
        // Any nonzero answer from the parent stands. The question climbs level by level as long as
        // each parent passes it on to this procedure.
        if (LRESULT answer = Send(*window->Parent, WM_MOUSEACTIVATE, wParam, lParam)) return answer;
      }
      return MA_ACTIVATE;
    case WM_ACTIVATE:
      // The high word is nonzero for a minimised window, which is activated without getting the
      // focus.
      if (LoWord(wParam) != WA_INACTIVE && !HiWord(wParam)) MoveFocus(window.get());
      return 0;
    case WM_NCACTIVATE:
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_CANCELMODE:
      if (CaptureWindow() == window.get()) ReleaseCapture();
      return 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Window data.

LONG_PTR GetWindowLongPtrA(HWND handle, int index) {
  TWindowRef window = Find(handle);
  if (!window) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->Proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->Instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(GetParent(handle));
    case GWLP_ID: return window->Id;
    // Passing through LONG sign-extends: a style of 0x80000000 comes back as 0xFFFFFFFF80000000.
    case GWL_STYLE: return LONG_PTR(LONG(window->Style));
    case GWL_EXSTYLE: return LONG_PTR(LONG(window->ExStyle));
    case GWLP_USERDATA: return window->UserData;
  }
  // Negative indexes not listed above also end here and fail the range check with
  // ERROR_INVALID_INDEX.
  return ReadExtra(*window, index, sizeof(LONG_PTR));
}

LONG_PTR SetWindowLongPtrA(HWND handle, int index, LONG_PTR value) {
  TWindowRef window = Find(handle);
  if (!window) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      if (!value) return Fail<LONG_PTR>(ERROR_INVALID_PARAMETER);
      old = reinterpret_cast<LONG_PTR>(window->Proc);
      window->Proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(window->Instance);
      window->Instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT:
      old = reinterpret_cast<LONG_PTR>(GetParent(handle));
      SetOwner(*window, reinterpret_cast<HWND>(value));
      return old;
    case GWLP_ID:
      old = window->Id;
      window->Id = value;
      return old;
    case GWL_STYLE:
    case GWL_EXSTYLE:
      return LONG_PTR(LONG(ChangeStyle(window, index, DWORD(value))));
    case GWLP_USERDATA:
      old = window->UserData;
      window->UserData = value;
      return old;
  }
  return WriteExtra(*window, index, sizeof(LONG_PTR), value);
}

// The 32-bit forms refuse the indexes that hold pointers, as 64-bit Windows does.
LONG GetWindowLongA(HWND window, int index) {
  if (index == GWL_WNDPROC || index == GWL_HINSTANCE || index == GWL_HWNDPARENT) {
    if (!Find(window)) return 0;
    return LONG(Fail<LONG>(ERROR_INVALID_INDEX));
  }
  // Extra bytes are reached with the 32-bit size, not through GetWindowLongPtrA: with cbWndExtra
  // of 4, index 0 holds a LONG but would be too short for a LONG_PTR.
  if (index >= 0) {
    TWindowRef w = Find(window);
    return w ? LONG(ReadExtra(*w, index, sizeof(LONG))) : 0;
  }
  return LONG(GetWindowLongPtrA(window, index));
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
  if (index == GWL_WNDPROC || index == GWL_HINSTANCE || index == GWL_HWNDPARENT) {
    if (!Find(window)) return 0;
    return LONG(Fail<LONG>(ERROR_INVALID_INDEX));
  }
  if (index >= 0) {
    TWindowRef w = Find(window);
    return w ? LONG(WriteExtra(*w, index, sizeof(LONG), value)) : 0;
  }
  LONG_PTR wide = index == GWL_STYLE || index == GWL_EXSTYLE ? LONG_PTR(DWORD(value)) : LONG_PTR(value);
  return LONG(SetWindowLongPtrA(window, index, wide));
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  TWindowRef w = Find(window);
  if (!w) return FALSE;
  return Send(*w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
  TWindowRef w = Find(window);
  if (!w || !buffer || size <= 0) return 0;
  // Emptied first, so the caller finds a valid string even if the procedure does not fill the
  // buffer.
  buffer[0] = '\0';
  return int(Send(*w, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND window) {
  TWindowRef w = Find(window);
  return w ? int(Send(*w, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

// ---------------------------------------------------------------------------
// Relations.

HWND GetParent(HWND handle) {
  TWindowRef window = Find(handle);
  if (!window || window->IsDesktop()) return nullptr;
  if (window->IsTopLevel()) return window->Owner ? window->Owner->Handle : nullptr;
  return window->Parent->Handle;
}

HWND SetParent(HWND handle, HWND newParent) {
  TWindowRef window = Find(handle);
  if (!window) return nullptr;
  TWindowRef parent = newParent ? Find(newParent) : RefOf(&Desktop());
  if (!parent) return nullptr;
  // Putting a window under itself or one of its descendants would close the parent chain into a
  // ring and cut it off from the desktop.
  if (window->IsDesktop() || IsDescendant(window.get(), parent.get())) return Fail<HWND>(ERROR_INVALID_PARAMETER);
  TWindow* old = window->Parent;
  if (old == parent.get()) return old->Handle;
  bool shown = IsShown(*window);
  // Done before the window is moved over, while its rectangle still refers to the old parent's
  // client area.
  if (shown && !old->IsDesktop()) {
    TRect uncovered = window->Rect;
    InvalidateWindow(*old, &uncovered, true, true);
  }
  ReleaseHostWindow(*window);
  auto& siblings = old->Children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), window.get()), siblings.end());
  window->Parent = parent.get();
  window->Owner = nullptr;
  // The window goes on top of its new siblings, unlike a newly made child, which Insert puts at
  // the bottom.
  parent->Children.insert(parent->Children.begin(), window.get());
  ResizePicture(*window);
  // Only a top-level window can be active, so one that has become a child hands the activation to
  // its new top-level window.
  if (ActiveWindow() == window.get() && !window->IsTopLevel()) Activate(Root(window.get()), WA_ACTIVE);
  if (IsShown(*window)) InvalidateWindow(*window, nullptr, true, true);
  SyncHostWindows();
  return old->Handle;
}

HWND GetWindow(HWND handle, UINT relation) {
  TWindowRef window = Find(handle);
  if (!window) return nullptr;
  switch (relation) {
    case GW_OWNER: return window->Owner ? window->Owner->Handle : nullptr;
    case GW_CHILD: return window->Children.empty() ? nullptr : window->Children.front()->Handle;
    case GW_HWNDFIRST:
    case GW_HWNDLAST:
    case GW_HWNDNEXT:
    case GW_HWNDPREV: break;
    default: return Fail<HWND>(ERROR_INVALID_PARAMETER);
  }
  if (window->IsDesktop()) return nullptr;
  const std::vector<TWindow*>& siblings = window->Parent->Children;
  // For siblings A, B, C from the top down and B given, self is 1: next is C, previous is A. At
  // either end the answer is null.
  std::size_t self = std::size_t(std::find(siblings.begin(), siblings.end(), window.get()) - siblings.begin());
  switch (relation) {
    case GW_HWNDFIRST: return siblings.front()->Handle;
    case GW_HWNDLAST: return siblings.back()->Handle;
    case GW_HWNDNEXT: return self + 1 < siblings.size() ? siblings[self + 1]->Handle : nullptr;
    // The first switch has turned away unknown relations, so only GW_HWNDPREV arrives here.
    default: return self > 0 ? siblings[self - 1]->Handle : nullptr;
  }
}

HWND GetDesktopWindow() noexcept { return Desktop().Handle; }

BOOL IsChild(HWND parent, HWND handle) {
  TWindowRef window = Lookup(handle);
  TWindowRef ancestor = Lookup(parent);
  if (!window || !ancestor) return FALSE;
  // The walk stops at the top-level window, so nothing counts as a child of the desktop, and a
  // window is not its own child.
  for (TWindow* w = window.get(); w->Parent && !w->IsTopLevel(); w = w->Parent) {
    if (w->Parent == ancestor.get()) return TRUE;
  }
  return FALSE;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
  TWindowRef window = Find(parent);
  if (!window || !PtInRect(window->ClientRect(), point)) return nullptr;
  return DeepestChildAt(*window, point)->Handle;
}

HWND WindowFromPoint(POINT point) {
  for (TWindow* top : TopLevelWindows()) {
    // Top-level windows are tested for being shown but not for being enabled, unlike the children
    // searched below them.
    if (IsShown(*top) && PtInRect(top->Rect, point)) {
      return DeepestWindowAt(*top, {point.X - top->Rect.Left, point.Y - top->Rect.Top})->Handle;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Message boxes and metrics.

bool GetMessageBoxLayout(UINT type, TMessageBoxLayout& layout) {
  struct TKind {
    std::vector<std::string> Buttons;
    std::vector<int> Answers;
    int Cancel;  // the button closing the box stands for; -1: the default one, where Windows lets it not close
  };
  static const TKind kinds[] = {
      {{"OK"}, {IDOK}, 0},
      {{"OK", "Cancel"}, {IDOK, IDCANCEL}, 1},
      {{"Abort", "Retry", "Ignore"}, {IDABORT, IDRETRY, IDIGNORE}, -1},
      {{"Yes", "No", "Cancel"}, {IDYES, IDNO, IDCANCEL}, 2},
      {{"Yes", "No"}, {IDYES, IDNO}, -1},
      {{"Retry", "Cancel"}, {IDRETRY, IDCANCEL}, 1},
  };
  // The low four bits index the table, so its rows must keep the order of MB_OK (0) to
  // MB_RETRYCANCEL (5); 6 and above are unknown.
  UINT buttons = type & 0x0F;
  if (buttons >= std::size(kinds)) return false;
  const TKind& kind = kinds[buttons];
  layout.Buttons = kind.Buttons;
  layout.Answers = kind.Answers;
  // MB_YESNO with MB_DEFBUTTON2 is 0x104: row 4, default 1, the "No" button. That row has -1 for
  // Cancel, so closing the box also stands for button 1.
  layout.Default = int((type >> 8) & 0x0F);
  if (layout.Default >= int(kind.Buttons.size())) layout.Default = 0;
  layout.Cancel = kind.Cancel < 0 ? layout.Default : kind.Cancel;
  return true;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  TMessageBoxLayout layout;
  if (!GetMessageBoxLayout(type, layout)) return Fail<int>(ERROR_INVALID_PARAMETER);
  int chosen = CurrentHost().MessageBox(caption ? caption : "Error", text ? text : "", layout.Buttons,
                                        layout.Default, layout.Cancel);
  // An index outside the buttons counts as closing the box, which also keeps the lookup in Answers
  // within range.
  if (chosen < 0 || chosen >= int(layout.Answers.size())) chosen = layout.Cancel;
  return layout.Answers[std::size_t(chosen)];
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return CurrentHost().ScreenSize().cx;
    case SM_CYSCREEN: return CurrentHost().ScreenSize().cy;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 16;
    case SM_CYMENU: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
  }
  return 0;
}
