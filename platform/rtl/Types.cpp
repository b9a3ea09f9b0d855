/*
 * Integer rectangle arithmetic on half-open rectangles: the left and top edges belong to a
 * rectangle, the right and bottom ones do not. Whatever has no area by IsRectEmpty counts as
 * nothing in IntersectRect and UnionRect, which then answer with a zeroed rectangle or leave the
 * empty operand out. No routine reorders crossed edges, so callers may get Right below Left and
 * must treat that as empty.
 */
#include "platform/rtl/Types.h"

#include <algorithm>

#include "platform/rtl/Numbers.h"

TRect Bounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) noexcept {
  // A sum past the 32-bit range wraps: left 2147483647 with width 1 gives Right -2147483648, which
  // IsRectEmpty then reports as empty.
  return {left, top, WrapAdd(left, width), WrapAdd(top, height)};
}

bool IsRectEmpty(const TRect& r) noexcept { return r.Right <= r.Left || r.Bottom <= r.Top; }

bool PtInRect(const TRect& r, TPoint p) noexcept {
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

bool EqualRect(const TRect& a, const TRect& b) noexcept { return a == b; }

bool IntersectRect(TRect& dst, const TRect& a, const TRect& b) noexcept {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  // Touching edges share no area: (0, 0, 10, 10) and (10, 0, 20, 10) give Left 10 and Right 10.
  // The result is built in r first, so dst may be a or b itself.
  if (IsRectEmpty(a) || IsRectEmpty(b) || IsRectEmpty(r)) {
    dst = TRect();
    return false;
  }
  dst = r;
  return true;
}

bool UnionRect(TRect& dst, const TRect& a, const TRect& b) noexcept {
  bool emptyA = IsRectEmpty(a), emptyB = IsRectEmpty(b);
  if (emptyA && emptyB) {
    dst = TRect();
    return false;
  }
  if (emptyA) {
    dst = b;
  } else if (emptyB) {
    dst = a;
  } else {
    // The result can cover area in neither operand: (0, 0, 2, 2) and (5, 5, 6, 6) give (0, 0, 6,
    // 6).
    dst = {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
           std::max(a.Bottom, b.Bottom)};
  }
  return true;
}

bool OffsetRect(TRect& r, std::int32_t dx, std::int32_t dy) noexcept {
  r = {WrapAdd(r.Left, dx), WrapAdd(r.Top, dy), WrapAdd(r.Right, dx), WrapAdd(r.Bottom, dy)};
  return true;
}

bool InflateRect(TRect& r, std::int32_t dx, std::int32_t dy) noexcept {
  // Each side moves by dx or dy, so the width changes by twice dx. Negative values shrink and may
  // cross the edges: (0, 0, 4, 4) by -3 becomes (3, 3, 1, 1), which is empty.
  r = {WrapSub(r.Left, dx), WrapSub(r.Top, dy), WrapAdd(r.Right, dx), WrapAdd(r.Bottom, dy)};
  return true;
}

bool SetRect(TRect& r, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) noexcept {
  r = {left, top, right, bottom};
  return true;
}

bool SetRectEmpty(TRect& r) noexcept {
  r = TRect();
  return true;
}
