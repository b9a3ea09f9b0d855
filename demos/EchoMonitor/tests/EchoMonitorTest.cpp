// EchoMonitor's form on the headless host and the virtual clock, read from
// its form file: the capture played back at once (the output is the
// captured bytes in order, one buffer late), the pan and volume bars, the
// global-focus switch, the capture format, and a machine without a capture
// or output device, where the program shows the error and ends without a
// window. One case runs the built program with a tone and keeps its sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "demos/EchoMonitor/Main.h"
#include "design/VantrelPack.h"
#include "platform/directx/dsound/DSoundTestHooks.h"
#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Threads.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Synch.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowSurface.h"
#include "sound/Wave.h"

namespace {

namespace fs = std::filesystem;

// A capture device whose last format is the output's own (22050 Hz, 8 bits,
// stereo, until a program sets another), so that what it captured plays
// back byte for byte.
const std::vector<THeadlessAudioDevice> kOutputFormatCapture{
    {"Headless capture", {{11025, 16, 2}, {22050, 8, 1}, {22050, 8, 2}}}};
constexpr std::size_t kBytesPerSecond = 22050 * 2;

class EchoMonitorTest : public testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    HeadlessHost().Audio().SetRecording(true);
  }
  void TearDown() override {
    if (Form) Free(Form);
    Form = nullptr;
    FUnits.reset();
    HeadlessHost().Audio().SetRecording(false);
    UseRealClock();
    EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0) << "DirectSound objects left alive";
  }

  // The form from its form file with these capture devices (none: the
  // host's own); its creation starts the sound. Each test has a host of its own.
  TMainForm* MakeForm(const std::optional<std::vector<THeadlessAudioDevice>>& captures = kOutputFormatCapture) {
    if (captures) HeadlessHost().Audio().SetCaptures(*captures);
    FBoxes = HeadlessHost().MessageBoxes().size();
    FUnits.emplace(std::initializer_list<const TUnit*>{&VantrelUnit});
    FHooks.emplace(LoadLibraryA("DSound.dll"));
    EXPECT_TRUE(FHooks->Found());
    Application->CreateForm(ClassOf<TMainForm>(), Form);
    return Form;
  }
  TMainForm* ShowForm(const std::vector<THeadlessAudioDevice>& captures = kOutputFormatCapture) {
    MakeForm(captures)->Show();
    Application->ProcessMessages();
    return Form;
  }
  // Runs the playback thread's refills for `ms` of the virtual clock.
  void PlayFor(std::uint64_t ms) {
    const std::uint64_t end = ClockMilliseconds() + ms;
    while (ClockMilliseconds() < end) ASSERT_TRUE(CheckSynchronize(INFINITE));
  }
  std::vector<std::uint8_t> Played() const {
    return HeadlessHost().Audio().Played(FHooks->Device(TDirectSound::IDSound(Form->QKSound->DSound())));
  }
  void Press(TWinControl* control, std::uint32_t key) {
    control->SetFocus();
    for (THostEvent::TKind kind : {THostEvent::KeyDown, THostEvent::KeyUp}) {
      THostEvent event{kind, GetHostWindow(Form->Handle())};
      event.Key = key;
      HeadlessHost().Inject(event);
    }
    Application->ProcessMessages();
  }
  std::string LastBox() const {
    const auto& boxes = HeadlessHost().MessageBoxes();
    return boxes.size() > FBoxes ? boxes.back().Text : "";
  }

  TMainForm* Form = nullptr;
  std::size_t FBoxes = 0;
  std::optional<TUnitScope> FUnits;
  std::optional<TDSoundTestHooks> FHooks;
};

// Where the generator's first byte starts in the output (8-bit silence is
// 0x80), and how many bytes from there on are the generator's in order.
struct TFollow {
  std::size_t Start = 0;
  std::size_t InOrder = 0;
};
TFollow Follow(const std::vector<std::uint8_t>& played) {
  TFollow follow;
  auto first = std::find_if(played.begin(), played.end(), [](std::uint8_t b) { return b != 0x80; });
  follow.Start = std::size_t(first - played.begin());
  while (follow.Start + follow.InOrder < played.size() &&
         played[follow.Start + follow.InOrder] == THeadlessAudio::GeneratedByte(follow.InOrder))
    ++follow.InOrder;
  return follow;
}

TEST_F(EchoMonitorTest, TheFormFileHoldsTheBarsTheSoundComponentAndTheMenu) {
  MakeForm();
  EXPECT_EQ(Form->Caption(), "PlayPanel");
  EXPECT_EQ(Form->BorderStyle(), bsSingle);
  EXPECT_EQ(Form->Position(), poDefaultPosOnly);
  EXPECT_EQ(Form->ClientWidth(), 332);
  EXPECT_EQ(Form->ClientHeight(), 91);
  EXPECT_EQ(Form->Font()->Color(), clBlack);
  EXPECT_EQ(Form->Font()->Height(), -12);
  EXPECT_EQ(Form->Font()->Name(), "MS Sans Serif");
  EXPECT_EQ(Form->Menu(), Form->MainMenu1);
  EXPECT_EQ(Form->OnCreate(), Method<&TMainForm::FormCreate>(Form));
  EXPECT_EQ(Form->OnShow(), Method<&TMainForm::FormShow>(Form));
  struct TBarCase {
    TTrackBar* Bar;
    std::int32_t Min, Max;
    TNotifyEvent Change;
  };
  for (const TBarCase& c : {TBarCase{Form->PanTrackBar, -40, 40, Method<&TMainForm::PanTrackBarChange>(Form)},
                            TBarCase{Form->VolumeTrackBar, -40, 0, Method<&TMainForm::VolumeTrackBarChange>(Form)}}) {
    SCOPED_TRACE(c.Bar->Name());
    EXPECT_EQ(c.Bar->Min(), c.Min);
    EXPECT_EQ(c.Bar->Max(), c.Max);
    EXPECT_EQ(c.Bar->Position(), 0);
    EXPECT_EQ(c.Bar->Orientation(), trHorizontal);
    EXPECT_EQ(c.Bar->TickMarks(), tmBottomRight);
    EXPECT_EQ(c.Bar->TickStyle(), tsManual);
    EXPECT_EQ(c.Bar->Frequency(), 1);
    EXPECT_EQ(c.Bar->LineSize(), 0);
    EXPECT_EQ(c.Bar->OnChange(), c.Change);
  }
  EXPECT_FALSE(Form->QKSound->AutoInitialize());
  EXPECT_EQ(Form->QKSound->Options(), TQKSoundOptions{soGlobalFocus});
  EXPECT_EQ(Form->QKSound->OnInitialize, Method<&TMainForm::QKSoundInitialize>(Form));
  EXPECT_EQ(Form->QKSound->OnFinalize, Method<&TMainForm::QKSoundFinalize>(Form));
  EXPECT_EQ(Form->FileEnd->Caption(), "E&xit");
  EXPECT_EQ(Form->FileEnd->OnClick(), Method<&TMainForm::FileEndClick>(Form));
  EXPECT_EQ(Form->GlobalFocusItem->Caption(), "&GlobalFocus");
  EXPECT_TRUE(Form->GlobalFocusItem->Checked());
  EXPECT_EQ(Form->GlobalFocusItem->OnClick(), Method<&TMainForm::GlobalFocusItemClick>(Form));
}

// Made with the form: the capture in the last format the device accepted,
// played through a 100 ms buffer; the bars enabled at the stream's pan and
// volume, the labels showing them once the form is shown.
TEST_F(EchoMonitorTest, CreatingTheFormStartsCaptureAndPlaybackInTheLastAcceptedFormat) {
  ShowForm();
  ASSERT_TRUE(Form->QKSound->Initialized());
  ASSERT_TRUE(Form->CaptureStream);
  ASSERT_TRUE(Form->AudioStream);
  TSoundCaptureFormats* formats = Form->CaptureStream->SupportedFormats();
  ASSERT_EQ(formats->Count(), 3);
  EXPECT_EQ(Form->CaptureStream->CaptureFormat(), 2);
  EXPECT_EQ(formats->Items(2)->SamplesPerSec(), 22050);
  EXPECT_EQ(formats->Items(2)->BitsPerSample(), 8);
  EXPECT_EQ(formats->Items(2)->Channels(), 2);
  EXPECT_TRUE(Form->CaptureStream->Capturing());
  EXPECT_TRUE(Form->AudioStream->Playing());
  EXPECT_TRUE(Form->AudioStream->AutoUpdate());
  EXPECT_EQ(Form->AudioStream->BufferLength(), 100);
  EXPECT_EQ(Form->AudioStream->WaveStream(), Form->CaptureStream.get());
  EXPECT_TRUE(Form->PanTrackBar->Enabled());
  EXPECT_TRUE(Form->VolumeTrackBar->Enabled());
  EXPECT_EQ(Form->PanLabel->Caption(), "Pan: 0dB");
  EXPECT_EQ(Form->VolumeLabel->Caption(), "Volume: 0dB");
  EXPECT_FALSE(Form->Updating);

  // The device's own formats, whatever they are: the last probed one.
  Free(Form);
  Form = nullptr;
  FUnits.reset();
  UseHost("headless");
  MakeForm(std::nullopt);
  ASSERT_TRUE(Form->CaptureStream);
  TSoundCaptureFormat* last = Form->CaptureStream->SupportedFormats()->Items(Form->CaptureStream->CaptureFormat());
  EXPECT_EQ(Form->CaptureStream->CaptureFormat(), Form->CaptureStream->SupportedFormats()->Count() - 1);
  EXPECT_EQ(last->SamplesPerSec(), 44100);
  EXPECT_EQ(last->BitsPerSample(), 16);
  EXPECT_EQ(last->Channels(), 2);
}

// Two seconds: the output is silence, then every captured byte in order,
// starting one buffer (100 ms) after the capture did, plus at most one
// refill step of the playback thread.
TEST_F(EchoMonitorTest, TheOutputFollowsTheCaptureWithinOneBuffer) {
  ShowForm();
  PlayFor(2000);
  const std::vector<std::uint8_t> played = Played();
  const TFollow follow = Follow(played);
  EXPECT_GE(follow.Start, kBytesPerSecond / 10) << "played before a buffer was captured";
  EXPECT_LE(follow.Start, kBytesPerSecond / 10 + kBytesPerSecond / 40);
  EXPECT_EQ(follow.Start + follow.InOrder, played.size()) << "byte " << follow.InOrder << " of the capture differs";
  EXPECT_GE(follow.InOrder, kBytesPerSecond * 18 / 10);
}

// Queued bytes after the generator's: they follow on without a gap, and
// when they run out the output is silence, never old bytes.
TEST_F(EchoMonitorTest, QueuedCaptureBytesPlayInOrderThenSilence) {
  ShowForm();
  PlayFor(500);
  std::vector<std::uint8_t> queued(kBytesPerSecond / 4 - 1);  // whole frames
  for (std::size_t k = 0; k < queued.size(); ++k) queued[k] = std::uint8_t(0x81 + k % 97);
  HeadlessHost().Audio().QueueCapture(FHooks->Device(Form->CaptureStream->CaptureBuffer()), queued);
  PlayFor(1000);
  const std::vector<std::uint8_t> played = Played();
  const TFollow follow = Follow(played);
  const std::size_t end = follow.Start + follow.InOrder;
  ASSERT_LE(end + queued.size(), played.size());
  EXPECT_TRUE(std::equal(queued.begin(), queued.end(), played.begin() + std::ptrdiff_t(end)))
      << "the queued bytes do not follow the generator's";
  EXPECT_TRUE(std::all_of(played.begin() + std::ptrdiff_t(end + queued.size()), played.end(),
                          [](std::uint8_t b) { return b == 0x80; }));
}

// The bars count whole decibels: the ends through Home and End, a page
// through Page Up, each setting the stream and its label.
TEST_F(EchoMonitorTest, ThePanAndVolumeBarsSetTheStreamInHundredthsOfADecibel) {
  ShowForm();
  struct TCase {
    TTrackBar* TMainForm::*Bar;
    std::uint32_t Key;
    std::int32_t Position;
    const char* Pan;
    const char* Volume;
    LONG StreamPan, StreamVolume;
  };
  const TCase cases[] = {
      {&TMainForm::VolumeTrackBar, VK_HOME, -40, "Pan: 0dB", "Volume: -40dB", 0, -4000},
      {&TMainForm::PanTrackBar, VK_END, 40, "Pan: 40dB", "Volume: -40dB", 4000, -4000},
      {&TMainForm::PanTrackBar, VK_PRIOR, 38, "Pan: 38dB", "Volume: -40dB", 3800, -4000},
      {&TMainForm::PanTrackBar, VK_HOME, -40, "Pan: -40dB", "Volume: -40dB", -4000, -4000},
      {&TMainForm::VolumeTrackBar, VK_END, 0, "Pan: -40dB", "Volume: 0dB", -4000, 0},
  };
  for (const TCase& c : cases) {
    TTrackBar* bar = Form->*c.Bar;
    SCOPED_TRACE(bar->Name() + " to " + std::to_string(c.Position));
    Press(bar, c.Key);
    EXPECT_EQ(bar->Position(), c.Position);
    EXPECT_EQ(Form->PanLabel->Caption(), c.Pan);
    EXPECT_EQ(Form->VolumeLabel->Caption(), c.Volume);
    EXPECT_EQ(Form->AudioStream->Pan(), c.StreamPan);
    EXPECT_EQ(Form->AudioStream->Volume(), c.StreamVolume);
  }
  // Arrows step by the line size, 0: nothing moves.
  Press(Form->PanTrackBar, VK_RIGHT);
  EXPECT_EQ(Form->PanTrackBar->Position(), -40);
  // While the program moves a bar, its handler leaves the stream alone.
  Form->Updating = true;
  Form->VolumeTrackBar->SetPosition(-10);
  Form->Updating = false;
  EXPECT_EQ(Form->AudioStream->Volume(), 0);
  EXPECT_EQ(Form->VolumeLabel->Caption(), "Volume: 0dB");
}

// Off and on again: the option follows the check mark, the buffer is made
// anew at once, and the captured bytes keep playing.
TEST_F(EchoMonitorTest, TogglingGlobalFocusKeepsTheSoundRunning) {
  ShowForm();
  PlayFor(300);
  Form->GlobalFocusItem->Click();
  EXPECT_FALSE(Form->GlobalFocusItem->Checked());
  EXPECT_FALSE(Form->QKSound->Options().Contains(soGlobalFocus));
  EXPECT_FALSE(Form->QKSound->DSound()->GlobalFocus());
  EXPECT_TRUE(Form->AudioStream->Playing());
  const std::size_t before = Played().size();
  PlayFor(300);
  std::vector<std::uint8_t> played = Played();
  EXPECT_GT(std::count_if(played.begin() + std::ptrdiff_t(before), played.end(), [](std::uint8_t b) { return b != 0x80; }),
            std::ptrdiff_t(kBytesPerSecond / 5))
      << "the sound stopped";

  Form->GlobalFocusItem->Click();
  EXPECT_TRUE(Form->GlobalFocusItem->Checked());
  EXPECT_TRUE(Form->QKSound->Options().Contains(soGlobalFocus));
  EXPECT_TRUE(Form->QKSound->DSound()->GlobalFocus());
  EXPECT_TRUE(Form->AudioStream->Playing());
  const std::size_t again = Played().size();
  PlayFor(300);
  played = Played();
  EXPECT_GT(std::count_if(played.begin() + std::ptrdiff_t(again), played.end(), [](std::uint8_t b) { return b != 0x80; }),
            std::ptrdiff_t(kBytesPerSecond / 5));
}

TEST_F(EchoMonitorTest, ExitClosesTheFormAndTheSoundGoesWithIt) {
  ShowForm();
  Form->FileEnd->Click();
  Application->ProcessMessages();
  EXPECT_TRUE(Application->Terminated());
  Free(Form);
  Form = nullptr;
  EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0);
}

// No capture device, or no output device: the error shows, the window never
// does and the program ends.
TEST_F(EchoMonitorTest, WithoutASoundDeviceTheProgramShowsTheErrorAndEndsWithoutAWindow) {
  struct TCase {
    bool NoCapture, NoOutput;
    const char* Error;
  };
  const TCase cases[] = {
      {true, false, "DirectSoundCapture cannot be initialized."},
      {false, true, "DirectSound cannot be initialized: DSERR_NODRIVER."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error);
    UseHost("headless");
    if (c.NoCapture) HeadlessHost().Audio().SetCaptures({});
    if (c.NoOutput) HeadlessHost().Audio().SetOutputs({});
    MakeForm(std::nullopt);
    EXPECT_EQ(LastBox(), c.Error);
    EXPECT_FALSE(Application->ShowMainForm());
    Application->Run();  // ends at once
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(Form->Visible());
    EXPECT_FALSE(IsWindowVisible(Form->Handle())) << "the window was shown";
    EXPECT_FALSE(Form->AudioStream);
    EXPECT_FALSE(Form->PanTrackBar->Enabled());
    Free(Form);
    Form = nullptr;
    FUnits.reset();
  }
}

// ---------------------------------------------------------------------------
// The program itself.

TEST_F(EchoMonitorTest, TheProgramPlaysBackTheCapturedTone) {
  const fs::path out = fs::temp_directory_path() / ("echomonitor-" + std::to_string(getpid()) + ".wav");
  const std::string command = "QK_HOST=headless '" + std::string(QK_ECHOMONITOR) + "' --tone 440 --frames 60 --sound-out '" +
                              out.string() + "' 2>&1";
  FILE* run = popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string said;
  for (char line[256]; std::fgets(line, sizeof line, run);) said += line;
  EXPECT_EQ(pclose(run), 0) << said;
  EXPECT_EQ(said, "the sound played is in " + out.string() + "\n");

  TOwned<TWaveFileStream> wave = NewOwned<TWaveFileStream>(out.string(), fmOpenRead | fmShareDenyWrite);
  wave->Open(false);
  std::vector<std::uint8_t> bytes(std::size_t(wave->GetSize()));
  wave->ReadBuffer(bytes.data(), std::int32_t(bytes.size()));
  const WAVEFORMATEX format = *wave->Format();
  wave.reset();
  fs::remove(out);
  // The output's format (22050 Hz, 8 bits, stereo); the tone, resampled
  // from the capture's 44.1 kHz, at half the full scale after the buffer's
  // silence: its rising crossings of the middle, 440 a second.
  ASSERT_EQ(format.wBitsPerSample, 8);
  ASSERT_EQ(format.nChannels, 2);
  const std::size_t frames = bytes.size() / 2;
  ASSERT_GT(frames, format.nSamplesPerSec / 2u) << "less than half a second played";
  std::size_t first = 0;
  while (first < frames && bytes[2 * first] == 0x80) ++first;
  int rising = 0, peak = 0;
  for (std::size_t i = first + 1; i < frames; ++i) {
    rising += bytes[2 * (i - 1)] < 0x80 && bytes[2 * i] >= 0x80;
    peak = std::max(peak, std::abs(int(bytes[2 * i]) - 0x80));
  }
  const double seconds = double(frames - first) / format.nSamplesPerSec;
  EXPECT_NEAR(rising / seconds, 440, 5);
  EXPECT_NEAR(peak, 64, 2);
}

}  // namespace
