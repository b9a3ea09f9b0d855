// The retained-mode stand-in, loaded as the library loads it, over the
// DirectDraw stand-in's surfaces.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/directx/com/ComPtr.h"
#include "platform/directx/d3drm/D3DRM.h"
#include "platform/directx/ddraw/tests/DDrawTestFixture.h"
#include "platform/directx/ddraw/tests/DDrawTestObjects.h"

namespace {

// Takes over a raw pointer that already carries a reference, as creating calls return it. Building
// the TComPtr adds a second reference and the Release drops the first, so one remains and belongs
// to the result. A null face gives an empty pointer.
template <class I>
TComPtr<I> Take(I* face) {
  TComPtr<I> held(face);
  if (face) face->Release();  // the call's reference is now the pointer's
  return held;
}

// The identity of a COM object (its IUnknown), for comparing interfaces.
IUnknown* IdentityOf(IUnknown* face) {
  // COM promises that QueryInterface for IID_IUnknown gives the same pointer for one object,
  // whichever interface is asked, while other interfaces of that object may differ in address. The
  // face must not be null.
  IUnknown* identity = nullptr;
  face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  // The reference goes back at once, so the result is a bare address for comparing. It stays
  // meaningful while something else keeps the object alive.
  identity->Release();
  return identity;
}

// Gives each test a fresh retained-mode object, seen through its first and third versions. The DLL
// handle is static and outlives the single tests; the object is made and released around each one.
class D3DRM : public TDDrawTest, protected TDDrawTestObjects {
protected:
  // Hides the base's static function of the same name, so it has to call that one itself. A failed
  // load is not reported here but by the assertion in SetUp, which then fails each test by name.
  static void SetUpTestSuite() {
    TDDrawTest::SetUpTestSuite();
    RMLibrary = LoadLibraryA("D3DRM.dll");
  }

  void SetUp() override {
    TDDrawTest::SetUp();
    // A failed ASSERT in the base's SetUp returns from that function alone, so the failure has to
    // be looked for here before going on.
    if (HasFatalFailure()) return;
    ASSERT_NE(RMLibrary, nullptr) << "D3DRM.dll not found";
    Create = reinterpret_cast<TDirect3DRMCreate>(GetProcAddress(RMLibrary, "Direct3DRMCreate"));
    // GetProcAddress answers null for a missing export, and the next line calls through the
    // pointer.
    ASSERT_TRUE(Create);
    ASSERT_EQ(Create(RM.Put()), D3DRM_OK);
    ASSERT_EQ(RM.Query(IID_IDirect3DRM3, RM3), D3DRM_OK);
  }
  // Undoes SetUp in reverse: the retained-mode references go before DirectDraw, and the base comes
  // last. Pointers local to a test body are already gone by now.
  void TearDown() override {
    RM3.Reset();
    RM.Reset();
    ReleaseDDraw();
    TDDrawTest::TearDown();
  }

  // Without a parent the new frame is a root, which the tests use as a scene. The check is an
  // EXPECT because gtest's ASSERT cannot be used in a function that returns a value; after a
  // failure the test goes on with whatever the pointer holds.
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
  // A frame is a separate kind of object, so the retained-mode object must refuse its interface
  // instead of handing out something unrelated.
  TComPtr<IDirect3DRMFrame> notAFrame;
  EXPECT_EQ(RM.Query(IID_IDirect3DRMFrame, notAFrame), E_NOINTERFACE);
  // RM, RM3 and rm2 are three references to one object, so the count is 1 and not 3.
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRM"), 1);
}

TEST_F(D3DRM, CreateChecksItsSlotAndInjectedFailures) {
  EXPECT_EQ(Create(nullptr), D3DRMERR_BADVALUE);
  // The failure is used up by the next call of the named function. InjectedFailuresReachTheCaller
  // relies on this too, when it makes frames again after a CreateFrame that was told to fail.
  InjectFailure("Direct3DRMCreate", D3DRMERR_BADALLOC);
  // The slot starts with a non-null address that is never dereferenced. Starting from null would
  // hide a failing call that leaves its output untouched.
  IDirect3DRM* made = reinterpret_cast<IDirect3DRM*>(this);  // overwritten
  EXPECT_EQ(Create(&made), D3DRMERR_BADALLOC);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRM"), 1);  // the fixture's alone
}

TEST_F(D3DRM, UnofferedMethodsAnswerUnsupportedAndClearTheirSlots) {
  // As in the test before, a non-null start value shows that the refusal itself writes null to the
  // slot.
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
  // Four further interfaces are asked for, and each must lead back to the identity of the first.
  // The count of 1 after the loop confirms that no query made a helper object of its own.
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

  // The tree is a chain: scene, camera, grandchild. GetParent goes up one step and gives camera,
  // while GetScene goes up to the root and gives scene.
  TComPtr<IDirect3DRMFrame3> parent, root;
  ASSERT_EQ(grandchild->GetParent(parent.Put()), D3DRM_OK);
  // Comparing the pointers directly works because both are IDirect3DRMFrame3 faces. The
  // first-version check further down has to compare identities, as its two faces are of different
  // versions.
  EXPECT_EQ(parent, camera);
  ASSERT_EQ(grandchild->GetScene(root.Put()), D3DRM_OK);
  EXPECT_EQ(root, scene);
  // A root has no parent, which is a successful answer of null and not an error. The pointer held
  // camera until now, so the null has to come from this call.
  ASSERT_EQ(scene->GetParent(parent.Put()), D3DRM_OK);
  EXPECT_EQ(parent, nullptr);
  // A root is its own scene, so GetScene gives a frame even where GetParent gives null.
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
  // Both temporary pointers end with this statement. The inner frame is then held by scene and the
  // outer one by the inner frame.
  NewFrame(NewFrame(scene.Get()).Get());  // held by the tree alone
  auto kept = NewFrame(scene.Get());
  // The four are scene, the two frames held by the tree, and kept.
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRMFrame"), 4);

  // This frees scene, then its unnamed child and that child's own child. kept survives through the
  // test's pointer. It also shows that children do not hold a reference to their parent, since
  // otherwise scene would stay alive.
  scene.Reset();
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRMFrame"), 1);
  // The surviving child must not keep the address of its freed parent, so the parent's end has to
  // clear that link.
  TComPtr<IDirect3DRMFrame3> parent;
  ASSERT_EQ(kept->GetParent(parent.Put()), D3DRM_OK);
  EXPECT_EQ(parent, nullptr) << "a child that outlives its parent becomes a root";
}

TEST_F(D3DRM, AddChildMovesAFrameAndRefusesCycles) {
  auto first = NewFrame();
  auto second = NewFrame();
  auto child = NewFrame(first.Get());
  // Adding a frame that already has a parent moves it: it leaves first and joins second, so it
  // never has two parents.
  ASSERT_EQ(second->AddChild(child.Get()), D3DRM_OK);
  TComPtr<IDirect3DRMFrame3> parent;
  ASSERT_EQ(child->GetParent(parent.Put()), D3DRM_OK);
  EXPECT_EQ(parent, second);
  EXPECT_EQ(first->DeleteChild(child.Get()), D3DRMERR_NOTFOUND) << "it left its first parent";

  // child now sits below second, so putting second below child would close a loop, and walking up
  // to the root would never end. The next line is the shortest loop, a frame below itself.
  EXPECT_EQ(child->AddChild(second.Get()), D3DRMERR_BADVALUE);
  EXPECT_EQ(child->AddChild(child.Get()), D3DRMERR_BADVALUE);
  // A null frame gets a different code, BADOBJECT, from a real frame in a forbidden place, which
  // gets BADVALUE.
  EXPECT_EQ(child->AddChild(nullptr), D3DRMERR_BADOBJECT);

  // Removing the child makes it a root again. It stays alive because the test holds a reference
  // besides the tree's.
  ASSERT_EQ(second->DeleteChild(child.Get()), D3DRM_OK);
  ASSERT_EQ(child->GetParent(parent.Put()), D3DRM_OK);
  EXPECT_EQ(parent, nullptr);
}

TEST_F(D3DRM, PositionsAddUpThroughTheTree) {
  auto scene = NewFrame();
  auto parent = NewFrame(scene.Get());
  auto child = NewFrame(parent.Get());
  ASSERT_EQ(parent->SetPosition(nullptr, 10, 0, 0), D3DRM_OK);  // nil: the parent's space
  // The position is given in the scene's space, but the frame hangs below parent, which stands at
  // x = 10. Relative to parent the child is therefore at 1 - 10 = -9 in x, with y and z unchanged.
  ASSERT_EQ(child->SetPosition(scene.Get(), 1, 2, 3), D3DRM_OK);

  struct TCase {
    IDirect3DRMFrame3* Frame;
    IDirect3DRMFrame3* Reference;
    float X, Y, Z;
  };
  // The same placement is read from several references. A null reference means the frame's own
  // parent, so the second and third cases agree. Asking for the scene as seen from child swaps the
  // two ends and negates the result: (-1, -2, -3). No frame is rotated, so plain sums and
  // differences are enough.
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
  // The tests that use this callback do not render, so its answer plays no part in them. It is
  // there because CreateUserVisual refuses a null callback.
  return 0;
}

// A log that destroy callbacks write to through their argument. It has to outlive the object the
// callbacks are added to, since the writing happens while that object dies.
struct TDestroyed {
  std::vector<std::string> Calls;
};

// The prefix tells which callback ran, and the number is read from the dying object itself. With
// application data 7 the entry is "first 7"; where none was set the tests expect "first 0".
void RecordFirst(IDirect3DRMObject* object, void* argument) {
  static_cast<TDestroyed*>(argument)->Calls.push_back("first " + std::to_string(object->GetAppData()));
}
void RecordSecond(IDirect3DRMObject* object, void* argument) {
  static_cast<TDestroyed*>(argument)->Calls.push_back("second " + std::to_string(object->GetAppData()));
}

// The visual arrives in a raw pointer with the creation reference, which Take hands to the result.
// If the call fails, Take gets null and gives an empty pointer.
TComPtr<IDirect3DRMUserVisual> NewUserVisual(IDirect3DRM* rm, void* argument = nullptr) {
  IDirect3DRMUserVisual* visual = nullptr;
  EXPECT_EQ(rm->CreateUserVisual(AnswerZero, argument, &visual), D3DRM_OK);
  return Take(visual);
}

TEST_F(D3DRM, FramesHoldTheirVisuals) {
  auto frame = NewFrame();
  auto visual = NewUserVisual(RM.Get());
  ASSERT_EQ(frame->AddVisual(visual.Get()), D3DRM_OK);
  // Adding the same visual again succeeds, but must not leave an extra reference behind, or the
  // count would not fall to 0 at the end of the test.
  ASSERT_EQ(frame->AddVisual(visual.Get()), D3DRM_OK);  // once is enough
  // With the test's pointer gone, the frame's reference alone keeps the visual alive. Freeing the
  // frame then has to free the visual.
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
  // The visual goes in as an IDirect3DRMVisual through the first frame version, and is taken out
  // as an IDirect3DRMUserVisual through the third. The frame therefore has to match visuals by
  // object and not by interface address.
  ASSERT_EQ(frame1->AddVisual(asVisual.Get()), D3DRM_OK);
  EXPECT_EQ(frame->DeleteVisual(visual.Get()), D3DRM_OK);
  // The second try finds nothing, which shows that the first really took the visual out.
  EXPECT_EQ(frame->DeleteVisual(visual.Get()), D3DRMERR_NOTFOUND);
  EXPECT_EQ(frame->AddVisual(nullptr), D3DRMERR_BADOBJECT);
}

TEST_F(D3DRM, CreateUserVisualNeedsACallback) {
  IDirect3DRMUserVisual* visual = reinterpret_cast<IDirect3DRMUserVisual*>(this);
  EXPECT_EQ(RM->CreateUserVisual(nullptr, nullptr, &visual), D3DRMERR_BADVALUE);
  EXPECT_EQ(visual, nullptr);
  // Without a slot there is nowhere to return the visual, so the call is refused even though the
  // callback is valid.
  EXPECT_EQ(RM->CreateUserVisual(AnswerZero, nullptr, nullptr), D3DRMERR_BADVALUE);
}

// Every kind of object runs its destroy callbacks once, in the order added,
// while it still answers (the callbacks read its application data).
TEST_F(D3DRM, DestroyCallbacksRunWhenTheObjectDies) {
  // Each element takes its own reference before the temporary from NewFrame or NewUserVisual ends.
  // After this statement the vector holds the last reference to each object, so that resetting an
  // element destroys it.
  std::vector<TComPtr<IDirect3DRMObject>> objects{TComPtr<IDirect3DRMObject>(NewFrame().Get()),
                                                  TComPtr<IDirect3DRMObject>(NewUserVisual(RM.Get()).Get())};
  for (auto& object : objects) {
    // Declared inside the loop so each object starts with an empty log, and reset happens before
    // the log leaves its scope.
    TDestroyed destroyed;
    ASSERT_EQ(object->SetAppData(7), D3DRM_OK);
    ASSERT_EQ(object->AddDestroyCallback(RecordFirst, &destroyed), D3DRM_OK);
    ASSERT_EQ(object->AddDestroyCallback(RecordSecond, &destroyed), D3DRM_OK);
    // A reference that comes and goes must not start the callbacks. They belong to the final
    // release, when the count reaches zero, and not to every Release.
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
  // The same function is added twice with different arguments, so the two entries can be told
  // apart by argument alone.
  ASSERT_EQ(frame->AddDestroyCallback(RecordFirst, &destroyed), D3DRM_OK);
  ASSERT_EQ(frame->AddDestroyCallback(RecordFirst, &other), D3DRM_OK);
  // A callback is found by function and argument together. Here the argument matches but the
  // function was never added, so nothing is removed.
  EXPECT_EQ(frame->DeleteDestroyCallback(RecordSecond, &destroyed), D3DRMERR_NOTFOUND);
  EXPECT_EQ(frame->DeleteDestroyCallback(RecordFirst, &destroyed), D3DRM_OK);
  EXPECT_EQ(frame->AddDestroyCallback(nullptr, &destroyed), D3DRMERR_BADVALUE);
  frame.Reset();
  EXPECT_TRUE(destroyed.Calls.empty());
  // The entry with the other argument still runs, once. Its 0 is the application data of a frame
  // on which none was set.
  EXPECT_EQ(other.Calls, (std::vector<std::string>{"first 0"}));
}

// The library's user-visual object: it lives as long as its visual, which
// frees it through a destroy callback, and freeing it first removes that
// callback and its reference.
struct TOwnedByVisual {
  // Not a counted reference once NewOwnedInScene has returned. It stays valid because the scene
  // holds the visual, and the visual's end frees this object.
  IDirect3DRMUserVisual* Visual = nullptr;
  // Counts the times the visual freed this object. The counter lives in the test, so it can still
  // be read after the object is gone.
  int* Freed;
  // Runs while the visual dies. The argument is the object itself, as passed to
  // AddDestroyCallback, and nothing may use it after the delete.
  static void Destroyed(IDirect3DRMObject*, void* argument) {
    auto* self = static_cast<TOwnedByVisual*>(argument);
    ++*self->Freed;
    delete self;
  }
  // The callback has to go before the reference. If this Release were the last, the visual would
  // die and call Destroyed, which would delete the object, and the delete below would do so a
  // second time. The caller must own a reference to Visual for this to drop.
  void FreeFirst() {
    Visual->DeleteDestroyCallback(Destroyed, this);
    Visual->Release();
    delete this;
  }
};

// One such object, its visual held by `scene` alone.
TOwnedByVisual* NewOwnedInScene(IDirect3DRM* rm, IDirect3DRMFrame3* scene, int& freed) {
  auto* owned = new TOwnedByVisual{nullptr, &freed};
  // The object is both the argument of the visual's callback and the place where the new visual's
  // pointer is stored.
  EXPECT_EQ(rm->CreateUserVisual(AnswerZero, owned, &owned->Visual), D3DRM_OK);
  EXPECT_EQ(owned->Visual->AddDestroyCallback(TOwnedByVisual::Destroyed, owned), D3DRM_OK);
  EXPECT_EQ(scene->AddVisual(owned->Visual), D3DRM_OK);
  // Drops the creation reference now that the scene has its own, so the scene's end is also the
  // visual's end.
  owned->Visual->Release();
  return owned;
}

TEST_F(D3DRM, AnObjectOwnedByItsVisualDiesWithTheScene) {
  int freed = 0;
  auto scene = NewFrame();
  NewOwnedInScene(RM.Get(), scene.Get(), freed);
  EXPECT_EQ(freed, 0);
  // One release sets off the whole chain: the scene dies and drops the visual, the visual dies and
  // calls Destroyed, and that raises the counter and deletes the object.
  scene.Reset();
  EXPECT_EQ(freed, 1);
}

TEST_F(D3DRM, AnObjectFreedBeforeItsVisualIsNotCalledBack) {
  int freed = 0;
  auto scene = NewFrame();
  TOwnedByVisual* owned = NewOwnedInScene(RM.Get(), scene.Get(), freed);
  owned->Visual->AddRef();  // the object's own reference, which FreeFirst drops
  owned->FreeFirst();
  // The scene holds the last reference to the visual, which dies here. Its callback was removed by
  // FreeFirst, so the counter stays at 0 and the freed object is not touched.
  scene.Reset();
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRMUserVisual"), 0);
}

TEST_F(D3DRM, InjectedFailuresReachTheCaller) {
  auto scene = NewFrame();
  InjectFailure("IDirect3DRM::CreateFrame", D3DRMERR_BADALLOC);
  IDirect3DRMFrame3* frame = reinterpret_cast<IDirect3DRMFrame3*>(this);
  EXPECT_EQ(RM3->CreateFrame(scene.Get(), &frame), D3DRMERR_BADALLOC);
  EXPECT_EQ(frame, nullptr);
  // This failure stays pending through the CreateFrame below, which does not use it up, and meets
  // the explicit AddChild on the last line.
  InjectFailure("IDirect3DRMFrame::AddChild", D3DRMERR_BADALLOC);
  auto child = NewFrame(scene.Get());  // CreateFrame attaches without asking AddChild
  TComPtr<IDirect3DRMFrame3> parent;
  ASSERT_EQ(child->GetParent(parent.Put()), D3DRM_OK);
  EXPECT_EQ(parent, scene);
  EXPECT_EQ(scene->AddChild(NewFrame().Get()), D3DRMERR_BADALLOC);
}

// ---------------------------------------------------------------------------
// Devices and viewports over a DirectDraw surface.

constexpr DWORD kWidth = 40, kHeight = 30;
// Pixels are written as 0x00RRGGBB. The top byte lies outside the surface's colour masks, so the
// tests mask it off with 0xFFFFFF before comparing.
constexpr DWORD kWhite = 0x00FFFFFF, kRed = 0x00FF0000;

// Adds a DirectDraw object and a render target of 40 x 30 pixels in system memory to the
// retained-mode fixture, so that tests can read back what was cleared or drawn.
class D3DRMDevice : public D3DRM {
protected:
  void SetUp() override {
    D3DRM::SetUp();
    if (HasFatalFailure()) return;
    CreateDDraw(Library);
    // The retained-mode calls used here take the first DirectDraw version, so the object is asked
    // for that interface.
    ASSERT_EQ(TComPtr<IDirectDraw7>(DDraw7).Query(IID_IDirectDraw, DDraw), DD_OK);
    // DDSCAPS_3DDEVICE is what lets a device render into the surface.
    // ASurfaceThatIsNoRenderTargetMakesNoDevice makes one without it and gets DDERR_INVALIDCAPS.
    Target = MakeSurface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
    ASSERT_TRUE(Target);
    // A white start makes a cleared pixel, which is black, differ from one that was left alone.
    Fill(kWhite);
  }
  // The surface and this DirectDraw reference go first, because the base's TearDown releases
  // DirectDraw itself.
  void TearDown() override {
    Target.Reset();
    DDraw.Reset();
    D3DRM::TearDown();
  }

  // A 32-bit surface of kWidth x kHeight pixels.
  TComPtr<IDirectDrawSurface> MakeSurface(DWORD caps) {
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = kWidth, desc.dwHeight = kHeight;
    desc.ddsCaps.dwCaps = caps | DDSCAPS_SYSTEMMEMORY;
    desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
    desc.ddpfPixelFormat.dwRGBBitCount = 32;
    desc.ddpfPixelFormat.dwRBitMask = 0xFF0000, desc.ddpfPixelFormat.dwGBitMask = 0xFF00;
    desc.ddpfPixelFormat.dwBBitMask = 0xFF;
    TComPtr<IDirectDrawSurface> surface;
    EXPECT_EQ(DDraw->CreateSurface(&desc, surface.Put(), nullptr), DD_OK);
    return surface;
  }
  void Fill(DWORD color) {
    DDBLTFX fx;
    fx.dwFillColor = color;
    ASSERT_EQ(Target->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
  }
  // The value of each pixel (or depth), top row first.
  static std::vector<DWORD> Values(IDirectDrawSurface* surface, int bytesPerValue = 4) {
    DDSURFACEDESC desc;
    // A surface that cannot be locked gives an empty list, which then differs from any expected
    // list of pixels.
    if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return {};
    std::vector<DWORD> values;
    for (DWORD y = 0; y < desc.dwHeight; ++y) {
      // Rows are found by lPitch, the distance in bytes between row starts, which may be more than
      // width times pixel size. The offset is computed as a signed number because lPitch is
      // signed.
      auto* row = static_cast<const std::uint8_t*>(desc.lpSurface) + std::ptrdiff_t(y) * desc.lPitch;
      for (DWORD x = 0; x < desc.dwWidth; ++x) {
        DWORD value = 0;
        // Copies just the bytes of one value into a zeroed DWORD. On a little-endian machine a
        // 16-bit depth of 0xFFFF becomes 0x0000FFFF, so both sizes can share one list type.
        std::memcpy(&value, row + x * bytesPerValue, bytesPerValue);
        values.push_back(value);
      }
    }
    surface->Unlock(nullptr);
    return values;
  }
  // Copies the whole surface for one pixel, so tests that look at many pixels call Values once
  // instead. The index counts rows of kWidth: (1, 1) is entry 1 * 40 + 1 = 41.
  DWORD Pixel(DWORD x, DWORD y) { return Values(Target.Get())[y * kWidth + x]; }

  TComPtr<IDirect3DRMDevice3> NewDevice() {
    TComPtr<IDirect3DRMDevice3> device;
    EXPECT_EQ(RM3->CreateDeviceFromSurface(nullptr, DDraw.Get(), Target.Get(), 0, device.Put()), D3DRM_OK);
    return device;
  }
  // Without a rectangle the viewport covers the whole target, as the defaults match the size
  // MakeSurface uses.
  TComPtr<IDirect3DRMViewport2> NewViewport(IDirect3DRMDevice3* device, IDirect3DRMFrame3* camera, DWORD x = 0,
                                            DWORD y = 0, DWORD width = kWidth, DWORD height = kHeight) {
    TComPtr<IDirect3DRMViewport2> viewport;
    EXPECT_EQ(RM3->CreateViewport(device, camera, x, y, width, height, viewport.Put()), D3DRM_OK);
    return viewport;
  }

  TComPtr<IDirectDraw> DDraw;
  TComPtr<IDirectDrawSurface> Target;
};

TEST_F(D3DRMDevice, ADeviceFromASurfaceRendersIntoIt) {
  TComPtr<IDirect3DRMDevice> device1;
  ASSERT_EQ(RM->CreateDeviceFromSurface(nullptr, DDraw.Get(), Target.Get(), device1.Put()), D3DRM_OK);
  EXPECT_EQ(device1->GetWidth(), kWidth);
  EXPECT_EQ(device1->GetHeight(), kHeight);
  EXPECT_EQ(device1->GetColorModel(), D3DCOLOR_RGB);
  for (const IID& iid : {IID_IDirect3DRMDevice2, IID_IDirect3DRMDevice3, IID_IDirect3DRMObject}) {
    TComPtr<IUnknown> face;
    ASSERT_EQ(device1.Query(iid, face), D3DRM_OK);
    EXPECT_EQ(IdentityOf(face.Get()), IdentityOf(device1.Get()));
  }

  TComPtr<IDirect3DRMDevice2> device2;
  ASSERT_EQ(device1.Query(IID_IDirect3DRMDevice2, device2), D3DRM_OK);
  TComPtr<IDirect3DDevice2> d3dDevice;
  ASSERT_EQ(device2->GetDirect3DDevice2(d3dDevice.Put()), D3DRM_OK);
  TComPtr<IDirectDrawSurface> target;
  ASSERT_EQ(d3dDevice->GetRenderTarget(target.Put()), D3D_OK);
  // The Direct3D device below the retained-mode one must draw into the caller's surface itself and
  // not into a copy.
  EXPECT_EQ(IdentityOf(target.Get()), IdentityOf(Target.Get()));
  TComPtr<IDirect3DDevice> d3dDevice1;
  ASSERT_EQ(device1->GetDirect3DDevice(d3dDevice1.Put()), D3DRM_OK);
  // The first and second versions give different interfaces, so identities are compared to show
  // that there is one Direct3D device behind both.
  EXPECT_EQ(IdentityOf(d3dDevice1.Get()), IdentityOf(d3dDevice.Get()));
}

TEST_F(D3DRMDevice, ASurfaceThatIsNoRenderTargetMakesNoDevice) {
  auto plain = MakeSurface(DDSCAPS_OFFSCREENPLAIN);
  IDirect3DRMDevice3* device = reinterpret_cast<IDirect3DRMDevice3*>(this);
  EXPECT_EQ(RM3->CreateDeviceFromSurface(nullptr, DDraw.Get(), plain.Get(), 0, &device), DDERR_INVALIDCAPS);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(RM3->CreateDeviceFromSurface(nullptr, nullptr, Target.Get(), 0, &device), D3DRMERR_BADOBJECT);
  // Neither refusal may leave a half-made device behind.
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRMDevice"), 0);
}

TEST_F(D3DRMDevice, ADeviceFromDirect3DHoldsWhatItWasGiven) {
  TComPtr<IDirect3D2> d3d;
  ASSERT_EQ(DDraw.Query(IID_IDirect3D2, d3d), DD_OK);
  TComPtr<IDirect3DDevice2> d3dDevice;
  ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DRGBDevice, Target.Get(), d3dDevice.Put()), D3D_OK);
  // Kept as a bare address without a reference. It can still be compared below because the
  // retained-mode device keeps the Direct3D device alive.
  IUnknown* identity = IdentityOf(d3dDevice.Get());
  TComPtr<IDirect3DRMDevice3> device;
  ASSERT_EQ(RM3->CreateDeviceFromD3D(d3d.Get(), d3dDevice.Get(), device.Put()), D3DRM_OK);
  // Once the test's own references are gone, whatever GetDirect3DDevice2 still returns has to be
  // held by the retained-mode device.
  d3d.Reset();
  d3dDevice.Reset();

  TComPtr<IDirect3DDevice2> held;
  ASSERT_EQ(device->GetDirect3DDevice2(held.Put()), D3DRM_OK);
  EXPECT_EQ(IdentityOf(held.Get()), identity);
  // No size was passed to CreateDeviceFromD3D, so the width has to come from the Direct3D device's
  // render target.
  EXPECT_EQ(device->GetWidth(), kWidth);
}

// The settings the library's set-up makes, and values no device takes.
TEST_F(D3DRMDevice, SettingsKeepWhatTheyAreGivenAndRefuseNonsense) {
  auto device3 = NewDevice();
  TComPtr<IDirect3DRMDevice> device;
  ASSERT_EQ(device3.Query(IID_IDirect3DRMDevice, device), D3DRM_OK);
  // Values are set partly through the third version and read through the first, so both faces have
  // to share one set of settings.
  EXPECT_EQ(device3->SetBufferCount(2), D3DRM_OK);
  EXPECT_EQ(device->SetQuality(D3DRMRENDER_GOURAUD), D3DRM_OK);
  EXPECT_EQ(device->SetTextureQuality(D3DRMTEXTURE_LINEAR), D3DRM_OK);
  EXPECT_EQ(device->SetDither(FALSE), D3DRM_OK);
  EXPECT_EQ(device->SetShades(8), D3DRM_OK);
  EXPECT_EQ(device->GetBufferCount(), 2u);
  EXPECT_EQ(device->GetQuality(), D3DRMRENDER_GOURAUD);
  EXPECT_EQ(device->GetTextureQuality(), D3DRMTEXTURE_LINEAR);
  EXPECT_EQ(device->GetDither(), FALSE);
  EXPECT_EQ(device->GetShades(), 8u);

  EXPECT_EQ(device->SetBufferCount(0), D3DRMERR_BADVALUE);
  EXPECT_EQ(device->SetShades(0), D3DRMERR_BADVALUE);
  // A shade count has to be a power of two: 8 was taken above, 12 is not one.
  EXPECT_EQ(device->SetShades(12), D3DRMERR_BADVALUE);
  // A quality packs shading, lighting and fill into one number. Each part here is in its own
  // field, but three times the wireframe step gives a fill value one past solid, the last one.
  EXPECT_EQ(device->SetQuality(D3DRMSHADE_PHONG + D3DRMLIGHT_ON + 3 * D3DRMFILL_WIREFRAME), D3DRMERR_BADVALUE);
  // The extra bit lies above all three fields, so an otherwise good quality is refused as a whole.
  EXPECT_EQ(device->SetQuality(D3DRMRENDER_GOURAUD | 0x1000), D3DRMERR_BADVALUE);
  // The texture qualities run from 0 to 5, so 6 is the first value past the end.
  EXPECT_EQ(device->SetTextureQuality(D3DRMTEXTUREQUALITY(6)), D3DRMERR_BADVALUE);
  // Refused values must leave the earlier settings in place and not a partial change.
  EXPECT_EQ(device->GetShades(), 8u);
  EXPECT_EQ(device->GetQuality(), D3DRMRENDER_GOURAUD);
  EXPECT_EQ(device->Update(), D3DRM_OK);
}

TEST_F(D3DRMDevice, AViewportCoversARectangleOfItsDevice) {
  auto device = NewDevice();
  auto camera = NewFrame();
  auto viewport = NewViewport(device.Get(), camera.Get(), 4, 2, 20, 10);
  EXPECT_EQ(viewport->GetX(), 4);
  EXPECT_EQ(viewport->GetY(), 2);
  EXPECT_EQ(viewport->GetWidth(), 20u);
  EXPECT_EQ(viewport->GetHeight(), 10u);
  TComPtr<IDirect3DRMFrame3> seenCamera;
  ASSERT_EQ(viewport->GetCamera(seenCamera.Put()), D3DRM_OK);
  EXPECT_EQ(seenCamera, camera);
  TComPtr<IDirect3DRMDevice3> seenDevice;
  ASSERT_EQ(viewport->GetDevice(seenDevice.Put()), D3DRM_OK);
  EXPECT_EQ(seenDevice, device);
  TComPtr<IDirect3DViewport> d3dViewport;
  EXPECT_EQ(viewport->GetDirect3DViewport(d3dViewport.Put()), D3DRM_OK);
  EXPECT_TRUE(d3dViewport);

  IDirect3DRMViewport2* refused = nullptr;
  // The right edge would be 30 + 11 = 41 on a device 40 pixels wide. One pixel less would fit.
  EXPECT_EQ(RM3->CreateViewport(device.Get(), camera.Get(), 30, 0, 11, 10, &refused), D3DRMERR_BADVALUE);
  // An empty rectangle is refused as well, even though it lies inside the device.
  EXPECT_EQ(RM3->CreateViewport(device.Get(), camera.Get(), 0, 0, 0, 10, &refused), D3DRMERR_BADVALUE);
  EXPECT_EQ(RM3->CreateViewport(device.Get(), nullptr, 0, 0, 10, 10, &refused), D3DRMERR_BADOBJECT);
  EXPECT_EQ(refused, nullptr);
}

TEST_F(D3DRMDevice, TheBackClippingPlaneStaysBehindTheFrontOne) {
  auto device = NewDevice();
  auto camera = NewFrame();
  auto viewport = NewViewport(device.Get(), camera.Get());
  EXPECT_FLOAT_EQ(viewport->GetFront(), 1.0f);
  EXPECT_FLOAT_EQ(viewport->GetBack(), 100.0f);
  EXPECT_EQ(viewport->SetBack(5000.0f), D3DRM_OK);
  EXPECT_FLOAT_EQ(viewport->GetBack(), 5000.0f);
  // The front plane is at 1, so a back plane at 0.5 would lie in front of it. The next line tries
  // the reverse, a front of 6000 beyond the back at 5000.
  EXPECT_EQ(viewport->SetBack(0.5f), D3DRMERR_BADVALUE);
  EXPECT_EQ(viewport->SetFront(6000.0f), D3DRMERR_BADVALUE);
  EXPECT_FLOAT_EQ(viewport->GetBack(), 5000.0f);
}

TEST_F(D3DRMDevice, ClearBlanksTheViewportsRectangleAlone) {
  auto device = NewDevice();
  auto camera = NewFrame();
  auto viewport2 = NewViewport(device.Get(), camera.Get(), 4, 2, 20, 10);
  TComPtr<IDirect3DRMViewport> viewport;
  ASSERT_EQ(viewport2.Query(IID_IDirect3DRMViewport, viewport), D3DRM_OK);
  // Clear without flags asks for the target and the z-buffer together. This target has no
  // z-buffer, and the call must still succeed.
  ASSERT_EQ(viewport->Clear(), D3DRM_OK);
  std::vector<DWORD> pixels = Values(Target.Get());
  for (DWORD y = 0; y < kHeight; ++y) {
    for (DWORD x = 0; x < kWidth; ++x) {
      // The far edges are exclusive: 4 + 20 = 24 and 2 + 10 = 12, so the last cleared pixel is
      // (23, 11).
      bool inside = x >= 4 && x < 24 && y >= 2 && y < 12;
      ASSERT_EQ(pixels[y * kWidth + x] & 0xFFFFFF, inside ? 0u : kWhite) << x << ", " << y;
    }
  }
}

TEST_F(D3DRMDevice, ClearResetsTheZBufferWhenTheTargetHasOne) {
  DDSURFACEDESC desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_ZBUFFERBITDEPTH;
  desc.dwWidth = kWidth, desc.dwHeight = kHeight;
  desc.dwZBufferBitDepth = 16;
  desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
  TComPtr<IDirectDrawSurface> zbuffer;
  ASSERT_EQ(DDraw->CreateSurface(&desc, zbuffer.Put(), nullptr), DD_OK);
  ASSERT_EQ(Target->AddAttachedSurface(zbuffer.Get()), DD_OK);
  auto device = NewDevice();
  auto camera = NewFrame();
  auto viewport = NewViewport(device.Get(), camera.Get());

  // Clearing the target alone must leave the depths at the zeros the new buffer starts with. The
  // z-buffer clear below then has to change them, so each flag is seen to act by itself.
  ASSERT_EQ(viewport->Clear(D3DRMCLEAR_TARGET), D3DRM_OK);
  EXPECT_EQ(Values(zbuffer.Get(), 2), std::vector<DWORD>(kWidth * kHeight, 0)) << "the z-buffer stays";
  ASSERT_EQ(viewport->Clear(D3DRMCLEAR_ZBUFFER), D3DRM_OK);
  // 0xFFFF is the largest 16-bit depth, so anything drawn later is nearer. The viewport covers the
  // whole target, hence all 40 * 30 values change.
  EXPECT_EQ(Values(zbuffer.Get(), 2), std::vector<DWORD>(kWidth * kHeight, 0xFFFF)) << "farthest everywhere";
  Target->DeleteAttachedSurface(0, zbuffer.Get());
}

// What one user visual's callback saw.
struct TSeen {
  // The device and viewport are kept as bare addresses and just compared. The equality is by
  // address, so the expected entries need the same interface version that the callback received.
  std::string Visual;
  D3DRMUSERVISUALREASON Reason;
  IDirect3DRMDevice* Device;
  IDirect3DRMViewport* Viewport;
  bool operator==(const TSeen&) const = default;
};
// The argument of one recording visual. Several scripts share one Seen list, which keeps the order
// of calls across visuals and not just within one.
struct TVisualScript {
  std::string Name;
  int CanSee;  // the answer to D3DRMUSERVISUAL_CANSEE
  std::vector<TSeen>* Seen;
};

int Record(IDirect3DRMUserVisual*, void* argument, D3DRMUSERVISUALREASON reason, IDirect3DRMDevice* device,
           IDirect3DRMViewport* viewport) {
  auto* script = static_cast<TVisualScript*>(argument);
  script->Seen->push_back({script->Name, reason, device, viewport});
  // CanSee answers the visibility question alone; any other reason gets TRUE.
  return reason == D3DRMUSERVISUAL_CANSEE ? script->CanSee : TRUE;
}

TEST_F(D3DRMDevice, RenderAsksEachVisibleUserVisualToRender) {
  auto device = NewDevice();
  auto scene = NewFrame();
  auto camera = NewFrame(scene.Get());
  auto child = NewFrame(scene.Get());
  auto viewport = NewViewport(device.Get(), camera.Get());
  std::vector<TSeen> seen;
  TVisualScript first{"first", TRUE, &seen}, hidden{"hidden", FALSE, &seen}, last{"last", TRUE, &seen};
  // The child's visual is added first, yet is expected last. The order therefore has to come from
  // the tree, with a frame's own visuals in the order added and then its child frames, and not
  // from the order of creation.
  for (auto [frame, script] : {std::pair{child.Get(), &last}, std::pair{scene.Get(), &first},
                               std::pair{scene.Get(), &hidden}}) {
    IDirect3DRMUserVisual* visual = nullptr;
    ASSERT_EQ(RM->CreateUserVisual(Record, script, &visual), D3DRM_OK);
    ASSERT_EQ(frame->AddVisual(visual), D3DRM_OK);
    visual->Release();
  }

  ASSERT_EQ(viewport->Render(scene.Get()), D3DRM_OK);
  TComPtr<IDirect3DRMDevice> device1;
  TComPtr<IDirect3DRMViewport> viewport1;
  ASSERT_EQ(device.Query(IID_IDirect3DRMDevice, device1), D3DRM_OK);
  ASSERT_EQ(viewport.Query(IID_IDirect3DRMViewport, viewport1), D3DRM_OK);
  // The callback takes first-version interfaces, so the expected addresses come from queries for
  // those and not from device and viewport directly.
  auto saw = [&](const char* name, D3DRMUSERVISUALREASON reason) {
    return TSeen{name, reason, device1.Get(), viewport1.Get()};
  };
  // Each visual is asked CANSEE right before its own RENDER, not in a separate pass. The hidden
  // one answers FALSE and gets no RENDER, but does not stop the visuals after it.
  EXPECT_EQ(seen, (std::vector<TSeen>{saw("first", D3DRMUSERVISUAL_CANSEE), saw("first", D3DRMUSERVISUAL_RENDER),
                                      saw("hidden", D3DRMUSERVISUAL_CANSEE), saw("last", D3DRMUSERVISUAL_CANSEE),
                                      saw("last", D3DRMUSERVISUAL_RENDER)}));

  seen.clear();
  ASSERT_EQ(viewport->Render(child.Get()), D3DRM_OK);  // a frame's own subtree alone
  EXPECT_EQ(seen, (std::vector<TSeen>{saw("last", D3DRMUSERVISUAL_CANSEE), saw("last", D3DRMUSERVISUAL_RENDER)}));
  EXPECT_EQ(viewport->Render(nullptr), D3DRMERR_BADOBJECT);
}

// A user visual that draws a red triangle over the upper left half of the
// viewport through the Direct3D device, inside the scene that Render opens.
int DrawTriangle(IDirect3DRMUserVisual*, void*, D3DRMUSERVISUALREASON reason, IDirect3DRMDevice* device,
                 IDirect3DRMViewport*) {
  // Answering TRUE is what brings the second call, in which the drawing happens.
  if (reason == D3DRMUSERVISUAL_CANSEE) return TRUE;
  TComPtr<IDirect3DRMDevice2> device2;
  TComPtr<IDirect3DDevice2> d3dDevice;
  // The device belongs to the caller. The temporary TComPtr adds a reference for the query and
  // gives it back, so the caller's count is unchanged.
  if (TComPtr<IDirect3DRMDevice>(device).Query(IID_IDirect3DRMDevice2, device2) != D3DRM_OK ||
      device2->GetDirect3DDevice2(d3dDevice.Put()) != D3DRM_OK) {
    return FALSE;
  }
  D3DTLVERTEX corners[3];
  // Transformed vertices carry screen coordinates, so no camera or projection affects them. The
  // points are the top left, top right and bottom left corners, which puts the slanted edge
  // between (40, 0) and (0, 30).
  const float points[3][2] = {{0, 0}, {float(kWidth), 0}, {0, float(kHeight)}};  // clockwise on the screen
  for (int i = 0; i < 3; ++i) {
    corners[i].sx = points[i][0], corners[i].sy = points[i][1];
    corners[i].rhw = 1, corners[i].color = 0xFF000000 | kRed;
  }
  return d3dDevice->DrawPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, corners, 3, 0) == D3D_OK;
}

TEST_F(D3DRMDevice, AUserVisualDrawsThroughTheDirect3DDevice) {
  auto device = NewDevice();
  auto scene = NewFrame();
  auto camera = NewFrame(scene.Get());
  auto viewport = NewViewport(device.Get(), camera.Get());
  IDirect3DRMUserVisual* visual = nullptr;
  ASSERT_EQ(RM->CreateUserVisual(DrawTriangle, nullptr, &visual), D3DRM_OK);
  ASSERT_EQ(scene->AddVisual(visual), D3DRM_OK);
  visual->Release();

  // Turns the white target black first, so a pixel outside the triangle reads 0 and cannot be
  // mistaken for one that Clear missed.
  ASSERT_EQ(viewport->Clear(D3DRMCLEAR_ALL), D3DRM_OK);
  ASSERT_EQ(viewport->Render(scene.Get()), D3DRM_OK);
  ASSERT_EQ(device->Update(), D3DRM_OK);
  EXPECT_EQ(Pixel(1, 1) & 0xFFFFFF, kRed);
  // A pixel is inside while x / 40 + y / 30 is below 1. Here it is (10, 7), which gives about
  // 0.48; the one below is (38, 28), which gives about 1.88.
  EXPECT_EQ(Pixel(kWidth / 4, kHeight / 4) & 0xFFFFFF, kRed);
  EXPECT_EQ(Pixel(kWidth - 2, kHeight - 2) & 0xFFFFFF, 0u) << "below the diagonal: cleared, not drawn";
}

TEST_F(D3DRMDevice, ViewportsAndDevicesDieWithTheirLastReference) {
  auto device = NewDevice();
  auto camera = NewFrame();
  auto viewport = NewViewport(device.Get(), camera.Get());
  TDestroyed destroyed;
  ASSERT_EQ(device->AddDestroyCallback(RecordFirst, &destroyed), D3DRM_OK);
  ASSERT_EQ(viewport->AddDestroyCallback(RecordSecond, &destroyed), D3DRM_OK);
  // The test gives up its device and camera references, which leaves the viewport's as the last
  // ones.
  device.Reset();
  camera.Reset();
  EXPECT_TRUE(destroyed.Calls.empty()) << "the viewport holds its device and camera";
  viewport.Reset();
  // The viewport's callback comes first because the viewport is still whole when its callbacks
  // run; it lets go of its device afterwards, and that ends the device.
  EXPECT_EQ(destroyed.Calls, (std::vector<std::string>{"second 0", "first 0"}));
  // The camera was held by the viewport too, so it must be gone with it.
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRMFrame"), 0);
}

}  // namespace
