#include "sound/Wave.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/QKConsts.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Methods.h"
#include "platform/vcl/Filer.h"

namespace {

constexpr std::int32_t kDataGranule = 8096;

// Chunk identifiers as 32-bit little-endian values.
constexpr std::uint32_t kRIFF = 0x46464952;
constexpr std::uint32_t kWAVE = 0x45564157;
constexpr std::uint32_t kFmt = 0x20746D66;
constexpr std::uint32_t kData = 0x61746164;

// The PCM fields that a format block must hold: all but the extra size.
constexpr std::uint32_t kPCMFieldsSize = 16;
// Chunk sizes are unsigned in files; 2^31 and more cannot be a size here.
constexpr std::uint32_t kMaxChunkSize = 0x7FFFFFFF;

// Reallocates a block to size bytes, freeing it at 0. The old block stays
// when memory runs out.
void Reallocate(void*& block, std::size_t size) {
  if (size == 0) {
    std::free(block);
    block = nullptr;
    return;
  }
  void* grown = std::realloc(block, size);
  if (!grown) throw EOutOfMemory(SysConst::SOutOfMemory);
  block = grown;
}

template <class T>
void ReallocateFormat(T*& format, std::int32_t size) {
  void* block = format;
  Reallocate(block, std::size_t(size));
  format = static_cast<T*>(block);
}

std::int64_t Granules(std::int32_t size) { return (std::int64_t(size) + kDataGranule - 1) / kDataGranule; }

void WriteDWord(TStream* stream, std::uint32_t value) {
  BYTE bytes[4];
  PutLE(bytes, value);
  stream->WriteBuffer(bytes, 4);
}

// Chunk identifiers are four letters, digits or spaces, starting with a
// letter or digit.
bool IsChunkId(const BYTE* id) {
  auto alphanumeric = [](BYTE c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!alphanumeric(id[0])) return false;
  return std::all_of(id + 1, id + 4, [&](BYTE c) { return c == ' ' || alphanumeric(c); });
}

// What the reader refuses, with the reason after the message, so that a
// file given in error tells why it is no wave: "Wave is invalid (...)".
[[noreturn]] void InvalidWave(const std::string& reason) {
  throw EWaveStreamError(std::string(SInvalidWave) + " (" + reason + ")");
}
[[noreturn]] void InvalidFormat(const std::string& reason) {
  throw EWaveStreamError(std::string(SInvalidWaveFormat) + " (" + reason + ")");
}

}  // namespace

void MakePCMWaveFormatEx(WAVEFORMATEX& format, DWORD samplesPerSec, WORD bitsPerSample, WORD channels) {
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = samplesPerSec;
  format.wBitsPerSample = bitsPerSample;
  format.nBlockAlign = WORD(channels * (bitsPerSample / 8));
  format.nAvgBytesPerSec = DWORD(format.nBlockAlign) * samplesPerSec;
  format.cbSize = 0;
}

// ---------------------------------------------------------------------------
// TWave

TWave::~TWave() { Clear(); }

void TWave::Assign(TPersistent* source) {
  if (!source) {
    Clear();
  } else if (auto* wave = dynamic_cast<TWave*>(source)) {
    if (wave == this) return;
    SetSize(wave->FSize);
    SetFormatSize(wave->FFormatSize);
    if (FSize > 0) std::memcpy(FData, wave->FData, std::size_t(FSize));
    if (FFormatSize > 0) std::memcpy(FFormat, wave->FFormat, std::size_t(FFormatSize));
  } else {
    inherited::Assign(source);
  }
}

void TWave::Clear() {
  std::free(FData);
  std::free(FFormat);
  FData = nullptr;
  FFormat = nullptr;
  FSize = 0;
  FFormatSize = 0;
}

void TWave::SetFormatSize(std::int32_t value) {
  value = std::max(value, 0);
  ReallocateFormat(FFormat, value);
  FFormatSize = value;
}

void TWave::SetSize(std::int32_t value) {
  value = std::max(value, 0);
  std::int64_t granules = Granules(value);
  if (granules != Granules(FSize)) Reallocate(FData, std::size_t(granules * kDataGranule));
  FSize = value;
}

void TWave::SetPCMFormat(DWORD samplesPerSec, WORD bitsPerSample, WORD channels) {
  SetFormatSize(sizeof(WAVEFORMATEX));
  MakePCMWaveFormatEx(*FFormat, samplesPerSec, bitsPerSample, channels);
}

void TWave::LoadFromStream(TStream* stream) {
  Clear();
  // Everything goes into a wave of its own first, so that a failure leaves
  // this one empty rather than with a format and undefined samples.
  TOwned<TWave> loaded = NewOwned<TWave>();
  loaded->ReadImage(stream);
  TakeBlocks(loaded.get());
}

void TWave::ReadImage(TStream* stream) {
  TOwned<TWaveStream> reader = NewOwned<TWaveStream>(stream);
  reader->Open(false);
  SetFormatSize(reader->FormatSize());
  if (FFormatSize > 0) std::memcpy(FFormat, reader->Format(), std::size_t(FFormatSize));
  // The reader's size counts only the "data" bytes that the stream holds.
  SetSize(reader->GetSize());
  if (FSize > 0) reader->ReadBuffer(FData, FSize);
}

void TWave::TakeBlocks(TWave* source) noexcept {
  std::swap(FData, source->FData);
  std::swap(FFormat, source->FFormat);
  std::swap(FSize, source->FSize);
  std::swap(FFormatSize, source->FFormatSize);
}

void TWave::LoadFromFile(std::string_view fileName) {
  TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  ReadWaveFile(fileName, [&] { LoadFromStream(file.get()); });
}

void TWave::SaveToStream(TStream* stream) {
  if (FFormatSize <= 0 || FSize <= 0) return;
  TOwned<TWaveStream> writer = NewOwned<TWaveStream>(stream);
  writer->SetFormatSize(FFormatSize);
  std::memcpy(writer->Format(), FFormat, std::size_t(FFormatSize));
  writer->Open(true);
  writer->WriteBuffer(FData, FSize);
}

void TWave::SaveToFile(std::string_view fileName) {
  TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmCreate);
  SaveToStream(file.get());
}

void TWave::DefineProperties(TFiler* filer) {
  inherited::DefineProperties(filer);
  filer->DefineBinaryProperty("WAVE", Method<&TWave::ReadData>(this), Method<&TWave::WriteData>(this), true);
}

void TWave::ReadData(TStream* stream) {
  // An empty wave writes a value of no bytes.
  if (stream->Size() - stream->Position() <= 0) {
    Clear();
  } else {
    LoadFromStream(stream);
  }
}

void TWave::WriteData(TStream* stream) { SaveToStream(stream); }

// ---------------------------------------------------------------------------
// TCustomQKWave and TQKWave

TCustomQKWave::TCustomQKWave(TComponent* owner) : TComponent(owner), FWave(NewOwned<TWave>()) {}

const TPublished& TQKWave::Published() noexcept {
  static constexpr TPropInfo properties[] = {Prop<&TQKWave::Wave, &TQKWave::SetWave>("Wave")};
  static constexpr TPublished published{properties};
  return published;
}

// ---------------------------------------------------------------------------
// TCustomWaveStream

std::int32_t TCustomWaveStream::Read(void* buffer, std::int32_t count) {
  count = std::max(count, 0);
  std::int32_t size = GetSize();
  if (size >= 0) {
    FPosition = std::min(FPosition, size);
    count = std::int32_t(std::min<std::int64_t>(count, std::int64_t(size) - FPosition));
  }
  std::int32_t moved = ReadWave(buffer, count);
  // A stream of unknown length ignores its position: counting would
  // overflow once 2 GiB had streamed through.
  if (size >= 0) FPosition += moved;
  return moved;
}

std::int32_t TCustomWaveStream::Write(const void* buffer, std::int32_t count) {
  count = std::max(count, 0);
  // Whatever the size: a stream of unknown length gets position -1 here.
  const std::int32_t size = GetSize();
  FPosition = std::min(FPosition, size);
  std::int32_t moved = WriteWave(buffer, count);
  if (size >= 0) FPosition += moved;
  return moved;
}

std::int64_t TCustomWaveStream::Seek(std::int64_t offset, std::uint16_t origin) {
  std::int64_t position = FPosition;
  switch (origin) {
    case soFromBeginning:
      position = offset;
      break;
    case soFromCurrent:
      position += offset;
      break;
    case soFromEnd:
      position = std::int64_t(GetSize()) + offset;
      break;
    default:
      break;
  }
  position = std::max<std::int64_t>(position, 0);
  position = std::min<std::int64_t>(position, GetSize());
  FPosition = std::int32_t(position);
  return FPosition;
}

void TCustomWaveStream::SetSize(std::int64_t) {}

std::int32_t TCustomWaveStream::GetFilledSize() { return -1; }

std::int32_t TCustomWaveStream::GetFormatSize() { return 0; }

std::int32_t TCustomWaveStream::GetSize() { return -1; }

std::int32_t TCustomWaveStream::ReadWave(void*, std::int32_t) { return 0; }

std::int32_t TCustomWaveStream::WriteWave(const void*, std::int32_t) { return 0; }

void TCustomWaveStream::SetPCMFormat(DWORD samplesPerSec, WORD bitsPerSample, WORD channels) {
  SetFormatSize(sizeof(WAVEFORMATEX));
  MakePCMWaveFormatEx(*GetFormat(), samplesPerSec, bitsPerSample, channels);
}

// ---------------------------------------------------------------------------
// TCustomWaveStream2

TCustomWaveStream2::~TCustomWaveStream2() { std::free(FFormat); }

void TCustomWaveStream2::SetFormatSize(std::int32_t value) {
  value = std::max(value, 0);
  ReallocateFormat(FFormat, value);
  FFormatSize = value;
}

// ---------------------------------------------------------------------------
// TWaveObjectStream

void TWaveObjectStream::SetSize(std::int64_t newSize) {
  FWave->SetSize(std::int32_t(std::clamp<std::int64_t>(newSize, 0, INT32_MAX)));
}

std::int32_t TWaveObjectStream::ReadWave(void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  std::memcpy(buffer, static_cast<const BYTE*>(FWave->Data()) + FPosition, std::size_t(count));
  return count;
}

std::int32_t TWaveObjectStream::WriteWave(const void* buffer, std::int32_t count) {
  count = std::min(count, INT32_MAX - FPosition);
  if (count <= 0) return 0;
  // Exactly to the end of the write: bytes never written are no samples.
  if (FPosition + count > FWave->Size()) FWave->SetSize(FPosition + count);
  std::memcpy(static_cast<BYTE*>(FWave->Data()) + FPosition, buffer, std::size_t(count));
  return count;
}

// ---------------------------------------------------------------------------
// TWaveStream

void TWaveStream::Attach(TStream* stream) {
  FStream = stream;
  FStart = stream->Position();
}

void TWaveStream::BeforeDestruction() {
  // Freeing cannot raise: a header that cannot be completed leaves the image
  // as the failed write left it, which that write has already reported.
  if (FOpened && !FReading) {
    try {
      CloseWrite();
    } catch (const Exception&) {
    }
  }
  inherited::BeforeDestruction();
}

void TWaveStream::Open(bool write) {
  if (FOpened) throw EWaveStreamError(SStreamOpend);
  if (write) {
    OpenWrite();
  } else {
    OpenRead();
  }
}

void TWaveStream::OpenRead() {
  FOpened = true;
  FReading = true;
  FStream->SetPosition(FStart);
  BYTE header[12] = {};
  const std::int32_t got = FStream->Read(header, 12);
  if (got == 0) InvalidWave("not a wave file: it is empty");
  if (got < 4 || GetLE<std::uint32_t>(header) != kRIFF) InvalidWave("not a wave file: no RIFF header");
  if (got < 12) InvalidWave("its RIFF header is cut short at " + std::to_string(got) + " bytes");
  if (GetLE<std::uint32_t>(header + 8) != kWAVE) InvalidWave("not a wave file: a RIFF file of another form than WAVE");

  // Chunks back to back, each of odd size followed by its pad byte. The
  // "fmt " chunk must lie within the stream; a "data" chunk that runs past
  // the end (a streamed file whose sizes were never filled in) holds what is
  // there and ends the walk. A header cut short or another chunk that runs
  // past the end ends the walk, as the end of the stream does.
  const std::int64_t end = FStream->Size();
  bool formatRead = false;
  bool dataRead = false;
  for (;;) {
    BYTE chunk[8] = {};
    std::int32_t got = FStream->Read(chunk, 8);
    std::uint32_t id = GetLE<std::uint32_t>(chunk);
    std::uint32_t size = GetLE<std::uint32_t>(chunk + 4);
    if (id == 0 || got < 8) break;
    if (id == kFmt && (size < kPCMFieldsSize || size > kMaxChunkSize)) {
      InvalidFormat("a \"fmt \" chunk of " + std::to_string(size) + " bytes");
    }
    std::int64_t chunkStart = FStream->Position();
    std::int64_t left = end - chunkStart;
    if (id == kData) {
      FDataSize = std::int32_t(std::min<std::int64_t>({size, left, kMaxChunkSize}));
      FDataStart = chunkStart;
      dataRead = true;
      if (size > left) break;
    } else if (size > left) {
      if (id == kFmt) InvalidWave("the \"fmt \" chunk runs past the end");
      break;
    } else if (id == kFmt) {
      ReadFormatChunk(size);
      formatRead = true;
    }
    FStream->SetPosition(chunkStart + size);
    if (size % 2 != 0) SkipPadByte();
  }
  if (dataRead && !formatRead) InvalidWave("a \"data\" chunk without a \"fmt \" chunk");
}

void TWaveStream::SkipPadByte() {
  // Some writers leave the pad byte out. That shows where the byte after the
  // chunk starts a chunk id and the byte after the pad does not, or where
  // both do and only the first is one this reader knows ("data" whose size
  // starts with a letter: "data6"); else the pad byte is skipped.
  std::int64_t next = FStream->Position();
  BYTE ids[5] = {};
  std::int32_t got = FStream->Read(ids, 5);
  auto known = [](const BYTE* id) {
    std::uint32_t value = GetLE<std::uint32_t>(id);
    return value == kData || value == kFmt;
  };
  bool here = got >= 4 && IsChunkId(ids), after = got == 5 && IsChunkId(ids + 1);
  bool unpadded = here && (!after || (known(ids) && !known(ids + 1)));
  FStream->SetPosition((unpadded || got == 0) ? next : next + 1);
}

void TWaveStream::ReadFormatChunk(std::uint32_t size) {
  // A block without the extra size is handed out as a whole WAVEFORMATEX
  // with an extra size of 0, so that every field can be read.
  SetFormatSize(std::max<std::int32_t>(std::int32_t(size), sizeof(WAVEFORMATEX)));
  FStream->ReadBuffer(GetFormat(), std::int32_t(size));
  WAVEFORMATEX& format = *GetFormat();
  if (size < sizeof(WAVEFORMATEX)) format.cbSize = 0;
  if (format.nChannels == 0) InvalidWave("no channels");
  if (format.wBitsPerSample == 0) InvalidWave("no bits per sample");
  if (format.nBlockAlign == 0) InvalidFormat("a block align of 0");
  if (format.nSamplesPerSec == 0) InvalidFormat("a sample rate of 0");
}

void TWaveStream::OpenWrite() {
  std::int32_t formatSize = GetFormatSize();
  if (formatSize == 0) throw EWaveStreamError(SInvalidWaveFormat);
  FOpened = true;
  FStream->SetPosition(FStart);
  const BYTE place[12] = {};
  FStream->WriteBuffer(place, 12);
  WriteDWord(FStream, kFmt);
  WriteDWord(FStream, std::uint32_t(formatSize));
  FStream->WriteBuffer(GetFormat(), formatSize);
  // A format block of odd size is followed by its pad byte, so that the
  // "data" chunk starts where every reader looks for it. The "data" chunk
  // ends the image and needs none.
  if (formatSize % 2 != 0) {
    const BYTE pad = 0;
    FStream->WriteBuffer(&pad, 1);
  }
  FDataHeaderPosition = FStream->Position();
  WriteDWord(FStream, kData);
  WriteDWord(FStream, 0);
  FDataStart = FStream->Position();
}

void TWaveStream::CloseWrite() {
  FStream->SetPosition(FStart);
  WriteDWord(FStream, kRIFF);
  WriteDWord(FStream, std::uint32_t(FStream->Size() - FStart - 8));
  WriteDWord(FStream, kWAVE);
  FStream->SetPosition(FDataHeaderPosition);
  WriteDWord(FStream, kData);
  WriteDWord(FStream, std::uint32_t(GetSize()));
  FStream->Seek(0, soFromEnd);
}

std::int32_t TWaveStream::GetSize() {
  if (!FOpened) return 0;
  if (FReading) return FDataSize;
  return std::int32_t(std::min<std::int64_t>(FStream->Size() - FDataStart, INT32_MAX));
}

void TWaveStream::CheckOpened() const {
  if (!FOpened) throw EWaveStreamError(SStreamNotOpend);
}

std::int32_t TWaveStream::ReadWave(void* buffer, std::int32_t count) {
  CheckOpened();
  FStream->SetPosition(FDataStart + FPosition);
  return FStream->Read(buffer, count);
}

std::int32_t TWaveStream::WriteWave(const void* buffer, std::int32_t count) {
  CheckOpened();
  // An opened file's samples can be overwritten, but its data never grows.
  if (FReading) count = std::int32_t(std::clamp<std::int64_t>(std::int64_t(FDataSize) - FPosition, 0, count));
  FStream->SetPosition(FDataStart + FPosition);
  return FStream->Write(buffer, count);
}

// ---------------------------------------------------------------------------
// TWaveFileStream

TWaveFileStream::TWaveFileStream(std::string_view fileName, std::uint16_t mode)
    : FFileStream(NewOwned<TFileStream>(fileName, mode)) {
  Attach(FFileStream.get());
}
