#pragma once
// The sound unit's DirectSound layer: the four entry points of "DSound.dll",
// the output and capture driver lists, the DirectSound object and its sound
// buffers.
//
// TDirectSound is what every TDirectSoundBuffer is made on: each buffer
// registers itself with it and leaves when it is freed. Freeing the
// TDirectSound frees the buffers it owns, newest first. A buffer that
// another object owns (it set OnDetach) is not freed there: it loses its
// interface and its TDirectSound, leaves the list, and its OnDetach tells
// the owner, who frees it (there or later) exactly once.
//
// Wrappers never raise from an ordinary call: the DirectSound result goes
// into QKResult and the call answers true or false. A buffer call that
// reports DSERR_BUFFERLOST runs its TDirectSound's restore hook.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QKClass.h"
#include "platform/directx/com/ComPtr.h"
#include "platform/directx/dsound/DSound.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Forms.h"

class TStream;
class TTimer;
class TWave;
class TDirectSoundBuffer;

QK_EXCEPTION(EDirectSoundError, EDirectXError);
QK_EXCEPTION(EDirectSoundBufferError, EDirectSoundError);

// EDirectSoundBufferError "Sound Buffer cannot be made" with its reason
// after it: "Sound Buffer cannot be made: <reason>".
EDirectSoundBufferError BufferNotMade(std::string_view reason);
// Why a buffer was refused: the DirectSound result and the format it was
// given ("DSERR_BADFORMAT, format tag 1, 1 channels, 22050 Hz, 12 bits,
// block align 1").
std::string RefusedFormat(HRESULT result, const WAVEFORMATEX* format);

// The entry points, bound through QKLoadLibrary at every call. The output
// pair lets the loader's exception pass; the capture pair turns any failure
// to bind or call into EDirectXError "Necessary since DirectX 5".
HRESULT DirectSoundCreate(const GUID* guid, IDirectSound** dsound, IUnknown* outer);
HRESULT DirectSoundEnumerate(LPDSENUMCALLBACKA callback, void* context);
HRESULT DirectSoundCaptureCreate(const GUID* guid, IDirectSoundCapture** capture, IUnknown* outer);
HRESULT DirectSoundCaptureEnumerate(LPDSENUMCALLBACKA callback, void* context);

// The capture drivers, enumerated on first use and kept until the unit ends.
TDirectXDrivers* SoundCaptureDrivers();

class TDirectSound : public TDirectX {
  QK_CLASS(TDirectSound, TDirectX)
public:
  // EDirectSoundError "%s cannot be initialized" (DirectSound) with the
  // result's name after it ("...: DSERR_NODRIVER") when the object cannot
  // be made; the loader's exception without the library.
  explicit TDirectSound(const GUID* driverGUID);

  // The output drivers, enumerated on first use and kept until the unit ends.
  static TDirectXDrivers* Drivers();

  // The interface or nil, also for a nil object.
  static IDirectSound* IDSound(const TDirectSound* sound) noexcept { return sound ? sound->FIDSound.Get() : nullptr; }
  // The same, but nil raises EDirectSoundError "%s not made".
  IDirectSound* ISound() const;

  std::int32_t BufferCount() const noexcept { return std::int32_t(FBuffers.size()); }
  TDirectSoundBuffer* Buffer(std::int32_t index) const { return FBuffers.at(std::size_t(index)); }
  void AddBuffer(TDirectSoundBuffer* buffer) { FBuffers.push_back(buffer); }
  void RemoveBuffer(TDirectSoundBuffer* buffer);

  // Buffers made by SetSize take sticky focus, or else global focus.
  bool GlobalFocus() const noexcept { return FGlobalFocus; }
  void SetGlobalFocus(bool value) noexcept { FGlobalFocus = value; }
  bool StickyFocus() const noexcept { return FStickyFocus; }
  void SetStickyFocus(bool value) noexcept { FStickyFocus = value; }

  // A buffer reported a failure: a lost one runs DoRestoreBuffer, unless a
  // restore is already running on this object.
  void CheckBuffer(TDirectSoundBuffer* buffer);

  // Objects that use this one without owning it (the sound engine) are told
  // when it goes, before its buffers are let go, so that they drop it.
  void AddFreeNotify(const TMethod<void(TDirectSound*)>& notify) { FFreeNotifies.push_back(notify); }
  void RemoveFreeNotify(const TMethod<void(TDirectSound*)>& notify);

protected:
  ~TDirectSound() override = default;
  // Frees or detaches the buffers newest first.
  void BeforeDestruction() override;
  // Restores the lost buffers; nothing here.
  virtual void DoRestoreBuffer() {}

private:
  std::vector<TDirectSoundBuffer*> FBuffers;
  std::vector<TMethod<void(TDirectSound*)>> FFreeNotifies;
  bool FGlobalFocus = false;
  TComPtr<IDirectSound> FIDSound;
  bool FInRestore = false;
  bool FStickyFocus = false;
};

// Tells a buffer's owner that its TDirectSound is going and has let go of
// the buffer, which is still the owner's to free.
using TBufferDetachEvent = TMethod<void(TDirectSoundBuffer* buffer)>;

class TDirectSoundBuffer : public TDirectX {
  QK_CLASS(TDirectSoundBuffer, TDirectX)
public:
  // Registers with `sound`; no DirectSound buffer yet.
  explicit TDirectSoundBuffer(TDirectSound* sound);

  // Nil once the TDirectSound has gone (see OnDetach).
  TDirectSound* DSound() const noexcept { return FDSound; }
  // Set by an owner other than the TDirectSound: the buffer is then the
  // owner's to free, and the handler runs when the TDirectSound goes first.
  TBufferDetachEvent OnDetach;

  static IDirectSoundBuffer* IDSBuffer(const TDirectSoundBuffer* buffer) noexcept {
    return buffer ? buffer->FIDSBuffer.Get() : nullptr;
  }
  // Takes another interface (nil: none), reading its caps and format.
  void SetIDSBuffer(IDirectSoundBuffer* value);
  // EDirectSoundBufferError "%s not made" without an interface.
  IDirectSoundBuffer* IBuffer() const;

  bool CreateBuffer(const DSBUFFERDESC& desc);
  // A secondary buffer of `size` bytes; EDirectSoundBufferError "%s cannot
  // be made" with RefusedFormat after it when it is refused.
  void SetSize(const WAVEFORMATEX* format, std::int32_t size);
  // SetSize for the whole frames of `size` bytes, then the data (nil: none)
  // written in from offset 0.
  void LoadFromMemory(const WAVEFORMATEX* format, const void* data, std::int32_t size);
  void LoadFromWave(TWave* wave);
  void LoadFromStream(TStream* stream);
  void LoadFromFile(std::string_view fileName);
  // Nil drops the interface, a wave is loaded, another buffer duplicated.
  void Assign(TPersistent* source) override;

  // One lock at a time: false without an interface or while one is held.
  bool Lock(DWORD position, DWORD size, void*& data1, DWORD& size1, void*& data2, DWORD& size2);
  void UnLock();
  bool Play(bool loop);
  void Stop();
  bool Restore();
  bool SetFormat(const WAVEFORMATEX* format);

  DWORD Frequency();
  void SetFrequency(DWORD value);
  LONG Pan();
  void SetPan(LONG value);
  LONG Volume();
  void SetVolume(LONG value);
  // The play cursor.
  DWORD Position();
  void SetPosition(DWORD value);
  DWORD Status();
  bool Playing() { return (Status() & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING)) != 0; }
  std::int32_t Size() const noexcept { return std::int32_t(FCaps.dwBufferBytes); }
  const DSBCAPS& Caps() const noexcept { return FCaps; }
  // The kept copy of the format; raises like IBuffer without an interface.
  const WAVEFORMATEX* Format() const;
  std::int32_t FormatSize() const noexcept { return std::int32_t(FFormat.size()); }
  std::int32_t BitCount() const;

protected:
  ~TDirectSoundBuffer() override = default;
  void BeforeDestruction() override;
  // Reports the failure to the TDirectSound (lost buffers).
  void Check() override;

private:
  friend class TDirectSound;
  // The TDirectSound is going: drop the interface and the link to it.
  void Detach();
  IDirectSound* DSoundInterface() const;
  void ReadFormat();
  // One value read through the interface, its result recorded.
  template <class T>
  T ReadValue(HRESULT (IDirectSoundBuffer::*get)(T*)) {
    T value = 0;
    SetQKResult((IBuffer()->*get)(&value));
    return value;
  }

  TDirectSound* FDSound;
  TComPtr<IDirectSoundBuffer> FIDSBuffer;
  DSBCAPS FCaps{};
  std::vector<std::uint8_t> FFormat;
  void* FLockData1 = nullptr;
  void* FLockData2 = nullptr;
  DWORD FLockSize1 = 0;
  DWORD FLockSize2 = 0;
  std::int32_t FLockCount = 0;
};

// The sound component: a DirectSound device for the program, opened on the
// component's form, with listeners (wave lists) told when it comes and goes.
//
//   sound->RegisterNotifyEvent(Method<&TWaveList::SoundNotify>(waves));
//   sound->Initialize();                 // or loading the form does that
//   engine = New<TSoundEngine>(sound->DSound());

QK_EXCEPTION(EQKSoundError, Exception);

// Stored in form files as the set's bits: bit n is value n.
QK_ENUM(TQKSoundOption, soGlobalFocus, soStickyFocus, soExclusive);
using TQKSoundOptions = TSet<TQKSoundOption>;

QK_ENUM(TQKSoundNotifyType, dsntDestroying, dsntInitializing, dsntInitialize, dsntFinalize, dsntRestore);

class TCustomQKSound;
using TQKSoundNotifyEvent = TMethod<void(TCustomQKSound* Sender, TQKSoundNotifyType NotifyType)>;

// The component's DirectSound object: a lost buffer on it restores the component.
class TQKSoundDirectSound : public TDirectSound {
  QK_CLASS(TQKSoundDirectSound, TDirectSound)
public:
  TQKSoundDirectSound(const GUID* driverGUID, TCustomQKSound* sound) : inherited(driverGUID), FSound(sound) {}

protected:
  ~TQKSoundDirectSound() override = default;
  void DoRestoreBuffer() override;

private:
  TCustomQKSound* FSound;
};

class TCustomQKSound : public TComponent {
  QK_CLASS(TCustomQKSound, TComponent)
public:
  explicit TCustomQKSound(TComponent* owner);

  // The process's output drivers.
  static TDirectXDrivers* Drivers() { return TDirectSound::Drivers(); }

  // Finalises, then opens the device on the owner's form; any failure after
  // dsntInitializing finalises and passes the exception on. EQKSoundError
  // "Form not found" when no owner is a form.
  void Initialize();
  // Undoes Initialize; nothing unless Initialize got past its start.
  // OnFinalize and every listener are told and the device goes whatever
  // raises; the first exception passes on afterwards.
  void Finalize();
  // Tells the listeners and OnRestore to refill what was lost.
  void Restore();

  // Listeners are called last registered first, each whatever another one
  // raised (the first exception passes on once all were called);
  // registering brings the listener up to date at once, unregistering
  // tells it the device is gone.
  void RegisterNotifyEvent(TQKSoundNotifyEvent notifyEvent);
  void UnRegisterNotifyEvent(TQKSoundNotifyEvent notifyEvent);

  bool Initialized() const noexcept { return FInitialized; }
  bool AutoInitialize() const noexcept { return FAutoInitialize; }
  void SetAutoInitialize(bool value) noexcept { FAutoInitialize = value; }
  // The options as set, and those in effect (soExclusive changes at the
  // next Initialize).
  TQKSoundOptions Options() const noexcept { return FOptions; }
  void SetOptions(TQKSoundOptions value);
  TQKSoundOptions NowOptions() const noexcept { return FNowOptions; }

  // The output driver to open at the next Initialize: nil for the default.
  const GUID* Driver() const noexcept { return FDriver; }
  // Keeps its own copy of a readable GUID; nil is kept as nil.
  void SetDriver(const GUID* value);

  // Made by Initialize; nil while not initialised.
  TDirectSound* DSound() const noexcept { return FDSound; }
  TDirectSoundBuffer* Primary() const noexcept { return FPrimary; }

  TNotifyEvent OnFinalize;
  TNotifyEvent OnInitialize;
  TNotifyEvent OnInitializing;
  TNotifyEvent OnRestore;

protected:
  ~TCustomQKSound() override = default;
  void Destroy() override;
  // With AutoInitialize, initialises; without a usable device the program
  // runs without sound and says so once on standard error ("No sound: ...").
  void Loaded() override;
  virtual void DoFinalize();
  virtual void DoInitialize();
  virtual void DoInitializing();
  virtual void DoRestore();

private:
  void OpenDevice();
  void FinalizeAfterFailure() noexcept;
  void FinalizeNotices();
  void ReleaseDevice();
  void CallNotifyEvents(TQKSoundNotifyType type);
  void HookForm(TCustomForm* form);
  void FormHook(TMessage& message, TWndMethod defWindowProc);
  void SetCooperativeLevel();

  bool FAutoInitialize = true;
  bool FCalledDoInitialize = false;
  const GUID* FDriver = nullptr;
  GUID FDriverGUID{};
  TQKSoundDirectSound* FDSound = nullptr;
  TCustomForm* FForm = nullptr;
  bool FInitialized = false;
  bool FStarted = false;
  std::vector<TQKSoundNotifyEvent> FNotifyEvents;
  TQKSoundOptions FNowOptions;
  TQKSoundOptions FOptions;
  TDirectSoundBuffer* FPrimary = nullptr;
  TControlSubClass* FSubClass = nullptr;
};

// The sound component as form files store it.
class TQKSound : public TCustomQKSound {
  QK_CLASS(TQKSound, TCustomQKSound)
  QK_PUBLISHED
public:
  using TCustomQKSound::TCustomQKSound;

protected:
  ~TQKSound() override = default;
};

// One-shot effects on a DirectSound object: each plays in a buffer of its
// own, which a timer frees once it has stopped. The buffers are the
// engine's; when the DirectSound object goes first, each is freed as it is
// let go. A looping effect keeps a copy of its wave: when its buffer is lost
// to another program, the timer plays it again from the start once the
// device is back, where a lost one-shot effect is simply over.
class TSoundEngine : public TObject {
  QK_CLASS(TSoundEngine, TObject)
public:
  explicit TSoundEngine(TDirectSound* sound);

  // Nothing while disabled. With `wait` plays the wave once and returns when
  // it has stopped; otherwise starts it (looping or not) and keeps its buffer.
  void EffectWave(TWave* wave, bool loop, bool wait);
  void EffectStream(TStream* stream, bool loop, bool wait);
  void EffectFile(std::string_view fileName, bool loop, bool wait);

  std::int32_t EffectCount() const noexcept { return std::int32_t(FEffects.size()); }
  TDirectSoundBuffer* Effect(std::int32_t index) const { return FEffects.at(std::size_t(index)).Buffer; }
  // Frees every effect, newest first.
  void Clear();

  bool Enabled() const noexcept { return FEnabled; }
  // Frees every effect whatever the value, and runs or stops the timer.
  void SetEnabled(bool value);

protected:
  ~TSoundEngine() override = default;
  void BeforeDestruction() override;

private:
  struct TEffect {
    TDirectSoundBuffer* Buffer;
    TWave* Loop;  // a looping effect's own copy of its wave, else nil
  };

  void TimerTimer(TObject* sender);
  bool KeepEffect(TEffect& effect);
  void FreeEffect(std::size_t index);
  void EffectDetached(TDirectSoundBuffer* buffer);
  void DSoundFreed(TDirectSound* sound);
  TDirectSoundBuffer* NewEffect(TWave* wave);

  TDirectSound* FDSound;
  std::vector<TEffect> FEffects;
  bool FEnabled = true;
  TTimer* FTimer = nullptr;
};

// The unit QKSounds: when it starts it registers the classes of the sound
// component and the wave list for form files; when it ends it frees the two
// driver lists.
extern const TUnit QKSoundsUnit;
