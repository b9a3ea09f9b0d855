// The side scroll bar of lists and trees, the list box and the combo box:
// defaults and form files, selection by the program (no events) and by the
// user (one event per change), scrolling, the combo's drop-down list, and
// what they paint.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/RTL.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ScrollBars.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"
#include "platform/win32/UserDraw.h"

namespace {

using Lines = std::vector<std::string>;

// A control that is nothing but a scroll bar over its whole client area.
class TBarHost : public TCustomControl {
  QK_CLASS(TBarHost, TCustomControl)
public:
  explicit TBarHost(TComponent* owner) : TCustomControl(owner), Bar(this) {
    Bar.SetOnChange(Method<&TBarHost::Scrolled>(this));
  }
  TSideScrollBar Bar;
  std::vector<std::int32_t> Changes;
  void Scrolled(std::int32_t position) { Changes.push_back(position); }

protected:
  ~TBarHost() override = default;
  void Paint() override {
    Canvas()->Brush()->SetColor(clWindow);
    Canvas()->FillRect(ClientRect());
    Bar.Paint(Canvas());
  }
  void MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override {
    Bar.MouseDown(Point(x, y));
    inherited::MouseDown(button, shift, x, y);
  }
  void MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) override {
    Bar.MouseMove(Point(x, y));
    inherited::MouseMove(shift, x, y);
  }
  void MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override {
    Bar.MouseUp(Point(x, y));
    inherited::MouseUp(button, shift, x, y);
  }
};

class ScrollBarTest : public HeadlessFormTest<> {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &StdCtrlsUnit});
    FForm = New<TForm>(Application, CreateNew);
    FForm->SetCaption("ScrollBar");
    FForm->SetBounds(100, 80, 300, 300);
    FHost = New<TBarHost>(FForm);
    FHost->SetBounds(10, 10, 40, 200);
    FHost->SetParent(FForm);
    FHost->Bar.SetArea(Rect(0, 0, 40, 200));
    FHost->Bar.SetRange(100, 10);
    FForm->Show();
    Application->ProcessMessages();
  }
  void TearDown() override {
    FreeAndNil(FForm);
    FUnits.reset();
  }
  void ClickAt(std::int32_t x, std::int32_t y) {
    Mouse(THostEvent::MouseDown, FHost, x, y);
    Mouse(THostEvent::MouseUp, FHost, x, y);
  }
  // The white pixels of a row across the inside of the bar (the thumb has none, the track's pattern half).
  int WhiteAcross(std::int32_t y) { return Count(FHost, Rect(27, y, 37, y + 1), Sys(COLOR_BTNHIGHLIGHT)); }

  std::optional<TUnitScope> FUnits;
  TBarHost* FHost = nullptr;
};

TEST_F(ScrollBarTest, TheBarSitsAtTheRightAndHidesWhenEverythingFits) {
  TSideScrollBar& bar = FHost->Bar;
  EXPECT_TRUE(bar.Visible());
  EXPECT_EQ(bar.BoundsRect(), Rect(24, 0, 40, 200));
  EXPECT_EQ(bar.UpArrowRect(), Rect(24, 0, 40, ScrollBarWidth));
  EXPECT_EQ(bar.DownArrowRect(), Rect(24, 200 - ScrollBarWidth, 40, 200));
  // A tenth of the track for a tenth in view.
  EXPECT_EQ(bar.ThumbRect(), Rect(24, 16, 40, 32));
  bar.SetPosition(1000);
  EXPECT_EQ(bar.Position(), 90);
  EXPECT_EQ(bar.ThumbRect(), Rect(24, 168, 40, 184));
  bar.SetPosition(-5);
  EXPECT_EQ(bar.Position(), 0);
  bar.SetPosition(50);
  bar.SetRange(20, 10);  // the position is clamped again
  EXPECT_EQ(bar.Position(), 10);
  bar.SetRange(10, 10);
  EXPECT_FALSE(bar.Visible());
  EXPECT_TRUE(IsRectEmpty(bar.BoundsRect()));
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_FALSE(bar.MouseDown(Point(30, 100)));
  EXPECT_EQ(FHost->Changes, std::vector<std::int32_t>{});
}

TEST_F(ScrollBarTest, ArrowsStepALineTheTrackAPageAndTheThumbFollowsADrag) {
  TSideScrollBar& bar = FHost->Bar;
  ClickAt(30, 5);  // the up arrow at the start: no change
  ClickAt(30, 195);
  ClickAt(30, 195);
  EXPECT_EQ(bar.Position(), 2);
  ClickAt(30, 5);
  EXPECT_EQ(bar.Position(), 1);
  ClickAt(30, 150);  // below the thumb
  EXPECT_EQ(bar.Position(), 11);
  ClickAt(30, 17);  // above it
  EXPECT_EQ(bar.Position(), 1);
  EXPECT_EQ(FHost->Changes, (std::vector<std::int32_t>{1, 2, 1, 11, 1}));

  FHost->Changes.clear();
  bar.SetPosition(0);
  Mouse(THostEvent::MouseDown, FHost, 30, 20);  // on the thumb, 4 pixels into it
  Mouse(THostEvent::MouseMove, FHost, 30, 20 + 76);
  EXPECT_EQ(bar.Position(), 45);  // half the track's room
  Mouse(THostEvent::MouseMove, FHost, 5, 500);  // beyond the end, off the bar
  EXPECT_EQ(bar.Position(), 90);
  Mouse(THostEvent::MouseUp, FHost, 5, 500);
  EXPECT_EQ(FHost->Changes, (std::vector<std::int32_t>{45, 90}));
  EXPECT_FALSE(bar.MouseMove(Point(30, 20)));  // the release ended the drag
  EXPECT_EQ(bar.Position(), 90);
  EXPECT_EQ(FHost->Changes.size(), 2u);
}

TEST_F(ScrollBarTest, TheWheelScrollsThreeLinesANotch) {
  TSideScrollBar& bar = FHost->Bar;
  EXPECT_TRUE(bar.Wheel(-2 * WHEEL_DELTA));
  EXPECT_EQ(bar.Position(), 6);
  EXPECT_TRUE(bar.Wheel(WHEEL_DELTA));
  EXPECT_EQ(bar.Position(), 3);
  EXPECT_FALSE(bar.Wheel(WHEEL_DELTA / 2));
  EXPECT_TRUE(bar.Wheel(10 * WHEEL_DELTA));
  EXPECT_FALSE(bar.Wheel(WHEEL_DELTA));  // already at the top
  EXPECT_EQ(FHost->Changes, (std::vector<std::int32_t>{6, 3, 0}));
}

TEST_F(ScrollBarTest, ArrowsTheRaisedThumbAndTheLightTrackArePainted) {
  // The arrows are raised buttons with a dark arrow in their middle.
  EXPECT_EQ(PixelAt(FHost, 24, 0), Sys(COLOR_3DLIGHT));
  EXPECT_EQ(PixelAt(FHost, 39, 15), Sys(COLOR_3DDKSHADOW));
  EXPECT_GT(Count(FHost, Rect(27, 3, 37, 13), Sys(COLOR_BTNTEXT)), 4);
  EXPECT_GT(Count(FHost, Rect(27, 187, 37, 197), Sys(COLOR_BTNTEXT)), 4);
  // The thumb at the top, the pattern below it.
  EXPECT_EQ(WhiteAcross(24), 0);
  EXPECT_EQ(PixelAt(FHost, 25, 17), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(WhiteAcross(100), 5);
  EXPECT_NE(PixelAt(FHost, 30, 100), PixelAt(FHost, 31, 100));
  EXPECT_NE(PixelAt(FHost, 30, 100), PixelAt(FHost, 30, 101));
  FHost->Bar.SetPosition(45);
  EXPECT_EQ(WhiteAcross(24), 5);
  EXPECT_EQ(WhiteAcross(100), 0);
  // Disabled: the arrows greyed, no thumb.
  FHost->SetEnabled(false);
  FHost->Invalidate();
  EXPECT_EQ(Count(FHost, Rect(27, 3, 37, 13), Sys(COLOR_BTNTEXT)), 0);
  EXPECT_GT(Count(FHost, Rect(27, 3, 37, 13), Sys(COLOR_BTNSHADOW)), 4);
  EXPECT_EQ(WhiteAcross(100), 5);
  // Everything fits: the control's own painting is all there is.
  FHost->Bar.SetRange(5, 10);
  EXPECT_EQ(Count(FHost, Rect(24, 0, 40, 200), Sys(COLOR_WINDOW)), 16 * 200);
}

}  // namespace
