// DSound.dll's entry points, the DirectSound device object and the test hooks.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <cstring>
#include <functional>
#include <type_traits>

#include "platform/directx/dsound/DSoundObjects.h"
#include "platform/directx/dsound/DSoundTestHooks.h"
#include "platform/host/Host.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Memory.h"
#include "platform/win32/Modules.h"

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

// The drivers' GUIDs: one of these with the last eight bytes made from the
// device's name, so that a driver keeps its GUID while the list changes.
constexpr GUID kDeviceGuid{0x3F1D7A20, 0x5C4B, 0x4E8A, {0x91, 0x2D, 0x6B, 0x0E, 0x4A, 0x7C, 0x35, 0xD8}};
// Differs from kDeviceGuid in the first field only, so an output and an input of the same name
// still get different GUIDs.
constexpr GUID kCaptureGuid{0x3F1D7A21, 0x5C4B, 0x4E8A, {0x91, 0x2D, 0x6B, 0x0E, 0x4A, 0x7C, 0x35, 0xD8}};

GUID DeviceGuid(const std::string& name, bool capture) {
  GUID guid = capture ? kCaptureGuid : kDeviceGuid;
  std::uint64_t hash = std::hash<std::string>{}(name);
  // Byte i of the hash goes to Data4[i], lowest first: a hash of 0x0102030405060708 gives Data4[0]
  // = 0x08 and Data4[7] = 0x01.
  for (int i = 0; i < 8; ++i) guid.Data4[i] = BYTE(hash >> (8 * i));
  return guid;
}

// The primary buffer's format until SetFormat: 22050 Hz, 8 bits, stereo.
WAVEFORMATEX DefaultPrimaryFormat() {
  // A frame is 2 channels of 8 bits, so 2 bytes, and 22050 frames of 2 bytes make 44100 bytes a
  // second.
  return {WAVE_FORMAT_PCM, 2, 22050, 44100, 2, 8, 0};
}


// The record as it is now, or the older one that ends before the 3D algorithm.
bool KnownDescriptionSize(DWORD size) {
  return size == sizeof(DSBUFFERDESC) || size == offsetof(DSBUFFERDESC, guid3DAlgorithm);
}

// A driver GUID pointer is nil (the primary driver) or a GUID's address.
// Pointer values in place of an address, as DirectDrawCreate takes them
// (DDCREATE_HARDWAREONLY 1, DDCREATE_EMULATIONONLY 2), name no sound driver
// and must not be read.
bool ReadableGuid(const GUID* guid) { return !guid || !IsBadReadPtr(guid, sizeof(GUID)); }

// The lock is not held here, so the callback may itself create objects. The strings it gets belong
// to this call's list and die with it. With no devices the callback is not called and the result
// is still DS_OK.
HRESULT EnumerateDrivers(bool capture, LPDSENUMCALLBACKA callback, void* context) {
  for (const TDSoundDriver& driver : DSoundDrivers(capture)) {
    GUID guid = driver.Guid;  // a copy the callback may write to
    bool primary = guid == GUID_NULL;
    if (!callback(primary ? nullptr : &guid, driver.Description.c_str(), driver.Module.c_str(), context)) break;
  }
  return DS_OK;
}

}  // namespace

// Guards the object and buffer lists and the mixing state. It is recursive, so a thread that holds
// it may take it again.
std::recursive_mutex& DSoundLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Brings every object's mix up to the present and returns with the lock held, so cursors read
// under it belong to this moment. The host is updated before the lock is taken, because Pull,
// which the host calls, takes the same lock.
std::unique_lock<std::recursive_mutex> CaughtUpLock() {
  Host().UpdateAudio();
  std::unique_lock<std::recursive_mutex> lock(DSoundLock());
  for (TDirectSoundObject* object : AllDirectSoundObjects()) object->MixDue();
  return lock;
}

// The list owns nothing: the constructor adds an object and the destructor removes it. Hold
// DSoundLock while using it.
std::vector<TDirectSoundObject*>& AllDirectSoundObjects() {
  static std::vector<TDirectSoundObject*> objects;
  return objects;
}

// The primary driver comes first under the nil GUID, then one entry for each device: two devices
// give three drivers. No device gives an empty list, with no primary either, and creation then
// ends in DSERR_NODRIVER.
std::vector<TDSoundDriver> DSoundDrivers(bool capture) {
  std::vector<std::string> devices = capture ? Host().AudioCaptures() : Host().AudioOutputs();
  std::vector<TDSoundDriver> drivers;
  if (devices.empty()) return drivers;
  drivers.push_back({GUID_NULL, capture ? "Primary Sound Capture Driver" : "Primary Sound Driver", "", ""});
  for (const std::string& name : devices) drivers.push_back({DeviceGuid(name, capture), name, "dsound", name});
  return drivers;
}

// A nil pointer and a pointer to GUID_NULL both choose the primary driver. The list is built anew
// for each search, so the GUID of a device that has gone is no longer found.
std::optional<TDSoundDriver> FindDriver(const GUID* guid, bool capture) {
  for (const TDSoundDriver& driver : DSoundDrivers(capture)) {
    if (driver.Guid == (guid ? *guid : GUID_NULL)) return driver;
  }
  return std::nullopt;
}

// The host's record takes the bits before the channels, while the mixer's in MixFormatOf takes the
// channels first.
THostAudioFormat HostFormatOf(const WAVEFORMATEX& format) {
  return {format.nSamplesPerSec, format.wBitsPerSample, format.nChannels};
}

// A PCM format may come as the shorter record that ends before cbSize, so only the fields up to
// there are read and cbSize stays 0.
WAVEFORMATEX PCMFieldsOf(const WAVEFORMATEX& format) {
  WAVEFORMATEX fields{};
  std::memcpy(&fields, &format, offsetof(WAVEFORMATEX, cbSize));
  return fields;
}

// A tenth of a second in whole frames: 22050 Hz at 2 bytes a frame gives 2205 * 2 = 4410 bytes.
// Rates below 10 Hz still get one frame.
DWORD PrimaryBytes(const WAVEFORMATEX& format) {
  return std::max<DWORD>(format.nSamplesPerSec / 10, 1) * format.nBlockAlign;
}

TMixFormat MixFormatOf(const WAVEFORMATEX& format) {
  return {format.nSamplesPerSec, format.nChannels, format.wBitsPerSample};
}

TDirectSoundObject::TDirectSoundObject(const TDSoundDriver& driver)
    : TComObject("IDirectSound", {IID_IDirectSound}), FDriver(driver), FPrimaryFormat(DefaultPrimaryFormat()) {
  TGuard guard(DSoundLock());
  AllDirectSoundObjects().push_back(this);
}

TDirectSoundObject::~TDirectSoundObject() {
  // Must come before the guard: the lock is recursive, so taking it first would keep it held
  // through CloseAudio, while the device's thread may be waiting for it in Pull. Once closed, the
  // device no longer needs this object.
  CloseDevice();
  TGuard guard(DSoundLock());
  auto& all = AllDirectSoundObjects();
  all.erase(std::find(all.begin(), all.end(), this));
}

// Opens the output in a format near the primary buffer's and starts the mixing clock at zero. The
// lock is taken only around the object's own fields and not around the host's calls.
bool TDirectSoundObject::OpenDevice() {
  THostAudioFormat wanted;
  {
    TGuard guard(DSoundLock());
    wanted = HostFormatOf(PrimaryFormat());
  }
  // The device is asked for 16 bits at most, whatever the primary format says.
  wanted.Bits = std::min<std::uint16_t>(wanted.Bits, 16);
  THostAudioFormat obtained;
  // The host may grant another format than the wanted one, so mixing goes by `obtained`. The
  // callback keeps `this`, so the device must be closed before the object dies.
  THostAudioDevice device = Host().OpenAudioOutput(
      FDriver.Device, wanted, obtained, [this](std::uint8_t* data, std::size_t bytes) { Pull(data, bytes); });
  if (!device) return false;
  {
    TGuard guard(DSoundLock());
    FDevice = device;
    FOutput = {obtained.SampleRate, obtained.Channels, obtained.Bits};
    FQueue.clear();
    FMixedFrames = 0;
    FLargestPull = 0;
    // Comes after FMixedFrames is cleared, since CountFrom copies that count as its starting
    // point.
    CountFrom(ClockMilliseconds());
  }
  // Playing starts only now, because Pull divides by the frame size of FOutput, which has just
  // been set.
  Host().PauseAudio(device, false);
  return true;
}

void TDirectSoundObject::CloseDevice() {
  THostAudioDevice device;
  {
    TGuard guard(DSoundLock());
    // Taking the handle and clearing it under one lock lets a second call find 0 and do nothing,
    // and makes MixDue stop at once.
    device = FDevice;
    FDevice = 0;
  }
  if (device) Host().CloseAudio(device);
}

// The device's thread (or the one catching the headless host up) asks for
// what it plays next: what was mixed as the clock ran, and, when that is
// less, the rest mixed now.
void TDirectSoundObject::Pull(std::uint8_t* data, std::size_t bytes) {
  TGuard guard(DSoundLock());
  const std::uint64_t frameBytes = FOutput.FrameBytes();
  // Only whole frames are served: 4098 bytes at 4 bytes a frame are 1024 frames, and the last 2
  // bytes are zeroed below.
  const std::uint64_t frames = bytes / frameBytes;
  FLargestPull = std::max(FLargestPull, frames);
  MixDue();
  const std::uint64_t queued = FQueue.size() / frameBytes;
  if (queued < frames) {
    // With 300 frames queued and 1024 asked for, 724 are mixed ahead of the clock. The clock then
    // restarts from the new total; otherwise MixDue would mix nothing until the clock had caught
    // up with them.
    MixFrames(frames - queued);
    CountFrom(ClockMilliseconds());
  }
  const std::size_t taken = std::size_t(frames * frameBytes);
  // The queue now holds at least `taken` bytes, and its address is read after MixFrames, which may
  // have moved it.
  std::memcpy(data, FQueue.data(), taken);
  FQueue.erase(FQueue.begin(), FQueue.begin() + std::ptrdiff_t(taken));
  std::memset(data + taken, 0, bytes - taken);  // no part of a frame
}

// Mixes what the clock says should have played since the last call. The caller holds the lock.
void TDirectSoundObject::MixDue() {
  if (!FDevice) return;
  const std::uint64_t now = ClockMilliseconds();
  if (now < FClockStartMs) {  // a test set the virtual clock back: count from there
    CountFrom(now);
    return;
  }
  // Counted from the starting point and not from the last call, so rounding does not add up. At
  // 22050 Hz, 10 ms give 220 frames and 20 ms give 441, so the second call mixes 221.
  const std::uint64_t due = FClockStartFrames + (now - FClockStartMs) * FOutput.Rate / 1000;
  if (due <= FMixedFrames) return;
  const std::uint64_t queued = FQueue.size() / FOutput.FrameBytes();
  // The floor is 20 ms, 882 frames at 44100 Hz, which also serves before the first pull, when
  // FLargestPull is 0.
  const std::uint64_t limit = std::max<std::uint64_t>(2 * FLargestPull, FOutput.Rate / 50);
  std::uint64_t frames = due - FMixedFrames;
  // At most two of the largest pulls wait for the device: one that takes
  // less than the clock covers holds the clock back.
  if (queued + frames > limit) {
    // With a limit of 2048, 1500 queued and 1000 due, 548 are mixed and CountFrom drops the other
    // 452 for good. The comparison keeps the unsigned subtraction from wrapping when the queue is
    // already over the limit.
    frames = limit > queued ? limit - queued : 0;
    MixFrames(frames);
    CountFrom(now);
    return;
  }
  MixFrames(frames);
}

// Mixes `frames` frames onto the end of the queue, moving the cursors.
void TDirectSoundObject::MixFrames(std::uint64_t frames) {
  if (frames == 0) return;
  // The sums start at zero and are 32 bits wide, so many 16-bit voices can be added before
  // StoreMix writes the device's format.
  std::vector<std::int32_t> sum(std::size_t(frames) * FOutput.Channels);
  for (TSoundBuffer* buffer : AllSoundBuffers()) {
    // The list holds the buffers of all device objects, so the others' are passed over.
    if (buffer->FOwner == this) buffer->Consume(FOutput, sum, DWORD(frames));
  }
  const std::size_t at = FQueue.size();
  // Frames are added even when no buffer plays, so the queue keeps pace with the clock. `at` is an
  // offset because resizing may move the data.
  FQueue.resize(at + std::size_t(frames * FOutput.FrameBytes()));
  StoreMix(sum, FOutput, FQueue.data() + at);
  FMixedFrames += frames;
}

// The clock counts on from what has been mixed, from `now`.
void TDirectSoundObject::CountFrom(std::uint64_t now) {
  // From here MixDue finds exactly FMixedFrames due at `now`, so time before it is neither mixed
  // again nor made up.
  FClockStartMs = now;
  FClockStartFrames = FMixedFrames;
}

HRESULT TDirectSoundObject::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                              IUnknown* outer) {
  // Cleared before any check, so a failed call leaves the caller a nil pointer.
  if (buffer) *buffer = nullptr;
  if (HRESULT r = InjectedFailure("IDirectSound::CreateSoundBuffer")) return r;
  // dwSize is checked before the other fields are used, as it tells how far the caller's record
  // reaches.
  if (!desc || !buffer || !KnownDescriptionSize(desc->dwSize)) return DSERR_INVALIDPARAM;
  if (outer) return DSERR_NOAGGREGATION;
  TGuard guard(DSoundLock());
  if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) return CreatePrimary(*desc, buffer);
  return CreateSecondary(*desc, buffer);
}

// One primary buffer per object: asking again gives the same one.
HRESULT TDirectSoundObject::CreatePrimary(const DSBUFFERDESC& desc, IDirectSoundBuffer** buffer) {
  // The object itself sets the primary buffer's size and format, so a description that names
  // either is refused.
  if (desc.dwBufferBytes != 0 || desc.lpwfxFormat) return DSERR_INVALIDPARAM;
  if (desc.dwFlags & (DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPOSITIONNOTIFY)) return DSERR_INVALIDPARAM;
  if (FPrimary) {
    // Each later caller gets one more reference, and the flags it asks for are not applied to the
    // existing buffer.
    FPrimary->AddRef();
  } else {
    FPrimary = new TSoundBuffer(*this, desc, FPrimaryFormat, PrimaryBytes(FPrimaryFormat));
  }
  *buffer = FPrimary;
  return DS_OK;
}

HRESULT TDirectSoundObject::CreateSecondary(const DSBUFFERDESC& desc, IDirectSoundBuffer** buffer) {
  if (!desc.lpwfxFormat) return DSERR_INVALIDPARAM;
  if (desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
  if (desc.dwFlags & DSBCAPS_CTRL3D) return DSERR_CONTROLUNAVAIL;  // no 3D sound here
  // Checked before the rounding below, which divides by nBlockAlign.
  if (desc.lpwfxFormat->wFormatTag != WAVE_FORMAT_PCM || !IsPlayablePCM(*desc.lpwfxFormat)) return DSERR_BADFORMAT;
  // The size is kept whole frames.
  DWORD bytes = desc.dwBufferBytes - desc.dwBufferBytes % desc.lpwfxFormat->nBlockAlign;
  // At 4 bytes a frame 1003 bytes become 1000. Rounding can also fall below the minimum, as 6
  // bytes at 8 bytes a frame become 0, so the size is checked again.
  if (bytes < DSBSIZE_MIN) return DSERR_INVALIDPARAM;
  *buffer = new TSoundBuffer(*this, desc, *desc.lpwfxFormat, bytes);
  return DS_OK;
}

HRESULT TDirectSoundObject::GetCaps(DSCAPS* caps) {
  if (HRESULT r = InjectedFailure("IDirectSound::GetCaps")) return r;
  if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
  // Clears all but the caller's dwSize, so the fields not set below, such as the hardware buffers
  // and memory, read 0.
  std::memset(&caps->dwFlags, 0, sizeof(DSCAPS) - sizeof(DWORD));
  caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                  DSCAPS_CONTINUOUSRATE | DSCAPS_EMULDRIVER | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                  DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
  caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
  caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
  caps->dwPrimaryBuffers = 1;
  return DS_OK;
}

HRESULT TDirectSoundObject::DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) {
  if (duplicate) *duplicate = nullptr;
  if (HRESULT r = InjectedFailure("IDirectSound::DuplicateSoundBuffer")) return r;
  if (!original || !duplicate) return DSERR_INVALIDPARAM;
  TGuard guard(DSoundLock());
  auto& all = AllSoundBuffers();
  // The pointer is only compared with known buffers and not followed until it is found. The cast
  // matters because the interface part may lie at another address than the whole buffer. Buffers
  // of other device objects are found too.
  auto found = std::find_if(all.begin(), all.end(), [original](TSoundBuffer* b) {
    return static_cast<IDirectSoundBuffer*>(b) == original;
  });
  if (found == all.end()) return DSERR_INVALIDPARAM;
  if ((*found)->IsPrimary()) return DSERR_INVALIDCALL;
  *duplicate = new TSoundBuffer(**found);
  return DS_OK;
}

HRESULT TDirectSoundObject::SetCooperativeLevel(HWND, DWORD level) {
  if (HRESULT r = InjectedFailure("IDirectSound::SetCooperativeLevel")) return r;
  // The levels run from 1 to 4 without a gap, so a range check is enough. The window is ignored.
  if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
  TGuard guard(DSoundLock());
  FLevel = level;
  return DS_OK;
}

// There is nothing to move; only the level is checked, and those above DSSCL_PRIORITY pass as
// well.
HRESULT TDirectSoundObject::Compact() { return FLevel >= DSSCL_PRIORITY ? DS_OK : DSERR_PRIOLEVELNEEDED; }

HRESULT TDirectSoundObject::GetSpeakerConfig(DWORD* config) {
  if (!config) return DSERR_INVALIDPARAM;
  *config = FSpeakerConfig;
  return DS_OK;
}

HRESULT TDirectSoundObject::SetSpeakerConfig(DWORD config) {
  FSpeakerConfig = config;
  return DS_OK;
}

// Mixes the secondary buffers straight into the caller's memory in the primary format, leaving the
// queue and the clock's counts alone.
void TDirectSoundObject::Mix(BYTE* destination, DWORD frames) {
  TGuard guard(DSoundLock());
  std::vector<TMixVoice> voices;
  for (TSoundBuffer* buffer : AllSoundBuffers()) {
    if (buffer->FOwner == this && !buffer->IsPrimary()) voices.push_back(buffer->AsVoice());
  }
  std::vector<TMixVoice*> playing;
  // The pointers are taken in a second loop, once `voices` has stopped growing, because push_back
  // could move its elements.
  for (TMixVoice& voice : voices) playing.push_back(&voice);
  MixVoices(playing, MixFormatOf(PrimaryFormat()), destination, frames);
}

HRESULT TDirectSoundObject::Initialize(const GUID*) { return DSERR_ALREADYINITIALIZED; }

extern "C" {

// The loader keeps the library while any object it made lives.
QK_DLL_EXPORT HRESULT DllCanUnloadNow() { return ComModuleCanUnloadNow(); }

QK_DLL_EXPORT HRESULT DirectSoundCreate(const GUID* guid, IDirectSound** dsound, IUnknown* outer) {
  if (!dsound) return DSERR_INVALIDPARAM;
  *dsound = nullptr;
  if (HRESULT r = InjectedFailure("DirectSoundCreate")) return r;
  if (outer) return DSERR_NOAGGREGATION;
  if (!ReadableGuid(guid)) return DSERR_INVALIDPARAM;
  std::optional<TDSoundDriver> driver = FindDriver(guid, false);
  if (!driver) return DSERR_NODRIVER;
  auto* object = new TDirectSoundObject(*driver);
  if (!object->OpenDevice()) {
    // Drops the only reference, so the destructor runs and takes the object off the list.
    object->Release();
    return DSERR_NODRIVER;
  }
  *dsound = object;
  return DS_OK;
}

QK_DLL_EXPORT HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context) {
  if (!callback) return DSERR_INVALIDPARAM;
  if (HRESULT r = InjectedFailure("DirectSoundEnumerateA")) return r;
  return EnumerateDrivers(false, callback, context);
}

QK_DLL_EXPORT HRESULT DirectSoundCaptureCreate(const GUID* guid, IDirectSoundCapture** capture, IUnknown* outer) {
  if (!capture) return DSERR_INVALIDPARAM;
  *capture = nullptr;
  if (HRESULT r = InjectedFailure("DirectSoundCaptureCreate")) return r;
  if (outer) return DSERR_NOAGGREGATION;
  if (!ReadableGuid(guid)) return DSERR_INVALIDPARAM;
  std::optional<TDSoundDriver> driver = FindDriver(guid, true);
  if (!driver) return DSERR_NODRIVER;
  *capture = new TDirectSoundCaptureObject(*driver);
  return DS_OK;
}

QK_DLL_EXPORT HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA callback, void* context) {
  if (!callback) return DSERR_INVALIDPARAM;
  if (HRESULT r = InjectedFailure("DirectSoundCaptureEnumerateA")) return r;
  return EnumerateDrivers(true, callback, context);
}

// Catches up first, so the cursor and status are those of now. An unknown buffer gives FALSE and
// leaves `seen` as it was.
QK_DLL_EXPORT BOOL QkDSoundTestInspect(IDirectSoundBuffer* buffer, TQkDSoundTestBuffer* seen) {
  auto guard = CaughtUpLock();
  for (TSoundBuffer* candidate : AllSoundBuffers()) {
    if (static_cast<IDirectSoundBuffer*>(candidate) != buffer) continue;
    seen->Flags = candidate->Flags();
    seen->Format = candidate->Format();
    seen->Bytes = candidate->Bytes();
    seen->PlayCursor = candidate->PlayCursor();
    seen->Status = candidate->Status();
    return TRUE;
  }
  return FALSE;
}

// The device must be one made by DirectSoundCreate, as the cast is not checked.
QK_DLL_EXPORT void QkDSoundTestMix(IDirectSound* device, BYTE* destination, DWORD frames) {
  static_cast<TDirectSoundObject*>(device)->Mix(destination, frames);
}

QK_DLL_EXPORT THostAudioDevice QkDSoundTestDevice(IDirectSound* device) {
  TGuard guard(DSoundLock());
  return static_cast<TDirectSoundObject*>(device)->Device();
}

QK_DLL_EXPORT THostAudioDevice QkDSoundTestCaptureDevice(IDirectSoundCaptureBuffer* buffer) {
  return static_cast<TCaptureBuffer*>(buffer)->Device();
}

QK_DLL_EXPORT void QkDSoundTestLoseBuffers() {
  // What was due before the loss is mixed first.
  auto guard = CaughtUpLock();
  for (TSoundBuffer* buffer : AllSoundBuffers()) buffer->Lose();
}

}  // extern "C"

// Callers use the entry points through the header's pointer types, so a signature that drifts from
// its type stops the build here.
static_assert(std::is_same_v<decltype(&DirectSoundCreate), TDirectSoundCreate>);
static_assert(std::is_same_v<decltype(&DirectSoundEnumerateA), TDirectSoundEnumerateA>);
static_assert(std::is_same_v<decltype(&DirectSoundCaptureCreate), TDirectSoundCaptureCreate>);
static_assert(std::is_same_v<decltype(&DirectSoundCaptureEnumerateA), TDirectSoundCaptureEnumerateA>);
static_assert(std::is_same_v<decltype(&QkDSoundTestInspect), TQkDSoundTestInspect>);
static_assert(std::is_same_v<decltype(&QkDSoundTestMix), TQkDSoundTestMix>);
static_assert(std::is_same_v<decltype(&QkDSoundTestLoseBuffers), TQkDSoundTestLoseBuffers>);
static_assert(std::is_same_v<decltype(&QkDSoundTestDevice), TQkDSoundTestDevice>);
static_assert(std::is_same_v<decltype(&QkDSoundTestCaptureDevice), TQkDSoundTestCaptureDevice>);
