#include "platform/directx/ddraw/DDrawBlit.h"

HRESULT DDrawBlt(TBlitSurface&, const RECT*, const TBlitSurface*, const RECT*, DWORD, const DDBLTFX*,
                 const std::vector<RECT>*) {
  return DDERR_UNSUPPORTED;
}

HRESULT DDrawBltFast(TBlitSurface&, DWORD, DWORD, const TBlitSurface&, const RECT*, DWORD) {
  return DDERR_UNSUPPORTED;
}
