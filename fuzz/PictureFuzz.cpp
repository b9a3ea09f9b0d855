// A picture's form data (the graphic's class name, then the graphic's own
// data: a TBitmap's or a TDIB's) read through a form stream into a
// component's "Picture.Data".

#include "fuzz/Components.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  // After the class name: a TDIB's data, or a TBitmap's size and file.
  const std::size_t graphic = size ? 1 + std::size_t(data[0]) : 0;
  if (qk_fuzz::LargeImage(data, size, {graphic, graphic + 4 + 14})) return -1;
  qk_fuzz::ReadAsProperty<TFuzzPictureHolder>("Picture.Data", data, size, [](TFuzzPictureHolder* holder) {
    if (auto* dib = dynamic_cast<TDIB*>(holder->Picture()->Graphic())) qk_fuzz::TouchPixels(dib);
  });
  return 0;
}
