/*
 * Checks the property editors, component editors and palette of DesignIntf against a small family
 * of components declared here. The fixture registers its marker editors once per process, then
 * gives a test a fresh form, designer and widget. Tests reach a property by name through
 * GetPropertyEditor, write text through the editor, and compare both the widget's field and the
 * designer's ModifiedCount, so a refused value must leave both as they were. Registrations and
 * palette pages outlive a test, so a new registration for these classes can change what other
 * tests find.
 */
#include "platform/vcl/DesignIntf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/Components.h"

namespace {

// The order of the names matters: the value list, the stepping done by Edit and the text of a set
// all follow it, whatever order the input had.
QK_ENUM(TDesignShade, dsLight, dsDark, dsDeep);
using TDesignShades = TSet<TDesignShade>;

// Object types of properties: a font, a font that descends from it, and an
// unrelated class.
class TDesignFont : public TPersistent {
  QK_CLASS(TDesignFont, TPersistent)
  QK_PUBLISHED
public:
  TDesignFont() = default;
  std::int32_t FSize = 8;

protected:
  // With a protected destructor the class can't be a local variable or be deleted by outside code,
  // so the tests make objects through New and NewOwned.
  ~TDesignFont() override = default;
};

const TPublished& TDesignFont::Published() noexcept {
  // Size is published here only. TDesignBigFont has no table of its own, and the lookup test still
  // finds Size on it through its parent.
  static constexpr TPropInfo properties[] = {Prop<&TDesignFont::FSize>("Size")};
  static constexpr TPublished published{properties};
  return published;
}

// Gives the lookup two object types of different depth: a property of this type also matches a
// registration made for TDesignFont*.
class TDesignBigFont : public TDesignFont {
  QK_CLASS(TDesignBigFont, TDesignFont)
public:
  TDesignBigFont() = default;

protected:
  ~TDesignBigFont() override = default;
};

// Shares only TPersistent with the fonts, so no font registration may match it and storing one in
// LinkedFont must raise EInvalidCast.
class TDesignOther : public TPersistent {
  QK_CLASS(TDesignOther, TPersistent)
public:
  TDesignOther() = default;

protected:
  ~TDesignOther() override = default;
};

// A component with a published property of every kind.
class TDesignWidget : public TComponent {
  QK_CLASS(TDesignWidget, TComponent)
  QK_PUBLISHED
public:
  using TComponent::TComponent;

  // A getter with no setter beside it, which makes Title a property that can be read but refuses
  // SetValue.
  std::string Title() const { return "fixed"; }
  TDesignFont* Font() const { return FFont.get(); }
  TDesignBigFont* BigFont() const { return FBigFont.get(); }

  std::int32_t FCount = 0;
  std::uint8_t FSmall = 0;
  std::int64_t FHuge = 0;
  char FLetter = 'a';
  TDesignShade FShade = dsLight;
  bool FFlag = false;
  TDesignShades FShades;
  double FRatio = 0.1;
  // The same literal at a narrower width. Widened to double, 0.1f is about 0.100000001490116, so
  // reading "0.1" back from Single shows that the text is made at float width.
  float FSingle = 0.1f;
  std::string FCaption;
  std::string FHint;
  TColor FColor = clBlack;
  // The widget owns these two fonts and publishes them through getters, while FOther and
  // FLinkedFont below are plain references that start as null and own nothing.
  TOwned<TDesignFont> FFont = NewOwned<TDesignFont>();
  TOwned<TDesignBigFont> FBigFont = NewOwned<TDesignBigFont>();
  TDesignOther* FOther = nullptr;
  TDesignFont* FLinkedFont = nullptr;
  TNotifyEvent FOnClick;

protected:
  ~TDesignWidget() override = default;
};

const TPublished& TDesignWidget::Published() noexcept {
  // An entry naming a field can be read and written; Title, Font and BigFont name getters and so
  // have no writer. The strings are the names the tests look up, and error messages quote them.
  static constexpr TPropInfo properties[] = {
      Prop<&TDesignWidget::FCount>("Count"),     Prop<&TDesignWidget::FSmall>("Small"),
      Prop<&TDesignWidget::FHuge>("Huge"),       Prop<&TDesignWidget::FLetter>("Letter"),
      Prop<&TDesignWidget::FShade>("Shade"),     Prop<&TDesignWidget::FFlag>("Flag"),
      Prop<&TDesignWidget::FShades>("Shades"),   Prop<&TDesignWidget::FRatio>("Ratio"),
      Prop<&TDesignWidget::FSingle>("Single"),   Prop<&TDesignWidget::FCaption>("Caption"),
      Prop<&TDesignWidget::FHint>("Hint"),       Prop<&TDesignWidget::FColor>("Color"),
      Prop<&TDesignWidget::Title>("Title"),      Prop<&TDesignWidget::Font>("Font"),
      Prop<&TDesignWidget::BigFont>("BigFont"),  Prop<&TDesignWidget::FOther>("Other"),
      Prop<&TDesignWidget::FLinkedFont>("LinkedFont"), Prop<&TDesignWidget::FOnClick>("OnClick"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// Adds no properties. It is the middle step from TDesignWidget to TDesignFancyButton, so that
// registrations can compete by how derived their class is.
class TDesignButton : public TDesignWidget {
  QK_CLASS(TDesignButton, TDesignWidget)
public:
  using TDesignWidget::TDesignWidget;

protected:
  ~TDesignButton() override = default;
};

class TDesignFancyButton : public TDesignButton {
  QK_CLASS(TDesignFancyButton, TDesignButton)
public:
  using TDesignButton::TDesignButton;

protected:
  ~TDesignFancyButton() override = default;
};

// The form being designed: its published methods are the event handlers.
class TDesignForm : public TComponent {
  QK_CLASS(TDesignForm, TComponent)
  QK_PUBLISHED
public:
  using TComponent::TComponent;
  void Clicked(TObject*) {}
  void Other(TObject*) {}
  // Takes an integer where TNotifyEvent passes an object, so it is published but must be neither
  // listed nor accepted for OnClick.
  void Wrong(std::int32_t) {}

protected:
  ~TDesignForm() override = default;
};

const TPublished& TDesignForm::Published() noexcept {
  // Wrong stands between the two handlers that fit, so a value list that stopped at the first
  // mismatch would lose Other.
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&TDesignForm::Clicked>("Clicked"),
      PublishedMethod<&TDesignForm::Wrong>("Wrong"),
      PublishedMethod<&TDesignForm::Other>("Other"),
  };
  // The empty first list is the properties: the form publishes methods only.
  static constexpr TPublished published{{}, methods};
  return published;
}

// A descendant form that publishes one of its parent's handlers again.
class TDesignSubForm : public TDesignForm {
  QK_CLASS(TDesignSubForm, TDesignForm)
  QK_PUBLISHED
public:
  using TDesignForm::TDesignForm;

protected:
  ~TDesignSubForm() override = default;
};

const TPublished& TDesignSubForm::Published() noexcept {
  // Repeats a name the parent's table already holds. Walking both tables meets Clicked twice, and
  // the value list must still show it once.
  static constexpr TMethodInfo methods[] = {PublishedMethod<&TDesignForm::Clicked>("Clicked")};
  static constexpr TPublished published{{}, methods};
  return published;
}

// Editor classes that only mark which registration was chosen.
#define DESIGN_EDITOR(Name, Base)              \
  class Name : public Base {                   \
    QK_CLASS(Name, Base)                       \
  public:                                      \
    using Base::Base;                          \
                                               \
  protected:                                   \
    ~Name() override = default;                \
  }

DESIGN_EDITOR(TShadeEditor, TEnumProperty);
DESIGN_EDITOR(TButtonStringEditor, TStringProperty);
DESIGN_EDITOR(TFancyStringEditor, TStringProperty);
DESIGN_EDITOR(THintEditor, TStringProperty);
DESIGN_EDITOR(TFontEditor, TClassProperty);
DESIGN_EDITOR(TBigFontEditor, TClassProperty);
DESIGN_EDITOR(TButtonFontEditor, TClassProperty);
// This editor and the next are registered for the same property under names that differ only in
// case, so the class found tells which registration won.
DESIGN_EDITOR(TFirstCountEditor, TIntegerProperty);
DESIGN_EDITOR(TSecondCountEditor, TIntegerProperty);
DESIGN_EDITOR(TFontSizeEditor, TIntegerProperty);
DESIGN_EDITOR(TWidgetEditor, TComponentEditor);
DESIGN_EDITOR(TFancyEditor, TComponentEditor);
DESIGN_EDITOR(TButtonEditor, TComponentEditor);

// Two verbs, each of which leaves its number in the component's Tag.
class TVerbEditor : public TComponentEditor {
  QK_CLASS(TVerbEditor, TComponentEditor)
public:
  using TComponentEditor::TComponentEditor;
  void ExecuteVerb(int index) override {
    // Verb 0 leaves 100 and verb 1 leaves 101, so a run of verb 0 can be told from a Tag that is
    // still zero.
    Component()->SetTag(100 + index);
    // The verb itself reports the change; this call is what the ModifiedCount checks in the verb
    // test count.
    Designer()->Modified();
  }
  // Index 0 gives the first caption and any other index the second; GetVerbCount limits the valid
  // ones to 0 and 1. The ampersand is part of the returned text.
  std::string GetVerb(int index) override { return index == 0 ? "&First" : "&Second"; }
  int GetVerbCount() override { return 2; }

protected:
  ~TVerbEditor() override = default;
};

// The registrations every test of this file sees; made once, as a package's
// Register would.
void RegisterTestEditors() {
  // SetUp runs before each test of the fixture, but the registrations persist for the whole
  // process. Without this flag every further test would register the full set again.
  static bool done = false;
  if (done) return;
  done = true;
  const TTypeInfo* text = TypeInfo<std::string>();
  // A null class and an empty name set no limit, so this entry matches the type in whatever object
  // publishes it.
  RegisterPropertyEditor(TypeInfo<TDesignShade>(), nullptr, "", ClassOf<TShadeEditor>());
  RegisterPropertyEditor(text, TDesignButton::StaticClass(), "", ClassOf<TButtonStringEditor>());
  RegisterPropertyEditor(text, TDesignWidget::StaticClass(), "Hint", ClassOf<THintEditor>());
  // Made after the Hint entry and for a more derived class, yet Hint of a fancy button must still
  // get THintEditor: a matching name outranks both.
  RegisterPropertyEditor(text, TDesignFancyButton::StaticClass(), "", ClassOf<TFancyStringEditor>());
  // The more derived font type goes first and its ancestor second, so finding TBigFontEditor for
  // BigFont can't come from simply taking the latest match.
  RegisterPropertyEditor(TypeInfo<TDesignBigFont*>(), nullptr, "", ClassOf<TBigFontEditor>());
  RegisterPropertyEditor(TypeInfo<TDesignFont*>(), nullptr, "", ClassOf<TFontEditor>());
  // For BigFont of a button three entries match: TBigFontEditor by exact type, TFontEditor by
  // ancestor type, and this one by ancestor type within a component class. The class outweighs the
  // closer type, so this one wins.
  RegisterPropertyEditor(TypeInfo<TDesignFont*>(), TDesignButton::StaticClass(), "", ClassOf<TButtonFontEditor>());
  RegisterPropertyEditor(TypeInfo<std::int32_t>(), TDesignWidget::StaticClass(), "Count", ClassOf<TFirstCountEditor>());
  // Equal to the entry above once case is ignored, and later, so it replaces it in the lookup.
  RegisterPropertyEditor(TypeInfo<std::int32_t>(), TDesignWidget::StaticClass(), "count",
                         ClassOf<TSecondCountEditor>());
  // The class limit is not confined to components: TDesignFont is a TPersistent, and the entry
  // serves its descendants too.
  RegisterPropertyEditor(TypeInfo<std::int32_t>(), TDesignFont::StaticClass(), "Size", ClassOf<TFontSizeEditor>());

  RegisterComponentEditor(ClassOf<TDesignWidget>(), ClassOf<TWidgetEditor>());
  // Registered before the TDesignButton entry on purpose. A lookup that took the last match would
  // give a fancy button TButtonEditor instead of this one.
  RegisterComponentEditor(ClassOf<TDesignFancyButton>(), ClassOf<TFancyEditor>());
  RegisterComponentEditor(ClassOf<TDesignButton>(), ClassOf<TButtonEditor>());
  // Second entry for the same class; the later one wins, so TWidgetEditor is never expected by a
  // test.
  RegisterComponentEditor(ClassOf<TDesignWidget>(), ClassOf<TVerbEditor>());
}

class DesignIntf : public testing::Test {
protected:
  void SetUp() override {
    // Has to come before the first lookup, since the tests expect the marker editors to be found.
    RegisterTestEditors();
    Widget = New<TDesignWidget>(Form.get());
  }

  // Value, Set and Values each fetch a new editor for a single call. A value read back after Set
  // therefore comes from the property, not from something the editor remembered.
  std::string Value(std::string_view name) { return Editor(name)->GetValue(); }
  void Set(std::string_view name, const std::string& text) { Editor(name)->SetValue(text); }
  TOwned<TPropertyEditor> Editor(std::string_view name) { return GetPropertyEditor(Widget, name, Designer.get()); }
  // GetValues hands over its strings one at a time through a callback; they are gathered in that
  // order, so the tests check the order as well.
  std::vector<std::string> Values(std::string_view name) {
    std::vector<std::string> values;
    Editor(name)->GetValues([&](const std::string& value) { values.push_back(value); });
    return values;
  }

  // Form must stay declared before Designer. Members are initialized in this order, and Designer's
  // initializer takes Form's pointer; they are destroyed in reverse, so the designer goes while
  // its form still exists.
  TOwned<TDesignForm> Form = NewOwned<TDesignForm>(nullptr);
  TOwned<TFormDesigner> Designer = NewOwned<TFormDesigner>(Form.get());
  // A plain pointer, because SetUp creates the widget with Form as its owner.
  TDesignWidget* Widget = nullptr;
};

TEST_F(DesignIntf, PropertyEditorLookup) {
  TDesignButton* button = New<TDesignButton>(Form.get());
  TDesignFancyButton* fancy = New<TDesignFancyButton>(Form.get());
  struct TCase {
    TPersistent* Object;
    std::string_view Property;
    TClass Expected;
    const char* Why;
  };
  // Rows marked as default match no registration and fall back to the built-in editor for the kind
  // of type. Small does so as well: it is a std::uint8_t, and the integer entries are for
  // std::int32_t.
  const TCase cases[] = {
      {Widget, "Shade", TShadeEditor::StaticClass(), "type only"},
      {Widget, "Caption", TStringProperty::StaticClass(), "registrations for descendants do not reach the parent"},
      {button, "Caption", TButtonStringEditor::StaticClass(), "type and class"},
      {fancy, "Caption", TFancyStringEditor::StaticClass(), "the more derived component class"},
      {fancy, "Hint", THintEditor::StaticClass(), "a named property beats a more derived class"},
      {Widget, "Hint", THintEditor::StaticClass(), "type, class and name"},
      {Widget, "Font", TFontEditor::StaticClass(), "object type"},
      {Widget, "LinkedFont", TFontEditor::StaticClass(), "a reference of the same type"},
      {Widget, "BigFont", TBigFontEditor::StaticClass(), "the more derived object type"},
      {button, "BigFont", TButtonFontEditor::StaticClass(), "an ancestor type in a component class"},
      {Widget, "Other", TClassProperty::StaticClass(), "an unrelated object type"},
      {Widget, "Count", TSecondCountEditor::StaticClass(), "the later equal registration, name without case"},
      {Widget, "Small", TIntegerProperty::StaticClass(), "another integer type"},
      {Widget->Font(), "Size", TFontSizeEditor::StaticClass(), "a persistent object of the class"},
      {Widget->BigFont(), "Size", TFontSizeEditor::StaticClass(), "a descendant of the class"},
      {Widget, "Huge", TIntegerProperty::StaticClass(), "default: Int64"},
      {Widget, "Color", TIntegerProperty::StaticClass(), "default: named integer"},
      {Widget, "Letter", TCharProperty::StaticClass(), "default: char"},
      {Widget, "Flag", TEnumProperty::StaticClass(), "default: Boolean"},
      {Widget, "Shades", TSetProperty::StaticClass(), "default: set"},
      {Widget, "Ratio", TFloatProperty::StaticClass(), "default: float"},
      {Widget, "Title", TStringProperty::StaticClass(), "default: string"},
      {Widget, "OnClick", TMethodProperty::StaticClass(), "default: event"},
  };
  for (const TCase& c : cases) {
    TOwned<TPropertyEditor> editor = GetPropertyEditor(c.Object, c.Property, Designer.get());
    EXPECT_EQ(editor->ClassName(), c.Expected->ClassName()) << c.Property << ": " << c.Why;
    // The editor must also hold the object it was asked for, which for the two Size rows is the
    // font and not the widget that owns it.
    EXPECT_EQ(editor->GetComponent(0), c.Object);
    EXPECT_EQ(editor->GetName(), c.Property);
    EXPECT_EQ(editor->Designer(), Designer.get());
  }
  // An unknown name raises an exception instead of giving back an empty editor, so the helpers of
  // the fixture can dereference the result directly.
  EXPECT_THROW(GetPropertyEditor(Widget, "Missing", Designer.get()), EPropertyError);
}

TEST_F(DesignIntf, ComponentEditorLookup) {
  struct TCase {
    TComponent* Component;
    TClass Expected;
  };
  TDesignButton* button = New<TDesignButton>(Form.get());
  TDesignFancyButton* fancy = New<TDesignFancyButton>(Form.get());
  // The form has no registration of its own or through an ancestor, which is why it gets the plain
  // TComponentEditor.
  const TCase cases[] = {
      {Widget, TVerbEditor::StaticClass()},       // the later of two for the same class
      {button, TButtonEditor::StaticClass()},
      {fancy, TFancyEditor::StaticClass()},       // most derived, though registered before TButtonEditor
      {Form.get(), TComponentEditor::StaticClass()},
  };
  for (const TCase& c : cases) {
    TOwned<TComponentEditor> editor = GetComponentEditor(c.Component, Designer.get());
    EXPECT_EQ(editor->ClassName(), c.Expected->ClassName()) << c.Component->ClassName();
    EXPECT_EQ(editor->Component(), c.Component);
    EXPECT_EQ(editor->Designer(), Designer.get());
  }
}

TEST_F(DesignIntf, ComponentEditorEditRunsVerbZero) {
  TOwned<TComponentEditor> editor = GetComponentEditor(Widget, Designer.get());
  ASSERT_EQ(editor->GetVerbCount(), 2);
  EXPECT_EQ(editor->GetVerb(1), "&Second");
  // Edit passes through ExecuteVerb(0), giving Tag 100 and one modification. The direct call for
  // verb 1 below makes it 101 and two.
  editor->Edit();
  EXPECT_EQ(Widget->Tag(), 100);
  EXPECT_EQ(Designer->ModifiedCount(), 1);
  editor->ExecuteVerb(1);
  EXPECT_EQ(Widget->Tag(), 101);

  // The default editor has no verbs, so its Edit does nothing.
  TOwned<TComponentEditor> plain = GetComponentEditor(Form.get(), Designer.get());
  EXPECT_EQ(plain->GetVerbCount(), 0);
  EXPECT_EQ(plain->GetVerb(0), "");
  plain->Edit();
  plain->ExecuteVerb(0);
  // Still the two modifications from the widget's verbs; the calls on the default editor added
  // none.
  EXPECT_EQ(Designer->ModifiedCount(), 2);
}

TEST_F(DesignIntf, OrdinalValues) {
  Set("Count", "-12");
  EXPECT_EQ(Widget->FCount, -12);
  EXPECT_EQ(Value("Count"), "-12");
  // A dollar sign marks hexadecimal, so $10 is 16.
  Set("Small", "$10");
  EXPECT_EQ(Widget->FSmall, 16);
  // Below the 32-bit minimum of -2147483648, so the value survives only if text and property are
  // both handled in 64 bits.
  Set("Huge", "-9000000000");
  EXPECT_EQ(Widget->FHuge, -9000000000);
  EXPECT_EQ(Value("Huge"), "-9000000000");
  EXPECT_EQ(Designer->ModifiedCount(), 3);

  // A value outside the type, or no number, changes nothing.
  try {
    // 256 is a valid number but one past the top of std::uint8_t, and the message quotes the
    // bounds of that type. The failure line is reached only if no exception was raised.
    Set("Small", "256");
    ADD_FAILURE() << "256 was taken";
  } catch (const EPropertyError& e) {
    EXPECT_EQ(e.Message, "Value must be between 0 and 255");
  }
  EXPECT_THROW(Set("Small", "-1"), EPropertyError);
  // One more than the largest std::int32_t. A number out of range raises EPropertyError, while
  // text that is no number, as in the next line, raises EConvertError.
  EXPECT_THROW(Set("Count", "2147483648"), EPropertyError);
  EXPECT_THROW(Set("Count", "twelve"), EConvertError);
  EXPECT_EQ(Widget->FSmall, 16);
  EXPECT_EQ(Widget->FCount, -12);
  EXPECT_EQ(Designer->ModifiedCount(), 3);

  // A named integer type shows and takes its names, and numbers too.
  EXPECT_EQ(Value("Color"), "clBlack");
  Set("Color", "clRed");
  EXPECT_EQ(Widget->FColor, clRed);
  // 0x123456 is 1193046. No color name belongs to it, so it reads back as a number, in decimal
  // although it was entered in hexadecimal.
  Set("Color", "$123456");
  EXPECT_EQ(Value("Color"), "1193046");

  EXPECT_EQ(Value("Letter"), "a");
  Set("Letter", "Z");
  EXPECT_EQ(Widget->FLetter, 'Z');
  // A hash sign and a code stand for one character; code 9 is the tab, which is shown in the same
  // form because it isn't printable. The refusals below cover two characters, a code above 255 and
  // empty text.
  Set("Letter", "#9");
  EXPECT_EQ(Widget->FLetter, '\t');
  EXPECT_EQ(Value("Letter"), "#9");
  EXPECT_THROW(Set("Letter", "ab"), EPropertyError);
  EXPECT_THROW(Set("Letter", "#256"), EPropertyError);
  EXPECT_THROW(Set("Letter", ""), EPropertyError);
}

TEST_F(DesignIntf, EnumerationValues) {
  EXPECT_EQ(Value("Shade"), "dsLight");
  EXPECT_EQ(Values("Shade"), (std::vector<std::string>{"dsLight", "dsDark", "dsDeep"}));
  // Names are matched without regard to case.
  Set("Shade", "DSDEEP");
  EXPECT_EQ(Widget->FShade, dsDeep);
  EXPECT_THROW(Set("Shade", "dsNone"), EPropertyError);
  EXPECT_EQ(Widget->FShade, dsDeep);

  EXPECT_EQ(Value("Flag"), "False");
  EXPECT_EQ(Values("Flag"), (std::vector<std::string>{"False", "True"}));
  Set("Flag", "true");
  EXPECT_TRUE(Widget->FFlag);
  EXPECT_EQ(Designer->ModifiedCount(), 2);

  // Edit steps through the value list and wraps around.
  Editor("Flag")->Edit();
  EXPECT_FALSE(Widget->FFlag);
  Editor("Shade")->Edit();
  EXPECT_EQ(Widget->FShade, dsLight);
  Editor("Shade")->Edit();
  EXPECT_EQ(Widget->FShade, dsDark);
  EXPECT_EQ(Designer->ModifiedCount(), 5);
  // Without a value list Edit does nothing.
  Editor("Caption")->Edit();
  EXPECT_EQ(Designer->ModifiedCount(), 5);
}

TEST_F(DesignIntf, SetValues) {
  EXPECT_EQ(Value("Shades"), "[]");
  // Spaces and case are ignored and the order given is not kept: dsDeep comes first here, but the
  // set reads back as [dsLight,dsDeep].
  Set("Shades", " [ dsDeep , dslight ] ");
  EXPECT_EQ(Widget->FShades, (TDesignShades{dsLight, dsDeep}));
  EXPECT_EQ(Value("Shades"), "[dsLight,dsDeep]");
  Set("Shades", "[]");
  EXPECT_EQ(Widget->FShades, TDesignShades{});
  // Assigned directly, so it isn't counted as a modification. A set with one member makes a
  // partial write visible: had "[dsDark,,dsDeep]" been taken up to its fault, the value would
  // differ or the count would rise.
  Widget->FShades = TDesignShades{dsDark};
  // In turn: no brackets, an unknown name, an empty element and a missing closing bracket.
  for (const char* bad : {"dsDark", "[dsNone]", "[dsDark,,dsDeep]", "[dsDark"}) {
    EXPECT_THROW(Set("Shades", bad), EPropertyError) << bad;
  }
  EXPECT_EQ(Widget->FShades, TDesignShades{dsDark});
  EXPECT_EQ(Designer->ModifiedCount(), 2);
}

// A value an editor refuses is named in its message with the property.
TEST_F(DesignIntf, ARefusedValueIsNamedWithItsProperty) {
  struct TCase {
    const char* Property;
    const char* Value;
  };
  const TCase cases[] = {
      {"Flag", "maybe"}, {"Shade", "dsNone"}, {"Shades", "[dsNone]"}, {"Shades", "dsDark"}, {"Letter", "ab"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Property);
    try {
      Set(c.Property, c.Value);
      ADD_FAILURE() << c.Value << " was taken";
    } catch (const EPropertyError& e) {
      // The message repeats the whole text as entered, not just the part that failed: for Shades
      // it quotes '[dsNone]' with its brackets.
      EXPECT_EQ(e.Message, "Invalid value '" + std::string(c.Value) + "' for the property " + c.Property);
    }
  }
  EXPECT_EQ(Designer->ModifiedCount(), 0);
}

TEST_F(DesignIntf, FloatValues) {
  // The fewest digits that read back the same, at the property's own width.
  EXPECT_EQ(Value("Ratio"), "0.1");
  EXPECT_EQ(Value("Single"), "0.1");
  // Surrounding spaces are dropped and an exponent is accepted; 2.5e3 reads back in plain form as
  // 2500.
  Set("Ratio", " 2.5e3 ");
  EXPECT_EQ(Widget->FRatio, 2500.0);
  EXPECT_EQ(Value("Ratio"), "2500");
  // -0.375 is -3/8, exact in binary, so comparing for equality is sound here.
  Set("Single", "-0.375");
  EXPECT_EQ(Widget->FSingle, -0.375f);
  // The whole text must be a number. A valid beginning such as 1.5 is not enough, and empty text
  // is not taken as zero.
  EXPECT_THROW(Set("Ratio", "1.5x"), EConvertError);
  EXPECT_THROW(Set("Ratio", ""), EConvertError);
  EXPECT_EQ(Widget->FRatio, 2500.0);
  EXPECT_EQ(Designer->ModifiedCount(), 2);
}

TEST_F(DesignIntf, StringValues) {
  Set("Caption", "Hello");
  EXPECT_EQ(Widget->FCaption, "Hello");
  EXPECT_EQ(Value("Caption"), "Hello");
  // For a string, empty text is an ordinary value: it is stored and counts as the second
  // modification.
  Set("Caption", "");
  EXPECT_EQ(Widget->FCaption, "");
  EXPECT_EQ(Designer->ModifiedCount(), 2);
  // A property without a writer refuses, and nothing is marked modified.
  EXPECT_EQ(Value("Title"), "fixed");
  EXPECT_THROW(Set("Title", "other"), EPropertyError);
  EXPECT_EQ(Designer->ModifiedCount(), 2);
}

TEST_F(DesignIntf, ObjectValues) {
  // Shown by the declared class, whatever it holds; never set as text.
  EXPECT_EQ(Value("Font"), "(TDesignFont)");
  EXPECT_EQ(Value("Other"), "(TDesignOther)");
  EXPECT_EQ(Value("LinkedFont"), "(TDesignFont)");
  EXPECT_THROW(Set("LinkedFont", "TDesignFont"), EPropertyError);

  // One editor is kept for several writes here, and GetObjectValue must follow the property as it
  // changes.
  TOwned<TPropertyEditor> linked = Editor("LinkedFont");
  EXPECT_EQ(linked->GetObjectValue(), nullptr);
  // Accepted because TDesignBigFont descends from the declared TDesignFont. This write and the
  // later one of nullptr are the two modifications counted; the refused object adds none.
  linked->SetObjectValue(Widget->BigFont());
  EXPECT_EQ(Widget->FLinkedFont, Widget->BigFont());
  EXPECT_EQ(linked->GetObjectValue(), Widget->BigFont());
  TOwned<TDesignOther> other = NewOwned<TDesignOther>();
  EXPECT_THROW(linked->SetObjectValue(other.get()), EInvalidCast);
  EXPECT_EQ(Widget->FLinkedFont, Widget->BigFont());
  linked->SetObjectValue(nullptr);
  EXPECT_EQ(Widget->FLinkedFont, nullptr);
  EXPECT_EQ(Designer->ModifiedCount(), 2);
}

TEST_F(DesignIntf, MethodValues) {
  // Handlers of the root with the event's signature, each once.
  EXPECT_EQ(Values("OnClick"), (std::vector<std::string>{"Clicked", "Other"}));
  EXPECT_EQ(Value("OnClick"), "");
  Set("OnClick", "clicked");
  // Compares the object as well as the method, so the name must have been bound to the designer's
  // form.
  EXPECT_TRUE(Widget->FOnClick == Method<&TDesignForm::Clicked>(Form.get()));
  EXPECT_EQ(Value("OnClick"), "Clicked");
  EXPECT_THROW(Set("OnClick", "Wrong"), EPropertyError);
  EXPECT_THROW(Set("OnClick", "Missing"), EPropertyError);
  EXPECT_TRUE(Widget->FOnClick == Method<&TDesignForm::Clicked>(Form.get()));
  EXPECT_EQ(Designer->ModifiedCount(), 1);
  // Empty text clears the event, and that counts as a modification.
  Set("OnClick", "");
  EXPECT_FALSE(Widget->FOnClick);
  EXPECT_EQ(Designer->ModifiedCount(), 2);

  // A handler of another object has no name in this form.
  TOwned<TDesignForm> stranger = NewOwned<TDesignForm>(nullptr);
  Widget->FOnClick = Method<&TDesignForm::Other>(stranger.get());
  EXPECT_EQ(Value("OnClick"), "");

  TOwned<TDesignSubForm> sub = NewOwned<TDesignSubForm>(nullptr);
  TOwned<TFormDesigner> subDesigner = NewOwned<TFormDesigner>(sub.get());
  std::vector<std::string> names;
  // The same widget with another designer: the handlers offered come from that designer's root
  // form, not from the form that owns the widget.
  GetPropertyEditor(Widget, "OnClick", subDesigner.get())->GetValues([&](const std::string& n) { names.push_back(n); });
  EXPECT_EQ(names, (std::vector<std::string>{"Clicked", "Other"}));
}

TEST_F(DesignIntf, MultipleSelectionWritesEachAndModifiesOnce) {
  TDesignWidget* second = New<TDesignWidget>(Form.get());
  second->FCaption = "second";
  const TPropInfo* caption = GetPropInfo(TDesignWidget::StaticClass(), "Caption");
  TOwned<TPropertyEditor> editor(
      ClassOf<TStringProperty>().Create(Designer.get(), TDesignerSelections{Widget, second}, caption));
  EXPECT_EQ(editor->PropCount(), 2);
  // The two captions differ at this point, so the empty text shows that the first selection is the
  // one read.
  EXPECT_EQ(editor->GetValue(), "");  // the first one's
  editor->SetValue("both");
  EXPECT_EQ(Widget->FCaption, "both");
  EXPECT_EQ(second->FCaption, "both");
  // Two objects were written, but one SetValue reports one change.
  EXPECT_EQ(Designer->ModifiedCount(), 1);
}

TEST_F(DesignIntf, Attributes) {
  using A = TPropertyAttributes;
  struct TCase {
    std::string_view Property;
    TPropertyAttributes Expected;
  };
  // Flag gets a value list because Boolean is handled as an enumeration. Font is read-only as text
  // but opens into its own properties.
  const TCase cases[] = {
      {"Count", A{paMultiSelect}},
      {"Letter", A{paMultiSelect}},
      {"Shades", A{paMultiSelect}},
      {"Ratio", A{paMultiSelect}},
      {"Caption", A{paMultiSelect}},
      {"Flag", A{paMultiSelect, paValueList}},
      {"OnClick", A{paMultiSelect, paValueList}},
      {"Font", A{paMultiSelect, paSubProperties, paReadOnly}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Editor(c.Property)->GetAttributes(), c.Expected) << c.Property;

  // The base class: no text of its own, and none taken.
  const TPropInfo* count = GetPropInfo(TDesignWidget::StaticClass(), "Count");
  TOwned<TPropertyEditor> base(
      ClassOf<TPropertyEditor>().Create(Designer.get(), TDesignerSelections{Widget}, count));
  EXPECT_EQ(base->GetAttributes(), A{paMultiSelect});
  EXPECT_EQ(base->GetValue(), "(unknown)");
  EXPECT_THROW(base->SetValue("1"), EPropertyError);
  base->Edit();
  EXPECT_EQ(Designer->ModifiedCount(), 0);
}

TEST(DesignPalette, PagesAndClassesReadBackInOrder) {
  // Runs without the fixture and needs no form, as the palette holds classes only. Page A is named
  // again after page B: its new class must join the existing page, at the end, without moving the
  // page.
  RegisterComponents("DesignTest A", {ClassOf<TDesignWidget>(), ClassOf<TDesignButton>()});
  RegisterComponents("DesignTest B", {ClassOf<TDesignForm>()});
  RegisterComponents("DesignTest A", {ClassOf<TDesignFancyButton>()});
  std::vector<TPalettePage> pages;
  for (const TPalettePage& page : GetPalette()) {
    // The palette is shared by the process, so pages registered elsewhere are passed over by name.
    if (page.Name.starts_with("DesignTest")) pages.push_back(page);
  }
  // ASSERT rather than EXPECT: the test has to stop here if a page is lacking, before the vector
  // is indexed.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].Name, "DesignTest A");
  EXPECT_EQ(pages[0].Classes, (std::vector<TComponentClass>{ClassOf<TDesignWidget>(), ClassOf<TDesignButton>(),
                                                            ClassOf<TDesignFancyButton>()}));
  EXPECT_EQ(pages[1].Name, "DesignTest B");
  EXPECT_EQ(pages[1].Classes, (std::vector<TComponentClass>{ClassOf<TDesignForm>()}));
}

}  // namespace
