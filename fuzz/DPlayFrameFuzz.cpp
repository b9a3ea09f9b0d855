// The TCP/IP session's frames as they come off the network: what decodes is
// encoded again, which must give the same bytes and decode to the same frame.

#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "platform/directx/dplay/DPlayFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_dplay::TFrame frame;
  if (!qk_dplay::DecodeFrame(data, size, frame)) return 0;
  const std::vector<std::uint8_t> again = qk_dplay::EncodeFrame(frame);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) {
    std::fprintf(stderr, "frame round trip: the frame written differs from the one read\n");
    std::abort();
  }
  qk_dplay::TFrame back;
  if (!qk_dplay::DecodeFrame(again.data(), again.size(), back) || !qk_dplay::SameFrame(frame, back)) {
    std::fprintf(stderr, "frame round trip: the frame written does not read back the same\n");
    std::abort();
  }
  return 0;
}
