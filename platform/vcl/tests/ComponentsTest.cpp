/*
 * Checks how components own, name, notify, create and destroy one another, by recording what
 * reaches them. TRecorder appends to three global lists from Notification, Destroy and its C++
 * destructor; the helpers search those lists, and the fixture empties them before each test. The
 * records hold copies of names, so they can be read after the components are gone. Components made
 * with an owner are freed by it, while those made without one belong to a TOwned or need an
 * explicit Free. Several tests depend on a memory checker to notice a component that reaches a
 * freed one.
 */
#include "platform/vcl/Components.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace {

// What the recording components saw: every Notification, every Destroy, and
// the names of the components whose C++ destructors ran, in order.
struct TNote {
  // Names and flags are copied at the moment of the call. A component that has not been named yet
  // is recorded under the empty string.
  std::string Receiver;
  std::string Component;
  TOperation Operation;
  bool ComponentDestroying;
  bool ReceiverDestroying;
};

struct TDestroyNote {
  std::string Name;
  std::string Kind;               // the most derived class's answer
  bool SelfDestroying;
  // An int and not a bool because there are three answers: -1 without an owner, 0 for an owner
  // that stays, 1 for one that is going too.
  int OwnerDestroying;            // -1: no owner
  std::vector<bool> ChildrenDestroying;
  int IndexInOwner;
};

// Shared by all recorders in the program, so a check that counts entries has to clear the lists
// first or allow for earlier ones.
std::vector<TNote> Notes;
std::vector<TDestroyNote> DestroyNotes;
std::vector<std::string> Destroyed;

// A component that records what reaches it and links to another component
// the usual way: it asks to be told when the other goes, forgets it then, and
// unhooks itself from the other when it goes first.
class TRecorder : public TComponent {
  QK_CLASS(TRecorder, TComponent)
public:
  explicit TRecorder(TComponent* owner) : TComponent(owner) {}

  TRecorder* Link() const { return FLink; }
  // The old link is unhooked before the new one is hooked up, so at most one link is registered
  // through here at a time. Null just ends the current link.
  void SetLink(TRecorder* value) {
    if (FLink) FLink->RemoveFreeNotification(this);
    FLink = value;
    if (value) value->FreeNotification(this);
  }
  // Drops the link without touching the other component (which may be gone).
  void ForgetLink() { FLink = nullptr; }
  virtual std::string Kind() const { return "recorder"; }

protected:
  // Runs while the TComponent part is still whole, which is why Name() can be asked here.
  ~TRecorder() override { Destroyed.push_back(Name()); }

  // The inherited call comes first, so whatever it passes on to owned components is recorded ahead
  // of this one's own note. The order in Notes is therefore not the order of the tree from the
  // top.
  void Notification(TComponent* component, TOperation operation) override {
    inherited::Notification(component, operation);
    Notes.push_back({Name(), component ? component->Name() : "<nil>", operation,
                     component && component->ComponentState().Contains(csDestroying),
                     ComponentState().Contains(csDestroying)});
    // Clearing the link here is what keeps Destroy from calling into the other component after
    // that one has gone.
    if (operation == opRemove && component == FLink) FLink = nullptr;
  }

  // Takes its snapshot before anything is torn down. The inherited call frees the owned components
  // and leaves the owner, after which the child flags and the index could no longer be seen.
  void Destroy() override {
    TDestroyNote note{Name(), Kind(), ComponentState().Contains(csDestroying),
                      Owner() ? int(Owner()->ComponentState().Contains(csDestroying)) : -1, {}, ComponentIndex()};
    for (int i = 0; i < ComponentCount(); ++i) {
      note.ChildrenDestroying.push_back(Components(i)->ComponentState().Contains(csDestroying));
    }
    DestroyNotes.push_back(note);
    // Must happen while this object is still complete: the other component would otherwise keep a
    // pointer to it and notify it later.
    if (FLink) FLink->RemoveFreeNotification(this);
    FLink = nullptr;
    inherited::Destroy();
  }

private:
  TRecorder* FLink = nullptr;
};

// Creation and naming are two steps, so the opInsert sent during creation carries an empty name. A
// test that looks for an insertion by name has to name the component first and then call
// InsertComponent. With a null owner the caller has to free the result.
template <class T = TRecorder>
T* Make(TComponent* owner, std::string_view name) {
  T* component = New<T>(owner);
  component->SetName(name);
  return component;
}

// The sorted names of the components told of `component` and `operation`.
std::vector<std::string> Receivers(std::string_view component, TOperation operation) {
  std::vector<std::string> result;
  for (const TNote& note : Notes) {
    if (note.Component == component && note.Operation == operation) result.push_back(note.Receiver);
  }
  std::sort(result.begin(), result.end());
  return result;
}

// Returns the first match, as a pointer into Notes. It goes stale as soon as Notes is cleared or
// grows, so use it before the next component call.
const TNote* FindNote(std::string_view receiver, std::string_view component, TOperation operation) {
  for (const TNote& note : Notes) {
    if (note.Receiver == receiver && note.Component == component && note.Operation == operation) return &note;
  }
  return nullptr;
}

// The pointer leads into DestroyNotes and is stale once that list is cleared or another component
// is destroyed.
const TDestroyNote* FindDestroyNote(std::string_view name) {
  for (const TDestroyNote& note : DestroyNotes) {
    if (note.Name == name) return &note;
  }
  return nullptr;
}

// A missing name gives -1, which is less than any real position. A comparison of two positions
// proves an order only if both names are known to be present.
int Position(const std::vector<std::string>& list, std::string_view name) {
  auto it = std::find(list.begin(), list.end(), name);
  return it == list.end() ? -1 : int(it - list.begin());
}

// Lists the direct children in index order with single spaces between them, such as "A B"; what
// they own in turn is left out.
std::string ChildNames(const TComponent* owner) {
  std::string result;
  for (int i = 0; i < owner->ComponentCount(); ++i) result += (i ? " " : "") + owner->Components(i)->Name();
  return result;
}

// The aliases below give the groups of tests their own suite names over this one fixture. Tests
// that loop over cases call SetUp themselves, so that no case sees the notes of the one before.
class ComponentFixture : public ::testing::Test {
protected:
  void SetUp() override {
    Notes.clear();
    DestroyNotes.clear();
    Destroyed.clear();
  }
};

using ComponentOwnership = ComponentFixture;
using ComponentNames = ComponentFixture;
using ComponentNotification = ComponentFixture;
using ComponentFreeNotification = ComponentFixture;
using ComponentStateFlags = ComponentFixture;
using ComponentPublishedField = ComponentFixture;
using ComponentCreation = ComponentFixture;

// Ownership

TEST_F(ComponentOwnership, AnOwnerFreesItsTreeOfComponents) {
  TOwned<TRecorder> root(Make(nullptr, "Root"));
  TRecorder* a = Make(root.get(), "A");
  TRecorder* b = Make(root.get(), "B");
  TRecorder* a1 = Make(a, "A1");
  TRecorder* a2 = Make(a, "A2");
  EXPECT_EQ(a->Owner(), root.get());
  EXPECT_EQ(b->Owner(), root.get());
  EXPECT_EQ(a1->Owner(), a);
  EXPECT_EQ(ChildNames(root.get()), "A B");
  EXPECT_EQ(ChildNames(a), "A1 A2");

  // Freed on its own, an owned component leaves its owner's list.
  Free(a2);
  EXPECT_EQ(Destroyed, std::vector<std::string>{"A2"});
  EXPECT_EQ(ChildNames(a), "A1");

  root.reset();
  // Destroyed was not cleared after A2 was freed, so the five are A2 and the four that go now.
  ASSERT_EQ(Destroyed.size(), 5u);
  // Presence comes first, because a missing name has position -1 and would satisfy the order
  // checks below. Nothing is demanded about A against B.
  for (const char* name : {"A1", "A", "B", "Root"}) EXPECT_NE(Position(Destroyed, name), -1) << name;
  EXPECT_LT(Position(Destroyed, "A1"), Position(Destroyed, "A")) << "owned components go before their owner";
  EXPECT_LT(Position(Destroyed, "A"), Position(Destroyed, "Root"));
  EXPECT_LT(Position(Destroyed, "B"), Position(Destroyed, "Root"));
}

TEST_F(ComponentOwnership, ComponentsAreListedInTheOrderTheyCame) {
  TOwned<TRecorder> root(Make(nullptr, "Root"));
  EXPECT_EQ(root->ComponentCount(), 0);
  EXPECT_EQ(root->ComponentIndex(), -1) << "a component without owner has no index";
  TRecorder* made[3];
  for (int i = 0; i < 3; ++i) made[i] = Make(root.get(), "C" + std::to_string(i));
  EXPECT_EQ(root->ComponentCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(root->Components(i), made[i]);
    EXPECT_EQ(made[i]->ComponentIndex(), i);
  }
  // With three components the valid indexes are 0 to 2, so these are the nearest wrong ones on
  // either side.
  for (int index : {-1, 3}) {
    try {
      root->Components(index);
      ADD_FAILURE() << "no EListError for " << index;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message, "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
  Free(made[1]);
  EXPECT_EQ(ChildNames(root.get()), "C0 C2");
  // Freeing the middle one closes the gap, and C2 moves from index 2 to 1.
  EXPECT_EQ(made[2]->ComponentIndex(), 1);
}

TEST_F(ComponentOwnership, SetComponentIndexReorders) {
  // The target index counts in the list without the moved component. For 0 to 2, taking A out
  // leaves B C D, and putting it in at 2 gives B C A D.
  struct TMove {
    int From, To;
    const char* Order;
  } moves[] = {
      {0, 2, "B C A D"}, {3, 0, "D A B C"}, {1, 1, "A B C D"}, {2, 3, "A B D C"},
      {1, 99, "A C D B"},  // past the end: to the end
      {2, -5, "C A B D"},  // before the start: to the start
  };
  for (const TMove& m : moves) {
    SCOPED_TRACE(testing::Message() << m.From << " -> " << m.To);
    // A fresh tree for each move, as the orders expected all start from A B C D.
    TOwned<TRecorder> root(Make(nullptr, "Root"));
    for (const char* name : {"A", "B", "C", "D"}) Make(root.get(), name);
    root->Components(m.From)->SetComponentIndex(m.To);
    EXPECT_EQ(ChildNames(root.get()), m.Order);
  }
  TOwned<TRecorder> alone(Make(nullptr, "Alone"));
  alone->SetComponentIndex(2);  // without owner there is nothing to reorder
  EXPECT_EQ(alone->ComponentIndex(), -1);
}

TEST_F(ComponentOwnership, InsertAndRemoveComponentMoveBetweenOwners) {
  TOwned<TRecorder> o1(Make(nullptr, "O1"));
  TOwned<TRecorder> o2(Make(nullptr, "O2"));
  TRecorder* c = Make(o1.get(), "C");
  Make(o1.get(), "S1");
  Make(o2.get(), "S2");

  // Drops the notes from building the two trees, so that what follows belongs to the move alone.
  Notes.clear();
  // One call both leaves the old owner and enters the new one. C hears of both halves, S1 only of
  // the removal and S2 only of the insertion.
  o2->InsertComponent(c);
  EXPECT_EQ(c->Owner(), o2.get());
  EXPECT_EQ(ChildNames(o1.get()), "S1");
  EXPECT_EQ(ChildNames(o2.get()), "S2 C");
  EXPECT_EQ(c->ComponentIndex(), 1);
  EXPECT_EQ(Receivers("C", opRemove), (std::vector<std::string>{"C", "O1", "S1"})) << "the old owner's side";
  EXPECT_EQ(Receivers("C", opInsert), (std::vector<std::string>{"C", "O2", "S2"})) << "the new owner's side";

  o1.reset();
  EXPECT_EQ(Position(Destroyed, "C"), -1) << "the old owner no longer frees it";

  Notes.clear();
  o2->RemoveComponent(c);
  EXPECT_EQ(c->Owner(), nullptr);
  EXPECT_EQ(c->ComponentIndex(), -1);
  EXPECT_EQ(ChildNames(o2.get()), "S2");
  EXPECT_EQ(Receivers("C", opRemove), (std::vector<std::string>{"C", "O2", "S2"}));
  const TNote* note = FindNote("S2", "C", opRemove);
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(note->ComponentDestroying) << "removed, not freed";
  o2.reset();
  EXPECT_EQ(Position(Destroyed, "C"), -1);
  // RemoveComponent left C without an owner, so nobody else will free it.
  Free(c);
  EXPECT_EQ(Destroyed.back(), "C");
}

// Names

TEST_F(ComponentNames, ANameIsAnIdentifierOrEmpty) {
  struct TNameCase {
    const char* Name;
    bool Valid;
  } cases[] = {
      {"a", true},      {"_", true},     {"_1", true},     {"Button1", true}, {"ABC_def_123", true},
      {"", true},       {"1abc", false}, {"9", false},     {"a b", false},    {"a-b", false},
      {"a.b", false},   {" a", false},   {"a ", false},    {"\xC3\xA9t\xC3\xA9", false},
      {"x\xC3\xA9", false}, {"a$", false},
  };
  for (const TNameCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The empty string is allowed as a component name but is no identifier. `*c.Name` is zero just
    // for that case and turns the expectation to false.
    EXPECT_EQ(IsValidIdent(c.Name), c.Valid && *c.Name);
    for (bool owned : {false, true}) {
      TOwned<TRecorder> owner(Make(nullptr, "Owner"));
      TRecorder* component = Make(owned ? owner.get() : nullptr, "Before");
      // Holds the component only when it has no owner. If the owner had it as well, it would be
      // freed twice.
      TOwned<TRecorder> unowned(owned ? nullptr : component);
      if (c.Valid) {
        component->SetName(c.Name);
        EXPECT_EQ(component->Name(), c.Name);
        EXPECT_EQ(component->GetNamePath(), c.Name);
      } else {
        EXPECT_THROW(component->SetName(c.Name), EComponentError);
        // A refused name must leave the old one in place.
        EXPECT_EQ(component->Name(), "Before");
      }
    }
  }
}

TEST_F(ComponentNames, AnInvalidNameIsQuotedInTheMessage) {
  TOwned<TRecorder> component(Make(nullptr, "Before"));
  try {
    component->SetName("1abc");
    ADD_FAILURE() << "no EComponentError";
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message, "'1abc' is not a valid component name");
  }
}

TEST_F(ComponentNames, SiblingsHaveDifferentNamesWithoutRegardToCase) {
  TOwned<TRecorder> owner(Make(nullptr, "Owner"));
  TRecorder* button = Make(owner.get(), "Button1");
  TRecorder* other = Make(owner.get(), "Other");

  for (const char* taken : {"Button1", "button1", "BUTTON1"}) {
    SCOPED_TRACE(taken);
    try {
      other->SetName(taken);
      ADD_FAILURE() << "no EComponentError";
    } catch (const EComponentError& e) {
      // The message repeats the name as it was asked for, not as the sibling spells it.
      EXPECT_EQ(e.Message, "A component named " + std::string(taken) + " already exists");
    }
    EXPECT_EQ(other->Name(), "Other");
  }

  // A component may change the case of its own name.
  button->SetName("BUTTON1");
  EXPECT_EQ(button->Name(), "BUTTON1");

  // Coming in with a taken name: refused, and left where it was.
  TOwned<TRecorder> stranger(Make(nullptr, "button1"));
  EXPECT_THROW(owner->InsertComponent(stranger.get()), EComponentError);
  EXPECT_EQ(stranger->Owner(), nullptr);
  EXPECT_EQ(ChildNames(owner.get()), "BUTTON1 Other");

  TOwned<TRecorder> elsewhere(Make(nullptr, "Elsewhere"));
  // Has an owner already, so the refusal must come before it is taken out of there; otherwise it
  // would end up with none.
  TRecorder* mover = Make(elsewhere.get(), "OTHER");
  EXPECT_THROW(owner->InsertComponent(mover), EComponentError);
  EXPECT_EQ(mover->Owner(), elsewhere.get());
  EXPECT_EQ(ChildNames(elsewhere.get()), "OTHER");
  EXPECT_EQ(ChildNames(owner.get()), "BUTTON1 Other");

  // A name given up, or gone with its component, is free again.
  button->SetName("Renamed");
  // Possible because Button1 was given up on the line before. Freeing this component then releases
  // the name again for the stranger, whose spelling is button1.
  other->SetName("Button1");
  Free(other);
  // From here on the owner frees it, so the TOwned lets go.
  owner->InsertComponent(stranger.release());
  EXPECT_EQ(ChildNames(owner.get()), "Renamed button1");
}

TEST_F(ComponentNames, EmptyNamesRepeatAndOtherOwnersHaveTheirOwnNames) {
  TOwned<TRecorder> owner(Make(nullptr, "Form"));
  for (int i = 0; i < 3; ++i) New<TRecorder>(owner.get());
  TRecorder* named = Make(owner.get(), "Named");
  named->SetName("");
  named->SetName("");
  // Three that never had a name and one whose name was taken away; the check for duplicates has to
  // pass over empty names.
  EXPECT_EQ(owner->ComponentCount(), 4);
  TOwned<TRecorder> nameless(New<TRecorder>(nullptr));
  owner->InsertComponent(nameless.release());
  EXPECT_EQ(owner->ComponentCount(), 5);

  TOwned<TRecorder> second(Make(nullptr, "Second"));
  Make(owner.get(), "Label");
  Make(second.get(), "LABEL");            // another owner's components
  // The first nameless component becomes an owner itself, and its children are compared just among
  // themselves.
  Make(owner->Components(0), "Label");    // an owned component's own components
  Make(owner.get(), "Form");              // the owner's own name
  TOwned<TRecorder> a(Make(nullptr, "Loose"));
  TOwned<TRecorder> b(Make(nullptr, "Loose"));  // no owner, nothing to clash with
  EXPECT_EQ(b->Name(), "Loose");
}

TEST_F(ComponentNames, FindComponentLooksAmongTheOwnedOnesWithoutRegardToCase) {
  TOwned<TRecorder> owner(Make(nullptr, "Owner"));
  TRecorder* button = Make(owner.get(), "Button1");
  // Puts a component with an empty name in the list, so that the search for "" below has something
  // it could wrongly match.
  TRecorder* nameless = New<TRecorder>(owner.get());
  Make(button, "Inner");
  EXPECT_EQ(owner->FindComponent("Button1"), button);
  EXPECT_EQ(owner->FindComponent("bUTTON1"), button);
  EXPECT_EQ(owner->FindComponent(""), nullptr) << "nameless components are not found by an empty name";
  EXPECT_EQ(owner->FindComponent("Button"), nullptr);
  EXPECT_EQ(owner->FindComponent("Button12"), nullptr);
  EXPECT_EQ(owner->FindComponent("Inner"), nullptr) << "only the owner's own components";
  EXPECT_EQ(owner->FindComponent("Owner"), nullptr);
  // A name given later is found at once, and the old name of a renamed component no longer is.
  nameless->SetName("Late");
  EXPECT_EQ(owner->FindComponent("late"), nameless);
  button->SetName("Renamed");
  EXPECT_EQ(owner->FindComponent("Button1"), nullptr);
  EXPECT_EQ(owner->FindComponent("RENAMED"), button);
}

// Notification

TEST_F(ComponentNotification, InsertAndRemoveReachTheOwnerEverySiblingAndTheirComponents) {
  TOwned<TRecorder> owner(Make(nullptr, "O"));
  TRecorder* a = Make(owner.get(), "A");
  Make(owner.get(), "B");
  Make(a, "A1");

  // Made with its owner: everyone is told, the newcomer too, with the
  // component complete.
  Notes.clear();
  TRecorder* made = New<TRecorder>(owner.get());
  // The newcomer is told while it is still nameless, hence the empty string both as receiver and
  // as component. A1 is reached through A, its owner.
  EXPECT_EQ(Receivers("", opInsert), (std::vector<std::string>{"", "A", "A1", "B", "O"}));
  EXPECT_TRUE(Receivers("", opRemove).empty()) << "a newcomer leaves no owner on the way in";
  made->SetName("M");

  Notes.clear();
  TOwned<TRecorder> c(Make(nullptr, "C"));
  // The TOwned keeps hold until the insertion has gone through, and lets go on the next line.
  owner->InsertComponent(c.get());
  TRecorder* inserted = c.release();
  EXPECT_EQ(Receivers("C", opInsert), (std::vector<std::string>{"A", "A1", "B", "C", "M", "O"}));

  // Notifications go down the tree, not up.
  Notes.clear();
  Make(a, "A2");
  Notes.clear();
  // Index 1 is A2, since A1 came first. O and B are outside A's tree and must hear nothing.
  Free(a->Components(1));
  EXPECT_EQ(Receivers("A2", opRemove), (std::vector<std::string>{"A", "A1", "A2"}));

  Notes.clear();
  Free(inserted);
  EXPECT_EQ(Receivers("C", opRemove), (std::vector<std::string>{"A", "A1", "B", "C", "M", "O"}));
  const TNote* note = FindNote("B", "C", opRemove);
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->ComponentDestroying);
  // Just the component that goes has the flag; a sibling that stays must not.
  EXPECT_FALSE(note->ReceiverDestroying);
}

// A component that follows another out: when told that `Partner` goes, it
// leaves its owner as well.
class TFollower : public TRecorder {
  QK_CLASS(TFollower, TRecorder)
public:
  explicit TFollower(TComponent* owner) : TRecorder(owner) {}
  TComponent* Partner = nullptr;

protected:
  ~TFollower() override = default;
  void Notification(TComponent* component, TOperation operation) override {
    inherited::Notification(component, operation);
    // Leaving changes the owner's list while the owner may still be going through it. The Owner()
    // test covers a call that arrives when the follower has already left. Partner is compared and
    // never followed, so it may point at something half gone.
    if (operation == opRemove && component == Partner && Owner()) Owner()->RemoveComponent(this);
  }
};

TEST_F(ComponentNotification, AComponentLeavingWhileBeingToldDoesNotHideTheNextOne) {
  TOwned<TRecorder> owner(Make(nullptr, "O"));
  auto* follower = Make<TFollower>(owner.get(), "F");
  Make(owner.get(), "B");
  // The owner's list is now F, B, P. When F leaves during the round, B slides from index 1 to 0,
  // and a loop that simply goes on with index 1 would skip it.
  TRecorder* partner = Make(owner.get(), "P");
  follower->Partner = partner;

  Notes.clear();
  Free(partner);
  EXPECT_EQ(follower->Owner(), nullptr);
  EXPECT_EQ(ChildNames(owner.get()), "B");
  // B came after the follower in the list; it must still learn that P went,
  // or it keeps a pointer to a freed component.
  EXPECT_EQ(Receivers("P", opRemove), (std::vector<std::string>{"B", "F", "O", "P"}));
  EXPECT_EQ(Receivers("F", opRemove), (std::vector<std::string>{"B", "F", "O", "P"}));
  // Having left its owner, the follower is nobody's and is freed by hand; were it still owned, the
  // owner would do it.
  if (!follower->Owner()) Free(follower);
}

// FreeNotification

TEST_F(ComponentFreeNotification, AComponentOwnedElsewhereLearnsWhenTheOtherGoesEitherWay) {
  // Says what is freed first in a case; freeing an owner takes its component along.
  enum TFirst { FreeX, FreeY, FreeOwnerOfX, FreeOwnerOfY };
  struct TCase {
    const char* Label;
    bool Owned;  // X and Y under two owners, or both without owner
    TFirst First;
  } cases[] = {
      {"the one asked about goes", true, FreeY},
      {"the one that asked goes", true, FreeX},
      {"the one asked about goes with its owner", true, FreeOwnerOfY},
      {"the one that asked goes with its owner", true, FreeOwnerOfX},
      {"without owners, the one asked about goes", false, FreeY},
      {"without owners, the one that asked goes", false, FreeX},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    SetUp();
    TRecorder* o1 = c.Owned ? Make(nullptr, "O1") : nullptr;
    TRecorder* o2 = c.Owned ? Make(nullptr, "O2") : nullptr;
    TRecorder* x = Make(o1, "X");
    TRecorder* y = Make(o2, "Y");
    if (o1) Make(o1, "XSibling");
    // One call ties both sides, so the same registration serves the cases where X goes and those
    // where Y goes.
    y->FreeNotification(x);  // X hears when Y goes, and Y when X goes
    EXPECT_TRUE(y->ComponentState().Contains(csFreeNotification));

    Notes.clear();
    // Each branch also clears the pointers to what went along with an owner, so that the calls at
    // the end of the loop do not free anything twice.
    switch (c.First) {
      case FreeX: Free(x), x = nullptr; break;
      case FreeY: Free(y), y = nullptr; break;
      case FreeOwnerOfX: Free(o1), o1 = nullptr, x = nullptr; break;
      case FreeOwnerOfY: Free(o2), o2 = nullptr, y = nullptr; break;
    }
    if (!y) {
      const TNote* note = FindNote("X", "Y", opRemove);
      ASSERT_NE(note, nullptr);
      EXPECT_TRUE(note->ComponentDestroying);
    } else {
      EXPECT_NE(FindNote("Y", "X", opRemove), nullptr) << "the other way round too";
    }
    // The survivor goes later without reaching the freed one (ASan watches).
    Free(x);
    // Components go before their owners: one freed on its own leaves its owner's list, so the
    // owner does not free it again. Some of these pointers are null in each case, which Free has
    // to accept.
    Free(y);
    Free(o1);
    Free(o2);
  }
}

TEST_F(ComponentFreeNotification, ALinkAcrossOwnersIsSafeWhicheverGoesFirst) {
  for (bool linkedFirst : {true, false}) {
    SCOPED_TRACE(linkedFirst ? "the linked one goes first" : "the linking one goes first");
    SetUp();
    TOwned<TRecorder> o1(Make(nullptr, "O1"));
    TOwned<TRecorder> o2(Make(nullptr, "O2"));
    TRecorder* x = Make(o1.get(), "X");
    x->SetLink(Make(o2.get(), "Y"));
    if (linkedFirst) {
      // Y goes with its owner. X lives under another owner and hears of it just because SetLink
      // asked for it.
      o2.reset();
      EXPECT_EQ(x->Link(), nullptr);
    } else {
      o1.reset();  // X unhooks itself from Y as it goes
    }
  }
}

TEST_F(ComponentFreeNotification, RemoveFreeNotificationFromEitherSideEndsIt) {
  for (bool watchedRemoves : {false, true}) {
    SCOPED_TRACE(watchedRemoves ? "the watched one removes it" : "the watcher removes it");
    SetUp();
    TOwned<TRecorder> o1(Make(nullptr, "O1"));
    TOwned<TRecorder> o2(Make(nullptr, "O2"));
    TRecorder* watcher = Make(o1.get(), "W");
    TRecorder* watched = Make(o2.get(), "V");
    watched->FreeNotification(watcher);
    if (watchedRemoves) {
      // The tie is mutual, so either component may be the one that is asked to end it.
      watched->RemoveFreeNotification(watcher);
    } else {
      watcher->RemoveFreeNotification(watched);
    }
    Free(watched);
    // With different owners there is no other path by which W could hear of V, so a note here
    // would mean the registration survived.
    EXPECT_EQ(FindNote("W", "V", opRemove), nullptr);
    // Neither keeps the other in its list: freeing the watcher reaches no
    // freed component.
    Free(watcher);
    EXPECT_EQ(FindNote("V", "W", opRemove), nullptr);
  }
}

TEST_F(ComponentFreeNotification, SiblingsLinkedInEitherOrderAreSafe) {
  struct TCase {
    const char* Label;
    bool LinkToLater;
    bool FreeOwner;  // else the linked one alone
  } cases[] = {
      {"to a later sibling, the owner goes", true, true},
      {"to an earlier sibling, the owner goes", false, true},
      {"to a later sibling, it goes", true, false},
      {"to an earlier sibling, it goes", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    SetUp();
    TOwned<TRecorder> owner(Make(nullptr, "O"));
    TRecorder* first = Make(owner.get(), "First");
    TRecorder* second = Make(owner.get(), "Second");
    // Position in the owner's list decides which of the two is freed first, so the link is tried
    // in both directions.
    TRecorder* linking = c.LinkToLater ? first : second;
    TRecorder* linked = c.LinkToLater ? second : first;
    linking->SetLink(linked);
    if (c.FreeOwner) {
      owner.reset();  // ASan reports a linking component that reaches a freed one
      // The owner and both siblings, each destroyed once.
      EXPECT_EQ(Destroyed.size(), 3u);
    } else {
      Free(linked);
      EXPECT_EQ(linking->Link(), nullptr) << "the owner told it";
    }
  }
}

TEST_F(ComponentFreeNotification, AWatcherThatMovesAwayFromItsSiblingStillLearnsWhenItGoes) {
  TOwned<TRecorder> o1(Make(nullptr, "O1"));
  TOwned<TRecorder> o2(Make(nullptr, "O2"));
  TRecorder* watched = Make(o1.get(), "V");
  TRecorder* watcher = Make(o1.get(), "W");
  watcher->SetLink(watched);  // siblings: their owner tells them of each other
  // Takes the watcher out of the reach of the first owner, which could have told it about V. From
  // here on the link needs a registration between the two components themselves.
  o2->InsertComponent(watcher);
  // The move sends an opRemove that names the watcher, not V, so the link must survive it.
  ASSERT_EQ(watcher->Link(), watched) << "its own move does not end the link";
  Free(watched);
  EXPECT_EQ(watcher->Link(), nullptr) << "not told that the component it links to went";
  if (watcher->Link()) watcher->ForgetLink();  // do not reach the freed component below
}

// Component state

TEST_F(ComponentStateFlags, DestroyingMarksTheComponentAndItsOwnedOnesWhileTheyGo) {
  TOwned<TRecorder> root(Make(nullptr, "Root"));
  TRecorder* a = Make(root.get(), "A");
  TRecorder* a1 = Make(a, "A1");
  Make(a, "A2");
  Make(root.get(), "B");
  TOwned<TRecorder> watcher(Make(nullptr, "W"));
  // The watcher stands outside the tree and has no owner, so it can learn of A1 through the link
  // alone.
  watcher->SetLink(a1);
  EXPECT_FALSE(a->ComponentState().Contains(csDestroying));

  Free(a);
  const TDestroyNote* noteA = FindDestroyNote("A");
  ASSERT_NE(noteA, nullptr);
  EXPECT_TRUE(noteA->SelfDestroying);
  EXPECT_EQ(noteA->OwnerDestroying, 0) << "the owner stays";
  // Both children are marked already when A records itself, so the flag has gone down the tree
  // before any of them is torn down.
  EXPECT_EQ(noteA->ChildrenDestroying, (std::vector<bool>{true, true}));
  for (const char* name : {"A1", "A2"}) {
    const TDestroyNote* note = FindDestroyNote(name);
    ASSERT_NE(note, nullptr) << name;
    EXPECT_TRUE(note->SelfDestroying) << name;
  }

  // Seen from Notification: the component that goes is destroying, those
  // told are not.
  for (const char* receiver : {"Root", "B"}) {
    SCOPED_TRACE(receiver);
    const TNote* note = FindNote(receiver, "A", opRemove);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->ComponentDestroying);
    EXPECT_FALSE(note->ReceiverDestroying);
  }
  // A1 was not freed directly but through A; the one watching it is told all the same.
  const TNote* watched = FindNote("W", "A1", opRemove);
  ASSERT_NE(watched, nullptr);
  EXPECT_TRUE(watched->ComponentDestroying);
  EXPECT_EQ(watcher->Link(), nullptr);
  EXPECT_FALSE(root->ComponentState().Contains(csDestroying));

  // noteA and the pointers from the loop above lead into this list and must not be used after
  // this.
  DestroyNotes.clear();
  root.reset();
  const TDestroyNote* noteRoot = FindDestroyNote("Root");
  ASSERT_NE(noteRoot, nullptr);
  EXPECT_TRUE(noteRoot->SelfDestroying);
  // A has gone, so B is the one child left and the list has a single entry.
  EXPECT_EQ(noteRoot->ChildrenDestroying, std::vector<bool>{true});
  const TDestroyNote* noteB = FindDestroyNote("B");
  ASSERT_NE(noteB, nullptr);
  EXPECT_TRUE(noteB->SelfDestroying);
}

class TLeafRecorder : public TRecorder {
  QK_CLASS(TLeafRecorder, TRecorder)
public:
  explicit TLeafRecorder(TComponent* owner) : TRecorder(owner) {}
  // Tells apart a call from Destroy and one from a C++ destructor. By the time ~TRecorder runs,
  // the object counts as a TRecorder and Kind() would answer "recorder".
  std::string Kind() const override { return "leaf"; }

protected:
  ~TLeafRecorder() override = default;
};

TEST_F(ComponentStateFlags, DestroySeesTheWholeObjectStillInItsOwner) {
  TOwned<TRecorder> root(Make(nullptr, "Root"));
  Make(root.get(), "Before");
  TLeafRecorder* leaf = Make<TLeafRecorder>(root.get(), "Leaf");
  Make(leaf, "Child1");
  Make(leaf, "Child2");
  Free(leaf);
  const TDestroyNote* note = FindDestroyNote("Leaf");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->Kind, "leaf") << "a virtual call from Destroy reaches the most derived class";
  EXPECT_EQ(note->ChildrenDestroying.size(), 2u) << "owned components are still there";
  // Before holds index 0, so the leaf is found at 1. An index of -1 would mean it had left its
  // owner before Destroy ran.
  EXPECT_EQ(note->IndexInOwner, 1) << "still in its owner's list";
  EXPECT_EQ(ChildNames(root.get()), "Before");

  // Freed by its owner, likewise.
  Make<TLeafRecorder>(root.get(), "Owned");
  root.reset();
  // Looked up afresh, since the list has grown and the earlier pointer may no longer hold.
  note = FindDestroyNote("Owned");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->Kind, "leaf");
}

TEST_F(ComponentStateFlags, DesigningReachesOwnedComponentsAlsoThoseThatComeLater) {
  TOwned<TRecorder> root(Make(nullptr, "Root"));
  TRecorder* early = Make(root.get(), "Early");
  TRecorder* earlyChild = Make(early, "EarlyChild");
  root->SetDesigning(true);
  EXPECT_TRUE(root->ComponentState().Contains(csDesigning));
  EXPECT_TRUE(early->ComponentState().Contains(csDesigning));
  EXPECT_TRUE(earlyChild->ComponentState().Contains(csDesigning));

  // Nobody calls SetDesigning for this one; it takes the state from its owner on the way in.
  TRecorder* late = Make(root.get(), "Late");
  EXPECT_TRUE(late->ComponentState().Contains(csDesigning));
  TRecorder* lateChild = Make(late, "LateChild");
  EXPECT_TRUE(lateChild->ComponentState().Contains(csDesigning));
  TOwned<TRecorder> outsider(Make(nullptr, "Outsider"));
  TRecorder* outsiderChild = Make(outsider.get(), "OutsiderChild");
  EXPECT_FALSE(outsider->ComponentState().Contains(csDesigning));
  // The outsider already has a child, so the state must be passed on to what it owns as well.
  root->InsertComponent(outsider.get());
  TRecorder* moved = outsider.release();
  EXPECT_TRUE(moved->ComponentState().Contains(csDesigning));
  EXPECT_TRUE(outsiderChild->ComponentState().Contains(csDesigning));

  root->SetDesigning(false, false);
  EXPECT_FALSE(root->ComponentState().Contains(csDesigning));
  EXPECT_TRUE(late->ComponentState().Contains(csDesigning)) << "only the root when setChildren is false";
  // The root's own flag is clear already, but the children still have theirs. The call must go
  // through to them and not stop because nothing changes at the root.
  root->SetDesigning(false);
  for (TComponent* c : {static_cast<TComponent*>(early), static_cast<TComponent*>(earlyChild),
                        static_cast<TComponent*>(late), static_cast<TComponent*>(lateChild)}) {
    EXPECT_FALSE(c->ComponentState().Contains(csDesigning)) << c->Name();
  }
  EXPECT_FALSE(Make(root.get(), "AfterDesign")->ComponentState().Contains(csDesigning));
}

class TLoadable : public TComponent {
  QK_CLASS(TLoadable, TComponent)
public:
  explicit TLoadable(TComponent* owner) : TComponent(owner) {}
  // Sets two flags together so that the test can see which of them Loaded takes away.
  void StartLoading() { FComponentState += TComponentState{csLoading, csReading}; }
  // A public way to call Loaded from a test.
  void FinishLoading() { Loaded(); }

protected:
  ~TLoadable() override = default;
};

TEST_F(ComponentStateFlags, LoadedEndsLoadingAndKeepsTheRest) {
  TOwned<TLoadable> component(New<TLoadable>(nullptr));
  // Designing is switched on first as a flag that has nothing to do with loading and must survive.
  component->SetDesigning(true);
  component->StartLoading();
  ASSERT_TRUE(component->ComponentState().Contains(csLoading));
  component->FinishLoading();
  EXPECT_FALSE(component->ComponentState().Contains(csLoading));
  EXPECT_TRUE(component->ComponentState().Contains(csDesigning));
  EXPECT_TRUE(component->ComponentState().Contains(csReading));
}

// Published fields

class TFieldRoot : public TComponent {
  QK_CLASS(TFieldRoot, TComponent)
  QK_PUBLISHED
public:
  explicit TFieldRoot(TComponent* owner) : TComponent(owner) {}
  TRecorder* FButton = nullptr;
  TComponent* FPanel = nullptr;

protected:
  ~TFieldRoot() override = default;
};

const TPublished& TFieldRoot::Published() noexcept {
  static constexpr TFieldInfo fields[] = {
      PublishedField<&TFieldRoot::FButton>("Button"),
      PublishedField<&TFieldRoot::FPanel>("Panel"),
  };
  // The field table goes in third place; the first, where a class lists its properties, stays
  // empty here.
  static constexpr TPublished published{{}, {}, fields};
  return published;
}

TEST_F(ComponentPublishedField, FollowsTheNameOfAnOwnedComponent) {
  TOwned<TFieldRoot> root(New<TFieldRoot>(nullptr));
  // The button enters nameless and is named afterwards, so here it is the renaming that fills the
  // field. The later InsertComponent calls show a component arriving with its name.
  TRecorder* button = Make(root.get(), "Button");
  EXPECT_EQ(root->FButton, button);
  button->SetName("Other");
  EXPECT_EQ(root->FButton, nullptr) << "renamed away";
  button->SetName("bUTTON");
  EXPECT_EQ(root->FButton, button) << "names compare without regard to case";
  root->RemoveComponent(button);
  EXPECT_EQ(root->FButton, nullptr) << "removed";
  // Between the removal and this line the button has no owner and is held by the local pointer
  // alone.
  root->InsertComponent(button);
  EXPECT_EQ(root->FButton, button) << "inserted with the name";

  TOwned<TRecorder> elsewhere(Make(nullptr, "Elsewhere"));
  // Moves it straight out of root with no RemoveComponent call, and the field must be cleared all
  // the same.
  elsewhere->InsertComponent(button);
  EXPECT_EQ(root->FButton, nullptr) << "moved to another owner";
  root->InsertComponent(button);
  EXPECT_EQ(root->FButton, button);
  Free(button);
  EXPECT_EQ(root->FButton, nullptr) << "freed";

  // The panel field takes any component; a recorder is one.
  TRecorder* panel = Make(root.get(), "Panel");
  EXPECT_EQ(root->FPanel, panel);
  EXPECT_EQ(root->FButton, nullptr);
}

TEST_F(ComponentPublishedField, IsLeftAloneByWhatDoesNotFit) {
  TOwned<TFieldRoot> root(New<TFieldRoot>(nullptr));
  // A component of a class the field cannot hold.
  TComponent* plain = New<TComponent>(root.get());
  // The name matches but the class does not. Storing it would leave a TRecorder pointer leading to
  // something that is none.
  plain->SetName("Button");
  EXPECT_EQ(root->FButton, nullptr);
  // Also frees the name for the real button made further down, which would otherwise be refused as
  // a duplicate.
  plain->SetName("Plain");
  EXPECT_EQ(root->FButton, nullptr);

  // A component of that name deeper in the tree belongs to another owner.
  TRecorder* holder = Make(root.get(), "Holder");
  Make(holder, "Button");
  EXPECT_EQ(root->FButton, nullptr);

  // A rename that is refused changes no field.
  TRecorder* button = Make(root.get(), "Button");
  TRecorder* rival = Make(root.get(), "Rival");
  // The rename fails as a duplicate, the one after it as an invalid identifier. Neither may put
  // the rival into the field or empty it.
  EXPECT_THROW(rival->SetName("BUTTON"), EComponentError);
  EXPECT_EQ(root->FButton, button);
  EXPECT_THROW(rival->SetName("9"), EComponentError);
  EXPECT_EQ(root->FButton, button);
  // Nor does a refused insertion of a component with the field's name.
  TOwned<TRecorder> intruder(Make(nullptr, "button"));
  EXPECT_THROW(root->InsertComponent(intruder.get()), EComponentError);
  EXPECT_EQ(root->FButton, button);
}

// Creation

TComponent* OwnerSeenInConstructor = nullptr;

class TOwnerAware : public TComponent {
  QK_CLASS(TOwnerAware, TComponent)
public:
  // Owner() is read in the constructor's body, so it shows what a derived class can count on while
  // it is still being built.
  explicit TOwnerAware(TComponent* owner) : TComponent(owner) { OwnerSeenInConstructor = Owner(); }

protected:
  ~TOwnerAware() override = default;
};

TEST_F(ComponentCreation, TheConstructorSeesItsOwner) {
  TOwned<TRecorder> owner(Make(nullptr, "Owner"));
  // Both ways go through plain function pointers. The first lambda states its return type, because
  // New gives back a TOwnerAware pointer and the types have to match exactly.
  struct TWay {
    const char* Label;
    TComponent* (*Create)(TComponent* owner);
  } ways[] = {
      {"New", [](TComponent* o) -> TComponent* { return New<TOwnerAware>(o); }},
      {"a class reference", [](TComponent* o) { return TComponentClass(ClassOf<TOwnerAware>()).Create(o); }},
  };
  for (const TWay& way : ways) {
    SCOPED_TRACE(way.Label);
    // Cleared for each way, so that a value left by the previous one can't pass for a success.
    OwnerSeenInConstructor = nullptr;
    TComponent* made = way.Create(owner.get());
    EXPECT_EQ(OwnerSeenInConstructor, owner.get());
    EXPECT_EQ(made->Owner(), owner.get());
    EXPECT_EQ(owner->Components(owner->ComponentCount() - 1), made);
  }
  // The other way round: a value that is not null is put in, so finding null afterwards proves
  // that the constructor ran and wrote it.
  OwnerSeenInConstructor = owner.get();
  TOwned<TOwnerAware> alone(New<TOwnerAware>(nullptr));
  EXPECT_EQ(OwnerSeenInConstructor, nullptr);
}

// Counted in the destructor of TRejected, which is not a recorder and so leaves no entry in
// Destroyed.
int RejectedDestroyed = 0;

class TRejected : public TComponent {
  QK_CLASS(TRejected, TComponent)
public:
  explicit TRejected(TComponent* owner) : TComponent(owner) {}

protected:
  ~TRejected() override { ++RejectedDestroyed; }
};

// An owner that takes no TRejected.
class TPicky : public TRecorder {
  QK_CLASS(TPicky, TRecorder)
public:
  explicit TPicky(TComponent* owner) : TRecorder(owner) {}

protected:
  ~TPicky() override = default;
  void ValidateInsert(TComponent* component) override {
    // Throws before the inherited checks. For other classes those still run, so taken names stay
    // refused here too.
    if (Is<TRejected>(component)) throw EComponentError("Not here");
    inherited::ValidateInsert(component);
  }
};

TEST_F(ComponentCreation, AComponentRefusedByItsOwnerIsFreedAndNeverListed) {
  RejectedDestroyed = 0;
  TOwned<TPicky> picky(Make<TPicky>(nullptr, "Picky"));
  Make(picky.get(), "Sibling");
  Notes.clear();
  try {
    // The exception means no pointer is ever returned, so New itself has to free the half-made
    // component; the caller could not.
    New<TRejected>(picky.get());
    ADD_FAILURE() << "no EComponentError";
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message, "Not here");
  }
  EXPECT_EQ(RejectedDestroyed, 1) << "the refused component is freed";
  EXPECT_EQ(ChildNames(picky.get()), "Sibling");
  // Picky and its child both record what reaches them, so an empty list means the check came
  // before any notification.
  EXPECT_TRUE(Notes.empty()) << "nobody heard of it";

  // Moved in from another owner: refused, and left with that owner.
  TOwned<TRecorder> other(Make(nullptr, "Other"));
  // Accepted here because a plain TRecorder has no objection to the class; it can then be offered
  // to the picky owner.
  TComponent* rejected = New<TRejected>(other.get());
  EXPECT_THROW(picky->InsertComponent(rejected), EComponentError);
  EXPECT_EQ(rejected->Owner(), other.get());
  EXPECT_EQ(other->ComponentCount(), 1);
  EXPECT_EQ(ChildNames(picky.get()), "Sibling");
  other.reset();
  // One from the failed creation and one freed just now with its owner.
  EXPECT_EQ(RejectedDestroyed, 2);

  // Other classes are welcome.
  Make(picky.get(), "Welcome");
  EXPECT_EQ(ChildNames(picky.get()), "Sibling Welcome");
}

}  // namespace
