// RIFF/WAVE data: loaded into a wave, read through the wave stream in
// pieces, and read as a wave component's form data ("Wave.WAVE").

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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  qk_fuzz::ReadFrom(data, size, [](TStream* stream) { NewOwned<TWave>()->LoadFromStream(stream); });
  qk_fuzz::ReadFrom(data, size, ReadInPieces);
  qk_fuzz::ReadAsProperty<TQKWave>("Wave.WAVE", data, size, [](TQKWave*) {});
  return 0;
}
