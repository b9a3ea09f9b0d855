/*
 * Checks the behaviour of a Win32-style window layer by driving it through a headless host and a
 * virtual clock. The windows run a recording procedure that turns messages into short text lines,
 * so a test can compare exact message order with a list. A typical test makes windows, empties the
 * journal, calls an API or injects host events, pumps the queue and then compares the journal, the
 * window state and what the host was told. The journal, the name table and the answering function
 * are globals shared with the procedure, so the fixture resets them around each test. Host events
 * only wait at the host when injected; messages come of them once the test peeks, gets or pumps.
 */
#include "platform/win32/WinUser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/headless/HeadlessHost.h"
#include "platform/win32/Clock.h"
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WindowSurface.h"

namespace {

// ---------------------------------------------------------------------------
// A window procedure that writes down what it gets, in words, and lets a
// test answer a message itself.

std::vector<std::string> Journal;
// Entries stay after a window is destroyed, so WM_NCDESTROY and later mentions of the handle still
// print a name. SetUp empties the table.
std::map<HWND, std::string> Names;
// An empty optional lets the message go on to DefWindowProcA; a value is returned to the sender
// and the default handling is skipped. A test's function usually captures locals by reference, so
// it must be dropped before it could run after the test body has ended.
std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> Answer;

// "nil" and "?" are kept apart on purpose in the expected lines: the first is a null handle, the
// second a handle that has no entry in Names.
std::string NameOf(HWND window) {
  if (!window) return "nil";
  auto it = Names.find(window);
  return it == Names.end() ? "?" : it->second;
}

// The cast to DWORD keeps the low 32 bits, so a key-up lParam prints as eight digits, such as
// C0000001, even where LPARAM is 64 bits wide and sign-extended.
std::string Hex(LPARAM value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", unsigned(DWORD(value)));
  return text;
}

// Gives the journal line for a message, or an empty string for one the journal ignores. The
// expected lists in the tests depend on this exact wording, so adding a case here puts new lines
// into every test that meets that message.
std::string Describe(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Reads lParam as a WINDOWPOS pointer, which holds only for the two position messages. It is a
  // lambda so that the pointer is followed in those cases alone.
  auto pos = [&] {
    UINT flags = reinterpret_cast<const WINDOWPOS*>(lParam)->flags;
    return std::string(flags & SWP_SHOWWINDOW ? " show" : "") + (flags & SWP_HIDEWINDOW ? " hide" : "");
  };
  // Low word first, then high word. The lParam of WM_MOUSEACTIVATE prints as "1,513": the hit test
  // result, then the number of the mouse message.
  auto words = [](WPARAM w) { return std::to_string(LoWord(w)) + "," + std::to_string(HiWord(w)); };
  // The coordinates are signed: a captured mouse left of and above its window gives "-5,-5", not
  // two numbers near 65535.
  auto point = [](LPARAM l) { return std::to_string(XFromLParam(l)) + "," + std::to_string(YFromLParam(l)); };
  auto other = [](std::uintptr_t h) { return NameOf(reinterpret_cast<HWND>(h)); };
  std::string text;
  switch (message) {
    case WM_NCCREATE: text = "NCCREATE"; break;
    case WM_CREATE: text = "CREATE"; break;
    case WM_DESTROY: text = "DESTROY"; break;
    case WM_NCDESTROY: text = "NCDESTROY"; break;
    case WM_SHOWWINDOW: text = "SHOWWINDOW " + std::to_string(wParam) + "," + std::to_string(lParam); break;
    case WM_WINDOWPOSCHANGING: text = "POSCHANGING" + pos(); break;
    case WM_WINDOWPOSCHANGED: text = "POSCHANGED" + pos(); break;
    case WM_MOVE: text = "MOVE " + point(lParam); break;
    case WM_SIZE: text = "SIZE " + std::to_string(wParam) + " " + point(lParam); break;
    case WM_ACTIVATE: text = "ACTIVATE " + words(wParam) + " " + other(std::uintptr_t(lParam)); break;
    case WM_NCACTIVATE: text = "NCACTIVATE " + std::to_string(wParam); break;
    case WM_ACTIVATEAPP: text = "ACTIVATEAPP " + std::to_string(wParam); break;
    case WM_SETFOCUS: text = "SETFOCUS " + other(wParam); break;
    case WM_KILLFOCUS: text = "KILLFOCUS " + other(wParam); break;
    case WM_CLOSE: text = "CLOSE"; break;
    // The low four bits of a WM_SYSCOMMAND wParam are reserved for the system and must be masked
    // off before comparing. SC_CLOSE then prints as 61536.
    case WM_SYSCOMMAND: text = "SYSCOMMAND " + std::to_string(wParam & 0xFFF0); break;
    case WM_MOUSEACTIVATE: text = "MOUSEACTIVATE " + other(wParam) + " " + words(WPARAM(lParam)); break;
    case WM_STYLECHANGING: text = "STYLECHANGING"; break;
    case WM_STYLECHANGED: text = "STYLECHANGED"; break;
    case WM_ENABLE: text = "ENABLE " + std::to_string(wParam); break;
    case WM_PAINT: text = "PAINT"; break;
    case WM_ERASEBKGND: text = "ERASEBKGND"; break;
    case WM_TIMER: text = "TIMER " + std::to_string(wParam); break;
    case WM_KEYDOWN: text = "KEYDOWN " + std::to_string(wParam) + " " + Hex(lParam); break;
    case WM_KEYUP: text = "KEYUP " + std::to_string(wParam) + " " + Hex(lParam); break;
    case WM_SYSKEYDOWN: text = "SYSKEYDOWN " + std::to_string(wParam) + " " + Hex(lParam); break;
    case WM_SYSKEYUP: text = "SYSKEYUP " + std::to_string(wParam) + " " + Hex(lParam); break;
    case WM_CHAR: text = "CHAR " + std::string(1, char(wParam)); break;
    case WM_SYSCHAR: text = "SYSCHAR " + std::string(1, char(wParam)); break;
    case WM_MOUSEMOVE: text = "MOUSEMOVE " + std::to_string(wParam) + " " + point(lParam); break;
    case WM_LBUTTONDOWN: text = "LBUTTONDOWN " + std::to_string(wParam) + " " + point(lParam); break;
    case WM_LBUTTONUP: text = "LBUTTONUP " + std::to_string(wParam) + " " + point(lParam); break;
    case WM_LBUTTONDBLCLK: text = "LBUTTONDBLCLK " + std::to_string(wParam) + " " + point(lParam); break;
    case WM_RBUTTONDOWN: text = "RBUTTONDOWN " + std::to_string(wParam) + " " + point(lParam); break;
    case WM_MOUSEWHEEL:
      // The wheel distance is a signed value in the high word. Without the cast to 16 bits a turn
      // of -120 would print as 65416.
      text = "MOUSEWHEEL " + std::to_string(LoWord(wParam)) + " " + std::to_string(std::int16_t(HiWord(wParam))) + " " +
             point(lParam);
      break;
    // An empty result is the sign to Recorder to write nothing. WM_USER messages end here, which
    // is why the queue tests check them through MSG and not through the journal.
    default: return {};
  }
  return NameOf(window) + " " + text;
}

// Writes the line first, then asks Answer, then falls back to the default. Because of that order,
// messages sent from inside the handling come after their cause: closing a window gives "CLOSE",
// "DESTROY", "NCDESTROY".
LRESULT Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE && !Names.count(window)) {  // windows go by their titles
    // CreateWindowExA has not returned yet when this message arrives, so the title is the only
    // name available for the first lines. The title must not be null, since a std::string is built
    // from it.
    Names[window] = reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpszName;
  }
  std::string text = Describe(window, message, wParam, lParam);
  if (!text.empty()) Journal.push_back(text);
  if (Answer) {
    if (std::optional<LRESULT> answer = Answer(window, message, wParam, lParam)) return *answer;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

constexpr const char* kClass = "WinUserTestWindow";
constexpr const char* kClickClass = "WinUserTestClicks";  // with CS_DBLCLKS

// Runs before each test, while a registered class outlives the test that made it. A second
// registration therefore fails, and the only error accepted for that is
// ERROR_CLASS_ALREADY_EXISTS.
void RegisterTestClasses() {
  WNDCLASSA windowClass;
  windowClass.lpfnWndProc = Recorder;
  windowClass.lpszClassName = kClass;
  // Room for two 8-byte values, at offsets 0 and 8. The window-long test relies on the size: an
  // 8-byte value at offset 8 ends exactly at 16, one at offset 9 would end at 17 and is refused.
  windowClass.cbWndExtra = 16;
  if (!RegisterClassA(&windowClass)) {
    ASSERT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  }
  // The same structure is used again, so the second class has the same procedure and extra bytes
  // and differs only in its name and the CS_DBLCLKS style.
  windowClass.lpszClassName = kClickClass;
  windowClass.style = CS_DBLCLKS;
  if (!RegisterClassA(&windowClass)) {
    ASSERT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  }
}

// Gives each test the headless host, a virtual clock and empty records, and destroys what Make
// created. Windows a test creates with CreateWindowExA directly are not tracked here, so that test
// has to destroy them itself.
class WinUser : public ::testing::Test {
protected:
  // The host and the clock are chosen before anything registers classes or makes windows. Clearing
  // the records afterwards keeps lines and names of one test out of the next.
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    RegisterTestClasses();
    Journal.clear();
    Names.clear();
    Answer = nullptr;
  }

  void TearDown() override {
    // Must come first: the function may refer to locals of the test body, which are gone by now,
    // and the destruction below sends messages through Recorder.
    Answer = nullptr;
    // Goes from newest to oldest, so children and owned windows normally go before the window they
    // belong to. The IsWindow check skips those the test, or the end of a parent or owner, has
    // already destroyed.
    for (auto it = FMade.rbegin(); it != FMade.rend(); ++it) {
      if (IsWindow(*it)) DestroyWindow(*it);
    }
    // Takes what is still queued without dispatching it, so that a leftover message cannot turn up
    // in the next test.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    // Both sides are checked: no native window may be left at the host, and no top-level window
    // under the desktop.
    EXPECT_TRUE(HeadlessHost().Windows().empty());
    EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), nullptr) << "a window outlived its test";
  }

  // Creates a window whose title is also its journal name. The rectangle holds edges, so width and
  // height are worked out from it. For a window without WS_CHILD the parent argument becomes its
  // owner. Titles should differ among windows shown at the same time, because HostOf searches by
  // title.
  HWND Make(const std::string& name, DWORD style, TRect r = Bounds(100, 50, 200, 100), HWND parent = nullptr,
            DWORD exStyle = 0, const char* className = kClass) {
    HWND window = CreateWindowExA(exStyle, className, name.c_str(), style, r.Left, r.Top, r.Right - r.Left,
                                  r.Bottom - r.Top, parent, nullptr, nullptr, nullptr);
    // A non-fatal check, because the fatal ASSERT macros of GoogleTest can only be used in
    // functions returning void.
    EXPECT_NE(window, nullptr) << name;
    // Set again although Recorder does it on WM_NCCREATE: Recorder leaves an existing entry alone,
    // while this makes the name certain for the handle returned.
    Names[window] = name;
    FMade.push_back(window);
    return window;
  }

  // Journal entries since the last call.
  std::vector<std::string> Taken() {
    // The swap empties the journal and hands over its lines in one step. Tests also call it just
    // to throw away the messages of their preparation.
    std::vector<std::string> taken;
    taken.swap(Journal);
    return taken;
  }

  // Takes and dispatches every message waiting, without waiting itself.
  void Pump() {
    // Each message is dispatched before the next one is looked for, so a handler that moves the
    // focus affects the keys behind it. TranslateMessage must come before the dispatch for key
    // presses to yield WM_CHAR. An Answer that takes WM_PAINT has to validate the window, or this
    // loop would keep getting the same WM_PAINT.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  // Finds the native window by comparing titles, not handles, and takes the first match. A child
  // or a hidden window has no native window of its own, so the result for it is 0.
  static THostWindow HostOf(HWND window) {
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    for (THostWindow h : HeadlessHost().Windows()) {
      if (HeadlessHost().Window(h)->Info.Title == title) return h;
    }
    return 0;
  }

  // Puts one event at the host; nothing reaches the program until it looks for messages. Fields
  // that fill does not set keep the defaults of THostEvent, and an absent fill leaves them all so
  // except kind and window.
  static void Inject(THostEvent::TKind kind, THostWindow window, std::function<void(THostEvent&)> fill = {}) {
    THostEvent event;
    event.Kind = kind;
    event.Window = window;
    if (fill) fill(event);
    HeadlessHost().Inject(event);
  }

private:
  std::vector<HWND> FMade;
};

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Making, showing and destroying.

TEST_F(WinUser, CreateShowAndDestroyGiveWindowsOrder) {
  HWND top = Make("top", WS_OVERLAPPEDWINDOW, Bounds(10, 20, 300, 200));
  HWND child = Make("child", WS_CHILD | WS_VISIBLE, Bounds(5, 6, 50, 40), top);
  // The child gets its size, move and show messages during creation although its parent is still
  // hidden. The top-level window, made without WS_VISIBLE, gets only the two creation messages
  // here.
  EXPECT_EQ(Taken(), (Lines{"top NCCREATE", "top CREATE", "child NCCREATE", "child CREATE", "child SIZE 0 50,40",
                            "child MOVE 5,6", "child SHOWWINDOW 1,0", "child POSCHANGING show",
                            "child POSCHANGED show"}));

  // ShowWindow returns whether the window was visible before, so the first showing gives FALSE.
  // The activation messages arrive between POSCHANGING and POSCHANGED, and the first SIZE and MOVE
  // only after them.
  EXPECT_FALSE(ShowWindow(top, SW_SHOWNORMAL));
  EXPECT_EQ(Taken(), (Lines{"top SHOWWINDOW 1,0", "top POSCHANGING show", "top ACTIVATEAPP 1", "top NCACTIVATE 1",
                            "top ACTIVATE 1,0 nil", "top SETFOCUS nil", "top POSCHANGED show", "top SIZE 0 300,200",
                            "top MOVE 10,20"}));
  EXPECT_EQ(GetActiveWindow(), top);
  EXPECT_EQ(GetForegroundWindow(), top);
  EXPECT_EQ(GetFocus(), top);
  // The child has had WS_VISIBLE since its creation, but it counts as visible only now that its
  // parent is shown too.
  EXPECT_TRUE(IsWindowVisible(child));

  EXPECT_TRUE(DestroyWindow(top));
  // The window is hidden and loses activation and focus before anything is destroyed. WM_DESTROY
  // then goes from parent to child, WM_NCDESTROY from child to parent, so the parent is still
  // there while its child goes.
  EXPECT_EQ(Taken(), (Lines{"top POSCHANGING hide", "top POSCHANGED hide", "top NCACTIVATE 0", "top ACTIVATE 0,0 nil",
                            "top ACTIVATEAPP 0", "top KILLFOCUS nil", "top DESTROY", "child DESTROY",
                            "child NCDESTROY", "top NCDESTROY"}));
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WinUser, CreationCarriesItsParametersAndShowsOnlyAfterCreate) {
  struct {
    DWORD Style;
    int X, Cx;
    // Starts as true so that the check below fails if WM_CREATE never arrives.
    bool VisibleDuringCreate = true;
  } seen;
  int param = 7;
  Answer = [&](HWND window, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_NCCREATE) {
      const auto& create = *reinterpret_cast<const CREATESTRUCTA*>(lParam);
      seen.Style = DWORD(create.style);
      seen.X = create.x;
      seen.Cx = create.cx;
      EXPECT_EQ(create.lpCreateParams, &param);
      EXPECT_STREQ(create.lpszName, "made");
    }
    // The style passed in CREATESTRUCTA already has WS_VISIBLE, while the window's own style must
    // not have it yet: the window is shown only after WM_CREATE has been accepted.
    if (message == WM_CREATE) seen.VisibleDuringCreate = GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE;
    return std::nullopt;
  };
  // Created directly because Make has no way to pass a creation parameter. The fixture does not
  // know this window, hence the DestroyWindow at the end.
  HWND window = CreateWindowExA(0, kClass, "made", WS_POPUP | WS_VISIBLE, 30, 40, 120, 90, nullptr, nullptr, nullptr,
                                &param);
  ASSERT_NE(window, nullptr);
  Names[window] = "made";
  EXPECT_EQ(seen.Style, WS_POPUP | WS_VISIBLE);
  EXPECT_EQ(seen.X, 30);
  EXPECT_EQ(seen.Cx, 120);
  EXPECT_FALSE(seen.VisibleDuringCreate);
  EXPECT_TRUE(IsWindowVisible(window));
  char text[16];
  EXPECT_EQ(GetWindowTextA(window, text, sizeof text), 4);
  EXPECT_STREQ(text, "made");
  DestroyWindow(window);
}

TEST_F(WinUser, ARefusedCreationDestroysTheWindow) {
  // The two refusals differ in value and in effect. FALSE to WM_NCCREATE skips WM_DESTROY, as the
  // window was never fully created; -1 to WM_CREATE brings both WM_DESTROY and WM_NCDESTROY.
  struct {
    UINT Refused;
    LRESULT Answer;
    Lines Expected;
  } cases[] = {
      {WM_NCCREATE, FALSE, {"new NCCREATE", "new NCDESTROY"}},
      {WM_CREATE, -1, {"new NCCREATE", "new CREATE", "new DESTROY", "new NCDESTROY"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Refused);
    HWND made = nullptr;
    Answer = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      // A refused creation returns null, so the handle can only be learned from the messages. It
      // is needed to check that the handle is dead afterwards.
      made = window;
      if (message == c.Refused) return c.Answer;
      return std::nullopt;
    };
    EXPECT_EQ(CreateWindowExA(0, kClass, "new", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(Taken(), c.Expected);
    EXPECT_FALSE(IsWindow(made));
  }
}

TEST_F(WinUser, DestroyingAnOwnerDestroysWhatItOwnsFirst) {
  HWND owner = Make("owner", WS_POPUP);
  HWND owned = Make("owned", WS_POPUP, Bounds(0, 0, 10, 10), owner);
  // For a popup GetParent gives the owner, although the owned window is not a child.
  EXPECT_EQ(GetParent(owned), owner);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
  Taken();
  DestroyWindow(owner);
  // An owned window is gone completely before its owner gets WM_DESTROY. Children differ: they get
  // WM_DESTROY after their parent. Neither window was visible, so no hiding messages come first.
  EXPECT_EQ(Taken(), (Lines{"owned DESTROY", "owned NCDESTROY", "owner DESTROY", "owner NCDESTROY"}));
  EXPECT_FALSE(IsWindow(owned));
}

TEST_F(WinUser, UnknownClassesAndDoubleRegistrationFail) {
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  WNDCLASSA again;
  again.lpfnWndProc = Recorder;
  again.lpszClassName = "winusertestwindow";  // names compare without regard to case
  EXPECT_EQ(RegisterClassA(&again), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  // WS_CHILD without a parent is refused before any window procedure runs, with an error of its
  // own that differs from the one for a bad parent handle.
  EXPECT_EQ(CreateWindowExA(0, kClass, "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);

  HWND window = Make("w", WS_POPUP);
  // A class cannot go while one of its windows lives. The failure also leaves the class registered
  // for the lines below, which look it up.
  EXPECT_FALSE(UnregisterClassA(kClass, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  WNDCLASSA info;
  EXPECT_TRUE(GetClassInfoA(nullptr, "WINUSERTESTWINDOW", &info));
  // The lookup ignores case but gives back the name as it was registered, not as it was asked for.
  EXPECT_STREQ(info.lpszClassName, kClass);
  EXPECT_EQ(info.lpfnWndProc, &Recorder);
  char name[64];
  EXPECT_EQ(GetClassNameA(window, name, sizeof name), int(std::strlen(kClass)));
  EXPECT_STREQ(name, kClass);
}

// ---------------------------------------------------------------------------
// Window procedures and the queue.

WNDPROC Previous = nullptr;
std::vector<UINT> Hooked;
// Stands in front of Recorder. It answers one message itself with 42 and hands the rest to the
// procedure saved in Previous, so Previous has to be set before a message is passed on.
LRESULT Hook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Hooked.push_back(message);
  if (message == WM_USER + 1) return 42;
  return CallWindowProcA(Previous, window, message, wParam, lParam);
}

TEST_F(WinUser, AReplacedWindowProcedureSeesMessagesFirstAndPassesThemOn) {
  HWND window = Make("w", WS_POPUP);
  // The call returns the procedure it replaces, and that value is what Hook forwards to.
  Previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Hook)));
  EXPECT_EQ(Previous, &Recorder);
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(Hook));
  Hooked.clear();
  Taken();
  EXPECT_EQ(SendMessageA(window, WM_USER + 1, 0, 0), 42);
  SendMessageA(window, WM_CLOSE, 0, 0);  // passed on: the default destroys
  // WM_DESTROY and WM_NCDESTROY are sent by the default handling of WM_CLOSE, and they enter
  // through Hook again because the replacement belongs to the window, not to a single call.
  EXPECT_EQ(Hooked, (std::vector<UINT>{WM_USER + 1, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(Taken(), (Lines{"w CLOSE", "w DESTROY", "w NCDESTROY"}));
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(WinUser, ThePointerIndexesOfTheNarrowFormsAreRefused) {
  HWND window = Make("w", WS_POPUP);
  // A procedure's address may not fit in the 32 bits of the narrow form, so the index is refused
  // instead of giving half a pointer. User data stays allowed, and setting it returns the previous
  // value, here 0.
  EXPECT_EQ(GetWindowLongA(window, GWL_WNDPROC), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  EXPECT_EQ(SetWindowLongA(window, GWL_USERDATA, 5), 0);
  EXPECT_EQ(GetWindowLongA(window, GWL_USERDATA), 5);
  // The value needs more than 32 bits, so reading it back whole shows that all eight bytes are
  // stored. The 0 returned is what the extra bytes held before.
  EXPECT_EQ(SetWindowLongPtrA(window, 8, LONG_PTR(0x123456789)), 0);  // window extra bytes
  EXPECT_EQ(GetWindowLongPtrA(window, 8), LONG_PTR(0x123456789));
  EXPECT_EQ(GetWindowLongPtrA(window, 9), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
}

TEST_F(WinUser, SentMessagesArriveAtOncePostedOnesInOrderThroughTheQueue) {
  HWND a = Make("a", WS_POPUP), b = Make("b", WS_POPUP);
  HWND child = Make("child", WS_CHILD, Bounds(0, 0, 5, 5), b);
  Taken();
  // The wParam numbers 1 to 4 mark the order of posting. The third message has no window and
  // belongs to the thread.
  EXPECT_TRUE(PostMessageA(a, WM_USER, 1, 0));
  EXPECT_TRUE(PostMessageA(child, WM_USER, 2, 0));
  EXPECT_TRUE(PostMessageA(nullptr, WM_APP, 3, 0));
  EXPECT_TRUE(PostMessageA(b, WM_USER + 5, 4, 0));
  MSG message;
  // A window filter takes the window's children too; a range filter the messages in it.
  ASSERT_TRUE(PeekMessageA(&message, b, 0, 0, PM_NOREMOVE));
  // The oldest match for b is the message to its child, number 2, although number 4 is addressed
  // to b itself. PM_NOREMOVE leaves it in the queue, so it shows up again below.
  EXPECT_EQ(message.wParam, 2u);
  // The range filter passes over the three older messages and takes number 4 out of turn. The
  // others keep their order.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_USER + 5, WM_USER + 5, PM_REMOVE));
  EXPECT_EQ(message.wParam, 4u);
  std::vector<WPARAM> order;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) order.push_back(message.wParam);
  EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3}));

  // What waits for a window that goes is dropped.
  PostMessageA(a, WM_USER, 9, 0);
  DestroyWindow(a);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  // The post after the destruction is refused at once, while the earlier one, accepted when the
  // window was alive, was removed together with it.
  EXPECT_FALSE(PostMessageA(a, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WinUser, PaintComesAfterPostedMessagesAndTimersLast) {
  HWND window = Make("w", WS_POPUP | WS_VISIBLE);
  // Without this the window's first painting would still be waiting and would mix with the one
  // asked for below.
  Pump();  // the first painting
  SetTimer(window, 7, 100, nullptr);
  // The timer is now due, and it became so before the invalidation and the post. The order found
  // is the reverse of that, so it comes from the kind of message and not from its age.
  AdvanceClock(100);
  InvalidateRect(window, nullptr, TRUE);
  PostMessageA(window, WM_USER, 0, 0);
  Taken();
  MSG message;
  std::vector<UINT> order;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
    order.push_back(message.message);
    // Dispatching matters here: the default painting validates the window, and until that happens
    // WM_PAINT would be given again and the timer would never get its turn.
    DispatchMessageA(&message);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_PAINT, WM_TIMER}));
  // Erasing is listed after PAINT because it is sent while the painting is being handled. WM_USER
  // was dispatched too, but Describe ignores it.
  EXPECT_EQ(Taken(), (Lines{"w PAINT", "w ERASEBKGND", "w TIMER 7"}));
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  KillTimer(window, 7);
}

TEST_F(WinUser, WaitingOnTheVirtualClockMovesItToTheNextTimer) {
  // Starts the clock at 1000, so the first times due are 1250 for timer 1 and 1100 for timer 2.
  UseVirtualClock(1000);
  HWND window = Make("w", WS_POPUP);
  SetTimer(window, 1, 250, nullptr);
  SetTimer(window, 2, 100, nullptr);
  MSG message;
  std::vector<std::pair<WPARAM, std::uint64_t>> fired;
  for (int i = 0; i < 4; ++i) {
    // With nothing else waiting, GetMessageA moves the virtual clock on to the nearest timer: to
    // 1100 and 1200 for timer 2, 1250 for timer 1, then 1300 for timer 2. No real time has to
    // pass.
    ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
    ASSERT_EQ(message.message, WM_TIMER);
    fired.push_back({message.wParam, ClockMilliseconds()});
  }
  // Each timer is due its time after it fired.
  EXPECT_EQ(fired, (std::vector<std::pair<WPARAM, std::uint64_t>>{{2, 1100}, {2, 1200}, {1, 1250}, {2, 1300}}));
  EXPECT_EQ(GetMessageTime(), DWORD(1300));

  // However late, a timer gives one WM_TIMER.
  AdvanceClock(10000);
  int timers = 0;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) timers += message.message == WM_TIMER;
  // One from each of the two timers, though timer 2 alone could have fired a hundred times in
  // those 10000 milliseconds. Missed periods are not made up.
  EXPECT_EQ(timers, 2);
  EXPECT_TRUE(KillTimer(window, 1));
  // The first call removed the timer, so the second finds nothing and says so.
  EXPECT_FALSE(KillTimer(window, 1));
}

int CallbackCalls = 0;
// Counts a call only if it comes with WM_TIMER, so a call with another message would show as a
// missing count.
void TimerCallback(HWND, UINT message, UINT_PTR, DWORD) { CallbackCalls += message == WM_TIMER; }

TEST_F(WinUser, ThreadTimersGetTheirOwnIdsAndCallTheirCallbacks) {
  // Without a window the given id is ignored and the returned one must be used, both to recognise
  // the message and to kill the timer.
  UINT_PTR id = SetTimer(nullptr, 0, 50, TimerCallback);
  EXPECT_NE(id, 0u);
  CallbackCalls = 0;
  MSG message;
  ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
  EXPECT_EQ(message.hwnd, nullptr);
  EXPECT_EQ(message.wParam, id);
  // The message has no window, so the dispatch has to call the callback named in lParam.
  DispatchMessageA(&message);
  EXPECT_EQ(CallbackCalls, 1);
  // A WM_TIMER that names no live timer's callback calls nothing.
  message.lParam = reinterpret_cast<LPARAM>(&TimerCallback) + 1;
  // The address in lParam is now one byte past the callback's start. The dispatch must compare it
  // with the live timers before calling, since jumping there would run broken code.
  DispatchMessageA(&message);
  EXPECT_EQ(CallbackCalls, 1);
  EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(WinUser, AnotherThreadsPostWakesABlockedGetMessage) {
  HWND window = Make("w", WS_POPUP);
  // Read before the thread starts; otherwise the main thread's wait could already be counted and
  // the worker would wait for another one.
  int waitsBefore = HeadlessHost().Waits();
  std::thread worker([&] {
    // Waits until the main thread blocks, so the post really wakes it.
    while (HeadlessHost().Waits() == waitsBefore) std::this_thread::yield();
    PostMessageA(window, WM_USER + 3, 5, 6);
  });
  MSG message;
  ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
  // The worker uses locals of this test by reference, so it has to end before they go.
  worker.join();
  EXPECT_EQ(message.hwnd, window);
  EXPECT_EQ(message.message, WM_USER + 3);
  EXPECT_EQ(message.lParam, 6);
}

TEST_F(WinUser, QuitEndsTheLoopAfterThePostedMessages) {
  HWND window = Make("w", WS_POPUP);
  PostMessageA(window, WM_USER, 0, 0);
  PostQuitMessage(3);
  MSG message;
  // The quit was requested after the post and is reported only once the queue is empty.
  // GetMessageA then returns 0, fills in WM_QUIT with the exit code in wParam, and does not report
  // it a second time.
  EXPECT_TRUE(GetMessageA(&message, nullptr, 0, 0));
  EXPECT_EQ(message.message, WM_USER);
  EXPECT_FALSE(GetMessageA(&message, nullptr, 0, 0));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 3u);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

// ---------------------------------------------------------------------------
// Input from the host.

TEST_F(WinUser, KeysReachTheFocusWithTheirFlagsAndTheKeyState) {
  HWND top = Make("top", WS_POPUP | WS_VISIBLE, Bounds(0, 0, 200, 100));
  HWND edit = Make("edit", WS_CHILD | WS_VISIBLE, Bounds(10, 10, 50, 20), top);
  // The host sends keys to the native window of top, the only one there is. The program's own
  // focus decides that edit receives them.
  SetFocus(edit);
  Pump();
  Taken();
  bool shiftSeen = false;
  Answer = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    // Sampled inside the handler because the key state follows the messages; after the pump Shift
    // is up again. The generic and the left key must both read as down, as VK_SHIFT counts as the
    // left one here.
    if (message == WM_KEYDOWN && wParam == 'B') shiftSeen = GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_LSHIFT) < 0;
    return std::nullopt;
  };
  THostWindow host = HostOf(top);
  auto key = [&](THostEvent::TKind kind, int vk, bool repeat = false) {
    Inject(kind, host, [&](THostEvent& e) {
      e.Key = std::uint32_t(vk);
      e.Repeat = repeat;
    });
  };
  key(THostEvent::KeyDown, 'A');
  key(THostEvent::KeyDown, 'A', true);
  key(THostEvent::KeyUp, 'A');
  key(THostEvent::KeyDown, VK_SHIFT);
  key(THostEvent::KeyDown, 'B');
  key(THostEvent::KeyUp, 'B');
  key(THostEvent::KeyUp, VK_SHIFT);
  key(THostEvent::KeyDown, VK_MENU);
  key(THostEvent::KeyDown, 'X');
  key(THostEvent::KeyUp, 'X');
  key(THostEvent::KeyUp, VK_MENU);
  key(THostEvent::KeyDown, VK_RCONTROL);
  key(THostEvent::KeyUp, VK_RCONTROL);
  Pump();
  // The last number is lParam: repeat count 1 plus flags. 40000000 means the key was down before,
  // 80000000 that it is going up, 20000000 that Alt is held, 01000000 an extended key. X released
  // under Alt gives 80+40+20 = E0000001; Alt's own release lacks the 20, as Alt is no longer held.
  // The right Ctrl arrives as the generic code 17 and is told apart by the extended flag.
  EXPECT_EQ(Taken(), (Lines{"edit KEYDOWN 65 00000001", "edit CHAR a", "edit KEYDOWN 65 40000001", "edit CHAR a",
                            "edit KEYUP 65 C0000001", "edit KEYDOWN 16 00000001", "edit KEYDOWN 66 00000001",
                            "edit CHAR B", "edit KEYUP 66 C0000001", "edit KEYUP 16 C0000001",
                            "edit SYSKEYDOWN 18 20000001", "edit SYSKEYDOWN 88 20000001", "edit SYSCHAR x",
                            "edit SYSKEYUP 88 E0000001", "edit SYSKEYUP 18 C0000001", "edit KEYDOWN 17 01000001",
                            "edit KEYUP 17 C1000001"}));
  EXPECT_TRUE(shiftSeen);
  // Up again, and toggled once by its one press.
  EXPECT_EQ(GetKeyState('A'), 1);
  BYTE state[256];
  ASSERT_TRUE(GetKeyboardState(state));
  // Only the toggle bit is set, as the key was pressed once and released. The two Ctrl keys have
  // separate entries, so the left one stays untouched by the right one's press.
  EXPECT_EQ(state[VK_SHIFT], 0x01);
  EXPECT_EQ(state[VK_RCONTROL], 0x01);
  EXPECT_EQ(state[VK_LCONTROL], 0x00);
  // Pressed since the last look, once.
  EXPECT_EQ(GetAsyncKeyState('A'), 1);
  // Reading takes the "pressed since" bit away, so the same question asked again gets 0.
  EXPECT_EQ(GetAsyncKeyState('A'), 0);
}

// The whole-keyboard reader sees each side of Shift and leaves the pressed
// bit for GetAsyncKeyState.
TEST_F(WinUser, AsyncKeyDownReadsTheKeyboardWithoutTakingPresses) {
  HWND top = Make("top", WS_POPUP | WS_VISIBLE);
  Pump();
  auto key = [&](THostEvent::TKind kind, int vk) {
    Inject(kind, HostOf(top), [&](THostEvent& e) { e.Key = std::uint32_t(vk); });
    Pump();
  };
  key(THostEvent::KeyDown, VK_RSHIFT);
  EXPECT_TRUE(qk_detail::AsyncKeyDown(VK_RSHIFT));
  // The generic code reads as down when either side is, while the left side must not borrow the
  // state of the right.
  EXPECT_TRUE(qk_detail::AsyncKeyDown(VK_SHIFT));
  EXPECT_FALSE(qk_detail::AsyncKeyDown(VK_LSHIFT));
  EXPECT_TRUE(qk_detail::AsyncKeyDown(VK_RSHIFT)) << "reading twice changes nothing";
  key(THostEvent::KeyUp, VK_RSHIFT);
  EXPECT_FALSE(qk_detail::AsyncKeyDown(VK_RSHIFT));
  // GetAsyncKeyState would have lost this bit on its first reading; AsyncKeyDown was called
  // several times before and has not used it up.
  EXPECT_EQ(GetAsyncKeyState(VK_RSHIFT), 1) << "the press is still there for the program";
}

// Only the key messages of a journal.
Lines KeyMessages(const Lines& journal) {
  Lines keys;
  for (const std::string& line : journal) {
    // The leading space keeps SYSKEYDOWN and SYSCHAR out, since they contain the same words but
    // not after a space. Key releases are dropped as well.
    if (line.find(" KEYDOWN ") != std::string::npos || line.find(" CHAR ") != std::string::npos) keys.push_back(line);
  }
  return keys;
}

TEST_F(WinUser, KeysTypedAfterAClickThatMovesTheFocusReachTheNewFocus) {
  HWND top = Make("top", WS_POPUP | WS_VISIBLE, Bounds(0, 0, 200, 100));
  HWND a = Make("a", WS_CHILD | WS_VISIBLE, Bounds(10, 10, 50, 20), top);
  HWND b = Make("b", WS_CHILD | WS_VISIBLE, Bounds(100, 10, 50, 20), top);
  SetFocus(a);
  Pump();
  Taken();
  Answer = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // The focus moves only when the program handles the click. The keys already waiting behind it
    // must therefore get their target when they are taken, not when they arrived.
    if (message == WM_LBUTTONDOWN && window == b) SetFocus(b);
    return std::nullopt;
  };
  // All of it waits at the host before the program looks.
  THostWindow host = HostOf(top);
  // Event coordinates count from the corner of the top-level window: 110,15 lies in b, which spans
  // 100 to 150 across and 10 to 30 down.
  Inject(THostEvent::MouseDown, host, [](THostEvent& e) { e.Button = 1, e.X = 110, e.Y = 15; });
  Inject(THostEvent::MouseUp, host, [](THostEvent& e) { e.Button = 1, e.X = 110, e.Y = 15; });
  Inject(THostEvent::KeyDown, host, [](THostEvent& e) { e.Key = 'A'; });
  Inject(THostEvent::KeyUp, host, [](THostEvent& e) { e.Key = 'A'; });
  Inject(THostEvent::KeyDown, host, [](THostEvent& e) { e.Key = 'B'; });
  Inject(THostEvent::KeyUp, host, [](THostEvent& e) { e.Key = 'B'; });
  Pump();
  EXPECT_EQ(KeyMessages(Taken()), (Lines{"b KEYDOWN 65 00000001", "b CHAR a", "b KEYDOWN 66 00000001", "b CHAR b"}));
}

TEST_F(WinUser, TheDesktopFocusingAWindowThatNeverActivatesLeavesTheActivation) {
  HWND top = Make("top", WS_POPUP | WS_VISIBLE, Bounds(0, 0, 200, 100));
  HWND edit = Make("edit", WS_CHILD | WS_VISIBLE, Bounds(10, 10, 50, 20), top);
  SetFocus(edit);
  // A popup given top as its owner. WS_EX_NOACTIVATE is the style under test, and it has to reach
  // the host as NoActivate.
  HWND list = Make("list", WS_POPUP, Bounds(10, 30, 80, 60), top, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW);
  ShowWindow(list, SW_SHOWNOACTIVATE);
  Pump();
  ASSERT_NE(HostOf(list), 0u);
  EXPECT_TRUE(HeadlessHost().Window(HostOf(list))->Info.NoActivate);
  EXPECT_FALSE(HeadlessHost().Window(HostOf(top))->Info.NoActivate);
  Taken();
  // The desktop moves its focus to the list, as some do to every window shown.
  Inject(THostEvent::Deactivate, HostOf(top));
  Inject(THostEvent::Activate, HostOf(list));
  // The key is injected at the native window of the list and still has to arrive at edit, because
  // neither the active window nor the focus may follow the desktop to the list.
  Inject(THostEvent::KeyDown, HostOf(list), [](THostEvent& e) { e.Key = 'A'; });
  Inject(THostEvent::KeyUp, HostOf(list), [](THostEvent& e) { e.Key = 'A'; });
  Pump();
  EXPECT_EQ(GetActiveWindow(), top);
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(KeyMessages(Taken()), (Lines{"edit KEYDOWN 65 00000001", "edit CHAR a"}));
}

TEST_F(WinUser, AWindowThatNeverActivatesHandsTheDesktopsFocusBackWhenItGoes) {
  HWND top = Make("top", WS_POPUP | WS_VISIBLE, Bounds(0, 0, 200, 100));
  HWND other = Make("other", WS_POPUP | WS_VISIBLE, Bounds(300, 0, 100, 100));
  HWND list = Make("list", WS_POPUP, Bounds(10, 30, 80, 60), top, WS_EX_NOACTIVATE);
  ShowWindow(list, SW_SHOWNOACTIVATE);
  Pump();
  // "other" was shown last of the windows that activate, so it is the last one the program asked
  // the host to activate.
  ASSERT_EQ(HeadlessHost().Activated(), HostOf(other));
  // The desktop activates the top window, then focuses the list.
  Inject(THostEvent::Activate, HostOf(top));
  Pump();
  Inject(THostEvent::Deactivate, HostOf(top));
  Inject(THostEvent::Activate, HostOf(list));
  Pump();
  // The program follows the desktop's activation of top, without sending a request back to the
  // host. That is why Activated still names "other" in the next check.
  ASSERT_EQ(GetActiveWindow(), top);
  EXPECT_EQ(HeadlessHost().Activated(), HostOf(other)) << "the program asked the desktop for nothing yet";
  // The desktop's focus sits on the window that is going. Its end makes the program ask the host
  // for top, the window it regards as active.
  DestroyWindow(list);
  Pump();
  EXPECT_EQ(HeadlessHost().Activated(), HostOf(top));
}

TEST_F(WinUser, TheKeyStateChangesWhenTheProgramTakesTheKeyMessage) {
  HWND top = Make("top", WS_POPUP | WS_VISIBLE);
  Pump();
  Inject(THostEvent::KeyDown, HostOf(top), [](THostEvent& e) { e.Key = VK_SPACE; });
  MSG message;
  // Looking without removing is enough for the keyboard-wide state to change, but not for the
  // state that goes with the messages. Both functions return a negative number for a key that is
  // down.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_LT(GetAsyncKeyState(VK_SPACE), 0);  // the keyboard has it down
  EXPECT_GE(GetKeyState(VK_SPACE), 0);       // the program has not seen it yet
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_KEYDOWN);
  EXPECT_LT(GetKeyState(VK_SPACE), 0);
  Inject(THostEvent::KeyUp, HostOf(top), [](THostEvent& e) { e.Key = VK_SPACE; });
  Pump();
}

TEST_F(WinUser, MouseTargetsAndCoordinates) {
  HWND top = Make("top", WS_POPUP | WS_VISIBLE, Bounds(100, 50, 200, 100));
  HWND a = Make("a", WS_CHILD | WS_VISIBLE, Bounds(10, 10, 50, 40), top);
  Make("off", WS_CHILD | WS_VISIBLE | WS_DISABLED, Bounds(100, 10, 50, 40), top);
  Make("inner", WS_CHILD | WS_VISIBLE, Bounds(20, 20, 10, 10), a);
  Make("hidden", WS_CHILD, Bounds(0, 60, 50, 40), top);
  Pump();
  THostWindow host = HostOf(top);
  // Positions count from the corner of top, and each child takes off its own offset: 35,35 less
  // 10,10 for a and 20,20 for inner leaves 5,5. The rows depend on their order: the button pressed
  // in the third is released in the fourth, so later moves again carry 0 as their flags.
  struct {
    THostEvent::TKind Kind;
    int X, Y, Button;
    HWND Capture;
    std::string Expected;
  } cases[] = {
      {THostEvent::MouseMove, 20, 25, 0, nullptr, "a MOUSEMOVE 0 10,15"},
      {THostEvent::MouseMove, 35, 35, 0, nullptr, "inner MOUSEMOVE 0 5,5"},
      {THostEvent::MouseDown, 120, 20, 1, nullptr, "top LBUTTONDOWN 1 120,20"},  // a disabled child: its parent
      {THostEvent::MouseUp, 120, 20, 1, nullptr, "top LBUTTONUP 0 120,20"},
      {THostEvent::MouseMove, 10, 70, 0, nullptr, "top MOUSEMOVE 0 10,70"},  // a hidden child: its parent
      {THostEvent::MouseMove, 500, 500, 0, nullptr, ""},                     // outside: nobody
      {THostEvent::MouseMove, 5, 5, 0, a, "a MOUSEMOVE 0 -5,-5"},            // the capture, wherever it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    // Null for most rows, which means no capture. The capture is set before the journal is
    // emptied, so only the injected event's message is compared.
    SetCapture(c.Capture);
    Taken();
    Inject(c.Kind, host, [&](THostEvent& e) {
      e.X = c.X;
      e.Y = c.Y;
      e.Button = c.Button;
    });
    Pump();
    EXPECT_EQ(Taken(), c.Expected.empty() ? Lines{} : Lines{c.Expected});
    ReleaseCapture();
  }
}

TEST_F(WinUser, MouseFlagsAndTheWheel) {
  HWND top = Make("top", WS_POPUP | WS_VISIBLE, Bounds(100, 50, 200, 100));
  HWND a = Make("a", WS_CHILD | WS_VISIBLE, Bounds(10, 10, 50, 40), top);
  SetFocus(a);
  Pump();
  THostWindow host = HostOf(top);
  Taken();
  Inject(THostEvent::KeyDown, host, [](THostEvent& e) { e.Key = VK_CONTROL; });
  Inject(THostEvent::MouseDown, host, [](THostEvent& e) { e.Button = 2, e.X = 20, e.Y = 20; });
  Inject(THostEvent::MouseMove, host, [](THostEvent& e) { e.X = 21, e.Y = 20; });
  Inject(THostEvent::MouseWheel, host, [](THostEvent& e) { e.Delta = -120, e.X = 20, e.Y = 25; });
  Pump();
  // The wheel goes to the focus, with screen coordinates.
  EXPECT_EQ(Taken(), (Lines{"a KEYDOWN 17 00000001", "a RBUTTONDOWN 10 10,10", "a MOUSEMOVE 10 11,10",
                            "a MOUSEWHEEL 10 -120 120,75"}));
  EXPECT_LT(GetKeyState(VK_RBUTTON), 0);
  POINT cursor;
  GetCursorPos(&cursor);
  // The cursor is where the last mouse event put it, in screen coordinates, including one that
  // came as a wheel turn.
  EXPECT_EQ(cursor, (POINT{120, 75}));
  Inject(THostEvent::MouseUp, host, [](THostEvent& e) { e.Button = 2; });
  Inject(THostEvent::KeyUp, host, [](THostEvent& e) { e.Key = VK_CONTROL; });
  Pump();
}

TEST_F(WinUser, ASecondClickSoonAfterIsADoubleClickForClassesThatAskForIt) {
  // Both conditions are needed, the class style and a short pause. 100 milliseconds count as soon
  // after, 600 do not, and without CS_DBLCLKS even a quick second click is a plain one.
  struct {
    const char* ClassName;
    std::uint64_t Pause;
    const char* Second;
  } cases[] = {
      {kClickClass, 100, "LBUTTONDBLCLK"},
      {kClickClass, 600, "LBUTTONDOWN"},
      {kClass, 100, "LBUTTONDOWN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ClassName) + " " + std::to_string(c.Pause));
    HWND top = Make("clicks", WS_POPUP | WS_VISIBLE, Bounds(0, 0, 100, 100), nullptr, 0, c.ClassName);
    Pump();
    THostWindow host = HostOf(top);
    Taken();
    for (int i = 0; i < 3; ++i) {
      // Each click lies one pixel further right, so a double click must allow for a small
      // movement.
      Inject(THostEvent::MouseDown, host, [&](THostEvent& e) { e.Button = 1, e.X = 10 + i, e.Y = 10; });
      Inject(THostEvent::MouseUp, host, [&](THostEvent& e) { e.Button = 1, e.X = 10 + i, e.Y = 10; });
      Pump();
      AdvanceClock(c.Pause);
    }
    Lines taken = Taken();
    // A press and a release for each of three clicks, so the presses are at 0, 2 and 4. The name
    // "clicks " takes 7 characters, which is where the message word starts.
    ASSERT_EQ(taken.size(), 6u);
    EXPECT_EQ(taken[0].substr(0, 18), "clicks LBUTTONDOWN");
    EXPECT_EQ(taken[2].substr(7, std::strlen(c.Second)), c.Second);
    EXPECT_EQ(taken[4].substr(0, 18), "clicks LBUTTONDOWN");  // a third click starts anew
    // Destroyed within the loop because the next round uses the same title, and HostOf must find
    // the new window.
    DestroyWindow(top);
  }
}

TEST_F(WinUser, ClickingAnInactiveWindowAsksWmMouseActivateFirst) {
  HWND a = Make("A", WS_POPUP | WS_VISIBLE, Bounds(0, 0, 100, 100));
  HWND b = Make("B", WS_POPUP | WS_VISIBLE, Bounds(200, 0, 100, 100));
  Make("bChild", WS_CHILD | WS_VISIBLE, Bounds(10, 10, 20, 20), b);
  // The child is asked first, and its default handling passes the question on to B, whose answer
  // decides two things: whether B becomes active, and whether the click is still delivered.
  // MA_NOACTIVATE keeps A active but delivers it; MA_ACTIVATEANDEAT activates B and drops it.
  struct {
    LRESULT Answer;
    HWND Active;
    Lines Expected;
  } cases[] = {
      {MA_ACTIVATE, b,
       {"bChild MOUSEACTIVATE B 1,513", "B MOUSEACTIVATE B 1,513", "A NCACTIVATE 0", "A ACTIVATE 0,0 B",
        "B NCACTIVATE 1", "B ACTIVATE 2,0 A", "A KILLFOCUS B", "B SETFOCUS A", "bChild LBUTTONDOWN 1 5,5"}},
      {MA_NOACTIVATE, a, {"bChild MOUSEACTIVATE B 1,513", "B MOUSEACTIVATE B 1,513", "bChild LBUTTONDOWN 1 5,5"}},
      {MA_ACTIVATEANDEAT, b,
       {"bChild MOUSEACTIVATE B 1,513", "B MOUSEACTIVATE B 1,513", "A NCACTIVATE 0", "A ACTIVATE 0,0 B",
        "B NCACTIVATE 1", "B ACTIVATE 2,0 A", "A KILLFOCUS B", "B SETFOCUS A"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer);
    // The recorder must behave normally while A is made active again, and the journal is emptied
    // after that, so each row starts from the same state.
    Answer = nullptr;
    SetActiveWindow(a);
    Pump();
    Taken();
    Answer = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message == WM_MOUSEACTIVATE && window == b) return c.Answer;
      return std::nullopt;
    };
    THostWindow host = HostOf(b);
    Inject(THostEvent::MouseDown, host, [](THostEvent& e) { e.Button = 1, e.X = 15, e.Y = 15; });
    Pump();
    EXPECT_EQ(Taken(), c.Expected);
    EXPECT_EQ(GetActiveWindow(), c.Active);
    Answer = nullptr;
    // Lets the button go so that the next row begins with a fresh press. Its message is thrown
    // away by the next round's Taken.
    Inject(THostEvent::MouseUp, host, [](THostEvent& e) { e.Button = 1, e.X = 15, e.Y = 15; });
    Pump();
  }
}

// ---------------------------------------------------------------------------
// Activation.

TEST_F(WinUser, ActivationMovesBetweenWindowsAndTheProgramHearsOfTheDesktop) {
  HWND a = Make("A", WS_POPUP | WS_VISIBLE, Bounds(0, 0, 100, 100));
  HWND b = Make("B", WS_POPUP | WS_VISIBLE, Bounds(200, 0, 100, 100));
  Make("H", WS_POPUP);  // hidden: hears WM_ACTIVATEAPP all the same
  Pump();
  Taken();
  EXPECT_EQ(SetActiveWindow(a), b);
  // The old window is deactivated before the new one is activated, and the focus moves last.
  // WM_ACTIVATEAPP is absent because the activation stays within the program.
  EXPECT_EQ(Taken(), (Lines{"B NCACTIVATE 0", "B ACTIVATE 0,0 A", "A NCACTIVATE 1", "A ACTIVATE 1,0 B",
                            "B KILLFOCUS A", "A SETFOCUS B"}));
  EXPECT_EQ(HeadlessHost().Activated(), HostOf(a));

  Inject(THostEvent::Deactivate, HostOf(a));
  Pump();
  // Now the whole program loses the activation, so each top-level window hears WM_ACTIVATEAPP, the
  // hidden one too. It follows the deactivation here and comes before the activation in the
  // opposite direction below.
  EXPECT_EQ(Taken(), (Lines{"A NCACTIVATE 0", "A ACTIVATE 0,0 nil", "A ACTIVATEAPP 0", "H ACTIVATEAPP 0",
                            "B ACTIVATEAPP 0", "A KILLFOCUS nil"}));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);

  Inject(THostEvent::Activate, HostOf(b));
  Pump();
  EXPECT_EQ(Taken(), (Lines{"A ACTIVATEAPP 1", "H ACTIVATEAPP 1", "B ACTIVATEAPP 1", "B NCACTIVATE 1",
                            "B ACTIVATE 1,0 nil", "B SETFOCUS nil"}));
  EXPECT_EQ(GetForegroundWindow(), b);

  // The desktop moving its focus between two windows of the program.
  Inject(THostEvent::Deactivate, HostOf(b));
  Inject(THostEvent::Activate, HostOf(a));
  Pump();
  // Both events wait when the program looks, so they are taken as one change from B to A. Had the
  // program pumped between them, it would have heard that it lost the desktop and got it back,
  // with WM_ACTIVATEAPP each time.
  EXPECT_EQ(Taken(), (Lines{"B NCACTIVATE 0", "B ACTIVATE 0,0 A", "A NCACTIVATE 1", "A ACTIVATE 1,0 B",
                            "B KILLFOCUS A", "A SETFOCUS B"}));
}

TEST_F(WinUser, AWindowGoingHandsTheActivationToItsOwnerThenToAnother) {
  HWND owner = Make("owner", WS_POPUP | WS_VISIBLE, Bounds(0, 0, 100, 100));
  HWND other = Make("other", WS_POPUP | WS_VISIBLE, Bounds(200, 0, 100, 100));
  HWND dialog = Make("dialog", WS_POPUP | WS_VISIBLE, Bounds(50, 50, 100, 100), owner);
  EXPECT_EQ(GetActiveWindow(), dialog);
  DestroyWindow(dialog);  // "other" lies above the owner, but the owner comes first
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(GetFocus(), owner);
  // With the owner hidden, the activation has to go to another visible window, and only "other" is
  // left.
  ShowWindow(owner, SW_HIDE);
  EXPECT_EQ(GetActiveWindow(), other);
  Taken();
  DestroyWindow(other);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  // The owner is still hidden, so nothing can take over and the program becomes inactive. The
  // hidden owner is told so as well.
  EXPECT_EQ(Taken(), (Lines{"other POSCHANGING hide", "other POSCHANGED hide", "other NCACTIVATE 0",
                            "other ACTIVATE 0,0 nil", "other ACTIVATEAPP 0", "owner ACTIVATEAPP 0",
                            "other KILLFOCUS nil", "other DESTROY", "other NCDESTROY"}));
}

TEST_F(WinUser, TheFocusStaysInTheActiveWindow) {
  HWND a = Make("A", WS_POPUP | WS_VISIBLE, Bounds(0, 0, 100, 100));
  HWND aChild = Make("aChild", WS_CHILD | WS_VISIBLE, Bounds(0, 0, 10, 10), a);
  HWND b = Make("B", WS_POPUP | WS_VISIBLE, Bounds(200, 0, 100, 100));
  EXPECT_EQ(GetActiveWindow(), b);
  Taken();
  // Returns the window that had the focus before. The activation first gives the focus to A
  // itself, and a second change then moves it on to the child, so A hears both SETFOCUS and
  // KILLFOCUS.
  EXPECT_EQ(SetFocus(aChild), b);  // activates its top-level window first
  EXPECT_EQ(Taken(), (Lines{"B NCACTIVATE 0", "B ACTIVATE 0,0 A", "A NCACTIVATE 1", "A ACTIVATE 1,0 B",
                            "B KILLFOCUS A", "A SETFOCUS B", "A KILLFOCUS aChild", "aChild SETFOCUS A"}));
  ShowWindow(aChild, SW_HIDE);  // a hidden child hands the focus to its parent
  EXPECT_EQ(GetFocus(), a);
  ShowWindow(aChild, SW_SHOW);
  SetFocus(aChild);
  Taken();
  // The focus is in a child of the disabled window and is lost all the same. KILLFOCUS comes
  // before ENABLE.
  EnableWindow(a, FALSE);  // disabling takes the focus away
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(Taken(), (Lines{"aChild KILLFOCUS nil", "A ENABLE 0"}));
  EXPECT_FALSE(IsWindowEnabled(a));
  // EnableWindow returns whether the window was disabled before the call, not whether the call
  // succeeded.
  EXPECT_TRUE(EnableWindow(a, TRUE));  // it was disabled
}

// ---------------------------------------------------------------------------
// Minimising, maximising and placement.

TEST_F(WinUser, MinimisingAWindowHidesTheWindowsItOwnsUntilItIsRestored) {
  HWND app = Make("app", WS_POPUP | WS_VISIBLE, Bounds(0, 0, 100, 100));
  HWND form = Make("form", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Bounds(10, 10, 200, 150), app);
  Pump();
  EXPECT_NE(HostOf(form), 0u);
  Taken();
  ShowWindow(app, SW_MINIMIZE);
  // The owned form is told first; the 1 in its lParam says that the owner is being minimised, and
  // the 3 on the way back that it is being restored. The form was the active window, so the
  // program loses the activation with it.
  EXPECT_EQ(Taken(), (Lines{"form SHOWWINDOW 0,1", "app POSCHANGING", "app POSCHANGED", "app SIZE 1 100,100",
                            "form NCACTIVATE 0", "form ACTIVATE 0,0 nil", "form ACTIVATEAPP 0", "app ACTIVATEAPP 0",
                            "form KILLFOCUS nil"}));
  EXPECT_TRUE(IsIconic(app));
  EXPECT_FALSE(IsWindowVisible(form));
  // The style bit stays although the form is hidden and has no native window any more. The hiding
  // is thus kept apart from the program's own wish, and restoring the owner can bring the form
  // back.
  EXPECT_TRUE(GetWindowLongA(form, GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(HostOf(form), 0u);
  EXPECT_EQ(HeadlessHost().Window(HostOf(app))->Info.Show, THostShow::Minimized);

  ShowWindow(app, SW_RESTORE);
  EXPECT_EQ(Taken(), (Lines{"app POSCHANGING", "app ACTIVATEAPP 1", "form ACTIVATEAPP 1", "app NCACTIVATE 1",
                            "app ACTIVATE 1,0 nil", "app SETFOCUS nil", "app POSCHANGED", "app SIZE 0 100,100",
                            "form SHOWWINDOW 1,3"}));
  EXPECT_TRUE(IsWindowVisible(form));
  EXPECT_NE(HostOf(form), 0u);
  EXPECT_EQ(HeadlessHost().Window(HostOf(app))->Info.Show, THostShow::Normal);

  // The system menu's commands do the same through DefWindowProcA.
  SendMessageA(form, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(form));
  SendMessageA(form, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(form));
  SendMessageA(form, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsZoomed(form));
  RECT rect;
  GetWindowRect(form, &rect);
  // After minimising, maximising and restoring, the window is back at its first rectangle, so none
  // of the steps between has overwritten it.
  EXPECT_EQ(rect, Bounds(10, 10, 200, 150));
}

TEST_F(WinUser, PlacementKeepsTheNormalRectangleAndRoundTrips) {
  // The screen size has to be set before the window is maximised, since the maximised rectangle
  // and the system metrics come from it.
  HeadlessHost().SetScreenSize({800, 600});
  HWND w = Make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Bounds(10, 20, 300, 200));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
  Taken();
  ShowWindow(w, SW_MAXIMIZE);
  EXPECT_EQ(Taken(), (Lines{"w POSCHANGING", "w POSCHANGED", "w MOVE 0,0", "w SIZE 2 800,600"}));
  RECT rect;
  GetWindowRect(w, &rect);
  EXPECT_EQ(rect, Rect(0, 0, 800, 600));
  WINDOWPLACEMENT placement;
  ASSERT_TRUE(GetWindowPlacement(w, &placement));
  EXPECT_EQ(placement.showCmd, UINT(SW_SHOWMAXIMIZED));
  // The normal rectangle is still the one from before, although the window now covers the screen.
  EXPECT_EQ(placement.rcNormalPosition, Bounds(10, 20, 300, 200));

  ShowWindow(w, SW_MINIMIZE);
  ASSERT_TRUE(GetWindowPlacement(w, &placement));
  EXPECT_EQ(placement.showCmd, UINT(SW_SHOWMINIMIZED));
  // Remembers that the window was maximised when it was minimised. SW_RESTORE uses this and goes
  // back to maximised, not to the normal size.
  EXPECT_EQ(placement.flags, WPF_RESTORETOMAXIMIZED);
  ShowWindow(w, SW_RESTORE);  // back to maximised
  EXPECT_TRUE(IsZoomed(w));

  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition = Bounds(50, 60, 200, 100);
  // Takes the window out of the maximised state and moves it in one call.
  ASSERT_TRUE(SetWindowPlacement(w, &placement));
  GetWindowRect(w, &rect);
  EXPECT_EQ(rect, Bounds(50, 60, 200, 100));
  EXPECT_FALSE(IsZoomed(w));

  WINDOWPLACEMENT again;
  ASSERT_TRUE(GetWindowPlacement(w, &again));
  ASSERT_TRUE(SetWindowPlacement(w, &again));
  GetWindowRect(w, &rect);
  EXPECT_EQ(rect, Bounds(50, 60, 200, 100));

  // One byte short is enough for both functions to refuse the structure. The length is checked on
  // reading a placement too, not only on setting one.
  again.length = sizeof(WINDOWPLACEMENT) - 1;
  EXPECT_FALSE(GetWindowPlacement(w, &again));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetWindowPlacement(w, &again));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// The host's windows.

TEST_F(WinUser, VisibleTopLevelWindowsOfSomeSizeHaveNativeWindows) {
  HWND w = Make("w", WS_POPUP, Bounds(10, 20, 30, 40));
  EXPECT_TRUE(HeadlessHost().Windows().empty());
  ShowWindow(w, SW_SHOWNA);
  ASSERT_EQ(HeadlessHost().Windows().size(), 1u);
  const THostWindowInfo& info = HeadlessHost().Window(HostOf(w))->Info;
  EXPECT_EQ(info.Bounds, Bounds(10, 20, 30, 40));
  EXPECT_EQ(info.Show, THostShow::Normal);
  // The host's title has to change as well, or HostOf in the next line would find nothing for the
  // new name.
  SetWindowTextA(w, "renamed");
  THostWindow host = HostOf(w);
  ASSERT_NE(host, 0u);
  MoveWindow(w, 5, 6, 70, 80, TRUE);
  EXPECT_EQ(HeadlessHost().Window(host)->Info.Bounds, Bounds(5, 6, 70, 80));
  Make("child", WS_CHILD | WS_VISIBLE, Bounds(0, 0, 5, 5), w);
  HWND empty = Make("empty", WS_POPUP | WS_VISIBLE, Bounds(0, 0, 0, 0));
  // Neither the child nor the visible but empty window adds a native one: a child is drawn in its
  // top-level window, and a native window needs some size.
  EXPECT_EQ(HeadlessHost().Windows().size(), 1u);
  // The two flags leave position and stacking alone, so only the size changes, and that is what
  // gives the window its native counterpart.
  SetWindowPos(empty, nullptr, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(HeadlessHost().Windows().size(), 2u);
  ShowWindow(w, SW_HIDE);
  // Hiding removes the native window altogether, and its old handle finds nothing.
  EXPECT_EQ(HeadlessHost().Window(host), nullptr);
}

TEST_F(WinUser, StylesDecideTheTaskbarAndTheBorder) {
  HWND owner = Make("owner", WS_POPUP);
  // A window gets a taskbar entry if it has no owner and is not a tool window. WS_EX_APPWINDOW
  // overrides both, as the last two rows show. Borderless follows the ordinary style: a bare popup
  // is borderless, one with a caption is not.
  struct {
    DWORD Style, ExStyle;
    bool Owned, Taskbar, Borderless;
  } cases[] = {
      {WS_OVERLAPPEDWINDOW, 0, false, true, false},
      {WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW, false, false, false},
      {WS_OVERLAPPEDWINDOW, 0, true, false, false},
      {WS_POPUP, WS_EX_APPWINDOW, true, true, true},
      {WS_POPUP | WS_CAPTION, WS_EX_APPWINDOW | WS_EX_TOOLWINDOW, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.Style << " " << c.ExStyle << " " << c.Owned);
    // The rows share one title, so each window is destroyed at the end of its round for HostOf to
    // find the right one.
    HWND w = Make("case", c.Style | WS_VISIBLE, Bounds(0, 0, 10, 10), c.Owned ? owner : nullptr, c.ExStyle);
    const THostWindowInfo& info = HeadlessHost().Window(HostOf(w))->Info;
    EXPECT_EQ(info.Taskbar, c.Taskbar);
    EXPECT_EQ(info.Borderless, c.Borderless);
    DestroyWindow(w);
  }

  HWND w = Make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  THostWindow host = HostOf(w);
  Taken();
  SetWindowLongA(w, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
  EXPECT_EQ(Taken(), (Lines{"w STYLECHANGING", "w STYLECHANGED"}));
  EXPECT_FALSE(HeadlessHost().Window(host)->Info.Taskbar);
  // WM_STYLECHANGING may change what is set.
  Answer = [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    // The STYLESTRUCT is changed in place before the style is stored, so the window ends up with a
    // bit the caller did not pass.
    if (message == WM_STYLECHANGING) reinterpret_cast<STYLESTRUCT*>(lParam)->styleNew |= WS_EX_APPWINDOW;
    return std::nullopt;
  };
  // The return value is the former style. The host is told of the stored one, so the taskbar entry
  // comes back through the added WS_EX_APPWINDOW.
  EXPECT_EQ(SetWindowLongA(w, GWL_EXSTYLE, WS_EX_TOOLWINDOW | WS_EX_TOPMOST), LONG(WS_EX_TOOLWINDOW));
  EXPECT_EQ(GetWindowLongA(w, GWL_EXSTYLE), LONG(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_APPWINDOW));
  EXPECT_TRUE(HeadlessHost().Window(host)->Info.Taskbar);
  Answer = nullptr;
  SetWindowLongA(w, GWL_STYLE, LONG(WS_POPUP | WS_VISIBLE));
  EXPECT_TRUE(HeadlessHost().Window(host)->Info.Borderless);
}

TEST_F(WinUser, HostEventsBecomeTheWindowsStateAndMessages) {
  HWND w = Make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Bounds(10, 20, 300, 200));
  Pump();
  THostWindow host = HostOf(w);
  // Counts what the program has sent to the native window, to show below that a change coming from
  // the host is not sent back to it.
  int updates = HeadlessHost().Window(host)->Updates;
  Taken();
  Inject(THostEvent::Moved, host, [](THostEvent& e) { e.X = 300, e.Y = 200; });
  Inject(THostEvent::Resized, host, [](THostEvent& e) { e.Width = 400, e.Height = 300; });
  Pump();
  // The move and the resize are handled as two changes, each with its own pair of position
  // messages. Only the resize leads to painting.
  EXPECT_EQ(Taken(), (Lines{"w POSCHANGING", "w POSCHANGED", "w MOVE 300,200", "w POSCHANGING", "w POSCHANGED",
                            "w SIZE 0 400,300", "w PAINT", "w ERASEBKGND"}));
  RECT rect;
  GetWindowRect(w, &rect);
  EXPECT_EQ(rect, Bounds(300, 200, 400, 300));
  EXPECT_EQ(HeadlessHost().Window(host)->Updates, updates);  // the native window is so already

  Inject(THostEvent::Minimized, host);
  Pump();
  EXPECT_TRUE(IsIconic(w));
  Inject(THostEvent::Restored, host);
  Pump();
  EXPECT_FALSE(IsIconic(w));
  Taken();

  // A program that refuses the user's minimising has its window shown again.
  Answer = [](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    // Returning 0 keeps the command from DefWindowProcA, which would have minimised the window.
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE) return 0;
    return std::nullopt;
  };
  Inject(THostEvent::Minimized, host);
  Pump();
  EXPECT_FALSE(IsIconic(w));
  // The host has already minimised its native window by the time the program refuses, so the
  // program must tell it to show the window normally again.
  EXPECT_EQ(HeadlessHost().Window(host)->Info.Show, THostShow::Normal);
  Answer = nullptr;

  Inject(THostEvent::Exposed, host);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(message.message, WM_PAINT);
  Pump();
  Taken();
  Inject(THostEvent::Close, host);
  Pump();
  // The desktop's close button takes the same way as the system menu: WM_SYSCOMMAND, whose default
  // sends WM_CLOSE, whose default destroys. A program can step in at either message.
  EXPECT_EQ(Taken(), (Lines{"w SYSCOMMAND 61536", "w CLOSE", "w POSCHANGING hide", "w POSCHANGED hide",
                            "w NCACTIVATE 0", "w ACTIVATE 0,0 nil", "w ACTIVATEAPP 0", "w KILLFOCUS nil",
                            "w DESTROY", "w NCDESTROY"}));
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(WinUser, TheDesktopsQuitClosesTheActiveWindow) {
  HWND a = Make("A", WS_POPUP | WS_VISIBLE, Bounds(0, 0, 10, 10));
  HWND b = Make("B", WS_POPUP | WS_VISIBLE, Bounds(0, 0, 10, 10));
  SetActiveWindow(a);
  Pump();
  // This event belongs to no window, hence the 0. The program applies it to its active window
  // only, so B survives.
  Inject(THostEvent::Quit, 0);
  Pump();
  EXPECT_FALSE(IsWindow(a));
  EXPECT_TRUE(IsWindow(b));
}

// ---------------------------------------------------------------------------
// Pictures.

void Fill(HWND window, std::uint32_t colour) {
  // Paints the visible part of a window in one colour. Visible is given in the coordinates of the
  // top-level picture, not of the window, and an empty one makes the loops do nothing.
  TWindowPicture picture;
  ASSERT_TRUE(GetWindowPicture(window, picture));
  for (int y = picture.Visible.Top; y < picture.Visible.Bottom; ++y) {
    for (int x = picture.Visible.Left; x < picture.Visible.Right; ++x) {
      // Pitch is in bytes and a pixel has four, so 160 gives rows of 40. The first pixel of
      // "inner" at 25,10 then has index 10*40+25 = 425.
      picture.Pixels[std::size_t(y) * std::size_t(picture.Pitch / 4) + std::size_t(x)] = colour;
    }
  }
}

TEST_F(WinUser, ChildrenDrawIntoTheirPartOfTheTopLevelPicture) {
  HWND top = Make("top", WS_POPUP | WS_VISIBLE, Bounds(100, 100, 40, 30));
  HWND child = Make("child", WS_CHILD | WS_VISIBLE, Bounds(10, 5, 20, 10), top);
  HWND inner = Make("inner", WS_CHILD | WS_VISIBLE, Bounds(15, 5, 20, 20), child);
  HWND hidden = Make("hidden", WS_CHILD, Bounds(0, 0, 5, 5), top);
  TWindowPicture picture;
  ASSERT_TRUE(GetWindowPicture(inner, picture));
  EXPECT_EQ(picture.Width, 40);
  EXPECT_EQ(picture.Height, 30);
  EXPECT_EQ(picture.Pitch, 160);
  // The offsets add up along the parents: 10+15 = 25 and 5+5 = 10. "inner" would reach to 45,30
  // but its parent ends at 30,15, so that is where Visible ends.
  EXPECT_EQ(picture.Origin, (TPoint{25, 10}));
  EXPECT_EQ(picture.Visible, Rect(25, 10, 30, 15));  // cut by its parent
  ASSERT_TRUE(GetWindowPicture(hidden, picture));
  // A hidden window still gives a picture, but with nothing visible to draw on.
  EXPECT_TRUE(IsRectEmpty(picture.Visible));

  std::map<HWND, std::uint32_t> colours{{top, 0x112233}, {child, 0x445566}, {inner, 0x778899}};
  Answer = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_PAINT) return std::nullopt;
    PAINTSTRUCT paint;
    // BeginPaint validates the window. Without it WM_PAINT would stay due, and Pump would not come
    // to an end.
    BeginPaint(window, &paint);
    Fill(window, colours[window]);
    EndPaint(window, &paint);
    return 0;
  };
  Pump();
  const THeadlessHost::TWindowState* shown = HeadlessHost().Window(HostOf(top));
  ASSERT_NE(shown, nullptr);
  // Three windows were painted, yet the picture went to the host once.
  EXPECT_EQ(shown->Presents, 1);  // once everything is drawn
  ASSERT_EQ(shown->Pixels.size(), 40u * 30u);
  auto at = [&](int x, int y) { return shown->Pixels[std::size_t(y * 40 + x)]; };
  EXPECT_EQ(at(0, 0), 0x112233u);
  EXPECT_EQ(at(10, 5), 0x445566u);
  // The right and bottom edges are exclusive: 29,14 is the last pixel of "inner", and 30,14
  // already belongs to top.
  EXPECT_EQ(at(29, 14), 0x778899u);
  EXPECT_EQ(at(30, 14), 0x112233u);

  colours[child] = 0xABCDEF;
  InvalidateRect(child, nullptr, FALSE);  // its own children too
  Taken();
  Pump();
  // Filling the child covers the part where "inner" lies, so "inner" has to be painted again after
  // it. The pixel at 29,14 shows that this happened.
  EXPECT_EQ(Taken(), (Lines{"child PAINT", "inner PAINT"}));
  EXPECT_EQ(shown->Presents, 2);
  EXPECT_EQ(at(10, 5), 0xABCDEFu);
  EXPECT_EQ(at(29, 14), 0x778899u);

  // A bigger window keeps what fits of its picture.
  Answer = nullptr;
  // The answering function is gone and SWP_NOREDRAW asks for no painting, so the pixel found below
  // can only come from the old picture.
  SetWindowPos(top, nullptr, 0, 0, 50, 40, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
  ASSERT_TRUE(GetWindowPicture(top, picture));
  EXPECT_EQ(picture.Width, 50);
  // The same point 10,5 now has another index, since rows grew from 40 to 50 pixels. The old
  // picture must be copied row by row, not as one block.
  EXPECT_EQ(picture.Pixels[5 * 50 + 10], 0xABCDEFu);
}

TEST_F(WinUser, PaintingValidatesAndUpdateWindowPaintsAtOnce) {
  HWND top = Make("top", WS_POPUP | WS_VISIBLE, Bounds(0, 0, 100, 100));
  Pump();
  RECT update;
  EXPECT_FALSE(GetUpdateRect(top, &update, FALSE));
  RECT part = Rect(10, 10, 20, 20);
  InvalidateRect(top, &part, FALSE);
  RECT more = Rect(50, 10, 60, 20);
  InvalidateRect(top, &more, FALSE);
  EXPECT_TRUE(GetUpdateRect(top, &update, FALSE));
  EXPECT_EQ(update, Rect(10, 10, 60, 20));  // one rectangle: the union
  RECT left = Rect(0, 0, 30, 30);
  ValidateRect(top, &left);
  GetUpdateRect(top, &update, FALSE);
  // The validated rectangle covers the full height of the update area from 10 to 30, so what is
  // left is still one rectangle, starting at 30.
  EXPECT_EQ(update, Rect(30, 10, 60, 20));
  Taken();
  // Sends WM_PAINT straight to the window, without the queue, so the journal has it before
  // anything is pumped.
  UpdateWindow(top);
  EXPECT_EQ(Taken(), (Lines{"top PAINT"}));  // the erasing was not asked for
  EXPECT_FALSE(GetUpdateRect(top, nullptr, FALSE));
  MSG message;
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
}

// ---------------------------------------------------------------------------
// Relations and geometry.

TEST_F(WinUser, RelationsAndCoordinates) {
  HWND top = Make("top", WS_POPUP | WS_VISIBLE, Bounds(100, 50, 200, 100));
  HWND a = Make("a", WS_CHILD | WS_VISIBLE, Bounds(10, 10, 50, 40), top);
  HWND b = Make("b", WS_CHILD | WS_VISIBLE, Bounds(30, 20, 50, 40), top);
  HWND inner = Make("inner", WS_CHILD | WS_VISIBLE, Bounds(5, 5, 10, 10), a);
  EXPECT_EQ(GetParent(a), top);
  EXPECT_EQ(GetParent(top), nullptr);
  // Among children the first one made lies on top. The overlap of a and b at 35,25 therefore
  // belongs to a until b is raised below.
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);  // children lie in the order they were made
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDLAST), b);
  EXPECT_EQ(ChildWindowFromPoint(top, {35, 25}), a);
  // The search goes on into the children of a child: 16,16 is 6,6 in a, where "inner" spans 5 to
  // 15.
  EXPECT_EQ(ChildWindowFromPoint(top, {16, 16}), inner);
  EXPECT_EQ(ChildWindowFromPoint(top, {150, 90}), top);
  // 250 lies outside the 200 pixels of top, which gives null, while a point inside but on no child
  // gives top itself.
  EXPECT_EQ(ChildWindowFromPoint(top, {250, 90}), nullptr);
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(ChildWindowFromPoint(top, {35, 25}), b);
  EXPECT_EQ(WindowFromPoint({116, 66}), inner);
  EXPECT_TRUE(IsChild(top, inner));
  EXPECT_FALSE(IsChild(b, inner));

  POINT p{1, 2};
  ClientToScreen(inner, &p);
  // All offsets up to the screen are added: 100+10+5+1 = 116 and 50+10+5+2 = 67. The corner of b
  // is at 130,70, so the way back gives -14,-3.
  EXPECT_EQ(p, (POINT{116, 67}));
  ScreenToClient(b, &p);
  EXPECT_EQ(p, (POINT{-14, -3}));
  POINT q{0, 0};
  // The return value packs the shift applied, horizontal in the low word and vertical in the high
  // one: 115-130 = -15 and 65-70 = -5.
  EXPECT_EQ(MapWindowPoints(inner, b, &q, 1), int(MakeLParam(-15, -5)));
  EXPECT_EQ(q, (POINT{-15, -5}));
  RECT rect;
  GetWindowRect(inner, &rect);
  EXPECT_EQ(rect, Bounds(115, 65, 10, 10));
  GetClientRect(inner, &rect);
  EXPECT_EQ(rect, Rect(0, 0, 10, 10));

  EXPECT_EQ(SetParent(inner, b), a);
  EXPECT_EQ(GetParent(inner), b);
  EXPECT_TRUE(IsChild(b, inner));
  // "inner" now lies below b and so below top. Making it the parent of top would close a loop, and
  // walks up the parents would never end.
  EXPECT_EQ(SetParent(top, inner), nullptr);  // no circles
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  char text[4];
  SetWindowTextA(a, "abcdef");
  // Four bytes hold three characters and the final null. The result counts the characters copied,
  // while GetWindowTextLengthA gives the full length.
  EXPECT_EQ(GetWindowTextA(a, text, sizeof text), 3);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(GetWindowTextLengthA(a), 6);
}

// ---------------------------------------------------------------------------
// Bad handles.

TEST_F(WinUser, MadeUpAndDestroyedHandlesFail) {
  HWND gone = Make("gone", WS_POPUP);
  DestroyWindow(gone);
  // One handle that never belonged to a window and one that did until a moment ago. Both must be
  // treated the same.
  for (HWND bad : {reinterpret_cast<HWND>(std::intptr_t(0x1234)), gone}) {
    SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(bad));
    EXPECT_FALSE(IsWindow(bad));
    RECT rect;
    POINT point;
    WINDOWPLACEMENT placement;
    PAINTSTRUCT paint;
    MSG message;
    TWindowPicture picture;
    char text[8];
    // Each function is true when its call gives that call's own sign of failure: 0, FALSE, null,
    // or -1 for GetMessageA, where 0 would mean WM_QUIT.
    std::function<bool()> calls[] = {
        [&] { return SendMessageA(bad, WM_USER, 0, 0) == 0; },
        [&] { return !PostMessageA(bad, WM_USER, 0, 0); },
        [&] { return !DestroyWindow(bad); },
        [&] { return !ShowWindow(bad, SW_SHOW); },
        [&] { return !SetWindowPos(bad, nullptr, 0, 0, 1, 1, 0); },
        [&] { return !GetWindowRect(bad, &rect); },
        [&] { return !ClientToScreen(bad, &point); },
        [&] { return !SetWindowTextA(bad, "x"); },
        [&] { return GetWindowTextA(bad, text, sizeof text) == 0; },
        [&] { return GetWindowLongPtrA(bad, GWL_STYLE) == 0; },
        [&] { return SetWindowLongPtrA(bad, GWLP_USERDATA, 1) == 0; },
        [&] { return GetParent(bad) == nullptr; },
        [&] { return SetFocus(bad) == nullptr; },
        [&] { return SetActiveWindow(bad) == nullptr; },
        [&] { return !InvalidateRect(bad, nullptr, TRUE); },
        [&] { return BeginPaint(bad, &paint) == nullptr; },
        [&] { return !GetWindowPlacement(bad, &placement); },
        [&] { return SetTimer(bad, 1, 10, nullptr) == 0; },
        [&] { return !PeekMessageA(&message, bad, 0, 0, PM_REMOVE); },
        [&] { return GetMessageA(&message, bad, 0, 0) == -1; },
        [&] { return CreateWindowExA(0, kClass, "", WS_CHILD, 0, 0, 1, 1, bad, nullptr, nullptr, nullptr) == nullptr; },
        [&] { return !GetWindowPicture(bad, picture); },
    };
    int index = 0;
    for (auto& call : calls) {
      SCOPED_TRACE(index++);
      // Cleared before each call so that the error left by the one before cannot pass for this
      // one's. The error counts, since some of these calls may also return 0 or null when they
      // succeed.
      SetLastError(0);
      EXPECT_TRUE(call());
      EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    }
  }
}

// ---------------------------------------------------------------------------
// Message boxes.

TEST_F(WinUser, MessageBoxesOfferTheirButtonsAndMapTheAnswer) {
  using Buttons = std::vector<std::string>;
  // Default, Cancel and Chosen are positions in Offered, counted from 0, while Expected is the ID
  // the program gets. Where no Cancel button is offered, the cancel position is the same as the
  // default one. In both rows without a Chosen the two positions agree as well. A default beyond
  // the last button falls back to the first: MB_DEFBUTTON3 with two buttons gives 0.
  struct {
    UINT Type;
    Buttons Offered;
    int Default, Cancel;
    std::optional<int> Chosen;
    int Expected;
  } cases[] = {
      {MB_OK, {"OK"}, 0, 0, std::nullopt, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, {"OK", "Cancel"}, 1, 1, std::nullopt, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, {"Yes", "No"}, 0, 0, 1, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {"Yes", "No", "Cancel"}, 2, 2, 0, IDYES},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {"Abort", "Retry", "Ignore"}, 1, 1, 2, IDIGNORE},
      {MB_RETRYCANCEL, {"Retry", "Cancel"}, 0, 1, 0, IDRETRY},
      {MB_OKCANCEL | MB_DEFBUTTON3, {"OK", "Cancel"}, 0, 1, 7, IDCANCEL},  // a closed box answers as Cancel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Type);
    // The answer must be set beforehand, because MessageBoxA returns only when the box has been
    // answered.
    if (c.Chosen) HeadlessHost().AnswerMessageBox(*c.Chosen);
    EXPECT_EQ(MessageBoxA(nullptr, "text", "title", c.Type), c.Expected);
    // The host keeps the boxes it has shown, so the newest is the last one in its list.
    const THeadlessHost::TShownBox& shown = HeadlessHost().MessageBoxes().back();
    EXPECT_EQ(shown.Title, "title");
    EXPECT_EQ(shown.Text, "text");
    EXPECT_EQ(shown.Buttons, c.Offered);
    EXPECT_EQ(shown.DefaultButton, c.Default);
    EXPECT_EQ(shown.CancelButton, c.Cancel);
  }
  MessageBoxA(nullptr, nullptr, nullptr, MB_OK);
  // A null title is replaced by "Error", and a null text is accepted too.
  EXPECT_EQ(HeadlessHost().MessageBoxes().back().Title, "Error");
}

}  // namespace
