// The Sportech parser: every message type in both protocol versions (frame built with its
// computed checksum, then elements, attributes and result), the frame checks, the header's
// meet rule, the document's replace rules, and data that claims more than it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugins/SportechQuill/tests/sportech_test_support.h"

namespace quillan::plugins::sportech {
namespace {

using testing::Frame;
using testing::TParserFixture;

using testing::Padded;

// Runs of one character stand in for numeric fields, so a case shows a field's width and not its
// digits. Different digits side by side, as in S('1', 9) and S('2', 9), show whether neighbouring
// fields were cut at the right byte.
std::string S(char C, std::size_t N) { return std::string(N, C); }
std::string amtOf(std::size_t N) { return S('0', N); }
// The race information case reads these back as 02/29/2020, 12:59:00 and 00:30: the date is month,
// day, year, and the last two digits of kPost do not reach the hh:mm text. A change here must be
// carried into those expected values.
const std::string kDate = "02292020", kTime = "125900", kPost = "003001";

struct TExpect {
  std::string Path;  // below the meet
  std::string Attribute;  // "" for the text
  std::string Value;
};

// Version chooses the parser and, through GameTypeVersionText, also fills the frame's header.
// Result is the parser's return value; Expect is checked whatever it is, because elements written
// before a failure stay in the document.
struct TTypeCase {
  std::int32_t Version;
  std::string Type;
  std::string Data;
  bool Result;
  std::vector<TExpect> Expect;
};

// The data is cut into literals at the field borders. Neighbouring literals join before any + is
// applied, so the first + needs a std::string such as amt or S(...) on one side; two literals
// cannot be added.
std::vector<TTypeCase> TypeCases() {
  const std::string amt = "0000000100", amt2 = "0000000200";
  // A card of one race and one runner, its texts padded to their fixed widths. The date 06102018
  // is expected back as 2018/06/10. A weight is three digits and one more for a half: 1261 becomes
  // 126.5 and 1250 becomes 125.
  const std::string ci = Padded("GAME PARK", 20) + "06102018" + "01" + "01" + Padded("6 FURLONGS", 10) + "TB  " +
                         Padded("DIRT", 20) + "0000000020000" + Padded("ALLOWANCE", 25) + Padded("THE STAKES", 20) +
                         "01" + "001" + Padded("SILVER ARROW", 18) + Padded("A. MARSH", 18) + "1261" + "1250" + "005";
  // Willpays without a runner count, since the data opens with P. After the 7-byte posting price
  // come 02 legs, race 01 with 01 winner 05 and race 02 with 01 winner 07, then 01 price made of
  // 02 and 0000012345.
  const std::string pick4 = "P04" "0000200" "02" "010105" "020107" "01" "02" "0000012345";
  // One case is False on purpose: finish in 5.0 with "01010103AA00". That version has no entry
  // value, so after runner 03 the AA is read as the scratch count, which fails, and 00 is left
  // over. The runners_list "03" written before that is still expected. In 6.5 two bytes follow
  // each runner, blanks in the case here, and the data is used up.
  std::vector<TTypeCase> cases = {
      {gt_v6_5, "RI", kDate + kTime + kPost + "GAME " + S(' ', 6) + "OPEN    ", true,
       {{"race_information\\races\\race", "race_number", "02"},
        {"race_information\\races\\race", "track", "GAME "},
        {"race_information\\races\\race", "race_status", "OPEN    "},
        {"race_information\\races\\race\\date\\mm/dd/yyyy", "", "02/29/2020"},
        {"race_information\\races\\race\\date", "year", "2020"},
        {"race_information\\races\\race\\post_time\\hh:mm", "", "00:30"},
        {"race_information\\races\\race\\time\\hh:mm:ss", "", "12:59:00"}}},
      {gt_v6_5, "BI", "03OCX", true,
       {{"race_betting_information", "number_of_races", "03"},
        {"race_betting_information\\races\\race<1>\\race_status", "status", "Betting Open"},
        {"race_betting_information\\races\\race<2>\\race_status", "status", "Betting Closed"},
        {"race_betting_information\\races\\race<3>\\race_status", "status", "Unknown"},
        {"race_betting_information\\races\\race<3>", "race_number", "3"}}},
      {gt_v6_5, "WO", kDate + kTime + kPost + "A" + "02" + "01050" + "02120", true,
       {{"win_odds\\races\\race\\odds_type", "type", "Auto odds"},
        {"win_odds\\races\\race\\odds_number", "", "02"},
        {"win_odds\\races\\race\\runners\\runner<2>", "odd", "120"},
        {"win_odds\\races\\race\\runners\\runner<2>", "", "2"}}},
      {gt_v6_5, "WR", "01" "01" + amt + amt2 + amt + "O" + amt + "F" + amt2 + "S" + amt, true,
       {{"wps_runner_totals\\races\\race", "num_runners", "01"},
        {"wps_runner_totals\\races\\race\\runners\\runner", "place_amount", amt2},
        {"wps_runner_totals\\races\\race\\win_pool_status", "status", "Betting On"},
        {"wps_runner_totals\\races\\race\\place_pool_status", "", "F"},
        {"wps_runner_totals\\races\\race", "place_pool_total_amount", amt2}}},
      {gt_v6_5, "PT", "02" "WIN" "O" + S('0', 12) + "N" + "EX " + "F" + S('1', 12) + "E", true,
       {{"pool_total\\races\\race", "num_pools", "02"},
        {"pool_total\\races\\race\\pool_codes\\pool_code<2>", "pool", "Exacta"},
        {"pool_total\\races\\race\\pool_codes\\pool_code<2>", "pool_total", S('1', 12)},
        {"pool_total\\races\\race\\pool_codes\\pool_code<2>\\pool_info", "info", "Second half exchange pool"},
        {"pool_total\\races\\race\\pool_codes\\pool_code\\pool_status", "status", "Betting On"}}},
      {gt_v6_5, "RO", "02" "001050" "002030", true,
       {{"running_order\\races\\race\\runners\\runner<2>", "odds", "030"},
        {"running_order\\races\\race\\runners\\runner", "runner_number", "001"}}},
      {gt_v6_5, "TT", "01" "00000500" "00000100", true,
       {{"teletimer\\races\\race", "num_times", "01"},
        {"teletimer\\races\\race\\teletimers\\teletimer", "intermittent_time", "00000100"},
        {"teletimer\\races\\race\\teletimers\\teletimer", "time", "1"}}},
      {gt_v6_5, "JM", "INQ", true, {{"judges_message\\races\\race\\message", "", "INQ"}}},
      {gt_v6_5, "RN", "01" "03" "02" "LS", true,
       {{"scratch_runner", "num_races", "01"},
        {"scratch_runner\\races\\race", "race_number", "03"},
        {"scratch_runner\\races\\race\\runners\\runner<2>\\runner_status", "status", "Scratched"},
        {"scratch_runner\\races\\race\\runners\\runner<1>\\runner_status", "status", "Live"}}},
      {gt_v6_5, "PS", "01" "05" + S('O', 31) + "Q", true,
       {{"scratch pools\\races\\race", "race_number", "05"},
        {"scratch pools\\races\\race\\win", "status", "Betting On"},
        {"scratch pools\\races\\race\\unused", "status", "Q"}}},
      {gt_v6_5, "L2", "DD " "O" "01" "03" "02" + amt + amt2 + amt, true,
       {{"2_legged_pool\\races\\race\\pool_codes\\pool_code", "pool", "Daily Double"},
        {"2_legged_pool\\races\\race\\pool_codes\\pool_code\\rows\\row\\cols\\col<2>", "amount", amt2},
        {"2_legged_pool\\races\\race\\pool_codes\\pool_code\\rows\\row", "runner", "03"},
        {"2_legged_pool\\races\\race\\pool_codes\\pool_code", "pool_total_amount", amt}}},
      {gt_v6_5, "L3", "TRI" "O" "03" "01" "01" "05" "01" + amt + amt2 + amt, true,
       {{"3_legged_pool\\races\\race\\pool_codes\\pool_code", "num_segments", "03"},
        {"3_legged_pool\\races\\race\\pool_codes\\pool_code\\segments\\segment", "", "01"},
        {"3_legged_pool\\races\\race\\pool_codes\\pool_code\\segments\\segment", "segment_total_amount", amt2},
        {"3_legged_pool\\races\\race\\pool_codes\\pool_code\\segments\\segment\\rows\\row\\cols\\col", "amount", amt}}},
      {gt_v6_5, "CI", ci, true,
       {{"card_infomation\\track_name", "", Padded("GAME PARK", 20)},
        {"card_infomation\\date\\yyyy/mm/dd", "", "2018/06/10"},
        {"card_infomation\\races\\race", "racing_surface", Padded("DIRT", 20)},
        {"card_infomation\\races\\race\\runners\\runner", "program_weight", "126.5"},
        {"card_infomation\\races\\race\\runners\\runner", "post_weight", "125"},
        {"card_infomation\\races\\race\\runners\\runner", "morning_line_odds", "005"}}},
      {gt_v6_5, "CC", "01" "02" "02" "01" "SCRATCHED" "02" + S('.', 18) + "120" + "1", true,
       {{"card_change\\races\\race\\runners\\runner<1>", "scratched_indicator", "SCRATCHED"},
        {"card_change\\races\\race\\runners\\runner<2>", "weight_change", "120.5"},
        {"card_change\\races\\race\\runners\\runner<2>", "changed_jockey", "<none>"}}},
      {gt_v6_5, "NA", "01" "05" + Padded("NIGHT OWL", 18), true,
       {{"runner_name\\races\\race\\runners\\runner", "name", Padded("NIGHT OWL", 18)},
        {"runner_name\\races\\race\\runners\\runner", "trap", "05"}}},
      // The version-dependent types, 6.5 then 5.0.
      {gt_v6_5, "PB", "EX " "01" "O" "0000100" "01" "02" + amt + amt2 + "0000001000", true,
       {{"feature_probables\\races\\race\\pool_codes\\pool_code\\posting_price", "", "0000100"},
        {"feature_probables\\races\\race\\pool_codes\\pool_code\\rows\\row\\columns\\column<2>", "amount", amt2},
        {"feature_probables\\races\\race\\pool_codes\\pool_code\\rows\\row\\columns\\column<2>", "number", "2"},
        {"feature_probables\\races\\race\\pool_codes\\pool_code\\pool_total_amount", "", "0000001000"}}},
      {gt_v5_0, "PB", "EX " "01" "O" "01" "02" + amt + amt2 + "0000001000", true,
       {{"feature_probables\\races\\race\\pool_codes\\pool_code\\posting_price", "", "<none>"},
        {"feature_probables\\races\\race\\pool_codes\\pool_code\\rows\\row", "runner_number", "01"}}},
      {gt_v6_5, "SP",
       "WIN" "O" "0000100" "01" "01" + amt + amt2 + "PLC" "F" "0000100" "01" "02" + amt + amt2 + amt + "SHW" "O" +
           "0000100" "00" + amt,
       true,
       {{"wps_probables\\races\\race\\pool_codes\\pool_code<1>", "pool", "Win"},
        {"wps_probables\\races\\race\\pool_codes\\pool_code<2>\\rows\\row", "lo_prob", amt2},
        {"wps_probables\\races\\race\\pool_codes\\pool_code<3>", "pool", "Show"},
        {"wps_probables\\races\\race\\pool_codes\\pool_code<1>", "posting_price", "0000100"}}},
      {gt_v5_0, "SP", "WIN" "O" "01" "01" + amt + amt2 + "SHX1234567", true,
       {{"wps_probables\\races\\race", "TBD", "SHX1234567"},
        {"wps_probables\\races\\race\\pool_codes\\pool_code", "pool_total", amt2}}},
      {gt_v6_5, "TF", "EX " "O" "0000100" + amt + "02" "01" "01" "02" + amt2, true,
       {{"top_n_feature_probables\\races\\race\\pool_codes\\pool_code\\combinations\\combination", "runners", "01,02"},
        {"top_n_feature_probables\\races\\race\\pool_codes\\pool_code\\combinations\\combination", "runner_number_2", "02"},
        {"top_n_feature_probables\\races\\race\\pool_codes\\pool_code", "posting_price", "0000100"}}},
      {gt_v5_0, "TF", "EX " "O" + amt + "03" "01" "010203" + amt2, true,
       {{"top_n_feature_probables\\races\\race\\pool_codes\\pool_code\\combinations\\combination", "runners", "01,02,03"},
        {"top_n_feature_probables\\races\\race\\pool_codes\\pool_code\\combinations\\combination", "prob", amt2}}},
      {gt_v6_5, "FN", "03010103  020104  030108  00", true,
       {{"finish\\races\\race", "num_positions", "03"},
        {"finish\\races\\race\\positions\\position<3>\\runners", "runners_list", "08"},
        {"finish\\races\\race\\positions\\position<2>\\runners\\runner", "entry_value", "  "},
        {"finish\\races\\race", "num_scratches", "00"}}},
      {gt_v5_0, "FN", "01" "010103AA" "00", false, {{"finish\\races\\race\\positions\\position\\runners", "runners_list", "03"}}},
      {gt_v5_0, "FN", "02" "010103" "02020405" "01" "07", true,
       {{"finish\\races\\race\\positions\\position<2>\\runners", "runners_list", "04,05"},
        {"finish\\races\\race\\scratches", "scratches_list", "07"},
        {"finish\\races\\race\\scratches\\scratch", "runner_number", "07"}}},
      {gt_v6_5, "RS", "TRI" + S('0', 9) + "0000200" + "01" + "N" "01" "01/03/05" "000001250" + S('0', 9) + "USD", true,
       {{"result\\races\\race\\pool_codes\\pool_code\\prices\\price", "runner", "01/03/05"},
        {"result\\races\\race\\pool_codes\\pool_code\\prices\\price\\price_status", "status", "Normal price"},
        {"result\\races\\race\\pool_codes\\pool_code\\prices\\price", "_TBD2_", "USD"},
        {"result\\races\\race\\pool_codes\\pool_code", "pool", "Trifecta"}}},
      {gt_v5_0, "RS", "WIN" + S('0', 9) + "01" + "R" "01" "03" "000001250", true,
       {{"result\\races\\race\\pool_codes\\pool_code\\prices\\price", "price_amount", "000001250"},
        {"result\\races\\race\\pool_codes\\pool_code\\prices\\price\\price_status", "status", "Refund price"},
        {"result\\races\\race\\pool_codes\\pool_code\\prices\\price", "_TBD_", "<none>"}}},
      {gt_v6_5, "WP", "02" "DD " "0000200" "010302" + amt + amt2, true,
       {{"willpays\\races\\race", "num_runners", "02"},
        {"willpays\\races\\race\\pool_codes\\pool_code", "num_previous_winners", "1"},
        {"willpays\\races\\race\\pool_codes\\pool_code\\previous_winners\\previous_winner\\runners\\runner<2>", "willpay", amt2},
        {"willpays\\races\\race\\pool_codes\\pool_code\\previous_winners\\previous_winner", "race2", "02"}}},
      {gt_v6_5, "WP", pick4, true,
       {{"willpays\\races\\race", "num_runners", "<none>"},
        {"willpays\\races\\race\\pool_codes\\pool_code", "num_legs", "02"},
        {"willpays\\races\\race\\pool_codes\\pool_code\\legs", "num_prices", "01"},
        {"willpays\\races\\race\\pool_codes\\pool_code\\legs\\leg<2>\\runners\\runner", "winner", "07"},
        {"willpays\\races\\race\\pool_codes\\pool_code\\legs\\prices\\price", "price", "0000012345"}}},
      {gt_v5_0, "WP", "02" "P03" "0102030405" "02" + amt + "03" + amt2, true,
       {{"willpays\\races\\race\\pool_codes\\pool_code", "num_previous_winners", "1"},
        {"willpays\\races\\race\\pool_codes\\pool_code\\previous_winners\\previous_winner", "race3", "05"},
        {"willpays\\races\\race\\pool_codes\\pool_code\\previous_winners\\previous_winner\\runners\\runner<2>", "num_needed", "03"}}},
      {gt_v6_5, "SM", "123" "01" "01" "01" + S('1', 9) + S('2', 9) + S('3', 9), true,
       {{"123_pool_score\\races\\race\\pool_codes\\pool_code", "pool", "One Two Three pool"},
        {"123_pool_score\\races\\race\\pool_codes\\pool_code\\runners\\runner", "show_pool_score", S('3', 9)}}},
      {gt_v6_5, "O2", "EX " "O" "01" "01" "02" "   X" "  50" + amt, true,
       {{"2_legged_pool_odds\\races\\race\\pool_codes\\pool_code\\rows\\row\\cols\\col<1>", "odd", "  X"},
        {"2_legged_pool_odds\\races\\race\\pool_codes\\pool_code\\rows\\row\\cols\\col<2>", "odd", " 50"},
        {"2_legged_pool_odds\\races\\race\\pool_codes\\pool_code", "pool_total_amount", amt}}},
      {gt_v6_5, "TV", "TRI" "01" "000001000002000003" "00000010" "00000020" "00000030" + S('9', 12), true,
       {{"triple_vales\\races\\race\\pool_codes\\pool_code\\runners\\runner", "runner_total_vales", "000003"},
        {"triple_vales\\races\\race\\pool_codes\\pool_code", "total_sales", S('9', 12)}}},
      {gt_v6_5, "PG", "10" "02" "TRI" "03" + S('1', 12) + S('2', 12) + S('3', 12) + "SPR" "04" + S('4', 36), true,
       {{"pool_guarantees_and_jackpot\\races\\race", "nr", "10"},
        {"pool_guarantees_and_jackpot\\races\\race\\pools\\pool<2>\\pool_codes\\pool_code", "pool", "Superfecta"},
        {"pool_guarantees_and_jackpot\\races\\race\\pools\\pool<1>\\pool_codes\\pool_code", "carry_in", S('2', 12)}}},
      {gt_v6_5, "PL", "02" "01" "P04" + S('1', 9) + S('2', 9) + "N" + S('0', 9), true,
       {{"pickn_live_money\\races\\race\\pools\\pool\\pool_codes\\pool_code\\runners\\runner<2>", "runner_money", S('2', 9)},
        {"pickn_live_money\\races\\race", "sp_fav_used", "N"}}},
  };
  return cases;
}

// Each case gets its own fixture, so elements kept from another message cannot satisfy a path, and
// a path step without a number finds the case's own element.
TEST(SportechParser, EveryTypeInBothVersions) {
  for (const auto& k : TypeCases()) {
    SCOPED_TRACE(k.Type + " v" + GameTypeVersionText[k.Version]);
    TParserFixture f(k.Version);
    const std::string frame = Frame(k.Type, "02", k.Data, {.Version = GameTypeVersionText[k.Version]});
    // Checked apart from the parse, so a wrong trailer and a wrong layout show up as different
    // failures.
    EXPECT_TRUE(f.Parser->Checksum(frame, false));
    EXPECT_EQ(f.Parse(frame), k.Result) << f.Xml();
    for (const auto& e : k.Expect) EXPECT_EQ(f.Value(e.Path, e.Attribute), e.Value) << e.Path << " @" << e.Attribute;
    // Only a case that is True to begin with can show this, as the added Z has to turn its result
    // around. The second fixture keeps the first document out of it.
    if (k.Result) {
      // One byte more is read completely and reported False.
      TParserFixture g(k.Version);
      EXPECT_FALSE(g.Parse(Frame(k.Type, "02", k.Data + "Z", {.Version = GameTypeVersionText[k.Version]})));
    }
  }
}

TEST(SportechParser, ProtocolFiveRefusesFiveTypes) {
  const std::pair<const char*, const char*> refused[] = {
      {"SM", "123 Pool Score message is not supported in protocol v5.0"},
      {"O2", "2 Legged Pool message is not supported in protocol v5.0"},
      {"TV", "Triple Values message is not supported in protocol v5.0"},
      {"PG", "Pool Guarantees message is not supported in protocol v5.0"},
      {"PL", "Pickn Live Money message is not supported in protocol v5.0"}};
  for (const auto& [type, line] : refused) {
    TParserFixture f(gt_v5_0);
    // The frame has the default header, which reads 6.5, while the parser is set to 5.0, so it is
    // the parser's own setting that decides the refusal. The 107 bytes of data are there to be
    // ignored: none of them may reach the document.
    EXPECT_FALSE(f.Parse(Frame(type, "02", "1001P04" + S('0', 100))));
    EXPECT_TRUE(f.Logged(line, true)) << type;
    // The header is handled before the type is refused: the meet exists and is stamped but has no
    // child element.
    const auto* meet = f.At("");
    ASSERT_NE(meet, nullptr);
    EXPECT_EQ(meet->Count(), 0);
    EXPECT_TRUE(meet->AttribExists("last_msg_received"));
  }
}

TEST(SportechParser, ChecksumDigitsAndQuotedBytes) {
  TParserFixture f;
  const std::string good = Frame("JM", "01", "INQ");
  EXPECT_TRUE(f.Parser->Checksum(good, false));
  std::string letter = good;
  // The second byte from the end is one of the five checksum digits, so the frame's content stays
  // intact and only the number becomes unreadable.
  letter[letter.size() - 2] = 'A';
  EXPECT_FALSE(f.Parser->Checksum(letter, false));
  std::string blanks = good;  // leading blanks read as a number
  const std::string digits = good.substr(good.size() - 5);
  const auto value = std::stoul(digits);
  // The same value with blanks for its leading zeros, still five characters wide: 01234 would
  // become a blank and 1234. The width must hold, because the digits are taken from the frame's
  // end.
  blanks.replace(blanks.size() - 5, 5, Padded("", 5 - std::to_string(value).size()) + std::to_string(value));
  EXPECT_TRUE(f.Parser->Checksum(blanks, false));
  // A sum that masks to zero passes with five zero digits: bytes 1.. summing to 0x8000.
  std::string zero = "\x02" + std::string(256, '\x80') + "00000";
  // 256 bytes of 128 sum to 32768, whose low 15 bits are 0. The leading STX is left out of the
  // sum; with it the total would be 32770, or 2 after the mask, and five zeros would not match.
  EXPECT_TRUE(f.Parser->Checksum(zero, false));
  // The failure line quotes the frame's own bytes, control characters escaped; frames too
  // short for digits read nothing outside them.
  f.Log.clear();
  // The literal is split after \x02 because a hex escape takes in all hex digits that follow and
  // would swallow the 12. Four bytes cannot hold five checksum digits, so the check must fail, and
  // extra logging is on for the lines looked up below.
  EXPECT_FALSE(f.Parser->Checksum(std::string("\x02" "12\x03", 4), true));
  ASSERT_FALSE(f.Log.empty());
  EXPECT_EQ(f.Log[0].Text, "message checksum failed: *\\x0212\\x03*");
  EXPECT_FALSE(f.Parser->Checksum(std::string_view(), false));
  // The empty frame was checked without extra logging, so this line comes from the 4-byte frame;
  // the log is not cleared in between.
  EXPECT_TRUE(f.Logged("Extra Logging: checksum of *", false));
}

TEST(SportechParser, HeaderFieldsAndShortFrames) {
  const std::string frame = Frame("JM", "01", "INQ");
  // 62 bytes give nothing and 63 give both fields, although the name is complete after 42: the
  // getters wait for the whole header.
  EXPECT_EQ(TSportechParser::GetVersion(frame.substr(0, 62)), "");
  EXPECT_EQ(TSportechParser::GetMeetName(frame.substr(0, 62)), "");
  EXPECT_EQ(TSportechParser::GetVersion(frame.substr(0, 63)), "6.5");
  EXPECT_EQ(TSportechParser::GetMeetName(frame.substr(0, 63)), Padded("GAME PARK", 30));
  TParserFixture f;
  // All these lengths are below the 69-byte minimum. 63 is among them because the version and the
  // name can already be read from it, yet the parser must still refuse it; 68 is the longest
  // refused length.
  for (std::size_t len : {0u, 1u, 62u, 63u, 68u}) {
    SCOPED_TRACE(len);
    // Cleared each time, so a line from the previous length cannot pass for this one.
    f.Log.clear();
    EXPECT_FALSE(f.Parse(frame.substr(0, len)));
    EXPECT_TRUE(f.Logged("Rx: message length too short, flushing current buffer [", false));
  }
  EXPECT_EQ(f.Doc.Root()->Count(), 0);  // nothing written
  // 69 bytes pass the length check, so the header is parsed and the meet made; the result is False
  // because the message itself has no data.
  EXPECT_TRUE(f.Parse(Frame("JM", "01", "")) == false);  // 69 bytes: header, no data
  EXPECT_NE(f.At(""), nullptr);
}

TEST(SportechParser, MeetsAreKeyedByFiveHeaderFields) {
  TParserFixture f;
  testing::THeader h;
  f.Parse(Frame("JM", "01", "INQ", h));
  testing::THeader other = h;
  // Session and source are outside the key: both change here, and the count stays at 1.
  other.Session = "0099";
  other.Source = "XX";
  f.Parse(Frame("JM", "01", "INQ", other));
  EXPECT_EQ(f.Doc.ByPath("meets")->Count(), 1);
  // Pointers to members let one loop change each of these key fields in turn, from a fresh copy of
  // h so that a single field differs. The first character becomes 9, or 8 if it was 9, so it is
  // sure to change. Each of the four makes a new meet: 1 + 4 = 5.
  for (auto change : {&testing::THeader::MeetNumber, &testing::THeader::MeetId, &testing::THeader::PerformanceNumber,
                      &testing::THeader::PerformanceType}) {
    testing::THeader changed = h;
    std::string& field = changed.*change;
    field[0] = field[0] == '9' ? '8' : '9';
    f.Parse(Frame("JM", "01", "INQ", changed));
  }
  EXPECT_EQ(f.Doc.ByPath("meets")->Count(), 5);
  // Trailing blanks are part of the name: a 31st character is another meet.
  testing::THeader blanks = h;
  // 29 padded characters and an X fill the 30-byte name, so only its last byte differs from the
  // first meet's, and that is enough for a sixth meet.
  blanks.MeetName = Padded("GAME PARK", 29) + "X";
  f.Parse(Frame("JM", "01", "INQ", blanks));
  EXPECT_EQ(f.Doc.ByPath("meets")->Count(), 6);
  EXPECT_EQ(f.Value("", "meet_name"), Padded("GAME PARK", 30));
}

TEST(SportechParser, FutureAndUnknownTypes) {
  TParserFixture f;
  // FU is declined quietly: False, nothing logged, but the meet is made and stamped. ZZ gives the
  // same result and adds an error line, so the log is what tells the two apart.
  EXPECT_FALSE(f.Parse(Frame("FU", "01", "")));
  EXPECT_TRUE(f.Log.empty());
  EXPECT_EQ(f.At("")->Count(), 0);
  EXPECT_TRUE(f.At("")->AttribExists("last_msg_received"));
  EXPECT_FALSE(f.Parse(Frame("ZZ", "01", "")));
  EXPECT_TRUE(f.Logged("Message Type \"ZZ\" is not implemented in this version.", true));
}

TEST(SportechParser, ReplaceRulesAndStamps) {
  TParserFixture f;
  const std::string ri = kDate + kTime + kPost + "GAME " + S(' ', 6) + "OPEN    ";
  f.Parse(Frame("RI", "03", ri));
  f.Parse(Frame("RI", "03", kDate + kTime + kPost + "OTHER" + S(' ', 6) + "CLOSED  "));
  EXPECT_EQ(f.Doc.ByPath("meets\\meet\\race_information\\races")->Count(), 1);
  EXPECT_EQ(f.Value("race_information\\races\\race", "track"), "OTHER");
  // Race numbers are compared as text, so " 3" is another race than "03" and the count goes to 2.
  f.Parse(Frame("RI", " 3", ri));
  EXPECT_EQ(f.Doc.ByPath("meets\\meet\\race_information\\races")->Count(), 2);
  // Pools of a race: EX and TRI kept apart, a second EX replaces only EX.
  const std::string pb = "00" "O" "0000100" "0000000000";
  f.Parse(Frame("PB", "03", "EX " + pb));
  f.Parse(Frame("PB", "03", "TRI" + pb));
  // A rebuilt pool moves to the end: after EX, TRI and EX again the order is TRI, EX. That is why
  // TRI is looked up as number 1 and the total 0000000777 at number 2.
  f.Parse(Frame("PB", "03", "EX " "00" "O" "0000100" "0000000777"));
  const std::string pools = "feature_probables\\races\\race\\pool_codes";
  EXPECT_EQ(f.At(pools)->Count(), 2);
  EXPECT_EQ(f.Value(pools + "\\pool_code<1>", "code"), "TRI");
  EXPECT_EQ(f.Value(pools + "\\pool_code<2>\\pool_total_amount"), "0000000777");
  // Pool names: unknown codes keep their three characters.
  f.Parse(Frame("PB", "03", "XYZ" + pb));
  // DDX shares its first two letters with the Daily Double code "DD ", so this shows that a pool
  // name is found by all three characters, the blank included.
  f.Parse(Frame("PB", "03", "DDX" + pb));
  EXPECT_EQ(f.Value(pools + "\\pool_code<3>", "pool"), "XYZ");
  EXPECT_EQ(f.Value(pools + "\\pool_code<4>", "pool"), "DDX");
  // BI rebuilds its element; stamps are updated in place.
  f.Parse(Frame("BI", "01", "02OO"));
  f.Parse(Frame("BI", "01", "01C"));
  EXPECT_EQ(f.Doc.ByPath("meets\\meet")->GetElementCountByName("race_betting_information"), 1);
  EXPECT_EQ(f.Value("race_betting_information", "number_of_races"), "01");
  // One stamp each is required on the meet, which every message touched, and on a race and a pool
  // that were replaced. A stamp added where it should be updated would be counted twice.
  for (const std::string& path : std::vector<std::string>{"", "race_information\\races\\race", pools + "\\pool_code<2>"}) {
    int stamps = 0;
    const auto* e = f.At(path);
    for (int i = 0; i < e->AttributeCount(); ++i) stamps += e->Attributes().GetValue(i)->Name() == "last_msg_received";
    EXPECT_EQ(stamps, 1) << path;
  }
  // L3: segments 1, 2, 3 make one pool with three segments; a new segment 1 starts over.
  const std::string rows = "01" "05" "01" "0000000001";
  // Each message is one segment of a three-segment pool: one row for runner 05 with one column of
  // 0000000001, then 20 zeros for the segment total and the pool total, ten digits each.
  for (const char* segment : {"01", "02", "03"})
    EXPECT_TRUE(f.Parse(Frame("L3", "01", std::string("TRI" "O" "03") + segment + rows + S('0', 20))));
  const std::string segments = "3_legged_pool\\races\\race\\pool_codes\\pool_code\\segments";
  EXPECT_EQ(f.At(segments)->Count(), 3);
  f.Parse(Frame("L3", "01", "TRI" "O" "03" "01" + rows + S('0', 20)));
  EXPECT_EQ(f.At(segments)->Count(), 1);
  // CC "NO CHANGE" leaves the card change alone.
  f.Parse(Frame("CC", "01", "01" "02" "01" "01" "SCRATCHED"));
  EXPECT_TRUE(f.Parse(Frame("CC", "01", "NO CHANGE")));
  EXPECT_EQ(f.Value("card_change\\races\\race\\runners\\runner", "scratched_indicator"), "SCRATCHED");
  // 5.0 SP "TBD" is appended to a kept race every time.
  f.Use(gt_v5_0);
  // The WIN pool has 00 rows and a zero total; the last ten bytes do not start with SHW and so
  // become TBD. Two such messages rebuild the pool but keep the race, which ends with race_number
  // once and TBD twice.
  const std::string sp = "WIN" "O" "00" "0000000000" "SHX1234567";
  f.Parse(Frame("SP", "01", sp, {.Version = "5.0"}));
  f.Parse(Frame("SP", "01", sp, {.Version = "5.0"}));
  EXPECT_EQ(f.At("wps_probables\\races\\race")->AttributeCount(), 3);  // race_number, TBD, TBD
}

TEST(SportechParser, CountsAndLookAheadsReadOnlyInsideTheData) {
  // Counts that claim more than the data holds, look-aheads at the data's end: every read
  // stays inside the data (ASan) and the result is False.
  struct TCase {
    // A case stops inside a field or claims more items than follow. "01," ends on a separator that
    // announces another runner. In DD, 09 runners need 9 x 10 + 6 = 96 bytes a winner where 2 are
    // left, so no winner is read and those 2 bytes stay unread.
    std::int32_t Version;
    const char* Type;
    std::string Data;
  } cases[] = {
      {gt_v6_5, "WO", kDate + kTime + kPost + "A" + "99" + "01"},
      {gt_v6_5, "WR", "99" "01"},
      {gt_v6_5, "PT", "99" "WI"},
      {gt_v6_5, "CI", "GAME" "0610" "99"},
      {gt_v6_5, "CC", "NO CH"},
      {gt_v6_5, "CC", "01" "02" "03" "01" "SCRAT"},
      {gt_v6_5, "SP", "WIN" "O" "0000100" "00" + amtOf(10) + "PL"},
      {gt_v5_0, "SP", "WIN" "O" "00" + amtOf(10) + "SH"},
      {gt_v6_5, "RS", "WIN" + S('0', 9) + "0000200" "01" "N" "01" "01/0"},
      {gt_v6_5, "RS", "WIN" + S('0', 9) + "0000200" "01" "N" "01" "01,"},
      {gt_v6_5, "WP", "P"},
      {gt_v6_5, "WP", "09" "DD " "0000200" "01"},
      {gt_v6_5, "L2", "DD " "O" "99" "01" "99"},
      {gt_v6_5, "PG", "10" "99" "TRI"},
      {gt_v6_5, "TF", "EX " "O" "0000100" + amtOf(10) + "09" "99"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.Type) + ": " + k.Data);
    TParserFixture f(k.Version);
    std::string frame = Frame(k.Type, "01", k.Data, {.Version = GameTypeVersionText[k.Version]});
    // The parser gets exactly the frame's bytes: a copy of its own size.
    std::unique_ptr<char[]> exact(new char[frame.size()]);
    // Only the frame's own bytes are copied, with no NUL after them and no spare room, so a read
    // one byte too far leaves the allocation. In a std::string it would land on the terminator and
    // go unnoticed.
    std::memcpy(exact.get(), frame.data(), frame.size());
    // Called directly with extra logging on, so that the log lines too are made from the exact
    // buffer.
    EXPECT_FALSE(f.Parser->ParseMessage(std::string_view(exact.get(), frame.size()), f.Doc, true));
  }
}

TEST(SportechParser, LoggedCountFailuresKeepWhatWasWritten) {
  TParserFixture f;
  // X1 is written to num_runners as received, so the attribute and the race's stamp outlive the
  // failed count.
  EXPECT_FALSE(f.Parse(Frame("WR", "01", "X1" + S('0', 40))));
  EXPECT_TRUE(f.Logged("**Runner Total, received X1 as number of runners. [X1", true));
  EXPECT_EQ(f.Value("wps_runner_totals\\races\\race", "num_runners"), "X1");
  EXPECT_TRUE(f.At("wps_runner_totals\\races\\race")->AttribExists("last_msg_received"));
  // Here a bad count leaves no element at all, in contrast to the runner totals above.
  EXPECT_FALSE(f.Parse(Frame("BI", "01", "A3OOO")));
  EXPECT_TRUE(f.Logged("**Race Better Info, received A3 as number of races. [A3OOO]", true));
  EXPECT_EQ(f.At("race_betting_information"), nullptr);
  EXPECT_FALSE(f.Parse(Frame("PB", "01", "EX " "X1" "O" "0000100")));
  EXPECT_TRUE(f.Logged("Feature Probables, received X1 as number of rows. [", true));
  f.Use(gt_v5_0);
  // The 6.5 parse above logged the same words as an error. Clearing the log and asking for a line
  // that is no error makes sure that 5.0 logs it at its own level.
  f.Log.clear();
  EXPECT_FALSE(f.Parse(Frame("PB", "01", "EX " "X1" "O", {.Version = "5.0"})));
  EXPECT_TRUE(f.Logged("Feature Probables, received X1 as number of rows. [", false));
  f.Use(gt_v6_5);
  // The 22 zeros are the WIN section's one row, 2 + 10 bytes, and its 10-digit total. PLC is
  // absent and skipped, so the failing ZZ belongs to SHW and the log line must carry that label.
  EXPECT_FALSE(f.Parse(Frame("SP", "01", "WIN" "O" "0000100" "01" + amtOf(22) + "SHW" "O" "0000100" "ZZ")));
  EXPECT_TRUE(f.Logged("WPS Probables (SHW), received ZZ as number of rows. [", false));
  // The position after the failed counts is the data's end.
  EXPECT_TRUE(f.Parse(Frame("TF", "01", "EX " "O" "0000100" + amtOf(10) + "AA" "BB")));
  EXPECT_TRUE(f.Logged("Top n Feature Probables, received AA as number of legs, and BB as number of combinations. [", false));
}

TEST(SportechParser, ExtraLoggingLines) {
  TParserFixture f;
  EXPECT_TRUE(f.Parse(Frame("RI", "01", kDate + kTime + kPost + "GAME " + S(' ', 6) + "OPEN    "), true));
  // Control characters in the quoted frame are escaped, so STX shows as \x02. Right after it come
  // the version, the source, the session and, at offset 10, the type.
  EXPECT_TRUE(f.Logged("Extra Logging: Message Received [\\x026.5ES0001RI", false));
  EXPECT_TRUE(f.Logged("Extra Logging: Parsed Header: Protocol Version=\"6.5\"; TRA Source ID=\"ES\"; ", false));
  // The log quotes the fields as received, 02292020 here, while the document holds the date as
  // 02/29/2020.
  EXPECT_TRUE(f.Logged("Extra Logging: race_information: Date =\"02292020\"; Time =\"125900\"; ", false));
  EXPECT_TRUE(f.Logged("* into *TXMLElement*", false));
}

}  // namespace
}  // namespace quillan::plugins::sportech
