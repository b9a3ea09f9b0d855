/*
 * Checks the tables of published properties and methods through which objects are read and written
 * by name. TBase and TDerived each supply a table, and TPlain has none and shows what it inherits.
 * Lookups go through the class and its parents and ignore case. The accessors then work on an
 * object through the entry found, and raise EPropertyError when the entry does not suit the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/RTL.h"

QK_ENUM(TShade, shLight, shDark);

namespace {

class TBase : public TObject {
  QK_CLASS(TBase, TObject)
  QK_PUBLISHED
public:
  // Published as "Extent" by TDerived. A getter without a setter is what makes that property
  // read-only.
  std::int32_t Width() const { return FWidth; }
  std::int32_t FWidth = 0;
  std::int32_t FHeight = 0;
  TShade FShade = shLight;
  TNotifyEvent FOnClick;
  void Clicked(TObject*) {}
  void Resized(TObject*) {}

protected:
  ~TBase() override = default;
};

// The arrays and the table are static because the function returns a reference, which must stay
// valid after it returns.
const TPublished& TBase::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TBase::FWidth>("Width"),
      Prop<&TBase::FHeight>("Height"),
      Prop<&TBase::FOnClick>("OnClick"),
  };
  static constexpr TMethodInfo methods[] = {PublishedMethod<&TBase::Clicked>("Clicked")};
  static constexpr TPublished published{properties, methods};
  return published;
}

// Adds a property, redeclares one with a default and publishes a read-only one.
class TDerived : public TBase {
  QK_CLASS(TDerived, TBase)
  QK_PUBLISHED
public:
  // Its parameter differs from that of the TNotifyEvent handlers, so it serves as the method that
  // does not fit OnClick.
  void Other(std::int32_t) {}

protected:
  ~TDerived() override = default;
};

const TPublished& TDerived::Published() noexcept {
  // A table may publish members of a parent: FShade belongs to TBase but becomes a property only
  // from TDerived on. "height" matches the inherited "Height" regardless of case and replaces it,
  // adding a default of 10.
  static constexpr TPropInfo properties[] = {
      Prop<&TBase::FShade>("Shade"),
      Prop<&TBase::FHeight>("height").Default(10),
      Prop<&TBase::Width>("Extent"),
  };
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&TBase::Resized>("Resized"),
      PublishedMethod<&TDerived::Other>("Other"),
  };
  static constexpr TPublished published{properties, methods};
  return published;
}

// A class without a table of its own has its parent's properties.
class TPlain : public TDerived {
  QK_CLASS(TPlain, TDerived)
protected:
  ~TPlain() override = default;
};

// Copies the names in the order GetPropList gives, so the tests can compare order and spelling at
// once.
std::vector<std::string> Names(TClass c) {
  std::vector<std::string> names;
  for (const TPropInfo* p : GetPropList(c)) names.emplace_back(p->Name);
  return names;
}

TEST(TypInfoTest, ParentsComeFirstAndARedeclarationKeepsItsPlace) {
  EXPECT_EQ(Names(TBase::StaticClass()), (std::vector<std::string>{"Width", "Height", "OnClick"}));
  // The redeclared "height" stays second, where TBase put it, but carries the new spelling. New
  // properties follow at the end.
  EXPECT_EQ(Names(TDerived::StaticClass()),
            (std::vector<std::string>{"Width", "height", "OnClick", "Shade", "Extent"}));
  EXPECT_EQ(Names(TPlain::StaticClass()), Names(TDerived::StaticClass()));
  EXPECT_EQ(GetPropInfo(TDerived::StaticClass(), "HEIGHT")->DefaultValue, 10);
  EXPECT_EQ(GetPropInfo(TBase::StaticClass(), "Height")->DefaultValue, kNoDefault);
  EXPECT_EQ(GetPropInfo(TBase::StaticClass(), "Shade"), nullptr);
}

TEST(TypInfoTest, AccessorsFollowTheKindAndRefuseTheWrongOne) {
  TOwned<TDerived> object = NewOwned<TDerived>();
  const TPropInfo* width = GetPropInfo(TDerived::StaticClass(), "Width");
  const TPropInfo* extent = GetPropInfo(TDerived::StaticClass(), "Extent");
  const TPropInfo* shade = GetPropInfo(TDerived::StaticClass(), "Shade");
  SetOrdProp(object.get(), width, 33);
  // Extent and Width read the same field, so the value written through one comes back through the
  // other.
  EXPECT_EQ(GetOrdProp(object.get(), extent), 33);
  EXPECT_FALSE(extent->HasWriter());
  EXPECT_THROW(SetOrdProp(object.get(), extent, 1), EPropertyError);
  // Width is an integer, so the string accessor refuses it.
  EXPECT_THROW(GetStrProp(object.get(), width), EPropertyError);
  // GetOrdProp returns the enumeration as its ordinal, here 0, which the property's type turns
  // back into a name.
  EXPECT_EQ(GetEnumName(shade->PropType, GetOrdProp(object.get(), shade)), "shLight");
  EXPECT_EQ(GetEnumValue(shade->PropType, "SHDARK"), 1);
  EXPECT_EQ(GetEnumValue(shade->PropType, "shGrey"), -1);
}

TEST(TypInfoTest, MethodsAreFoundUpTheClassesAndChecked) {
  TOwned<TDerived> object = NewOwned<TDerived>();
  const TPropInfo* onClick = GetPropInfo(TDerived::StaticClass(), "OnClick");
  const TMethodInfo* clicked = MethodAddress(TDerived::StaticClass(), "clicked");
  // Must stop the test here, since a null method given to SetMethodProp clears the event, as the
  // last lines show.
  ASSERT_NE(clicked, nullptr);
  SetMethodProp(object.get(), onClick, clicked, object.get());
  EXPECT_EQ(object->FOnClick, Method<&TBase::Clicked>(object.get()));
  EXPECT_EQ(MethodName(TDerived::StaticClass(), GetMethodProp(object.get(), onClick).Key()), "Clicked");
  EXPECT_EQ(MethodName(TDerived::StaticClass(), TMemberKey::Of<&TBase::Resized>()), "Resized");
  // Resized is declared in TBase but published by TDerived, so a search starting at TBase does not
  // find it.
  EXPECT_EQ(MethodName(TBase::StaticClass(), TMemberKey::Of<&TBase::Resized>()), "");
  // A handler of another signature does not fit the event.
  EXPECT_THROW(SetMethodProp(object.get(), onClick, MethodAddress(TDerived::StaticClass(), "Other"), object.get()),
               EPropertyError);
  SetMethodProp(object.get(), onClick, nullptr);
  EXPECT_FALSE(object->FOnClick);
}

}  // namespace
