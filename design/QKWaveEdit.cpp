#include "design/QKWaveEdit.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/rtl/Strings.h"

namespace {

// Every bar and label of the dialog reads the format through this copy:
// fields a short block (or a missing one) lacks read as 0.
WAVEFORMATEX FormatOf(TCustomWaveStream* stream) {
  WAVEFORMATEX format{};
  if (const WAVEFORMATEX* block = stream->Format()) {
    const std::int32_t size = std::clamp<std::int32_t>(stream->FormatSize(), 0, sizeof format);
    std::memcpy(&format, block, std::size_t(size));
  }
  return format;
}

std::string TypeText(std::int32_t bits, std::int32_t channels) {
  std::string text = Format("%dbit", {bits}) + " ";
  if (channels == 1) text += "Mono";
  if (channels == 2) text += "Stereo";
  return text;
}

// Whether both names lead to one file, however they are spelled.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

const TPublished& TVantrelWaveEditForm::Published() noexcept {
  using F = TVantrelWaveEditForm;
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&F::FormShow>("FormShow"),
      PublishedMethod<&F::FormDestroy>("FormDestroy"),
      PublishedMethod<&F::OKButtonClick>("OKButtonClick"),
      PublishedMethod<&F::CancelButtonClick>("CancelButtonClick"),
      PublishedMethod<&F::ClearButtonClick>("ClearButtonClick"),
      PublishedMethod<&F::LoadButtonClick>("LoadButtonClick"),
      PublishedMethod<&F::SaveButtonClick>("SaveButtonClick"),
      PublishedMethod<&F::QKSoundInitialize>("QKSoundInitialize"),
      PublishedMethod<&F::QKSoundFinalize>("QKSoundFinalize"),
      PublishedMethod<&F::TestButtonClick>("TestButtonClick"),
      PublishedMethod<&F::TimerTimer>("TimerTimer"),
      PublishedMethod<&F::TrackBarChange>("TrackBarChange"),
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&F::Panel1>("Panel1"),
      PublishedField<&F::LengthLabel>("LengthLabel"),
      PublishedField<&F::LengthValueLabel>("LengthValueLabel"),
      PublishedField<&F::FrequencyLabel>("FrequencyLabel"),
      PublishedField<&F::FrequencyValueLabel>("FrequencyValueLabel"),
      PublishedField<&F::TypeLabel>("TypeLabel"),
      PublishedField<&F::TypeValueLabel>("TypeValueLabel"),
      PublishedField<&F::SizeLabel>("SizeLabel"),
      PublishedField<&F::SizeValueLabel>("SizeValueLabel"),
      PublishedField<&F::TestButton>("TestButton"),
      PublishedField<&F::TrackBar>("TrackBar"),
      PublishedField<&F::PlayImage>("PlayImage"),
      PublishedField<&F::StopImage>("StopImage"),
      PublishedField<&F::OKButton>("OKButton"),
      PublishedField<&F::CancelButton>("CancelButton"),
      PublishedField<&F::ClearButton>("ClearButton"),
      PublishedField<&F::SaveButton>("SaveButton"),
      PublishedField<&F::LoadButton>("LoadButton"),
      PublishedField<&F::OpenDialog>("OpenDialog"),
      PublishedField<&F::SaveDialog>("SaveDialog"),
      PublishedField<&F::Timer>("Timer"),
      PublishedField<&F::QKSound>("QKSound"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

// Showing and closing

void TVantrelWaveEditForm::FormShow(TObject*) {
  // Shown again after a load or a clear, the dialog keeps what it has.
  if (!WaveStream && !Changed && Wave && Wave->Size() > 0) WaveStream = New<TWaveObjectStream>(Wave);
  TestButton->SetGlyph(PlayImage->Picture()->Bitmap());
  UpdateInfo();
}

// The stream goes only once the test no longer plays it.
void TVantrelWaveEditForm::FormDestroy(TObject*) {
  TOwned<TCustomWaveStream> stream(std::exchange(WaveStream, nullptr));
  SetPlaying(false);
}

void TVantrelWaveEditForm::DoClose(TCloseAction& action) {
  SetPlaying(false);
  inherited::DoClose(action);
}

void TVantrelWaveEditForm::OKButtonClick(TObject*) {
  SetPlaying(false);
  if (Changed) {
    if (!WaveStream) {
      Wave->Clear();
    } else {
      // Read into a wave of its own first: a file that can no longer be
      // read leaves the handed wave as it was.
      TOwned<TWave> loaded = NewOwned<TWave>();
      loaded->LoadFromFile(FileName);
      Wave->Assign(loaded.get());
    }
    SetTag(1);
  }
  Close();
}

void TVantrelWaveEditForm::CancelButtonClick(TObject*) { Close(); }

// The wave stream

void TVantrelWaveEditForm::UpdateInfo() {
  TestButton->SetEnabled(false);
  TrackBar->SetEnabled(false);
  Timer->SetEnabled(false);
  if (!WaveStream) {
    LengthValueLabel->SetCaption(Format("%.4g sec", {0.0}));
    FrequencyValueLabel->SetCaption(Format("%dHz", {0}));
    TypeValueLabel->SetCaption(TypeText(0, 1));
    SizeValueLabel->SetCaption(Format("%d bytes", {0}));
    ClearButton->SetEnabled(false);
    SaveButton->SetEnabled(false);
    TrackBar->SetPosition(0);
    return;
  }
  const WAVEFORMATEX format = FormatOf(WaveStream);
  const std::int32_t size = WaveStream->GetSize();
  ClearButton->SetEnabled(true);
  SaveButton->SetEnabled(true);
  TrackBar->SetPosition(0);
  TrackBar->SetMax(size);
  TestButton->SetEnabled(true);
  TrackBar->SetEnabled(true);
  // A block that gives no bytes a second has no length to show.
  const double seconds = format.nAvgBytesPerSec == 0 ? 0.0 : double(size) / double(format.nAvgBytesPerSec);
  LengthValueLabel->SetCaption(Format("%.4g sec", {seconds}));
  FrequencyValueLabel->SetCaption(Format("%dHz", {std::int32_t(format.nSamplesPerSec)}));
  TypeValueLabel->SetCaption(TypeText(format.wBitsPerSample, format.nChannels));
  SizeValueLabel->SetCaption(Format("%d bytes", {size}));
}

void TVantrelWaveEditForm::LoadButtonClick(TObject*) {
  if (!OpenDialog->Execute()) return;
  SetPlaying(false);
  const std::string name = OpenDialog->FileName();
  TOwned<TWaveFileStream> stream = NewOwned<TWaveFileStream>(name, fmOpenRead | fmShareDenyWrite);
  ReadWaveFile(name, [&] { stream->Open(false); });
  Free(WaveStream);
  WaveStream = stream.release();
  FileName = name;
  Changed = true;
  UpdateInfo();
}

void TVantrelWaveEditForm::ClearButtonClick(TObject*) {
  SetPlaying(false);
  Changed = true;
  FreeAndNil(WaveStream);
  UpdateInfo();
}

void TVantrelWaveEditForm::SaveButtonClick(TObject*) {
  if (!SaveDialog->Execute()) return;
  SetPlaying(false);
  const std::string target = SaveDialog->FileName();
  if (!Changed) {
    Wave->SaveToFile(target);
  } else if (!SameFile(target, FileName)) {
    CopyLoadedFile(target);
  }
}

// The loaded file byte for byte, chunks the wave reader passes over included.
void TVantrelWaveEditForm::CopyLoadedFile(const std::string& target) {
  TOwned<TFileStream> source = NewOwned<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  TOwned<TFileStream> copy = NewOwned<TFileStream>(target, fmCreate);
  copy->CopyFrom(source.get(), 0);
}

// The test

void TVantrelWaveEditForm::SetPlaying(bool value) {
  if (value == Playing) return;
  if (value) {
    StartPlaying();
  } else {
    StopPlaying();
  }
}

// A failure anywhere, also in OnInitialize (after which the component stays
// open), finalises the component again: the test is either playing or off.
void TVantrelWaveEditForm::StartPlaying() {
  try {
    QKSound->Initialize();
    QKSound->Primary()->SetFormat(AudioStream->Format());
    AudioStream->SetPosition(TrackBar->Position());
    AudioStream->Play();
  } catch (...) {
    QKSound->Finalize();
    throw;
  }
  Timer->SetEnabled(true);
  TestButton->SetGlyph(StopImage->Picture()->Bitmap());
  Playing = true;
}

// Stopped first, so that a failing finalisation leaves nothing half playing.
void TVantrelWaveEditForm::StopPlaying() {
  Playing = false;
  Timer->SetEnabled(false);
  if (AudioStream) {
    AudioStream->Stop();
    TrackBar->SetPosition(std::int32_t(AudioStream->Position()));
  }
  QKSound->Finalize();
  TestButton->SetGlyph(PlayImage->Picture()->Bitmap());
}

// A stream the device refuses leaves no audio stream behind.
void TVantrelWaveEditForm::QKSoundInitialize(TObject*) {
  TOwned<TAudioStream> audio = NewOwned<TAudioStream>(QKSound->DSound());
  audio->SetWaveStream(WaveStream);
  audio->SetBufferLength(200);
  AudioStream = audio.release();
}

void TVantrelWaveEditForm::QKSoundFinalize(TObject*) { FreeAndNil(AudioStream); }

void TVantrelWaveEditForm::TestButtonClick(TObject*) { SetPlaying(!Playing); }

void TVantrelWaveEditForm::TimerTimer(TObject*) {
  if (!AudioStream) return;
  AudioStream->Update();
  if (AudioStream->Playing()) {
    Updating = true;
    try {
      TrackBar->SetPosition(std::int32_t(AudioStream->Position()));
    } catch (...) {
      Updating = false;
      throw;
    }
    Updating = false;
  } else {
    SetPlaying(false);
    TrackBar->SetPosition(0);
  }
}

void TVantrelWaveEditForm::TrackBarChange(TObject*) {
  if (AudioStream && !Updating) AudioStream->SetPosition(TrackBar->Position());
}

// The unit

namespace {
constexpr const TUnit* kUses[] = {&FormsUnit,   &StdCtrlsUnit, &ExtCtrlsUnit, &ComCtrlsUnit,
                                  &ButtonsUnit, &DialogsUnit,  &QKSoundsUnit};
}  // namespace

constinit const TUnit QKWaveEditUnit{.Name = "QKWaveEdit", .Uses = kUses};
