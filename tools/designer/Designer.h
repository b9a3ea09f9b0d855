#pragma once
// The form designer's window (unit Designer): the components of the
// designed form in a list, an inspector of the selected one's published
// properties, and the designed form shown beside it as it will look.
//
//   TDesignerForm* designer;
//   Application->CreateForm(ClassOf<TDesignerForm>(), designer);
//   designer->Open("Form.txt", false);   // true: saved as a component resource, Form.res
//   Application->Run();
//
// The inspector shows each property's value as its registered property
// editor gives it (a nested object's properties follow it as "Display.Width").
// The selected property's value is typed into the edit and taken with Enter
// (Escape gives the shown value back), picked from the list when the editor
// offers values, or edited in the editor's dialog ("..."); a read-only one
// takes no text. A collection's "..." lists its items under the components,
// where they are added, deleted and moved; the item selected there is shown
// in the inspector with its properties' registered editors. A right click on
// a component, in the list or on the form,
// opens the menu of its component editor's verbs; a double click runs the
// editor's Edit. What an editor refuses is shown as an error and changes
// nothing. File/Save (Ctrl+S) writes the form file back; File/Exit, or
// closing the window, asks first whether to save changes not yet saved.
//
// Its layout is its form file, Designer.txt.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Units.h"
#include "platform/vcl/DesignIntf.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "tools/designer/DesignedForm.h"

class TDesignerForm;

// The designer as the editors see it: counts their changes and marks the
// form changed.
class TDesignerHost : public TFormDesigner {
  QK_CLASS(TDesignerHost, TFormDesigner)
public:
  TDesignerHost(TDesignedForm* root, TDesignerForm* window) : TFormDesigner(root), FWindow(window) {}
  void Modified() override;
  void EditCollection(TPersistent* owner, TCollection* collection, std::string_view propertyName) override;

protected:
  ~TDesignerHost() override = default;

private:
  TDesignerForm* FWindow;
};

class TDesignerForm : public TForm {
  QK_CLASS(TDesignerForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;

  // The controls of the form file.
  TMainMenu* MainMenu = nullptr;
  TMenuItem* FileMenu = nullptr;
  TMenuItem* SaveItem = nullptr;
  TMenuItem* ExitItem = nullptr;
  TListBox* ComponentList = nullptr;
  TListBox* PropertyList = nullptr;
  TEdit* ValueEdit = nullptr;
  TButton* DialogButton = nullptr;
  TComboBox* ValueBox = nullptr;
  TPopupMenu* VerbMenu = nullptr;
  TListBox* ItemList = nullptr;
  TButton* AddItemButton = nullptr;
  TButton* DeleteItemButton = nullptr;
  TButton* UpItemButton = nullptr;
  TButton* DownItemButton = nullptr;

  // The handlers the form file names.
  void FormDestroy(TObject* sender);
  void FormCloseQuery(TObject* sender, bool& canClose);
  void SaveItemClick(TObject* sender);
  void ExitItemClick(TObject* sender);
  void ComponentListClick(TObject* sender);
  void ComponentListDblClick(TObject* sender);
  void ComponentListMouseDown(TObject* sender, TMouseButton button, TShiftState shift, std::int32_t x,
                              std::int32_t y);
  void PropertyListClick(TObject* sender);
  void PropertyListDblClick(TObject* sender);
  void ValueEditKeyDown(TObject* sender, WORD& key, TShiftState shift);
  void ValueBoxChange(TObject* sender);
  void DialogButtonClick(TObject* sender);
  void ItemListClick(TObject* sender);
  void AddItemButtonClick(TObject* sender);
  void DeleteItemButtonClick(TObject* sender);
  void UpItemButtonClick(TObject* sender);
  void DownItemButtonClick(TObject* sender);

  // Opens the form file in design state and shows the designed form;
  // `binary` chooses how Save writes it: the component resource goes into
  // `binaryName`, or beside the file under the resource's extension.
  void Open(const std::string& fileName, bool binary, const std::string& binaryName = "");
  // Writes the file Save writes; false when that failed (the error shown).
  bool Save();
  // The file Save writes.
  const std::string& SaveName() const noexcept { return FSaveName; }

  TDesignedForm* Root() const noexcept { return FRoot; }
  TDesignerHost* Designer() const noexcept { return FDesigner; }
  // The component the inspector shows (the form itself first); nil while
  // it shows a collection item.
  TComponent* Selected() const noexcept { return dynamic_cast<TComponent*>(FSelected); }
  // What the inspector shows: a component or a collection item.
  TPersistent* SelectedObject() const noexcept { return FSelected; }
  void Select(TComponent* component);
  // The collection whose items the item list shows; nil when none.
  TCollection* EditedCollection() const noexcept { return FCollection; }
  void EditCollection(TPersistent* owner, TCollection* collection);
  // The inspector's row of a property ("Interval", "Display.Width"); -1
  // when there is none.
  std::int32_t PropertyRow(const std::string& label) const;
  // The form changed since it was opened or saved.
  bool Changed() const noexcept { return FChanged; }
  void MarkChanged();

protected:
  ~TDesignerForm() override = default;

private:
  // One row of the inspector: a property of the component or of an object
  // nested in it.
  struct TRow {
    TPersistent* Object;
    const TPropInfo* Prop;
    std::string Label;
  };

  void AddRows(TPersistent* object, const std::string& prefix, int depth);
  TOwned<TPropertyEditor> RowEditor(std::int32_t row);
  // The rows' values again, the selected row kept.
  void RefreshInspector();
  // The selected row's value in the edit and the list.
  void ShowRow();
  // Runs an editor's operation; what it raises is shown and the inspector
  // shows the values as they are afterwards.
  template <class Operation>
  void Guarded(Operation operation);
  void SetRowValue(const std::string& text);
  void ComponentAt(TControl* control, std::int32_t x, std::int32_t y);
  void OpenVerbMenu(TComponent* component, TPoint screen);
  void VerbClick(TObject* sender);
  void EditComponent(TComponent* component);
  // Right clicks and double clicks on the designed form go to the designer.
  void DesignedFormMessage(MSG& message, bool& handled);
  void ShowCaption();
  void PlaceBesideRoot();
  // The inspector on a component or a collection item.
  void SelectObject(TPersistent* object);
  // The item list again, the item of `index` selected (-1: none).
  void ShowItems(std::int32_t index);
  TCollectionItem* SelectedItem() const;
  void MoveSelectedItem(std::int32_t delta);

  std::string FFileName;
  std::string FSaveName;
  bool FBinary = false;
  bool FChanged = false;
  TDesignedForm* FRoot = nullptr;
  TDesignerHost* FDesigner = nullptr;
  TPersistent* FSelected = nullptr;
  TCollection* FCollection = nullptr;
  TComponent* FCollectionOwner = nullptr;
  TComponent* FVerbComponent = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TRow> FRows;
};

// The package's Register, called once in a process whoever asks again: the
// palette and the editors' registrations last as long as the process.
void RegisterPackage();

// The designer's unit: the package, its registration and the framework's
// control units that the designer's form file names.
extern const TUnit DesignerUnit;
