// Windows whose procedure keeps a non-client part: client rectangles,
// coordinates, painting of both parts, mouse messages over the frame, and
// the context menu's way up to the parent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/headless/HeadlessHost.h"
#include "platform/win32/Clock.h"
#include "platform/win32/WinGDI.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowSurface.h"

namespace {

TEST(SystemMetrics, ClassicSizesAt96Dpi) {
  struct {
    int Index, Expected;
  } cases[] = {{SM_CYMENU, 19}, {SM_CXVSCROLL, 16}, {SM_CYHSCROLL, 16}, {SM_CXEDGE, 2},
               {SM_CYEDGE, 2},  {SM_CXBORDER, 1},   {SM_CYBORDER, 1}};
  for (const auto& c : cases) EXPECT_EQ(GetSystemMetrics(c.Index), c.Expected) << c.Index;
}

// ---------------------------------------------------------------------------
// A window that keeps a bar of Bar pixels at its top (as a menu bar), paints
// it blue through GetWindowDC and its client area red, and writes down what
// else it gets.

constexpr const char* kBarClass = "NonClientTestBar";
constexpr const char* kPlainClass = "NonClientTestPlain";
// Written as 0xRRGGBB, the form in which the tests read pixels back.
constexpr std::uint32_t kBarColour = 0x0000FF, kClientColour = 0xFF0000;
// WithBar reads this at every message, but a window's client area changes only when WM_NCCALCSIZE
// is sent again. A test that alters it under a live window must therefore force a frame change.
// SetUp puts it back to 20.
int Bar = 20;
// Shared by all windows of a test, so it shows the order of messages between parent and child as
// well.
std::vector<std::string> Journal;

std::string Point(LPARAM l) { return std::to_string(XFromLParam(l)) + "," + std::to_string(YFromLParam(l)); }

// Adds a line of window title, message and decoded parameters to the journal, such as "top
// NCMOUSEMOVE 5 130,60". Messages without a case leave no line, so WM_NCHITTEST and WM_CREATE, for
// example, never disturb an expected list.
void Note(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::string text;
  switch (message) {
    case WM_NCCALCSIZE: text = wParam ? "NCCALCSIZE 1" : "NCCALCSIZE 0"; break;
    case WM_NCPAINT: text = "NCPAINT " + std::to_string(wParam); break;
    case WM_PAINT: text = "PAINT"; break;
    case WM_SIZE: text = "SIZE " + Point(lParam); break;
    case WM_MOVE: text = "MOVE " + Point(lParam); break;
    case WM_MOUSEACTIVATE: text = "MOUSEACTIVATE " + std::to_string(LoWord(WPARAM(lParam))); break;
    // The hit code is the low word and is signed, so a negative code is written as a negative
    // number.
    case WM_SETCURSOR: text = "SETCURSOR " + std::to_string(std::int16_t(LoWord(WPARAM(lParam)))); break;
    case WM_MOUSEMOVE: text = "MOUSEMOVE " + Point(lParam); break;
    case WM_LBUTTONDOWN: text = "LBUTTONDOWN " + Point(lParam); break;
    case WM_RBUTTONUP: text = "RBUTTONUP " + Point(lParam); break;
    case WM_NCMOUSEMOVE: text = "NCMOUSEMOVE " + std::to_string(wParam) + " " + Point(lParam); break;
    case WM_NCLBUTTONDOWN: text = "NCLBUTTONDOWN " + std::to_string(wParam) + " " + Point(lParam); break;
    case WM_NCLBUTTONUP: text = "NCLBUTTONUP " + std::to_string(wParam) + " " + Point(lParam); break;
    case WM_NCLBUTTONDBLCLK: text = "NCLBUTTONDBLCLK " + std::to_string(wParam) + " " + Point(lParam); break;
    case WM_NCRBUTTONDOWN: text = "NCRBUTTONDOWN " + std::to_string(wParam) + " " + Point(lParam); break;
    case WM_NCRBUTTONUP: text = "NCRBUTTONUP " + std::to_string(wParam) + " " + Point(lParam); break;
    case WM_CONTEXTMENU: {
      char from[32] = {};
      // wParam names the window that was clicked. It is written down beside the receiver, so an
      // entry of the parent still shows that the child was the origin.
      GetWindowTextA(reinterpret_cast<HWND>(wParam), from, sizeof from);
      text = "CONTEXTMENU " + std::string(from) + " " + Point(lParam);
      break;
    }
    default: return;
  }
  char name[32] = {};
  GetWindowTextA(window, name, sizeof name);
  Journal.push_back(std::string(name) + " " + text);
}

void Fill(HDC dc, const RECT& r, std::uint32_t colour) {
  // Splits 0xRRGGBB into its parts because a COLORREF keeps red in the low byte: 0xFF0000 becomes
  // RGB(255, 0, 0).
  HBRUSH brush = CreateSolidBrush(RGB(colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF));
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// Paints its client area red and leaves the rest to DefWindowProcA. It notes WM_PAINT before
// calling BeginPaint, which is why a WM_NCPAINT sent from BeginPaint comes after PAINT in the
// journal.
LRESULT Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Note(window, message, wParam, lParam);
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    Fill(dc, client, kClientColour);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Answers the non-client messages and passes everything else to Plain. Plain notes what it gets,
// so only the cases that return here call Note themselves; noting in both places would double the
// entries.
LRESULT WithBar(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCALCSIZE: {
      Note(window, message, wParam, lParam);
      // lParam points to an NCCALCSIZE_PARAMS when wParam is set and to a bare RECT when it is
      // not. In both the first rectangle comes in as the window and goes out as the client area:
      // 50 to 150 down the screen becomes 70 to 150.
      RECT& r = wParam ? reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : *reinterpret_cast<RECT*>(lParam);
      r.Top += Bar;
      return 0;
    }
    case WM_NCHITTEST: {
      RECT r;
      GetWindowRect(window, &r);
      // The point and the window rectangle are both in screen coordinates. For a window at y 50
      // with a bar of 20, rows 50 to 69 answer HTMENU, and the rest falls through to the default
      // hit test.
      if (YFromLParam(lParam) >= r.Top && YFromLParam(lParam) < r.Top + Bar) return HTMENU;
      break;
    }
    case WM_NCPAINT: {
      Note(window, message, wParam, lParam);
      HDC dc = GetWindowDC(window);
      RECT r;
      GetWindowRect(window, &r);
      // A window DC starts at the window's own corner, so the bar is at 0 whatever the position on
      // the screen.
      Fill(dc, Rect(0, 0, r.Right - r.Left, Bar), kBarColour);
      ReleaseDC(window, dc);
      return 0;
    }
  }
  return Plain(window, message, wParam, lParam);
}

// Sets up a headless host and both window classes, and keeps the windows a test makes so that
// TearDown can destroy them. Tests send input through Mouse, run the queue with Pump and compare
// what Taken returns.
class NonClient : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    for (auto [name, procedure] : {std::pair{kBarClass, &WithBar}, std::pair{kPlainClass, &Plain}}) {
      WNDCLASSA windowClass;
      windowClass.lpfnWndProc = procedure;
      windowClass.lpszClassName = name;
      RegisterClassA(&windowClass);
    }
    Bar = 20;
    Journal.clear();
  }
  void TearDown() override {
    // Goes backwards so that children go before the parents made earlier. IsWindow skips those
    // already gone.
    for (auto it = FMade.rbegin(); it != FMade.rend(); ++it) {
      if (IsWindow(*it)) DestroyWindow(*it);
    }
    Pump();
  }

  // The name becomes the window's title, which is how journal entries tell windows apart. For a
  // child, the rectangle is in the client coordinates of its parent.
  HWND Make(const char* name, const char* className, DWORD style, TRect r, HWND parent = nullptr) {
    HWND window = CreateWindowExA(0, className, name, style, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top,
                                  parent, nullptr, nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    FMade.push_back(window);
    return window;
  }
  // The framed top-level window of most tests, 200x100 at (100, 50).
  HWND MakeTop(DWORD style = WS_VISIBLE) { return Make("top", kBarClass, WS_POPUP | style, Bounds(100, 50, 200, 100)); }

  static void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
  static std::vector<std::string> Taken() {
    std::vector<std::string> taken;
    // Swapping empties the journal too, so each call returns what came since the last. Tests also
    // call it just to drop entries from their preparation.
    taken.swap(Journal);
    return taken;
  }
  // A host mouse event at a point of the window's rectangle.
  static void Mouse(HWND top, THostEvent::TKind kind, int x, int y, int button = 0) {
    THostEvent event;
    event.Kind = kind;
    event.Window = GetHostWindow(top);
    // The point counts from the corner of the whole window, bar included. For the usual window at
    // (100, 50), the point (30, 10) is (130, 60) on the screen.
    event.X = x;
    event.Y = y;
    event.Button = button;
    HeadlessHost().Inject(event);
    Pump();
  }
  // Reads a pixel the host was given to show, by window coordinates. The row length is fixed at
  // 200, so it works only for windows that wide.
  static std::uint32_t Shown(HWND top, int x, int y) {
    const THeadlessHost::TWindowState* state = HeadlessHost().Window(GetHostWindow(top));
    EXPECT_NE(state, nullptr);
    return state ? state->Pixels[std::size_t(y) * 200 + std::size_t(x)] : 0;
  }

private:
  std::vector<HWND> FMade;
};

using Lines = std::vector<std::string>;

TEST_F(NonClient, TheAnswerToNcCalcSizeIsTheClientAreaInEveryCoordinate) {
  // Made hidden, so that the first WM_SIZE and WM_MOVE can be watched at ShowWindow below.
  HWND top = MakeTop(0);
  EXPECT_EQ(Taken(), (Lines{"top NCCALCSIZE 0"}));  // while being made, before WM_CREATE
  HWND child = Make("child", kPlainClass, WS_CHILD | WS_VISIBLE, Bounds(10, 5, 30, 20), top);
  RECT r;
  ASSERT_TRUE(GetClientRect(top, &r));
  EXPECT_EQ(r, Rect(0, 0, 200, 80));
  ASSERT_TRUE(GetWindowRect(top, &r));
  EXPECT_EQ(r, Bounds(100, 50, 200, 100));
  ASSERT_TRUE(GetWindowRect(child, &r));  // in the parent's client coordinates
  // The child is at (10, 5) in a client area that starts at (100, 70), below the bar, and so at
  // (110, 75) on the screen.
  EXPECT_EQ(r, Bounds(110, 75, 30, 20));
  POINT p{0, 0};
  ClientToScreen(top, &p);
  EXPECT_EQ(p, (POINT{100, 70}));
  ScreenToClient(child, &p);
  // The point is still (100, 70) from the step before, and the child's corner is at (110, 75).
  EXPECT_EQ(p, (POINT{-10, -5}));
  p = {0, 0};
  MapWindowPoints(child, top, &p, 1);
  EXPECT_EQ(p, (POINT{10, 5}));
  TWindowPicture picture;
  ASSERT_TRUE(GetWindowPicture(top, picture));
  EXPECT_EQ(picture.Width, 200);
  EXPECT_EQ(picture.Height, 100);
  // The picture covers the whole window, 100 rows. For the client area the origin lies 20 rows
  // down and the bar is not in the visible part; the whole-window form below has neither limit.
  EXPECT_EQ(picture.Origin, (TPoint{0, 20}));
  EXPECT_EQ(picture.Visible, Rect(0, 20, 200, 100));
  ASSERT_TRUE(GetWholeWindowPicture(top, picture));
  EXPECT_EQ(picture.Origin, (TPoint{0, 0}));
  EXPECT_EQ(picture.Visible, Rect(0, 0, 200, 100));
  ASSERT_TRUE(GetWindowPicture(child, picture));
  // The child draws into its parent's picture, at 5 rows below the client's top, which is row 25.
  EXPECT_EQ(picture.Origin, (TPoint{10, 25}));

  Taken();
  ShowWindow(top, SW_SHOW);  // the first showing sizes the client area
  EXPECT_EQ(Taken(), (Lines{"top SIZE 200,80", "top MOVE 100,70"}));
  EXPECT_EQ(WindowFromPoint({105, 55}), top);  // the bar is the window's own
  EXPECT_EQ(WindowFromPoint({115, 80}), child);
  // This call takes client coordinates: (15, 10) is the same point as (115, 80) on the screen.
  EXPECT_EQ(ChildWindowFromPoint(top, {15, 10}), child);
}

TEST_F(NonClient, SizeChangesAndFrameChangesAskAgain) {
  HWND top = MakeTop();
  Pump();
  Taken();
  SetWindowPos(top, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);  // nothing changes
  // The whole window moves, and the client area keeps its size and its place in it, so only
  // WM_MOVE is sent and no new calculation.
  SetWindowPos(top, nullptr, 120, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);           // a move keeps it
  EXPECT_EQ(Taken(), (Lines{"top MOVE 120,70"}));

  SetWindowPos(top, nullptr, 0, 0, 200, 120, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(Taken(), (Lines{"top NCCALCSIZE 1", "top SIZE 200,100"}));

  Bar = 30;  // as a menu bar that got a second line
  // Neither position nor size changes, but SWP_FRAMECHANGED makes the window ask again. The taller
  // bar puts the client area at 50 + 30 = 80 and leaves 120 - 30 = 90 rows.
  SetWindowPos(top, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  EXPECT_EQ(Taken(), (Lines{"top NCCALCSIZE 1", "top MOVE 120,80", "top SIZE 200,90"}));
  RECT r;
  GetClientRect(top, &r);
  EXPECT_EQ(r, Rect(0, 0, 200, 90));
  Pump();
  EXPECT_EQ(Taken(), (Lines{"top PAINT", "top NCPAINT 1"}));  // the frame from BeginPaint
}

TEST_F(NonClient, ANcCalcSizeAnswerOutsideTheWindowIsCutToIt) {
  // The answer would start the client area 400 rows below the window's end, and cutting it leaves
  // no height. With -10 it would start above the window, and the cut gives the full 100 rows.
  Bar = 500;
  HWND top = MakeTop();
  RECT r;
  GetClientRect(top, &r);
  EXPECT_EQ(r, Rect(0, 0, 200, 0));
  Bar = -10;
  SetWindowPos(top, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  GetClientRect(top, &r);
  EXPECT_EQ(r, Rect(0, 0, 200, 100));
}

TEST_F(NonClient, BothPartsLandInTheirPlaceInThePicture) {
  HWND top = MakeTop();
  // Drops the entries from creation. Painting waits for the queue, so it is still to come in Pump.
  Taken();
  Pump();
  EXPECT_EQ(Taken(), (Lines{"top PAINT", "top NCPAINT 1"}));
  EXPECT_EQ(Shown(top, 0, 0), kBarColour);
  EXPECT_EQ(Shown(top, 199, 19), kBarColour);
  EXPECT_EQ(Shown(top, 0, 20), kClientColour);
  EXPECT_EQ(Shown(top, 199, 99), kClientColour);

  // A client DC cannot reach the frame; a window DC reaches all of it.
  HDC dc = GetDC(top);
  // In window rows this runs from 0 to 29. Only rows 20 to 29 may change, as the first 20 are the
  // bar.
  Fill(dc, Rect(0, -20, 10, 10), 0x00FF00);
  ReleaseDC(top, dc);
  TWindowPicture picture;
  // Taken once and read again after the window DC has drawn below, so its pixels must follow later
  // drawing and not be a snapshot.
  GetWindowPicture(top, picture);
  auto at = [&](int x, int y) { return picture.Pixels[std::size_t(y) * 200 + std::size_t(x)]; };
  EXPECT_EQ(at(0, 0), kBarColour);
  EXPECT_EQ(at(0, 19), kBarColour);
  EXPECT_EQ(at(0, 20), 0x00FF00u);
  EXPECT_EQ(at(9, 29), 0x00FF00u);
  EXPECT_EQ(at(0, 30), kClientColour);
  EXPECT_EQ(at(10, 20), kClientColour);
  dc = GetDCEx(top, nullptr, DCX_WINDOW | DCX_CACHE);
  // Reaches over the right and top edges; columns 195 to 199 of rows 0 to 4 are what remains.
  Fill(dc, Rect(195, -5, 205, 5), 0x00FF00);  // cut to the window
  ReleaseDC(top, dc);
  EXPECT_EQ(at(199, 0), 0x00FF00u);
  EXPECT_EQ(at(194, 0), kBarColour);
}

TEST_F(NonClient, AWindowThatClipsItsChildrenDrawsAroundThem) {
  HWND top = MakeTop(WS_VISIBLE | WS_CLIPCHILDREN);
  HWND child = Make("child", kPlainClass, WS_CHILD | WS_VISIBLE, Bounds(10, 10, 50, 20), top);
  Pump();
  TWindowPicture picture;
  GetWholeWindowPicture(top, picture);
  auto at = [&](int x, int y) { return picture.Pixels[std::size_t(y) * 200 + std::size_t(x)]; };
  // Client and window DCs alike leave the child's pixels (client 10..60 x 10..30, below the bar).
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "window DC" : "client DC");
    HDC dc = whole ? GetWindowDC(top) : GetDC(top);
    Fill(dc, Rect(0, 0, 200, 100), whole ? 0xFF0000 : 0x00FF00);
    ReleaseDC(top, dc);
    // Checks two opposite corners of the child, and below them the pixels one column outside. In
    // the picture the child's rows are shifted down by the bar.
    EXPECT_EQ(at(10, Bar + 10), kClientColour);
    EXPECT_EQ(at(59, Bar + 29), kClientColour);
    EXPECT_EQ(at(9, Bar + 10), whole ? 0xFF0000u : 0x00FF00u);
    EXPECT_EQ(at(60, Bar + 29), whole ? 0xFF0000u : 0x00FF00u);
  }
  // Hidden, the child is drawn over; without the style, so is a shown one.
  ShowWindow(child, SW_HIDE);
  HDC dc = GetDC(top);
  Fill(dc, Rect(0, 0, 20, 20), 0x0000FF);
  ReleaseDC(top, dc);
  EXPECT_EQ(at(10, Bar + 10), 0x0000FFu);
  ShowWindow(child, SW_SHOW);
  // Lets the shown child paint itself red again, so that the blue expected at the end can only
  // come from the last fill.
  Pump();
  SetWindowLongA(top, GWL_STYLE, LONG(WS_POPUP | WS_VISIBLE));
  dc = GetDC(top);
  Fill(dc, Rect(0, 0, 20, 20), 0x0000FF);
  ReleaseDC(top, dc);
  EXPECT_EQ(at(10, Bar + 10), 0x0000FFu);
}

TEST_F(NonClient, AFrameAloneIsPaintedWithoutWmPaint) {
  HWND top = MakeTop();
  Pump();
  Taken();
  // With client and frame both due, WM_PAINT comes first and its BeginPaint sends WM_NCPAINT.
  RedrawWindow(top, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
  Pump();
  EXPECT_EQ(Taken(), (Lines{"top PAINT", "top NCPAINT 1"}));
  RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
  RedrawWindow(top, nullptr, nullptr, RDW_VALIDATE);  // the client only: the frame stays due
  Pump();
  EXPECT_EQ(Taken(), (Lines{"top NCPAINT 1"}));
  const THeadlessHost::TWindowState* state = HeadlessHost().Window(GetHostWindow(top));
  // The count is taken before a forced redraw, which must present once for both parts together and
  // not once for each.
  int presents = state->Presents;
  // RDW_UPDATENOW paints before returning, so the journal is read without running the queue.
  RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
  EXPECT_EQ(Taken(), (Lines{"top PAINT", "top NCPAINT 1"}));
  EXPECT_EQ(state->Presents, presents + 1);
}

TEST_F(NonClient, AChildsFrameIsPaintedWithItsParent) {
  HWND top = Make("top", kPlainClass, WS_POPUP | WS_VISIBLE, Bounds(100, 50, 200, 100));
  HWND child = Make("child", kBarClass, WS_CHILD | WS_VISIBLE, Bounds(10, 10, 50, 50), top);
  Pump();
  // The child's 50 rows start at row 10 of the parent: its bar takes rows 10 to 29 and its client
  // area rows 30 to 59.
  EXPECT_EQ(Shown(top, 10, 10), kBarColour);
  EXPECT_EQ(Shown(top, 59, 29), kBarColour);
  EXPECT_EQ(Shown(top, 10, 30), kClientColour);
  Taken();
  InvalidateRect(top, nullptr, TRUE);
  Pump();
  EXPECT_EQ(Taken(), (Lines{"top PAINT", "child PAINT", "child NCPAINT 1"}));
  RECT beside = Rect(100, 0, 200, 100);  // its frame is not under it
  InvalidateRect(top, &beside, TRUE);
  Pump();
  EXPECT_EQ(Taken(), (Lines{"top PAINT"}));
  RECT overBar = Rect(0, 0, 100, 35);  // the child's bar (at 10..30) and 5 rows of its client area
  InvalidateRect(top, &overBar, TRUE);
  Pump();
  EXPECT_EQ(Taken(), (Lines{"top PAINT", "child PAINT", "child NCPAINT 1"}));
  // Ends at row 30, where the child's client area begins. Its bar needs painting but its client
  // area does not, so the child gets WM_NCPAINT without WM_PAINT.
  overBar = Rect(0, 0, 100, 30);  // the bar alone
  InvalidateRect(top, &overBar, TRUE);
  Pump();
  EXPECT_EQ(Taken(), (Lines{"top PAINT", "child NCPAINT 1"}));
  RECT r;
  GetClientRect(child, &r);
  EXPECT_EQ(r, Rect(0, 0, 50, 30));
}

TEST_F(NonClient, TheMouseOverTheFrameGetsNonClientMessages) {
  HWND top = MakeTop();
  HWND child = Make("child", kPlainClass, WS_CHILD | WS_VISIBLE, Bounds(10, 5, 30, 20), top);
  Pump();
  Taken();
  // X and Y count from the window's corner. (30, 10) is on the bar and is reported in screen
  // coordinates with code 5, HTMENU. (50, 40) is client (50, 20), and (15, 30) is (5, 5) in the
  // child. WM_SETCURSOR for the child goes on to its parent as well. The order of the rows
  // matters: the press at (31, 10) is a double click only because it follows the one at (30, 10).
  struct {
    THostEvent::TKind Kind;
    int X, Y, Button;
    Lines Expected;
  } cases[] = {
      {THostEvent::MouseMove, 30, 10, 0, {"top SETCURSOR 5", "top NCMOUSEMOVE 5 130,60"}},
      {THostEvent::MouseMove, 50, 40, 0, {"top SETCURSOR 1", "top MOUSEMOVE 50,20"}},
      {THostEvent::MouseMove, 15, 30, 0, {"child SETCURSOR 1", "top SETCURSOR 1", "child MOUSEMOVE 5,5"}},
      {THostEvent::MouseDown, 30, 10, 1, {"top SETCURSOR 5", "top NCLBUTTONDOWN 5 130,60"}},
      {THostEvent::MouseUp, 30, 10, 1, {"top SETCURSOR 5", "top NCLBUTTONUP 5 130,60"}},
      {THostEvent::MouseDown, 31, 10, 1, {"top SETCURSOR 5", "top NCLBUTTONDBLCLK 5 131,60"}},  // any class
      {THostEvent::MouseUp, 31, 10, 1, {"top SETCURSOR 5", "top NCLBUTTONUP 5 131,60"}},
      {THostEvent::MouseDown, 30, 10, 2, {"top SETCURSOR 5", "top NCRBUTTONDOWN 5 130,60"}},
      {THostEvent::MouseUp, 30, 10, 2, {"top SETCURSOR 5", "top NCRBUTTONUP 5 130,60"}},  // no context menu
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected.back());
    Mouse(top, c.Kind, c.X, c.Y, c.Button);
    EXPECT_EQ(Taken(), c.Expected);
  }
  // The capture gets client messages wherever the mouse is.
  SetCapture(child);
  Mouse(top, THostEvent::MouseMove, 30, 10);
  // The point is on the bar, at (30, -10) in the parent's client area and so at (20, -15) in the
  // child's. The capture also leaves out hit testing in the journal: no WM_SETCURSOR comes.
  EXPECT_EQ(Taken(), (Lines{"child MOUSEMOVE 20,-15"}));
  ReleaseCapture();
}

TEST_F(NonClient, DefWindowProcHitTestsAFramelessWindow) {
  HWND top = Make("plain", kPlainClass, WS_POPUP | WS_VISIBLE, Bounds(100, 50, 200, 100));
  struct {
    int X, Y;
    LRESULT Expected;
  } cases[] = {{100, 50, HTCLIENT}, {299, 149, HTCLIENT}, {300, 100, HTNOWHERE}, {99, 50, HTNOWHERE}};
  for (const auto& c : cases) {
    EXPECT_EQ(SendMessageA(top, WM_NCHITTEST, 0, MakeLParam(c.X, c.Y)), c.Expected) << c.X << "," << c.Y;
  }
  // A procedure that keeps a frame without answering WM_NCHITTEST: its frame is a border.
  HWND framed = MakeTop();
  // Called directly, as a message sent to the window would be answered HTMENU by WithBar.
  EXPECT_EQ(DefWindowProcA(framed, WM_NCHITTEST, 0, MakeLParam(110, 55)), HTBORDER);
  EXPECT_EQ(DefWindowProcA(framed, WM_NCHITTEST, 0, MakeLParam(110, 75)), HTCLIENT);
}

TEST_F(NonClient, ClickingTheFrameOfAnInactiveWindowTellsMouseActivateItsHitCode) {
  HWND other = Make("other", kPlainClass, WS_POPUP | WS_VISIBLE, Bounds(400, 50, 50, 50));
  HWND top = MakeTop(WS_VISIBLE);
  // Makes the window about to be clicked inactive; on an active one no WM_MOUSEACTIVATE would be
  // expected, as the mouse test above shows.
  SetActiveWindow(other);
  Pump();
  Taken();
  Mouse(top, THostEvent::MouseDown, 30, 10, 1);
  EXPECT_EQ(Taken(), (Lines{"top MOUSEACTIVATE 5", "top SETCURSOR 5", "top NCLBUTTONDOWN 5 130,60"}));
  EXPECT_EQ(GetActiveWindow(), top);
  Mouse(top, THostEvent::MouseUp, 30, 10, 1);
}

TEST_F(NonClient, ARightClickOnAChildAsksItsParentForTheContextMenu) {
  HWND top = MakeTop();
  Make("child", kPlainClass, WS_CHILD | WS_VISIBLE, Bounds(10, 5, 30, 20), top);
  Pump();
  Taken();
  Mouse(top, THostEvent::MouseDown, 15, 30, 2);
  Mouse(top, THostEvent::MouseUp, 15, 30, 2);
  Lines taken = Taken();
  // Needed before stepping back three entries from the end. Only those three matter here, not what
  // the press wrote earlier.
  ASSERT_GE(taken.size(), 3u);
  // Releasing the button gives the child WM_CONTEXTMENU, and its default handling passes it to the
  // parent. Both see the child as the origin and the same screen point, 100 + 15 and 50 + 30.
  EXPECT_EQ(Lines(taken.end() - 3, taken.end()),
            (Lines{"child RBUTTONUP 5,5", "child CONTEXTMENU child 115,80", "top CONTEXTMENU child 115,80"}));
}

}  // namespace
