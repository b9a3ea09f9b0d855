// Sound buffers: sample memory, cursors moved by what the device consumed,
// locks, controls and notification positions.

#include <algorithm>
#include <cstring>

#include "platform/directx/dsound/DSoundObjects.h"
#include "platform/win32/Synch.h"

namespace {

// How far the write cursor runs ahead of the play cursor while playing.
constexpr std::uint64_t kWriteLeadMilliseconds = 10;

using TGuard = std::lock_guard<std::recursive_mutex>;

// 8-bit PCM is unsigned with its midpoint at 0x80, while wider samples are signed with silence at
// zero. The mixer reads 0x80 as (128 - 128) * 256 = 0, so a fresh buffer adds nothing to a sum.
BYTE SilenceOf(const WAVEFORMATEX& format) { return BYTE(format.wBitsPerSample == 8 ? 0x80 : 0); }

}  // namespace

// Plain pointers that own nothing: a buffer enters itself in its constructors and leaves in its
// destructor. The constructors and destructor touch the list under DSoundLock.
std::vector<TSoundBuffer*>& AllSoundBuffers() {
  static std::vector<TSoundBuffer*> buffers;
  return buffers;
}

bool IsPlayablePCM(const WAVEFORMATEX& format) {
  bool shape = format.wFormatTag == WAVE_FORMAT_PCM && (format.nChannels == 1 || format.nChannels == 2) &&
               (format.wBitsPerSample == 8 || format.wBitsPerSample == 16 || format.wBitsPerSample == 24 ||
                format.wBitsPerSample == 32);
  // The block size must agree with the other fields, such as 2 * 16 / 8 = 4 for 16-bit stereo,
  // because cursors and frame counts are worked out from it. With the shape already checked it is
  // at least 1, so callers may divide by it. nAvgBytesPerSec is not looked at.
  return shape && format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8 &&
         format.nSamplesPerSec >= DSBFREQUENCY_MIN && format.nSamplesPerSec <= DSBFREQUENCY_MAX;
}

TSoundBuffer::TSoundBuffer(TDirectSoundObject& owner, const DSBUFFERDESC& desc, const WAVEFORMATEX& format,
                           DWORD bytes)
    : TComObject("IDirectSoundBuffer", {IID_IDirectSoundBuffer, IID_IDirectSoundNotify}),
      FOwner(&owner),
      FFlags(desc.dwFlags),
      FFormat(PCMFieldsOf(format)),
      FSamples(std::make_shared<std::vector<BYTE>>(bytes, SilenceOf(format))) {
  // Keeps the owner alive until the destructor gives this reference back.
  FOwner->AddRef();
  TGuard guard(DSoundLock());
  AllSoundBuffers().push_back(this);
}

// A duplicate shares the sample memory through the shared_ptr, so bytes written through one buffer
// are heard from the other. The play state and the notification positions are not taken over from
// the original.
TSoundBuffer::TSoundBuffer(const TSoundBuffer& original)
    : TComObject("IDirectSoundBuffer", {IID_IDirectSoundBuffer, IID_IDirectSoundNotify}),
      FOwner(original.FOwner),
      FFlags(original.FFlags),
      FFormat(original.FFormat),
      FSamples(original.FSamples) {
  FOwner->AddRef();
  TGuard guard(DSoundLock());
  AllSoundBuffers().push_back(this);
}

TSoundBuffer::~TSoundBuffer() {
  {
    TGuard guard(DSoundLock());
    auto& all = AllSoundBuffers();
    // Relies on the constructor having entered this buffer, since erasing end() is undefined.
    all.erase(std::find(all.begin(), all.end(), this));
    // A primary buffer clears the owner's pointer to it before the memory goes, so that the owner
    // is not left with a dangling one.
    if (FOwner->FPrimary == this) FOwner->FPrimary = nullptr;
  }
  // Comes after the locked block because FPrimary is still reached through FOwner there; this may
  // be the owner's last reference, so nothing may use FOwner afterwards.
  static_cast<IDirectSound*>(FOwner)->Release();
}

HRESULT TSoundBuffer::QueryInterface(REFIID iid, void** out) {
  // Only a buffer made with position notification answers the notify interface.
  if (iid == IID_IDirectSoundNotify && !(FFlags & DSBCAPS_CTRLPOSITIONNOTIFY)) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return E_NOINTERFACE;
  }
  return TComObject::QueryInterface(iid, out);
}

// Moves the buffer on by the frames the device took, adding its sound to the sums and signalling
// the positions passed. FPosition is 32.32 fixed point: whole frames in the high half, the
// fraction in the low half.
void TSoundBuffer::Consume(const TMixFormat& output, std::span<std::int32_t> sum, DWORD frames) {
  if (!FPlaying || FLost) return;
  std::uint64_t end = Frames() << 32;
  if (IsPrimary()) {  // not mixed: its cursor goes round with the device
    FPosition = (FPosition + (std::uint64_t(frames) << 32)) % end;
    return;
  }
  // MixVoice advances this copy, and the buffer's own state changes only when the result is
  // written back below.
  TMixVoice voice = AsVoice();
  std::uint64_t from = FPosition >> 32;
  MixVoice(voice, output, sum, frames);
  if (!voice.Playing) {  // played once to its end
    // The signalled range runs right up to the end, so a position at offset 0 counts as reached
    // here: with 1000 bytes, going from 900 to 1000 puts offset 0 exactly 100 ahead.
    Notify(from * FFormat.nBlockAlign, Frames() * FFormat.nBlockAlign);
    FPosition = 0;
    // Follows the position events, so the stop events are signalled last.
    Halt();
    return;
  }
  // The distance covered, not wrapped, so that every lap's positions count.
  std::uint64_t to = (FPosition + MixStep(voice, output) * frames) >> 32;
  Notify(from * FFormat.nBlockAlign, to * FFormat.nBlockAlign);
  FPosition = voice.Position;
}

// Signals the events of the offsets lying in (from, to], where both may run past the buffer's
// size. An event is set at most once for each entry, however many laps the range covers.
void SignalPassed(const std::vector<DSBPOSITIONNOTIFY>& positions, std::uint64_t size, std::uint64_t from,
                  std::uint64_t to) {
  if (to <= from) return;
  for (const DSBPOSITIONNOTIFY& position : positions) {
    if (position.dwOffset == DSBPN_OFFSETSTOP) continue;
    // Distance forward from `from` to the offset: with size 100, from 90 and offset 5 it is (5 +
    // 100 - 90) % 100 = 15, so the position is met at 105.
    std::uint64_t ahead = (position.dwOffset + size - from % size) % size;
    // A distance of zero means the offset is where the range starts. It was signalled by the range
    // that ended there, so it counts again only after a whole lap.
    if (from + (ahead ? ahead : size) <= to) SetEvent(position.hEventNotify);
  }
}

void SignalStop(const std::vector<DSBPOSITIONNOTIFY>& positions) {
  for (const DSBPOSITIONNOTIFY& position : positions) {
    if (position.dwOffset == DSBPN_OFFSETSTOP) SetEvent(position.hEventNotify);
  }
}

// Accepts a null array when the count is zero, which is how a caller clears its positions. An
// offset must lie inside the buffer or be the stop marker, and each entry needs an event.
HRESULT CheckPositions(DWORD count, const DSBPOSITIONNOTIFY* positions, DWORD size) {
  if (count > 0 && !positions) return DSERR_INVALIDPARAM;
  for (DWORD i = 0; i < count; ++i) {
    bool offsetOk = positions[i].dwOffset == DSBPN_OFFSETSTOP || positions[i].dwOffset < size;
    if (!offsetOk || !positions[i].hEventNotify) return DSERR_INVALIDPARAM;
  }
  return DS_OK;
}

// Hands out pointers straight into the sample memory. With 1000 bytes, offset 900 and a request
// for 300, the first region is 100 bytes at 900 and the second 200 bytes at 0.
HRESULT LockRegions(std::vector<BYTE>& samples, DWORD offset, DWORD bytes, void** audio1, DWORD* bytes1,
                    void** audio2, DWORD* bytes2) {
  DWORD size = DWORD(samples.size());
  if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
  // The part past the end wraps to the start; without a second slot the lock ends at the end.
  DWORD first = std::min(bytes, size - offset);
  *audio1 = samples.data() + offset;
  *bytes1 = first;
  // The second slot is left untouched when nothing wraps, so callers clear it beforehand.
  if (audio2 && bytes2 && first < bytes) {
    *audio2 = samples.data();
    *bytes2 = bytes - first;
  }
  return DS_OK;
}

// There is nothing to copy back, as the caller wrote into the samples themselves; the regions are
// only checked to lie inside them. A null second region passes, a null first one does not.
HRESULT CheckUnlock(const std::vector<BYTE>& samples, void* audio1, DWORD bytes1, void* audio2, DWORD bytes2) {
  auto inside = [&samples](void* at, DWORD bytes) {
    const BYTE* begin = samples.data();
    auto* p = static_cast<const BYTE*>(at);
    return !at || (p >= begin && p + bytes <= begin + samples.size());
  };
  return audio1 && inside(audio1, bytes1) && inside(audio2, bytes2) ? DS_OK : DSERR_INVALIDPARAM;
}

// With no structure given it reports the size needed. A smaller allocation gets just the leading
// bytes that fit, and sizeWritten tells how many those were.
HRESULT CopyFormat(const WAVEFORMATEX& kept, WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) {
  if (!format && !sizeWritten) return DSERR_INVALIDPARAM;
  if (!format) {
    *sizeWritten = sizeof(WAVEFORMATEX);
    return DS_OK;
  }
  DWORD size = std::min<DWORD>(sizeAllocated, sizeof(WAVEFORMATEX));
  std::memcpy(format, &kept, size);
  if (sizeWritten) *sizeWritten = size;
  return DS_OK;
}

// Signals every position in (from, to], byte counts that go on past the end
// lap after lap.
void TSoundBuffer::Notify(std::uint64_t from, std::uint64_t to) { SignalPassed(FNotifies, Bytes(), from, to); }

void TSoundBuffer::NotifyStop() { SignalStop(FNotifies); }

// Does nothing for a buffer that is not playing, so one stop signals its events once. The position
// is left alone: callers that want a rewind set it themselves.
void TSoundBuffer::Halt() {
  if (!FPlaying) return;
  FPlaying = false;
  FLooping = false;
  NotifyStop();
}

DWORD TSoundBuffer::PlayCursor() const { return DWORD((FPosition >> 32) * FFormat.nBlockAlign); }

DWORD TSoundBuffer::WriteCursor() const {
  // At 44100 Hz the lead is 441 frames, or 1764 bytes in 16-bit stereo. It is cut to whole frames
  // before the multiplication, so the cursor stays on a frame boundary. A stopped buffer has both
  // cursors at the same place.
  std::uint64_t lead = FPlaying ? Frequency() * kWriteLeadMilliseconds / 1000 * FFormat.nBlockAlign : 0;
  return DWORD((PlayCursor() + lead) % Bytes());
}

DWORD TSoundBuffer::Status() const {
  if (FLost) return DSBSTATUS_BUFFERLOST;
  return (FPlaying ? DSBSTATUS_PLAYING : 0) | (FLooping ? DSBSTATUS_LOOPING : 0);
}

void TSoundBuffer::Lose() {
  // Goes before the flag so that a playing buffer still signals its stop events.
  Halt();
  FLost = true;
}

// A snapshot for the mixer: Data points into the live samples, so the voice must not outlive them
// or a Reformat. A zero Frequency makes MixStep use the format's own rate.
TMixVoice TSoundBuffer::AsVoice() const {
  TMixVoice voice;
  voice.Data = FSamples->data();
  voice.Bytes = Bytes();
  voice.Format = MixFormatOf(FFormat);
  voice.Frequency = FFrequency;
  voice.Volume = FVolume;
  voice.Pan = FPan;
  voice.Looping = FLooping;
  voice.Playing = FPlaying && !FLost;
  voice.Position = FPosition;
  return voice;
}

HRESULT TSoundBuffer::CheckControl(DWORD control) const {
  return FFlags & control ? DS_OK : DSERR_CONTROLUNAVAIL;
}

HRESULT TSoundBuffer::GetCaps(DSBCAPS* caps) {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::GetCaps")) return r;
  if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
  TGuard guard(DSoundLock());
  // Whatever location was asked for at creation, the buffer reports itself as a software one.
  caps->dwFlags = (FFlags & ~DSBCAPS_LOCHARDWARE) | DSBCAPS_LOCSOFTWARE;
  caps->dwBufferBytes = Bytes();
  caps->dwUnlockTransferRate = 0;
  caps->dwPlayCpuOverhead = 0;
  return DS_OK;
}

HRESULT TSoundBuffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::GetCurrentPosition")) return r;
  if (!playCursor && !writeCursor) return DSERR_INVALIDPARAM;
  // Taken instead of the plain lock because the cursors depend on what the device has consumed up
  // to this moment.
  auto guard = CaughtUpLock();
  DWORD play = PlayCursor();
  if (playCursor) *playCursor = play;
  if (writeCursor) *writeCursor = WriteCursor();
  return DS_OK;
}

HRESULT TSoundBuffer::GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::GetFormat")) return r;
  TGuard guard(DSoundLock());
  return CopyFormat(FFormat, format, sizeAllocated, sizeWritten);
}

HRESULT TSoundBuffer::GetVolume(LONG* volume) {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::GetVolume")) return r;
  if (!volume) return DSERR_INVALIDPARAM;
  if (HRESULT r = CheckControl(DSBCAPS_CTRLVOLUME)) return r;
  TGuard guard(DSoundLock());
  *volume = FVolume;
  return DS_OK;
}

HRESULT TSoundBuffer::GetPan(LONG* pan) {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::GetPan")) return r;
  if (!pan) return DSERR_INVALIDPARAM;
  if (HRESULT r = CheckControl(DSBCAPS_CTRLPAN)) return r;
  TGuard guard(DSoundLock());
  *pan = FPan;
  return DS_OK;
}

HRESULT TSoundBuffer::GetFrequency(DWORD* frequency) {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::GetFrequency")) return r;
  if (!frequency) return DSERR_INVALIDPARAM;
  if (HRESULT r = CheckControl(DSBCAPS_CTRLFREQUENCY)) return r;
  TGuard guard(DSoundLock());
  *frequency = Frequency();
  return DS_OK;
}

HRESULT TSoundBuffer::GetStatus(DWORD* status) {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::GetStatus")) return r;
  if (!status) return DSERR_INVALIDPARAM;
  auto guard = CaughtUpLock();
  *status = Status();
  return DS_OK;
}

HRESULT TSoundBuffer::Initialize(IDirectSound*, const DSBUFFERDESC*) { return DSERR_ALREADYINITIALIZED; }

HRESULT TSoundBuffer::Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* bytes1, void** audio2, DWORD* bytes2,
                           DWORD flags) {
  // Cleared before anything can fail, so a failed lock leaves null pointers and zero sizes.
  if (audio1) *audio1 = nullptr;
  if (bytes1) *bytes1 = 0;
  if (audio2) *audio2 = nullptr;
  if (bytes2) *bytes2 = 0;
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::Lock")) return r;
  if (!audio1 || !bytes1) return DSERR_INVALIDPARAM;
  auto guard = CaughtUpLock();
  if (FLost) return DSERR_BUFFERLOST;
  if (IsPrimary() && FOwner->Level() < DSSCL_WRITEPRIMARY) return DSERR_PRIOLEVELNEEDED;
  DWORD size = Bytes();
  // Replaces the caller's offset. Together with the entire-buffer flag this locks the whole buffer
  // starting at the write cursor, normally as two regions.
  if (flags & DSBLOCK_FROMWRITECURSOR) offset = WriteCursor();
  if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
  return LockRegions(*FSamples, offset, bytes, audio1, bytes1, audio2, bytes2);
}

HRESULT TSoundBuffer::Unlock(void* audio1, DWORD bytes1, void* audio2, DWORD bytes2) {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::Unlock")) return r;
  TGuard guard(DSoundLock());
  return CheckUnlock(*FSamples, audio1, bytes1, audio2, bytes2);
}

HRESULT TSoundBuffer::Play(DWORD, DWORD, DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::Play")) return r;
  auto guard = CaughtUpLock();
  if (FLost) return DSERR_BUFFERLOST;
  // A primary buffer always plays round and round.
  bool looping = IsPrimary() || (flags & DSBPLAY_LOOPING);
  // The position is not touched, so playing after a stop resumes where it stopped, and playing
  // again while running just updates the looping flag.
  FPlaying = true;
  FLooping = looping;
  return DS_OK;
}

HRESULT TSoundBuffer::SetCurrentPosition(DWORD position) {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::SetCurrentPosition")) return r;
  auto guard = CaughtUpLock();
  if (IsPrimary()) return DSERR_INVALIDCALL;
  if (position >= Bytes()) return DSERR_INVALIDPARAM;
  // Rounded down to a whole frame: with 4-byte frames, byte 10 becomes frame 2 and the cursor
  // reads 8. The fraction is cleared as well.
  FPosition = std::uint64_t(position / FFormat.nBlockAlign) << 32;
  return DS_OK;
}

HRESULT TSoundBuffer::SetFormat(const WAVEFORMATEX* format) {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::SetFormat")) return r;
  WAVEFORMATEX old;
  {
    TGuard guard(DSoundLock());
    if (!IsPrimary()) return DSERR_INVALIDCALL;
    if (!format) return DSERR_INVALIDPARAM;
    if (FOwner->Level() < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    if (!IsPlayablePCM(*format)) return DSERR_BADFORMAT;
    // Kept for going back if the device refuses the new format.
    old = FFormat;
  }
  // The device is opened again in the new format; one that cannot play it
  // gets the old one back.
  FOwner->CloseDevice();
  Reformat(*format);
  if (FOwner->OpenDevice()) return DS_OK;
  // Brings back the format but not the sound: Reformat has already replaced the samples with
  // silence and rewound the cursor.
  Reformat(old);
  FOwner->OpenDevice();
  return DSERR_BADFORMAT;
}

// Refits the buffer to the format and records it in the owner. Assigning the samples may move
// them, so pointers from an earlier Lock are no longer valid.
void TSoundBuffer::Reformat(const WAVEFORMATEX& format) {
  TGuard guard(DSoundLock());
  FFormat = PCMFieldsOf(format);
  // Worked out afresh rather than taken from the caller, for instance 44100 * 4 = 176400.
  FFormat.nAvgBytesPerSec = FFormat.nSamplesPerSec * FFormat.nBlockAlign;
  FSamples->assign(PrimaryBytes(FFormat), SilenceOf(FFormat));
  // The old frame number could lie past the end of the resized buffer.
  FPosition = 0;
  FOwner->FPrimaryFormat = FFormat;
}

HRESULT TSoundBuffer::SetVolume(LONG volume) {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::SetVolume")) return r;
  if (HRESULT r = CheckControl(DSBCAPS_CTRLVOLUME)) return r;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  TGuard guard(DSoundLock());
  FVolume = volume;
  return DS_OK;
}

HRESULT TSoundBuffer::SetPan(LONG pan) {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::SetPan")) return r;
  if (HRESULT r = CheckControl(DSBCAPS_CTRLPAN)) return r;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  TGuard guard(DSoundLock());
  FPan = pan;
  return DS_OK;
}

HRESULT TSoundBuffer::SetFrequency(DWORD frequency) {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::SetFrequency")) return r;
  if (HRESULT r = CheckControl(DSBCAPS_CTRLFREQUENCY)) return r;
  bool inRange = frequency >= DSBFREQUENCY_MIN && frequency <= DSBFREQUENCY_MAX;
  // DSBFREQUENCY_ORIGINAL is zero and so outside the range, but it is allowed as the request for
  // the format's own rate.
  if (frequency != DSBFREQUENCY_ORIGINAL && !inRange) return DSERR_INVALIDPARAM;
  auto guard = CaughtUpLock();  // the frames played so far at the old rate
  FFrequency = frequency;
  return DS_OK;
}

HRESULT TSoundBuffer::Stop() {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::Stop")) return r;
  auto guard = CaughtUpLock();
  Halt();
  return DS_OK;
}

HRESULT TSoundBuffer::Restore() {
  if (HRESULT r = InjectedFailure("IDirectSoundBuffer::Restore")) return r;
  auto guard = CaughtUpLock();
  // Restoring a buffer that was not lost succeeds and keeps its samples and position.
  if (FLost) {
    // The device gave the memory away: what comes back is silence until refilled.
    std::fill(FSamples->begin(), FSamples->end(), SilenceOf(FFormat));
    FLost = false;
    FPosition = 0;
  }
  return DS_OK;
}

HRESULT TSoundBuffer::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) {
  if (HRESULT r = InjectedFailure("IDirectSoundNotify::SetNotificationPositions")) return r;
  auto guard = CaughtUpLock();
  if (FPlaying) return DSERR_INVALIDCALL;
  // Checked in full before assigning, so a refused call leaves the earlier positions in force.
  if (HRESULT r = CheckPositions(count, positions, Bytes())) return r;
  FNotifies.assign(positions, positions + count);
  return DS_OK;
}
