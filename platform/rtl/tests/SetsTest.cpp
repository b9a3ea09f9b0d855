/*
 * Checks the names kept for enumerations and the operations of TSet, which is keyed by an
 * enumeration. The sets range from four members to 256, so the same operations run within one
 * 64-bit word and across several. Iteration is checked for ascending order whatever the order of
 * the initializer.
 */
#include "platform/rtl/Sets.h"

#include <gtest/gtest.h>

#include <vector>

QK_ENUM(TFruit, frApple, frPear, frPlum, frQuince);
using TFruits = TSet<TFruit>;

namespace garden {
QK_ENUM(TTree, trOak, trAsh);  // in a namespace of its own
}

// A set of the largest size.
enum TByte : std::uint8_t {};
using TBytes = TSet<TByte, 256>;

// More members than one 64-bit word holds.
enum TWide : std::uint8_t { wdFirst = 0, wdMiddle = 64, wdLast = 99 };
using TWides = TSet<TWide, 100>;

namespace {

TEST(Enumerations, KnowTheirIdentifiers) {
  const TEnumInfo& info = EnumInfo<TFruit>();
  EXPECT_EQ(info.Name, "TFruit");
  EXPECT_EQ(info.Count(), 4);
  EXPECT_EQ(EnumCount<TFruit>, 4);
  EXPECT_EQ(info.NameOf(frPlum), "frPlum");
  // The values run from 0 to 3, so 4 is the first one without a name. Out-of-range values give an
  // empty name and unknown names give -1.
  EXPECT_EQ(info.NameOf(4), "");
  EXPECT_EQ(info.NameOf(-1), "");
  EXPECT_EQ(info.ValueOf("frQuince"), frQuince);
  EXPECT_EQ(info.ValueOf("FRPEAR"), frPear);
  EXPECT_EQ(info.ValueOf("frBanana"), -1);

  EXPECT_EQ(EnumInfo<garden::TTree>().Name, "TTree");
  EXPECT_EQ(EnumInfo<garden::TTree>().NameOf(garden::trAsh), "trAsh");
}

TEST(Sets, Operations) {
  // The cases copy ap before Include or Exclude, which change the set they are called on and can
  // be chained. Excluding frPlum, which is not a member, has no effect.
  const TFruits ap{frApple, frPear};
  const TFruits pq{frPear, frQuince};
  struct Case {
    TFruits Result, Expected;
  } cases[] = {
      {ap + pq, TFruits{frApple, frPear, frQuince}},
      {ap - pq, TFruits{frApple}},
      {ap * pq, TFruits{frPear}},
      {ap * TFruits{frPlum}, TFruits{}},
      {TFruits(ap).Include(frPlum), TFruits{frApple, frPear, frPlum}},
      {TFruits(ap).Exclude(frApple).Exclude(frPlum), TFruits{frPear}},
      {TFruits::All() - ap, TFruits{frPlum, frQuince}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Result, c.Expected);

  EXPECT_TRUE(ap.Contains(frPear));
  EXPECT_FALSE(ap.Contains(frPlum));
  EXPECT_TRUE(TFruits{frApple} <= ap);
  // The comparison means "is a subset of": frQuince is in pq but not in ap.
  EXPECT_FALSE(pq <= ap);
  EXPECT_TRUE(ap >= TFruits{});
  EXPECT_TRUE(TFruits().Empty());
  EXPECT_EQ(TFruits::All().Count(), 4);
  static_assert(TFruits{frPlum}.Contains(frPlum), "sets work at compile time");
}

TEST(Sets, IterateInAscendingOrder) {
  std::vector<TFruit> members;
  for (TFruit f : TFruits{frQuince, frApple, frPlum}) members.push_back(f);
  EXPECT_EQ(members, (std::vector<TFruit>{frApple, frPlum, frQuince}));

  std::vector<TWide> wide;
  for (TWide w : TWides{wdLast, wdMiddle, wdFirst}) wide.push_back(w);
  EXPECT_EQ(wide, (std::vector<TWide>{wdFirst, wdMiddle, wdLast}));
  EXPECT_EQ(TWides::All().Count(), 100);
  // Value 64 lies beyond the first 64 members. Removing it must leave its neighbours in the higher
  // part alone.
  EXPECT_TRUE((TWides::All() - TWides{wdMiddle}).Contains(wdLast));
  EXPECT_FALSE((TWides::All() - TWides{wdMiddle}).Contains(wdMiddle));

  // 63 and 64 lie on either side of a 64-bit word boundary, and 255 is the last value the type can
  // hold.
  TBytes bytes{TByte(0), TByte(63), TByte(64), TByte(255)};
  EXPECT_EQ(bytes.Count(), 4);
  EXPECT_TRUE(bytes.Contains(TByte(255)));
  EXPECT_FALSE(bytes.Contains(TByte(254)));
  std::vector<int> seen;
  // The loop has to end after 255, where a std::uint8_t counter would wrap to 0.
  for (TByte b : bytes) seen.push_back(b);
  EXPECT_EQ(seen, (std::vector<int>{0, 63, 64, 255}));
  EXPECT_EQ(TBytes::All().Count(), 256);
}

}  // namespace
