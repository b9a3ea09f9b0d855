#include "sound/QKSounds.h"

#include <algorithm>
#include <cstring>

#include "foundation/QKConsts.h"
#include "platform/vcl/Streams.h"
#include "sound/Wave.h"

namespace {

constexpr std::string_view kDSoundLibrary = "DSound.dll";

TDirectXDrivers* OutputDrivers = nullptr;
TDirectXDrivers* CaptureDrivers = nullptr;

BOOL AddDriver(GUID* guid, const char* description, const char* module, void* context) {
  auto* drivers = static_cast<TDirectXDrivers*>(context);
  auto* driver = As<TDirectXDriver>(drivers->Add());
  driver->SetGUID(guid);
  driver->SetDescription(description ? description : "");
  driver->SetDriverName(module ? module : "");
  return TRUE;
}

// The list in `slot`, enumerated on first use; a failed enumeration leaves
// no list, so the next request tries again.
TDirectXDrivers* DriverList(TDirectXDrivers*& slot, HRESULT (*enumerate)(LPDSENUMCALLBACKA, void*)) {
  if (slot) return slot;
  TDirectXDrivers* drivers = New<TDirectXDrivers>();
  try {
    enumerate(&AddDriver, drivers);
  } catch (...) {
    Free(drivers);
    throw;
  }
  slot = drivers;
  return slot;
}

// Capture came with DirectX 5: any failure to reach it says so.
template <class F>
HRESULT CallCapture(std::string_view name, F&& call) {
  try {
    return call(QKLoadLibrary(kDSoundLibrary, name));
  } catch (...) {
    throw EDirectXError(SSinceDirectX5);
  }
}

void Finalization() {
  FreeAndNil(OutputDrivers);
  FreeAndNil(CaptureDrivers);
}

// The loader's libraries stay until after this unit has let go of DirectSound.
constexpr const TUnit* kUses[] = {&QKConstsUnit, &QKClassUnit};

}  // namespace

constinit const TUnit QKSoundsUnit{"QKSounds", nullptr, Finalization, kUses};

// Entry points

HRESULT DirectSoundCreate(const GUID* guid, IDirectSound** dsound, IUnknown* outer) {
  *dsound = nullptr;
  auto create = reinterpret_cast<TDirectSoundCreate>(QKLoadLibrary(kDSoundLibrary, "DirectSoundCreate"));
  return create(guid, dsound, outer);
}

HRESULT DirectSoundEnumerate(LPDSENUMCALLBACKA callback, void* context) {
  auto enumerate = reinterpret_cast<TDirectSoundEnumerateA>(QKLoadLibrary(kDSoundLibrary, "DirectSoundEnumerateA"));
  return enumerate(callback, context);
}

HRESULT DirectSoundCaptureCreate(const GUID* guid, IDirectSoundCapture** capture, IUnknown* outer) {
  *capture = nullptr;
  return CallCapture("DirectSoundCaptureCreate", [&](FARPROC address) {
    return reinterpret_cast<TDirectSoundCaptureCreate>(address)(guid, capture, outer);
  });
}

HRESULT DirectSoundCaptureEnumerate(LPDSENUMCALLBACKA callback, void* context) {
  return CallCapture("DirectSoundCaptureEnumerateA", [&](FARPROC address) {
    return reinterpret_cast<TDirectSoundCaptureEnumerateA>(address)(callback, context);
  });
}

TDirectXDrivers* SoundCaptureDrivers() { return DriverList(CaptureDrivers, &DirectSoundCaptureEnumerate); }

// TDirectSound

TDirectSound::TDirectSound(const GUID* driverGUID) {
  if (DirectSoundCreate(driverGUID, FIDSound.Put(), nullptr) != DS_OK)
    throw EDirectSoundError(SCannotInitialized, {SDirectSound});
}

TDirectXDrivers* TDirectSound::Drivers() { return DriverList(OutputDrivers, &DirectSoundEnumerate); }

IDirectSound* TDirectSound::ISound() const {
  if (!FIDSound) throw EDirectSoundError(SNotMade, {"IDirectSound"});
  return FIDSound.Get();
}

void TDirectSound::RemoveBuffer(TDirectSoundBuffer* buffer) {
  auto it = std::find(FBuffers.begin(), FBuffers.end(), buffer);
  if (it != FBuffers.end()) FBuffers.erase(it);
}

void TDirectSound::BeforeDestruction() {
  while (!FBuffers.empty()) {
    TDirectSoundBuffer* buffer = FBuffers.back();
    FBuffers.pop_back();
    if (buffer->OnDetach) {
      buffer->Detach();
      buffer->OnDetach(buffer);  // the owner may free it now or later
    } else {
      buffer->FDSound = nullptr;  // already out of the list
      Free(buffer);
    }
  }
  inherited::BeforeDestruction();
}

void TDirectSound::CheckBuffer(TDirectSoundBuffer* buffer) {
  if (buffer->QKResult() != DSERR_BUFFERLOST || FInRestore) return;
  FInRestore = true;
  try {
    DoRestoreBuffer();
  } catch (...) {
    FInRestore = false;
    throw;
  }
  FInRestore = false;
}

// TDirectSoundBuffer

TDirectSoundBuffer::TDirectSoundBuffer(TDirectSound* sound) : FDSound(sound) { FDSound->AddBuffer(this); }

void TDirectSoundBuffer::BeforeDestruction() {
  SetIDSBuffer(nullptr);
  if (FDSound) FDSound->RemoveBuffer(this);
  inherited::BeforeDestruction();
}

void TDirectSoundBuffer::Detach() {
  SetIDSBuffer(nullptr);
  FDSound = nullptr;
}

void TDirectSoundBuffer::Check() {
  if (FDSound) FDSound->CheckBuffer(this);
}

IDirectSound* TDirectSoundBuffer::DSoundInterface() const {
  if (!FDSound) throw EDirectSoundError(SNotMade, {"IDirectSound"});
  return FDSound->ISound();
}

void TDirectSoundBuffer::SetIDSBuffer(IDirectSoundBuffer* value) {
  if (FIDSBuffer.Get() == value) return;
  FIDSBuffer = TComPtr<IDirectSoundBuffer>(value);
  FCaps = {};
  FFormat.clear();
  FLockCount = 0;
  if (!value) return;
  FCaps.dwSize = sizeof(DSBCAPS);
  value->GetCaps(&FCaps);
  ReadFormat();
}

void TDirectSoundBuffer::ReadFormat() {
  FFormat.clear();
  DWORD size = 0;
  if (FIDSBuffer->GetFormat(nullptr, 0, &size) != DS_OK) return;
  FFormat.resize(size);
  FIDSBuffer->GetFormat(reinterpret_cast<WAVEFORMATEX*>(FFormat.data()), size, nullptr);
}

IDirectSoundBuffer* TDirectSoundBuffer::IBuffer() const {
  if (!FIDSBuffer) throw EDirectSoundBufferError(SNotMade, {"IDirectSoundBuffer"});
  return FIDSBuffer.Get();
}

bool TDirectSoundBuffer::CreateBuffer(const DSBUFFERDESC& desc) {
  SetIDSBuffer(nullptr);
  TComPtr<IDirectSoundBuffer> buffer;
  IDirectSound* sound = DSoundInterface();
  FDSound->SetQKResult(sound->CreateSoundBuffer(&desc, buffer.Put(), nullptr));
  SetQKResult(FDSound->QKResult());
  if (QKResult() != DS_OK) return false;
  SetIDSBuffer(buffer.Get());
  return true;
}

void TDirectSoundBuffer::SetSize(const WAVEFORMATEX* format, std::int32_t size) {
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
  if (FDSound && FDSound->StickyFocus())
    desc.dwFlags |= DSBCAPS_STICKYFOCUS;
  else if (FDSound && FDSound->GlobalFocus())
    desc.dwFlags |= DSBCAPS_GLOBALFOCUS;
  desc.dwBufferBytes = DWORD(size);
  desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
  if (!CreateBuffer(desc)) throw EDirectSoundBufferError(SCannotMade, {SDirectSoundBuffer});
}

void TDirectSoundBuffer::LoadFromMemory(const WAVEFORMATEX* format, const void* data, std::int32_t size) {
  SetSize(format, size);
  if (!data) return;
  void *data1, *data2;
  DWORD size1, size2;
  if (!Lock(0, DWORD(size), data1, size1, data2, size2)) {
    SetIDSBuffer(nullptr);
    throw EDirectSoundBufferError(SCannotLock, {SDirectSoundBuffer});
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::memcpy(data1, bytes, size1);
  if (data2) std::memcpy(data2, bytes + size1, size2);
  UnLock();
}

void TDirectSoundBuffer::LoadFromWave(TWave* wave) { LoadFromMemory(wave->Format(), wave->Data(), wave->Size()); }

void TDirectSoundBuffer::LoadFromStream(TStream* stream) {
  TOwned<TWave> wave = NewOwned<TWave>();
  wave->LoadFromStream(stream);
  LoadFromWave(wave.get());
}

void TDirectSoundBuffer::LoadFromFile(std::string_view fileName) {
  TOwned<TFileStream> stream = NewOwned<TFileStream>(fileName, fmOpenRead);
  LoadFromStream(stream.get());
}

void TDirectSoundBuffer::Assign(TPersistent* source) {
  if (!source) {
    SetIDSBuffer(nullptr);
  } else if (auto* wave = dynamic_cast<TWave*>(source)) {
    LoadFromWave(wave);
  } else if (auto* other = dynamic_cast<TDirectSoundBuffer*>(source)) {
    if (!other->FIDSBuffer) {
      SetIDSBuffer(nullptr);
      return;
    }
    TComPtr<IDirectSoundBuffer> duplicate;
    IDirectSound* sound = DSoundInterface();
    FDSound->SetQKResult(sound->DuplicateSoundBuffer(other->FIDSBuffer.Get(), duplicate.Put()));
    if (FDSound->QKResult() == DS_OK) SetIDSBuffer(duplicate.Get());
  } else {
    inherited::Assign(source);
  }
}

bool TDirectSoundBuffer::Lock(DWORD position, DWORD size, void*& data1, DWORD& size1, void*& data2, DWORD& size2) {
  if (!FIDSBuffer || FLockCount > 0) return false;
  SetQKResult(FIDSBuffer->Lock(position, size, &FLockData1, &FLockSize1, &FLockData2, &FLockSize2, 0));
  if (QKResult() != DS_OK) return false;
  data1 = FLockData1;
  size1 = FLockSize1;
  data2 = FLockData2;
  size2 = FLockSize2;
  ++FLockCount;
  return true;
}

void TDirectSoundBuffer::UnLock() {
  if (!FIDSBuffer || FLockCount == 0) return;
  --FLockCount;
  SetQKResult(FIDSBuffer->Unlock(FLockData1, FLockSize1, FLockData2, FLockSize2));
}

bool TDirectSoundBuffer::Play(bool loop) {
  SetQKResult(IBuffer()->Play(0, 0, loop ? DSBPLAY_LOOPING : 0));
  return QKResult() == DS_OK;
}

void TDirectSoundBuffer::Stop() { SetQKResult(IBuffer()->Stop()); }

bool TDirectSoundBuffer::Restore() {
  SetQKResult(IBuffer()->Restore());
  return QKResult() == DS_OK;
}

bool TDirectSoundBuffer::SetFormat(const WAVEFORMATEX* format) {
  SetQKResult(IBuffer()->SetFormat(format));
  if (QKResult() != DS_OK) return false;
  ReadFormat();
  return true;
}

DWORD TDirectSoundBuffer::Frequency() { return ReadValue(&IDirectSoundBuffer::GetFrequency); }

void TDirectSoundBuffer::SetFrequency(DWORD value) { SetQKResult(IBuffer()->SetFrequency(value)); }

LONG TDirectSoundBuffer::Pan() { return ReadValue(&IDirectSoundBuffer::GetPan); }

void TDirectSoundBuffer::SetPan(LONG value) { SetQKResult(IBuffer()->SetPan(value)); }

LONG TDirectSoundBuffer::Volume() { return ReadValue(&IDirectSoundBuffer::GetVolume); }

void TDirectSoundBuffer::SetVolume(LONG value) { SetQKResult(IBuffer()->SetVolume(value)); }

DWORD TDirectSoundBuffer::Position() {
  DWORD play = 0, write = 0;
  IBuffer()->GetCurrentPosition(&play, &write);  // the one call whose result is not kept
  return play;
}

void TDirectSoundBuffer::SetPosition(DWORD value) { SetQKResult(IBuffer()->SetCurrentPosition(value)); }

DWORD TDirectSoundBuffer::Status() { return ReadValue(&IDirectSoundBuffer::GetStatus); }

const WAVEFORMATEX* TDirectSoundBuffer::Format() const {
  IBuffer();
  return FFormat.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(FFormat.data());
}

std::int32_t TDirectSoundBuffer::BitCount() const {
  const WAVEFORMATEX* format = Format();
  return format ? format->wBitsPerSample : 0;
}
