// TapeWriter's form on the headless host and the virtual clock, read from
// its form file and driven through its controls: the driver and format
// lists from the headless capture devices, recording the capture's tone into
// a wave file that sox reads back, stopping at once, replacing a file,
// another driver, a capture that cannot start or cannot open, and no
// capture driver at all. One case runs the built program.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "demos/TapeWriter/Main.h"
#include "design/VantrelPack.h"
#include "platform/directx/dsound/DSoundTestHooks.h"
#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/vcl/Lists.h"
#include "platform/vcl/Threads.h"
#include "platform/vcl/Graphics.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Synch.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowSurface.h"
#include "sound/tests/SoxRun.h"

namespace {

namespace fs = std::filesystem;

// RIFF, "fmt " with the 18 bytes of its format, "data".
constexpr std::int32_t kHeader = 12 + 8 + 18 + 8;

// A field of what "sox FILE -n stat" says ("Maximum amplitude"); -1 when missing.
double StatField(const std::string& stat, const std::string& name) {
  const std::size_t at = stat.find(name);
  return at == std::string::npos ? -1.0 : std::stod(stat.substr(stat.find(':', at) + 1));
}

// The tone's frequency in a 16-bit stereo file, by the left channel's
// rising zero crossings.
double ToneFrequency(const std::string& file) {
  TOwned<TWaveFileStream> wave = NewOwned<TWaveFileStream>(file, fmOpenRead | fmShareDenyWrite);
  wave->Open(false);
  std::vector<std::int16_t> samples(std::size_t(wave->GetSize()) / 2);
  wave->ReadBuffer(samples.data(), std::int32_t(samples.size() * 2));
  int rising = 0;
  for (std::size_t i = 2; i < samples.size(); i += 2) rising += samples[i - 2] < 0 && samples[i] >= 0;
  return rising / (double(samples.size() / 2) / wave->Format()->nSamplesPerSec);
}

std::vector<std::string> Lines(TStrings* strings) {
  std::vector<std::string> lines;
  for (std::int32_t i = 0; i < strings->Count(); ++i) lines.push_back(strings->Strings(i));
  return lines;
}

class TapeWriterTest : public testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    FOldDir = fs::current_path();
    FDir = fs::temp_directory_path() / ("tapewriter-" + std::to_string(getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    fs::current_path(FDir);
  }
  void TearDown() override {
    if (Form) Free(Form);
    Form = nullptr;
    ClearInjectedFailures();
    ClearFileDialogAnswers();
    FUnits.reset();
    UseRealClock();
    EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0) << "DirectSound objects left alive";
    fs::current_path(FOldDir);
    fs::remove_all(FDir);
  }

  // The form from its form file, shown, with the host's own capture device
  // or these (the driver list is made once while the units run). Each test
  // has a host of its own.
  TMainForm* ShowForm(const std::optional<std::vector<THeadlessAudioDevice>>& captures = std::nullopt) {
    if (captures) HeadlessHost().Audio().SetCaptures(*captures);
    FBoxes = HeadlessHost().MessageBoxes().size();
    FUnits.emplace(std::initializer_list<const TUnit*>{&VantrelUnit});
    FHooks.emplace(LoadLibraryA("DSound.dll"));
    EXPECT_TRUE(FHooks->Found());
    Application->CreateForm(ClassOf<TMainForm>(), Form);
    Form->Show();
    Application->ProcessMessages();
    return Form;
  }

  // A click of the left mouse button on the middle of a control, through the host.
  void Click(TControl* control) {
    const TPoint at =
        Form->ScreenToClient(control->ClientToScreen(Point(control->Width() / 2, control->Height() / 2)));
    for (THostEvent::TKind kind : {THostEvent::MouseDown, THostEvent::MouseUp}) {
      THostEvent event{kind, GetHostWindow(Form->Handle())};
      event.Button = 1;
      event.X = at.X;
      event.Y = at.Y;
      HeadlessHost().Inject(event);
    }
    Application->ProcessMessages();
  }
  // A key pressed on a control that has the focus, through the host.
  void Press(TWinControl* control, std::uint32_t key) {
    control->SetFocus();
    for (THostEvent::TKind kind : {THostEvent::KeyDown, THostEvent::KeyUp}) {
      THostEvent event{kind, GetHostWindow(Form->Handle())};
      event.Key = key;
      HeadlessHost().Inject(event);
    }
    Application->ProcessMessages();
  }
  // Runs the capture thread's polls until the file holds `bytes`.
  void RecordUntil(std::int32_t bytes) {
    for (int i = 0; i < 400 && Form->WaveFile && Form->WaveFile->GetSize() < bytes; ++i) {
      ASSERT_TRUE(CheckSynchronize(INFINITE));
    }
    ASSERT_TRUE(Form->WaveFile);
    ASSERT_GE(Form->WaveFile->GetSize(), bytes);
  }
  // The size label's number: the data bytes in the file when it stopped.
  std::int32_t ShownSize() const {
    const std::string caption = Form->SizeLabel->Caption();
    EXPECT_TRUE(caption.ends_with(" byte")) << caption;
    return StrToIntDef(caption.substr(0, caption.find(' ')), -1);
  }
  std::string LastBox() const {
    const auto& boxes = HeadlessHost().MessageBoxes();
    return boxes.size() > FBoxes ? boxes.back().Text : "";
  }
  void ExpectIdle(bool canStart) {
    EXPECT_EQ(Form->StartButton->Enabled(), canStart);
    EXPECT_FALSE(Form->StopButton->Enabled());
    EXPECT_TRUE(Form->BrowseButton->Enabled());
    EXPECT_TRUE(Form->DriverBox->Enabled());
    EXPECT_TRUE(Form->FormatBox->Enabled());
    EXPECT_FALSE(Form->FileNameEdit->ReadOnly());
    EXPECT_EQ(Form->FileNameEdit->Color(), clWindow);
    EXPECT_FALSE(Form->WaveFile);
  }
  // What sox says of the file: "--i -r" and the like.
  static std::string Sox(const std::string& question, const std::string& file) {
    return RunSox(question + " '" + file + "'");
  }

  TMainForm* Form = nullptr;
  fs::path FDir, FOldDir;
  std::size_t FBoxes = 0;
  std::optional<TUnitScope> FUnits;
  std::optional<TDSoundTestHooks> FHooks;
};

TEST_F(TapeWriterTest, TheFormFileHoldsTheDialogItsControlsAndTheSaveDialog) {
  ShowForm();
  EXPECT_EQ(Form->Caption(), "TapeWriter");
  EXPECT_EQ(Form->BorderStyle(), bsDialog);
  EXPECT_EQ(Form->Position(), poScreenCenter);
  EXPECT_EQ(Form->ClientWidth(), 380);
  EXPECT_EQ(Form->ClientHeight(), 110);
  EXPECT_EQ(Form->Font()->Height(), -12);
  EXPECT_EQ(Form->Font()->Name(), "MS Sans Serif");
  EXPECT_EQ(Form->OnCreate(), Method<&TMainForm::FormCreate>(Form));
  EXPECT_EQ(Form->OnClose(), Method<&TMainForm::FormClose>(Form));

  EXPECT_EQ(Form->DriverBox->Style(), csDropDownList);
  EXPECT_EQ(Form->FormatBox->Style(), csDropDownList);
  EXPECT_EQ(Form->DriverBox->OnChange(), Method<&TMainForm::DriverBoxChange>(Form));
  EXPECT_EQ(Form->FileNameEdit->Text(), "test.wav") << "a plain name in the working directory";
  EXPECT_EQ(Form->StartButton->Caption(), "&Start");
  EXPECT_EQ(Form->StopButton->Caption(), "S&top");
  EXPECT_EQ(Form->BrowseButton->Caption(), "Browse");
  EXPECT_EQ(Form->CloseButton->Caption(), "&Close");
  EXPECT_EQ(Form->SizeLabel->Caption(), "0 byte");
  EXPECT_EQ(Form->StartButton->OnClick(), Method<&TMainForm::StartButtonClick>(Form));
  EXPECT_EQ(Form->StopButton->OnClick(), Method<&TMainForm::StopButtonClick>(Form));
  EXPECT_EQ(Form->BrowseButton->OnClick(), Method<&TMainForm::BrowseButtonClick>(Form));
  EXPECT_EQ(Form->CloseButton->OnClick(), Method<&TMainForm::CloseButtonClick>(Form));
  EXPECT_EQ(Form->SaveDialog->Filter(), "Wave (*.wav)|*.wav|All files (*.*)|*.*");
  EXPECT_EQ(Form->SaveDialog->Options(), (TOpenOptions{ofOverwritePrompt, ofHideReadOnly, ofPathMustExist}));
  ExpectIdle(true);
}

// The capture drivers in enumeration order, the first one open; its formats
// as the device accepted them, the last one chosen.
TEST_F(TapeWriterTest, TheListsShowTheDriversAndTheFormatsTheDeviceAccepts) {
  ShowForm();
  EXPECT_EQ(Lines(Form->DriverBox->Items()),
            (std::vector<std::string>{"Primary Sound Capture Driver", "Headless capture"}));
  EXPECT_EQ(Form->DriverBox->ItemIndex(), 0);
  ASSERT_TRUE(Form->CaptureStream);
  const std::vector<std::string> formats = Lines(Form->FormatBox->Items());
  ASSERT_EQ(formats.size(), 16u);
  EXPECT_EQ(formats.front(), "8000Hz 8bit Mono");
  EXPECT_EQ(formats[1], "8000Hz 8bit Stereo");
  EXPECT_EQ(formats[2], "8000Hz 16bit Mono");
  EXPECT_EQ(formats.back(), "44100Hz 16bit Stereo");
  EXPECT_EQ(Form->FormatBox->ItemIndex(), 15);
}

TEST_F(TapeWriterTest, AnotherDriverListsItsOwnFormats) {
  ShowForm({{{"Microphone", {{8000, 8, 1}, {8000, 16, 1}}}, {"Line in", {{11025, 8, 1}, {22050, 16, 2}, {44100, 8, 2}}}}});
  ASSERT_EQ(Form->DriverBox->Items()->Count(), 3);
  EXPECT_EQ(Lines(Form->FormatBox->Items()), (std::vector<std::string>{"8000Hz 8bit Mono", "8000Hz 16bit Mono"}))
      << "the default device is the first one";
  Press(Form->DriverBox, VK_END);
  EXPECT_EQ(Form->DriverBox->ItemIndex(), 2);
  ASSERT_TRUE(Form->CaptureStream);
  EXPECT_EQ(Lines(Form->FormatBox->Items()),
            (std::vector<std::string>{"11025Hz 8bit Mono", "22050Hz 16bit Stereo", "44100Hz 8bit Stereo"}));
  EXPECT_EQ(Form->FormatBox->ItemIndex(), 2);
  Press(Form->DriverBox, VK_UP);
  EXPECT_EQ(Lines(Form->FormatBox->Items()), (std::vector<std::string>{"8000Hz 8bit Mono", "8000Hz 16bit Mono"}));
  EXPECT_EQ(Form->FormatBox->ItemIndex(), 1);
}

// One second and a bit of the tone in the last format: the file is a wave
// file of that format whose data is every byte captured, at half the full
// scale.
TEST_F(TapeWriterTest, RecordingWritesTheCapturedToneToAFileSoxReads) {
  HeadlessHost().Audio().SetCaptureTone(440);
  ShowForm();
  Click(Form->StartButton);
  ASSERT_TRUE(Form->WaveFile) << LastBox();
  EXPECT_FALSE(Form->StartButton->Enabled());
  EXPECT_TRUE(Form->StopButton->Enabled());
  EXPECT_FALSE(Form->BrowseButton->Enabled());
  EXPECT_FALSE(Form->DriverBox->Enabled());
  EXPECT_FALSE(Form->FormatBox->Enabled());
  EXPECT_TRUE(Form->FileNameEdit->ReadOnly());
  EXPECT_EQ(Form->FileNameEdit->Color(), clBtnFace);
  EXPECT_EQ(Form->CaptureStream->CaptureFormat(), 15);
  RecordUntil(176400);
  EXPECT_EQ(Form->SizeLabel->Caption(), Format("%d byte", {Form->WaveFile->GetSize()}));
  Click(Form->StopButton);
  const std::int32_t written = ShownSize();
  ExpectIdle(true);
  EXPECT_FALSE(Form->CaptureStream->Capturing());

  const std::string file = (FDir / "test.wav").string();
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), std::uintmax_t(kHeader + written));
  if (!SoxFound()) GTEST_SKIP() << "no sox";
  EXPECT_EQ(Sox("--i -r", file), "44100");
  EXPECT_EQ(Sox("--i -c", file), "2");
  EXPECT_EQ(Sox("--i -b", file), "16");
  EXPECT_EQ(Sox("--i -e", file), "Signed Integer PCM");
  EXPECT_EQ(Sox("--i -s", file), std::to_string(written / 4));
  const std::string stat = RunSox("'" + file + "' -n stat");
  EXPECT_NEAR(StatField(stat, "Maximum amplitude"), 0.5, 0.001) << stat;
  EXPECT_NEAR(StatField(stat, "RMS     amplitude"), 0.5 / std::sqrt(2.0), 0.001) << stat;
  EXPECT_NEAR(ToneFrequency(file), 440, 1);
}

// Start and Stop with no message between them: nothing was handed to the
// file, whose data chunk is empty but complete.
TEST_F(TapeWriterTest, StoppingRightAfterStartingLeavesAValidEmptyWaveFile) {
  ShowForm();
  Form->StartButton->Click();
  ASSERT_TRUE(Form->WaveFile) << LastBox();
  Form->StopButton->Click();
  ExpectIdle(true);
  EXPECT_EQ(Form->SizeLabel->Caption(), "0 byte");
  EXPECT_EQ(fs::file_size("test.wav"), std::uintmax_t(kHeader));
  TOwned<TWaveFileStream> file = NewOwned<TWaveFileStream>("test.wav", fmOpenRead | fmShareDenyWrite);
  file->Open(false);
  EXPECT_EQ(file->GetSize(), 0);
  EXPECT_EQ(file->Format()->nSamplesPerSec, 44100u);
  EXPECT_EQ(file->Format()->nChannels, 2);
  if (!SoxFound()) return;
  EXPECT_EQ(Sox("--i -s", "test.wav"), "0");
  EXPECT_EQ(Sox("--i -b", "test.wav"), "16");
}

// A larger file of the same name is replaced, not written over in part.
TEST_F(TapeWriterTest, StartingOnAnExistingFileReplacesIt) {
  {
    std::ofstream old("test.wav", std::ios::binary);
    old << std::string(500000, 'x');
  }
  ShowForm();
  Press(Form->FormatBox, VK_HOME);  // 8000 Hz, 8 bits, mono
  Click(Form->StartButton);
  ASSERT_TRUE(Form->WaveFile) << LastBox();
  RecordUntil(1600);
  Click(Form->CloseButton);  // stops as it closes
  EXPECT_FALSE(Form->WaveFile);
  const std::int32_t written = ShownSize();
  EXPECT_FALSE(Form->CaptureStream);
  EXPECT_EQ(fs::file_size("test.wav"), std::uintmax_t(kHeader + written));
  if (!SoxFound()) return;
  EXPECT_EQ(Sox("--i -r", "test.wav"), "8000");
  EXPECT_EQ(Sox("--i -c", "test.wav"), "1");
  EXPECT_EQ(Sox("--i -b", "test.wav"), "8");
  EXPECT_EQ(Sox("--i -s", "test.wav"), std::to_string(written));
}

TEST_F(TapeWriterTest, BrowseTakesTheNameTheSaveDialogReturns) {
  ShowForm();
  QueueFileDialogAnswer("take2.wav");
  Click(Form->BrowseButton);
  EXPECT_EQ(Form->FileNameEdit->Text(), (FDir / "take2.wav").string());
  QueueFileDialogAnswer("");  // cancelled: the name stays
  Click(Form->BrowseButton);
  EXPECT_EQ(Form->FileNameEdit->Text(), (FDir / "take2.wav").string());
  Click(Form->StartButton);
  Click(Form->StopButton);
  EXPECT_TRUE(fs::exists(FDir / "take2.wav"));
}

// A capture that cannot start, or a file that cannot be made: the error
// shows and the form is idle again, with no file open.
TEST_F(TapeWriterTest, AStartThatFailsReturnsToIdleAndShowsTheError) {
  ShowForm();
  InjectFailure("IDirectSoundCapture::CreateCaptureBuffer", DSERR_BADFORMAT);
  Click(Form->StartButton);
  EXPECT_EQ(LastBox(), "Sound Capture Buffer cannot be made.");
  ExpectIdle(true);
  EXPECT_FALSE(Form->CaptureStream->Capturing());

  Form->FileNameEdit->SetText((FDir / "no such folder" / "x.wav").string());
  FBoxes = HeadlessHost().MessageBoxes().size();
  Click(Form->StartButton);
  EXPECT_NE(LastBox(), "");
  ExpectIdle(true);
}

// A driver whose device cannot be opened: the error shows, no stream is
// left behind (Stop and Close have nothing to free twice) and Start waits
// for a driver that opens.
TEST_F(TapeWriterTest, ADriverThatCannotOpenLeavesNoStreamAndStartDisabled) {
  ShowForm();
  InjectFailure("DirectSoundCaptureCreate", DSERR_NODRIVER);
  Press(Form->DriverBox, VK_DOWN);
  EXPECT_EQ(LastBox(), "DirectSoundCapture cannot be initialized.");
  EXPECT_FALSE(Form->CaptureStream);
  EXPECT_EQ(Form->FormatBox->Items()->Count(), 0);
  ExpectIdle(false);
  Form->StartButton->Click();  // nothing to start
  Click(Form->StopButton);
  ClearInjectedFailures();
  Press(Form->DriverBox, VK_UP);
  ASSERT_TRUE(Form->CaptureStream);
  ExpectIdle(true);
  InjectFailure("DirectSoundCaptureCreate", DSERR_NODRIVER);
  Press(Form->DriverBox, VK_DOWN);
  Click(Form->CloseButton);
  EXPECT_FALSE(Form->CaptureStream);
}

TEST_F(TapeWriterTest, WithoutACaptureDriverTheFormSaysSoAndStaysUsable) {
  ShowForm(std::vector<THeadlessAudioDevice>{});
  EXPECT_EQ(Form->DriverBox->Items()->Count(), 0);
  EXPECT_EQ(Form->FormatBox->Items()->Count(), 0);
  EXPECT_EQ(Form->SizeLabel->Caption(), "No capture driver");
  EXPECT_FALSE(Form->CaptureStream);
  EXPECT_EQ(LastBox(), "") << "nothing went wrong";
  ExpectIdle(false);
  QueueFileDialogAnswer("later.wav");
  Click(Form->BrowseButton);
  EXPECT_EQ(Form->FileNameEdit->Text(), (FDir / "later.wav").string());
  Click(Form->StopButton);
  EXPECT_FALSE(Form->StartButton->Enabled());
  Click(Form->CloseButton);
  EXPECT_TRUE(Application->Terminated());
}

// ---------------------------------------------------------------------------
// The program itself.

TEST_F(TapeWriterTest, TheProgramRecordsTheToneIntoTestWavInTheWorkingDirectory) {
  const std::string command = "QK_HOST=headless '" + std::string(QK_TAPEWRITER) +
                              "' --record --tone 440 --frames 40 2>&1";
  FILE* run = popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string said;
  for (char line[256]; std::fgets(line, sizeof line, run);) said += line;
  EXPECT_EQ(pclose(run), 0) << said;
  EXPECT_EQ(said, "");
  ASSERT_TRUE(fs::exists(FDir / "test.wav"));
  EXPECT_GT(fs::file_size(FDir / "test.wav"), std::uintmax_t(kHeader + 4 * 4410)) << "at least a tenth of a second";
  if (!SoxFound()) return;
  EXPECT_EQ(Sox("--i -r", "test.wav"), "44100");
  EXPECT_EQ(Sox("--i -c", "test.wav"), "2");
  EXPECT_EQ(Sox("--i -b", "test.wav"), "16");
  EXPECT_NEAR(StatField(RunSox("test.wav -n stat"), "Maximum amplitude"), 0.5, 0.001);
  EXPECT_NEAR(ToneFrequency("test.wav"), 440, 2);
}

}  // namespace
