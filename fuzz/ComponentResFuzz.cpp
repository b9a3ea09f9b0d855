// Component resources: the resource header, then the component stream, read
// into a component and converted to text.

#include "fuzz/Components.h"
#include "platform/vcl/FormText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  qk_fuzz::RegisterSampleClasses();
  qk_fuzz::ReadFrom(data, size, [](TStream* stream) {
    TOwned<TSample> root = NewOwned<TSample>(nullptr);
    stream->ReadComponentRes(root.get());
  });
  qk_fuzz::Convert(data, size, ObjectResourceToText);
  return 0;
}
