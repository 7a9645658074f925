#pragma once

// What the browse dialog shows and picks, without widgets: the browse document turned into
// a node tree (tree mode) or a grid (grid mode), the pick (Column, Row, DataValue) read
// from a selected node or cell, and the re-selection of a kept pick in new data.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/xml_document.h"
#include "platform/export.h"

namespace quillan::server::ui {

// One node of the tree: an element (children: its attributes first, then its elements) or
// an attribute.
struct QUILLAN_API TBrowseNode {
  std::string Name;
  std::string Value;  // the element's text or the attribute's value, entities decoded
  bool IsAttribute = false;
  TBrowseNode* Parent = nullptr;
  std::vector<std::unique_ptr<TBrowseNode>> Children;
  int Row() const;  // position among the parent's children (or the top level)
};

// Label colours of the pick (0x00BBGGRR).
inline constexpr std::uint32_t kValidPickColor = 0xFF0000;    // blue
inline constexpr std::uint32_t kInvalidPickColor = 0x0500BF;  // dark red

class QUILLAN_API TBrowseModel {
 public:
  static constexpr int kTreeMode = 1;
  static constexpr int kGridMode = 2;

  // Copies what it needs from the document; the caller keeps both arguments.
  void SetData(const foundation::TXMLUnicode& Doc, const std::vector<std::string>& Tables);

  int RepMode() const { return FRepMode; }
  const std::vector<std::string>& Tables() const { return FTables; }
  // The document's "table" (the item to select, or the text of the box).
  const std::string& TableName() const { return FTableName; }
  const std::string& URL() const { return FURL; }
  bool ShowTablePanel() const { return !FTables.empty() && !FTables.front().empty(); }
  bool ShowURLPanel() const { return !FURL.empty(); }
  int SelectionGroupHeight() const { return 56 + (ShowTablePanel() ? 28 : 0) + (ShowURLPanel() ? 28 : 0); }

  // Tree mode.
  const std::vector<std::unique_ptr<TBrowseNode>>& TopLevel() const { return FTop; }
  // Grid mode: headings of columns 1.., one vector of cell texts per row (may be short).
  const std::vector<std::string>& Headings() const { return FHeadings; }
  const std::vector<std::vector<std::string>>& Rows() const { return FRows; }

  // The pick from a selected node (tree) or cell (grid: 1-based row, column 0 = row number).
  void PickNode(const TBrowseNode* Node);
  void PickCell(int Row, int Column);
  // Re-selects the kept Column/Row in the current data. Tree: the node, or null. Grid: the
  // 1-based row (0: none) and column (-1: none).
  const TBrowseNode* FindCurrentNode();
  void FindCurrentCell(int& Row, int& Column);

  const std::string& Column() const { return FColumn; }
  const std::string& RowText() const { return FRow; }
  const std::string& DataValue() const { return FDataValue; }
  bool ValidSelection() const { return FValidSelection; }
  std::uint32_t PickColor() const { return FValidSelection ? kValidPickColor : kInvalidPickColor; }
  // For an owner that keeps a pick across dialogs (the batch field dialog).
  void SetPick(const std::string& Column, const std::string& Row) {
    FColumn = Column;
    FRow = Row;
  }

 private:
  int FRepMode = kTreeMode;
  std::vector<std::string> FTables;
  std::string FTableName;
  std::string FURL;
  std::vector<std::unique_ptr<TBrowseNode>> FTop;
  std::vector<std::string> FHeadings;
  std::vector<std::vector<std::string>> FRows;
  std::string FColumn, FRow, FDataValue;
  bool FValidSelection = false;
};

}  // namespace quillan::server::ui
