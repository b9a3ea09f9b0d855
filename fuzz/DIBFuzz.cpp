// Windows bitmap files loaded into the library's bitmap.

#include "fuzz/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  if (qk_fuzz::LargeImage(data, size, {14})) return -1;
  qk_fuzz::ReadFrom(data, size, [](TStream* stream) {
    TOwned<TDIB> dib = NewOwned<TDIB>();
    dib->LoadFromStream(stream);
    qk_fuzz::TouchPixels(dib.get());
  });
  return 0;
}
