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
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/ScrollBars.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"
#include "platform/win32/UserDraw.h"
#include "platform/win32/WindowSurface.h"

namespace list_box_test {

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

// -- list box and combo box

class TEventLog : public TObject {
  QK_CLASS(TEventLog, TObject)
public:
  Lines Events;
  void Click(TObject* sender) { Log(sender, " click "); }
  void Change(TObject* sender) { Log(sender, " change "); }
  void KeyDown(TObject* sender, WORD& key, TShiftState) {
    if (key != VK_RETURN) return;
    Events.push_back(static_cast<TComponent*>(sender)->Name() + " enter");
    key = 0;
  }

protected:
  ~TEventLog() override = default;

private:
  void Log(TObject* sender, const char* what) {
    std::int32_t index = -2;
    if (auto* list = dynamic_cast<TListBox*>(sender)) index = list->ItemIndex();
    if (auto* combo = dynamic_cast<TComboBox*>(sender)) index = combo->ItemIndex();
    Events.push_back(static_cast<TComponent*>(sender)->Name() + what + std::to_string(index));
  }
};

// An object to hang on items.
class TTag : public TObject {
  QK_CLASS(TTag, TObject)
public:
  explicit TTag(int value) : Value(value) {}
  int Value;

protected:
  ~TTag() override = default;
};

class ListTest : public HeadlessFormTest<> {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &StdCtrlsUnit});
    FForm = New<TForm>(Application, CreateNew);
    FForm->SetName("Form");
    FForm->SetCaption("Lists");
    FForm->SetBounds(100, 80, 400, 300);
    FList = New<TListBox>(FForm);
    FList->SetName("List");
    FList->SetBounds(10, 10, 121, 97);  // 7 rows of 13 inside the border
    FList->SetParent(FForm);
    FList->SetOnClick(Method<&TEventLog::Click>(FLog.get()));
    FList->SetOnKeyDown(Method<&TEventLog::KeyDown>(FLog.get()));
    FCombo = New<TComboBox>(FForm);
    FCombo->SetName("Combo");
    FCombo->SetBounds(200, 10, 145, 21);
    FCombo->SetStyle(csDropDownList);
    FCombo->SetParent(FForm);
    FCombo->SetOnChange(Method<&TEventLog::Change>(FLog.get()));
    for (int i = 0; i < 20; ++i) {
      FList->Items()->Add("Item " + std::to_string(i));
      FCombo->Items()->Add("Choice " + std::to_string(i));
    }
  }
  void TearDown() override {
    FreeAndNil(FForm);
    FUnits.reset();
  }
  void ShowForm() {
    FForm->Show();
    Application->ProcessMessages();
  }
  // The middle of a row of the list.
  void ClickRow(std::int32_t row) {
    Mouse(THostEvent::MouseDown, FList, 20, 2 + row * 13 + 6);
    Mouse(THostEvent::MouseUp, FList, 20, 2 + row * 13 + 6);
  }
  // Mouse events on the open drop-down list reach it through its capture;
  // the points are given in the box's coordinates.
  void ComboMouse(THostEvent::TKind kind, std::int32_t x, std::int32_t y) { Mouse(kind, FCombo, x, y); }
  std::int32_t DropDownRowY(std::int32_t row) const { return FCombo->Height() + 1 + row * 13 + 6; }
  void ClickCombo() {
    ComboMouse(THostEvent::MouseDown, 20, 10);
    ComboMouse(THostEvent::MouseUp, 20, 10);
  }
  // A pixel of the drop-down list's own window, in its client coordinates.
  std::uint32_t DropDownPixel(std::int32_t x, std::int32_t y) {
    Application->ProcessMessages();
    TWindowPicture picture;
    EXPECT_TRUE(GetWindowPicture(FCombo->DropDownList()->Handle(), picture));
    const std::size_t row = std::size_t(picture.Origin.Y + y) * std::size_t(picture.Pitch / 4);
    return picture.Pixels[row + std::size_t(picture.Origin.X + x)];
  }

  std::optional<TUnitScope> FUnits;
  TOwned<TEventLog> FLog = NewOwned<TEventLog>();
  TListBox* FList = nullptr;
  TComboBox* FCombo = nullptr;
};

TEST_F(ListTest, DefaultsAsThePlatformHasThem) {
  TListBox* list = New<TListBox>(FForm);
  TComboBox* combo = New<TComboBox>(FForm);
  EXPECT_EQ(list->BoundsRect(), Bounds(0, 0, 121, 97));
  EXPECT_EQ(combo->BoundsRect(), Bounds(0, 0, 145, 21));
  for (TWinControl* control : std::initializer_list<TWinControl*>{list, combo}) {
    EXPECT_TRUE(control->TabStop());
    EXPECT_EQ(control->Color(), clWindow);
  }
  EXPECT_EQ(list->ItemIndex(), -1);
  EXPECT_EQ(list->ItemHeight(), 13);
  EXPECT_EQ(list->TopIndex(), 0);
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Style(), csDropDown);
  EXPECT_EQ(combo->DropDownCount(), 8);
  EXPECT_FALSE(combo->DroppedDown());
  // The drop-down list is no child of the form and no part of its file.
  EXPECT_EQ(combo->DropDownList()->Parent(), nullptr);
  EXPECT_EQ(combo->DropDownList()->Owner(), combo);
}

TEST_F(ListTest, ItemsAndPropertiesGoThroughTextFormFiles) {
  FList->Items()->Clear();
  FList->Items()->Add("one");
  FList->Items()->Add("it's two");
  FList->SetEnabled(false);
  FCombo->Items()->Clear();
  FCombo->Items()->Add("(None)");
  FCombo->Items()->Add("etPeriodic");
  FCombo->SetDropDownCount(4);
  FList->SetOnClick(nullptr);
  FCombo->SetOnChange(nullptr);
  const std::string written = FormFileText(FForm);
  for (const char* line : {"object List: TListBox", "object Combo: TComboBox", "Items.Strings = (\r\n      'one'\r\n      'it'#39's two')",
                           "'(None)'", "Style = csDropDownList", "DropDownCount = 4", "Enabled = False"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
  }
  const std::string children = written.substr(written.find("object List"));
  for (const char* line : {"TabStop", "Color", "ItemHeight", "TComboDropDown"}) {
    EXPECT_EQ(children.find(line), std::string::npos) << line << " in\n" << written;
  }

  FreeAndNil(FForm);
  FForm = New<TForm>(Application, CreateNew);
  ReadFormFile(written, FForm);
  auto* list = dynamic_cast<TListBox*>(FForm->FindComponent("List"));
  auto* combo = dynamic_cast<TComboBox*>(FForm->FindComponent("Combo"));
  ASSERT_TRUE(list && combo);
  EXPECT_EQ(list->Items()->Text(), "one\r\nit's two\r\n");
  EXPECT_EQ(combo->Items()->Text(), "(None)\r\netPeriodic\r\n");
  EXPECT_FALSE(list->Enabled());
  EXPECT_EQ(combo->Style(), csDropDownList);
  EXPECT_EQ(combo->DropDownCount(), 4);
  EXPECT_EQ(list->ItemIndex(), -1);
}

TEST_F(ListTest, TheProgramSelectsWithoutEventsAndChangesOfTheItemsKeepTheSelection) {
  ShowForm();
  FList->SetItemIndex(3);
  FCombo->SetItemIndex(5);
  EXPECT_EQ(FList->ItemIndex(), 3);
  EXPECT_EQ(FCombo->ItemIndex(), 5);
  FList->SetItemIndex(20);
  FCombo->SetItemIndex(-7);
  EXPECT_EQ(FList->ItemIndex(), -1);
  EXPECT_EQ(FCombo->ItemIndex(), -1);
  EXPECT_EQ(FLog->Events, Lines{});

  FList->SetItemIndex(5);
  FList->Items()->Delete(1);  // an item before: the selection moves with its item
  EXPECT_EQ(FList->ItemIndex(), 4);
  FList->Items()->Insert(0, "first");
  EXPECT_EQ(FList->ItemIndex(), 5);
  EXPECT_EQ(FList->Items()->Strings(5), "Item 5");
  FList->Items()->Delete(5);  // the selected item
  EXPECT_EQ(FList->ItemIndex(), -1);
  FCombo->SetItemIndex(2);
  FCombo->Items()->Clear();
  EXPECT_EQ(FCombo->ItemIndex(), -1);
  EXPECT_EQ(FLog->Events, Lines{});
}

TEST_F(ListTest, ClicksAndKeysRunOnClickOncePerChange) {
  ShowForm();
  ClickRow(2);
  ClickRow(2);  // the same row: no change
  EXPECT_TRUE(FList->Focused());
  struct TCase {
    int Key;
    std::int32_t Index;
  };
  // 7 rows in view: a page moves 6.
  const TCase keys[] = {{VK_DOWN, 3}, {VK_NEXT, 9}, {VK_END, 19}, {VK_DOWN, 19}, {VK_PRIOR, 13},
                        {VK_HOME, 0}, {VK_UP, 0},   {VK_RIGHT, 1}, {VK_LEFT, 0}};
  Lines expected = {"List click 2"};
  for (const TCase& row : keys) {
    Press(row.Key);
    EXPECT_EQ(FList->ItemIndex(), row.Index) << row.Key;
  }
  for (std::int32_t index : {3, 9, 19, 13, 0, 1, 0}) expected.push_back("List click " + std::to_string(index));
  EXPECT_EQ(FLog->Events, expected);
  // A drag moves the selection; Enter reaches OnKeyDown.
  FLog->Events.clear();
  Mouse(THostEvent::MouseDown, FList, 20, 8);
  Mouse(THostEvent::MouseMove, FList, 20, 2 + 13 + 6);
  Mouse(THostEvent::MouseMove, FList, 20, 2 + 13 + 8);
  Mouse(THostEvent::MouseUp, FList, 20, 2 + 13 + 8);
  Press(VK_RETURN);
  EXPECT_EQ(FLog->Events, (Lines{"List click 1", "List enter"}));
  // Dragging below the list selects the rows beyond and scrolls them in; above it, back.
  FLog->Events.clear();
  Mouse(THostEvent::MouseDown, FList, 20, 2 + 6 * 13 + 6);
  Mouse(THostEvent::MouseMove, FList, 20, 2 + 7 * 13 + 2);
  EXPECT_EQ(FList->ItemIndex(), 7);
  EXPECT_EQ(FList->TopIndex(), 1);
  Mouse(THostEvent::MouseMove, FList, 200, -3);
  EXPECT_EQ(FList->ItemIndex(), 0);
  EXPECT_EQ(FList->TopIndex(), 0);
  Mouse(THostEvent::MouseUp, FList, 200, -3);
  EXPECT_EQ(FLog->Events, (Lines{"List click 6", "List click 7", "List click 0"}));
}

TEST_F(ListTest, TheSelectionIsKeptInViewAndTheWheelScrolls) {
  ShowForm();
  FList->SetFocus();
  EXPECT_TRUE(FList->ScrollBar().Visible());
  Press(VK_END);
  EXPECT_EQ(FList->TopIndex(), 13);
  Press(VK_UP);
  EXPECT_EQ(FList->TopIndex(), 13);
  Press(VK_HOME);
  EXPECT_EQ(FList->TopIndex(), 0);
  FList->SetItemIndex(10);
  EXPECT_EQ(FList->TopIndex(), 4);
  EXPECT_EQ(FList->ItemAtPos(Point(20, 2 + 6 * 13 + 6)), 10);
  THostEvent wheel{THostEvent::MouseWheel};
  wheel.Delta = -WHEEL_DELTA;
  Send(wheel);
  EXPECT_EQ(FList->TopIndex(), 7);
  EXPECT_EQ(FList->ItemIndex(), 10);  // the wheel scrolls, it does not select
  // Fewer items than rows: no bar, top at 0.
  for (int i = 0; i < 15; ++i) FList->Items()->Delete(0);
  EXPECT_FALSE(FList->ScrollBar().Visible());
  EXPECT_EQ(FList->TopIndex(), 0);
}

TEST_F(ListTest, TheSelectedRowIsHighlightedAndADisabledListGreyed) {
  ShowForm();
  FCombo->SetFocus();
  FList->SetItemIndex(1);
  const std::int32_t y = 2 + 13 + 1;
  EXPECT_EQ(PixelAt(FList, 60, y), Sys(COLOR_HIGHLIGHT));
  EXPECT_GT(Count(FList, Rect(2, 15, 60, 28), Sys(COLOR_HIGHLIGHTTEXT)), 10);
  EXPECT_EQ(PixelAt(FList, 60, 2 + 6), Sys(COLOR_WINDOW));
  EXPECT_GT(Count(FList, Rect(2, 2, 60, 15), Sys(COLOR_WINDOWTEXT)), 10);
  // The sunken border and the scroll bar at the right.
  EXPECT_EQ(PixelAt(FList, 0, 0), Sys(COLOR_BTNSHADOW));
  EXPECT_EQ(PixelAt(FList, 1, 1), Sys(COLOR_3DDKSHADOW));
  EXPECT_EQ(PixelAt(FList, 120, 96), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_GT(Count(FList, Rect(103, 2, 119, 18), Sys(COLOR_BTNTEXT)), 4);
  // Focused: the focus rectangle inverts the row's frame.
  const std::uint32_t corner = PixelAt(FList, 3, 15);
  FList->SetFocus();
  EXPECT_NE(PixelAt(FList, 3, 15), corner);
  EXPECT_EQ(PixelAt(FList, 60, y), Sys(COLOR_HIGHLIGHT));
  // Disabled: grey text, no highlight.
  FList->SetEnabled(false);
  EXPECT_EQ(Count(FList, Rect(2, 2, 100, 93), Sys(COLOR_HIGHLIGHT)), 0);
  EXPECT_EQ(Count(FList, Rect(2, 2, 100, 93), Sys(COLOR_WINDOWTEXT)), 0);
  EXPECT_GT(Count(FList, Rect(2, 15, 60, 28), Sys(COLOR_GRAYTEXT)), 10);
}

TEST_F(ListTest, TheComboOpensByAClickAndPicksTheRowReleasedOn) {
  ShowForm();
  FCombo->SetItemIndex(0);
  ClickCombo();
  ASSERT_TRUE(FCombo->DroppedDown());
  EXPECT_TRUE(FCombo->Focused());
  TComboDropDown* list = FCombo->DropDownList();
  EXPECT_TRUE(IsWindowVisible(list->Handle()));
  EXPECT_EQ(FForm->ActiveControl(), FCombo);  // the list takes no activation
  // Under the box, as wide, eight rows.
  EXPECT_EQ(list->BoundsRect(), Bounds(FCombo->ClientOrigin().X, FCombo->ClientOrigin().Y + 21, 145, 8 * 13 + 2));
  // The row under the mouse is shown; the release on it picks it.
  ComboMouse(THostEvent::MouseMove, 20, DropDownRowY(3));
  EXPECT_EQ(list->ItemIndex(), 3);
  EXPECT_EQ(FCombo->ItemIndex(), 0);
  ComboMouse(THostEvent::MouseDown, 20, DropDownRowY(3));
  ComboMouse(THostEvent::MouseUp, 20, DropDownRowY(3));
  EXPECT_FALSE(FCombo->DroppedDown());
  EXPECT_FALSE(IsWindowVisible(list->Handle()));
  EXPECT_EQ(FCombo->ItemIndex(), 3);
  EXPECT_EQ(FLog->Events, Lines{"Combo change 3"});
  // Press on the box, drag into the list, release on a row.
  ComboMouse(THostEvent::MouseDown, 20, 10);
  ComboMouse(THostEvent::MouseMove, 20, DropDownRowY(5));
  ComboMouse(THostEvent::MouseUp, 20, DropDownRowY(5));
  EXPECT_EQ(FCombo->ItemIndex(), 5);
  // The same item again: no change.
  ClickCombo();
  ComboMouse(THostEvent::MouseDown, 20, DropDownRowY(5));
  ComboMouse(THostEvent::MouseUp, 20, DropDownRowY(5));
  EXPECT_EQ(FLog->Events, (Lines{"Combo change 3", "Combo change 5"}));
  // A press outside closes without a change.
  ClickCombo();
  ComboMouse(THostEvent::MouseMove, 20, DropDownRowY(1));
  Mouse(THostEvent::MouseDown, FList, 20, 20);
  Mouse(THostEvent::MouseUp, FList, 20, 20);
  EXPECT_FALSE(FCombo->DroppedDown());
  EXPECT_EQ(FCombo->ItemIndex(), 5);
  EXPECT_EQ(FLog->Events.size(), 2u);
}

TEST_F(ListTest, TheComboOpensByKeysAndEnterPicksEscapeCancels) {
  ShowForm();
  FCombo->SetFocus();
  FCombo->SetItemIndex(2);
  Press(VK_F4);
  ASSERT_TRUE(FCombo->DroppedDown());
  Press(VK_DOWN);
  Press(VK_DOWN);
  EXPECT_EQ(FCombo->DropDownList()->ItemIndex(), 4);
  EXPECT_EQ(FCombo->ItemIndex(), 2);
  Press(VK_ESCAPE);
  EXPECT_FALSE(FCombo->DroppedDown());
  EXPECT_EQ(FCombo->ItemIndex(), 2);
  EXPECT_EQ(FLog->Events, Lines{});
  Press(VK_DOWN, VK_MENU);  // Alt+Down
  ASSERT_TRUE(FCombo->DroppedDown());
  Press(VK_END);
  EXPECT_EQ(FCombo->DropDownList()->TopIndex(), 12);  // the row shown is in view
  Press(VK_RETURN);
  EXPECT_FALSE(FCombo->DroppedDown());
  EXPECT_EQ(FCombo->ItemIndex(), 19);
  EXPECT_EQ(FLog->Events, Lines{"Combo change 19"});
  // The closed box: keys pick at once, one change each.
  FLog->Events.clear();
  for (int key : {VK_UP, VK_HOME, VK_UP, VK_DOWN, VK_END}) Press(key);
  EXPECT_EQ(FLog->Events, (Lines{"Combo change 18", "Combo change 0", "Combo change 1", "Combo change 19"}));
  // The focus leaving closes the list without a change.
  Press(VK_F4);
  Press(VK_UP);
  FList->SetFocus();
  EXPECT_FALSE(FCombo->DroppedDown());
  EXPECT_EQ(FCombo->ItemIndex(), 19);
  // So does the program losing activation.
  FCombo->SetFocus();
  Press(VK_F4);
  Press(VK_UP);
  ASSERT_TRUE(FCombo->DroppedDown());
  Send(THostEvent{THostEvent::Deactivate}, FForm);
  EXPECT_FALSE(FCombo->DroppedDown());
  EXPECT_FALSE(IsWindowVisible(FCombo->DropDownList()->Handle()));
  EXPECT_EQ(FCombo->ItemIndex(), 19);
  EXPECT_EQ(FLog->Events.size(), 4u);
}

TEST_F(ListTest, ItemsWithObjectsSurviveAssign) {
  TOwned<TTag> a = NewOwned<TTag>(1);
  TOwned<TTag> b = NewOwned<TTag>(2);
  FCombo->Items()->Clear();
  FCombo->Items()->AddObject("(None)", nullptr);
  FCombo->Items()->AddObject("A", a.get());
  FCombo->Items()->AddObject("B", b.get());
  TComboBox* other = New<TComboBox>(FForm);
  other->Items()->Assign(FCombo->Items());
  TListBox* list = New<TListBox>(FForm);
  list->SetItems(FCombo->Items());
  for (TStrings* items : {other->Items(), list->Items()}) {
    ASSERT_EQ(items->Count(), 3);
    EXPECT_EQ(items->Objects(0), nullptr);
    EXPECT_EQ(items->Objects(1), a.get());
    EXPECT_EQ(items->Objects(2), b.get());
    EXPECT_EQ(items->IndexOfObject(b.get()), 2);
  }
}

TEST_F(ListTest, TheComboShowsItsItemHighlightedWhileFocusedAndTheOpenList) {
  ShowForm();
  FCombo->SetItemIndex(1);
  // The sunken border, the drop-down button at the right, the text in the window colour.
  EXPECT_EQ(PixelAt(FCombo, 0, 0), Sys(COLOR_BTNSHADOW));
  EXPECT_GT(Count(FCombo, Rect(126, 4, 140, 17), Sys(COLOR_BTNTEXT)), 4);
  EXPECT_EQ(PixelAt(FCombo, 110, 10), Sys(COLOR_WINDOW));
  EXPECT_GT(Count(FCombo, Rect(3, 3, 100, 18), Sys(COLOR_WINDOWTEXT)), 10);
  FCombo->SetFocus();
  EXPECT_EQ(PixelAt(FCombo, 110, 10), Sys(COLOR_HIGHLIGHT));
  EXPECT_GT(Count(FCombo, Rect(3, 3, 100, 18), Sys(COLOR_HIGHLIGHTTEXT)), 10);
  // The open list: a frame, the shown row highlighted, the bar's thumb at the top.
  Press(VK_F4);
  ASSERT_TRUE(FCombo->DroppedDown());
  EXPECT_EQ(DropDownPixel(0, 0), Sys(COLOR_WINDOWFRAME));
  EXPECT_EQ(DropDownPixel(60, 1 + 13 + 2), Sys(COLOR_HIGHLIGHT));
  EXPECT_EQ(DropDownPixel(60, 1 + 2 * 13 + 2), Sys(COLOR_WINDOW));
  const std::int32_t barX = 145 - 1 - ScrollBarWidth;
  EXPECT_EQ(FCombo->DropDownList()->ScrollBar().BoundsRect().Left, barX);
  EXPECT_EQ(DropDownPixel(barX + 8, 1 + ScrollBarWidth + 5), Sys(COLOR_BTNFACE));  // the thumb
  Press(VK_END);
  EXPECT_NE(DropDownPixel(barX + 8, 1 + ScrollBarWidth + 5), DropDownPixel(barX + 9, 1 + ScrollBarWidth + 5));
  Press(VK_ESCAPE);
  // Disabled: grey text, no highlight.
  FCombo->SetEnabled(false);
  EXPECT_EQ(Count(FCombo, Rect(2, 2, 120, 19), Sys(COLOR_HIGHLIGHT)), 0);
  EXPECT_GT(Count(FCombo, Rect(3, 3, 100, 18), Sys(COLOR_GRAYTEXT)), 10);
}

}  // namespace list_box_test
