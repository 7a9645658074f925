/*
 * Turns a request's column and row texts into a grid cell, and writes the whole grid for browse
 * and list. ReadCellRequest expands the texts, then ResolveGridCell or ResolveGridCellBy picks the
 * cell; the two differ only in how a row is found by text. Rows count from 1 throughout, and the
 * callbacks receive those numbers.
 */
#include "plugins/DeviceKit/grid_request.h"

#include <charconv>

#include "contract/quillan_utils.h"
#include "platform/text_fold.h"

namespace quillan::plugins::device {

namespace {

// A whole decimal number (optional sign), nothing else.
bool ParseNumber(std::string_view Text, long long& Value) {
  if (Text.empty()) return false;
  // std::from_chars accepts a minus sign but no plus sign.
  if (Text.front() == '+') Text.remove_prefix(1);
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return error == std::errc() && end == Text.data() + Text.size();
}

}  // namespace

// With Count 5, 5 stays 5, 6 gives 1, 0 gives 0 and -4 gives 1. With Count 1 every N gives 1, even
// 0.
long long WrapBracketPosition(long long N, long long Count) {
  if (N > 0) return (N - 1) % Count + 1;
  // n - 1 would overflow at the bottom of the range: step back from n's own remainder,
  // which lies in (-Count, 0], to that of n - 1.
  const long long remainder = N % Count - 1;
  return (remainder == -Count ? 0 : remainder) + 1;
}

bool ReadCellRequest(const foundation::TXMLUnicode* Request, std::string& Column, std::string& Row) {
  const std::int32_t index = Request->GetAttrib("N").AsInteger(0);
  Column = contract::ExpandIndexMacros(Request->GetAttrib("c").Value(), index);
  Row = contract::ExpandIndexMacros(Request->GetAttrib("r").Value(), index);
  // One text is enough to pass; an empty column is turned down later by ResolveGridCellBy.
  return !Column.empty() || !Row.empty();
}

bool ResolveGridCell(std::string_view Column, std::string_view Row, int RowCount, const TRowText& Description,
                     TGridCell& Cell) {
  return ResolveGridCellBy(Column, Row, RowCount,
                           [&](std::string_view Name) {
                             for (int row = 1; row <= RowCount; ++row)
                               if (platform::SameTextFold(Name, Description(row))) return row;
                             return 0;
                           },
                           Cell);
}

// Numbers are tried before names, so a row described as "12" can't be reached by that text: it
// means row 12. Text that isn't wholly a number, such as "12a" or "<>", goes to FindRow. Cell may
// be partly filled when the result is false.
bool ResolveGridCellBy(std::string_view Column, std::string_view Row, int RowCount, const TRowLookup& FindRow,
                       TGridCell& Cell) {
  Cell = {};
  long long number = 0;
  if (Column == "1" || platform::SameTextFold(Column, "Description"))
    Cell.Column = TGridColumn::gcDescription;
  else if (Column == "2" || platform::SameTextFold(Column, "Values"))
    Cell.Column = TGridColumn::gcValues;
  else
    return false;
  // Must come before the bracket case, where a count of zero would be a division by zero.
  if (RowCount <= 0) return false;
  if (Row.size() >= 2 && Row.front() == '<' && Row.back() == '>' && ParseNumber(Row.substr(1, Row.size() - 2), number)) {
    Cell.Row = static_cast<int>(WrapBracketPosition(number, RowCount));
  } else if (ParseNumber(Row, number)) {
    // The range is tested on the long long, since a cast first could turn a huge number into a
    // valid row.
    Cell.Row = number >= 1 && number <= RowCount ? static_cast<int>(number) : 0;
  } else {
    Cell.Row = FindRow(Row);
  }
  // Also turns down wrapped positions at or below 0 and whatever FindRow returns outside the rows.
  return Cell.Row >= 1 && Cell.Row <= RowCount;
}

void WriteDescriptionValuesGrid(contract::IXML* xml, int RowCount, const TRowText& Description,
                                const TRowText& Value) {
  xml->CreateElement("columns");
  xml->WriteElement("v", "Description");
  xml->WriteElement("v", "Values");
  xml->CloseElement();
  xml->CreateElement("rows");
  for (int row = 1; row <= RowCount; ++row) {
    xml->CreateElement("row");
    xml->WriteElement("v", Description(row));
    xml->WriteElement("v", Value(row));
    xml->CloseElement();
  }
  xml->CloseElement();
}

std::string TrimControls(std::string_view Text) {
  // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
  // would be trimmed as blanks.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!Text.empty() && blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && blank(Text.back())) Text.remove_suffix(1);
  return std::string(Text);
}

}  // namespace quillan::plugins::device
