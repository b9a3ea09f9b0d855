/*
 * Runs the player window: opening a file builds a stream on the sound component's device, and the
 * buttons, bars and timer then act on that one stream. AudioStream doubles as the state of the
 * form: nil means closed, and the labels and most handlers test it. Opening and closing both go
 * through FileCloseClick, whose finalising of the sound component is what clears the pointer.
 * While a file plays, the timer refreshes the labels and notices the end. Bar moves made by the
 * program are told from the user's by Updating, which has to be raised around them.
 */
#include "demos/PlayPanel/Main.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TypInfo.h"
#include "sound/Wave.h"

namespace {

// Raises the form's Updating for as long as it lives.
class TUpdatingScope {
public:
  // A count and not a flag, so scopes may nest: the handlers stay quiet until the outermost one
  // ends, also when an exception ends it.
  explicit TUpdatingScope(std::int32_t& updating) : FUpdating(updating) { ++FUpdating; }
  ~TUpdatingScope() { --FUpdating; }
  // A copy would lower the count a second time for a single raise.
  TUpdatingScope(const TUpdatingScope&) = delete;
  TUpdatingScope& operator=(const TUpdatingScope&) = delete;

private:
  std::int32_t& FUpdating;
};

// The frequency bar's range: from a tenth of the CD rate up to the CD rate
// or the stream's own rate, whichever is higher, so that a 48 kHz stream
// keeps its frequency.
constexpr std::int32_t kLowestFrequency = 4410;
constexpr std::int32_t kCDRate = 44100;

}  // namespace

std::string TimeCaption(std::int64_t position, const WAVEFORMATEX& format) {
  // Both fields are divisors below, so zeros are turned away first.
  if (format.nBlockAlign == 0 || format.nSamplesPerSec == 0) {
    throw EAudioStreamError("Malformed wave format: block align %d, %d samples per second",
                            {std::int32_t(format.nBlockAlign), std::int64_t(format.nSamplesPerSec)});
  }
  // Bytes to frames to whole seconds, rounding down: at 44100 Hz with 4-byte frames, 176399 bytes
  // give 44099 frames and 0 seconds, 176400 give 1. The sum is in 64 bits, since long streams pass
  // 32.
  const std::int64_t t = position / format.nBlockAlign / std::int64_t(format.nSamplesPerSec);
  // 3661 seconds give 01:01:01. Hours are not wrapped at 24 or cut to two digits.
  return Format("Time: %.2d:%.2d:%.2d", {t / 60 / 60, t / 60 % 60, t % 60});
}

// The tables tie names to members for the form file, so a renamed member needs its string and the
// form file kept in step. Updating and AudioStream are left out because the program sets them
// itself.
const TPublished& TMainForm::Published() noexcept {
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&TMainForm::FormShow>("FormShow"),
      PublishedMethod<&TMainForm::FileOpenClick>("FileOpenClick"),
      PublishedMethod<&TMainForm::FileCloseClick>("FileCloseClick"),
      PublishedMethod<&TMainForm::FileEndClick>("FileEndClick"),
      PublishedMethod<&TMainForm::GlobalFocusItemClick>("GlobalFocusItemClick"),
      PublishedMethod<&TMainForm::PlayButtonClick>("PlayButtonClick"),
      PublishedMethod<&TMainForm::PauseButtonClick>("PauseButtonClick"),
      PublishedMethod<&TMainForm::StopButtonClick>("StopButtonClick"),
      PublishedMethod<&TMainForm::TimerTimer>("TimerTimer"),
      PublishedMethod<&TMainForm::LoopCheckBoxClick>("LoopCheckBoxClick"),
      PublishedMethod<&TMainForm::PanTrackBarChange>("PanTrackBarChange"),
      PublishedMethod<&TMainForm::VolumeTrackBarChange>("VolumeTrackBarChange"),
      PublishedMethod<&TMainForm::FrequencyTrackBarChange>("FrequencyTrackBarChange"),
      PublishedMethod<&TMainForm::ProgressTrackBarChange>("ProgressTrackBarChange"),
      PublishedMethod<&TMainForm::QKSoundFinalize>("QKSoundFinalize"),
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&TMainForm::PanTrackBar>("PanTrackBar"),
      PublishedField<&TMainForm::VolumeTrackBar>("VolumeTrackBar"),
      PublishedField<&TMainForm::FrequencyTrackBar>("FrequencyTrackBar"),
      PublishedField<&TMainForm::ProgressTrackBar>("ProgressTrackBar"),
      PublishedField<&TMainForm::PanLabel>("PanLabel"),
      PublishedField<&TMainForm::VolumeLabel>("VolumeLabel"),
      PublishedField<&TMainForm::FrequencyLabel>("FrequencyLabel"),
      PublishedField<&TMainForm::ProgressLabel>("ProgressLabel"),
      PublishedField<&TMainForm::BytesLabel>("BytesLabel"),
      PublishedField<&TMainForm::PlayButton>("PlayButton"),
      PublishedField<&TMainForm::PauseButton>("PauseButton"),
      PublishedField<&TMainForm::StopButton>("StopButton"),
      PublishedField<&TMainForm::LoopCheckBox>("LoopCheckBox"),
      PublishedField<&TMainForm::QKSound>("QKSound"),
      PublishedField<&TMainForm::Timer>("Timer"),
      PublishedField<&TMainForm::MainMenu1>("MainMenu1"),
      PublishedField<&TMainForm::FileOpen>("FileOpen"),
      PublishedField<&TMainForm::FileClose>("FileClose"),
      PublishedField<&TMainForm::FileEnd>("FileEnd"),
      PublishedField<&TMainForm::GlobalFocusItem>("GlobalFocusItem"),
      PublishedField<&TMainForm::OpenDialog>("OpenDialog"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

void TMainForm::UpdateLabels() {
  if (!AudioStream) {
    PanLabel->SetCaption("Pan");
    VolumeLabel->SetCaption("Volume");
    FrequencyLabel->SetCaption("Frequency");
    ProgressLabel->SetCaption("Time");
    BytesLabel->SetCaption("Bytes");
    return;
  }
  PanLabel->SetCaption(Format("Pan: %ddB", {AudioStream->Pan() / 100}));
  VolumeLabel->SetCaption(Format("Volume: %ddB", {AudioStream->Volume() / 100}));
  FrequencyLabel->SetCaption(Format("Frequency: %dHz", {std::int64_t(AudioStream->Frequency())}));
  // Read once, so that the time, the bar and the byte count agree even while the stream moves on.
  const std::int64_t position = AudioStream->Position();
  ProgressLabel->SetCaption(TimeCaption(position, *AudioStream->Format()));
  {
    // Without this the bar's change handler would seek the stream to the position just read, on
    // every timer tick.
    TUpdatingScope updating(Updating);
    ProgressTrackBar->SetPosition(std::int32_t(position));
  }
  BytesLabel->SetCaption(Format("%d Bytes", {position}));
}

void TMainForm::SetPlaying(bool playing) {
  PlayButton->SetEnabled(!playing);
  PauseButton->SetEnabled(playing);
  StopButton->SetEnabled(playing);
}

// Leaves Pause and Stop alone; OpenFile and FileCloseClick disable those two themselves after
// calling this.
void TMainForm::EnableControls(bool enabled) {
  PlayButton->SetEnabled(enabled);
  LoopCheckBox->SetEnabled(enabled);
  for (TTrackBar* bar : {PanTrackBar, VolumeTrackBar, FrequencyTrackBar, ProgressTrackBar}) bar->SetEnabled(enabled);
}

void TMainForm::ShowStream() {
  // Held over the range changes too. Otherwise setting a bar would write its rounded value back: a
  // pan of -1250 shows as -12 and would return as -1200.
  TUpdatingScope updating(Updating);
  PanTrackBar->SetPosition(AudioStream->Pan() / 100);
  VolumeTrackBar->SetPosition(AudioStream->Volume() / 100);
  const std::int32_t frequency = std::int32_t(AudioStream->Frequency());
  FrequencyTrackBar->SetMin(kLowestFrequency);
  // Set before the position, which would otherwise be held to the old range: a 48000 Hz stream
  // gets a maximum of 48000, a 22050 Hz one 44100.
  FrequencyTrackBar->SetMax(std::max(kCDRate, frequency));
  FrequencyTrackBar->SetPosition(frequency);
  ProgressTrackBar->SetMax(AudioStream->Size());
  ProgressTrackBar->SetPageSize(ProgressTrackBar->Max() / 25);
}

void TMainForm::FormShow(TObject*) { UpdateLabels(); }

void TMainForm::FileOpenClick(TObject*) {
  if (OpenDialog->Execute()) OpenFile(OpenDialog->FileName());
}

// Whatever was open is closed first, so a failure leaves the form closed and not on the former
// file. The exception goes on to the caller.
void TMainForm::OpenFile(const std::string& fileName) {
  FileCloseClick(nullptr);
  try {
    SetCaption(Application->Title() + " - " + ExtractFileName(fileName));
    QKSound->Initialize();
    AudioStream = New<TAudioFileStream>(QKSound->DSound());
    AudioStream->SetAutoUpdate(true);
    AudioStream->SetBufferLength(1000);
    AudioStream->SetFileName(fileName);
    AudioStream->SetLooped(LoopCheckBox->Checked());

    WAVEFORMATEX primary;
    // Needs the file name set above, as the sample size comes from the stream's format. Rate and
    // channels stay at 44100 Hz stereo whatever the file has.
    MakePCMWaveFormatEx(primary, 44100, AudioStream->Format()->wBitsPerSample, 2);
    QKSound->Primary()->SetFormat(&primary);

    UpdateLabels();
    EnableControls(true);
    PauseButton->SetEnabled(false);
    StopButton->SetEnabled(false);
    ShowStream();
  } catch (...) {
    FileCloseClick(nullptr);
    throw;
  }
}

// Also runs with nothing open, as OpenFile calls it first. The timer stops before the stream goes,
// because TimerTimer uses AudioStream untested; UpdateLabels comes last, to find it nil and show
// the bare captions.
void TMainForm::FileCloseClick(TObject*) {
  Timer->SetEnabled(false);
  QKSound->Finalize();
  SetCaption(Application->Title());
  EnableControls(false);
  PauseButton->SetEnabled(false);
  StopButton->SetEnabled(false);
  UpdateLabels();
}

void TMainForm::FileEndClick(TObject*) { Close(); }

// A buffer's focus is fixed when it is made, so the stream makes its buffer
// again, after the pending messages have run, and goes on where it was. Its
// position moves only at each refill, so one is made first: the new buffer
// starts at what has played by now, not up to a refill period before.
void TMainForm::GlobalFocusItemClick(TObject*) {
  GlobalFocusItem->SetChecked(!GlobalFocusItem->Checked());
  TQKSoundOptions options = QKSound->Options();
  if (GlobalFocusItem->Checked()) {
    options += TQKSoundOptions{soGlobalFocus};
  } else {
    options -= TQKSoundOptions{soGlobalFocus};
  }
  QKSound->SetOptions(options);
  if (!AudioStream) return;
  // The messages run below could hold a timer tick, and TimerTimer would take the stopped stream
  // for one at its end and rewind it. The timer's former state returns even if a step raises.
  const bool timerWasOn = Timer->Enabled();
  Timer->SetEnabled(false);
  TryFinally(
      [&] {
        // Asked before Stop, so that a paused stream stays paused.
        const bool played = AudioStream->Playing();
        AudioStream->Update();  // the position up to what has played now
        AudioStream->Stop();
        Application->ProcessMessages();
        AudioStream->RecreateBuf();
        if (played) AudioStream->Play();
      },
      [&] { Timer->SetEnabled(timerWasOn); });
}

// Starts from the stream's present position, so it also resumes after a pause. It relies on the
// button being disabled while no stream is open.
void TMainForm::PlayButtonClick(TObject*) {
  AudioStream->Play();
  SetPlaying(true);
  Timer->SetEnabled(true);
}

void TMainForm::PauseButtonClick(TObject*) {
  AudioStream->Stop();
  SetPlaying(false);
  Timer->SetEnabled(false);
  // With the timer off no tick will refresh the labels, so the last position is shown here.
  UpdateLabels();
}

void TMainForm::StopButtonClick(TObject*) {
  AudioStream->Stop();
  AudioStream->SetPosition(0);
  SetPlaying(false);
  Timer->SetEnabled(false);
  UpdateLabels();
}

// A stream that does not loop stops by itself at its end.
void TMainForm::TimerTimer(TObject*) {
  // Pause and Stop switch the timer off, so a tick that finds the stream silent means it ran out.
  if (AudioStream->Playing()) {
    UpdateLabels();
    return;
  }
  AudioStream->SetPosition(0);
  StopButtonClick(nullptr);
}

void TMainForm::LoopCheckBoxClick(TObject*) {
  // With no stream the box just keeps its state, which OpenFile reads for the next file.
  if (AudioStream) AudioStream->SetLooped(LoopCheckBox->Checked());
}

void TMainForm::PanTrackBarChange(TObject*) {
  if (Updating > 0 || !AudioStream) return;
  // A bar at -12 sets -1200.
  AudioStream->SetPan(PanTrackBar->Position() * 100);
  UpdateLabels();
}

void TMainForm::VolumeTrackBarChange(TObject*) {
  if (Updating > 0 || !AudioStream) return;
  AudioStream->SetVolume(VolumeTrackBar->Position() * 100);
  UpdateLabels();
}

void TMainForm::FrequencyTrackBarChange(TObject*) {
  if (Updating > 0 || !AudioStream) return;
  AudioStream->SetFrequency(DWORD(FrequencyTrackBar->Position()));
  UpdateLabels();
}

void TMainForm::ProgressTrackBarChange(TObject*) {
  if (Updating > 0 || !AudioStream) return;
  AudioStream->SetPosition(ProgressTrackBar->Position());
  // Moves this same bar again, but under Updating, so the handler does not call itself without
  // end.
  UpdateLabels();
}

void TMainForm::QKSoundFinalize(TObject*) { FreeAndNil(AudioStream); }
