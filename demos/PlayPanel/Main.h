#pragma once
// PlayPanel's form: a wave file streamed through the sound component's
// device, with play, pause and stop, looping, pan, volume, frequency, a
// position bar and the time played, and a menu switch for global focus.
//
// The track bars count whole decibels (pan, volume), hertz and bytes; the
// stream counts hundredths of a decibel. While Updating is above 0 the
// program moves the bars itself and their change handlers do nothing.

#include <cstdint>
#include <string>

#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win32/MMReg.h"
#include "sound/AudioStream.h"
#include "sound/QKSounds.h"

// "Time: hh:mm:ss" for `position` bytes of a stream of `format`; a format
// with no block align or no samples per second raises EAudioStreamError.
std::string TimeCaption(std::int64_t position, const WAVEFORMATEX& format);

class TMainForm : public TForm {
  QK_CLASS(TMainForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;

  // Set by the form file.
  TTrackBar* PanTrackBar = nullptr;
  TTrackBar* VolumeTrackBar = nullptr;
  TTrackBar* FrequencyTrackBar = nullptr;
  TTrackBar* ProgressTrackBar = nullptr;
  TLabel* PanLabel = nullptr;
  TLabel* VolumeLabel = nullptr;
  TLabel* FrequencyLabel = nullptr;
  TLabel* ProgressLabel = nullptr;
  TLabel* BytesLabel = nullptr;
  TButton* PlayButton = nullptr;
  TButton* PauseButton = nullptr;
  TButton* StopButton = nullptr;
  TCheckBox* LoopCheckBox = nullptr;
  TQKSound* QKSound = nullptr;
  TTimer* Timer = nullptr;
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem* FileOpen = nullptr;
  TMenuItem* FileClose = nullptr;
  TMenuItem* FileEnd = nullptr;
  TMenuItem* GlobalFocusItem = nullptr;
  TOpenDialog* OpenDialog = nullptr;

  // Above 0 while the program moves the track bars.
  std::int32_t Updating = 0;
  // The open file's stream, or nil; freed when the sound component finalises.
  TAudioFileStream* AudioStream = nullptr;

  // Opens `fileName` as File/Open does with the dialog's choice.
  void OpenFile(const std::string& fileName);

  void FormShow(TObject* sender);
  void FileOpenClick(TObject* sender);
  void FileCloseClick(TObject* sender);
  void FileEndClick(TObject* sender);
  void GlobalFocusItemClick(TObject* sender);
  void PlayButtonClick(TObject* sender);
  void PauseButtonClick(TObject* sender);
  void StopButtonClick(TObject* sender);
  void TimerTimer(TObject* sender);
  void LoopCheckBoxClick(TObject* sender);
  void PanTrackBarChange(TObject* sender);
  void VolumeTrackBarChange(TObject* sender);
  void FrequencyTrackBarChange(TObject* sender);
  void ProgressTrackBarChange(TObject* sender);
  void QKSoundFinalize(TObject* sender);

protected:
  ~TMainForm() override = default;

private:
  void UpdateLabels();
  // Play, Pause and Stop as the stream's state wants them.
  void SetPlaying(bool playing);
  // Play, the check box and the four bars.
  void EnableControls(bool enabled);
  // The bars take the stream's pan, volume, frequency and size.
  void ShowStream();
};
