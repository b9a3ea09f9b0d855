// Binary component streams converted to the text form.

#include "fuzz/Harness.h"
#include "platform/vcl/FormText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  qk_fuzz::Convert(data, size, ObjectBinaryToText);
  return 0;
}
