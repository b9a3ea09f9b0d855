#pragma once
// The common controls: the track bar, painted by the framework in the
// window system's classic look (UserDraw.h).
//
// A track bar picks a whole number in Min..Max: the mouse pages by a click
// beside the thumb or drags the thumb, the arrows step by LineSize, Page Up
// and Page Down by PageSize, Home and End go to the ends. OnChange runs on
// every change of Position, by the user or by the program.
// Form files name these classes: ComCtrlsUnit registers them.

#include <cstdint>

#include "platform/rtl/Units.h"
#include "platform/vcl/Controls.h"

QK_ENUM(TTrackBarOrientation, trHorizontal, trVertical);
// The side of the channel the ticks are on (the thumb points to them);
// tmBoth: both sides, with a square thumb.
QK_ENUM(TTickMark, tmBottomRight, tmTopLeft, tmBoth);
// tsAuto: a tick every Frequency from Min, and at Max; tsManual: the end
// ticks only; tsNone: no ticks.
QK_ENUM(TTickStyle, tsNone, tsAuto, tsManual);

class TTrackBar : public TCustomControl {
  QK_CLASS(TTrackBar, TCustomControl)
  QK_PUBLISHED
public:
  explicit TTrackBar(TComponent* owner);

  // Position stays in Min..Max: a Min above Max takes Max along, and so
  // does a Max below Min.
  std::int32_t Min() const noexcept { return FMin; }
  void SetMin(std::int32_t value);
  std::int32_t Max() const noexcept { return FMax; }
  void SetMax(std::int32_t value);
  std::int32_t Position() const noexcept { return FPosition; }
  void SetPosition(std::int32_t value);
  // The step of the arrow keys (0: they do not move it).
  std::int32_t LineSize() const noexcept { return FLineSize; }
  void SetLineSize(std::int32_t value) noexcept { FLineSize = value; }
  // The step of Page Up, Page Down and a click beside the thumb.
  std::int32_t PageSize() const noexcept { return FPageSize; }
  void SetPageSize(std::int32_t value) noexcept { FPageSize = value; }
  // The distance between ticks with tsAuto (0 or less: the end ticks only).
  std::int32_t Frequency() const noexcept { return FFrequency; }
  void SetFrequency(std::int32_t value);
  TTrackBarOrientation Orientation() const noexcept { return FOrientation; }
  void SetOrientation(TTrackBarOrientation value);
  TTickMark TickMarks() const noexcept { return FTickMarks; }
  void SetTickMarks(TTickMark value);
  TTickStyle TickStyle() const noexcept { return FTickStyle; }
  void SetTickStyle(TTickStyle value);

  TNotifyEvent OnChange() const noexcept { return FOnChange; }
  void SetOnChange(TNotifyEvent value) noexcept { FOnChange = value; }

protected:
  ~TTrackBar() override = default;
  // Runs OnChange.
  virtual void Changed();
  void Paint() override;
  void Dispatch(TMessage& message) override;
  void MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;
  void KeyDown(WORD& key, TShiftState shift) override;
  void EnabledChanged() override;

private:
  // Places along the bar (x when horizontal, y when vertical) and across it.
  std::int32_t Along(std::int32_t x, std::int32_t y) const;
  std::int32_t Across(std::int32_t x, std::int32_t y) const;
  std::int32_t Length() const;
  // Where the value's thumb centre and tick are along the bar, and the value
  // nearest to a place.
  std::int32_t PlaceOf(std::int32_t value) const;
  std::int32_t ValueAt(std::int32_t along) const;
  // Where the thumb starts across the bar, and where the ticks of a side do.
  std::int32_t ThumbStart() const;
  bool OnThumb(std::int32_t along, std::int32_t across) const;
  void MoveBy(std::int32_t delta);
  void PaintChannel();
  void PaintThumb();
  void PaintTicks(std::int32_t start);
  void PaintTick(std::int32_t value, std::int32_t start);
  // Fills a rectangle given along and across the bar.
  void FillPart(std::int32_t along, std::int32_t across, std::int32_t alongSize, std::int32_t acrossSize,
                int sysColor);

  std::int32_t FMin = 0;
  std::int32_t FMax = 10;
  std::int32_t FPosition = 0;
  std::int32_t FLineSize = 1;
  std::int32_t FPageSize = 2;
  std::int32_t FFrequency = 1;
  TTrackBarOrientation FOrientation = trHorizontal;
  TTickMark FTickMarks = tmBottomRight;
  TTickStyle FTickStyle = tsAuto;
  // While the thumb is dragged: the distance of the press from its centre.
  bool FDragging = false;
  std::int32_t FDragOffset = 0;
  TNotifyEvent FOnChange;
};

// Registers the classes above for form files.
extern const TUnit ComCtrlsUnit;
