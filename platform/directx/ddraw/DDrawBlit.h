#pragma once
// The surfaces' Blt and BltFast over the platform's pixel engine: fills,
// copies, nearest-pixel stretches, mirrors and source colour keys, clipped
// to a clipper's rectangles when the surface has one.

#include <optional>
#include <vector>

#include "platform/directx/ddraw/DDraw.h"
#include "platform/pixel/Pixel.h"

// A surface's memory as the blits see it, with its source colour key when
// one is set.
struct TBlitSurface {
  qk_pixel::TSurface Pixels;
  std::optional<DDCOLORKEY> SourceKey;
  // Where the surface keeps the opaque runs of its pixels under SourceKey
  // between blits (nil: nowhere). A copy with SourceKey that the runs serve
  // makes them when they are missing or made for another key; the surface
  // drops them whenever its pixels or its key change.
  std::optional<qk_pixel::TKeyRuns>* KeyRuns = nullptr;
};

// IDirectDrawSurface::Blt. Nil rectangles mean the whole surface. `clipList`
// holds the attached clipper's rectangles in the destination's coordinates
// (nil: no clipper, and the destination rectangle must lie inside the
// surface).
HRESULT DDrawBlt(TBlitSurface& dest, const RECT* destRect, const TBlitSurface* source, const RECT* sourceRect,
                 DWORD flags, const DDBLTFX* fx, const std::vector<RECT>* clipList);

// IDirectDrawSurface::BltFast: `sourceRect` (nil: the whole source) copied
// unstretched with its top left at (x, y). The caller refuses surfaces with
// a clipper (DDERR_BLTFASTCANTCLIP).
HRESULT DDrawBltFast(TBlitSurface& dest, DWORD x, DWORD y, const TBlitSurface& source, const RECT* sourceRect,
                     DWORD flags);
