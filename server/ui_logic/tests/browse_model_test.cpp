/*
 * Exercises the browse model in both directions with small packets. One direction picks a tree
 * node or grid cell and reads back the column, row text and value. The other sets a column and row
 * first and asks the model which node or cell they mean. Load builds the model for each case, and
 * the closing tests cover the panel layout and the choice of table.
 */
#include <gtest/gtest.h>

#include "foundation/xml_document.h"
#include "server/ui_logic/browse_model.h"
#include "server/ui_logic/browse_packet.h"

using namespace quillan;
using namespace quillan::server::ui;

namespace {

// The parsed document is destroyed on return, so the nodes and cells the tests read afterwards
// have to belong to the model.
TBrowseModel Load(const char* Xml, std::vector<std::string> Tables = {"T"}) {
  foundation::TXMLUnicode doc;
  doc.LoadFromString(Xml);
  TBrowseModel m;
  m.SetData(doc, Tables);
  return m;
}

// data holds the top-level element a with children b, c, b; the first b has attribute x.
const char* kTree =
    "<packet type=\"Browse\" repmode=\"1\" table=\"T\"><data>"
    "<a><b x=\"1\">first</b><c>cee</c><b>second &amp; last</b></a></data></packet>";

// The index is 0-based and unchecked, so the tests assert the size of Children first. Attributes
// count as children and come before the child elements.
const TBrowseNode* Child(const TBrowseNode* n, int i) { return n->Children[static_cast<size_t>(i)].get(); }

}  // namespace

// The first b is plain "b" and only the second carries an index, "b<2>". An attribute puts its
// element in the column and its own name in the row, while the top-level element gives an empty
// column and is still a valid pick.
TEST(BrowseModel, TreePicksGivePathsBelowTheTopLevelElement) {
  TBrowseModel m = Load(kTree);
  ASSERT_EQ(m.TopLevel().size(), 1u);
  const TBrowseNode* a = m.TopLevel()[0].get();
  ASSERT_EQ(a->Children.size(), 3u);
  const TBrowseNode* b1 = Child(a, 0);
  ASSERT_EQ(b1->Children.size(), 1u);  // attribute x comes first
  struct Case {
    const TBrowseNode* node;
    const char* column;
    const char* row;
    const char* value;
  } cases[] = {
      {Child(a, 2), "b<2>", "", "second & last"},
      {Child(b1, 0), "b", "x", "1"},
      {b1, "b", "", "first"},
      {Child(a, 1), "c", "", "cee"},
      {a, "", "", ""},
  };
  for (const auto& c : cases) {
    m.PickNode(c.node);
    EXPECT_EQ(m.Column(), c.column);
    EXPECT_EQ(m.RowText(), c.row);
    EXPECT_EQ(m.DataValue(), c.value);
    EXPECT_TRUE(m.ValidSelection());
    EXPECT_EQ(m.PickColor(), kValidPickColor);
  }
}

// The reverse lookup is more lenient than the picks: leading backslashes are ignored and "b<1>"
// means the same as "b". With N = 1, "b<N+1>" becomes "b<2>". An index past the last b, an
// unreadable index or an unknown name finds no node.
TEST(BrowseModel, TreeReselectsAKeptPick) {
  TBrowseModel m = Load(kTree);
  const TBrowseNode* a = m.TopLevel()[0].get();
  struct Case {
    const char* column;
    const char* row;
    const TBrowseNode* expected;
  } cases[] = {
      {"\\b<2>", "", Child(a, 2)},
      {"b<1>", "", Child(a, 0)},
      {"b", "x", Child(Child(a, 0), 0)},
      {"\\\\c", "", Child(a, 1)},
      {"b<N+1>", "", Child(a, 2)},  // index macros expand with N = 1
      {"b<3>", "", nullptr},
      {"b<z>", "", nullptr},
      {"d", "", nullptr},
      {"b", "y", nullptr},
  };
  for (const auto& c : cases) {
    m.SetPick(c.column, c.row);
    EXPECT_EQ(m.FindCurrentNode(), c.expected) << c.column << " / " << c.row;
    EXPECT_EQ(m.ValidSelection(), c.expected != nullptr) << c.column;
    if (!c.expected) {
      EXPECT_EQ(m.PickColor(), kInvalidPickColor);
    }
  }
}

TEST(BrowseModel, GridPicksAndReselection) {
  TBrowseModel m = Load(
      "<packet repmode=\"2\" table=\"T\"><data><columns><v>name</v><v>Price</v></columns><rows>"
      "<row><v>a</v><v>1</v></row><row><v>b</v></row><row><v>c</v><v>3</v></row></rows></data></packet>");
  ASSERT_EQ(m.RepMode(), TBrowseModel::kGridMode);
  EXPECT_EQ(m.Headings(), (std::vector<std::string>{"name", "Price"}));
  // The heading "Price" is matched ignoring case, and the row text is a 1-based row number. Grid
  // column 0 holds the row numbers, so the second data column is column 2.
  m.SetPick("price", "3");
  int row = 0, col = 0;
  m.FindCurrentCell(row, col);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 2);
  EXPECT_TRUE(m.ValidSelection());
  EXPECT_EQ(m.DataValue(), "3");

  m.PickCell(3, 0);  // the row-number column
  EXPECT_FALSE(m.ValidSelection());
  m.PickCell(2, 2);  // the row has fewer cells
  EXPECT_FALSE(m.ValidSelection());
  // Column and row text follow the click even though row 2 holds only "b" and has no cell under
  // "Price".
  EXPECT_EQ(m.Column(), "Price");
  EXPECT_EQ(m.RowText(), "2");
  m.PickCell(1, 1);
  EXPECT_TRUE(m.ValidSelection());
  EXPECT_EQ(m.DataValue(), "a");

  m.SetPick("missing", "1");
  m.FindCurrentCell(row, col);
  EXPECT_FALSE(m.ValidSelection());
}

// The group is 56 high, plus 28 for each panel shown: 84 with the table panel, 112 with the URL
// panel as well. An empty first table name hides the table panel even when a second name follows.
TEST(BrowseModel, PanelsAndEmptyData) {
  struct Case {
    std::vector<std::string> tables;
    const char* xml;
    bool tablePanel, urlPanel;
    int height;
    size_t top;
  } cases[] = {
      {{"T", "U"}, kTree, true, false, 84, 1},
      {{"", "U"}, kTree, false, false, 56, 1},
      {{}, kTree, false, false, 56, 0},  // no tables: nothing shown
      {{"T"}, "<packet table=\"T\"><info><url>http://x</url></info><data/></packet>", true, true, 112, 0},
      {{"T"}, "<packet table=\"T\"/>", true, false, 84, 0},  // no data element
  };
  for (const auto& c : cases) {
    TBrowseModel m = Load(c.xml, c.tables);
    EXPECT_EQ(m.ShowTablePanel(), c.tablePanel) << c.xml;
    EXPECT_EQ(m.ShowURLPanel(), c.urlPanel) << c.xml;
    EXPECT_EQ(m.SelectionGroupHeight(), c.height) << c.xml;
    EXPECT_EQ(m.TopLevel().size(), c.top) << c.xml;
  }
}

// The table name has to match exactly, including case, so "B" does not select "b".
TEST(BrowsePacket, TableToShowFallsBackToNone) {
  EXPECT_EQ(TableToShow({"a", "b"}, "b"), "b");
  EXPECT_EQ(TableToShow({"a", "b"}, "B"), "");
  EXPECT_EQ(TableToShow({}, "a"), "");
}
