// classref: writes the class reference, a Markdown page of every class a
// form file may name. It starts the package's units one at a time, so that
// each class registered is credited to the unit that registered it, and
// describes each class from its own published tables: its parents, its
// properties with their types and defaults, and its events with their
// signatures. The classes that object properties hold (fonts, pens, ...)
// follow, as form files set their properties too.
//
//   classref <reference.md>

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "design/VantrelPack.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Persistent.h"

namespace {

// Every unit of the package but Forms, which registers no class and needs a
// host to start; its TForm, the root of every form file, is described all
// the same.
bool Described(const TUnit* unit) { return unit != &FormsUnit; }

struct TUnitClasses {
  std::string_view Unit;
  std::vector<TClass> Classes;
};

// Starts a unit after the units it uses and records the classes that its
// own initialisation registered.
void StartUnit(const TUnit* unit, std::vector<TUnitClasses>& units) {
  if (UnitInitialized(*unit)) return;
  for (const TUnit* used : unit->Uses) StartUnit(used, units);
  std::vector<TClass> before = RegisteredClasses();
  InitializeUnits({unit});
  TUnitClasses added{unit->Name, {}};
  for (TClass c : RegisteredClasses()) {
    if (std::find(before.begin(), before.end(), c) == before.end()) added.Classes.push_back(c);
  }
  if (!added.Classes.empty()) units.push_back(added);
}

// An event's signature as C++ spells it, with std::string by that name.
std::string SignatureText(const std::type_info& signature) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(signature.name(), nullptr, nullptr, &status);
  std::string text = status == 0 ? demangled : signature.name();
  std::free(demangled);
  constexpr std::string_view kString =
      "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";
  for (std::size_t at; (at = text.find(kString)) != std::string::npos;) text.replace(at, kString.size(), "std::string");
  return text;
}

std::string OrdinalText(const TTypeInfo* type, std::int64_t value) {
  switch (type->Kind) {
    case tkEnumeration:
      return GetEnumName(type, value);
    case tkChar:
      return value > 32 && value < 127 ? "'" + std::string(1, char(value)) + "'" : "#" + IntToStr(value);
    case tkSet: {
      std::string members;
      for (int i = 0; i < type->Enum->Count(); ++i) {
        if (value >> i & 1) members += (members.empty() ? "" : ", ") + std::string(type->Enum->NameOf(i));
      }
      return "[" + members + "]";
    }
    default: {
      std::string ident;
      if (type->IntToIdent && type->IntToIdent(std::int32_t(value), ident)) return ident;
      return IntToStr(value);
    }
  }
}

// A component property names another component; any other object property
// holds an object of its own, whose properties the form file sets in place.
bool IsReference(const TPropInfo& prop) { return prop.PropType->ClassType()->InheritsFrom(TComponent::StaticClass()); }

// What a form file holds when it leaves the property out, as the writer
// decides (TWriter::WriteProperty).
std::string DefaultText(const TPropInfo& prop) {
  if (!prop.HasWriter() && prop.Kind() != tkClass) return "read-only, not stored";
  std::string text;
  switch (prop.Kind()) {
    case tkInteger:
    case tkChar:
    case tkEnumeration:
    case tkSet:
      text = prop.DefaultValue == kNoDefault ? "none (always stored)" : OrdinalText(prop.PropType, prop.DefaultValue);
      break;
    case tkInt64:
      text = IntToStr(prop.DefaultValue == kNoDefault ? 0 : prop.DefaultValue);
      break;
    case tkFloat:
      text = "0";
      break;
    case tkLString:
    case tkString:
      text = "empty";
      break;
    case tkClass:
      text = IsReference(prop) ? "nil" : "set in place";
      break;
    default:
      break;
  }
  if (prop.IsStoredFn) text += text.empty() ? "stored when the object says" : "; stored when the object says";
  else if (!prop.StoredConst) text = "not stored";
  return text;
}

std::string Anchor(TClass c) { return "#" + LowerCase(std::string(c->ClassName())); }
std::string Link(TClass c) { return "[" + std::string(c->ClassName()) + "](" + Anchor(c) + ")"; }

// The item class of a component's collection property, which only an
// instance knows; nil when the component cannot be made on its own.
TClass CollectionItemClass(TClass owner, const TPropInfo& prop) {
  if (!owner->InheritsFrom(TComponent::StaticClass())) return nullptr;
  TObject* instance = nullptr;
  try {
    instance = owner->CreateInstance<TComponent::TCreateArgs>(static_cast<TComponent*>(nullptr));
  } catch (const EAbstractError&) {
    return nullptr;
  }
  auto* collection = dynamic_cast<TCollection*>(GetObjectProp(instance, &prop));
  TClass itemClass = collection ? TClass(collection->ItemClass()) : nullptr;
  Free(instance);
  return itemClass;
}

// The type column; adds the classes of the objects the property holds to
// those described later.
std::string TypeText(TClass owner, const TPropInfo& prop, std::vector<TClass>& objectClasses) {
  const TTypeInfo* type = prop.PropType;
  if (type->Kind == tkSet) return "set of " + std::string(type->Name);
  if (type->Kind != tkClass) return std::string(type->Name);
  TClass c = type->ClassType();
  if (IsReference(prop)) return std::string(c->ClassName()) + " (a component's name)";
  objectClasses.push_back(c);
  std::string text = Link(c);
  if (!c->InheritsFrom(TCollection::StaticClass())) return text;
  TClass itemClass = CollectionItemClass(owner, prop);
  if (!itemClass) return text;
  objectClasses.push_back(itemClass);
  return text + " of " + Link(itemClass) + " items";
}

void WriteClass(std::ostream& out, TClass c, std::string_view unit, std::vector<TClass>& objectClasses) {
  out << "\n### " << c->ClassName() << "\n\n";
  if (!unit.empty()) out << "Unit `" << unit << "`. ";
  out << "Parents:";
  for (TClass p = c->ClassParent(); p; p = p->ClassParent()) {
    out << " `" << p->ClassName() << '`' << (p->ClassParent() ? "," : ".\n");
  }
  std::vector<const TPropInfo*> properties, events;
  for (const TPropInfo* prop : GetPropList(c)) (prop->Kind() == tkMethod ? events : properties).push_back(prop);
  if (properties.empty() && events.empty()) out << "\nNo published properties.\n";
  if (!properties.empty()) {
    out << "\n| Property | Type | Default |\n| --- | --- | --- |\n";
    for (const TPropInfo* prop : properties) {
      out << "| " << prop->Name << " | " << TypeText(c, *prop, objectClasses) << " | " << DefaultText(*prop) << " |\n";
    }
  }
  if (!events.empty()) {
    out << "\n| Event | Signature |\n| --- | --- |\n";
    for (const TPropInfo* prop : events) {
      out << "| " << prop->Name << " | `" << SignatureText(*prop->PropType->Signature) << "` |\n";
    }
  }
}

std::string Reference() {
  std::vector<TUnitClasses> units;
  TUnitScope scope(std::span<const TUnit* const>{});
  for (const TUnit* unit : VantrelUnit.Uses) {
    if (Described(unit)) StartUnit(unit, units);
  }
  units.push_back({FormsUnit.Name, {ClassOf<TForm>()}});

  std::ostringstream out;
  out << "# Class reference\n\n"
         "The classes that form files name, with the unit that registers each: a program starts a unit "
         "(`TUnitScope`) before it reads form files that name the unit's classes. `TForm` is the root of a form "
         "file (a program's form derives from it). Each class lists every published property, its parents' "
         "included, in the order form files hold them; a property left out of a form file keeps its default. "
         "Events name a published method of the form with the event's signature.\n\n"
         "Generated at build time from the classes' own published tables by `tools/classref`.\n\n"
         "| Unit | Classes |\n| --- | --- |\n";
  for (const TUnitClasses& unit : units) {
    out << "| " << unit.Unit << " |";
    for (TClass c : unit.Classes) out << " " << Link(c);
    out << " |\n";
  }

  out << "\n## Registered classes\n";
  std::vector<TClass> described, objectClasses;
  for (const TUnitClasses& unit : units) {
    for (TClass c : unit.Classes) {
      WriteClass(out, c, unit.Unit, objectClasses);
      described.push_back(c);
    }
  }
  out << "\n## Classes of object properties\n\n"
         "A form file sets the properties of the objects that object properties hold in place "
         "(`Font.Name = 'Arial'`), and a collection's items in a list of items. Those without published "
         "properties (lists of lines, pictures, waves) store their contents themselves.\n";
  // The list grows while it is walked: an object's properties may hold objects too.
  for (std::size_t i = 0; i < objectClasses.size(); ++i) {
    TClass c = objectClasses[i];
    if (std::find(described.begin(), described.end(), c) != described.end()) continue;
    described.push_back(c);
    WriteClass(out, c, {}, objectClasses);
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: classref <reference.md>\n";
    return 2;
  }
  try {
    std::string text = Reference();
    std::ofstream file(argv[1], std::ios::binary);
    file << text;
    file.close();
    if (!file) {
      std::cerr << "classref: cannot write " << argv[1] << "\n";
      return 1;
    }
  } catch (const Exception& e) {
    std::cerr << "classref: " << e.Message << "\n";
    return 1;
  }
  return 0;
}
