// Menus: items and shortcuts, form files, popup menus opened by right clicks
// and driven by mouse and keys, and shortcuts taken from focused controls.

#include "platform/vcl/Menus.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"

namespace {

// Drives the menu classes through a headless host and a virtual clock, then checks the open menu
// windows, the painted pixels and a log of handler calls. The first fixture makes a plain form,
// and its tests add menus to it. Mouse input goes to that form in window coordinates even when it
// is aimed at an open menu. The second fixture builds on the first and reads a form with a menu
// bar into the same form object. Many tests work out points from one layout: a 3-pixel edge,
// 17-pixel items and 9-pixel separators, so a change to those sizes has to be carried through the
// sums here.
std::string Written(TComponent* component) { return WithoutCarriageReturns(FormFileText(component)); }

// The owner and the parent are separate ties: the owner lists the item among its components, while
// the parent places it at the end of a menu. The tests pass the form as owner even for items deep
// in a submenu, which is why component counts on the form include them.
TMenuItem* NewItem(TComponent* owner, TMenuItem* parent, const char* caption, TShortCut shortCut = scNone) {
  TMenuItem* item = New<TMenuItem>(owner);
  item->SetCaption(caption);
  item->SetShortCut(shortCut);
  parent->Add(item);
  return item;
}

// Records what the menus did, in order.
class TMenuLog : public TObject {
  // The log is a TObject so that its methods can be bound as event handlers. Its protected
  // destructor keeps tests from deleting it directly; the fixture holds it in a TOwned.
  QK_CLASS(TMenuLog, TObject)
public:
  std::vector<std::string> Events;
  // The menus are closed before an item's OnClick runs.
  void Clicked(TObject* sender) {
    // The suffix turns a wrong order into a failed comparison: if a menu window were still open
    // during the handler, the log would hold "&Copy (menu open)" where the tests expect "&Copy".
    Events.push_back(static_cast<TMenuItem*>(sender)->Caption() + (OpenMenuWindow() ? " (menu open)" : ""));
  }
  // Logged without a caption, so a list such as "popup", "&Copy" shows both that OnPopup ran once
  // and that it ran before the choice.
  void Popped(TObject*) { Events.push_back("popup"); }

protected:
  ~TMenuLog() override = default;
};

// A shortcut is the virtual key in the low byte plus one bit for each modifier: 0x2000 for Shift,
// 0x4000 for Ctrl and 0x8000 for Alt. Ctrl+C is 0x4000 + 0x43 = 0x4043, and all three with A give
// 0xE000 + 0x41 = 0xE041. VK_F1 + 4 is 0x74, the code of F5. The text names the modifiers in the
// order Shift, Ctrl, Alt.
TEST(ShortCut, CombinesTheKeyWithItsModifiersAndNamesThem) {
  struct TCase {
    WORD Key;
    TShiftState Shift;
    TShortCut Expected;
    const char* Text;
  };
  const TCase cases[] = {
      {'C', {ssCtrl}, 0x4043, "Ctrl+C"},
      {'V', {ssCtrl}, 0x4056, "Ctrl+V"},
      {VK_DELETE, {}, 0x002E, "Del"},
      {'A', {ssShift, ssCtrl, ssAlt}, 0xE041, "Shift+Ctrl+Alt+A"},
      {VK_F1 + 4, {ssAlt}, 0x8074, "Alt+F5"},
      {VK_RETURN, {}, VK_RETURN, "Enter"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ShortCut(c.Key, c.Shift), c.Expected) << c.Text;
    EXPECT_EQ(ShortCutToText(c.Expected), c.Text);
  }
  // No shortcut has an empty text, not the name of some key.
  EXPECT_EQ(ShortCutToText(scNone), "");
}

// Shared ground for the menu tests. SetUp leaves the form hidden and without a menu, so a test
// either calls MakePopup, which also shows the form, or adds its own menus and shows the form
// itself.
class MenusTest : public HeadlessFormTest<> {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &MenusUnit, &StdCtrlsUnit, &ExtCtrlsUnit});
    // Exists before any menu does, because the handlers are bound to the address that FLog.get()
    // returns.
    FLog = NewOwned<TMenuLog>();
    FForm = New<TForm>(Application, CreateNew);
    FForm->SetName("Form");
    FForm->SetCaption("Menus");
    // With no menu bar the client area starts at the window's corner, so client point (20, 30) is
    // screen point (70, 80).
    FForm->SetBounds(50, 50, 320, 240);
  }
  void TearDown() override {
    FUnits.reset();
    FLog.reset();
  }

  // The popup menu of the picture editor's kind: shortcuts, a disabled item,
  // a separator, a submenu and a checked item.
  void MakePopup() {
    FPopup = New<TPopupMenu>(FForm);
    FPopup->SetOnPopup(Method<&TMenuLog::Popped>(FLog.get()));
    TMenuItem* root = FPopup->Items();
    FCopy = NewItem(FForm, root, "&Copy", ::ShortCut('C', {ssCtrl}));
    FPaste = NewItem(FForm, root, "&Paste", ::ShortCut('V', {ssCtrl}));
    FPaste->SetEnabled(false);
    NewItem(FForm, root, "-");
    FConvert = NewItem(FForm, root, "Con&vert");
    FRed = NewItem(FForm, FConvert, "&Red");
    NewItem(FForm, FConvert, "&Blue");
    FChecked = NewItem(FForm, root, "C&hecked");
    FChecked->SetChecked(true);
    // Convert gets a handler too although it only opens a submenu. The tests that go through it
    // expect no "Con&vert" in the log, so they also prove that opening a submenu doesn't run the
    // item's OnClick. The disabled Paste has one for the same reason: a wrong choice would show.
    for (TMenuItem* item : {FCopy, FPaste, FConvert, FRed, FConvert->Items(1), FChecked}) {
      item->SetOnClick(Method<&TMenuLog::Clicked>(FLog.get()));
    }
    FForm->SetPopupMenu(FPopup);
    FForm->Show();
    // Lets the queued messages of showing the form run before a test sends input.
    Application->ProcessMessages();
  }

  // A mouse event at a screen point, as the host delivers it to the form:
  // in the window's coordinates, a menu bar included.
  void MouseAt(THostEvent::TKind kind, TPoint screen, int button = 1) {
    THostEvent event{kind};
    event.Button = button;
    RECT window;
    GetWindowRect(FForm->Handle(), &window);
    event.X = screen.X - window.Left;
    event.Y = screen.Y - window.Top;
    Send(event, FForm);
  }
  // Takes a point in the control's own client coordinates, but the event still goes to the form,
  // so finding the control under the mouse is part of what is tested.
  void RightClick(TControl* control, std::int32_t x, std::int32_t y) {
    TPoint screen = control->ClientToScreen(Point(x, y));
    MouseAt(THostEvent::MouseDown, screen, 2);
    MouseAt(THostEvent::MouseUp, screen, 2);
  }
  void ClickAt(TPoint screen) {
    MouseAt(THostEvent::MouseDown, screen);
    MouseAt(THostEvent::MouseUp, screen);
  }
  // Measures the window that OpenMenuWindow returns, which is the submenu once one is open. Needs
  // an open menu, so callers check for one first or have just opened it.
  static RECT MenuRect() {
    RECT r{};
    GetWindowRect(OpenMenuWindow(), &r);
    return r;
  }
  // The middle of the open menu's item at a visible index: items are 17
  // pixels high, separators 9, inside a 3-pixel edge.
  static TPoint ItemPoint(std::int32_t index, bool afterLine = false) {
    RECT r = MenuRect();
    std::int32_t top = r.Top + 3 + index * 17 - (afterLine ? 8 : 0);
    return Point(r.Left + 30, top + 8);
  }

  // Optional so that the registration of the units starts in SetUp and ends in TearDown instead of
  // following the fixture's constructor and destructor.
  std::optional<TUnitScope> FUnits;
  TOwned<TMenuLog> FLog;
  // Plain pointers to components owned by the form. They are null until MakePopup runs, and
  // freeing the form or the menu leaves them stale.
  TPopupMenu* FPopup = nullptr;
  TMenuItem* FCopy = nullptr;
  TMenuItem* FPaste = nullptr;
  TMenuItem* FConvert = nullptr;
  TMenuItem* FRed = nullptr;
  TMenuItem* FChecked = nullptr;
};

// Covers the links between an item, its parent, its menu and its owner through insertion, moving,
// removal and freeing. An item directly under the root reports the menu as its parent component,
// not the hidden root item, while a deeper item reports the item above it.
TEST_F(MenusTest, ItemsFormATreeThatFreeingKeepsConsistent) {
  TPopupMenu* menu = New<TPopupMenu>(FForm);
  EXPECT_TRUE(menu->AutoPopup());
  TMenuItem* root = menu->Items();
  TMenuItem* a = NewItem(FForm, root, "A");
  TMenuItem* c = NewItem(FForm, root, "C");
  TMenuItem* b = New<TMenuItem>(FForm);
  EXPECT_TRUE(b->Enabled() && b->Visible() && !b->Checked());
  EXPECT_EQ(b->ShortCut(), scNone);
  // Inserted between the two items already there, so the order becomes A, B, C and the index of B
  // is 1.
  root->Insert(1, b);
  EXPECT_EQ(root->Count(), 3);
  EXPECT_EQ(root->IndexOf(b), 1);
  EXPECT_EQ(b->Parent(), root);
  EXPECT_EQ(b->GetParentMenu(), menu);
  EXPECT_EQ(b->GetParentComponent(), menu);
  TMenuItem* child = NewItem(FForm, b, "B1");
  EXPECT_EQ(child->GetParentComponent(), b);
  EXPECT_EQ(child->GetParentMenu(), menu);
  // Moving an item takes it out of its old parent.
  c->Add(child);
  EXPECT_EQ(b->Count(), 0);
  EXPECT_EQ(child->Parent(), c);
  // Delete only unlinks the item. A is still alive afterwards, which is why the test can ask for
  // its parent and has to free it itself.
  root->Delete(0);
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(root->IndexOf(a), -1);
  Free(a);
  // Freeing an item frees its submenu and leaves its parent.
  const std::int32_t components = FForm->ComponentCount();
  // C took B1 over above, so two components go with it, although the form owns both. B is the only
  // item left under the root.
  Free(c);
  EXPECT_EQ(root->Count(), 1);
  EXPECT_EQ(FForm->ComponentCount(), components - 2);
  EXPECT_THROW(root->Items(5), EListError);
}

// Reads a form, checks the objects that came out of it, then writes the form and compares the
// text. The properties Menu and PopupMenu name objects that come later in the file, so the names
// have to be resolved after those objects have been read.
TEST_F(MenusTest, FormFilesHoldMenusAsTreesOfNamedItems) {
  // Kept apart because the same text serves as input and as expected output. It must therefore
  // match what the writer produces, down to the indentation and the order of the properties.
  // Shortcuts are written as decimal numbers: 16451 is 0x4043, Ctrl+C, and 46 is 0x2E, Del.
  const std::string children =
      "  object MainMenu1: TMainMenu\n"
      "    object File1: TMenuItem\n"
      "      Caption = '&File'\n"
      "      object FileOpen: TMenuItem\n"
      "        Caption = '&Open'\n"
      "      end\n"
      "      object N1: TMenuItem\n"
      "        Caption = '-'\n"
      "      end\n"
      "      object FileEnd: TMenuItem\n"
      "        Caption = 'E&xit'\n"
      "      end\n"
      "    end\n"
      "    object GlobalFocusItem: TMenuItem\n"
      "      Tag = 1\n"
      "      Caption = '&GlobalFocus'\n"
      "      Checked = True\n"
      "    end\n"
      "  end\n"
      "  object PopupMenu1: TPopupMenu\n"
      "    AutoPopup = False\n"
      "    object geCopy: TMenuItem\n"
      "      Caption = '&Copy'\n"
      "      Enabled = False\n"
      "      ShortCut = 16451\n"
      "    end\n"
      "    object Hidden: TMenuItem\n"
      "      Caption = 'Hidden'\n"
      "      ShortCut = 46\n"
      "      Visible = False\n"
      "    end\n"
      "  end\n";
  TForm* form = New<TForm>(Application, CreateNew);
  ReadFormFile(
      "object Other: TForm\n  Menu = MainMenu1\n  PopupMenu = PopupMenu1\n" + children + "end\n", form);

  auto* mainMenu = dynamic_cast<TMainMenu*>(form->FindComponent("MainMenu1"));
  auto* popup = dynamic_cast<TPopupMenu*>(form->FindComponent("PopupMenu1"));
  ASSERT_TRUE(mainMenu && popup);
  EXPECT_EQ(form->Menu(), mainMenu);
  EXPECT_EQ(form->PopupMenu(), popup);
  EXPECT_FALSE(popup->AutoPopup());
  ASSERT_EQ(mainMenu->Items()->Count(), 2);
  TMenuItem* file = mainMenu->Items()->Items(0);
  EXPECT_EQ(file->Name(), "File1");
  // Nesting in the file sets the parent, but the form being read owns the items at all depths,
  // which lets FindComponent on the form find them by name.
  EXPECT_EQ(file->Owner(), form);
  ASSERT_EQ(file->Count(), 3);
  EXPECT_TRUE(file->Items(1)->IsLine());
  EXPECT_EQ(file->Items(2)->Caption(), "E&xit");
  TMenuItem* focus = mainMenu->Items()->Items(1);
  EXPECT_TRUE(focus->Checked());
  EXPECT_EQ(focus->Tag(), 1);
  TMenuItem* copy = popup->Items()->Items(0);
  EXPECT_EQ(copy->ShortCut(), ::ShortCut('C', {ssCtrl}));
  EXPECT_FALSE(copy->Enabled());
  EXPECT_FALSE(popup->Items()->Items(1)->Visible());

  const std::string written = Written(form);
  EXPECT_NE(written.find("  Menu = MainMenu1\n"), std::string::npos) << written;
  EXPECT_NE(written.find("  PopupMenu = PopupMenu1\n"), std::string::npos) << written;
  // The comparison starts at the first child object. The form's own properties stand before it and
  // are not compared as a whole; only the two menu references are looked up there.
  const std::size_t start = written.find("  object ");
  ASSERT_NE(start, std::string::npos) << written;
  EXPECT_EQ(written.substr(start), children + "end\n");

  // The form forgets a menu that goes.
  Free(mainMenu);
  Free(popup);
  EXPECT_EQ(form->Menu(), nullptr);
  EXPECT_EQ(form->PopupMenu(), nullptr);
}

TEST_F(MenusTest, AnImageNamesItsPopupMenuInFormFiles) {
  TForm* form = New<TForm>(Application, CreateNew);
  ReadFormFile(
      "object Other: TForm\n"
      "  object ViewBox: TImage\n"
      "    PopupMenu = PopupMenu1\n"
      "  end\n"
      "  object PopupMenu1: TPopupMenu\n"
      "  end\n"
      "end\n", form);
  auto* image = dynamic_cast<TImage*>(form->FindComponent("ViewBox"));
  ASSERT_NE(image, nullptr);
  // The image stands before the menu in the file, so this also checks that a child's reference to
  // a later sibling is filled in.
  EXPECT_EQ(image->PopupMenu(), form->FindComponent("PopupMenu1"));

  const std::string written = Written(form);
  // The search for the property starts at the image's own line, so a PopupMenu line written
  // earlier, for the form, could not satisfy it.
  const std::size_t at = written.find("object ViewBox: TImage");
  ASSERT_NE(at, std::string::npos) << written;
  EXPECT_NE(written.find("    PopupMenu = PopupMenu1\n", at), std::string::npos) << written;
}

TEST_F(MenusTest, ARightClickOnTheFormOpensItsPopupMenuAfterOnPopup) {
  MakePopup();
  RightClick(FForm, 20, 30);
  ASSERT_NE(OpenMenuWindow(), nullptr);
  EXPECT_EQ(FLog->Events, std::vector<std::string>{"popup"});
  EXPECT_EQ(FPopup->PopupComponent(), FForm);
  RECT r = MenuRect();
  EXPECT_EQ(Point(r.Left, r.Top), FForm->ClientToScreen(Point(20, 30)));
  // Five items, one a separator, inside the edge.
  EXPECT_EQ(r.Bottom - r.Top, 3 + 4 * 17 + 9 + 3);
  // The form keeps the activation and the focus.
  EXPECT_EQ(GetActiveWindow(), FForm->Handle());
  ClickAt(ItemPoint(0));
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  EXPECT_EQ(FLog->Events, (std::vector<std::string>{"popup", "&Copy"}));
}

// A control without a popup menu hands the right click to its parent. The menu then opens at the
// clicked point, here client (110, 110) of the form, yet PopupComponent names the form, whose menu
// it is.
TEST_F(MenusTest, AGraphicControlWithoutAMenuOpensItsParents) {
  MakePopup();
  TImage* image = New<TImage>(FForm);
  image->SetParent(FForm);
  image->SetBounds(100, 100, 50, 50);
  RightClick(image, 10, 10);
  ASSERT_NE(OpenMenuWindow(), nullptr);
  // The menu's owner control is the one it opened for.
  EXPECT_EQ(FPopup->PopupComponent(), FForm);
  RECT r = MenuRect();
  EXPECT_EQ(Point(r.Left, r.Top), image->ClientToScreen(Point(10, 10)));
  // Closes the first menu so that the next right click is a fresh opening and not a click outside
  // an open menu.
  CloseMenus();
  // An edit without a menu passes the click up to the form.
  TEdit* edit = New<TEdit>(FForm);
  edit->SetParent(FForm);
  edit->SetBounds(10, 180, 100, 21);
  Application->ProcessMessages();
  RightClick(edit, 5, 5);
  ASSERT_NE(OpenMenuWindow(), nullptr);
  EXPECT_EQ(FPopup->PopupComponent(), FForm);
  EXPECT_EQ(FLog->Events, (std::vector<std::string>{"popup", "popup"}));
}

TEST_F(MenusTest, DisabledItemsSeparatorsAndOutsideClicksChooseNothing) {
  MakePopup();
  RightClick(FForm, 20, 30);
  ClickAt(ItemPoint(1));  // disabled
  ClickAt(ItemPoint(2));  // the separator's line
  EXPECT_NE(OpenMenuWindow(), nullptr);
  // This point is inside the form but away from the menu. The click only closes the menu: nothing
  // is chosen and no second "popup" is logged.
  ClickAt(FForm->ClientToScreen(Point(300, 220)));
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  EXPECT_EQ(FLog->Events, std::vector<std::string>{"popup"});
  // Losing the activation closes it too.
  RightClick(FForm, 20, 30);
  TForm* other = New<TForm>(Application, CreateNew);
  other->SetCaption("Other");
  other->Show();
  Application->ProcessMessages();
  EXPECT_EQ(OpenMenuWindow(), nullptr);
}

TEST_F(MenusTest, FreeingTheFormOrTheMenuWhileItIsOpenClosesIt) {
  MakePopup();
  RightClick(FForm, 20, 30);
  // Hovering over Convert opens its submenu, so two menu windows are up when the menu is freed,
  // and both have to go.
  MouseAt(THostEvent::MouseMove, ItemPoint(3, true));
  ASSERT_NE(OpenMenuWindow(), nullptr);
  Free(FPopup);
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  EXPECT_EQ(FForm->PopupMenu(), nullptr);
  MakePopup();
  RightClick(FForm, 20, 30);
  MouseAt(THostEvent::MouseMove, ItemPoint(3, true));
  // The form owns the menu, so freeing it takes the menu away while it is open. The mouse capture
  // must be given up as well, or later mouse input would be tied to a window that no longer
  // exists.
  Free(FForm);
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  // Runs whatever messages are still queued, to show that none of them reaches for the freed form
  // or menu.
  Application->ProcessMessages();
}

TEST_F(MenusTest, SubmenusOpenOnHoverAndTheirItemsRunByClick) {
  MakePopup();
  RightClick(FForm, 20, 30);
  HWND first = OpenMenuWindow();
  // OpenMenuWindow returns the innermost menu, so a changed handle is the sign that the submenu
  // has opened, and getting the first handle back means that it has closed.
  MouseAt(THostEvent::MouseMove, ItemPoint(3, true));
  HWND sub = OpenMenuWindow();
  ASSERT_NE(sub, first);
  RECT parent{};
  GetWindowRect(first, &parent);
  RECT r = MenuRect();
  // The submenu overlaps its parent by the width of the 3-pixel edge.
  EXPECT_EQ(r.Left, parent.Right - 3);
  // Hovering another item closes the submenu.
  MouseAt(THostEvent::MouseMove, Point(parent.Left + 30, parent.Top + 3 + 8));
  EXPECT_EQ(OpenMenuWindow(), first);
  // Written out from the parent's rectangle: two items and the separator come before Convert, so
  // its middle is at 3 + 34 + 9 + 8 = 54.
  MouseAt(THostEvent::MouseMove, Point(parent.Left + 30, parent.Top + 3 + 2 * 17 + 9 + 8));
  ASSERT_NE(OpenMenuWindow(), first);
  ClickAt(Point(MenuRect().Left + 30, MenuRect().Top + 3 + 17 + 8));
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  EXPECT_EQ(FLog->Events, (std::vector<std::string>{"popup", "&Blue"}));
}

// Nothing is selected when the menu opens, so the first Down lands on Copy and the first Up on the
// last item. Opening Convert by Right or by its letter selects Red at once: after Right, one Down
// reaches Blue. Left returns to Convert, from where two Ups pass over the separator to Paste and
// then to Copy.
TEST_F(MenusTest, KeysMoveChooseOpenAndCloseMenus) {
  MakePopup();
  struct TCase {
    std::vector<std::uint32_t> Keys;
    const char* Chosen;  // nullptr: none, and the menu is still open
    // Kept beside Chosen because choosing nothing can end in two ways. Return on the disabled
    // Paste leaves the menu open, and so does one Escape in the submenu, which closes just that
    // level; a second Escape closes the rest.
    bool Open;
  };
  const TCase cases[] = {
      {{VK_DOWN, VK_RETURN}, "&Copy", false},
      // Down skips the separator, wraps round and stops on disabled items.
      {{VK_UP, VK_RETURN}, "C&hecked", false},
      {{VK_DOWN, VK_DOWN, VK_RETURN}, nullptr, true},
      {{VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN}, "&Blue", false},
      {{'V', VK_LEFT, VK_UP, VK_UP, VK_RETURN}, "&Copy", false},
      {{'V', 'R'}, "&Red", false},
      {{'H'}, "C&hecked", false},
      {{'P'}, nullptr, true},
      {{'V', VK_ESCAPE}, nullptr, true},
      {{'V', VK_ESCAPE, VK_ESCAPE}, nullptr, false},
  };
  for (const TCase& c : cases) {
    FLog->Events.clear();
    RightClick(FForm, 20, 30);
    for (std::uint32_t key : c.Keys) Press(key);
    std::vector<std::string> expected{"popup"};
    if (c.Chosen) expected.push_back(c.Chosen);
    EXPECT_EQ(FLog->Events, expected) << c.Keys.size();
    EXPECT_EQ(OpenMenuWindow() != nullptr, c.Open) << c.Keys.size();
    // Some cases leave the menu open. Without this the next right click would meet an open menu
    // instead of opening one.
    CloseMenus();
  }
}

// While the edit has the focus, its own menu, the form's popup menu and the form's main menu all
// supply shortcuts. An enabled item takes the key away from the edit, whereas the key of a
// disabled item goes on to it.
TEST_F(MenusTest, ShortcutsOfEnabledItemsFireFromAFocusedEditAndAreEaten) {
  MakePopup();
  TEdit* edit = New<TEdit>(FForm);
  edit->SetParent(FForm);
  edit->SetBounds(10, 10, 100, 21);
  TMainMenu* mainMenu = New<TMainMenu>(FForm);
  TMenuItem* exit = NewItem(FForm, mainMenu->Items(), "E&xit", ::ShortCut('Q', {ssCtrl}));
  exit->SetOnClick(Method<&TMenuLog::Clicked>(FLog.get()));
  FForm->SetMenu(mainMenu);
  // Del belongs to a disabled item of the edit's own menu: it goes on to the edit.
  TPopupMenu* editMenu = New<TPopupMenu>(FForm);
  TMenuItem* del = NewItem(FForm, editMenu->Items(), "&Delete", VK_DELETE);
  del->SetEnabled(false);
  del->SetOnClick(Method<&TMenuLog::Clicked>(FLog.get()));
  edit->SetPopupMenu(editMenu);
  FForm->Show();
  edit->SetFocus();
  edit->SetText("abc");
  // Puts the caret before the "a", so that Del has a character to remove.
  Press(VK_HOME);
  Press(VK_DELETE);
  EXPECT_EQ(edit->Text(), "bc");
  Press('C', VK_CONTROL);
  Press('V', VK_CONTROL);  // disabled
  Press('Q', VK_CONTROL);
  // Ctrl+V is absent because Paste is disabled, and the Del pressed earlier is absent because its
  // item was disabled at that time.
  EXPECT_EQ(FLog->Events, (std::vector<std::string>{"&Copy", "E&xit"}));
  del->SetEnabled(true);
  Press(VK_DELETE);
  // The caret stands before the "b", so had this Del also reached the edit, the text would now be
  // "c".
  EXPECT_EQ(edit->Text(), "bc");
  EXPECT_EQ(FLog->Events.back(), "&Delete");
}

// What IsShortCut would run, found without running it: enabled and visible
// items at any depth, keys with a virtual key only.
TEST_F(MenusTest, ShortCutItemFindsWhatIsShortCutWouldRunWithoutRunningIt) {
  MakePopup();
  FRed->SetShortCut(::ShortCut('R', {ssCtrl, ssShift}));
  EXPECT_EQ(FPopup->ShortCutItem('C', {ssCtrl}), FCopy);
  EXPECT_EQ(FPopup->ShortCutItem('R', {ssCtrl, ssShift}), FRed);
  // The modifiers must match exactly: Ctrl+R is not enough for an item with Shift+Ctrl+R.
  EXPECT_EQ(FPopup->ShortCutItem('R', {ssCtrl}), nullptr);
  EXPECT_EQ(FPopup->ShortCutItem('V', {ssCtrl}), nullptr) << "disabled";
  // Pressing Ctrl by itself is a modifier without a key and matches no item.
  EXPECT_EQ(FPopup->ShortCutItem(VK_CONTROL, {ssCtrl}), nullptr);
  FCopy->SetVisible(false);
  EXPECT_EQ(FPopup->ShortCutItem('C', {ssCtrl}), nullptr) << "hidden";
  EXPECT_EQ(FLog->Events, std::vector<std::string>{});
}

// The letter after the & in a title opens it only together with Alt, and only if the title is
// enabled. Once the menu is open, a bare letter is enough to choose an item, as X does for
// "E&xit".
TEST_F(MenusTest, AltAndATitlesLetterOpensTheMainMenusTitle) {
  TMainMenu* mainMenu = New<TMainMenu>(FForm);
  TMenuItem* file = NewItem(FForm, mainMenu->Items(), "&File");
  NewItem(FForm, file, "&Open");
  TMenuItem* exit = NewItem(FForm, file, "E&xit");
  exit->SetOnClick(Method<&TMenuLog::Clicked>(FLog.get()));
  TMenuItem* option = NewItem(FForm, mainMenu->Items(), "&Option");
  option->SetEnabled(false);
  NewItem(FForm, option, "&GlobalFocus");
  FForm->SetMenu(mainMenu);
  FForm->Show();
  Application->ProcessMessages();
  Press('O', VK_MENU);  // a disabled title
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  Press('F');  // without Alt
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  Press('F', VK_MENU);
  ASSERT_NE(OpenMenuWindow(), nullptr);
  RECT r = MenuRect();
  EXPECT_EQ(r.Bottom - r.Top, 3 + 2 * 17 + 3);
  Press('X');
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  EXPECT_EQ(FLog->Events, std::vector<std::string>{"E&xit"});
}

TEST_F(MenusTest, AnOpenMenuPaintsTheClassicLook) {
  MakePopup();
  RightClick(FForm, 20, 30);
  // Selects Copy, so that one item is painted highlighted. Messages are processed before the
  // picture is taken to let the repaint happen.
  Press(VK_DOWN);
  Application->ProcessMessages();
  TWindowPicture picture;
  ASSERT_TRUE(GetWindowPicture(OpenMenuWindow(), picture));
  // Takes client coordinates and adds the picture's origin to get past whatever the window has
  // outside its client area. The pitch is in bytes and a pixel takes four, so dividing by 4 gives
  // the pixels in a row.
  auto pixel = [&picture](std::int32_t x, std::int32_t y) {
    return picture.Pixels[std::size_t(y + picture.Origin.Y) * std::size_t(picture.Pitch / 4) +
                          std::size_t(x + picture.Origin.X)];
  };
  RECT r = MenuRect();
  const std::int32_t width = r.Right - r.Left;
  // The raised edge, the menu colour, the highlighted first item.
  EXPECT_EQ(pixel(0, 0), Sys(COLOR_BTNFACE)) << std::hex << pixel(0, 0);
  EXPECT_EQ(pixel(1, 1), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(pixel(width - 1, 5), Sys(COLOR_3DDKSHADOW));
  EXPECT_EQ(pixel(4, 3 + 1), Sys(COLOR_HIGHLIGHT));
  // Row 19 is the last of the first item, which covers rows 3 to 19, and row 21 below is already
  // in the second. Together they fix the item's height.
  EXPECT_EQ(pixel(width - 5, 3 + 16), Sys(COLOR_HIGHLIGHT));
  EXPECT_EQ(pixel(4, 3 + 17 + 1), Sys(COLOR_MENU));
  // The separator's etched line: shadow over highlight.
  const std::int32_t line = 3 + 2 * 17 + 3;
  // The separator starts at row 3 + 34 = 37 and its line lies three rows further down, at 40 and
  // 41.
  EXPECT_EQ(pixel(10, line), Sys(COLOR_BTNSHADOW));
  EXPECT_EQ(pixel(10, line + 1), Sys(COLOR_BTNHIGHLIGHT));
  // Text on the highlight and a check mark in the menu text colour.
  int highlightText = 0;
  // Counts matching pixels and asks only for a minimum, so the check does not depend on the exact
  // shape of the letters. The check mark and the arrow are tested the same way.
  for (std::int32_t y = 3; y < 3 + 17; ++y) {
    for (std::int32_t x = 20; x < 60; ++x) highlightText += pixel(x, y) == Sys(COLOR_HIGHLIGHTTEXT);
  }
  EXPECT_GT(highlightText, 10);
  int mark = 0;
  // Three items and the separator come before Checked: 3 + 51 + 9 = 63. Its mark is looked for in
  // the 17 columns next to the left edge, ahead of the text.
  const std::int32_t checkedTop = 3 + 3 * 17 + 9;
  for (std::int32_t y = checkedTop; y < checkedTop + 17; ++y) {
    for (std::int32_t x = 3; x < 3 + 17; ++x) mark += pixel(x, y) == Sys(COLOR_MENUTEXT);
  }
  EXPECT_GT(mark, 10);
  // The submenu item's arrow on the right.
  int arrow = 0;
  const std::int32_t convertTop = 3 + 2 * 17 + 9;
  for (std::int32_t y = convertTop; y < convertTop + 17; ++y) {
    for (std::int32_t x = width - 20; x < width - 3; ++x) arrow += pixel(x, y) == Sys(COLOR_MENUTEXT);
  }
  EXPECT_GT(arrow, 3);
}

// A main form with the bar of the sound player's kind, read from a form file.
class MenuBarTest : public MenusTest {
protected:
  // The base SetUp must run first, since it makes the form and the log used here. The file is then
  // read into that existing form, replacing its bounds and caption. No popup menu is made, so the
  // popup fields of the base stay null.
  void SetUp() override {
    MenusTest::SetUp();
    RegisterClass(ClassOf<TButton>());
    ReadFormFile(
        "object MainForm: TForm\n"
        "  Left = 40\n"
        "  Top = 30\n"
        "  Caption = 'Player'\n"
        "  ClientHeight = 194\n"
        "  ClientWidth = 443\n"
        "  Menu = MainMenu1\n"
        "  object PlayButton: TButton\n"
        "    Left = 10\n"
        "    Top = 20\n"
        "    Width = 75\n"
        "    Height = 25\n"
        "    Caption = 'Play'\n"
        "  end\n"
        "  object MainMenu1: TMainMenu\n"
        "    object File1: TMenuItem\n"
        "      Caption = '&File'\n"
        "      object FileOpen: TMenuItem\n"
        "        Caption = '&Open'\n"
        "      end\n"
        "      object N1: TMenuItem\n"
        "        Caption = '-'\n"
        "      end\n"
        "      object FileExit: TMenuItem\n"
        "        Caption = 'E&xit'\n"
        "      end\n"
        "    end\n"
        "    object Option1: TMenuItem\n"
        "      Caption = '&Option'\n"
        "      object GlobalFocusItem: TMenuItem\n"
        "        Tag = 1\n"
        "        Caption = '&GlobalFocus'\n"
        "        Checked = True\n"
        "      end\n"
        "    end\n"
        "  end\n"
        "end\n", FForm);
    FMenu = dynamic_cast<TMainMenu*>(FForm->FindComponent("MainMenu1"));
    ASSERT_NE(FMenu, nullptr);
    FFile = FMenu->Items()->Items(0);
    FOption = FMenu->Items()->Items(1);
    // The form text names no handlers, so they are bound here after reading. The titles File and
    // Option get none.
    for (const char* name : {"FileOpen", "FileExit", "GlobalFocusItem"}) {
      static_cast<TMenuItem*>(FForm->FindComponent(name))->SetOnClick(Method<&TMenuLog::Clicked>(FLog.get()));
    }
    FForm->Show();
    Application->ProcessMessages();
  }

  static std::int32_t Bar() { return GetSystemMetrics(SM_CYMENU); }
  // The window's picture at a point of the window, 0x00RRGGBB.
  std::uint32_t WindowPixel(std::int32_t x, std::int32_t y) {
    Application->ProcessMessages();
    TWindowPicture picture;
    EXPECT_TRUE(GetWindowPicture(FForm->Handle(), picture));
    return picture.Pixels[std::size_t(y) * std::size_t(picture.Pitch / 4) + std::size_t(x)];
  }
  // The columns and lowest row of the bar holding the colour, window coordinates.
  struct TInk {
    // Left starts above any real column and Right below it, so the first match replaces both. A
    // Right of -1 therefore means that the colour was not found.
    std::int32_t Left = 1 << 20, Right = -1, Bottom = -1;
  };
  // Looks at all rows of the bar and at the columns from fromX up to, but not including, toX.
  TInk InkOnBar(std::uint32_t colour, std::int32_t fromX, std::int32_t toX) {
    TInk ink;
    for (std::int32_t y = 0; y < Bar(); ++y) {
      for (std::int32_t x = fromX; x < toX; ++x) {
        if (WindowPixel(x, y) != colour) continue;
        ink.Left = std::min(ink.Left, x);
        ink.Right = std::max(ink.Right, x);
        ink.Bottom = std::max(ink.Bottom, y);
      }
    }
    return ink;
  }
  // A screen point on the bar, x pixels from the window's left edge.
  TPoint OnBar(std::int32_t x) { return Point(FForm->Left() + x, FForm->Top() + Bar() / 2); }
  // A screen point a few pixels inside the title's left edge.
  TPoint TitlePoint(std::int32_t index) {
    for (std::int32_t x = 0; x < FForm->Width(); ++x) {
      if (FMenu->TitleAt(FForm->Handle(), OnBar(x)) == index) return OnBar(x + 4);
    }
    ADD_FAILURE() << "no title " << index << " on the bar";
    // ADD_FAILURE records the error but does not leave the function, so a point still has to be
    // returned.
    return OnBar(0);
  }

  TMainMenu* FMenu = nullptr;
  TMenuItem* FFile = nullptr;
  TMenuItem* FOption = nullptr;
};

// The file gives a client size, and the bar is added outside it: the window becomes 194 + Bar()
// high while the client area keeps its 194. Children are placed relative to the client area, so
// the button at (10, 20) appears at screen (50, 30 + Bar() + 20).
TEST_F(MenuBarTest, AFormFilesClientSizeStaysAndTheClientAreaLiesBelowTheBar) {
  EXPECT_EQ(FForm->Menu(), FMenu);
  EXPECT_EQ(FForm->ClientWidth(), 443);
  EXPECT_EQ(FForm->ClientHeight(), 194);
  EXPECT_EQ(FForm->Width(), 443);
  EXPECT_EQ(FForm->Height(), 194 + Bar());
  RECT client;
  GetClientRect(FForm->Handle(), &client);
  EXPECT_EQ(client.Right, 443);
  EXPECT_EQ(client.Bottom, 194);
  EXPECT_EQ(FForm->ClientOrigin(), Point(40, 30 + Bar()));
  auto* play = static_cast<TButton*>(FForm->FindComponent("PlayButton"));
  RECT button;
  GetWindowRect(play->Handle(), &button);
  EXPECT_EQ(button.Left, 40 + 10);
  EXPECT_EQ(button.Top, 30 + Bar() + 20);
  EXPECT_EQ(play->ClientToScreen(Point(0, 0)), Point(50, 30 + Bar() + 20));
  // The window's edge hit-tests as the bar, the client area as itself.
  EXPECT_EQ(SendMessageA(FForm->Handle(), WM_NCHITTEST, 0, MakeLParam(45, 30 + 2)), HTMENU);
  EXPECT_EQ(SendMessageA(FForm->Handle(), WM_NCHITTEST, 0, MakeLParam(45, 30 + Bar())), HTCLIENT);
  // Setting the client size sizes the window by the bar.
  FForm->SetClientHeight(100);
  EXPECT_EQ(FForm->Height(), 100 + Bar());
  EXPECT_EQ(FForm->ClientHeight(), 100);
}

TEST_F(MenuBarTest, TheBarPaintsTitlesWithUnderlinedAcceleratorsAboveTheClientArea) {
  TWindowPicture picture;
  ASSERT_TRUE(GetWindowPicture(FForm->Handle(), picture));
  EXPECT_EQ(picture.Origin, Point(0, Bar()));
  EXPECT_EQ(WindowPixel(1, 1), Sys(COLOR_MENU));
  EXPECT_EQ(WindowPixel(FForm->Width() - 2, Bar() - 1), Sys(COLOR_MENU));
  // The client area's first row is the form's colour.
  FForm->SetColor(clWhite);
  // White sets the client area apart from the menu colour, so these two neighbouring rows show
  // exactly where the bar ends.
  EXPECT_EQ(WindowPixel(FForm->Width() - 2, Bar()), 0xFFFFFFu);
  EXPECT_EQ(WindowPixel(FForm->Width() - 2, Bar() - 1), Sys(COLOR_MENU));
  // The first 30 columns hold the File title alone; the search over the full width then has to
  // reach clearly further right to prove that a second title was drawn.
  const TInk file = InkOnBar(Sys(COLOR_MENUTEXT), 0, 30);
  ASSERT_GE(file.Right, 0);
  const TInk both = InkOnBar(Sys(COLOR_MENUTEXT), 0, FForm->Width());
  EXPECT_GT(both.Right, file.Right + 20) << "the second title";
  // The underline lies below the letters: without the & the ink ends higher.
  FFile->SetCaption("File");
  const TInk plain = InkOnBar(Sys(COLOR_MENUTEXT), 0, 30);
  EXPECT_GT(file.Bottom, plain.Bottom + 1);
  EXPECT_GE(plain.Right, 0);
  // A disabled title is embossed: highlight and shadow, no text colour.
  FOption->SetEnabled(false);
  // Starts four columns past the ink of File, which is still drawn in the normal text colour and
  // would otherwise be found.
  const TInk option = InkOnBar(Sys(COLOR_MENUTEXT), file.Right + 4, FForm->Width());
  EXPECT_EQ(option.Right, -1);
  EXPECT_GE(InkOnBar(Sys(COLOR_BTNSHADOW), file.Right + 4, FForm->Width()).Right, 0);
  EXPECT_GE(InkOnBar(Sys(COLOR_BTNHIGHLIGHT), file.Right + 4, FForm->Width()).Right, 0);
}

TEST_F(MenuBarTest, AClickOnATitleOpensItsSubmenuUnderItAndAnItemRuns) {
  const TPoint file = TitlePoint(0);
  ClickAt(file);
  ASSERT_NE(OpenMenuWindow(), nullptr);
  RECT r = MenuRect();
  EXPECT_EQ(r.Top, FForm->Top() + Bar());
  EXPECT_LE(r.Left, file.X);
  EXPECT_GT(r.Left, FForm->Left() - 1);
  EXPECT_EQ(r.Bottom - r.Top, 3 + 2 * 17 + 9 + 3);
  // The open title is highlighted.
  EXPECT_EQ(WindowPixel(file.X - FForm->Left(), 1), Sys(COLOR_HIGHLIGHT));
  // The middle of Exit, below Open and the separator: 3 + 17 + 9 + 8 = 37.
  ClickAt(Point(r.Left + 30, r.Top + 3 + 17 + 9 + 8));
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  EXPECT_EQ(FLog->Events, std::vector<std::string>{"E&xit"});
  EXPECT_EQ(WindowPixel(file.X - FForm->Left(), 1), Sys(COLOR_MENU));
  // A click on the open title closes it.
  ClickAt(file);
  ASSERT_NE(OpenMenuWindow(), nullptr);
  ClickAt(file);
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  EXPECT_EQ(FLog->Events.size(), 1u);
}

TEST_F(MenuBarTest, MovingOverAnotherTitleWhileOneIsOpenSwitchesToIt) {
  ClickAt(TitlePoint(0));
  const RECT file = MenuRect();
  // No button is pressed. With one title's menu open, moving along the bar is enough to close it
  // and open the next.
  MouseAt(THostEvent::MouseMove, TitlePoint(1));
  ASSERT_NE(OpenMenuWindow(), nullptr);
  const RECT option = MenuRect();
  EXPECT_GT(option.Left, file.Left);
  EXPECT_EQ(option.Top, file.Top);
  EXPECT_EQ(option.Bottom - option.Top, 3 + 17 + 3);
  // Its checked item: the mark in the menu text colour.
  TWindowPicture picture;
  ASSERT_TRUE(GetWindowPicture(OpenMenuWindow(), picture));
  int mark = 0;
  for (std::int32_t y = 3; y < 3 + 17; ++y) {
    for (std::int32_t x = 3; x < 3 + 17; ++x) {
      mark += picture.Pixels[std::size_t(y + picture.Origin.Y) * std::size_t(picture.Pitch / 4) +
                             std::size_t(x + picture.Origin.X)] == Sys(COLOR_MENUTEXT);
    }
  }
  EXPECT_GT(mark, 10);
  ClickAt(Point(option.Left + 30, option.Top + 3 + 8));
  EXPECT_EQ(FLog->Events, std::vector<std::string>{"&GlobalFocus"});
}

TEST_F(MenuBarTest, AltAndALetterOpensUnderTheTitleAndArrowsMoveAlongTheBar) {
  Press('F', VK_MENU);
  ASSERT_NE(OpenMenuWindow(), nullptr);
  const RECT file = MenuRect();
  EXPECT_EQ(file.Top, FForm->Top() + Bar());
  EXPECT_LE(file.Left, TitlePoint(0).X);
  Press(VK_RIGHT);
  ASSERT_NE(OpenMenuWindow(), nullptr);
  const RECT option = MenuRect();
  EXPECT_GT(option.Left, file.Left);
  EXPECT_LE(option.Left, TitlePoint(1).X);
  Press(VK_RIGHT);  // round to the first title
  EXPECT_EQ(MenuRect().Left, file.Left);
  // The bar has two titles, so Left from File wraps round to Option just as Right from Option
  // wrapped to File.
  Press(VK_LEFT);
  EXPECT_EQ(MenuRect().Left, option.Left);
  Press(VK_RETURN);  // the first item is selected on arrival
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  EXPECT_EQ(FLog->Events, std::vector<std::string>{"&GlobalFocus"});
}

TEST_F(MenuBarTest, ClearingTheMenuGivesTheBarsHeightToTheClientArea) {
  const std::int32_t height = FForm->Height();
  auto* play = static_cast<TButton*>(FForm->FindComponent("PlayButton"));
  FForm->SetMenu(nullptr);
  // Removing the menu leaves the window's size alone and turns the bar's rows into client area, so
  // the button moves up on the screen by Bar() pixels. Setting the client height, by contrast,
  // changes the window.
  EXPECT_EQ(FForm->Height(), height);
  EXPECT_EQ(FForm->ClientHeight(), height);
  EXPECT_EQ(play->ClientToScreen(Point(0, 0)), Point(50, 30 + 20));
  EXPECT_EQ(SendMessageA(FForm->Handle(), WM_NCHITTEST, 0, MakeLParam(45, 30 + 2)), HTCLIENT);
  // The menu still exists but no longer belongs to the form, so its Alt letters are dead.
  Press('F', VK_MENU);
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  FForm->SetMenu(FMenu);
  EXPECT_EQ(FForm->ClientHeight(), height - Bar());
  // Hiding every title takes the bar away too; a title shown again brings it back.
  FFile->SetVisible(false);
  FOption->SetVisible(false);
  EXPECT_EQ(FForm->ClientHeight(), height);
  FOption->SetVisible(true);
  EXPECT_EQ(FForm->ClientHeight(), height - Bar());
  // Freeing the menu does as clearing it.
  Free(FMenu);
  EXPECT_EQ(FForm->Menu(), nullptr);
  EXPECT_EQ(FForm->ClientHeight(), height);
}

TEST_F(MenuBarTest, ATitleWithoutItemsRunsOnClick) {
  TMenuItem* help = NewItem(FForm, FMenu->Items(), "&Help");
  help->SetOnClick(Method<&TMenuLog::Clicked>(FLog.get()));
  // Help is appended after File and Option, so its index is 2. With no submenu to show, the click
  // runs its handler directly.
  ClickAt(TitlePoint(2));
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  EXPECT_EQ(FLog->Events, std::vector<std::string>{"&Help"});
}

}  // namespace
