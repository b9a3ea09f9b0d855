/*
 * Checks how persistent objects copy themselves and how collections keep, number, move and free
 * their items. The first part defines small classes that differ in which sources or destinations
 * they know, and runs Assign over pairs of them. The collection tests build lists through a
 * fixture and watch them by two records: the captions logged as item destructors run, and the
 * arguments the recording collection gets in Update. The destructor log is shared by the whole
 * program, so the fixture empties it before each test. The last tests cover owners, which items
 * look up while being freed and which name paths are built from.
 */
#include "platform/vcl/Persistent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Components.h"

namespace {

// Assign: a pen knows pens (and so pens of derived classes), a brush knows
// how to hand itself to a pen, a font knows nothing.
class TPen : public TPersistent {
  QK_CLASS(TPen, TPersistent)
public:
  explicit TPen(int colour = 0) : Colour(colour) {}
  // The destination is asked first. Anything that is not a pen, nil included since the cast then
  // gives nil, goes to the inherited Assign, which lets the source try its AssignTo and raises
  // EConvertError if that fails too.
  void Assign(TPersistent* source) override {
    if (auto* pen = dynamic_cast<TPen*>(source)) {
      Colour = pen->Colour;
      return;
    }
    inherited::Assign(source);
  }
  int Colour;

protected:
  ~TPen() override = default;
};

// Adds no behaviour. It shows that a pen accepts a derived source, and that error messages name
// the object's actual class, TFancyPen, not the class that declares Assign.
class TFancyPen : public TPen {
  QK_CLASS(TFancyPen, TPen)
public:
  using TPen::TPen;

protected:
  ~TFancyPen() override = default;
};

// Overrides AssignTo but not Assign, so a brush can give its colour to a pen yet takes none
// itself, not even from another brush.
class TBrush : public TPersistent {
  QK_CLASS(TBrush, TPersistent)
public:
  explicit TBrush(int colour = 0) : Colour(colour) {}
  int Colour;

protected:
  ~TBrush() override = default;
  void AssignTo(TPersistent* dest) override {
    // The cast also matches classes derived from TPen, so a brush can be assigned to a TFancyPen.
    if (auto* pen = dynamic_cast<TPen*>(dest)) {
      pen->Colour = Colour;
      return;
    }
    inherited::AssignTo(dest);
  }
};

class TFont : public TPersistent {
  QK_CLASS(TFont, TPersistent)
public:
  explicit TFont(int colour = 0) : Colour(colour) {}
  int Colour;

protected:
  ~TFont() override = default;
};

enum class TKind { Nil, Pen, FancyPen, Brush, Font };

TOwned<TPersistent> Make(TKind kind, int colour) {
  switch (kind) {
    case TKind::Nil: return nullptr;
    case TKind::Pen: return NewOwned<TPen>(colour);
    case TKind::FancyPen: return NewOwned<TFancyPen>(colour);
    case TKind::Brush: return NewOwned<TBrush>(colour);
    case TKind::Font: return NewOwned<TFont>(colour);
  }
  return nullptr;
}

// The object must be a pen, a brush or a font and not nil: the last line takes whatever is left
// for a font without a check.
int ColourOf(TPersistent* object) {
  if (auto* pen = dynamic_cast<TPen*>(object)) return pen->Colour;
  if (auto* brush = dynamic_cast<TBrush*>(object)) return brush->Colour;
  return dynamic_cast<TFont*>(object)->Colour;
}

struct TAssignCase {
  const char* Label;
  TKind Dest;
  TKind Source;
  const char* Error;  // nil: the colour is copied
};

TEST(PersistentAssign, TheDestinationOrTheSourceCopiesElseConvertError) {
  const TAssignCase cases[] = {
      {"a class that knows the source", TKind::Pen, TKind::Pen, nullptr},
      {"a class that knows the source's parent", TKind::Pen, TKind::FancyPen, nullptr},
      {"the source's AssignTo", TKind::Pen, TKind::Brush, nullptr},
      {"the source's AssignTo into a derived class", TKind::FancyPen, TKind::Brush, nullptr},
      {"neither knows the other", TKind::Brush, TKind::Pen, "Cannot assign a TPen to a TBrush"},
      {"neither knows the other, derived source", TKind::Brush, TKind::FancyPen, "Cannot assign a TFancyPen to a TBrush"},
      {"a source that knows nothing", TKind::Pen, TKind::Font, "Cannot assign a TFont to a TPen"},
      {"the base class knows not even its own class", TKind::Font, TKind::Font, "Cannot assign a TFont to a TFont"},
      {"nil into a class that knows some sources", TKind::Pen, TKind::Nil, "Cannot assign a nil to a TPen"},
      {"nil into a class that knows nothing", TKind::Font, TKind::Nil, "Cannot assign a nil to a TFont"},
  };
  for (const TAssignCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // The colours differ, 1 against 7, so a copy shows as 7 and a refusal as an untouched 1. For a
    // pen from a brush, TPen::Assign finds no pen, the inherited Assign turns to TBrush::AssignTo,
    // and that writes 7 into the pen.
    TOwned<TPersistent> dest = Make(c.Dest, 1);
    TOwned<TPersistent> source = Make(c.Source, 7);
    if (c.Error) {
      try {
        dest->Assign(source.get());
        ADD_FAILURE() << "no EConvertError";
      } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message, c.Error);
      }
      EXPECT_EQ(ColourOf(dest.get()), 1) << "a refused Assign changes nothing";
    } else {
      dest->Assign(source.get());
      EXPECT_EQ(ColourOf(dest.get()), 7);
    }
    // The nil cases have no source to look at.
    if (source) {
      EXPECT_EQ(ColourOf(source.get()), 7) << "the source is left alone";
    }
  }
}

TEST(PersistentNamePath, AnObjectWithoutOwnerIsNamedByItsClass) {
  TOwned<TPen> pen = NewOwned<TPen>();
  EXPECT_EQ(pen->GetNamePath(), "TPen");
}

// Collections.

std::vector<std::string> ItemDestroyed;  // captions of the items as their destructors run

class TTestItem : public TCollectionItem {
  QK_CLASS(TTestItem, TCollectionItem)
public:
  explicit TTestItem(TCollection* c) : TCollectionItem(c) {}
  // Copies the caption and the weight but not the ID or the index, which belong to the item's
  // place in its own collection. Collection Assign and SetItems both come through here.
  void Assign(TPersistent* source) override {
    if (auto* item = dynamic_cast<TTestItem*>(source)) {
      Caption = item->Caption;
      Weight = item->Weight;
      return;
    }
    inherited::Assign(source);
  }
  // Reports a change of this item (false) or of all items (true).
  void Touch(bool allItems) { Changed(allItems); }

  std::string Caption;
  int Weight = 0;

protected:
  // Logs the caption the item has at this moment, so the log shows the order of destruction as
  // well as the number. TSubItem objects are logged here too; TOtherItem objects are not.
  ~TTestItem() override { ItemDestroyed.push_back(Caption); }
};

class TSubItem : public TTestItem {
  QK_CLASS(TSubItem, TTestItem)
public:
  explicit TSubItem(TCollection* c) : TTestItem(c) {}

protected:
  ~TSubItem() override = default;
};

// An item class unrelated to TTestItem.
class TOtherItem : public TCollectionItem {
  QK_CLASS(TOtherItem, TCollectionItem)
public:
  explicit TOtherItem(TCollection* c) : TCollectionItem(c) {}

protected:
  ~TOtherItem() override = default;
};

// A collection that records every Update: the item, or nil for all.
class TRecordingCollection : public TCollection {
  QK_CLASS(TRecordingCollection, TCollection)
public:
  explicit TRecordingCollection(TCollectionItemClass itemClass) : TCollection(itemClass) {}
  // The cast is unchecked, so use this only where the item class is TTestItem or derives from it.
  // An index outside the list raises in Items before the cast matters.
  TTestItem* Item(int index) const { return static_cast<TTestItem*>(Items(index)); }
  // Add reports its change before the caption and weight are set, and setting these plain fields
  // reports nothing more. One AddItem is thus one Update outside a BeginUpdate.
  TTestItem* AddItem(std::string caption, int weight = 0) {
    auto* item = static_cast<TTestItem*>(Add());
    item->Caption = std::move(caption);
    item->Weight = weight;
    return item;
  }
  std::string Captions() const {
    std::string result;
    for (int i = 0; i < Count(); ++i) result += (i ? " " : "") + Item(i)->Caption;
    return result;
  }

  // The pointers are for comparing only; an item recorded here may have been freed since.
  std::vector<TCollectionItem*> Updates;

protected:
  ~TRecordingCollection() override = default;
  void Update(TCollectionItem* item) override { Updates.push_back(item); }
};

class CollectionTest : public ::testing::Test {
protected:
  void SetUp() override { ItemDestroyed.clear(); }
  TOwned<TRecordingCollection> MakeList(std::initializer_list<const char*> captions) {
    auto list = NewOwned<TRecordingCollection>(ClassOf<TTestItem>());
    for (const char* caption : captions) list->AddItem(caption);
    // Drops the updates caused by filling the list, so that a test sees only its own.
    list->Updates.clear();
    return list;
  }
};

TEST_F(CollectionTest, AddInsertDeleteClear) {
  auto list = MakeList({});
  TTestItem* a = list->AddItem("A");
  EXPECT_EQ(a->Collection(), list.get());
  EXPECT_EQ(a->ClassName(), "TTestItem") << "Add makes an item of the item class";
  list->AddItem("B");
  list->AddItem("C");
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Captions(), "A B C");

  auto* inserted = static_cast<TTestItem*>(list->Insert(1));
  inserted->Caption = "X";
  EXPECT_EQ(list->Captions(), "A X B C");
  EXPECT_EQ(inserted->Index(), 1);
  // Inserting at 0 gives "F A X B C", and inserting at Count, here 5, puts L after C.
  auto* first = static_cast<TTestItem*>(list->Insert(0));
  first->Caption = "F";
  auto* last = static_cast<TTestItem*>(list->Insert(list->Count()));  // the index the new item gets at the end
  last->Caption = "L";
  EXPECT_EQ(list->Captions(), "F A X B C L");

  // Index 2 is X in "F A X B C L"; the items behind it move up by one, which the loop below
  // checks.
  list->Delete(2);
  EXPECT_EQ(ItemDestroyed, std::vector<std::string>{"X"}) << "Delete frees the item";
  EXPECT_EQ(list->Captions(), "F A B C L");
  for (int i = 0; i < list->Count(); ++i) EXPECT_EQ(list->Item(i)->Index(), i);

  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  // The log adds up: X from the Delete above, then F, A, B, C and L.
  EXPECT_EQ(ItemDestroyed.size(), 6u) << "Clear frees every item";
  list->Clear();  // an empty collection clears again harmlessly
  EXPECT_EQ(list->Count(), 0);
}

TEST_F(CollectionTest, IndexOutsideTheListRaisesListError) {
  auto list = MakeList({"A", "B", "C"});
  // One below the first index, the first index past the end of three items, and one far outside.
  for (int index : {-1, 3, 100}) {
    SCOPED_TRACE(index);
    std::string expected = "List index out of bounds (" + std::to_string(index) + ")";
    try {
      list->Items(index);
      ADD_FAILURE() << "Items gave no EListError";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message, expected);
    }
    EXPECT_THROW(list->Delete(index), EListError);
    // The source is a valid item, so the index alone can cause the error.
    EXPECT_THROW(list->SetItems(index, list->Item(0)), EListError);
  }
  EXPECT_EQ(list->Captions(), "A B C");
  EXPECT_TRUE(ItemDestroyed.empty());
  auto empty = MakeList({});
  EXPECT_THROW(empty->Items(0), EListError);
}

TEST_F(CollectionTest, SetIndexMovesAnItem) {
  // To is the index the item has after the move, counted with the item already taken out. For 0 to
  // 2, A leaves "B C D" and goes in at 2, giving "B C A D". An index equal to Count, here 4, is
  // refused, although Insert accepts it.
  struct TMove {
    int From, To;
    const char* Order;  // nil: EListError, order unchanged
  } moves[] = {
      {0, 2, "B C A D"}, {3, 0, "D A B C"}, {1, 2, "A C B D"}, {2, 1, "A C B D"},
      {0, 3, "B C D A"}, {1, 1, "A B C D"}, {1, 4, nullptr},   {2, -1, nullptr},
  };
  for (const TMove& m : moves) {
    SCOPED_TRACE(testing::Message() << m.From << " -> " << m.To);
    // A fresh list for each row keeps the moves from adding up.
    auto list = MakeList({"A", "B", "C", "D"});
    TTestItem* item = list->Item(m.From);
    if (m.Order) {
      item->SetIndex(m.To);
      EXPECT_EQ(list->Captions(), m.Order);
      EXPECT_EQ(item->Index(), m.To);
    } else {
      EXPECT_THROW(item->SetIndex(m.To), EListError);
      EXPECT_EQ(list->Captions(), "A B C D");
      EXPECT_EQ(item->Index(), m.From);
    }
    EXPECT_EQ(list->Count(), 4);
  }
}

TEST_F(CollectionTest, IDsIncreaseAreNeverReusedAndFindItemIDFindsThem) {
  auto list = MakeList({"A", "B", "C"});
  TTestItem* a = list->Item(0);
  TTestItem* b = list->Item(1);
  TTestItem* c = list->Item(2);
  EXPECT_LT(a->ID(), b->ID());
  EXPECT_LT(b->ID(), c->ID());
  c->SetIndex(0);  // an ID goes with its item, not its place
  EXPECT_EQ(list->FindItemID(a->ID()), a);
  EXPECT_EQ(list->FindItemID(b->ID()), b);
  EXPECT_EQ(list->FindItemID(c->ID()), c);

  // The ID is kept in a variable because Delete frees b.
  int goneID = b->ID();
  list->Delete(b->Index());
  EXPECT_EQ(list->FindItemID(goneID), nullptr);
  TTestItem* d = list->AddItem("D");
  // C has the highest ID given out so far, so being past it means being past B's as well.
  EXPECT_GT(d->ID(), c->ID()) << "a new item's ID is past every ID given out, the deleted one's too";
  EXPECT_EQ(list->FindItemID(d->ID()), d);
  EXPECT_EQ(list->FindItemID(-1), nullptr);
  int lastID = d->ID();
  list->Clear();
  // Clear frees d, hence the ID saved beforehand.
  EXPECT_GT(list->AddItem("E")->ID(), lastID) << "Clear does not start the IDs again";
}

TEST_F(CollectionTest, SetCollectionMovesAnItemToTheEndOfAnother) {
  auto source = MakeList({"A", "B", "C"});
  auto target = MakeList({"X", "Y"});
  TTestItem* b = source->Item(1);
  // B is taken out of "A B C" and appended to "X Y", so its index becomes 2.
  b->SetCollection(target.get());
  EXPECT_EQ(b->Collection(), target.get());
  EXPECT_EQ(source->Captions(), "A C");
  EXPECT_EQ(target->Captions(), "X Y B");
  EXPECT_EQ(b->Index(), 2);
  // B was second in its old collection, as Y is in this one, so an ID carried over could clash
  // with Y's. The move has to give B a new one.
  EXPECT_EQ(target->FindItemID(b->ID()), b) << "the item has an ID of its new collection";
  for (int i = 0; i < target->Count(); ++i) {
    if (i != 2) {
      EXPECT_NE(target->Item(i)->ID(), b->ID()) << "IDs stay unique in the new collection";
    }
  }
  EXPECT_TRUE(ItemDestroyed.empty()) << "moving frees nothing";

  b->SetCollection(target.get());  // already there: stays in its place
  EXPECT_EQ(target->Captions(), "X Y B");

  // Out of any collection: the item is its caller's to free.
  TTestItem* x = target->Item(0);
  // Detaching neither frees the item nor leaves anyone else to free it, so the test calls Free
  // itself. An index of -1 stands for no collection.
  x->SetCollection(nullptr);
  EXPECT_EQ(x->Collection(), nullptr);
  EXPECT_EQ(x->Index(), -1);
  EXPECT_EQ(target->Captions(), "Y B");
  x->SetIndex(3);  // out of any collection, there is no place to move to
  EXPECT_EQ(x->Index(), -1);
  Free(x);
  EXPECT_EQ(ItemDestroyed, std::vector<std::string>{"X"});
  EXPECT_EQ(target->Captions(), "Y B");

  // The source's and target's items go with their collections.
  source.reset();
  target.reset();
  // X was freed by hand; A and C went with the source, Y and B with the target. B is counted once,
  // since its old collection no longer holds it.
  EXPECT_EQ(ItemDestroyed.size(), 5u);
}

TEST_F(CollectionTest, SetCollectionTakesOnlyItemsOfTheItemClass) {
  auto target = MakeList({"X"});
  // TSubItem derives from TTestItem, so AddItem's cast holds for this collection as well.
  auto subs = NewOwned<TRecordingCollection>(ClassOf<TSubItem>());
  TTestItem* sub = subs->AddItem("S");
  sub->SetCollection(target.get());  // a TSubItem is a TTestItem
  EXPECT_EQ(target->Captions(), "X S");
  EXPECT_EQ(subs->Count(), 0);

  // A plain collection is enough here, because its items are not TTestItem and the helpers of
  // TRecordingCollection would not fit them.
  auto others = NewOwned<TCollection>(ClassOf<TOtherItem>());
  TCollectionItem* stranger = others->Add();
  try {
    stranger->SetCollection(target.get());
    ADD_FAILURE() << "no EListError";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message, "Invalid property value");
  }
  EXPECT_EQ(target->Captions(), "X S");
  // A refused move leaves the item where it was, still owned by its collection.
  EXPECT_EQ(stranger->Collection(), others.get());
  EXPECT_EQ(others->Count(), 1);
  if (!stranger->Collection()) Free(stranger);  // orphaned by the fault: nobody else frees it

  // The other way round too: a TTestItem does not fit a collection of TSubItem.
  TTestItem* x = target->Item(0);
  // The check goes by the item's class against the target's item class: a derived item fits a
  // collection of its base, but a base item does not fit a collection of the derived class.
  EXPECT_THROW(x->SetCollection(subs.get()), EListError);
  EXPECT_EQ(subs->Count(), 0);
  EXPECT_EQ(x->Collection(), target.get());
  if (!x->Collection()) Free(x);
}

TEST_F(CollectionTest, UpdatesInsideBeginEndUpdateReachUpdateOnceWithNil) {
  auto list = MakeList({"A", "B", "C"});
  // Two calls, so that the count of open updates matters: the first EndUpdate must stay silent and
  // the second must report.
  list->BeginUpdate();
  list->BeginUpdate();
  list->AddItem("D");
  // From here the list goes from "A B C D" to a blank item before A; Delete(1) then removes A,
  // leaving the blank, B, C and D.
  list->Insert(0);
  list->Delete(1);
  list->Item(0)->Touch(false);
  list->Item(1)->Touch(true);
  list->Item(1)->SetDisplayName("b");
  // Moves C to the front, so the Free on the next line hits the blank item, now at index 1.
  list->Item(2)->SetIndex(0);
  Free(list->Item(1));
  list->EndUpdate();
  EXPECT_TRUE(list->Updates.empty()) << "an inner EndUpdate ends no update";
  list->EndUpdate();
  // Touch(false) and SetDisplayName concern a single item, but the pending report does not
  // remember which. However many changes were made, one nil arrives.
  EXPECT_EQ(list->Updates, std::vector<TCollectionItem*>{nullptr});

  list->Updates.clear();
  list->Clear();
  EXPECT_EQ(list->Updates, std::vector<TCollectionItem*>{nullptr}) << "Clear is one update";
  list->AddItem("E");
  // One entry from Clear and one from AddItem, so adding an item reports exactly once.
  EXPECT_EQ(list->Updates.size(), 2u) << "after the update, changes reach Update again";
}

TEST_F(CollectionTest, ChangesOutsideAnUpdateReachUpdateAtOnce) {
  auto list = MakeList({"A", "B", "C"});
  TTestItem* b = list->Item(1);
  // A row for each way an item can report a change. WholeCollection says whether Update should get
  // nil or the item itself.
  struct TChange {
    const char* Label;
    void (*Do)(TTestItem*);
    bool WholeCollection;
  } changes[] = {
      {"Changed(false)", [](TTestItem* item) { item->Touch(false); }, false},
      {"SetDisplayName", [](TTestItem* item) { item->SetDisplayName("b"); }, false},
      {"Changed(true)", [](TTestItem* item) { item->Touch(true); }, true},
      {"SetIndex", [](TTestItem* item) { item->SetIndex(item->Index() == 0 ? 1 : 0); }, true},
  };
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.Label);
    list->Updates.clear();
    change.Do(b);
    TCollectionItem* expected = change.WholeCollection ? nullptr : b;
    EXPECT_EQ(list->Updates, std::vector<TCollectionItem*>{expected});
  }

  // Items coming and going change the whole collection.
  list->Updates.clear();
  list->AddItem("D");
  ASSERT_FALSE(list->Updates.empty());
  EXPECT_EQ(list->Updates.back(), nullptr);
  list->Updates.clear();
  // Freeing the item directly must tell the collection, just as Delete would. The pointer b is
  // dead after this.
  Free(b);
  EXPECT_EQ(list->Updates, std::vector<TCollectionItem*>{nullptr});
}

TEST_F(CollectionTest, AssignCopiesTheItemsThroughTheirAssign) {
  auto source = NewOwned<TRecordingCollection>(ClassOf<TTestItem>());
  source->AddItem("A", 1);
  source->AddItem("B", 2);
  source->AddItem("C", 3);
  auto dest = MakeList({"old1", "old2"});
  // Read before Assign frees the item that has it.
  int oldID = dest->Item(0)->ID();
  dest->Assign(source.get());
  EXPECT_EQ(dest->Captions(), "A B C");
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(dest->Item(i), source->Item(i)) << "the items are copies";
    EXPECT_EQ(dest->Item(i)->Weight, source->Item(i)->Weight);
    EXPECT_EQ(dest->Item(i)->Collection(), dest.get());
  }
  EXPECT_EQ(source->Captions(), "A B C");
  // The old items go from the last to the first.
  EXPECT_EQ(ItemDestroyed, (std::vector<std::string>{"old2", "old1"})) << "the old items are freed";
  EXPECT_EQ(dest->FindItemID(oldID), nullptr);
  EXPECT_EQ(dest->Updates, std::vector<TCollectionItem*>{nullptr}) << "Assign is one update";

  // Into an empty collection, and from an empty one.
  auto empty = MakeList({});
  empty->Assign(dest.get());
  EXPECT_EQ(empty->Captions(), "A B C");
  // The temporary collection lives until the end of this statement, which is long enough for
  // Assign to read it.
  dest->Assign(NewOwned<TRecordingCollection>(ClassOf<TTestItem>()).get());
  EXPECT_EQ(dest->Count(), 0);

  // A collection assigned to itself keeps its items.
  ItemDestroyed.clear();
  source->Assign(source.get());
  EXPECT_EQ(source->Captions(), "A B C");
  EXPECT_TRUE(ItemDestroyed.empty());

  // SetItems assigns one item.
  source->SetItems(0, source->Item(2));
  EXPECT_EQ(source->Captions(), "C B C");
  EXPECT_EQ(source->Item(0)->Weight, 3);
  EXPECT_EQ(source->Count(), 3);
}

TEST_F(CollectionTest, AssignThatFailsEndsItsUpdate) {
  auto source = MakeList({"A"});
  // The collections are compatible but their items are not: TOtherItem has no Assign that takes a
  // TTestItem. The error therefore comes up from copying an item, and names the item classes.
  auto dest = NewOwned<TRecordingCollection>(ClassOf<TOtherItem>());
  try {
    dest->Assign(source.get());
    ADD_FAILURE() << "no EConvertError";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a TTestItem to a TOtherItem");
  }
  dest->Updates.clear();
  // Add and not AddItem, whose cast would be wrong for a TOtherItem. If the failed Assign had left
  // its update open, this Add would be held back and Updates would stay empty.
  dest->Add();
  EXPECT_EQ(dest->Updates, std::vector<TCollectionItem*>{nullptr}) << "the failed Assign left an update running";

  // What is not a collection is refused as by any persistent object.
  TOwned<TPen> pen = NewOwned<TPen>();
  try {
    dest->Assign(pen.get());
    ADD_FAILURE() << "no EConvertError";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a TPen to a TRecordingCollection");
  }
  // Nil is no collection either, so it ends in the same refusal as the pen.
  EXPECT_THROW(dest->Assign(nullptr), EConvertError);
}

TEST_F(CollectionTest, AnItemFreedDirectlyLeavesItsCollection) {
  auto list = MakeList({"A", "B", "C", "D"});
  TTestItem* d = list->Item(3);
  // Frees B behind the collection's back, so to speak; the item must take itself out of the list,
  // which moves D from index 3 to 2.
  Free(list->Item(1));
  EXPECT_EQ(list->Captions(), "A C D");
  EXPECT_EQ(d->Index(), 2);
  // The list is "A C D" here, so this frees D, and the next line frees A.
  Free(list->Item(2));
  Free(list->Item(0));
  EXPECT_EQ(list->Captions(), "C");
  EXPECT_EQ(ItemDestroyed, (std::vector<std::string>{"B", "D", "A"}));
  list.reset();  // a double free of the freed items would show here
  // Three items freed by hand plus C, which goes with the list.
  EXPECT_EQ(ItemDestroyed.size(), 4u);
}

TEST_F(CollectionTest, AFreedCollectionFreesItsItems) {
  auto list = MakeList({"A", "B"});
  static_cast<TTestItem*>(list->Insert(0))->Caption = "C";
  // Held by a raw pointer, so it lives until the Free below, independent of the list.
  auto* sub = New<TRecordingCollection>(ClassOf<TSubItem>());
  sub->AddItem("S1");
  sub->AddItem("S2");
  list.reset();
  // A, B and the inserted C; the two sub-items then bring the total to 5, and the empty collection
  // adds nothing.
  EXPECT_EQ(ItemDestroyed.size(), 3u);
  Free(sub);
  EXPECT_EQ(ItemDestroyed.size(), 5u);
  auto nothing = MakeList({});
  nothing.reset();
  EXPECT_EQ(ItemDestroyed.size(), 5u);
}

// An owner for owned collections, and an item that looks at its collection's
// owner as it goes.
class TOwnerStub : public TPersistent {
  QK_CLASS(TOwnerStub, TPersistent)
public:
  TOwnerStub() = default;

protected:
  ~TOwnerStub() override = default;
};

// One entry for each watching item freed: the owner it saw, or nil if it had no collection or its
// collection had no owner. Shared between tests, so it is emptied before each use.
std::vector<TPersistent*> OwnersSeenByGoingItems;

class TWatchingItem : public TCollectionItem {
  QK_CLASS(TWatchingItem, TCollectionItem)
public:
  explicit TWatchingItem(TCollection* c) : TCollectionItem(c) {}
  void BeforeDestruction() override {
    // Reads the owner before the inherited call, while the item has not yet begun to be taken
    // apart.
    OwnersSeenByGoingItems.push_back(Collection() ? Collection()->Owner() : nullptr);
    inherited::BeforeDestruction();
  }

protected:
  ~TWatchingItem() override = default;
};

TEST_F(CollectionTest, TOwnedCollectionKnowsItsOwner) {
  TOwned<TOwnerStub> owner = NewOwned<TOwnerStub>();
  auto owned = NewOwned<TOwnedCollection>(owner.get(), ClassOf<TTestItem>());
  EXPECT_EQ(owned->Owner(), owner.get());
  TCollectionItem* item = owned->Add();
  EXPECT_EQ(item->Collection()->Owner(), owner.get());
  auto plain = NewOwned<TCollection>(ClassOf<TTestItem>());
  EXPECT_EQ(plain->Owner(), nullptr);
}

TEST_F(CollectionTest, ItemsFreedWithTheirCollectionStillSeeItsOwner) {
  TOwned<TOwnerStub> owner = NewOwned<TOwnerStub>();
  auto owned = NewOwned<TOwnedCollection>(owner.get(), ClassOf<TWatchingItem>());
  owned->Add();
  owned->Add();
  // Cleared after the Adds, so that the next check covers the directly freed item alone.
  OwnersSeenByGoingItems.clear();
  Free(owned->Items(0));
  EXPECT_EQ(OwnersSeenByGoingItems, std::vector<TPersistent*>{owner.get()});
  // Freed with the collection, an item should meet the same, whole collection.
  OwnersSeenByGoingItems.clear();
  owned.reset();
  // One item was left in the collection, hence a single entry.
  EXPECT_EQ(OwnersSeenByGoingItems, std::vector<TPersistent*>{owner.get()});
}

// A component that publishes an owned collection as its Items property,
// and keeps a second one unpublished.
class TItemsForm : public TComponent {
  QK_CLASS(TItemsForm, TComponent)
  QK_PUBLISHED
public:
  explicit TItemsForm(TComponent* owner)
      : TComponent(owner),
        FItems(NewOwned<TOwnedCollection>(this, ClassOf<TTestItem>())),
        FHidden(NewOwned<TOwnedCollection>(this, ClassOf<TTestItem>())) {}
  TCollection* Items() const { return FItems.get(); }
  TCollection* Hidden() const { return FHidden.get(); }

protected:
  ~TItemsForm() override = default;

private:
  TOwned<TOwnedCollection> FItems;
  TOwned<TOwnedCollection> FHidden;
};

const TPublished& TItemsForm::Published() noexcept {
  // Published returns a reference, so the table has to be static to outlive the call.
  static constexpr TPropInfo properties[] = {
      Prop<&TItemsForm::Items, nullptr>("Items"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// A collection's path joins its owner's name and the published property that holds it, as in
// "Form1.Items"; an item adds its index in brackets. Without such a name or property the class
// name takes the place of that first part.
TEST_F(CollectionTest, NamePathsNameTheOwnersPropertyAndTheIndex) {
  TOwned<TItemsForm> form = NewOwned<TItemsForm>(nullptr);
  form->SetName("Form1");
  for (int i = 0; i < 3; ++i) form->Items()->Add();
  form->Hidden()->Add();
  EXPECT_EQ(form->Items()->GetNamePath(), "Form1.Items");
  EXPECT_EQ(form->Items()->Items(2)->GetNamePath(), "Form1.Items[2]");
  EXPECT_EQ(form->Items()->Items(0)->GetNamePath(), "Form1.Items[0]");
  // The item that was at 2 is now first, and its path follows at once, so the path is worked out
  // on each call.
  form->Items()->Items(2)->SetIndex(0);
  EXPECT_EQ(form->Items()->Items(0)->GetNamePath(), "Form1.Items[0]") << "the index is the current one";
  EXPECT_EQ(form->Items()->Items(1)->GetNamePath(), "Form1.Items[1]");

  // A collection that no property holds, or an owner without a name, gives
  // the collection's class name.
  EXPECT_EQ(form->Hidden()->GetNamePath(), "TOwnedCollection");
  EXPECT_EQ(form->Hidden()->Items(0)->GetNamePath(), "TOwnedCollection[0]");
  form->SetName("");
  EXPECT_EQ(form->Items()->GetNamePath(), "TOwnedCollection");

  auto loose = MakeList({"A", "B"});
  EXPECT_EQ(loose->GetNamePath(), "TRecordingCollection");
  EXPECT_EQ(loose->Item(1)->GetNamePath(), "TRecordingCollection[1]");
  // Once out of its collection the item has no index to show, so its path is its own class name,
  // and the test has to free it.
  TCollectionItem* alone = loose->Item(0);
  alone->SetCollection(nullptr);
  EXPECT_EQ(alone->GetNamePath(), "TTestItem");
  Free(alone);

  // A persistent owner's path is its class name.
  TOwned<TOwnerStub> owner = NewOwned<TOwnerStub>();
  auto owned = NewOwned<TOwnedCollection>(owner.get(), ClassOf<TTestItem>());
  EXPECT_EQ(owned->GetNamePath(), "TOwnedCollection");
}

}  // namespace
