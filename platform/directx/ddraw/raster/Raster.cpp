#include "platform/directx/ddraw/raster/Raster.h"

namespace qk_raster {

void DrawTriangles(const qk_pixel::TSurface&, const TDepthBuffer*, const TStates&, TPrimitive, const TVertex*,
                   std::size_t, const TRect&) {}

void ClearDepth(const TDepthBuffer&, const TRect&, float) {}

}  // namespace qk_raster
