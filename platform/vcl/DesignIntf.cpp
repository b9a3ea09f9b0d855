/*
 * Keeps one registry of palette pages, property editors and component editors, and picks from it
 * the editor that best fits a given object. GetPropertyEditor finds the property's type
 * information, ranks the registrations that fit and falls back on a default editor for the
 * property's kind. That editor turns the value into text and back: GetValue reads the first
 * selected object, while SetValue converts the text and hands it to a typed setter, which writes
 * the whole selection and then calls the designer's Modified. A lookup sees only the registrations
 * made before it.
 */
#include "platform/vcl/DesignIntf.h"

#include <algorithm>
#include <charconv>
#include <compare>
#include <mutex>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace {
// The placeholders are filled in order from the list given to the exception, so a throw of this
// one passes the value first and the property's name second.
constexpr std::string_view SInvalidPropertyValue = "Invalid value '%s' for the property %s";
constexpr std::string_view SOutOfRange = "Value must be between %d and %d";
constexpr std::string_view SNoTextValue = "Property %s cannot be set as text";
constexpr std::string_view SNoSuchMethod = "The form has no method named %s";
constexpr std::string_view SUnknownProperty = "Class %s has no published property %s";
constexpr std::string_view SInvalidFloat = "'%s' is not a valid floating point value";
constexpr std::string_view SNoSuchComponent = "The form has no component %s of class %s";

// One call of RegisterPropertyEditor. A null ComponentClass and an empty PropertyName mean "any";
// Type has no such wildcard and must not be null, since FitOf reads its kind.
struct TPropertyEditorEntry {
  const TTypeInfo* Type;
  TClass ComponentClass;
  std::string PropertyName;
  TPropertyEditorClass Editor;
};

struct TComponentEditorEntry {
  TComponentClass ComponentClass;
  TComponentEditorClass Editor;
};

// Lock guards the three vectors. The editor vectors stay in registration order, which the lookups
// rely on to let the later of two equal registrations win.
struct TDesignRegistry {
  std::mutex Lock;
  std::vector<TPalettePage> Palette;
  std::vector<TPropertyEditorEntry> PropertyEditors;
  std::vector<TComponentEditorEntry> ComponentEditors;
};

// The local static is built on the first call, so a registration made during another unit's static
// initialization still finds a constructed registry.
TDesignRegistry& Registry() {
  static TDesignRegistry registry;
  return registry;
}

// How far a class is from TObject: the larger, the more derived.
int Depth(TClass aClass) {
  // A null class gives 0, so a registration for any component class ranks below one that names a
  // class.
  int depth = 0;
  for (TClass c = aClass; c; c = c->ClassParent()) ++depth;
  return depth;
}

// Some callers go on to dereference ClassType(), so the kind alone is not enough: the class must
// be there too.
bool IsClassType(const TTypeInfo* type) { return type->Kind == tkClass && type->ClassType(); }

// The specificity of a registration that fits the property, compared in
// order; -1 when it does not fit.
struct TFit {
  // -1 for no fit, 0 for a fit under any name, 1 when the registration names the property.
  int Named = -1;
  int ComponentDepth = 0;
  int TypeDepth = 0;
  // Compares the fields in the order they are declared, so reordering them changes which
  // registration wins: {1, 0, 0} beats {0, 5, 4}.
  auto operator<=>(const TFit&) const = default;
};

TFit FitOf(const TPropertyEditorEntry& entry, const TPropInfo* prop, TClass componentClass) {
  const TTypeInfo* type = prop->PropType;
  // A type other than a class must be the very same type information; a class type also accepts
  // its descendants.
  bool typeFits = entry.Type == type || (IsClassType(entry.Type) && IsClassType(type) &&
                                         type->ClassType()->InheritsFrom(entry.Type->ClassType()));
  if (!typeFits) return {};
  if (entry.ComponentClass && !componentClass->InheritsFrom(entry.ComponentClass)) return {};
  if (!entry.PropertyName.empty() && !SameText(entry.PropertyName, prop->Name)) return {};
  // The depths turn "most derived" into a number. A registration for any component, any name and
  // an integer type yields {0, 0, 0}, which still counts as a fit.
  return {entry.PropertyName.empty() ? 0 : 1, Depth(entry.ComponentClass),
          IsClassType(entry.Type) ? Depth(entry.Type->ClassType()) : 0};
}

TPropertyEditorClass DefaultPropertyEditor(const TTypeInfo* type) {
  // Components and collections are of kind tkClass as well, so they must be picked out before the
  // switch, where they would get the plain TClassProperty.
  if (IsClassType(type) && type->ClassType()->InheritsFrom(TComponent::StaticClass()))
    return ClassOf<TComponentProperty>();
  if (IsClassType(type) && type->ClassType()->InheritsFrom(TCollection::StaticClass()))
    return ClassOf<TCollectionProperty>();
  switch (type->Kind) {
    case tkInteger:
    case tkInt64: return ClassOf<TIntegerProperty>();
    case tkChar: return ClassOf<TCharProperty>();
    case tkEnumeration: return ClassOf<TEnumProperty>();
    case tkSet: return ClassOf<TSetProperty>();
    case tkFloat: return ClassOf<TFloatProperty>();
    case tkString:
    case tkLString: return ClassOf<TStringProperty>();
    case tkClass: return ClassOf<TClassProperty>();
    case tkMethod: return ClassOf<TMethodProperty>();
    // Other kinds get the base editor, which shows "(unknown)" and refuses text.
    default: return ClassOf<TPropertyEditor>();
  }
}

TPropertyEditorClass FindPropertyEditor(const TPropInfo* prop, TClass componentClass) {
  TDesignRegistry& registry = Registry();
  std::lock_guard guard(registry.Lock);
  TPropertyEditorClass best;
  TFit bestFit;
  for (const TPropertyEditorEntry& entry : registry.PropertyEditors) {
    TFit fit = FitOf(entry, prop, componentClass);
    // The test of Named is needed because a failed fit equals the initial bestFit and would pass
    // >= on its own. Using >= rather than > lets the later of two equal fits win.
    if (fit.Named >= 0 && fit >= bestFit) {
      best = entry.Editor;
      bestFit = fit;
    }
  }
  return best ? best : DefaultPropertyEditor(prop->PropType);
}

// Text of a floating-point value at the property's precision, in as few
// digits as read back to the same value.
std::string FloatText(long double value, TFloatType type) {
  char buffer[64];
  std::to_chars_result result;
  // Narrowing first is what keeps the text short: a Single holding 0.1 is about 0.100000001490116
  // as a long double, but prints as "0.1" once it is a float again.
  if (type == ftSingle) result = std::to_chars(buffer, buffer + sizeof buffer, float(value));
  else if (type == ftDouble) result = std::to_chars(buffer, buffer + sizeof buffer, double(value));
  else result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating null, so the end pointer sets the length.
  return std::string(buffer, result.ptr);
}

long double TextFloat(const std::string& text) {
  std::string s = Trim(text);
  long double value = 0;
  std::from_chars_result result = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole trimmed text must be consumed: "1.5x" stops at the x and is refused, as are an empty
  // text and a value out of range. from_chars ignores the locale, so "1,5" is refused too.
  if (s.empty() || result.ec != std::errc() || result.ptr != s.data() + s.size()) {
    throw EConvertError(SInvalidFloat, {text});
  }
  return value;
}
}  // namespace

// TPropertyEditor

TPropertyEditor::TPropertyEditor(TFormDesigner* designer, const TDesignerSelections& components,
                                 const TPropInfo* prop)
    : FDesigner(designer), FComponents(components), FProp(prop) {}

void TPropertyEditor::Edit() {
  if (!GetAttributes().Contains(paValueList)) return;
  std::vector<std::string> values;
  GetValues([&](const std::string& value) { values.push_back(value); });
  if (values.empty()) return;
  std::string current = GetValue();
  // Stays 0 when the current text is not in the list, so stepping then starts at the first value.
  std::size_t next = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The remainder wraps the last value round to the first: with three values and the last one
    // current, (2 + 1) % 3 is 0.
    if (SameText(values[i], current)) next = (i + 1) % values.size();
  }
  SetValue(values[next]);
}

TPropertyAttributes TPropertyEditor::GetAttributes() { return {paMultiSelect}; }

std::string TPropertyEditor::GetValue() { return "(unknown)"; }

void TPropertyEditor::GetValues(const TGetStrProc&) {}

// Editors that do not override this, such as TClassProperty, refuse text here.
void TPropertyEditor::SetValue(const std::string&) { throw EPropertyError(SNoTextValue, {GetName()}); }

// Modified is called once after the loop, not per object, so setting three selected objects
// reports one change. The designer may be null; the objects are then written without a report.
template <class Write>
void TPropertyEditor::WriteAll(Write write) {
  for (TPersistent* component : FComponents) write(component);
  if (FDesigner) FDesigner->Modified();
}

// The first object stands for the whole selection, even if the others hold different values.
// GetComponent uses at(), so an empty selection raises std::out_of_range.
std::int64_t TPropertyEditor::GetOrdValue() const { return GetOrdProp(GetComponent(0), FProp); }

void TPropertyEditor::SetOrdValue(std::int64_t value) {
  WriteAll([&](TPersistent* c) { SetOrdProp(c, FProp, value); });
}

long double TPropertyEditor::GetFloatValue() const { return GetFloatProp(GetComponent(0), FProp); }

void TPropertyEditor::SetFloatValue(long double value) {
  WriteAll([&](TPersistent* c) { SetFloatProp(c, FProp, value); });
}

std::string TPropertyEditor::GetStrValue() const { return GetStrProp(GetComponent(0), FProp); }

void TPropertyEditor::SetStrValue(const std::string& value) {
  WriteAll([&](TPersistent* c) { SetStrProp(c, FProp, value); });
}

TObject* TPropertyEditor::GetObjectValue() const { return GetObjectProp(GetComponent(0), FProp); }

void TPropertyEditor::SetObjectValue(TObject* value) {
  WriteAll([&](TPersistent* c) { SetObjectProp(c, FProp, value); });
}

TMethodBase TPropertyEditor::GetMethodValue() const { return GetMethodProp(GetComponent(0), FProp); }

void TPropertyEditor::SetMethodValue(const TMethodInfo* method) {
  // The root becomes the object the event calls its method on. TMethodProperty::GetValue later
  // compares the event's data with this same root to recognise the handler.
  TComponent* root = FDesigner ? FDesigner->Root() : nullptr;
  WriteAll([&](TPersistent* c) {
    if (method) SetMethodProp(c, FProp, method, root);
    else SetMethodProp(c, FProp, nullptr);
  });
}

// The default editors

std::string TIntegerProperty::GetValue() {
  std::int64_t value = GetOrdValue();
  std::string ident;
  // Both steps can fail: the type may have no naming function, or the function no name for this
  // value. Either way the number is shown.
  if (GetPropType()->IntToIdent && GetPropType()->IntToIdent(std::int32_t(value), ident)) return ident;
  return IntToStr(value);
}

void TIntegerProperty::SetValue(const std::string& value) {
  const TTypeInfo* type = GetPropType();
  std::int32_t named = 0;
  // Names are tried before numbers, and the range test below applies to numbers only.
  if (type->IdentToInt && type->IdentToInt(Trim(value), named)) return SetOrdValue(named);
  std::int64_t number = StrToInt64(value);
  if (number < type->MinValue || number > type->MaxValue) {
    throw EPropertyError(SOutOfRange, {type->MinValue, type->MaxValue});
  }
  SetOrdValue(number);
}

std::string TCharProperty::GetValue() {
  std::int64_t value = GetOrdValue();
  // Only codes 33 to 126 are shown as themselves. A space would look like an empty value, so it
  // becomes "#32", and a line feed "#10".
  if (value > 32 && value < 127) return std::string(1, char(value));
  return "#" + IntToStr(value);
}

void TCharProperty::SetValue(const std::string& value) {
  std::int64_t code = 0;
  // A single character stands for itself, even "#", which gives 35; "#65" gives 65, the letter A.
  // The text is not trimmed, so one space is a valid value. The cast keeps bytes above 127 from
  // turning negative.
  if (value.size() == 1) code = static_cast<unsigned char>(value[0]);
  else if (value.size() > 1 && value[0] == '#') code = StrToInt64(value.substr(1));
  else throw EPropertyError(SInvalidPropertyValue, {value, GetName()});
  if (code < 0 || code > 255) throw EPropertyError(SOutOfRange, {0, 255});
  SetOrdValue(code);
}

TPropertyAttributes TEnumProperty::GetAttributes() { return {paMultiSelect, paValueList}; }

std::string TEnumProperty::GetValue() { return GetEnumName(GetPropType(), GetOrdValue()); }

void TEnumProperty::GetValues(const TGetStrProc& proc) {
  for (std::string_view name : GetPropType()->Enum->Names) proc(std::string(name));
}

void TEnumProperty::SetValue(const std::string& value) {
  int ordinal = GetEnumValue(GetPropType(), Trim(value));
  // A negative ordinal means the type has no such identifier. The message quotes the text as it
  // was typed, before trimming.
  if (ordinal < 0) throw EPropertyError(SInvalidPropertyValue, {value, GetName()});
  SetOrdValue(ordinal);
}

std::string TSetProperty::GetValue() {
  std::uint64_t bits = std::uint64_t(GetOrdValue());
  const TEnumInfo* members = GetPropType()->Enum;
  std::string text;
  for (int i = 0; i < members->Count(); ++i) {
    // Bit i stands for the member with ordinal i: bits 5 (binary 101) list members 0 and 2, and no
    // bits give "[]".
    if (!(bits & (std::uint64_t(1) << i))) continue;
    if (!text.empty()) text += ',';
    text += members->NameOf(i);
  }
  return "[" + text + "]";
}

void TSetProperty::SetValue(const std::string& value) {
  std::string text = Trim(value);
  if (text.size() < 2 || text.front() != '[' || text.back() != ']')
    throw EPropertyError(SInvalidPropertyValue, {value, GetName()});
  // A view into text, so text must stay alive and unchanged while the loop runs.
  std::string_view list = std::string_view(text).substr(1, text.size() - 2);
  std::uint64_t bits = 0;
  // Stops once only blanks are left, so "[]" and "[ ]" give the empty set and a comma after the
  // last member is accepted.
  while (!Trim(list).empty()) {
    std::size_t comma = list.find(',');
    int member = GetEnumValue(GetPropType(), Trim(list.substr(0, comma)));
    if (member < 0) throw EPropertyError(SInvalidPropertyValue, {value, GetName()});
    // Or-ing makes a repeated identifier harmless.
    bits |= std::uint64_t(1) << member;
    // The last member has no comma after it. Without this case npos + 1 would wrap to 0 and the
    // loop would read the same list for ever.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  // Reached only when each identifier was known, so a bad one leaves the property unchanged.
  SetOrdValue(std::int64_t(bits));
}

std::string TFloatProperty::GetValue() { return FloatText(GetFloatValue(), GetPropType()->FloatType); }

void TFloatProperty::SetValue(const std::string& value) { SetFloatValue(TextFloat(value)); }

TPropertyAttributes TStringProperty::GetAttributes() { return {paMultiSelect}; }

std::string TStringProperty::GetValue() { return GetStrValue(); }

void TStringProperty::SetValue(const std::string& value) { SetStrValue(value); }

TPropertyAttributes TClassProperty::GetAttributes() { return {paMultiSelect, paSubProperties, paReadOnly}; }

// Uses the declared type rather than the object, so the text is the same when the property holds
// null.
std::string TClassProperty::GetValue() { return "(" + std::string(GetPropType()->ClassType()->ClassName()) + ")"; }

// Without paMultiSelect, since Edit opens the collection of the first object only.
TPropertyAttributes TCollectionProperty::GetAttributes() { return {paDialog, paReadOnly}; }

void TCollectionProperty::Edit() {
  // The cast gives null for an empty property or an object that is no collection; Edit then does
  // nothing.
  auto* collection = dynamic_cast<TCollection*>(GetObjectValue());
  if (collection && Designer()) Designer()->EditCollection(GetComponent(0), collection, GetName());
}

TPropertyAttributes TComponentProperty::GetAttributes() { return {paMultiSelect, paValueList}; }

// A component of the root's by its name; one owned elsewhere by its owner's too.
std::string TComponentProperty::GetValue() {
  auto* component = dynamic_cast<TComponent*>(GetObjectValue());
  // Empty text matches the empty entry that GetValues offers first.
  if (!component) return {};
  TComponent* root = Designer() ? Designer()->Root() : nullptr;
  TComponent* owner = component->Owner();
  // The bare name serves for the root, for what it owns, and where there is no owner's name to put
  // in front. A Query1 owned by a Data1 that is not the root reads "Data1.Query1".
  if (component == root || owner == root || !owner || owner->Name().empty()) return component->Name();
  return owner->Name() + "." + component->Name();
}

// Feeds both GetValues and SetValue, so the list offered and the names accepted stay the same.
// Without a designer or a root it is empty.
std::vector<TComponent*> TComponentProperty::Candidates() const {
  std::vector<TComponent*> found;
  TComponent* root = Designer() ? Designer()->Root() : nullptr;
  if (!root) return found;
  TClass wanted = GetPropType()->ClassType();
  if (root->ClassType()->InheritsFrom(wanted)) found.push_back(root);
  for (std::int32_t i = 0; i < root->ComponentCount(); ++i) {
    TComponent* component = root->Components(i);
    // An unnamed component could not be picked by its text, so it is left out.
    if (component->ClassType()->InheritsFrom(wanted) && !component->Name().empty()) found.push_back(component);
  }
  return found;
}

// An empty entry first: it clears the reference.
void TComponentProperty::GetValues(const TGetStrProc& proc) {
  proc({});
  for (TComponent* component : Candidates()) proc(component->Name());
}

void TComponentProperty::SetValue(const std::string& value) {
  const std::string name = Trim(value);
  if (name.empty()) return SetObjectValue(nullptr);
  for (TComponent* component : Candidates()) {
    if (SameText(component->Name(), name)) return SetObjectValue(component);
  }
  // Also raised for a component that exists but is of another class, because Candidates has
  // already filtered it out.
  throw EPropertyError(SNoSuchComponent, {name, GetPropType()->ClassType()->ClassName()});
}

TPropertyAttributes TMethodProperty::GetAttributes() { return {paMultiSelect, paValueList}; }

std::string TMethodProperty::GetValue() {
  TMethodBase method = GetMethodValue();
  TComponent* root = Designer() ? Designer()->Root() : nullptr;
  // A handler that belongs to an object other than the root shows as empty, since its key would be
  // looked up in the wrong class.
  if (!method || !root || method.Data() != static_cast<void*>(root)) return {};
  return std::string(MethodName(root->ClassType(), method.Key()));
}

void TMethodProperty::GetValues(const TGetStrProc& proc) {
  TComponent* root = Designer() ? Designer()->Root() : nullptr;
  if (!root) return;
  TClass rootClass = root->ClassType();
  // Goes from the root's own class up to its ancestors, so the methods of the most derived class
  // are offered first.
  for (TClass c = rootClass; c; c = c->ClassParent()) {
    const TPublished* published = c->Published();
    if (!published) continue;
    for (const TMethodInfo& method : published->Methods) {
      // A method a descendant publishes again is offered once, as the root finds it.
      bool fits = *method.Signature == *GetPropType()->Signature;
      if (fits && MethodAddress(rootClass, method.Name) == &method) proc(std::string(method.Name));
    }
  }
}

void TMethodProperty::SetValue(const std::string& value) {
  std::string name = Trim(value);
  if (name.empty()) return SetMethodValue(nullptr);
  TComponent* root = Designer() ? Designer()->Root() : nullptr;
  // Without a root no name can be found and the error follows; clearing the event still works, as
  // it was handled above.
  const TMethodInfo* method = root ? MethodAddress(root->ClassType(), name) : nullptr;
  if (!method) throw EPropertyError(SNoSuchMethod, {name});
  SetMethodValue(method);
}

// TComponentEditor

void TComponentEditor::Edit() {
  if (GetVerbCount() > 0) ExecuteVerb(0);
}

void TComponentEditor::ExecuteVerb(int) {}

std::string TComponentEditor::GetVerb(int) { return {}; }

// With no verbs, the base Edit does nothing. A descendant that overrides ExecuteVerb must raise
// this count too, or a double-click will not reach its verb 0.
int TComponentEditor::GetVerbCount() { return 0; }

// Registration

void RegisterComponents(std::string_view page, std::initializer_list<TComponentClass> classes) {
  TDesignRegistry& registry = Registry();
  std::lock_guard guard(registry.Lock);
  std::vector<TPalettePage>& palette = registry.Palette;
  // Page names are compared exactly, so a difference in case makes a separate page.
  auto found = std::find_if(palette.begin(), palette.end(), [&](const TPalettePage& p) { return p.Name == page; });
  // The insertion may move the vector's storage, so found is taken again from its result.
  if (found == palette.end()) found = palette.insert(palette.end(), TPalettePage{std::string(page), {}});
  found->Classes.insert(found->Classes.end(), classes.begin(), classes.end());
}

std::vector<TPalettePage> GetPalette() {
  TDesignRegistry& registry = Registry();
  std::lock_guard guard(registry.Lock);
  // Returns a copy, made while the lock is still held, so the caller can walk it while other
  // registrations go on.
  return registry.Palette;
}

void RegisterPropertyEditor(const TTypeInfo* propertyType, TClass componentClass, std::string_view propertyName,
                            TPropertyEditorClass editorClass) {
  TDesignRegistry& registry = Registry();
  std::lock_guard guard(registry.Lock);
  // The name is copied, so the caller's text may go away; the type information is kept as a
  // pointer and must outlive the registry's use of it.
  registry.PropertyEditors.push_back({propertyType, componentClass, std::string(propertyName), editorClass});
}

void RegisterComponentEditor(TComponentClass componentClass, TComponentEditorClass editorClass) {
  TDesignRegistry& registry = Registry();
  std::lock_guard guard(registry.Lock);
  registry.ComponentEditors.push_back({componentClass, editorClass});
}

TOwned<TPropertyEditor> GetPropertyEditor(TPersistent* component, std::string_view propertyName,
                                          TFormDesigner* designer) {
  // The object's run-time class decides, so properties published by a descendant are found through
  // a TPersistent pointer.
  TClass componentClass = component->ClassType();
  const TPropInfo* prop = GetPropInfo(componentClass, propertyName);
  if (!prop) throw EPropertyError(SUnknownProperty, {componentClass->ClassName(), propertyName});
  TPropertyEditorClass editor = FindPropertyEditor(prop, componentClass);
  // FindPropertyEditor has released the lock by now, so the editor's constructor may itself use
  // the registry. The selection holds just this one object.
  return TOwned<TPropertyEditor>(editor.Create(designer, TDesignerSelections{component}, prop));
}

TOwned<TComponentEditor> GetComponentEditor(TComponent* component, TFormDesigner* designer) {
  TComponentEditorClass best = ClassOf<TComponentEditor>();
  {
    TDesignRegistry& registry = Registry();
    // Held for the search only. The mutex is not recursive, so a constructor that used the
    // registry from inside this block would deadlock.
    std::lock_guard guard(registry.Lock);
    int bestDepth = 0;
    for (const TComponentEditorEntry& entry : registry.ComponentEditors) {
      int depth = Depth(entry.ComponentClass);
      // The classes a component inherits from form a single chain, so equal depth means the same
      // class, and >= gives it to the later registration. Fitting depths 3, 5, 3 leave the one of
      // depth 5.
      if (component->InheritsFrom(entry.ComponentClass) && depth >= bestDepth) {
        best = entry.Editor;
        bestDepth = depth;
      }
    }
  }
  return TOwned<TComponentEditor>(best.Create(component, designer));
}
