/*
 * Plays the capture device's sound back through a stream whose pan and volume follow two track
 * bars. FormCreate initialises the sound component, whose events build the two streams in
 * QKSoundInitialize and drop them in QKSoundFinalize. An empty AudioStream means the sound is off,
 * and the label and bar code then does nothing. Updating separates bar moves made by the program
 * from the user's.
 */
#include "demos/EchoMonitor/Main.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TypInfo.h"

// The form file refers to handlers and controls by these strings, so a member renamed in the code
// must keep its string or the form file must change with it.
const TPublished& TMainForm::Published() noexcept {
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&TMainForm::FormCreate>("FormCreate"),
      PublishedMethod<&TMainForm::FormShow>("FormShow"),
      PublishedMethod<&TMainForm::QKSoundInitialize>("QKSoundInitialize"),
      PublishedMethod<&TMainForm::QKSoundFinalize>("QKSoundFinalize"),
      PublishedMethod<&TMainForm::PanTrackBarChange>("PanTrackBarChange"),
      PublishedMethod<&TMainForm::VolumeTrackBarChange>("VolumeTrackBarChange"),
      PublishedMethod<&TMainForm::GlobalFocusItemClick>("GlobalFocusItemClick"),
      PublishedMethod<&TMainForm::FileEndClick>("FileEndClick"),
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&TMainForm::PanTrackBar>("PanTrackBar"),
      PublishedField<&TMainForm::VolumeTrackBar>("VolumeTrackBar"),
      PublishedField<&TMainForm::PanLabel>("PanLabel"),
      PublishedField<&TMainForm::VolumeLabel>("VolumeLabel"),
      PublishedField<&TMainForm::QKSound>("QKSound"),
      PublishedField<&TMainForm::MainMenu1>("MainMenu1"),
      PublishedField<&TMainForm::FileEnd>("FileEnd"),
      PublishedField<&TMainForm::GlobalFocusItem>("GlobalFocusItem"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

void TMainForm::FormCreate(TObject*) {
  try {
    QKSound->Initialize();
  } catch (const Exception& e) {
    // Has to be set before Application->Run(), which would otherwise show the main form.
    Application->SetShowMainForm(false);
    Application->ShowException(e);
    Application->Terminate();
  }
}

void TMainForm::FormShow(TObject*) { UpdateLabels(); }

void TMainForm::QKSoundInitialize(TObject*) {
  CaptureStream = NewOwned<TSoundCaptureStream>(nullptr);
  CaptureStream->SetCaptureFormat(CaptureStream->SupportedFormats()->Count() - 1);
  CaptureStream->Start();

  AudioStream = NewOwned<TAudioStream>(QKSound->DSound());
  // The playback reads from the capture stream but does not own it; CaptureStream has to stay
  // alive as long as AudioStream uses it.
  AudioStream->SetWaveStream(CaptureStream.get());
  AudioStream->SetAutoUpdate(true);
  AudioStream->SetBufferLength(100);
  AudioStream->Play();

  UpdateLabels();
  PanTrackBar->SetEnabled(true);
  VolumeTrackBar->SetEnabled(true);
  // Moving a bar calls its change handler, which would write the rounded value back: a volume of
  // -250 gives position -2, and the stream would be set to -200.
  Updating = true;
  TryFinally(
      [&] {
        PanTrackBar->SetPosition(AudioStream->Pan() / 100);
        VolumeTrackBar->SetPosition(AudioStream->Volume() / 100);
      },
      [&] { Updating = false; });
}

void TMainForm::QKSoundFinalize(TObject*) {
  // The reader goes before its source, the reverse of the order in which they were made.
  AudioStream.reset();
  CaptureStream.reset();
}

void TMainForm::UpdateLabels() {
  if (!AudioStream) return;
  PanLabel->SetCaption(Format("Pan: %ddB", {AudioStream->Pan() / 100}));
  VolumeLabel->SetCaption(Format("Volume: %ddB", {AudioStream->Volume() / 100}));
}

void TMainForm::PanTrackBarChange(TObject*) {
  if (Updating || !AudioStream) return;
  AudioStream->SetPan(PanTrackBar->Position() * 100);
  UpdateLabels();
}

void TMainForm::VolumeTrackBarChange(TObject*) {
  if (Updating || !AudioStream) return;
  AudioStream->SetVolume(VolumeTrackBar->Position() * 100);
  UpdateLabels();
}

void TMainForm::GlobalFocusItemClick(TObject*) {
  GlobalFocusItem->SetChecked(!GlobalFocusItem->Checked());
  TQKSoundOptions options = QKSound->Options();
  if (GlobalFocusItem->Checked()) {
    options += TQKSoundOptions{soGlobalFocus};
  } else {
    options -= TQKSoundOptions{soGlobalFocus};
  }
  // Only soGlobalFocus differs in the set handed back; the other options stay as they were.
  QKSound->SetOptions(options);
  // Global focus is fixed when a DirectSound buffer is created, so a buffer already playing must
  // be made anew to take the change.
  if (AudioStream) AudioStream->RecreateBuf();
}

void TMainForm::FileEndClick(TObject*) { Close(); }
