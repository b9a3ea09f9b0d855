// RIFF/WAVE data: loaded into a wave, written again and reloaded (which must
// give the same format block and samples), read through the wave stream in
// pieces, and read as a wave component's form data ("Wave.WAVE").

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/Harness.h"
#include "sound/Wave.h"

namespace {
void ReadInPieces(TStream* stream) {
  TOwned<TWaveStream> reader = NewOwned<TWaveStream>(stream);
  reader->Open(false);
  // odd-sized pieces to the end, then from the middle and from the last byte
  std::uint8_t piece[333];
  while (reader->Read(piece, sizeof piece) > 0) {
  }
  reader->Seek(reader->GetSize() / 2, soFromBeginning);
  reader->Read(piece, sizeof piece);
  reader->Seek(-1, soFromEnd);
  reader->Read(piece, sizeof piece);
}

bool SameBytes(const void* a, const void* b, std::int32_t size) {
  return size == 0 || std::memcmp(a, b, std::size_t(size)) == 0;
}

// What the library read it must read back whole from its own image; any
// exception there, or a difference, is a finding.
void RoundTrip(TStream* stream) {
  TOwned<TWave> wave = NewOwned<TWave>();
  wave->LoadFromStream(stream);
  if (wave->FormatSize() == 0 || wave->Size() == 0) return;  // an empty wave writes nothing
  TOwned<TMemoryStream> image = NewOwned<TMemoryStream>();
  wave->SaveToStream(image.get());
  image->SetPosition(0);
  TOwned<TWave> reloaded = NewOwned<TWave>();
  try {
    reloaded->LoadFromStream(image.get());
  } catch (const Exception& e) {
    std::fprintf(stderr, "wave round trip: the written image does not read: %s\n", e.Message.c_str());
    std::abort();
  }
  if (reloaded->FormatSize() != wave->FormatSize() || reloaded->Size() != wave->Size() ||
      !SameBytes(reloaded->Format(), wave->Format(), wave->FormatSize()) ||
      !SameBytes(reloaded->Data(), wave->Data(), wave->Size())) {
    std::fprintf(stderr, "wave round trip: format %d -> %d bytes, data %d -> %d bytes, or their bytes differ\n",
                 int(wave->FormatSize()), int(reloaded->FormatSize()), int(wave->Size()), int(reloaded->Size()));
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  qk_fuzz::ReadFrom(data, size, RoundTrip);
  qk_fuzz::ReadFrom(data, size, ReadInPieces);
  qk_fuzz::ReadAsProperty<TQKWave>("Wave.WAVE", data, size, [](TQKWave*) {});
  return 0;
}
