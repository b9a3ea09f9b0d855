/*
 * Keeps windows, joysticks and their effects as plain records that callers fill through injecting
 * calls and read back through the host's own interface. A picture goes into its window's record
 * either at once or, when presented to be kept, on the next read or change, so two maps must stay
 * in step. Events and the wake flag are the state FLock guards, with FChanged signalling changes
 * to them. Force feedback runs no timer: whether an effect plays is worked out from its start time
 * and the process clock at each question.
 */
#include "platform/host/headless/HeadlessHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/win32/Clock.h"
#include "platform/win32/Synch.h"

namespace {

// The picture's rows into the state, at its Width and Height.
void CopyPicture(THeadlessHost::TWindowState& state, const std::uint32_t* pixels, std::int32_t pitch) {
  // The pitch counts bytes, not pixels, so the row address is worked out on a byte pointer. With
  // Width 3 and pitch 16, each row copies 12 bytes and skips 4, and the stored rows end up packed
  // without gaps. The signed offset also allows a negative pitch, with `pixels` at the top row.
  const auto width = std::size_t(state.Width);
  state.Pixels.resize(width * std::size_t(state.Height));
  for (std::int32_t y = 0; y < state.Height; ++y) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(pixels) + std::ptrdiff_t(y) * pitch;
    std::memcpy(state.Pixels.data() + std::size_t(y) * width, row, width * 4);
  }
}

}  // namespace

THostWindow THeadlessHost::CreateWindow(const THostWindowInfo& info) {
  // Handles count up from 1 and are not reused when a window goes, so an old handle finds nothing
  // rather than a newer window. Zero stays free to mean no window, as in FActivated.
  THostWindow window = FNext++;
  FWindows[window].Info = info;
  return window;
}

void THeadlessHost::DestroyWindow(THostWindow window) {
  // The kept entry has to go along with the window: CopyKept looks the window up with at(), which
  // throws if a kept picture outlives its record.
  FKept.erase(window);
  FWindows.erase(window);
}

void THeadlessHost::UpdateWindow(THostWindow window, const THostWindowInfo& info) {
  auto it = FWindows.find(window);
  if (it == FWindows.end()) return;
  it->second.Info = info;
  ++it->second.Updates;
}

TSize THeadlessHost::ScreenSize() {
  // The map is ordered by handle, so with several full-screen windows the oldest one decides the
  // size.
  for (const auto& [window, state] : FWindows) {
    if (state.FullScreen) return *state.FullScreen;
  }
  return FScreen;
}

bool THeadlessHost::SetFullScreen(THostWindow window, const TSize* mode) {
  auto it = FWindows.find(window);
  if (it == FWindows.end()) return false;
  if (!mode) {
    it->second.FullScreen.reset();
    return true;
  }
  // A mode must equal one of FModes exactly. A refused mode leaves the window as it was, including
  // a mode set earlier.
  if (std::find(FModes.begin(), FModes.end(), *mode) == FModes.end()) return false;
  it->second.FullScreen = *mode;
  return true;
}

void THeadlessHost::ActivateWindow(THostWindow window) {
  if (FWindows.count(window)) FActivated = window;
}

void THeadlessHost::Present(THostWindow window, const std::uint32_t* pixels, std::int32_t width,
                            std::int32_t height, std::int32_t pitch) {
  // A kept picture still waiting is older than this one. Left in the map, it would overwrite the
  // new pixels at the next CopyKept.
  FKept.erase(window);
  auto it = FWindows.find(window);
  if (it == FWindows.end() || width < 0 || height < 0) return;
  TWindowState& state = it->second;
  state.Width = width;
  state.Height = height;
  CopyPicture(state, pixels, pitch);
  ++state.Presents;
}

void THeadlessHost::PresentKept(THostWindow window, const std::uint32_t* pixels, std::int32_t width,
                                std::int32_t height, std::int32_t pitch) {
  auto it = FWindows.find(window);
  if (it == FWindows.end() || width < 0 || height < 0) return;
  // The size is recorded now and the pixels later: CopyPicture reads Width and Height from the
  // state when CopyKept runs.
  it->second.Width = width;
  it->second.Height = height;
  ++it->second.Presents;
  // Only the pointer is stored, so the caller's pixels must stay valid until they are copied,
  // replaced by another present or dropped with the window. A second kept picture replaces the
  // first, which is then never copied, though both count in Presents.
  FKept[window] = {pixels, pitch};
}

void THeadlessHost::CopyKept(THostWindow window) const {
  auto kept = FKept.find(window);
  if (kept == FKept.end()) return;
  CopyPicture(FWindows.at(window), kept->second.Pixels, kept->second.Pitch);
  // Erasing makes the copy happen once; later calls return early and no longer touch the caller's
  // pixels.
  FKept.erase(kept);
}

bool THeadlessHost::PollEvent(THostEvent& event) {
  // The audio update can run device callbacks, so it comes before the lock is taken. FLock is not
  // recursive, and a callback that calls Inject or Wake would otherwise deadlock.
  FAudio.Update();
  std::lock_guard lock(FLock);
  if (FEvents.empty()) return false;
  event = FEvents.front();
  FEvents.pop_front();
  return true;
}

void THeadlessHost::WaitEvent(std::uint32_t milliseconds) {
  ++FWaits;
  std::unique_lock lock(FLock);
  auto ready = [this] { return FWoken || !FEvents.empty(); };
  if (!ready() && milliseconds != INFINITE) {
    // A wait with a limit runs out as the process clock says.
    if (ClockIsVirtual()) {
      // Nothing sleeps here: the virtual clock jumps to the deadline. At 1000 with a limit of 30,
      // it moves to 1030 and the wait is over.
      qk_detail::AdvanceClockTo(ClockMilliseconds() + milliseconds);
    } else {
      FChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
    }
  } else {
    // Reached without a limit or when something is already waiting; in the latter case the
    // predicate holds and the wait returns at once.
    FChanged.wait(lock, ready);
  }
  // One wait uses up the wake, however many Wake calls came before it. Events stay queued for
  // PollEvent, so the next wait returns at once until they are taken.
  FWoken = false;
  lock.unlock();
  FAudio.Update();
}

void THeadlessHost::Wake() {
  {
    std::lock_guard lock(FLock);
    // Set under the lock so that a waiter cannot miss it between testing the predicate and going
    // to sleep.
    FWoken = true;
  }
  FChanged.notify_all();
}

void THeadlessHost::Inject(const THostEvent& event) {
  {
    std::lock_guard lock(FLock);
    FEvents.push_back(event);
  }
  FChanged.notify_all();
}

int THeadlessHost::MessageBox(std::string_view title, std::string_view text, const std::vector<std::string>& buttons,
                              int defaultButton, int cancelButton) {
  // Nobody sees a headless box, so its text goes to standard error: errors never vanish.
  std::string line = std::string(title) + ": " + std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  FBoxes.push_back({std::string(title), std::string(text), buttons, defaultButton, cancelButton});
  if (FAnswers.empty()) return defaultButton;
  int answer = FAnswers.front();
  FAnswers.pop_front();
  return answer;
}

std::optional<int> THeadlessHost::ScriptedMessageBox(std::string_view title, std::string_view text,
                                                     const std::vector<std::string>& buttons, int defaultButton,
                                                     int cancelButton) {
  if (FShowMessageBoxes) return std::nullopt;
  // Only this path records the box and uses up a queued answer; the empty result above does
  // neither.
  return MessageBox(title, text, buttons, defaultButton, cancelButton);
}

const THeadlessHost::TWindowState* THeadlessHost::Window(THostWindow window) const {
  // Brings a kept picture in first, so the caller sees current pixels. The returned pointer stays
  // valid until the window is destroyed, as map nodes do not move.
  CopyKept(window);
  auto it = FWindows.find(window);
  return it == FWindows.end() ? nullptr : &it->second;
}

std::vector<THostWindow> THeadlessHost::Windows() const {
  std::vector<THostWindow> result;
  for (const auto& [window, state] : FWindows) result.push_back(window);
  return result;
}

THostMouseMotion THeadlessHost::MouseMotion() {
  THostMouseMotion motion{FMouseX, FMouseY, FMouseButtons, FMouseZ};
  // Motion is relative and starts again from zero after each look, while the buttons are a state
  // and stay set. Moves of (3, 0) and (2, -1) read as (5, -1) once, then as (0, 0).
  FMouseX = FMouseY = FMouseZ = 0;
  return motion;
}

void THeadlessHost::MoveMouse(std::int32_t dx, std::int32_t dy) {
  FMouseX += dx;
  FMouseY += dy;
}

std::vector<THostJoystickInfo> THeadlessHost::Joysticks() {
  std::vector<THostJoystickInfo> infos;
  for (const TJoystick& joystick : FJoysticks) infos.push_back(joystick.Info);
  return infos;
}

THeadlessHost::TJoystick* THeadlessHost::FindJoystick(const TGUID& instance) {
  auto it = std::find_if(FJoysticks.begin(), FJoysticks.end(),
                         [&](const TJoystick& joystick) { return joystick.Info.Instance == instance; });
  // Points into the vector, so attaching or detaching any joystick can make it invalid; look it up
  // again rather than store it.
  return it == FJoysticks.end() ? nullptr : &*it;
}

bool THeadlessHost::JoystickState(const TGUID& instance, THostJoystickState& state) {
  const TJoystick* joystick = FindJoystick(instance);
  if (!joystick) return false;
  state = joystick->State;
  return true;
}

TGUID THeadlessHost::AttachJoystick(THostJoystickInfo device) {
  // SetJoystickState uses these counts as its loop bounds, so they are limited before the device
  // is stored.
  device.Povs = std::clamp(device.Povs, 0, kHostPovs);
  device.Buttons = std::clamp(device.Buttons, 0, kHostButtons);
  device.Instance = JoystickInstanceGuid(device.Product, FreeJoystickIndex(Joysticks(), device.Product));
  FJoysticks.push_back({device, {}, {}});
  return device.Instance;
}

bool THeadlessHost::DetachJoystick(const TGUID& instance) {
  const TJoystick* joystick = FindJoystick(instance);
  if (!joystick) return false;
  // The pointer's distance from the start of the vector is the index to erase. The stick's effects
  // and settings go with it.
  FJoysticks.erase(FJoysticks.begin() + (joystick - FJoysticks.data()));
  return true;
}

bool THeadlessHost::SetJoystickState(const TGUID& instance, const THostJoystickState& state) {
  TJoystick* joystick = FindJoystick(instance);
  if (!joystick) return false;
  const THostJoystickInfo& info = joystick->Info;
  THostJoystickState& kept = joystick->State;
  // Starts from rest, so whatever the checks below pass over reads as neutral and not as its
  // previous value. An axis value of 40000 becomes 32767, but a hat value of 36000 is dropped, not
  // clamped.
  kept = {};
  for (int axis = 0; axis < kHostAxes; ++axis) {
    if (info.HasAxis(THostAxis(axis))) kept.Axes[axis] = std::clamp(state.Axes[axis], -32768, 32767);
  }
  for (int pov = 0; pov < info.Povs; ++pov) {
    if (state.Povs[pov] >= 0 && state.Povs[pov] < 36000) kept.Povs[pov] = state.Povs[pov];
  }
  for (int button = 0; button < info.Buttons; ++button) kept.Buttons[button] = state.Buttons[button];
  return true;
}

// ---------------------------------------------------------------------------
// Force feedback.

THeadlessHost::THaptics* THeadlessHost::FindHaptics(const TGUID& instance) {
  TJoystick* joystick = FindJoystick(instance);
  return joystick && joystick->Info.ForceFeedback ? &joystick->Haptics : nullptr;
}

THeadlessHost::THaptic* THeadlessHost::FindHaptic(const TGUID& instance, THostHaptic haptic) {
  THaptics* haptics = FindHaptics(instance);
  if (!haptics) return nullptr;
  auto it = haptics->Effects.find(haptic);
  return it == haptics->Effects.end() ? nullptr : &it->second;
}

// Started, not paused, and within its delay and its iterations of its
// duration on the clock.
bool THeadlessHost::Playing(const THaptics& haptics, const THaptic& effect) const {
  if (!effect.Started || haptics.PausedAt) return false;
  const std::uint32_t duration = effect.Effect.Duration;
  // The infinite marker must be caught before the sum, which would take it for an ordinary number.
  if (duration == kHostHapticInfinite || effect.Iterations == kHostHapticInfinite) return true;
  // The product is widened to 64 bits because two 32-bit factors can overflow. Started at 1000
  // with delay 50, duration 200 and 3 iterations, the effect ends at 1650: it plays at 1649 and no
  // longer at 1650. The delay counts once, not per iteration.
  const std::uint64_t end = effect.StartedAt + effect.Effect.Delay + std::uint64_t(duration) * effect.Iterations;
  return ClockMilliseconds() < end;
}

THostHaptic THeadlessHost::UploadHaptic(const TGUID& instance, THostHaptic haptic, const THostHapticEffect& effect) {
  THaptics* haptics = FindHaptics(instance);
  // Zero asks for a new effect; any other handle must already exist on this stick, or the map
  // lookup below would create it.
  if (!haptics || (haptic && !haptics->Effects.count(haptic))) return 0;
  if (!haptic) haptic = FNextHaptic++;
  THaptic& kept = haptics->Effects[haptic];
  // Only the description is replaced. An effect already started keeps its start time and
  // iterations, so a new duration counts from the original start.
  kept.Effect = effect;
  ++kept.Uploads;
  return haptic;
}

bool THeadlessHost::StartHaptic(const TGUID& instance, THostHaptic haptic, std::uint32_t iterations) {
  THaptic* effect = FindHaptic(instance, haptic);
  if (!effect) return false;
  // Started during a pause, it starts where the pause ends.
  const std::optional<std::uint64_t> paused = FindHaptics(instance)->PausedAt;
  effect->Started = true;
  effect->StartedAt = paused ? *paused : ClockMilliseconds();
  effect->Iterations = iterations;
  return true;
}

void THeadlessHost::StopHaptic(const TGUID& instance, THostHaptic haptic) {
  if (THaptic* effect = FindHaptic(instance, haptic)) effect->Started = false;
}

bool THeadlessHost::HapticPlaying(const TGUID& instance, THostHaptic haptic) {
  const THaptic* effect = FindHaptic(instance, haptic);
  return effect && Playing(*FindHaptics(instance), *effect);
}

void THeadlessHost::FreeHaptic(const TGUID& instance, THostHaptic haptic) {
  if (THaptics* haptics = FindHaptics(instance)) haptics->Effects.erase(haptic);
}

bool THeadlessHost::SetHapticGain(const TGUID& instance, std::uint32_t gain) {
  THaptics* haptics = FindHaptics(instance);
  // Too high a gain is refused, not clamped, and the old one stays.
  if (!haptics || gain > 10000) return false;
  haptics->Gain = gain;
  return true;
}

bool THeadlessHost::SetHapticAutocenter(const TGUID& instance, bool on) {
  THaptics* haptics = FindHaptics(instance);
  if (!haptics) return false;
  haptics->Autocenter = on;
  return true;
}

// The time a pause held moves the starts of the effects on by as much.
bool THeadlessHost::PauseHaptics(const TGUID& instance, bool paused) {
  THaptics* haptics = FindHaptics(instance);
  if (!haptics) return false;
  const std::uint64_t now = ClockMilliseconds();
  // Pausing again keeps the first time; overwriting it would lose the part of the pause already
  // past.
  if (paused && !haptics->PausedAt) haptics->PausedAt = now;
  if (!paused && haptics->PausedAt) {
    // Paused at 5000 and resumed at 6000, an effect started at 4800 moves to 5800 and so has still
    // played 200. One started during the pause was given 5000 and now begins at 6000.
    for (auto& [handle, effect] : haptics->Effects) effect.StartedAt += now - *haptics->PausedAt;
    haptics->PausedAt.reset();
  }
  return true;
}

const THeadlessHost::THaptics* THeadlessHost::Haptics(const TGUID& instance) { return FindHaptics(instance); }

std::vector<THostHapticEffect> THeadlessHost::PlayingHaptics(const TGUID& instance) {
  std::vector<THostHapticEffect> playing;
  const THaptics* haptics = FindHaptics(instance);
  if (!haptics) return playing;
  // Handles only rise, so the map's order is the order of first upload; uploading again does not
  // move an effect.
  for (const auto& [handle, effect] : haptics->Effects) {
    if (Playing(*haptics, effect)) playing.push_back(effect.Effect);
  }
  return playing;
}
