// Pictures, invalid regions and painting, and the native windows on the host.
#include "platform/win32/WindowSurface.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WindowRecords.h"

using namespace qk_detail;

namespace {

// Where BeginPaint and EndPaint get and release their device contexts. Either function may be
// unset; without Get, painting goes on with a nil hdc.
TPaintDCSource PaintSource;
// The host generation last seen by CurrentHost; a different one means the native window handles
// held here belong to an earlier host.
std::uint64_t KnownHost = 0;

// Pictures beyond this are cut; no screen is larger.
constexpr std::int32_t kMaxPictureSide = 16384;

// Windows' SubtractRect: the part of `from` outside `cut` when that is one
// rectangle, else `from` unchanged.
TRect Subtract(const TRect& from, const TRect& cut) {
  TRect common;
  if (!IntersectRect(common, from, cut)) return from;
  if (common == from) return {};
  TRect rest = from;
  // One rectangle is left only if the cut spans a full side and touches an edge: 0, 0, 100, 50
  // less its top 20 rows gives 0, 20, 100, 50. A cut in a corner or the middle leaves `from`
  // whole, so that no invalid part is lost.
  if (common.Left == from.Left && common.Right == from.Right) {
    if (common.Top == from.Top) rest.Top = common.Bottom;
    else if (common.Bottom == from.Bottom) rest.Bottom = common.Top;
  } else if (common.Top == from.Top && common.Bottom == from.Bottom) {
    if (common.Left == from.Left) rest.Left = common.Right;
    else if (common.Right == from.Right) rest.Right = common.Left;
  }
  return rest;
}

bool PassesFilter(const TWindow& window, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(std::intptr_t(-1))) return false;  // thread messages only
  // Walks from the window up to its top-level window, so a filter matches the named window and
  // those inside it. Owners are not followed.
  for (const TWindow* w = &window; w && !w->IsDesktop(); w = w->IsTopLevel() ? nullptr : w->Parent) {
    if (w->Handle == filter) return true;
  }
  return false;
}

// Parents before children; siblings from the bottom up, so that in the
// shared picture the upper one is drawn last.
TWindow* FirstToPaint(TWindow& window, HWND filter) {
  if (!(window.Style & WS_VISIBLE)) return nullptr;
  if ((!IsRectEmpty(window.Update) || window.FrameDue) && PassesFilter(window, filter)) return &window;
  for (auto it = window.Children.rbegin(); it != window.Children.rend(); ++it) {
    if (TWindow* found = FirstToPaint(**it, filter)) return found;
  }
  return nullptr;
}

// Tells whether something visible in this family still has to be drawn. PaintFrame and EndPaint
// present the shared picture only when it is false for the top-level window, so that the host is
// not shown a half-drawn one.
bool WaitsForPaint(const TWindow& window) {
  if (!(window.Style & WS_VISIBLE)) return false;
  if (!IsRectEmpty(window.Update) || window.FrameDue) return true;
  return std::any_of(window.Children.begin(), window.Children.end(), [](TWindow* c) { return WaitsForPaint(*c); });
}

bool TaskbarFlag(const TWindow& window) {
  // WS_EX_APPWINDOW wins over the rest; otherwise owned windows and tool windows stay off the
  // taskbar.
  return (window.ExStyle & WS_EX_APPWINDOW) || (!window.Owner && !(window.ExStyle & WS_EX_TOOLWINDOW));
}

THostWindowInfo InfoOf(const TWindow& window) {
  THostWindowInfo info;
  info.Title = window.Text;
  info.Bounds = window.Rect;
  info.Show = window.IsIconic() ? THostShow::Minimized : window.IsZoomed() ? THostShow::Maximized : THostShow::Normal;
  info.Taskbar = TaskbarFlag(window);
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared: a
  // popup with just a border still counts as borderless.
  info.Borderless = (window.Style & WS_POPUP) && (window.Style & WS_CAPTION) != WS_CAPTION;
  info.NoActivate = window.ExStyle & WS_EX_NOACTIVATE;
  return info;
}

// Must compare each field that InfoOf fills in; one left out here would not reach the host when it
// alone changes.
bool SameInfo(const THostWindowInfo& a, const THostWindowInfo& b) {
  return a.Title == b.Title && a.Bounds == b.Bounds && a.Show == b.Show && a.Taskbar == b.Taskbar &&
         a.Borderless == b.Borderless && a.NoActivate == b.NoActivate;
}

// A menu or list that the desktop had focused goes: the desktop's focus
// returns to the active window, as it would not by itself.
void HandBackHostFocus(THost& host, const TWindow& window) {
  // Does nothing unless this window holds the desktop's focus and is one that does not activate.
  // It needs HostWindow, so callers run it before clearing that field.
  if (!window.HostWindow || window.HostWindow != HostFocus() || !(window.ExStyle & WS_EX_NOACTIVATE)) return;
  TWindow* active = ActiveWindow();
  if (active && active != &window && active->HostWindow && ProgramActive()) host.ActivateWindow(active->HostWindow);
}

void SyncHost(THost& host, TWindow& window) {
  // A top-level window has a native window just while it is shown, has an area and is not being
  // destroyed. Hiding therefore destroys the native window, and showing makes a new one.
  bool wanted = !window.Destroying && IsShown(window) && window.Width() > 0 && window.Height() > 0;
  if (!wanted) {
    HandBackHostFocus(host, window);
    if (window.HostWindow) host.DestroyWindow(window.HostWindow);
    window.HostWindow = 0;
    window.HostKeeps = false;
    return;
  }
  THostWindowInfo info = InfoOf(window);
  if (!window.HostWindow) {
    window.HostWindow = host.CreateWindow(info);
    window.HostInfo = info;
    // PositionWindow activates a window before the host hears of it, so a newly made native window
    // catches up with the activation here.
    if (ActiveWindow() == &window && ProgramActive()) host.ActivateWindow(window.HostWindow);
  } else if (!SameInfo(info, window.HostInfo)) {
    host.UpdateWindow(window.HostWindow, info);
    window.HostInfo = info;
  }
}

// Drops the handles without asking the host to destroy them, as they mean nothing to the new host.
void ForgetHostWindows(TWindow& window) {
  window.HostWindow = 0;
  window.HostKeeps = false;
  window.HostInfo = {};
  for (TWindow* child : window.Children) ForgetHostWindows(*child);
}

}  // namespace

// ---------------------------------------------------------------------------
// The host's windows.

THost& qk_detail::CurrentHost() {
  THost& host = Host();
  if (HostGeneration() != KnownHost) {
    // Stored before the resets, so that a CurrentHost call made during them finds the generation
    // known and does not start them again.
    KnownHost = HostGeneration();
    ForgetHostWindows(Desktop());
    ForgetActivation();
    ResetQueue();
  }
  return host;
}

void qk_detail::SyncHostWindows() {
  THost& host = CurrentHost();
  for (TWindow* top : TopLevelWindows()) SyncHost(host, *top);
}

void qk_detail::ReleaseHostWindow(TWindow& window) {
  if (!window.HostWindow) return;
  HandBackHostFocus(CurrentHost(), window);
  CurrentHost().DestroyWindow(window.HostWindow);
  window.HostWindow = 0;
  window.HostKeeps = false;
}

TWindow* qk_detail::WindowOfHost(THostWindow hostWindow) noexcept {
  // Windows without a native one hold 0 as well, so 0 must not be searched for.
  if (!hostWindow) return nullptr;
  for (TWindow* top : Desktop().Children) {
    if (top->HostWindow == hostWindow) return top;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Pictures.

void qk_detail::ResizePicture(TWindow& window) {
  // Children draw into the picture of their top-level window and have none of their own; one that
  // still holds pixels gives them up.
  if (!window.IsTopLevel()) {
    if (!window.Pixels.empty()) PictureChanging(window);
    window.Pixels = {};
    window.PictureWidth = window.PictureHeight = 0;
    return;
  }
  std::int32_t width = std::clamp(window.Width(), 0, kMaxPictureSide);
  std::int32_t height = std::clamp(window.Height(), 0, kMaxPictureSide);
  // With the size unchanged the pixels stay where they are, and neither watchers nor the host are
  // disturbed.
  if (width == window.PictureWidth && height == window.PictureHeight) return;
  // Must come before the pixels are replaced: the host or a watcher may still be using the old
  // buffer.
  PictureChanging(window);
  std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height), 0);
  std::int32_t keepWidth = std::min(width, window.PictureWidth), keepHeight = std::min(height, window.PictureHeight);
  // Copied row by row because the row length changes: from 4 to 6 pixels wide, row 1 moves from
  // index 4 to index 6. What is newly uncovered stays 0.
  for (std::int32_t y = 0; y < keepHeight; ++y) {
    std::memcpy(pixels.data() + std::size_t(y) * std::size_t(width),
                window.Pixels.data() + std::size_t(y) * std::size_t(window.PictureWidth), std::size_t(keepWidth) * 4);
  }
  window.Pixels = std::move(pixels);
  window.PictureWidth = width;
  window.PictureHeight = height;
}

namespace {

// The picture of a window's client area, or of its whole rectangle; for a
// frame, only watches of others than `watcher` are told, and not the host.
bool PictureOf(HWND handle, TWindowPicture& picture, bool wholeWindow, bool frame = false, void* watcher = nullptr) {
  // Cleared first, so the early returns below leave Visible empty. True with an empty Visible
  // means the window exists but has nothing to draw on.
  picture = {};
  TWindowRef window = Find(handle);
  if (!window) return false;
  if (window->IsDesktop()) return true;
  TWindow* top = Root(window.get());
  // The caller is about to draw into the shared pixels, so whoever relies on them is told before
  // the pointer is handed out.
  PictureChanging(*top, watcher, !frame);
  // The pointer leads into the top-level window's own buffer and holds until ResizePicture
  // replaces that buffer.
  picture.Pixels = top->Pixels.empty() ? nullptr : top->Pixels.data();
  picture.Width = top->PictureWidth;
  picture.Height = top->PictureHeight;
  picture.Pitch = top->PictureWidth * 4;
  TPoint topOrigin = WindowOrigin(*top);
  // Pixel 0, 0 of the picture is the top-level window's outer corner, so screen points are taken
  // relative to that and not to its client area.
  auto inPicture = [topOrigin](TPoint screen) { return TPoint{screen.X - topOrigin.X, screen.Y - topOrigin.Y}; };
  picture.Origin = inPicture(wholeWindow ? WindowOrigin(*window) : ScreenOrigin(*window));
  TRect visible{0, 0, picture.Width, picture.Height};
  if (wholeWindow) {
    visible = {};
    IntersectRect(visible, Rect(0, 0, picture.Width, picture.Height),
                  Bounds(picture.Origin.X, picture.Origin.Y, window->Width(), window->Height()));
  }
  // Cut by its own client area (unless whole) and by each parent's.
  for (TWindow* w = wholeWindow ? window->Parent : window.get(); w && !w->IsDesktop(); w = w->Parent) {
    // A hidden child or parent leaves nothing visible. The top-level window is exempt, so its
    // picture can be drawn before it is shown.
    if (w != top && !(w->Style & WS_VISIBLE)) return true;
    TPoint at = inPicture(ScreenOrigin(*w));
    TRect client = Bounds(at.X, at.Y, w->ClientRect().Right, w->ClientRect().Bottom);
    if (!IntersectRect(visible, visible, client)) return true;
  }
  // For a whole window the loop starts at the parent, so the window's own visible bit is tested
  // here.
  if (wholeWindow && window.get() != top && !(window->Style & WS_VISIBLE)) return true;
  picture.Visible = visible;
  return true;
}

}  // namespace

bool GetWindowPicture(HWND handle, TWindowPicture& picture) { return PictureOf(handle, picture, false); }

bool GetWholeWindowPicture(HWND handle, TWindowPicture& picture) { return PictureOf(handle, picture, true); }

bool GetFramePicture(HWND handle, TWindowPicture& picture, void* watcher) {
  return PictureOf(handle, picture, false, true, watcher);
}

namespace {

bool PresentPicture(HWND handle, bool kept) {
  TWindowRef window = Find(handle);
  if (!window) return false;
  TWindow* top = Root(window.get());
  // Without a native window or pixels there is nothing to show, which counts as success.
  if (top->IsDesktop() || !top->HostWindow || top->Pixels.empty()) return true;
  THost& host = CurrentHost();
  const std::int32_t width = top->PictureWidth, height = top->PictureHeight;
  if (top->Gamma) {
    // The ramp is applied to a copy. Applied to the stored pixels it would act again on its own
    // result at each presenting.
    std::vector<std::uint32_t> shown = top->Pixels;
    ApplyGammaRamp(shown.data(), std::int32_t(shown.size()), *top->Gamma);
    host.Present(top->HostWindow, shown.data(), width, height, width * 4);
    // The host was given a copy that ends with this block, so it must not be marked as keeping the
    // pixels.
    top->HostKeeps = false;
    return true;
  }
  if (kept) host.PresentKept(top->HostWindow, top->Pixels.data(), width, height, width * 4);
  else host.Present(top->HostWindow, top->Pixels.data(), width, height, width * 4);
  // Remembers that the host goes on using the top-level window's own buffer; PictureChanging must
  // then warn it before the pixels change.
  top->HostKeeps = kept && top->HostWindow;
  return true;
}

}  // namespace

bool PresentWindowPicture(HWND handle) { return PresentPicture(handle, false); }

bool PresentWindowFrame(HWND handle) { return PresentPicture(handle, true); }

// Called before the shared pixels are written or replaced. The host is told only if it keeps them,
// and just once until the next PresentKept.
void qk_detail::PictureChanging(TWindow& top, void* except, bool host) {
  if (host && top.HostKeeps) {
    top.HostKeeps = false;
    THost& current = CurrentHost();
    if (top.HostWindow) current.PictureChanging(top.HostWindow);
  }
  if (top.Watch.Changing && top.Watch.Context != except) {
    // A watch fires once. It is taken out before the call, so the callback may set a new one and a
    // nested change does not call it again.
    const TPictureWatch watch = std::exchange(top.Watch, {});
    watch.Changing(watch.Context);
  }
}

bool WatchWindowPicture(HWND handle, const TPictureWatch& watch) {
  TWindowRef window = Find(handle);
  if (!window || window->IsDesktop()) return false;
  TWindow* top = Root(window.get());
  // A top-level window has room for one watch. An earlier one of another context is told that it
  // ends; one of the same context is replaced silently.
  PictureChanging(*top, watch.Context, false);
  top->Watch = watch;
  return true;
}

void UnwatchWindowPicture(void* context) {
  for (TWindow* top : Desktop().Children) {
    if (top->Watch.Context == context) top->Watch = {};
  }
}

void ApplyGammaRamp(std::uint32_t* row, std::int32_t count, const TGammaRamp& ramp) {
  for (std::int32_t x = 0; x < count; ++x) {
    const std::uint32_t p = row[x];
    // Each 8-bit channel indexes its table, and the entry's upper byte becomes the new value: a
    // green of 128 whose entry is 0x4000 becomes 0x40. The pixel's own top byte is not carried
    // over.
    row[x] = std::uint32_t(ramp.Red[(p >> 16) & 0xFF] >> 8) << 16 |
             std::uint32_t(ramp.Green[(p >> 8) & 0xFF] >> 8) << 8 | std::uint32_t(ramp.Blue[p & 0xFF] >> 8);
  }
}

// Stores or, with nil, removes the ramp for the whole top-level window. Nothing is presented here,
// so it shows with the next presenting.
bool SetWindowGamma(HWND handle, const TGammaRamp* ramp) {
  TWindowRef window = Find(handle);
  if (!window || window->IsDesktop()) return false;
  TWindow* top = Root(window.get());
  if (ramp) top->Gamma = *ramp;
  else top->Gamma.reset();
  return true;
}

THostWindow GetHostWindow(HWND handle) {
  TWindowRef window = Find(handle);
  if (!window || window->IsDesktop()) return 0;
  TWindow* top = Root(window.get());
  // A window being shown hears of it before the host does; the host is told now.
  if (!top->HostWindow) SyncHostWindows();
  return top->HostWindow;
}

void SetPaintDCSource(const TPaintDCSource& source) { PaintSource = source; }

// ---------------------------------------------------------------------------
// Invalid regions.

void qk_detail::InvalidateWindow(TWindow& window, const TRect* rect, bool erase, bool allChildren) {
  // Works in the window's client coordinates and cuts the request to the client area, so Update
  // does not grow by anything outside it.
  TRect area = window.ClientRect();
  if (rect && !IntersectRect(area, area, *rect)) return;
  if (IsRectEmpty(area)) return;
  // Update is one rectangle, so separate areas grow into their common bounds: 0, 0, 10, 10 with
  // 90, 90, 100, 100 gives 0, 0, 100, 100.
  UnionRect(window.Update, window.Update, area);
  if (erase) window.Erase = true;
  if (!allChildren && (window.Style & WS_CLIPCHILDREN)) return;
  for (TWindow* child : window.Children) {
    if (!(child->Style & WS_VISIBLE)) continue;
    // Shifted in two steps: first into the child's window coordinates, where its frame is tested,
    // then into its client coordinates for the recursion. A left of 30 over a child at 20 with a 3
    // pixel frame becomes 10, then 7.
    TRect inChild = area;
    OffsetRect(inChild, -child->Rect.Left, -child->Rect.Top);
    // A child's frame under the rectangle needs painting too (only one that has a frame).
    TRect frame;
    if (child->HasFrame() && IntersectRect(frame, inChild, Rect(0, 0, child->Width(), child->Height()))) {
      child->FrameDue = true;
    }
    OffsetRect(inChild, -child->Client.Left, -child->Client.Top);
    InvalidateWindow(*child, &inChild, erase, allChildren);
  }
}

void qk_detail::ValidateWindow(TWindow& window, const TRect* rect) {
  window.Update = rect ? Subtract(window.Update, *rect) : TRect{};
  // Erasing stays due while some part is still invalid and is dropped with the last of it.
  if (IsRectEmpty(window.Update)) {
    window.Update = {};
    window.Erase = false;
  }
}

void qk_detail::PaintFrame(TWindow& window) {
  // Cleared before sending, so that a frame invalidated by the handler itself stays due. The
  // reference below keeps the record readable if the handler destroys the window.
  window.FrameDue = false;
  TWindowRef keep = RefOf(&window);
  Send(window, WM_NCPAINT, 1, 0);
  if (keep->Destroyed) return;
  TWindow* top = Root(&window);
  if (!top->IsDesktop() && !WaitsForPaint(*top)) PresentWindowPicture(top->Handle);
}

void qk_detail::PaintNow(const TWindowRef& window) {
  if (!(window->Style & WS_VISIBLE)) return;
  // WM_PAINT comes first because BeginPaint sends a due WM_NCPAINT itself; the frame is painted
  // alone only when the client area is valid.
  if (!IsRectEmpty(window->Update)) Send(*window, WM_PAINT, 0, 0);
  else if (window->FrameDue) PaintFrame(*window);
  if (window->Destroyed) return;
  // A copy, because the paint handlers may add, remove or reorder children. It is walked from the
  // bottom up, as in FirstToPaint.
  std::vector<TWindow*> children = window->Children;
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (TWindowRef child = RefOf(*it)) PaintNow(child);
  }
}

TWindow* qk_detail::WindowToPaint(HWND filter) {
  for (TWindow* top : TopLevelWindows()) {
    // IsShown also rules out windows whose owner is minimised, which the style test in
    // FirstToPaint would let through.
    if (!IsShown(*top)) continue;
    if (TWindow* found = FirstToPaint(*top, filter)) return found;
  }
  return nullptr;
}

BOOL InvalidateRect(HWND handle, const RECT* rect, BOOL erase) {
  if (!handle) {  // every window
    for (TWindow* top : TopLevelWindows()) InvalidateWindow(*top, nullptr, erase, true);
    return TRUE;
  }
  TWindowRef window = Find(handle);
  if (!window) return FALSE;
  if (window->IsDesktop()) {
    for (TWindow* top : TopLevelWindows()) InvalidateWindow(*top, nullptr, erase, true);
    return TRUE;
  }
  // Children are left out if the window has WS_CLIPCHILDREN, while the calls above for every
  // window reach them regardless.
  InvalidateWindow(*window, rect, erase, false);
  return TRUE;
}

BOOL ValidateRect(HWND handle, const RECT* rect) {
  if (!handle) return InvalidateRect(nullptr, nullptr, TRUE);  // as Windows: nil redraws every window
  TWindowRef window = Find(handle);
  if (!window) return FALSE;
  ValidateWindow(*window, rect);
  return TRUE;
}

BOOL GetUpdateRect(HWND handle, RECT* rect, BOOL erase) {
  TWindowRef window = Find(handle);
  if (!window) return FALSE;
  if (rect) *rect = window->Update;
  bool invalid = !IsRectEmpty(window->Update);
  if (invalid && erase && window->Erase) {
    // Cleared before the message, so that the next BeginPaint does not erase a second time.
    window->Erase = false;
    Send(*window, WM_ERASEBKGND, 0, 0);
  }
  return invalid;
}

BOOL RedrawWindow(HWND handle, const RECT* rect, HRGN region, UINT flags) {
  // Regions are not supported; a call that passes one fails before anything is changed.
  if (region) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TWindowRef window = handle ? Find(handle) : RefOf(&Desktop());
  if (!window) return FALSE;
  // Held by reference, since PaintNow runs window procedures that may destroy a window later in
  // the list.
  std::vector<TWindowRef> targets;
  if (window->IsDesktop()) {
    for (TWindow* top : TopLevelWindows()) targets.push_back(RefOf(top));
  } else {
    targets.push_back(window);
  }
  for (const TWindowRef& target : targets) {
    // RDW_INVALIDATE wins if both it and RDW_VALIDATE are given. For the desktop the rectangle is
    // ignored and each top-level window is invalidated whole.
    if (flags & RDW_INVALIDATE) {
      InvalidateWindow(*target, window->IsDesktop() ? nullptr : rect, flags & RDW_ERASE, flags & RDW_ALLCHILDREN);
      if (flags & RDW_FRAME) target->FrameDue = true;
    } else if (flags & RDW_VALIDATE) {
      ValidateWindow(*target, rect);
      if (flags & RDW_FRAME) target->FrameDue = false;
    }
    // Works without RDW_INVALIDATE too, and then paints what was already waiting.
    if (flags & RDW_UPDATENOW) PaintNow(target);
  }
  return TRUE;
}

BOOL UpdateWindow(HWND handle) {
  TWindowRef window = Find(handle);
  if (!window) return FALSE;
  PaintNow(window);
  return TRUE;
}

HDC BeginPaint(HWND handle, PAINTSTRUCT* paint) {
  TWindowRef window = Find(handle);
  if (!window) return nullptr;
  if (!paint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *paint = {};
  // The frame is painted before the update rectangle is read, so what the WM_NCPAINT handler
  // invalidates is still part of this painting.
  if (window->FrameDue) {
    window->FrameDue = false;
    Send(*window, WM_NCPAINT, 1, 0);
    if (window->Destroyed) return nullptr;
  }
  paint->rcPaint = window->Update;
  paint->hdc = PaintSource.Get ? PaintSource.Get(handle, paint->rcPaint) : nullptr;
  // Saved together with rcPaint because ValidateWindow clears both. Validating before
  // WM_ERASEBKGND lets an invalidation made by that handler survive for the next WM_PAINT.
  bool erase = window->Erase;
  ValidateWindow(*window, nullptr);
  // A handler that returns 0 has not erased the background, so fErase tells the painter to do it.
  if (erase) paint->fErase = Send(*window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) ? FALSE : TRUE;
  return paint->hdc;
}

BOOL EndPaint(HWND handle, const PAINTSTRUCT* paint) {
  TWindowRef window = Find(handle);
  if (!window) return FALSE;
  if (paint && paint->hdc && PaintSource.Release) PaintSource.Release(handle, paint->hdc);
  TWindow* top = Root(window.get());
  // Parents and children paint one after another into the same picture; the last one to finish
  // presents it for the whole family.
  if (!top->IsDesktop() && !WaitsForPaint(*top)) PresentWindowPicture(top->Handle);
  return TRUE;
}
