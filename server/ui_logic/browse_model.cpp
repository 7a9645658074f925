/*
 * Turns a source's XML document into a tree of nodes or a grid of headings and rows, and
 * translates between a selected item and the strings that address it. SetData fills the model;
 * PickNode and PickCell then turn a selection into FColumn and FRow, while FindCurrentNode and
 * FindCurrentCell look those strings up again. In a tree FColumn is a backslash-separated path and
 * FRow an attribute's name; in a grid they are a heading and a row number counted from 1.
 */
#include "server/ui_logic/browse_model.h"

#include <algorithm>

#include "contract/quillan_utils.h"
#include "foundation/entity_codec.h"
#include "platform/text_fold.h"

namespace quillan::server::ui {

namespace {

using foundation::TXMLElement;

// Adds Element's node (attributes first, then elements) below Parent, without recursion.
std::unique_ptr<TBrowseNode> BuildNode(const TXMLElement* Element) {
  auto top = std::make_unique<TBrowseNode>();
  // Holds elements still to be filled in. The raw node pointers stay valid while Children grows,
  // because each node is a heap object of its own and only its unique_ptr moves.
  std::vector<std::pair<const TXMLElement*, TBrowseNode*>> work{{Element, top.get()}};
  while (!work.empty()) {
    auto [e, node] = work.back();
    work.pop_back();
    node->Name = e->Name();
    node->Value = foundation::DecodeEntities(e->Text().AsString());
    const auto& attrs = e->Attributes();
    for (int i = 0; i < attrs.Count(); ++i) {
      auto a = std::make_unique<TBrowseNode>();
      a->Name = attrs.GetValue(i)->Name();
      a->Value = foundation::DecodeEntities(attrs.GetValue(i)->AsString());
      a->IsAttribute = true;
      a->Parent = node;
      node->Children.push_back(std::move(a));
    }
    for (int i = 0; i < e->Count(); ++i) {
      auto c = std::make_unique<TBrowseNode>();
      c->Parent = node;
      work.emplace_back(e->GetElement(i), c.get());
      // Attached before it is filled, so children keep document order although the work list is
      // taken from its end.
      node->Children.push_back(std::move(c));
    }
  }
  return top;
}

// The n-th child named Name (1-based) among Children, or null.
const TBrowseNode* NthNamed(const std::vector<std::unique_ptr<TBrowseNode>>& Children, const std::string& Name,
                            int N) {
  for (const auto& c : Children)
    if (c->Name == Name && --N == 0) return c.get();
  return nullptr;
}

// Follows "\"-separated segments ("name" or "name<n>") from Node; null when one is missing.
const TBrowseNode* Descend(const TBrowseNode* Node, const std::string& Path) {
  size_t pos = 0;
  while (Node && pos <= Path.size()) {
    size_t cut = Path.find('\\', pos);
    std::string seg = Path.substr(pos, cut == std::string::npos ? std::string::npos : cut - pos);
    // After the last segment pos goes one past the end, which stops the loop. An empty path
    // therefore returns Node itself, and doubled backslashes only yield empty segments that are
    // skipped.
    pos = cut == std::string::npos ? Path.size() + 1 : cut + 1;
    if (seg.empty()) continue;
    int n = 1;
    size_t lt = seg.rfind('<');
    // For "item<2>" lt is 4 and the size 7, so one character, "2", is read and the name shrinks to
    // "item". A segment without an index means the first of that name.
    if (seg.back() == '>' && lt != std::string::npos && lt > 0) {
      std::int32_t value = 0;
      if (!foundation::TryReadInt32(std::string_view(seg).substr(lt + 1, seg.size() - lt - 2), value)) return nullptr;
      n = value;
      seg.resize(lt);
    }
    Node = n >= 1 ? NthNamed(Node->Children, seg, n) : nullptr;
  }
  return Node;
}

std::string StripLeadingBackslashes(const std::string& s) {
  size_t i = s.find_first_not_of('\\');
  return i == std::string::npos ? std::string() : s.substr(i);
}

}  // namespace

// Attributes count too, as they share Children with the elements; a node without a parent gives 0.
int TBrowseNode::Row() const {
  if (!Parent) return 0;
  for (size_t i = 0; i < Parent->Children.size(); ++i)
    if (Parent->Children[i].get() == this) return static_cast<int>(i);
  return 0;
}

void TBrowseModel::SetData(const foundation::TXMLUnicode& Doc, const std::vector<std::string>& Tables) {
  FTables = Tables;
  // Everything read from the earlier document goes before the early returns below, so an empty
  // document leaves no stale rows or nodes. FColumn and FRow stay, and can be looked up in the new
  // data.
  FTop.clear();
  FHeadings.clear();
  FRows.clear();
  FURL.clear();
  FTableName.clear();
  const TXMLElement* root = Doc.Root();
  if (root) {
    FTableName = root->Attrib("table").AsString();
    if (const TXMLElement* info = root->Find("info"))
      if (const TXMLElement* url = info->Find("url")) FURL = url->Text().AsString();
  }
  if (FTables.empty() || !root) return;
  // A document without the attribute is taken as a tree, and below any mode other than kGridMode
  // is built as one.
  FRepMode = root->Attrib("repmode").AsInteger(kTreeMode);
  const TXMLElement* data = root->Find("data");
  if (!data) return;
  if (FRepMode == kGridMode) {
    if (const TXMLElement* cols = data->Find("columns"))
      for (int i = 0; i < cols->Count(); ++i) FHeadings.push_back(cols->GetElement(i)->Text().AsString());
    if (const TXMLElement* rows = data->Find("rows"))
      for (int r = 0; r < rows->Count(); ++r) {
        const TXMLElement* row = rows->GetElement(r);
        std::vector<std::string> cells;
        // Rows may differ in length from each other and from the headings, so code that reads a
        // cell must check that row's own size.
        for (int c = 0; c < row->Count(); ++c) cells.push_back(row->GetElement(c)->Text().AsString());
        FRows.push_back(std::move(cells));
      }
  } else {
    for (int i = 0; i < data->Count(); ++i) FTop.push_back(BuildNode(data->GetElement(i)));
  }
}

// Null leaves the previous selection as it was. For an attribute, FRow takes its name and the path
// is built from the element that owns it.
void TBrowseModel::PickNode(const TBrowseNode* Node) {
  if (!Node) return;
  FRow.clear();
  FDataValue = Node->Value;
  const TBrowseNode* e = Node;
  if (Node->IsAttribute) {
    FRow = Node->Name;
    e = Node->Parent;
  }
  // Names from below the top-level element down to e; the n-th of a name gets "<n>".
  std::vector<std::string> parts;
  // Stops at the element without a parent, whose name stays out of the path; picking that element
  // itself gives an empty FColumn.
  for (; e && e->Parent; e = e->Parent) {
    int n = 0;
    for (const auto& s : e->Parent->Children) {
      // Counts same-named elements up to and including e: the third "item" becomes "item<3>",
      // while the first stays plain "item", which Descend reads as index 1.
      if (!s->IsAttribute && s->Name == e->Name) ++n;
      if (s.get() == e) break;
    }
    parts.push_back(n >= 2 ? e->Name + "<" + std::to_string(n) + ">" : e->Name);
  }
  std::string column;
  // The parts were gathered from the bottom up, so they are joined in reverse.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!column.empty()) column += '\\';
    column += *it;
  }
  FColumn = column;
  FValidSelection = true;
}

// Row and Column count from 1. FRow takes the number even when it is out of range; FValidSelection
// is set only if that row really has a cell in that column.
void TBrowseModel::PickCell(int Row, int Column) {
  FColumn = Column >= 1 && Column <= static_cast<int>(FHeadings.size()) ? FHeadings[static_cast<size_t>(Column - 1)]
                                                                           : std::string();
  FRow = std::to_string(Row);
  FDataValue.clear();
  FValidSelection = false;
  if (Row >= 1 && Row <= static_cast<int>(FRows.size()) && Column >= 1) {
    const auto& cells = FRows[static_cast<size_t>(Row - 1)];
    if (static_cast<int>(cells.size()) >= Column) {
      FDataValue = cells[static_cast<size_t>(Column - 1)];
      FValidSelection = true;
    }
  }
}

const TBrowseNode* TBrowseModel::FindCurrentNode() {
  FValidSelection = false;
  if (FTop.empty()) return nullptr;
  const std::string column = contract::ExpandIndexMacros(StripLeadingBackslashes(FColumn), 1);
  const std::string row = contract::ExpandIndexMacros(StripLeadingBackslashes(FRow), 1);
  // FRow is followed from the node FColumn led to. An empty row stays on that node, and a missing
  // column passes null through the outer call.
  const TBrowseNode* node = Descend(Descend(FTop.front().get(), column), row);
  if (node) {
    FValidSelection = true;
    FDataValue = node->Value;
  }
  return node;
}

void TBrowseModel::FindCurrentCell(int& Row, int& Column) {
  Row = 0;
  Column = -1;
  for (size_t i = 0; i < FHeadings.size(); ++i)
    if (platform::SameTextFold(FHeadings[i], FColumn)) {
      Column = static_cast<int>(i) + 1;
      break;
    }
  std::int32_t n = 0;
  if (foundation::TryReadInt32(FRow, n) && n >= 1 && n <= static_cast<int>(FRows.size())) Row = n;
  FValidSelection = Row >= 1 && Column >= 1;
  if (FValidSelection) {
    const auto& cells = FRows[static_cast<size_t>(Row - 1)];
    // A row shorter than the headings still counts as a valid selection here, with an empty value.
    FDataValue = static_cast<int>(cells.size()) >= Column ? cells[static_cast<size_t>(Column - 1)] : std::string();
  }
}

}  // namespace quillan::server::ui
