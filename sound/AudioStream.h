#pragma once
// Streamed playback: any wave stream played through one looping DirectSound
// buffer of BufferLength milliseconds. The buffer is filled ahead when
// playing starts; each Update refills what the play cursor has passed since
// the last one (silence after the end of a finite stream, the start again
// when looped), so Position follows the sound that has played.
//
//   TOwned<TAudioFileStream> music = NewOwned<TAudioFileStream>(sound->DSound());
//   music->SetFileName("music.wav");
//   music->SetLooped(true);
//   music->Play();                        // a notify thread runs Update
//
// With AutoUpdate set a worker thread (TAudioStreamNotify) wakes every
// min(BufferLength div 4, 50) ms and runs Update on the main thread, which
// must keep processing synchronised calls; without it the program calls
// Update itself. A stream of unknown length (a capture stream) plays what it
// has and silence while it runs dry, never old buffer contents.
//
// The thread frees itself when it ends by itself; its end notice makes the
// stream forget it (and stop, unless told not to). Stop, SetAutoUpdate and
// the destructor free it only while the stream still holds it.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Objects.h"
#include "platform/win32/MMReg.h"
#include "sound/QKSounds.h"
#include "sound/SoundNotifyThread.h"
#include "sound/Wave.h"

class TAudioStream;

QK_EXCEPTION(EAudioStreamError, Exception);

// The worker thread of one playing stream.
class TAudioStreamNotify : public TSoundNotifyThread {
  QK_CLASS(TAudioStreamNotify, TSoundNotifyThread)
public:
  // Gives its event and itself to the stream and starts.
  explicit TAudioStreamNotify(TAudioStream* audio);

protected:
  ~TAudioStreamNotify() override = default;
  // Update on the main thread; ends the thread once the stream stopped.
  void Work() override;
  // The stream forgets this thread and, with stop-on-end, stops.
  void Ended() override;

private:
  friend class TAudioStream;
  TAudioStream* FAudio;  // nil once the stream let go of the thread
};

class TAudioStream : public TObject {
  QK_CLASS(TAudioStream, TObject)
public:
  // The buffer object is made on `dsound`, which is not owned.
  explicit TAudioStream(TDirectSound* dsound);
  // Stops and unbinds before any destructor runs.
  void BeforeDestruction() override;

  // Stops and forgets the old stream, then makes a buffer of BufferLength
  // ms for `value` (not owned; nil: none). A stream without a usable format
  // block, or one the device refuses, raises EDirectSoundBufferError "%s
  // cannot be made" with the reason after it and leaves none bound.
  TCustomWaveStream* WaveStream() const noexcept { return FWaveStream; }
  void SetWaveStream(TCustomWaveStream* value);

  // Nothing while playing or for an empty stream; EAudioStreamError without
  // a stream. Fills the buffer from Position and starts it.
  void Play();
  // Keeps Position, so Play resumes there.
  void Stop();
  // One refill on the calling thread; nothing unless playing. An error
  // stops the stream and passes on.
  void Update();
  // A new buffer for the same stream, keeping position, frequency, pan and
  // volume, and playing again when it played.
  void RecreateBuf();

  bool Playing() const noexcept { return FPlaying; }
  bool AutoUpdate() const noexcept { return FAutoUpdate; }
  void SetAutoUpdate(bool value);
  // Milliseconds, never below 10.
  std::int32_t BufferLength() const noexcept { return FBufferLength; }
  void SetBufferLength(std::int32_t value);
  bool Looped() const noexcept { return FLooped; }
  void SetLooped(bool value);
  // Bytes of wave data that have played. Clipped to the stream's whole
  // blocks (a partial last block is never played, and a looped stream goes
  // round on whole blocks) and rounded down to whole blocks when set; always
  // 0 set for unknown length, where it then only grows.
  std::int64_t Position() const noexcept { return FPosition; }
  void SetPosition(std::int64_t value);
  // Bytes played so far, brought up to date while playing.
  std::int64_t PlayedSize();
  void SetPlayedSize(std::int64_t value);

  // Through the buffer: "%s not made" while no stream is bound.
  DWORD Frequency();
  void SetFrequency(DWORD value);
  LONG Pan();
  void SetPan(LONG value);
  LONG Volume();
  void SetVolume(LONG value);
  // Through the stream: EAudioStreamError "WaveStream not set" without one.
  WAVEFORMATEX* Format();
  std::int32_t FormatSize();
  // 0 without a stream, negative for unknown length.
  std::int32_t Size();

protected:
  ~TAudioStream() override;

private:
  friend class TAudioStreamNotify;

  std::int32_t WholeSize();
  void Update(bool inThread);
  void UpdateUnknownLength();
  void UpdateLooped(std::int32_t size);
  void UpdateOnce(std::int32_t size);
  bool RestoreLost();
  void FillAndPlay();
  void StartThread();
  void EndThread(bool keepPlaying);
  void ThreadEnded(TAudioStreamNotify* thread);
  void BufferDetached(TDirectSoundBuffer* buffer);
  void UpdatePlayedSize();
  std::int32_t FreeSpace();
  std::int32_t FreeSpaceForStream();
  std::int32_t Refill(std::int32_t n);
  std::int32_t FillUnknownLength(std::int32_t free);
  std::int32_t ReadRegions(std::int32_t n);
  void RefillLooped(std::int32_t n);
  void RefillOnce(std::int32_t n);
  void Copy(std::int32_t n);
  void Silence(std::int32_t n, bool advance);
  void Advance(DWORD bytes);
  std::uint8_t SilenceByte();

  bool FAutoUpdate = true;
  TOwned<TDirectSoundBuffer> FBuffer;
  std::int32_t FBufferLength = 1000;
  std::int32_t FWriteOffset = 0;
  std::int32_t FLastPlayCursor = 0;
  std::int32_t FBufferSize = 0;
  TDirectSound* FDSound;
  bool FLooped = false;
  std::int64_t FPlayedSize = 0;
  bool FPlaying = false;
  std::int64_t FPosition = 0;
  TCustomWaveStream* FWaveStream = nullptr;
  std::int64_t FReadPosition = 0;
  // Unknown length: bytes written ahead of the play cursor that have not
  // played yet.
  std::int32_t FFreshBytes = 0;
  HANDLE FNotifyEvent = nullptr;
  TAudioStreamNotify* FNotifyThread = nullptr;
};

// An audio stream over a wave file that it opens, reads and closes itself.
class TAudioFileStream : public TAudioStream {
  QK_CLASS(TAudioFileStream, TAudioStream)
public:
  using TAudioStream::TAudioStream;

  // Opens the file for reading (others may not write it) and binds it; a
  // file that cannot be opened or read as RIFF/WAVE leaves no stream bound
  // and FileName empty, and the error passes on (one raised while reading
  // names the file, as ReadWaveFile does). Empty: none.
  const std::string& FileName() const noexcept { return FFileName; }
  void SetFileName(std::string_view value);

protected:
  ~TAudioFileStream() override = default;

private:
  std::string FFileName;
  TOwned<TWaveFileStream> FFile;
};
