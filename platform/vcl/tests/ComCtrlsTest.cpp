// The track bar and the page control: defaults and form files, clamping,
// change events, keys and the mouse through the headless host, and what
// they paint.

#include "platform/vcl/ComCtrls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/RTL.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"
#include "platform/win32/UserDraw.h"
#include "platform/win32/WindowSurface.h"

namespace {

using Values = std::vector<std::int32_t>;

// Records Position at every OnChange.
class TChangeLog : public TObject {
  QK_CLASS(TChangeLog, TObject)
public:
  Values Positions;
  // The cast is unchecked, so this handler may be joined only to a TTrackBar. It reads Position
  // during the event, which shows that the new value is already in place when OnChange runs.
  void Change(TObject* sender) { Positions.push_back(static_cast<TTrackBar*>(sender)->Position()); }

protected:
  ~TChangeLog() override = default;
};

// A form as programs write them, with a handler named by its form file.
class TBarForm : public TForm {
  QK_CLASS(TBarForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;
  std::vector<std::string> Changes;
  // Logs the sender's name instead of a value, so a test can tell which component's event was
  // joined to the form.
  void BarChange(TObject* sender) { Changes.push_back(static_cast<TComponent*>(sender)->Name()); }

protected:
  ~TBarForm() override = default;
};

// The table ties the method to the name used in form files: writing turns the handler into
// "OnChange = BarChange", and reading finds the method of the new form by that name. No fields are
// published, so the tests look up the bars with FindComponent.
const TPublished& TBarForm::Published() noexcept {
  static constexpr TMethodInfo methods[] = {PublishedMethod<&TBarForm::BarChange>("BarChange")};
  static constexpr TPublished published{{}, methods, {}};
  return published;
}

// Fixture for the track bar tests. MakeBar gives a bar whose changes go to FLog; tests that need
// keys, the mouse or pixels call ShowForm as well.
class ComCtrlsTest : public HeadlessFormTest<TBarForm> {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    // An optional lets the scope start here, after the host and the clock are chosen and before
    // the form is made, and end in TearDown.
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &ComCtrlsUnit});
    FForm = New<TBarForm>(Application, CreateNew);
    FForm->SetName("Form");
    FForm->SetCaption("ComCtrls");
    FForm->SetBounds(100, 80, 400, 300);
  }
  void TearDown() override { FUnits.reset(); }

  TTrackBar* MakeBar(std::string_view name, std::int32_t left = 10, std::int32_t top = 10) {
    TTrackBar* bar = New<TTrackBar>(FForm);
    bar->SetName(name);
    bar->SetLeft(left);
    bar->SetTop(top);
    bar->SetParent(FForm);
    // Joined last, so nothing done while building the bar reaches the log.
    bar->SetOnChange(Method<&TChangeLog::Change>(FLog.get()));
    return bar;
  }
  void ShowForm() {
    // Show is followed by a run of the pending messages, so that the window is ready before a test
    // sends input or reads pixels.
    FForm->Show();
    Application->ProcessMessages();
  }

  std::optional<TUnitScope> FUnits;
  TOwned<TChangeLog> FLog = NewOwned<TChangeLog>();
};

// In the default 150-wide bar, the thumb's centre at Min, at the middle of
// 0..10 and at Max; the thumb and the ticks across it.
constexpr std::int32_t kMinPlace = 8;
// The thumb's centre travels 141 - 8 = 133 pixels, so 5 of 0..10 lies at 8 + 66.5, which rounds to
// 75.
constexpr std::int32_t kMiddlePlace = 75;
constexpr std::int32_t kMaxPlace = 141;
constexpr std::int32_t kThumbTop = 8;
// The thumb's tip is at row 8 + 19 = 27, so with the ticks below, the thumb never covers a tick in
// this row.
constexpr std::int32_t kTickRow = 31;

// -- defaults and form files

TEST_F(ComCtrlsTest, DefaultsAreThoseOfTheCommonControl) {
  TTrackBar* bar = New<TTrackBar>(FForm);
  EXPECT_EQ(bar->BoundsRect(), Bounds(0, 0, 150, 45));
  struct TCase {
    const char* Name;
    std::int32_t Value;
    std::int32_t Expected;
  };
  const TCase cases[] = {
      {"Min", bar->Min(), 0},
      {"Max", bar->Max(), 10},
      {"Position", bar->Position(), 0},
      {"PageSize", bar->PageSize(), 2},
      {"LineSize", bar->LineSize(), 1},
      {"Frequency", bar->Frequency(), 1},
  };
  for (const TCase& row : cases) EXPECT_EQ(row.Value, row.Expected) << row.Name;
  EXPECT_EQ(bar->TickStyle(), tsAuto);
  EXPECT_EQ(bar->TickMarks(), tmBottomRight);
  EXPECT_EQ(bar->Orientation(), trHorizontal);
  EXPECT_TRUE(bar->TabStop());
  EXPECT_TRUE(bar->Enabled());
  EXPECT_EQ(bar->Color(), clBtnFace);
  // Perform hands the message straight to the control, so the bar needs no parent here. The answer
  // DLGC_WANTARROWS keeps the arrow keys with the bar instead of moving the focus.
  EXPECT_EQ(bar->Perform(WM_GETDLGCODE), DLGC_WANTARROWS);
}

TEST_F(ComCtrlsTest, PublishedPropertiesGoThroughTextFormFiles) {
  TTrackBar* pan = MakeBar("PanTrackBar");
  pan->SetMin(-40);
  pan->SetMax(40);
  pan->SetPosition(-20);
  pan->SetEnabled(false);
  pan->SetTickStyle(tsManual);
  // Zero is not the default here (that is 1), so it has to be written out like any other changed
  // value.
  pan->SetLineSize(0);
  // Replaces the log's handler from MakeBar, because a form file refers to a handler by the name
  // of a published method of the form.
  pan->SetOnChange(Method<&TBarForm::BarChange>(FForm));
  // A Min above the default Max: read back in the file's order, the range still holds.
  TTrackBar* frequency = MakeBar("FrequencyTrackBar", 10, 60);
  frequency->SetMax(44100);
  frequency->SetMin(4410);
  frequency->SetPageSize(1100);
  frequency->SetFrequency(4410);
  frequency->SetTickMarks(tmBoth);
  frequency->SetOrientation(trVertical);
  frequency->SetTabStop(false);
  MakeBar("Plain", 10, 120);

  const std::string written = FormFileText(FForm);
  for (const char* line :
       {"object PanTrackBar: TTrackBar", "Min = -40", "Max = 40", "Position = -20", "Enabled = False",
        "TickStyle = tsManual", "LineSize = 0", "OnChange = BarChange", "Max = 44100", "Min = 4410",
        "PageSize = 1100", "Frequency = 4410", "TickMarks = tmBoth", "Orientation = trVertical",
        "TabStop = False"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
  }
  // Defaults stay out.
  const std::string plain = written.substr(written.find("object Plain"));
  // Plain was made last, so the text from its heading to the end holds no other bar's properties.
  // Were the heading missing, substr would throw and the test would fail.
  for (const char* line : {"Min", "Max", "Position", "PageSize", "LineSize", "Frequency", "TickStyle", "TickMarks",
                           "Orientation", "TabStop", "Enabled"}) {
    EXPECT_EQ(plain.find(line), std::string::npos) << line << " in\n" << plain;
  }

  // The form takes its bars with it, so pan and frequency dangle from here on and the checks below
  // use newly found pointers.
  FreeAndNil(FForm);
  FForm = New<TBarForm>(Application, CreateNew);
  ReadFormFile(written, FForm);
  auto* pan2 = dynamic_cast<TTrackBar*>(FForm->FindComponent("PanTrackBar"));
  auto* frequency2 = dynamic_cast<TTrackBar*>(FForm->FindComponent("FrequencyTrackBar"));
  // The cast gives null both for a missing name and for a component of another type; the test must
  // stop here before either pointer is used.
  ASSERT_TRUE(pan2 && frequency2);
  EXPECT_EQ(pan2->Parent(), FForm);
  // The extra parentheses keep the commas inside the braces from being taken as separators of the
  // macro's arguments.
  EXPECT_EQ((Values{pan2->Min(), pan2->Max(), pan2->Position(), pan2->LineSize()}), (Values{-40, 40, -20, 0}));
  EXPECT_FALSE(pan2->Enabled());
  EXPECT_EQ(pan2->TickStyle(), tsManual);
  // The third value, Position, was never set by the test: raising Min to 4410 carried it up from
  // 0.
  EXPECT_EQ((Values{frequency2->Min(), frequency2->Max(), frequency2->Position(), frequency2->PageSize(),
                    frequency2->Frequency()}),
            (Values{4410, 44100, 4410, 1100, 4410}));
  EXPECT_EQ(frequency2->TickMarks(), tmBoth);
  EXPECT_EQ(frequency2->Orientation(), trVertical);
  EXPECT_FALSE(frequency2->TabStop());
  // The handler comes after the values in the file: reading runs none.
  EXPECT_EQ(FForm->Changes, std::vector<std::string>{});
  // An empty log could also mean that the handler was lost. Moving from -20 to 0 shows it was
  // joined to the new form.
  pan2->SetPosition(0);
  EXPECT_EQ(FForm->Changes, std::vector<std::string>{"PanTrackBar"});
}

// -- values

TEST_F(ComCtrlsTest, PositionStaysInTheRangeWhateverTheOrderOfSetting) {
  // Names the setter to call, so that a case can spell out its own order of calls, including the
  // same setter twice.
  enum TStep { Min, Max, Position };
  struct TCase {
    const char* Name;
    std::vector<std::pair<TStep, std::int32_t>> Steps;
    Values Expected;  // Min, Max, Position
  };
  // Each case starts from a new bar with 0..10 at 0. For {Min, 20}, Max is carried from 10 to 20
  // and the position from 0 to 20. For "position before the range", 8 is valid at first and still
  // valid after Min becomes -40, then Max 0 cuts it to 0. In the last case the distance between
  // the ends is 4294967295, more than a signed 32-bit value can hold.
  const TCase cases[] = {
      {"pan below the range", {{Min, -40}, {Max, 40}, {Position, -100}}, {-40, 40, -40}},
      {"volume above the range", {{Min, -40}, {Max, 0}, {Position, 10}}, {-40, 0, 0}},
      {"position before the range", {{Position, 8}, {Min, -40}, {Max, 0}}, {-40, 0, 0}},
      {"min above max takes max along", {{Min, 4410}, {Max, 44100}, {Position, 4410}}, {4410, 44100, 4410}},
      {"min above max moves the position", {{Min, 20}}, {20, 20, 20}},
      {"max below min takes min along", {{Max, -5}}, {-5, -5, -5}},
      {"max shrinking", {{Max, 1000}, {Position, 900}, {Max, 100}}, {0, 100, 100}},
      {"position then max", {{Position, 0}, {Max, 2000000000}, {Position, 1999999999}}, {0, 2000000000, 1999999999}},
      {"whole 32-bit range", {{Min, INT32_MIN}, {Max, INT32_MAX}, {Position, INT32_MAX}},
       {INT32_MIN, INT32_MAX, INT32_MAX}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    TTrackBar* bar = New<TTrackBar>(FForm);
    for (const auto& step : row.Steps) {
      switch (step.first) {
        case Min: bar->SetMin(step.second); break;
        case Max: bar->SetMax(step.second); break;
        case Position: bar->SetPosition(step.second); break;
      }
    }
    EXPECT_EQ((Values{bar->Min(), bar->Max(), bar->Position()}), row.Expected);
    Free(bar);
  }
}

TEST_F(ComCtrlsTest, OnChangeRunsOnEveryChangeOfPositionAndOnlyThen) {
  TTrackBar* bar = MakeBar("Bar");
  bar->SetMax(100);
  bar->SetPosition(50);  // the program
  bar->SetPosition(50);  // no change
  bar->SetPosition(500);  // clamped to 100
  bar->SetPosition(101);  // clamped to 100 again: no change
  bar->SetMax(60);        // shrinking moves it
  bar->SetMax(80);        // growing leaves it
  bar->SetMin(-10);       // so does a lower Min
  // The starting position 0 is not logged. Of the seven calls after SetMax(100), three change the
  // position: to 50, to 100 by clamping 500, and to 60 by the smaller Max.
  EXPECT_EQ(FLog->Positions, (Values{50, 100, 60}));

  // The user: keys and the mouse.
  FLog->Positions.clear();
  ShowForm();
  bar->SetFocus();
  // The range is now -10..80 with the position at 60, so End logs 80 once and Home logs -10 once;
  // the repeated End and the Left key leave no entry.
  Press(VK_END);
  Press(VK_END);  // already there
  Press(VK_HOME);
  Press(VK_LEFT);  // already at Min
  // The thumb stands at the left end for -10, so x 140 is to its right and the press pages by the
  // default PageSize of 2: -10 + 2 = -8.
  Mouse(THostEvent::MouseDown, bar, 140, 20);
  Mouse(THostEvent::MouseUp, bar, 140, 20);
  EXPECT_EQ(FLog->Positions, (Values{80, -10, -8}));
}

// -- keys

TEST_F(ComCtrlsTest, KeysStepByLineSizeAndPageSizeAndGoToTheEnds) {
  TTrackBar* bar = MakeBar("Bar");
  // A second tab stop gives the focus somewhere to go, should an arrow key be treated as
  // navigation.
  TTrackBar* other = MakeBar("Other", 10, 100);
  // A range with room on both sides of 0 lets a step in either direction show unclamped; even a
  // page of 15 stays short of the ends.
  bar->SetMin(-40);
  bar->SetMax(40);
  bar->SetPageSize(15);
  ShowForm();
  bar->SetFocus();
  struct TCase {
    std::int32_t LineSize;
    std::uint32_t Key;
    std::int32_t Expected;
  };
  // Right, Down and Page Down add; Left, Up and Page Up subtract. A LineSize of 0 stops the arrows
  // but not paging: Page Up then still goes from 0 to -15.
  const TCase cases[] = {
      {1, VK_RIGHT, 1},  {1, VK_DOWN, 1},   {1, VK_LEFT, -1}, {1, VK_UP, -1},
      {0, VK_RIGHT, 0},  {0, VK_LEFT, 0},   {0, VK_UP, 0},    {0, VK_DOWN, 0},
      {5, VK_RIGHT, 5},  {1, VK_NEXT, 15},  {0, VK_PRIOR, -15}, {1, VK_HOME, -40},
      {1, VK_END, 40},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(testing::Message() << "line " << row.LineSize << " key " << row.Key);
    // Back to 0 for each row, so that Expected is the effect of a single key.
    bar->SetPosition(0);
    bar->SetLineSize(row.LineSize);
    Press(row.Key);
    EXPECT_EQ(bar->Position(), row.Expected);
    // The arrows stay the bar's: the focus does not move on.
    EXPECT_EQ(FindControl(GetFocus()), bar);
  }
  // Steps stop at the ends.
  bar->SetLineSize(1);
  // 35 + 15 would be 50 and is held at 40; further down, -39 - 15 would be -54 and is held at -40.
  bar->SetPosition(35);
  Press(VK_NEXT);
  EXPECT_EQ(bar->Position(), 40);
  Press(VK_RIGHT);
  EXPECT_EQ(bar->Position(), 40);
  bar->SetPosition(-39);
  Press(VK_PRIOR);
  EXPECT_EQ(bar->Position(), -40);
  // Keys reach only the focused bar, so the second one never moved.
  EXPECT_EQ(other->Position(), 0);
}

// -- mouse

TEST_F(ComCtrlsTest, AClickBesideTheThumbPagesTowardsItAndDraggingTheThumbFollowsTheMouse) {
  TTrackBar* bar = MakeBar("Bar");
  TTrackBar* other = MakeBar("Other", 10, 100);
  bar->SetMax(100);
  bar->SetPageSize(25);
  bar->SetPosition(50);
  ShowForm();
  // The focus starts on the other bar, otherwise the check after the first click could not tell
  // that the press moved it.
  other->SetFocus();

  // Right of the thumb, then left of it; a press focuses the bar.
  Mouse(THostEvent::MouseDown, bar, 140, 15);
  Mouse(THostEvent::MouseUp, bar, 140, 15);
  // At 50 the thumb is centred near 75, so x 140 is right of it and one page of 25 is added.
  EXPECT_EQ(bar->Position(), 75);
  EXPECT_EQ(FindControl(GetFocus()), bar);
  Mouse(THostEvent::MouseDown, bar, 10, 15);
  Mouse(THostEvent::MouseUp, bar, 10, 15);
  Mouse(THostEvent::MouseDown, bar, 10, 15);
  Mouse(THostEvent::MouseUp, bar, 10, 15);
  Mouse(THostEvent::MouseDown, bar, 10, 15);
  Mouse(THostEvent::MouseUp, bar, 10, 15);
  // Three presses at x 10 page down from 75 to 50, 25 and 0; for each of them the thumb was still
  // to the right of the mouse.
  EXPECT_EQ(bar->Position(), 0);
  // At 0 the thumb is centred at 8 and reaches 5 pixels to each side, so x 10 now lies on the
  // thumb itself.
  Mouse(THostEvent::MouseDown, bar, 10, 15);  // at Min already
  Mouse(THostEvent::MouseUp, bar, 10, 15);
  EXPECT_EQ(bar->Position(), 0);

  // Dragging the thumb (centred at 8 for 0) to the middle, then past the end
  // and outside the control: the capture keeps it following.
  FLog->Positions.clear();
  // The press is 2 pixels right of the thumb's centre, and the drag keeps that distance. Moving to
  // x 77 puts the centre at 75, which is 50 of 0..100; taking the mouse itself as the centre would
  // give about 52.
  Mouse(THostEvent::MouseDown, bar, kMinPlace + 2, 15);
  EXPECT_EQ(bar->Position(), 0);  // a press on the thumb does not page
  Mouse(THostEvent::MouseMove, bar, kMiddlePlace + 2, 15);
  EXPECT_EQ(bar->Position(), 50);
  // Places beyond the travel are clamped: x 300 gives Max, and x -50 below gives Min. The y of 60
  // is outside the 45-pixel height and has no effect on a horizontal bar.
  Mouse(THostEvent::MouseMove, bar, 300, 60);
  EXPECT_EQ(bar->Position(), 100);
  Mouse(THostEvent::MouseMove, bar, -50, 15);
  EXPECT_EQ(bar->Position(), 0);
  Mouse(THostEvent::MouseMove, bar, kMaxPlace + 2, 15);
  Mouse(THostEvent::MouseUp, bar, kMaxPlace + 2, 15);
  // One entry for each of the four moves. Neither the press nor the release adds one, since
  // neither changes the position.
  EXPECT_EQ(FLog->Positions, (Values{50, 100, 0, 100}));
  // Released, moving does nothing.
  Mouse(THostEvent::MouseMove, bar, kMiddlePlace, 15);
  EXPECT_EQ(bar->Position(), 100);
}

// -- painting

TEST_F(ComCtrlsTest, TheRaisedThumbSitsAtItsPositionAndPointsToTheTicks) {
  TTrackBar* bar = MakeBar("Bar");
  ShowForm();
  // A row of the square part above the channel.
  const std::int32_t body = kThumbTop + 2;
  for (auto [position, place] : {std::pair{0, kMinPlace}, std::pair{5, kMiddlePlace}, std::pair{10, kMaxPlace}}) {
    SCOPED_TRACE(position);
    bar->SetPosition(position);
    // The thumb is 11 pixels wide, from 5 left of its centre to 5 right of it: a light left edge,
    // then face, then shadow and dark shadow at +4 and +5. At +6 the bar's face begins again.
    EXPECT_EQ(PixelAt(bar, place - 5, body), Sys(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(PixelAt(bar, place, kThumbTop), Sys(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(PixelAt(bar, place, body), Sys(COLOR_BTNFACE));
    EXPECT_EQ(PixelAt(bar, place + 4, body), Sys(COLOR_BTNSHADOW));
    EXPECT_EQ(PixelAt(bar, place + 5, body), Sys(COLOR_3DDKSHADOW));
    EXPECT_EQ(PixelAt(bar, place + 6, body), Sys(COLOR_BTNFACE));
    // The point, downwards: its tip below the square part's corners.
    EXPECT_EQ(PixelAt(bar, place, kThumbTop + 19), Sys(COLOR_3DDKSHADOW));
    EXPECT_EQ(PixelAt(bar, place - 5, kThumbTop + 19), Sys(COLOR_BTNFACE));
    // The point narrows from 2 pixels off the centre at row 25 to the centre itself at row 27. At
    // -2 the light edge is therefore on row 25, while row 26 is already outside the thumb.
    EXPECT_EQ(PixelAt(bar, place - 2, kThumbTop + 17), Sys(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(PixelAt(bar, place - 2, kThumbTop + 18), Sys(COLOR_BTNFACE));
    EXPECT_EQ(PixelAt(bar, place + 2, kThumbTop + 17), Sys(COLOR_3DDKSHADOW));
  }
  // The sunken channel, white inside, where the thumb is not.
  EXPECT_EQ(PixelAt(bar, 40, 12), Sys(COLOR_BTNSHADOW));
  // The loop left the thumb at 141, so x 40 shows the bare channel: two dark rows at 12 and 13,
  // the inside from 14, and the light lower edge at 17.
  EXPECT_EQ(PixelAt(bar, 40, 13), Sys(COLOR_3DDKSHADOW));
  EXPECT_EQ(PixelAt(bar, 40, 14), Sys(COLOR_WINDOW));
  EXPECT_EQ(PixelAt(bar, 40, 17), Sys(COLOR_BTNHIGHLIGHT));

  // Ticks on top: the thumb points up.
  bar->SetTickMarks(tmTopLeft);
  // With its ticks above, the thumb starts 6 rows lower, at row 14. The tip is now in the first
  // row, and the square part reaches down to row 14 + 19 = 33.
  const std::int32_t top = kThumbTop + 6;
  EXPECT_EQ(PixelAt(bar, kMaxPlace, top), Sys(COLOR_3DDKSHADOW));
  EXPECT_EQ(PixelAt(bar, kMaxPlace - 5, top), Sys(COLOR_BTNFACE));
  EXPECT_EQ(PixelAt(bar, kMaxPlace - 5, top + 10), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(PixelAt(bar, kMaxPlace - 5, top + 19), Sys(COLOR_BTNHIGHLIGHT));
  // On both sides: square.
  bar->SetTickMarks(tmBoth);
  // The top left and bottom right corners are both drawn, which neither pointed shape could do.
  EXPECT_EQ(PixelAt(bar, kMaxPlace - 5, kThumbTop), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(PixelAt(bar, kMaxPlace + 5, kThumbTop + 19), Sys(COLOR_3DDKSHADOW));
}

TEST_F(ComCtrlsTest, TicksFollowTheTickStyle) {
  TTrackBar* bar = MakeBar("Bar");
  bar->SetMin(-40);
  bar->SetMax(40);
  ShowForm();
  // The strip is one row high and a tick is one pixel wide, so the number of tick-coloured pixels
  // is the number of ticks.
  const TRect row = Rect(0, kTickRow, 150, kTickRow + 1);
  const std::uint32_t tick = Sys(COLOR_BTNTEXT);
  struct TCase {
    TTickStyle Style;
    std::int32_t Frequency;
    int Ticks;
  };
  // The range -40..40 spans 80 steps. Every 1 gives 81 ticks and every 10 gives 9. Every 30 gives
  // -40, -10 and 20, and Max is added, so 4. Frequency 0 leaves the two ends. With 133 pixels for
  // 80 steps, no two ticks share a column.
  const TCase cases[] = {
      {tsAuto, 1, 81}, {tsAuto, 10, 9}, {tsAuto, 30, 4}, {tsAuto, 0, 2}, {tsManual, 1, 2}, {tsNone, 1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << EnumInfo<TTickStyle>().NameOf(c.Style) << " every " << c.Frequency);
    bar->SetTickStyle(c.Style);
    bar->SetFrequency(c.Frequency);
    EXPECT_EQ(Count(bar, row, tick), c.Ticks);
  }
  // The manual ticks are the ends, under the thumb's centre there.
  bar->SetTickStyle(tsManual);
  EXPECT_EQ(PixelAt(bar, kMinPlace, kTickRow), tick);
  EXPECT_EQ(PixelAt(bar, kMaxPlace, kTickRow), tick);
  // On top, none below (beside the thumb, which moved down).
  const TRect below = Rect(85, kTickRow - 1, 150, kTickRow + 3);
  // Only the tick at Max falls in this area, one pixel wide over 4 rows. The thumb is centred at
  // 75 and ends at 80, so an area starting at x 85 stays clear of it in both layouts.
  EXPECT_EQ(Count(bar, below, tick), 4);
  bar->SetTickMarks(tmTopLeft);
  EXPECT_EQ(Count(bar, below, tick), 0);
  // Row 10 now holds the two end ticks; the thumb starts at row 14 and cannot hide them.
  EXPECT_EQ(Count(bar, Rect(0, 10, 150, 11), tick), 2);
}

TEST_F(ComCtrlsTest, DisabledTheThumbIsDitheredAndFocusedTheBarIsFramed) {
  TTrackBar* bar = MakeBar("Bar");
  TTrackBar* other = MakeBar("Other", 10, 100);
  ShowForm();
  other->SetFocus();
  // The inside of the thumb without its edges, 6 by 10 pixels. Enabled, it holds no highlight
  // colour; disabled, highlight and face must each cover more than 20 of the 60, which leaves the
  // exact pattern open.
  const TRect face = Rect(kMiddlePlace - 3, kThumbTop + 2, kMiddlePlace + 3, kThumbTop + 12);
  bar->SetPosition(5);
  EXPECT_EQ(Count(bar, face, Sys(COLOR_BTNHIGHLIGHT)), 0);
  bar->SetEnabled(false);
  EXPECT_GT(Count(bar, face, Sys(COLOR_BTNHIGHLIGHT)), 20);
  EXPECT_GT(Count(bar, face, Sys(COLOR_BTNFACE)), 20);
  // The bar has to be enabled again, as it must take the focus further down.
  bar->SetEnabled(true);

  const TRect edge = Rect(0, 0, 150, 1);
  EXPECT_EQ(Count(bar, edge, Sys(COLOR_BTNFACE)), 150);
  bar->SetFocus();
  // The frame need not be solid: more than 50 changed pixels out of the 150 are enough. Giving the
  // focus back must then restore the whole row.
  EXPECT_GT(150 - Count(bar, edge, Sys(COLOR_BTNFACE)), 50);
  other->SetFocus();
  EXPECT_EQ(Count(bar, edge, Sys(COLOR_BTNFACE)), 150);
}

}  // namespace

// -- page controls

namespace {

// Two sheets with edits, the second active, and a button outside.
constexpr const char* kSheetsText = R"(object Form: TForm
  Left = 100
  Top = 80
  Width = 400
  Height = 300
  Caption = 'Sheets'
  object PageControl: TPageControl
    Left = 8
    Top = 8
    Width = 300
    Height = 200
    ActivePage = KeyTabSheet
    TabOrder = 0
    object JoyTabSheet: TTabSheet
      Caption = 'Joystick'
      object IDEdit: TEdit
        Left = 8
        Top = 8
        Width = 80
        Height = 21
        TabOrder = 0
      end
      object RangeEdit: TEdit
        Left = 8
        Top = 40
        Width = 80
        Height = 21
        TabOrder = 1
      end
    end
    object KeyTabSheet: TTabSheet
      Caption = 'Keyboard'
      object KeyEdit: TEdit
        Left = 8
        Top = 8
        Width = 80
        Height = 21
        TabOrder = 0
      end
    end
  end
  object OKButton: TButton
    Left = 320
    Top = 8
    Width = 60
    Height = 25
    TabOrder = 1
    Caption = 'OK'
  end
end
)";

// Records the active page at every OnChange, and refuses OnChanging on request.
class TPageLog : public TObject {
  QK_CLASS(TPageLog, TObject)
public:
  std::vector<std::string> Changes;
  std::int32_t Changings = 0;
  bool Refuse = false;
  // The new sheet is already active when OnChange runs, so the log holds the page switched to, not
  // the one left. ActivePage must not be null here.
  void Change(TObject* sender) { Changes.push_back(static_cast<TPageControl*>(sender)->ActivePage()->Name()); }
  void Changing(TObject*, bool& allow) {
    ++Changings;
    // The answer goes back through the reference. It is only ever set to false, so without Refuse
    // the page control's own value stands.
    if (Refuse) allow = false;
  }

protected:
  ~TPageLog() override = default;
};

using Names = std::vector<std::string>;

// Fixture for the page control tests. The form starts bare, as its name, bounds and controls come
// from the text given to ReadForm, which also sets FPages and joins the events to FLog.
class PageControlTest : public HeadlessFormTest<TForm> {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &StdCtrlsUnit, &ComCtrlsUnit});
    FForm = New<TForm>(Application, CreateNew);
  }
  void TearDown() override {
    // The form goes first, so its controls are destroyed while the units they belong to are still
    // in scope.
    FreeAndNil(FForm);
    FUnits.reset();
  }

  void ReadForm(std::string_view text) {
    // The events are joined only after reading, so FLog holds what the test does and nothing from
    // loading. FPages is looked up on every call, because a test may have replaced the form since
    // the last one.
    ReadFormFile(std::string(text), FForm);
    FPages = dynamic_cast<TPageControl*>(FForm->FindComponent("PageControl"));
    ASSERT_TRUE(FPages);
    FPages->SetOnChange(Method<&TPageLog::Change>(FLog.get()));
    FPages->SetOnChanging(Method<&TPageLog::Changing>(FLog.get()));
  }
  std::string Written() { return WithoutCarriageReturns(FormFileText(FForm)); }
  TWinControl* Control(std::string_view name) { return dynamic_cast<TWinControl*>(FForm->FindComponent(name)); }
  TTabSheet* Sheet(std::string_view name) { return dynamic_cast<TTabSheet*>(FForm->FindComponent(name)); }
  void ShowForm() {
    FForm->Show();
    Application->ProcessMessages();
  }
  TWinControl* Focus() { return FindControl(GetFocus()); }
  void ClickTab(std::int32_t index) {
    // Asks the control where the tab is instead of fixing coordinates, since a tab's place is not
    // a constant of these tests. The middle is well clear of its neighbours.
    const TRect tab = FPages->TabRect(index);
    const std::int32_t x = (tab.Left + tab.Right) / 2, y = (tab.Top + tab.Bottom) / 2;
    Mouse(THostEvent::MouseDown, FPages, x, y);
    Mouse(THostEvent::MouseUp, FPages, x, y);
  }
  // Ctrl+Tab, or Ctrl+Shift+Tab going back.
  void CtrlTab(bool back = false) {
    // The modifiers go down before Tab and come up after it, in reverse order. Leaving one held
    // would change the meaning of every later key in the test.
    Key(THostEvent::KeyDown, VK_CONTROL);
    if (back) Key(THostEvent::KeyDown, VK_SHIFT);
    Key(THostEvent::KeyDown, VK_TAB);
    Key(THostEvent::KeyUp, VK_TAB);
    if (back) Key(THostEvent::KeyUp, VK_SHIFT);
    Key(THostEvent::KeyUp, VK_CONTROL);
  }

  std::optional<TUnitScope> FUnits;
  TOwned<TPageLog> FLog = NewOwned<TPageLog>();
  TPageControl* FPages = nullptr;
};

}  // namespace

TEST_F(PageControlTest, SheetsJoinAndLeaveThePagesAndTheFirstBecomesActive) {
  FPages = New<TPageControl>(FForm);
  FPages->SetParent(FForm);
  EXPECT_EQ(FPages->BoundsRect(), Bounds(0, 0, 289, 193));
  EXPECT_TRUE(FPages->TabStop());
  EXPECT_EQ(FPages->Perform(WM_GETDLGCODE), DLGC_WANTARROWS);
  EXPECT_EQ(FPages->PageCount(), 0);
  EXPECT_EQ(FPages->ActivePage(), nullptr);
  EXPECT_EQ(FPages->TabIndex(), -1);
  TTabSheet* sheets[3];
  // The loop variable is a reference to the pointer, so each new sheet is stored in the array.
  for (TTabSheet*& sheet : sheets) {
    sheet = New<TTabSheet>(FForm);
    // This one call appends the sheet to the pages and makes the page control its parent. The
    // first sheet to arrive becomes active; the later ones join hidden.
    sheet->SetPageControl(FPages);
  }
  EXPECT_EQ(FPages->PageCount(), 3);
  EXPECT_EQ(FPages->ActivePage(), sheets[0]);
  for (std::int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(FPages->Pages(i), sheets[i]);
    EXPECT_EQ(sheets[i]->PageIndex(), i);
    EXPECT_EQ(sheets[i]->Parent(), FPages);
    EXPECT_EQ(sheets[i]->Visible(), i == 0);
  }
  FPages->SetActivePageIndex(2);
  EXPECT_EQ(FPages->ActivePage(), sheets[2]);
  EXPECT_EQ(FPages->TabIndex(), 2);
  EXPECT_EQ((std::vector<bool>{sheets[0]->Visible(), sheets[2]->Visible()}), (std::vector<bool>{false, true}));
  // A sheet of no page control cannot become active.
  TTabSheet* stray = New<TTabSheet>(FForm);
  FPages->SetActivePage(stray);
  EXPECT_EQ(FPages->ActivePage(), sheets[2]);
  // The active sheet leaving, or freed, hands over to the first.
  sheets[2]->SetPageControl(nullptr);
  // Leaving does not free the sheet: it still answers, without a parent and with the page index
  // -1.
  EXPECT_EQ(sheets[2]->Parent(), nullptr);
  EXPECT_EQ(sheets[2]->PageIndex(), -1);
  EXPECT_EQ(FPages->ActivePage(), sheets[0]);
  // After this sheets[0] dangles. One sheet had left and one is freed, so of three only sheets[1]
  // remains, and it must become active and visible by itself.
  Free(sheets[0]);
  EXPECT_EQ(FPages->PageCount(), 1);
  EXPECT_EQ(FPages->ActivePage(), sheets[1]);
  EXPECT_TRUE(sheets[1]->Visible());
  EXPECT_EQ(FLog->Changes, Names{});
}

TEST_F(PageControlTest, AFormFileKeepsTheNamedSheetsTheirControlsAndTheActivePage) {
  ReadForm(kSheetsText);
  // Runs on the form read from the constant and again on the one read from the written text. Every
  // pointer is looked up afresh inside, so nothing from the freed form is used.
  auto check = [this] {
    TTabSheet* joy = Sheet("JoyTabSheet");
    TTabSheet* key = Sheet("KeyTabSheet");
    ASSERT_TRUE(joy && key);
    ASSERT_EQ(FPages->PageCount(), 2);
    EXPECT_EQ(FPages->Pages(0), joy);
    EXPECT_EQ(FPages->Pages(1), key);
    // The file names KeyTabSheet as ActivePage before that sheet's own object appears, so the
    // reference must wait until the sheet exists instead of falling back to the first page.
    EXPECT_EQ(FPages->ActivePage(), key);
    EXPECT_EQ(FPages->ActivePageIndex(), 1);
    EXPECT_EQ(joy->Caption(), "Joystick");
    EXPECT_EQ(key->Caption(), "Keyboard");
    for (TTabSheet* sheet : {joy, key}) {
      // Owner and parent differ: the form owns the sheets, which is why FindComponent on the form
      // finds them, while the page control is what shows them.
      EXPECT_EQ(sheet->Owner(), FForm);
      EXPECT_EQ(sheet->Parent(), FPages);
      EXPECT_EQ(sheet->PageControl(), FPages);
    }
    EXPECT_EQ(Control("IDEdit")->Parent(), joy);
    EXPECT_EQ(Control("RangeEdit")->Parent(), joy);
    EXPECT_EQ(Control("KeyEdit")->Parent(), key);
    EXPECT_FALSE(joy->Visible());
    EXPECT_TRUE(key->Visible());
    // The active sheet fills the frame below the tabs.
    const TRect display = FPages->DisplayRect();
    // The control is 300 by 200 with a 4-pixel margin, so the right side is 300 - 4 = 296 and the
    // bottom 200 - 4 = 196. The top is measured from the tabs.
    EXPECT_EQ(display.Left, 4);
    EXPECT_EQ(display.Right, 296);
    EXPECT_EQ(display.Bottom, 196);
    EXPECT_EQ(display.Top, FPages->TabRect(0).Bottom + 4);
    EXPECT_EQ(key->BoundsRect(), display);
    // The hidden sheet is laid out as well, so it needs no new size when its turn comes.
    EXPECT_EQ(joy->BoundsRect(), display);
  };
  check();
  const std::string written = Written();
  for (const char* line : {"object PageControl: TPageControl", "ActivePage = KeyTabSheet",
                           "object JoyTabSheet: TTabSheet", "Caption = 'Joystick'", "object KeyEdit: TEdit"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
  }
  // The order of the sheets in the text is their page order. The class name is part of the search,
  // since a bare "KeyTabSheet" would first be found in the ActivePage line.
  EXPECT_LT(written.find("JoyTabSheet: TTabSheet"), written.find("KeyTabSheet: TTabSheet"));
  FreeAndNil(FForm);
  FForm = New<TForm>(Application, CreateNew);
  ReadForm(written);
  check();
  // Writing the copy again must give the same text, which also covers the properties that check
  // does not look at.
  EXPECT_EQ(Written(), written);
  EXPECT_EQ(FLog->Changes, Names{});
}

TEST_F(PageControlTest, TabReachesOnlyTheActiveSheetsControls) {
  ReadForm(kSheetsText);
  ShowForm();
  // The button is last in the tab order, so the first Tab wraps round to the page control. Three
  // presses make a full round and the fourth begins the next.
  Control("OKButton")->SetFocus();
  std::vector<TWinControl*> visited;
  for (int i = 0; i < 4; ++i) {
    Press(VK_TAB);
    visited.push_back(Focus());
  }
  EXPECT_EQ(visited, (std::vector<TWinControl*>{FPages, Control("KeyEdit"), Control("OKButton"), FPages}));
  EXPECT_FALSE(Control("IDEdit")->CanFocus());
}

TEST_F(PageControlTest, ClickingATabSwitchesPagesUnlessOnChangingRefuses) {
  ReadForm(kSheetsText);
  ShowForm();
  Control("KeyEdit")->SetFocus();
  ClickTab(0);
  EXPECT_EQ(FPages->ActivePage(), Sheet("JoyTabSheet"));
  // The edit that had the focus is on the sheet now hidden; the click leaves the focus on the
  // tabs.
  EXPECT_EQ(Focus(), FPages);
  EXPECT_EQ(FLog->Changes, Names{"JoyTabSheet"});
  // The active tab again: nothing to change.
  ClickTab(0);
  // Still 1, from the first click: clicking the active tab does not even ask OnChanging.
  EXPECT_EQ(FLog->Changings, 1);
  FLog->Refuse = true;
  ClickTab(1);
  EXPECT_EQ(FPages->ActivePage(), Sheet("JoyTabSheet"));
  // The refused click did ask, so this counter goes up while the active page and the OnChange log
  // stay as they were.
  EXPECT_EQ(FLog->Changings, 2);
  EXPECT_EQ(FLog->Changes, Names{"JoyTabSheet"});
  // Programs switch without either event.
  FPages->SetActivePageIndex(1);
  // Refuse is still on and the count has not moved, so a switch by the program does not ask for
  // permission.
  EXPECT_EQ(FLog->Changings, 2);
  EXPECT_EQ(FLog->Changes, Names{"JoyTabSheet"});
}

TEST_F(PageControlTest, CtrlTabSwitchesWhileTheFocusIsInsideAndArrowsWhileOnTheTabs) {
  ReadForm(kSheetsText);
  ShowForm();
  Control("KeyEdit")->SetFocus();
  // Forward from the last page wraps round; the focus goes to the new page's first control.
  CtrlTab();
  EXPECT_EQ(FPages->ActivePage(), Sheet("JoyTabSheet"));
  EXPECT_EQ(Focus(), Control("IDEdit"));
  // Going back from the first page wraps to the last one, and here too the focus enters the page.
  CtrlTab(true);
  EXPECT_EQ(FPages->ActivePage(), Sheet("KeyTabSheet"));
  EXPECT_EQ(Focus(), Control("KeyEdit"));
  EXPECT_EQ(FLog->Changes, (Names{"JoyTabSheet", "KeyTabSheet"}));
  // Not while the focus is elsewhere.
  Control("OKButton")->SetFocus();
  // The key goes to the button outside the page control, so KeyTabSheet has to stay active.
  CtrlTab();
  EXPECT_EQ(FPages->ActivePage(), Sheet("KeyTabSheet"));
  // The arrows on the focused tabs, stopping at the ends.
  FPages->SetFocus();
  struct TStep {
    WORD Key;
    const char* Active;
  };
  // The steps begin on the last page. Right stays there and Up stays on the first page, so the
  // arrows stop at the ends where Ctrl+Tab wraps; with wrapping, the first step would give
  // JoyTabSheet.
  const TStep steps[] = {{VK_RIGHT, "KeyTabSheet"}, {VK_LEFT, "JoyTabSheet"}, {VK_UP, "JoyTabSheet"},
                         {VK_DOWN, "KeyTabSheet"}};
  for (const TStep& step : steps) {
    Press(step.Key);
    EXPECT_EQ(FPages->ActivePage()->Name(), step.Active) << step.Key;
    // Unlike Ctrl+Tab, the arrows leave the focus on the tabs, so the next arrow key works as
    // well.
    EXPECT_EQ(Focus(), FPages);
  }
  // Two entries come from Ctrl+Tab and two from Left and Down. The two steps stopped at an end add
  // none.
  EXPECT_EQ(FLog->Changes, (Names{"JoyTabSheet", "KeyTabSheet", "JoyTabSheet", "KeyTabSheet"}));
}

TEST_F(PageControlTest, TheSelectedTabIsRaisedJoinedToThePageAndFramedWhileFocused) {
  ReadForm(kSheetsText);
  FPages->SetActivePageIndex(0);
  ShowForm();
  // The focus is put elsewhere first, so that no focus rectangle mixes with the colours checked
  // below.
  Control("OKButton")->SetFocus();
  const std::uint32_t face = Sys(COLOR_BTNFACE), light = Sys(COLOR_BTNHIGHLIGHT);
  const TRect selected = FPages->TabRect(0), other = FPages->TabRect(1);
  const std::int32_t selectedMiddle = (selected.Left + selected.Right) / 2;
  const std::int32_t otherMiddle = (other.Left + other.Right) / 2;
  const std::int32_t frameTop = selected.Bottom;
  struct TCheck {
    const char* What;
    std::int32_t X, Y;
    std::uint32_t Expected;
  };
  // The selected tab is drawn larger than its TabRect: up to row 0, 2 pixels out on the left and
  // as far as Right + 1 on the right, while the other tab starts at the top of its rectangle.
  // Below the selected tab the frame's light top line is left out, which joins the tab to its
  // page. The frame's far edges are 299 and 199 in the 300 by 200 control.
  const TCheck checks[] = {
      {"the selected tab's top, raised", selectedMiddle, 0, light},
      {"above the other tab", otherMiddle, 0, face},
      {"the other tab's top", otherMiddle, selected.Top, light},
      {"the selected tab's left, wider", selected.Left - 2, frameTop - 4, light},
      {"the selected tab's dark right edge", selected.Right + 1, frameTop - 4, Sys(COLOR_3DDKSHADOW)},
      {"the frame's top below the selected tab: open", selectedMiddle, frameTop, face},
      {"the frame's top below the other tab", otherMiddle, frameTop, light},
      {"the frame's left", 0, frameTop + 20, light},
      {"the frame's right", 299, frameTop + 20, Sys(COLOR_3DDKSHADOW)},
      {"the frame's bottom", 150, 199, Sys(COLOR_3DDKSHADOW)},
  };
  for (const TCheck& check : checks) EXPECT_EQ(PixelAt(FPages, check.X, check.Y), check.Expected) << check.What;
  // The focus rectangle's left side, clear of the text.
  const TRect focusSide = Rect(selected.Left + 1, 4, selected.Left + 2, frameTop - 6);
  const int plain = Count(FPages, focusSide, face);
  // The strip is one pixel wide, so its height is its pixel count: without the focus it is all
  // face.
  EXPECT_EQ(plain, focusSide.Bottom - focusSide.Top);
  FPages->SetFocus();
  EXPECT_LT(Count(FPages, focusSide, face), plain);
  Control("OKButton")->SetFocus();
  // Back at the full count, so losing the focus removes the rectangle completely.
  EXPECT_EQ(Count(FPages, focusSide, face), plain);
}
