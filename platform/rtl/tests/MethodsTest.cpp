/*
 * Tests method pointers, which pair an object with one of its member functions. The listener
 * classes record each call in Senders or Calls, so a test can tell both that a call arrived and on
 * which object. Equality is tested as closely as calling, because listeners are removed from a
 * list by comparing them with a freshly made method pointer.
 */
#include "platform/rtl/Methods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Objects.h"

namespace {

class TListener : public TObject {
  QK_CLASS(TListener, TObject)
public:
  void Notify(TObject* sender) { Senders.push_back(sender); }
  void Other(TObject* sender) { Senders.push_back(sender); }
  // The third call sets done, so a loop that runs until done also proves that the var parameter
  // reaches the caller's variable.
  void Idle(TObject*, bool& done) {
    ++Calls;
    done = Calls >= 3;
  }
  int Twice(int value) const { return value * 2; }
  virtual void Changed(TObject* sender) { Senders.push_back(sender); }
  // Same1 and Same2 have identical bodies on purpose; see MembersWithIdenticalBodiesStayApart.
  void Same1(TObject*) {}
  void Same2(TObject*) {}

  std::vector<TObject*> Senders;
  int Calls = 0;

protected:
  ~TListener() override = default;
};

// The member lives in the second base, so the object pointer must be
// adjusted when the method pointer is made from the derived class.
struct TPadding {
  virtual ~TPadding() = default;
  long long Pad[3] = {};
};
class TMixed : public TPadding, public TListener {
  QK_CLASS(TMixed, TListener)
protected:
  ~TMixed() override = default;
};

class TSubListener : public TListener {
  QK_CLASS(TSubListener, TListener)
public:
  void Changed(TObject*) override { Senders.push_back(this); }  // records itself, not the sender

protected:
  ~TSubListener() override = default;
};

using TIdleEvent = TMethod<void(TObject* Sender, bool& Done)>;

TEST(Methods, EqualWhenTheyNameTheSameMemberOfTheSameObject) {
  TOwned<TListener> a = NewOwned<TListener>();
  TOwned<TListener> b = NewOwned<TListener>();
  TNotifyEvent event = Method<&TListener::Notify>(a.get());

  EXPECT_EQ(event, Method<&TListener::Notify>(a.get()));
  EXPECT_NE(event, Method<&TListener::Other>(a.get()));
  EXPECT_NE(event, Method<&TListener::Notify>(b.get()));
  EXPECT_NE(event, TNotifyEvent());
  EXPECT_EQ(TNotifyEvent(), nullptr);
  EXPECT_EQ(event.Data(), a.get());
}

TEST(Methods, NilCheckAndCallOfAnUnassignedOne) {
  TNotifyEvent event;
  EXPECT_FALSE(event);
  EXPECT_FALSE(Assigned(event));
  // Calling an unassigned method pointer must raise an exception that can be caught, not crash the
  // process.
  EXPECT_THROW(event(nullptr), EAccessViolation);

  TOwned<TListener> a = NewOwned<TListener>();
  event = Method<&TListener::Notify>(a.get());
  EXPECT_TRUE(Assigned(event));
  event = nullptr;
  EXPECT_FALSE(event);
}

TEST(Methods, CallsPassArgumentsAndVarParameters) {
  TOwned<TListener> a = NewOwned<TListener>();
  TNotifyEvent notify = Method<&TListener::Notify>(a.get());
  notify(a.get());
  ASSERT_EQ(a->Senders.size(), 1u);
  EXPECT_EQ(a->Senders[0], a.get());

  TIdleEvent idle = Method<&TListener::Idle>(a.get());
  bool done = false;
  while (!done) idle(nullptr, done);
  // Calls goes 1, 2, 3 and done turns true only at 3, so any other count means the reference was
  // not passed through.
  EXPECT_EQ(a->Calls, 3);

  // A const member with a result, to cover a signature other than the event types.
  auto twice = Method<&TListener::Twice>(a.get());
  EXPECT_EQ(twice(21), 42);
}

TEST(Methods, MadeFromADerivedObjectTheyReachTheRightSubobject) {
  TOwned<TMixed> mixed = NewOwned<TMixed>();
  // This conversion moves the pointer past the TPadding part, so it differs in address from
  // mixed.get().
  TListener* asListener = mixed.get();
  TNotifyEvent fromDerived = Method<&TListener::Notify>(mixed.get());
  EXPECT_EQ(fromDerived, Method<&TListener::Notify>(asListener));
  // With an unadjusted object pointer this call would write into the wrong part of the object, and
  // the listener's Senders would not grow.
  fromDerived(nullptr);
  EXPECT_EQ(asListener->Senders.size(), 1u);
}

TEST(Methods, AVirtualMemberIsTheSameMethodThroughBaseAndDerivedClass) {
  TOwned<TSubListener> sub = NewOwned<TSubListener>();
  TNotifyEvent viaBase = Method<&TListener::Changed>(sub.get());
  TNotifyEvent viaDerived = Method<&TSubListener::Changed>(sub.get());
  EXPECT_EQ(viaBase, viaDerived);
  viaBase(nullptr);  // dispatches to the override
  ASSERT_EQ(sub->Senders.size(), 1u);
  // The override records the object itself, while the base version would have recorded the null
  // sender, so this shows which body ran.
  EXPECT_EQ(sub->Senders[0], static_cast<TObject*>(sub.get()));
}

TEST(Methods, MembersWithIdenticalBodiesStayApart) {
  TOwned<TListener> a = NewOwned<TListener>();
  std::vector<TNotifyEvent> listeners = {Method<&TListener::Same1>(a.get()), Method<&TListener::Same2>(a.get())};
  // Linkers may fold functions with identical code into one address. If equality rested on that
  // address alone, both entries would match here and the list would end up empty.
  std::erase(listeners, Method<&TListener::Same1>(a.get()));
  ASSERT_EQ(listeners.size(), 1u);
  EXPECT_EQ(listeners[0], Method<&TListener::Same2>(a.get()));
}

TEST(Methods, AListenerIsRemovedByEquality) {
  TOwned<TListener> a = NewOwned<TListener>();
  TOwned<TListener> b = NewOwned<TListener>();
  std::vector<TNotifyEvent> listeners = {Method<&TListener::Notify>(a.get()), Method<&TListener::Notify>(b.get()),
                                         Method<&TListener::Other>(a.get())};
  // Erases every entry equal in both object and member. The entry for b differs in its object and
  // the one for Other in its member, so both stay, in their old order.
  std::erase(listeners, Method<&TListener::Notify>(a.get()));
  ASSERT_EQ(listeners.size(), 2u);
  EXPECT_EQ(listeners[0], Method<&TListener::Notify>(b.get()));
  EXPECT_EQ(listeners[1], Method<&TListener::Other>(a.get()));
}

}  // namespace
