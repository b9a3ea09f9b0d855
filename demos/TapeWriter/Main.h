#pragma once
// TapeWriter's form: records what a capture driver hears into a wave file.
// The driver list names the capture drivers, the format list the PCM
// formats the chosen one accepts (the last one chosen at first); Start
// writes the captured bytes into the named file, showing its size, until
// Stop, Close or an error.
//
// Start is enabled only while a capture stream exists: without a capture
// driver, or when the chosen one cannot be opened, the form says so and
// stays usable for Browse and Close.

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "sound/SoundCapture.h"
#include "sound/Wave.h"

class TMainForm : public TForm {
  QK_CLASS(TMainForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;

  // Set by the form file.
  TComboBox* DriverBox = nullptr;
  TComboBox* FormatBox = nullptr;
  TEdit* FileNameEdit = nullptr;
  TButton* StartButton = nullptr;
  TButton* StopButton = nullptr;
  TButton* BrowseButton = nullptr;
  TButton* CloseButton = nullptr;
  TLabel* SizeLabel = nullptr;
  TSaveDialog* SaveDialog = nullptr;

  // The chosen driver's stream; nil without one.
  TOwned<TSoundCaptureStream> CaptureStream;
  // The file being written; nil while idle.
  TOwned<TWaveFileStream> WaveFile;

  // Lists the capture drivers and opens the first.
  void FormCreate(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  // Opens the chosen driver and lists its formats.
  void DriverBoxChange(TObject* sender);
  void StartButtonClick(TObject* sender);
  void StopButtonClick(TObject* sender);
  void BrowseButtonClick(TObject* sender);
  void CloseButtonClick(TObject* sender);
  // Appends what was captured to the file.
  void CaptureBufferFilled(TObject* sender);

protected:
  ~TMainForm() override = default;
  // Stops a recording and lets go of the stream while the controls exist.
  void Destroy() override;

private:
  // Idle or recording: which controls take input.
  void SetRecording(bool recording);
};
