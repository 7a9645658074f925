// Splitting delimited rows and the four text lookups, over the edge cases of the format.
#include <gtest/gtest.h>

#include "contract/xml_i.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/RSSQuill/rss_text_rows.h"

namespace quillan::plugins::rss {
namespace {

// Hands back the fields SplitLine writes into its output argument, so a case can compare the whole
// row in one expression.
std::vector<std::string> Split(std::string_view Line, const TTextFormat& Format) {
  std::vector<std::string> fields;
  SplitLine(Line, Format, fields);
  return fields;
}

// Quote and escape go in together through UpdateQuoteSettings. The default delimiter 44 is the
// comma, and kNone as the newline means the row carries no line-break marker.
TTextFormat Format(TQuoteEscapeChar Quote, TQuoteEscapeType Escape, std::uint32_t Delimiter = 44,
                   std::string Newline = TTextFormat::kNone) {
  TTextFormat f;
  f.UpdateQuoteSettings(Quote, Escape);
  f.SetDelimiterCode(Delimiter);
  f.Newline = std::move(Newline);
  return f;
}

TEST(RSSTextRows, SplitLineCases) {
  using V = std::vector<std::string>;
  // Some expectations are easy to misread. A bare pair of quotes gives one field holding a quote
  // character, not an empty field. Delimiter 1 turns splitting off, so "a<br>b,c" stays one field
  // with its comma while the marker still becomes CR LF. Delimiter 0xA6 is a code point that takes
  // two bytes in UTF-8, and the two-byte letter after it must come through whole. An unclosed
  // quote runs to the end of the line and takes the comma with it.
  struct Case {
    const char* Name;
    TTextFormat Fmt;
    std::string Line;
    V Expected;
  } cases[] = {
      {"quoted delimiter", Format(qecQuote, qetTwoQuotes), "a,\"b,c\",d", V{"a", "b,c", "d"}},
      {"doubled quote inside", Format(qecQuote, qetTwoQuotes), "\"x\"\"y\"", V{"x\"y"}},
      {"doubled quote outside", Format(qecQuote, qetTwoQuotes), "\"\"", V{"\""}},
      {"backslash apostrophe", Format(qecApostrophe, qetBackslashPrefix), "'it\\'s',2", V{"it's", "2"}},
      {"no quotes", Format(qecNoQuotes, qetTwoQuotes), "\"a\",b", V{"\"a\"", "b"}},
      {"no split with marker", Format(qecQuote, qetTwoQuotes, 1, "<br>"), "a<br>b,c", V{"a\r\nb,c"}},
      {"marker \\CrLf", Format(qecQuote, qetTwoQuotes, 44, "\\CrLf"), "x\\CrLfy,z", V{"x\r\ny", "z"}},
      {"marker case exact", Format(qecQuote, qetTwoQuotes, 44, "<br>"), "a<BR>b", V{"a<BR>b"}},
      {"empty line", Format(qecQuote, qetTwoQuotes), "", V{""}},
      {"trailing delimiter", Format(qecQuote, qetTwoQuotes), "a,", V{"a", ""}},
      {"tab", Format(qecQuote, qetTwoQuotes, 9), "a\tb c", V{"a", "b c"}},
      {"semicolon", Format(qecQuote, qetTwoQuotes, 59), "1;\"2;3\"", V{"1", "2;3"}},
      {"non-ASCII delimiter", Format(qecQuote, qetTwoQuotes, 0xA6), "a\xC2\xA6\xC3\xA9", V{"a", "\xC3\xA9"}},
      {"unclosed quote", Format(qecQuote, qetTwoQuotes), "\"a,b", V{"a,b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Split(c.Line, c.Fmt), c.Expected);
  }
}

// CR LF counts as one break, and a lone CR or LF as one each.
TEST(RSSTextRows, RowsSplitAtEveryLineBreak) {
  EXPECT_EQ(SplitRows("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // An empty row between two breaks is kept, but the break that ends the text opens no further
  // row.
  EXPECT_EQ(SplitRows("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SplitRows("").empty());
  // The text splits into "a", "", "b" and "". Once the empty rows are gone, "b" moves from index 2
  // to index 1, and FindKey must report the new, zero-based position.
  TTextRows rows(SplitRows("a\n\nb\n\n"), TTextFormat());
  rows.StripEmptyRows();
  EXPECT_EQ(rows.Lines(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(rows.FindKey("b"), 1);
}

// One lookup and its outcome. Value counts only when Found is true; the two error texts are
// compared in either case and default to empty.
struct TLookupCase {
  const char* Name;
  bool HeaderRow, Wrap;
  std::string Column, Row;
  bool Found;
  std::string Value, LastError = "", ErrorLine = "";
};

TEST(RSSTextRows, LookupsByNumberKeyAndName) {
  // Three data rows below a header row (when HeaderRow is on).
  TTextRows rows(SplitRows("id,name,score\nA,Lions,12\nB,Bears,7\nC,Hawks\n"), TTextFormat());
  // Without a header row, row 1 is the first line itself, so column 2 gives "name". With wrapping,
  // row 5 over three data rows is (5 - 1) % 3 = 1, the second data row, "Bears". The last line has
  // no score: by column number or by name that is a miss, by key and column number it is a hit
  // with an empty value. A number in angle brackets is a row number where a key would stand.
  // Lookups by name do not wrap, and their row count of 4 includes the header line.
  const TLookupCase cases[] = {
      {"index with header", true, false, "2", "1", true, "Lions"},
      {"index without header", false, false, "2", "1", true, "name"},
      {"index wraps", true, true, "2", "5", true, "Bears"},
      {"index row 0", true, true, "2", "0", false, ""},
      {"index column 0", true, false, "0", "1", false, ""},
      {"index past end", true, false, "1", "4", false, ""},
      {"negative is huge", true, false, "1", "-1", false, ""},
      {"index missing field", true, false, "3", "3", false, ""},
      {"key", true, false, "3", "B", true, "7"},
      {"key includes header row", true, false, "2", "id", true, "name"},
      {"key missing field", true, false, "3", "C", true, ""},
      {"key angle number", true, false, "2", "<2>", true, "Bears"},
      {"key unknown", true, false, "2", "Z", false, ""},
      {"name and number", true, false, "score", "1", true, "12"},
      {"name row out of range", true, false, "score", "9", false, "", "", "Row 9 is out of range (rowcount = 4)"},
      {"name missing", true, false, "goals", "1", false, "", "Could not find field \"goals\"."},
      {"name does not wrap", true, true, "score", "5", false, "", "", "Row 5 is out of range (rowcount = 4)"},
      {"name and key", true, false, "name", "C", true, "Hawks"},
      {"name and angle number", true, false, "score", "<2>", true, "7"},
      {"name and key missing field", true, false, "score", "C", false, ""},
      {"name and key missing column", true, false, "x", "C", false, "", "Could not find field \"x\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh result for each case, so an error text from one lookup cannot show up in the next.
    TTextLookup out;
    EXPECT_EQ(TextLookup(rows, {c.HeaderRow, c.Wrap}, c.Column, c.Row, out), c.Found);
    if (c.Found) {
      EXPECT_EQ(out.Value(), c.Value);
    }
    EXPECT_EQ(out.LastError, c.LastError);
    EXPECT_EQ(out.ErrorLine, c.ErrorLine);
  }
}

// The message gives the zero-based index: with no header row, row 11 becomes 11 - 1 = 10, one past
// the last of ten rows.
TEST(RSSTextRows, NameLookupOutOfRangeWithoutHeader) {
  std::string text;
  for (int i = 1; i <= 10; ++i) text += "r" + std::to_string(i) + ",v\n";
  TTextRows rows(SplitRows(text), TTextFormat());
  TTextLookup out;
  EXPECT_FALSE(TextValueByName(rows, {false, false}, "r1", 11, out));
  EXPECT_EQ(out.ErrorLine, "Row 10 is out of range (rowcount = 10)");
  // With no rows at all, wrapping has nothing to wrap to; the lookup by numbers and the one by
  // name both have to fail.
  TTextRows empty;
  EXPECT_FALSE(TextLookup(empty, {true, true}, "1", "1", out));
  EXPECT_FALSE(TextLookup(empty, {true, true}, "a", "b", out));
}

// The widest row has three fields and the header names two columns, so the third column is named
// by its number. The short row "4" is written with its one value and is not padded.
TEST(RSSTextRows, BrowseOutputWritesRowsThenColumns) {
  TTextRows rows(SplitRows("A,B\n1,2,3\n4\n"), TTextFormat());
  const std::string withHeader = testing::CaptureXML([&](contract::IXML* xml) {
    WriteTextBrowseData(rows, true, xml);
    return true;
  });
  EXPECT_NE(withHeader.find("<rows><row><v>1</v><v>2</v><v>3</v></row><row><v>4</v></row></rows>"
                            "<columns><v>A</v><v>B</v><v>3</v></columns>"),
            std::string::npos)
      << withHeader;
  const std::string numbered = testing::CaptureXML([&](contract::IXML* xml) {
    WriteTextBrowseData(rows, false, xml);
    return true;
  });
  EXPECT_NE(numbered.find("<columns><v>1</v><v>2</v><v>3</v></columns>"), std::string::npos) << numbered;
}

}  // namespace
}  // namespace quillan::plugins::rss
