#pragma once
// Points and rectangles, and the routines on them that the original's
// platform offers. A rectangle's right and bottom edges lie outside it.

#include <cstdint>

struct TPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  friend constexpr bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;

  constexpr TPoint TopLeft() const noexcept { return {Left, Top}; }
  constexpr TPoint BottomRight() const noexcept { return {Right, Bottom}; }
  friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

constexpr TPoint Point(std::int32_t x, std::int32_t y) noexcept { return {x, y}; }
constexpr TRect Rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) noexcept {
  return {left, top, right, bottom};
}
// The rectangle of the given size at (left, top); sums wrap around.
TRect Bounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) noexcept;

// True when the rectangle has no area: right <= left or bottom <= top.
bool IsRectEmpty(const TRect& r) noexcept;
// True when the point lies inside; the right and bottom edges do not count.
bool PtInRect(const TRect& r, TPoint p) noexcept;
bool EqualRect(const TRect& a, const TRect& b) noexcept;
// The common part of two rectangles; when they share no area the result is
// (0, 0, 0, 0) and the answer false.
bool IntersectRect(TRect& dst, const TRect& a, const TRect& b) noexcept;
// The smallest rectangle holding both; an empty one is left out, and two
// empty ones give (0, 0, 0, 0) and false.
bool UnionRect(TRect& dst, const TRect& a, const TRect& b) noexcept;
bool OffsetRect(TRect& r, std::int32_t dx, std::int32_t dy) noexcept;
bool InflateRect(TRect& r, std::int32_t dx, std::int32_t dy) noexcept;
bool SetRect(TRect& r, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) noexcept;
bool SetRectEmpty(TRect& r) noexcept;
