/*
 * Simulates audio devices by arithmetic on the clock: nothing plays or records until a call makes
 * a device catch up. Opening looks up a device by name, copies the current settings into an entry
 * of FOpen and returns its id; the entry starts paused, so Pause(id, false) must come before
 * frames flow. CatchUp then turns elapsed milliseconds into frames and passes them to Play or
 * Capture, which run the caller's callback. The entry points take FLock, and the private helpers
 * take no lock themselves but rely on it being held.
 */
#include "platform/host/headless/HeadlessAudio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/win32/Clock.h"

namespace {

// The capture formats the default device takes: the classic rates, 8 and
// 16 bits, mono and stereo.
std::vector<THostAudioFormat> ClassicFormats() {
  std::vector<THostAudioFormat> formats;
  for (std::uint32_t rate : {8000u, 11025u, 22050u, 44100u}) {
    for (std::uint16_t bits : {std::uint16_t(8), std::uint16_t(16)}) {
      for (std::uint16_t channels : {std::uint16_t(1), std::uint16_t(2)}) formats.push_back({rate, bits, channels});
    }
  }
  return formats;
}

bool Accepts(const THeadlessAudioDevice& device, const THostAudioFormat& format) {
  return device.Formats.empty() || std::find(device.Formats.begin(), device.Formats.end(), format) !=
                                       device.Formats.end();
}

}  // namespace

// The empty format list lets the output take any valid format, so by default OpenOutput obtains
// just what was wanted. The capture device is limited to its list and refuses, for example, 48000
// Hz.
THeadlessAudio::THeadlessAudio()
    : FOutputs{{"Headless output", {}}}, FCaptures{{"Headless capture", ClassicFormats()}} {}

std::vector<std::string> THeadlessAudio::Outputs() const {
  std::lock_guard lock(FLock);
  std::vector<std::string> names;
  for (const auto& device : FOutputs) names.push_back(device.Name);
  return names;
}

std::vector<std::string> THeadlessAudio::Captures() const {
  std::lock_guard lock(FLock);
  std::vector<std::string> names;
  for (const auto& device : FCaptures) names.push_back(device.Name);
  return names;
}

// "" is the default: the first device.
const THeadlessAudioDevice* THeadlessAudio::FindDevice(const std::vector<THeadlessAudioDevice>& devices,
                                                       std::string_view name) {
  // The result points into the vector, so it holds only under FLock and until the list is
  // replaced.
  if (name.empty()) return devices.empty() ? nullptr : &devices.front();
  for (const auto& device : devices) {
    if (device.Name == name) return &device;
  }
  return nullptr;
}

THostAudioDevice THeadlessAudio::OpenOutput(std::string_view name, const THostAudioFormat& wanted,
                                            THostAudioFormat& obtained, THostAudioPull pull) {
  std::lock_guard lock(FLock);
  const THeadlessAudioDevice* device = FindDevice(FOutputs, name);
  // 0 means failure and can't be confused with a device, since ids count up from 1. obtained is
  // left untouched then.
  if (!device || !wanted.Valid() || !pull) return 0;
  TOpenDevice open;
  // front() has an element to return here, because Accepts fails only on a list that isn't empty.
  open.Format = Accepts(*device, wanted) ? wanted : device->Formats.front();
  open.Pull = std::move(pull);
  open.Recording = FRecording;
  open.Period = FPullPeriod;
  obtained = open.Format;
  return Add(std::move(open));
}

THostAudioDevice THeadlessAudio::OpenCapture(std::string_view name, const THostAudioFormat& format,
                                             THostAudioPush push) {
  std::lock_guard lock(FLock);
  const THeadlessAudioDevice* device = FindDevice(FCaptures, name);
  if (!device || !format.Valid() || !Accepts(*device, format) || !push) return 0;
  TOpenDevice open;
  open.Capture = true;
  open.Format = format;
  open.Push = std::move(push);
  open.Tone = FTone;
  return Add(std::move(open));
}

THostAudioDevice THeadlessAudio::Add(TOpenDevice device) {
  THostAudioDevice id = FNext++;
  // The entry carries its own id because Play has only the entry and must name the device to the
  // tap.
  device.Id = id;
  FOpen.emplace(id, std::move(device));
  return id;
}

THeadlessAudio::TOpenDevice* THeadlessAudio::Find(THostAudioDevice device) {
  auto it = FOpen.find(device);
  return it == FOpen.end() ? nullptr : &it->second;
}

const THeadlessAudio::TOpenDevice* THeadlessAudio::Find(THostAudioDevice device) const {
  auto it = FOpen.find(device);
  return it == FOpen.end() ? nullptr : &it->second;
}

// Hands over the frames due since the device last started running. The due
// count comes from that start, never from the last step, so rounding never
// accumulates.
void THeadlessAudio::CatchUp(TOpenDevice& device) {
  // Time spent in either state yields no frames later either, as Run moves StartMs forward when
  // the state changes.
  if (device.Paused || device.Stalled) return;
  std::uint64_t now = ClockMilliseconds();
  if (now < device.StartMs) {  // a test set the virtual clock back: count from there
    device.StartMs = now;
    device.StartFrames = device.Frames;
    return;
  }
  std::uint64_t elapsed = now - device.StartMs;
  // At 11025 Hz, 40 steps of 1 ms end at 40 * 11025 / 1000 = 441 frames; rounding each step to 11
  // would give only 440.
  std::uint64_t due = device.StartFrames + elapsed * device.Format.SampleRate / 1000;
  // A clock set back to a moment still after StartMs puts due below Frames. Nothing is handed over
  // then, and Frames holds until the clock passes its old point.
  std::uint64_t frames = due > device.Frames ? due - device.Frames : 0;
  device.Frames = std::max(due, device.Frames);
  if (device.Capture) {
    if (frames) Capture(device, frames);
  } else if (device.Period == 0) {
    if (frames) Play(device, frames);
  } else {
    // The next period goes to the device once the clock has reached its start.
    while (device.Pulled <= device.Frames) {
      // With a period of 1024, the first catch-up of a running device pulls 1024 frames even at
      // Frames 0, and the next pull waits until Frames reaches 1024. Pulled therefore runs ahead
      // of Frames by up to one period.
      Play(device, device.Period);
      device.Pulled += device.Period;
    }
  }
}

void THeadlessAudio::Play(TOpenDevice& device, std::uint64_t frames) {
  std::size_t bytes = std::size_t(frames) * device.Format.FrameBytes();
  std::size_t at = device.Played.size();
  std::vector<std::uint8_t> scratch;
  std::uint8_t* data;
  if (device.Recording) {
    device.Played.resize(at + bytes);
    // The address is taken after the resize, which may move the buffer.
    data = device.Played.data() + at;
  } else {
    scratch.resize(bytes);
    data = scratch.data();
  }
  device.Pull(data, bytes);
  // The tap comes after the pull, so that it sees the filled block.
  if (FTap) FTap(device.Id, device.Format, data, bytes);
}

void THeadlessAudio::Capture(TOpenDevice& device, std::uint64_t frames) {
  std::size_t frameBytes = device.Format.FrameBytes();
  std::vector<std::uint8_t> data;
  if (device.Queued) {
    std::size_t available = device.Queue.size() / frameBytes;
    // Only whole frames leave the queue: 10 bytes at 4 bytes a frame give 2 frames, and 2 bytes
    // wait for more. Frames has already advanced, so a shortfall is lost time and isn't made up by
    // bytes queued later.
    std::size_t bytes = std::size_t(std::min<std::uint64_t>(frames, available)) * frameBytes;
    data.assign(device.Queue.begin(), device.Queue.begin() + std::ptrdiff_t(bytes));
    device.Queue.erase(device.Queue.begin(), device.Queue.begin() + std::ptrdiff_t(bytes));
  } else if (device.Tone > 0) {
    data.resize(std::size_t(frames) * frameBytes);
    MakeTone(device, data.data(), frames);
  } else {
    data.resize(std::size_t(frames) * frameBytes);
    for (auto& byte : data) byte = GeneratedByte(device.Generated++);
  }
  // An empty or short queue can leave nothing to give; the callback isn't called with an empty
  // block.
  if (!data.empty()) device.Push(data.data(), data.size());
}

// Frame n of the tone is sin(2 pi f n / rate) at half the full scale:
// 8-bit samples are unsigned around 128, 16-bit ones signed.
void THeadlessAudio::MakeTone(TOpenDevice& device, std::uint8_t* data, std::uint64_t frames) {
  // A 441 Hz tone at 44100 Hz repeats every 100 frames.
  const double step = 2 * std::numbers::pi * device.Tone / device.Format.SampleRate;
  for (std::uint64_t i = 0; i < frames; ++i) {
    // Generated counts frames here, not bytes, and advances once for all channels. It lasts
    // between calls, so the wave continues without a jump at block edges.
    const double value = std::sin(step * double(device.Generated++));
    for (std::uint16_t c = 0; c < device.Format.Channels; ++c) {
      // The 8-bit peaks are 128 + 63 = 191 and 128 - 63 = 65.
      if (device.Format.Bits == 8) {
        *data++ = std::uint8_t(128 + std::lround(value * 63));
      } else {
        // The unsigned form lets the sample be split low byte first: -16383 becomes 0xC001, stored
        // as 01 C0.
        const auto sample = std::uint16_t(std::int16_t(std::lround(value * 16383)));
        *data++ = std::uint8_t(sample);
        *data++ = std::uint8_t(sample >> 8);
      }
    }
  }
}

// Catches up under the old state, then counts anew from now if it runs.
void THeadlessAudio::Run(TOpenDevice& device, bool paused, bool stalled) {
  // This must precede the new flags and StartMs, or the frames due so far would be lost or handed
  // over wrongly.
  CatchUp(device);
  device.Paused = paused;
  device.Stalled = stalled;
  device.StartMs = ClockMilliseconds();
  device.StartFrames = device.Frames;
}

void THeadlessAudio::Pause(THostAudioDevice device, bool paused) {
  std::lock_guard lock(FLock);
  // The stall flag is passed on unchanged: a device both paused and stalled runs only after both
  // are cleared.
  if (TOpenDevice* open = Find(device)) Run(*open, paused, open->Stalled);
}

void THeadlessAudio::SetStalled(THostAudioDevice device, bool stalled) {
  std::lock_guard lock(FLock);
  if (TOpenDevice* open = Find(device)) Run(*open, open->Paused, stalled);
}

void THeadlessAudio::Close(THostAudioDevice device) {
  std::lock_guard lock(FLock);
  auto it = FOpen.find(device);
  if (it == FOpen.end()) return;
  // The callback may run one last time here for the frames still due. Erasing the entry also drops
  // its recording, so Played must be read before closing.
  CatchUp(it->second);
  FOpen.erase(it);
}

void THeadlessAudio::Update() {
  std::lock_guard lock(FLock);
  for (auto& [id, device] : FOpen) CatchUp(device);
}

void THeadlessAudio::SetOutputs(std::vector<THeadlessAudioDevice> devices) {
  std::lock_guard lock(FLock);
  // Devices already open keep running, since their entries hold copies and no pointer into this
  // list.
  FOutputs = std::move(devices);
}

void THeadlessAudio::SetCaptures(std::vector<THeadlessAudioDevice> devices) {
  std::lock_guard lock(FLock);
  FCaptures = std::move(devices);
}

void THeadlessAudio::SetRecording(bool on) {
  std::lock_guard lock(FLock);
  FRecording = on;
}

void THeadlessAudio::SetCaptureTone(double hertz) {
  std::lock_guard lock(FLock);
  FTone = hertz;
}

void THeadlessAudio::SetOutputTap(THeadlessOutputTap tap) {
  std::lock_guard lock(FLock);
  FTap = std::move(tap);
}

void THeadlessAudio::SetPullPeriod(std::uint32_t frames) {
  std::lock_guard lock(FLock);
  // Each device keeps the period it was opened with, so its Pulled count never mixes the two ways
  // of pulling.
  FPullPeriod = frames;
}

std::vector<std::uint8_t> THeadlessAudio::Played(THostAudioDevice device) const {
  std::lock_guard lock(FLock);
  const TOpenDevice* open = Find(device);
  // This doesn't catch up first: the copy ends at the last Update or other call that did.
  return open ? open->Played : std::vector<std::uint8_t>{};
}

std::uint64_t THeadlessAudio::Frames(THostAudioDevice device) const {
  std::lock_guard lock(FLock);
  const TOpenDevice* open = Find(device);
  return open ? open->Frames : 0;
}

bool THeadlessAudio::IsOpen(THostAudioDevice device) const {
  std::lock_guard lock(FLock);
  return Find(device) != nullptr;
}

void THeadlessAudio::UseGenerator(THostAudioDevice device) {
  std::lock_guard lock(FLock);
  if (TOpenDevice* open = Find(device)) {
    // The time up to now is still recorded from the old source. Bytes left in the queue stay there
    // and come first if QueueCapture is called again.
    CatchUp(*open);
    open->Queued = false;
  }
}

void THeadlessAudio::QueueCapture(THostAudioDevice device, const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(FLock);
  if (TOpenDevice* open = Find(device)) {
    // Without this, the new bytes would be used up by time that passed before they were queued.
    CatchUp(*open);
    // Even an empty vector switches the source, after which the device records nothing until bytes
    // arrive.
    open->Queued = true;
    open->Queue.insert(open->Queue.end(), bytes.begin(), bytes.end());
  }
}
