// The 3D component draws the small textured, z-buffered scene (Scene3D.h)
// headless, in retained mode and in immediate mode: every pixel of the
// display's back surface is the one the scene says, and it stays so when
// the display loses its surfaces and restores them.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "display/tests/QKDrawFixture.h"
#include "display/tests/Scene3D.h"
#include "platform/directx/ddraw/DDrawTestHooks.h"

namespace {

// The pixels of the back surface that differ from the scene's: how many, and the first.
std::string Differences(TDirectDrawSurface* surface) {
  const std::vector<std::uint32_t> pixels = PixelsOf(surface), expected = scene3d::ScenePixels();
  if (pixels.size() != expected.size()) return "a surface of " + std::to_string(pixels.size()) + " pixels";
  std::size_t count = 0, first = 0;
  for (std::size_t i = pixels.size(); i-- > 0;) {
    if ((pixels[i] & 0xFFFFFF) != expected[i]) ++count, first = i;
  }
  if (!count) return "";
  char text[96];
  std::snprintf(text, sizeof text, "%zu pixels, the first at %zu,%zu: %06X for %06X", count, first % scene3d::kWidth,
                first / scene3d::kWidth, unsigned(pixels[first] & 0xFFFFFF), unsigned(expected[first]));
  return text;
}

class Scene3DTest : public QKDrawFixture {
protected:
  // The display at the scene's size with Direct3D of the mode's generation,
  // and the 3D component following it with a z-buffer.
  void Up(bool retained) {
    Draw->SetBounds(0, 0, scene3d::kWidth, scene3d::kHeight);
    Draw->SetOptions(retained ? TQKDrawOptions{do3D} : TQKDrawOptions{do3D, doDirectX7Mode});
    Draw->Initialize();
    View = New<TQK3D>(Form);
    View->SetOptions(retained ? TQK3DOptions{toRetainedMode, toZBuffer} : TQK3DOptions{toZBuffer});
    View->SetAutoSize(true);
    View->SetQKDraw(Draw);
    ASSERT_TRUE(View->Initialized());
    ASSERT_EQ(View->NowOptions().Contains(toRetainedMode), retained);
    ASSERT_TRUE(View->NowOptions().Contains(toZBuffer));
    Image = scene3d::MakeImage();
    Texture = New<TDirect3DTexture2>(Draw, Image.get(), false);
    if (retained) {
      auto* visual = New<scene3d::TSquaresVisual>(View->D3DRM(), Texture);
      ASSERT_EQ(View->Scene()->AddVisual(visual->UserVisual()), D3DRM_OK);
      visual->UserVisual()->Release();  // the scene's reference is the last: the object goes with the scene
    }
  }
  void TearDown() override {
    Free(Texture);
    Texture = nullptr;
    QKDrawFixture::TearDown();
  }

  TQK3D* View = nullptr;
  TOwned<TQKTextureImage> Image;
  TDirect3DTexture2* Texture = nullptr;
};

TEST_F(Scene3DTest, BothModesDrawTheSceneThroughLostSurfaces) {
  for (bool retained : {true, false}) {
    SCOPED_TRACE(retained ? "retained mode" : "immediate mode");
    Up(retained);
    ASSERT_TRUE(scene3d::DrawFrame(Draw, View, Texture));
    EXPECT_EQ(Differences(Draw->Surface()), "");

    // Lost video memory: the display restores its surfaces, the component and the texture theirs.
    FHooks->LoseSurfaces();
    Draw->Restore();
    ASSERT_TRUE(scene3d::DrawFrame(Draw, View, Texture));
    EXPECT_EQ(Differences(Draw->Surface()), "");

    Free(Texture);
    Texture = nullptr;
    Free(View);
    Draw->Finalize();
    EXPECT_TRUE(ComLiveObjects().empty());
  }
}

}  // namespace
