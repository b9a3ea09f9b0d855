/*
 * Records sound from a chosen capture driver into a wave file, driven by the form's buttons.
 * Picking a driver makes CaptureStream and fills the format list from it; starting makes WaveFile
 * and hooks CaptureBufferFilled, which copies each filled buffer from the stream to the file.
 * StopButtonClick is the common way back to idle: starting, a failed start, closing and
 * destruction go through it. SetRecording keeps the controls in step, and its answer for Start
 * depends on CaptureStream, so it has to run again after that stream changes.
 */
#include "demos/TapeWriter/Main.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/Graphics.h"

namespace {
// Any count other than 1 reads as Stereo.
const char* ChannelName(std::int32_t channels) { return channels == 1 ? "Mono" : "Stereo"; }
}  // namespace

// Ties the name strings to the members. The tables are static, so the returned reference stays
// valid after the call.
const TPublished& TMainForm::Published() noexcept {
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&TMainForm::FormCreate>("FormCreate"),
      PublishedMethod<&TMainForm::FormClose>("FormClose"),
      PublishedMethod<&TMainForm::DriverBoxChange>("DriverBoxChange"),
      PublishedMethod<&TMainForm::StartButtonClick>("StartButtonClick"),
      PublishedMethod<&TMainForm::StopButtonClick>("StopButtonClick"),
      PublishedMethod<&TMainForm::BrowseButtonClick>("BrowseButtonClick"),
      PublishedMethod<&TMainForm::CloseButtonClick>("CloseButtonClick"),
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&TMainForm::DriverBox>("DriverBox"),
      PublishedField<&TMainForm::FormatBox>("FormatBox"),
      PublishedField<&TMainForm::FileNameEdit>("FileNameEdit"),
      PublishedField<&TMainForm::StartButton>("StartButton"),
      PublishedField<&TMainForm::StopButton>("StopButton"),
      PublishedField<&TMainForm::BrowseButton>("BrowseButton"),
      PublishedField<&TMainForm::CloseButton>("CloseButton"),
      PublishedField<&TMainForm::SizeLabel>("SizeLabel"),
      PublishedField<&TMainForm::SaveDialog>("SaveDialog"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

void TMainForm::Destroy() {
  // StopButtonClick reaches the controls through SetRecording, so it is skipped when StopButton
  // was never set.
  if (StopButton) StopButtonClick(this);
  CaptureStream.reset();
  inherited::Destroy();
}

void TMainForm::FormCreate(TObject*) {
  TDirectXDrivers* drivers = TSoundCaptureStream::Drivers();
  for (std::int32_t i = 0; i < drivers->Count(); ++i) DriverBox->Items()->Add(drivers->GetDriver(i)->Description());
  if (drivers->Count() == 0) {
    // Nothing to record from: Browse and Close still work.
    SizeLabel->SetCaption("No capture driver");
    SetRecording(false);
    return;
  }
  DriverBox->SetItemIndex(0);
  // Called directly so that the first driver's stream and formats are set up without the user
  // choosing.
  DriverBoxChange(this);
}

void TMainForm::FormClose(TObject*, TCloseAction&) {
  StopButtonClick(this);
  CaptureStream.reset();
}

// The old stream goes first, so that a new one that cannot be made leaves
// none behind, and Start stays disabled until one is made.
void TMainForm::DriverBoxChange(TObject*) {
  CaptureStream.reset();
  FormatBox->Items()->Clear();
  SetRecording(false);
  const std::int32_t index = DriverBox->ItemIndex();
  // An index of -1 means no driver is chosen; the form then stays without a stream.
  if (index < 0) return;
  CaptureStream = NewOwned<TSoundCaptureStream>(TSoundCaptureStream::Drivers()->GetDriver(index)->GUID());
  TSoundCaptureFormats* formats = CaptureStream->SupportedFormats();
  // Added in the stream's own order: StartButtonClick uses the box's index as the format's index.
  for (std::int32_t i = 0; i < formats->Count(); ++i) {
    TSoundCaptureFormat* format = formats->Items(i);
    FormatBox->Items()->Add(Format("%dHz %dbit %s", {format->SamplesPerSec(), format->BitsPerSample(),
                                                     ChannelName(format->Channels())}));
  }
  // Preselects the last format; with an empty list this is -1, no selection.
  FormatBox->SetItemIndex(formats->Count() - 1);
  SetRecording(false);  // Start, now that there is a stream
}

void TMainForm::StartButtonClick(TObject*) {
  StopButtonClick(this);
  if (!CaptureStream) return;
  try {
    const std::int32_t index = FormatBox->ItemIndex();
    TSoundCaptureFormat* format = CaptureStream->SupportedFormats()->Items(index);
    WaveFile = NewOwned<TWaveFileStream>(FileNameEdit->Text(), fmCreate);
    WaveFile->SetPCMFormat(format->SamplesPerSec(), format->BitsPerSample(), format->Channels());
    WaveFile->Open(true);
    SetRecording(true);
    // Hooked before Start, with WaveFile already open, so the first filled buffer has somewhere to
    // go.
    CaptureStream->SetOnFilledBuffer(Method<&TMainForm::CaptureBufferFilled>(this));
    CaptureStream->SetCaptureFormat(index);
    CaptureStream->Start();
  } catch (...) {
    // Drops the half-made file and frees the controls again before the caller sees the exception.
    StopButtonClick(this);
    throw;
  }
}

void TMainForm::CaptureBufferFilled(TObject*) {
  if (!WaveFile || !CaptureStream) return;
  // CopyFrom takes a count of 0 as "the whole stream", which a capture has not.
  const std::int32_t filled = CaptureStream->FilledSize();
  if (filled > 0) WaveFile->CopyFrom(CaptureStream.get(), filled);
  SizeLabel->SetCaption(Format("%d byte", {WaveFile->GetSize()}));
}

void TMainForm::StopButtonClick(TObject*) {
  // Capture stops before the file it feeds is released. Both steps tolerate null, so stopping
  // while idle is harmless.
  if (CaptureStream) CaptureStream->Stop();
  WaveFile.reset();
  SetRecording(false);
}

void TMainForm::BrowseButtonClick(TObject*) {
  if (SaveDialog->Execute()) FileNameEdit->SetText(SaveDialog->FileName());
}

void TMainForm::CloseButtonClick(TObject*) { Close(); }

void TMainForm::SetRecording(bool recording) {
  // Start needs both an idle form and a stream: with no driver, recording is false yet Start stays
  // disabled.
  StartButton->SetEnabled(!recording && CaptureStream);
  DriverBox->SetEnabled(!recording);
  FormatBox->SetEnabled(!recording);
  StopButton->SetEnabled(recording);
  BrowseButton->SetEnabled(!recording);
  FileNameEdit->SetReadOnly(recording);
  FileNameEdit->SetColor(recording ? clBtnFace : clWindow);
}
