#include "design/VantrelPack.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "platform/rtl/Units.h"

namespace {

TEST(VantrelPack, StartsItsUnitsInPackageOrderAndStopsThemAgain) {
  VantrelPackInitialize();
  VantrelPackInitialize();  // a second load start does nothing
  EXPECT_EQ(InitializedUnits(), (std::vector<std::string_view>{"QKConsts", "QKETable"}));
  VantrelPackFinalize();
  EXPECT_TRUE(InitializedUnits().empty());
  VantrelPackFinalize();
}

}  // namespace
