// Component resources: the test program's forms (tests/forms, stored by
// qk_add_form_resources) read into components made by code.

#include "platform/vcl/Resources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/RTL.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/FormText.h"
#include "platform/win32/Modules.h"
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"

namespace {

// Checks that forms stored as resources, in the program or in a loaded library, come back as
// component streams and fill components that code has already made. The component classes publish
// names for their properties, handlers and child fields; reading a form matches those names and
// leaves traces, such as the captions set and the count of Loaded calls, which the tests compare.
// InitInheritedComponent goes through the classes below a given root ancestor, ancestor first,
// while InitComponentRes reads one resource by name. The fixture registers the child class first,
// because forms name it.
class TResourceChild : public TComponent {
  QK_CLASS(TResourceChild, TComponent)
  QK_PUBLISHED
public:
  using TComponent::TComponent;
  std::int32_t FValue = 0;
  TNotifyEvent FOnPing;

protected:
  ~TResourceChild() override = default;
};

// The tables are static, so the returned reference stays valid after the call. The strings are the
// names a form file uses, and they need not match the members: "Value" leads to FValue.
const TPublished& TResourceChild::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TResourceChild::FValue>("Value"),
      Prop<&TResourceChild::FOnPing>("OnPing"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// A form made by code, as a form class is: its form file names its child,
// its handlers and its properties.
class TResourceRoot : public TComponent {
  QK_CLASS(TResourceRoot, TComponent)
  QK_PUBLISHED
public:
  using TComponent::TComponent;
  const std::string& Caption() const { return FCaption; }
  // Reading a Caption from a form comes through here, so each form that sets one adds an entry,
  // even if the text is the same as before.
  void SetCaption(const std::string& value) {
    FCaption = value;
    Captions.push_back(value);  // which resources were read, in order
  }
  // The handlers do nothing because the tests never fire the events; they only compare which
  // method and which object an event was bound to.
  void RootChanged(TObject*) {}
  void ChildPing(TObject*) {}

  std::vector<std::string> Captions;
  std::int32_t FCount = 0;
  TNotifyEvent FOnChange;
  // No code here assigns this: reading a form sets it through the published field "Child". It is
  // null until then, and the child belongs to the form that was read, so it is not freed here.
  TResourceChild* FChild = nullptr;
  int LoadedCount = 0;

protected:
  ~TResourceRoot() override = default;
  // Counts completed loads, so a test can tell a form that was finished once from one finished
  // twice or not at all.
  void Loaded() override {
    inherited::Loaded();
    ++LoadedCount;
  }

private:
  std::string FCaption;
};

// Caption is published with a getter and setter so that reading it runs SetCaption and is
// recorded; Count and OnChange are bound straight to their fields.
const TPublished& TResourceRoot::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TResourceRoot::Caption, &TResourceRoot::SetCaption>("Caption"),
      Prop<&TResourceRoot::FCount>("Count"),
      Prop<&TResourceRoot::FOnChange>("OnChange"),
  };
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&TResourceRoot::RootChanged>("RootChanged"),
      PublishedMethod<&TResourceRoot::ChildPing>("ChildPing"),
  };
  static constexpr TFieldInfo fields[] = {PublishedField<&TResourceRoot::FChild>("Child")};
  // The order is properties, methods, fields; a class with only properties, like TResourceChild,
  // gives the first alone.
  static constexpr TPublished published{properties, methods, fields};
  return published;
}

// A form class derived from another, with a form file of its own.
class TResourceDerived : public TResourceRoot {
  QK_CLASS(TResourceDerived, TResourceRoot)
  QK_PUBLISHED
public:
  using TResourceRoot::TResourceRoot;
  void ExtraPing(TObject*) {}

  std::int32_t FLevel = 0;
  TResourceChild* FExtra = nullptr;

protected:
  ~TResourceDerived() override = default;
};

// Lists only what this class adds. Count and Child in an ancestor's form must still be found on a
// derived instance, through the tables of TResourceRoot.
const TPublished& TResourceDerived::Published() noexcept {
  static constexpr TPropInfo properties[] = {Prop<&TResourceDerived::FLevel>("Level")};
  static constexpr TMethodInfo methods[] = {PublishedMethod<&TResourceDerived::ExtraPing>("ExtraPing")};
  static constexpr TFieldInfo fields[] = {PublishedField<&TResourceDerived::FExtra>("Extra")};
  static constexpr TPublished published{properties, methods, fields};
  return published;
}

// A class whose form file a library holds (tests/forms/LibraryForm.txt).
class TLibraryForm : public TResourceRoot {
  // With no published tables of its own, the class relies on TResourceRoot's for the Caption in
  // its form.
  QK_CLASS(TLibraryForm, TResourceRoot)
public:
  using TResourceRoot::TResourceRoot;

protected:
  ~TLibraryForm() override = default;
};

// Classes without a form file of their own.
class TResourcePlain : public TResourceRoot {
  QK_CLASS(TResourcePlain, TResourceRoot)
public:
  using TResourceRoot::TResourceRoot;

protected:
  ~TResourcePlain() override = default;
};

// Derives straight from TComponent, so no class between the two can supply a form either.
class TResourceBare : public TComponent {
  QK_CLASS(TResourceBare, TComponent)
public:
  using TComponent::TComponent;

protected:
  ~TResourceBare() override = default;
};

// A count of 0 makes CopyFrom take the whole source from its start, whatever its length.
std::string ReadFile(const std::string& fileName) {
  TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  TOwned<TStringStream> text = NewOwned<TStringStream>();
  text->CopyFrom(file.get(), 0);
  return text->DataString();
}

// Takes the bytes by pointer and size, so zero bytes inside a binary stream are kept, and the
// stream's position does not move.
std::string Contents(TCustomMemoryStream* stream) {
  return std::string(static_cast<const char*>(stream->Memory()), std::size_t(stream->Size()));
}

class ResourcesTest : public ::testing::Test {
protected:
  // The reader creates a child from the class name in the form, which works only for registered
  // classes. The roots need no registration, as the tests create them.
  void SetUp() override { RegisterClass(TResourceChild::StaticClass()); }
};

TEST_F(ResourcesTest, AFormIsStoredAsItsComponentStream) {
  for (const char* form : {"ResourceRoot", "ResourceDerived"}) {
    TOwned<TStringStream> text = NewOwned<TStringStream>(ReadFile(std::string(QK_TEST_FORMS_DIR "/") + form + ".txt"));
    TOwned<TStringStream> binary = NewOwned<TStringStream>();
    // Converting the text file at run time gives the expected bytes, so the stored resource is
    // checked against its source and not against a fixed copy.
    ObjectTextToBinary(text.get(), binary.get());

    TOwned<TResourceStream> stream = NewOwned<TResourceStream>(HInstance(), std::string("T") + form, RT_RCDATA);
    EXPECT_EQ(Contents(stream.get()), binary->DataString()) << form;
    // The same resource is looked up through the Win32 calls, with the name in upper case:
    // "TResourceRoot" becomes "TRESOURCEROOT".
    HRSRC resource = FindResourceA(nullptr, UpperCase(std::string("T") + form).c_str(), RT_RCDATA);
    ASSERT_NE(resource, nullptr);
    // Equal addresses, not just equal bytes: the stream reads the resource where it lies in the
    // module and holds no copy.
    EXPECT_EQ(stream->Memory(), LockResource(LoadResource(nullptr, resource)));
    EXPECT_EQ(stream->Size(), SizeofResource(nullptr, resource));
  }
}

TEST_F(ResourcesTest, AResourceStreamReadsButNeverWrites) {
  // The name is in lower case on purpose, to show that the stream finds a resource whatever the
  // case of its name.
  TOwned<TResourceStream> stream = NewOwned<TResourceStream>(HInstance(), "tresourceroot", RT_RCDATA);
  char signature[4];
  stream->ReadBuffer(signature, 4);
  EXPECT_EQ(std::string(signature, 4), "TPF0");
  EXPECT_EQ(stream->Position(), 4);
  // Taken after four bytes were read; Contents leaves the position at 4, so the last check shows
  // that the refused write did not move it.
  const std::string before = Contents(stream.get());
  try {
    stream->WriteBuffer("XXXX", 4);
    FAIL() << "a resource stream was written";
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message, RTLConsts::SCantWriteResourceStreamError);
  }
  EXPECT_EQ(Contents(stream.get()), before);
  EXPECT_EQ(stream->Position(), 4);
}

TEST_F(ResourcesTest, AMissingResourceIsNamedInTheErrorWithWhy) {
  // The two cases fail for different reasons: the first type exists but not the name, while the
  // second name exists under RT_RCDATA but not under "BITMAP". The message must tell them apart.
  struct TCase {
    const char* Name;
    LPCSTR Type;
    const char* Why;
  } cases[] = {{"TNoSuchForm", RT_RCDATA, "No form file of that class is stored in the program"},
               {"TResourceRoot", "BITMAP", "The program holds no resources of that type"}};
  for (const TCase& c : cases) {
    try {
      // Should the constructor succeed by mistake, the object is freed before the test fails.
      Free(New<TResourceStream>(HInstance(), c.Name, c.Type));
      FAIL() << c.Name;
    } catch (const EResNotFound& e) {
      EXPECT_EQ(e.Message, Format(RTLConsts::SResNotFound, {c.Name}) + ". " + c.Why);
    }
  }
}

TEST_F(ResourcesTest, AFormMadeByCodeIsFilledInPlace) {
  TOwned<TResourceRoot> root = NewOwned<TResourceRoot>(nullptr);
  // With TComponent as the root ancestor, TResourceRoot is the one class whose form is looked for.
  ASSERT_TRUE(InitInheritedComponent(root.get(), TComponent::StaticClass()));

  EXPECT_EQ(root->Name(), "ResourceRoot");
  EXPECT_EQ(root->Captions, std::vector<std::string>{"root"});
  EXPECT_EQ(root->FCount, 2);
  EXPECT_EQ(root->FOnChange, Method<&TResourceRoot::RootChanged>(root.get()));
  EXPECT_EQ(root->LoadedCount, 1);
  EXPECT_FALSE(root->ComponentState().Contains(csLoading));
  EXPECT_FALSE(root->ComponentState().Contains(csReading));

  ASSERT_EQ(root->ComponentCount(), 1);
  auto* child = As<TResourceChild>(root->Components(0));
  EXPECT_EQ(root->FChild, child);
  EXPECT_EQ(child->Name(), "Child");
  EXPECT_EQ(child->FValue, 1);
  // The handler named in the child's part of the form is looked up on the root, so the event holds
  // the root's method and the root as its object.
  EXPECT_EQ(child->FOnPing, Method<&TResourceRoot::ChildPing>(root.get()));
  EXPECT_FALSE(child->ComponentState().Contains(csLoading));
}

TEST_F(ResourcesTest, ADerivedFormReadsItsAncestorsFormFirst) {
  TOwned<TResourceDerived> form = NewOwned<TResourceDerived>(nullptr);
  ASSERT_TRUE(InitInheritedComponent(form.get(), TComponent::StaticClass()));

  EXPECT_EQ(form->Captions, (std::vector<std::string>{"root", "derived"}));
  EXPECT_EQ(form->Name(), "ResourceDerived");
  EXPECT_EQ(form->FCount, 2);  // from the ancestor's form only
  EXPECT_EQ(form->FLevel, 3);
  EXPECT_EQ(form->FOnChange, Method<&TResourceRoot::RootChanged>(form.get()));

  // The ancestor's child is changed, not made twice; the form's own is added.
  ASSERT_EQ(form->ComponentCount(), 2);
  ASSERT_NE(form->FChild, nullptr);
  EXPECT_EQ(form->FChild, form->FindComponent("Child"));
  // The ancestor's form sets 1, as the test above shows; the derived form, read second, changes
  // the same child to 42.
  EXPECT_EQ(form->FChild->FValue, 42);
  EXPECT_EQ(form->FChild->FOnPing, Method<&TResourceRoot::ChildPing>(form.get()));
  ASSERT_NE(form->FExtra, nullptr);
  EXPECT_EQ(form->FExtra, form->FindComponent("Extra"));
  EXPECT_EQ(form->FExtra->FValue, 5);
  EXPECT_EQ(form->FExtra->FOnPing, Method<&TResourceDerived::ExtraPing>(form.get()));
}

TEST_F(ResourcesTest, OnlyTheClassesBelowTheRootAncestorAreRead) {
  struct TCase {
    const char* What;
    TClassOf<TResourceRoot> Class;
    // The search stops before this class, so its own form is never read.
    TClass RootAncestor;
    bool Read;
    std::vector<std::string> Captions;
  } cases[] = {
      {"a class without a form of its own", ClassOf<TResourcePlain>(), TComponent::StaticClass(), true, {"root"}},
      {"its ancestor's form left out", ClassOf<TResourcePlain>(), TResourceRoot::StaticClass(), false, {}},
      {"the root ancestor itself", ClassOf<TResourceRoot>(), TResourceRoot::StaticClass(), false, {}},
  };
  for (const TCase& c : cases) {
    // Creating through the class reference gives the real class, from which the search starts.
    // TResourcePlain up to TComponent finds nothing of its own, then reads TResourceRoot's form:
    // true and {"root"}. With TResourceRoot as the limit only TResourcePlain is tried: false and
    // no captions.
    TOwned<TResourceRoot> form(c.Class.Create(nullptr));
    EXPECT_EQ(InitInheritedComponent(form.get(), c.RootAncestor), c.Read) << c.What;
    EXPECT_EQ(form->Captions, c.Captions) << c.What;
  }
  TOwned<TResourceBare> bare = NewOwned<TResourceBare>(nullptr);
  EXPECT_FALSE(InitInheritedComponent(bare.get(), TComponent::StaticClass()));
  EXPECT_EQ(bare->ComponentCount(), 0);
}

TEST_F(ResourcesTest, ANamedResourceIsReadIntoAnyInstance) {
  TOwned<TResourceRoot> root = NewOwned<TResourceRoot>(nullptr);
  // A missing name gives false and leaves the instance untouched, where TResourceStream throws
  // EResNotFound.
  EXPECT_FALSE(InitComponentRes("TNoSuchForm", root.get()));
  EXPECT_TRUE(root->Captions.empty());
  EXPECT_TRUE(InitComponentRes("TResourceRoot", root.get()));
  EXPECT_EQ(root->Captions, std::vector<std::string>{"root"});
  EXPECT_NE(root->FChild, nullptr);
}

TEST_F(ResourcesTest, ALibraryKeepsItsFormsToItself) {
  HMODULE library = LoadLibraryA("FormResourceTest.dll");
  ASSERT_NE(library, nullptr);
  {
    // The inner block ends the stream before FreeLibrary, since its memory is the library's own.
    TOwned<TResourceStream> stream = NewOwned<TResourceStream>(library, "TLibraryForm", RT_RCDATA);
    TOwned<TStringStream> text = NewOwned<TStringStream>();
    ObjectBinaryToText(stream.get(), text.get());
    EXPECT_NE(text->DataString().find("Caption = 'from the library'"), std::string::npos) << text->DataString();
  }
  // Clears the error first, so the code checked below must come from the failed search.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(FindResourceA(nullptr, "TLIBRARYFORM", RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceA(library, "TRESOURCEROOT", RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(library));
}

TEST_F(ResourcesTest, AClassReadsTheFormThatALibraryHoldsWhileTheProgramHasNone) {
  TOwned<TLibraryForm> form = NewOwned<TLibraryForm>(nullptr);
  EXPECT_EQ(FindResourceModule("TLibraryForm", RT_RCDATA), nullptr);
  // TResourceRoot is the limit here, so the program's form for that class cannot stand in and hide
  // that TLibraryForm has none yet.
  EXPECT_FALSE(InitInheritedComponent(form.get(), TResourceRoot::StaticClass()));

  HMODULE library = LoadLibraryA("FormResourceTest.dll");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(FindResourceModule("TLibraryForm", RT_RCDATA), library);
  // The same instance that found nothing before is filled now; loading the library is all that
  // changed.
  EXPECT_TRUE(InitInheritedComponent(form.get(), TResourceRoot::StaticClass()));
  EXPECT_EQ(form->Caption(), "from the library");
  // The program's own form comes first wherever else one is held.
  EXPECT_EQ(FindResourceModule("TResourceRoot", RT_RCDATA), HInstance());
  // The form outlives the library: its caption is a std::string of its own, not a pointer into the
  // resource.
  EXPECT_TRUE(FreeLibrary(library));

  SetLastError(ERROR_SUCCESS);
  // Once the library is unloaded its resources drop out of the search, so a module found earlier
  // must not be kept for later use.
  EXPECT_EQ(FindResourceModule("TLibraryForm", RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

}  // namespace
