#pragma once
// Waves: a format block and sample bytes in memory (TWave), the component
// that keeps one in a form file (TQKWave), and the wave streams on which all
// streamed sound runs, with the one reader and writer of RIFF/WAVE data.
//
//   TOwned<TWave> wave = NewOwned<TWave>();
//   wave->SetPCMFormat(22050, 16, 2);
//   wave->SetSize(88200);                  // one second of samples
//   wave->SaveToFile("tone.wav");
//
//   TOwned<TWaveFileStream> in = NewOwned<TWaveFileStream>("tone.wav", fmOpenRead | fmShareDenyWrite);
//   in->Open(false);                       // walks the chunks
//   in->ReadBuffer(samples, in->GetSize());

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Objects.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Persistent.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/MMReg.h"

QK_EXCEPTION(EWaveError, Exception);
QK_EXCEPTION(EWaveStreamError, Exception);

// Runs `read` over the wave file `fileName`; a read or wave error raised
// there names the file after its text: "Wave is invalid (...): tone.wav".
template <class F>
void ReadWaveFile(std::string_view fileName, F&& read) {
  try {
    read();
  } catch (EReadError& e) {
    e.Message += ": " + std::string(fileName);
    throw;
  } catch (EWaveStreamError& e) {
    e.Message += ": " + std::string(fileName);
    throw;
  }
}

// Fills the block as PCM; the block align is Channels x (BitsPerSample div 8).
void MakePCMWaveFormatEx(WAVEFORMATEX& format, DWORD samplesPerSec, WORD bitsPerSample, WORD channels);

class TWave : public TPersistent {
  QK_CLASS(TWave, TPersistent)
 public:
  TWave() = default;

  // Nil empties the wave, another wave is copied, anything else raises
  // EConvertError.
  void Assign(TPersistent* source) override;
  void Clear();

  void* Data() const noexcept { return FData; }
  WAVEFORMATEX* Format() const noexcept { return FFormat; }
  std::int32_t FormatSize() const noexcept { return FFormatSize; }
  std::int32_t Size() const noexcept { return FSize; }
  // Reallocates the block to exactly value bytes (below 0 counts as 0);
  // kept bytes stay, new ones are not cleared.
  void SetFormatSize(std::int32_t value);
  // The data is allocated in granules of 8096 bytes and reallocated only
  // when the number of granules changes (below 0 counts as 0).
  void SetSize(std::int32_t value);
  // An 18-byte PCM format block; the data is left alone.
  void SetPCMFormat(DWORD samplesPerSec, WORD bitsPerSample, WORD channels);

  // A RIFF/WAVE image at the stream's position. A failed load leaves the
  // wave empty.
  void LoadFromStream(TStream* stream);
  // The same from a file; a read or wave error names the file (ReadWaveFile).
  void LoadFromFile(std::string_view fileName);
  // Writes nothing while the wave is empty (no format or no data).
  void SaveToStream(TStream* stream);
  void SaveToFile(std::string_view fileName);

 protected:
  ~TWave() override;
  // The binary property "WAVE", written for every wave.
  void DefineProperties(TFiler* filer) override;
  virtual void ReadData(TStream* stream);
  virtual void WriteData(TStream* stream);

 private:
  void ReadImage(TStream* stream);
  void TakeBlocks(TWave* source) noexcept;

  void* FData = nullptr;
  WAVEFORMATEX* FFormat = nullptr;
  std::int32_t FFormatSize = 0;
  std::int32_t FSize = 0;
};

// A component that holds one wave; setting Wave copies the given one.
class TCustomQKWave : public TComponent {
  QK_CLASS(TCustomQKWave, TComponent)
 public:
  explicit TCustomQKWave(TComponent* owner);

  TWave* Wave() const noexcept { return FWave.get(); }
  void SetWave(TWave* value) { FWave->Assign(value); }

 protected:
  ~TCustomQKWave() override = default;

 private:
  TOwned<TWave> FWave;
};

class TQKWave : public TCustomQKWave {
  QK_CLASS(TQKWave, TCustomQKWave)
  QK_PUBLISHED
 public:
  using TCustomQKWave::TCustomQKWave;

 protected:
  ~TQKWave() override = default;
};

// A stream of sample bytes with a format. Read, Write and Seek keep the
// position, which counts bytes of sample data, and leave the transfer to
// ReadWave and WriteWave. A negative size means the length is not known:
// such a stream reads whatever is asked for and its position stays -1.
class TCustomWaveStream : public TStream {
  QK_CLASS(TCustomWaveStream, TStream)
 public:
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, std::uint16_t origin) override;
  std::int64_t Size() override { return GetSize(); }
  // Does nothing: the length follows from the data.
  void SetSize(std::int64_t newSize) override;

  // Bytes that can be read now without waiting; -1 when that does not apply.
  virtual std::int32_t GetFilledSize();
  virtual WAVEFORMATEX* GetFormat() = 0;
  virtual std::int32_t GetFormatSize();
  virtual std::int32_t GetSize();
  virtual void SetFormatSize(std::int32_t value) = 0;

  std::int32_t FilledSize() { return GetFilledSize(); }
  WAVEFORMATEX* Format() { return GetFormat(); }
  std::int32_t FormatSize() { return GetFormatSize(); }
  // An 18-byte PCM format block.
  void SetPCMFormat(DWORD samplesPerSec, WORD bitsPerSample, WORD channels);

 protected:
  TCustomWaveStream() = default;
  ~TCustomWaveStream() override = default;
  // Move count bytes at the position and return how many moved; they leave
  // the position to Read and Write.
  virtual std::int32_t ReadWave(void* buffer, std::int32_t count);
  virtual std::int32_t WriteWave(const void* buffer, std::int32_t count);

  std::int32_t FPosition = 0;
};

// A wave stream that owns its format block.
class TCustomWaveStream2 : public TCustomWaveStream {
  QK_CLASS(TCustomWaveStream2, TCustomWaveStream)
 public:
  WAVEFORMATEX* GetFormat() override { return FFormat; }
  std::int32_t GetFormatSize() override { return FFormatSize; }
  // Reallocates the block to exactly value bytes; new bytes are not cleared.
  void SetFormatSize(std::int32_t value) override;

 protected:
  TCustomWaveStream2() = default;
  ~TCustomWaveStream2() override;

 private:
  WAVEFORMATEX* FFormat = nullptr;
  std::int32_t FFormatSize = 0;
};

// A wave stream over the memory of a wave, which it does not own; writing
// past the end grows the wave to the end of the write.
class TWaveObjectStream : public TCustomWaveStream {
  QK_CLASS(TWaveObjectStream, TCustomWaveStream)
 public:
  explicit TWaveObjectStream(TWave* wave) : FWave(wave) {}

  WAVEFORMATEX* GetFormat() override { return FWave->Format(); }
  std::int32_t GetFormatSize() override { return FWave->FormatSize(); }
  std::int32_t GetSize() override { return FWave->Size(); }
  void SetFormatSize(std::int32_t value) override { FWave->SetFormatSize(value); }
  void SetSize(std::int64_t newSize) override;

 protected:
  ~TWaveObjectStream() override = default;
  std::int32_t ReadWave(void* buffer, std::int32_t count) override;
  std::int32_t WriteWave(const void* buffer, std::int32_t count) override;

 private:
  TWave* FWave;
};

// The RIFF/WAVE reader and writer over another stream, which it does not
// own, starting at that stream's position when made. Opened for reading it
// serves the "data" chunk's bytes; opened for writing it writes the header
// and the "fmt " chunk, takes sample bytes at the end, and completes the
// RIFF and "data" sizes when it is freed.
class TWaveStream : public TCustomWaveStream2 {
  QK_CLASS(TWaveStream, TCustomWaveStream2)
 public:
  explicit TWaveStream(TStream* stream) { Attach(stream); }
  // Completes the header of a stream opened for writing.
  void BeforeDestruction() override;

  // Once in the stream's life. Reading walks the chunks, with their pad
  // bytes, and checks the "fmt " chunk against what the stream holds:
  // EWaveStreamError "Wave is invalid" (also for a stream too short for the
  // RIFF header and a format without channels or bits) or, for a bad "fmt "
  // chunk, "Format is invalid", each with the reason in parentheses. A "data"
  // chunk that runs past the end holds the bytes that are there; a cut-off
  // header or other chunk ends the walk. Writing needs a format block; one
  // of odd size is followed by its pad byte.
  void Open(bool write);
  // Not opened: 0; reading: the "data" chunk's size, at most the bytes the
  // stream holds; writing: the bytes written so far.
  std::int32_t GetSize() override;

 protected:
  // For descendants that make the stream themselves.
  TWaveStream() = default;
  ~TWaveStream() override = default;
  void Attach(TStream* stream);
  std::int32_t ReadWave(void* buffer, std::int32_t count) override;
  std::int32_t WriteWave(const void* buffer, std::int32_t count) override;

 private:
  void OpenRead();
  void OpenWrite();
  void SkipPadByte();
  void ReadFormatChunk(std::uint32_t size);
  void CloseWrite();
  void CheckOpened() const;

  std::int64_t FDataStart = 0;
  std::int64_t FDataHeaderPosition = 0;
  bool FOpened = false;
  std::int64_t FStart = 0;
  bool FReading = false;
  std::int32_t FDataSize = 0;
  TStream* FStream = nullptr;
};

// A wave stream over a file that it opens with the file stream's mode
// (fmOpenRead | fmShareDenyWrite to read, fmCreate to write) and closes.
class TWaveFileStream : public TWaveStream {
  QK_CLASS(TWaveFileStream, TWaveStream)
 public:
  TWaveFileStream(std::string_view fileName, std::uint16_t mode);

 protected:
  ~TWaveFileStream() override = default;

 private:
  TOwned<TFileStream> FFileStream;
};
