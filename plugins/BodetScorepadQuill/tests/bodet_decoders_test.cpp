// The sport decoders: one constructed message per message number of every sport, with
// the rows it sets, the browse records, and the clock, score, lamp and flag rules.
#include <gtest/gtest.h>

#include <map>

#include "plugins/BodetScorepadQuill/bodet_sports.h"

namespace quillan::plugins::bodet {
namespace {

using TRows = std::map<std::string, std::string>;

// A decoder with its own table, already bound. Decoder has to be declared before Table, because
// members are initialised in declaration order and Table is built from the decoder's row names.
// The game must have a decoder: the constructor uses the pointer from MakeDecoder at once, and
// that is null for table tennis, for example.
struct TDecoded {
  std::unique_ptr<TBodetSport> Decoder;
  TGameData Table;
  explicit TDecoded(std::int32_t Game) : Decoder(MakeDecoder(Game)), Table(Decoder->RowNames()) { Decoder->Bind(Table); }
  bool Process(const std::string& Text) { return Decoder->Process(Text, Table); }
  std::string Row(const std::string& Name) const {
    const int i = Table.IndexOf(Name);
    // The marker keeps a misspelt row name apart from a row that exists but is still empty.
    return i < 0 ? "<no row>" : Table.Value(i);
  }
  std::string Field(const std::string& Name) const {
    for (int i = 0; i < Decoder->FieldCount(); ++i)
      if (Decoder->FieldName(i) == Name) return Decoder->FieldValue(i);
    return "<no field>";
  }
  // Rows that are not empty.
  TRows Set() const {
    // Empty rows are left out, so comparing two of these maps also catches a row that was filled
    // or emptied in between.
    TRows r;
    for (int i = 0; i < Table.Count(); ++i)
      if (!Table.Value(i).empty()) r[Table.Name(i)] = Table.Value(i);
    return r;
  }
};

struct TMessageCase {
  std::int32_t Game;
  std::string Text;
  TRows Expected;  // rows the message sets (others keep their value)
};

// Builds the bytes that are awkward in a string literal. Values above 0x7F may turn negative as
// char, but the decoder receives the same eight bits.
std::string Bytes(std::initializer_list<int> Values) {
  std::string r;
  for (const int v : Values) r += static_cast<char>(v);
  return r;
}

// Literals are split after a \x escape because the escape swallows every hex digit that follows:
// "07\x02" "04530" is the byte 0x02 and then the text 04530. In "06 0321 9121230" the character
// after the number is a blank and the game digit 0 comes next, followed by set 3, sets won 2 and
// 1, scores " 9" and "12", time-outs 1 and 2, and 30 seconds. In 07, 45:30 counts as 46 started
// minutes and gives "0:46".
const TMessageCase kMessages[] = {
    // volleyball
    {gtVolleyball, "06 0321 9121230",
     {{"CurrentSetNumber", "3"}, {"NbrOfSetsWonByHome", "2"}, {"NbrOfSetsWonByGuest", "1"}, {"ScoreHome", "9"},
      {"ScoreGuest", "12"}, {"NbrOfTimeOutHome", "1"}, {"NbrOfTimeOutGuest", "2"}, {"SecondsOfTimeOutInProgress", "30"}}},
    {gtVolleyball, "07\x02" "04530",
     {{"GameClockStatus", "1"}, {"GameClockHornStatus", "0"}, {"TeamAtService", "0"}, {"MatchDuration", "0:46"},
      {"RawGameClockData", "4530"}, {"SixtyMinutesInGame", "False"}, {"HundredMinutesInGame", "False"}}},
    {gtVolleyball, "080252018252523 915",
     {{"GameHomeSet1", "25"}, {"GameGuestSet1", "20"}, {"GameHomeSet2", "18"}, {"GameGuestSet2", "25"},
      {"GameHomeSet3", "25"}, {"GameGuestSet3", "23"}, {"GameHomeSet4", "9"}, {"GameGuestSet4", "15"},
      {"GameHomeSet5", "0"}, {"GameGuestSet5", "0"}}},
    // tennis
    {gtTennis, "26\x10" "121 5 340154",
     {{"NbrOfSetsWonByHome", "2"}, {"NbrOfSetsWonByGuest", "1"}, {"GamesInCurrentSetHome", "5"},
      {"GamesInCurrentSetGuest", "3"}, {"PointsHome", "40"}, {"PointsGuest", "15"}, {"CurrentSetNumber", "4"},
      {"StatusOfTheService", "1"}}},
    {gtTennis, "271 6 4 7 6 3 6 2 1",
     {{"GameHomeSet1", "6"}, {"GameGuestSet1", "4"}, {"GameHomeSet2", "7"}, {"GameGuestSet2", "6"},
      {"GameHomeSet3", "3"}, {"GameGuestSet3", "6"}, {"GameHomeSet4", "2"}, {"GameGuestSet4", "1"}}},
    // handball
    {gtHandball, "01\x05" "412D4212",
     {{"TypeOfClock", "1"}, {"GameClockStatus", "0"}, {"GameClockHornStatus", "1"}, {"GameClock", "12.4"},
      {"NumberOfTimeOutHomeTeam", "2"}, {"NumberOfTimeOutGuestTeam", "1"}, {"PeriodNumber", "2"}}},
    {gtHandball, "024 07102", {{"HomeScore", "7"}, {"GuestScore", "102"}}},
    {gtHandball, "034200130000245   1000712  091011",
     {{"PenaltyHomeTimeFirst", "2:00"}, {"PenaltyHomeTimeSecond", "1:30"}, {"PenaltyHomeTimeThird", "0:00"},
      {"PenaltyGuestTimeFirst", "2:45"}, {"PenaltyGuestTimeSecond", " :  "}, {"PenaltyGuestTimeThird", "1:00"},
      {"PenaltyHomePlayerFirstNo", "07"}, {"PenaltyHomePlayerSecondNo", "12"}, {"PenaltyHomePlayerThirdNo", "  "},
      {"PenaltyGuestPlayerFirstNo", "09"}, {"PenaltyGuestPlayerSecondNo", "10"}, {"PenaltyGuestPlayerThirdNo", "11"}}},
    {gtHandball, "0441045", {{"HomeTimeOutIndicator", "1"}, {"GuestTimeOutIndicator", "0"}, {"TimeOutTimer", "45"}}},
    {gtHandball, "98HOME TEAM NAME    HTN ", {{"HomeTeamName", "HOME TEAM NAME    "}, {"HomeTeamTrigram", "HTN "}}},
    {gtHandball, "99AWAY", {{"GuestTeamName", "AWAY"}, {"GuestTeamTrigram", ""}}},
    // basketball
    {gtBasketball, "18\x57" "512D432004",
     {{"TypeOfClock", "1"}, {"GameClockStatus", "1"}, {"GameClockHornStatus", "1"}, {"PossessionTimeInSecond", "1"},
      {"MatchStatus", "1"}, {"GameClock", "12.4"}, {"NumberOfTimeOutHomeTeam", "3"}, {"NumberOfTimeOutGuestTeam", "2"},
      {"PeriodNumber", "4"}}},
    {gtBasketball, "1951045", {{"HomeTimeOutIndicator", "1"}, {"GuestTimeOutIndicator", "0"}, {"TimeOutSeconds", "45"}}},
    {gtBasketball, "201930", {{"LocalTime", "19:30"}}},
    {gtBasketball, "305 87102", {{"HomeScore", "87"}, {"GuestScore", "102"}}},
    {gtBasketball, "315 3 40721",
     {{"HomeTeamFouls", "3"}, {"GuestTeamFouls", "4"}, {"NumberOfTheLineOfThePlayer", "07"},
      {"NumberOfFoulsOfThePlayer", "2"}, {"TeamOfThePlayer", "Home"}}},
    {gtBasketball, "3252 7" + Bytes({0x8C}),
     {{"PersonalFoulsTeam", "Guest"}, {"PersonalFoulsPlayerLineNumber", "7"}, {"PersonalFoulsIndicator", "2"}}},
    {gtBasketball, "335" + Bytes({0x88, 0xBF, 0x80, 0x84, 0x86, 0x8C, 0x87, 0x8E, 0x8F, 0xA7, 0xAF, 0xB7}),
     {{"HomePlayer1Foul", "1"}, {"HomePlayer2Foul", "6"}, {"HomePlayer3Foul", "0"}, {"HomePlayer4Foul", "1"},
      {"HomePlayer5Foul", "2"}, {"HomePlayer6Foul", "2"}, {"HomePlayer7Foul", "3"}, {"HomePlayer8Foul", "3"},
      {"HomePlayer9Foul", "4"}, {"HomePlayer10Foul", "4"}, {"HomePlayer11Foul", "5"}, {"HomePlayer12Foul", "5"}}},
    {gtBasketball, "345" + Bytes({0xBF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x41}),
     {{"GuestPlayer1Foul", "6"}, {"GuestPlayer2Foul", "0"}, {"GuestPlayer12Foul", "0"}}},
    {gtBasketball, "36593", {{"GameClockLastMinuteOfPlay", "59.3"}}},
    {gtBasketball, "37 4 5 6 7 8 9101112131415",
     {{"HomePlayer1Number", "4"}, {"HomePlayer6Number", "9"}, {"HomePlayer7Number", "10"}, {"HomePlayer12Number", "15"}}},
    {gtBasketball, "38 4 5 6 7 8 9101112131499", {{"GuestPlayer1Number", "4"}, {"GuestPlayer12Number", "99"}}},
    {gtBasketball, "50\x1e" "24",
     {{"PossessionTimer", "24"}, {"PossessionTimerStatus", "1"}, {"PossessionHornStatus", "1"},
      {"ShotClockStatus", "1"}, {"PossessionTimeInSecond_msg50", "1"}}},
    {gtBasketball, "56521017", {{"PlayerTeam", "Guest"}, {"PlayerLineNumber", "10"}, {"TotalScore", "17"}}},
    {gtBasketball, "60510", {{"ReadSquareIndicatorHomeTeam", "1"}, {"ReadSquareIndicatorGuestTeam", "0"}}},
    {gtBasketball, "98Home Team         HOM ", {{"HomeTeamName", "Home Team         "}, {"HomeTeamTrigram", "HOM "}}},
    {gtBasketball, "99Guests            GST", {{"GuestTeamName", "Guests            "}, {"GuestTeamTrigram", "GST"}}},
    // ice hockey (floorball uses the same decoder)
    {gtIceHockey, "11\x83" "745D7 03 122",
     {{"TypeOfClock", "1"}, {"GameClockStatus", "1"}, {"GameClockHornStatus", "0"}, {"GameClock", "45\"7"},
      {"ScoreHome", "3"}, {"ScoreGuest", "12"}, {"NumberOfThePeriod", "2"}}},
    {gtIceHockey, "127" + Bytes({0xC9}) + "200" + Bytes({0x81}) + "   ",
     {{"HomePlayer1Penalty2Min", "*"}, {"HomePlayer1Penalty5Min", "*"}, {"HomePlayer1Penalty10Min", "*"},
      {"HomePlayer1PenaltyTime", "2:00"}, {"HomePlayer2Penalty2Min", "*"}, {"HomePlayer2Penalty5Min", ""},
      {"HomePlayer2Penalty10Min", ""}, {"HomePlayer2PenaltyTime", ""}}},
    {gtIceHockey, "137" + Bytes({0x00}) + "130" + Bytes({0xC0}) + "500",
     {{"GuestPlayer1Penalty2Min", ""}, {"GuestPlayer1PenaltyTime", "1:30"}, {"GuestPlayer2Penalty5Min", "*"},
      {"GuestPlayer2PenaltyTime", "5:00"}}},
    {gtIceHockey, "147" + Bytes({0x88}) + "100" + Bytes({0x81}) + "045",
     {{"HomePlayer3Penalty2Min", ""}, {"HomePlayer3Penalty5Min", ""}, {"HomePlayer3Penalty10Min", "*"},
      {"HomePlayer3PenaltyTime", "1:00"}, {"GuestPlayer3Penalty2Min", "*"}, {"GuestPlayer3PenaltyTime", "0:45"}}},
    {gtIceHockey, "15701020304  06",
     {{"PenaltyHomePlayer1Number", "01"}, {"PenaltyHomePlayer2Number", "02"}, {"PenaltyHomePlayer3Number", "03"},
      {"PenaltyGuestPlayer1Number", "04"}, {"PenaltyGuestPlayer2Number", "  "}, {"PenaltyGuestPlayer3Number", "06"}}},
    {gtIceHockey, "1671060", {{"HomeTimeoutIndicator", "1"}, {"GuestTimeoutIndicator", "0"}, {"Timeout", "60"}}},
};

TEST(BodetDecoders, EveryMessageSetsItsRowsAndRecords) {
  // Each case gets a new decoder and table, so no expectation leans on a message sent before it. A
  // new message number needs its own entry in kMessages to be covered.
  for (const auto& c : kMessages) {
    SCOPED_TRACE(GameName(c.Game) + " " + c.Text.substr(0, 2));
    TDecoded d(c.Game);
    ASSERT_TRUE(d.Process(c.Text)) << d.Decoder->LastError();
    // Field and row share one name, and Set writes both copies, so one expected value checks the
    // two. Rows that are not listed in the case are not compared.
    for (const auto& [row, value] : c.Expected) {
      EXPECT_EQ(d.Row(row), value) << row;
      EXPECT_EQ(d.Field(row), value) << row;  // the browse record holds the same text
    }
  }
}

// Adding or removing a field of a sport means changing its number here. Floorball and ice hockey
// agree because MakeDecoder gives both the same decoder.
TEST(BodetDecoders, TablesHaveTheSportsRowCounts) {
  const std::pair<std::int32_t, int> counts[] = {{gtVolleyball, 25}, {gtTennis, 16}, {gtHandball, 28},
                                                 {gtBasketball, 110}, {gtIceHockey, 40}, {gtFloorball, 40}};
  for (const auto& [game, rows] : counts) {
    TDecoded d(game);
    EXPECT_EQ(d.Table.Count(), rows) << GameName(game);
    EXPECT_EQ(d.Decoder->FieldCount(), rows) << GameName(game);
  }
  // Games without a decoder are asked for directly, since TDecoded would use the null pointer.
  EXPECT_EQ(MakeDecoder(gtTableTennis), nullptr);
  EXPECT_EQ(MakeDecoder(gtBasketball3x3), nullptr);
  // 12 and -1 lie on either side of the valid range 0 to 8, so both bounds of the check in
  // GameName are covered.
  EXPECT_EQ(GameName(12), "Unknown");
  EXPECT_EQ(GameName(-1), "Unknown");
}

// Browse order and table order are two separate lists, and clients address table rows by number,
// so moving a name in either one is a visible change. Indexes here start at 0: table index 46 is
// row 47, and field 109 is the last of basketball's 110.
TEST(BodetDecoders, BrowseRecordsFollowEachSportsOrder) {
  TDecoded basketball(gtBasketball);
  EXPECT_EQ(basketball.Decoder->FieldName(9), "GameClockLastMinuteOfPlay");   // message 36 after 18
  EXPECT_EQ(basketball.Decoder->FieldName(10), "PossessionTimer");           // then 50
  EXPECT_EQ(basketball.Decoder->FieldName(109), "GuestPlayer12Score");
  EXPECT_EQ(basketball.Table.Name(46), "HomeTeamName");                     // row 47
  TDecoded volleyball(gtVolleyball);
  // No message has been processed yet, so these are the initial values given to the decoder's
  // constructor. They exist in the records alone; the table rows start empty.
  EXPECT_EQ(volleyball.Field("MatchDuration"), "0:00");
  EXPECT_EQ(volleyball.Field("GameClockStatus"), "1");
  EXPECT_EQ(volleyball.Field("GameHomeSet5"), "0");
  TDecoded tennis(gtTennis);
  EXPECT_EQ(tennis.Field("GameGuestSet4"), "-");
  EXPECT_EQ(tennis.Field("NbrOfSetsWonByHome"), "0");
}

// All steps run on one decoder, because the two flags carry over from one clock to the next.
// Reordering the steps changes the results.
TEST(BodetDecoders, VolleyballClockCountsHoursAndCarriesStartedMinutes) {
  TDecoded d(gtVolleyball);
  struct TStep { const char* Clock; const char* Duration; const char* Sixty; const char* Hundred; };
  // A minute counts once it has started: 59:59 makes 60 and shows "1:00", and 99:59 makes 100 and
  // shows "1:40". The text "1005" could also be read as 10:05; after the hundred-minute flag was
  // set by the step before, it is 100 minutes and 50 seconds, so 101 started minutes or "1:41".
  // "0000" has no started minute and stays "0:00", while "0030" already gives "0:01".
  const TStep sequence[] = {
      {"4530", "0:46", "False", "False"},
      {"5959", "1:00", "True", "False"},   // 59 started minutes round up into the hour
      {"7000", "1:10", "True", "False"},
      {"9959", "1:40", "True", "True"},
      {"1005", "1:41", "True", "True"},    // three digits of minutes, one of tens of seconds
      {"0000", "0:00", "False", "False"},  // a reset clears both flags
      {"0030", "0:01", "False", "False"},
  };
  for (const auto& s : sequence) {
    SCOPED_TRACE(s.Clock);
    // The literal ends after the status byte and the game digit is added as a separate string,
    // because a digit right after \x02 would become part of the escape.
    ASSERT_TRUE(d.Process(std::string("07\x02") + "0" + s.Clock));
    EXPECT_EQ(d.Row("MatchDuration"), s.Duration);
    EXPECT_EQ(d.Row("SixtyMinutesInGame"), s.Sixty);
    EXPECT_EQ(d.Row("HundredMinutesInGame"), s.Hundred);
  }
  // A clock that is not numeric: the status rows are written, the clock rows are not.
  EXPECT_FALSE(d.Process(std::string("07\x0e") + "045A0"));
  EXPECT_NE(d.Decoder->LastError().find("Invalid game clock"), std::string::npos);
  // The horn was "0" with status byte 0x02 and is "1" with 0x0e. So a message that returns false
  // can still have changed rows: here the status is written before the clock is found to be
  // invalid.
  EXPECT_EQ(d.Row("GameClockHornStatus"), "1");
  // Duration and raw clock still show the last good step, "0030".
  EXPECT_EQ(d.Row("MatchDuration"), "0:01");
  EXPECT_EQ(d.Row("RawGameClockData"), "0030");
}

// Message 08 carries four pairs of set scores and no fifth. With set 5 in play, the fifth pair
// comes from the score of message 06, here 8 and 12, so 06 has to arrive first. Without it the
// pair is "0" and "0", as the 08 case in kMessages expects.
TEST(BodetDecoders, VolleyballFifthSetTakesTheLiveScore) {
  TDecoded d(gtVolleyball);
  ASSERT_TRUE(d.Process("06 0522 812 1  "));
  ASSERT_TRUE(d.Process("080252018252523 915"));
  EXPECT_EQ(d.Row("GameHomeSet5"), "8");
  EXPECT_EQ(d.Row("GameGuestSet5"), "12");
}

TEST(BodetDecoders, ScoreAndClockTexts) {
  // Only a '0' in the tens is dropped. A blank there is kept, which is why the next line expects "
  // 7" with its leading blank.
  EXPECT_EQ(TBodetSport::ProcessScore(' ', '0', '7'), "7");
  EXPECT_EQ(TBodetSport::ProcessScore(' ', ' ', '7'), " 7");
  EXPECT_EQ(TBodetSport::ProcessScore('1', '0', '2'), "102");
  EXPECT_EQ(TBodetSport::FormatGameClock("12D4", '.'), "12.4");
  // The blank survives in front of tenths but is dropped in front of minutes, as the next line
  // shows.
  EXPECT_EQ(TBodetSport::FormatGameClock(" 5D3", '.'), " 5.3");
  EXPECT_EQ(TBodetSport::FormatGameClock(" 907", '.'), "9:07");
  // The separator is used for tenths only; minutes and seconds take a colon whatever is passed.
  EXPECT_EQ(TBodetSport::FormatGameClock("1234", '"'), "12:34");
  EXPECT_EQ(TBodetSport::FormatGameClock("45D7", '"'), "45\"7");
}

TEST(BodetDecoders, BasketballPlayerScoresFollowTheirLineNumbers) {
  TDecoded d(gtBasketball);
  ASSERT_TRUE(d.Process("37 4 5 6 7 8 9101112131415"));
  ASSERT_TRUE(d.Process("56511017"));
  EXPECT_EQ(d.Row("HomePlayer7Score"), "17");
  const TRows before = d.Set();
  // A line number no player carries: only the three message rows change.
  ASSERT_TRUE(d.Process("56519922"));
  // PlayerTeam is written too, but side 1 gives "Home" again, so it does not differ from the
  // earlier snapshot.
  TRows expected = before;
  expected["PlayerLineNumber"] = "99";
  expected["TotalScore"] = "22";
  EXPECT_EQ(d.Set(), expected);
  // Side 3: no team, no player.
  ASSERT_TRUE(d.Process("56531030"));
  EXPECT_EQ(d.Row("PlayerTeam"), "");
  EXPECT_EQ(d.Row("HomePlayer7Score"), "17");
  // An empty line number names nobody, though numbers start empty on the guest side.
  ASSERT_TRUE(d.Process("5652  05"));
  // No message 38 was sent, so the guests' numbers are all still empty. A blank line number
  // compared with them would match the first guest, and 5 points would land there.
  EXPECT_EQ(d.Row("GuestPlayer1Score"), "");
}

TEST(BodetDecoders, UnknownAndShortMessagesChangeNoRow) {
  // The third item is searched for inside the error text. A number that is not defined is printed
  // as an integer, so "050" gives "#5", while Need quotes the two characters as they came. The
  // first short text has 14 of the 15 characters message 06 needs, so it pins the last offset that
  // is read.
  const std::tuple<std::int32_t, std::string, std::string> cases[] = {
      {gtVolleyball, "050", "Message #5 not defined for Volleyball. Can not process data."},
      {gtTennis, "281", "Message #28 not defined for Tennis. Can not process data."},
      {gtHandball, "054", "Message #5 not defined for Handball. Can not process data."},
      {gtBasketball, "405", "Message #40 not defined for Basketball. Can not process data."},
      {gtIceHockey, "177", "Message #17 not defined. Can not process data."},
      {gtVolleyball, "06 0321 912123", "too short"},
      {gtHandball, "034200130000245   1000712  0910", "too short"},
      {gtBasketball, "37 4 5 6", "too short"},
      {gtBasketball, "3351234", "too short"},
      {gtIceHockey, "11\x83" "745D7 03 12", "too short"},
      {gtTennis, "27", "too short"},
  };
  for (const auto& [game, text, error] : cases) {
    SCOPED_TRACE(text);
    TDecoded d(game);
    // Nothing has been processed yet, so this snapshot is empty, and the comparison at the end
    // demands that a refused message leaves no partial rows behind.
    const TRows before = d.Set();
    EXPECT_FALSE(d.Process(text));
    // This read also clears the error, so the check for an empty text has to come second.
    EXPECT_NE(d.Decoder->LastError().find(error), std::string::npos);
    EXPECT_EQ(d.Decoder->LastError(), "");  // reading cleared it
    EXPECT_EQ(d.Set(), before);
  }
}

TEST(BodetDecoders, RowsAnotherSportsTableLacksAreNotWritten) {
  TDecoded d(gtHandball);
  TGameData tennis(MakeDecoder(gtTennis)->RowNames());
  // Binding again replaces every row number. A field whose name the new table lacks gets -1, and
  // Set then updates the record alone.
  d.Decoder->Bind(tennis);
  ASSERT_TRUE(d.Process("024 07102"));
  for (int i = 0; i < tennis.Count(); ++i) EXPECT_EQ(tennis.Value(i), "") << tennis.Name(i);
  EXPECT_EQ(d.Field("HomeScore"), "7");
}

}  // namespace
}  // namespace quillan::plugins::bodet
