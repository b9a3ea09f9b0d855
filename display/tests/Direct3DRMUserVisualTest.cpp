// The retained-mode user visual: its answers reach the scene, it lives as
// long as its visual, and a failed construction leaves nothing.

#include <gtest/gtest.h>

#include "display/Direct3DRMUserVisual.h"
#include "display/tests/QKDrawFixture.h"
#include "platform/directx/com/ComObject.h"
#include "platform/directx/com/ComPtr.h"

namespace {

// Logs the reasons it is asked for and what the base class answers; sees
// itself when asked to, and then draws a flat triangle over the viewport's
// top-left corner.
class TLoggingVisual : public TDirect3DRMUserVisual {
  QK_CLASS(TLoggingVisual, TDirect3DRMUserVisual)
public:
  TLoggingVisual(IDirect3DRM* d3drm, std::vector<std::string>& log, bool visible)
      : inherited(d3drm), FLog(log), FVisible(visible) {}

protected:
  ~TLoggingVisual() override { FLog.push_back("freed"); }
  std::int32_t DoRender(D3DRMUSERVISUALREASON reason, IDirect3DRMDevice* device,
                        IDirect3DRMViewport* viewport) override {
    const std::int32_t base = inherited::DoRender(reason, device, viewport);
    FLog.push_back((reason == D3DRMUSERVISUAL_CANSEE ? "can see:" : "render:") + std::to_string(base));
    if (reason == D3DRMUSERVISUAL_CANSEE) return FVisible;
    TComPtr<IDirect3DDevice> d3d1;
    TComPtr<IDirect3DDevice2> d3d;
    if (device->GetDirect3DDevice(d3d1.Put()) != D3DRM_OK || d3d1.Query(IID_IDirect3DDevice2, d3d) != S_OK) return 1;
    D3DTLVERTEX corner[3] = {};
    const float xy[3][2] = {{0, 0}, {40, 0}, {0, 40}};
    for (int i = 0; i < 3; ++i) {
      corner[i].sx = xy[i][0], corner[i].sy = xy[i][1], corner[i].rhw = 1;
      corner[i].color = 0xFF20C040;
    }
    d3d->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    d3d->DrawPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, corner, 3, 0);
    return 0;
  }

private:
  std::vector<std::string>& FLog;
  bool FVisible;
};

class Direct3DRMUserVisualTest : public QKDrawFixture {
protected:
  void SetUp() override {
    QKDrawFixture::SetUp();
    if (HasFatalFailure()) return;
    Draw->SetOptions({do3D, doRetainedMode});
    Draw->Initialize();
    ASSERT_NE(Draw->D3DRM(), nullptr);
  }
  TLoggingVisual* MakeVisual(bool visible) { return New<TLoggingVisual>(Draw->D3DRM(), Seen, visible); }
  std::vector<std::string> TakeSeen() { return std::exchange(Seen, {}); }

  std::vector<std::string> Seen;
};

TEST_F(Direct3DRMUserVisualTest, TheSceneAsksTheObjectAndItDrawsThroughTheDevice) {
  TLoggingVisual* hidden = MakeVisual(false);
  TLoggingVisual* shown = MakeVisual(true);
  ASSERT_EQ(Draw->Scene()->AddVisual(hidden->UserVisual()), D3DRM_OK);
  Draw->Render();
  // The base class answers 0 for every reason, so a visual that keeps its answer is never drawn.
  EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"can see:0"}));
  EXPECT_EQ(PixelsOf(Draw->Surface())[5 * 320 + 5] & 0xFFFFFF, 0u);

  ASSERT_EQ(Draw->Scene()->AddVisual(shown->UserVisual()), D3DRM_OK);
  Draw->Render();
  EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"can see:0", "can see:0", "render:0"}));
  const std::vector<std::uint32_t> pixels = PixelsOf(Draw->Surface());
  EXPECT_EQ(pixels[5 * 320 + 5] & 0xFFFFFF, 0x20C040u);
  EXPECT_EQ(pixels[100 * 320 + 100] & 0xFFFFFF, 0u);
  Free(hidden);
  Free(shown);
  EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"freed", "freed"}));
}

// The object lives as long as the visual: when retained mode lets the visual
// go for the last time the object goes with it, once; an object freed first
// is not called back afterwards.
TEST_F(Direct3DRMUserVisualTest, TheObjectAndItsVisualGoTogether) {
  TLoggingVisual* given = MakeVisual(false);
  ASSERT_EQ(Draw->Scene()->AddVisual(given->UserVisual()), D3DRM_OK);
  given->UserVisual()->Release();  // the scene's reference is the last
  EXPECT_TRUE(TakeSeen().empty());
  ASSERT_EQ(Draw->Scene()->DeleteVisual(given->UserVisual()), D3DRM_OK);
  EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"freed"}));
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRMUserVisual"), 0);

  TLoggingVisual* kept = MakeVisual(false);
  IDirect3DRMUserVisual* visual = kept->UserVisual();
  ASSERT_EQ(Draw->Scene()->AddVisual(visual), D3DRM_OK);
  Free(kept);
  EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"freed"}));
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRMUserVisual"), 1);
  ASSERT_EQ(Draw->Scene()->DeleteVisual(visual), D3DRM_OK);
  EXPECT_TRUE(TakeSeen().empty());
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRMUserVisual"), 0);
}

// A scene that keeps the visual of a freed object goes on rendering it: the
// visual then sees nothing and draws nothing, and the object is not called.
TEST_F(Direct3DRMUserVisualTest, AVisualThatOutlivesItsObjectDrawsNothing) {
  TLoggingVisual* shown = MakeVisual(true);
  IDirect3DRMUserVisual* visual = shown->UserVisual();
  ASSERT_EQ(Draw->Scene()->AddVisual(visual), D3DRM_OK);
  Draw->Render();
  EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"can see:0", "render:0"}));
  ASSERT_EQ(PixelsOf(Draw->Surface())[5 * 320 + 5] & 0xFFFFFF, 0x20C040u);

  Free(shown);
  EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"freed"}));
  for (int frame = 0; frame < 2; ++frame) {
    Draw->Surface()->Fill(0);
    Draw->Render();
    EXPECT_EQ(PixelsOf(Draw->Surface())[5 * 320 + 5] & 0xFFFFFF, 0u);
  }
  EXPECT_TRUE(TakeSeen().empty());
  ASSERT_EQ(Draw->Scene()->DeleteVisual(visual), D3DRM_OK);
  EXPECT_TRUE(TakeSeen().empty());
  EXPECT_EQ(ComLiveObjectCount("IDirect3DRMUserVisual"), 0);
}

TEST_F(Direct3DRMUserVisualTest, AConstructionThatFailsLeavesNothing) {
  for (const char* method : {"IDirect3DRM::CreateUserVisual", "IDirect3DRMUserVisual::AddDestroyCallback"}) {
    SCOPED_TRACE(method);
    InjectFailure(method, D3DRMERR_BADVALUE);
    try {
      MakeVisual(true);
      ADD_FAILURE() << "made";
    } catch (const EDirect3DRMUserVisualError& e) {
      EXPECT_EQ(e.Message, "IDirect3DRMUserVisual cannot be made");
    }
    ClearInjectedFailures();
    EXPECT_EQ(ComLiveObjectCount("IDirect3DRMUserVisual"), 0);
    EXPECT_TRUE(TakeSeen().empty());  // no destructor of a half-made object ran
  }
  EXPECT_THROW(New<TLoggingVisual>(nullptr, Seen, true), EDirect3DRMUserVisualError);
}

}  // namespace
