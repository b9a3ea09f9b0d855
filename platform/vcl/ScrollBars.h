#pragma once
// The scroll bar that lists and trees draw at the side of their client area.
//
// The windows here have no scroll bars of their own, so a control that
// scrolls keeps a TSideScrollBar and hands it its area, its painting and
// its mouse and wheel input:
//
//   TListThing::TListThing(TComponent* owner) : TCustomControl(owner), FScrollBar(this) {
//     FScrollBar.SetOnChange(Method<&TListThing::Scrolled>(this));   // the user scrolled
//   }
//   void TListThing::Layout() {               // after a resize or a change of the items
//     FScrollBar.SetArea(InsideOfTheBorder());
//     FScrollBar.SetRange(ItemCount(), VisibleItems());
//   }
//   void TListThing::Paint() { ...items...; FScrollBar.Paint(Canvas()); }
//   void TListThing::MouseDown(...) { if (FScrollBar.MouseDown(Point(x, y))) return; ... }
//   // MouseMove and MouseUp alike; the wheel: FScrollBar.Wheel(delta).
//
// Positions count units (lines, items): Position runs from 0 to
// Count - Page, the first unit shown. The bar shows only while Count is more
// than Page. An arrow steps one unit, a press on the track beside the thumb
// one page, the thumb follows a drag; OnChange runs after each change the
// user makes, never for SetPosition or SetRange. The owner's press captures
// the mouse (csCaptureMouse), so moves and the release come back to it.

#include <cstdint>

#include "platform/rtl/Methods.h"
#include "platform/rtl/Types.h"

class TCanvas;
class TControl;

// The width of the bar, and the height of its arrow buttons.
inline constexpr std::int32_t ScrollBarWidth = 16;

// The new position after the user scrolled.
using TScrollChangeEvent = TMethod<void(std::int32_t Position)>;

class TSideScrollBar {
public:
  // The owner is invalidated when the bar's look changes.
  explicit TSideScrollBar(TControl* owner) noexcept : FOwner(owner) {}

  // The bar takes the right ScrollBarWidth pixels of area (the owner's
  // client area inside its border).
  void SetArea(const TRect& area);
  // Where the bar is in the owner's client area; empty while hidden.
  TRect BoundsRect() const;
  bool Visible() const noexcept { return FCount > FPage; }

  // Count units in all, Page of them in view; Position is clamped again.
  void SetRange(std::int32_t count, std::int32_t page);
  std::int32_t Count() const noexcept { return FCount; }
  std::int32_t Page() const noexcept { return FPage; }
  // The largest position: Count - Page, at least 0.
  std::int32_t MaxPosition() const noexcept;
  std::int32_t Position() const noexcept { return FPosition; }
  // Clamped to 0..MaxPosition; OnChange does not run.
  void SetPosition(std::int32_t value);

  // The owner's mouse, in its client coordinates. A press on the bar
  // gives true and the bar follows the moves until the release; a move or
  // release gives true while the bar tracks the mouse.
  bool MouseDown(TPoint at);
  bool MouseMove(TPoint at);
  bool MouseUp(TPoint at);
  // The wheel's delta (WHEEL_DELTA a notch): three units a notch, up for
  // a positive delta. True when the position changed.
  bool Wheel(std::int32_t delta);

  // Arrows, track and thumb; greyed arrows and no thumb while the owner
  // is disabled.
  void Paint(TCanvas* canvas) const;

  TScrollChangeEvent OnChange() const noexcept { return FOnChange; }
  void SetOnChange(TScrollChangeEvent value) noexcept { FOnChange = value; }

  // The parts of the bar, in the owner's client coordinates.
  TRect UpArrowRect() const;
  TRect DownArrowRect() const;
  // Empty when the track is too short for one.
  TRect ThumbRect() const;

private:
  enum class TPart { None, UpArrow, DownArrow, PageUp, PageDown, Thumb };
  TRect TrackRect() const;
  std::int32_t ArrowHeight() const;
  std::int32_t ThumbLength() const;
  // Moves by the user's action and runs OnChange when the position changed.
  bool UserScroll(std::int32_t position);
  void DragTo(std::int32_t y);
  void PaintTrack(TCanvas* canvas, const TRect& track) const;

  TControl* FOwner;
  TRect FArea{};
  std::int32_t FCount = 0;
  std::int32_t FPage = 0;
  std::int32_t FPosition = 0;
  TPart FPressed = TPart::None;
  // The pressed arrow is under the mouse (drawn pushed).
  bool FPressedOver = false;
  // Where in the thumb the drag holds it.
  std::int32_t FDragOffset = 0;
  TScrollChangeEvent FOnChange;
};
