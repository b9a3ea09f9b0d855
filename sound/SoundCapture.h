#pragma once
// Live input from a DirectSoundCapture device as a wave stream of unknown
// length. When made, the stream learns which PCM formats the device accepts
// (SupportedFormats); Start runs a looping capture buffer in one of them, and
// reading hands out the captured bytes in order, waiting while too few have
// arrived.
//
//   TOwned<TSoundCaptureStream> capture = NewOwned<TSoundCaptureStream>(nullptr);
//   capture->SetCaptureFormat(capture->SupportedFormats()->IndexOf(22050, 16, 2));
//   capture->SetOnFilledBuffer(Method<&TRecorder::Filled>(recorder));
//   capture->Start();
//   ...
//   void TRecorder::Filled(TObject*) {        // on the main thread
//     std::int32_t n = capture->FilledSize();  // never waits
//     capture->ReadBuffer(bytes, n);
//   }
//
// A handler set in OnFilledBuffer is called on the main thread through a
// worker thread that polls the stream, so the main thread must keep running
// synchronised calls while it captures.

#include <cstdint>

#include "foundation/QKClass.h"
#include "platform/directx/com/ComPtr.h"
#include "platform/directx/dsound/DSound.h"
#include "platform/vcl/Persistent.h"
#include "sound/SoundNotifyThread.h"
#include "sound/Wave.h"

QK_EXCEPTION(ESoundCaptureStreamError, EWaveStreamError);

class TSoundCaptureStream;

// One PCM format that the capture device accepts.
class TSoundCaptureFormat : public TCollectionItem {
  QK_CLASS(TSoundCaptureFormat, TCollectionItem)
public:
  using TCollectionItem::TCollectionItem;

  std::int32_t BitsPerSample() const noexcept { return FBitsPerSample; }
  std::int32_t Channels() const noexcept { return FChannels; }
  std::int32_t SamplesPerSec() const noexcept { return FSamplesPerSec; }

protected:
  ~TSoundCaptureFormat() override = default;

private:
  friend class TSoundCaptureStream;

  std::int32_t FBitsPerSample = 0;
  std::int32_t FChannels = 0;
  std::int32_t FSamplesPerSec = 0;
};

class TSoundCaptureFormats : public TCollection {
  QK_CLASS(TSoundCaptureFormats, TCollection)
public:
  TSoundCaptureFormats();

  // EListError outside the list.
  TSoundCaptureFormat* Items(std::int32_t index) const;
  // The first item with all three equal; -1 when none is.
  std::int32_t IndexOf(std::int32_t samplesPerSec, std::int32_t bitsPerSample, std::int32_t channels) const;

protected:
  ~TSoundCaptureFormats() override = default;
};

// Polls its stream on the main thread and calls the stream's buffer-filled
// event whenever captured bytes wait. Its end notice stops the capture,
// unless its stop-on-end mark was cleared.
class TSoundCaptureStreamNotify : public TSoundNotifyThread {
  QK_CLASS(TSoundCaptureStreamNotify, TSoundNotifyThread)
public:
  explicit TSoundCaptureStreamNotify(TSoundCaptureStream* stream);

protected:
  ~TSoundCaptureStreamNotify() override = default;
  void Work() override;
  void Ended() override;

private:
  friend class TSoundCaptureStream;

  // Lets go of the stream and ends once its work on the main thread has returned.
  void Detach();

  TSoundCaptureStream* FStream;
};

class TSoundCaptureStream : public TCustomWaveStream2 {
  QK_CLASS(TSoundCaptureStream, TCustomWaveStream2)
public:
  // The capture driver's GUID, nil for the default device. EDirectXError
  // "Necessary since DirectX 5" without the capture entry points;
  // ESoundCaptureStreamError "%s cannot be initialized" without the device.
  explicit TSoundCaptureStream(const GUID* driverGUID);
  // Stops the capture, and with it the notify thread.
  void BeforeDestruction() override;

  // The capture driver list.
  static TDirectXDrivers* Drivers();

  // Stops, then captures in SupportedFormats()[CaptureFormat()] into a
  // looping buffer of BufferLength() milliseconds (at least 8000 bytes). Any
  // error leaves the stream stopped.
  void Start();
  void Stop();

  // The captured bytes not yet handed out; 0 while stopped or when the
  // capture cursor cannot be read.
  std::int32_t GetFilledSize() override;

  std::int32_t BufferLength() const noexcept { return FBufferLength; }
  // Negative values become 0; the next Start uses it.
  void SetBufferLength(std::int32_t value) noexcept;
  std::int32_t CaptureFormat() const noexcept { return FCaptureFormat; }
  void SetCaptureFormat(std::int32_t value) noexcept { FCaptureFormat = value; }
  bool Capturing() const noexcept { return FCapturing; }
  TSoundCaptureFormats* SupportedFormats() const noexcept { return FSupportedFormats.get(); }
  // The running capture buffer; nil while stopped.
  IDirectSoundCaptureBuffer* CaptureBuffer() const noexcept { return FBuffer.Get(); }

  TNotifyEvent OnFilledBuffer() const noexcept { return FOnFilledBuffer; }
  // While capturing, the running thread ends without stopping the capture,
  // and a new handler gets a thread of its own.
  void SetOnFilledBuffer(TNotifyEvent value);

protected:
  ~TSoundCaptureStream() override = default;
  // Starts capturing when stopped, then waits in steps of 50 ms until count
  // bytes have been handed out. ESoundCaptureStreamError when the device
  // overran the buffer since the last look at it, or when nothing arrives
  // for twice the buffer's length (at least a second).
  std::int32_t ReadWave(void* buffer, std::int32_t count) override;
  virtual void DoFilledBuffer();

private:
  friend class TSoundCaptureStreamNotify;

  void ProbeFormats();
  bool Accepts(WAVEFORMATEX& format);
  void StartNotifyThread();
  // Frees the thread while the stream still refers to it.
  void EndNotifyThread();
  // Copies count captured bytes from the read offset on; -1 for a refused lock.
  std::int32_t CopyCaptured(std::uint8_t* buffer, std::int32_t count);
  // The buffer's length in milliseconds of the format.
  std::uint64_t BufferDuration();
  void CheckOverrun(DWORD readCursor);

  TComPtr<IDirectSoundCaptureBuffer> FBuffer;
  std::int32_t FBufferLength = 1000;
  std::int32_t FBufferPos = 0;
  std::int32_t FBufferSize = 0;
  TComPtr<IDirectSoundCapture> FCapture;
  std::int32_t FCaptureFormat = 0;
  bool FCapturing = false;
  TSoundCaptureStreamNotify* FNotifyThread = nullptr;
  TNotifyEvent FOnFilledBuffer;
  TOwned<TSoundCaptureFormats> FSupportedFormats;
  std::uint64_t FLastLook = 0;  // the clock when the capture cursor was last read
  bool FOverran = false;        // the next read reports the overrun
};
