#pragma once

// The Description/Values grid of the scoreboard sources: a request names column 1 or
// "Description", 2 or "Values", and a row by number, by "<n>" (wrapped into the rows), or by
// its description; browse and list write the whole grid.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "contract/table_list.h"
#include "contract/xml_interfaces.h"
#include "foundation/xml_document.h"
#include "platform/export.h"

namespace quillan::plugins::device {

enum class TGridColumn : std::uint8_t { gcNone, gcDescription, gcValues };

struct TGridCell {
  TGridColumn Column = TGridColumn::gcNone;
  int Row = 0;  // 1..RowCount
};

using TRowText = std::function<std::string(int Row)>;

// Column and Row as the request's c and r after ExpandIndexMacros with its N. False when
// both are empty.
QUILLAN_API bool ReadCellRequest(const foundation::TXMLUnicode* Request, std::string& Column, std::string& Row);

// The position a bracketed row "<n>" names among Count rows (Count > 0): ((n - 1) rem
// Count) + 1 with the remainder taking the sign of n - 1, so n at or below 0 names a
// position at or below 0, which is none unless n - 1 is a multiple of Count. Any n: no
// overflow at the ends of its range.
QUILLAN_API long long WrapBracketPosition(long long N, long long Count);

// The cell Column and Row name among RowCount rows; false when they name none. A bracketed
// row wraps (WrapBracketPosition), so "<0>" names no row. Descriptions compare without
// regard to case, first match wins.
QUILLAN_API bool ResolveGridCell(std::string_view Column, std::string_view Row, int RowCount,
                                 const TRowText& Description, TGridCell& Cell);
// The same with the row named by text found by FindRow (the row, 0 for none), for sources
// whose rows have names of their own rules.
using TRowLookup = std::function<int(std::string_view Name)>;
QUILLAN_API bool ResolveGridCellBy(std::string_view Column, std::string_view Row, int RowCount,
                                   const TRowLookup& FindRow, TGridCell& Cell);

// <columns><v>Description</v><v>Values</v></columns><rows><row><v>..</v><v>..</v></row>...</rows>
QUILLAN_API void WriteDescriptionValuesGrid(contract::IXML* xml, int RowCount, const TRowText& Description,
                                            const TRowText& Value);

// <tables><table name=""/></tables>: the one unnamed table of a device source.
using contract::WriteUnnamedTable;

// Text without leading and trailing blanks and control characters.
QUILLAN_API std::string TrimControls(std::string_view Text);

}  // namespace quillan::plugins::device
