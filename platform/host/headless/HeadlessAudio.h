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
// bytes (what is not there does not arrive), a sine tone, and a stall switch
// under which nothing arrives and the time passes unrecorded. A tap sees
// everything every output device plays, so a program run headless can keep
// its sound.
//
// Every function may be called from any thread; callbacks run under the
// devices' lock, so a callback must not call back into these functions.

#include <cstdint>
#include <deque>
#include <functional>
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

// Called with each block an output device played, in its format.
using THeadlessOutputTap =
    std::function<void(THostAudioDevice device, const THostAudioFormat& format, const std::uint8_t* data,
                       std::size_t bytes)>;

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
  // Makes capture devices opened from now on record a sine tone of `hertz`
  // at half the full scale, the same on every channel; 0: the generator.
  void SetCaptureTone(double hertz);
  // The tap sees what every output device plays from now on, under the
  // devices' lock; an empty function removes it.
  void SetOutputTap(THeadlessOutputTap tap);

private:
  struct TOpenDevice {
    THostAudioDevice Id = 0;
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
    double Tone = 0;                  // hertz of the tone source; 0: the generator
  };

  static const THeadlessAudioDevice* FindDevice(const std::vector<THeadlessAudioDevice>& devices,
                                                std::string_view name);
  THostAudioDevice Add(TOpenDevice device);
  TOpenDevice* Find(THostAudioDevice device);
  const TOpenDevice* Find(THostAudioDevice device) const;
  void CatchUp(TOpenDevice& device);
  void Run(TOpenDevice& device, bool paused, bool stalled);
  void Capture(TOpenDevice& device, std::uint64_t frames);
  void MakeTone(TOpenDevice& device, std::uint8_t* data, std::uint64_t frames);
  void Play(TOpenDevice& device, std::uint64_t frames);

  mutable std::mutex FLock;
  std::vector<THeadlessAudioDevice> FOutputs, FCaptures;
  std::map<THostAudioDevice, TOpenDevice> FOpen;
  THostAudioDevice FNext = 1;
  bool FRecording = false;
  std::uint32_t FPullPeriod = 0;
  double FTone = 0;
  THeadlessOutputTap FTap;
};
