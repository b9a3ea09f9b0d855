#pragma once
// The headless host's audio devices: no sound leaves the process. Devices
// run on the process clock, real or virtual, without threads: whenever the
// host is asked to catch up (UpdateAudio, PollEvent, WaitEvent, pausing or
// closing a device) each running device pulls, or records, the frames the
// clock has covered since it was last resumed, counted from that moment so
// that many small steps add up to exactly the frames of their sum. Output
// devices can be set to pull in whole periods instead, as a real device's
// callback does (SetPullPeriod).
//
// An output device can keep what it pulled, so tests read the output sample
// by sample. A capture device records from a source a test chooses: the
// generator (byte k of the stream is GeneratedByte(k)), a queue of injected
// bytes (what is not there does not arrive), and a stall switch under which
// nothing arrives and the time passes unrecorded.
//
// Every function may be called from any thread; callbacks run under the
// devices' lock, so a callback must not call back into these functions.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/Host.h"

struct THeadlessAudioDevice {
  std::string Name;
  // The formats it accepts; empty: every valid one. An output device asked
  // for another plays the first; a capture device refuses it.
  std::vector<THostAudioFormat> Formats;
};

class THeadlessAudio {
public:
  THeadlessAudio();

  std::vector<std::string> Outputs() const;
  std::vector<std::string> Captures() const;
  THostAudioDevice OpenOutput(std::string_view name, const THostAudioFormat& wanted, THostAudioFormat& obtained,
                              THostAudioPull pull);
  THostAudioDevice OpenCapture(std::string_view name, const THostAudioFormat& format, THostAudioPush push);
  void Pause(THostAudioDevice device, bool paused);
  void Close(THostAudioDevice device);
  void Update();

  // For tests.
  void SetOutputs(std::vector<THeadlessAudioDevice> devices);
  void SetCaptures(std::vector<THeadlessAudioDevice> devices);
  // Makes output devices opened from now on keep every byte they pull.
  void SetRecording(bool on);
  // Makes output devices opened from now on pull in periods of `frames`
  // frames, as a real device's callback does: each period whole, as soon as
  // the clock reaches its start. 0 (the default): what the clock covered.
  void SetPullPeriod(std::uint32_t frames);
  // What the output device pulled (while recording), empty for none.
  std::vector<std::uint8_t> Played(THostAudioDevice device) const;
  // The frames the clock covered while the device ran, since it was opened.
  std::uint64_t Frames(THostAudioDevice device) const;
  bool IsOpen(THostAudioDevice device) const;
  // Capture sources; the generator is the default.
  static std::uint8_t GeneratedByte(std::uint64_t k) noexcept { return std::uint8_t(k * 7 + 3); }
  void UseGenerator(THostAudioDevice device);
  void QueueCapture(THostAudioDevice device, const std::vector<std::uint8_t>& bytes);
  void SetStalled(THostAudioDevice device, bool stalled);

private:
  struct TOpenDevice {
    bool Capture = false;
    THostAudioFormat Format;
    THostAudioPull Pull;
    THostAudioPush Push;
    bool Paused = true;
    bool Stalled = false;
    std::uint64_t StartMs = 0;      // when it last started running
    std::uint64_t StartFrames = 0;  // Frames then
    std::uint64_t Frames = 0;
    bool Recording = false;
    std::vector<std::uint8_t> Played;
    std::uint32_t Period = 0;      // frames a pull; 0: what the clock covered
    std::uint64_t Pulled = 0;      // frames pulled, in periods
    bool Queued = false;              // the source is Queue, not the generator
    std::deque<std::uint8_t> Queue;
    std::uint64_t Generated = 0;      // bytes of the generator's stream handed over
  };

  static const THeadlessAudioDevice* FindDevice(const std::vector<THeadlessAudioDevice>& devices,
                                                std::string_view name);
  THostAudioDevice Add(TOpenDevice device);
  TOpenDevice* Find(THostAudioDevice device);
  const TOpenDevice* Find(THostAudioDevice device) const;
  void CatchUp(TOpenDevice& device);
  void Run(TOpenDevice& device, bool paused, bool stalled);
  void Capture(TOpenDevice& device, std::uint64_t frames);
  void Play(TOpenDevice& device, std::uint64_t frames);

  mutable std::mutex FLock;
  std::vector<THeadlessAudioDevice> FOutputs, FCaptures;
  std::map<THostAudioDevice, TOpenDevice> FOpen;
  THostAudioDevice FNext = 1;
  bool FRecording = false;
  std::uint32_t FPullPeriod = 0;
};
