// The bitmap's form data (bitmap information and pixels, no file header):
// read through a form stream into a bitmap component's "DIB.Data", and
// straight into shared images, a memory image and a DIB section.

#include <memory>

#include "foundation/DIBControls.h"
#include "fuzz/Harness.h"

namespace {
struct TReleaseImage {
  void operator()(TSharedImage* image) const { image->Release(); }
};

void ReadImage(TStream* stream, bool memoryImage) {
  std::unique_ptr<TDIBSharedImage, TReleaseImage> image(New<TDIBSharedImage>());
  image->Reference();
  image->ReadData(stream, memoryImage);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  if (qk_fuzz::LargeImage(data, size, {0})) return -1;
  qk_fuzz::ReadAsProperty<TQKDIB>("DIB.Data", data, size, [](TQKDIB* component) {
    qk_fuzz::TouchPixels(component->DIB());
  });
  qk_fuzz::ReadFrom(data, size, [](TStream* stream) { ReadImage(stream, true); });
  qk_fuzz::ReadFrom(data, size, [](TStream* stream) { ReadImage(stream, false); });
  return 0;
}
