// Binary component streams read into components: once with the root made
// from the class the stream names, once into a root the caller made.

#include "fuzz/Components.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  qk_fuzz::RegisterSampleClasses();
  qk_fuzz::ReadFrom(data, size, [](TStream* stream) { Free(stream->ReadComponent(nullptr)); });
  qk_fuzz::ReadFrom(data, size, [](TStream* stream) {
    TOwned<TSample> root = NewOwned<TSample>(nullptr);
    stream->ReadComponent(root.get());
  });
  return 0;
}
