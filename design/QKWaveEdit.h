#pragma once
// The wave editor (unit QKWaveEdit): the modal dialog in which the designer
// edits a wave. It shows the length, rate, sample type and size of the wave,
// loads a wave file in its place, clears it, saves it as a wave file and
// plays it for a test, with a bar that follows and seeks the position.
//
// The caller hands it the wave to edit and reads it back:
//
//   TOwned<TVantrelWaveEditForm> form(New<TVantrelWaveEditForm>(Application));
//   form->Wave = wave;                 // not owned
//   form->ShowModal();
//   if (form->Tag() == 1) ...          // OK after a load or a clear: Wave changed
//
// Until OK the dialog shows and plays a wave stream of its own, over the
// handed wave or over the loaded file; OK after a load reads the file into
// the handed wave, OK after a clear empties it.
//
// Its layout and texts are its form file, QKWaveEdit.txt, which the library
// holds; the play and stop glyphs are the pictures of two hidden images.

#include <string>

#include "platform/rtl/Units.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "sound/AudioStream.h"
#include "sound/QKSounds.h"
#include "sound/Wave.h"

class TVantrelWaveEditForm : public TForm {
  QK_CLASS(TVantrelWaveEditForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;

  // The components of the form file.
  TPanel* Panel1 = nullptr;
  TLabel* LengthLabel = nullptr;
  TLabel* LengthValueLabel = nullptr;
  TLabel* FrequencyLabel = nullptr;
  TLabel* FrequencyValueLabel = nullptr;
  TLabel* TypeLabel = nullptr;
  TLabel* TypeValueLabel = nullptr;
  TLabel* SizeLabel = nullptr;
  TLabel* SizeValueLabel = nullptr;
  TSpeedButton* TestButton = nullptr;
  TTrackBar* TrackBar = nullptr;
  TImage* PlayImage = nullptr;
  TImage* StopImage = nullptr;
  TButton* OKButton = nullptr;
  TButton* CancelButton = nullptr;
  TButton* ClearButton = nullptr;
  TButton* SaveButton = nullptr;
  TButton* LoadButton = nullptr;
  TOpenDialog* OpenDialog = nullptr;
  TSaveDialog* SaveDialog = nullptr;
  TTimer* Timer = nullptr;
  TQKSound* QKSound = nullptr;

  // The handlers the form file names.
  void FormShow(TObject* sender);
  void FormDestroy(TObject* sender);
  void OKButtonClick(TObject* sender);
  void CancelButtonClick(TObject* sender);
  void ClearButtonClick(TObject* sender);
  void LoadButtonClick(TObject* sender);
  void SaveButtonClick(TObject* sender);
  void QKSoundInitialize(TObject* sender);
  void QKSoundFinalize(TObject* sender);
  void TestButtonClick(TObject* sender);
  void TimerTimer(TObject* sender);
  void TrackBarChange(TObject* sender);

  // Starts or stops the test; nothing when it already is so.
  void SetPlaying(bool value);
  // Fills the value labels from the wave stream and enables the controls.
  void UpdateInfo();

  // Set by Load and Clear: OK then changes the handed wave.
  bool Changed = false;
  // The stream that plays the test; exists only while QKSound is initialised.
  TAudioStream* AudioStream = nullptr;
  bool Playing = false;
  // What is shown and played, owned: a stream over the handed wave, over
  // the loaded file, or nil.
  TCustomWaveStream* WaveStream = nullptr;
  // The last loaded file.
  std::string FileName;
  // Set while the timer moves the bar, so that the move does not seek.
  bool Updating = false;
  // The wave being edited, set by the caller before showing; not owned.
  TWave* Wave = nullptr;

protected:
  ~TVantrelWaveEditForm() override = default;
  // Any way of closing stops the test first.
  void DoClose(TCloseAction& action) override;

private:
  void StartPlaying();
  void StopPlaying();
  void CopyLoadedFile(const std::string& target);
};

// The editor's unit: starts the units whose classes the form file names.
extern const TUnit QKWaveEditUnit;
