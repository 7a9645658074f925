// The Description/Values grid's cell addressing: columns by number and name, rows by number,
// by description and by bracketed position wrapped into the rows, to the ends of the range.
#include "plugins/DeviceKit/grid_request.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace quillan::plugins::device {
namespace {

TEST(GridRequest, BracketPositionsWrapWithoutOverflow) {
  struct TCase {
    long long N;
    long long Count;
    long long Position;
  } cases[] = {
      {1, 15, 1},          {15, 15, 15},        {16, 15, 1},           {31, 15, 1},
      {0, 15, 0},          {-1, 15, -1},        {-14, 15, 1},          {-15, 15, 0},
      {-29, 15, 1},        {5, 1, 1},           {-5, 1, 1},            {0, 1, 1},
      // 2^63 is 8 modulo 15 and 2 modulo 3: the ends of the range need no n - 1 of their own.
      {LLONG_MIN, 15, -8}, {LLONG_MIN, 3, 1},   {LLONG_MIN + 1, 3, -1}, {LLONG_MAX, 15, 7},
      {LLONG_MAX, 3, 1},   {LLONG_MIN, 1, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.N) + " of " + std::to_string(k.Count));
    EXPECT_EQ(WrapBracketPosition(k.N, k.Count), k.Position);
  }
}

TEST(GridRequest, CellsByColumnAndRow) {
  const TRowText description = [](int Row) { return "Field " + std::to_string(Row); };
  struct TCase {
    const char* Column;
    const char* Row;
    TGridColumn Want;
    int At = 0;
  } cases[] = {
      {"1", "3", TGridColumn::gcDescription, 3},
      {"values", "field 2", TGridColumn::gcValues, 2},
      {"Description", "<16>", TGridColumn::gcDescription, 1},
      {"2", "<-9223372036854775808>", TGridColumn::gcNone},
      {"2", "<9223372036854775807>", TGridColumn::gcValues, 7},
      {"2", "-9223372036854775808", TGridColumn::gcNone},
      {"2", "<99999999999999999999>", TGridColumn::gcNone},  // no number: a description
      {"2", "<0>", TGridColumn::gcNone},
      {"3", "1", TGridColumn::gcNone},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.Column) + "," + k.Row);
    TGridCell cell;
    const bool found = ResolveGridCell(k.Column, k.Row, 15, description, cell);
    EXPECT_EQ(found, k.Want != TGridColumn::gcNone);
    if (found) {
      EXPECT_EQ(cell.Column, k.Want);
      EXPECT_EQ(cell.Row, k.At);
    }
  }
}

}  // namespace
}  // namespace quillan::plugins::device
