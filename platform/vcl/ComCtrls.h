#pragma once
// The common controls: the track bar, painted by the framework in the
// window system's classic look (UserDraw.h).
//
// A track bar picks a whole number in Min..Max: the mouse pages by a click
// beside the thumb or drags the thumb, the arrows step by LineSize, Page Up
// and Page Down by PageSize, Home and End go to the ends. OnChange runs on
// every change of Position, by the user or by the program.
//
// A page control shows its tab sheets one at a time below a row of tabs,
// one per sheet, labelled with the sheets' captions. The user switches
// pages by clicking a tab, by Ctrl+Tab and Ctrl+Shift+Tab while the focus
// is in the control, and by the arrows while its tabs have the focus;
// OnChanging may refuse such a switch and OnChange follows it. Setting
// ActivePage runs neither.
// Form files name these classes: ComCtrlsUnit registers them.

#include <cstdint>
#include <vector>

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

class TPageControl;

// A page of a page control: named in form files and owned by the form, its
// Caption the text of its tab. It fills the control's page area and shows
// only while active.
class TTabSheet : public TCustomControl {
  QK_CLASS(TTabSheet, TCustomControl)
  QK_PUBLISHED
public:
  // Hidden, client-aligned, clBtnFace.
  explicit TTabSheet(TComponent* owner);

  TPageControl* PageControl() const noexcept { return FPageControl; }
  // Leaves the old control's pages and joins the end of the new one's.
  void SetPageControl(TPageControl* value);
  // The place among the control's pages; -1 without a control.
  std::int32_t PageIndex() const;
  // A sheet read from a form file joins the page control it is read into.
  void SetParentComponent(TComponent* value) override;

protected:
  ~TTabSheet() override = default;
  void Destroy() override;
  void Paint() override;
  // The tab shows the caption.
  void TextChanged() override;

private:
  friend class TPageControl;
  TPageControl* FPageControl = nullptr;
};

// Whether the user may leave the active page (true unless refused).
using TTabChangingEvent = TMethod<void(TObject* Sender, bool& AllowChange)>;

class TPageControl : public TCustomControl {
  QK_CLASS(TPageControl, TCustomControl)
  QK_PUBLISHED
public:
  // 289x193, a tab stop. The first sheet that joins becomes active.
  explicit TPageControl(TComponent* owner);

  std::int32_t PageCount() const noexcept { return std::int32_t(FPages.size()); }
  TTabSheet* Pages(std::int32_t index) const { return FPages.at(std::size_t(index)); }
  // Nil without pages; another control's sheet is ignored.
  TTabSheet* ActivePage() const noexcept { return FActivePage; }
  void SetActivePage(TTabSheet* value);
  std::int32_t ActivePageIndex() const;
  void SetActivePageIndex(std::int32_t value);
  // The selected tab: the active page's index, -1 without one.
  std::int32_t TabIndex() const { return ActivePageIndex(); }
  void SetTabIndex(std::int32_t value) { SetActivePageIndex(value); }
  // The page next to current in the tab order, wrapping round (nil without pages).
  TTabSheet* FindNextPage(TTabSheet* current, bool goForward) const;
  // Where the pages are: inside the frame below the tabs.
  TRect DisplayRect();
  // A tab's rectangle in the client area, as unselected; the tab at a point (-1: none).
  TRect TabRect(std::int32_t index);
  std::int32_t IndexOfTabAt(std::int32_t x, std::int32_t y);

  TNotifyEvent OnChange() const noexcept { return FOnChange; }
  void SetOnChange(TNotifyEvent value) noexcept { FOnChange = value; }
  TTabChangingEvent OnChanging() const noexcept { return FOnChanging; }
  void SetOnChanging(TTabChangingEvent value) noexcept { FOnChanging = value; }

  // Form files hold the sheets as the control's children, in page order.
  void GetChildren(TGetChildProc proc, TComponent* root) override;

protected:
  ~TPageControl() override = default;
  // The user's switch: asks OnChanging, then switches and runs OnChange.
  void SelectPage(TTabSheet* page);
  virtual bool CanChange();
  virtual void Change();
  // The sheets fill DisplayRect, the hidden ones as well.
  void AlignControls(TRect& rect) override;
  void Paint() override;
  void Dispatch(TMessage& message) override;
  void MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;
  void KeyDown(WORD& key, TShiftState shift) override;

private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  // The height of a tab, from the font.
  std::int32_t TabHeight();
  std::int32_t TabWidth(TCanvas* canvas, std::int32_t index);
  void PaintTab(std::int32_t index);
  // Ctrl+Tab and Ctrl+Shift+Tab while the focus is inside.
  bool PageKey(WORD key);

  std::vector<TTabSheet*> FPages;
  TTabSheet* FActivePage = nullptr;
  TNotifyEvent FOnChange;
  TTabChangingEvent FOnChanging;
};

// Registers the classes above for form files.
extern const TUnit ComCtrlsUnit;
