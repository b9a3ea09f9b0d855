/*
 * Tests the base helpers: integer and rectangle functions, the 256-step sine table, the library
 * loader, DirectX result checking, driver records, hash collections and component resource files.
 * The loader tests start and end the unit themselves and watch a list that the test libraries
 * write to when they go, so the order of unloading can be compared. The hash collection tests look
 * names up after renames, moves and deletions, because a found place depends both on an item's
 * position and on when it was last linked. A random run against a plain list checks the two
 * together.
 */
#include "foundation/QKClass.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Numbers.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/Streams.h"

// The loader's test libraries report here when they are unloaded.
static std::vector<std::string> Unloaded;
// C linkage and default visibility let a library loaded at run time find this function in the test
// program by its plain name.
extern "C" __attribute__((visibility("default"))) void QKLoaderTestUnloaded(const char* name) {
  // The text is copied, since a string inside the library would go away with it.
  Unloaded.emplace_back(name);
}

namespace {

TEST(QKClassHelpers, IntegerAndRectangleHelpers) {
  EXPECT_EQ(Max(3, 7), 7);
  EXPECT_EQ(Max(-1, -5), -1);
  EXPECT_EQ(Min(3, 7), 3);
  EXPECT_EQ(Min(INT32_MIN, INT32_MAX), INT32_MIN);

  // A point on any of the four edges counts as inside, the right and bottom ones too, which
  // differs from the usual Windows rule. So (10, 10) is in this box and (11, 5) is not.
  const TRect box = Rect(0, 0, 10, 10);
  struct {
    TPoint P;
    bool Inside;
  } points[] = {{{10, 10}, true}, {{0, 0}, true}, {{5, 10}, true}, {{11, 5}, false}, {{-1, 5}, false}, {{5, 11}, false}};
  for (const auto& c : points) EXPECT_EQ(PointInRect(c.P, box), c.Inside) << c.P.X << "," << c.P.Y;

  // OverlapRect wants a shared area, so rectangles that merely touch do not overlap, while
  // RectInRect accepts shared edges.
  struct {
    TRect A, B;
    bool Overlap, AInB;
  } pairs[] = {
      {Rect(0, 0, 10, 10), Rect(10, 0, 20, 10), false, false},  // touching edges
      {Rect(0, 0, 10, 10), Rect(9, 9, 20, 20), true, false},
      {Rect(2, 2, 8, 8), Rect(0, 0, 10, 10), true, true},
      {Rect(0, 0, 10, 10), Rect(0, 0, 10, 10), true, true},  // edges count for RectInRect
      {Rect(0, 0, 10, 10), Rect(0, 10, 10, 20), false, false},
      {Rect(-5, -5, 1, 1), Rect(0, 0, 10, 10), true, false},
  };
  // Overlap must not depend on the order of the arguments. Containment does, so it is asked one
  // way.
  for (const auto& c : pairs) {
    EXPECT_EQ(OverlapRect(c.A, c.B), c.Overlap);
    EXPECT_EQ(OverlapRect(c.B, c.A), c.Overlap);
    EXPECT_EQ(RectInRect(c.A, c.B), c.AInB);
  }

  // The last two arguments are a width and a height, added to the corner: 3 + 10 = 13 and 4 + 20 =
  // 24.
  EXPECT_EQ(WideRect(3, 4, 10, 20), Rect(3, 4, 13, 24));
  EXPECT_EQ(WideRect(-3, -4, 0, 0), Rect(-3, -4, -3, -4));
  EXPECT_EQ(WideRect(INT32_MAX, 0, 1, -1), Rect(INT32_MAX, 0, INT32_MIN, -1));  // wraps around
}

// Runs each test with the QKClass unit started. A test may end the unit early and start it again,
// because the units are always ended back to the count noted at the start and not by a fixed
// number.
class QKClassUnitTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Noted before the unit starts, so that ending down to this count takes the unit with it and
    // leaves earlier ones alone.
    FKeep = InitializedUnits().size();
    InitializeUnits({&QKClassUnit});
    // The list is shared by all tests, so reports from earlier ones have to go.
    Unloaded.clear();
  }
  void TearDown() override {
    // Also covers a test that failed before it could reset the variable, which would otherwise
    // send later loads to the wrong directory.
    unsetenv("QK_LIBRARY_PATH");
    // After EndUnit the count is already down to this, so nothing is left to end.
    FinalizeUnits(FKeep);
  }
  // Ends the unit now, as at the end of a program.
  void EndUnit() { FinalizeUnits(FKeep); }

  std::size_t FKeep = 0;
};

using QKClassTrigonometry = QKClassUnitTest;

// An angle is i / 256 of a turn, so 128 is half a turn and any whole multiple of 256 changes
// nothing. The sine is the cosine a quarter turn, 64 steps, back: Sin256(0) reads entry 192. For
// INT32_MAX the low byte is 255, and 255 - 64 = 191.
TEST_F(QKClassTrigonometry, TheTableHas256StepsToTheTurn) {
  EXPECT_EQ(Cos256(0), 1.0);
  EXPECT_EQ(Cos256(128), -1.0);
  EXPECT_EQ(Cos256(256), Cos256(0));
  EXPECT_EQ(Cos256(-1), Cos256(255));
  EXPECT_EQ(Sin256(64), 1.0);
  EXPECT_EQ(Sin256(-64), -1.0);
  EXPECT_EQ(Sin256(192), -1.0);
  EXPECT_EQ(Sin256(0), Cos256(192));
  EXPECT_EQ(Sin256(INT32_MAX), Cos256(191));  // the sum wraps around
  // Not compared with zero, because pi is rounded and the cosine of a quarter turn comes out as a
  // tiny remainder.
  EXPECT_LT(std::abs(Cos256(64)), 1e-15);
  // Each entry is computed in extended precision, then stored as double.
  for (int i = 0; i < 256; i += 17) {
    long double angle = i * (1.0L / 256) * 2 * std::numbers::pi_v<long double>;
    // An exact comparison: rounding to double earlier than at the end could change the last bit.
    EXPECT_EQ(Cos256(i), double(std::cos(angle))) << i;
  }
}

using QKLoader = QKClassUnitTest;
using TAdd = int (*)(int, int);

// Loads the library if needed and finds the exported function; the cast is right only for a
// function that takes two ints and returns one.
TAdd Add(std::string_view file) { return reinterpret_cast<TAdd>(QKLoadLibrary(file, "LoaderTestAdd")); }

TEST_F(QKLoader, LoadsEachLibraryOnceAndFreesThemAllInLoadOrderAtTheEnd) {
  // The second library is loaded first on purpose, so the order expected at the end is neither
  // alphabetical nor the reverse of loading.
  EXPECT_EQ(Add("LoaderTest2.dll")(20, 22), 42);
  EXPECT_EQ(Add("LoaderTest.dll")(1, 2), 3);
  // Another spelling of a loaded library's name reuses its handle.
  EXPECT_EQ(Add("LOADERTEST.DLL"), Add("LoaderTest.dll"));
  EXPECT_EQ(Add("loadertest2.DLL")(1, 1), 2);
  // Nothing may go while the unit still runs, since callers hold plain function pointers into the
  // libraries.
  EXPECT_TRUE(Unloaded.empty());
  EndUnit();
  // One FreeLibrary per library unloads each: nothing was loaded twice.
  EXPECT_EQ(Unloaded, (std::vector<std::string>{"LoaderTest2.dll", "LoaderTest.dll"}));
}

// A library that says it is still in use (objects it made live past the
// units' end) stays loaded and working; it goes when the units end after it
// let go.
TEST_F(QKLoader, ALibraryInUseStaysLoadedUntilTheUnitsEndAfterItLetGo) {
  using THold = void (*)(int);
  // The calls show how a hold behaves: 1 puts the library in use, 0 leaves that as it is, and -1
  // lets go. The pointer is used after the unit has ended, which works because the held library
  // stays loaded.
  auto hold = reinterpret_cast<THold>(QKLoadLibrary("LoaderTest.dll", "LoaderTestHold"));
  hold(1);
  EXPECT_EQ(Add("LoaderTest2.dll")(1, 1), 2);
  EndUnit();
  EXPECT_EQ(Unloaded, std::vector<std::string>{"LoaderTest2.dll"});
  hold(0);  // still there to call
  InitializeUnits({&QKClassUnit});
  // After a restart the library that stayed behind can be asked for by name as before.
  EXPECT_EQ(Add("LoaderTest.dll")(2, 3), 5);
  EndUnit();
  EXPECT_EQ(Unloaded, std::vector<std::string>{"LoaderTest2.dll"});  // held still
  hold(-1);
  // No library is asked for this time. Starting and ending the unit is enough to let the one left
  // over go.
  InitializeUnits({&QKClassUnit});
  EndUnit();
  EXPECT_EQ(Unloaded, (std::vector<std::string>{"LoaderTest2.dll", "LoaderTest.dll"}));
}

TEST_F(QKLoader, AMissingFunctionNamesTheLibraryAndKeepsItLoaded) {
  try {
    // The library is found but has no such function. The message is the same as for a missing
    // library.
    QKLoadLibrary("LoaderTest.dll", "DirectDrawCreate");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The exact class is compared, so a descendant of Exception would not do.
    EXPECT_EQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message, "LoaderTest.dll not loaded");
  }
  EXPECT_EQ(Add("LoaderTest.dll")(2, 2), 4);
  EndUnit();
  // A single report: the failed lookup and the later good one used the same loaded library.
  EXPECT_EQ(Unloaded, std::vector<std::string>{"LoaderTest.dll"});
}

TEST_F(QKLoader, AMissingLibraryRaisesAndIsTriedAgainLater) {
  // The process id keeps test programs that run side by side out of each other's directory.
  std::filesystem::path empty = std::filesystem::temp_directory_path() / ("qk-empty-" + std::to_string(getpid()));
  std::filesystem::create_directories(empty);
  // Points the search at an empty directory, so even the test library that is otherwise found
  // counts as missing.
  setenv("QK_LIBRARY_PATH", empty.c_str(), 1);
  for (const char* file : {"DDraw.dll", "LoaderTest.dll"}) {
    try {
      QKLoadLibrary(file, "LoaderTestAdd");
      FAIL() << "no exception for " << file;
    } catch (const Exception& e) {
      EXPECT_EQ(e.ClassName(), "Exception");
      EXPECT_EQ(e.Message, std::string(file) + " not loaded");
    }
  }
  std::filesystem::remove_all(empty);
  // The failure was not cached: with the library to be found, it loads.
  unsetenv("QK_LIBRARY_PATH");
  EXPECT_EQ(Add("LoaderTest.dll")(5, 6), 11);
}

// A unit started before the loader, as Forms is before the library's units,
// whose end calls into a library: the forms it frees hold components that do.
TAdd AddAtTheEnd = nullptr;
int SumAtTheEnd = 0;
// Goes through a pointer obtained earlier, so the library must still be loaded when this unit
// ends.
void CallTheLibrary() { SumAtTheEnd = AddAtTheEnd(20, 22); }
// Has no start routine, just an end. It is listed before the loader's unit and therefore ends
// after it.
constinit const TUnit FormsLikeUnit{"FormsLike", nullptr, CallTheLibrary};

TEST(QKLoaderOrder, LibrariesStayLoadedForTheUnitsThatEndAfterTheLoader) {
  // The counts below start from zero, so a unit left over from another test would shift them.
  ASSERT_TRUE(InitializedUnits().empty());
  InitializeUnits({&FormsLikeUnit, &QKClassUnit});
  Unloaded.clear();
  AddAtTheEnd = Add("LoaderTest.dll");
  // Ends the loader's unit but keeps the first one running.
  FinalizeUnits(1);
  EXPECT_TRUE(Unloaded.empty()) << "unloaded while a unit that started before the loader is still running";
  // Ends the remaining unit. Its routine calls the library and gets 20 + 22 = 42, and the library
  // goes after that.
  FinalizeUnits();
  EXPECT_EQ(SumAtTheEnd, 42);
  EXPECT_EQ(Unloaded, std::vector<std::string>{"LoaderTest.dll"});
}

// Counts the calls of Check and notes the result readable at that moment, which shows that
// SetQKResult stores a value before it checks it.
class TCheckedDirectX : public TDirectX {
  QK_CLASS(TCheckedDirectX, TDirectX)
public:
  int Checks = 0;
  HRESULT Seen = 0;

protected:
  ~TCheckedDirectX() override = default;
  void Check() override {
    ++Checks;
    Seen = QKResult();
  }
};

TEST(QKDirectX, EveryNonZeroResultIsStoredThenChecked) {
  TOwned<TCheckedDirectX> object = NewOwned<TCheckedDirectX>();
  EXPECT_EQ(object->QKResult(), 0);
  object->SetQKResult(0);
  EXPECT_EQ(object->Checks, 0);
  object->SetQKResult(HRESULT(0x88760005u));
  EXPECT_EQ(object->Checks, 1);
  EXPECT_EQ(object->Seen, HRESULT(0x88760005u));
  // 1 is a success code among HRESULTs, yet it is checked as well: the test is for non-zero, not
  // for failure.
  object->SetQKResult(1);
  EXPECT_EQ(object->Checks, 2);
  // Zero is stored too, replacing the last result, but no check follows.
  object->SetQKResult(0);
  EXPECT_EQ(object->QKResult(), 0);
  EXPECT_EQ(object->Checks, 2);
}

TEST(QKDirectXDriver, AReadableGuidIsCopiedAnythingElseKeptAsGiven) {
  TOwned<TDirectXDrivers> drivers = NewOwned<TDirectXDrivers>();
  TDirectXDriver* driver = As<TDirectXDriver>(drivers->Add());
  driver->SetGUID(nullptr);
  EXPECT_EQ(driver->GUID(), nullptr);
  // Not the address of a GUID but a small number passed as a pointer. It cannot be read, so the
  // value itself has to be kept.
  auto* special = reinterpret_cast<TGUID*>(std::uintptr_t(2));
  driver->SetGUID(special);
  EXPECT_EQ(driver->GUID(), special);

  auto* reported = new TGUID{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  driver->SetGUID(reported);
  ASSERT_NE(driver->GUID(), nullptr);
  EXPECT_NE(driver->GUID(), reported);
  // Compared before the original is deleted; the copy has its own address but the same contents.
  EXPECT_EQ(*driver->GUID(), *reported);
  delete reported;  // the enumeration's memory goes; the copy stays
  EXPECT_EQ(driver->GUID()->Data1, 0x12345678u);

  driver->SetDescription("Primary Display Driver");
  driver->SetDriverName("display");
  EXPECT_EQ(drivers->GetDriver(0), driver);
  EXPECT_EQ(drivers->GetDriver(0)->Description(), "Primary Display Driver");
  // One driver makes 0 the only valid index, and both sides of it are refused.
  EXPECT_THROW(drivers->GetDriver(1), EListError);
  EXPECT_THROW(drivers->GetDriver(-1), EListError);
}

// Hash collections

class TNamedItem : public THashCollectionItem {
  QK_CLASS(TNamedItem, THashCollectionItem)
public:
  using THashCollectionItem::THashCollectionItem;

protected:
  ~TNamedItem() override = default;
};

// A hash collection that fixes its item class, with shortcuts that hand out items under their hash
// type. The item is added first and named afterwards, so a name takes its place in the chains
// through SetName.
class TNamedItems : public THashCollection {
  QK_CLASS(TNamedItems, THashCollection)
public:
  TNamedItems() : THashCollection(ClassOf<TNamedItem>()) {}
  THashCollectionItem* Named(std::string_view name) {
    auto* item = As<THashCollectionItem>(Add());
    item->SetName(name);
    return item;
  }
  THashCollectionItem* Item(std::int32_t index) { return As<THashCollectionItem>(Items(index)); }

protected:
  ~TNamedItems() override = default;
};

// "abc" and "ABC" share 243 because lookups ignore case; with different hashes, names that count
// as equal would be searched for in different chains.
TEST(QKHashCollection, TheNameHashOfTheExamples) {
  struct {
    const char* Name;
    std::int32_t Hash;
  } cases[] = {{"", 0}, {"a", 16}, {"ab", 226}, {"abc", 243}, {"ABC", 243}, {"Wave1", 44}};
  for (const auto& c : cases) EXPECT_EQ(qk_detail::NameHash(c.Name), c.Hash) << c.Name;
}

TEST(QKHashCollection, MovingAndDestroyingKeepTheFoundPlacesRight) {
  TOwned<TNamedItems> items = NewOwned<TNamedItems>();
  items->Named("P");
  items->Named("Q");
  THashCollectionItem* r = items->Named("R");
  // The order P, Q, R becomes R, P, Q, so every item changes place and each cached index has to
  // follow. Deleting P then moves Q from 2 to 1.
  r->SetIndex(0);
  EXPECT_EQ(items->IndexOf("R"), 0);
  EXPECT_EQ(items->IndexOf("P"), 1);
  EXPECT_EQ(items->IndexOf("Q"), 2);
  items->Delete(items->IndexOf("p"));
  EXPECT_EQ(items->IndexOf("R"), 0);
  EXPECT_EQ(items->IndexOf("Q"), 1);
  EXPECT_EQ(items->IndexOf("P"), -1);
  // Insert places a new item through SetIndex.
  As<THashCollectionItem>(items->Insert(1))->SetName("S");
  EXPECT_EQ(items->IndexOf("R"), 0);
  EXPECT_EQ(items->IndexOf("S"), 1);
  EXPECT_EQ(items->IndexOf("Q"), 2);
  // With three items the last valid index is 2. The refused move has to leave the order untouched.
  EXPECT_THROW(r->SetIndex(3), EListError);
  EXPECT_EQ(items->IndexOf("R"), 0);
}

TEST(QKHashCollection, OfEqualNamesTheOneNamedLastIsFound) {
  TOwned<TNamedItems> items = NewOwned<TNamedItems>();
  // Both names are equal without regard to case. The second was linked later, so index 1 is found
  // until a rename puts the other at the head.
  THashCollectionItem* upper = items->Named("Boss");
  THashCollectionItem* lower = items->Named("boss");
  EXPECT_EQ(items->IndexOf("Boss"), 1);
  EXPECT_EQ(items->IndexOf("BOSS"), 1);
  // A rename that only changes the case relinks the item at the head.
  upper->SetName("BOSS");
  EXPECT_EQ(items->IndexOf("boss"), 0);
  EXPECT_EQ(items->IndexOf("Boss"), 0);
  // An equal name does nothing: the order stays.
  lower->SetName("boss");
  EXPECT_EQ(items->IndexOf("boss"), 0);
  lower->SetName("Boss");
  EXPECT_EQ(items->IndexOf("boss"), 1);
  upper->SetName("Guard");
  EXPECT_EQ(items->IndexOf("boss"), 1);
  EXPECT_EQ(items->IndexOf("guard"), 0);
  // No item here is nameless, so the empty name finds nothing.
  EXPECT_EQ(items->IndexOf(""), -1);
}

TEST(QKHashCollection, AssignTakesTheNameDisplayNameFallsBackToTheClass) {
  TOwned<TNamedItems> items = NewOwned<TNamedItems>();
  THashCollectionItem* a = items->Named("Laser");
  THashCollectionItem* b = items->Named("");
  EXPECT_EQ(a->DisplayName(), "Laser");
  EXPECT_EQ(b->DisplayName(), "TNamedItem");
  // Both items are now called Laser, and the one just renamed is found, at index 1.
  b->Assign(a);
  EXPECT_EQ(b->Name(), "Laser");
  EXPECT_EQ(items->IndexOf("laser"), 1);
  TOwned<TDirectXDrivers> drivers = NewOwned<TDirectXDrivers>();
  // A driver is not a hash item, so Assign raises, and the name taken before must survive.
  EXPECT_THROW(b->Assign(drivers->Add()), EConvertError);
  EXPECT_EQ(b->Name(), "Laser");
  // The item class has to descend from THashCollectionItem, and the constructor already checks
  // that.
  EXPECT_THROW(NewOwned<THashCollection>(ClassOf<TDirectXDriver>()), EInvalidCast);
}

TEST(QKHashCollection, AnItemMovedToAnotherCollectionLeavesTheOldOnesChains) {
  TOwned<TNamedItems> first = NewOwned<TNamedItems>();
  TOwned<TNamedItems> second = NewOwned<TNamedItems>();
  first->Named("A");
  THashCollectionItem* moving = first->Named("B");
  first->Named("C");
  second->Named("X");
  moving->SetCollection(second.get());
  // Taking B away moves C from 2 to 1, and B joins the end of the other collection behind X.
  EXPECT_EQ(first->IndexOf("B"), -1);
  EXPECT_EQ(first->IndexOf("C"), 1);
  EXPECT_EQ(second->IndexOf("B"), 1);
  EXPECT_EQ(second->IndexOf("X"), 0);
  // Out of any collection and back.
  moving->SetCollection(nullptr);
  EXPECT_EQ(second->IndexOf("B"), -1);
  // Renamed while it belongs to no collection; the new name has to be linked when it joins one
  // again.
  moving->SetName("D");
  moving->SetCollection(first.get());
  EXPECT_EQ(first->IndexOf("D"), 2);
  // An item class the collection does not take is refused before it moves.
  TOwned<TCollection> plain = NewOwned<TCollection>(ClassOf<TDirectXDriver>());
  // The refusal must come before the item leaves its collection, or D would be lost from the first
  // one.
  EXPECT_THROW(moving->SetCollection(plain.get()), EListError);
  EXPECT_EQ(first->IndexOf("D"), 2);
}

// The names of a collection's items in their order.
std::string NamesInOrder(TCollection* collection) {
  std::string names;
  for (std::int32_t i = 0; i < collection->Count(); ++i) names += As<THashCollectionItem>(collection->Items(i))->Name();
  return names;
}

// Hash items outside a hash collection move as every collection item does:
// no cached index there can stop a move.
TEST(QKHashCollection, ItemsOfAPlainCollectionMoveToEveryPlace) {
  // Covers all nine pairs of places, including moves to the same place.
  for (std::int32_t from = 0; from < 3; ++from) {
    for (std::int32_t to = 0; to < 3; ++to) {
      SCOPED_TRACE(testing::Message() << from << " to " << to);
      TOwned<TCollection> plain = NewOwned<TCollection>(ClassOf<TNamedItem>());
      for (const char* name : {"A", "B", "C"}) As<THashCollectionItem>(plain->Add())->SetName(name);
      std::string expected = "ABC";
      char moved = expected[std::size_t(from)];
      // The target index counts after the item has been taken out: moving A from 0 to 2 turns ABC
      // into BC and then BCA.
      expected.erase(std::size_t(from), 1);
      expected.insert(std::size_t(to), 1, moved);
      As<THashCollectionItem>(plain->Items(from))->SetIndex(to);
      EXPECT_EQ(NamesInOrder(plain.get()), expected);
    }
  }
}

TEST(QKHashCollection, AnItemThatLeftAHashCollectionMovesByItsPosition) {
  TOwned<TNamedItems> hashed = NewOwned<TNamedItems>();
  hashed->Named("A");
  hashed->Named("B");
  THashCollectionItem* moving = hashed->Named("C");  // cached index 2
  TOwned<TCollection> plain = NewOwned<TCollection>(ClassOf<TNamedItem>());
  for (const char* name : {"X", "Y", "Z"}) As<THashCollectionItem>(plain->Add())->SetName(name);
  moving->SetCollection(plain.get());
  // C now stands at 3, behind X, Y and Z, but its old cached index was 2. Trusting that value
  // would make this move look finished and leave XYZC.
  moving->SetIndex(2);
  EXPECT_EQ(NamesInOrder(plain.get()), "XYCZ");
  // And back in a hash collection, the cached index is right again.
  moving->SetCollection(hashed.get());
  moving->SetIndex(0);
  EXPECT_EQ(NamesInOrder(hashed.get()), "CAB");
  EXPECT_EQ(hashed->IndexOf("C"), 0);
  EXPECT_EQ(hashed->IndexOf("B"), 2);
}

// Random operations against a plain model: the found place is always the
// position of the item named or linked last among equal names.
TEST(QKHashCollection, RandomOperationsAgreeWithAPlainSearch) {
  // Two collections, so that items can also change owner during the run.
  TOwned<TNamedItems> collections[2] = {NewOwned<TNamedItems>(), NewOwned<TNamedItems>()};
  std::vector<THashCollectionItem*> linkedOrder;  // oldest first
  // Puts an item at the newest end of the model, as linking it does in the real chains.
  auto touch = [&](THashCollectionItem* item) {
    std::erase(linkedOrder, item);
    linkedOrder.push_back(item);
  };
  // Few names, with pairs that differ in case alone, make equal names frequent.
  const char* names[] = {"a", "A", "b", "Wave1", "wave1", "ab", "ba", ""};
  std::mt19937 random(12345);
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  for (int step = 0; step < 3000; ++step) {
    TNamedItems* c = collections[pick(2)].get();
    int count = c->Count();
    switch (pick(5)) {
      case 0:
        touch(c->Named(names[pick(8)]));
        break;
      case 1:
        if (count) {
          THashCollectionItem* item = c->Item(pick(count));
          // Taken out of the model before it is freed, so the list never holds a dangling pointer.
          std::erase(linkedOrder, item);
          Free(item);
        }
        break;
      case 2:
        // A move changes positions but not the linking order, so the model is not touched.
        if (count) c->Item(pick(count))->SetIndex(pick(count));
        break;
      case 3:
        if (count) {
          THashCollectionItem* item = c->Item(pick(count));
          std::string before = item->Name();
          item->SetName(names[pick(8)]);
          // Compared with regard to case: a change of case relinks the item, while setting the
          // identical name does nothing.
          if (item->Name() != before) touch(item);
        }
        break;
      case 4:
        if (count) {
          THashCollectionItem* item = c->Item(pick(count));
          item->SetCollection(collections[pick(2)].get());
          // The target may be the collection the item is already in, and then nothing is relinked.
          if (item->Collection() != c) touch(item);
        }
        break;
    }
    for (const auto& owned : collections) {
      for (const char* name : names) {
        std::int32_t expected = -1;
        // Runs from oldest to newest and overwrites, so the last match, the one linked latest,
        // remains.
        for (THashCollectionItem* item : linkedOrder) {
          if (item->Collection() == owned.get() && AnsiSameText(item->Name(), name)) expected = item->Index();
        }
        ASSERT_EQ(owned->IndexOf(name), expected) << "step " << step << ", name '" << name << "'";
      }
    }
  }
}

}  // namespace

namespace qkclass_test {

// A resource file that is not one, or is damaged, is named with what it
// should have been and the reader's cause; a good one reaches the loader.
TEST(QKResourceFile, AFileNotOfItsKindIsNamedWithWhatWasExpected) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::string Message;  // empty: loaded
  };
  // A real component written in resource form serves as the good file and, with its last three
  // bytes cut off, as the damaged one.
  TOwned<TMemoryStream> good = NewOwned<TMemoryStream>();
  {
    TOwned<TComponent> carrier = NewOwned<TComponent>(nullptr);
    good->WriteComponentRes("VantrelWaveCollection", carrier.get());
  }
  const std::string goodBytes(static_cast<const char*>(good->Memory()), std::size_t(good->Size()));
  const TCase cases[] = {
      {"text.qkw", "object A: TA\nend\n", "text.qkw is not a wave-list file: Invalid stream format"},
      {"empty.qkw", "", "empty.qkw is not a wave-list file: Invalid stream format"},
      {"cut.qkw", goodBytes.substr(0, goodBytes.size() - 3), "cut.qkw is not a wave-list file: Stream read error"},
      {"good.qkw", goodBytes, ""},
  };
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qkres_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = (dir / c.Name).string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is opened for loading.
    std::ofstream(path, std::ios::binary) << c.Bytes;
    bool loaded = false;
    auto load = [&](TStream* stream) {
      TOwned<TComponent> carrier = NewOwned<TComponent>(nullptr);
      stream->ReadComponentRes(carrier.get());
      // Reached only if reading the component did not raise, so it tells a finished load from one
      // that broke off.
      loaded = true;
    };
    try {
      LoadComponentResourceFile(path, "a wave-list file", load);
      // Fails for a bad file that loads without complaint, because its expected message is not
      // empty.
      EXPECT_EQ(c.Message, "");
    } catch (const EFilerError& e) {
      EXPECT_EQ(e.Message, c.Message);
    }
    EXPECT_EQ(loaded, c.Message.empty());
  }
  // A file that cannot be opened raises the open error and not the message about its kind.
  EXPECT_THROW(LoadComponentResourceFile((dir / "missing").string(), "a wave-list file", [](TStream*) {}),
               EFOpenError);
  std::filesystem::remove_all(dir);
}

}  // namespace qkclass_test
