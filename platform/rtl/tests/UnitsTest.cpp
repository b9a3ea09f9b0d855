/*
 * Checks how units start and finish: used units first, reverse order at the end, and orderly
 * cleanup when a step throws. The units are constants whose functions append "+" or "-" and a
 * letter to the shared Log, which the tests compare with the expected sequence. Units are started
 * by InitializeUnits or a TUnitScope and finished by FinalizeUnits or the end of the scope. Which
 * units are started is state shared by the whole program, so the fixture finalises what a test
 * leaves behind.
 */
#include "platform/rtl/Units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Objects.h"

namespace {

std::vector<std::string> Log;

// The letter is a template parameter because a unit takes plain functions without arguments; each
// letter yields a function of its own.
template <char Name>
void Start() {
  Log.push_back(std::string("+") + Name);
}
template <char Name>
void Stop() {
  Log.push_back(std::string("-") + Name);
}
void Fail() { throw EConvertError("cannot start"); }
void Release() { Log.push_back("release"); }
// A unit whose finalisation frees what other units' objects may still use.
void StopAndRelease() {
  Log.push_back("-L");
  AfterLastUnit(Release);
}
void FailToStop() {
  // Logged before the throw, so the log shows that the finalisation was reached.
  Log.push_back("-S");
  throw EConvertError("cannot stop");
}

// Declared ahead because the lists below need the addresses before the units are defined; X and Y
// could not refer to each other otherwise.
extern const TUnit UnitA, UnitB, UnitC, UnitX, UnitY;
constexpr const TUnit* kUsesA[] = {&UnitA};
constexpr const TUnit* kUsesBA[] = {&UnitB, &UnitA};
constexpr const TUnit* kUsesY[] = {&UnitY};
constexpr const TUnit* kUsesX[] = {&UnitX};
constinit const TUnit UnitA{"A", Start<'A'>, Stop<'A'>};
constinit const TUnit UnitB{"B", Start<'B'>, Stop<'B'>, kUsesA};
constinit const TUnit UnitC{"C", Start<'C'>, Stop<'C'>, kUsesBA};
constinit const TUnit UnitX{"X", Start<'X'>, Stop<'X'>, kUsesY};  // X and Y use each other
constinit const TUnit UnitY{"Y", Start<'Y'>, Stop<'Y'>, kUsesX};
constinit const TUnit UnitQuiet{"Quiet"};
// Its Stop would log "-F". No expected log contains that, which shows that a unit whose start
// failed is not finalised.
constinit const TUnit UnitFailing{"Failing", Fail, Stop<'F'>, kUsesA};
constinit const TUnit UnitStubborn{"Stubborn", Start<'S'>, FailToStop, kUsesA};
constinit const TUnit UnitLoader{"Loader", Start<'L'>, StopAndRelease};

// A unit of widgets, which a head unit knows of without using it.
class TWidget : public TObject {
  QK_CLASS(TWidget, TObject)
protected:
  ~TWidget() override = default;
};
// Asks the registry from inside the initialization, which shows that a unit's classes are
// registered before its own code runs.
void StartWidgets() { Log.push_back(GetClass("TWidget") ? "+Widgets, TWidget registered" : "+Widgets"); }
constexpr TClassFn kWidgetClasses[] = {&TWidget::StaticClass};
constinit const TUnit UnitWidgets{.Name = "Widgets", .Initialization = StartWidgets, .Classes = kWidgetClasses};
constexpr const TUnit* kKnowsWidgets[] = {&UnitWidgets};
constinit const TUnit UnitFailingWidgets{.Name = "FailingWidgets", .Initialization = Fail, .Classes = kWidgetClasses};
// Knows only lets the registry name the Widgets unit in its message; it does not start that unit,
// as Uses would.
constinit const TUnit UnitHead{.Name = "Head", .Uses = kUsesA, .Knows = kKnowsWidgets};

// Returns the message of a failed lookup, or "found" when FindClass does not raise.
std::string NotFoundMessage(std::string_view className) {
  try {
    FindClass(className);
  } catch (const EClassNotFound& e) {
    return e.Message;
  }
  return "found";
}

class UnitsTest : public ::testing::Test {
protected:
  void SetUp() override { Log.clear(); }
  // Needed by the tests that call InitializeUnits without a scope, and harmless when nothing is
  // left started.
  void TearDown() override { FinalizeUnits(); }
};

TEST_F(UnitsTest, UsedUnitsStartFirstAndEachStartsOnce) {
  {
    // The order given is C, A, Quiet, B. C needs B and B needs A, so A starts first; the later
    // mentions of A and B add nothing. Quiet has no functions and leaves no trace in the log.
    TUnitScope scope({&UnitC, &UnitA, &UnitQuiet, &UnitB});
    EXPECT_EQ(InitializedUnits(), (std::vector<std::string_view>{"A", "B", "C", "Quiet"}));
    EXPECT_TRUE(UnitInitialized(UnitB));
  }
  EXPECT_EQ(Log, (std::vector<std::string>{"+A", "+B", "+C", "-C", "-B", "-A"}));
  EXPECT_FALSE(UnitInitialized(UnitA));
}

TEST_F(UnitsTest, UnitsThatUseEachOtherStartOnce) {
  // X waits for Y. Y in turn uses X, which is already being started, so the circle ends there and
  // Y goes first.
  InitializeUnits({&UnitX});
  EXPECT_EQ(Log, (std::vector<std::string>{"+Y", "+X"}));
}

TEST_F(UnitsTest, AFailedStartFinalisesWhatThatCallStarted) {
  InitializeUnits({&UnitB});
  // Drops the entries of A and B, so that the log holds just what the failing call does.
  Log.clear();
  EXPECT_THROW(InitializeUnits({&UnitC, &UnitFailing, &UnitQuiet}), EConvertError);
  // C started in the failed call and is finalised again; A and B, started
  // before it, stay; the failing unit never started, so it is not finalised.
  EXPECT_EQ(Log, (std::vector<std::string>{"+C", "-C"}));
  EXPECT_EQ(InitializedUnits(), (std::vector<std::string_view>{"A", "B"}));
}

TEST_F(UnitsTest, AFailedFinalisationLetsTheOthersRunAndRaisesAfterwards) {
  InitializeUnits({&UnitStubborn, &UnitB});
  EXPECT_THROW(FinalizeUnits(), EConvertError);
  // Stubborn throws in the middle, yet A is still finalised after it. The exception comes out once
  // all have had their turn.
  EXPECT_EQ(Log, (std::vector<std::string>{"+A", "+S", "+B", "-B", "-S", "-A"}));
  EXPECT_TRUE(InitializedUnits().empty());
}

TEST_F(UnitsTest, ScopesNestAndFinaliseOnlyWhatTheyStarted) {
  TUnitScope outer({&UnitA});
  {
    // C brings in B, while A is already running and stays with the outer scope.
    TUnitScope inner({&UnitC});
    EXPECT_EQ(InitializedUnits(), (std::vector<std::string_view>{"A", "B", "C"}));
  }
  EXPECT_EQ(InitializedUnits(), (std::vector<std::string_view>{"A"}));
  EXPECT_EQ(Log, (std::vector<std::string>{"+A", "+B", "+C", "-C", "-B"}));
}

TEST_F(UnitsTest, AUnitRegistersItsClassesWhileStartedAndTheRegistryNamesItBeforeItStarts) {
  // Nothing started knows the unit yet.
  EXPECT_EQ(NotFoundMessage("TWidget"), "Class TWidget not found");
  TUnitScope head({&UnitHead});
  // The message repeats the name as it was asked for, while the lookup ignores case.
  EXPECT_EQ(NotFoundMessage("twidget"),
            "Class twidget not found. It is registered by the unit Widgets (WidgetsUnit), which the program has not "
            "started");
  EXPECT_EQ(NotFoundMessage("TGadget"), "Class TGadget not found");
  {
    TUnitScope widgets({&UnitWidgets});
    EXPECT_EQ(Log, (std::vector<std::string>{"+A", "+Widgets, TWidget registered"}));
    EXPECT_EQ(FindClass("TWidget"), TWidget::StaticClass());
  }
  EXPECT_EQ(GetClass("TWidget"), nullptr);
  EXPECT_EQ(NotFoundMessage("TWidget"),
            "Class TWidget not found. It is registered by the unit Widgets (WidgetsUnit), which the program has not "
            "started");
}

TEST_F(UnitsTest, AUnitThatFailsToStartLeavesItsClassesUnregistered) {
  EXPECT_THROW(InitializeUnits({&UnitFailingWidgets}), EConvertError);
  // The classes were registered before the initialization threw, so the failed start has to take
  // them out again.
  EXPECT_EQ(GetClass("TWidget"), nullptr);
}

TEST_F(UnitsTest, WhatAFinalisationHandsOverRunsOnceTheLastUnitHasGone) {
  struct {
    std::vector<const TUnit*> Units;
    std::vector<std::string> Expected;
  } cases[] = {
      {{&UnitA, &UnitLoader}, {"+A", "+L", "-L", "-A", "release"}},  // A's finalisation still has it
      {{&UnitLoader, &UnitA}, {"+L", "+A", "-A", "-L", "release"}},
  };
  for (const auto& c : cases) {
    Log.clear();
    { TUnitScope scope(c.Units); }
    EXPECT_EQ(Log, c.Expected);
  }
}

TEST_F(UnitsTest, WorkHandedOverTwiceRunsOnceAndWithoutUnitsAtOnce) {
  InitializeUnits({&UnitA, &UnitLoader});
  // Finalises down to one started unit: Loader goes, A stays, and so the release keeps waiting.
  FinalizeUnits(1);
  InitializeUnits({&UnitLoader});  // started again while the release waits
  // Loader hands over the same function a second time, but the log shows a single release, after
  // A.
  FinalizeUnits();
  EXPECT_EQ(Log, (std::vector<std::string>{"+A", "+L", "-L", "+L", "-L", "-A", "release"}));
  Log.clear();
  // With no unit started there is nothing to wait for, so the function runs within the call.
  AfterLastUnit(Release);
  EXPECT_EQ(Log, std::vector<std::string>{"release"});
}

}  // namespace
