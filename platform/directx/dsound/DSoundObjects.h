#pragma once
// The stand-in's objects: the DirectSound device object and its buffers,
// the capture object and its buffers.
//
// Each DirectSound object opens the host output device of its driver in its
// primary format and keeps it running; the host plays 8 and 16 bits, so a
// primary format of 24 or 32 bits opens it at 16 bits (the mix hook mixes
// into the primary format itself). The object mixes its playing secondary
// buffers as the clock runs, into a queue that the device's pulls are
// served from, and moves their play cursors by exactly what was mixed, so
// cursors, notification positions and the end of a buffer played once
// follow the clock. Mixing on the clock, at every call and every pull, and
// not a device period at a time, lets a buffer shorter than the device's
// period (SDL pulls 23 ms at once) be refilled while it plays. A pull that
// finds less queued than it asks for mixes the rest at once (the device is
// then ahead of the clock), and the queue never holds more than two of the
// largest pulls (the clock waits for a device that takes less). A capture
// buffer opens a capture device in its own format and moves its position
// by what the device pushes. Calls catch the host up first, outside the
// lock, so that the headless devices have pulled and pushed what the clock
// covered, and then mix what the clock covered.
//
// All state of the library is guarded by one lock, which the pull takes too;
// the host's audio functions are never called while it is held, since
// pausing or closing a device waits for a pull that may be waiting for it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/directx/com/ComObject.h"
#include "platform/directx/dsound/DSound.h"
#include "platform/directx/dsound/DSoundMixer.h"
#include "platform/host/Host.h"

struct TDSoundDriver {
  GUID Guid;           // GUID_NULL: the primary driver
  std::string Description;
  std::string Module;
  std::string Device;  // the host's output device ("" the default)
};

// The drivers offered: the primary (the host's default device) first, then
// one for each of the host's output (or capture) devices.
std::vector<TDSoundDriver> DSoundDrivers(bool capture = false);

std::recursive_mutex& DSoundLock();
// Lets the headless host's devices pull what the clock covered, then takes
// the lock and mixes on every object up to the clock.
std::unique_lock<std::recursive_mutex> CaughtUpLock();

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
  // The play cursor in bytes.
  DWORD PlayCursor() const;
  DWORD WriteCursor() const;
  DWORD Status() const;
  void Lose();
  // The buffer as the mixer takes it, from its play cursor now.
  TMixVoice AsVoice() const;
  // Adds `frames` frames of the device's output to `sum` and moves the play
  // cursor by what was mixed (a primary buffer's by the frames themselves).
  void Consume(const TMixFormat& output, std::span<std::int32_t> sum, DWORD frames);

protected:
  ~TSoundBuffer() override;

private:
  DWORD Frequency() const noexcept { return FFrequency ? FFrequency : FFormat.nSamplesPerSec; }
  std::uint64_t Frames() const noexcept { return Bytes() / FFormat.nBlockAlign; }
  void Reformat(const WAVEFORMATEX& format);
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
  std::uint64_t FPosition = 0;  // the play cursor in frames, 32.32 fixed point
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

  // Opens the driver's device in the primary format and starts it; false
  // when the host cannot. Called without the lock.
  bool OpenDevice();
  void CloseDevice();
  THostAudioDevice Device() const noexcept { return FDevice; }

  DWORD Level() const noexcept { return FLevel; }
  // The primary format: the default until a primary buffer's SetFormat,
  // then the one it set, kept by the device after the buffer goes.
  WAVEFORMATEX PrimaryFormat() const { return FPrimaryFormat; }
  // Every playing secondary buffer made on this object, from its play
  // cursor, mixed into `frames` frames of the primary format.
  void Mix(BYTE* destination, DWORD frames);
  // Mixes what the clock covered since the last mix into the device's queue.
  void MixDue();

protected:
  ~TDirectSoundObject() override;

private:
  HRESULT CreatePrimary(const DSBUFFERDESC& desc, IDirectSoundBuffer** buffer);
  HRESULT CreateSecondary(const DSBUFFERDESC& desc, IDirectSoundBuffer** buffer);
  void Pull(std::uint8_t* data, std::size_t bytes);
  void MixFrames(std::uint64_t frames);
  void CountFrom(std::uint64_t now);

  TDSoundDriver FDriver;
  THostAudioDevice FDevice = 0;
  TMixFormat FOutput;  // what the device plays
  std::vector<BYTE> FQueue;        // mixed for the device, not pulled yet
  std::uint64_t FMixedFrames = 0;  // mixed since the device opened
  std::uint64_t FClockStartMs = 0, FClockStartFrames = 0;  // the clock counts FMixedFrames from here
  std::uint64_t FLargestPull = 0;  // frames
  WAVEFORMATEX FPrimaryFormat;
  DWORD FLevel = 0;  // no cooperative level set yet
  DWORD FSpeakerConfig = 4;
  TSoundBuffer* FPrimary = nullptr;  // not counted: it clears this when it goes

  friend class TSoundBuffer;
};

// A DirectSoundCapture object: a host capture device, opened by each
// capture buffer in the buffer's format.
class TDirectSoundCaptureObject : public TComObject<IDirectSoundCapture> {
public:
  explicit TDirectSoundCaptureObject(const TDSoundDriver& driver);

  HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** buffer,
                              IUnknown* outer) override;
  HRESULT GetCaps(DSCCAPS* caps) override;
  HRESULT Initialize(const GUID* guid) override;

  const std::string& DeviceName() const noexcept { return FDriver.Device; }

protected:
  ~TDirectSoundCaptureObject() override;

private:
  TDSoundDriver FDriver;
};

// A capture buffer: what the host's device records is written round it
// from the capture position on, as it arrives; once filled to its end
// without looping it stops. The capture and read positions are both the end
// of what has arrived.
class TCaptureBuffer : public TComObject<IDirectSoundCaptureBuffer, IDirectSoundNotify> {
public:
  TCaptureBuffer(TDirectSoundCaptureObject& owner, const DSCBUFFERDESC& desc, DWORD bytes);
  // Opens the owner's device in the buffer's format; false when it refuses.
  bool OpenDevice();

  HRESULT GetCaps(DSCBCAPS* caps) override;
  HRESULT GetCurrentPosition(DWORD* capturePosition, DWORD* readPosition) override;
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override;
  HRESULT GetStatus(DWORD* status) override;
  HRESULT Initialize(IDirectSoundCapture* capture, const DSCBUFFERDESC* desc) override;
  HRESULT Lock(DWORD readCursor, DWORD readBytes, void** audio1, DWORD* bytes1, void** audio2, DWORD* bytes2,
               DWORD flags) override;
  HRESULT Start(DWORD flags) override;
  HRESULT Stop() override;
  HRESULT Unlock(void* audio1, DWORD bytes1, void* audio2, DWORD bytes2) override;

  HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override;

  THostAudioDevice Device() const noexcept { return FDevice; }

protected:
  ~TCaptureBuffer() override;

private:
  void Push(const std::uint8_t* data, std::size_t bytes);
  void Halt();

  TDirectSoundCaptureObject* FOwner;  // counted
  DWORD FFlags;
  WAVEFORMATEX FFormat;
  std::vector<BYTE> FSamples;
  THostAudioDevice FDevice = 0;
  bool FCapturing = false, FLooping = false;
  DWORD FPosition = 0;  // where the next byte that arrives goes
  std::vector<DSBPOSITIONNOTIFY> FNotifies;
};

// Shared by sound and capture buffers.
// Signals every position in (from, to], byte counts that go on past the end
// of a buffer of `size` bytes lap after lap.
void SignalPassed(const std::vector<DSBPOSITIONNOTIFY>& positions, std::uint64_t size, std::uint64_t from,
                  std::uint64_t to);
void SignalStop(const std::vector<DSBPOSITIONNOTIFY>& positions);
// Offsets inside a buffer of `size` bytes (or the stop), each with an event.
HRESULT CheckPositions(DWORD count, const DSBPOSITIONNOTIFY* positions, DWORD size);
// The regions of `bytes` bytes from `offset`, wrapping to the start.
HRESULT LockRegions(std::vector<BYTE>& samples, DWORD offset, DWORD bytes, void** audio1, DWORD* bytes1,
                    void** audio2, DWORD* bytes2);
HRESULT CheckUnlock(const std::vector<BYTE>& samples, void* audio1, DWORD bytes1, void* audio2, DWORD bytes2);
HRESULT CopyFormat(const WAVEFORMATEX& kept, WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten);
THostAudioFormat HostFormatOf(const WAVEFORMATEX& format);
// A copy of the PCM fields of a caller's format block, with cbSize 0: a PCM
// block may end before cbSize (16 bytes), so nothing past them is read.
WAVEFORMATEX PCMFieldsOf(const WAVEFORMATEX& format);
// The driver with this GUID (nil or GUID_NULL: the primary).
std::optional<TDSoundDriver> FindDriver(const GUID* guid, bool capture);

// Every buffer of the library, for the hooks.
std::vector<TSoundBuffer*>& AllSoundBuffers();
// Every DirectSound object of the library.
std::vector<TDirectSoundObject*>& AllDirectSoundObjects();
// The size of a primary buffer of `format`: a tenth of a second.
DWORD PrimaryBytes(const WAVEFORMATEX& format);
TMixFormat MixFormatOf(const WAVEFORMATEX& format);
// Whether a WAVEFORMATEX describes PCM that the stand-in plays: 1 or 2
// channels of 8, 16, 24 or 32 bits (capture takes 8 and 16 only).
bool IsPlayablePCM(const WAVEFORMATEX& format);
