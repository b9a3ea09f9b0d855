#pragma once
// The headless host: no display. Programs run on it where there is none, and
// tests, which need it deterministic. Windows are records; what the window
// system presented last can be read back; input, activation and user actions
// are injected; message boxes are written to standard error and answer from
// a queue.
//
// The mouse's motion and the joysticks are injected too: a test moves the
// mouse, attaches and detaches joysticks and sets what they read, and the
// host reports exactly that when polled. A force-feedback stick keeps every
// effect uploaded to it and plays it on the process clock: started, an
// effect plays for its delay and its duration times its iterations, and a
// pause holds that clock still; tests read what a stick plays.
//
// Inject, Wake and the audio functions may be called from any thread;
// everything else belongs to the main thread. WaitEvent returns at once when an event is waiting or a
// Wake came since the last wait; otherwise it blocks until one comes, except
// that a time limit runs out as every wait on the process clock does (on the
// virtual clock the clock moves to the deadline at once).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessAudio.h"

class THeadlessHost : public THost {
public:
  struct TWindowState {
    THostWindowInfo Info;
    std::int32_t Width = 0, Height = 0;
    // The last picture presented, top row first, Width pixels a row; one
    // presented to be kept is copied here when Window() is next asked for
    // it or before its pixels change.
    std::vector<std::uint32_t> Pixels;
    int Presents = 0;
    int Updates = 0;  // UpdateWindow calls
    std::optional<TSize> FullScreen;  // the mode it covers the screen at
  };

  std::string_view Name() const noexcept override { return "headless"; }
  // The screen's size, or the full-screen window's mode while there is one.
  TSize ScreenSize() override;
  std::vector<TSize> DisplayModes() override { return FModes; }
  bool SetFullScreen(THostWindow window, const TSize* mode) override;
  THostWindow CreateWindow(const THostWindowInfo& info) override;
  void DestroyWindow(THostWindow window) override;
  void UpdateWindow(THostWindow window, const THostWindowInfo& info) override;
  void ActivateWindow(THostWindow window) override;
  void Present(THostWindow window, const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
               std::int32_t pitch) override;
  void PresentKept(THostWindow window, const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                   std::int32_t pitch) override;
  void PictureChanging(THostWindow window) override { CopyKept(window); }
  bool PollEvent(THostEvent& event) override;
  void WaitEvent(std::uint32_t milliseconds) override;
  void Wake() override;
  // Writes "title: text" to standard error and answers with the next
  // answer a test gave, or the default button.
  int MessageBox(std::string_view title, std::string_view text, const std::vector<std::string>& buttons,
                 int defaultButton, int cancelButton) override;
  // The framework's boxes are answered as MessageBox answers, unless a test
  // asked to see them: then the framework shows its form.
  std::optional<int> ScriptedMessageBox(std::string_view title, std::string_view text,
                                        const std::vector<std::string>& buttons, int defaultButton,
                                        int cancelButton) override;
  // Audio on the process clock (HeadlessAudio.h); PollEvent and WaitEvent
  // make the devices catch up too, so a program's message loop plays.
  std::vector<std::string> AudioOutputs() override { return FAudio.Outputs(); }
  THostAudioDevice OpenAudioOutput(std::string_view device, const THostAudioFormat& wanted,
                                   THostAudioFormat& obtained, THostAudioPull pull) override {
    return FAudio.OpenOutput(device, wanted, obtained, std::move(pull));
  }
  std::vector<std::string> AudioCaptures() override { return FAudio.Captures(); }
  THostAudioDevice OpenAudioCapture(std::string_view device, const THostAudioFormat& format,
                                    THostAudioPush push) override {
    return FAudio.OpenCapture(device, format, std::move(push));
  }
  void PauseAudio(THostAudioDevice device, bool paused) override { FAudio.Pause(device, paused); }
  void CloseAudio(THostAudioDevice device) override { FAudio.Close(device); }
  void UpdateAudio() override { FAudio.Update(); }
  // The motion injected since the last call, and the buttons set.
  THostMouseMotion MouseMotion() override;
  bool HoldMouse(bool hold) override {
    FMouseHeld = hold;
    return true;
  }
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

  // For tests.
  // The mouse moves by (dx, dy) counts; the buttons are THostMouseMotion's.
  void MoveMouse(std::int32_t dx, std::int32_t dy);
  // The wheel turns by `delta` (120 a notch); the window system is not told.
  void SpinWheel(std::int32_t delta) noexcept { FMouseZ += delta; }
  void SetMouseButtons(std::uint32_t buttons) noexcept { FMouseButtons = buttons; }
  bool MouseHeld() const noexcept { return FMouseHeld; }
  // Attaches a joystick as `device` describes it (its Instance is not
  // read): counts past what a host presents are cut to it, it gets the
  // instance GUID an equal device attached now gets, and it reads at rest.
  TGUID AttachJoystick(THostJoystickInfo device);
  // False for an instance that is not attached.
  bool DetachJoystick(const TGUID& instance);
  // What the joystick reads from now on: axes clamped to their range, hat
  // values outside 0..35999 centred, and what the device lacks at rest.
  // False for an instance that is not attached.
  bool SetJoystickState(const TGUID& instance, const THostJoystickState& state);
  void SetScreenSize(TSize size) { FScreen = size; }
  void SetDisplayModes(std::vector<TSize> modes) { FModes = std::move(modes); }
  void Inject(const THostEvent& event);
  // The native window, nil once destroyed (or never made).
  const TWindowState* Window(THostWindow window) const;
  std::vector<THostWindow> Windows() const;  // the live ones, oldest first
  THostWindow Activated() const noexcept { return FActivated; }  // the last ActivateWindow
  int Waits() const noexcept { return FWaits; }                   // WaitEvent calls begun so far (any thread may ask)
  void AnswerMessageBox(int button) { FAnswers.push_back(button); }
  struct TShownBox {
    std::string Title, Text;
    std::vector<std::string> Buttons;
    int DefaultButton = 0, CancelButton = 0;
  };
  const std::vector<TShownBox>& MessageBoxes() const noexcept { return FBoxes; }
  // Whether the framework's message boxes are shown as its forms (off).
  void SetShowMessageBoxes(bool value) noexcept { FShowMessageBoxes = value; }
  // The audio devices, their sources and what they played.
  THeadlessAudio& Audio() noexcept { return FAudio; }
  // A force-feedback stick's effects and settings.
  struct THaptic {
    THostHapticEffect Effect;
    int Uploads = 0;  // the UploadHaptic calls that made or changed it
    bool Started = false;
    std::uint64_t StartedAt = 0;  // on the process clock, moved on by pauses
    std::uint32_t Iterations = 0;
  };
  struct THaptics {
    std::map<THostHaptic, THaptic> Effects;  // in upload order
    std::uint32_t Gain = 10000;
    bool Autocenter = true;
    std::optional<std::uint64_t> PausedAt;  // while paused
  };
  // Nil for a stick that is not attached or has no force feedback.
  const THaptics* Haptics(const TGUID& instance);
  // What the stick plays now, in upload order.
  std::vector<THostHapticEffect> PlayingHaptics(const TGUID& instance);

private:
  // Pixels given to PresentKept and not yet copied into the window's state.
  struct TKept {
    const std::uint32_t* Pixels;
    std::int32_t Pitch;
  };
  void CopyKept(THostWindow window) const;
  struct TJoystick {
    THostJoystickInfo Info;
    THostJoystickState State;
    THaptics Haptics;
  };
  TJoystick* FindJoystick(const TGUID& instance);
  // The stick's effects, nil where it has no force feedback.
  THaptics* FindHaptics(const TGUID& instance);
  THaptic* FindHaptic(const TGUID& instance, THostHaptic haptic);
  bool Playing(const THaptics& haptics, const THaptic& effect) const;

  TSize FScreen{1024, 768};
  std::vector<TSize> FModes{{1024, 768}, {800, 600}, {640, 480}};
  mutable std::map<THostWindow, TWindowState> FWindows;
  mutable std::map<THostWindow, TKept> FKept;
  THostWindow FNext = 1;
  THostWindow FActivated = 0;
  std::atomic<int> FWaits = 0;
  std::deque<int> FAnswers;
  std::vector<TShownBox> FBoxes;
  bool FShowMessageBoxes = false;
  THeadlessAudio FAudio;
  std::int32_t FMouseX = 0, FMouseY = 0, FMouseZ = 0;  // moved since the last look
  std::uint32_t FMouseButtons = 0;
  bool FMouseHeld = false;
  std::vector<TJoystick> FJoysticks;      // attach order
  THostHaptic FNextHaptic = 1;
  // Shared with other threads.
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<THostEvent> FEvents;
  bool FWoken = false;
};

// The headless host of this process (switching to it if another is in use).
THeadlessHost& HeadlessHost();
