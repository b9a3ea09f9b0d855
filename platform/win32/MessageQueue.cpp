// The message queue of the main thread: posted messages (from any thread),
// the host's events turned into input messages, WM_PAINT, window timers and
// WM_QUIT; key state, translation of keys into characters, and the cursor.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/win32/Clock.h"
#include "platform/win32/Synch.h"
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowRecords.h"

using namespace qk_detail;

namespace {

struct TQueued {
  MSG Message;
  bool Input = false;  // made from the host's input
  int Key = 0;         // the key or button whose state changes when the message is taken
  bool Down = false;
};

struct TTimer {
  HWND Window = nullptr;
  UINT_PTR Id = 0;
  UINT Elapse = 0;
  TIMERPROC Callback = nullptr;
  std::uint64_t Due = 0;
};

// Shared with other threads: the posted messages, the quit request and the
// cursor position stamped on them.
std::mutex QueueLock;
std::deque<TQueued> Posted;
bool QuitPending = false;
int QuitCode = 0;
POINT Cursor;

// The main thread's.
std::deque<THostEvent> HostEvents;  // taken from the host, not yet handled
THostWindow FocusedHost = 0;        // the host window with the desktop's focus
std::vector<TTimer> Timers;
UINT_PTR NextThreadTimer = 1;
DWORD LastMessageTime = 0;
int CursorCount = 0;
struct {
  HWND Window = nullptr;
  int Button = 0;
  LRESULT Hit = 0;
  std::uint64_t Time = 0;
  POINT At;
} LastClick;
constexpr std::uint64_t kDoubleClickTime = 500;
constexpr int kDoubleClickDistance = 2;

// Key states: the one the program's messages left (0x80 down, 0x01 toggled)
// and the keyboard's now (0x80 down, 0x01 pressed since GetAsyncKeyState).
BYTE KeyState[256] = {};
std::array<std::atomic<std::uint8_t>, 256> AsyncKeyState{};

const HWND kThreadOnly = reinterpret_cast<HWND>(std::intptr_t(-1));

constexpr WPARAM MakeWParam(WORD low, WORD high) noexcept { return WPARAM(low) | (WPARAM(high) << 16); }

POINT CursorNow() {
  std::lock_guard lock(QueueLock);
  return Cursor;
}

bool InRange(UINT message, UINT low, UINT high) {
  return (low == 0 && high == 0) || (message >= low && message <= high);
}

bool WindowPasses(HWND window, HWND filter) {
  if (!filter) return true;
  if (filter == kThreadOnly) return window == nullptr;
  if (!window) return false;
  if (window == filter) return true;
  return IsChild(filter, window);
}

// ---------------------------------------------------------------------------
// Key state.

int GenericKey(int key) {
  switch (key) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
  }
  return key;
}

// A key given without its side is the left one.
int SidedKey(int key) {
  switch (key) {
    case VK_SHIFT: return VK_LSHIFT;
    case VK_CONTROL: return VK_LCONTROL;
    case VK_MENU: return VK_LMENU;
  }
  return key;
}

std::pair<int, int> Sides(int generic) {
  switch (generic) {
    case VK_SHIFT: return {VK_LSHIFT, VK_RSHIFT};
    case VK_CONTROL: return {VK_LCONTROL, VK_RCONTROL};
    default: return {VK_LMENU, VK_RMENU};
  }
}

void SetKey(int key, bool down) {
  BYTE& state = KeyState[key & 0xFF];
  if (down && !(state & 0x80)) state ^= 0x01;
  state = down ? BYTE(state | 0x80) : BYTE(state & ~0x80);
}

void TakeKey(int key, bool down) {
  SetKey(key, down);
  int generic = GenericKey(key);
  if (generic == key) return;
  auto [left, right] = Sides(generic);
  SetKey(generic, (KeyState[left] | KeyState[right]) & 0x80);
}

bool AsyncDown(int key) { return AsyncKeyState[std::size_t(key & 0xFF)] & 0x80; }

void SetAsyncKey(int key, bool down, bool pressed) {
  auto& state = AsyncKeyState[std::size_t(key & 0xFF)];
  if (down) state |= std::uint8_t(pressed ? 0x81 : 0x80);
  else state &= std::uint8_t(~0x80);
}

void PressAsyncKey(int key, bool down) {
  SetAsyncKey(key, down, down);
  int generic = GenericKey(key);
  if (generic == key) return;
  auto [left, right] = Sides(generic);
  SetAsyncKey(generic, AsyncDown(left) || AsyncDown(right), down);
}

bool Extended(int key) {
  switch (key) {
    case VK_RCONTROL: case VK_RMENU: case VK_INSERT: case VK_DELETE: case VK_HOME: case VK_END:
    case VK_PRIOR: case VK_NEXT: case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
    case VK_DIVIDE: case VK_NUMLOCK: case VK_LWIN: case VK_RWIN: case VK_APPS: case VK_SNAPSHOT:
      return true;
  }
  return false;
}

WPARAM MouseKeys() {
  WPARAM keys = 0;
  if (AsyncDown(VK_LBUTTON)) keys |= MK_LBUTTON;
  if (AsyncDown(VK_RBUTTON)) keys |= MK_RBUTTON;
  if (AsyncDown(VK_MBUTTON)) keys |= MK_MBUTTON;
  if (AsyncDown(VK_SHIFT)) keys |= MK_SHIFT;
  if (AsyncDown(VK_CONTROL)) keys |= MK_CONTROL;
  return keys;
}

// The character a key types on the keyboard's US layout, with the state
// of Shift, Ctrl, Alt and Caps Lock the program's messages left; 0 for none.
int CharacterOf(int key) {
  bool shift = KeyState[VK_SHIFT] & 0x80, ctrl = KeyState[VK_CONTROL] & 0x80, alt = KeyState[VK_MENU] & 0x80;
  bool caps = KeyState[VK_CAPITAL] & 0x01;
  if (ctrl && alt) return 0;
  if (key >= 'A' && key <= 'Z') {
    if (ctrl) return key - 'A' + 1;
    return shift != caps ? key : key + ('a' - 'A');
  }
  if (ctrl) {
    switch (key) {
      case VK_RETURN: return '\n';
      case VK_BACK: return 0x7F;
      case VK_SPACE: return ' ';
      case VK_ESCAPE: return 0x1B;
      case VK_CANCEL: return 0x03;
    }
    return 0;
  }
  if (key >= '0' && key <= '9') return shift ? ")!@#$%^&*("[key - '0'] : key;
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) return '0' + (key - VK_NUMPAD0);
  struct TPair {
    int Key;
    char Plain, Shifted;
  };
  static constexpr TPair pairs[] = {
      {VK_SPACE, ' ', ' '},      {VK_RETURN, '\r', '\r'},     {VK_BACK, '\b', '\b'},     {VK_TAB, '\t', '\t'},
      {VK_ESCAPE, 0x1B, 0x1B},   {VK_MULTIPLY, '*', '*'},     {VK_ADD, '+', '+'},        {VK_SUBTRACT, '-', '-'},
      {VK_DECIMAL, '.', '.'},    {VK_DIVIDE, '/', '/'},       {VK_OEM_1, ';', ':'},      {VK_OEM_PLUS, '=', '+'},
      {VK_OEM_COMMA, ',', '<'},  {VK_OEM_MINUS, '-', '_'},    {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
      {VK_OEM_3, '`', '~'},      {VK_OEM_4, '[', '{'},        {VK_OEM_5, '\\', '|'},     {VK_OEM_6, ']', '}'},
      {VK_OEM_7, '\'', '"'},
  };
  for (const TPair& pair : pairs) {
    if (pair.Key == key) return shift ? pair.Shifted : pair.Plain;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The queue.

void Push(const TQueued& entry, bool front = false) {
  {
    std::lock_guard lock(QueueLock);
    if (front) Posted.push_front(entry);
    else Posted.push_back(entry);
  }
}

// Several mouse moves waiting for the same window make one.
void PushInput(const TQueued& entry) {
  std::lock_guard lock(QueueLock);
  if (entry.Message.message == WM_MOUSEMOVE && !Posted.empty()) {
    TQueued& last = Posted.back();
    if (last.Input && last.Message.message == WM_MOUSEMOVE && last.Message.hwnd == entry.Message.hwnd &&
        last.Message.wParam == entry.Message.wParam) {
      last = entry;
      return;
    }
  }
  Posted.push_back(entry);
}

MSG Made(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return {window, message, wParam, lParam, GetTickCount(), CursorNow()};
}

TTimer* DueTimer(HWND filter, std::uint64_t now) {
  TTimer* due = nullptr;
  for (TTimer& timer : Timers) {
    if (timer.Due <= now && WindowPasses(timer.Window, filter) && (!due || timer.Due < due->Due)) due = &timer;
  }
  return due;
}

std::optional<std::uint64_t> NextTimer(HWND filter, UINT low, UINT high) {
  if (!InRange(WM_TIMER, low, high)) return std::nullopt;
  std::optional<std::uint64_t> next;
  for (const TTimer& timer : Timers) {
    if (WindowPasses(timer.Window, filter) && (!next || timer.Due < *next)) next = timer.Due;
  }
  return next;
}

bool TakePosted(MSG& message, HWND filter, UINT low, UINT high, bool remove) {
  std::optional<TQueued> taken;
  {
    std::lock_guard lock(QueueLock);
    for (auto it = Posted.begin(); it != Posted.end();) {
      if (it->Message.hwnd && !IsWindow(it->Message.hwnd)) {  // its window is gone
        it = Posted.erase(it);
        continue;
      }
      if (WindowPasses(it->Message.hwnd, filter) && InRange(it->Message.message, low, high)) {
        taken = *it;
        if (remove) Posted.erase(it);
        break;
      }
      ++it;
    }
  }
  if (!taken) return false;
  message = taken->Message;
  if (remove && taken->Key) TakeKey(taken->Key, taken->Down);
  return true;
}

bool TakeQuit(MSG& message, HWND filter, UINT low, UINT high, bool remove) {
  if ((filter && filter != kThreadOnly) || !InRange(WM_QUIT, low, high)) return false;
  std::lock_guard lock(QueueLock);
  if (!QuitPending) return false;
  message = {nullptr, WM_QUIT, WPARAM(QuitCode), 0, GetTickCount(), Cursor};
  if (remove) QuitPending = false;
  return true;
}

bool Available() {
  {
    std::lock_guard lock(QueueLock);
    for (const TQueued& entry : Posted) {
      if (!entry.Message.hwnd || Lookup(entry.Message.hwnd)) return true;
    }
    if (QuitPending) return true;
  }
  return WindowToPaint(nullptr) || DueTimer(nullptr, ClockMilliseconds());
}

// Nothing to do: the virtual clock moves to the next timer; otherwise the
// host waits for an event, another thread's message or the next timer.
void Idle(HWND filter, UINT low, UINT high) {
  std::optional<std::uint64_t> next = NextTimer(filter, low, high);
  if (ClockIsVirtual()) {
    if (next) qk_detail::AdvanceClockTo(*next);
    else CurrentHost().WaitEvent(INFINITE);
    return;
  }
  DWORD wait = INFINITE;
  if (next) {
    std::uint64_t now = ClockMilliseconds();
    wait = *next <= now ? 0 : DWORD(std::min<std::uint64_t>(*next - now, INFINITE - 1));
  }
  CurrentHost().WaitEvent(wait);
}

// ---------------------------------------------------------------------------
// The host's events.

void HostKey(const THostEvent& event) {
  int key = SidedKey(int(event.Key & 0xFF));
  if (!key) return;
  bool down = event.Kind == THostEvent::KeyDown;
  bool wasDown = AsyncDown(key);
  PressAsyncKey(key, down);
  TWindow* target = FocusWindow() ? FocusWindow() : ActiveWindow();
  if (!target) return;
  int generic = GenericKey(key);
  bool alt = AsyncDown(VK_MENU), ctrl = AsyncDown(VK_CONTROL);
  bool system = (alt || generic == VK_MENU || generic == VK_F10) && !ctrl;
  UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  DWORD flags = 1;  // repeat count
  if (Extended(key)) flags |= 1u << 24;
  if (alt) flags |= 1u << 29;
  if (down ? wasDown : true) flags |= 1u << 30;
  if (!down) flags |= 1u << 31;
  PushInput({Made(target->Handle, message, WPARAM(generic), LPARAM(flags)), true, key, down});
}

// A click on a window of an inactive top-level window activates that one,
// unless WM_MOUSEACTIVATE says no; the *ANDEAT answers swallow the click.
bool ClickActivates(TWindow& target, UINT message, LRESULT hit) {
  TWindow* top = Root(&target);
  if (top == ActiveWindow() && ProgramActive()) return true;
  TWindowRef keep = RefOf(&target);
  LRESULT answer =
      Send(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top->Handle), MakeLParam(std::int32_t(hit), message));
  if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) {
    TWindowRef topRef = RefOf(top);
    if (topRef) Activate(topRef.get(), WA_CLICKACTIVE);
  }
  return !keep->Destroyed && answer != MA_ACTIVATEANDEAT && answer != MA_NOACTIVATEANDEAT;
}

// A second press soon after on the same part of a window becomes a double
// click: in the client area for CS_DBLCLKS classes, in the frame always.
void MakeDoubleClick(TWindow& target, UINT& message, LRESULT hit, int button, POINT at) {
  std::uint64_t now = ClockMilliseconds();
  bool wanted = hit != HTCLIENT || (target.Class->Info.style & CS_DBLCLKS);
  bool again = wanted && LastClick.Window == target.Handle && LastClick.Button == button && LastClick.Hit == hit &&
               now - LastClick.Time <= kDoubleClickTime && std::abs(at.X - LastClick.At.X) <= kDoubleClickDistance &&
               std::abs(at.Y - LastClick.At.Y) <= kDoubleClickDistance;
  if (again) {
    message += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
    LastClick.Window = nullptr;
  } else {
    LastClick = {target.Handle, button, hit, now, at};
  }
}

void HostMouse(const THostEvent& event) {
  TWindow* top = WindowOfHost(event.Window);
  if (!top) return;
  POINT at{top->Rect.Left + event.X, top->Rect.Top + event.Y};
  {
    std::lock_guard lock(QueueLock);
    Cursor = at;
  }
  static constexpr int buttonKeys[] = {0, VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  int button = event.Button >= 1 && event.Button <= 3 ? event.Button : 0;
  bool press = event.Kind == THostEvent::MouseDown, release = event.Kind == THostEvent::MouseUp;
  if ((press || release) && !button) return;
  if (press || release) PressAsyncKey(buttonKeys[button], press);

  if (event.Kind == THostEvent::MouseWheel) {  // to the focus, in screen coordinates
    TWindow* target = FocusWindow() ? FocusWindow() : ActiveWindow();
    if (!target) return;
    WPARAM wParam = MakeWParam(WORD(MouseKeys()), WORD(std::int16_t(event.Delta)));
    PushInput({Made(target->Handle, WM_MOUSEWHEEL, wParam, MakeLParam(at.X, at.Y)), true});
    return;
  }
  // The capture gets client messages; otherwise the window under the mouse
  // says which part of it is there.
  TWindow* target = CaptureWindow();
  LRESULT hit = HTCLIENT;
  static constexpr UINT downs[] = {0, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static constexpr UINT ups[] = {0, WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  UINT message = press ? downs[button] : release ? ups[button] : WM_MOUSEMOVE;
  if (!target) {
    POINT local{event.X, event.Y};
    if (!IsShown(*top) || !IsEnabled(*top) || !PtInRect(Rect(0, 0, top->Width(), top->Height()), local)) return;
    TWindowRef under = RefOf(DeepestWindowAt(*top, local));
    hit = Send(*under, WM_NCHITTEST, 0, MakeLParam(at.X, at.Y));
    if (under->Destroyed) return;
    if (hit != HTCLIENT) message += WM_NCMOUSEMOVE - WM_MOUSEMOVE;
    if (press && !ClickActivates(*under, message, hit)) return;
    Send(*under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under->Handle), MakeLParam(std::int32_t(hit), message));
    if (under->Destroyed) return;
    target = under.get();
  }
  if (press) MakeDoubleClick(*target, message, hit, button, at);
  if (hit != HTCLIENT) {
    PushInput({Made(target->Handle, message, WPARAM(hit), MakeLParam(at.X, at.Y)), true,
               press || release ? buttonKeys[button] : 0, press});
    return;
  }
  TPoint origin = ScreenOrigin(*target);
  MSG made = Made(target->Handle, message, MouseKeys(), MakeLParam(at.X - origin.X, at.Y - origin.Y));
  PushInput({made, true, press || release ? buttonKeys[button] : 0, press});
}

void HostActivate(THostWindow hostWindow) {
  FocusedHost = hostWindow;
  TWindow* window = WindowOfHost(hostWindow);
  if (!window) return;
  // A menu or list that the desktop focused leaves the activation where it is.
  if (window->ExStyle & WS_EX_NOACTIVATE) return;
  // A disabled window (under a modal one) hands the activation on.
  if (!IsEnabled(*window)) {
    for (TWindow* top : TopLevelWindows()) {
      if (top->Owner == window && IsShown(*top) && IsEnabled(*top)) {
        window = top;
        break;
      }
    }
  }
  Activate(window, WA_ACTIVE, true);
}

void HostDeactivate(THostWindow hostWindow) {
  if (hostWindow == FocusedHost) FocusedHost = 0;
  TWindow* window = WindowOfHost(hostWindow);
  if (!window || window != ActiveWindow()) return;  // old news
  // Moving between two windows of the program is no loss of activation.
  if (!HostEvents.empty() && HostEvents.front().Kind == THostEvent::Activate &&
      WindowOfHost(HostEvents.front().Window)) {
    return;
  }
  DeactivateProgram();
}

// The user's own minimising, maximising and closing reach the program as
// WM_SYSCOMMAND, as clicks on the frame's buttons do.
void HostCommand(TWindow& window, WPARAM command) {
  PushInput({Made(window.Handle, WM_SYSCOMMAND, command, 0), true});
}

void HostEvent(const THostEvent& event) {
  switch (event.Kind) {
    case THostEvent::KeyDown:
    case THostEvent::KeyUp: HostKey(event); return;
    case THostEvent::Text: return;  // TranslateMessage makes the characters
    case THostEvent::MouseMove:
    case THostEvent::MouseDown:
    case THostEvent::MouseUp:
    case THostEvent::MouseWheel: HostMouse(event); return;
    case THostEvent::Activate: HostActivate(event.Window); return;
    case THostEvent::Deactivate: HostDeactivate(event.Window); return;
    case THostEvent::Quit: {
      TWindow* active = ActiveWindow();
      TWindow* target = active && IsShown(*active) ? active : nullptr;
      for (TWindow* top : TopLevelWindows()) {
        if (!target && IsShown(*top)) target = top;
      }
      if (target) HostCommand(*target, SC_CLOSE);
      return;
    }
    default: break;
  }
  TWindow* window = WindowOfHost(event.Window);
  if (!window) return;
  TWindowRef ref = RefOf(window);
  switch (event.Kind) {
    case THostEvent::Close: HostCommand(*window, SC_CLOSE); break;
    case THostEvent::Minimized:
      window->HostInfo.Show = THostShow::Minimized;  // the native window is so already
      HostCommand(*window, SC_MINIMIZE);
      break;
    case THostEvent::Maximized:
      window->HostInfo.Show = THostShow::Maximized;
      HostCommand(*window, SC_MAXIMIZE);
      break;
    case THostEvent::Restored:
      window->HostInfo.Show = THostShow::Normal;
      HostCommand(*window, SC_RESTORE);
      break;
    case THostEvent::Moved:
      window->HostInfo.Bounds = Bounds(event.X, event.Y, window->Width(), window->Height());
      PositionWindow(ref,
                     {window->Handle, nullptr, event.X, event.Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE});
      break;
    case THostEvent::Resized:
      window->HostInfo.Bounds = Bounds(window->Rect.Left, window->Rect.Top, event.Width, event.Height);
      PositionWindow(ref, {window->Handle, nullptr, 0, 0, event.Width, event.Height,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE});
      break;
    case THostEvent::Exposed: InvalidateWindow(*window, nullptr, true, true); break;
    default: break;
  }
}

bool IsInputEvent(const THostEvent& event) {
  switch (event.Kind) {
    case THostEvent::KeyDown:
    case THostEvent::KeyUp:
    case THostEvent::MouseMove:
    case THostEvent::MouseDown:
    case THostEvent::MouseUp:
    case THostEvent::MouseWheel: return true;
    default: return false;
  }
}

// A key or mouse message of a live window waits to be taken.
bool InputWaiting() {
  std::lock_guard lock(QueueLock);
  return std::any_of(Posted.begin(), Posted.end(), [](const TQueued& entry) {
    return entry.Input && (!entry.Message.hwnd || Lookup(entry.Message.hwnd));
  });
}

// Takes what the host has and handles it in order; a handler that looks at
// the queue again goes on with the same list. Input becomes a message only
// once the input before it is taken, so that where a key or click goes is
// decided by what the earlier ones did (a click that moves the focus sends
// the keys typed after it to the new focus).
void TakeHostEvents() {
  THost& host = CurrentHost();
  THostEvent event;
  while (host.PollEvent(event)) HostEvents.push_back(event);
  while (!HostEvents.empty()) {
    if (IsInputEvent(HostEvents.front()) && InputWaiting()) return;
    event = HostEvents.front();
    HostEvents.pop_front();
    HostEvent(event);
  }
}

}  // namespace

void qk_detail::KillTimersOf(HWND window) {
  Timers.erase(std::remove_if(Timers.begin(), Timers.end(), [&](const TTimer& t) { return t.Window == window; }),
               Timers.end());
}

THostWindow qk_detail::HostFocus() noexcept { return FocusedHost; }

void qk_detail::ResetQueue() {
  HostEvents.clear();
  FocusedHost = 0;
  std::fill(std::begin(KeyState), std::end(KeyState), BYTE(0));
  for (auto& state : AsyncKeyState) state = 0;
  LastClick = {};
  std::lock_guard lock(QueueLock);
  Cursor = {};
  QuitPending = false;
}

// ---------------------------------------------------------------------------
// Posting and taking messages.

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window && !IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Push({Made(window, message, wParam, lParam)});
  Host().Wake();
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  {
    std::lock_guard lock(QueueLock);
    QuitPending = true;
    QuitCode = exitCode;
  }
  Host().Wake();
}

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!message) return FALSE;
  if (window && window != kThreadOnly && !Find(window)) return FALSE;
  TakeHostEvents();
  bool remove = removeFlags & PM_REMOVE;
  MSG found;
  bool got =
      TakePosted(found, window, filterMin, filterMax, remove) || TakeQuit(found, window, filterMin, filterMax, remove);
  if (!got && InRange(WM_PAINT, filterMin, filterMax)) {
    // A frame alone is painted here; a client area waits for WM_PAINT.
    while (TWindow* dirty = WindowToPaint(window)) {
      if (IsRectEmpty(dirty->Update)) {
        PaintFrame(*dirty);
        continue;
      }
      found = Made(dirty->Handle, WM_PAINT, 0, 0);
      got = true;
      break;
    }
  }
  if (!got && InRange(WM_TIMER, filterMin, filterMax)) {
    std::uint64_t now = ClockMilliseconds();
    if (TTimer* timer = DueTimer(window, now)) {
      found = Made(timer->Window, WM_TIMER, timer->Id, reinterpret_cast<LPARAM>(timer->Callback));
      if (remove) timer->Due = now + timer->Elapse;
      got = true;
    }
  }
  if (!got) return FALSE;
  *message = found;
  if (remove) LastMessageTime = found.time;
  return TRUE;
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
  if (!message) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (window && window != kThreadOnly && !Find(window)) return -1;
  while (!PeekMessageA(message, window, filterMin, filterMax, PM_REMOVE)) Idle(window, filterMin, filterMax);
  return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WaitMessage() {
  TakeHostEvents();
  if (!Available()) Idle(nullptr, 0, 0);
  return TRUE;
}

BOOL GetInputState() {
  TakeHostEvents();
  return Available() ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* message) {
  if (!message) return FALSE;
  UINT kind = message->message;
  if (kind == WM_KEYUP || kind == WM_SYSKEYUP) return TRUE;
  if (kind != WM_KEYDOWN && kind != WM_SYSKEYDOWN) return FALSE;
  if (int character = CharacterOf(int(message->wParam & 0xFF))) {
    UINT made = kind == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // Before the next key, as Windows has it.
    Push({{message->hwnd, made, WPARAM(BYTE(character)), message->lParam, message->time, message->pt}}, true);
  }
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* message) {
  if (!message) return 0;
  if (message->message == WM_TIMER && message->lParam) {
    // Only a callback of a live timer is called.
    auto timer = std::find_if(Timers.begin(), Timers.end(), [&](const TTimer& t) {
      return t.Window == message->hwnd && t.Id == message->wParam &&
             reinterpret_cast<LPARAM>(t.Callback) == message->lParam;
    });
    if (timer == Timers.end()) return 0;
    TIMERPROC callback = timer->Callback;
    callback(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
    return 0;
  }
  if (!message->hwnd) return 0;
  TWindowRef window = Find(message->hwnd);
  if (!window) return 0;
  LRESULT result = Send(*window, message->message, message->wParam, message->lParam);
  // A user's minimising the program did not take up leaves the native window as the window is.
  if (message->message == WM_SYSCOMMAND) SyncHostWindows();
  return result;
}

DWORD GetMessageTime() noexcept { return LastMessageTime; }

// ---------------------------------------------------------------------------
// Timers.

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC callback) {
  if (window && !Find(window)) return 0;
  elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
  auto same = [&](const TTimer& t) { return t.Window == window && t.Id == id; };
  if (!window && std::none_of(Timers.begin(), Timers.end(), same)) {
    // A thread timer gets an id of its own.
    do {
      id = NextThreadTimer++;
    } while (std::any_of(Timers.begin(), Timers.end(), same));
  }
  std::uint64_t due = ClockMilliseconds() + elapse;
  auto existing = std::find_if(Timers.begin(), Timers.end(), same);
  if (existing != Timers.end()) {
    *existing = {window, id, elapse, callback, due};
  } else {
    Timers.push_back({window, id, elapse, callback, due});
  }
  return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  auto it =
      std::find_if(Timers.begin(), Timers.end(), [&](const TTimer& t) { return t.Window == window && t.Id == id; });
  if (it == Timers.end()) return FALSE;
  Timers.erase(it);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Keyboard state and the cursor.

SHORT GetKeyState(int virtualKey) {
  BYTE state = KeyState[virtualKey & 0xFF];
  return SHORT((state & 0x80 ? 0xFF80 : 0) | (state & 0x01));
}

SHORT GetAsyncKeyState(int virtualKey) {
  std::uint8_t state = AsyncKeyState[std::size_t(virtualKey & 0xFF)].fetch_and(std::uint8_t(~0x01));
  return SHORT((state & 0x80 ? 0x8000 : 0) | (state & 0x01));
}

bool qk_detail::AsyncKeyDown(int virtualKey) noexcept { return AsyncDown(virtualKey); }

BOOL GetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  std::copy(std::begin(KeyState), std::end(KeyState), state);
  return TRUE;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  *point = CursorNow();
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard lock(QueueLock);
  Cursor = {x, y};
  return TRUE;
}

int ShowCursor(BOOL show) { return CursorCount += show ? 1 : -1; }
