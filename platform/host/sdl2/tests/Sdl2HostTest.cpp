// The SDL2 host on a real X server (a virtual one, without a window
// manager): windows appear where the window system puts them, their pictures
// reach the screen pixel for pixel, and the server's input comes back as host
// events. The test talks to the server itself through its own connection.

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/Host.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win32/Synch.h"
#include "platform/win32/WindowSurface.h"
#include "platform/win32/WinUser.h"
#include "platform/host/sdl2/tests/XServerStart.h"

#include <SDL.h>

// Last: the X headers define macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using XWindow = ::Window;
using SteadyClock = std::chrono::steady_clock;

// Generous: a loaded two-core machine may take seconds to map a window.
constexpr auto kPatience = std::chrono::seconds(60);

// A picture with a pitch wider than its rows, the padding filled with a
// colour that must never reach the screen.
struct TPicture {
  std::int32_t Width = 0, Height = 0, Stride = 0;  // Stride in pixels
  std::vector<std::uint32_t> Pixels;
  std::uint32_t At(int x, int y) const { return Pixels[std::size_t(y) * std::size_t(Stride) + std::size_t(x)]; }
  std::int32_t Pitch() const { return Stride * 4; }
};

// A gradient in the top row over four coloured quadrants.
TPicture TestPicture(std::int32_t width, std::int32_t height) {
  TPicture p{width, height, width + 3, {}};
  p.Pixels.assign(std::size_t(p.Stride) * std::size_t(height), 0xDEADBE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint32_t c;
      if (y == 0) {
        std::uint32_t v = std::uint32_t(x * 255 / std::max(1, width - 1));
        c = (v << 16) | ((255 - v) << 8) | 0x40;
      } else {
        bool right = x >= width / 2, bottom = y >= height / 2;
        static constexpr std::uint32_t kQuadrants[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        c = kQuadrants[(bottom ? 2 : 0) + (right ? 1 : 0)];
      }
      p.Pixels[std::size_t(y) * std::size_t(p.Stride) + std::size_t(x)] = c;
    }
  return p;
}

THostWindowInfo Info(std::string title, TRect bounds, THostShow show = THostShow::Normal) {
  THostWindowInfo info;
  info.Title = std::move(title);
  info.Bounds = bounds;
  info.Show = show;
  return info;
}

// Bytes of an 8-bit property, or nothing.
std::string TextProperty(Display* display, XWindow window, const char* name) {
  Atom atom = XInternAtom(display, name, False), type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 8)
    text.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return text;
}

// The 32-bit items of a property.
std::vector<long> LongProperty(Display* display, XWindow window, const char* name) {
  Atom atom = XInternAtom(display, name, False), type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<long> items;
  if (XGetWindowProperty(display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    auto values = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items over as longs
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

// The top-level window with this title, or 0.
XWindow TopLevel(Display* display, const std::string& title) {
  XWindow root, parent, *children = nullptr, found = 0;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i)
    if (TextProperty(display, children[i], "_NET_WM_NAME") == title) found = children[i];
  if (children) XFree(children);
  return found;
}

bool WaitFor(const std::function<bool()>& done) {
  auto deadline = SteadyClock::now() + kPatience;
  while (!done()) {
    if (SteadyClock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling; the condition decides
  }
  return true;
}

// One host and one connection of the test's own for the whole suite.
class Sdl2HostTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    StartSdl2Host();
    FDisplay = ConnectToXServer();
    if (!FDisplay) return;
    // A window manager makes this atom; SDL writes frame hints only when it exists.
    XInternAtom(FDisplay, "_MOTIF_WM_HINTS", False);
    XSync(FDisplay, False);
  }

  static void TearDownTestSuite() {
    if (FDisplay) XCloseDisplay(FDisplay);
    FDisplay = nullptr;
  }

  void SetUp() override { ASSERT_NE(FDisplay, nullptr) << "no X server; the test runs under xvfb-run"; }

  void TearDown() override {
    for (THostWindow window : FWindows) Host().DestroyWindow(window);
  }

  THostWindow Open(const THostWindowInfo& info) {
    THostWindow window = Host().CreateWindow(info);
    FWindows.push_back(window);
    return window;
  }

  // Takes the host's events (into FEvents) until `done` holds or patience
  // runs out.
  bool PumpUntil(const std::function<bool()>& done) {
    auto deadline = SteadyClock::now() + kPatience;
    for (;;) {
      THostEvent event;
      while (Host().PollEvent(event)) FEvents.push_back(event);
      if (done()) return true;
      if (SteadyClock::now() > deadline) return false;
      Host().WaitEvent(10);
    }
  }

  // The first event taken that matches, removing it and what came before.
  bool Took(const std::function<bool(const THostEvent&)>& match, THostEvent* found = nullptr) {
    for (std::size_t i = 0; i < FEvents.size(); ++i)
      if (match(FEvents[i])) {
        if (found) *found = FEvents[i];
        FEvents.erase(FEvents.begin(), FEvents.begin() + std::ptrdiff_t(i) + 1);
        return true;
      }
    return false;
  }

  // Pumps until an event of the kind arrives for the window; on failure
  // names the events that came instead.
  ::testing::AssertionResult PumpFor(THostEvent::TKind kind, THostWindow window, THostEvent* found = nullptr) {
    auto match = [&](const THostEvent& e) { return e.Kind == kind && e.Window == window; };
    if (PumpUntil([&] { return Took(match, found); })) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "no event of kind " << int(kind) << " for window " << window
                                                 << "; instead (kind/window):";
    for (const THostEvent& e : FEvents) failure << " " << int(e.Kind) << "/" << e.Window;
    return failure;
  }

  XWindow Find(const std::string& title) {
    XWindow window = 0;
    PumpUntil([&] { return (window = TopLevel(FDisplay, title)) != 0; });
    return window;
  }

  int MapState(XWindow window) {
    XWindowAttributes attributes;
    XGetWindowAttributes(FDisplay, window, &attributes);
    return attributes.map_state;
  }

  // Where the server has the window, in root coordinates.
  TRect Geometry(XWindow window) {
    XWindowAttributes attributes;
    XGetWindowAttributes(FDisplay, window, &attributes);
    int x = 0, y = 0;
    XWindow child;
    XTranslateCoordinates(FDisplay, window, DefaultRootWindow(FDisplay), 0, 0, &x, &y, &child);
    return Bounds(x, y, attributes.width, attributes.height);
  }

  XWindow FindShown(const std::string& title, const TRect& bounds) {
    XWindow window = Find(title);
    EXPECT_NE(window, 0u) << "no X window titled " << title;
    if (!window) return 0;
    EXPECT_TRUE(PumpUntil([&] { return MapState(window) == IsViewable && Geometry(window) == bounds; }))
        << "the window is not shown at its bounds";
    return window;
  }

  // The screen inside `area` against the picture at its top left, black
  // where the picture does not reach.
  ::testing::AssertionResult ScreenShows(const TRect& area, const TPicture& picture) {
    int width = area.Right - area.Left, height = area.Bottom - area.Top;
    XImage* image =
        XGetImage(FDisplay, DefaultRootWindow(FDisplay), area.Left, area.Top, width, height, AllPlanes, ZPixmap);
    if (!image) return ::testing::AssertionFailure() << "XGetImage failed";
    int wrong = 0;
    std::string first;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint32_t expected = x < picture.Width && y < picture.Height ? picture.At(x, y) : 0;
        std::uint32_t actual = std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
        if (actual != expected && wrong++ == 0)
          first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(actual) + ", not " +
                  std::to_string(expected);
      }
    XDestroyImage(image);
    if (wrong) return ::testing::AssertionFailure() << wrong << " pixels differ; first " << first;
    return ::testing::AssertionSuccess();
  }

  std::uint32_t ScreenPixel(int x, int y) {
    XImage* image = XGetImage(FDisplay, DefaultRootWindow(FDisplay), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    std::uint32_t pixel = std::uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

  void Present(THostWindow window, const TPicture& picture) {
    Host().Present(window, picture.Pixels.data(), picture.Width, picture.Height, picture.Pitch());
  }

  // Gives the window the keyboard focus as a window manager would, and waits
  // for the host to report it.
  void Focus(THostWindow window, XWindow xwindow) {
    XSetInputFocus(FDisplay, xwindow, RevertToPointerRoot, CurrentTime);
    XSync(FDisplay, False);
    ASSERT_TRUE(PumpFor(THostEvent::Activate, window)) << "the host did not report the focus";
  }

  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, sym), down ? True : False, CurrentTime);
    XSync(FDisplay, False);
  }

  void Button(unsigned int button, bool down) {
    XTestFakeButtonEvent(FDisplay, button, down ? True : False, CurrentTime);
    XSync(FDisplay, False);
  }

  static inline Display* FDisplay = nullptr;
  std::vector<THostWindow> FWindows;
  std::vector<THostEvent> FEvents;
};

TEST_F(Sdl2HostTest, ScreenSizeIsTheServers) {
  TSize size = Host().ScreenSize();
  EXPECT_EQ(size.cx, DisplayWidth(FDisplay, DefaultScreen(FDisplay)));
  EXPECT_EQ(size.cy, DisplayHeight(FDisplay, DefaultScreen(FDisplay)));
}

TEST_F(Sdl2HostTest, PicturesReachTheScreenWhereTheWindowIs) {
  TRect bounds = Bounds(100, 80, 160, 120);
  THostWindowInfo info = Info("picture", bounds);
  THostWindow window = Open(info);
  ASSERT_NE(FindShown("picture", bounds), 0u);
  EXPECT_TRUE(PumpFor(THostEvent::Exposed, window));
  Present(window, TestPicture(160, 120));
  EXPECT_TRUE(ScreenShows(bounds, TestPicture(160, 120)));

  // Moved and resized: the new picture fills the new place exactly.
  info.Bounds = bounds = Bounds(300, 250, 210, 90);
  Host().UpdateWindow(window, info);
  ASSERT_NE(FindShown("picture", bounds), 0u);
  Present(window, TestPicture(210, 90));
  EXPECT_TRUE(ScreenShows(bounds, TestPicture(210, 90)));

  // A smaller picture sits at the top left, the rest black; a larger one is cut.
  Present(window, TestPicture(50, 40));
  EXPECT_TRUE(ScreenShows(bounds, TestPicture(50, 40)));
  Present(window, TestPicture(400, 300));
  EXPECT_TRUE(ScreenShows(bounds, TestPicture(400, 300)));
}

// A full-screen window at a classic mode that the screen lacks covers the
// screen, and its picture is scaled over it; leaving gives the bounds back.
TEST_F(Sdl2HostTest, FullScreenCoversTheScreenAndScalesThePicture) {
  TSize screen = Host().ScreenSize();
  std::vector<TSize> modes = Host().DisplayModes();
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.front(), screen);
  EXPECT_NE(std::find(modes.begin(), modes.end(), TSize{640, 480}), modes.end());
  for (std::size_t i = 1; i < modes.size(); ++i) EXPECT_TRUE(modes[i].cx < modes[i - 1].cx || modes[i].cy < modes[i - 1].cy);

  TRect bounds = Bounds(60, 40, 200, 150);
  THostWindow window = Open(Info("full", bounds));
  XWindow xwindow = FindShown("full", bounds);
  ASSERT_NE(xwindow, 0u);
  TSize odd{333, 222}, mode{640, 480};
  EXPECT_FALSE(Host().SetFullScreen(window, &odd));
  ASSERT_TRUE(Host().SetFullScreen(window, &mode));
  EXPECT_TRUE(PumpUntil([&] { return Geometry(xwindow) == Bounds(0, 0, screen.cx, screen.cy); }))
      << Geometry(xwindow).Left << "," << Geometry(xwindow).Top << " " << Geometry(xwindow).Right << ","
      << Geometry(xwindow).Bottom;

  // The quadrants' centres; the screen has the mode's shape (4:3).
  TPicture picture = TestPicture(640, 480);
  struct TSpot {
    int X, Y;
    std::uint32_t Colour;
  } spots[] = {{screen.cx / 4, screen.cy / 4, 0xFF0000},
               {screen.cx * 3 / 4, screen.cy / 4, 0x00FF00},
               {screen.cx / 4, screen.cy * 3 / 4, 0x0000FF},
               {screen.cx * 3 / 4, screen.cy * 3 / 4, 0xFFFFFF}};
  EXPECT_TRUE(PumpUntil([&] {
    Present(window, picture);
    for (const TSpot& spot : spots)
      if (ScreenPixel(spot.X, spot.Y) != spot.Colour) return false;
    return true;
  })) << "the scaled picture does not fill the screen";

  // The mouse arrives where it points in the picture.
  XTestFakeMotionEvent(FDisplay, DefaultScreen(FDisplay), screen.cx * 3 / 4, screen.cy / 4, CurrentTime);
  XSync(FDisplay, False);
  EXPECT_TRUE(PumpUntil([&] {
    return Took([&](const THostEvent& e) {
      return e.Kind == THostEvent::MouseMove && e.Window == window && e.X == 480 && e.Y == 120;
    });
  })) << "the mouse is not at its place in the picture";

  EXPECT_TRUE(Host().SetFullScreen(window, nullptr));
  EXPECT_TRUE(PumpUntil([&] { return Geometry(xwindow) == bounds; }))
      << "the window did not get its bounds back: " << Geometry(xwindow).Left << "," << Geometry(xwindow).Top << " "
      << Geometry(xwindow).Right << "," << Geometry(xwindow).Bottom;
}

// A window may be made full screen before it is shown, and the window
// system may tell it new bounds meanwhile: it covers the screen once shown.
TEST_F(Sdl2HostTest, AWindowMadeFullScreenWhileHiddenCoversTheScreenWhenShown) {
  TSize screen = Host().ScreenSize(), mode{640, 480};
  THostWindowInfo info = Info("early", Bounds(30, 20, 100, 80));
  info.Show = THostShow::Hidden;
  THostWindow window = Open(info);
  ASSERT_TRUE(Host().SetFullScreen(window, &mode));
  info.Bounds = Bounds(0, 0, 640, 480);
  info.Show = THostShow::Normal;
  Host().UpdateWindow(window, info);
  XWindow xwindow = FindShown("early", Bounds(0, 0, screen.cx, screen.cy));
  ASSERT_NE(xwindow, 0u);
  EXPECT_TRUE(Host().SetFullScreen(window, nullptr));
  EXPECT_TRUE(PumpUntil([&] { return Geometry(xwindow) == info.Bounds; }))
      << "the window did not take the bounds it was told while full screen";
}

TEST_F(Sdl2HostTest, TitleChangesReachTheServer) {
  THostWindowInfo info = Info("first title", Bounds(10, 10, 64, 48));
  THostWindow window = Open(info);
  XWindow xwindow = Find("first title");
  ASSERT_NE(xwindow, 0u);
  info.Title = "Grüße ✓";
  Host().UpdateWindow(window, info);
  EXPECT_TRUE(PumpUntil([&] { return TextProperty(FDisplay, xwindow, "_NET_WM_NAME") == info.Title; }))
      << TextProperty(FDisplay, xwindow, "_NET_WM_NAME");
}

TEST_F(Sdl2HostTest, HiddenWindowsAreUnmapped) {
  THostWindowInfo info = Info("hidden", Bounds(20, 30, 64, 48), THostShow::Hidden);
  THostWindow window = Open(info);
  XWindow xwindow = Find("hidden");
  ASSERT_NE(xwindow, 0u);
  EXPECT_EQ(MapState(xwindow), IsUnmapped);
  info.Show = THostShow::Normal;
  Host().UpdateWindow(window, info);
  EXPECT_TRUE(PumpUntil([&] { return MapState(xwindow) == IsViewable; }));
  info.Show = THostShow::Hidden;
  Host().UpdateWindow(window, info);
  EXPECT_TRUE(PumpUntil([&] { return MapState(xwindow) == IsUnmapped; }));
}

TEST_F(Sdl2HostTest, BorderAndTaskbarGoToTheWindowManagersHints) {
  // The decorations item of the frame hints: 0 is no frame.
  auto decorations = [&](XWindow w) {
    std::vector<long> hints = LongProperty(FDisplay, w, "_MOTIF_WM_HINTS");
    return hints.size() >= 3 ? hints[2] : -1;
  };
  auto skipsTaskbar = [&](XWindow w) {
    Atom skip = XInternAtom(FDisplay, "_NET_WM_STATE_SKIP_TASKBAR", False);
    for (long atom : LongProperty(FDisplay, w, "_NET_WM_STATE"))
      if (Atom(atom) == skip) return true;
    return false;
  };
  THostWindowInfo popup = Info("popup", Bounds(0, 0, 32, 32));
  popup.Borderless = true;
  popup.Taskbar = false;
  THostWindow window = Open(popup);
  Open(Info("framed", Bounds(40, 0, 32, 32)));
  XWindow xpopup = Find("popup"), xframed = Find("framed");
  ASSERT_NE(xpopup, 0u);
  ASSERT_NE(xframed, 0u);
  EXPECT_EQ(decorations(xpopup), 0);
  EXPECT_TRUE(skipsTaskbar(xpopup));
  EXPECT_NE(decorations(xframed), 0);
  EXPECT_FALSE(skipsTaskbar(xframed));

  popup.Borderless = false;
  Host().UpdateWindow(window, popup);
  EXPECT_TRUE(PumpUntil([&] { return decorations(xpopup) > 0; }));
}

// What a window manager does to a window comes back as events.
TEST_F(Sdl2HostTest, TheDesktopsRequestsArriveAsEvents) {
  TRect bounds = Bounds(100, 100, 80, 60);
  THostWindow window = Open(Info("requests", bounds));
  XWindow xwindow = FindShown("requests", bounds);
  ASSERT_NE(xwindow, 0u);

  XMoveResizeWindow(FDisplay, xwindow, 140, 120, 90, 70);
  XSync(FDisplay, False);
  THostEvent moved, resized;
  ASSERT_TRUE(PumpFor(THostEvent::Moved, window, &moved));
  EXPECT_EQ(moved.X, 140);
  EXPECT_EQ(moved.Y, 120);
  ASSERT_TRUE(PumpFor(THostEvent::Resized, window, &resized));
  EXPECT_EQ(resized.Width, 90);
  EXPECT_EQ(resized.Height, 70);

  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = xwindow;
  close.xclient.message_type = XInternAtom(FDisplay, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = long(XInternAtom(FDisplay, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(FDisplay, xwindow, False, NoEventMask, &close);
  XSync(FDisplay, False);
  EXPECT_TRUE(PumpFor(THostEvent::Close, window));
  EXPECT_EQ(MapState(xwindow), IsViewable) << "closing is the program's decision";
}

TEST_F(Sdl2HostTest, TheSessionsEndArrivesAsQuit) {
  std::raise(SIGTERM);
  EXPECT_TRUE(PumpFor(THostEvent::Quit, 0));
}

TEST_F(Sdl2HostTest, ActivatingRaisesTheWindow) {
  THostWindow below = Open(Info("below", Bounds(0, 0, 50, 50)));
  Open(Info("above", Bounds(20, 20, 50, 50)));
  XWindow xbelow = FindShown("below", Bounds(0, 0, 50, 50)), xabove = FindShown("above", Bounds(20, 20, 50, 50));
  ASSERT_NE(xbelow, 0u);
  ASSERT_NE(xabove, 0u);
  // The root's children come bottom first.
  auto onTop = [&] {
    XWindow root, parent, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(FDisplay, DefaultRootWindow(FDisplay), &root, &parent, &children, &count);
    XWindow top = count ? children[count - 1] : 0;
    if (children) XFree(children);
    return top;
  };
  ASSERT_EQ(onTop(), xabove);
  Host().ActivateWindow(below);
  EXPECT_TRUE(PumpUntil([&] { return onTop() == xbelow; }));
}

TEST_F(Sdl2HostTest, KeysArriveWithTheirVirtualKeys) {
  TRect bounds = Bounds(50, 50, 100, 100);
  THostWindow window = Open(Info("keys", bounds));
  XWindow xwindow = FindShown("keys", bounds);
  ASSERT_NE(xwindow, 0u);
  ASSERT_NO_FATAL_FAILURE(Focus(window, xwindow));

  struct TCase {
    KeySym Sym;
    std::uint32_t Key;
  };
  static constexpr TCase kCases[] = {
      {XK_a, 'A'}, {XK_z, 'Z'}, {XK_0, '0'}, {XK_7, '7'},
      {XK_F1, VK_F1}, {XK_F12, VK_F12}, {XK_Left, VK_LEFT}, {XK_Down, VK_DOWN},
      {XK_Home, VK_HOME}, {XK_End, VK_END}, {XK_Prior, VK_PRIOR}, {XK_Next, VK_NEXT},
      {XK_Insert, VK_INSERT}, {XK_Delete, VK_DELETE}, {XK_Return, VK_RETURN}, {XK_Escape, VK_ESCAPE},
      {XK_space, VK_SPACE}, {XK_Tab, VK_TAB}, {XK_BackSpace, VK_BACK}, {XK_Shift_L, VK_LSHIFT},
      {XK_Shift_R, VK_RSHIFT}, {XK_Control_L, VK_LCONTROL}, {XK_Control_R, VK_RCONTROL}, {XK_Alt_L, VK_LMENU},
      {XK_KP_0, VK_NUMPAD0}, {XK_KP_9, VK_NUMPAD0 + 9}, {XK_KP_Add, VK_ADD}, {XK_KP_Subtract, VK_SUBTRACT},
      {XK_KP_Multiply, VK_MULTIPLY}, {XK_KP_Divide, VK_DIVIDE}, {XK_KP_Decimal, VK_DECIMAL}, {XK_KP_Enter, VK_RETURN},
      {XK_semicolon, 0xBA}, {XK_equal, 0xBB}, {XK_comma, 0xBC}, {XK_minus, 0xBD},
      {XK_period, 0xBE}, {XK_slash, 0xBF}, {XK_grave, 0xC0}, {XK_bracketleft, 0xDB},
      {XK_backslash, 0xDC}, {XK_bracketright, 0xDD}, {XK_apostrophe, 0xDE}, {XK_F5, VK_F1 + 4},
      {XK_Alt_R, VK_RMENU}, {XK_Super_L, VK_LWIN}, {XK_Menu, VK_APPS}, {XK_KP_5, VK_NUMPAD0 + 5},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(XKeysymToString(c.Sym));
    Key(c.Sym, true);
    Key(c.Sym, false);
    THostEvent down, up;
    ASSERT_TRUE(PumpFor(THostEvent::KeyDown, window, &down));
    ASSERT_TRUE(PumpFor(THostEvent::KeyUp, window, &up));
    EXPECT_EQ(down.Key, c.Key);
    EXPECT_FALSE(down.Repeat);
    EXPECT_EQ(up.Key, c.Key);
  }

  // A key held down repeats (the server's own auto-repeat).
  Key(XK_b, true);
  THostEvent first, again;
  ASSERT_TRUE(PumpFor(THostEvent::KeyDown, window, &first));
  ASSERT_TRUE(PumpFor(THostEvent::KeyDown, window, &again));
  Key(XK_b, false);
  EXPECT_FALSE(first.Repeat);
  EXPECT_TRUE(again.Repeat);
  EXPECT_EQ(again.Key, std::uint32_t('B'));
}

TEST_F(Sdl2HostTest, TypingGivesCharacters) {
  TRect bounds = Bounds(50, 50, 100, 100);
  THostWindow window = Open(Info("text", bounds));
  XWindow xwindow = FindShown("text", bounds);
  ASSERT_NE(xwindow, 0u);
  ASSERT_NO_FATAL_FAILURE(Focus(window, xwindow));
  for (KeySym sym : {XK_q, XK_Shift_L, XK_5}) Key(sym, true);
  for (KeySym sym : {XK_5, XK_Shift_L, XK_q}) Key(sym, false);
  std::u32string typed;
  PumpUntil([&] {
    THostEvent text;
    while (Took([&](const THostEvent& e) { return e.Kind == THostEvent::Text && e.Window == window; }, &text))
      typed += text.Char;
    return typed.size() >= 2;
  });
  EXPECT_EQ(typed, U"q%");
}

TEST_F(Sdl2HostTest, MouseArrivesInClientCoordinates) {
  TRect bounds = Bounds(200, 100, 120, 80);
  THostWindow window = Open(Info("mouse", bounds));
  ASSERT_NE(FindShown("mouse", bounds), 0u);
  XTestFakeMotionEvent(FDisplay, DefaultScreen(FDisplay), bounds.Left + 10, bounds.Top + 20, CurrentTime);
  XSync(FDisplay, False);
  ASSERT_TRUE(PumpUntil([&] {
    return Took([&](const THostEvent& e) {
      return e.Kind == THostEvent::MouseMove && e.Window == window && e.X == 10 && e.Y == 20;
    });
  }));

  // X numbers the middle button 2 and the right one 3.
  struct TCase {
    unsigned int XButton;
    int Button;
  };
  for (TCase c : {TCase{1, 1}, TCase{3, 2}, TCase{2, 3}}) {
    SCOPED_TRACE(c.XButton);
    Button(c.XButton, true);
    Button(c.XButton, false);
    THostEvent down, up;
    ASSERT_TRUE(PumpFor(THostEvent::MouseDown, window, &down));
    ASSERT_TRUE(PumpFor(THostEvent::MouseUp, window, &up));
    EXPECT_EQ(down.Button, c.Button);
    EXPECT_EQ(up.Button, c.Button);
    EXPECT_EQ(down.X, 10);
    EXPECT_EQ(down.Y, 20);
  }

  // Buttons 4 and 5 are the wheel's notches away from and toward the user.
  for (auto [xbutton, delta] : {std::pair{4u, 120}, std::pair{5u, -120}}) {
    Button(xbutton, true);
    Button(xbutton, false);
    THostEvent wheel;
    ASSERT_TRUE(PumpFor(THostEvent::MouseWheel, window, &wheel));
    EXPECT_EQ(wheel.Delta, delta);
    EXPECT_EQ(wheel.X, 10);
    EXPECT_EQ(wheel.Y, 20);
  }
}

TEST_F(Sdl2HostTest, WakeEndsAWaitFromAnotherThreadAndLeavesNoEvent) {
  std::thread waker([] { Host().Wake(); });
  Host().WaitEvent(INFINITE);
  waker.join();
  // The wake-up itself is swallowed: nothing arrives that the machine did
  // not send (a made-up event would read as Quit).
  THostEvent event;
  while (Host().PollEvent(event)) EXPECT_NE(event.Kind, THostEvent::Quit);
}

// X errors are handled wherever they come from: Xlib's handler is the
// process's. The test's handler stands under the host's (and SDL's own).
std::vector<unsigned char> PassedXErrors;
int RecordXError(Display*, XErrorEvent* error) {
  PassedXErrors.push_back(error->error_code);
  return 0;
}

TEST_F(Sdl2HostTest, ABadWindowForAWindowItDestroyedIsLoggedAndOtherXErrorsGoToTheHandlerBefore) {
  UseHost("headless");  // the suite's SDL2 host gives back Xlib's handler
  XErrorHandler original = XSetErrorHandler(RecordXError);
  StartSdl2Host();
  THostWindow window = Host().CreateWindow(Info("Gone", Bounds(20, 20, 60, 40)));
  const XWindow gone = Find("Gone");
  ASSERT_NE(gone, 0u);
  Host().DestroyWindow(window);
  ASSERT_TRUE(PumpUntil([&] { return TopLevel(FDisplay, "Gone") == 0; }));
  // A window of the test's own, gone too: not one the host knew.
  const XWindow other = XCreateSimpleWindow(FDisplay, DefaultRootWindow(FDisplay), 0, 0, 8, 8, 0, 0, 0);
  XDestroyWindow(FDisplay, other);
  XSync(FDisplay, False);
  auto sendTo = [&](XWindow target) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.format = 32;
    XSendEvent(FDisplay, target, False, NoEventMask, &event);
  };
  struct {
    const char* Name;
    std::function<void()> Request;
    std::vector<unsigned char> Passed;
    bool Logged;
  } cases[] = {
      {"an event to the host's destroyed window", [&] { sendTo(gone); }, {}, true},
      {"an event to another destroyed window", [&] { sendTo(other); }, {BadWindow}, false},
      {"another error", [&] { XFreePixmap(FDisplay, other); }, {BadPixmap}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    PassedXErrors.clear();
    testing::internal::CaptureStderr();
    c.Request();
    XSync(FDisplay, False);  // the error comes back and is handled here
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(PassedXErrors, c.Passed);
    EXPECT_EQ(said.find("which was already destroyed; ignored") != std::string::npos, c.Logged) << said;
  }
  // The suite goes on with an SDL2 host over Xlib's own handler.
  UseHost("headless");
  XSetErrorHandler(original);
  StartSdl2Host();
}

// A user answering a message box by a key: finds the box by its title,
// focuses it and presses the key. It runs while the main thread waits in
// the box, so it may use the suite's connection.
// The window system on the desktop: a window it makes shows its picture on
// the screen, and a key pressed in it arrives as a window message.
std::vector<WPARAM> KeysDown;

LRESULT DesktopTestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN) KeysDown.push_back(wParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Sdl2HostTest, TheWindowSystemsWindowsReachTheScreenAndTakeItsInput) {
  WNDCLASSA windowClass;
  windowClass.lpfnWndProc = DesktopTestProc;
  windowClass.lpszClassName = "QKDesktopTest";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  const TRect bounds = Bounds(120, 90, 160, 120);
  HWND window = CreateWindowExA(0, "QKDesktopTest", "desktop", WS_POPUP | WS_VISIBLE, bounds.Left, bounds.Top, 160,
                                120, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // The window system takes the host's events itself, through its queue.
  auto pumpUntil = [&](const std::function<bool()>& done) {
    return WaitFor([&] {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      return done();
    });
  };

  const TPicture expected = TestPicture(160, 120);
  TWindowPicture picture;
  ASSERT_TRUE(GetWindowPicture(window, picture));
  ASSERT_EQ(picture.Width, 160);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x)
      picture.Pixels[std::size_t(y) * std::size_t(picture.Pitch / 4) + std::size_t(x)] = expected.At(x, y);
  EXPECT_TRUE(pumpUntil([&] {
    PresentWindowPicture(window);
    return ScreenShows(bounds, expected);
  })) << ScreenShows(bounds, expected).message();

  XWindow xwindow = TopLevel(FDisplay, "desktop");
  ASSERT_NE(xwindow, 0u);
  XSetInputFocus(FDisplay, xwindow, RevertToPointerRoot, CurrentTime);
  XSync(FDisplay, False);
  EXPECT_TRUE(pumpUntil([&] { return GetFocus() == window; }));
  Key(XK_a, true);
  Key(XK_a, false);
  EXPECT_TRUE(pumpUntil([&] { return !KeysDown.empty(); }));
  EXPECT_EQ(KeysDown, std::vector<WPARAM>{'A'});

  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_TRUE(UnregisterClassA("QKDesktopTest", nullptr));
}

// Presses the key in the box until the box goes: a key pressed before the
// box listens for keys is lost, and a busy machine shows the box late.
// Answers the box titled `title` with a key, as its user would. SDL shows
// the box from a process it forks; a fork while this thread allocates leaves
// the allocator's lock taken for ever in that process. So until the box is
// mapped the thread only waits in poll(), having said so through `waiting`;
// the caller has asked for the root window's map events before.
void AnswerBox(Display* display, const std::string& title, KeySym key, std::atomic<bool>* waiting) {
  const auto deadline = SteadyClock::now() + kPatience;
  bool mapped = false;
  waiting->store(true);
  while (!mapped && SteadyClock::now() < deadline) {
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    if (poll(&connection, 1, 100) <= 0) continue;
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      mapped = mapped || event.type == MapNotify;
    }
  }
  XSelectInput(display, DefaultRootWindow(display), NoEventMask);
  bool seen = false;
  WaitFor([&] {
    const XWindow box = TopLevel(display, title);
    XWindowAttributes attributes;
    if (!box || !XGetWindowAttributes(display, box, &attributes) || attributes.map_state != IsViewable) {
      return seen && !box;  // answered once it was there and is gone
    }
    seen = true;
    XSetInputFocus(display, box, RevertToPointerRoot, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time to take the key
    return false;
  });
}

TEST_F(Sdl2HostTest, MessageBoxAnswersByTheDefaultAndCancelButtons) {
  const std::vector<std::string> buttons = {"Yes", "No", "Cancel"};
  struct TCase {
    KeySym Key;
    int Expected;
  };
  for (TCase c : {TCase{XK_Return, 1}, TCase{XK_Escape, 2}}) {
    XSelectInput(FDisplay, DefaultRootWindow(FDisplay), SubstructureNotifyMask);
    XSync(FDisplay, False);
    std::atomic<bool> waiting = false;
    std::thread user(AnswerBox, FDisplay, "Question", c.Key, &waiting);
    while (!waiting.load()) std::this_thread::yield();
    int chosen = -1;
    EXPECT_NO_THROW(chosen = Host().MessageBox("Question", "Go on?", buttons, 1, 2));
    user.join();
    EXPECT_EQ(chosen, c.Expected);
  }
}

// The mouse as a device: what it moved since the last look, and its
// buttons; held, the motion goes on where the pointer cannot.
TEST_F(Sdl2HostTest, MouseMotionAddsUpBetweenLooks) {
  TRect bounds = Bounds(300, 200, 200, 150);
  THostWindow window = Open(Info("relative", bounds));
  XWindow xwindow = FindShown("relative", bounds);
  ASSERT_NE(xwindow, 0u);
  Focus(window, xwindow);  // holding the mouse needs the focus
  XTestFakeMotionEvent(FDisplay, DefaultScreen(FDisplay), bounds.Left + 50, bounds.Top + 50, CurrentTime);
  XSync(FDisplay, False);
  ASSERT_TRUE(PumpFor(THostEvent::MouseMove, window));
  Host().MouseMotion();  // from here on

  // Moves until the host has seen them all; what it reports adds up to them.
  auto moved = [&](std::int32_t dx, std::int32_t dy, const std::function<void()>& move) {
    move();
    THostMouseMotion sum;
    bool done = PumpUntil([&] {
      THostMouseMotion look = Host().MouseMotion();
      sum.DeltaX += look.DeltaX;
      sum.DeltaY += look.DeltaY;
      return sum.DeltaX == dx && sum.DeltaY == dy;
    });
    return done ? ::testing::AssertionSuccess()
                : ::testing::AssertionFailure() << "moved " << sum.DeltaX << ", " << sum.DeltaY;
  };
  EXPECT_TRUE(moved(15, -7, [&] {
    XTestFakeMotionEvent(FDisplay, DefaultScreen(FDisplay), bounds.Left + 40, bounds.Top + 50, CurrentTime);
    XTestFakeMotionEvent(FDisplay, DefaultScreen(FDisplay), bounds.Left + 65, bounds.Top + 43, CurrentTime);
    XSync(FDisplay, False);
  }));
  EXPECT_EQ(Host().MouseMotion(), THostMouseMotion{});

  // X numbers the middle button 2 and the right one 3.
  struct TCase {
    unsigned int XButton;
    std::uint32_t Bit;
  };
  for (TCase c : {TCase{1, 1}, TCase{3, 2}, TCase{2, 4}}) {
    SCOPED_TRACE(c.XButton);
    Button(c.XButton, true);
    EXPECT_TRUE(PumpUntil([&] { return Host().MouseMotion().Buttons == c.Bit; }));
    Button(c.XButton, false);
    EXPECT_TRUE(PumpUntil([&] { return Host().MouseMotion().Buttons == 0; }));
  }

  // The wheel's turn as the host's events brought it, 120 a notch.
  for (int notch = 0; notch < 2; ++notch) {
    Button(4, true);
    Button(4, false);
  }
  std::int32_t turned = 0;
  EXPECT_TRUE(PumpUntil([&] { return (turned += Host().MouseMotion().DeltaZ) == 240; })) << turned;
  EXPECT_EQ(Host().MouseMotion().DeltaZ, 0);

  // Held, the motion is the device's own: past the screen's left edge too.
  ASSERT_TRUE(Host().HoldMouse(true));
  Host().MouseMotion();
  EXPECT_TRUE(moved(-1000, 20, [&] {
    XTestFakeRelativeMotionEvent(FDisplay, -1000, 20, CurrentTime);
    XSync(FDisplay, False);
  }));
  EXPECT_TRUE(Host().HoldMouse(false));
}

// A virtual joystick of SDL's own, driven as a device would be and read
// through the host.
class Sdl2JoystickTest : public Sdl2HostTest {
protected:
  static constexpr int kAxes = 9, kButtons = 20, kHats = 2;

  // Attaches a stick and opens it to drive it; the host sees it on its
  // next look.
  SDL_Joystick* Attach() {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, kAxes, kButtons, kHats);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* stick = index < 0 ? nullptr : SDL_JoystickOpen(index);
    if (stick) FSticks.push_back(stick);
    return stick;
  }

  void Detach(SDL_Joystick* stick) {
    SDL_JoystickID id = SDL_JoystickInstanceID(stick);
    SDL_JoystickClose(stick);
    std::erase(FSticks, stick);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) != id) continue;
      EXPECT_EQ(SDL_JoystickDetachVirtual(i), 0) << SDL_GetError();
      return;
    }
  }

  void TearDown() override {
    while (!FSticks.empty()) Detach(FSticks.back());
    Sdl2HostTest::TearDown();
  }

  std::vector<SDL_Joystick*> FSticks;
};

TEST_F(Sdl2JoystickTest, VirtualSticksAttachReadAndDetach) {
  // The first look starts SDL's joystick support, which attaching needs.
  std::vector<THostJoystickInfo> before = Host().Joysticks();
  SDL_Joystick* first = Attach();
  SDL_Joystick* second = Attach();
  ASSERT_TRUE(first && second);

  std::vector<THostJoystickInfo> sticks = Host().Joysticks();
  ASSERT_EQ(sticks.size(), before.size() + 2);
  THostJoystickInfo a = sticks[before.size()], b = sticks[before.size() + 1];
  SDL_JoystickGUID product = SDL_JoystickGetGUID(first);
  EXPECT_EQ(std::memcmp(&a.Product, product.data, 16), 0);
  EXPECT_EQ(a.Product, b.Product);
  EXPECT_EQ(a.Instance, JoystickInstanceGuid(a.Product, 0));
  EXPECT_EQ(b.Instance, JoystickInstanceGuid(a.Product, 1));
  EXPECT_EQ(a.Name, SDL_JoystickName(first));
  EXPECT_EQ(a.Axes, 0xFF);  // the ninth axis is not presented
  EXPECT_EQ(a.Povs, kHats);
  EXPECT_EQ(a.Buttons, kButtons);
  EXPECT_FALSE(a.ForceFeedback);

  THostJoystickState state;
  ASSERT_TRUE(Host().JoystickState(a.Instance, state));
  EXPECT_EQ(state, THostJoystickState{});

  const std::int16_t axes[kAxes] = {-32768, 32767, 0, 1, -1, 12345, -23456, 777, 999};
  for (int axis = 0; axis < kAxes; ++axis) SDL_JoystickSetVirtualAxis(first, axis, axes[axis]);
  SDL_JoystickSetVirtualButton(first, 0, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(first, kButtons - 1, SDL_PRESSED);
  THostJoystickState expected;
  for (int axis = 0; axis < kHostAxes; ++axis) expected.Axes[std::size_t(axis)] = axes[axis];
  expected.Buttons.set(0).set(kButtons - 1);

  struct THat {
    Uint8 Directions;
    std::int32_t Pov;
  };
  const THat hats[] = {{SDL_HAT_UP, 0},          {SDL_HAT_RIGHTUP, 4500},   {SDL_HAT_RIGHT, 9000},
                       {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000},   {SDL_HAT_LEFTDOWN, 22500},
                       {SDL_HAT_LEFT, 27000},    {SDL_HAT_LEFTUP, 31500},   {SDL_HAT_CENTERED, kPovCentred}};
  for (const THat& hat : hats) {
    SCOPED_TRACE(int(hat.Directions));
    SDL_JoystickSetVirtualHat(first, 1, hat.Directions);
    expected.Povs[1] = hat.Pov;
    ASSERT_TRUE(Host().JoystickState(a.Instance, state));
    EXPECT_EQ(state, expected);
  }
  ASSERT_TRUE(Host().JoystickState(b.Instance, state));
  EXPECT_EQ(state, THostJoystickState{});  // the other stick was not moved

  // Detached, the first is gone; attached again, it is the first again by
  // its GUID and comes last.
  Detach(first);
  EXPECT_FALSE(Host().JoystickState(a.Instance, state));
  sticks = Host().Joysticks();
  ASSERT_EQ(sticks.size(), before.size() + 1);
  EXPECT_EQ(sticks.back().Instance, b.Instance);
  ASSERT_TRUE(Attach());
  sticks = Host().Joysticks();
  ASSERT_EQ(sticks.size(), before.size() + 2);
  EXPECT_EQ(sticks[before.size()].Instance, b.Instance);
  EXPECT_EQ(sticks.back().Instance, a.Instance);
}

// SDL's virtual sticks have no haptics: the host says so and refuses their effects.
TEST_F(Sdl2JoystickTest, AStickWithoutHapticsRefusesEffects) {
  std::vector<THostJoystickInfo> before = Host().Joysticks();
  SDL_Joystick* stick = Attach();
  ASSERT_TRUE(stick);
  std::vector<THostJoystickInfo> sticks = Host().Joysticks();
  ASSERT_EQ(sticks.size(), before.size() + 1);
  const TGUID instance = sticks.back().Instance;
  EXPECT_FALSE(sticks.back().ForceFeedback);
  EXPECT_EQ(Host().UploadHaptic(instance, 0, THostHapticEffect{}), 0u);
  EXPECT_FALSE(Host().StartHaptic(instance, 1, 1));
  EXPECT_FALSE(Host().HapticPlaying(instance, 1));
  EXPECT_FALSE(Host().SetHapticGain(instance, 5000));
  EXPECT_FALSE(Host().SetHapticAutocenter(instance, false));
  EXPECT_FALSE(Host().PauseHaptics(instance, true));
  Host().StopHaptic(instance, 1);
  Host().FreeHaptic(instance, 1);
}

// Last: it ends the suite's host.
TEST(Sdl2HostStart, RaisesWithoutADisplay) {
  // SDL would otherwise fall back to a driver that shows nothing.
  std::string display = std::getenv("DISPLAY");
  setenv("DISPLAY", ":9999", 1);
  try {
    UseHost("sdl2");
    ADD_FAILURE() << "the host started";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.Message).find("SDL2 host cannot start"), std::string::npos) << e.Message;
  }
  setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
