#include "sound/QKSounds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/EveryStep.h"
#include "foundation/QKConsts.h"
#include "foundation/QKETable.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/Synch.h"
#include "platform/win32/Memory.h"
#include "sound/Wave.h"
#include "sound/WaveList.h"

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

// Whether this run of the unit has said why the program runs without sound.
bool SilenceReported = false;

// Tells once, on standard error, that a sound component loaded from a form
// file found no usable device, and why.
void ReportSilence(const Exception& e) {
  if (SilenceReported) return;
  SilenceReported = true;
  std::fprintf(stderr, "No sound: %s; the program runs without sound\n", e.Message.c_str());
}

void Initialization() { SilenceReported = false; }

void Finalization() {
  FreeAndNil(OutputDrivers);
  FreeAndNil(CaptureDrivers);
}

// The loader's libraries stay until after this unit has let go of DirectSound.
constexpr const TUnit* kUses[] = {&QKConstsUnit, &QKClassUnit};
// Form files make sound components, wave components and wave lists by their
// class name.
constexpr TClassFn kClasses[] = {&TQKSound::StaticClass, &TQKWave::StaticClass, &TQKWaveList::StaticClass};

}  // namespace

constinit const TUnit QKSoundsUnit{.Name = "QKSounds",
                                   .Initialization = Initialization,
                                   .Finalization = Finalization,
                                   .Uses = kUses,
                                   .Classes = kClasses};

EDirectSoundBufferError BufferNotMade(std::string_view reason) {
  return EDirectSoundBufferError(Format(SCannotMade, {SDirectSoundBuffer}) + ": " + std::string(reason));
}

std::string RefusedFormat(HRESULT result, const WAVEFORMATEX* format) {
  std::string reason = DSoundErrorMsg(result);
  if (!format) return reason + ", no format";
  return reason + ", format tag " + std::to_string(format->wFormatTag) + ", " + std::to_string(format->nChannels) +
         " channels, " + std::to_string(format->nSamplesPerSec) + " Hz, " + std::to_string(format->wBitsPerSample) +
         " bits, block align " + std::to_string(format->nBlockAlign);
}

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
  const HRESULT result = DirectSoundCreate(driverGUID, FIDSound.Put(), nullptr);
  if (result != DS_OK)
    throw EDirectSoundError(Format(SCannotInitialized, {SDirectSound}) + ": " + DSoundErrorMsg(result));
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

void TDirectSound::RemoveFreeNotify(const TMethod<void(TDirectSound*)>& notify) {
  auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), notify);
  if (it != FFreeNotifies.end()) FFreeNotifies.erase(it);
}

void TDirectSound::BeforeDestruction() {
  const std::vector<TMethod<void(TDirectSound*)>> notifies = std::move(FFreeNotifies);
  FFreeNotifies.clear();
  for (const auto& notify : notifies) notify(this);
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
  if (!CreateBuffer(desc)) throw BufferNotMade(RefusedFormat(QKResult(), format));
}

void TDirectSoundBuffer::LoadFromMemory(const WAVEFORMATEX* format, const void* data, std::int32_t size) {
  // A buffer holds whole frames: a partial last frame (a cut-off file) is
  // left out, as the device would trim the buffer to whole frames anyway.
  if (format && format->nBlockAlign > 0) size -= size % format->nBlockAlign;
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
  TOwned<TWave> wave = NewOwned<TWave>();
  wave->LoadFromFile(fileName);
  LoadFromWave(wave.get());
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

// The call's own result: a lost buffer's restore, run from SetQKResult,
// leaves its result in QKResult, but the buffer did not play.
bool TDirectSoundBuffer::Play(bool loop) {
  const HRESULT result = IBuffer()->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
  SetQKResult(result);
  return result == DS_OK;
}

void TDirectSoundBuffer::Stop() { SetQKResult(IBuffer()->Stop()); }

bool TDirectSoundBuffer::Restore() {
  const HRESULT result = IBuffer()->Restore();
  SetQKResult(result);
  return result == DS_OK;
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

// TQKSoundDirectSound

void TQKSoundDirectSound::DoRestoreBuffer() {
  inherited::DoRestoreBuffer();
  FSound->Restore();
}

// TCustomQKSound

TCustomQKSound::TCustomQKSound(TComponent* owner) : inherited(owner) { SetOptions({}); }

// Destruction goes on whatever a listener or event raised: once the
// component has left its owner, the exception goes to the application.
void TCustomQKSound::Destroy() {
  TEveryStep steps;
  steps.Run([&] { Finalize(); });
  steps.Run([&] { CallNotifyEvents(dsntDestroying); });
  FNotifyEvents.clear();
  inherited::Destroy();
  try {
    steps.Rethrow();
  } catch (...) {
    if (Application) Application->HandleException(this);
  }
}

void TCustomQKSound::Loaded() {
  inherited::Loaded();
  if (!FAutoInitialize || ComponentState().Contains(csDesigning)) return;
  try {
    Initialize();
  } catch (const EDirectSoundError& e) {
    ReportSilence(e);  // no usable sound device: the program runs without sound
  }
}

void TCustomQKSound::SetOptions(TQKSoundOptions value) {
  FOptions = value;
  if (!FInitialized) {
    FNowOptions = value;
    return;
  }
  constexpr TQKSoundOptions kFocus{soGlobalFocus, soStickyFocus};
  FNowOptions = (FNowOptions - kFocus) + (value * kFocus);
  FDSound->SetGlobalFocus(FNowOptions.Contains(soGlobalFocus));
  FDSound->SetStickyFocus(FNowOptions.Contains(soStickyFocus));
}

void TCustomQKSound::SetDriver(const GUID* value) {
  if (IsBadHugeReadPtr(value, sizeof(GUID))) {
    FDriver = value;
    return;
  }
  FDriverGUID = *value;
  FDriver = &FDriverGUID;
}

// Initialising and finalising

void TCustomQKSound::Initialize() {
  Finalize();
  TCustomForm* form = nullptr;
  for (TComponent* owner = Owner(); owner && !form; owner = owner->Owner()) form = dynamic_cast<TCustomForm*>(owner);
  if (!form) throw EQKSoundError(SNoForm);
  CallNotifyEvents(dsntInitializing);
  DoInitializing();
  FStarted = true;
  try {
    OpenDevice();
    FInitialized = true;
    HookForm(form);
  } catch (...) {
    FinalizeAfterFailure();
    throw;
  }
  // A listener or event that raises from here on leaves the device open.
  CallNotifyEvents(dsntInitialize);
  FCalledDoInitialize = true;
  DoInitialize();
  Restore();
}

void TCustomQKSound::OpenDevice() {
  FDSound = New<TQKSoundDirectSound>(FDriver, this);
  FDSound->SetGlobalFocus(FNowOptions.Contains(soGlobalFocus));
  FDSound->SetStickyFocus(FNowOptions.Contains(soStickyFocus));
  FPrimary = New<TDirectSoundBuffer>(FDSound);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  if (!FPrimary->CreateBuffer(desc)) throw EQKSoundError(SCannotMade, {SDirectSoundPrimaryBuffer});
}

void TCustomQKSound::Finalize() {
  if (!FStarted) return;
  FreeAndNil(FSubClass);
  TEveryStep steps;
  steps.Run([&] { FinalizeNotices(); });
  ReleaseDevice();
  steps.Rethrow();
}

// The failure passes on, not what finalising raises, which finishes the
// teardown in any case.
void TCustomQKSound::FinalizeAfterFailure() noexcept {
  try {
    Finalize();
  } catch (...) {
  }
}

// OnFinalize first, then the notice. Both are sent whatever the other
// raised, since the device goes in any case: a listener that missed the
// notice would keep a buffer freed under it. The first exception passes on
// afterwards.
void TCustomQKSound::FinalizeNotices() {
  TEveryStep steps;
  steps.Run([&] {
    if (!FCalledDoInitialize) return;
    FCalledDoInitialize = false;
    DoFinalize();
  });
  steps.Run([&] { CallNotifyEvents(dsntFinalize); });
  steps.Rethrow();
}

// Freeing the DirectSound object frees every buffer still made on it.
void TCustomQKSound::ReleaseDevice() {
  FInitialized = false;
  FStarted = false;
  SetOptions(FOptions);
  FreeAndNil(FPrimary);
  FreeAndNil(FDSound);
}

void TCustomQKSound::Restore() {
  if (!FInitialized) return;
  CallNotifyEvents(dsntRestore);
  DoRestore();
}

void TCustomQKSound::DoFinalize() {
  if (OnFinalize) OnFinalize(this);
}
void TCustomQKSound::DoInitialize() {
  if (OnInitialize) OnInitialize(this);
}
void TCustomQKSound::DoInitializing() {
  if (OnInitializing) OnInitializing(this);
}
void TCustomQKSound::DoRestore() {
  if (OnRestore) OnRestore(this);
}

// Listeners

// Listeners may unregister themselves or others while a notice goes round:
// each one registered when the notice started is called, last first, as
// long as it is still registered when its turn comes. Every listener hears
// the notice whatever another one raised; the first exception passes on
// once all have been called.
void TCustomQKSound::CallNotifyEvents(TQKSoundNotifyType type) {
  const std::vector<TQKSoundNotifyEvent> listeners = FNotifyEvents;
  TEveryStep steps;
  for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
    if (std::find(FNotifyEvents.begin(), FNotifyEvents.end(), *it) == FNotifyEvents.end()) continue;
    steps.Run([&] { (*it)(this, type); });
  }
  steps.Rethrow();
}

void TCustomQKSound::RegisterNotifyEvent(TQKSoundNotifyEvent notifyEvent) {
  UnRegisterNotifyEvent(notifyEvent);
  FNotifyEvents.push_back(notifyEvent);
  if (!FInitialized) return;
  notifyEvent(this, dsntInitialize);
  notifyEvent(this, dsntRestore);
}

void TCustomQKSound::UnRegisterNotifyEvent(TQKSoundNotifyEvent notifyEvent) {
  auto it = std::find(FNotifyEvents.begin(), FNotifyEvents.end(), notifyEvent);
  if (it == FNotifyEvents.end()) return;
  FNotifyEvents.erase(it);
  if (FInitialized) notifyEvent(this, dsntFinalize);
}

// The form's window

void TCustomQKSound::HookForm(TCustomForm* form) {
  FForm = form;
  FreeAndNil(FSubClass);
  FSubClass = New<TControlSubClass>(form, Method<&TCustomQKSound::FormHook>(this));
  SetCooperativeLevel();
}

// A re-created window gets its cooperative level again.
void TCustomQKSound::FormHook(TMessage& message, TWndMethod defWindowProc) {
  defWindowProc(message);
  if (message.Msg == WM_CREATE) HookForm(FForm);
}

void TCustomQKSound::SetCooperativeLevel() {
  if (!FInitialized) return;
  const DWORD level = FNowOptions.Contains(soExclusive) ? DSSCL_EXCLUSIVE : DSSCL_NORMAL;
  FDSound->SetQKResult(FDSound->ISound()->SetCooperativeLevel(FForm->Handle(), level));
}

const TPublished& TQKSound::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TQKSound::AutoInitialize, &TQKSound::SetAutoInitialize>("AutoInitialize"),
      Prop<&TQKSound::Options, &TQKSound::SetOptions>("Options"),
      Prop<&TQKSound::OnFinalize>("OnFinalize"),
      Prop<&TQKSound::OnInitialize>("OnInitialize"),
      Prop<&TQKSound::OnInitializing>("OnInitializing"),
      Prop<&TQKSound::OnRestore>("OnRestore"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// TSoundEngine

TSoundEngine::TSoundEngine(TDirectSound* sound) : FDSound(sound), FTimer(New<TTimer>(nullptr)) {
  FTimer->SetInterval(500);
  FTimer->SetOnTimer(Method<&TSoundEngine::TimerTimer>(this));
  if (FDSound) FDSound->AddFreeNotify(Method<&TSoundEngine::DSoundFreed>(this));
}

void TSoundEngine::BeforeDestruction() {
  if (FDSound) FDSound->RemoveFreeNotify(Method<&TSoundEngine::DSoundFreed>(this));
  Clear();
  FreeAndNil(FTimer);
  inherited::BeforeDestruction();
}

void TSoundEngine::Clear() {
  while (!FEffects.empty()) FreeEffect(FEffects.size() - 1);
}

void TSoundEngine::FreeEffect(std::size_t index) {
  const TEffect effect = FEffects[index];
  FEffects.erase(FEffects.begin() + std::ptrdiff_t(index));
  Free(effect.Buffer);
  Free(effect.Loop);
}

void TSoundEngine::SetEnabled(bool value) {
  Clear();
  FEnabled = value;
  FTimer->SetEnabled(value);
}

// The DirectSound object is going: effects can no longer be made (its
// buffers leave the engine through EffectDetached).
void TSoundEngine::DSoundFreed(TDirectSound*) { FDSound = nullptr; }

// A buffer loaded with the wave, which the caller frees.
TDirectSoundBuffer* TSoundEngine::NewEffect(TWave* wave) {
  if (!FDSound) throw EDirectSoundError(SNotMade, {"IDirectSound"});
  TDirectSoundBuffer* effect = New<TDirectSoundBuffer>(FDSound);
  try {
    effect->LoadFromWave(wave);
  } catch (...) {
    Free(effect);
    throw;
  }
  return effect;
}

void TSoundEngine::EffectWave(TWave* wave, bool loop, bool wait) {
  if (!FEnabled) return;
  if (wait) {
    TOwned<TDirectSoundBuffer> effect(NewEffect(wave));
    effect->Play(false);
    while (effect->Playing()) Sleep(1);
    return;
  }
  TDirectSoundBuffer* effect = NewEffect(wave);
  TWave* copy = nullptr;
  try {
    if (loop) {
      copy = New<TWave>();
      copy->Assign(wave);
    }
    effect->Play(loop);
  } catch (...) {
    Free(copy);
    Free(effect);
    throw;
  }
  effect->OnDetach = Method<&TSoundEngine::EffectDetached>(this);
  FEffects.push_back({effect, copy});
}

void TSoundEngine::EffectStream(TStream* stream, bool loop, bool wait) {
  TOwned<TWave> wave = NewOwned<TWave>();
  wave->LoadFromStream(stream);
  EffectWave(wave.get(), loop, wait);
}

void TSoundEngine::EffectFile(std::string_view fileName, bool loop, bool wait) {
  TOwned<TWave> wave = NewOwned<TWave>();
  wave->LoadFromFile(fileName);
  EffectWave(wave.get(), loop, wait);
}

// The DirectSound object is going: its effects cannot play any more.
void TSoundEngine::EffectDetached(TDirectSoundBuffer* buffer) {
  auto it = std::find_if(FEffects.begin(), FEffects.end(), [buffer](const TEffect& e) { return e.Buffer == buffer; });
  if (it != FEffects.end()) FreeEffect(std::size_t(it - FEffects.begin()));
}

void TSoundEngine::TimerTimer(TObject*) {
  for (std::size_t i = FEffects.size(); i-- > 0;) {
    if (!KeepEffect(FEffects[i])) FreeEffect(i);
  }
}

// A playing effect is kept. A looping one that was lost waits for the
// device: Restore succeeds once it is back, and the effect is loaded again
// (into a new buffer: a restored one holds silence) and plays from the start.
bool TSoundEngine::KeepEffect(TEffect& effect) {
  if (effect.Buffer->Playing()) return true;
  if (!effect.Loop || !(effect.Buffer->Status() & DSBSTATUS_BUFFERLOST)) return false;
  if (!effect.Buffer->Restore()) return true;
  try {
    effect.Buffer->LoadFromWave(effect.Loop);
  } catch (const EDirectSoundError&) {
    return false;  // the device takes no buffer now: the effect is over
  }
  return effect.Buffer->Play(true);
}
