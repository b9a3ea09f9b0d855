#pragma once
// The host: the one layer that touches the real machine.
//
// The window system of the stand-in Windows (platform/win32) keeps every
// window, its styles, bounds and messages itself; it tells the host about
// its top-level windows and hands it their pictures, and it takes the
// machine's input from the host as events. Two hosts exist:
//   - "headless": nothing leaves the process but the texts of message
//     boxes, which go to standard error. Windows are records, their last
//     presented pictures can be read back and input is injected by the
//     caller. Every test uses it, and programs where no display is.
//   - "sdl2": real top-level windows on the desktop through SDL2, their
//     pictures presented, the desktop's events turned into host events.
// Neither chooses the clock: programs run on real time, and a test that
// wants the virtual clock switches it on (UseVirtualClock).
// The setting QK_HOST ("headless" or "sdl2") chooses; without it a program
// gets "sdl2" when a display is present (DISPLAY or WAYLAND_DISPLAY) and
// "headless" otherwise, which it says once on standard error. A program
// whose host cannot start (no display for sdl2, an unknown QK_HOST) ends
// with exit code 1 and the reason on standard error. Besides the events a
// host is polled for the devices a game reads directly: the relative mouse
// and the joysticks, whose force feedback it plays.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Types.h"
#include "platform/win32/WinTypes.h"

// A native window of the host; 0 is none.
using THostWindow = std::uint32_t;

enum class THostShow { Hidden, Normal, Minimized, Maximized };

struct THostWindowInfo {
  std::string Title;
  TRect Bounds;                    // screen coordinates of the client area
  THostShow Show = THostShow::Hidden;
  bool Taskbar = true;             // shown in the taskbar (false: a tool window)
  bool Borderless = false;         // no frame or caption (popup windows)
  bool NoActivate = false;         // never takes the focus (menus, drop-down lists)
};

// Virtual-key codes and mouse buttons follow Windows (VK_*, MK_*), Shift,
// Control and Alt with their sides (VK_LSHIFT, VK_RSHIFT, ...); the window
// system makes the messages.
struct THostEvent {
  enum TKind : std::uint8_t {
    KeyDown,      // Key, Repeat
    KeyUp,        // Key
    Text,         // Char: one character typed (UTF-32)
    MouseMove,    // X, Y in client coordinates
    MouseDown,    // Button (1 left, 2 right, 3 middle), X, Y
    MouseUp,      // Button, X, Y
    MouseWheel,   // Delta (120 a notch), X, Y
    Activate,     // the window got the keyboard focus of the desktop
    Deactivate,   // the window lost it (to another program or none)
    Close,        // the user asked to close the window
    Moved,        // X, Y: the user moved the window
    Resized,      // Width, Height: the user resized it
    Minimized,
    Maximized,
    Restored,
    Exposed,      // the picture must be presented again
    Quit,         // the desktop session asks the program to end
  };
  TKind Kind = Quit;
  THostWindow Window = 0;
  std::uint32_t Key = 0;
  bool Repeat = false;
  char32_t Char = 0;
  int Button = 0;
  std::int32_t X = 0, Y = 0, Width = 0, Height = 0, Delta = 0;
};

// A PCM format: 8-bit unsigned or 16-bit signed little-endian samples,
// channels interleaved in frames.
struct THostAudioFormat {
  std::uint32_t SampleRate = 22050;
  std::uint16_t Bits = 16;
  std::uint16_t Channels = 2;

  std::uint32_t FrameBytes() const noexcept { return std::uint32_t(Bits / 8) * Channels; }
  // A format a device may be asked for: 8 or 16 bits, 1 or 2 channels.
  bool Valid() const noexcept {
    return (Bits == 8 || Bits == 16) && (Channels == 1 || Channels == 2) && SampleRate >= 1000 &&
           SampleRate <= 192000;
  }
  bool operator==(const THostAudioFormat&) const = default;
};

// An open audio device of the host; 0 is none.
using THostAudioDevice = std::uint32_t;
// Asks for `bytes` bytes (whole frames of the obtained format) to play.
using THostAudioPull = std::function<void(std::uint8_t* data, std::size_t bytes)>;
// Hands over `bytes` recorded bytes (whole frames of the device's format).
using THostAudioPush = std::function<void(const std::uint8_t* data, std::size_t bytes)>;

// The mouse as a device: how far it moved since the last look, in the
// mouse's own counts, which buttons are down (bit 0 left, 1 right,
// 2 middle, 3 and 4 the side buttons), and how far its wheel turned since
// the last look (120 a notch, away from the user positive).
struct THostMouseMotion {
  std::int32_t DeltaX = 0, DeltaY = 0;
  std::uint32_t Buttons = 0;
  std::int32_t DeltaZ = 0;
  bool operator==(const THostMouseMotion&) const = default;
};

// A joystick's axes in the order and under the names a game's input layer
// presents them. A host lists a device's axes in its own order and gives
// them these names one after the other (its first axis is X, its seventh
// the first slider); a device's axes past the eighth are not presented.
enum class THostAxis : std::uint8_t { X, Y, Z, Rx, Ry, Rz, Slider0, Slider1 };
inline constexpr int kHostAxes = 8;
inline constexpr int kHostPovs = 4;       // hats past the fourth are not presented
inline constexpr int kHostButtons = 128;  // nor buttons past the 128th
// A hat at rest; otherwise a hat points at 0 (up) to 31500 in hundredths of
// a degree, clockwise.
inline constexpr std::int32_t kPovCentred = -1;

// One attached joystick.
struct THostJoystickInfo {
  // The same while the device stays attached, and the same again when an
  // equal one is attached in its place (JoystickInstanceGuid).
  TGUID Instance;
  TGUID Product;  // the same for every device of its make and model
  std::string Name;
  std::uint8_t Axes = 0;  // bit n: the device has axis THostAxis(n)
  int Povs = 0;
  int Buttons = 0;
  bool ForceFeedback = false;

  bool HasAxis(THostAxis axis) const noexcept { return (Axes >> int(axis)) & 1; }
  bool operator==(const THostJoystickInfo&) const = default;
};

// What a joystick reads now. Axes run from -32768 to 32767, centred near
// 0; axes, hats and buttons the device lacks read 0, kPovCentred and up.
struct THostJoystickState {
  std::array<std::int32_t, kHostAxes> Axes{};
  std::array<std::int32_t, kHostPovs> Povs{kPovCentred, kPovCentred, kPovCentred, kPovCentred};
  std::bitset<kHostButtons> Buttons;

  std::int32_t Axis(THostAxis axis) const noexcept { return Axes[std::size_t(axis)]; }
  bool operator==(const THostJoystickState&) const = default;
};

// Force feedback. Levels are ten-thousandths of the stick's full force,
// times milliseconds, angles hundredths of a degree.
inline constexpr std::uint32_t kHostHapticInfinite = 0xFFFFFFFF;  // a duration or a count without end

enum class THostHapticKind : std::uint8_t {
  Constant,
  Square, Sine, Triangle, SawtoothUp, SawtoothDown,  // periodic
  Spring, Damper, Inertia, Friction,                 // conditions
};

// How a condition pushes along one axis: from its centre (Offset) with a
// force that grows by the coefficient on each side, up to the saturation,
// after a dead band around the centre.
struct THostHapticCondition {
  std::int32_t Offset = 0;
  std::int32_t PositiveCoefficient = 0, NegativeCoefficient = 0;
  std::uint32_t PositiveSaturation = 10000, NegativeSaturation = 10000;
  std::uint32_t DeadBand = 0;
  bool operator==(const THostHapticCondition&) const = default;
};

// The force rises from AttackLevel over AttackTime and falls to FadeLevel
// over the last FadeTime of the effect.
struct THostHapticEnvelope {
  std::uint32_t AttackLevel = 0, AttackTime = 0;
  std::uint32_t FadeLevel = 0, FadeTime = 0;
  bool operator==(const THostHapticEnvelope&) const = default;
};

struct THostHapticEffect {
  THostHapticKind Kind = THostHapticKind::Constant;
  // Where the force comes from, cartesian on the stick's X and Y (only the
  // direction counts); constant and periodic effects.
  std::array<std::int32_t, 2> Direction{};
  std::int32_t Magnitude = 0;  // constant: signed; periodic: the wave's peak
  std::int32_t Offset = 0;     // periodic: the wave's mean
  std::uint32_t Period = 0;    // periodic
  std::uint32_t Phase = 0;     // periodic
  std::array<THostHapticCondition, 2> Conditions{};  // conditions: X, Y
  THostHapticEnvelope Envelope;                       // constant and periodic
  std::uint32_t Duration = kHostHapticInfinite;       // one iteration
  std::uint32_t Delay = 0;                            // once, before the first iteration
  std::uint32_t Gain = 10000;                         // scales its levels
  bool operator==(const THostHapticEffect&) const = default;
};

// An effect uploaded to a stick; 0 is none.
using THostHaptic = std::uint32_t;

class THost {
public:
  virtual ~THost() = default;
  virtual std::string_view Name() const noexcept = 0;

  // The size of the (primary) screen in pixels.
  virtual TSize ScreenSize() = 0;
  // The sizes the screen can be shown at in full screen, each once, largest
  // first: the screen's own modes and the classic sizes below them that a
  // full-screen window gets by scaling.
  virtual std::vector<TSize> DisplayModes() = 0;
  // Makes the window cover the whole screen at one of DisplayModes: the
  // screen switches to it where it can, otherwise the window covers the
  // screen as it is and pictures are scaled to fill it, keeping their shape.
  // Nil gives the window back its bounds and the screen its mode. False for
  // a size that is not a display mode.
  virtual bool SetFullScreen(THostWindow window, const TSize* mode) = 0;

  virtual THostWindow CreateWindow(const THostWindowInfo& info) = 0;
  virtual void DestroyWindow(THostWindow window) = 0;
  // Brings the native window in line with the info (title, bounds, state,
  // taskbar, border); only what changed need be applied.
  virtual void UpdateWindow(THostWindow window, const THostWindowInfo& info) = 0;
  // Asks the desktop to give the window the focus.
  virtual void ActivateWindow(THostWindow window) = 0;
  // Shows a picture in the window's client area: 32-bit pixels 0x00RRGGBB,
  // top row first, `pitch` bytes from row to row; 1:1 from the top left in
  // a window, scaled to the screen in full screen.
  virtual void Present(THostWindow window, const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                       std::int32_t pitch) = 0;
  // Present, but the host may read the pixels later instead of copying
  // them now: the caller keeps them valid and unchanged until the next
  // Present or PresentKept to the window, or until it has called
  // PictureChanging(window). A host that shows at once copies (the default).
  virtual void PresentKept(THostWindow window, const std::uint32_t* pixels, std::int32_t width,
                           std::int32_t height, std::int32_t pitch) {
    Present(window, pixels, width, height, pitch);
  }
  // The pixels given to PresentKept are about to change or go: the host
  // takes what it still needs of them.
  virtual void PictureChanging(THostWindow /*window*/) {}

  // The next event, if one is waiting; never blocks.
  virtual bool PollEvent(THostEvent& event) = 0;
  // Blocks until an event is waiting, Wake is called, or `milliseconds` of
  // real time pass (INFINITE: no limit). The window system calls it only
  // when it has nothing to do; on the virtual clock it moves the clock to
  // its next timer instead, so the headless host blocks only until another
  // thread calls Wake or Inject.
  virtual void WaitEvent(std::uint32_t milliseconds) = 0;
  // Ends a WaitEvent of the main thread; may be called from any thread.
  virtual void Wake() = 0;

  // A message box with buttons; the index of the button chosen, or
  // `cancelButton` when it is closed. The headless host answers from its
  // queue of answers, else with `defaultButton`.
  virtual int MessageBox(std::string_view title, std::string_view text, const std::vector<std::string>& buttons,
                         int defaultButton, int cancelButton) = 0;
  // Asked before the framework shows its own message box form: the index
  // of a button when the host answers the box itself, nullopt to show the
  // form.
  virtual std::optional<int> ScriptedMessageBox(std::string_view /*title*/, std::string_view /*text*/,
                                                const std::vector<std::string>& /*buttons*/, int /*defaultButton*/,
                                                int /*cancelButton*/) {
    return std::nullopt;
  }

  // Audio. Sound plays by pulling: an open, running output device calls its
  // pull callback for the bytes it is about to play, and a capture device
  // calls its push callback with what it recorded. SDL2 calls them on its
  // own audio thread; the headless host calls them on the thread that
  // makes its devices catch up with the clock (UpdateAudio). So a callback
  // guards what it shares with its own lock, and never calls the host's
  // audio functions. Once PauseAudio(device, true) or CloseAudio returns,
  // the device's callback is not running and does not run again until it
  // is resumed (or ever, once closed).

  // The names of the output devices, the default first.
  virtual std::vector<std::string> AudioOutputs() = 0;
  // Opens an output device by name ("" the default) for the `wanted`
  // format; `obtained` is the format the device plays and the callback
  // fills, which may differ from the wanted one. The device starts paused.
  // 0 when it cannot be opened (no such device, a format that is not
  // Valid, the machine refuses).
  virtual THostAudioDevice OpenAudioOutput(std::string_view device, const THostAudioFormat& wanted,
                                           THostAudioFormat& obtained, THostAudioPull pull) = 0;
  // The names of the capture devices, the default first.
  virtual std::vector<std::string> AudioCaptures() = 0;
  // Opens a capture device by name ("" the default) recording in exactly
  // `format`; starts paused. 0 when it cannot be opened or refuses the format.
  virtual THostAudioDevice OpenAudioCapture(std::string_view device, const THostAudioFormat& format,
                                            THostAudioPush push) = 0;
  // Stops or resumes the device's callbacks; unknown devices are ignored.
  virtual void PauseAudio(THostAudioDevice device, bool paused) = 0;
  virtual void CloseAudio(THostAudioDevice device) = 0;
  // The headless devices pull and record what the clock has covered since
  // they last did; SDL2's run on their own and need nothing.
  virtual void UpdateAudio() = 0;

  // Input devices, polled as a game's input layer polls them, not evented;
  // main thread only.
  //
  // The mouse's motion since the last call (the first call: since the host
  // started) and its buttons now.
  virtual THostMouseMotion MouseMotion() = 0;
  // Holds the mouse for a game that takes it whole: the cursor hidden and
  // kept in the focused window, and the motion the mouse's own, going on
  // past where the screen ends. False lets it go. False when the machine
  // cannot hold the mouse; the motion then stops at the screen's edge.
  virtual bool HoldMouse(bool hold) = 0;
  // The attached joysticks, in the order they were attached. The first
  // call starts the machine's joystick support, so a program that never
  // asks pays nothing for it.
  virtual std::vector<THostJoystickInfo> Joysticks() = 0;
  // The joystick's state now; false (and `state` untouched) once it is
  // detached, or for an instance that never was.
  virtual bool JoystickState(const TGUID& instance, THostJoystickState& state) = 0;

  // Force feedback of a stick whose info says ForceFeedback, by its
  // instance; main thread only. A stick's effects go when it is detached.
  // Uploads a new effect (`haptic` 0) or changes one, which goes on playing
  // with its new description; 0 when the stick cannot take it (detached, no
  // force feedback, no room, an unknown `haptic`).
  virtual THostHaptic UploadHaptic(const TGUID& instance, THostHaptic haptic, const THostHapticEffect& effect) = 0;
  // Plays it from its start, `iterations` times in a row (kHostHapticInfinite:
  // until stopped); false for an unknown effect.
  virtual bool StartHaptic(const TGUID& instance, THostHaptic haptic, std::uint32_t iterations) = 0;
  virtual void StopHaptic(const TGUID& instance, THostHaptic haptic) = 0;
  // Started and not yet over, and the stick not paused.
  virtual bool HapticPlaying(const TGUID& instance, THostHaptic haptic) = 0;
  // Stops it and frees it on the stick.
  virtual void FreeHaptic(const TGUID& instance, THostHaptic haptic) = 0;
  // The stick's strength for all its effects (0 to 10000) and its centring
  // spring; false where the stick cannot.
  virtual bool SetHapticGain(const TGUID& instance, std::uint32_t gain) = 0;
  virtual bool SetHapticAutocenter(const TGUID& instance, bool on) = 0;
  // Paused, the stick plays nothing; at the end of the pause its effects go
  // on where they were.
  virtual bool PauseHaptics(const TGUID& instance, bool paused) = 0;
};

// The instance GUID of the device of `product` that is `index`th among the
// equal devices attached (0 for the first): a fixed mix of the two, so a
// device detached and attached again, or a program run again with the same
// devices, gets the same GUIDs.
TGUID JoystickInstanceGuid(const TGUID& product, int index);
// The lowest index among equal devices that none of `attached` holds for
// `product`: the index a device of it attached now gets.
int FreeJoystickIndex(const std::vector<THostJoystickInfo>& attached, const TGUID& product);

// The host of this process, made on first use as the setting says; one that
// cannot start ends the program (exit code 1, the reason on standard error).
THost& Host();
// Replaces the host before anything used it, or between tests once every
// window is gone: "headless" or "sdl2".
void UseHost(std::string_view name);
// Counts the hosts made so far, so that the window system notices a new one
// and forgets what it knew of the old one.
std::uint64_t HostGeneration() noexcept;
