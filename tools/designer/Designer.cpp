#include "tools/designer/Designer.h"

#include <algorithm>
#include <optional>

#include "design/QKReg.h"
#include "design/VantrelPack.h"
#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Persistent.h"
#include "platform/win32/WinUser.h"

namespace {
constexpr std::string_view kCaption = "Designer";
// How deep the inspector shows objects nested in objects.
constexpr int kMaxNesting = 2;

bool IsEvent(const TPropInfo* prop) { return prop->Kind() == tkMethod; }

// A mouse message's point in its window's client area.
TPoint MessagePoint(const MSG& message) {
  return Point(std::int16_t(message.lParam & 0xFFFF), std::int16_t((message.lParam >> 16) & 0xFFFF));
}
}  // namespace

void TDesignerHost::Modified() {
  inherited::Modified();
  FWindow->MarkChanged();
}

const TPublished& TDesignerForm::Published() noexcept {
  using F = TDesignerForm;
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&F::FormDestroy>("FormDestroy"),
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
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&F::MainMenu>("MainMenu"),         PublishedField<&F::FileMenu>("FileMenu"),
      PublishedField<&F::SaveItem>("SaveItem"),         PublishedField<&F::ExitItem>("ExitItem"),
      PublishedField<&F::ComponentList>("ComponentList"), PublishedField<&F::PropertyList>("PropertyList"),
      PublishedField<&F::ValueEdit>("ValueEdit"),       PublishedField<&F::DialogButton>("DialogButton"),
      PublishedField<&F::ValueBox>("ValueBox"),         PublishedField<&F::VerbMenu>("VerbMenu"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

void TDesignerForm::FormDestroy(TObject*) {
  if (Application && Application->OnMessage() == Method<&TDesignerForm::DesignedFormMessage>(this))
    Application->SetOnMessage(nullptr);
  FreeAndNil(FDesigner);
  FreeAndNil(FRoot);
}

void TDesignerForm::Open(const std::string& fileName, bool binary) {
  TOwned<TDesignedForm> root(ReadDesignedForm(fileName));
  FreeAndNil(FDesigner);
  FreeAndNil(FRoot);
  FSelected = FVerbComponent = nullptr;
  FRoot = root.release();
  FDesigner = New<TDesignerHost>(FRoot, this);
  FFileName = fileName;
  FBinary = binary;
  FChanged = false;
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
  const std::int32_t right = FRoot->Left() + FRoot->Width() + 8;
  const std::int32_t below = FRoot->Top() + FRoot->Height() + 8;
  if (right + Width() <= Screen->Width()) {
    SetBounds(right, std::max(FRoot->Top(), 0), Width(), Height());
  } else if (below + Height() <= Screen->Height()) {
    SetBounds(std::max(FRoot->Left(), 0), below, Width(), Height());
  }
}

void TDesignerForm::Save() {
  try {
    WriteDesignedForm(FRoot, FFileName, FBinary);
    FChanged = false;
    ShowCaption();
  } catch (...) {
    Application->HandleException(this);
  }
}

void TDesignerForm::MarkChanged() {
  FChanged = true;
  ShowCaption();
}

void TDesignerForm::ShowCaption() {
  std::string caption(kCaption);
  if (!FFileName.empty()) caption += " - " + ExtractFileName(FFileName);
  if (FChanged) caption += " *";
  SetCaption(caption);
}

void TDesignerForm::SaveItemClick(TObject*) { Save(); }

void TDesignerForm::ExitItemClick(TObject*) { Close(); }

// The components

void TDesignerForm::Select(TComponent* component) {
  FSelected = component;
  std::int32_t index = -1;
  for (std::size_t i = 0; i < FComponents.size(); ++i)
    if (FComponents[i] == component) index = std::int32_t(i);
  ComponentList->SetItemIndex(index);
  FRows.clear();
  PropertyList->Items()->Clear();
  if (component) AddRows(component, "", 0);
  for (const TRow& row : FRows) PropertyList->Items()->Add(row.Label);
  PropertyList->SetItemIndex(FRows.empty() ? -1 : 0);
  RefreshInspector();
}

void TDesignerForm::ComponentListClick(TObject*) {
  const std::int32_t index = ComponentList->ItemIndex();
  if (index >= 0 && std::size_t(index) < FComponents.size()) Select(FComponents[std::size_t(index)]);
}

void TDesignerForm::ComponentListDblClick(TObject*) {
  if (FSelected) EditComponent(FSelected);
}

void TDesignerForm::ComponentListMouseDown(TObject*, TMouseButton button, TShiftState, std::int32_t x,
                                           std::int32_t y) {
  if (button != mbRight) return;
  const std::int32_t index = ComponentList->ItemAtPos(Point(x, y));
  if (index < 0 || std::size_t(index) >= FComponents.size()) return;
  Select(FComponents[std::size_t(index)]);
  OpenVerbMenu(FSelected, ComponentList->ClientToScreen(Point(x, y)));
}

void TDesignerForm::OpenVerbMenu(TComponent* component, TPoint screen) {
  TMenuItem* items = VerbMenu->Items();
  while (items->Count() > 0) {
    TMenuItem* item = items->Items(0);
    items->Remove(item);
    Free(item);
  }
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
  TComponent* component = target == FRoot || target->Owner() == FRoot ? target : FRoot;
  if (kind == WM_RBUTTONDOWN) return;
  Select(component);
  if (kind == WM_RBUTTONUP) OpenVerbMenu(component, window->ClientToScreen(at));
  if (kind == WM_LBUTTONDBLCLK) EditComponent(component);
}

// The inspector

void TDesignerForm::AddRows(TPersistent* object, const std::string& prefix, int depth) {
  for (const TPropInfo* prop : GetPropList(object->ClassType())) {
    FRows.push_back({object, prop, prefix + std::string(prop->Name)});
    if (depth >= kMaxNesting || prop->Kind() != tkClass) continue;
    auto* nested = dynamic_cast<TPersistent*>(prop->GetObj(object));
    // Components and collections are no part of the object they are set in.
    if (!nested || Is<TComponent>(nested) || Is<TCollection>(nested)) continue;
    if (GetPropertyEditor(object, prop->Name, FDesigner)->GetAttributes().Contains(paSubProperties))
      AddRows(nested, FRows.back().Label + ".", depth + 1);
  }
}

TOwned<TPropertyEditor> TDesignerForm::RowEditor(std::int32_t row) {
  const TRow& r = FRows.at(std::size_t(row));
  return GetPropertyEditor(r.Object, r.Prop->Name, FDesigner);
}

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
      try {
        value = RowEditor(std::int32_t(i))->GetValue();
      } catch (const Exception& e) {
        value = "(" + e.Message + ")";
      }
      items->SetStrings(std::int32_t(i), FRows[i].Label + " = " + value);
    }
  }
  ShowRow();
}

void TDesignerForm::ShowRow() {
  const std::int32_t row = PropertyList->ItemIndex();
  ValueBox->Items()->Clear();
  if (row < 0 || std::size_t(row) >= FRows.size()) {
    ValueEdit->SetText("");
    ValueEdit->SetReadOnly(true);
    ValueBox->SetEnabled(false);
    DialogButton->SetEnabled(false);
    return;
  }
  std::optional<TEventsPut> events;
  if (IsEvent(FRows[std::size_t(row)].Prop)) events.emplace(FRoot);
  TOwned<TPropertyEditor> editor = RowEditor(row);
  const TPropertyAttributes attributes = editor->GetAttributes();
  const std::string value = editor->GetValue();
  ValueEdit->SetText(value);
  ValueEdit->SetReadOnly(attributes.Contains(paReadOnly));
  if (attributes.Contains(paValueList)) {
    editor->GetValues([this](const std::string& v) { ValueBox->Items()->Add(v); });
    ValueBox->SetItemIndex(ValueBox->Items()->IndexOf(value));
  }
  ValueBox->SetEnabled(attributes.Contains(paValueList));
  DialogButton->SetEnabled(attributes.Contains(paDialog));
}

template <class Operation>
void TDesignerForm::Guarded(Operation operation) {
  try {
    operation();
  } catch (...) {
    Application->HandleException(this);
  }
  if (FSelected) RefreshInspector();
}

void TDesignerForm::SetRowValue(const std::string& text) {
  const std::int32_t row = PropertyList->ItemIndex();
  if (row < 0 || std::size_t(row) >= FRows.size()) return;
  Guarded([&] {
    std::optional<TEventsPut> events;
    if (IsEvent(FRows[std::size_t(row)].Prop)) events.emplace(FRoot);
    RowEditor(row)->SetValue(text);
  });
}

void TDesignerForm::PropertyListClick(TObject*) { ShowRow(); }

void TDesignerForm::PropertyListDblClick(TObject*) {
  const std::int32_t row = PropertyList->ItemIndex();
  if (row < 0 || std::size_t(row) >= FRows.size() || IsEvent(FRows[std::size_t(row)].Prop)) return;
  Guarded([&] { RowEditor(row)->Edit(); });
}

void TDesignerForm::ValueEditKeyDown(TObject*, WORD& key, TShiftState) {
  if (key == VK_RETURN && !ValueEdit->ReadOnly()) {
    key = 0;
    SetRowValue(ValueEdit->Text());
  } else if (key == VK_ESCAPE) {
    key = 0;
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

void RegisterPackage() {
  static bool registered = false;
  if (registered) return;
  Register();
  registered = true;
}

namespace {
constexpr const TUnit* kUses[] = {&VantrelUnit, &QKRegUnit};
}  // namespace

constinit const TUnit DesignerUnit{"Designer", nullptr, nullptr, kUses};
