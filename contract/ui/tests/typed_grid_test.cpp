// The typed grid: numbers sorted as numbers, texts ignoring case or exactly.
#include "contract/ui/typed_grid.h"

#include <gtest/gtest.h>

namespace quillan::contract::ui {
namespace {

TEST(TypedGrid, SortsNumbersAsNumbersAndTextsIgnoringCase) {
  TNodeData a, b;
  a.AddValue("miami", vtString);
  a.AddValue("9", vtNumber);
  a.AddValue("g10", vtExact);
  b.AddValue("Boston", vtString);
  b.AddValue("10", vtNumber);
  b.AddValue("G10", vtExact);
  EXPECT_GT(TNodeData::CompareValues(a, b, 0), 0);
  EXPECT_GT(TNodeData::CompareValues(a, b, -3), 0);  // a negative column counts as 0
  EXPECT_LT(TNodeData::CompareValues(a, b, 1), 0);   // 9 before 10
  EXPECT_NE(TNodeData::CompareValues(a, b, 2), 0);   // exact
  EXPECT_EQ(TNodeData::CompareValues(a, b, 7), 0);   // beyond the values
  TNodeData x;
  x.AddValue("", vtString);
  x.AddValue("n/a", vtNumber);
  EXPECT_LT(TNodeData::CompareValues(x, a, 1), 0);  // not numeric: 0
}

}  // namespace
}  // namespace quillan::contract::ui
