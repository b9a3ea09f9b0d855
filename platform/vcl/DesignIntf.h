#pragma once
// The design-time interface: what a form designer offers the package's
// editors. A package registers its components on the palette and its editors
// for property types and component classes; the designer asks for the editor
// of a published property or of a component and drives it through the
// virtual operations below.
//
//   RegisterComponents("Vantrel", {ClassOf<TQKTimer>()});
//   RegisterPropertyEditor(TypeInfo<TDIB*>(), nullptr, "", ClassOf<TDIBProperty>());
//   RegisterComponentEditor(ClassOf<TCustomQKDIB>(), ClassOf<TQKDIBEditor>());
//
//   TOwned<TFormDesigner> designer = NewOwned<TFormDesigner>(form);
//   TOwned<TPropertyEditor> editor = GetPropertyEditor(timer, "Interval", designer.get());
//   editor->SetValue("20");            // writes the property, then designer->Modified()
//
// Editors are classes of the object model: a registration names an editor
// class, and the designer makes it through its virtual constructor.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Persistent.h"

// What the designer may offer for a property: a list to pick from, nested
// properties, a dialog ("..."), editing many selected components at once,
// and whether the text can be typed.
QK_ENUM(TPropertyAttribute, paValueList, paSubProperties, paDialog, paMultiSelect, paReadOnly);
using TPropertyAttributes = TSet<TPropertyAttribute>;

// The form designer as the editors see it. Editors call Modified after they
// change what is being designed; the count lets a host see that it happened.
// The root is the form being designed: its published methods are what events
// can be set to.
class TFormDesigner : public TObject {
  QK_CLASS(TFormDesigner, TObject)
public:
  explicit TFormDesigner(TComponent* root) : FRoot(root) {}
  TComponent* Root() const noexcept { return FRoot; }
  virtual void Modified() { ++FModifiedCount; }
  int ModifiedCount() const noexcept { return FModifiedCount; }
  // Opens the list of a collection's items, where they are added, deleted,
  // moved and selected; a designer without one does nothing.
  virtual void EditCollection(TPersistent* owner, TCollection* collection, std::string_view propertyName) {
    (void)owner, (void)collection, (void)propertyName;
  }

protected:
  ~TFormDesigner() override = default;

private:
  TComponent* FRoot;
  int FModifiedCount = 0;
};

// The selected objects an editor works on: components, or persistent objects
// such as collection items.
using TDesignerSelections = std::vector<TPersistent*>;
// Called once for each value an editor offers.
using TGetStrProc = std::function<void(const std::string& value)>;

// Edits one published property of the selected objects: reads the first,
// writes all of them and then tells the designer.
class TPropertyEditor : public TObject {
  QK_CLASS(TPropertyEditor, TObject)
public:
  using TCreateArgs = TConstructorArgs<TFormDesigner*, const TDesignerSelections&, const TPropInfo*>;
  TPropertyEditor(TFormDesigner* designer, const TDesignerSelections& components, const TPropInfo* prop);

  // Double-click: a property with a value list steps to its next value.
  virtual void Edit();
  virtual TPropertyAttributes GetAttributes();
  // The value as text; the base class has none ("(unknown)").
  virtual std::string GetValue();
  virtual void GetValues(const TGetStrProc& proc);
  // Sets the value from text; the base class takes none (EPropertyError).
  virtual void SetValue(const std::string& value);

  TFormDesigner* Designer() const noexcept { return FDesigner; }
  int PropCount() const noexcept { return int(FComponents.size()); }
  TPersistent* GetComponent(int index) const { return FComponents.at(std::size_t(index)); }
  const TPropInfo* GetPropInfo() const noexcept { return FProp; }
  const TTypeInfo* GetPropType() const noexcept { return FProp->PropType; }
  std::string_view GetName() const noexcept { return FProp->Name; }

  // The property's value by kind. Each setter writes every selected object
  // and then calls the designer's Modified.
  std::int64_t GetOrdValue() const;
  void SetOrdValue(std::int64_t value);
  long double GetFloatValue() const;
  void SetFloatValue(long double value);
  std::string GetStrValue() const;
  void SetStrValue(const std::string& value);
  TObject* GetObjectValue() const;
  void SetObjectValue(TObject* value);
  TMethodBase GetMethodValue() const;
  // A published method of the designer's root, or nil to clear the event.
  void SetMethodValue(const TMethodInfo* method);

protected:
  ~TPropertyEditor() override = default;

private:
  template <class Write>
  void WriteAll(Write write);

  TFormDesigner* FDesigner;
  TDesignerSelections FComponents;
  const TPropInfo* FProp;
};

using TPropertyEditorClass = TClassOf<TPropertyEditor>;

// The default editors, one for each kind of property.

// Integers and Int64; a named integer type (a colour) by its names.
class TIntegerProperty : public TPropertyEditor {
  QK_CLASS(TIntegerProperty, TPropertyEditor)
public:
  using TPropertyEditor::TPropertyEditor;
  std::string GetValue() override;
  void SetValue(const std::string& value) override;

protected:
  ~TIntegerProperty() override = default;
};

// A character; one that cannot be shown as "#65".
class TCharProperty : public TPropertyEditor {
  QK_CLASS(TCharProperty, TPropertyEditor)
public:
  using TPropertyEditor::TPropertyEditor;
  std::string GetValue() override;
  void SetValue(const std::string& value) override;

protected:
  ~TCharProperty() override = default;
};

// An enumeration (Boolean too), picked from its identifiers.
class TEnumProperty : public TPropertyEditor {
  QK_CLASS(TEnumProperty, TPropertyEditor)
public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void GetValues(const TGetStrProc& proc) override;
  void SetValue(const std::string& value) override;

protected:
  ~TEnumProperty() override = default;
};

// A set, typed as its members' identifiers: "[mdA,mdC]".
class TSetProperty : public TPropertyEditor {
  QK_CLASS(TSetProperty, TPropertyEditor)
public:
  using TPropertyEditor::TPropertyEditor;
  std::string GetValue() override;
  void SetValue(const std::string& value) override;

protected:
  ~TSetProperty() override = default;
};

// A floating-point value, shown in the fewest digits that read back the same.
class TFloatProperty : public TPropertyEditor {
  QK_CLASS(TFloatProperty, TPropertyEditor)
public:
  using TPropertyEditor::TPropertyEditor;
  std::string GetValue() override;
  void SetValue(const std::string& value) override;

protected:
  ~TFloatProperty() override = default;
};

class TStringProperty : public TPropertyEditor {
  QK_CLASS(TStringProperty, TPropertyEditor)
public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void SetValue(const std::string& value) override;

protected:
  ~TStringProperty() override = default;
};

// An object-valued property: edited through its own properties, never as
// text; shows the declared class, "(TFont)".
class TClassProperty : public TPropertyEditor {
  QK_CLASS(TClassProperty, TPropertyEditor)
public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;

protected:
  ~TClassProperty() override = default;
};

// A collection: shown by its class, edited in the designer's list of its
// items ("...").
class TCollectionProperty : public TClassProperty {
  QK_CLASS(TCollectionProperty, TClassProperty)
public:
  using TClassProperty::TClassProperty;
  TPropertyAttributes GetAttributes() override;
  void Edit() override;

protected:
  ~TCollectionProperty() override = default;
};

// A reference to a component: its name, or empty for none, picked from the
// designer's root and its components of the property's class.
class TComponentProperty : public TPropertyEditor {
  QK_CLASS(TComponentProperty, TPropertyEditor)
public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void GetValues(const TGetStrProc& proc) override;
  void SetValue(const std::string& value) override;

protected:
  ~TComponentProperty() override = default;

private:
  std::vector<TComponent*> Candidates() const;
};

// An event: the name of a published method of the designer's root with the
// event's signature, or empty.
class TMethodProperty : public TPropertyEditor {
  QK_CLASS(TMethodProperty, TPropertyEditor)
public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void GetValues(const TGetStrProc& proc) override;
  void SetValue(const std::string& value) override;

protected:
  ~TMethodProperty() override = default;
};

// Edits a component as a whole: a double-click (Edit) and the verbs of its
// context menu.
class TComponentEditor : public TObject {
  QK_CLASS(TComponentEditor, TObject)
public:
  using TCreateArgs = TConstructorArgs<TComponent*, TFormDesigner*>;
  TComponentEditor(TComponent* component, TFormDesigner* designer) : FComponent(component), FDesigner(designer) {}

  // Runs verb 0 when there is one.
  virtual void Edit();
  virtual void ExecuteVerb(int index);
  virtual std::string GetVerb(int index);
  virtual int GetVerbCount();

  TComponent* Component() const noexcept { return FComponent; }
  TFormDesigner* Designer() const noexcept { return FDesigner; }

protected:
  ~TComponentEditor() override = default;

private:
  TComponent* FComponent;
  TFormDesigner* FDesigner;
};

using TComponentEditorClass = TClassOf<TComponentEditor>;

// One page of the component palette.
struct TPalettePage {
  std::string Name;
  std::vector<TComponentClass> Classes;
};

// Puts classes on a palette page, after those already there; a new page
// goes after the others.
void RegisterComponents(std::string_view page, std::initializer_list<TComponentClass> classes);
// The palette: its pages and their classes in the order they were registered.
std::vector<TPalettePage> GetPalette();

// Registers an editor for properties of a type (for an object type, also of
// the classes that descend from it), optionally only in a component class and
// its descendants (nil for any) and only for the property of a name (empty
// for any). Of the registrations that fit a property, one naming the
// property wins; then the one of the most derived component class; then the
// one of the most derived object type; then the later one.
void RegisterPropertyEditor(const TTypeInfo* propertyType, TClass componentClass, std::string_view propertyName,
                            TPropertyEditorClass editorClass);
// Registers an editor for a component class and its descendants; the one of
// the most derived class wins, the later one of the same class.
void RegisterComponentEditor(TComponentClass componentClass, TComponentEditorClass editorClass);

// The editor of a published property of the object, as the registrations
// choose, or the default editor of the property's kind. A name the class does
// not publish raises EPropertyError.
TOwned<TPropertyEditor> GetPropertyEditor(TPersistent* component, std::string_view propertyName,
                                          TFormDesigner* designer);
// The editor of a component: the registered one, else TComponentEditor.
TOwned<TComponentEditor> GetComponentEditor(TComponent* component, TFormDesigner* designer);
