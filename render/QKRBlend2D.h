#pragma once
// Blended 2D drawing into a surface record: a scaled copy of a source
// rectangle, a fill with a constant colour, a copy whose rows follow a sine
// wave and a scaled copy turned about a pivot. The geometry is worked out
// here in 16.16 fixed point; every pixel is drawn by the shared raster
// machine, compiled once per call and run once per destination row.
//
//   qkrCopyRectBlend(dest, src, Rect(0, 0, 64, 64), Rect(0, 0, 32, 32),
//                    QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, 128, true, key);
//
// A request that leaves nothing to draw draws nothing. So does one whose
// source positions would leave the 16.16 coordinates the machine reads
// (columns and rows from 65536 on) or whose doubles are not finite.

#include <cstdint>

#include "platform/rtl/Types.h"
#include "render/QKRMachine.h"

// SrcRect of Src scaled onto DestRect of Dest. Alpha (0 to 255) stands in
// for the source alpha of blends that use it; with ColorKeyEnable, texels
// equal to ColorKey (alpha bits aside) leave the destination as it was.
void qkrCopyRectBlend(TQKR_Surface& Dest, TQKR_Surface& Src, const TRect& DestRect, const TRect& SrcRect,
                      TQKR_Blend Blend, std::int32_t Alpha, bool ColorKeyEnable, std::uint32_t ColorKey);

// DestRect of Dest combined with Color: red in the low byte, then green,
// blue, and alpha in the top byte.
void qkrFillRectColorBlend(TQKR_Surface& Dest, const TRect& DestRect, TQKR_Blend Blend, std::uint32_t Color);

// SrcRect scaled to the Width by Height box at (X, Y), row n of the box
// shifted right by Amp times the sine of Ph + n * 256 / Len (256 steps to
// the turn; Len 0 keeps the phase).
void qkrDrawWaveXBlend(TQKR_Surface& Dest, TQKR_Surface& Src, std::int32_t X, std::int32_t Y, std::int32_t Width,
                       std::int32_t Height, const TRect& SrcRect, std::int32_t Amp, std::int32_t Len, std::int32_t Ph,
                       TQKR_Blend Blend, std::int32_t Alpha, bool ColorKeyEnable, std::uint32_t ColorKey);

// SrcRect scaled to Width by Height and turned by Angle (256 steps to the
// turn) about the point at the fractions CenterX, CenterY of the box, which
// lands on (X, Y).
void qkrDrawRotateBlend(TQKR_Surface& Dest, TQKR_Surface& Src, std::int32_t X, std::int32_t Y, std::int32_t Width,
                        std::int32_t Height, const TRect& SrcRect, double CenterX, double CenterY, std::int32_t Angle,
                        TQKR_Blend Blend, std::int32_t Alpha, bool ColorKeyEnable, std::uint32_t ColorKey);
