// classref: writes the class reference, a Markdown page of every class a
// form file may name. It starts the package's units one at a time, so that
// each class registered is credited to the unit that registered it, and
// describes each class from its own published tables: its parents, its
// properties with their types and defaults, and its events with their
// signatures, and the properties it stores itself (DefineProperties), found
// by writing an instance of it. The classes that object properties hold
// (fonts, pens, ...) follow, as form files set their properties too.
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
#include "platform/vcl/Controls.h"
#include "platform/vcl/DesignIntf.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Persistent.h"
#include "platform/vcl/Streams.h"
#include "display/QK3D.h"
#include "display/QKDraw.h"
#include "input/InputStates.h"
#include "sound/QKSounds.h"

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

std::string Demangled(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string text = status == 0 ? demangled : type.name();
  std::free(demangled);
  return text;
}

// The types an event may take by the name the library gives them, where C++
// spells out a template.
struct TTypeName {
  const std::type_info* Type;
  std::string_view Name;
};
constexpr TTypeName kTypeNames[] = {
    {&typeid(std::string), "std::string"},       {&typeid(TShiftState), "TShiftState"},
    {&typeid(TFontStyles), "TFontStyles"},       {&typeid(TComponentState), "TComponentState"},
    {&typeid(TQKDrawOptions), "TQKDrawOptions"}, {&typeid(TQK3DOptions), "TQK3DOptions"},
    {&typeid(TQKSoundOptions), "TQKSoundOptions"}, {&typeid(TQKInputStates), "TQKInputStates"},
    {&typeid(TPropertyAttributes), "TPropertyAttributes"},
};

// An event's signature as C++ spells it, its types named as the library
// names them.
std::string SignatureText(const std::type_info& signature) {
  std::string text = Demangled(signature);
  for (const TTypeName& known : kTypeNames) {
    const std::string spelled = Demangled(*known.Type);
    for (std::size_t at; (at = text.find(spelled)) != std::string::npos;)
      text.replace(at, spelled.size(), known.Name);
  }
  return text;
}

// The properties an object stores itself, as its DefineProperties declares
// them to a writer.
class TDefinedNames : public TWriter {
  QK_CLASS(TDefinedNames, TWriter)
public:
  struct TDefined {
    std::string Name;
    bool Binary;
  };
  using TWriter::TWriter;
  // Only the object's own: nested objects declare theirs under a path.
  void DefineProperty(std::string_view name, TReaderProc, TWriterProc, bool) override {
    if (PropPath().empty()) Names.push_back({std::string(name), false});
  }
  void DefineBinaryProperty(std::string_view name, TStreamProc, TStreamProc, bool) override {
    if (PropPath().empty()) Names.push_back({std::string(name), true});
  }
  std::vector<TDefined> Names;

protected:
  ~TDefinedNames() override = default;
};

std::vector<TDefinedNames::TDefined> DefinedProperties(TPersistent* instance) {
  TOwned<TMemoryStream> sink = NewOwned<TMemoryStream>();
  TOwned<TDefinedNames> names = NewOwned<TDefinedNames>(sink.get());
  names->WriteProperties(instance);
  return names->Names;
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

// One instance of each class described, where one can be had: components
// are made on a form of their own, and the objects their properties hold
// are taken from them. Only an instance knows the item class of a
// collection and the properties the object stores itself.
class TSamples {
public:
  TSamples() : FForm(New<TForm>(nullptr, CreateNew)) { FKnown.push_back({ClassOf<TForm>(), FForm}); }
  ~TSamples() { Free(FForm); }
  TSamples(const TSamples&) = delete;
  TSamples& operator=(const TSamples&) = delete;

  TPersistent* Of(TClass c) {
    for (const auto& [known, instance] : FKnown)
      if (known == c) return instance;
    if (!c->InheritsFrom(TComponent::StaticClass())) return nullptr;
    TPersistent* instance = nullptr;
    try {
      instance = static_cast<TComponent*>(c->CreateInstance<TComponent::TCreateArgs>(static_cast<TComponent*>(FForm)));
    } catch (const Exception&) {
      // abstract, or not to be made without more around it
    }
    FKnown.push_back({c, instance});
    if (instance) Learn(instance);
    return instance;
  }

private:
  // The objects the instance's properties hold, by their properties' classes.
  void Learn(TPersistent* instance) {
    for (const TPropInfo* prop : GetPropList(instance->ClassType())) {
      if (prop->Kind() != tkClass || IsReference(*prop)) continue;
      auto* value = dynamic_cast<TPersistent*>(GetObjectProp(instance, prop));
      TClass c = prop->PropType->ClassType();
      if (!value || Knows(c)) continue;
      FKnown.push_back({c, value});
      Learn(value);
    }
  }
  bool Knows(TClass c) const {
    return std::any_of(FKnown.begin(), FKnown.end(), [c](const auto& known) { return known.first == c; });
  }

  TForm* FForm;
  std::vector<std::pair<TClass, TPersistent*>> FKnown;
};

// The item class of a collection property; nil without an instance.
TClass CollectionItemClass(TSamples& samples, TClass owner, const TPropInfo& prop) {
  TPersistent* instance = samples.Of(owner);
  auto* collection = instance ? dynamic_cast<TCollection*>(GetObjectProp(instance, &prop)) : nullptr;
  return collection ? TClass(collection->ItemClass()) : nullptr;
}

// The type column; adds the classes of the objects the property holds to
// those described later.
std::string TypeText(TSamples& samples, TClass owner, const TPropInfo& prop, std::vector<TClass>& objectClasses) {
  const TTypeInfo* type = prop.PropType;
  if (type->Kind == tkSet) return "set of " + std::string(type->Name);
  if (type->Kind != tkClass) return std::string(type->Name);
  TClass c = type->ClassType();
  if (IsReference(prop)) return std::string(c->ClassName()) + " (a component's name)";
  objectClasses.push_back(c);
  std::string text = Link(c);
  if (!c->InheritsFrom(TCollection::StaticClass())) return text;
  TClass itemClass = CollectionItemClass(samples, owner, prop);
  if (!itemClass) return text;
  objectClasses.push_back(itemClass);
  return text + " of " + Link(itemClass) + " items";
}

void WriteClass(std::ostream& out, TSamples& samples, TClass c, std::string_view unit,
                std::vector<TClass>& objectClasses) {
  out << "\n### " << c->ClassName() << "\n\n";
  if (!unit.empty()) out << "Unit `" << unit << "`. ";
  out << "Parents:";
  for (TClass p = c->ClassParent(); p; p = p->ClassParent()) {
    out << " `" << p->ClassName() << '`' << (p->ClassParent() ? "," : ".\n");
  }
  std::vector<const TPropInfo*> properties, events;
  for (const TPropInfo* prop : GetPropList(c)) (prop->Kind() == tkMethod ? events : properties).push_back(prop);
  TPersistent* instance = samples.Of(c);
  const auto defined = instance ? DefinedProperties(instance) : std::vector<TDefinedNames::TDefined>{};
  if (properties.empty() && events.empty()) out << "\nNo published properties.\n";
  if (!properties.empty()) {
    out << "\n| Property | Type | Default |\n| --- | --- | --- |\n";
    for (const TPropInfo* prop : properties) {
      out << "| " << prop->Name << " | " << TypeText(samples, c, *prop, objectClasses) << " | " << DefaultText(*prop)
          << " |\n";
    }
  }
  if (!defined.empty()) {
    out << "\nStored by the class itself, after its published properties:\n\n"
           "| Stored property | Kind |\n| --- | --- |\n";
    for (const auto& property : defined)
      out << "| " << property.Name << " | " << (property.Binary ? "binary data" : "values") << " |\n";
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
  // The forms of the samples need a host: the one without windows.
  StartUnit(&FormsUnit, units);
  TSamples samples;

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
      WriteClass(out, samples, c, unit.Unit, objectClasses);
      described.push_back(c);
    }
  }
  out << "\n## Classes of object properties\n\n"
         "A form file sets the properties of the objects that object properties hold in place "
         "(`Font.Name = 'Arial'`), and a collection's items in a list of items. Those without published "
         "properties (lists of lines, pictures, waves) store their contents themselves, under the stored "
         "properties listed (`Picture.Data`, `Wave.WAVE`).\n";
  // The list grows while it is walked: an object's properties may hold objects too.
  for (std::size_t i = 0; i < objectClasses.size(); ++i) {
    TClass c = objectClasses[i];
    if (std::find(described.begin(), described.end(), c) != described.end()) continue;
    described.push_back(c);
    WriteClass(out, samples, c, {}, objectClasses);
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: classref <reference.md>\n";
    return 2;
  }
  // The sample forms are made on the host without windows, whatever display there is.
  setenv("QK_HOST", "headless", 1);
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
