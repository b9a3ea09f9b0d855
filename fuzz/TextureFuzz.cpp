// Texture image files, through the load function QK_FUZZ_TEXTURE_LOADER
// (the block file reader or the bitmap loader: one program each).

#include "fuzz/Harness.h"
#include "render/QKTexImg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  if (qk_fuzz::LargeImage(data, size, {14})) return -1;  // the bitmap loader's header
  qk_fuzz::ReadFrom(data, size, [](TStream* stream) {
    TOwned<TQKTextureImage> image = NewOwned<TQKTextureImage>();
    QK_FUZZ_TEXTURE_LOADER(stream, image.get());
    if (image->Width > 0 && image->Height > 0) image->GetPixel(image->Width - 1, image->Height - 1);
  });
  return 0;
}
