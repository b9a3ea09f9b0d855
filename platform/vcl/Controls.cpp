/*
 * Builds a tree of controls on top of Win32 windows: windowed controls each hold an HWND, while
 * graphic ones are painted and given mouse input by their parent. A window message enters
 * ControlWindowProc, which looks the control up by its window and runs that control's procedure
 * chain; unless a hook steps in, it goes on to WndProc, Dispatch and DefaultHandler, the last
 * calling the window class's own procedure. Perform sends a message down the same chain without
 * the window system. Changed bounds, visibility or alignment make the parent place its aligned
 * children again. The window map, the control being created and the graphic control holding the
 * mouse are shared by the controls, so windows are handled on one thread.
 */
#include "platform/vcl/Controls.h"

#include <algorithm>
#include <set>
#include <utility>
#include <unordered_map>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Menus.h"

namespace {
// How deep this thread is in window procedures. Links that no chain can
// reach any more are freed only outside every call, where none of them can
// still be running.
thread_local int gDispatchDepth = 0;

// Counts one running chain call for its lifetime, so the depth falls again when a handler throws.
// It cannot be copied, because a copy would count down without having counted up.
struct TDispatchScope {
  TDispatchScope() noexcept { ++gDispatchDepth; }
  ~TDispatchScope() { --gDispatchDepth; }
  TDispatchScope(const TDispatchScope&) = delete;
  TDispatchScope& operator=(const TDispatchScope&) = delete;
};

// The controls of the framework's windows (windows live on the main thread).
std::unordered_map<HWND, TWinControl*>& ControlsByWindow() {
  // Made at the first call, so it does not depend on the order in which static objects of
  // different files are initialised.
  static std::unordered_map<HWND, TWinControl*> controls;
  return controls;
}

// The control whose window is being made: the window's first message binds it.
TWinControl* gCreationControl = nullptr;
// The graphic control that holds the mouse (its parent's window has the capture).
TControl* gCaptureControl = nullptr;
// Counts WM_CONTEXTMENU messages, to tell whether a right button's release made one.
std::uint32_t gContextMenus = 0;

void ForgetWindow(HWND window) { ControlsByWindow().erase(window); }

// Goes by the dynamic type; a null control gives false.
bool IsWinControl(const TControl* control) { return dynamic_cast<const TWinControl*>(control) != nullptr; }

// Where an aligned child goes in its turn: the order of the children of one
// alignment, from the edge they are stacked against.
std::int64_t AlignOrder(const TControl* control, TAlign align) {
  // Lower values are placed first, nearest the edge. For alBottom the lower edge is negated: a
  // child with Top 80 and Height 20 gives -100 and comes before one ending at 90, which gives -90.
  // The sum is made in 64 bits so that it cannot overflow. Client children all get 0 and so keep
  // their list order.
  switch (align) {
    case alTop: return control->Top();
    case alBottom: return -(std::int64_t(control->Top()) + control->Height());
    case alLeft: return control->Left();
    case alRight: return -(std::int64_t(control->Left()) + control->Width());
    default: return 0;
  }
}

// Puts an aligned child against its edge of rect and takes its strip away.
void PlaceAligned(TControl* control, TAlign align, TRect& rect) {
  // Once earlier children have used up more than there is, the rectangle is inside out; the clamp
  // then gives the remaining children size 0 instead of a negative one.
  const std::int32_t width = std::max(WrapSub(rect.Right, rect.Left), 0);
  const std::int32_t height = std::max(WrapSub(rect.Bottom, rect.Top), 0);
  switch (align) {
    // With rect (0, 0, 200, 100) and a child 30 high, the child gets (0, 0, 200, 30) and rect.Top
    // becomes 30. The height is read again after SetBounds, so the strip taken is the one the
    // child ended up with.
    case alTop:
      control->SetBounds(rect.Left, rect.Top, width, control->Height());
      rect.Top = WrapAdd(rect.Top, control->Height());
      break;
    case alBottom:
      // The edge moves first here, since the new bottom of the rectangle is the top of the child.
      rect.Bottom = WrapSub(rect.Bottom, control->Height());
      control->SetBounds(rect.Left, rect.Bottom, width, control->Height());
      break;
    case alLeft:
      control->SetBounds(rect.Left, rect.Top, control->Width(), height);
      rect.Left = WrapAdd(rect.Left, control->Width());
      break;
    case alRight:
      rect.Right = WrapSub(rect.Right, control->Width());
      control->SetBounds(rect.Right, rect.Top, control->Width(), height);
      break;
    // Takes nothing away from rect, so several client children get the same area and lie over each
    // other.
    case alClient: control->SetBounds(rect.Left, rect.Top, width, height); break;
    case alNone: break;
  }
}
}  // namespace

// The window procedure chain

struct qk_detail::TWndChain::TLink {
  // The procedure this link runs; cleared once the link is taken out.
  TWndMethod Method;
  // The link that was on top when this one was installed; null for the control's own procedure at
  // the bottom.
  TLink* Below = nullptr;
  // A link taken out stays in the list with this mark for a while, since a hook above may still
  // call it as the procedure it saved.
  bool Removed = false;

  // A link whose procedure was taken out passes the message down.
  void Call(TMessage& message) {
    // The walk ends at the bottom link at the latest: Set marks a link only when it has one below
    // it, so the control's own procedure is not taken out.
    TLink* link = this;
    while (link->Removed) link = link->Below;
    link->Method(message);
  }
};

// The first link is the control's own procedure, so FTop is set from here on.
qk_detail::TWndChain::TWndChain(TWndMethod own) {
  FLinks.push_back(std::make_unique<TLink>(TLink{own}));
  FTop = FLinks.back().get();
}

qk_detail::TWndChain::~TWndChain() = default;

// Gives out the top link's Call and not the procedure stored in it. The value a hook saves thus
// names one link, which lets Set recognise it later and lets Call skip links taken out in the
// meantime.
TWndMethod qk_detail::TWndChain::Current() { return ::Method<&TLink::Call>(FTop); }

// Either installs a hook or takes one out, depending on whether method is something Current gave
// out earlier. Say A is installed over the own procedure and B over A. When A puts back what it
// saved, A's link is marked and B stays on top; B's saved call still enters A's link, which passes
// the message to the own procedure. Hooks may therefore leave in any order.
void qk_detail::TWndChain::Set(TWndMethod method) {
  for (const auto& saved : FLinks) {
    if (method != ::Method<&TLink::Call>(saved.get())) continue;
    // A hook puts back what it saved: the one procedure installed over that
    // link goes, the hooks installed after it now call past it.
    for (const auto& above : FLinks) {
      // Marked links are passed over, because an earlier hook over the same link may still be in
      // the list. If no live link sits on the saved one, as when Current is set straight back, the
      // chain stays as it is.
      if (!above->Removed && above->Below == saved.get()) {
        above->Removed = true;
        above->Method = nullptr;
        while (FTop->Removed) FTop = FTop->Below;
        break;
      }
    }
    Compact();
    return;
  }
  // An unknown method is a new hook and goes on top.
  FLinks.push_back(std::make_unique<TLink>(TLink{method, FTop}));
  FTop = FLinks.back().get();
}

void qk_detail::TWndChain::Call(TMessage& message) {
  // Keeps Compact from freeing links while this call runs, also when a handler changes the chain
  // from inside it.
  TDispatchScope scope;
  FTop->Call(message);
}

void qk_detail::TWndChain::Compact() {
  // A link's Call may be on the stack at any depth above 0, so the links are left for a later Set
  // to free.
  if (gDispatchDepth > 0) return;
  std::set<TLink*> reachable;
  // Follows Below through marked links too: one that lies under a live hook is kept, since that
  // hook still calls it.
  for (TLink* link = FTop; link; link = link->Below) reachable.insert(link);
  std::erase_if(FLinks, [&](const std::unique_ptr<TLink>& link) { return !reachable.contains(link.get()); });
}

// Window classes and the window procedure

void qk_detail::RegisterWindowClass(std::string_view name, const WNDCLASSA& windowClass) {
  // A set keeps its elements in place as it grows, so the c_str() pointers taken below stay valid.
  static std::set<std::string, std::less<>> names;  // the registered names stay put
  auto it = names.emplace(name).first;
  WNDCLASSA existing;
  // The first registration under a name wins; a later call with other class settings for the same
  // name changes nothing.
  if (GetClassInfoA(nullptr, it->c_str(), &existing)) return;
  WNDCLASSA cls = windowClass;
  cls.lpszClassName = it->c_str();
  if (!RegisterClassA(&cls)) throw EOutOfResources(Consts::SWindowClass);
}

// Must be called from inside a catch block, because without an Application it throws the current
// exception on with a bare throw.
void qk_detail::HandleWindowException(TObject* sender) {
  if (!Application) throw;
  Application->HandleException(sender);
}

// Finds the control, runs its chain and catches what its handlers throw, so that with an
// Application present no exception travels out through the window system's call.
LRESULT qk_detail::ControlWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto& controls = ControlsByWindow();
  TWinControl* control = nullptr;
  if (auto it = controls.find(window); it != controls.end()) {
    control = it->second;
  } else if (gCreationControl) {
    // Taken and cleared before the message is handled, so that another window made by a handler of
    // this first message is not bound to the same control.
    control = std::exchange(gCreationControl, nullptr);
    control->FHandle = window;
    controls[window] = control;
  }
  // A window with no entry gets the default treatment, for instance after ForgetWindow has dropped
  // it.
  if (!control) return DefWindowProcA(window, msg, wParam, lParam);
  TMessage message{msg, wParam, lParam, 0};
  try {
    control->FWindowChain.Call(message);
  } catch (...) {
    HandleWindowException(control);
  }
  // The control may be gone; one that still has the window lives.
  if (msg == WM_NCDESTROY) {
    // Looks the window up again instead of using control, which a handler may have freed. This is
    // the last message of a window, so the handle and the map entry end here.
    if (auto it = controls.find(window); it != controls.end()) {
      it->second->FHandle = nullptr;
      controls.erase(it);
    }
  }
  return message.Result;
}

// Null for a window that belongs to no control in the map.
TWinControl* FindControl(HWND handle) {
  auto& controls = ControlsByWindow();
  auto it = controls.find(handle);
  return it == controls.end() ? nullptr : it->second;
}

// Mouse messages carry Shift, Ctrl and the buttons in wParam but not Alt, so Alt is asked of the
// keyboard; a negative key state means the key is down.
TShiftState KeysToShiftState(WPARAM keys) {
  TShiftState shift;
  if (keys & MK_SHIFT) shift.Include(ssShift);
  if (keys & MK_CONTROL) shift.Include(ssCtrl);
  if (keys & MK_LBUTTON) shift.Include(ssLeft);
  if (keys & MK_RBUTTON) shift.Include(ssRight);
  if (keys & MK_MBUTTON) shift.Include(ssMiddle);
  if (GetKeyState(VK_MENU) < 0) shift.Include(ssAlt);
  return shift;
}

TShiftState KeyDataToShiftState(LPARAM keyData) {
  constexpr LPARAM kAltMask = 0x20000000;  // the context bit: Alt was down
  TShiftState shift;
  if (GetKeyState(VK_SHIFT) < 0) shift.Include(ssShift);
  if (GetKeyState(VK_CONTROL) < 0) shift.Include(ssCtrl);
  if ((keyData & kAltMask) || GetKeyState(VK_MENU) < 0) shift.Include(ssAlt);
  return shift;
}

// The first '&' that is not doubled decides, without regard to case. In "Save && E&xit" the pair
// is skipped and 'x' is the accelerator. A '&' at the very end marks nothing, as the loop stops
// one character early.
bool IsAccel(WORD key, std::string_view caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;  // "&&" is a plain '&'
      continue;
    }
    const char wanted = char(key);
    // A key above 0xFF would be cut to some other character by the cast, so it is refused before
    // the comparison counts.
    return key < 0x100 && CompareText(std::string_view(&wanted, 1), caption.substr(i + 1, 1)) == 0;
  }
  return false;
}

// TControl

const TPublished& TControl::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TControl::Left, &TControl::SetLeft>("Left"),
      Prop<&TControl::Top, &TControl::SetTop>("Top"),
      Prop<&TControl::Width, &TControl::SetWidth>("Width"),
      Prop<&TControl::Height, &TControl::SetHeight>("Height"),
      Prop<&TControl::Font, &TControl::SetFont>("Font").Stored<&TControl::IsFontStored>(),
      Prop<&TControl::ParentFont, &TControl::SetParentFont>("ParentFont").Default(true),
  };
  static constexpr TPublished published{properties};
  return published;
}

TControl::TControl(TComponent* owner)
    : TComponent(owner), FFont(NewOwned<TFont>()), FWindowChain(::Method<&TControl::WndProc>(this)) {
  // Ties changes made inside the font object to this control as well, not just the assignment of
  // another font.
  FFont->SetOnChange(::Method<&TControl::FontChanged>(this));
}

// Clears the shared pointer again for a control whose Destroy did not run, so that no mouse
// message is sent to a freed object.
TControl::~TControl() {
  if (gCaptureControl == this) gCaptureControl = nullptr;
}

// Leaves the parent while the object is still whole: RemoveControl takes it out of the parent's
// lists and repaints or realigns what it leaves. The owned components go after that, in the
// inherited call.
void TControl::Destroy() {
  if (gCaptureControl == this) gCaptureControl = nullptr;
  SetParent(nullptr);
  inherited::Destroy();
}

void TControl::SetWindowProc(TWndMethod value) { FWindowChain.Set(value); }

// Runs the chain at once and returns its result, with or without a window. Exceptions reach the
// caller, since it is ControlWindowProc that catches them and this call does not pass through it.
LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessage message{msg, wParam, lParam, 0};
  FWindowChain.Call(message);
  return message.Result;
}

// A graphic control has no window procedure to fall back on, so unhandled messages end here with
// their Result unchanged.
void TControl::DefaultHandler(TMessage&) {}

void TControl::WndProc(TMessage& message) { Dispatch(message); }

// A double click message comes in place of the second button down, so it is handled as a button
// down with ssDouble added.
void TControl::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_LBUTTONDOWN: MouseButtonDown(message, mbLeft, {}); return;
    case WM_RBUTTONDOWN: MouseButtonDown(message, mbRight, {}); return;
    case WM_MBUTTONDOWN: MouseButtonDown(message, mbMiddle, {}); return;
    case WM_LBUTTONDBLCLK: MouseButtonDown(message, mbLeft, {ssDouble}); return;
    case WM_RBUTTONDBLCLK: MouseButtonDown(message, mbRight, {ssDouble}); return;
    case WM_MBUTTONDBLCLK: MouseButtonDown(message, mbMiddle, {ssDouble}); return;
    case WM_LBUTTONUP: MouseButtonUp(message, mbLeft); return;
    case WM_RBUTTONUP: MouseButtonUp(message, mbRight); return;
    case WM_MBUTTONUP: MouseButtonUp(message, mbMiddle); return;
    case WM_MOUSEMOVE:
      DefaultHandler(message);
      MouseMove(KeysToShiftState(message.WParam), XFromLParam(message.LParam), YFromLParam(message.LParam));
      return;
    case CM_FONTCHANGED: Invalidate(); return;
    case CM_PARENTFONTCHANGED: ParentFontChanged(message); return;
    case WM_CONTEXTMENU: ContextMenu(message); return;
    default: DefaultHandler(message); return;
  }
}

// A font changed on its own no longer follows the parent's, so the flag is cleared before the
// notice goes out.
void TControl::FontChanged(TObject*) {
  FParentFont = false;
  Perform(CM_FONTCHANGED);
}

void TControl::ParentFontChanged(const TMessage& message) {
  if (!FParentFont) return;
  // The sender may hand over a font in LParam, marked by a nonzero WParam; otherwise the parent's
  // font is taken.
  if (message.WParam != 0) {
    SetFont(reinterpret_cast<TFont*>(message.LParam));
  } else if (FParent) {
    SetFont(FParent->Font());
  }
  // Taking the font over can run FontChanged, which clears this flag, so it has to be set again
  // afterwards.
  FParentFont = true;
}

void TControl::SetParentFont(bool value) {
  if (FParentFont == value) return;
  FParentFont = value;
  // During reading just the flag is kept; InsertControl sends the same notice when the control
  // gets a parent. Switching the flag off changes no font, because ParentFontChanged returns at
  // once when it is false.
  if (FParent && !ComponentState().Contains(csReading)) Perform(CM_PARENTFONTCHANGED);
}

void TControl::MouseButtonDown(const TMessage& message, TMouseButton button, TShiftState extra) {
  // The default handler works on a copy, so whatever it changes reaches neither the event below
  // nor the message's Result.
  TMessage copy = message;
  DefaultHandler(copy);
  if (button == mbLeft) {
    if (FControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
    if (FControlStyle.Contains(csClickEvents)) {
      // A double click calls DblClick and leaves FClicked alone, so its release makes no second
      // Click. Down, up, double click, up gives one Click and one DblClick.
      if (extra.Contains(ssDouble)) {
        DblClick();
      } else {
        FClicked = true;
      }
    }
  }
  MouseDown(button, KeysToShiftState(message.WParam) + extra, XFromLParam(message.LParam),
            YFromLParam(message.LParam));
}

// Click needs a press and a release on the same control, with the release inside its client area;
// MouseUp follows in either case.
void TControl::MouseButtonUp(const TMessage& message, TMouseButton button) {
  // Default handling of a right button's release may send WM_CONTEXTMENU by itself, which
  // ContextMenu counts. If the count was 4 before and is 5 at the end, the request has been made
  // and none is added; if it is still 4, as for a graphic control, one is sent.
  const std::uint32_t contextMenus = gContextMenus;
  TMessage copy = message;
  DefaultHandler(copy);
  std::int32_t x = XFromLParam(message.LParam);
  std::int32_t y = YFromLParam(message.LParam);
  if (button == mbLeft) {
    if (FControlStyle.Contains(csCaptureMouse)) SetMouseCapture(false);
    // FClicked is cleared before the point is tested, so a press released outside does not linger
    // until the next release.
    if (std::exchange(FClicked, false) && PtInRect(ClientRect(), Point(x, y))) Click();
  }
  MouseUp(button, KeysToShiftState(message.WParam), x, y);
  if (button == mbRight && gContextMenus == contextMenus) RequestContextMenu(x, y);
}

// A graphic control asks through its parent's window. The point is turned into screen coordinates,
// which is what WM_CONTEXTMENU carries, and ContextMenu finds the control under it again.
void TControl::RequestContextMenu(std::int32_t x, std::int32_t y) {
  TWinControl* window = dynamic_cast<TWinControl*>(this);
  if (!window) window = FParent;
  if (!window || !window->HandleAllocated()) return;
  const TPoint screen = ClientToScreen(Point(x, y));
  window->Perform(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window->Handle()), MakeLParam(screen.X, screen.Y));
}

// Offers the point first to the graphic child under it, then to this control, then to the parent,
// until one shows a menu.
void TControl::ContextMenu(TMessage& message) {
  ++gContextMenus;
  message.Result = 1;
  // From the keyboard (-1, -1): at the control's top left corner.
  const TPoint screen = message.LParam == -1 ? ClientOrigin()
                                             : Point(XFromLParam(message.LParam), YFromLParam(message.LParam));
  auto* window = dynamic_cast<TWinControl*>(this);
  // WParam names the window the message started at. When it is passed up, a parent's handle does
  // not match, so the parent does not look among its own graphic children for a point that lies on
  // one of its windows.
  if (window && window->HandleAllocated() && reinterpret_cast<HWND>(message.WParam) == window->Handle()) {
    TControl* child = window->ControlAtPos(ScreenToClient(screen));
    if (child && child->ShowPopupMenu(screen)) return;
  }
  if (ShowPopupMenu(screen)) return;
  if (FParent) {
    FParent->Perform(WM_CONTEXTMENU, message.WParam, message.LParam);
  } else {
    message.Result = 0;
  }
}

// False with no menu or one that does not pop up by itself, so that ContextMenu goes on to the
// next candidate.
bool TControl::ShowPopupMenu(TPoint screen) {
  if (!FPopupMenu || !FPopupMenu->AutoPopup()) return false;
  // Set before the menu opens, so that code run from Popup finds this control.
  FPopupMenu->SetPopupComponent(this);
  FPopupMenu->Popup(screen.X, screen.Y);
  return true;
}

// The menu may be freed before this control. Asking for its notification lets Notification clear
// the pointer, and the old menu's request is withdrawn when the menu is replaced.
void TControl::SetPopupMenu(TPopupMenu* value) {
  if (FPopupMenu == value) return;
  if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
  FPopupMenu = value;
  if (value) value->FreeNotification(this);
}

void TControl::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == FPopupMenu) FPopupMenu = nullptr;
}

void TControl::Click() {
  if (FOnClick) FOnClick(this);
}

void TControl::DblClick() {
  if (FOnDblClick) FOnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (FOnMouseDown) FOnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) {
  if (FOnMouseMove) FOnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (FOnMouseUp) FOnMouseUp(this, button, shift, x, y);
}

// A windowed control compares its own window with the system's capture; a graphic one has no
// window, so the shared pointer answers for it.
bool TControl::MouseCapture() {
  if (auto* self = dynamic_cast<TWinControl*>(this)) return self->HandleAllocated() && GetCapture() == self->FHandle;
  return gCaptureControl == this;
}

// For a graphic control the parent's window takes the capture and IsControlMouseMsg sends the
// messages on to it. A windowed control clears the pointer, or its mouse messages could go to a
// graphic child. A graphic control without a parent gets no capture.
void TControl::SetMouseCapture(bool value) {
  if (MouseCapture() == value) return;
  if (!value) {
    gCaptureControl = nullptr;
    ReleaseCapture();
  } else if (auto* self = dynamic_cast<TWinControl*>(this)) {
    gCaptureControl = nullptr;
    SetCapture(self->Handle());
  } else if (FParent) {
    gCaptureControl = this;
    SetCapture(FParent->Handle());
  }
}

void TControl::SetParent(TWinControl* value) {
  if (FParent == value) return;
  if (value == this) throw EInvalidOperation("A control cannot have itself as its parent");
  // RemoveControl sets FParent to null and InsertControl sets the new one, so the control is in
  // the list of one parent at most.
  if (FParent) FParent->RemoveControl(this);
  if (value) value->InsertControl(this);
}

TComponent* TControl::GetParentComponent() { return FParent; }

void TControl::SetParentComponent(TComponent* value) {
  // A value that is null or not a TWinControl leaves the parent as it is.
  if (auto* parent = dynamic_cast<TWinControl*>(value)) SetParent(parent);
}

void TControl::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  // Equal bounds end here, so a new alignment that moves nothing costs no painting.
  if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
  // The old place is marked before the fields change and with its background erased, as the
  // control will no longer cover it; the new place is marked afterwards.
  InvalidateInParent(true);
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  InvalidateInParent();
  RequestAlign();
}

void TControl::SetAlign(TAlign value) {
  if (FAlign == value) return;
  FAlign = value;
  // The old place is given up as well, so alNone realigns too.
  if (FParent) FParent->AlignControl(this);
}

void TControl::RequestAlign() {
  // An unaligned child takes no strip, so its move does not concern its siblings.
  if (FAlign != alNone && FParent) FParent->AlignControl(this);
}

TRect TControl::ClientRect() { return Rect(0, 0, FWidth, FHeight); }

// Adds up offsets until it meets an ancestor with a window, which knows its place on the screen.
// With the parent's origin at (300, 200), a control at (10, 20) has its origin at (310, 220).
TPoint TControl::ClientOrigin() {
  if (!FParent) return Point(FLeft, FTop);
  TPoint origin = FParent->ClientOrigin();
  return Point(origin.X + FLeft, origin.Y + FTop);
}

TPoint TControl::ClientToScreen(TPoint point) {
  TPoint origin = ClientOrigin();
  return Point(point.X + origin.X, point.Y + origin.Y);
}

TPoint TControl::ScreenToClient(TPoint point) {
  TPoint origin = ClientOrigin();
  return Point(point.X - origin.X, point.Y - origin.Y);
}

void TControl::SetVisible(bool value) {
  if (FVisible == value) return;
  FVisible = value;
  VisibleChanged();
  // Alignment leaves hidden children out, so showing or hiding one changes the room for the
  // others.
  RequestAlign();
}

void TControl::Show() {
  SetVisible(true);
  BringToFront();
}

// The end of the parent's list is the front: PaintControls draws it last and ControlAtPos finds it
// first.
void TControl::BringToFront() {
  if (!FParent) return;
  auto& siblings = FParent->FControls;
  std::erase(siblings, this);
  siblings.push_back(this);
  InvalidateInParent();
}

void TControl::SetEnabled(bool value) {
  if (FEnabled == value) return;
  FEnabled = value;
  EnabledChanged();
}

void TControl::SetColor(TColor value) {
  if (FColor == value) return;
  FColor = value;
  Invalidate();
}

void TControl::SetCaption(std::string_view value) {
  if (FText == value) return;
  FText = value;
  TextChanged();
}

// Not through Invalidate, which does nothing for a hidden control: one that has just been hidden
// still has to be wiped off its parent.
void TControl::VisibleChanged() { InvalidateInParent(); }

void TControl::EnabledChanged() { Invalidate(); }

void TControl::TextChanged() { Invalidate(); }

void TControl::Invalidate() {
  if (FVisible) InvalidateInParent();
}

// Marks the control's rectangle in the parent's window. The background is erased unless a visible,
// opaque control stays there, since that one covers its area itself.
void TControl::InvalidateInParent(bool leaving) {
  if (!FParent || !FParent->HandleAllocated()) return;
  RECT r = BoundsRect();
  InvalidateRect(FParent->FHandle, &r, leaving || !FVisible || !FControlStyle.Contains(csOpaque));
}

void TControl::Update() {
  if (FParent) FParent->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

// TWinControl

const TPublished& TWinControl::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TWinControl::TabOrder, &TWinControl::SetTabOrder>("TabOrder").Default(-1),
      Prop<&TWinControl::TabStop, &TWinControl::SetTabStop>("TabStop").Default(false),
  };
  static constexpr TPublished published{properties};
  return published;
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner), FDefWndProc(DefWindowProcA) {}

TWinControl::~TWinControl() {
  // Only a half-made control gets here with a window: let it go quietly.
  if (FHandle) {
    // The map entry goes before the window does, so the messages DestroyWindow sends get default
    // handling and do not reach an object that is half gone.
    HWND window = std::exchange(FHandle, nullptr);
    ForgetWindow(window);
    DestroyWindow(window);
  }
}

void TWinControl::Destroy() {
  // The focus goes before the window does: no OnExit for a control being freed.
  if (Parent()) {
    if (TCustomForm* form = GetParentForm(this)) form->DefocusControl(this, true);
  }
  DestroyHandle();
  // The children are freed whoever owns them. Each is taken out of the list before it is freed,
  // which shortens the list on every round and leaves the child without a parent to leave.
  while (!FControls.empty()) {
    TControl* control = FControls.back();
    RemoveControl(control);
    Free(control);
  }
  inherited::Destroy();
}

void TWinControl::Loaded() {
  inherited::Loaded();
  // Every child calls this when loaded. The first call applies all the tab places read for the
  // siblings, and later ones find nothing left to do.
  if (Parent()) Parent()->FixupTabList();
  // AlignControl refuses to work during csLoading, so the alignment requests made while reading
  // are made good here.
  Realign();
  // A top-level control shows itself when its maker is done with it.
  if (Parent()) UpdateShowing();
}

// Makes the window when it is first asked for, and through CreateParams the windows of the parents
// too. Code that must not create one tests FHandle or HandleAllocated instead.
HWND TWinControl::Handle() {
  if (!FHandle) CreateHandle();
  return FHandle;
}

// True when the ancestors are visible as well, whereas WindowVisible looks at this window's own
// style bit.
bool TWinControl::Showing() const { return FHandle && IsWindowVisible(FHandle); }

bool TWinControl::WindowVisible() const {
  return FHandle && (DWORD(GetWindowLongA(FHandle, GWL_STYLE)) & WS_VISIBLE) != 0;
}

// Describes the window from the control's fields. WS_VISIBLE is left out, so the window starts
// hidden and CreateHandle shows it when its children are there.
void TWinControl::CreateParams(TCreateParams& params) {
  params = TCreateParams();
  params.Caption = Caption();
  params.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (FControlStyle.Contains(csAcceptsControls)) params.Style |= WS_CLIPCHILDREN;
  if (!Enabled()) params.Style |= WS_DISABLED;
  params.X = Left();
  params.Y = Top();
  params.Width = Width();
  params.Height = Height();
  // Asking for the parent's handle can create the parent's window, whose CreateHandle then makes
  // this control's window as well; CreateWnd checks for that.
  if (Parent()) params.WndParent = Parent()->Handle();
  params.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  params.WindowClass.lpfnWndProc = DefWindowProcA;
  params.WinClassName = ClassName();
}

void TWinControl::CreateHandle() {
  if (FHandle) return;
  CreateWnd();
  // Goes over a copy, because code run while a window is made may change the list. The children
  // come before the showing, so the control appears together with them.
  for (TControl* control : std::vector<TControl*>(FControls)) {
    if (auto* child = dynamic_cast<TWinControl*>(control)) child->CreateHandle();
  }
  if (Visible()) SetShowing(true);
}

void TWinControl::CreateWnd() {
  TCreateParams params;
  CreateParams(params);
  if (FHandle) return;  // making the parent's window made this one too
  if ((params.Style & WS_CHILD) && !params.WndParent) throw EInvalidOperation(Consts::SParentRequired, {Name()});
  // The class's own procedure is kept for DefaultHandler, and the class is registered with
  // ControlWindowProc in its place. A descendant that puts another procedure into the parameters
  // thus still has it called for what the control does not handle.
  FDefWndProc = params.WindowClass.lpfnWndProc ? params.WindowClass.lpfnWndProc : DefWindowProcA;
  WNDCLASSA windowClass = params.WindowClass;
  windowClass.lpfnWndProc = qk_detail::ControlWindowProc;
  qk_detail::RegisterWindowClass(params.WinClassName, windowClass);
  CreateWindowHandle(params);
  if (!FHandle) throw EOutOfResources(Consts::SWindowCreate);
  if (Parent()) PlaceAmongSiblings();
}

// The window system puts a new child window below its siblings; the
// parent's list has its later controls above the earlier ones, so the new
// window goes just below the first later sibling that has a window.
void TWinControl::PlaceAmongSiblings() {
  const std::vector<TControl*>& siblings = Parent()->FControls;
  // With siblings A, B, C where B's window is made last, B goes just below C. With no window among
  // the later siblings it goes to the top.
  HWND above = HWND_TOP;
  for (auto it = std::find(siblings.begin(), siblings.end(), this); it != siblings.end(); ++it) {
    auto* sibling = dynamic_cast<TWinControl*>(*it);
    if (sibling && sibling != this && sibling->FHandle) {
      above = sibling->FHandle;
      break;
    }
  }
  SetWindowPos(FHandle, above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TWinControl::CreateWindowHandle(const TCreateParams& params) {
  // CreateWindowExA sends messages before it returns; this tells ControlWindowProc which control
  // the unknown window belongs to.
  gCreationControl = this;
  HWND window = CreateWindowExA(params.ExStyle, params.WinClassName.c_str(), params.Caption.c_str(), params.Style,
                                params.X, params.Y, params.Width, params.Height, params.WndParent, nullptr, nullptr,
                                params.Param);
  // Cleared in case creation failed before the first message, or the next unknown window would be
  // bound to this control.
  gCreationControl = nullptr;
  // Binds the window here when no message of its creation came through ControlWindowProc.
  if (window && !FHandle) {
    FHandle = window;
    ControlsByWindow()[window] = this;
  }
}

void TWinControl::DestroyHandle() {
  if (!FHandle) return;
  // The children's windows go first, each through its control's own DestroyWnd, instead of being
  // swept away with the parent's.
  for (TControl* control : std::vector<TControl*>(FControls)) {
    if (auto* child = dynamic_cast<TWinControl*>(control)) child->DestroyHandle();
  }
  DestroyWnd();
}

void TWinControl::DestroyWnd() { DestroyWindowHandle(); }

void TWinControl::DestroyWindowHandle() {
  // The handle is kept because WM_NCDESTROY normally clears FHandle during DestroyWindow; finding
  // the old value afterwards means that did not happen.
  HWND window = FHandle;
  DestroyWindow(window);
  if (FHandle == window) {  // the window went without its WM_NCDESTROY reaching us
    ForgetWindow(window);
    FHandle = nullptr;
  }
}

void TWinControl::RecreateWnd() {
  // Without a window there is nothing to renew: the next one made reads the current settings
  // anyway.
  if (!FHandle) return;
  DestroyHandle();
  CreateHandle();
}

void TWinControl::UpdateShowing() {
  // Loaded calls this again when reading is done. A control being destroyed comes by here when it
  // leaves its parent and must not get a new window.
  if (ComponentState().Contains(csLoading) || ComponentState().Contains(csDestroying)) return;
  // A child waits for its parent's window, whose CreateHandle makes the child's. Hiding keeps an
  // existing window and just takes it off the screen.
  bool show = Visible() && (!Parent() || Parent()->HandleAllocated());
  if (show && !FHandle) {
    CreateHandle();  // shows it
  } else if (FHandle) {
    SetShowing(show);
  }
}

void TWinControl::SetShowing(bool show) {
  // Compares the window's own style bit, so that a child of a hidden parent is still switched and
  // appears when the parent does.
  if (WindowVisible() == show) return;
  SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void TWinControl::VisibleChanged() {
  // The focus moves away before the window is hidden.
  if (!Visible()) RemoveFocus();
  UpdateShowing();
}

void TWinControl::RemoveFocus() {
  if (!Parent()) return;
  if (TCustomForm* form = GetParentForm(this)) form->DefocusControl(this, false);
}

void TWinControl::EnabledChanged() {
  if (!Enabled()) RemoveFocus();
  if (FHandle) EnableWindow(FHandle, Enabled());
}

void TWinControl::TextChanged() {
  if (!FHandle) return;
  std::string text = Caption();  // WM_SETTEXT sets the caption again
  SetWindowTextA(FHandle, text.c_str());
}

TControl* TWinControl::Controls(std::int32_t index) const {
  if (index < 0 || index >= ControlCount()) throw EListError(RTLConsts::SListIndexError, {index});
  return FControls[index];
}

void TWinControl::InsertControl(TControl* control) {
  FControls.push_back(control);
  // FParent is set before the notice, because ParentFontChanged reads the parent's font through
  // it.
  control->FParent = this;
  control->Perform(CM_PARENTFONTCHANGED);
  if (auto* child = dynamic_cast<TWinControl*>(control)) {
    FTabList.push_back(child);
    // Without a window here the child's has to wait; CreateHandle makes it later.
    if (FHandle) child->CreateHandle();
  } else {
    control->Invalidate();
  }
  control->RequestAlign();
}

// Focus, repainting and capture are dealt with while FParent still points here, since these steps
// need the parent; the pointer is cleared after them.
void TWinControl::RemoveControl(TControl* control) {
  if (auto* child = dynamic_cast<TWinControl*>(control)) {
    if (TCustomForm* form = GetParentForm(this)) form->DefocusControl(child, true);
    std::erase(FTabList, child);
  } else {
    control->InvalidateInParent(true);
  }
  if (gCaptureControl == control) control->SetMouseCapture(false);
  std::erase(FControls, control);
  control->FParent = nullptr;
  // The others take the place it leaves.
  if (control->Align() != alNone) Realign();
}

void TWinControl::SetParent(TWinControl* value) {
  if (Parent() == value) return;
  // The window belongs to the old parent's; it is made again under the new one.
  DestroyHandle();
  inherited::SetParent(value);
  UpdateShowing();
}

// Starts at the control's parent, so a control does not contain itself; null gives false.
bool TWinControl::ContainsControl(const TControl* control) const {
  for (const TControl* c = control ? control->Parent() : nullptr; c; c = c->Parent()) {
    if (c == this) return true;
  }
  return false;
}

// Searches from the end of the list, the frontmost child first. Windowed children are passed over
// because the window system sends them their mouse messages itself. A disabled child lets the one
// behind it be found, unless allowDisabled is set.
TControl* TWinControl::ControlAtPos(TPoint pos, bool allowDisabled) const {
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* control = *it;
    if (IsWinControl(control) || !control->Visible() || !(allowDisabled || control->Enabled())) continue;
    if (PtInRect(control->BoundsRect(), pos)) return control;
  }
  return nullptr;
}

// The control and its parents below the form must be visible and enabled. The form's own state is
// not looked at.
bool TWinControl::CanFocus() {
  TCustomForm* form = GetParentForm(this);
  if (!form) return false;
  for (TWinControl* control = this; control && control != form; control = control->Parent()) {
    if (!control->Visible() || !control->Enabled()) return false;
  }
  return true;
}

bool TWinControl::Focused() const { return FHandle && GetFocus() == FHandle; }

void TWinControl::SetFocus() {
  TCustomForm* form = GetParentForm(this);
  if (form && form != this) {
    form->FocusControl(this);
  } else {
    ::SetFocus(Handle());
  }
}

std::int32_t TWinControl::TabOrder() const {
  // A place read from the form file but not yet applied is reported as it was read.
  if (FReadTabOrder >= 0) return FReadTabOrder;
  if (!Parent()) return -1;
  const auto& list = Parent()->FTabList;
  return std::int32_t(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(std::int32_t value) {
  // While reading, siblings may still be missing, so the place is kept for FixupTabList. Values
  // below -1 are stored as -1, which means none.
  if (ComponentState().Contains(csReading)) {
    FReadTabOrder = std::max(value, std::int32_t(-1));
  } else if (Parent()) {
    Parent()->MoveInTabList(this, value);
  }
}

void TWinControl::MoveInTabList(TWinControl* control, std::int32_t index) {
  auto it = std::find(FTabList.begin(), FTabList.end(), control);
  if (it == FTabList.end()) return;
  FTabList.erase(it);
  // The index counts places after the control has been taken out. In A, B, C, moving A to 1 gives
  // B, A, C. A negative or too large index means the end.
  if (index < 0 || index >= std::int32_t(FTabList.size())) index = std::int32_t(FTabList.size());
  FTabList.insert(FTabList.begin() + index, control);
}

void TWinControl::FixupTabList() {
  std::vector<TWinControl*> read;
  for (TWinControl* control : FTabList) {
    if (control->FReadTabOrder >= 0) read.push_back(control);
  }
  // Placing them from the lowest place up leaves the places below alone.
  std::stable_sort(read.begin(), read.end(),
                   [](TWinControl* a, TWinControl* b) { return a->FReadTabOrder < b->FReadTabOrder; });
  // With A, B, C read as 2, 1, 0 the list becomes C, A, B, then C, B, A, and stays so when A is
  // put at 2.
  for (TWinControl* control : read) {
    // Resetting the read place makes TabOrder report the real one again and a repeated call
    // harmless.
    std::int32_t index = std::exchange(control->FReadTabOrder, -1);
    MoveInTabList(control, index);
  }
}

// Lists a control before its own children, going down the tree in tab order.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const {
  for (TWinControl* control : FTabList) {
    list.push_back(control);
    control->GetTabOrderList(list);
  }
}

TWinControl* TWinControl::FindNextControl(TWinControl* current, bool goForward, bool checkTabStop,
                                          bool checkParent) const {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  const std::size_t count = list.size();
  auto found = std::find(list.begin(), list.end(), current);
  // An unknown current starts one step before the wanted end: forward from the last, so the first
  // step wraps to 0, and backward from 0, so it wraps to the last.
  std::size_t start = found != list.end() ? std::size_t(found - list.begin()) : goForward ? count - 1 : 0;
  std::size_t i = start;
  do {
    // With 4 controls, forward from 3 gives 0 and backward from 0 gives 3. Adding count before
    // taking 1 away keeps the unsigned value from going below zero.
    i = goForward ? (i + 1) % count : (i + count - 1) % count;
    TWinControl* control = list[i];
    // The start is tried last, so when nothing else fits, current itself may be returned.
    if (control->CanFocus() && (!checkTabStop || control->TabStop()) && (!checkParent || control->Parent() == this)) {
      return control;
    }
  } while (i != start);
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool goForward, bool checkTabStop) {
  // With tab stops the whole tree below is searched; without them just the direct children of this
  // control are.
  if (TWinControl* next = FindNextControl(current, goForward, checkTabStop, !checkTabStop)) next->SetFocus();
}

void TWinControl::Broadcast(TMessage& message) {
  // The count is read afresh on each round, as a handler may change the list. The first child that
  // sets a nonzero Result ends the round.
  for (std::int32_t i = 0; i < ControlCount(); ++i) {
    FControls[i]->FWindowChain.Call(message);
    if (message.Result != 0) return;
  }
}

// True when the form took the key. A system key goes to the form directly; of the others just the
// navigation keys below do, and then only if the control does not want them itself.
bool TWinControl::DialogKey(const TMessage& message) {
  TCustomForm* form = GetParentForm(this);
  if (!form) return false;
  const WORD key = WORD(message.WParam);
  if (message.Msg == CN_SYSKEYDOWN) return form->Perform(CM_DIALOGKEY, key, message.LParam) != 0;
  LRESULT mask = 0;
  switch (key) {
    case VK_TAB: mask = DLGC_WANTTAB; break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: mask = DLGC_WANTARROWS; break;
    case VK_RETURN:
    case VK_EXECUTE:
    case VK_ESCAPE:
    case VK_CANCEL: mask = DLGC_WANTALLKEYS; break;
    default: return false;
  }
  // A control claims a key either by answering CM_WANTSPECIALKEY or through its dialog code. One
  // that reports DLGC_WANTTAB, for example, gets Tab as an ordinary key.
  if (Perform(CM_WANTSPECIALKEY, key) != 0 || (Perform(WM_GETDLGCODE) & mask) != 0) return false;
  return form->Perform(CM_DIALOGKEY, key, message.LParam) != 0;
}

bool TWinControl::IsMenuKey(const TMessage& message) {
  const WORD key = WORD(message.WParam);
  const TShiftState shift = KeyDataToShiftState(message.LParam);
  // The nearest popup menu is asked first, then those of the parents, and the form's main menu
  // last.
  for (TControl* control = this; control; control = control->Parent()) {
    if (control->PopupMenu() && control->PopupMenu()->IsShortCut(key, shift)) return true;
  }
  TCustomForm* form = GetParentForm(this);
  return form && form->Menu() && form->Menu()->IsShortCut(key, shift);
}

bool TWinControl::DialogChar(const TMessage& message) {
  TCustomForm* form = GetParentForm(this);
  if (!form) return false;
  if (message.Msg == CN_SYSCHAR) {
    // Alt+Space is left to the window system, which opens the window's system menu with it.
    return message.WParam != VK_SPACE && form->Perform(CM_DIALOGCHAR, message.WParam, message.LParam) != 0;
  }
  if (Perform(WM_GETDLGCODE) & DLGC_WANTCHARS) return false;
  return form->Perform(CM_DIALOGCHAR, message.WParam, message.LParam) != 0;
}

void TWinControl::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  if (left == Left() && top == Top() && width == Width() && height == Height()) return;
  // Worked out before the fields are overwritten. Moving alone does not disturb the children,
  // whose places are relative to this control.
  const bool resized = width != Width() || height != Height();
  // The fields change before the window does: the messages of the move come back into
  // UpdateBounds, which then finds nothing new unless the system chose other bounds.
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  if (FHandle) MoveWindowTo(left, top, width, height);
  // The parent may put an aligned control back first; the children follow
  // the size it ends up with.
  RequestAlign();
  if (resized) Realign();
}

void TWinControl::MoveWindowTo(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  if (IsIconic(FHandle)) {
    // A minimised window keeps its bounds for when it is restored.
    WINDOWPLACEMENT placement;
    // Read first, so that only the restored position changes and the other settings are written
    // back as they were.
    GetWindowPlacement(FHandle, &placement);
    placement.rcNormalPosition = BoundsRect();
    SetWindowPlacement(FHandle, &placement);
  } else {
    SetWindowPos(FHandle, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Takes over the bounds the window really has, after the user or the system changed them. It
// writes the fields directly, because SetBounds would move the window once more. The rectangle of
// a minimised window says nothing about the control, so it is ignored.
void TWinControl::UpdateBounds() {
  if (!FHandle || IsIconic(FHandle)) return;
  RECT r;
  if (!GetWindowRect(FHandle, &r)) return;
  if (DWORD(GetWindowLongA(FHandle, GWL_STYLE)) & WS_CHILD) {
    // GetWindowRect answers in screen coordinates, while a child's Left and Top count from its
    // parent's client area.
    if (HWND parent = GetParent(FHandle)) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  }
  const bool moved = r.Left != FLeft || r.Top != FTop;
  const bool resized = r.Right - r.Left != FWidth || r.Bottom - r.Top != FHeight;
  FLeft = r.Left;
  FTop = r.Top;
  FWidth = r.Right - r.Left;
  FHeight = r.Bottom - r.Top;
  if (moved || resized) RequestAlign();
  if (resized) Realign();
}

void TWinControl::AlignControl(TControl* control) {
  if (FAligning || ComponentState().Contains(csLoading) || ComponentState().Contains(csDestroying)) return;
  // The children placed here ask for alignment again from their SetBounds:
  // those requests are what is being done.
  FAligning = true;
  FAlignRequester = control;
  TRect rect = ClientRect();
  try {
    AlignControls(rect);
  } catch (...) {
    // Left set, the flag would make this control ignore every later request.
    FAligning = false;
    FAlignRequester = nullptr;
    throw;
  }
  FAligning = false;
  FAlignRequester = nullptr;
}

std::vector<TControl*> TWinControl::AlignedControls(TAlign align) const {
  std::vector<TControl*> list;
  for (TControl* control : FControls) {
    if (control->Align() == align && control->Visible()) list.push_back(control);
  }
  // Children at the same place keep their z-order, but the one that changed
  // goes first, so that moving it onto a sibling puts it before that one.
  auto key = [&](const TControl* c) { return std::pair(AlignOrder(c, align), c == FAlignRequester ? 0 : 1); };
  // Say two alTop children are at 0 and 30 and the second is moved to 0. The keys are then (0, 1)
  // and (0, 0), so the moved one comes first.
  std::stable_sort(list.begin(), list.end(), [&](TControl* a, TControl* b) { return key(a) < key(b); });
  return list;
}

void TWinControl::AlignControls(TRect& rect) {
  // Top and bottom take the full width, left and right the height that remains, and client the
  // rest. In a 200 by 100 area with a top child 20 high and a left one 50 wide, the left child
  // gets 50 by 80 and a client child 150 by 80 at (50, 20).
  for (TAlign align : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* control : AlignedControls(align)) PlaceAligned(control, align, rect);
  }
}

TRect TWinControl::ClientRect() {
  // Without a window the control's whole size stands in; with one, borders and other non-client
  // parts are left out.
  if (!FHandle) return inherited::ClientRect();
  RECT r;
  GetClientRect(FHandle, &r);
  return r;
}

TPoint TWinControl::ClientOrigin() {
  if (!FHandle) return inherited::ClientOrigin();
  POINT origin;
  ::ClientToScreen(FHandle, &origin);
  return origin;
}

void TWinControl::BringToFront() {
  inherited::BringToFront();
  // The window order is changed along with the parent's list, since PlaceAmongSiblings relies on
  // the two agreeing.
  if (FHandle) SetWindowPos(FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void TWinControl::Invalidate() {
  if (FHandle) InvalidateRect(FHandle, nullptr, !FControlStyle.Contains(csOpaque));
}

void TWinControl::Update() {
  if (FHandle) UpdateWindow(FHandle);
}

void TWinControl::DefaultHandler(TMessage& message) {
  if (!FHandle) {
    inherited::DefaultHandler(message);
    return;
  }
  message.Result = CallWindowProcA(FDefWndProc, FHandle, message.Msg, message.WParam, message.LParam);
}

void TWinControl::GetChildren(TGetChildProc proc, TComponent* root) {
  for (TControl* control : std::vector<TControl*>(FControls)) {
    // Children with another owner are not handed on.
    if (control->Owner() == root) proc(control);
  }
}

void TWinControl::WndProc(TMessage& message) {
  // Mouse messages go to a graphic child first; if one takes the message, this control does not
  // see it.
  if (message.Msg >= WM_MOUSEMOVE && message.Msg <= WM_MBUTTONDBLCLK && IsControlMouseMsg(message)) return;
  inherited::WndProc(message);
}

bool TWinControl::IsControlMouseMsg(TMessage& message) {
  TControl* target = nullptr;
  // While a graphic control holds the mouse, it gets the messages through its own parent wherever
  // the pointer is, and other windows handle theirs themselves.
  if (gCaptureControl) {
    if (gCaptureControl->Parent() == this) target = gCaptureControl;
  } else {
    target = ControlAtPos(Point(XFromLParam(message.LParam), YFromLParam(message.LParam)));
  }
  if (!target) return false;
  // Turned into the child's coordinates: (60, 25) on a child at (50, 20) becomes (10, 5). Under
  // capture they may be negative.
  LPARAM at = MakeLParam(XFromLParam(message.LParam) - target->Left(), YFromLParam(message.LParam) - target->Top());
  message.Result = target->Perform(message.Msg, message.WParam, at);
  return true;
}

// Cases that return are finished here; those that break go on to the base class and from there, if
// it has no case for them, to the window's default procedure.
void TWinControl::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_PAINT: PaintHandler(message); return;
    case WM_ERASEBKGND:
      // What paints only part of itself stands on its colour; an opaque
      // control covers everything in Paint.
      if (!FControlStyle.Contains(csOpaque) && message.WParam) {
        HBRUSH brush = CreateSolidBrush(ColorToRGB(FColor));
        RECT client = ClientRect();
        FillRect(reinterpret_cast<HDC>(message.WParam), &client, brush);
        DeleteObject(brush);
      }
      // Tells the window system that the background is done, so it does not erase it with a class
      // brush.
      message.Result = 1;
      return;
    case WM_WINDOWPOSCHANGED:
    case WM_SIZE:
    case WM_MOVE: UpdateBounds(); break;
    case WM_SETFOCUS:
      // A handler of OnEnter or OnExit that moved the focus on ends this one.
      if (TCustomForm* form = GetParentForm(this); form && !form->SetFocusedControl(this)) return;
      break;
    case CM_ENTER: DoEnter(); return;
    case CM_EXIT: DoExit(); return;
    case CM_DIALOGKEY:
    // A windowed child passes the message on to its own children the same way, so it travels down
    // the tree until one control answers.
    case CM_DIALOGCHAR: Broadcast(message); return;
    case CM_FONTCHANGED: {
      inherited::Dispatch(message);
      // The children that take this font follow it.
      TMessage notice{CM_PARENTFONTCHANGED, 0, 0, 0};
      // ParentFontChanged leaves Result at 0, so it does not cut the round short.
      Broadcast(notice);
      return;
    }
    case CN_KEYDOWN:
    // Menu shortcuts come before the form's dialog keys.
    case CN_SYSKEYDOWN: message.Result = IsMenuKey(message) || DialogKey(message) ? 1 : 0; return;
    case CN_CHAR:
    case CN_SYSCHAR: message.Result = DialogChar(message) ? 1 : 0; return;
    case WM_SETTEXT:
      if (message.LParam) FText = reinterpret_cast<LPCSTR>(message.LParam);
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      WORD key = WORD(message.WParam);
      TShiftState shift = KeyDataToShiftState(message.LParam);
      const bool down = message.Msg == WM_KEYDOWN || message.Msg == WM_SYSKEYDOWN;
      if (down ? DoKeyDown(key, shift) : DoKeyUp(key, shift)) return;  // taken
      // The handlers get the key by reference and may replace it, so the default procedure sees
      // the changed key.
      message.WParam = key;
      break;
    }
    case WM_CHAR: {
      char key = char(message.WParam);
      if (DoKeyPress(key)) return;
      // Through unsigned char, since a plain char may be signed: 0xE9 would otherwise be widened
      // to a value with all its high bits set.
      message.WParam = static_cast<unsigned char>(key);
      break;
    }
    default: break;
  }
  inherited::Dispatch(message);
}

bool TWinControl::DoKeyDown(WORD& key, TShiftState shift) {
  TCustomForm* form = GetParentForm(this);
  // A form with KeyPreview sees the key before the control does. The form itself is left out, or
  // it would call itself without end. A key set to 0 counts as taken, here and in the two methods
  // below.
  if (form && form != this && form->KeyPreview() && form->DoKeyDown(key, shift)) return true;
  KeyDown(key, shift);
  return key == 0;
}

bool TWinControl::DoKeyUp(WORD& key, TShiftState shift) {
  TCustomForm* form = GetParentForm(this);
  if (form && form != this && form->KeyPreview() && form->DoKeyUp(key, shift)) return true;
  KeyUp(key, shift);
  return key == 0;
}

bool TWinControl::DoKeyPress(char& key) {
  TCustomForm* form = GetParentForm(this);
  if (form && form != this && form->KeyPreview() && form->DoKeyPress(key)) return true;
  KeyPress(key);
  return key == 0;
}

void TWinControl::DoEnter() {
  if (FOnEnter) FOnEnter(this);
}

void TWinControl::DoExit() {
  if (FOnExit) FOnExit(this);
}

void TWinControl::KeyDown(WORD& key, TShiftState shift) {
  if (FOnKeyDown) FOnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(WORD& key, TShiftState shift) {
  if (FOnKeyUp) FOnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key) {
  if (FOnKeyPress) FOnKeyPress(this, key);
}

void TWinControl::PaintHandler(TMessage& message) {
  // A device context in wParam: paint into it, without BeginPaint.
  if (HDC dc = reinterpret_cast<HDC>(message.WParam)) {
    PaintWindow(dc);
    PaintControls(dc, ClientRect());
    return;
  }
  // Kept because EndPaint has to get the window BeginPaint got, even if a handler changes FHandle
  // meanwhile.
  HWND window = FHandle;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  try {
    PaintWindow(dc);
    // The graphic children come after the control's own painting and so lie on top of it.
    PaintControls(dc, paint.rcPaint);
  } catch (...) {
    EndPaint(window, &paint);
    throw;
  }
  EndPaint(window, &paint);
}

void TWinControl::PaintWindow(HDC) {}

void TWinControl::PaintControls(HDC dc, const TRect& area) {
  // Paints from the back of the list to the front, so that later children cover earlier ones.
  // Windowed children get their own WM_PAINT, and those outside the area are skipped.
  for (TControl* control : std::vector<TControl*>(FControls)) {
    TRect common;
    if (IsWinControl(control) || !control->Visible() || !IntersectRect(common, control->BoundsRect(), area)) continue;
    control->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  }
}

// TCustomControl and TGraphicControl

void TCustomControl::Paint() {}

TCustomControl::~TCustomControl() { Free(FCanvas); }

TCanvas* TCustomControl::Canvas() {
  if (!FCanvas) FCanvas = New<TCanvas>();
  return FCanvas;
}

void TCustomControl::PaintWindow(HDC dc) {
  // The canvas draws into the window's device context while Paint runs.
  Canvas()->SetHandle(dc);
  FCanvas->SetFont(Font());
  try {
    Paint();
  } catch (...) {
    // The device context belongs to this one paint, so the canvas must let go of it when Paint
    // fails too.
    FCanvas->SetHandle(nullptr);
    throw;
  }
  FCanvas->SetHandle(nullptr);
}

void TCustomControl::Measuring(const std::function<void(TCanvas* canvas)>& measure) {
  TCanvas* canvas = Canvas();
  // During painting the canvas has a device context and is measured on directly; at other times
  // MeasureInFont is given the control's font to measure with.
  if (canvas->HandleAllocated()) {
    measure(canvas);
  } else {
    MeasureInFont(Font(), measure);
  }
}

TGraphicControl::~TGraphicControl() { Free(FCanvas); }

TCanvas* TGraphicControl::Canvas() {
  if (!FCanvas) FCanvas = New<TCanvas>();
  return FCanvas;
}

void TGraphicControl::Paint() {}

void TGraphicControl::Dispatch(TMessage& message) {
  if (message.Msg == WM_PAINT) {
    // The canvas takes the parent's device context, its origin moved to the
    // control's rectangle and clipped to it, for Paint.
    HDC dc = reinterpret_cast<HDC>(message.WParam);
    // The parent's device context is shared by the graphic children one after another, so its
    // origin and clipping are put back after each, also on an exception.
    const int saved = SaveDC(dc);
    // Paint can then draw from (0, 0): for a control at (50, 20) that point falls on (50, 20) of
    // the parent. The clipping below is given in these new coordinates, so the origin has to move
    // first.
    SetViewportOrgEx(dc, Left(), Top(), nullptr);
    IntersectClipRect(dc, 0, 0, Width(), Height());
    Canvas()->SetHandle(dc);
    FCanvas->SetFont(Font());
    try {
      Paint();
    } catch (...) {
      FCanvas->SetHandle(nullptr);
      RestoreDC(dc, saved);
      throw;
    }
    FCanvas->SetHandle(nullptr);
    RestoreDC(dc, saved);
    return;
  }
  inherited::Dispatch(message);
}
