// PlayPanel's form on the headless host and the virtual clock, read from its
// form file and driven through its controls: sox-made waves played to the
// end through the DirectSound stand-in, compared with the file's samples
// mixed as the stand-in mixes them; the bars, pause, stop, looping, global
// focus and a malformed file. Two cases run the program itself: headless
// with --sound-out, and on SDL2's disk audio driver.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "demos/PlayPanel/Main.h"
#include "design/VantrelPack.h"
#include "platform/directx/dsound/DSoundMixer.h"
#include "platform/directx/dsound/DSoundTestHooks.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/vcl/Threads.h"
#include "platform/win32/Clock.h"
#include "sound/Wave.h"
#include "sound/tests/SoxRun.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

struct TWaveFile {
  WAVEFORMATEX Format{};
  TBytes Data;
};

TWaveFile ReadWave(const std::string& fileName) {
  TWaveFile wave;
  TOwned<TWaveFileStream> in = NewOwned<TWaveFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  in->Open(false);
  std::memcpy(&wave.Format, in->Format(), offsetof(WAVEFORMATEX, cbSize));
  wave.Data.resize(std::size_t(in->GetSize()));
  in->ReadBuffer(wave.Data.data(), std::int32_t(wave.Data.size()));
  return wave;
}

// The bars' settings a stream plays with.
struct TVoiceSettings {
  DWORD Frequency = 0;  // 0: the file's rate
  LONG Pan = 0, Volume = 0;
};

// What the stand-in plays of `laps` rounds of the file's samples followed by
// silence, into 44100 Hz stereo of the file's bits: the mixer run on the
// samples as one voice, as it runs on the stream's buffer.
TBytes ExpectedMix(const TWaveFile& wave, int laps, const TVoiceSettings& settings) {
  const std::uint8_t silence = wave.Format.wBitsPerSample == 8 ? 0x80 : 0;
  TBytes samples;
  for (int i = 0; i < laps; ++i) samples.insert(samples.end(), wave.Data.begin(), wave.Data.end());
  const std::size_t soundBytes = samples.size();
  samples.resize(soundBytes + wave.Format.nAvgBytesPerSec / 10, silence);  // the buffer after the end
  TMixVoice voice;
  voice.Data = samples.data();
  voice.Bytes = DWORD(samples.size());
  voice.Format = {wave.Format.nSamplesPerSec, wave.Format.nChannels, wave.Format.wBitsPerSample};
  voice.Frequency = settings.Frequency ? settings.Frequency : wave.Format.nSamplesPerSec;
  voice.Pan = settings.Pan;
  voice.Volume = settings.Volume;
  const TMixFormat output{44100, 2, wave.Format.wBitsPerSample};
  const std::uint64_t soundFrames = soundBytes / wave.Format.nBlockAlign;
  const DWORD frames = DWORD(soundFrames * 44100 / voice.Frequency + 20);
  std::vector<std::int32_t> sum(std::size_t(frames) * 2);
  MixVoice(voice, output, sum, frames);
  TBytes mixed(std::size_t(frames) * output.FrameBytes());
  StoreMix(sum, output, mixed.data());
  return mixed;
}

// Where `expected` starts in `played`, found by its first stretch of sound;
// npos when it is not there.
std::size_t FindStart(const TBytes& played, const TBytes& expected, std::uint8_t silence) {
  const auto sound = std::find_if(expected.begin(), expected.end(), [&](std::uint8_t b) { return b != silence; });
  const std::size_t lead = std::size_t(sound - expected.begin());
  const std::size_t stretch = std::min<std::size_t>(4000, expected.size() - lead);
  const auto at = std::search(played.begin(), played.end(), sound, sound + std::ptrdiff_t(stretch));
  if (at == played.end() || std::size_t(at - played.begin()) < lead) return std::string::npos;
  return std::size_t(at - played.begin()) - lead;
}

// The output is silence, then `expected` from its start for at least
// `atLeast` bytes, then silence to the end.
void ExpectPlayed(const TBytes& played, const TBytes& expected, std::uint8_t silence, std::size_t atLeast,
                  bool silenceAfter = true) {
  const std::size_t start = FindStart(played, expected, silence);
  ASSERT_NE(start, std::string::npos) << "the file's sound is not in the output";
  EXPECT_TRUE(std::all_of(played.begin(), played.begin() + std::ptrdiff_t(start), [&](auto b) { return b == silence; }))
      << "only silence before the sound";
  std::size_t same = 0;
  while (start + same < played.size() && same < expected.size() && played[start + same] == expected[same]) ++same;
  EXPECT_GE(same, std::min(atLeast, expected.size())) << "the output leaves the file's samples at byte " << same;
  if (!silenceAfter) return;
  EXPECT_TRUE(std::all_of(played.begin() + std::ptrdiff_t(start + same), played.end(),
                          [&](auto b) { return b == silence; }))
      << "only silence after the sound, from byte " << start + same;
}

class PlayPanelTest : public testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    HeadlessHost().Audio().SetRecording(true);
    FUnits.emplace(std::initializer_list<const TUnit*>{&VantrelUnit});
    FHooks.emplace(LoadLibraryA("DSound.dll"));
    ASSERT_TRUE(FHooks->Found());
    std::string pattern = (std::filesystem::temp_directory_path() / "playpanel_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
    Application->SetTitle("PlayPanel");
  }
  void TearDown() override {
    FUnits.reset();
    HeadlessHost().Audio().SetRecording(false);
    UseRealClock();
    if (!FDir.empty()) std::filesystem::remove_all(FDir);
    EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0) << "DirectSound objects left alive";
  }

  // A wave file made by sox, `name` in the test's folder: its format
  // options, then the synth effect after "synth".
  std::string Sox(const std::string& name, const std::string& arguments) {
    const std::string file = (FDir / name).string();
    const std::size_t synth = arguments.find("synth");
    const std::string said = RunSox("-n " + arguments.substr(0, synth) + "'" + file + "' " + arguments.substr(synth));
    EXPECT_EQ(said, "") << "sox " << arguments;
    return file;
  }
  TMainForm* ShowForm() {
    TMainForm* form = nullptr;
    Application->CreateForm(ClassOf<TMainForm>(), form);
    form->Show();
    Application->ProcessMessages();
    return form;
  }
  // File/Open with the dialog answered. The stream is then refilled by the
  // test's loop instead of its notify thread (RunUntil).
  void Open(TMainForm* form, const std::string& file) {
    QueueFileDialogAnswer(file);
    form->FileOpen->Click();
    FForm = form;
    if (form->AudioStream) form->AudioStream->SetAutoUpdate(false);
  }
  // The main thread's loop for `ms` of the clock, in steps of 10 ms: the
  // form's timer runs as the clock goes, and the stream is refilled every
  // 50 ms, as its notify thread would do it. The test makes the refills
  // itself, so that only the test moves the clock and every run is the same:
  // a thread would move it whenever its wait ran out.
  void RunFor(std::uint64_t ms) { RunUntil([] { return false; }, ms); }
  bool RunUntil(const std::function<bool()>& done, std::uint64_t limit) {
    const std::uint64_t end = ClockMilliseconds() + limit;
    while (!done()) {
      if (ClockMilliseconds() >= end) return false;
      AdvanceClock(10);
      TAudioFileStream* stream = FForm ? FForm->AudioStream : nullptr;
      if (stream && stream->Playing() && ClockMilliseconds() % 50 == 0) stream->Update();
      Application->ProcessMessages();
    }
    return true;
  }
  TBytes Played(TMainForm* form) {
    HeadlessHost().Audio().Update();
    return HeadlessHost().Audio().Played(FHooks->Device(TDirectSound::IDSound(form->QKSound->DSound())));
  }
  // The stream's buffer: the newest on the device.
  TQkDSoundTestBuffer StreamBuffer(TMainForm* form) {
    TDirectSound* sound = form->QKSound->DSound();
    TQkDSoundTestBuffer seen{};
    EXPECT_TRUE(FHooks->Inspect(TDirectSoundBuffer::IDSBuffer(sound->Buffer(sound->BufferCount() - 1)), seen));
    return seen;
  }
  void ExpectClosed(TMainForm* form) {
    EXPECT_EQ(form->AudioStream, nullptr);
    EXPECT_FALSE(form->QKSound->Initialized());
    EXPECT_EQ(form->Caption(), "PlayPanel");
    for (TControl* control : std::initializer_list<TControl*>{
             form->PlayButton, form->PauseButton, form->StopButton, form->LoopCheckBox, form->PanTrackBar,
             form->VolumeTrackBar, form->FrequencyTrackBar, form->ProgressTrackBar}) {
      EXPECT_FALSE(control->Enabled()) << control->Name();
    }
    EXPECT_EQ(form->PanLabel->Caption(), "Pan");
    EXPECT_EQ(form->ProgressLabel->Caption(), "Time");
    EXPECT_EQ(form->BytesLabel->Caption(), "Bytes");
  }
  // A RIFF/WAVE file of 16-bit mono PCM with the given header fields.
  std::string HandMadeWave(const std::string& name, DWORD rate, WORD blockAlign) {
    TBytes file(44 + 200, 0);
    std::memcpy(file.data(), "RIFF", 4);
    PutLE<std::uint32_t>(file.data() + 4, std::uint32_t(file.size() - 8));
    std::memcpy(file.data() + 8, "WAVEfmt ", 8);
    PutLE<std::uint32_t>(file.data() + 16, 16);
    PutLE<std::uint16_t>(file.data() + 20, 1);
    PutLE<std::uint16_t>(file.data() + 22, 1);
    PutLE<std::uint32_t>(file.data() + 24, rate);
    PutLE<std::uint32_t>(file.data() + 28, rate * blockAlign);
    PutLE<std::uint16_t>(file.data() + 32, blockAlign);
    PutLE<std::uint16_t>(file.data() + 34, 16);
    std::memcpy(file.data() + 36, "data", 4);
    PutLE<std::uint32_t>(file.data() + 40, 200);
    const std::string path = (FDir / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return path;
  }

  std::optional<TUnitScope> FUnits;
  std::optional<TDSoundTestHooks> FHooks;
  std::filesystem::path FDir;
  TMainForm* FForm = nullptr;  // the form whose stream the loop refills
};

TEST(PlayPanelTime, TheTimeLabelCountsWholeSecondsOfTheFormat) {
  WAVEFORMATEX stereo16;
  MakePCMWaveFormatEx(stereo16, 44100, 16, 2);
  EXPECT_EQ(TimeCaption(0, stereo16), "Time: 00:00:00");
  EXPECT_EQ(TimeCaption(176399, stereo16), "Time: 00:00:00");
  EXPECT_EQ(TimeCaption(176400, stereo16), "Time: 00:00:01");
  EXPECT_EQ(TimeCaption(std::int64_t(3661) * 176400, stereo16), "Time: 01:01:01");
  EXPECT_EQ(TimeCaption(std::int64_t(100) * 3600 * 176400, stereo16), "Time: 100:00:00") << "past 32 bits";
  WAVEFORMATEX noAlign = stereo16, noRate = stereo16;
  noAlign.nBlockAlign = 0;
  noRate.nSamplesPerSec = 0;
  for (const WAVEFORMATEX& bad : {noAlign, noRate}) {
    try {
      TimeCaption(176400, bad);
      ADD_FAILURE() << "no error for a malformed format";
    } catch (const EAudioStreamError& e) {
      EXPECT_EQ(e.Message.rfind("Malformed wave format: block align ", 0), 0u) << e.Message;
    }
  }
}

TEST_F(PlayPanelTest, TheFormFileHoldsTheControlsDisabledAndTheSoundComponent) {
  TMainForm* form = nullptr;
  Application->CreateForm(ClassOf<TMainForm>(), form);
  EXPECT_EQ(form->Caption(), "PlayPanel");
  EXPECT_EQ(form->ClientWidth(), 443);
  EXPECT_EQ(form->ClientHeight(), 194);
  EXPECT_EQ(form->BorderStyle(), bsSingle);
  EXPECT_EQ(form->Font()->Height(), -12);
  EXPECT_EQ(form->Font()->Name(), "MS Sans Serif");
  EXPECT_EQ(form->Menu(), form->MainMenu1);
  struct TBarCase {
    TTrackBar* Bar;
    std::int32_t Min, Max, Page, Position;
  };
  for (const TBarCase& c : {TBarCase{form->PanTrackBar, -40, 40, 2, 0}, TBarCase{form->VolumeTrackBar, -40, 0, 2, 0},
                            TBarCase{form->FrequencyTrackBar, 4410, 44100, 1100, 4410},
                            TBarCase{form->ProgressTrackBar, 0, 100, 100, 0}}) {
    ASSERT_NE(c.Bar, nullptr);
    SCOPED_TRACE(c.Bar->Name());
    EXPECT_FALSE(c.Bar->Enabled());
    EXPECT_EQ(c.Bar->Min(), c.Min);
    EXPECT_EQ(c.Bar->Max(), c.Max);
    EXPECT_EQ(c.Bar->PageSize(), c.Page);
    EXPECT_EQ(c.Bar->Position(), c.Position);
    EXPECT_EQ(c.Bar->LineSize(), 0);
    EXPECT_EQ(c.Bar->Frequency(), 1);
    EXPECT_EQ(c.Bar->TickStyle(), tsManual);
    EXPECT_EQ(c.Bar->TickMarks(), tmBottomRight);
  }
  EXPECT_EQ(form->PanTrackBar->OnChange(), Method<&TMainForm::PanTrackBarChange>(form));
  EXPECT_EQ(form->ProgressTrackBar->OnChange(), Method<&TMainForm::ProgressTrackBarChange>(form));
  EXPECT_EQ(form->PlayButton->Caption(), "&Play");
  EXPECT_EQ(form->PauseButton->Caption(), "Pa&use");
  EXPECT_EQ(form->StopButton->Caption(), "&Stop");
  EXPECT_EQ(form->LoopCheckBox->Caption(), "&Looped");
  EXPECT_FALSE(form->LoopCheckBox->Enabled());
  EXPECT_FALSE(form->AudioStream);
  EXPECT_FALSE(form->QKSound->AutoInitialize());
  EXPECT_EQ(form->QKSound->Options(), (TQKSoundOptions{soGlobalFocus, soExclusive}));
  EXPECT_EQ(form->QKSound->OnFinalize, Method<&TMainForm::QKSoundFinalize>(form));
  EXPECT_FALSE(form->Timer->Enabled());
  EXPECT_EQ(form->Timer->Interval(), 100u);
  TMenuItem* items = form->MainMenu1->Items();
  ASSERT_EQ(items->Count(), 2);
  EXPECT_EQ(items->Items(0)->Caption(), "&File");
  ASSERT_EQ(items->Items(0)->Count(), 4);
  EXPECT_EQ(items->Items(0)->Items(0), form->FileOpen);
  EXPECT_EQ(items->Items(0)->Items(1), form->FileClose);
  EXPECT_TRUE(items->Items(0)->Items(2)->IsLine());
  EXPECT_EQ(items->Items(0)->Items(3), form->FileEnd);
  EXPECT_EQ(form->FileEnd->Caption(), "E&xit");
  EXPECT_EQ(items->Items(1)->Caption(), "&Option");
  EXPECT_EQ(items->Items(1)->Items(0), form->GlobalFocusItem);
  EXPECT_TRUE(form->GlobalFocusItem->Checked());
  EXPECT_EQ(form->GlobalFocusItem->Tag(), 1);
  EXPECT_EQ(form->OpenDialog->DefaultExt(), "wav");
  EXPECT_EQ(form->OpenDialog->Filter(), "Wave (*.wav)|*.wav|All files (*.*)|*.*");
  EXPECT_EQ(form->OpenDialog->Options(), TOpenOptions{ofFileMustExist});
}

// Each file played to its end through the form, with the bars set before
// Play: the output is the file's samples as the mixer makes them of the
// stream, then silence; the form is back at the start with Play enabled.
TEST_F(PlayPanelTest, AFilePlaysToItsEndAsTheMixerMakesItsSamples) {
  if (!SoxFound()) GTEST_SKIP() << "sox was not found when the build was configured";
  struct TCase {
    const char* Name;
    const char* Sox;
    WORD PrimaryBits;
    std::int32_t FrequencyMax;
    std::int32_t Pan, Volume, Frequency;  // bar positions; Frequency 0: as opened
  };
  const TCase cases[] = {
      {"mono16.wav", "-r 44100 -b 16 -c 1 synth 0.4 sine 440 vol 0.5", 16, 44100, 0, 0, 0},
      {"mono8.wav", "-r 22050 -b 8 -c 1 synth 0.4 sine 300 vol 0.5", 8, 44100, 0, 0, 0},
      {"stereo16.wav", "-r 44100 -b 16 -c 2 synth 0.4 sine 440 sine 660 vol 0.5", 16, 44100, 0, 0, 0},
      {"rate48k.wav", "-r 48000 -b 16 -c 1 synth 0.4 sine 500 vol 0.5", 16, 48000, 0, 0, 0},
      {"bars.wav", "-r 44100 -b 16 -c 2 synth 0.4 sine 440 sine 220 vol 0.9", 16, 44100, -12, -6, 30000},
      {"panright.wav", "-r 44100 -b 8 -c 1 synth 0.3 sine 440 vol 0.9", 8, 44100, 25, 0, 11025},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Sox(c.Name, c.Sox);
    const TWaveFile wave = ReadWave(file);
    TMainForm* form = ShowForm();
    Open(form, file);
    ASSERT_NE(form->AudioStream, nullptr);
    EXPECT_EQ(form->Caption(), std::string("PlayPanel - ") + c.Name);
    const WAVEFORMATEX* primary = form->QKSound->Primary()->Format();
    EXPECT_EQ(primary->nSamplesPerSec, 44100u);
    EXPECT_EQ(primary->nChannels, 2);
    EXPECT_EQ(primary->wBitsPerSample, c.PrimaryBits);
    EXPECT_EQ(form->FrequencyTrackBar->Max(), c.FrequencyMax);
    EXPECT_EQ(form->FrequencyTrackBar->Position(), std::int32_t(wave.Format.nSamplesPerSec))
        << "the bar keeps the stream's rate";
    EXPECT_EQ(form->AudioStream->Frequency(), wave.Format.nSamplesPerSec);
    EXPECT_EQ(form->ProgressTrackBar->Max(), std::int32_t(wave.Data.size()));
    EXPECT_EQ(form->ProgressTrackBar->PageSize(), std::int32_t(wave.Data.size()) / 25);
    EXPECT_TRUE(form->PlayButton->Enabled());
    EXPECT_FALSE(form->PauseButton->Enabled());

    TVoiceSettings settings;
    if (c.Pan) form->PanTrackBar->SetPosition(c.Pan);
    if (c.Volume) form->VolumeTrackBar->SetPosition(c.Volume);
    if (c.Frequency) form->FrequencyTrackBar->SetPosition(c.Frequency);
    settings.Pan = c.Pan * 100;
    settings.Volume = c.Volume * 100;
    settings.Frequency = c.Frequency ? DWORD(c.Frequency) : 0;
    EXPECT_EQ(form->AudioStream->Pan(), settings.Pan);
    EXPECT_EQ(form->AudioStream->Volume(), settings.Volume);
    EXPECT_EQ(form->PanLabel->Caption(), "Pan: " + std::to_string(c.Pan) + "dB");
    EXPECT_EQ(form->VolumeLabel->Caption(), "Volume: " + std::to_string(c.Volume) + "dB");
    EXPECT_EQ(form->FrequencyLabel->Caption(),
              "Frequency: " + std::to_string(form->AudioStream->Frequency()) + "Hz");

    form->PlayButton->Click();
    EXPECT_FALSE(form->PlayButton->Enabled());
    EXPECT_TRUE(form->PauseButton->Enabled());
    EXPECT_TRUE(form->StopButton->Enabled());
    EXPECT_TRUE(form->Timer->Enabled());
    ASSERT_TRUE(RunUntil([&] { return form->PlayButton->Enabled(); }, 5000)) << "the end of the file stops it";
    EXPECT_EQ(form->AudioStream->Position(), 0);
    EXPECT_FALSE(form->Timer->Enabled());
    EXPECT_FALSE(form->StopButton->Enabled());
    EXPECT_EQ(form->BytesLabel->Caption(), "0 Bytes");
    RunFor(200);
    const TBytes expected = ExpectedMix(wave, 1, settings);
    ExpectPlayed(Played(form), expected, c.PrimaryBits == 8 ? 0x80 : 0, expected.size());
    form->FileClose->Click();
    ExpectClosed(form);
    Free(form);
  }
}

// A looped file plays round and round until Stop; unchecking Looped while
// it plays lets it end by itself (after what its buffer already holds).
TEST_F(PlayPanelTest, ALoopedFilePlaysUntilStoppedAndUncheckingLoopedLetsItEnd) {
  if (!SoxFound()) GTEST_SKIP() << "sox was not found when the build was configured";
  const std::string file = Sox("loop.wav", "-r 44100 -b 16 -c 2 synth 0.25 sine 440 sine 330 vol 0.5");
  const TWaveFile wave = ReadWave(file);
  TMainForm* form = ShowForm();
  Open(form, file);
  form->LoopCheckBox->SetChecked(true);  // runs LoopCheckBoxClick
  EXPECT_TRUE(form->AudioStream->Looped());
  form->PlayButton->Click();
  RunFor(900);  // three laps and more
  EXPECT_TRUE(form->AudioStream->Playing());
  EXPECT_FALSE(form->PlayButton->Enabled());
  form->StopButton->Click();
  EXPECT_EQ(form->AudioStream->Position(), 0);
  EXPECT_TRUE(form->PlayButton->Enabled());
  RunFor(200);
  const TBytes expected = ExpectedMix(wave, 8, {});
  ExpectPlayed(Played(form), expected, 0, 3 * wave.Data.size());

  // Looped again from the start, then unchecked in its second lap: it ends.
  form->FileClose->Click();
  Open(form, file);
  EXPECT_TRUE(form->AudioStream->Looped()) << "the check box stays checked";
  form->PlayButton->Click();
  RunFor(350);
  form->LoopCheckBox->SetChecked(false);
  EXPECT_FALSE(form->AudioStream->Looped());
  ASSERT_TRUE(RunUntil([&] { return form->PlayButton->Enabled(); }, 3000));
  RunFor(200);
  ExpectPlayed(Played(form), ExpectedMix(wave, 8, {}), 0, 300 * 44100 * 4 / 1000, false);
  EXPECT_EQ(form->AudioStream->Position(), 0);
  Free(form);
}

// 2.5 s of 44100 Hz 16-bit stereo: the position bar and the time label,
// pause keeping the position, stop returning it to 0.
TEST_F(PlayPanelTest, PauseKeepsThePositionStopReturnsToTheStart) {
  if (!SoxFound()) GTEST_SKIP() << "sox was not found when the build was configured";
  const std::string file = Sox("long.wav", "-r 44100 -b 16 -c 2 synth 2.5 sine 440 vol 0.5");
  TMainForm* form = ShowForm();
  Open(form, file);
  EXPECT_EQ(form->ProgressLabel->Caption(), "Time: 00:00:00");
  form->ProgressTrackBar->SetPosition(176400);
  EXPECT_EQ(form->AudioStream->Position(), 176400);
  EXPECT_EQ(form->ProgressLabel->Caption(), "Time: 00:00:01");
  EXPECT_EQ(form->BytesLabel->Caption(), "176400 Bytes");
  form->PanTrackBar->SetPosition(-40);
  EXPECT_EQ(form->AudioStream->Pan(), -4000);
  EXPECT_EQ(form->PanLabel->Caption(), "Pan: -40dB");

  form->PlayButton->Click();
  RunFor(300);
  form->PauseButton->Click();
  const std::int64_t paused = form->AudioStream->Position();
  EXPECT_GT(paused, 176400 + 176400 / 10);
  EXPECT_TRUE(form->PlayButton->Enabled());
  EXPECT_FALSE(form->PauseButton->Enabled());
  EXPECT_FALSE(form->StopButton->Enabled());
  EXPECT_FALSE(form->Timer->Enabled());
  EXPECT_EQ(form->ProgressTrackBar->Position(), paused);
  EXPECT_EQ(form->BytesLabel->Caption(), std::to_string(paused) + " Bytes");
  RunFor(300);
  EXPECT_EQ(form->AudioStream->Position(), paused) << "a paused stream stays where it was";

  form->PlayButton->Click();
  RunFor(300);
  EXPECT_GT(form->AudioStream->Position(), paused) << "Play goes on from there";
  form->StopButton->Click();
  EXPECT_EQ(form->AudioStream->Position(), 0);
  EXPECT_EQ(form->ProgressTrackBar->Position(), 0);
  EXPECT_EQ(form->ProgressLabel->Caption(), "Time: 00:00:00");
  EXPECT_EQ(form->BytesLabel->Caption(), "0 Bytes");
  EXPECT_TRUE(form->PlayButton->Enabled());
  EXPECT_FALSE(form->StopButton->Enabled());
  Free(form);
}

// Switching global focus off and on while playing makes the stream's buffer
// again with the new focus and goes on from where it was: the output stays
// the file's samples without a gap or a repeat.
TEST_F(PlayPanelTest, GlobalFocusSwitchedWhilePlayingGoesOnWhereItWas) {
  if (!SoxFound()) GTEST_SKIP() << "sox was not found when the build was configured";
  const std::string file = Sox("focus.wav", "-r 44100 -b 16 -c 2 synth 1.5 sine 440 sine 550 vol 0.5");
  const TWaveFile wave = ReadWave(file);
  TMainForm* form = ShowForm();
  Open(form, file);
  EXPECT_TRUE(StreamBuffer(form).Flags & DSBCAPS_GLOBALFOCUS);
  form->PlayButton->Click();
  RunFor(300);
  const std::int64_t before = form->AudioStream->Position();
  form->GlobalFocusItem->Click();
  EXPECT_FALSE(form->GlobalFocusItem->Checked());
  EXPECT_FALSE(form->QKSound->Options().Contains(soGlobalFocus));
  EXPECT_FALSE(StreamBuffer(form).Flags & DSBCAPS_GLOBALFOCUS) << "the buffer was made again";
  EXPECT_TRUE(form->AudioStream->Playing());
  EXPECT_TRUE(form->Timer->Enabled());
  EXPECT_GE(form->AudioStream->Position(), before);
  RunFor(300);
  form->GlobalFocusItem->Click();
  EXPECT_TRUE(form->GlobalFocusItem->Checked());
  EXPECT_TRUE(StreamBuffer(form).Flags & DSBCAPS_GLOBALFOCUS);
  ASSERT_TRUE(RunUntil([&] { return form->PlayButton->Enabled(); }, 5000));
  RunFor(200);
  // The new buffer starts at the stream's position: up to the first switch
  // the samples are the file's, and in all the file's length plays, to its
  // last samples, within the device's lead of 20 ms at each switch.
  const TBytes expected = ExpectedMix(wave, 1, {});
  const TBytes played = Played(form);
  ExpectPlayed(played, expected, 0, 250 * 44100 * 4 / 1000, false);
  const std::size_t start = FindStart(played, expected, 0);
  ASSERT_NE(start, std::string::npos);
  const auto last = std::find_if(played.rbegin(), played.rend(), [](std::uint8_t b) { return b != 0; });
  const std::size_t length = std::size_t(played.rend() - last) - start;
  EXPECT_NEAR(double(length), double(wave.Data.size()), 2 * 20 * 44100 * 4 / 1000.0) << "nothing restarted or skipped";
  const std::size_t tail = wave.Data.size() - 8000;
  EXPECT_NE(std::search(played.begin(), played.end(), expected.begin() + std::ptrdiff_t(tail),
                        expected.begin() + std::ptrdiff_t(tail + 4000)),
            played.end())
      << "the file's end is played";

  // Without a stream the switch only changes the option.
  form->FileClose->Click();
  form->GlobalFocusItem->Click();
  EXPECT_FALSE(form->QKSound->Options().Contains(soGlobalFocus));
  Free(form);
}

// A file the stream cannot play is shown as an error, and the form is
// closed again, whatever was open before.
TEST_F(PlayPanelTest, AMalformedFileShowsTheErrorAndLeavesTheFormClosed) {
  struct TCase {
    const char* Name;
    DWORD Rate;
    WORD BlockAlign;
  };
  for (const TCase& c : {TCase{"noalign.wav", 44100, 0}, TCase{"norate.wav", 0, 2}}) {
    SCOPED_TRACE(c.Name);
    const std::string good = HandMadeWave("good.wav", 22050, 2);
    const std::string bad = HandMadeWave(c.Name, c.Rate, c.BlockAlign);
    TMainForm* form = ShowForm();
    Open(form, good);
    ASSERT_NE(form->AudioStream, nullptr);
    std::string message;
    try {
      Open(form, bad);
    } catch (const Exception& e) {
      message = e.Message;
    }
    EXPECT_NE(message, "") << "no error for a malformed file";
    EXPECT_EQ(message.find("Division"), std::string::npos) << message;
    ExpectClosed(form);
    Open(form, good);  // the form still opens and plays files
    form->PlayButton->Click();
    EXPECT_TRUE(RunUntil([&] { return form->PlayButton->Enabled(); }, 2000));
    Free(form);
  }
}

// The menu's Exit closes the form, which ends the program.
TEST_F(PlayPanelTest, ExitClosesTheForm) {
  TMainForm* form = ShowForm();
  EXPECT_EQ(form->FileEnd->OnClick(), Method<&TMainForm::FileEndClick>(form));
  EXPECT_EQ(Application->MainForm(), form);
  form->FileEnd->Click();
  Application->ProcessMessages();  // the loop takes the quit message
  EXPECT_TRUE(Application->Terminated());
}

// ---------------------------------------------------------------------------
// The program itself.

std::string RunProgram(const std::string& command) {
  FILE* run = popen((command + " 2>&1").c_str(), "r");
  if (!run) return "cannot run " + command;
  std::string said;
  for (char line[256]; std::fgets(line, sizeof line, run);) said += line;
  const int status = pclose(run);
  if (status != 0) said += "exit status " + std::to_string(status);
  return said;
}

TEST_F(PlayPanelTest, TheProgramPlaysTheFileGivenAndWritesTheSoundPlayed) {
  if (!SoxFound()) GTEST_SKIP() << "sox was not found when the build was configured";
  const std::string file = Sox("played.wav", "-r 44100 -b 16 -c 1 synth 0.5 sine 440 vol 0.5");
  const std::string out = (FDir / "out.wav").string();
  const std::string said =
      RunProgram("QK_HOST=headless '" + std::string(QK_PLAYPANEL) + "' --play '" + file + "' --frames 60 --sound-out '" + out + "'");
  EXPECT_EQ(said, "the sound played is in " + out + "\n");
  const TWaveFile played = ReadWave(out);
  EXPECT_EQ(played.Format.nSamplesPerSec, 44100u);
  EXPECT_EQ(played.Format.nChannels, 2);
  EXPECT_EQ(played.Format.wBitsPerSample, 16);
  const TBytes expected = ExpectedMix(ReadWave(file), 1, {});
  ExpectPlayed(played.Data, expected, 0, expected.size());
}

// On SDL2 with its disk audio driver, in real time: the file the driver
// writes holds the wave's samples, played through the stand-in's mixer.
TEST_F(PlayPanelTest, OnSdl2TheDiskAudioDriverReceivesTheFilesSamples) {
  if (!SoxFound()) GTEST_SKIP() << "sox was not found when the build was configured";
  const std::string file = Sox("disk.wav", "-r 44100 -b 16 -c 2 synth 0.5 sine 440 sine 660 vol 0.5");
  const std::string raw = (FDir / "disk.raw").string();
  const std::string said = RunProgram("QK_HOST=sdl2 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw + "' '" +
                               std::string(QK_PLAYPANEL) + "' --play '" + file + "' --frames 75");
  if (said.find("cannot") != std::string::npos || !std::filesystem::exists(raw)) {
    GTEST_SKIP() << "SDL2's disk audio driver cannot run here: " << said;
  }
  EXPECT_EQ(said.find("error"), std::string::npos) << said;  // SDL says it writes to the file
  std::ifstream in(raw, std::ios::binary);
  const TBytes written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const TBytes expected = ExpectedMix(ReadWave(file), 1, {});
  ExpectPlayed(written, expected, 0, expected.size());
}

}  // namespace
