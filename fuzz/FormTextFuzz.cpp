// Text form files converted to component streams, plain and with the
// component-resource header, read as whole files (nothing after the end).

#include "fuzz/Harness.h"
#include "platform/vcl/FormText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  qk_fuzz::Convert(data, size, [](TStream* in, TStream* out) { ObjectTextToBinary(in, out, TTextEnd::File); });
  qk_fuzz::Convert(data, size, [](TStream* in, TStream* out) { ObjectTextToResource(in, out, TTextEnd::File); });
  return 0;
}
