// DirectSoundCapture objects and capture buffers over the host's capture devices.

#include <algorithm>
#include <cstring>

#include "platform/directx/dsound/DSoundObjects.h"

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

// DSCCAPS::dwFormats has four bits a rate, in this order: mono 8-bit,
// stereo 8-bit, mono 16-bit, stereo 16-bit.
constexpr DWORD kCapsRates[] = {11025, 22050, 44100, 48000, 96000};

}  // namespace

TDirectSoundCaptureObject::TDirectSoundCaptureObject(const TDSoundDriver& driver)
    : TComObject("IDirectSoundCapture", {IID_IDirectSoundCapture}), FDriver(driver) {}

TDirectSoundCaptureObject::~TDirectSoundCaptureObject() = default;

HRESULT TDirectSoundCaptureObject::CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** buffer,
                                                       IUnknown* outer) {
  // Cleared first so that the caller holds no stale pointer on any failure below.
  if (buffer) *buffer = nullptr;
  if (HRESULT r = InjectedFailure("IDirectSoundCapture::CreateCaptureBuffer")) return r;
  if (!desc || !buffer || desc->dwSize != sizeof(DSCBUFFERDESC) || !desc->lpwfxFormat) return DSERR_INVALIDPARAM;
  if (outer) return DSERR_NOAGGREGATION;
  // Capture takes a narrower set than playback: 24 and 32 bits are refused even though
  // IsPlayablePCM accepts them.
  if (!IsPlayablePCM(*desc->lpwfxFormat) || desc->lpwfxFormat->wBitsPerSample > 16) return DSERR_BADFORMAT;
  // Rounded down to whole frames, such as 10002 to 10000 with 4-byte frames. The format check
  // above has to come first, as it rules out a zero block size. The limits below apply to the
  // rounded size.
  DWORD bytes = desc->dwBufferBytes - desc->dwBufferBytes % desc->lpwfxFormat->nBlockAlign;
  if (bytes < DSBSIZE_MIN || bytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
  auto* made = new TCaptureBuffer(*this, *desc, bytes);
  // The device decides which formats it records.
  if (!made->OpenDevice()) {
    // Goes through Release so that the destructor also gives back the reference taken on this
    // object.
    made->Release();
    return DSERR_BADFORMAT;
  }
  *buffer = made;
  return DS_OK;
}

// The formats are those the device accepts when asked.
HRESULT TDirectSoundCaptureObject::GetCaps(DSCCAPS* caps) {
  if (HRESULT r = InjectedFailure("IDirectSoundCapture::GetCaps")) return r;
  if (!caps || caps->dwSize != sizeof(DSCCAPS)) return DSERR_INVALIDPARAM;
  caps->dwFlags = DSCCAPS_EMULDRIVER;
  caps->dwFormats = 0;
  caps->dwChannels = 0;
  DWORD bit = 1;
  for (DWORD rate : kCapsRates) {
    for (std::uint16_t bits : {8, 16}) {
      for (std::uint16_t channels : {1, 2}) {
        // Each combination is tried by really opening the device, with a callback that ignores the
        // data, and closing it again at once.
        THostAudioDevice device = Host().OpenAudioCapture(FDriver.Device, {rate, bits, channels},
                                                          [](const std::uint8_t*, std::size_t) {});
        if (device) {
          Host().CloseAudio(device);
          caps->dwFormats |= bit;
          caps->dwChannels = std::max<DWORD>(caps->dwChannels, channels);
        }
        // Moves on whether or not the format was accepted, because a bit's place stands for its
        // combination: 22050 Hz, 16-bit stereo is the eighth tried and so 0x80.
        bit <<= 1;
      }
    }
  }
  return DS_OK;
}

HRESULT TDirectSoundCaptureObject::Initialize(const GUID*) { return DSERR_ALREADYINITIALIZED; }

// Leaves the device closed; OpenDevice is a separate step because it can fail and a constructor
// has no result to report that with.
TCaptureBuffer::TCaptureBuffer(TDirectSoundCaptureObject& owner, const DSCBUFFERDESC& desc, DWORD bytes)
    : TComObject("IDirectSoundCaptureBuffer", {IID_IDirectSoundCaptureBuffer, IID_IDirectSoundNotify}),
      FOwner(&owner),
      FFlags(desc.dwFlags),
      FFormat(PCMFieldsOf(*desc.lpwfxFormat)),
      FSamples(bytes, BYTE(desc.lpwfxFormat->wBitsPerSample == 8 ? 0x80 : 0)) {
  FOwner->AddRef();
}

TCaptureBuffer::~TCaptureBuffer() {
  // Must come first, since the device's callback uses this object. DSoundLock must not be held
  // here: a running push may be waiting for it, and the close waits for that push.
  if (FDevice) Host().CloseAudio(FDevice);  // waits for a push that is running
  static_cast<IDirectSoundCapture*>(FOwner)->Release();
}

bool TCaptureBuffer::OpenDevice() {
  // The callback holds a plain `this`, which stays valid because the destructor closes the device
  // before the members go.
  FDevice = Host().OpenAudioCapture(FOwner->DeviceName(), HostFormatOf(FFormat),
                                    [this](const std::uint8_t* data, std::size_t bytes) { Push(data, bytes); });
  return FDevice != 0;
}

// What the device recorded, written on from the capture position.
void TCaptureBuffer::Push(const std::uint8_t* data, std::size_t bytes) {
  TGuard guard(DSoundLock());
  if (!FCapturing) return;  // recorded while stopped: dropped
  std::size_t size = FSamples.size();
  // Without looping, what does not fit before the end is dropped: in the same example 100 bytes
  // are kept.
  std::size_t count = FLooping ? bytes : std::min(bytes, size - FPosition);
  std::uint64_t from = FPosition;
  for (std::size_t done = 0; done < count;) {
    std::size_t chunk = std::min(count - done, size - FPosition);
    std::memcpy(FSamples.data() + FPosition, data + done, chunk);
    FPosition = DWORD((FPosition + chunk) % size);
    done += chunk;
  }
  // Given the unwrapped end, 1200 in the looping example, so that positions past the wrap are
  // found. It runs before Halt so that position events precede stop events.
  SignalPassed(FNotifies, size, from, from + count);
  if (!FLooping && from + count >= size) Halt();  // filled to its end: the position is back at the start
}

// Changes the state and signals the stop events but does not pause the device; Push drops whatever
// arrives after it.
void TCaptureBuffer::Halt() {
  if (!FCapturing) return;
  FCapturing = false;
  FLooping = false;
  SignalStop(FNotifies);
}

HRESULT TCaptureBuffer::GetCaps(DSCBCAPS* caps) {
  if (HRESULT r = InjectedFailure("IDirectSoundCaptureBuffer::GetCaps")) return r;
  if (!caps || caps->dwSize != sizeof(DSCBCAPS)) return DSERR_INVALIDPARAM;
  // Read without the lock, as no method here changes the flags or the buffer's size after
  // construction.
  caps->dwFlags = FFlags;
  caps->dwBufferBytes = DWORD(FSamples.size());
  caps->dwReserved = 0;
  return DS_OK;
}

HRESULT TCaptureBuffer::GetCurrentPosition(DWORD* capturePosition, DWORD* readPosition) {
  if (HRESULT r = InjectedFailure("IDirectSoundCaptureBuffer::GetCurrentPosition")) return r;
  if (!capturePosition && !readPosition) return DSERR_INVALIDPARAM;
  auto guard = CaughtUpLock();
  // Both cursors are the same, because Push has already copied everything before the capture
  // position when it moves it.
  if (capturePosition) *capturePosition = FPosition;
  if (readPosition) *readPosition = FPosition;
  return DS_OK;
}

HRESULT TCaptureBuffer::GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) {
  if (HRESULT r = InjectedFailure("IDirectSoundCaptureBuffer::GetFormat")) return r;
  return CopyFormat(FFormat, format, sizeAllocated, sizeWritten);
}

HRESULT TCaptureBuffer::GetStatus(DWORD* status) {
  if (HRESULT r = InjectedFailure("IDirectSoundCaptureBuffer::GetStatus")) return r;
  if (!status) return DSERR_INVALIDPARAM;
  auto guard = CaughtUpLock();
  *status = (FCapturing ? DSCBSTATUS_CAPTURING : 0) | (FLooping ? DSCBSTATUS_LOOPING : 0);
  return DS_OK;
}

HRESULT TCaptureBuffer::Initialize(IDirectSoundCapture*, const DSCBUFFERDESC*) { return DSERR_ALREADYINITIALIZED; }

HRESULT TCaptureBuffer::Lock(DWORD readCursor, DWORD readBytes, void** audio1, DWORD* bytes1, void** audio2,
                             DWORD* bytes2, DWORD flags) {
  if (audio1) *audio1 = nullptr;
  if (bytes1) *bytes1 = 0;
  if (audio2) *audio2 = nullptr;
  if (bytes2) *bytes2 = 0;
  if (HRESULT r = InjectedFailure("IDirectSoundCaptureBuffer::Lock")) return r;
  if (!audio1 || !bytes1) return DSERR_INVALIDPARAM;
  auto guard = CaughtUpLock();
  // The start still comes from readCursor, so a whole-buffer lock from the middle wraps into a
  // second region.
  if (flags & DSCBLOCK_ENTIREBUFFER) readBytes = DWORD(FSamples.size());
  return LockRegions(FSamples, readCursor, readBytes, audio1, bytes1, audio2, bytes2);
}

HRESULT TCaptureBuffer::Unlock(void* audio1, DWORD bytes1, void* audio2, DWORD bytes2) {
  if (HRESULT r = InjectedFailure("IDirectSoundCaptureBuffer::Unlock")) return r;
  TGuard guard(DSoundLock());
  return CheckUnlock(FSamples, audio1, bytes1, audio2, bytes2);
}

// Starting again goes on from the capture position; a running capture only
// takes the new looping flag.
HRESULT TCaptureBuffer::Start(DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirectSoundCaptureBuffer::Start")) return r;
  {
    auto guard = CaughtUpLock();
    FLooping = flags & DSCBSTART_LOOPING;
    if (FCapturing) return DS_OK;
    // Set before the device is let run, as Push would drop the first data otherwise. The lock is
    // given up before PauseAudio, so a push can get it.
    FCapturing = true;
  }
  Host().PauseAudio(FDevice, false);
  return DS_OK;
}

HRESULT TCaptureBuffer::Stop() {
  if (HRESULT r = InjectedFailure("IDirectSoundCaptureBuffer::Stop")) return r;
  // Has to precede both the lock and Halt: the data handed over goes through Push, which needs the
  // lock and ignores data once FCapturing is false.
  Host().PauseAudio(FDevice, true);  // hands over what was recorded until now first
  TGuard guard(DSoundLock());
  // Signals nothing if the buffer had already filled and halted itself in Push.
  Halt();
  return DS_OK;
}

HRESULT TCaptureBuffer::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) {
  if (HRESULT r = InjectedFailure("IDirectSoundNotify::SetNotificationPositions")) return r;
  auto guard = CaughtUpLock();
  // Refused while capturing, so the set stays the same for the whole of a run. A count of zero
  // removes the positions.
  if (FCapturing) return DSERR_INVALIDCALL;
  if (HRESULT r = CheckPositions(count, positions, DWORD(FSamples.size()))) return r;
  FNotifies.assign(positions, positions + count);
  return DS_OK;
}
