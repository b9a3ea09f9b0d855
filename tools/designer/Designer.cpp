/*
 * Runs the designer's window: it opens a form file as a live form, lets the person pick components
 * and change their properties, events and collection items, and writes the form back. Open fills
 * FRoot, FDesigner and FComponents, which the rest relies on. A pick in the list, or a click on
 * the designed form caught by DesignedFormMessage, goes through Select and SelectObject, which
 * rebuild FRows; RefreshInspector and ShowRow then show the values. Edits run inside Guarded,
 * which reports failures and refreshes both lists. Event values are in the components only while a
 * TEventsPut lives, so event rows need one around their editors.
 */
#include "tools/designer/Designer.h"

#include <algorithm>
#include <optional>

#include "design/QKReg.h"
#include "design/VantrelPack.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/Persistent.h"
#include "platform/win32/WinUser.h"

namespace {
constexpr std::string_view kCaption = "Designer";
constexpr std::string_view SSaveChanges = "Save the changes to %s?";
// The extension of a binary form file: the component resource.
constexpr std::string_view kResourceExt = ".res";
// How deep the inspector shows objects nested in objects.
constexpr int kMaxNesting = 2;

// Rows for which this holds need a TEventsPut around their editor, since the components' events
// are otherwise empty.
bool IsEvent(const TPropInfo* prop) { return prop->Kind() == tkMethod; }

// A mouse message's point in its window's client area.
TPoint MessagePoint(const MSG& message) {
  // The 16-bit casts keep the sign: lParam 0x000AFFFB gives x = -5 and y = 10, where a plain mask
  // would give x = 65531.
  return Point(std::int16_t(message.lParam & 0xFFFF), std::int16_t((message.lParam >> 16) & 0xFFFF));
}
}  // namespace

// Every change reported to the host ends here, so the caption's mark and the question on closing
// depend on editors calling it.
void TDesignerHost::Modified() {
  inherited::Modified();
  FWindow->MarkChanged();
}

void TDesignerHost::EditCollection(TPersistent* owner, TCollection* collection, std::string_view) {
  FWindow->EditCollection(owner, collection);
}

const TPublished& TDesignerForm::Published() noexcept {
  using F = TDesignerForm;
  // Methods and fields are found by these strings at run time, as MethodAddress does for a form
  // file's events. The compiler does not compare a string with the name in a form file, so a
  // rename has to be made in both.
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&F::FormDestroy>("FormDestroy"),
      PublishedMethod<&F::FormCloseQuery>("FormCloseQuery"),
      PublishedMethod<&F::SaveItemClick>("SaveItemClick"),
      PublishedMethod<&F::ExitItemClick>("ExitItemClick"),
      PublishedMethod<&F::ComponentListClick>("ComponentListClick"),
      PublishedMethod<&F::ComponentListDblClick>("ComponentListDblClick"),
      PublishedMethod<&F::ComponentListMouseDown>("ComponentListMouseDown"),
      PublishedMethod<&F::PropertyListClick>("PropertyListClick"),
      PublishedMethod<&F::PropertyListDblClick>("PropertyListDblClick"),
      PublishedMethod<&F::ValueEditKeyDown>("ValueEditKeyDown"),
      PublishedMethod<&F::ValueBoxChange>("ValueBoxChange"),
      PublishedMethod<&F::DialogButtonClick>("DialogButtonClick"),
      PublishedMethod<&F::ItemListClick>("ItemListClick"),
      PublishedMethod<&F::AddItemButtonClick>("AddItemButtonClick"),
      PublishedMethod<&F::DeleteItemButtonClick>("DeleteItemButtonClick"),
      PublishedMethod<&F::UpItemButtonClick>("UpItemButtonClick"),
      PublishedMethod<&F::DownItemButtonClick>("DownItemButtonClick"),
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&F::MainMenu>("MainMenu"),         PublishedField<&F::FileMenu>("FileMenu"),
      PublishedField<&F::SaveItem>("SaveItem"),         PublishedField<&F::ExitItem>("ExitItem"),
      PublishedField<&F::ComponentList>("ComponentList"), PublishedField<&F::PropertyList>("PropertyList"),
      PublishedField<&F::ValueEdit>("ValueEdit"),       PublishedField<&F::DialogButton>("DialogButton"),
      PublishedField<&F::ValueBox>("ValueBox"),         PublishedField<&F::VerbMenu>("VerbMenu"),
      PublishedField<&F::ItemList>("ItemList"),         PublishedField<&F::AddItemButton>("AddItemButton"),
      PublishedField<&F::DeleteItemButton>("DeleteItemButton"), PublishedField<&F::UpItemButton>("UpItemButton"),
      PublishedField<&F::DownItemButton>("DownItemButton"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

void TDesignerForm::FormDestroy(TObject*) {
  // The hook is cleared only if it is still this window's own; one set by somebody else stays.
  // Left in place, it would call into a destroyed window.
  if (Application && Application->OnMessage() == Method<&TDesignerForm::DesignedFormMessage>(this))
    Application->SetOnMessage(nullptr);
  // The host was made with FRoot, so it goes before the form it refers to.
  FreeAndNil(FDesigner);
  FreeAndNil(FRoot);
}

void TDesignerForm::Open(const std::string& fileName, bool binary, const std::string& binaryName) {
  // The new form belongs to `root` until FRoot takes it over, so an exception before that point
  // destroys it.
  TOwned<TDesignedForm> root(ReadDesignedForm(fileName));
  FreeAndNil(FDesigner);
  FreeAndNil(FRoot);
  // These point into the form just freed and must be cleared before anything selects or refreshes.
  FSelected = nullptr;
  FVerbComponent = nullptr;
  FCollection = nullptr;
  FCollectionOwner = nullptr;
  FRoot = root.release();
  FDesigner = New<TDesignerHost>(FRoot, this);
  FFileName = fileName;
  FBinary = binary;
  // A text form is saved under its own name. A binary one goes to `binaryName` if given, else
  // beside the source: "Form.txt" becomes "Form.res".
  FSaveName = !binary ? fileName : !binaryName.empty() ? binaryName : ChangeFileExt(fileName, kResourceExt);
  FChanged = false;
  // The root is entry 0 and its components follow in order. ComponentList gets one line per entry
  // in the same order, so an index in the one is an index in the other; the click handlers and
  // SelectObject count on it.
  FComponents = {FRoot};
  for (std::int32_t i = 0; i < FRoot->ComponentCount(); ++i) FComponents.push_back(FRoot->Components(i));
  ComponentList->Items()->Clear();
  for (TComponent* component : FComponents)
    ComponentList->Items()->Add(component->Name() + ": " + std::string(component->ClassName()));
  Application->SetOnMessage(Method<&TDesignerForm::DesignedFormMessage>(this));
  ShowCaption();
  FRoot->Show();
  PlaceBesideRoot();
  Select(FRoot);
}

// The designer's window goes to the right of the designed form where the
// screen has room, else below it, so that the two do not cover each other.
void TDesignerForm::PlaceBesideRoot() {
  // With a form at left 100 and 400 wide, `right` is 508: a designer 500 wide ends at 1008, which
  // fits a screen of 1024 but not one of 800, where the place below is tried. If neither fits, the
  // window stays where it is.
  const std::int32_t right = FRoot->Left() + FRoot->Width() + 8;
  const std::int32_t below = FRoot->Top() + FRoot->Height() + 8;
  if (right + Width() <= Screen->Width()) {
    SetBounds(right, std::max(FRoot->Top(), 0), Width(), Height());
  } else if (below + Height() <= Screen->Height()) {
    SetBounds(std::max(FRoot->Left(), 0), below, Width(), Height());
  }
}

// The result tells FormCloseQuery whether it may close. On failure the error is shown and FChanged
// stays set, so the changes still count as unsaved.
bool TDesignerForm::Save() {
  try {
    WriteDesignedForm(FRoot, FSaveName, FBinary);
    FChanged = false;
    ShowCaption();
    return true;
  } catch (...) {
    Application->HandleException(this);
    return false;
  }
}

// Changes not yet saved are saved, dropped or kept open, as the person says.
void TDesignerForm::FormCloseQuery(TObject*, bool& canClose) {
  if (!FChanged) return;
  // The question names the file that will be written, while the caption names the one opened; for
  // a binary form these can differ.
  const std::string question = Format(SSaveChanges, {ExtractFileName(FSaveName)});
  switch (Application->MessageBox(question, kCaption, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
      // A failed save gives false, which keeps the window open with the changes in it.
      canClose = Save();
      break;
    // `canClose` keeps the value it came with, and the changes are dropped.
    case IDNO:
      break;
    default:
      canClose = false;
  }
}

void TDesignerForm::MarkChanged() {
  FChanged = true;
  ShowCaption();
}

void TDesignerForm::ShowCaption() {
  std::string caption(kCaption);
  // With changes pending in "Form.txt" the caption reads "Designer - Form.txt *".
  if (!FFileName.empty()) caption += " - " + ExtractFileName(FFileName);
  if (FChanged) caption += " *";
  SetCaption(caption);
}

void TDesignerForm::SaveItemClick(TObject*) { Save(); }

void TDesignerForm::ExitItemClick(TObject*) { Close(); }

// The components

// Another component leaves the items of the collection listed before.
void TDesignerForm::Select(TComponent* component) {
  // Done before SelectObject, so that the item list never shows one component's collection beside
  // another's properties. Collection items are selected with SelectObject directly and so keep the
  // list.
  if (FCollection && component != FCollectionOwner) {
    FCollection = nullptr;
    FCollectionOwner = nullptr;
    ShowItems(-1);
  }
  SelectObject(component);
}

void TDesignerForm::SelectObject(TPersistent* object) {
  FSelected = object;
  // A collection item has no line in ComponentList, so the component holding its collection stays
  // marked. An object found in neither way leaves the index at -1, no line marked.
  TPersistent* listed = dynamic_cast<TCollectionItem*>(object) ? FCollectionOwner : object;
  std::int32_t index = -1;
  for (std::size_t i = 0; i < FComponents.size(); ++i)
    if (FComponents[i] == listed) index = std::int32_t(i);
  ComponentList->SetItemIndex(index);
  FRows.clear();
  PropertyList->Items()->Clear();
  if (object) AddRows(object, "", 0);
  // PropertyList gets one line per row, in the order of FRows; RefreshInspector later replaces
  // these texts by index.
  for (const TRow& row : FRows) PropertyList->Items()->Add(row.Label);
  PropertyList->SetItemIndex(FRows.empty() ? -1 : 0);
  RefreshInspector();
}

void TDesignerForm::ComponentListClick(TObject*) {
  const std::int32_t index = ComponentList->ItemIndex();
  if (index >= 0 && std::size_t(index) < FComponents.size()) Select(FComponents[std::size_t(index)]);
}

void TDesignerForm::ComponentListDblClick(TObject*) {
  if (TComponent* component = Selected()) EditComponent(component);
}

void TDesignerForm::ComponentListMouseDown(TObject*, TMouseButton button, TShiftState, std::int32_t x,
                                           std::int32_t y) {
  if (button != mbRight) return;
  const std::int32_t index = ComponentList->ItemAtPos(Point(x, y));
  if (index < 0 || std::size_t(index) >= FComponents.size()) return;
  // The component is selected first, so that the inspector shows the one whose verbs the menu
  // offers.
  Select(FComponents[std::size_t(index)]);
  OpenVerbMenu(Selected(), ComponentList->ClientToScreen(Point(x, y)));
}

void TDesignerForm::OpenVerbMenu(TComponent* component, TPoint screen) {
  TMenuItem* items = VerbMenu->Items();
  // Removing entry 0 moves the others up, so the loop ends once the menu is empty. The items are
  // owned by the window, not by the menu alone, and would pile up with each opening if not freed
  // here.
  while (items->Count() > 0) {
    TMenuItem* item = items->Items(0);
    items->Remove(item);
    Free(item);
  }
  // The editor made here is gone when a later click arrives. VerbClick makes a new one from this
  // component and passes it the item's Tag, so an editor has to number its verbs the same way each
  // time.
  FVerbComponent = component;
  TOwned<TComponentEditor> editor = GetComponentEditor(component, FDesigner);
  const int count = editor->GetVerbCount();
  for (int i = 0; i < count; ++i) {
    TMenuItem* item = New<TMenuItem>(this);
    item->SetCaption(editor->GetVerb(i));
    item->SetTag(i);
    item->SetOnClick(Method<&TDesignerForm::VerbClick>(this));
    items->Add(item);
  }
  if (count > 0) VerbMenu->Popup(screen.X, screen.Y);
}

void TDesignerForm::VerbClick(TObject* sender) {
  TComponent* component = FVerbComponent;
  const int index = As<TMenuItem>(sender)->Tag();
  if (!component) return;
  Guarded([&] { GetComponentEditor(component, FDesigner)->ExecuteVerb(index); });
}

void TDesignerForm::EditComponent(TComponent* component) {
  Guarded([&] { GetComponentEditor(component, FDesigner)->Edit(); });
}

void TDesignerForm::DesignedFormMessage(MSG& message, bool& handled) {
  const UINT kind = message.message;
  // Only these four messages are held back; all others, such as keys and painting, reach the
  // designed form as usual.
  if (!FRoot || (kind != WM_LBUTTONDOWN && kind != WM_LBUTTONDBLCLK && kind != WM_RBUTTONDOWN && kind != WM_RBUTTONUP))
    return;
  TWinControl* window = FindControl(message.hwnd);
  if (!window || GetParentForm(window) != FRoot) return;
  // The form's own clicks and its controls' stay with the designer: a
  // designed control never handles the mouse.
  handled = true;
  const TPoint at = MessagePoint(message);
  TControl* target = window->ControlAtPos(at, true);
  if (!target) target = window;
  // A control that the form does not own, such as an inner part of another control, has no line in
  // the component list, so the form is selected in its place.
  TComponent* component = target == FRoot || target->Owner() == FRoot ? target : FRoot;
  // The press is swallowed too, but the menu waits for the button's release.
  if (kind == WM_RBUTTONDOWN) return;
  Select(component);
  if (kind == WM_RBUTTONUP) OpenVerbMenu(component, window->ClientToScreen(at));
  if (kind == WM_LBUTTONDBLCLK) EditComponent(component);
}

// The inspector

void TDesignerForm::AddRows(TPersistent* object, const std::string& prefix, int depth) {
  // Adds a row for each property, and directly below it the rows of the object it holds, so FRows
  // is in display order with labels such as "A.B".
  for (const TPropInfo* prop : GetPropList(object->ClassType())) {
    FRows.push_back({object, prop, prefix + std::string(prop->Name)});
    // Objects are opened at depths 0 and 1. A row at depth 2, labelled like "A.B.C", is listed but
    // not opened, which also ends the recursion if objects refer to each other.
    if (depth >= kMaxNesting || prop->Kind() != tkClass) continue;
    auto* nested = dynamic_cast<TPersistent*>(prop->GetObj(object));
    // Components and collections are no part of the object they are set in.
    if (!nested || Is<TComponent>(nested) || Is<TCollection>(nested)) continue;
    // The label is still the row pushed above, as nothing was added since. Adding "." makes a new
    // string, so the prefix stays valid while the recursion grows FRows.
    if (GetPropertyEditor(object, prop->Name, FDesigner)->GetAttributes().Contains(paSubProperties))
      AddRows(nested, FRows.back().Label + ".", depth + 1);
  }
}

TOwned<TPropertyEditor> TDesignerForm::RowEditor(std::int32_t row) {
  // A row outside the range throws here, also -1, which turns into a huge index. Callers check the
  // row first.
  const TRow& r = FRows.at(std::size_t(row));
  return GetPropertyEditor(r.Object, r.Prop->Name, FDesigner);
}

// Finds the first row with the full label, ignoring case, or gives -1.
std::int32_t TDesignerForm::PropertyRow(const std::string& label) const {
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (SameText(FRows[i].Label, label)) return std::int32_t(i);
  return -1;
}

void TDesignerForm::RefreshInspector() {
  {
    // Event rows show the handler names the components hold meanwhile.
    TEventsPut events(FRoot);
    TStrings* items = PropertyList->Items();
    for (std::size_t i = 0; i < FRows.size(); ++i) {
      std::string value;
      // An editor that fails shows its message in its own row, and the rows after it are still
      // filled.
      try {
        value = RowEditor(std::int32_t(i))->GetValue();
      } catch (const Exception& e) {
        value = "(" + e.Message + ")";
      }
      items->SetStrings(std::int32_t(i), FRows[i].Label + " = " + value);
    }
  }
  // Called after the block has ended because ShowRow may make a TEventsPut of its own. Two must
  // not overlap: the inner one takes the events out, and the outer one then clears the table,
  // finds none in the components and loses them all.
  ShowRow();
}

void TDesignerForm::ShowRow() {
  const std::int32_t row = PropertyList->ItemIndex();
  ValueBox->Items()->Clear();
  // With no row chosen, the editing controls are emptied or disabled so that nothing can be
  // entered.
  if (row < 0 || std::size_t(row) >= FRows.size()) {
    ValueEdit->SetText("");
    ValueEdit->SetReadOnly(true);
    ValueBox->SetEnabled(false);
    DialogButton->SetEnabled(false);
    return;
  }
  // Declared before the editor, so it is destroyed after it: the editor finds the handlers in
  // place for its whole life.
  std::optional<TEventsPut> events;
  if (IsEvent(FRows[std::size_t(row)].Prop)) events.emplace(FRoot);
  TOwned<TPropertyEditor> editor = RowEditor(row);
  const TPropertyAttributes attributes = editor->GetAttributes();
  const std::string value = editor->GetValue();
  ValueEdit->SetText(value);
  ValueEdit->SetReadOnly(attributes.Contains(paReadOnly));
  if (attributes.Contains(paValueList)) {
    editor->GetValues([this](const std::string& v) { ValueBox->Items()->Add(v); });
    // A value missing from the list gives -1, and the box shows no choice.
    ValueBox->SetItemIndex(ValueBox->Items()->IndexOf(value));
  }
  ValueBox->SetEnabled(attributes.Contains(paValueList));
  DialogButton->SetEnabled(attributes.Contains(paDialog));
}

// Runs an edit and reports any exception instead of passing it on. The refresh follows in both
// cases, since a failed edit may have changed something before it threw. `operation` must leave
// FSelected and FRows pointing at live objects, because they are read right after it.
template <class Operation>
void TDesignerForm::Guarded(Operation operation) {
  try {
    operation();
  } catch (...) {
    Application->HandleException(this);
  }
  // The items listed show their names as they are now.
  if (FCollection) ShowItems(ItemList->ItemIndex());
  if (FSelected) RefreshInspector();
}

void TDesignerForm::SetRowValue(const std::string& text) {
  const std::int32_t row = PropertyList->ItemIndex();
  if (row < 0 || std::size_t(row) >= FRows.size()) return;
  Guarded([&] {
    // Ends with the lambda, which puts a changed event into the form's table before Guarded
    // refreshes with a TEventsPut of its own.
    std::optional<TEventsPut> events;
    if (IsEvent(FRows[std::size_t(row)].Prop)) events.emplace(FRoot);
    RowEditor(row)->SetValue(text);
  });
}

void TDesignerForm::PropertyListClick(TObject*) { ShowRow(); }

void TDesignerForm::PropertyListDblClick(TObject*) {
  const std::int32_t row = PropertyList->ItemIndex();
  // Event rows are left out: the component's event is empty here, outside a TEventsPut.
  if (row < 0 || std::size_t(row) >= FRows.size() || IsEvent(FRows[std::size_t(row)].Prop)) return;
  Guarded([&] { RowEditor(row)->Edit(); });
}

void TDesignerForm::ValueEditKeyDown(TObject*, WORD& key, TShiftState) {
  if (key == VK_RETURN && !ValueEdit->ReadOnly()) {
    // A zero key counts as handled, so the edit control does not process it further.
    key = 0;
    SetRowValue(ValueEdit->Text());
  } else if (key == VK_ESCAPE) {
    key = 0;
    // Escape drops the typed text by reading the property's value again.
    ShowRow();
  }
}

void TDesignerForm::ValueBoxChange(TObject*) {
  const std::int32_t index = ValueBox->ItemIndex();
  if (index >= 0) SetRowValue(ValueBox->Items()->Strings(index));
}

void TDesignerForm::DialogButtonClick(TObject*) {
  const std::int32_t row = PropertyList->ItemIndex();
  if (row < 0 || std::size_t(row) >= FRows.size()) return;
  Guarded([&] { RowEditor(row)->Edit(); });
}

// The items of a collection

void TDesignerForm::EditCollection(TPersistent* owner, TCollection* collection) {
  FCollection = collection;
  // The component the collection belongs to stays selected in the list.
  FCollectionOwner = dynamic_cast<TComponent*>(owner);
  // An owner that is itself a collection item is followed upwards: item, its collection, that
  // collection's owner, until a component turns up. If the chain ends without one,
  // FCollectionOwner stays null.
  for (TPersistent* up = owner; !FCollectionOwner && up;) {
    auto* item = dynamic_cast<TCollectionItem*>(up);
    up = item && item->Collection() ? item->Collection()->Owner() : nullptr;
    FCollectionOwner = dynamic_cast<TComponent*>(up);
  }
  ShowItems(-1);
}

void TDesignerForm::ShowItems(std::int32_t index) {
  TStrings* items = ItemList->Items();
  items->Clear();
  const std::int32_t count = FCollection ? FCollection->Count() : 0;
  for (std::int32_t i = 0; i < count; ++i)
    items->Add(IntToStr(i) + " - " + FCollection->Items(i)->DisplayName());
  // An index past the end selects nothing, as -1 does. The buttons below read the index back, so
  // it is set first.
  ItemList->SetItemIndex(index < count ? index : -1);
  AddItemButton->SetEnabled(FCollection != nullptr);
  DeleteItemButton->SetEnabled(ItemList->ItemIndex() >= 0);
  // Of three items, the first can only go down, the second both ways and the third only up.
  UpItemButton->SetEnabled(ItemList->ItemIndex() > 0);
  DownItemButton->SetEnabled(ItemList->ItemIndex() >= 0 && ItemList->ItemIndex() < count - 1);
}

TCollectionItem* TDesignerForm::SelectedItem() const {
  const std::int32_t index = ItemList->ItemIndex();
  return FCollection && index >= 0 && index < FCollection->Count() ? FCollection->Items(index) : nullptr;
}

void TDesignerForm::ItemListClick(TObject*) {
  ShowItems(ItemList->ItemIndex());
  if (TCollectionItem* item = SelectedItem()) SelectObject(item);
}

void TDesignerForm::AddItemButtonClick(TObject*) {
  if (!FCollection) return;
  Guarded([&] {
    TCollectionItem* item = FCollection->Add();
    FDesigner->Modified();
    // Sets the list's index to the new item; Guarded reads it back for its own refresh and so
    // keeps the item selected.
    ShowItems(item->Index());
    SelectObject(item);
  });
}

// The next item is selected, or the one before the last; none left: the
// collection's component.
void TDesignerForm::DeleteItemButtonClick(TObject*) {
  TCollectionItem* item = SelectedItem();
  if (!item) return;
  const std::int32_t index = item->Index();
  // The inspector must let go of the item before it is deleted: FSelected and FRows point to it,
  // and Guarded's refresh would read them afterwards.
  SelectObject(FCollectionOwner);
  Guarded([&] {
    FCollection->Delete(index);
    FDesigner->Modified();
  });
  // Deleting item 2 of three leaves two, and min(2, 1) selects item 1; deleting item 0 selects the
  // new item 0; deleting the only one gives -1, and the component stays selected.
  const std::int32_t next = std::min(index, FCollection->Count() - 1);
  ShowItems(next);
  if (TCollectionItem* shown = SelectedItem()) SelectObject(shown);
}

void TDesignerForm::MoveSelectedItem(std::int32_t delta) {
  TCollectionItem* item = SelectedItem();
  if (!item) return;
  const std::int32_t index = item->Index() + delta;
  // A move beyond either end does nothing and does not mark the form as changed.
  if (index < 0 || index >= FCollection->Count()) return;
  Guarded([&] {
    item->SetIndex(index);
    FDesigner->Modified();
  });
  // Guarded has refreshed with the old position, where another item now stands, so the mark is
  // moved to the item itself.
  ShowItems(item->Index());
}

void TDesignerForm::UpItemButtonClick(TObject*) { MoveSelectedItem(-1); }

void TDesignerForm::DownItemButtonClick(TObject*) { MoveSelectedItem(1); }

void RegisterPackage() {
  static bool registered = false;
  if (registered) return;
  Register();
  // Set only after Register returns, so a call that threw is tried again the next time.
  registered = true;
}

namespace {
constexpr const TUnit* kUses[] = {&VantrelUnit, &QKRegUnit};
}  // namespace

// `constinit` makes this a compile-time constant, usable before other files' run-time initialisers
// have run; kUses has to stay constant for it to compile.
constinit const TUnit DesignerUnit{"Designer", nullptr, nullptr, kUses};
