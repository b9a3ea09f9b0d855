/*
 * Tests the list containers by running small scripts of calls and comparing what is left with
 * expected contents, indexes, messages and event logs. The untyped pointer list comes first:
 * errors, edits, capacity, sorting and its notifications. Next, one parameterized suite runs the
 * behaviour common to string lists on two implementations, a minimal one defined here and
 * TStringList, so both the inherited defaults and the overrides must give the same results. The
 * last part covers what TStringList adds: sorted mode, duplicates, searching, custom sorts and
 * change events. Many tests walk a table of cases; some build a new list for each case, others let
 * each step start from the state the previous one left, so their order matters.
 */
#include "platform/vcl/Lists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/vcl/ClassesConsts.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/Streams.h"

namespace {

using Lines = std::vector<std::string>;

// Takes a snapshot by value through the public accessor, so later edits to the list do not alter a
// result already taken.
Lines Contents(TStrings* list) {
  Lines lines;
  for (std::int32_t i = 0; i < list->Count(); ++i) lines.push_back(list->Strings(i));
  return lines;
}

// Goes through Add, so on a list that is already sorted the lines would land in sort order rather
// than in the order given. The tests that need a certain start order therefore fill first and call
// SetSorted afterwards.
void Fill(TStrings* list, const Lines& lines) {
  list->Clear();
  for (const std::string& s : lines) list->Add(s);
}

std::vector<void*> Items(const TList* list) {
  std::vector<void*> items;
  for (std::int32_t i = 0; i < list->Count(); ++i) items.push_back(list->Items(i));
  return items;
}

// Runs f and returns the message of the exception of class E it raises;
// fails the test when it raises nothing.
template <class E, class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    // Only E and classes derived from it are caught. Any other exception passes through and makes
    // the test fail on its own.
    return e.Message;
  }
  // ADD_FAILURE is not fatal and does not leave the function, so an empty string is returned and
  // the caller's comparison with the expected message still runs.
  ADD_FAILURE() << "nothing raised";
  return {};
}

// An object to point at and to hang on strings.
class TTag : public TObject {
  QK_CLASS(TTag, TObject)
public:
  TTag() = default;

protected:
  // With a protected destructor a TTag can be neither a local variable nor deleted by outside
  // code. Tests create it with NewOwned, or with New and a matching Free.
  ~TTag() override = default;
};

// ---------------------------------------------------------------- TList

int gSlots[8];
// Gives distinct, stable addresses to use as list items; they are compared but never read through.
// Only 0 to 7 are valid, which is why longer loops use i % 8.
void* P(int i) { return &gSlots[i]; }

TEST(TList, IndexCountAndCapacityErrorsLeaveTheListAlone) {
  struct Case {
    const char* What;
    std::function<void(TList*)> Call;
    std::string Message;
  };
  // The list holds three items, so the cases sit right on the limits. Insert accepts 0 to 3 and
  // first fails at 4, while access, Delete, Exchange and Move already fail at 3. The message has
  // to name the offending index, so Exchange(0, 3) reports 3 and Exchange(-2, 0) reports -2.
  const Case cases[] = {
      {"Items(-1)", [](TList* l) { l->Items(-1); }, "List index out of bounds (-1)"},
      {"Items(Count)", [](TList* l) { l->Items(3); }, "List index out of bounds (3)"},
      {"SetItems(Count)", [](TList* l) { l->SetItems(3, P(4)); }, "List index out of bounds (3)"},
      {"Delete(Count)", [](TList* l) { l->Delete(3); }, "List index out of bounds (3)"},
      {"Delete(-1)", [](TList* l) { l->Delete(-1); }, "List index out of bounds (-1)"},
      {"Insert(Count + 1)", [](TList* l) { l->Insert(4, P(4)); }, "List index out of bounds (4)"},
      {"Insert(-1)", [](TList* l) { l->Insert(-1, P(4)); }, "List index out of bounds (-1)"},
      {"Exchange second", [](TList* l) { l->Exchange(0, 3); }, "List index out of bounds (3)"},
      {"Exchange first", [](TList* l) { l->Exchange(-2, 0); }, "List index out of bounds (-2)"},
      {"Move to Count", [](TList* l) { l->Move(0, 3); }, "List index out of bounds (3)"},
      {"Move from outside", [](TList* l) { l->Move(5, 1); }, "List index out of bounds (5)"},
      {"SetCapacity below Count", [](TList* l) { l->SetCapacity(2); }, "List capacity out of bounds (2)"},
      {"SetCapacity too large", [](TList* l) { l->SetCapacity(MaxListSize + 1); },
       "List capacity out of bounds (" + std::to_string(MaxListSize + 1) + ")"},
      {"SetCount(-1)", [](TList* l) { l->SetCount(-1); }, "List count out of bounds (-1)"},
      {"SetCount too large", [](TList* l) { l->SetCount(MaxListSize + 1); },
       "List count out of bounds (" + std::to_string(MaxListSize + 1) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // A new list for each case keeps a call that wrongly changes something from spoiling the cases
    // after it.
    TOwned<TList> list = NewOwned<TList>();
    for (int i = 0; i < 3; ++i) list->Add(P(i));
    EXPECT_EQ(MessageOf<EListError>([&] { c.Call(list.get()); }), c.Message);
    // The failed call must have no partial effect: the range check has to come before the first
    // change to the items.
    EXPECT_EQ(Items(list.get()), (std::vector<void*>{P(0), P(1), P(2)}));
  }
}

TEST(TList, FirstAndLastOfAnEmptyListRaise) {
  TOwned<TList> list = NewOwned<TList>();
  EXPECT_THROW(list->First(), EListError);
  EXPECT_THROW(list->Last(), EListError);
  list->Add(P(0));
  list->Add(P(1));
  EXPECT_EQ(list->First(), P(0));
  EXPECT_EQ(list->Last(), P(1));
}

TEST(TList, EditsPlaceItemsWhereAsked) {
  TOwned<TList> list = NewOwned<TList>();
  EXPECT_EQ(list->Add(P(0)), 0);
  EXPECT_EQ(list->Add(P(1)), 1);
  list->Insert(2, P(2));  // at Count: the end
  list->Insert(0, P(3));
  EXPECT_EQ(Items(list.get()), (std::vector<void*>{P(3), P(0), P(1), P(2)}));

  // The second argument of Move is the index the item has afterwards, not a gap in the old order:
  // P(3) leaves index 0, the others close up, and it ends at index 3.
  list->Move(0, 3);  // forward
  EXPECT_EQ(Items(list.get()), (std::vector<void*>{P(0), P(1), P(2), P(3)}));
  list->Move(2, 0);  // backward
  EXPECT_EQ(Items(list.get()), (std::vector<void*>{P(2), P(0), P(1), P(3)}));
  list->Exchange(0, 3);
  EXPECT_EQ(Items(list.get()), (std::vector<void*>{P(3), P(0), P(1), P(2)}));

  // The list is now P3 P0 P1 P2 P0. Remove takes out the first P0 and returns its old index 1,
  // which leaves P3 P1 P2 P0 and so the other P0 at 3. A missing item gives -1 from Remove but nil
  // from Extract, since Extract returns the item itself.
  list->Add(P(0));
  EXPECT_EQ(list->IndexOf(P(0)), 1);  // the first occurrence
  EXPECT_EQ(list->Remove(P(0)), 1);
  EXPECT_EQ(list->IndexOf(P(0)), 3);
  EXPECT_EQ(list->Remove(P(7)), -1);
  EXPECT_EQ(list->Extract(P(7)), nullptr);
  EXPECT_EQ(list->Extract(P(1)), P(1));
  EXPECT_EQ(Items(list.get()), (std::vector<void*>{P(3), P(2), P(0)}));
}

TEST(TList, CountAndCapacity) {
  TOwned<TList> list = NewOwned<TList>();
  list->Add(P(0));
  list->SetCount(3);  // grows with nil
  EXPECT_EQ(Items(list.get()), (std::vector<void*>{P(0), nullptr, nullptr}));
  EXPECT_GE(list->Capacity(), 3);

  // Runs the count from 3 to 103, through several growths, and checks after each Add that the
  // capacity covers the count. ASSERT stops at the first breach instead of repeating it a hundred
  // times.
  for (int i = 0; i < 100; ++i) {
    list->Add(P(i % 8));
    ASSERT_GE(list->Capacity(), list->Count());
  }
  list->SetCount(2);
  EXPECT_EQ(Items(list.get()), (std::vector<void*>{P(0), nullptr}));

  // A capacity equal to Count is the smallest one allowed, and it is taken exactly. That makes the
  // list full, which is the state in which Expand has to grow it.
  list->SetCapacity(2);
  EXPECT_EQ(list->Capacity(), 2);
  EXPECT_EQ(list->Expand(), list.get());
  EXPECT_GT(list->Capacity(), 2);
  std::int32_t grown = list->Capacity();
  list->Expand();  // not full: nothing to do
  EXPECT_EQ(list->Capacity(), grown);

  // Clear gives up the storage as well as the items, unlike Pack, which leaves the capacity as it
  // was.
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Capacity(), 0);
}

TEST(TList, PackRemovesNilEntriesOnly) {
  TOwned<TList> list = NewOwned<TList>();
  // The element type is spelled out because a braced list mixing nullptr and void* has no single
  // type to deduce.
  for (void* item : std::initializer_list<void*>{nullptr, P(0), nullptr, nullptr, P(1), P(0), nullptr}) list->Add(item);
  std::int32_t capacity = list->Capacity();
  list->Pack();
  // Seven entries shrink to three. The order is kept and so is the second P0, because Pack drops
  // nil entries and not duplicates.
  EXPECT_EQ(Items(list.get()), (std::vector<void*>{P(0), P(1), P(0)}));
  EXPECT_EQ(list->Capacity(), capacity);
}

// Key is what the sort compares. Tag records the order of insertion, which the comparison ignores,
// so it shows whether equal keys kept their order.
struct TKeyed {
  int Key;
  char Tag;
};

// The sign of the difference is the result. Keys here are 0 to 2, so the subtraction cannot
// overflow.
int CompareKeys(void* a, void* b) { return static_cast<TKeyed*>(a)->Key - static_cast<TKeyed*>(b)->Key; }

TEST(TList, SortIsStable) {
  // Enough items that a sort which is not stable shows it.
  std::vector<TKeyed> values;
  // The keys run 0, 1, 2, 0, 1, 2 and so on, giving twenty items for each key. The tags go from
  // '0' up to character code 107, which fits even a signed char, so comparing them with < follows
  // the insertion order.
  for (int i = 0; i < 60; ++i) values.push_back({(i * 7) % 3, char('0' + i)});
  TOwned<TList> list = NewOwned<TList>();
  // The addresses are taken only once the vector is complete, because a push_back that reallocates
  // would leave the list with dangling pointers.
  for (TKeyed& v : values) list->Add(&v);
  list->Sort(&CompareKeys);
  for (std::int32_t i = 1; i < list->Count(); ++i) {
    auto* a = static_cast<TKeyed*>(list->Items(i - 1));
    auto* b = static_cast<TKeyed*>(list->Items(i));
    // Neighbours must have rising keys or, for equal keys, strictly rising tags. Checking each
    // adjacent pair is enough to prove the whole order.
    ASSERT_TRUE(a->Key < b->Key || (a->Key == b->Key && a->Tag < b->Tag)) << i;
  }
  // A nil compare function is refused with an access violation, even though the items are already
  // in order.
  EXPECT_THROW(list->Sort(nullptr), EAccessViolation);
}

// Records what Notify reports, into a log that outlives the list.
class TRecordingList : public TList {
  QK_CLASS(TRecordingList, TList)
public:
  using TLog = std::vector<std::pair<void*, TListNotification>>;
  explicit TRecordingList(TLog* log) : FLog(log) {}

protected:
  ~TRecordingList() override = default;
  void Notify(void* ptr, TListNotification action) override { FLog->emplace_back(ptr, action); }

private:
  // Not owned. The log has to outlive the list, because freeing the list still reports the items
  // left in it.
  TLog* FLog;
};

TEST(TList, NotifyReportsEveryNonNilItemThatComesAndGoes) {
  using TLog = TRecordingList::TLog;
  struct Step {
    const char* What;
    std::function<void(TList*)> Call;
    TLog Expected;
  };
  // The steps share one list, and the notes at the ends of some lines give its contents at that
  // point. Nil entries are never reported. Replacing an item reports the old one as deleted before
  // the new one as added, and storing the same pointer again reports nothing. Extract is told
  // apart from Delete by lnExtracted. Rearranging and packing are silent, because no item comes or
  // goes.
  const Step steps[] = {
      {"Add", [](TList* l) { l->Add(P(0)); }, {{P(0), lnAdded}}},
      {"Add nil", [](TList* l) { l->Add(nullptr); }, {}},
      {"Insert", [](TList* l) { l->Insert(0, P(1)); }, {{P(1), lnAdded}}},  // P1 P0 nil
      {"SetItems replaces", [](TList* l) { l->SetItems(1, P(2)); }, {{P(0), lnDeleted}, {P(2), lnAdded}}},
      {"SetItems same", [](TList* l) { l->SetItems(1, P(2)); }, {}},
      {"Extract", [](TList* l) { l->Extract(P(1)); }, {{P(1), lnExtracted}}},  // P2 nil
      {"Delete nil", [](TList* l) { l->Delete(1); }, {}},
      {"Remove", [](TList* l) { l->Remove(P(2)); }, {{P(2), lnDeleted}}},
      {"Add more", [](TList* l) { for (int i = 3; i < 6; ++i) l->Add(P(i)); },
       {{P(3), lnAdded}, {P(4), lnAdded}, {P(5), lnAdded}}},
      {"Move and Exchange", [](TList* l) { l->Move(0, 2); l->Exchange(0, 1); l->Pack(); }, {}},  // P5 P4 P3
      {"SetCount shrinks from the end", [](TList* l) { l->SetCount(1); }, {{P(3), lnDeleted}, {P(4), lnDeleted}}},
      {"Add again", [](TList* l) { l->Add(P(6)); l->Add(P(7)); }, {{P(6), lnAdded}, {P(7), lnAdded}}},
      {"Clear", [](TList* l) { l->Clear(); }, {{P(7), lnDeleted}, {P(6), lnDeleted}, {P(5), lnDeleted}}},
  };
  // Declared before the list so that it is destroyed after it; locals go in reverse order.
  TLog log;
  TOwned<TList> list = NewOwned<TRecordingList>(&log);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.What);
    log.clear();
    step.Call(list.get());
    EXPECT_EQ(log, step.Expected);
  }
}

TEST(TList, FreeingTellsTheDescendantOfTheItemsLeft) {
  TRecordingList::TLog log;
  // Created and freed by hand so the log can be read once the list is gone. A virtual call from
  // the base class destructor would no longer reach TRecordingList::Notify, so the items have to
  // be let go before the destructors run. They are reported from the last to the first, as with
  // Clear.
  TList* list = New<TRecordingList>(&log);
  list->Add(P(0));
  list->Add(P(1));
  log.clear();
  Free(list);
  EXPECT_EQ(log, (TRecordingList::TLog{{P(1), lnDeleted}, {P(0), lnDeleted}}));
}

// ---------------------------------------------------------------- TStrings

// A TStrings with objects that implements only what it must, so that the
// inherited Put, Exchange, Move, AddObject and the rest run on it.
class TPlainStrings : public TStrings {
  QK_CLASS(TPlainStrings, TStrings)
public:
  TPlainStrings() = default;
  std::int32_t Count() override { return std::int32_t(FItems.size()); }
  // An index equal to Count appends. The new entry starts without an object; one is attached
  // afterwards through PutObject. The text is copied into its own string before the vector shifts
  // its elements, so a view into this list stays readable long enough.
  void Insert(std::int32_t index, std::string_view s) override {
    if (index < 0 || index > Count()) Error(RTLConsts::SListIndexError, index);
    FItems.insert(FItems.begin() + index, {std::string(s), nullptr});
  }
  void Delete(std::int32_t index) override {
    Check(index);
    FItems.erase(FItems.begin() + index);
  }
  void Clear() override { FItems.clear(); }
  int UpdateStates = 0;  // +1 for each start, +10 for each end

protected:
  ~TPlainStrings() override = default;
  std::string Get(std::int32_t index) override {
    Check(index);
    return FItems[std::size_t(index)].first;
  }
  TObject* GetObject(std::int32_t index) override {
    Check(index);
    return FItems[std::size_t(index)].second;
  }
  void PutObject(std::int32_t index, TObject* object) override {
    Check(index);
    FItems[std::size_t(index)].second = object;
  }
  // The count of starts and the count of ends share one number: 11 means one start and one end, 12
  // means two starts and one end.
  void SetUpdateState(bool updating) override { UpdateStates += updating ? 1 : 10; }

private:
  // Relies on Error to raise. If it returned, the callers would go on to index outside the vector.
  void Check(std::int32_t index) {
    if (index < 0 || index >= Count()) Error(RTLConsts::SListIndexError, index);
  }
  std::vector<std::pair<std::string, TObject*>> FItems;
};

// What is true of every TStrings runs on the bare one and on TStringList.
class StringsTest : public testing::TestWithParam<const char*> {
protected:
  // Compares through string_view because == on two const char* would compare addresses. A name
  // that is not recognised gives a TPlainStrings, so another implementation needs a branch here as
  // well as a value in the instantiation below.
  TOwned<TStrings> Make() {
    if (std::string_view(GetParam()) == "TStringList") return NewOwned<TStringList>();
    return NewOwned<TPlainStrings>();
  }
};

// The parameter also becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Lists, StringsTest, testing::Values("TStringList", "TPlainStrings"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_P(StringsTest, IndexErrorsAreStringListErrors) {
  TOwned<TStrings> list = Make();
  Fill(list.get(), {"a", "b"});
  // All cases work on the same two-line list, so each one also checks that the call before it left
  // nothing changed. Insert accepts index 2, the end, and is first refused at 3.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { list->Strings(2); }, "List index out of bounds (2)"},
      {[&] { list->Strings(-1); }, "List index out of bounds (-1)"},
      {[&] { list->Objects(2); }, "List index out of bounds (2)"},
      {[&] { list->SetStrings(5, "x"); }, "List index out of bounds (5)"},
      {[&] { list->Delete(2); }, "List index out of bounds (2)"},
      {[&] { list->Insert(3, "x"); }, "List index out of bounds (3)"},
      {[&] { list->Move(0, 2); }, "List index out of bounds (2)"},
      {[&] { list->Move(-1, 0); }, "List index out of bounds (-1)"},
  };
  for (const auto& [call, message] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(MessageOf<EStringListError>(call), message);
    EXPECT_EQ(Contents(list.get()), (Lines{"a", "b"}));
  }
}

TEST_P(StringsTest, EditsKeepObjectsWithTheirStrings) {
  TOwned<TTag> x = NewOwned<TTag>(), y = NewOwned<TTag>(), z = NewOwned<TTag>();
  TOwned<TStrings> list = Make();
  EXPECT_EQ(list->AddObject("x", x.get()), 0);
  EXPECT_EQ(list->Add("y"), 1);
  list->SetObjects(1, y.get());
  list->InsertObject(0, "z", z.get());  // z x y
  list->Append("w");                    // z x y w

  list->SetStrings(1, "X");  // replaced, object kept
  EXPECT_EQ(list->Objects(1), x.get());
  list->Exchange(0, 2);  // y X z w
  list->Move(3, 0);      // w y X z
  list->Move(1, 3);      // w X z y
  EXPECT_EQ(Contents(list.get()), (Lines{"w", "X", "z", "y"}));
  const TObject* expected[] = {nullptr, x.get(), z.get(), y.get()};
  for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(list->Objects(i), expected[i]) << i;
  EXPECT_EQ(list->IndexOfObject(z.get()), 2);
  // Searching for nil finds the first string without an object, here "w" at index 0.
  EXPECT_EQ(list->IndexOfObject(nullptr), 0);

  list->SetStrings(2, list->Strings(2) + list->Strings(2));
  EXPECT_EQ(list->Strings(2), "zz");
}

TEST_P(StringsTest, IndexOfIgnoresCase) {
  TOwned<TStrings> list = Make();
  Fill(list.get(), {"Alpha", "beta", "GAMMA", "beta"});
  // The whole string must match apart from case: neither the prefix "Gam" nor "gamma " with a
  // trailing blank is found. "BETA" gives the first of two equal lines, 1 and not 3.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"alpha", 0}, {"BETA", 1}, {"Gamma", 2}, {"Gam", -1}, {"gamma ", -1}, {"", -1},
  };
  for (const auto& [s, index] : cases) EXPECT_EQ(list->IndexOf(s), index) << s;
}

TEST_P(StringsTest, NamesAndValues) {
  TOwned<TStrings> list = Make();
  // A line is split at its first '=', so "Title=A=B" has the value "A=B". A line without '='
  // reports an empty name, yet a search by name skips it: looking for "" finds "=blank", and
  // "plain" is not found.
  Fill(list.get(), {"Width=640", "height=480", "Title=A=B", "=blank", "plain"});

  const char* names[] = {"Width", "height", "Title", "", ""};
  for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(list->Names(i), names[i]) << i;

  const std::pair<const char*, const char*> values[] = {
      {"WIDTH", "640"}, {"Height", "480"}, {"title", "A=B"}, {"", "blank"}, {"plain", ""}, {"Wid", ""},
  };
  for (const auto& [name, value] : values) EXPECT_EQ(list->Values(name), value) << name;
  EXPECT_EQ(list->IndexOfName("TITLE"), 2);
  EXPECT_EQ(list->IndexOfName("plain"), -1);

  struct Change {
    const char* Name;
    const char* Value;
    Lines Expected;
  };
  // Each change works on the result of the one before. A match is replaced in place and takes on
  // the caller's spelling, so "height" becomes "HEIGHT". An unknown name is appended at the end.
  // An empty value deletes the line, or does nothing when there is no such line.
  const Change changes[] = {
      {"HEIGHT", "600", {"Width=640", "HEIGHT=600", "Title=A=B", "=blank", "plain"}},
      {"Depth", "16", {"Width=640", "HEIGHT=600", "Title=A=B", "=blank", "plain", "Depth=16"}},
      {"width", "", {"HEIGHT=600", "Title=A=B", "=blank", "plain", "Depth=16"}},
      {"Missing", "", {"HEIGHT=600", "Title=A=B", "=blank", "plain", "Depth=16"}},
  };
  for (const Change& c : changes) {
    list->SetValues(c.Name, c.Value);
    EXPECT_EQ(Contents(list.get()), c.Expected) << c.Name;
  }
}

TEST_P(StringsTest, TextJoinsWithLineBreaksAndSplitsAnyOfThem) {
  struct Case {
    std::string Text;
    Lines Expected;
  };
  // "\r\n", a lone "\r" and a lone "\n" each end one line, so "\n\r" counts as two breaks and
  // leaves an empty line between them. A break at the very end does not start another line:
  // "a\r\n" is one line and "\r\n" is one empty line, while empty text is no line at all. Blanks
  // and tabs are kept.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {"  x\t \r\n", {"  x\t "}},
  };
  TOwned<TStrings> list = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Text));
    list->SetText(c.Text);
    EXPECT_EQ(Contents(list.get()), c.Expected);
    // Written back, every line ends in "\r\n" and reads the same again.
    std::string text = list->Text();
    std::string expected;
    for (const std::string& line : c.Expected) expected += line + "\r\n";
    EXPECT_EQ(text, expected);
    list->SetText(text);
    EXPECT_EQ(Contents(list.get()), c.Expected);
  }
}

TEST_P(StringsTest, CommaTextRoundTrips) {
  struct Case {
    Lines List;
    std::string Text;
  };
  // A string is quoted when it holds a blank, a tab, a comma or a double quote, and inner quotes
  // are doubled. An empty string in the middle needs no quotes, but as the only or last item it
  // must be written as "", since a trailing comma adds no item when read back and the string would
  // be lost.
  const Case cases[] = {
      {{}, ""},
      {{"a", "b", "c"}, "a,b,c"},
      {{"a b"}, "\"a b\""},
      {{"x,y", "z"}, "\"x,y\",z"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"a", "", "b"}, "a,,b"},
      {{""}, "\"\""},
      {{"a", ""}, "a,\"\""},
      {{"caf\xC3\xA9", "\xE2\x82\xAC"}, "caf\xC3\xA9,\xE2\x82\xAC"},  // UTF-8 bytes need no quotes
      {{"key=value", "'single'"}, "key=value,'single'"},
  };
  TOwned<TStrings> list = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Fill(list.get(), c.List);
    EXPECT_EQ(list->CommaText(), c.Text);
    list->SetCommaText(c.Text);
    EXPECT_EQ(Contents(list.get()), c.List);
  }
}

TEST_P(StringsTest, CommaTextParsesBlanksCommasAndQuotes) {
  struct Case {
    std::string Text;
    Lines Expected;
  };
  // Blanks, line breaks among them, separate items in runs of any length, and blanks around a
  // comma belong to that comma. A closing quote ends its item even with no separator after it, so
  // "a"b gives two. A quote that is never closed runs to the end of the text, commas included. A
  // lone comma gives one empty string, because only the part before it counts.
  const Case cases[] = {
      {"a b  c", {"a", "b", "c"}},
      {"  a , b ,c  ", {"a", "b", "c"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"x\"\"y\"", {"x\"y"}},
      {"\"a\"b", {"a", "b"}},
      {"\"unterminated, text", {"unterminated, text"}},
      {"a,", {"a"}},
      {",", {""}},
      {",,a", {"", "", "a"}},
      {"\r\n a\r\nb", {"a", "b"}},
  };
  TOwned<TStrings> list = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    list->SetCommaText(c.Text);
    EXPECT_EQ(Contents(list.get()), c.Expected);
  }
}

TEST_P(StringsTest, AssignCopiesStringsAndObjects) {
  TOwned<TTag> tag = NewOwned<TTag>();
  TOwned<TStringList> source = NewOwned<TStringList>();
  source->Add("one");
  source->AddObject("two", tag.get());
  TOwned<TStrings> list = Make();
  Fill(list.get(), {"old", "older", "oldest"});

  list->Assign(source.get());
  EXPECT_EQ(Contents(list.get()), (Lines{"one", "two"}));
  EXPECT_EQ(list->Objects(0), nullptr);
  EXPECT_EQ(list->Objects(1), tag.get());
  EXPECT_TRUE(list->Equals(source.get()));

  // Assign replaces the old contents, so clearing the target before reading the source would empty
  // a list assigned to itself.
  list->Assign(list.get());  // itself: nothing lost
  EXPECT_EQ(Contents(list.get()), (Lines{"one", "two"}));

  list->AddStrings(source.get());
  EXPECT_EQ(Contents(list.get()), (Lines{"one", "two", "one", "two"}));
  // Index 3 is the appended copy of "two"; AddStrings carries the objects over as Assign does.
  EXPECT_EQ(list->Objects(3), tag.get());
  EXPECT_FALSE(list->Equals(source.get()));
}

// A persistent object that is no list of strings.
class TNotStrings : public TPersistent {
  QK_CLASS(TNotStrings, TPersistent)
public:
  TNotStrings() = default;

protected:
  ~TNotStrings() override = default;
};

TEST_P(StringsTest, AssignFromAnythingElseIsAnError) {
  TOwned<TNotStrings> other = NewOwned<TNotStrings>();
  TOwned<TStrings> list = Make();
  Fill(list.get(), {"kept"});
  // The source must be refused before the target is cleared, or the line "kept" would be gone.
  EXPECT_THROW(list->Assign(other.get()), EConvertError);
  EXPECT_EQ(Contents(list.get()), (Lines{"kept"}));
}

TEST_P(StringsTest, EqualsComparesStringsWithRegardToCase) {
  TOwned<TStrings> a = Make();
  TOwned<TStringList> b = NewOwned<TStringList>();
  const std::pair<Lines, Lines> cases[] = {
      {{}, {}}, {{"a", "b"}, {"a", "b"}}, {{"a", "b"}, {"a", "B"}}, {{"a"}, {"a", ""}}, {{"a", "b"}, {"b", "a"}},
  };
  for (const auto& [left, right] : cases) {
    Fill(a.get(), left);
    Fill(b.get(), right);
    // The expected result comes from comparing the vectors, which is exact: "b" and "B" differ
    // here, although IndexOf treats them as equal. A different count or order also makes the lists
    // unequal.
    EXPECT_EQ(a->Equals(b.get()), left == right) << testing::PrintToString(left) << testing::PrintToString(right);
  }
  EXPECT_FALSE(a->Equals(nullptr));
}

TEST_P(StringsTest, StreamsHoldTheText) {
  TOwned<TStrings> list = Make();
  Fill(list.get(), {"first", "", "last"});
  TOwned<TStringStream> out = NewOwned<TStringStream>();
  list->SaveToStream(out.get());
  EXPECT_EQ(out->DataString(), "first\r\n\r\nlast\r\n");

  // Reading starts at the stream's position.
  TOwned<TStringStream> in = NewOwned<TStringStream>("skip|x\ny\r\n");
  // Skips the five characters of "skip|". Loading takes everything from there to the end of the
  // stream and leaves the position at the end.
  in->SetPosition(5);
  list->LoadFromStream(in.get());
  EXPECT_EQ(Contents(list.get()), (Lines{"x", "y"}));
  EXPECT_EQ(in->Position(), in->Size());
}

TEST_P(StringsTest, FilesHoldTheText) {
  // The parameter is part of the file name so that the two variants do not overwrite each other's
  // file when tests run in parallel.
  std::string fileName = testing::TempDir() + "ListsTest_" + GetParam() + ".txt";
  TOwned<TStrings> list = Make();
  Fill(list.get(), {"alpha", "beta gamma"});
  list->SaveToFile(fileName);
  TOwned<TStrings> copy = Make();
  Fill(copy.get(), {"to be replaced"});
  copy->LoadFromFile(fileName);
  EXPECT_EQ(Contents(copy.get()), (Lines{"alpha", "beta gamma"}));

  Fill(list.get(), {"short"});  // a shorter text replaces the file's whole content
  list->SaveToFile(fileName);
  copy->LoadFromFile(fileName);
  EXPECT_EQ(Contents(copy.get()), (Lines{"short"}));
  std::remove(fileName.c_str());

  // The file has just been removed. Opening it has to fail before the list is cleared, so the
  // earlier line survives.
  EXPECT_THROW(copy->LoadFromFile(fileName), EFOpenError);
  EXPECT_EQ(Contents(copy.get()), (Lines{"short"}));
}

TEST_P(StringsTest, TheStringsStreamAsOneDefinedProperty) {
  TOwned<TStrings> list = Make();
  // Includes an empty string, and one of 300 characters, more than a one-byte length could
  // describe.
  Fill(list.get(), {"one", "", std::string(300, 'x'), "four"});
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  {
    // The block ends the writer before the stream is read, so whatever it still holds back has to
    // be in the stream by then.
    TOwned<TWriter> writer = NewOwned<TWriter>(stream.get());
    writer->WriteProperties(list.get());
    // Writes the end mark that the reading loop below tests for with EndOfList; WriteProperties is
    // not followed by one on its own, as the empty stream at the end of this test shows.
    writer->WriteListEnd();
  }
  stream->SetPosition(0);
  TOwned<TStrings> copy = Make();
  Fill(copy.get(), {"replaced"});
  {
    TOwned<TReader> reader = NewOwned<TReader>(stream.get());
    while (!reader->EndOfList()) reader->ReadProperty(copy.get());
    reader->ReadListEnd();
  }
  EXPECT_EQ(Contents(copy.get()), Contents(list.get()));
  EXPECT_EQ(stream->Position(), stream->Size());

  // An empty list stores nothing at all.
  list->Clear();
  TOwned<TMemoryStream> empty = NewOwned<TMemoryStream>();
  {
    TOwned<TWriter> writer = NewOwned<TWriter>(empty.get());
    writer->WriteProperties(list.get());
  }
  EXPECT_EQ(empty->Size(), 0);
}

TEST(TStrings, UpdatesNestAndEndAlsoWhenAnOperationFails) {
  TOwned<TPlainStrings> list = NewOwned<TPlainStrings>();
  // Only the outermost BeginUpdate and its matching EndUpdate reach SetUpdateState; the inner pair
  // leaves UpdateStates at 1.
  list->BeginUpdate();
  list->BeginUpdate();
  EXPECT_EQ(list->UpdateStates, 1);
  list->EndUpdate();
  EXPECT_EQ(list->UpdateStates, 1);
  list->EndUpdate();
  EXPECT_EQ(list->UpdateStates, 11);
  list->EndUpdate();  // unbalanced: ignored
  EXPECT_EQ(list->UpdateStates, 11);

  list->UpdateStates = 0;
  list->SetText("a\nb");  // one update around the whole text
  EXPECT_EQ(list->UpdateStates, 11);

  list->UpdateStates = 0;
  EXPECT_THROW(list->Move(0, 5), EStringListError);      // refused before any update starts
  EXPECT_THROW(list->Exchange(0, 5), EStringListError);  // fails inside its update, which ends
  // Of the two failed calls only Exchange got as far as starting an update, so the total is one
  // start and one end. Had Move started one too, it would be 22.
  EXPECT_EQ(list->UpdateStates, 11);
  list->BeginUpdate();  // a fresh outermost update
  // Goes from 11 to 12 only if the nesting depth is back at zero. An update left open by the
  // failed Exchange would have swallowed this start.
  EXPECT_EQ(list->UpdateStates, 12);
  list->EndUpdate();
  EXPECT_EQ(Contents(list.get()), (Lines{"a", "b"}));
}

// ---------------------------------------------------------------- TStringList

TEST(TStringList, SortedAddFollowsDuplicates) {
  struct Case {
    TDuplicates Duplicates;
    std::int32_t Index;  // -1: raises
    Lines Expected;
  };
  // Adding "B" to a, b, c meets "b", which is equal when case is ignored. dupIgnore returns the
  // index of the existing string and adds nothing, dupAccept places the new one after its equal at
  // 2, and dupError raises.
  const Case cases[] = {
      {dupIgnore, 1, {"a", "b", "c"}},
      {dupAccept, 2, {"a", "b", "B", "c"}},
      {dupError, -1, {"a", "b", "c"}},
  };
  TOwned<TTag> first = NewOwned<TTag>(), second = NewOwned<TTag>();
  for (const Case& c : cases) {
    SCOPED_TRACE(EnumInfo<TDuplicates>().NameOf(c.Duplicates));
    TOwned<TStringList> list = NewOwned<TStringList>();
    list->SetSorted(true);
    list->SetDuplicates(c.Duplicates);
    // Adding in reverse order puts each string at the front, so the returned index is the sorted
    // place and not the end of the list.
    EXPECT_EQ(list->Add("c"), 0);
    EXPECT_EQ(list->AddObject("b", first.get()), 0);
    EXPECT_EQ(list->Add("a"), 0);
    if (c.Index < 0) {
      EXPECT_EQ(MessageOf<EStringListError>([&] { list->AddObject("B", second.get()); }),
                RTLConsts::SDuplicateString);
    } else {
      EXPECT_EQ(list->AddObject("B", second.get()), c.Index);
    }
    EXPECT_EQ(Contents(list.get()), c.Expected);
    EXPECT_EQ(list->Objects(1), first.get());  // the string already there keeps its object
  }
}

TEST(TStringList, SortedListsRefuseToBeRearranged) {
  // The refusal does not depend on the result: InsertObject at 3 would leave a, b, c, z in order
  // and is still an error. Turning Sorted off first is what allows such edits.
  const std::pair<const char*, std::function<void(TStringList*)>> cases[] = {
      {"Insert", [](TStringList* l) { l->Insert(0, "z"); }},
      {"InsertObject", [](TStringList* l) { l->InsertObject(3, "z", nullptr); }},
      {"SetStrings", [](TStringList* l) { l->SetStrings(0, "z"); }},
      {"Exchange", [](TStringList* l) { l->Exchange(0, 2); }},
      {"Move", [](TStringList* l) { l->Move(0, 2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    TOwned<TStringList> list = NewOwned<TStringList>();
    Fill(list.get(), {"a", "b", "c"});
    list->SetSorted(true);
    EXPECT_EQ(MessageOf<EStringListError>([&] { c.second(list.get()); }), RTLConsts::SSortedListError);
    EXPECT_EQ(Contents(list.get()), (Lines{"a", "b", "c"}));
  }
}

TEST(TStringList, SortingIgnoresCaseAndKeepsEqualsInOrder) {
  TOwned<TStringList> list = NewOwned<TStringList>();
  Fill(list.get(), {"b", "B", "a", "C", "A", "ab"});
  list->SetSorted(true);
  EXPECT_EQ(Contents(list.get()), (Lines{"a", "A", "ab", "b", "B", "C"}));

  struct FindCase {
    const char* S;
    bool Found;
    std::int32_t Index;
  };
  // When the string is present, Find gives the first of its equals, so "A" gives 0, where "a"
  // stands. Otherwise it gives the place where the string would be inserted: "aa" belongs at 2,
  // between "A" and "ab", and "d" at 6, which is Count.
  const FindCase finds[] = {
      {"A", true, 0}, {"AB", true, 2}, {"b", true, 3}, {"c", true, 5},
      {"", false, 0}, {"aa", false, 2}, {"bb", false, 5}, {"d", false, 6},
  };
  for (const FindCase& f : finds) {
    // A start value that no case expects, so a Find that leaves index unset on a miss is noticed.
    std::int32_t index = -7;
    EXPECT_EQ(list->Find(f.S, index), f.Found) << f.S;
    EXPECT_EQ(index, f.Index) << f.S;
    EXPECT_EQ(list->IndexOf(f.S), f.Found ? f.Index : -1) << f.S;
  }

  EXPECT_EQ(list->Add("Aa"), 2);  // found its place
  list->SetSorted(false);         // stays in order, takes edits again
  list->Insert(0, "z");
  EXPECT_EQ(Contents(list.get()), (Lines{"z", "a", "A", "Aa", "ab", "b", "B", "C"}));
  // Sort orders the list once and does not switch it to sorted mode, so Sorted stays false.
  list->Sort();
  EXPECT_EQ(Contents(list.get()), (Lines{"a", "A", "Aa", "ab", "b", "B", "C", "z"}));
  EXPECT_FALSE(list->Sorted());
}

// Receives indexes and not strings, so the list must still hold its old order while it is being
// compared. Each size is cast before subtracting, because an unsigned difference would wrap
// instead of going negative.
int ByLength(TStringList* list, std::int32_t index1, std::int32_t index2) {
  return int(list->Strings(index1).size()) - int(list->Strings(index2).size());
}

TEST(TStringList, CustomSortIsStableAndMovesObjectsAlong) {
  TOwned<TTag> tag = NewOwned<TTag>();
  TOwned<TStringList> list = NewOwned<TStringList>();
  Fill(list.get(), {"ccc", "a", "bb", "b", "dddd", "aa", "c"});
  list->SetObjects(0, tag.get());
  list->CustomSort(&ByLength);
  EXPECT_EQ(Contents(list.get()), (Lines{"a", "b", "c", "bb", "aa", "ccc", "dddd"}));
  EXPECT_EQ(list->IndexOfObject(tag.get()), 5);

  // Turning Sorted on reorders by text, and CustomSort then does nothing. Had it run, "b" and "c"
  // would stand before "aa".
  list->SetSorted(true);  // a sorted list keeps its own order
  list->CustomSort(&ByLength);
  EXPECT_EQ(Contents(list.get()), (Lines{"a", "aa", "b", "bb", "c", "ccc", "dddd"}));
}

TEST(TStringList, BothSortsKeepEqualsInOrderInLongLists) {
  // Strings equal to the sort but told apart by their objects; long enough
  // that a sort which is not stable shows it.
  std::vector<TOwned<TTag>> tags;
  TOwned<TStringList> list = NewOwned<TStringList>();
  for (int i = 0; i < 60; ++i) tags.push_back(NewOwned<TTag>());
  // Called again before the second sort, since the first leaves the list in the very order that is
  // checked for.
  auto fill = [&] {
    list->Clear();
    for (int i = 0; i < 60; ++i) {
      // Lengths run 1, 2, 3 in turn while the letter alternates between k and K: "k", "KK", "kkk",
      // "K". Strings of one length are equal without regard to case, and a shorter one is a prefix
      // of a longer one, so both sorts must put the shorter first and one check serves for both.
      std::string s(std::size_t((i * 7) % 3 + 1), i % 2 ? 'K' : 'k');
      list->AddObject(s, tags[std::size_t(i)].get());
    }
  };
  auto expectStable = [&] {
    for (std::int32_t i = 1; i < list->Count(); ++i) {
      std::string a = list->Strings(i - 1), b = list->Strings(i);
      ASSERT_LE(a.size(), b.size()) << i;
      if (a.size() < b.size()) continue;
      // Finds the creation number of the object at an index. Among strings of equal length these
      // numbers must rise, or the sort has swapped equals.
      auto place = [&](std::int32_t index) {
        for (std::size_t t = 0; t < tags.size(); ++t)
          if (tags[t].get() == list->Objects(index)) return t;
        return tags.size();
      };
      ASSERT_LT(place(i - 1), place(i)) << i;
    }
  };
  fill();
  list->CustomSort(&ByLength);
  expectStable();
  fill();
  list->Sort();
  expectStable();
}

TEST(TStringList, DoesNotOwnItsObjects) {
  // Held by a plain pointer so that this test alone decides when it is freed. The tag leaves the
  // list in both ways, once through Delete and once with the list itself.
  TTag* tag = New<TTag>();
  {
    TOwned<TStringList> list = NewOwned<TStringList>();
    list->AddObject("tag", tag);
    list->Delete(0);
    list->AddObject("tag", tag);
  }
  EXPECT_TRUE(Is<TTag>(tag));  // still alive (the sanitizer would catch a double free)
  Free(tag);
}

// Logs OnChanging as "<n" and OnChange as ">n", n being the count then.
class TChangeLog : public TObject {
  QK_CLASS(TChangeLog, TObject)
public:
  TChangeLog() = default;
  // The cast is valid only because Listen attaches this log to string lists and nothing else.
  // Taking the count inside the event shows the timing: OnChanging has to see the old count and
  // OnChange the new one.
  void Changing(TObject* sender) { Log += "<" + std::to_string(static_cast<TStringList*>(sender)->Count()); }
  void Changed(TObject* sender) { Log += ">" + std::to_string(static_cast<TStringList*>(sender)->Count()); }
  void Listen(TStringList* list) {
    list->SetOnChanging(Method<&TChangeLog::Changing>(this));
    list->SetOnChange(Method<&TChangeLog::Changed>(this));
  }
  std::string Log;

protected:
  ~TChangeLog() override = default;
};

TEST(TStringList, EventsSurroundEachChangeAndEachUpdate) {
  TOwned<TTag> tag = NewOwned<TTag>();
  TOwned<TStringList> other = NewOwned<TStringList>();
  Fill(other.get(), {"x", "y"});
  struct Case {
    const char* What;
    std::function<void(TStringList*)> Call;
    std::string Log;
  };
  // Each list starts with two lines, so "<2>3" is one pair of events around a change from two to
  // three. Operations that touch many lines, and nested updates, still give a single pair. Calls
  // that change nothing log nothing: reading, clearing an empty list, moving a line to its own
  // place, sorting a single line, and a Delete whose index is refused before OnChanging.
  const Case cases[] = {
      {"Add", [](TStringList* l) { l->Add("c"); }, "<2>3"},
      {"AddObject", [&](TStringList* l) { l->AddObject("c", tag.get()); }, "<2>3"},
      {"Insert", [](TStringList* l) { l->Insert(0, "c"); }, "<2>3"},
      {"Delete", [](TStringList* l) { l->Delete(0); }, "<2>1"},
      {"SetStrings", [](TStringList* l) { l->SetStrings(0, "z"); }, "<2>2"},
      {"SetObjects", [&](TStringList* l) { l->SetObjects(0, tag.get()); }, "<2>2"},
      {"Exchange", [](TStringList* l) { l->Exchange(0, 1); }, "<2>2"},
      {"Move", [](TStringList* l) { l->Move(0, 1); }, "<2>2"},
      {"Sort", [](TStringList* l) { l->Sort(); }, "<2>2"},
      {"Clear", [](TStringList* l) { l->Clear(); }, "<2>0"},
      {"Clear twice", [](TStringList* l) { l->Clear(); l->Clear(); }, "<2>0"},
      {"SetText", [](TStringList* l) { l->SetText("1\n2\n3"); }, "<2>3"},
      {"SetCommaText", [](TStringList* l) { l->SetCommaText("p q r s"); }, "<2>4"},
      {"Assign", [&](TStringList* l) { l->Assign(other.get()); }, "<2>2"},
      {"AddStrings", [&](TStringList* l) { l->AddStrings(other.get()); }, "<2>4"},
      {"SetValues", [](TStringList* l) { l->SetValues("k", "v"); }, "<2>3"},
      {"Update", [](TStringList* l) { l->BeginUpdate(); l->Add("1"); l->BeginUpdate(); l->Delete(0);
         l->EndUpdate(); l->Add("2"); l->EndUpdate(); }, "<2>3"},
      {"Reading", [](TStringList* l) { l->IndexOf("a"); l->Strings(0); l->Text(); l->Values("a"); }, ""},
      {"Failing", [](TStringList* l) { EXPECT_THROW(l->Delete(5), EStringListError); }, ""},
      {"Move in place", [](TStringList* l) { l->Move(1, 1); }, ""},
      {"Sort one", [](TStringList* l) { l->Delete(0); l->Sort(); }, "<2>1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TOwned<TStringList> list = NewOwned<TStringList>();
    // Filled before the log listens, so that the log holds only the events of the call under test.
    Fill(list.get(), {"b", "a"});
    TOwned<TChangeLog> log = NewOwned<TChangeLog>();
    log->Listen(list.get());
    c.Call(list.get());
    EXPECT_EQ(log->Log, c.Log);
  }
}

TEST(TStringList, AFailedUpdateStillEndsWithOnChange) {
  TOwned<TStringList> source = NewOwned<TStringList>();
  Fill(source.get(), {"new", "old"});
  TOwned<TStringList> list = NewOwned<TStringList>();
  list->SetSorted(true);
  list->SetDuplicates(dupError);
  list->Add("old");
  TOwned<TChangeLog> log = NewOwned<TChangeLog>();
  log->Listen(list.get());

  // "new" goes in, then "old" is a duplicate and raises. The update still closes with OnChange at
  // a count of 2, and the line already added stays: nothing is rolled back.
  EXPECT_THROW(list->AddStrings(source.get()), EStringListError);
  EXPECT_EQ(log->Log, "<1>2");
  EXPECT_EQ(Contents(list.get()), (Lines{"new", "old"}));
  // This pair of events appears only if the failed AddStrings ended its update; otherwise the Add
  // would be silent.
  list->Add("more");  // no update is left running
  EXPECT_EQ(log->Log, "<1>2<2>3");
}

}  // namespace
