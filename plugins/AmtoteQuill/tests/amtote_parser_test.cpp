// The AmTote parser: the sample messages against the document they must build, each
// type's clear form, length and field-count errors, race replacement, probables keyed by
// first runner, bad matrix rows and element names built from feed text.
#include <gtest/gtest.h>

#include "plugins/AmtoteQuill/tests/amtote_test_support.h"

namespace quillan::plugins::amtote {
namespace {

using testing::TParserFixture;
using testing::Wire;

// Ties the fixture file to the generator's own list: the two are compared text by text and in
// order, so a changed sample has to be changed in both places. Each text is then parsed into one
// shared document, as GenerateSampleData does, and none may log a line.
TEST(AmtoteSamples, FixtureMatchesTheGeneratorAndEveryMessageParses) {
  const auto fixture = testing::SampleFixture();
  // A fixture file that can't be opened gives an empty list, so the test stops here instead of
  // passing the loop below without a single message.
  ASSERT_EQ(fixture.size(), 13u);
  EXPECT_EQ(fixture, TAmtoteParser::SampleTexts());
  TParserFixture f;
  for (const auto& text : fixture) EXPECT_TRUE(f.Parse(text)) << text;
  EXPECT_TRUE(f.Log.empty());
  EXPECT_NE(f.Value("", "last_msg_received"), "<none>");
}

// The document the sample messages build, read at paths below the root.
TEST(AmtoteSamples, DocumentOfTheSamples) {
  TParserFixture f;
  f.Parser.GenerateSampleData("SAMPLE DATA", f.Doc);
  struct TRow {
    const char* Path;
    const char* Attribute;
    const char* Value;
  };
  // Paths start below the root, and "<n>" picks the nth sibling counted from 1: "runner<4>" is the
  // fourth runner. The quinella rows check the matrix's corners: row 1 column 1 and row 4 column 4
  // are present but empty, while row 1 column 2 holds "1-2".
  const TRow rows[] = {
      {"time\\races\\race", "post_time", "12:28"},
      // message 2
      {"odds\\races\\race", "race_number", "1"},
      {"odds\\races\\race", "odds_type", "Approximate"},
      {"odds\\races\\race\\runners", "num_runners", "8"},
      {"odds\\races\\race\\runners\\runner<1>", "odd", "9"},
      {"odds\\races\\race\\runners\\runner<4>", "odd", "9-2"},
      {"odds\\races\\race\\runners\\runner<8>", "odd", "9-2"},
      // message 6
      {"pools\\races\\race", "race_number", "1"},
      {"pools\\races\\race\\pools\\pool<1>", "name", "Win"},
      {"pools\\races\\race\\pools\\pool<1>", "grand_total", "1304"},
      {"pools\\races\\race\\pools\\pool<1>\\runners\\runner<1>", "pool", "90"},
      {"pools\\races\\race\\pools\\pool<1>\\runners\\runner<8>", "pool", "212"},
      {"pools\\races\\race\\pools\\pool<2>", "name", "Place"},
      {"pools\\races\\race\\pools\\pool<3>", "name", "Show"},
      {"pools\\races\\race\\pools\\pool<6>", "name", "Trifecta"},
      {"pools\\races\\race\\pools\\pool<6>", "grand_total", "2179"},
      // message 7
      {"dividends\\races\\race", "official_indicator", "Official"},
      {"dividends\\races\\race", "results", "11,4/8"},
      {"dividends\\races\\race", "scratches", "1,2"},
      {"dividends\\races\\race\\pools\\win", "pool", "Win"},
      {"dividends\\races\\race\\pools\\win", "result", "11"},
      {"dividends\\races\\race\\pools\\win", "dividend", "500.85"},
      {"dividends\\races\\race\\pools\\exa", "pool", "EXA"},
      {"dividends\\races\\race\\pools\\$1_tri", "dividend", "35.40"},
      {"dividends\\races\\race\\pools\\twin_tri", "dividend", "128000"},
      // message 8
      {"will_pay\\races\\race", "official_indicator", "Official"},
      {"will_pay\\races\\race\\pools\\pool<2>", "name", "$2 Pick-3"},
      {"will_pay\\races\\race\\pools\\pool<2>", "earlier_results", "1/7"},
      {"will_pay\\races\\race\\pools\\pool<3>\\runners\\runner<12>", "dividend", "405.80"},
      // message 9
      {"judges_console", "field_1", "1 h"},
      {"judges_console", "field_2", "2A"},
      {"judges_console", "field_4", "4"},
      {"judges_console\\signs", "signs_lit", "ho"},
      {"judges_console\\signs", "deadHeat", "*"},
      {"judges_console\\signs", "official", "*"},
      {"judges_console\\signs", "inquiry", ""},
      // message 10
      {"teletimer\\distances\\distance<1>", "value", "Finish"},
      {"teletimer\\distances\\distance<4>", "time", "22:4"},
      // message 11
      {"full_matrix_odds\\races\\race\\quinella", "probale_name", "Quinella"},
      {"full_matrix_odds\\races\\race\\quinella", "number_of_rows", "4"},
      {"full_matrix_odds\\races\\race\\quinella", "number_of_columns", "4"},
      {"full_matrix_odds\\races\\race\\quinella\\rows\\row<1>\\cols\\col<1>", "odd", ""},
      {"full_matrix_odds\\races\\race\\quinella\\rows\\row<1>\\cols\\col<2>", "odd", "1-2"},
      {"full_matrix_odds\\races\\race\\quinella\\rows\\row<4>\\cols\\col<4>", "odd", ""},
      {"full_matrix_odds\\races\\race\\quinella\\rows\\row<4>\\cols\\col<3>", "odd", "4-3"},
      // messages 3 to 5, 12 and 13
      {"probables\\races\\race\\$2_w", "probale_name", "$2 W"},
      {"probables\\races\\race\\$2_w\\probables\\probable<8>", "value", "33.60"},
      {"probables\\races\\race\\$2_double\\runners\\runner", "first_runner", "6"},
      {"full_matrix_probs\\races\\race\\$2_exacta\\rows\\row<8>\\cols\\col<8>", "probable", ""},
      {"full_matrix_probs\\races\\race\\$2_double\\rows\\row<8>\\cols\\col<10>", "probable", "42"},
  };
  for (const auto& row : rows) EXPECT_EQ(f.Value(row.Path, row.Attribute), row.Value) << row.Path << " @" << row.Attribute;
  EXPECT_EQ(f.Count("pools\\races\\race\\pools"), 6);
  // A pool may come without runners: the fourth one then has no "runners" element at all, rather
  // than an empty one.
  EXPECT_EQ(f.At("pools\\races\\race\\pools\\pool<4>\\runners"), nullptr);
  EXPECT_EQ(f.Count("odds\\races\\race\\runners"), 8);
  EXPECT_EQ(f.Count("full_matrix_odds\\races\\race\\quinella\\rows"), 4);
  // The row count alone would not show a short row, so the columns are counted row by row: 4 rows
  // of 4.
  for (int r = 1; r <= 4; ++r)
    EXPECT_EQ(f.Count("full_matrix_odds\\races\\race\\quinella\\rows\\row<" + std::to_string(r) + ">\\cols"), 4);
}

// Every type's clear form empties its section and succeeds.
TEST(AmtoteParser, ClearForms) {
  struct TCase {
    const char* Clear;
    const char* Section;
  };
  // "PL" and "PL|" both clear the pools, and "JC|\|" shows that a message of nothing but
  // separators clears too. TM is left out because it has no clear form.
  const TCase cases[] = {{"OD", "odds"},        {"PB", "probables"}, {"PL", "pools"},          {"PL|", "pools"},
                         {"DV", "dividends"},   {"WP", "will_pay"},  {"JC", "judges_console"}, {"JC|\\|", "judges_console"},
                         {"TT", "teletimer"},   {"FO", "full_matrix_odds"}, {"FP", "full_matrix_probs"}};
  for (const auto& c : cases) {
    // A new document filled with the samples for each case, so that a clear form never meets a
    // section emptied by the case before.
    TParserFixture f;
    f.Parser.GenerateSampleData("", f.Doc);
    // Without this check a section that was never filled would pass the count of 0 below.
    ASSERT_GT(f.Count(c.Section), 0) << c.Section;
    EXPECT_TRUE(f.Parse(c.Clear)) << c.Clear;
    // The count is 0 and not -1, the value for a missing element: clearing removes the children
    // and keeps the section, which still carries its last_msg_received.
    EXPECT_EQ(f.Count(c.Section), 0) << c.Clear;
    EXPECT_NE(f.Value(c.Section, "last_msg_received"), "<none>");
    EXPECT_TRUE(f.Log.empty()) << c.Clear;
  }
}

// Short and miscounted messages log their line and fail; a TM message of length 4 is one of
// them (it cannot clear).
TEST(AmtoteParser, LengthAndFieldCountErrors) {
  struct TCase {
    const char* Text;
    const char* Line;  // null: fails without a line
  };
  // The TM rows surround the right count: four fields must follow the type, so three
  // ("1|12:02|26") and five (one more "9") both fail. In the DV row the group "W|11" has two
  // fields where pool, result and dividend are needed. The first FO row announces "x" rows, which
  // is no number; the FP row announces two rows and brings one.
  const TCase cases[] = {
      {"TM", "Error dected in TM message (incorrect length)"},
      {"TM|1", "Error dected in TM message (incorrect length)"},
      {"TM|1|12:02|26", "Error dected in TM message (incorrect number of fields)"},
      {"TM|1|12:02|26|12:28|9", "Error dected in TM message (incorrect number of fields)"},
      {"OD|1", "Error dected in OD message (incorrect length)"},
      {"PB|1|", "Error dected in PB message (incorrect length)"},
      {"WP|1", "Error dected in WP message (incorrect length)"},
      {"JC|", nullptr},  // only separators: the clear form
      {"JCx", "Error dected in JC message (incorrect length)"},
      {"TT|", "Error dected in TT message (incorrect length)"},
      {"FO|1", "Error dected in FO message (incorrect length)"},
      {"FP|1", "Error dected in FP message (incorrect length)"},
      {"DV-1|O", nullptr},
      {"DV|1|O|1|2\\W|11", "Error dected in DV message (incorrect number of fields in Results)"},
      {"FO|1|A|x|4\\1|2|3|4", "Error dected in FO message (incorrect row/column count)"},
      {"FP|1|A|2|2\\1|2", "Error dected in FP message (incorrect row/column count)"},
      {"TM|1|12:02|26|12:28\\", nullptr},  // the group end before the ETX: not read to the end
  };
  for (const auto& c : cases) {
    TParserFixture f;
    const bool ok = f.Parse(c.Text);
    // The one text in the table that succeeds; it sits beside "JCx" to show that one more byte
    // decides between a clear and a length error.
    if (std::string(c.Text) == "JC|") {
      EXPECT_TRUE(ok);
      continue;
    }
    EXPECT_FALSE(ok) << c.Text;
    // The log shows the frame in brackets with STX written out as the four characters \x02, so the
    // line for "TM|1" must go on with " [\x02TM". Comparing the two type letters is enough to tie
    // the line to its frame.
    if (c.Line != nullptr)
      EXPECT_TRUE(f.Logged(std::string(c.Line) + " [\\x02" + std::string(c.Text).substr(0, 2))) << c.Text;
    else
      EXPECT_TRUE(f.Log.empty()) << c.Text;
    // The root's last_msg_received is set by successful messages only, so after a failure in a new
    // document it is still missing.
    EXPECT_EQ(f.Value("", "last_msg_received"), "<none>") << c.Text;
  }
}

// Covers the two refusals that come before any type's own parsing: a frame too short to hold STX,
// two type letters and ETX, here 3 bytes, and a type the parser does not know.
TEST(AmtoteParser, ShortAndUnsupportedMessages) {
  TParserFixture f;
  EXPECT_FALSE(f.Parser.ParseMessage("\x02T\x03", f.Doc, false));
  EXPECT_TRUE(f.Logged("Rx: message length too short, flushing current buffer [", false));
  EXPECT_FALSE(f.Parse("ZZ|1|2"));
  EXPECT_TRUE(f.Logged("Message type: [ZZ] not supported, flushing current buffer [", false));
  // Neither refusal may leave an empty section behind.
  EXPECT_EQ(f.Doc.Root()->Count(), 0);
}

// Shows what a new message replaces and what it adds to. The steps share one document and depend
// on their order: later checks rely on what earlier messages left there.
TEST(AmtoteParser, RaceReplacementAndRunnerKeys) {
  TParserFixture f;
  ASSERT_TRUE(f.Parse("TM|1|12:02|26|12:28"));
  ASSERT_TRUE(f.Parse("TM|2|12:10|20|12:30"));
  // A section holds one race at a time: race 2 takes the place of race 1 instead of standing
  // beside it.
  EXPECT_EQ(f.Count("time\\races"), 1);
  EXPECT_EQ(f.Value("time\\races\\race", "race_number"), "2");
  EXPECT_EQ(f.Value("time\\races\\race", "time_of_day"), "12:10");

  // PB: another first runner adds a runner; the same one replaces it.
  ASSERT_TRUE(f.Parse("PB|3|$2 Exacta|1|5.00|6.00"));
  ASSERT_TRUE(f.Parse("PB|3|$2 Exacta|2|7.00"));
  ASSERT_TRUE(f.Parse("PB|3|$2 Exacta|1|8.00"));
  const std::string runners = "probables\\races\\race\\$2_exacta\\runners";
  EXPECT_EQ(f.Count(runners), 2);
  // The replaced runner moves to the end: after first runners 1, 2 and 1 again, the order is 2, 1.
  // A position is therefore no key; first_runner is.
  EXPECT_EQ(f.Value(runners + "\\runner<1>", "first_runner"), "2");
  EXPECT_EQ(f.Value(runners + "\\runner<2>", "first_runner"), "1");
  // Replacing drops the old list whole: 5.00 and 6.00 give way to the single 8.00.
  EXPECT_EQ(f.Count(runners + "\\runner<2>\\probables"), 1);
  EXPECT_EQ(f.Value(runners + "\\runner<2>\\probables\\probable", "value"), "8.00");
  // A PB for another race replaces the race.
  ASSERT_TRUE(f.Parse("PB|4|M|1|3.00"));
  EXPECT_EQ(f.Value("probables\\races\\race", "race_number"), "4");
  // The element is named after the value text, not the code: "M" becomes "Morning Line" and then
  // "morning_line".
  EXPECT_EQ(f.Value("probables\\races\\race\\morning_line", "probale_name"), "Morning Line");
  // The probables of race 3 went with their race.
  EXPECT_EQ(f.At("probables\\races\\race\\$2_exacta"), nullptr);

  // OD: the odds type ended by the group end gives one empty runner.
  ASSERT_TRUE(f.Parse("OD|1|A\\"));
  EXPECT_EQ(f.Value("odds\\races\\race\\runners", "num_runners"), "1");
  EXPECT_EQ(f.Value("odds\\races\\race\\runners\\runner", "odd"), "");
}

// A bad row or result group is logged and skipped; the good ones stay and the message fails.
TEST(AmtoteParser, BadMatrixRowsAndDividendGroups) {
  TParserFixture f;
  // Three rows of four are announced and the second, "5|6|7", is one short.
  EXPECT_FALSE(f.Parse("FO|1|Q|3|4\\1|2|3|4\\5|6|7\\8|9|10|11"));
  EXPECT_TRUE(f.Logged("Error dected in FO message (incorrect row/column count)"));
  const std::string rows = "full_matrix_odds\\races\\race\\q\\rows";
  EXPECT_EQ(f.Count(rows), 2);
  // Rows are numbered as they are kept, not as they were sent: the third group, starting with 8,
  // becomes row 2.
  EXPECT_EQ(f.Value(rows + "\\row<2>\\cols\\col<1>", "odd"), "8");

  TParserFixture g;
  // Both rows are well formed here; the message fails only because fewer came than announced.
  EXPECT_FALSE(g.Parse("FP|1|Q|3|2\\1|2\\3|4"));  // two rows of three announced
  EXPECT_EQ(g.Count("full_matrix_probs\\races\\race\\q\\rows"), 2);
  EXPECT_TRUE(g.Logged("Error dected in FP message (incorrect row/column count)"));

  TParserFixture h;
  // "P|1" lacks its dividend, so win and show remain. A false result therefore does not mean an
  // unchanged document.
  EXPECT_FALSE(h.Parse("DV|1|U|1|2\\W|1|2.00\\P|1\\S|3|4.00"));
  EXPECT_EQ(h.Value("dividends\\races\\race", "official_indicator"), "Unofficial");
  EXPECT_EQ(h.Count("dividends\\races\\race\\pools"), 2);
  EXPECT_EQ(h.Value("dividends\\races\\race\\pools\\show", "dividend"), "4.00");
}

// Element names built from feed text never break the document's tags.
TEST(AmtoteParser, ElementNamesFromFeedText) {
  struct TCase {
    const char* Text;
    const char* Name;
  };
  // Each unsuitable character gives its own "_", including the tab and the control character in
  // the last text, while "$" and digits stay. The empty text needs a name too and gets "_".
  const TCase cases[] = {{"Morning Line", "morning_line"}, {"$2 W", "$2_w"}, {"EXA", "exa"}, {"$1 TRI", "$1_tri"},
                         {"a<b>c", "a_b_c"}, {"x\"y'z", "x_y_z"}, {"p&q=r/s?t!u", "p_q_r_s_t_u"},
                         {"tab\there\x01", "tab_here_"}, {"", "_"}};
  for (const auto& c : cases) EXPECT_EQ(ElementNameOf(c.Text), c.Name) << c.Text;

  TParserFixture f;
  ASSERT_TRUE(f.Parse("DV|1|O|1|2\\a\"b/c|1|2.00"));
  const std::string xml = f.Xml();
  // The blank after the name proves that the tag name ends there and attributes follow. Loading
  // the text again then shows that the quote and the slash in the pool name did no harm to the
  // structure.
  EXPECT_NE(xml.find("<a_b_c "), std::string::npos) << xml;
  foundation::TXMLUnicode again;
  again.LoadFromString(xml);
  ASSERT_NE(again.Root(), nullptr);
  EXPECT_NE(again.ByPath("dividends\\races\\race\\pools\\a_b_c"), nullptr);
}

// Checks the code texts directly and then through a JC message, whose groups hold fields, sign
// letters, track conditions and the race time. Code "0" has no text and comes back unchanged.
TEST(AmtoteParser, ValueTexts) {
  EXPECT_EQ(TrackConditionText("1"), "Good");
  EXPECT_EQ(TrackConditionText("9"), "Yielding");
  EXPECT_EQ(TrackConditionText("0"), "0");
  EXPECT_EQ(PoolNameText("S"), "Show");
  EXPECT_EQ(ProbableTypeText("F"), "Final");
  TParserFixture f;
  ASSERT_TRUE(f.Parse("JC|1|2\\ijpn\\3|7\\1:12"));
  // The group "3|7" gives condition 1 the code 3, shown as "Sloppy", and condition 2 the code 7.
  EXPECT_EQ(f.Value("judges_console\\other", "condition_text_1"), "Sloppy");
  EXPECT_EQ(f.Value("judges_console\\other", "condition_2"), "7");
  EXPECT_EQ(f.Value("judges_console\\other", "time_of_race"), "1:12");
  EXPECT_EQ(f.Value("judges_console\\signs", "noRace"), "*");
  // A sign whose letter is not sent is present but empty; "ijpn" lights noRace and leaves deadHeat
  // dark.
  EXPECT_EQ(f.Value("judges_console\\signs", "deadHeat"), "");
}

}  // namespace
}  // namespace quillan::plugins::amtote
