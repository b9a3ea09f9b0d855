#pragma once
// EchoMonitor's form: the default capture device's sound played back at
// once through a streamed buffer of 100 ms, with pan and volume bars (whole
// decibels; the stream counts hundredths) and a menu switch for global
// focus. The sound component is initialised once, when the form is made;
// without a usable device the program shows the error and ends before its
// window appears.

#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "sound/AudioStream.h"
#include "sound/QKSounds.h"
#include "sound/SoundCapture.h"

class TMainForm : public TForm {
  QK_CLASS(TMainForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;

  // Set by the form file.
  TTrackBar* PanTrackBar = nullptr;
  TTrackBar* VolumeTrackBar = nullptr;
  TLabel* PanLabel = nullptr;
  TLabel* VolumeLabel = nullptr;
  TQKSound* QKSound = nullptr;
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem* FileEnd = nullptr;
  TMenuItem* GlobalFocusItem = nullptr;

  // True while the program moves the bars: their handlers do nothing.
  bool Updating = false;
  // The playback of the capture and the capture; nil while the sound is off.
  TOwned<TAudioStream> AudioStream;
  TOwned<TSoundCaptureStream> CaptureStream;

  // Initialises the sound; on failure the window is never shown, the error
  // is, and the program ends.
  void FormCreate(TObject* sender);
  void FormShow(TObject* sender);
  // Starts the capture and its playback.
  void QKSoundInitialize(TObject* sender);
  void QKSoundFinalize(TObject* sender);
  void PanTrackBarChange(TObject* sender);
  void VolumeTrackBarChange(TObject* sender);
  void GlobalFocusItemClick(TObject* sender);
  void FileEndClick(TObject* sender);

protected:
  ~TMainForm() override = default;

private:
  void UpdateLabels();
};
