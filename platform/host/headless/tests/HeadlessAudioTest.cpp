#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/host/headless/HeadlessHost.h"
#include "platform/win32/Clock.h"

namespace {

class HeadlessAudio : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
  }
  THeadlessHost& Host() { return HeadlessHost(); }
  THeadlessAudio& Audio() { return HeadlessHost().Audio(); }

  // Opens the default output with a callback that notes each request and
  // fills it with a byte counter.
  THostAudioDevice OpenCounting(const THostAudioFormat& format, THostAudioFormat& obtained) {
    return Host().OpenAudioOutput("", format, obtained, [this](std::uint8_t* data, std::size_t bytes) {
      Requests.push_back(bytes);
      for (std::size_t i = 0; i < bytes; ++i) data[i] = std::uint8_t(Counter++);
    });
  }
  THostAudioDevice OpenCapture(const THostAudioFormat& format) {
    return Host().OpenAudioCapture("", format, [this](const std::uint8_t* data, std::size_t bytes) {
      Pushes.push_back(bytes);
      Captured.insert(Captured.end(), data, data + bytes);
    });
  }
  void Step(std::uint64_t ms) {
    AdvanceClock(ms);
    Host().UpdateAudio();
  }
  std::size_t Requested() const {
    std::size_t sum = 0;
    for (std::size_t bytes : Requests) sum += bytes;
    return sum;
  }

  std::vector<std::size_t> Requests, Pushes;
  std::vector<std::uint8_t> Captured;
  std::uint64_t Counter = 0;
};

const THostAudioFormat Formats[] = {
    {22050, 8, 1}, {22050, 16, 2}, {44100, 8, 2}, {44100, 16, 1}, {11025, 16, 2},
};

// Frames due after `ms` milliseconds of playing, counted from the start.
std::uint64_t FramesIn(std::uint64_t ms, const THostAudioFormat& format) { return ms * format.SampleRate / 1000; }

// Uneven steps of a few milliseconds, none of which covers a whole number
// of frames at these rates: after every step the device has pulled exactly
// the frames of the whole time, and each request is whole frames.
TEST_F(HeadlessAudio, PullsExactlyTheFramesTheClockCovers) {
  const std::uint64_t steps[] = {1, 3, 7, 2, 11, 5, 13, 1, 1, 17};
  for (const THostAudioFormat& format : Formats) {
    SCOPED_TRACE(testing::Message() << format.SampleRate << " Hz " << format.Bits << " bit " << format.Channels);
    Requests.clear();
    THostAudioFormat obtained;
    THostAudioDevice device = OpenCounting(format, obtained);
    ASSERT_NE(device, 0u);
    EXPECT_EQ(obtained, format);
    Host().PauseAudio(device, false);
    std::uint64_t elapsed = 0;
    for (int round = 0; round < 300; ++round) {
      for (std::uint64_t ms : steps) {
        Step(ms);
        elapsed += ms;
        ASSERT_EQ(Requested(), FramesIn(elapsed, format) * format.FrameBytes()) << "after " << elapsed << " ms";
      }
    }
    EXPECT_EQ(Audio().Frames(device), FramesIn(elapsed, format));
    for (std::size_t bytes : Requests) {
      EXPECT_GT(bytes, 0u);
      EXPECT_EQ(bytes % format.FrameBytes(), 0u);
    }
    Host().CloseAudio(device);
  }
}

// A recording device keeps the callback's bytes in order, across steps.
TEST_F(HeadlessAudio, KeepsWhatItPulledWhenRecording) {
  THostAudioFormat obtained;
  THostAudioDevice quiet = OpenCounting({22050, 16, 2}, obtained);
  Audio().SetRecording(true);
  THostAudioDevice kept = OpenCounting({22050, 16, 2}, obtained);
  Host().PauseAudio(kept, false);
  for (int i = 0; i < 10; ++i) Step(3);
  std::vector<std::uint8_t> played = Audio().Played(kept);
  ASSERT_EQ(played.size(), FramesIn(30, obtained) * 4);
  for (std::size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], std::uint8_t(i)) << i;
  EXPECT_TRUE(Audio().Played(quiet).empty());  // opened before recording was asked for
}

// Paused, a device pulls nothing and the paused time is not made up for;
// pausing first hands over what was due.
TEST_F(HeadlessAudio, PauseStopsPulling) {
  THostAudioFormat format{44100, 16, 2}, obtained;
  THostAudioDevice device = OpenCounting(format, obtained);
  Step(50);
  EXPECT_TRUE(Requests.empty());  // opened paused
  Host().PauseAudio(device, false);
  AdvanceClock(10);
  Host().PauseAudio(device, true);
  EXPECT_EQ(Requested(), FramesIn(10, format) * 4);
  Step(1000);
  EXPECT_EQ(Requested(), FramesIn(10, format) * 4);
  Host().PauseAudio(device, false);
  Step(7);
  EXPECT_EQ(Audio().Frames(device), FramesIn(10, format) + FramesIn(7, format));
}

// Closing hands over what was due and forgets the device.
TEST_F(HeadlessAudio, CloseCatchesUpAndForgets) {
  THostAudioFormat format{22050, 8, 1}, obtained;
  THostAudioDevice device = OpenCounting(format, obtained);
  Host().PauseAudio(device, false);
  AdvanceClock(20);
  Host().CloseAudio(device);
  EXPECT_EQ(Requested(), FramesIn(20, format));
  EXPECT_FALSE(Audio().IsOpen(device));
  Step(20);
  EXPECT_EQ(Requested(), FramesIn(20, format));
  Host().PauseAudio(device, false);  // unknown devices are ignored
  Host().CloseAudio(device);
}

// Another thread may drive the devices: once PauseAudio returns, the
// callback is not running and is not called again.
TEST_F(HeadlessAudio, PausingWaitsForACallbackOnAnotherThread) {
  std::atomic<bool> paused = false, lateCall = false, stop = false;
  THostAudioFormat obtained;
  THostAudioDevice device = Host().OpenAudioOutput("", {44100, 16, 2}, obtained, [&](std::uint8_t*, std::size_t) {
    if (paused) lateCall = true;
  });
  Host().PauseAudio(device, false);
  std::thread driver([&] {
    while (!stop) Host().UpdateAudio();
  });
  for (int i = 0; i < 500; ++i) AdvanceClock(1);
  Host().PauseAudio(device, true);
  paused = true;
  for (int i = 0; i < 500; ++i) AdvanceClock(1);
  stop = true;
  driver.join();
  EXPECT_FALSE(lateCall);
  EXPECT_EQ(Audio().Frames(device), FramesIn(500, obtained));  // pausing caught up first
}

// The message loop's PollEvent and WaitEvent move the devices too.
TEST_F(HeadlessAudio, TheMessageLoopMakesDevicesCatchUp) {
  THostAudioFormat format{22050, 16, 1}, obtained;
  THostAudioDevice device = OpenCounting(format, obtained);
  Host().PauseAudio(device, false);
  AdvanceClock(10);
  THostEvent event;
  EXPECT_FALSE(Host().PollEvent(event));
  EXPECT_EQ(Audio().Frames(device), FramesIn(10, format));
  Host().WaitEvent(30);  // runs out on the virtual clock
  EXPECT_EQ(Audio().Frames(device), FramesIn(40, format));
}

// Devices are listed default first; "" opens the first. An output device
// with a table of formats plays its first one when asked for another; no
// device takes an invalid format or an unknown name.
TEST_F(HeadlessAudio, OutputDevicesAndTheFormatObtained) {
  EXPECT_EQ(Host().AudioOutputs(), std::vector<std::string>{"Headless output"});
  Audio().SetOutputs({{"Speakers", {{44100, 16, 2}, {22050, 16, 2}}}, {"Any", {}}});
  EXPECT_EQ(Host().AudioOutputs(), (std::vector<std::string>{"Speakers", "Any"}));

  THostAudioFormat obtained;
  ASSERT_NE(OpenCounting({11025, 8, 1}, obtained), 0u);
  EXPECT_EQ(obtained, (THostAudioFormat{44100, 16, 2}));
  THostAudioDevice device = OpenCounting({22050, 16, 2}, obtained);
  EXPECT_EQ(obtained, (THostAudioFormat{22050, 16, 2}));
  Host().PauseAudio(device, false);
  Step(100);
  EXPECT_EQ(Requested(), 2205u * 4);

  auto pull = [](std::uint8_t*, std::size_t) {};
  EXPECT_NE(Host().OpenAudioOutput("Any", {8000, 8, 1}, obtained, pull), 0u);
  EXPECT_EQ(obtained, (THostAudioFormat{8000, 8, 1}));
  EXPECT_EQ(Host().OpenAudioOutput("Nowhere", {8000, 8, 1}, obtained, pull), 0u);
  for (THostAudioFormat bad : {THostAudioFormat{22050, 24, 2}, THostAudioFormat{22050, 16, 3},
                               THostAudioFormat{22050, 16, 0}, THostAudioFormat{0, 16, 2}}) {
    EXPECT_EQ(Host().OpenAudioOutput("Any", bad, obtained, pull), 0u);
  }
  EXPECT_EQ(Host().OpenAudioOutput("Any", {8000, 8, 1}, obtained, nullptr), 0u);
}

// Capture devices take only the formats of their table.
TEST_F(HeadlessAudio, CaptureRefusesFormatsOutsideItsTable) {
  EXPECT_EQ(Host().AudioCaptures(), std::vector<std::string>{"Headless capture"});
  auto push = [](const std::uint8_t*, std::size_t) {};
  EXPECT_NE(Host().OpenAudioCapture("", {22050, 8, 1}, push), 0u);
  EXPECT_NE(Host().OpenAudioCapture("Headless capture", {44100, 16, 2}, push), 0u);
  EXPECT_EQ(Host().OpenAudioCapture("", {48000, 16, 2}, push), 0u);
  EXPECT_EQ(Host().OpenAudioCapture("", {22050, 24, 1}, push), 0u);
  EXPECT_EQ(Host().OpenAudioCapture("Elsewhere", {22050, 8, 1}, push), 0u);

  Audio().SetCaptures({{"Line in", {{48000, 16, 2}}}, {"Microphone", {{8000, 8, 1}}}});
  EXPECT_EQ(Host().AudioCaptures(), (std::vector<std::string>{"Line in", "Microphone"}));
  EXPECT_NE(Host().OpenAudioCapture("", {48000, 16, 2}, push), 0u);
  EXPECT_EQ(Host().OpenAudioCapture("", {8000, 8, 1}, push), 0u);  // the default is "Line in"
  EXPECT_NE(Host().OpenAudioCapture("Microphone", {8000, 8, 1}, push), 0u);
}

// The generator's bytes arrive in order, as many as the clock covers, in
// whole frames.
TEST_F(HeadlessAudio, CaptureGeneratorArrivesInOrderWithTheClock) {
  for (const THostAudioFormat& format : Formats) {
    SCOPED_TRACE(testing::Message() << format.SampleRate << " Hz " << format.Bits << " bit " << format.Channels);
    Captured.clear();
    Pushes.clear();
    THostAudioDevice device = OpenCapture(format);
    ASSERT_NE(device, 0u);
    Host().PauseAudio(device, false);
    std::uint64_t elapsed = 0;
    for (std::uint64_t ms = 1; ms < 40; ms += 3) {
      Step(ms);
      elapsed += ms;
      ASSERT_EQ(Captured.size(), FramesIn(elapsed, format) * format.FrameBytes());
    }
    for (std::size_t k = 0; k < Captured.size(); ++k) ASSERT_EQ(Captured[k], std::uint8_t((k * 7 + 3) & 0xFF)) << k;
    for (std::size_t bytes : Pushes) EXPECT_EQ(bytes % format.FrameBytes(), 0u);
    Host().CloseAudio(device);
  }
}

// Stalled, nothing arrives and the stalled time is lost; the stream then
// goes on with the next byte.
TEST_F(HeadlessAudio, StalledCaptureDeliversNothing) {
  THostAudioFormat format{22050, 16, 2};
  THostAudioDevice device = OpenCapture(format);
  Host().PauseAudio(device, false);
  Step(10);
  std::size_t before = Captured.size();
  Audio().SetStalled(device, true);
  Step(500);
  EXPECT_EQ(Captured.size(), before);
  Audio().SetStalled(device, false);
  Step(10);
  ASSERT_EQ(Captured.size(), 2 * before);
  for (std::size_t k = 0; k < Captured.size(); ++k) ASSERT_EQ(Captured[k], THeadlessAudio::GeneratedByte(k)) << k;
}

// Injected bytes arrive at the device's rate in whole frames; what is not
// queued does not arrive.
TEST_F(HeadlessAudio, QueuedCaptureArrivesAtTheDevicesRate) {
  THostAudioFormat format{8000, 16, 1};  // 8 frames, 16 bytes a millisecond
  THostAudioDevice device = OpenCapture(format);
  Host().PauseAudio(device, false);
  std::vector<std::uint8_t> bytes(41);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(200 - i);
  Audio().QueueCapture(device, bytes);
  Step(1);
  EXPECT_EQ(Captured, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 16));
  Step(5);
  EXPECT_EQ(Captured, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 40));  // the odd byte waits
  Audio().QueueCapture(device, {7});
  Step(1);
  EXPECT_EQ(Captured.size(), 42u);
  EXPECT_EQ(Captured[40], bytes[40]);
  EXPECT_EQ(Captured[41], 7);
  Audio().UseGenerator(device);
  Step(1);
  EXPECT_EQ(Captured.size(), 42u + 16u);
  EXPECT_EQ(Captured[42], THeadlessAudio::GeneratedByte(0));
}

// The tone source: in 16 bits at 8000 Hz, a 1000 Hz tone repeats every 8
// frames with sin(pi/4 k) at half the scale, the same on both channels; in 8
// bits it is unsigned around 128. Devices opened before the tone was chosen
// keep the generator.
TEST_F(HeadlessAudio, TheToneSourceRecordsASine) {
  THostAudioDevice before = OpenCapture({8000, 16, 2});
  Audio().SetCaptureTone(1000);
  std::vector<std::uint8_t> wide, narrow;
  THostAudioDevice stereo = Host().OpenAudioCapture(
      "", {8000, 16, 2}, [&](const std::uint8_t* d, std::size_t n) { wide.insert(wide.end(), d, d + n); });
  THostAudioDevice mono = Host().OpenAudioCapture(
      "", {8000, 8, 1}, [&](const std::uint8_t* d, std::size_t n) { narrow.insert(narrow.end(), d, d + n); });
  Audio().SetCaptureTone(0);
  for (THostAudioDevice d : {before, stereo, mono}) Host().PauseAudio(d, false);
  Step(2);  // 16 frames
  ASSERT_EQ(wide.size(), 16u * 4);
  ASSERT_EQ(narrow.size(), 16u);
  const std::int16_t expected16[8] = {0, 11585, 16383, 11585, 0, -11585, -16383, -11585};
  const std::uint8_t expected8[8] = {128, 173, 191, 173, 128, 83, 65, 83};
  for (std::size_t k = 0; k < 16; ++k) {
    const auto left = std::int16_t(wide[4 * k] | wide[4 * k + 1] << 8);
    const auto right = std::int16_t(wide[4 * k + 2] | wide[4 * k + 3] << 8);
    EXPECT_EQ(left, expected16[k % 8]) << k;
    EXPECT_EQ(right, left) << k;
    EXPECT_EQ(narrow[k], expected8[k % 8]) << k;
  }
  ASSERT_FALSE(Captured.empty());
  EXPECT_EQ(Captured[5], THeadlessAudio::GeneratedByte(5));
}

// The tap sees every block each output device plays, with the device and
// its format, and sees nothing once removed.
TEST_F(HeadlessAudio, TheOutputTapSeesWhatIsPlayed) {
  std::vector<std::uint8_t> tapped;
  THostAudioDevice seen = 0;
  THostAudioFormat seenFormat;
  Audio().SetOutputTap([&](THostAudioDevice d, const THostAudioFormat& f, const std::uint8_t* data, std::size_t n) {
    seen = d;
    seenFormat = f;
    tapped.insert(tapped.end(), data, data + n);
  });
  THostAudioFormat obtained;
  THostAudioDevice device = OpenCounting({22050, 16, 2}, obtained);
  Host().PauseAudio(device, false);
  Step(100);
  EXPECT_EQ(seen, device);
  EXPECT_EQ(seenFormat, obtained);
  ASSERT_EQ(tapped.size(), Requested());
  for (std::size_t i = 0; i < tapped.size(); ++i) ASSERT_EQ(tapped[i], std::uint8_t(i)) << i;
  Audio().SetOutputTap({});
  Step(100);
  EXPECT_EQ(tapped.size(), Requested() / 2);
}

}  // namespace
