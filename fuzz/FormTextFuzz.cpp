// Text form files converted to component streams, plain and with the
// component-resource header.

#include "fuzz/Harness.h"
#include "platform/vcl/FormText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  qk_fuzz::Convert(data, size, ObjectTextToBinary);
  qk_fuzz::Convert(data, size, ObjectTextToResource);
  return 0;
}
