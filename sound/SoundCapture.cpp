/*
 * Plays a looping DirectSoundCapture buffer into ordered reads. FBufferPos is the offset of the
 * next byte to hand out: GetFilledSize measures from there to the device's read cursor, and
 * CopyCaptured moves it on. GetFilledSize also calls CheckOverrun, which may move the offset
 * itself and set FOverran for ReadWave to report. With a handler set, a notify thread polls the
 * stream on the main thread; stream and thread point at each other, so either side clears its
 * pointer before the other goes.
 */
#include "sound/SoundCapture.h"

#include <algorithm>
#include <cstring>

#include "foundation/QKConsts.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Synch.h"
#include "platform/win32/WinBase.h"
#include "sound/QKSounds.h"

namespace {

constexpr std::string_view SCaptureNoData = "%s delivers no data";
constexpr std::string_view SCaptureOverran = "%s overran";

// The probing order, rate outermost.
constexpr DWORD kProbeRates[] = {8000, 11025, 22050, 33075, 44100, 48000, 96000};
constexpr WORD kProbeBits[] = {8, 16, 24, 32};
constexpr WORD kProbeChannels[] = {1, 2};

constexpr std::int32_t kMinBufferSize = 8000;
constexpr DWORD kReadWaitStep = 50;
constexpr std::uint64_t kMinNoDataTime = 1000;

// The description only points at format, so the format must stay alive until CreateCaptureBuffer
// has returned.
DSCBUFFERDESC CaptureBufferDesc(WAVEFORMATEX* format, DWORD bytes) {
  DSCBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = format;
  return desc;
}

}  // namespace

// ---------------------------------------------------------------------------
// TSoundCaptureFormats

TSoundCaptureFormats::TSoundCaptureFormats() : TCollection(ClassOf<TSoundCaptureFormat>()) {}

TSoundCaptureFormat* TSoundCaptureFormats::Items(std::int32_t index) const {
  return As<TSoundCaptureFormat>(TCollection::Items(index));
}

std::int32_t TSoundCaptureFormats::IndexOf(std::int32_t samplesPerSec, std::int32_t bitsPerSample,
                                           std::int32_t channels) const {
  for (std::int32_t i = 0; i < Count(); ++i) {
    const TSoundCaptureFormat* format = Items(i);
    if (format->SamplesPerSec() == samplesPerSec && format->BitsPerSample() == bitsPerSample &&
        format->Channels() == channels)
      return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// TSoundCaptureStreamNotify

TSoundCaptureStreamNotify::TSoundCaptureStreamNotify(TSoundCaptureStream* stream)
    : TSoundNotifyThread(WaitTimeFor(stream->BufferLength())), FStream(stream) {}

// FStream is null after Detach, so a late call does nothing.
void TSoundCaptureStreamNotify::Work() {
  if (FStream && FStream->FilledSize() > 0) FStream->DoFilledBuffer();
}

// The stream's pointer is cleared before Stop, which would otherwise try to free the very thread
// that is delivering this notice. When the stream itself ended the thread through Stop, FCapturing
// is already false and the call here returns at once.
void TSoundCaptureStreamNotify::Ended() {
  if (!FStream) return;
  if (FStream->FNotifyThread == this) FStream->FNotifyThread = nullptr;
  if (StopOnEnd()) FStream->Stop();
}

// Without a stream, Work and Ended do nothing; the set event then ends the wait loop, and the
// thread frees itself.
void TSoundCaptureStreamNotify::Detach() {
  FStream = nullptr;
  SetEvent(Event());
}

// ---------------------------------------------------------------------------
// TSoundCaptureStream

TSoundCaptureStream::TSoundCaptureStream(const GUID* driverGUID)
    : FSupportedFormats(NewOwned<TSoundCaptureFormats>()) {
  if (DirectSoundCaptureCreate(driverGUID, FCapture.Put(), nullptr) != DS_OK)
    throw ESoundCaptureStreamError(SCannotInitialized, {SDirectSoundCapture});
  ProbeFormats();
}

void TSoundCaptureStream::BeforeDestruction() {
  Stop();
  inherited::BeforeDestruction();
}

TDirectXDrivers* TSoundCaptureStream::Drivers() { return SoundCaptureDrivers(); }

// Every combination the device takes, in probing order.
void TSoundCaptureStream::ProbeFormats() {
  // At most 7 * 4 * 2 = 56 formats. Only accepted ones get an item, so the same index can mean
  // different formats on different devices; IndexOf finds a given one.
  for (DWORD rate : kProbeRates) {
    for (WORD bits : kProbeBits) {
      for (WORD channels : kProbeChannels) {
        WAVEFORMATEX format;
        MakePCMWaveFormatEx(format, rate, bits, channels);
        if (!Accepts(format)) continue;
        auto* item = As<TSoundCaptureFormat>(FSupportedFormats->Add());
        item->FSamplesPerSec = std::int32_t(rate);
        item->FBitsPerSample = bits;
        item->FChannels = channels;
      }
    }
  }
}

// A one-second buffer in the format, released at once.
bool TSoundCaptureStream::Accepts(WAVEFORMATEX& format) {
  DSCBUFFERDESC desc = CaptureBufferDesc(&format, format.nAvgBytesPerSec);
  TComPtr<IDirectSoundCaptureBuffer> probe;
  return FCapture->CreateCaptureBuffer(&desc, probe.Put(), nullptr) == DS_OK;
}

void TSoundCaptureStream::SetBufferLength(std::int32_t value) noexcept { FBufferLength = std::max(value, 0); }

void TSoundCaptureStream::Start() {
  Stop();
  // Set before anything can fail: Stop returns at once while this is false, and the catch block
  // needs it to release the buffer and the thread.
  FCapturing = true;
  try {
    const TSoundCaptureFormat* chosen = FSupportedFormats->Items(FCaptureFormat);
    SetPCMFormat(DWORD(chosen->SamplesPerSec()), WORD(chosen->BitsPerSample()), WORD(chosen->Channels()));
    WAVEFORMATEX* format = Format();
    // At 22050 Hz, 16 bits, stereo, 1000 ms give 88200 bytes. At 8000 Hz, 8 bits, mono, 100 ms
    // give 800, raised to 8000. Rounding up to blocks matters for 24-bit stereo: with blocks of 6
    // bytes, 8000 becomes 8004.
    std::int32_t size = std::max(MulDiv(std::int32_t(format->nAvgBytesPerSec), FBufferLength, 1000), kMinBufferSize);
    // Whole blocks, so that the device's buffer is as long as the one counted here.
    if (std::int32_t align = format->nBlockAlign; align > 0) size = (size + align - 1) / align * align;
    DSCBUFFERDESC desc = CaptureBufferDesc(format, DWORD(size));
    if (FCapture->CreateCaptureBuffer(&desc, FBuffer.Put(), nullptr) != DS_OK)
      throw ESoundCaptureStreamError(SCannotMade, {SDirectSoundCaptureBuffer});
    FBufferSize = size;
    FBufferPos = 0;
    FOverran = false;
    FBuffer->Start(DSCBSTART_LOOPING);
    FLastLook = ClockMilliseconds();  // the read offset is the cursor now
    if (FOnFilledBuffer) StartNotifyThread();
  } catch (...) {
    Stop();
    throw;
  }
}

// Capturing is cleared first, so that the thread's end notice stops nothing.
void TSoundCaptureStream::Stop() {
  if (!FCapturing) return;
  FCapturing = false;
  EndNotifyThread();
  if (FBuffer) {
    FBuffer->Stop();
    FBuffer.Reset();
  }
}

void TSoundCaptureStream::StartNotifyThread() { FNotifyThread = New<TSoundCaptureStreamNotify>(this); }

// From inside the thread's work (the handler, or the display of its
// exception, stopped the stream) the thread cannot be waited for: it is let
// go and ends, and frees itself, once that call has returned.
void TSoundCaptureStream::EndNotifyThread() {
  TSoundCaptureStreamNotify* thread = FNotifyThread;
  if (!thread) return;
  // Cleared before the free, because the end notice runs while the thread is waited for and must
  // find no reference to it.
  FNotifyThread = nullptr;
  if (thread->InWork()) {
    thread->Detach();
  } else {
    Free(thread);
  }
}

void TSoundCaptureStream::SetOnFilledBuffer(TNotifyEvent value) {
  if (value == FOnFilledBuffer) return;
  if (FCapturing) {
    // FCapturing is still true here, so without this the end notice would stop the capture along
    // with the thread.
    if (FNotifyThread) FNotifyThread->SetStopOnEnd(false);
    EndNotifyThread();
  }
  FOnFilledBuffer = value;
  if (FCapturing && FOnFilledBuffer) StartNotifyThread();
}

void TSoundCaptureStream::DoFilledBuffer() {
  if (FOnFilledBuffer) FOnFilledBuffer(this);
}

std::int32_t TSoundCaptureStream::GetFilledSize() {
  if (!FCapturing || !FBuffer) return 0;
  DWORD captureCursor = 0, readCursor = 0;
  if (FBuffer->GetCurrentPosition(&captureCursor, &readCursor) != DS_OK) return 0;
  // Must come before the subtraction, as an overrun moves FBufferPos to the cursor and the result
  // is then 0.
  CheckOverrun(readCursor);
  auto cursor = std::int32_t(readCursor);
  // Past the wrap both parts count: in 8000 bytes, offset 6000 and cursor 1000 give 2000 + 1000 =
  // 3000. Equal positions count as empty.
  return FBufferPos <= cursor ? cursor - FBufferPos : FBufferSize - FBufferPos + cursor;
}

std::uint64_t TSoundCaptureStream::BufferDuration() {
  const WAVEFORMATEX* format = Format();
  if (!format || format->nAvgBytesPerSec == 0) return 0;
  return std::uint64_t(FBufferSize) * 1000 / format->nAvgBytesPerSec;
}

// A buffer's length of time since the last look: the device has written
// over every byte not handed out yet, so they are dropped.
void TSoundCaptureStream::CheckOverrun(DWORD readCursor) {
  std::uint64_t now = ClockMilliseconds();
  std::uint64_t elapsed = now - FLastLook;
  FLastLook = now;
  const WAVEFORMATEX* format = Format();
  if (!format || format->nAvgBytesPerSec == 0) return;
  // Compares milliseconds times byte rate with bytes times 1000, avoiding a rounding division. For
  // 88200 bytes at 88200 bytes per second, 999 ms pass and 1000 ms are an overrun.
  if (elapsed * format->nAvgBytesPerSec < std::uint64_t(FBufferSize) * 1000) return;
  FBufferPos = std::int32_t(readCursor);
  FOverran = true;
}

std::int32_t TSoundCaptureStream::CopyCaptured(std::uint8_t* buffer, std::int32_t count) {
  void *data1 = nullptr, *data2 = nullptr;
  DWORD size1 = 0, size2 = 0;
  // A range past the buffer's end comes back in two pieces: offset 7000 and count 3000 in 8000
  // bytes give 1000 at the end and 2000 from the start, and the offset becomes 2000.
  if (FBuffer->Lock(DWORD(FBufferPos), DWORD(count), &data1, &size1, &data2, &size2, 0) != DS_OK) return -1;
  if (size1 > 0) std::memcpy(buffer, data1, size1);
  if (data2 && size2 > 0) std::memcpy(buffer + size1, data2, size2);
  FBuffer->Unlock(data1, size1, data2, size2);
  auto copied = std::int32_t(size1 + size2);
  if (FBufferSize > 0) FBufferPos = (FBufferPos + copied) % FBufferSize;
  return copied;
}

std::int32_t TSoundCaptureStream::ReadWave(void* buffer, std::int32_t count) {
  if (!FCapturing) Start();
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  // Taken after Start, which sets the buffer size. A 1000 ms buffer allows 2000 ms; one of 45 ms
  // is raised to 1000. Each arrival restarts the wait.
  const std::uint64_t patience = std::max(2 * BufferDuration(), kMinNoDataTime);
  std::uint64_t lastArrival = ClockMilliseconds();
  std::int32_t done = 0;
  while (done < count) {
    std::int32_t n = std::min(count - done, FilledSize());
    // Tested after FilledSize, which may have just set it. Clearing it lets the next read go on
    // from the new offset.
    if (FOverran) {
      FOverran = false;
      throw ESoundCaptureStreamError(SCaptureOverran, {SDirectSoundCaptureBuffer});
    }
    if (n > 0) {
      std::int32_t copied = CopyCaptured(bytes + done, n);
      if (copied < 0) break;  // a refused lock: the rest is silence
      done += copied;
      lastArrival = ClockMilliseconds();
    }
    if (done < count) {
      // Blocks the calling thread; a count within FilledSize is met in the first pass and does not
      // get here.
      Sleep(kReadWaitStep);
      if (ClockMilliseconds() - lastArrival >= patience)
        throw ESoundCaptureStreamError(SCaptureNoData, {SDirectSoundCaptureBuffer});
    }
  }
  // Silence is 128 in unsigned 8-bit samples and 0 in wider ones. After a complete read the length
  // is 0.
  std::memset(bytes + done, Format()->wBitsPerSample == 8 ? 128 : 0, std::size_t(count - done));
  return count;
}
