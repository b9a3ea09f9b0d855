#include "display/DirectDrawSurface.h"

#include <gtest/gtest.h>

#include <optional>

#include "display/QKDraws.h"
#include "platform/directx/ddraw/DDrawTestHooks.h"
#include "platform/host/Host.h"
#include "platform/win32/Clock.h"

namespace {

class DirectDrawSurfaceTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&QKDrawsUnit});
    FHooks.emplace(LoadLibraryA("DDraw.dll"));
    ASSERT_TRUE(FHooks->Found());
    FHooks->Reset();
  }
  void TearDown() override {
    FHooks->Reset();
    FUnits.reset();
    EXPECT_TRUE(ComLiveObjects().empty());
  }

  std::optional<TUnitScope> FUnits;
  std::optional<TDDrawTestHooks> FHooks;
};

TEST_F(DirectDrawSurfaceTest, SetSizeMakesAndReleases) {
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  TDirectDrawSurface* surface = New<TDirectDrawSurface>(draw.get());
  EXPECT_EQ(draw->GetSurface(0), surface);
  surface->SetSize(20, 10);
  EXPECT_EQ(surface->GetWidth(), 20);
  EXPECT_EQ(surface->GetHeight(), 10);
  EXPECT_EQ(surface->GetBitCount(), 32);
  surface->SetSize(0, 10);
  EXPECT_EQ(surface->GetWidth(), 0);
  EXPECT_EQ(TDirectDrawSurface::GetIDDSurface(surface), nullptr);
}

}  // namespace
