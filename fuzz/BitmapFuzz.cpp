// Windows bitmap files loaded into the framework's bitmap.

#include "fuzz/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  if (qk_fuzz::LargeImage(data, size, {14})) return -1;
  qk_fuzz::ReadFrom(data, size, [](TStream* stream) { NewOwned<TBitmap>()->LoadFromStream(stream); });
  return 0;
}
