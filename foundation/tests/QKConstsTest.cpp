/*
 * Checks the library's message texts, first as a table with a fixed size, unique names and known
 * ends, then as single constants. Wordings are compared letter for letter, so changing a text
 * means changing it here too.
 */
#include "foundation/QKConsts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/rtl/Strings.h"

namespace {

TEST(QKConsts, SixtyThreeNamedTexts) {
  auto texts = QKTexts();
  EXPECT_EQ(texts.size(), 63u);
  // A set drops duplicates, so reaching the table's size proves the names unique.
  std::set<std::string_view> names;
  for (const TQKText& t : texts) {
    EXPECT_FALSE(t.Text.empty()) << t.Name;
    names.insert(t.Name);
  }
  EXPECT_EQ(names.size(), 63u);
  EXPECT_EQ(texts.front().Name, "SQKPlayProviderSpecifiedGUIDNotFound");
  EXPECT_EQ(texts.back().Name, "SSession");
}

TEST(QKConsts, TextsReadAsTheyStandAndFormatWithTheirArguments) {
  EXPECT_EQ(SNotMade, "%s not made");
  EXPECT_EQ(SNone, "(None)");
  EXPECT_EQ(QKPlayFormNext, "Next >");
  EXPECT_EQ(SNotSupportGraphicFile, "This format graphic not suported");
  EXPECT_EQ(SQKPlayNotConnectedNow, "TQKPlay component is not connected now.");
  // The argument is itself one of the texts, put in place of %s.
  EXPECT_EQ(Format(SCannotMade, {SDirectDrawPrimarySurface}), "Primary Surface cannot be made");
  EXPECT_EQ(Format(SCannotInitialized, {SOverlay}), "Not posible Overlay Surface cannot be initialized");
  EXPECT_EQ(Format(SDisplayModeChange, {800, 600, 16}), "Display mode cannot be changed (800x600 16bit)");
  EXPECT_EQ(Format(SDLLNotLoaded, {"DDraw.dll"}), "DDraw.dll not loaded");
  EXPECT_EQ(Format(SListIndexError, {-1}), "Index of the list exceeds the range. (-1)");
}

}  // namespace
