// A picture's form data (the graphic's class name, then the graphic's own
// data: a TBitmap's or a TDIB's) read through a form stream into a
// component's "Picture.Data".

#include "fuzz/Components.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  qk_fuzz::ReadAsProperty<TFuzzPictureHolder>("Picture.Data", data, size, [](TFuzzPictureHolder* holder) {
    if (auto* dib = dynamic_cast<TDIB*>(holder->Picture()->Graphic())) qk_fuzz::TouchPixels(dib);
  });
  return 0;
}
