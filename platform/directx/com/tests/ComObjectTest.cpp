/*
 * Checks the reference counting, interface lookup, live-object registry and failure injection of
 * TComObject, using a small object with two interfaces. Each test makes its objects with new,
 * which gives it the first reference, and must release every reference it gets. The registry and
 * the injected failures are shared by all tests in the process, so the fixture's TearDown clears
 * the failures and expects no object left, which keeps one test from upsetting the next.
 */
#include "platform/directx/com/ComObject.h"

#include <gtest/gtest.h>

namespace {

constexpr IID IID_ITestOld{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from IID_ITestOld in the last byte alone, 9 against 8, so a comparison that stopped
// short would hand out the wrong interface.
constexpr IID IID_ITestNew{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
constexpr IID IID_IOther{0x99999999, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

class ITestOld : public IUnknown {
public:
  virtual int Version() = 0;
};
class ITestNew : public IUnknown {
public:
  virtual int Version() = 0;
  virtual HRESULT Call() = 0;
};

class TTestObject : public TComObject<ITestOld, ITestNew> {
public:
  TTestObject() : TComObject("ITest", {IID_ITestOld, IID_ITestNew}) {}
  // One override fills the Version slot of both interfaces, as their signatures are the same.
  int Version() override { return 1; }
  HRESULT Call() override {
    if (HRESULT r = InjectedFailure("ITest::Call")) return r;
    return S_OK;
  }
};

class ComObject : public ::testing::Test {
protected:
  void TearDown() override {
    ClearInjectedFailures();
    EXPECT_TRUE(ComLiveObjects().empty());
  }
};

TEST_F(ComObject, EveryInterfaceCountsTheSameObjectAndTheLastReleaseFreesIt) {
  ITestOld* old = new TTestObject;  // one reference, the maker's
  EXPECT_EQ(ComLiveObjectCount("ITest"), 1);
  void* face = nullptr;
  ASSERT_EQ(old->QueryInterface(IID_ITestNew, &face), S_OK);
  auto* fresh = static_cast<ITestNew*>(face);
  EXPECT_NE(static_cast<void*>(fresh), static_cast<void*>(old));  // another vtable of the same object
  // The count is 1 from new, 2 after QueryInterface and 3 here; the releases below take it to 2, 1
  // and 0, whichever interface they go through.
  EXPECT_EQ(fresh->AddRef(), 3u);
  EXPECT_EQ(old->Release(), 2u);
  EXPECT_EQ(fresh->Release(), 1u);
  EXPECT_EQ(ComLiveObjectCount("ITest"), 1);
  EXPECT_EQ(fresh->Release(), 0u);
  EXPECT_EQ(ComLiveObjectCount("ITest"), 0);
}

TEST_F(ComObject, IUnknownIsTheSamePointerFromEveryInterface) {
  ITestOld* old = new TTestObject;
  void* fresh = nullptr;
  void* fromOld = nullptr;
  void* fromNew = nullptr;
  ASSERT_EQ(old->QueryInterface(IID_ITestNew, &fresh), S_OK);
  ASSERT_EQ(old->QueryInterface(IID_IUnknown, &fromOld), S_OK);
  ASSERT_EQ(static_cast<ITestNew*>(fresh)->QueryInterface(IID_IUnknown, &fromNew), S_OK);
  EXPECT_EQ(fromOld, fromNew);
  EXPECT_EQ(fromOld, static_cast<void*>(old));
  // Three queries raised the count from 1 to 4; these three releases bring it back to the maker's
  // one.
  for (void* face : {fresh, fromOld, fromNew}) static_cast<IUnknown*>(face)->Release();
  EXPECT_EQ(old->Release(), 0u);
}

TEST_F(ComObject, AnUnknownInterfaceOrANilSlotIsRefused) {
  ITestOld* old = new TTestObject;
  void* face = old;  // must be cleared
  EXPECT_EQ(old->QueryInterface(IID_IOther, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);
  EXPECT_EQ(old->QueryInterface(IID_ITestNew, nullptr), E_POINTER);
  EXPECT_EQ(old->Release(), 0u);  // neither took a reference
}

TEST_F(ComObject, InjectedFailuresLastTheirCountThenCallsSucceed) {
  ITestNew* fresh = nullptr;
  {
    ITestOld* old = new TTestObject;
    void* face = nullptr;
    ASSERT_EQ(old->QueryInterface(IID_ITestNew, &face), S_OK);
    old->Release();
    fresh = static_cast<ITestNew*>(face);
  }
  InjectFailure("ITest::Call", E_FAIL, 2);
  // Entries are kept by method name, so this one, with the default count of 1, stays armed while
  // the entry for Call is used up.
  InjectFailure("ITest::Other", E_ABORT);
  EXPECT_EQ(fresh->Call(), E_FAIL);
  EXPECT_EQ(fresh->Call(), E_FAIL);
  EXPECT_EQ(fresh->Call(), S_OK);
  EXPECT_EQ(InjectedFailure("ITest::Other"), E_ABORT);
  EXPECT_EQ(InjectedFailure("ITest::Other"), S_OK);

  // QueryInterface fails by the object's kind, and clears the slot.
  InjectFailure("ITest::QueryInterface", E_OUTOFMEMORY);
  void* face = fresh;
  EXPECT_EQ(fresh->QueryInterface(IID_ITestOld, &face), E_OUTOFMEMORY);
  EXPECT_EQ(face, nullptr);

  InjectFailure("ITest::Call", E_FAIL, 5);
  InjectFailure("ITest::Call", E_FAIL, 0);  // a count of 0 takes the entry away
  EXPECT_EQ(fresh->Call(), S_OK);
  EXPECT_EQ(fresh->Release(), 0u);
}

TEST_F(ComObject, TheRegistryCountsEachKindAndForgetsEmptyOnes) {
  ITestOld* a = new TTestObject;
  ITestOld* b = new TTestObject;
  EXPECT_EQ(ComLiveObjects(), (std::map<std::string, int>{{"ITest", 2}}));
  a->Release();
  EXPECT_EQ(ComLiveObjectCount("ITest"), 1);
  b->Release();
  EXPECT_TRUE(ComLiveObjects().empty());
}

}  // namespace
