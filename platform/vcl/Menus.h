#pragma once
// Main menus, popup menus and their items.
// Form files name these classes: MenusUnit registers them.
//
// A menu's items form a tree under its Items; in a form file each item is a
// child of its menu or parent item, owned by the form. A popup menu opens as
// a top-level window that holds the mouse capture while it is open, so the
// application's own message loop drives it: a click on an enabled item closes
// the menus, then runs the item's OnClick.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Units.h"
#include "platform/vcl/Controls.h"

// A key with its modifiers: the virtual key in the low byte.
using TShortCut = WORD;
inline constexpr TShortCut scNone = 0;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;

TShortCut ShortCut(WORD key, TShiftState shift);
// "Ctrl+C", "Shift+Del", "F1"; empty for none.
std::string ShortCutToText(TShortCut shortCut);

class TMenu;

class TMenuItem : public TComponent {
  QK_CLASS(TMenuItem, TComponent)
  QK_PUBLISHED
public:
  explicit TMenuItem(TComponent* owner) : TComponent(owner) {}

  // "&X" marks the accelerator; "-" makes the item a separator.
  const std::string& Caption() const noexcept { return FCaption; }
  void SetCaption(std::string_view value);
  bool IsLine() const { return FCaption == "-"; }
  bool Checked() const noexcept { return FChecked; }
  void SetChecked(bool value) noexcept { FChecked = value; }
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value);
  bool Visible() const noexcept { return FVisible; }
  void SetVisible(bool value);
  TShortCut ShortCut() const noexcept { return FShortCut; }
  void SetShortCut(TShortCut value) noexcept { FShortCut = value; }
  TNotifyEvent OnClick() const noexcept { return FOnClick; }
  void SetOnClick(TNotifyEvent value) noexcept { FOnClick = value; }
  // Runs OnClick when the item is enabled.
  virtual void Click();

  // The submenu.
  std::int32_t Count() const noexcept { return std::int32_t(FItems.size()); }
  TMenuItem* Items(std::int32_t index) const;
  void Add(TMenuItem* item) { Insert(Count(), item); }
  void Insert(std::int32_t index, TMenuItem* item);
  // Takes the item out of the submenu without freeing it.
  void Delete(std::int32_t index);
  void Remove(TMenuItem* item);
  std::int32_t IndexOf(const TMenuItem* item) const;
  TMenuItem* Parent() const noexcept { return FParent; }
  // The menu whose tree holds the item; nil when none.
  TMenu* GetParentMenu() const;

  // Streaming: an item is written as a child of its menu or parent item.
  bool HasParent() override { return true; }
  TComponent* GetParentComponent() override;
  void SetParentComponent(TComponent* value) override;
  void GetChildren(TGetChildProc proc, TComponent* root) override;

protected:
  ~TMenuItem() override = default;
  // Frees the submenu's items and leaves the parent item.
  void Destroy() override;

private:
  // Tells the menu that its items changed.
  void Changed();

  std::string FCaption;
  bool FChecked = false;
  bool FEnabled = true;
  bool FVisible = true;
  TShortCut FShortCut = scNone;
  TNotifyEvent FOnClick;
  TMenuItem* FParent = nullptr;
  TMenu* FMenu = nullptr;  // set on a menu's root item only
  std::vector<TMenuItem*> FItems;
  friend class TMenu;
};

class TMenu : public TComponent {
  QK_CLASS(TMenu, TComponent)
public:
  explicit TMenu(TComponent* owner);

  // The root item, whose submenu is the menu.
  TMenuItem* Items() const noexcept { return FItems; }
  // Runs the enabled item with the shortcut, at any depth: true when one ran.
  bool IsShortCut(WORD key, TShiftState shift);
  // The enabled, visible item with the shortcut at any depth; nil when none,
  // so that a key IsShortCut would take can be left to a control.
  TMenuItem* ShortCutItem(WORD key, TShiftState shift) const;

  void GetChildren(TGetChildProc proc, TComponent* root) override;

protected:
  ~TMenu() override = default;
  void Destroy() override;
  // An item's caption, visibility or place changed.
  virtual void MenuChanged() {}

private:
  TMenuItem* FItems;
  friend class TMenuItem;
};

class TMainMenu : public TMenu {
  QK_CLASS(TMainMenu, TMenu)
public:
  using TMenu::TMenu;

  // The bar shows while a title is visible; it is the top line of the
  // form's window, SM_CYMENU high.
  bool HasBar() const;
  // Paints the bar of the window through its window DC, the open title
  // highlighted.
  void PaintBar(HWND window, HDC dc);
  // The visible title at a screen point over the window's bar; -1 when none.
  std::int32_t TitleAt(HWND window, TPoint screen);
  // A press on the window's bar: the title there opens its submenu under
  // itself (or runs OnClick when it has none); pressing the open one closes it.
  void PressBar(HWND window, TPoint screen);
  // Opens the submenu of the enabled title whose accelerator is the
  // character (Alt+letter) under the title on the window's bar: true when
  // one opened (or ran).
  bool OpenByAccel(char key, HWND window);

protected:
  ~TMainMenu() override = default;
  // The forms showing the menu lay out and paint their bars again.
  void MenuChanged() override;
};

class TPopupMenu : public TMenu {
  QK_CLASS(TPopupMenu, TMenu)
  QK_PUBLISHED
public:
  using TMenu::TMenu;

  // Runs OnPopup, then opens the menu with its top left corner at the screen
  // point; it stays open until an item is chosen or it is closed.
  virtual void Popup(std::int32_t x, std::int32_t y);
  // A right click on a control whose PopupMenu this is opens it.
  bool AutoPopup() const noexcept { return FAutoPopup; }
  void SetAutoPopup(bool value) noexcept { FAutoPopup = value; }
  // The control the menu was last opened for.
  TComponent* PopupComponent() const noexcept { return FPopupComponent; }
  void SetPopupComponent(TComponent* value) noexcept { FPopupComponent = value; }
  TNotifyEvent OnPopup() const noexcept { return FOnPopup; }
  void SetOnPopup(TNotifyEvent value) noexcept { FOnPopup = value; }

protected:
  ~TPopupMenu() override = default;
  void Notification(TComponent* component, TOperation operation) override;

private:
  bool FAutoPopup = true;
  TComponent* FPopupComponent = nullptr;
  TNotifyEvent FOnPopup;
};

// Opens the item's submenu at a screen point as the first of the open menus.
void OpenMenu(TMenuItem* items, TPoint at);
// Closes every open menu without choosing anything.
void CloseMenus();
// The window of the deepest open menu; nil when none is open.
HWND OpenMenuWindow();

extern const TUnit MenusUnit;
