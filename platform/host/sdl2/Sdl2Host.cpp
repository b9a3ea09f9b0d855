#include "platform/host/sdl2/Sdl2Host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/sdl2/Sdl2Audio.h"
#include "platform/host/sdl2/Sdl2Haptic.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win32/Synch.h"
#include "platform/win32/WinUser.h"

namespace {

// Function keys past F12, which WinUser.h leaves out.
constexpr int VK_F13 = 0x7C;

using TKeyTable = std::array<std::uint8_t, SDL_NUM_SCANCODES>;

// The virtual key of each scan code. Keys are known by their place on the
// US layout, so that a game's keys stay where they are on any layout; both
// Shift, Ctrl and Alt keys give the generic code.
constexpr TKeyTable MakeKeyTable() {
  TKeyTable vk{};
  auto set = [&vk](int scancode, int key) { vk[std::size_t(scancode)] = std::uint8_t(key); };
  for (int i = 0; i < 26; ++i) set(SDL_SCANCODE_A + i, 'A' + i);
  for (int i = 0; i < 9; ++i) set(SDL_SCANCODE_1 + i, '1' + i);  // the row runs 1..9, 0
  set(SDL_SCANCODE_0, '0');
  for (int i = 0; i < 12; ++i) set(SDL_SCANCODE_F1 + i, VK_F1 + i);
  for (int i = 0; i < 12; ++i) set(SDL_SCANCODE_F13 + i, VK_F13 + i);
  for (int i = 0; i < 9; ++i) set(SDL_SCANCODE_KP_1 + i, VK_NUMPAD0 + 1 + i);
  set(SDL_SCANCODE_KP_0, VK_NUMPAD0);
  set(SDL_SCANCODE_KP_PERIOD, VK_DECIMAL);
  set(SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE);
  set(SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY);
  set(SDL_SCANCODE_KP_MINUS, VK_SUBTRACT);
  set(SDL_SCANCODE_KP_PLUS, VK_ADD);
  set(SDL_SCANCODE_KP_ENTER, VK_RETURN);
  set(SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK);

  set(SDL_SCANCODE_RETURN, VK_RETURN);
  set(SDL_SCANCODE_ESCAPE, VK_ESCAPE);
  set(SDL_SCANCODE_BACKSPACE, VK_BACK);
  set(SDL_SCANCODE_TAB, VK_TAB);
  set(SDL_SCANCODE_SPACE, VK_SPACE);
  set(SDL_SCANCODE_CAPSLOCK, VK_CAPITAL);
  set(SDL_SCANCODE_SCROLLLOCK, VK_SCROLL);
  set(SDL_SCANCODE_PAUSE, VK_PAUSE);
  set(SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT);

  set(SDL_SCANCODE_INSERT, VK_INSERT);
  set(SDL_SCANCODE_DELETE, VK_DELETE);
  set(SDL_SCANCODE_HOME, VK_HOME);
  set(SDL_SCANCODE_END, VK_END);
  set(SDL_SCANCODE_PAGEUP, VK_PRIOR);
  set(SDL_SCANCODE_PAGEDOWN, VK_NEXT);
  set(SDL_SCANCODE_LEFT, VK_LEFT);
  set(SDL_SCANCODE_RIGHT, VK_RIGHT);
  set(SDL_SCANCODE_UP, VK_UP);
  set(SDL_SCANCODE_DOWN, VK_DOWN);

  // With their sides, which the window system keeps apart (a game's input
  // layer reads the right Shift as a key of its own).
  set(SDL_SCANCODE_LSHIFT, VK_LSHIFT);
  set(SDL_SCANCODE_RSHIFT, VK_RSHIFT);
  set(SDL_SCANCODE_LCTRL, VK_LCONTROL);
  set(SDL_SCANCODE_RCTRL, VK_RCONTROL);
  set(SDL_SCANCODE_LALT, VK_LMENU);
  set(SDL_SCANCODE_RALT, VK_RMENU);
  set(SDL_SCANCODE_LGUI, VK_LWIN);
  set(SDL_SCANCODE_RGUI, VK_RWIN);
  set(SDL_SCANCODE_APPLICATION, VK_APPS);

  set(SDL_SCANCODE_SEMICOLON, VK_OEM_1);
  set(SDL_SCANCODE_EQUALS, VK_OEM_PLUS);
  set(SDL_SCANCODE_COMMA, VK_OEM_COMMA);
  set(SDL_SCANCODE_MINUS, VK_OEM_MINUS);
  set(SDL_SCANCODE_PERIOD, VK_OEM_PERIOD);
  set(SDL_SCANCODE_SLASH, VK_OEM_2);
  set(SDL_SCANCODE_GRAVE, VK_OEM_3);
  set(SDL_SCANCODE_LEFTBRACKET, VK_OEM_4);
  set(SDL_SCANCODE_BACKSLASH, VK_OEM_5);
  set(SDL_SCANCODE_NONUSHASH, VK_OEM_5);  // SDL reports the same key either way
  set(SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6);
  set(SDL_SCANCODE_APOSTROPHE, VK_OEM_7);
  set(SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102);
  return vk;
}

constexpr TKeyTable KeyTable = MakeKeyTable();

std::uint32_t VirtualKey(SDL_Scancode scancode) {
  return scancode >= 0 && scancode < SDL_NUM_SCANCODES ? KeyTable[scancode] : 0;
}

// Host buttons: 1 left, 2 right, 3 middle; SDL counts the middle one second.
int HostButton(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    default: return 0;
  }
}

// The characters of a UTF-8 text; malformed bytes are dropped.
std::vector<char32_t> DecodeUtf8(const char* text) {
  std::vector<char32_t> chars;
  auto bytes = reinterpret_cast<const unsigned char*>(text);
  while (*bytes) {
    unsigned char lead = *bytes++;
    int more = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (more < 0) continue;
    char32_t c = more == 0 ? lead : lead & (0x3F >> more);
    bool whole = true;
    for (int i = 0; i < more; ++i) {
      if ((*bytes & 0xC0) != 0x80) {
        whole = false;
        break;
      }
      c = (c << 6) | (*bytes++ & 0x3F);
    }
    if (whole) chars.push_back(c);
  }
  return chars;
}

// The mouse's buttons as THostMouseMotion has them; SDL counts the middle
// one second.
std::uint32_t MouseButtons(Uint32 sdl) {
  std::uint32_t buttons = 0;
  int order[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1, SDL_BUTTON_X2};
  for (int bit = 0; bit < 5; ++bit) {
    if (sdl & SDL_BUTTON(order[bit])) buttons |= 1u << bit;
  }
  return buttons;
}

// A hat's directions as a POV value: clockwise from up, in hundredths of a
// degree.
std::int32_t PovValue(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPovCentred;
  }
}

[[noreturn]] void RaiseSdlError(std::string_view call) {
  throw Exception(std::string(call) + " failed: " + SDL_GetError());
}

// X errors. Xlib's own handler ends the program on any error, and an error
// can come for a window that is already gone, from a request made on
// another thread just before the window went (SDL's wake-up of a wait goes
// to a window). Such a BadWindow is logged; every other error goes to the
// handler that was there before, as it would have without the host.
XErrorHandler PreviousXErrorHandler = nullptr;
std::mutex GoneLock;
std::deque<XID> GoneWindows;  // the last ones destroyed, newest last
constexpr std::size_t kGoneWindowsKept = 256;

bool WindowGone(XID window) noexcept {
  try {
    std::lock_guard lock(GoneLock);
    return std::find(GoneWindows.begin(), GoneWindows.end(), window) != GoneWindows.end();
  } catch (...) {
    return false;
  }
}

// An X server may give a new window the number of one gone before.
void SetWindowGone(XID window, bool gone) {
  std::lock_guard lock(GoneLock);
  std::erase(GoneWindows, window);
  if (!gone) return;
  GoneWindows.push_back(window);
  if (GoneWindows.size() > kGoneWindowsKept) GoneWindows.pop_front();
}

extern "C" int OnXError(Display* display, XErrorEvent* error) noexcept {
  if (error->error_code == BadWindow && WindowGone(error->resourceid)) {
    std::fprintf(stderr, "The SDL2 host: X request %d went to window 0x%lx, which was already destroyed; ignored\n",
                 int(error->request_code), static_cast<unsigned long>(error->resourceid));
    return 0;
  }
  return PreviousXErrorHandler ? PreviousXErrorHandler(display, error) : 0;
}

// The X window of an SDL window; 0 on another video driver.
XID NativeXWindow(SDL_Window* native, Display** display = nullptr) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(native, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  if (display) *display = info.info.x11.display;
  return info.info.x11.window;
}

bool IsSetVariable(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

class TSdl2Host : public THost {
public:
  TSdl2Host();
  ~TSdl2Host() override;

  std::string_view Name() const noexcept override { return "sdl2"; }
  TSize ScreenSize() override;
  std::vector<TSize> DisplayModes() override;
  bool SetFullScreen(THostWindow window, const TSize* mode) override;
  THostWindow CreateWindow(const THostWindowInfo& info) override;
  void DestroyWindow(THostWindow window) override;
  void UpdateWindow(THostWindow window, const THostWindowInfo& info) override;
  void ActivateWindow(THostWindow window) override;
  void Present(THostWindow window, const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
               std::int32_t pitch) override;
  bool PollEvent(THostEvent& event) override;
  void WaitEvent(std::uint32_t milliseconds) override;
  void Wake() override;
  int MessageBox(std::string_view title, std::string_view text, const std::vector<std::string>& buttons,
                 int defaultButton, int cancelButton) override;
  std::vector<std::string> AudioOutputs() override { return FAudio.Devices(false); }
  THostAudioDevice OpenAudioOutput(std::string_view device, const THostAudioFormat& wanted,
                                   THostAudioFormat& obtained, THostAudioPull pull) override {
    return FAudio.Open(device, false, wanted, obtained, std::move(pull), nullptr);
  }
  std::vector<std::string> AudioCaptures() override { return FAudio.Devices(true); }
  THostAudioDevice OpenAudioCapture(std::string_view device, const THostAudioFormat& format,
                                    THostAudioPush push) override {
    THostAudioFormat obtained;
    return FAudio.Open(device, true, format, obtained, nullptr, std::move(push));
  }
  void PauseAudio(THostAudioDevice device, bool paused) override { FAudio.Pause(device, paused); }
  void CloseAudio(THostAudioDevice device) override { FAudio.Close(device); }
  void UpdateAudio() override {}
  THostMouseMotion MouseMotion() override;
  bool HoldMouse(bool hold) override;
  std::vector<THostJoystickInfo> Joysticks() override;
  bool JoystickState(const TGUID& instance, THostJoystickState& state) override;
  THostHaptic UploadHaptic(const TGUID& instance, THostHaptic haptic, const THostHapticEffect& effect) override;
  bool StartHaptic(const TGUID& instance, THostHaptic haptic, std::uint32_t iterations) override;
  void StopHaptic(const TGUID& instance, THostHaptic haptic) override;
  bool HapticPlaying(const TGUID& instance, THostHaptic haptic) override;
  void FreeHaptic(const TGUID& instance, THostHaptic haptic) override;
  bool SetHapticGain(const TGUID& instance, std::uint32_t gain) override;
  bool SetHapticAutocenter(const TGUID& instance, bool on) override;
  bool PauseHaptics(const TGUID& instance, bool paused) override;

private:
  struct TWindow {
    SDL_Window* Native;
    THostWindowInfo Info;            // as last applied or reported
    std::optional<TSize> FullScreen = {};  // the mode it covers the screen at
    TSize Picture = {};                    // the size of the picture shown last
  };

  struct TJoystick {
    SDL_Joystick* Native;
    SDL_JoystickID Id;
    THostJoystickInfo Info;
    SDL_Haptic* Haptic = nullptr;             // opened on first use
    std::map<THostHaptic, int> Effects = {};  // SDL's number for each
  };

  TWindow& Find(THostWindow window);
  // Whether Wake's write ended the wait, taking it.
  bool TakeWake();
  void UpdateJoysticks();
  TJoystick* FindJoystick(const TGUID& instance);
  // The stick's haptic device, nil where it has none.
  SDL_Haptic* OpenHaptic(TJoystick* joystick);
  SDL_Haptic* OpenHaptic(const TGUID& instance) { return OpenHaptic(FindJoystick(instance)); }
  // The stick of an effect it holds, and SDL's number for it; nil when unknown.
  TJoystick* FindEffect(const TGUID& instance, THostHaptic haptic, int& effect);
  THostJoystickInfo Describe(SDL_Joystick* native) const;
  void Translate(const SDL_Event& event);
  // A point of the native window in the picture it shows: in full screen
  // the picture is scaled, and the mouse goes where it points in it.
  TPoint InPicture(Uint32 window, std::int32_t x, std::int32_t y);
  void TranslateWindowEvent(const SDL_WindowEvent& event);
  void Add(THostEvent::TKind kind, Uint32 window, auto&& fill) {
    THostEvent event;
    event.Kind = kind;
    event.Window = window;
    fill(event);
    FEvents.push_back(event);
  }

  std::map<THostWindow, TWindow> FWindows;
  std::deque<THostEvent> FEvents;  // translated, not yet taken
  std::optional<SDL_Event> FKept;  // the event that ended a WaitEvent
  Uint32 FWakeEvent = 0;
  // On X the host waits itself, on the X connection and on FWakeFd, which
  // Wake writes: SDL's own wait is woken by an X event sent to a window,
  // which may be destroyed meanwhile. Until the first window tells the
  // connection (and on other drivers) SDL waits and Wake pushes an event.
  int FWakeFd = -1;
  int FXConnection = -1;
  std::atomic<bool> FOwnWait = false;
  bool FXHandlerSet = false;
  TSdl2Audio FAudio;
  std::int32_t FWheel = 0;  // the wheel's turn in the events translated since the last MouseMotion
  bool FJoysticksStarted = false;
  std::vector<TJoystick> FJoysticks;  // attach order
  bool FHapticsStarted = false;
  THostHaptic FNextHaptic = 1;
};

void CloseJoystick(SDL_Joystick* native, SDL_Haptic* haptic) {
  if (haptic) SDL_HapticClose(haptic);  // frees its effects
  SDL_JoystickClose(native);
}

TSdl2Host::TSdl2Host() {
  // Pictures go straight to the window system's framebuffer: no GPU needed.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Closing the last window is the program's decision, not a request to quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // A click that activates a window still reaches it, as on Windows.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  auto fail = [](std::string error) {
    SDL_Quit();
    throw Exception("The SDL2 host cannot start: " + error);
  };
  // SDL tries every video driver it has, and some say on standard error why
  // they cannot start before the host could say there is no display: it
  // tries only what the environment offers, unless SDL_VIDEODRIVER chooses.
  const bool chosen = IsSetVariable("SDL_VIDEODRIVER");
  if (!chosen && !IsSetVariable("DISPLAY") && !IsSetVariable("WAYLAND_DISPLAY"))
    throw Exception("The SDL2 host cannot start: no display (DISPLAY and WAYLAND_DISPLAY are not set)");
  if (!chosen && !IsSetVariable("WAYLAND_DISPLAY")) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  } else {
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) fail(SDL_GetError());
  // Without a display SDL falls back to drivers that show nothing; only a
  // setting of SDL's own (SDL_VIDEODRIVER) may choose them.
  std::string driver = SDL_GetCurrentVideoDriver();
  if ((driver == "offscreen" || driver == "dummy") && !chosen)
    fail("no display (SDL found only its " + driver + " driver)");
  FWakeEvent = SDL_RegisterEvents(1);
  if (FWakeEvent == Uint32(-1)) fail(SDL_GetError());
  FWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (FWakeFd < 0) fail(std::string("eventfd failed: ") + std::strerror(errno));
  if (driver == "x11") {
    PreviousXErrorHandler = XSetErrorHandler(OnXError);
    FXHandlerSet = true;
  }
}

TSdl2Host::~TSdl2Host() {
  for (TJoystick& joystick : FJoysticks) CloseJoystick(joystick.Native, joystick.Haptic);
  for (auto& [id, window] : FWindows) SDL_DestroyWindow(window.Native);
  FAudio.CloseAll();
  if (FXHandlerSet) XSetErrorHandler(PreviousXErrorHandler);
  SDL_Quit();
  if (FWakeFd >= 0) close(FWakeFd);
}

TSize TSdl2Host::ScreenSize() {
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(0, &bounds) != 0) RaiseSdlError("SDL_GetDisplayBounds");
  return {bounds.w, bounds.h};
}

// SDL refuses empty windows; the window system shows none, but a record may
// pass through an empty size on its way.
int Extent(std::int32_t size) { return std::max(1, size); }

void ApplyShow(SDL_Window* native, THostShow show) {
  if (show == THostShow::Hidden) {
    SDL_HideWindow(native);
    return;
  }
  SDL_ShowWindow(native);
  Uint32 flags = SDL_GetWindowFlags(native);
  if (show == THostShow::Normal && (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))) SDL_RestoreWindow(native);
  if (show == THostShow::Minimized) SDL_MinimizeWindow(native);
  if (show == THostShow::Maximized) SDL_MaximizeWindow(native);
}

void ApplyBounds(SDL_Window* native, const TRect& from, const TRect& to) {
  if (to.TopLeft() != from.TopLeft()) SDL_SetWindowPosition(native, to.Left, to.Top);
  std::int32_t width = to.Right - to.Left, height = to.Bottom - to.Top;
  if (width != from.Right - from.Left || height != from.Bottom - from.Top)
    SDL_SetWindowSize(native, Extent(width), Extent(height));
}

// The screen's own modes, each size once, largest first.
std::vector<TSize> ScreenModes() {
  std::vector<TSize> modes;
  for (int i = 0, count = SDL_GetNumDisplayModes(0); i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, i, &mode) == 0) modes.push_back({mode.w, mode.h});
  }
  return modes;
}

void SortModes(std::vector<TSize>& modes) {
  auto larger = [](TSize a, TSize b) { return a.cx != b.cx ? a.cx > b.cx : a.cy > b.cy; };
  std::sort(modes.begin(), modes.end(), larger);
  modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
}

std::vector<TSize> TSdl2Host::DisplayModes() {
  std::vector<TSize> modes = ScreenModes();
  TSize screen = ScreenSize();
  modes.push_back(screen);
  // Programs of the screen's smaller days ask for these; scaling gives them.
  for (TSize classic : {TSize{320, 240}, TSize{640, 480}, TSize{800, 600}, TSize{1024, 768}}) {
    if (classic.cx <= screen.cx && classic.cy <= screen.cy) modes.push_back(classic);
  }
  SortModes(modes);
  return modes;
}

void CoverScreen(SDL_Window* native) {
  SDL_Rect screen;
  if (SDL_GetDisplayBounds(0, &screen) != 0) RaiseSdlError("SDL_GetDisplayBounds");
  SDL_SetWindowBordered(native, SDL_FALSE);
  SDL_SetWindowResizable(native, SDL_FALSE);
  SDL_SetWindowPosition(native, screen.x, screen.y);
  SDL_SetWindowSize(native, screen.w, screen.h);
  SDL_RaiseWindow(native);
}

// Full screen is a borderless window over the whole screen at the screen's
// own mode, the picture scaled to it: the screen's mode never changes, so
// leaving (or the program ending) gives the desktop back as it was, and it
// needs nothing of the desktop beyond moving and sizing a window.
bool TSdl2Host::SetFullScreen(THostWindow window, const TSize* mode) {
  TWindow& w = Find(window);
  if (!mode) {
    if (!w.FullScreen) return true;
    w.FullScreen.reset();
    SDL_SetWindowBordered(w.Native, w.Info.Borderless ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(w.Native, w.Info.Borderless ? SDL_FALSE : SDL_TRUE);
    const TRect& r = w.Info.Bounds;
    SDL_SetWindowPosition(w.Native, r.Left, r.Top);
    SDL_SetWindowSize(w.Native, Extent(r.Right - r.Left), Extent(r.Bottom - r.Top));
    return true;
  }
  std::vector<TSize> modes = DisplayModes();
  if (std::find(modes.begin(), modes.end(), *mode) == modes.end()) return false;
  w.FullScreen = *mode;
  CoverScreen(w.Native);
  return true;
}

TSdl2Host::TWindow& TSdl2Host::Find(THostWindow window) {
  auto it = FWindows.find(window);
  if (it == FWindows.end()) throw Exception("The SDL2 host has no window " + std::to_string(window));
  return it->second;
}

THostWindow TSdl2Host::CreateWindow(const THostWindowInfo& info) {
  // The window starts hidden, so that it appears with everything applied.
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (!info.Taskbar) flags |= SDL_WINDOW_SKIP_TASKBAR;
  flags |= info.Borderless ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_RESIZABLE;
  // A menu's window, which window managers neither decorate nor focus.
  if (info.NoActivate) flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
  const TRect& r = info.Bounds;
  SDL_Window* native =
      SDL_CreateWindow(info.Title.c_str(), r.Left, r.Top, Extent(r.Right - r.Left), Extent(r.Bottom - r.Top), flags);
  if (!native) RaiseSdlError("SDL_CreateWindow");
  THostWindow id = SDL_GetWindowID(native);
  FWindows[id] = {native, info};
  Display* display = nullptr;
  if (XID xwindow = NativeXWindow(native, &display)) {
    SetWindowGone(xwindow, false);
    if (FXConnection < 0) {
      FXConnection = ConnectionNumber(display);
      FOwnWait = true;
    }
  }
  if (info.Show != THostShow::Hidden) ApplyShow(native, info.Show);
  return id;
}

void TSdl2Host::DestroyWindow(THostWindow window) {
  SDL_Window* native = Find(window).Native;
  if (XID xwindow = NativeXWindow(native)) SetWindowGone(xwindow, true);
  SDL_DestroyWindow(native);
  FWindows.erase(window);
}

void TSdl2Host::UpdateWindow(THostWindow window, const THostWindowInfo& info) {
  TWindow& w = Find(window);
  if (info.Title != w.Info.Title) SDL_SetWindowTitle(w.Native, info.Title.c_str());
  if (w.FullScreen) {
    // Full screen keeps the window over the screen; its bounds and border
    // wait in the record until it leaves. A window shown only now is placed
    // again, since a hidden window may not have taken its place.
    if (info.Show != w.Info.Show) {
      ApplyShow(w.Native, info.Show);
      if (info.Show != THostShow::Hidden) CoverScreen(w.Native);
    }
    w.Info = info;
    return;
  }
  if (info.Borderless != w.Info.Borderless) {
    SDL_SetWindowBordered(w.Native, info.Borderless ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(w.Native, info.Borderless ? SDL_FALSE : SDL_TRUE);
  }
  // SDL sets the taskbar state only when it makes a window; a later change
  // stays in the record.
  //
  // Restoring returns to the bounds from before; the new bounds go after it.
  bool restoring = info.Show != w.Info.Show &&
                   (w.Info.Show == THostShow::Minimized || w.Info.Show == THostShow::Maximized);
  if (restoring) ApplyShow(w.Native, info.Show);
  ApplyBounds(w.Native, w.Info.Bounds, info.Bounds);
  if (!restoring && info.Show != w.Info.Show) ApplyShow(w.Native, info.Show);
  w.Info = info;
}

// Raised, and given the keyboard: without a window manager raising alone
// leaves the focus where it was.
void TSdl2Host::ActivateWindow(THostWindow window) {
  SDL_Window* native = Find(window).Native;
  SDL_RaiseWindow(native);
  if (SDL_GetWindowFlags(native) & SDL_WINDOW_SHOWN) SDL_SetWindowInputFocus(native);
}

// Where a picture of width x height lies scaled on a surface of `place`:
// as large as keeps its shape, centred.
SDL_Rect ScaledPlace(TSize place, std::int32_t width, std::int32_t height) {
  std::int64_t scaledWidth = std::int64_t(place.cy) * width / height;
  SDL_Rect target{0, 0, place.cx, place.cy};
  if (scaledWidth <= place.cx) {
    target.w = int(scaledWidth);
    target.x = (place.cx - target.w) / 2;
  } else {
    target.h = int(std::int64_t(place.cx) * height / width);
    target.y = (place.cy - target.h) / 2;
  }
  return target;
}

// The picture over the whole surface at its scaled place; the bars beside
// it are black.
void PresentScaled(SDL_Surface* surface, const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                   std::int32_t pitch) {
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (width <= 0 || height <= 0) return;
  SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(pixels), width, height, 32,
                                                            pitch, SDL_PIXELFORMAT_XRGB8888);
  if (!picture) RaiseSdlError("SDL_CreateRGBSurfaceWithFormatFrom");
  SDL_Rect target = ScaledPlace({surface->w, surface->h}, width, height);
  int scaled = SDL_BlitScaled(picture, nullptr, surface, &target);
  SDL_FreeSurface(picture);
  if (scaled != 0) RaiseSdlError("SDL_BlitScaled");
}

void TSdl2Host::Present(THostWindow window, const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                        std::int32_t pitch) {
  TWindow& record = Find(window);
  SDL_Window* native = record.Native;
  SDL_Surface* surface = SDL_GetWindowSurface(native);
  if (!surface) RaiseSdlError("SDL_GetWindowSurface");
  record.Picture = {width, height};
  if (record.FullScreen && (width != surface->w || height != surface->h)) {
    PresentScaled(surface, pixels, width, height, pitch);
    if (SDL_UpdateWindowSurface(native) != 0) RaiseSdlError("SDL_UpdateWindowSurface");
    return;
  }
  // 1:1 from the top left; what the picture does not cover is black.
  int w = std::clamp(width, 0, surface->w), h = std::clamp(height, 0, surface->h);
  if (w < surface->w || h < surface->h) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (w > 0 && h > 0) {
    if (SDL_LockSurface(surface) != 0) RaiseSdlError("SDL_LockSurface");
    int converted = SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_XRGB8888, pixels, pitch, surface->format->format,
                                      surface->pixels, surface->pitch);
    SDL_UnlockSurface(surface);
    if (converted != 0) RaiseSdlError("SDL_ConvertPixels");
  }
  if (SDL_UpdateWindowSurface(native) != 0) RaiseSdlError("SDL_UpdateWindowSurface");
}

bool TSdl2Host::PollEvent(THostEvent& event) {
  while (FEvents.empty()) {
    SDL_Event next;
    if (FKept) {
      next = *FKept;
      FKept.reset();
    } else if (!SDL_PollEvent(&next)) {
      return false;
    }
    Translate(next);
  }
  event = FEvents.front();
  FEvents.pop_front();
  return true;
}

bool TSdl2Host::TakeWake() {
  eventfd_t count = 0;
  return eventfd_read(FWakeFd, &count) == 0 && count > 0;
}

void TSdl2Host::WaitEvent(std::uint32_t milliseconds) {
  if (!FEvents.empty() || FKept) return;
  SDL_Event next;
  if (!FOwnWait) {
    int got = milliseconds == INFINITE
                  ? SDL_WaitEvent(&next)
                  : SDL_WaitEventTimeout(&next, int(std::min<std::uint32_t>(milliseconds, INT_MAX)));
    if (got) FKept = next;
    return;
  }
  const Uint64 until = SDL_GetTicks64() + milliseconds;
  for (;;) {
    SDL_PumpEvents();
    if (SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      FKept = next;
      return;
    }
    if (TakeWake()) return;
    int left = -1;
    if (milliseconds != INFINITE) {
      const Uint64 now = SDL_GetTicks64();
      if (now >= until) return;
      left = int(std::min<Uint64>(until - now, INT_MAX));
    }
    // Joysticks are read when SDL pumps its events, as SDL's own wait does
    // once one is open.
    if (FJoysticksStarted && SDL_NumJoysticks() > 0) left = left < 0 ? 1 : std::min(left, 1);
    pollfd ends[] = {{FXConnection, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
    poll(ends, 2, left);
  }
}

void TSdl2Host::Wake() {
  if (FOwnWait) {
    eventfd_write(FWakeFd, 1);
    return;
  }
  SDL_Event wake{};
  wake.type = FWakeEvent;
  SDL_PushEvent(&wake);
}

TPoint TSdl2Host::InPicture(Uint32 window, std::int32_t x, std::int32_t y) {
  auto it = FWindows.find(window);
  if (it == FWindows.end() || !it->second.FullScreen) return {x, y};
  const TSize picture = it->second.Picture;
  TSize place;
  SDL_GetWindowSize(it->second.Native, &place.cx, &place.cy);
  if (picture.cx <= 0 || picture.cy <= 0 || picture == place) return {x, y};
  const SDL_Rect target = ScaledPlace(place, picture.cx, picture.cy);
  if (target.w <= 0 || target.h <= 0) return {x, y};
  return {std::int32_t(std::int64_t(x - target.x) * picture.cx / target.w),
          std::int32_t(std::int64_t(y - target.y) * picture.cy / target.h)};
}

void TSdl2Host::Translate(const SDL_Event& e) {
  using K = THostEvent;
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      std::uint32_t key = VirtualKey(e.key.keysym.scancode);
      if (!key) return;
      Add(e.type == SDL_KEYDOWN ? K::KeyDown : K::KeyUp, e.key.windowID, [&](K& h) {
        h.Key = key;
        h.Repeat = e.key.repeat != 0;
      });
      return;
    }
    case SDL_TEXTINPUT:
      for (char32_t c : DecodeUtf8(e.text.text)) Add(K::Text, e.text.windowID, [&](K& h) { h.Char = c; });
      return;
    case SDL_MOUSEMOTION:
      Add(K::MouseMove, e.motion.windowID, [&](K& h) {
        const TPoint at = InPicture(e.motion.windowID, e.motion.x, e.motion.y);
        h.X = at.X;
        h.Y = at.Y;
      });
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int button = HostButton(e.button.button);
      if (!button) return;
      Add(e.type == SDL_MOUSEBUTTONDOWN ? K::MouseDown : K::MouseUp, e.button.windowID, [&](K& h) {
        const TPoint at = InPicture(e.button.windowID, e.button.x, e.button.y);
        h.Button = button;
        h.X = at.X;
        h.Y = at.Y;
      });
      return;
    }
    case SDL_MOUSEWHEEL: {
      float notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.preciseY : e.wheel.preciseY;
      auto delta = std::int32_t(std::lround(notches * 120));
      if (!delta) return;
      FWheel += delta;
      Add(K::MouseWheel, e.wheel.windowID, [&](K& h) {
        const TPoint at = InPicture(e.wheel.windowID, e.wheel.mouseX, e.wheel.mouseY);
        h.Delta = delta;
        h.X = at.X;
        h.Y = at.Y;
      });
      return;
    }
    case SDL_WINDOWEVENT:
      TranslateWindowEvent(e.window);
      return;
    case SDL_QUIT:
      Add(K::Quit, 0, [](K&) {});
      return;
    default:
      return;  // Wake's event and everything the host does not report
  }
}

void TSdl2Host::TranslateWindowEvent(const SDL_WindowEvent& e) {
  using K = THostEvent;
  // What the user did to a window goes into its record too, so that the
  // window system's answering UpdateWindow finds nothing to apply.
  auto it = FWindows.find(e.windowID);
  THostWindowInfo* info = it == FWindows.end() ? nullptr : &it->second.Info;
  // A full-screen window keeps its bounds in the window system: covering the
  // screen is the host's doing.
  bool placed = e.event == SDL_WINDOWEVENT_MOVED || e.event == SDL_WINDOWEVENT_RESIZED;
  if (placed && it != FWindows.end() && it->second.FullScreen) return;
  auto show = [&](THostShow state, K::TKind kind) {
    if (info) info->Show = state;
    Add(kind, e.windowID, [](K&) {});
  };
  switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED: Add(K::Activate, e.windowID, [](K&) {}); return;
    case SDL_WINDOWEVENT_FOCUS_LOST: Add(K::Deactivate, e.windowID, [](K&) {}); return;
    case SDL_WINDOWEVENT_CLOSE: Add(K::Close, e.windowID, [](K&) {}); return;
    case SDL_WINDOWEVENT_EXPOSED: Add(K::Exposed, e.windowID, [](K&) {}); return;
    case SDL_WINDOWEVENT_MINIMIZED: show(THostShow::Minimized, K::Minimized); return;
    case SDL_WINDOWEVENT_MAXIMIZED: show(THostShow::Maximized, K::Maximized); return;
    case SDL_WINDOWEVENT_RESTORED: show(THostShow::Normal, K::Restored); return;
    case SDL_WINDOWEVENT_MOVED:
      if (info) info->Bounds = Bounds(e.data1, e.data2, info->Bounds.Right - info->Bounds.Left,
                                      info->Bounds.Bottom - info->Bounds.Top);
      Add(K::Moved, e.windowID, [&](K& h) {
        h.X = e.data1;
        h.Y = e.data2;
      });
      return;
    case SDL_WINDOWEVENT_RESIZED:
      if (info) info->Bounds = Bounds(info->Bounds.Left, info->Bounds.Top, e.data1, e.data2);
      Add(K::Resized, e.windowID, [&](K& h) {
        h.Width = e.data1;
        h.Height = e.data2;
      });
      return;
    default:
      return;
  }
}

int TSdl2Host::MessageBox(std::string_view title, std::string_view text, const std::vector<std::string>& buttons,
                          int defaultButton, int cancelButton) {
  std::vector<SDL_MessageBoxButtonData> data;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    SDL_MessageBoxButtonData button{};
    button.buttonid = int(i);
    button.text = buttons[i].c_str();
    if (int(i) == defaultButton) button.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (int(i) == cancelButton) button.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data.push_back(button);
  }
  std::string titleText(title), messageText(text);
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  box.window = SDL_GetKeyboardFocus();
  box.title = titleText.c_str();
  box.message = messageText.c_str();
  box.numbuttons = int(data.size());
  box.buttons = data.data();
  int chosen = -1;
  if (SDL_ShowMessageBox(&box, &chosen) != 0) RaiseSdlError("SDL_ShowMessageBox");
  return chosen < 0 ? cancelButton : chosen;
}

THostMouseMotion TSdl2Host::MouseMotion() {
  // The motion SDL has not yet taken from the desktop counts too.
  SDL_PumpEvents();
  int dx = 0, dy = 0;
  Uint32 buttons = SDL_GetRelativeMouseState(&dx, &dy);
  return {dx, dy, MouseButtons(buttons), std::exchange(FWheel, 0)};
}

// SDL's relative mode: the cursor hidden and held, the motion read from the
// device itself where the desktop offers it.
bool TSdl2Host::HoldMouse(bool hold) {
  return SDL_SetRelativeMouseMode(hold ? SDL_TRUE : SDL_FALSE) == 0 || !hold;
}

// SDL lists a device's axes in the order its driver does (on Linux the
// kernel's: X, Y, Z, Rx, Ry, Rz, then throttle and rudder), which is the
// order THostAxis names them in.
THostJoystickInfo TSdl2Host::Describe(SDL_Joystick* native) const {
  THostJoystickInfo info;
  SDL_JoystickGUID guid = SDL_JoystickGetGUID(native);
  static_assert(sizeof guid.data == sizeof info.Product);
  std::memcpy(&info.Product, guid.data, sizeof info.Product);
  std::vector<THostJoystickInfo> attached;
  for (const TJoystick& joystick : FJoysticks) attached.push_back(joystick.Info);
  info.Instance = JoystickInstanceGuid(info.Product, FreeJoystickIndex(attached, info.Product));
  const char* name = SDL_JoystickName(native);
  info.Name = name ? name : "";
  int axes = std::clamp(SDL_JoystickNumAxes(native), 0, kHostAxes);
  info.Axes = std::uint8_t((1u << axes) - 1);
  info.Povs = std::clamp(SDL_JoystickNumHats(native), 0, kHostPovs);
  info.Buttons = std::clamp(SDL_JoystickNumButtons(native), 0, kHostButtons);
  info.ForceFeedback = SDL_JoystickIsHaptic(native) == 1;
  return info;
}

// Brings the list in line with the devices attached now: those gone are
// closed, those new are opened and go last, in SDL's order.
void TSdl2Host::UpdateJoysticks() {
  if (!FJoysticksStarted) {
    // A game's input layer reads joysticks whichever window has the focus;
    // the foreground rules are its own.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) RaiseSdlError("SDL_InitSubSystem");
    // Polled: the host reads the devices, so their events would only fill the queue.
    SDL_JoystickEventState(SDL_IGNORE);
    FJoysticksStarted = true;
  }
  SDL_JoystickUpdate();
  std::vector<SDL_JoystickID> present;
  for (int i = 0, count = SDL_NumJoysticks(); i < count; ++i) present.push_back(SDL_JoystickGetDeviceInstanceID(i));
  std::erase_if(FJoysticks, [&](TJoystick& joystick) {
    bool gone = std::find(present.begin(), present.end(), joystick.Id) == present.end();
    if (gone) CloseJoystick(joystick.Native, joystick.Haptic);
    return gone;
  });
  for (int i = 0; i < int(present.size()); ++i) {
    auto known = [&](const TJoystick& joystick) { return joystick.Id == present[std::size_t(i)]; };
    if (std::any_of(FJoysticks.begin(), FJoysticks.end(), known)) continue;
    SDL_Joystick* native = SDL_JoystickOpen(i);
    if (!native) continue;  // unplugged in between, or not ours to open
    FJoysticks.push_back({native, present[std::size_t(i)], Describe(native)});
  }
}

std::vector<THostJoystickInfo> TSdl2Host::Joysticks() {
  UpdateJoysticks();
  std::vector<THostJoystickInfo> infos;
  for (const TJoystick& joystick : FJoysticks) infos.push_back(joystick.Info);
  return infos;
}

TSdl2Host::TJoystick* TSdl2Host::FindJoystick(const TGUID& instance) {
  // Before the first Joysticks() no instance is known.
  if (!FJoysticksStarted) return nullptr;
  UpdateJoysticks();
  auto it = std::find_if(FJoysticks.begin(), FJoysticks.end(),
                         [&](const TJoystick& joystick) { return joystick.Info.Instance == instance; });
  return it == FJoysticks.end() ? nullptr : &*it;
}

bool TSdl2Host::JoystickState(const TGUID& instance, THostJoystickState& state) {
  const TJoystick* joystick = FindJoystick(instance);
  if (!joystick) return false;
  const THostJoystickInfo& info = joystick->Info;
  state = {};
  for (int axis = 0; axis < kHostAxes; ++axis) {
    if (info.HasAxis(THostAxis(axis))) state.Axes[std::size_t(axis)] = SDL_JoystickGetAxis(joystick->Native, axis);
  }
  for (int pov = 0; pov < info.Povs; ++pov)
    state.Povs[std::size_t(pov)] = PovValue(SDL_JoystickGetHat(joystick->Native, pov));
  for (int button = 0; button < info.Buttons; ++button)
    state.Buttons[std::size_t(button)] = SDL_JoystickGetButton(joystick->Native, button) != 0;
  return true;
}

// ---------------------------------------------------------------------------
// Force feedback through SDL's haptic devices, one per stick that SDL says
// has it, opened from the stick when first used.

SDL_Haptic* TSdl2Host::OpenHaptic(TJoystick* joystick) {
  if (!joystick || !joystick->Info.ForceFeedback) return nullptr;
  if (!FHapticsStarted) {
    if (SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) return nullptr;
    FHapticsStarted = true;
  }
  if (!joystick->Haptic) joystick->Haptic = SDL_HapticOpenFromJoystick(joystick->Native);
  return joystick->Haptic;
}

TSdl2Host::TJoystick* TSdl2Host::FindEffect(const TGUID& instance, THostHaptic haptic, int& effect) {
  TJoystick* joystick = FindJoystick(instance);
  if (!OpenHaptic(joystick)) return nullptr;
  auto it = joystick->Effects.find(haptic);
  if (it == joystick->Effects.end()) return nullptr;
  effect = it->second;
  return joystick;
}

THostHaptic TSdl2Host::UploadHaptic(const TGUID& instance, THostHaptic haptic, const THostHapticEffect& effect) {
  SDL_HapticEffect native = Sdl2HapticEffect(effect);
  int id = -1;
  if (haptic) {
    TJoystick* joystick = FindEffect(instance, haptic, id);
    return joystick && SDL_HapticUpdateEffect(joystick->Haptic, id, &native) == 0 ? haptic : 0;
  }
  TJoystick* joystick = FindJoystick(instance);
  if (SDL_Haptic* device = OpenHaptic(joystick)) id = SDL_HapticNewEffect(device, &native);
  if (id < 0) return 0;
  joystick->Effects[FNextHaptic] = id;
  return FNextHaptic++;
}

bool TSdl2Host::StartHaptic(const TGUID& instance, THostHaptic haptic, std::uint32_t iterations) {
  int id;
  TJoystick* joystick = FindEffect(instance, haptic, id);
  // kHostHapticInfinite is SDL_HAPTIC_INFINITY.
  return joystick && SDL_HapticRunEffect(joystick->Haptic, id, iterations) == 0;
}

void TSdl2Host::StopHaptic(const TGUID& instance, THostHaptic haptic) {
  int id;
  if (TJoystick* joystick = FindEffect(instance, haptic, id)) SDL_HapticStopEffect(joystick->Haptic, id);
}

bool TSdl2Host::HapticPlaying(const TGUID& instance, THostHaptic haptic) {
  int id;
  TJoystick* joystick = FindEffect(instance, haptic, id);
  return joystick && SDL_HapticGetEffectStatus(joystick->Haptic, id) == 1;
}

void TSdl2Host::FreeHaptic(const TGUID& instance, THostHaptic haptic) {
  int id;
  TJoystick* joystick = FindEffect(instance, haptic, id);
  if (!joystick) return;
  SDL_HapticDestroyEffect(joystick->Haptic, id);
  joystick->Effects.erase(haptic);
}

// SDL counts gain and centring in percent.
bool TSdl2Host::SetHapticGain(const TGUID& instance, std::uint32_t gain) {
  SDL_Haptic* device = OpenHaptic(instance);
  return device && gain <= 10000 && SDL_HapticSetGain(device, int(gain / 100)) == 0;
}

bool TSdl2Host::SetHapticAutocenter(const TGUID& instance, bool on) {
  SDL_Haptic* device = OpenHaptic(instance);
  return device && SDL_HapticSetAutocenter(device, on ? 100 : 0) == 0;
}

bool TSdl2Host::PauseHaptics(const TGUID& instance, bool paused) {
  SDL_Haptic* device = OpenHaptic(instance);
  return device && (paused ? SDL_HapticPause(device) : SDL_HapticUnpause(device)) == 0;
}

}  // namespace

std::unique_ptr<THost> MakeSdl2Host() { return std::make_unique<TSdl2Host>(); }
