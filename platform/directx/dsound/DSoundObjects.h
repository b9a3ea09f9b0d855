#pragma once
// The stand-in's objects: the DirectSound device object and its buffers.
//
// A buffer's play cursor follows the process clock: while it plays, it
// moves by its frequency's frames each second from where it was when it
// started (or was last moved), wrapping when looping and stopping at the end
// when played once. Each call brings a buffer up to the clock first, and
// signals the notification positions its cursor passed on the way. All state
// of the library is guarded by one lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/directx/com/ComObject.h"
#include "platform/directx/dsound/DSound.h"
#include "platform/directx/dsound/DSoundMixer.h"

struct TDSoundDriver {
  const GUID* Guid;  // nil: the primary driver
  std::string Description;
  std::string Module;
};

// The drivers offered, the primary (nil GUID) first.
std::vector<TDSoundDriver> DSoundDrivers();

std::recursive_mutex& DSoundLock();

class TDirectSoundObject;

class TSoundBuffer : public TComObject<IDirectSoundBuffer, IDirectSoundNotify> {
public:
  // A secondary buffer as `desc` asks, or the primary buffer (`primary`).
  TSoundBuffer(TDirectSoundObject& owner, const DSBUFFERDESC& desc, const WAVEFORMATEX& format, DWORD bytes);
  // A duplicate of `original`: its samples, format and flags, its own state.
  explicit TSoundBuffer(const TSoundBuffer& original);

  HRESULT QueryInterface(REFIID iid, void** out) override;

  HRESULT GetCaps(DSBCAPS* caps) override;
  HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override;
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override;
  HRESULT GetVolume(LONG* volume) override;
  HRESULT GetPan(LONG* pan) override;
  HRESULT GetFrequency(DWORD* frequency) override;
  HRESULT GetStatus(DWORD* status) override;
  HRESULT Initialize(IDirectSound* dsound, const DSBUFFERDESC* desc) override;
  HRESULT Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* bytes1, void** audio2, DWORD* bytes2,
               DWORD flags) override;
  HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) override;
  HRESULT SetCurrentPosition(DWORD position) override;
  HRESULT SetFormat(const WAVEFORMATEX* format) override;
  HRESULT SetVolume(LONG volume) override;
  HRESULT SetPan(LONG pan) override;
  HRESULT SetFrequency(DWORD frequency) override;
  HRESULT Stop() override;
  HRESULT Unlock(void* audio1, DWORD bytes1, void* audio2, DWORD bytes2) override;
  HRESULT Restore() override;

  HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override;

  bool IsPrimary() const noexcept { return FFlags & DSBCAPS_PRIMARYBUFFER; }
  DWORD Flags() const noexcept { return FFlags; }
  const WAVEFORMATEX& Format() const noexcept { return FFormat; }
  DWORD Bytes() const noexcept { return DWORD(FSamples->size()); }
  // Brings the cursor up to the clock; the play cursor in bytes.
  DWORD PlayCursor();
  DWORD WriteCursor();
  DWORD Status();
  void Lose();
  // The buffer as the mixer takes it, from its play cursor now.
  TMixVoice AsVoice();

protected:
  ~TSoundBuffer() override;

private:
  DWORD Frequency() const noexcept { return FFrequency ? FFrequency : FFormat.nSamplesPerSec; }
  void Advance();
  void StartClockHere();
  void Notify(std::uint64_t from, std::uint64_t to);
  void NotifyStop();
  void Halt();
  HRESULT CheckControl(DWORD control) const;

  TDirectSoundObject* FOwner;  // the device, counted: it lives while its buffers do
  DWORD FFlags;
  WAVEFORMATEX FFormat;
  std::shared_ptr<std::vector<BYTE>> FSamples;  // shared with duplicates
  DWORD FFrequency = 0;                         // 0: the format's rate
  LONG FVolume = 0, FPan = 0;
  bool FPlaying = false, FLooping = false, FLost = false;
  std::uint64_t FFrame = 0;       // the play cursor in frames
  std::uint64_t FStartTime = 0;   // the clock when the cursor stood at FStartFrame
  std::uint64_t FStartFrame = 0;
  std::uint64_t FReached = 0;     // frames from FStartFrame's lap start, not wrapped, at the last Advance
  std::vector<DSBPOSITIONNOTIFY> FNotifies;

  friend class TDirectSoundObject;
};

class TDirectSoundObject : public TComObject<IDirectSound> {
public:
  explicit TDirectSoundObject(const TDSoundDriver& driver);

  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) override;
  HRESULT GetCaps(DSCAPS* caps) override;
  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override;
  HRESULT SetCooperativeLevel(HWND window, DWORD level) override;
  HRESULT Compact() override;
  HRESULT GetSpeakerConfig(DWORD* config) override;
  HRESULT SetSpeakerConfig(DWORD config) override;
  HRESULT Initialize(const GUID* guid) override;

  DWORD Level() const noexcept { return FLevel; }
  // The primary buffer's format (its default before one is made).
  WAVEFORMATEX PrimaryFormat() const;
  // Every playing secondary buffer made on this object, from its play
  // cursor, mixed into `frames` frames of the primary format.
  void Mix(BYTE* destination, DWORD frames);

protected:
  ~TDirectSoundObject() override;

private:
  HRESULT CreatePrimary(const DSBUFFERDESC& desc, IDirectSoundBuffer** buffer);
  HRESULT CreateSecondary(const DSBUFFERDESC& desc, IDirectSoundBuffer** buffer);

  TDSoundDriver FDriver;
  DWORD FLevel = 0;  // no cooperative level set yet
  DWORD FSpeakerConfig = 4;
  TSoundBuffer* FPrimary = nullptr;  // not counted: it clears this when it goes

  friend class TSoundBuffer;
};

// Every buffer of the library, for the hooks.
std::vector<TSoundBuffer*>& AllSoundBuffers();
// The size of a primary buffer of `format`: a tenth of a second.
DWORD PrimaryBytes(const WAVEFORMATEX& format);
TMixFormat MixFormatOf(const WAVEFORMATEX& format);
// Whether a WAVEFORMATEX describes PCM that the stand-in plays.
bool IsPlayablePCM(const WAVEFORMATEX& format);
