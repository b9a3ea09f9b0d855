/*
 * Exercises object creation, class references, checked casts, freeing and the class registry with
 * small class hierarchies. Constructors, hooks and destructors append to the shared Log, and the
 * tests compare it with the expected order of events. Objects come from New, NewOwned or the
 * Create of a class reference, and go through Free, FreeAndNil or the end of a TOwned. The
 * registry outlives a single test, so tests that register classes take them out again.
 */
#include "platform/rtl/Objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace {

// Shared by the classes below and emptied by the fixture before each test.
std::vector<std::string> Log;

// A small hierarchy that logs what runs and which class each virtual call
// reaches.
class TAnimal : public TObject {
  QK_CLASS(TAnimal, TObject)
public:
  // While this body runs, the object is still a TAnimal to virtual calls, even when a TDog is
  // being made, so Kind() gives "animal".
  TAnimal() { Log.push_back("TAnimal() sees " + std::string(Kind())); }
  virtual std::string_view Kind() const { return "animal"; }
  void AfterConstruction() override { Log.push_back("AfterConstruction sees " + std::string(Kind())); }
  void BeforeDestruction() override { Log.push_back("BeforeDestruction sees " + std::string(Kind())); }

protected:
  // A protected destructor keeps the tests from deleting an object directly, which would bypass
  // Free and its call to BeforeDestruction.
  ~TAnimal() override { Log.push_back("~TAnimal"); }
};

class TDog : public TAnimal {
  QK_CLASS(TDog, TAnimal)
public:
  std::string_view Kind() const override { return "dog"; }

protected:
  ~TDog() override { Log.push_back("~TDog"); }
};

class TPuppy : public TDog {
  QK_CLASS(TPuppy, TDog)
protected:
  ~TPuppy() override = default;
};

class TShape : public TObject {
  QK_CLASS(TShape, TObject)
public:
  // Pure virtual, so TShape itself can never be instantiated, yet a class reference can still hold
  // it.
  virtual int Corners() const = 0;

protected:
  ~TShape() override = default;
};

class TSquare : public TShape {
  QK_CLASS(TSquare, TShape)
public:
  int Corners() const override { return 4; }

protected:
  ~TSquare() override = default;
};

// A family of virtual constructors with a parameter, as components take
// their owner.
class TCounter : public TObject {
  QK_CLASS(TCounter, TObject)
public:
  using TCreateArgs = TConstructorArgs<int>;
  // Takes the single int that TCreateArgs announces. A reference to this family therefore passes
  // an int to Create.
  explicit TCounter(int start) : Value(start) {}
  int Value;

protected:
  ~TCounter() override = default;
};

class TDoubleCounter : public TCounter {
  QK_CLASS(TDoubleCounter, TCounter)
public:
  // Doubling the start value makes it visible which constructor ran: 21 arrives as 42 here and
  // would stay 21 in TCounter.
  explicit TDoubleCounter(int start) : TCounter(start * 2) {}

protected:
  ~TDoubleCounter() override = default;
};

class ObjectsTest : public ::testing::Test {
protected:
  void SetUp() override { Log.clear(); }
};

TEST_F(ObjectsTest, ClassIdentity) {
  TPuppy* puppy = New<TPuppy>();
  EXPECT_EQ(puppy->ClassName(), "TPuppy");
  EXPECT_EQ(puppy->ClassType(), TPuppy::StaticClass());
  EXPECT_EQ(puppy->ClassParent(), TDog::StaticClass());
  // TDog's parent is TAnimal, whose parent is TObject, where the chain ends with a null parent.
  EXPECT_EQ(TDog::StaticClass()->ClassParent()->ClassParent(), TObject::StaticClass());
  EXPECT_EQ(TObject::StaticClass()->ClassParent(), nullptr);
  EXPECT_TRUE(puppy->InheritsFrom(TAnimal::StaticClass()));
  EXPECT_TRUE(puppy->InheritsFrom(TObject::StaticClass()));
  EXPECT_FALSE(puppy->InheritsFrom(TShape::StaticClass()));
  EXPECT_TRUE(puppy->ClassNameIs("tpuppy"));
  Free(puppy);
}

TEST_F(ObjectsTest, VirtualCallsReachTheWholeObjectOnlyAroundConstructionAndDestruction) {
  // The log shows the two hooks sitting outside construction and destruction: both see "dog",
  // because the TDog part exists at those moments.
  Free(New<TDog>());
  std::vector<std::string> expected = {"TAnimal() sees animal", "AfterConstruction sees dog",
                                       "BeforeDestruction sees dog", "~TDog", "~TAnimal"};
  EXPECT_EQ(Log, expected);
}

TEST_F(ObjectsTest, ClassReferencesCreateTheClassTheyHold) {
  // The static type limits what the reference may hold, but Create makes the class actually held,
  // here a TDog returned as a TAnimal.
  TClassOf<TAnimal> animalClass = ClassOf<TDog>();
  TAnimal* animal = animalClass.Create();
  EXPECT_EQ(animal->ClassName(), "TDog");
  EXPECT_EQ(animal->Kind(), "dog");
  Free(animal);

  TClassOf<TShape> shapeClass = ClassOf<TSquare>();
  TShape* shape = shapeClass.Create();
  EXPECT_EQ(shape->Corners(), 4);
  Free(shape);

  TClassOf<TCounter> counterClass = ClassOf<TDoubleCounter>();
  TCounter* counter = counterClass.Create(21);
  EXPECT_EQ(counter->Value, 42);
  Free(counter);
}

TEST_F(ObjectsTest, ClassReferencesRefuseWhatCannotBeMade) {
  EXPECT_THROW(ClassOf<TShape>().Create(), EAbstractError);
  // A class of another constructor family, reached through a wider reference.
  TClassOf<TObject> wide = TClassOf<TObject>::Cast(TCounter::StaticClass());
  // TCounter needs an int, which a TObject reference cannot supply. The cast succeeds, since
  // TCounter is a TObject, and the mismatch shows up at Create.
  EXPECT_THROW(wide.Create(), EAbstractError);
  // A class outside the family is refused by the cast itself, before anything is created.
  EXPECT_THROW(TClassOf<TShape>::Cast(TDog::StaticClass()), EInvalidCast);
  EXPECT_EQ(TClassOf<TAnimal>::Cast(TPuppy::StaticClass()), ClassOf<TPuppy>());
  // Casting a null class gives an empty reference instead of raising. Creating through an empty
  // reference raises EAccessViolation, as the end of this test checks.
  EXPECT_FALSE(TClassOf<TAnimal>::Cast(nullptr));

  TClassOf<TAnimal> none;
  EXPECT_TRUE(none == nullptr);
  EXPECT_FALSE(ClassOf<TDog>() == nullptr);
  EXPECT_TRUE(ClassOf<TDog>() != nullptr);
  EXPECT_THROW(none.Create(), EAccessViolation);
}

// Registers itself in a list while it lives, as a component does with its
// owner.
std::vector<TObject*> Registered;

class TRegistered : public TObject {
  QK_CLASS(TRegistered, TObject)
public:
  // Runs before the body of a derived constructor, so the object is already listed when that body
  // throws.
  TRegistered() { Registered.push_back(this); }

protected:
  ~TRegistered() override { std::erase(Registered, this); }
};

class TFailsInConstructor : public TRegistered {
  QK_CLASS(TFailsInConstructor, TRegistered)
public:
  // C++ then destroys the finished TRegistered base, which removes the entry, but does not run
  // this class's own destructor.
  TFailsInConstructor() { throw EConvertError("no"); }

protected:
  ~TFailsInConstructor() override = default;
};

class TFailsAfterConstruction : public TRegistered {
  QK_CLASS(TFailsAfterConstruction, TRegistered)
public:
  // By now the object is fully constructed, so the language no longer cleans up by itself. New has
  // to destroy the object before the exception leaves it.
  void AfterConstruction() override { throw EConvertError("no"); }
  void BeforeDestruction() override { Log.push_back("BeforeDestruction"); }

protected:
  ~TFailsAfterConstruction() override { Log.push_back("~TFailsAfterConstruction"); }
};

TEST_F(ObjectsTest, AFailedConstructionLeavesNothingRegistered) {
  EXPECT_THROW(New<TFailsInConstructor>(), EConvertError);
  EXPECT_TRUE(Registered.empty());

  EXPECT_THROW(New<TFailsAfterConstruction>(), EConvertError);
  EXPECT_TRUE(Registered.empty());
  // Both entries come from the second New. They show that a failure in AfterConstruction takes the
  // normal way out, with BeforeDestruction ahead of the destructor.
  std::vector<std::string> expected = {"BeforeDestruction", "~TFailsAfterConstruction"};
  EXPECT_EQ(Log, expected);

  EXPECT_THROW(ClassOf<TFailsInConstructor>().Create(), EConvertError);
  EXPECT_TRUE(Registered.empty());
}

TObject* Watched = nullptr;
// Points at the variable handed to FreeAndNil, so that the destructor can look at it while the
// object is going away.
TObject** WatchedReference = nullptr;

class TWatcher : public TObject {
  QK_CLASS(TWatcher, TObject)
protected:
  // Tells whether the caller's variable was set to null before or after the destructor ran.
  ~TWatcher() override { Log.push_back(*WatchedReference == nullptr ? "reference cleared" : "reference live"); }
};

TEST_F(ObjectsTest, FreeAcceptsNilAndFreeAndNilClearsFirst) {
  Free(nullptr);
  TObject* none = nullptr;
  FreeAndNil(none);

  Watched = New<TWatcher>();
  WatchedReference = &Watched;
  FreeAndNil(Watched);
  EXPECT_EQ(Watched, nullptr);
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0], "reference cleared");
}

TEST_F(ObjectsTest, OwnedReferencesFreeTheirObject) {
  {
    TOwned<TDog> dog = NewOwned<TDog>();
    EXPECT_EQ(dog->Kind(), "dog");
  }
  // The base destructor runs last, so its entry at the end proves that leaving the block destroyed
  // the whole object.
  EXPECT_EQ(Log.back(), "~TAnimal");
}

TEST_F(ObjectsTest, IsAndAs) {
  TOwned<TDog> dog = NewOwned<TDog>();
  TObject* object = dog.get();
  EXPECT_TRUE(Is<TAnimal>(object));
  EXPECT_FALSE(Is<TPuppy>(object));
  // Null is an instance of nothing for Is, while As passes it through. As raises only for an
  // object of the wrong class.
  EXPECT_FALSE(Is<TAnimal>(nullptr));
  EXPECT_EQ(As<TAnimal>(object), dog.get());
  EXPECT_EQ(As<TAnimal>(nullptr), nullptr);
  EXPECT_THROW(As<TShape>(object), EInvalidCast);
}

TEST_F(ObjectsTest, ClassRegistry) {
  // Relies on no earlier test leaving TSquare registered.
  EXPECT_EQ(GetClass("TSquare"), nullptr);
  RegisterClasses({TSquare::StaticClass(), TDog::StaticClass()});
  RegisterClass(TSquare::StaticClass());  // again: nothing happens
  EXPECT_EQ(GetClass("tsquare"), TSquare::StaticClass());
  EXPECT_EQ(FindClass("TDOG"), TDog::StaticClass());

  // A streamed object is made from the name it was stored under.
  TShape* shape = TClassOf<TShape>::Cast(FindClass("TSquare")).Create();
  EXPECT_EQ(shape->Corners(), 4);
  Free(shape);

  try {
    FindClass("TUnicorn");
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message, "Class TUnicorn not found");
  }

  UnRegisterClass(TSquare::StaticClass());
  UnRegisterClass(TDog::StaticClass());
  EXPECT_EQ(GetClass("TSquare"), nullptr);
}

namespace other {
// Another class that carries a registered name.
class TDog : public TObject {
  // Shares nothing with the outer TDog but its name, which is what the registry goes by.
  QK_CLASS(TDog, TObject)
protected:
  ~TDog() override = default;
};
}  // namespace other

TEST_F(ObjectsTest, RegisteringAnotherClassUnderATakenNameRaises) {
  RegisterClass(TDog::StaticClass());
  EXPECT_THROW(RegisterClass(other::TDog::StaticClass()), EFilerError);
  // The refused registration leaves the first class in place.
  EXPECT_EQ(GetClass("TDog"), TDog::StaticClass());
  UnRegisterClass(TDog::StaticClass());
}

}  // namespace
