/*
 * Keeps trees of menu items and draws and runs the open menus itself, in its own top-level
 * windows. A change to an item climbs to the root of its tree and from there to the menu, and a
 * main menu passes it on to the forms that show it. Popup menus and bar titles both open through
 * OpenMenu, which fills OpenWindows from the root menu to the deepest submenu. The first window
 * captures the mouse, while keys act on the deepest one. CloseMenus empties OpenWindows and
 * OpenBar, the shared state, and runs before another menu opens, an item is clicked or an item is
 * destroyed.
 */
#include "platform/vcl/Menus.h"

#include <algorithm>
#include <utility>

#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/UserDraw.h"
#include "platform/win32/WinGDI.h"

// Shortcuts

TShortCut ShortCut(WORD key, TShiftState shift) {
  // The key must fit the low byte, since ShortCutToText and ShortCutItem read it back with 0xFF. A
  // larger value would run into the bits next to it, so it gives no shortcut at all.
  if (key & 0xFF00) return scNone;
  TShortCut result = key;
  if (shift.Contains(ssShift)) result |= scShift;
  if (shift.Contains(ssCtrl)) result |= scCtrl;
  if (shift.Contains(ssAlt)) result |= scAlt;
  return result;
}

namespace {
std::string KeyName(WORD key) {
  struct TKeyName {
    WORD Key;
    const char* Name;
  };
  static constexpr TKeyName kNames[] = {
      {VK_BACK, "BkSp"},  {VK_TAB, "Tab"},   {VK_RETURN, "Enter"}, {VK_ESCAPE, "Esc"}, {VK_SPACE, "Space"},
      {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"}, {VK_END, "End"},      {VK_HOME, "Home"},  {VK_LEFT, "Left"},
      {VK_UP, "Up"},      {VK_RIGHT, "Right"}, {VK_DOWN, "Down"},  {VK_INSERT, "Ins"}, {VK_DELETE, "Del"},
  };
  // Named keys are looked up first, then digits and capital letters stand for themselves, and
  // function keys are counted from VK_F1: VK_F5 is 0x74, VK_F1 is 0x70, so 0x74 - 0x70 + 1 gives
  // "F5". An empty result means the key has no text.
  for (const TKeyName& name : kNames) {
    if (name.Key == key) return name.Name;
  }
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, char(key));
  if (key >= VK_F1 && key <= VK_F12) return "F" + IntToStr(key - VK_F1 + 1);
  return std::string();
}
}  // namespace

std::string ShortCutToText(TShortCut shortCut) {
  std::string name = KeyName(shortCut & 0xFF);
  // Without a name for the key there is no text at all, not a lone "Ctrl+". Otherwise the prefixes
  // come in a fixed order, so S with Ctrl and Shift reads "Shift+Ctrl+S".
  if (name.empty()) return name;
  std::string prefix;
  if (shortCut & scShift) prefix += "Shift+";
  if (shortCut & scCtrl) prefix += "Ctrl+";
  if (shortCut & scAlt) prefix += "Alt+";
  return prefix + name;
}

// TMenuItem

const TPublished& TMenuItem::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TMenuItem::Caption, &TMenuItem::SetCaption>("Caption"),
      Prop<&TMenuItem::Checked, &TMenuItem::SetChecked>("Checked").Default(false),
      Prop<&TMenuItem::Enabled, &TMenuItem::SetEnabled>("Enabled").Default(true),
      Prop<&TMenuItem::ShortCut, &TMenuItem::SetShortCut>("ShortCut").Default(0),
      Prop<&TMenuItem::Visible, &TMenuItem::SetVisible>("Visible").Default(true),
      Prop<&TMenuItem::OnClick, &TMenuItem::SetOnClick>("OnClick"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// The menus close first because open windows hold plain pointers to items. Each child is then
// unlinked by Delete before it is freed, so the child's own Destroy finds no parent and doesn't
// reach back into this list. Going from the end keeps the remaining indexes valid.
void TMenuItem::Destroy() {
  CloseMenus();
  while (!FItems.empty()) {
    TMenuItem* item = FItems.back();
    Delete(Count() - 1);
    Free(item);
  }
  if (FParent) FParent->Remove(this);
  inherited::Destroy();
}

void TMenuItem::SetCaption(std::string_view value) {
  if (FCaption == value) return;
  FCaption = value;
  Changed();
}

void TMenuItem::SetEnabled(bool value) {
  if (FEnabled == value) return;
  FEnabled = value;
  Changed();
}

void TMenuItem::SetVisible(bool value) {
  if (FVisible == value) return;
  FVisible = value;
  Changed();
}

// An item in a tree that hangs under no menu has nobody to tell, so building such a tree costs no
// updates.
void TMenuItem::Changed() {
  if (TMenu* menu = GetParentMenu()) menu->MenuChanged();
}

void TMenuItem::Click() {
  if (FEnabled && FOnClick) FOnClick(this);
}

TMenuItem* TMenuItem::Items(std::int32_t index) const {
  // Insert, Delete and the window code rely on this list being in range; a bad index raises here
  // before anything is changed.
  if (index < 0 || index >= Count()) throw EListError(RTLConsts::SListIndexError, {index});
  return FItems[std::size_t(index)];
}

void TMenuItem::Insert(std::int32_t index, TMenuItem* item) {
  if (!item) return;
  if (index < 0 || index > Count()) throw EListError(RTLConsts::SListIndexError, {index});
  // An item is in one parent's list at most, so it leaves the old one before it joins this one. A
  // nil item was ignored above; an index equal to Count appends.
  if (item->FParent) item->FParent->Remove(item);
  FItems.insert(FItems.begin() + index, item);
  item->FParent = this;
  Changed();
}

// Only unlinks the item; freeing it is up to the caller, as in Destroy, which keeps the pointer
// before calling this. The parent is cleared so that the item no longer climbs to this menu.
void TMenuItem::Delete(std::int32_t index) {
  TMenuItem* item = Items(index);
  FItems.erase(FItems.begin() + index);
  item->FParent = nullptr;
  Changed();
}

void TMenuItem::Remove(TMenuItem* item) {
  std::int32_t index = IndexOf(item);
  if (index >= 0) Delete(index);
}

std::int32_t TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : std::int32_t(it - FItems.begin());
}

// Only the root item that TMenu creates for itself has FMenu set, so the walk must go all the way
// up. The result is nil for a tree without a menu.
TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* item = this;
  while (item->FParent) item = item->FParent;
  return item->FMenu;
}

TComponent* TMenuItem::GetParentComponent() {
  // The menu's root item stays hidden from streaming: a top-level item names the menu as its
  // parent, and SetParentComponent turns the menu back into its root item.
  if (FParent && FParent->FMenu) return FParent->FMenu;
  return FParent;
}

void TMenuItem::SetParentComponent(TComponent* value) {
  // The old parent is left in every case, so nil or a component that is neither menu nor item
  // leaves this item without a parent.
  if (FParent) FParent->Remove(this);
  if (auto* menu = dynamic_cast<TMenu*>(value)) {
    menu->Items()->Add(this);
  } else if (auto* item = dynamic_cast<TMenuItem*>(value)) {
    item->Add(this);
  }
}

void TMenuItem::GetChildren(TGetChildProc proc, TComponent* root) {
  // Walks a copy of the list, so proc may add or remove items without upsetting the loop. Items
  // with another owner than root are passed over.
  for (TMenuItem* item : std::vector<TMenuItem*>(FItems)) {
    if (item->Owner() == root) proc(item);
  }
}

// TMenu

TMenu::TMenu(TComponent* owner) : TComponent(owner), FItems(New<TMenuItem>(nullptr)) { FItems->FMenu = this; }

void TMenu::Destroy() {
  // FItems becomes nil before the root item is freed. Freeing it deletes its children, and each
  // deletion can call MenuChanged on this menu; code reached from there sees nil, which HasBar
  // checks for, and not a half-destroyed item.
  Free(std::exchange(FItems, nullptr));
  inherited::Destroy();
}

namespace {
// Searches depth first in menu order. A hidden item doesn't match, but the items below it are
// still searched. The first visible match ends the search whether it is enabled or not;
// ShortCutItem looks at that afterwards.
TMenuItem* FindShortCut(TMenuItem* parent, TShortCut shortCut) {
  for (std::int32_t i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (item->ShortCut() == shortCut && item->Visible()) return item;
    if (TMenuItem* found = FindShortCut(item, shortCut)) return found;
  }
  return nullptr;
}
}  // namespace

TMenuItem* TMenu::ShortCutItem(WORD key, TShiftState shift) const {
  const TShortCut shortCut = ::ShortCut(key, shift);
  // A shortcut whose key byte is zero names no key, even with modifiers, so the tree isn't
  // searched for it.
  if (shortCut == scNone || !(shortCut & 0xFF)) return nullptr;
  TMenuItem* item = FindShortCut(FItems, shortCut);
  // A disabled item's key goes on to the controls.
  return item && item->Enabled() ? item : nullptr;
}

// The result says whether the key was used up: true once an enabled item was found, even if it has
// no OnClick.
bool TMenu::IsShortCut(WORD key, TShiftState shift) {
  TMenuItem* item = ShortCutItem(key, shift);
  if (!item) return false;
  item->Click();
  return true;
}

void TMenu::GetChildren(TGetChildProc proc, TComponent* root) { FItems->GetChildren(proc, root); }

// TPopupMenu

const TPublished& TPopupMenu::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TPopupMenu::AutoPopup, &TPopupMenu::SetAutoPopup>("AutoPopup").Default(true),
      Prop<&TPopupMenu::OnPopup, &TPopupMenu::SetOnPopup>("OnPopup"),
  };
  static constexpr TPublished published{properties};
  return published;
}

void TPopupMenu::Popup(std::int32_t x, std::int32_t y) {
  CloseMenus();
  // OnPopup runs before the menu is measured and shown, so a handler can still add, hide or
  // disable items for this opening.
  if (FOnPopup) FOnPopup(this);
  OpenMenu(Items(), Point(x, y));
}

void TPopupMenu::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  // The component is about to go, so the reference is dropped before it can dangle.
  if (operation == opRemove && component == FPopupComponent) FPopupComponent = nullptr;
}

// The open menus' windows

namespace {
constexpr std::int32_t kBorder = 3;     // the raised edge and a pixel of menu colour
constexpr std::int32_t kMarkRoom = 17;  // the check mark's column
constexpr std::int32_t kArrowRoom = 17; // the submenu arrow's column
constexpr std::int32_t kShortCutGap = 12;
constexpr UINT kTextFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE;

std::int32_t ItemHeight(const TMenuItem* item) {
  return item->IsLine() ? GetSystemMetrics(SM_CYMENU) / 2 : GetSystemMetrics(SM_CYMENU) - 2;
}

// A glyph of DrawFrameControl's menu type, drawn in the colour where its mask is black.
void DrawMenuGlyph(TCanvas* canvas, const TRect& rect, UINT state, TColor color) {
  const std::int32_t width = rect.Right - rect.Left;
  const std::int32_t height = rect.Bottom - rect.Top;
  TOwned<TBitmap> mask = NewOwned<TBitmap>();
  mask->SetWidth(width);
  mask->SetHeight(height);
  TRect all = Rect(0, 0, width, height);
  // The glyph goes to a bitmap first and only its black pixels are copied in the wanted colour, so
  // the item's background, highlighted or not, shows through around it.
  DrawFrameControl(mask->Canvas()->Handle(), &all, DFC_MENU, state);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      if (mask->Canvas()->Pixels(x, y) == clBlack) canvas->SetPixels(rect.Left + x, rect.Top + y, color);
    }
  }
}

class TMenuWindow;
// The pointers are not owned here. A window belongs to its menu, or to the item when there is no
// menu, and TMenuItem::Destroy calls CloseMenus, which empties this list. The last entry is the
// deepest submenu.
std::vector<TMenuWindow*> OpenWindows;  // the root menu first

// One open menu: a top-level window that never takes the activation. The
// first one holds the capture and handles the mouse and keys for all.
class TMenuWindow : public TCustomControl {
  QK_CLASS(TMenuWindow, TCustomControl)
public:
  explicit TMenuWindow(TComponent* owner) : TCustomControl(owner) {
    FVisible = false;
    FColor = clMenu;
    FControlStyle = {csOpaque};
    SetParentFont(false);
  }

  TMenuItem* Menu() const noexcept { return FMenu; }
  void Open(TMenuItem* menu, TPoint at);
  void Close();
  std::int32_t Hot() const noexcept { return FHot; }
  void SetHot(std::int32_t index);
  // The visible item at a screen point; -1 when none.
  std::int32_t ItemAt(TPoint screen);
  TRect ItemRect(std::int32_t index);

protected:
  ~TMenuWindow() override = default;
  void CreateParams(TCreateParams& params) override;
  void SetShowing(bool show) override;
  void Dispatch(TMessage& message) override;
  void Paint() override;

private:
  void PaintItem(std::int32_t index);
  void MouseMoved(TPoint screen);
  void MousePressed(TPoint screen);
  void MouseReleased(TPoint screen);
  void KeyPressed(WORD key);

  TMenuItem* FMenu = nullptr;
  std::int32_t FHot = -1;
};

TMenuWindow* WindowAt(TPoint screen) {
  // Searches from the deepest window up, because a submenu overlaps its parent by kBorder. With a
  // parent at 100 that is 150 wide, the submenu starts at 247, and points from 247 to 249 belong
  // to the submenu.
  for (auto it = OpenWindows.rbegin(); it != OpenWindows.rend(); ++it) {
    if (PtInRect((*it)->BoundsRect(), screen)) return *it;
  }
  return nullptr;
}

// The window of a menu's depth, made on first use and kept by the menu.
TMenuWindow* WindowFor(TMenuItem* items, std::size_t depth) {
  TComponent* owner = items->GetParentMenu();
  if (!owner) owner = items;
  std::size_t found = 0;
  for (std::int32_t i = 0; i < owner->ComponentCount(); ++i) {
    // found counts only the menu windows among the owner's components, so the nth one always
    // serves depth n. If the owner has one and depth is 1, the loop ends with found at 1 and the
    // while below makes exactly one more.
    if (auto* window = dynamic_cast<TMenuWindow*>(owner->Components(i)); window && found++ == depth) return window;
  }
  TMenuWindow* window = nullptr;
  while (found++ <= depth) window = New<TMenuWindow>(owner);
  return window;
}

bool Choosable(const TMenuItem* item) { return item->Visible() && !item->IsLine(); }

// The main menu whose title is open from its window's bar; no window: none.
struct TOpenBar {
  TMainMenu* Menu = nullptr;
  HWND Window = nullptr;
  std::int32_t Title = -1;
};
TOpenBar OpenBar;

// Opens the title's submenu under it on the window's bar.
void OpenTitle(TMainMenu* menu, HWND window, std::int32_t index, bool selectFirst);
// The open title's next (or previous) neighbour that opens, wrapping round.
void OpenNeighbourTitle(std::int32_t delta);
// The bar's title at a screen point while a title is open; -1 when none.
std::int32_t OpenBarTitleAt(TPoint screen) {
  return OpenBar.Window ? OpenBar.Menu->TitleAt(OpenBar.Window, screen) : -1;
}

// Opens the submenu of the hot item of the deepest window beside it.
void OpenSubmenu(TMenuWindow* window, bool selectFirst);
// Makes the window's first item that can be chosen hot.
void SelectFirst(TMenuWindow* window);

// Closes the windows after `window`.
void CloseAfter(TMenuWindow* window) {
  // The window must be in the list, or every menu closes. Each entry is popped before Close, so
  // code that runs while the window hides no longer finds it among the open ones.
  while (!OpenWindows.empty() && OpenWindows.back() != window) {
    TMenuWindow* last = OpenWindows.back();
    OpenWindows.pop_back();
    last->Close();
  }
}

void Choose(TMenuItem* item) {
  // Closing first releases the capture, so the handler can show a dialog or open another menu.
  // Nothing touches the item after Click, which may change the menu.
  CloseMenus();
  item->Click();
}

void TMenuWindow::CreateParams(TCreateParams& params) {
  inherited::CreateParams(params);
  // The window has no frame of its own, as Paint draws the edge, so client and window coordinates
  // agree; Dispatch and ItemAt count on that. WS_EX_NOACTIVATE leaves the form active while the
  // menu is open.
  params.Style = WS_POPUP | WS_CLIPSIBLINGS;
  params.ExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
  params.WndParent = Application ? Application->Handle() : nullptr;
}

void TMenuWindow::SetShowing(bool show) {
  if (WindowVisible() == show) return;
  // SW_SHOWNA shows the window without activating it, where a plain show would take the focus from
  // the form.
  ShowWindow(Handle(), show ? SW_SHOWNA : SW_HIDE);
}

// Measures the visible items, places the window and adds it to OpenWindows. FMenu is set before
// the window shows because painting reads it.
void TMenuWindow::Open(TMenuItem* menu, TPoint at) {
  FMenu = menu;
  FHot = -1;
  // Measured on a bitmap's canvas: the window's draws only while painting.
  TOwned<TBitmap> measure = NewOwned<TBitmap>();
  TCanvas* canvas = measure->Canvas();
  canvas->SetFont(Font());
  std::int32_t textWidth = 0;
  std::int32_t keyWidth = 0;
  std::int32_t height = 2 * kBorder;
  for (std::int32_t i = 0; i < menu->Count(); ++i) {
    TMenuItem* item = menu->Items(i);
    if (!item->Visible()) continue;
    height += ItemHeight(item);
    if (item->IsLine()) continue;
    TRect r = Rect(0, 0, 0, 0);
    canvas->TextRect(r, item->Caption(), kTextFormat | DT_CALCRECT);
    textWidth = std::max(textWidth, r.Right);
    if (item->ShortCut()) keyWidth = std::max(keyWidth, canvas->TextWidth(ShortCutToText(item->ShortCut())));
  }
  // A caption of 80 and shortcuts of 40 pixels give 6 + 17 + 80 + 17 + 12 + 40 = 172; without any
  // shortcut, the gap goes too and 120 remain.
  std::int32_t width = 2 * kBorder + kMarkRoom + textWidth + kArrowRoom + (keyWidth ? kShortCutGap + keyWidth : 0);
  // Kept on the screen.
  at.X = std::max(0, std::min(at.X, GetSystemMetrics(SM_CXSCREEN) - width));
  // The outer max wins, so a menu larger than the screen starts at 0 and runs off the far edge.
  // Across, a menu 172 wide asked for at 900 on a screen of 1024 moves to 852.
  at.Y = std::max(0, std::min(at.Y, GetSystemMetrics(SM_CYSCREEN) - height));
  SetBounds(at.X, at.Y, width, height);
  SetVisible(true);
  SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Invalidate();
  OpenWindows.push_back(this);
  // Only the root menu's window takes the capture. It then gets the mouse messages for the
  // submenus too, and for points outside all of them, which is how a press elsewhere closes the
  // menus.
  if (OpenWindows.size() == 1) SetCapture(Handle());
}

void TMenuWindow::Close() {
  // Submenus close without disturbing the root window's capture. FMenu goes back to nil below, so
  // a late paint or hit test finds no items.
  if (GetCapture() == Handle()) ReleaseCapture();
  Hide();
  FMenu = nullptr;
  FHot = -1;
}

TRect TMenuWindow::ItemRect(std::int32_t index) {
  // Hidden items take no room. With heights of 18 for an item and 10 for a line, the third entry
  // after an item and a line starts at 3 + 18 + 10 = 31 and ends at 49. The index must be valid.
  std::int32_t top = kBorder;
  for (std::int32_t i = 0; i < index; ++i) {
    if (FMenu->Items(i)->Visible()) top += ItemHeight(FMenu->Items(i));
  }
  return Rect(kBorder, top, Width() - kBorder, top + ItemHeight(FMenu->Items(index)));
}

std::int32_t TMenuWindow::ItemAt(TPoint screen) {
  if (!FMenu) return -1;
  TPoint at = Point(screen.X - Left(), screen.Y - Top());
  for (std::int32_t i = 0; i < FMenu->Count(); ++i) {
    if (FMenu->Items(i)->Visible() && PtInRect(ItemRect(i), at)) return i;
  }
  return -1;
}

void TMenuWindow::SetHot(std::int32_t index) {
  if (index == FHot) return;
  FHot = index;
  Invalidate();
}

void TMenuWindow::Dispatch(TMessage& message) {
  // Worked out for every message but meaningful only for the mouse cases below. Since the root
  // window has the capture, the point may lie outside it, so the handlers work in screen
  // coordinates and look up the window themselves.
  const TPoint client = Point(XFromLParam(message.LParam), YFromLParam(message.LParam));
  const TPoint screen = Point(client.X + Left(), client.Y + Top());
  switch (message.Msg) {
    case WM_MOUSEACTIVATE: message.Result = MA_NOACTIVATE; return;
    case WM_MOUSEMOVE: MouseMoved(screen); return;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: MousePressed(screen); return;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: MouseReleased(screen); return;
    case WM_CANCELMODE: CloseMenus(); return;
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN:
      // Key messages stop here with a result of 1 and never reach the inherited handling, the
      // characters and key releases below included.
      message.Result = 1;
      KeyPressed(WORD(message.WParam));
      return;
    case CN_CHAR:
    case CN_SYSCHAR:
    case CN_KEYUP:
    case CN_SYSKEYUP: message.Result = 1; return;
    default: break;
  }
  inherited::Dispatch(message);
}

void TMenuWindow::MouseMoved(TPoint screen) {
  TMenuWindow* window = WindowAt(screen);
  if (!window) {
    // Over another title of the bar, its submenu takes the open one's place.
    const std::int32_t title = OpenBarTitleAt(screen);
    // Titles without a submenu don't replace the open one, and neither does the title already
    // open, which would otherwise flicker shut and open again on each move.
    if (title >= 0 && title != OpenBar.Title && OpenBar.Menu->Items()->Items(title)->Count() > 0) {
      OpenTitle(OpenBar.Menu, OpenBar.Window, title, false);
    }
    return;
  }
  const std::int32_t index = window->ItemAt(screen);
  if (index < 0 || !Choosable(window->Menu()->Items(index))) return;
  // The mouse is back on the item whose submenu is open. If the window is the deepest one, the
  // code goes on instead, so a submenu closed by a key opens again when the mouse moves.
  if (index == window->Hot() && OpenWindows.back() != window) return;  // its submenu stays open
  CloseAfter(window);
  window->SetHot(index);
  OpenSubmenu(window, false);
}

void TMenuWindow::MousePressed(TPoint screen) {
  // A press inside a menu does nothing yet; the choice falls on release, so the button can be held
  // and dragged to another item.
  if (WindowAt(screen)) return;
  // A press on the bar is the bar's: the open title closes, another opens.
  if (OpenBarTitleAt(screen) >= 0) {
    OpenBar.Menu->PressBar(OpenBar.Window, screen);
  } else {
    CloseMenus();
  }
}

void TMenuWindow::MouseReleased(TPoint screen) {
  TMenuWindow* window = WindowAt(screen);
  // A release outside the menus leaves them open, so the click that opened a title from the bar
  // doesn't close it again.
  if (!window) return;
  const std::int32_t index = window->ItemAt(screen);
  if (index < 0) return;
  TMenuItem* item = window->Menu()->Items(index);
  if (!Choosable(item) || !item->Enabled()) return;
  if (item->Count() > 0) {
    CloseAfter(window);
    window->SetHot(index);
    OpenSubmenu(window, false);
  } else {
    Choose(item);
  }
}

void TMenuWindow::KeyPressed(WORD key) {
  TMenuWindow* window = OpenWindows.back();
  TMenuItem* menu = window->Menu();
  const std::int32_t count = menu->Count();
  auto step = [window, menu, count](std::int32_t delta) {
    std::int32_t index = window->Hot() < 0 ? (delta > 0 ? -1 : count) : window->Hot();
    for (std::int32_t n = 0; n < count; ++n) {
      // Adding count keeps the remainder from going negative: from item 0 of 4, up gives (0 - 1 +
      // 4) % 4 = 3. With nothing hot, down starts at -1 and reaches 0, up starts at count and
      // reaches the last item. Lines and hidden items are stepped over.
      index = (index + delta + count) % count;
      if (Choosable(menu->Items(index))) break;
    }
    if (count > 0) window->SetHot(index);
  };
  TMenuItem* hot = window->Hot() >= 0 ? menu->Items(window->Hot()) : nullptr;
  switch (key) {
    case VK_DOWN: step(1); return;
    case VK_UP: step(-1); return;
    case VK_RIGHT:
      if (hot && hot->Count() > 0 && hot->Enabled()) {
        OpenSubmenu(window, true);
      } else if (OpenBar.Window) {
        OpenNeighbourTitle(1);
      }
      return;
    case VK_LEFT:
      // In the root menu, left moves along the bar and does nothing in a popup menu. Deeper down,
      // it closes one submenu and its parent's hot item stays hot.
      if (OpenWindows.size() == 1 && OpenBar.Window) {
        OpenNeighbourTitle(-1);
      } else if (OpenWindows.size() > 1) {
        OpenWindows.pop_back();
        window->Close();
      }
      return;
    case VK_ESCAPE:
      if (OpenWindows.size() > 1) {
        OpenWindows.pop_back();
        window->Close();
      } else {
        CloseMenus();
      }
      return;
    case VK_RETURN:
      if (!hot || !hot->Enabled()) return;
      if (hot->Count() > 0) {
        OpenSubmenu(window, true);
      } else {
        Choose(hot);
      }
      return;
    default: break;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    TMenuItem* item = menu->Items(i);
    if (!Choosable(item) || !IsAccel(key, item->Caption())) continue;
    // The item must be hot before OpenSubmenu, which opens whatever is hot. A disabled item is
    // only highlighted, and the search still ends with it.
    window->SetHot(i);
    if (!item->Enabled()) return;
    if (item->Count() > 0) {
      OpenSubmenu(window, true);
    } else {
      Choose(item);
    }
    return;
  }
}

void OpenSubmenu(TMenuWindow* window, bool selectFirst) {
  if (window->Hot() < 0) return;
  TMenuItem* item = window->Menu()->Items(window->Hot());
  if (item->Count() == 0 || !item->Enabled()) return;
  TRect r = window->ItemRect(window->Hot());
  // The window must be the deepest one, because the number of open windows is taken as the new
  // submenu's depth.
  TMenuWindow* sub = WindowFor(window->Menu(), OpenWindows.size());
  // Going up by kBorder lines up the submenu's first item with its parent item: for a window at
  // 200 and an item at 31, the submenu starts at 228 and its first item at 231.
  sub->Open(item, Point(window->Left() + window->Width() - kBorder, window->Top() + r.Top - kBorder));
  if (selectFirst) SelectFirst(sub);
}

void SelectFirst(TMenuWindow* window) {
  TMenuItem* menu = window->Menu();
  // If nothing can be chosen, the window keeps the -1 that Open gave it.
  for (std::int32_t i = 0; i < menu->Count(); ++i) {
    if (Choosable(menu->Items(i))) {
      window->SetHot(i);
      return;
    }
  }
}

void TMenuWindow::Paint() {
  TCanvas* canvas = Canvas();
  TRect client = ClientRect();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(clMenu);
  canvas->FillRect(client);
  DrawEdge(canvas->Handle(), &client, EDGE_RAISED, BF_RECT);
  if (!FMenu) return;
  for (std::int32_t i = 0; i < FMenu->Count(); ++i) {
    if (FMenu->Items(i)->Visible()) PaintItem(i);
  }
}

void TMenuWindow::PaintItem(std::int32_t index) {
  TCanvas* canvas = Canvas();
  TMenuItem* item = FMenu->Items(index);
  TRect rect = ItemRect(index);
  if (item->IsLine()) {
    TRect line = Rect(rect.Left, rect.Top + (rect.Bottom - rect.Top) / 2 - 1, rect.Right, rect.Bottom);
    DrawEdge(canvas->Handle(), &line, EDGE_ETCHED, BF_TOP);
    return;
  }
  const bool hot = index == FHot;
  canvas->Brush()->SetColor(hot ? clHighlight : clMenu);
  canvas->FillRect(rect);
  TColor color = hot ? clHighlightText : clMenuText;
  if (!item->Enabled()) color = hot ? clGrayText : clBtnShadow;
  canvas->Brush()->SetStyle(bsClear);
  // The caption sits at the left and the shortcut at the right of the same rectangle; the width
  // from Open keeps them apart.
  const TRect text = Rect(rect.Left + kMarkRoom, rect.Top, rect.Right - kArrowRoom, rect.Bottom);
  // The rectangle is passed by value, as TextRect may write to it, which Open relies on with
  // DT_CALCRECT.
  auto draw = [canvas](TRect r, const std::string& s, UINT format, TColor c) {
    canvas->Font()->SetColor(c);
    canvas->TextRect(r, s, format);
  };
  const std::string keys = ShortCutToText(item->ShortCut());
  // A disabled item's text is embossed: highlight one pixel down and right under the shadow.
  if (!item->Enabled() && !hot) {
    TRect raised = text;
    OffsetRect(raised, 1, 1);
    draw(raised, item->Caption(), kTextFormat, clBtnHighlight);
    draw(raised, keys, kTextFormat | DT_RIGHT | DT_NOPREFIX, clBtnHighlight);
  }
  draw(text, item->Caption(), kTextFormat, color);
  draw(text, keys, kTextFormat | DT_RIGHT | DT_NOPREFIX, color);
  // The next item's background needs a solid brush again, and Paint sets the style only once,
  // before the first item.
  canvas->Brush()->SetStyle(bsSolid);
  if (item->Checked()) {
    DrawMenuGlyph(canvas, Rect(rect.Left, rect.Top, rect.Left + kMarkRoom, rect.Bottom), DFCS_MENUCHECK, color);
  }
  if (item->Count() > 0) {
    DrawMenuGlyph(canvas, Rect(rect.Right - kArrowRoom, rect.Top, rect.Right, rect.Bottom), DFCS_MENUARROW, color);
  }
}

// The menu bar

constexpr std::int32_t kTitlePad = 6;  // room either side of a title's caption
constexpr UINT kTitleFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

// Each title's rectangle in window coordinates; empty for a hidden one.
std::vector<TRect> TitleRects(TMainMenu* menu) {
  TOwned<TBitmap> measure = NewOwned<TBitmap>();
  TCanvas* canvas = measure->Canvas();
  TOwned<TFont> font = NewOwned<TFont>();
  canvas->SetFont(font.get());
  std::vector<TRect> rects;
  std::int32_t left = 0;
  const std::int32_t height = GetSystemMetrics(SM_CYMENU);
  for (std::int32_t i = 0; i < menu->Items()->Count(); ++i) {
    TMenuItem* title = menu->Items()->Items(i);
    if (!title->Visible()) {
      // A hidden title still gets an entry, so that indexes here match those of the items; being
      // empty, it is never hit. With captions 40 and 30 wide around a hidden title, the rectangles
      // run 0 to 52, 52 to 52 and 52 to 94.
      rects.push_back(Rect(left, 0, left, 0));
      continue;
    }
    TRect text = Rect(0, 0, 0, 0);
    canvas->TextRect(text, title->Caption(), kTitleFormat | DT_CALCRECT);
    const std::int32_t width = text.Right + 2 * kTitlePad;
    rects.push_back(Rect(left, 0, left + width, height));
    left += width;
  }
  return rects;
}

// Paints the window's bar again, leaving its client area as it is.
void RedrawBar(HWND window) {
  // CloseMenus passes nil when no title was open, and the window may be gone by now; both end
  // here.
  if (!IsWindow(window)) return;
  RECT none{0, 0, 0, 0};
  RedrawWindow(window, &none, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

bool Opens(const TMenuItem* title) { return title->Visible() && title->Enabled(); }

void OpenTitle(TMainMenu* menu, HWND window, std::int32_t index, bool selectFirst) {
  TMenuItem* title = menu->Items()->Items(index);
  RECT frame;
  GetWindowRect(window, &frame);
  const TRect r = TitleRects(menu)[std::size_t(index)];
  OpenMenu(title, Point(frame.Left + r.Left, frame.Top + r.Bottom));
  // Set only after OpenMenu, which goes through CloseMenus and clears OpenBar. The redraw comes
  // last, so that the bar paints this title as open.
  OpenBar = {menu, window, index};
  if (selectFirst) SelectFirst(OpenWindows.front());
  RedrawBar(window);
}

void OpenNeighbourTitle(std::int32_t delta) {
  TMenuItem* titles = OpenBar.Menu->Items();
  const std::int32_t count = titles->Count();
  std::int32_t index = OpenBar.Title;
  // Tries the other titles once each and never the open one, so with no suitable neighbour the
  // current menu stays. From title 2 of 3, a step forward gives (2 + 1 + 3) % 3 = 0.
  for (std::int32_t n = 1; n < count; ++n) {
    index = (index + delta + count) % count;
    TMenuItem* title = titles->Items(index);
    if (Opens(title) && title->Count() > 0) {
      OpenTitle(OpenBar.Menu, OpenBar.Window, index, true);
      return;
    }
  }
}

// Opens the title's submenu, or runs a title without one.
void ChooseTitle(TMainMenu* menu, HWND window, std::int32_t index, bool selectFirst) {
  TMenuItem* title = menu->Items()->Items(index);
  if (!Opens(title)) return;
  if (title->Count() == 0) {
    // As in Choose, the menus are closed before the handler runs.
    CloseMenus();
    title->Click();
  } else {
    OpenTitle(menu, window, index, selectFirst);
  }
}
}  // namespace

void OpenMenu(TMenuItem* items, TPoint at) {
  CloseMenus();
  WindowFor(items, 0)->Open(items, at);
}

// Closes from the deepest window up and does nothing visible when no menu is open, so callers
// needn't check first.
void CloseMenus() {
  while (!OpenWindows.empty()) {
    TMenuWindow* last = OpenWindows.back();
    OpenWindows.pop_back();
    last->Close();
  }
  // OpenBar is cleared before the redraw starts, so PaintBar finds no open title and removes the
  // highlight.
  RedrawBar(std::exchange(OpenBar, TOpenBar()).Window);
}

HWND OpenMenuWindow() { return OpenWindows.empty() ? nullptr : OpenWindows.back()->Handle(); }

// TMainMenu

bool TMainMenu::HasBar() const {
  // Items() is nil while the menu is being destroyed.
  if (!Items()) return false;
  for (std::int32_t i = 0; i < Items()->Count(); ++i) {
    if (Items()->Items(i)->Visible()) return true;
  }
  return false;
}

// Draws in window coordinates with a default font, the same as TitleRects measures with, so
// captions fit and TitleAt hits what is seen.
void TMainMenu::PaintBar(HWND window, HDC dc) {
  RECT frame;
  GetWindowRect(window, &frame);
  TOwned<TCanvas> canvas = NewOwned<TCanvas>();
  canvas->SetHandle(dc);
  TOwned<TFont> font = NewOwned<TFont>();
  canvas->SetFont(font.get());
  canvas->Brush()->SetColor(clMenu);
  canvas->FillRect(Rect(0, 0, frame.Right - frame.Left, GetSystemMetrics(SM_CYMENU)));
  const std::vector<TRect> rects = TitleRects(this);
  for (std::int32_t i = 0; i < Items()->Count(); ++i) {
    TMenuItem* title = Items()->Items(i);
    if (!title->Visible()) continue;
    const TRect& r = rects[std::size_t(i)];
    const bool open = OpenBar.Window == window && OpenBar.Menu == this && OpenBar.Title == i;
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(open ? clHighlight : clMenu);
    canvas->FillRect(r);
    canvas->Brush()->SetStyle(bsClear);
    if (!title->Enabled()) {
      // Embossed: highlight one pixel down and right under the shadow.
      TRect raised = r;
      OffsetRect(raised, 1, 1);
      canvas->Font()->SetColor(clBtnHighlight);
      canvas->TextRect(raised, title->Caption(), kTitleFormat);
    }
    canvas->Font()->SetColor(open ? clHighlightText : title->Enabled() ? clMenuText : clBtnShadow);
    TRect text = r;
    canvas->TextRect(text, title->Caption(), kTitleFormat);
  }
  // The dc is the caller's, so the canvas lets go of it before it is freed.
  canvas->SetHandle(nullptr);
}

std::int32_t TMainMenu::TitleAt(HWND window, TPoint screen) {
  RECT frame;
  if (!GetWindowRect(window, &frame)) return -1;
  const TPoint at = Point(screen.X - frame.Left, screen.Y - frame.Top);
  const std::vector<TRect> rects = TitleRects(this);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (PtInRect(rects[i], at)) return std::int32_t(i);
  }
  return -1;
}

void TMainMenu::PressBar(HWND window, TPoint screen) {
  const std::int32_t index = TitleAt(window, screen);
  // A second press on the open title closes it. The index may be -1, for a press beside the
  // titles, and then nothing happens.
  if (OpenBar.Window == window && OpenBar.Menu == this && OpenBar.Title == index) {
    CloseMenus();
  } else if (index >= 0) {
    ChooseTitle(this, window, index, false);
  }
}

bool TMainMenu::OpenByAccel(char key, HWND window) {
  for (std::int32_t i = 0; i < Items()->Count(); ++i) {
    TMenuItem* title = Items()->Items(i);
    // The cast through unsigned char keeps letters above 127 intact: a char of -28 becomes 228,
    // where a direct conversion to WORD would give 65508. Titles that are hidden or disabled are
    // passed over, so a later one with the same letter can answer.
    if (!Opens(title) || !IsAccel(WORD(static_cast<unsigned char>(key)), title->Caption())) continue;
    ChooseTitle(this, window, i, true);
    return true;
  }
  return false;
}

void TMainMenu::MenuChanged() {
  // Items deleted during destruction still report changes, and there may be no Screen as the
  // program starts or ends; in both cases no form is told.
  if (ComponentState().Contains(csDestroying) || !Screen) return;
  for (std::int32_t i = 0; i < Screen->FormCount(); ++i) {
    if (Screen->Forms(i)->Menu() == this) Screen->Forms(i)->MenuChanged();
  }
}

namespace {
// Form files make these classes by their names; the unit registers them as it starts.
constexpr TClassFn kClasses[] = {&TMenuItem::StaticClass, &TMainMenu::StaticClass, &TPopupMenu::StaticClass};
}  // namespace

// constinit has the record ready at load time, before any constructor of a global runs, so the
// order in which units start doesn't matter to it.
constinit const TUnit MenusUnit{.Name = "Menus", .Classes = kClasses};
