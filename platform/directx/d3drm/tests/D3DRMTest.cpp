// The retained-mode stand-in, loaded as the library loads it, over the
// DirectDraw stand-in's surfaces.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/directx/com/ComPtr.h"
#include "platform/directx/d3drm/D3DRM.h"
#include "platform/directx/ddraw/tests/DDrawTestFixture.h"
#include "platform/directx/ddraw/tests/DDrawTestObjects.h"

namespace {

template <class I>
TComPtr<I> Take(I* face) {
  TComPtr<I> held(face);
  if (face) face->Release();  // the call's reference is now the pointer's
  return held;
}

// The identity of a COM object (its IUnknown), for comparing interfaces.
IUnknown* IdentityOf(IUnknown* face) {
  IUnknown* identity = nullptr;
  face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  identity->Release();
  return identity;
}

class D3DRM : public TDDrawTest, protected TDDrawTestObjects {
protected:
  static void SetUpTestSuite() {
    TDDrawTest::SetUpTestSuite();
    RMLibrary = LoadLibraryA("D3DRM.dll");
  }

  void SetUp() override {
    TDDrawTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(RMLibrary, nullptr) << "D3DRM.dll not found";
    Create = reinterpret_cast<TDirect3DRMCreate>(GetProcAddress(RMLibrary, "Direct3DRMCreate"));
    ASSERT_TRUE(Create);
    ASSERT_EQ(Create(RM.Put()), D3DRM_OK);
    ASSERT_EQ(RM.Query(IID_IDirect3DRM3, RM3), D3DRM_OK);
  }
  void TearDown() override {
    RM3.Reset();
    RM.Reset();
    ReleaseDDraw();
    TDDrawTest::TearDown();
  }

  TComPtr<IDirect3DRMFrame3> NewFrame(IDirect3DRMFrame3* parent = nullptr) {
    TComPtr<IDirect3DRMFrame3> frame;
    EXPECT_EQ(RM3->CreateFrame(parent, frame.Put()), D3DRM_OK);
    return frame;
  }

  static inline HMODULE RMLibrary = nullptr;
  TDirect3DRMCreate Create = nullptr;
  TComPtr<IDirect3DRM> RM;
  TComPtr<IDirect3DRM3> RM3;
};

// ---------------------------------------------------------------------------
// The retained-mode object.

TEST_F(D3DRM, OneObjectAnswersEveryVersion) {
  TComPtr<IDirect3DRM2> rm2;
  ASSERT_EQ(RM.Query(IID_IDirect3DRM2, rm2), D3DRM_OK);
  EXPECT_EQ(IdentityOf(RM.Get()), IdentityOf(rm2.Get()));
  EXPECT_EQ(IdentityOf(RM.Get()), IdentityOf(RM3.Get()));
  TComPtr<IDirect3DRMFrame> notAFrame;
  EXPECT_EQ(RM.Query(IID_IDirect3DRMFrame, notAFrame), E_NOINTERFACE);
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRM"), 1);
}

TEST_F(D3DRM, CreateChecksItsSlotAndInjectedFailures) {
  EXPECT_EQ(Create(nullptr), D3DRMERR_BADVALUE);
  InjectFailure("Direct3DRMCreate", D3DRMERR_BADALLOC);
  IDirect3DRM* made = reinterpret_cast<IDirect3DRM*>(this);  // overwritten
  EXPECT_EQ(Create(&made), D3DRMERR_BADALLOC);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRM"), 1);  // the fixture's alone
}

TEST_F(D3DRM, UnofferedMethodsAnswerUnsupportedAndClearTheirSlots) {
  IDirect3DRMMeshBuilder3* builder = reinterpret_cast<IDirect3DRMMeshBuilder3*>(this);
  EXPECT_EQ(RM3->CreateMeshBuilder(&builder), DDERR_UNSUPPORTED);
  EXPECT_EQ(builder, nullptr);
  IDirect3DRMDevice* device = reinterpret_cast<IDirect3DRMDevice*>(this);
  EXPECT_EQ(RM->CreateDevice(64, 64, &device), DDERR_UNSUPPORTED);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(RM->Tick(1.0f), DDERR_UNSUPPORTED);
  auto frame = NewFrame();
  EXPECT_EQ(frame->AddRotation(D3DRMCOMBINE_REPLACE, 0, 1, 0, 1), DDERR_UNSUPPORTED);
}

TEST_F(D3DRM, TextureDefaultsTakeCountsAboveZero) {
  EXPECT_EQ(RM->SetDefaultTextureColors(64), D3DRM_OK);
  EXPECT_EQ(RM->SetDefaultTextureShades(32), D3DRM_OK);
  EXPECT_EQ(RM->SetDefaultTextureColors(0), D3DRMERR_BADVALUE);
  EXPECT_EQ(RM->SetDefaultTextureShades(0), D3DRMERR_BADVALUE);
}

// ---------------------------------------------------------------------------
// Frames.

TEST_F(D3DRM, FramesAnswerEveryVersionAsOneObject) {
  TComPtr<IDirect3DRMFrame> frame;
  ASSERT_EQ(RM->CreateFrame(nullptr, frame.Put()), D3DRM_OK);
  for (const IID& iid : {IID_IDirect3DRMFrame2, IID_IDirect3DRMFrame3, IID_IDirect3DRMVisual, IID_IDirect3DRMObject}) {
    TComPtr<IUnknown> face;
    ASSERT_EQ(frame.Query(iid, face), D3DRM_OK);
    EXPECT_EQ(IdentityOf(face.Get()), IdentityOf(frame.Get()));
  }
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRMFrame"), 1);
}

TEST_F(D3DRM, ChildFramesKnowTheirParentAndScene) {
  auto scene = NewFrame();
  auto camera = NewFrame(scene.Get());
  auto grandchild = NewFrame(camera.Get());

  TComPtr<IDirect3DRMFrame3> parent, root;
  ASSERT_EQ(grandchild->GetParent(parent.Put()), D3DRM_OK);
  EXPECT_EQ(parent, camera);
  ASSERT_EQ(grandchild->GetScene(root.Put()), D3DRM_OK);
  EXPECT_EQ(root, scene);
  ASSERT_EQ(scene->GetParent(parent.Put()), D3DRM_OK);
  EXPECT_EQ(parent, nullptr);
  ASSERT_EQ(scene->GetScene(root.Put()), D3DRM_OK);
  EXPECT_EQ(root, scene);

  // The first version hands out its own interface of the same frames.
  TComPtr<IDirect3DRMFrame> child1, parent1;
  ASSERT_EQ(camera.Query(IID_IDirect3DRMFrame, child1), D3DRM_OK);
  ASSERT_EQ(child1->GetParent(parent1.Put()), D3DRM_OK);
  EXPECT_EQ(IdentityOf(parent1.Get()), IdentityOf(scene.Get()));
  EXPECT_EQ(grandchild->GetParent(nullptr), D3DRMERR_BADVALUE);
}

TEST_F(D3DRM, AFrameHoldsItsChildrenAndFreesThemWithIt) {
  auto scene = NewFrame();
  NewFrame(NewFrame(scene.Get()).Get());  // held by the tree alone
  auto kept = NewFrame(scene.Get());
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRMFrame"), 4);

  scene.Reset();
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRMFrame"), 1);
  TComPtr<IDirect3DRMFrame3> parent;
  ASSERT_EQ(kept->GetParent(parent.Put()), D3DRM_OK);
  EXPECT_EQ(parent, nullptr) << "a child that outlives its parent becomes a root";
}

TEST_F(D3DRM, AddChildMovesAFrameAndRefusesCycles) {
  auto first = NewFrame();
  auto second = NewFrame();
  auto child = NewFrame(first.Get());
  ASSERT_EQ(second->AddChild(child.Get()), D3DRM_OK);
  TComPtr<IDirect3DRMFrame3> parent;
  ASSERT_EQ(child->GetParent(parent.Put()), D3DRM_OK);
  EXPECT_EQ(parent, second);
  EXPECT_EQ(first->DeleteChild(child.Get()), D3DRMERR_NOTFOUND) << "it left its first parent";

  EXPECT_EQ(child->AddChild(second.Get()), D3DRMERR_BADVALUE);
  EXPECT_EQ(child->AddChild(child.Get()), D3DRMERR_BADVALUE);
  EXPECT_EQ(child->AddChild(nullptr), D3DRMERR_BADOBJECT);

  ASSERT_EQ(second->DeleteChild(child.Get()), D3DRM_OK);
  ASSERT_EQ(child->GetParent(parent.Put()), D3DRM_OK);
  EXPECT_EQ(parent, nullptr);
}

TEST_F(D3DRM, PositionsAddUpThroughTheTree) {
  auto scene = NewFrame();
  auto parent = NewFrame(scene.Get());
  auto child = NewFrame(parent.Get());
  ASSERT_EQ(parent->SetPosition(nullptr, 10, 0, 0), D3DRM_OK);  // nil: the parent's space
  ASSERT_EQ(child->SetPosition(scene.Get(), 1, 2, 3), D3DRM_OK);

  struct TCase {
    IDirect3DRMFrame3* Frame;
    IDirect3DRMFrame3* Reference;
    float X, Y, Z;
  };
  for (const TCase& c : {TCase{child.Get(), scene.Get(), 1, 2, 3}, TCase{child.Get(), nullptr, -9, 2, 3},
                         TCase{child.Get(), parent.Get(), -9, 2, 3}, TCase{scene.Get(), child.Get(), -1, -2, -3},
                         TCase{parent.Get(), nullptr, 10, 0, 0}}) {
    D3DVECTOR position;
    ASSERT_EQ(c.Frame->GetPosition(c.Reference, &position), D3DRM_OK);
    EXPECT_FLOAT_EQ(position.x, c.X);
    EXPECT_FLOAT_EQ(position.y, c.Y);
    EXPECT_FLOAT_EQ(position.z, c.Z);
  }
  EXPECT_EQ(child->GetPosition(nullptr, nullptr), D3DRMERR_BADVALUE);
}

// ---------------------------------------------------------------------------
// User visuals and destroy callbacks.

int AnswerZero(IDirect3DRMUserVisual*, void*, D3DRMUSERVISUALREASON, IDirect3DRMDevice*, IDirect3DRMViewport*) {
  return 0;
}

struct TDestroyed {
  std::vector<std::string> Calls;
};

void RecordFirst(IDirect3DRMObject* object, void* argument) {
  static_cast<TDestroyed*>(argument)->Calls.push_back("first " + std::to_string(object->GetAppData()));
}
void RecordSecond(IDirect3DRMObject* object, void* argument) {
  static_cast<TDestroyed*>(argument)->Calls.push_back("second " + std::to_string(object->GetAppData()));
}

TComPtr<IDirect3DRMUserVisual> NewUserVisual(IDirect3DRM* rm, void* argument = nullptr) {
  IDirect3DRMUserVisual* visual = nullptr;
  EXPECT_EQ(rm->CreateUserVisual(AnswerZero, argument, &visual), D3DRM_OK);
  return Take(visual);
}

TEST_F(D3DRM, FramesHoldTheirVisuals) {
  auto frame = NewFrame();
  auto visual = NewUserVisual(RM.Get());
  ASSERT_EQ(frame->AddVisual(visual.Get()), D3DRM_OK);
  ASSERT_EQ(frame->AddVisual(visual.Get()), D3DRM_OK);  // once is enough
  visual.Reset();
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRMUserVisual"), 1);
  frame.Reset();
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRMUserVisual"), 0);
}

TEST_F(D3DRM, DeleteVisualFindsAVisualByAnyOfItsInterfaces) {
  auto frame = NewFrame();
  auto visual = NewUserVisual(RM.Get());
  TComPtr<IDirect3DRMVisual> asVisual;
  ASSERT_EQ(visual.Query(IID_IDirect3DRMVisual, asVisual), D3DRM_OK);
  TComPtr<IDirect3DRMFrame> frame1;
  ASSERT_EQ(frame.Query(IID_IDirect3DRMFrame, frame1), D3DRM_OK);
  ASSERT_EQ(frame1->AddVisual(asVisual.Get()), D3DRM_OK);
  EXPECT_EQ(frame->DeleteVisual(visual.Get()), D3DRM_OK);
  EXPECT_EQ(frame->DeleteVisual(visual.Get()), D3DRMERR_NOTFOUND);
  EXPECT_EQ(frame->AddVisual(nullptr), D3DRMERR_BADOBJECT);
}

TEST_F(D3DRM, CreateUserVisualNeedsACallback) {
  IDirect3DRMUserVisual* visual = reinterpret_cast<IDirect3DRMUserVisual*>(this);
  EXPECT_EQ(RM->CreateUserVisual(nullptr, nullptr, &visual), D3DRMERR_BADVALUE);
  EXPECT_EQ(visual, nullptr);
  EXPECT_EQ(RM->CreateUserVisual(AnswerZero, nullptr, nullptr), D3DRMERR_BADVALUE);
}

// Every kind of object runs its destroy callbacks once, in the order added,
// while it still answers (the callbacks read its application data).
TEST_F(D3DRM, DestroyCallbacksRunWhenTheObjectDies) {
  std::vector<TComPtr<IDirect3DRMObject>> objects{TComPtr<IDirect3DRMObject>(NewFrame().Get()),
                                                  TComPtr<IDirect3DRMObject>(NewUserVisual(RM.Get()).Get())};
  for (auto& object : objects) {
    TDestroyed destroyed;
    ASSERT_EQ(object->SetAppData(7), D3DRM_OK);
    ASSERT_EQ(object->AddDestroyCallback(RecordFirst, &destroyed), D3DRM_OK);
    ASSERT_EQ(object->AddDestroyCallback(RecordSecond, &destroyed), D3DRM_OK);
    object->AddRef();
    object->Release();
    EXPECT_TRUE(destroyed.Calls.empty()) << "alive while referenced";
    object.Reset();
    EXPECT_EQ(destroyed.Calls, (std::vector<std::string>{"first 7", "second 7"}));
  }
}

TEST_F(D3DRM, DeletedDestroyCallbacksDoNotRun) {
  TDestroyed destroyed, other;
  auto frame = NewFrame();
  ASSERT_EQ(frame->AddDestroyCallback(RecordFirst, &destroyed), D3DRM_OK);
  ASSERT_EQ(frame->AddDestroyCallback(RecordFirst, &other), D3DRM_OK);
  EXPECT_EQ(frame->DeleteDestroyCallback(RecordSecond, &destroyed), D3DRMERR_NOTFOUND);
  EXPECT_EQ(frame->DeleteDestroyCallback(RecordFirst, &destroyed), D3DRM_OK);
  EXPECT_EQ(frame->AddDestroyCallback(nullptr, &destroyed), D3DRMERR_BADVALUE);
  frame.Reset();
  EXPECT_TRUE(destroyed.Calls.empty());
  EXPECT_EQ(other.Calls, (std::vector<std::string>{"first 0"}));
}

// The library's user-visual object: it lives as long as its visual, which
// frees it through a destroy callback, and freeing it first removes that
// callback and its reference.
struct TOwnedByVisual {
  IDirect3DRMUserVisual* Visual = nullptr;
  int* Freed;
  static void Destroyed(IDirect3DRMObject*, void* argument) {
    auto* self = static_cast<TOwnedByVisual*>(argument);
    ++*self->Freed;
    delete self;
  }
  void FreeFirst() {
    Visual->DeleteDestroyCallback(Destroyed, this);
    Visual->Release();
    delete this;
  }
};

TEST_F(D3DRM, AnObjectOwnedByItsVisualDiesWithTheScene) {
  int freed = 0;
  auto* owned = new TOwnedByVisual{nullptr, &freed};
  ASSERT_EQ(RM->CreateUserVisual(AnswerZero, owned, &owned->Visual), D3DRM_OK);
  ASSERT_EQ(owned->Visual->AddDestroyCallback(TOwnedByVisual::Destroyed, owned), D3DRM_OK);
  auto scene = NewFrame();
  ASSERT_EQ(scene->AddVisual(owned->Visual), D3DRM_OK);
  owned->Visual->Release();  // the scene's reference is the last
  EXPECT_EQ(freed, 0);
  scene.Reset();
  EXPECT_EQ(freed, 1);
}

TEST_F(D3DRM, AnObjectFreedBeforeItsVisualIsNotCalledBack) {
  int freed = 0;
  auto* owned = new TOwnedByVisual{nullptr, &freed};
  ASSERT_EQ(RM->CreateUserVisual(AnswerZero, owned, &owned->Visual), D3DRM_OK);
  ASSERT_EQ(owned->Visual->AddDestroyCallback(TOwnedByVisual::Destroyed, owned), D3DRM_OK);
  auto scene = NewFrame();
  ASSERT_EQ(scene->AddVisual(owned->Visual), D3DRM_OK);
  owned->FreeFirst();
  scene.Reset();
  EXPECT_EQ(freed, 0);
}

TEST_F(D3DRM, InjectedFailuresReachTheCaller) {
  auto scene = NewFrame();
  InjectFailure("IDirect3DRM::CreateFrame", D3DRMERR_BADALLOC);
  IDirect3DRMFrame3* frame = reinterpret_cast<IDirect3DRMFrame3*>(this);
  EXPECT_EQ(RM3->CreateFrame(scene.Get(), &frame), D3DRMERR_BADALLOC);
  EXPECT_EQ(frame, nullptr);
  InjectFailure("IDirect3DRMFrame::AddChild", D3DRMERR_BADALLOC);
  auto child = NewFrame(scene.Get());  // CreateFrame attaches without asking AddChild
  TComPtr<IDirect3DRMFrame3> parent;
  ASSERT_EQ(child->GetParent(parent.Put()), D3DRM_OK);
  EXPECT_EQ(parent, scene);
  EXPECT_EQ(scene->AddChild(NewFrame().Get()), D3DRMERR_BADALLOC);
}

}  // namespace
