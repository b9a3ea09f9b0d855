#pragma once
// The window timer and the standard controls for decoration and pictures.
//
// A TTimer fires OnTimer every Interval milliseconds through the message
// loop (WM_TIMER to a hidden window of its own), so its handler runs on the
// main thread between other messages. It runs while Enabled, Interval is not
// 0 and OnTimer is assigned; changing any of them starts it anew.
//
// TBevel draws a lowered or raised box, frame or line; TShape a rectangle,
// square, rounded one, ellipse or circle with its own pen and brush; TImage
// shows a picture at its size, centred or stretched; TPanel is a container
// with an outer and an inner bevel, a border between them and a caption;
// TNotebook a stack of pages without tabs, one shown at a time.
// Form files make them by their class names once ExtCtrlsUnit has started.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Methods.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Lists.h"
#include "platform/win32/WinUser.h"

// Registers the classes of this header for form files.
extern const TUnit ExtCtrlsUnit;

class TTimer : public TComponent {
  QK_CLASS(TTimer, TComponent)
  QK_PUBLISHED
public:
  // EOutOfResources when the window system gives no window.
  explicit TTimer(TComponent* owner);

  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value);
  std::uint32_t Interval() const noexcept { return FInterval; }
  void SetInterval(std::uint32_t value);
  TNotifyEvent OnTimer() const noexcept { return FOnTimer; }
  void SetOnTimer(TNotifyEvent value);

protected:
  // Stops the timer and destroys its window.
  ~TTimer() override;
  // Fires OnTimer.
  virtual void Timer();

private:
  static LRESULT TimerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // EOutOfResources (Not enough timers available) when the window system refuses.
  void UpdateTimer();

  HWND FWindow = nullptr;
  bool FEnabled = true;
  std::uint32_t FInterval = 1000;
  TNotifyEvent FOnTimer;
};

// A bevel's colours: lowered is shadow on the top and left, highlight on
// the right and bottom; raised the other way round.
QK_ENUM(TBevelStyle, bsLowered, bsRaised);
// bsBox: one line all round; bsFrame: two, an engraved (or embossed)
// frame; the lines: two pixels along one edge; bsSpacer: nothing.
QK_ENUM(TBevelShape, bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer);

class TBevel : public TGraphicControl {
  QK_CLASS(TBevel, TGraphicControl)
  QK_PUBLISHED
public:
  // 50x50, a lowered box.
  explicit TBevel(TComponent* owner);

  TBevelShape Shape() const noexcept { return FShape; }
  void SetShape(TBevelShape value);
  TBevelStyle Style() const noexcept { return FStyle; }
  void SetStyle(TBevelStyle value);

protected:
  ~TBevel() override = default;
  void Paint() override;

private:
  TBevelShape FShape = bsBox;
  TBevelStyle FStyle = bsLowered;
};

QK_ENUM(TShapeType, stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle);

// A figure drawn with its pen inside its bounds: the squares and the circle
// take the largest square that fits, centred; rounded corners have a
// quarter of the shorter side as their diameter.
class TShape : public TGraphicControl {
  QK_CLASS(TShape, TGraphicControl)
  QK_PUBLISHED
public:
  // 65x65, a rectangle with a black pen and a white brush.
  explicit TShape(TComponent* owner);

  TShapeType Shape() const noexcept { return FShape; }
  void SetShape(TShapeType value);
  // The shape's own pen and brush; setting one copies it. A change repaints.
  TPen* Pen() const noexcept { return FPen.get(); }
  void SetPen(TPen* value) { FPen->Assign(value); }
  TBrush* Brush() const noexcept { return FBrush.get(); }
  void SetBrush(TBrush* value) { FBrush->Assign(value); }

protected:
  ~TShape() override = default;
  void Paint() override;

private:
  void StyleChanged(TObject*) { Invalidate(); }

  TShapeType FShape = stRectangle;
  TOwned<TPen> FPen = NewOwned<TPen>();
  TOwned<TBrush> FBrush = NewOwned<TBrush>();
};

// A picture in the control: from the top-left corner at its own size,
// centred (Center), or stretched over the whole control (Stretch, which
// wins over Center).
class TImage : public TGraphicControl {
  QK_CLASS(TImage, TGraphicControl)
  QK_PUBLISHED
public:
  // 105x105, empty.
  explicit TImage(TComponent* owner);

  // The control's own picture; setting one copies it. A change repaints.
  TPicture* Picture() const noexcept { return FPicture.get(); }
  void SetPicture(TPicture* value) { FPicture->Assign(value); }
  bool Center() const noexcept { return FCenter; }
  void SetCenter(bool value);
  bool Stretch() const noexcept { return FStretch; }
  void SetStretch(bool value);
  // Where the picture is drawn, in the control's coordinates.
  TRect DestRect();

protected:
  ~TImage() override = default;
  void Paint() override;

private:
  void PictureChanged(TObject*) { Invalidate(); }

  TOwned<TPicture> FPicture = NewOwned<TPicture>();
  bool FCenter = false;
  bool FStretch = false;
};

// A panel bevel: none, lowered, raised, or a space of the bevel's width
// (drawn as raised, as the classic panel does).
QK_ENUM(TPanelBevel, bvNone, bvLowered, bvRaised, bvSpace);

// A container painted from the outside in: a sunken edge of two pixels when
// BorderStyle is bsSingle (any style but bsNone), the outer bevel, a border
// of BorderWidth pixels in the panel's colour, the inner bevel, each bevel
// BevelWidth pixels; then the inside in Color with the caption centred
// vertically and placed by Alignment. Aligned children fill what is left
// inside all of it.
class TPanel : public TCustomControl {
  QK_CLASS(TPanel, TCustomControl)
  QK_PUBLISHED
public:
  // 185x41, raised outer bevel, clBtnFace, caption centred.
  explicit TPanel(TComponent* owner);

  TAlignment Alignment() const noexcept { return FAlignment; }
  void SetAlignment(TAlignment value);
  TPanelBevel BevelInner() const noexcept { return FBevelInner; }
  void SetBevelInner(TPanelBevel value);
  TPanelBevel BevelOuter() const noexcept { return FBevelOuter; }
  void SetBevelOuter(TPanelBevel value);
  std::int32_t BevelWidth() const noexcept { return FBevelWidth; }
  // At least 1.
  void SetBevelWidth(std::int32_t value);
  std::int32_t BorderWidth() const noexcept { return FBorderWidth; }
  // At least 0.
  void SetBorderWidth(std::int32_t value);
  TFormBorderStyle BorderStyle() const noexcept { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle value);
  // The client area less the edge, the bevels and the border.
  TRect InsideRect();

protected:
  ~TPanel() override = default;
  void Paint() override;
  void AlignControls(TRect& rect) override;
  // The caption is painted: a new one repaints.
  void TextChanged() override;

private:
  // Repaints, and places the aligned children in the new inside.
  void FrameChanged();
  void PaintCaption(TRect inside);

  TAlignment FAlignment = taCenter;
  TPanelBevel FBevelInner = bvNone;
  TPanelBevel FBevelOuter = bvRaised;
  std::int32_t FBevelWidth = 1;
  std::int32_t FBorderWidth = 0;
  TFormBorderStyle FBorderStyle = bsNone;
};

class TNotebook;

// A page of a notebook: owned by the notebook, unnamed in form files, told
// apart by its Caption. It fills the notebook and shows only while active.
class TPage : public TCustomControl {
  QK_CLASS(TPage, TCustomControl)
  QK_PUBLISHED
public:
  // Hidden, client-aligned, clBtnFace.
  explicit TPage(TComponent* owner);
  // A page read from a form file joins the notebook it is read into.
  void SetParentComponent(TComponent* value) override;

protected:
  ~TPage() override = default;
  void Paint() override;
};

// A stack of pages without tabs, only the active one shown (PageIndex, or
// ActivePage by its name). Pages lists the page names: adding a name adds
// a page (and shows it), deleting one frees its page. OnPageChanged runs
// on every change of the active page but those of reading a form file.
// When the focus is on the page that goes, it moves to the first control
// of the new page (or to the notebook when it has none).
class TNotebook : public TCustomControl {
  QK_CLASS(TNotebook, TCustomControl)
  QK_PUBLISHED
public:
  // 150x150 with one page, "Default".
  explicit TNotebook(TComponent* owner);

  TStrings* Pages() const noexcept { return FPageNames; }
  void SetPages(TStrings* value) { FPageNames->Assign(value); }
  // -1 without pages; an index out of range changes nothing.
  std::int32_t PageIndex() const noexcept { return FPageIndex; }
  void SetPageIndex(std::int32_t value);
  // The active page's name; empty without pages. Setting a name no page
  // has changes nothing.
  std::string ActivePage() const;
  void SetActivePage(std::string_view value);
  std::int32_t PageCount() const noexcept { return std::int32_t(FPageList.size()); }
  TPage* Page(std::int32_t index) const { return FPageList.at(std::size_t(index)); }

  TNotifyEvent OnPageChanged() const noexcept { return FOnPageChanged; }
  void SetOnPageChanged(TNotifyEvent value) noexcept { FOnPageChanged = value; }

  // Form files hold the pages as the notebook's children.
  void GetChildren(TGetChildProc proc, TComponent* root) override;
  TComponent* GetChildOwner() override { return this; }

protected:
  ~TNotebook() override;
  // A form file's pages replace the default one.
  void ReadState(TReader* reader) override;
  // Shows the page the form file made active.
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  // Every page fills the notebook, the hidden ones as well.
  void AlignControls(TRect& rect) override;
  void Paint() override;
  // Runs OnPageChanged.
  virtual void PageChanged();

private:
  class TPageNames;
  friend class TPage;
  void AddPage(TPage* page, std::int32_t index);
  void DeletePage(std::int32_t index);
  void ClearPages();

  std::vector<TPage*> FPageList;
  TStrings* FPageNames = nullptr;
  std::int32_t FPageIndex = -1;
  TNotifyEvent FOnPageChanged;
};

namespace qk_detail {
// Shows newPage in front and hides oldPage (either may be nil). When the
// focus was on oldPage it goes to newPage's first control that takes it,
// or to fallback.
void SwitchPage(TWinControl* oldPage, TWinControl* newPage, TWinControl* fallback);
}  // namespace qk_detail
