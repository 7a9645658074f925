// The nine record types through the source's parser into their tables: cells, child orders,
// keyed replacement, total versus current, team periods, on-ice order and slot 6.
#include <gtest/gtest.h>

#include "plugins/NHLHitsQuill/tests/nhl_test_support.h"

namespace quillan::plugins::nhl {
namespace {

using testing::Goal;
using testing::Player;
using testing::Record;

// The names of the children of the element Path reaches, in order.
std::string Children(TNHLHITSSource& Source, const std::string& Table, const std::string& Path) {
  // Parses the table's XML text afresh on each call, so the answer reflects what the source has
  // written so far, not what its containers hold.
  foundation::TXMLUnicode doc;
  doc.LoadFromString(Source.TableText(Table));
  // An empty Path means the root itself, which is how the tests list a table's top sections. A
  // path that reaches nothing gives null, and the loop below then leaves the result empty instead
  // of dereferencing it.
  const foundation::TXMLElement* e = Path.empty() ? doc.Root() : doc.ByPathIndexed(Path, false);
  std::string names;
  for (int i = 0; e != nullptr && i < e->Count(); ++i) names += (i ? "," : "") + e->GetElement(i)->Name();
  return names;
}

// Compares only as many characters as Prefix has, so a prefix may stop in the middle of a name, as
// "Home2ndSh" does. A Text shorter than Prefix fails the comparison and does not throw, because
// substr clamps the length.
#define EXPECT_PREFIX(Text, Prefix) EXPECT_EQ((Text).substr(0, std::string(Prefix).size()), Prefix)

struct TRecordsFixture : testing::TNHLFixture {
  TRecordsFixture() { Load(); }
};

// The cases share one source and run in order, so a row can depend on the ones before it: the goal
// without a number expects Jones, whom the earlier goal row stored. Keep that order when adding
// rows.
TEST(NHLRecords, EachTypeGivesItsCells) {
  TRecordsFixture f;
  // An empty Table means that only the accepted flag is checked. Column is the element path, and a
  // non-empty Row names an attribute of that element, as HomeCurrent with Period gives "2".
  struct TCase {
    std::string Message;
    bool Accepted;
    std::string Table, Column, Row, Value;
  } cases[] = {
      {Player("17", "H", "2", "1", "Smith"), true, "PlayersData", "Current\\Home\\Player", "", ""},
      {Player("17", "H", "2", "1", "Smith"), true, "playersdata", "Current\\Home\\Player\\LastName", "", "Smith"},
      {Record(2, 28, {{1, "T"}, {2, "31"}, {21, "30"}, {24, "A"}}), true, "GoalieData", "Total\\Away\\Goalie\\Saves", "", "30"},
      {Record(3, 29, {{1, "2"}, {12, "3"}, {24, "H"}, {25, "Hawks"}, {28, "HWK"}}), true, "TeamData", "HomeCurrent", "Period", "2"},
      {Record(3, 29, {{1, "2"}, {12, "3"}, {24, "H"}}), true, "TeamData", "HomePeriods\\Period\\Goals", "", "3"},
      {Record(3, 29, {{1, "2"}, {24, "H"}, {28, "HWK"}}), true, "TeamData", "HomeCurrent\\TeamNHHTricode", "", "HWK"},
      {Record(4, 17, {{1, "4"}, {3, "Tripping"}, {8, "A"}}), true, "PenaltyData", "Away\\Penalty\\Description", "", "Tripping"},
      {Goal("1", "H", "Jones"), true, "GoalData", "Home\\Goal\\GoalLastName", "", "Jones"},
      {Record(6, 16, {{1, "9"}, {12, "Brown"}}), true, "ThreeStarsData", "ThirdStarLastName", "", "Brown"},
      {Record(7, 17, {{1, "2"}, {6, "A"}, {11, "H"}}), true, "ShootoutData", "Away\\Shootout\\GoalieHomeAway", "", "H"},
      {Record(8, 26, {{1, "H"}, {25, "Lee"}}), true, "ShootoutLineupData", "Home\\ShootoutLineup\\Visitor3rdShooterPRName", "", "Lee"},
      {Record(9, 38, {{1, "3"}, {2, "12:01"}, {3, "17"}, {4, "C"}, {33, "H"}}), true, "OnIceData", "Home\\ElapsedTimeinPeriod", "", "12:01"},
      // Rejects leave the tables as they were.
      {Player("", "H", "2"), false, "", "", "", ""},
      {Player("x7", "H", "2"), false, "", "", "", ""},
      {Player("8", "X", "2"), false, "", "", "", ""},
      {Record(3, 24, {{1, "2"}}), false, "", "", "", ""},
      {Record(4, 17, {{8, "H"}}), false, "", "", "", ""},
      {Record(7, 17, {{6, "H"}}), false, "", "", "", ""},
      {Record(8, 26, {{1, "X"}}), false, "", "", "", ""},
      {Record(9, 38, {{33, ""}}), false, "", "", "", ""},
      {Goal("", "H", "Nobody"), true, "GoalData", "Home\\Goal<MAX>\\GoalLastName", "", "Jones"},  // accepted, not stored
      {"no bar at all", false, "", "", "", ""},
      {"10|1|2", false, "", "", "", ""},
      {"x|1|2", false, "", "", "", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Message);
    EXPECT_EQ(f.Process(k.Message), k.Accepted);
    if (!k.Table.empty()) EXPECT_EQ(f.Get(k.Table, k.Column, k.Row), k.Value);
  }
  // The counts cover the whole run, so each of these lines must come from exactly one case. The
  // message 10|1|2 accounts for two of them, one for its type and one for its data.
  EXPECT_EQ(f.Lines("Unknown Message Type: 10"), 1u);
  EXPECT_EQ(f.Lines("Unknown Message Data: 10|1|2"), 1u);
  EXPECT_EQ(f.Lines("Unknown Message Type: x"), 1u);
  // Holds because x|1|2 is the last case. A row added after it that fails with another error would
  // change this text.
  EXPECT_EQ(f.Source->GetLastError(), "'x' is not a valid integer value");
}

// One record of each type used here is enough to have its table written. The comparisons then pin
// the order of the child elements, which readers of the XML may see, so a reordered writer fails
// here even when its values are right.
TEST(NHLRecords, ChildOrdersAsTheTablesWriteThem) {
  TRecordsFixture f;
  ASSERT_TRUE(f.Process(Player("17", "H", "2")));
  ASSERT_TRUE(f.Process(Goal("1", "A")));
  ASSERT_TRUE(f.Process(Record(6, 16, {})));
  ASSERT_TRUE(f.Process(Record(7, 17, {{1, "1"}, {6, "H"}})));
  ASSERT_TRUE(f.Process(Record(8, 26, {{1, "A"}})));
  ASSERT_TRUE(f.Process(Record(4, 17, {{1, "1"}, {8, "H"}})));
  ASSERT_TRUE(f.Process(Record(9, 38, {{3, "17"}, {4, "C"}, {33, "H"}})));
  ASSERT_TRUE(f.Process(Record(3, 29, {{1, "1"}, {24, "A"}})));
  // Both sections are expected although the only player record is for period 2 and no total was
  // sent.
  EXPECT_EQ(Children(*f.Source, "PlayersData", ""), "Current,Total");
  // The player columns are in alphabetical order regardless of case, which is why FaceoffsWon
  // comes before FaceoffWinPercentage and Shots before SHShots.
  EXPECT_EQ(Children(*f.Source, "PlayersData", "Current\\Home\\Player"),
            "Assists,AverageShiftTime,BlockedShots,CaptainAltCaptain,EVShots,EVTOI,FaceoffsLost,FaceoffsWon,"
            "FaceoffWinPercentage,FirstName,Giveaways,Goals,Hits,HomeAwayIndicator,JerseyNumber,LastName,MissedShots,"
            "NumberOfPenalties,NumberOfShifts,PenaltyMinutes,PeriodNumber,PlusMinus,Position,PPShots,PPTOI,PRName,"
            "RecordType,Shots,SHShots,SHTOI,Status,Takeaways,TotalTOI,YTDAssists,YTDGoals");
  // Not alphabetical and not uniform: the first assist has its last name before its jersey, the
  // second assist the other way round.
  EXPECT_EQ(Children(*f.Source, "GoalData", "Away\\Goal"),
            "FirstAssistFirstName,FirstAssistLastName,FirstAssistJersey,FirstAssistPRName,SecondAssistFirstName,"
            "SecondAssistJersey,SecondAssistLastName,SecondAssistPR,GoalElapsedTime,GoalFirstName,"
            "GoalHomeAwayIndicator,GoalJersey,GoalLastName,GoalNumber,GoalPeriod,GoalPRName,GoalStrength,"
            "GoalTypePenaltyShot,RecordType");
  EXPECT_PREFIX(Children(*f.Source, "ThreeStarsData", ""),
            "RecordType,FirstStarFirstName,FirstStarLastName,FirstStarPRName,FirstStarJersey,"
            "FirstStarHomeAwayIndicator,SecondStarFirstName");
  EXPECT_EQ(Children(*f.Source, "ShootoutData", "Home\\Shootout"),
            "AttemptNumber,AwayTeamShootoutScore,Goal,GoalieFirstName,GoalieHomeAway,GoalieJersey,GoalieLastName,"
            "GoaliePRName,HomeTeamShootoutScore,Missed,RecordType,Saved,ShooterFirstName,ShooterHomeAwayIndicator,"
            "ShooterJersey,ShooterLastName,ShooterPRName");
  EXPECT_PREFIX(Children(*f.Source, "ShootoutLineupData", "Away\\ShootoutLineup"),
            "RecordType,StarterTeamHomeAwayIndicator,Home1stShooterJersey,Home1stShooterFirstName,"
            "Home1stShooterLastName,Home1stShooterPRName,Home2ndSh");
  EXPECT_PREFIX(Children(*f.Source, "PenaltyData", "Home\\Penalty"),
            "RecordType,PenaltyNumber,PenaltyType,Description,Period,Asse");
  // A single away record for period 1 still yields all six sections, the home ones included.
  EXPECT_EQ(Children(*f.Source, "TeamData", ""), "HomeCurrent,HomeTotal,HomePeriods,AwayCurrent,AwayTotal,AwayPeriods");
  const std::string onIce = Children(*f.Source, "OnIceData", "Home");
  EXPECT_PREFIX(onIce,
            "PlayersSorted,RecordType,PeriodNumber,ElapsedTimeinPeriod,TeamName,TeamCity,TeamNickname,"
            "TeamNHLHQTricode,HomeAwayIndicator,Player1JerseyNumber,Player1Position,Player1");
  EXPECT_NE(onIce.find("Player5PRName"), std::string::npos);
  // Slots 1 to 5 have columns of their own. Slot 6 has none and shows up only among the
  // PlayersSorted entries.
  EXPECT_EQ(onIce.find("Player6"), std::string::npos);
  EXPECT_EQ(Children(*f.Source, "OnIceData", "Home\\PlayersSorted\\Player"),
            "JerseyNumber,Position,LastName,FirstName,PRName,PlayerData");
}

// Shows which records replace an earlier one and which are added. Period "T" selects the total,
// and a numbered period goes to the current values.
TEST(NHLRecords, KeyedReplacementTotalsAndTeamPeriods) {
  TRecordsFixture f;
  ASSERT_TRUE(f.Process(Player("17", "H", "2", "1")));
  ASSERT_TRUE(f.Process(Player("17", "H", "3", "2")));  // replaces the current entry
  ASSERT_TRUE(f.Process(Player("17", "H", "T", "5")));  // the total list, current untouched
  EXPECT_EQ(f.Get("PlayersData", "Current\\Home\\Player\\Goals"), "2");
  EXPECT_EQ(f.Get("PlayersData", "Current\\Home\\Player<2>"), "");  // wraps to the only one
  EXPECT_EQ(f.Get("PlayersData", "Total\\Home\\Player\\Goals"), "5");
  ASSERT_TRUE(f.Process(Goal("1", "H", "A")));
  ASSERT_TRUE(f.Process(Goal("1", "H", "B")));
  ASSERT_TRUE(f.Process(Goal("2", "H", "C")));
  // Goals are keyed by number: the second goal 1 replaced A with B, and goal 2 was added. With two
  // entries, index 3 wraps to the first, so the last check also proves that no third entry exists.
  EXPECT_EQ(f.Get("GoalData", "Home\\Goal<1>\\GoalLastName"), "B");
  EXPECT_EQ(f.Get("GoalData", "Home\\Goal<2>\\GoalLastName"), "C");
  EXPECT_EQ(f.Get("GoalData", "Home\\Goal<3>\\GoalLastName"), "B");  // wrap-around
  ASSERT_TRUE(f.Process(Record(3, 29, {{1, "3"}, {12, "2"}, {24, "A"}})));
  ASSERT_TRUE(f.Process(Record(3, 29, {{1, "T"}, {12, "4"}, {24, "A"}})));
  EXPECT_EQ(f.Get("TeamData", "AwayCurrent\\Goals"), "2");
  EXPECT_EQ(f.Get("TeamData", "AwayPeriods\\Period", "Period"), "3");
  EXPECT_EQ(f.Get("TeamData", "AwayTotal\\Goals"), "4");
  ASSERT_TRUE(f.Process(Record(8, 26, {{1, "H"}, {2, "1"}})));
  ASSERT_TRUE(f.Process(Record(8, 26, {{1, "H"}, {2, "2"}})));
  // Unlike goals, a second lineup for the same side is added beside the first.
  EXPECT_EQ(Children(*f.Source, "ShootoutLineupData", "Home"), "ShootoutLineup,ShootoutLineup");
  // Case-blind table, exact attribute.
  EXPECT_EQ(f.Get("teamdata", "AwayCurrent", "period"), "<none>");
  // Names wrapped in angle brackets resolve like bare ones. The value is 3 because the later "T"
  // record went to AwayTotal and left AwayCurrent alone.
  EXPECT_EQ(f.Get("teamdata", "<AwayCurrent>", "<Period>"), "3");
}

// The sorted list runs by position, L, C, R, D, G, and not by slot or jersey: Cole, Aho, Aho,
// Bell, Dunn.
TEST(NHLRecords, OnIceOrderSlotSixAndStatistics) {
  TRecordsFixture f;
  ASSERT_TRUE(f.Process(Player("30", "H", "T", "0")));
  // The only record for jersey 9 is this total with 7 goals, and the on-ice entry's PlayerData
  // must show that number.
  ASSERT_TRUE(f.Process(Player("9", "H", "T", "7")));
  // Slots: C 9 Aho, D 4 Bell, L 11 Cole, R 9 Aho (R), G 30 Dunn in slot 6.
  auto onIce = [](const std::string& Jersey5) {
    // Each slot takes five fields starting with jersey, position and last name, so slot n begins
    // at field 3 + 5 * (n - 1): slot 5 at 23, slot 6 at 28. The side follows at 33 and the team
    // name at 34.
    return Record(9, 38, {{1, "2"}, {3, "9"}, {4, "C"}, {5, "Aho"},
                          {8, "4"}, {9, "D"}, {10, "Bell"},
                          {13, "11"}, {14, "L"}, {15, "Cole"},
                          {18, "9"}, {19, "R"}, {20, "Aho"},
                          {23, Jersey5}, {24, "C"}, {25, "Aho"},
                          {28, "30"}, {29, "G"}, {30, "Dunn"},
                          {33, "H"}, {34, "Hawks"}});
  };
  ASSERT_TRUE(f.Process(onIce("9")));  // slot 5 shares slot 1's key: one entry
  const std::string sorted = "Home\\PlayersSorted\\Player";
  EXPECT_EQ(f.Get("OnIceData", sorted + "<1>\\LastName"), "Cole");
  EXPECT_EQ(f.Get("OnIceData", sorted + "<2>\\JerseyNumber"), "9");
  EXPECT_EQ(f.Get("OnIceData", sorted + "<2>\\PlayerData\\Goals"), "7");
  // Slot 4 repeats jersey 9 and the name Aho but plays R, so it keeps an entry of its own: the
  // position is part of the key.
  EXPECT_EQ(f.Get("OnIceData", sorted + "<3>\\Position"), "R");
  EXPECT_EQ(f.Get("OnIceData", sorted + "<4>\\LastName"), "Bell");
  EXPECT_EQ(f.Get("OnIceData", sorted + "<5>\\LastName"), "Dunn");
  EXPECT_EQ(f.Get("OnIceData", sorted + "<6>\\LastName"), "Cole");  // five entries, wraps
  EXPECT_EQ(f.Get("OnIceData", "Home\\TeamName"), "Hawks");
  // A non-integer jersey ends the record there but accepts it: the team name stays.
  std::string broken = onIce("x");
  // The new name makes a skipped field visible: had parsing gone on past slot 5, TeamName would
  // read Crows.
  broken.replace(broken.find("Hawks"), 5, "Crows");
  ASSERT_TRUE(f.Process(broken));
  EXPECT_EQ(f.Get("OnIceData", "Home\\TeamName"), "Hawks");
  // The bad jersey at field 23 is stored as text before parsing stops, while field 34 is never
  // reached.
  EXPECT_EQ(f.Get("OnIceData", "Home\\Player5JerseyNumber"), "x");
}

TEST(NHLRecords, ClearKeepsThreeStarsOnIceAndTeamTotals) {
  TRecordsFixture f;
  ASSERT_TRUE(f.Process(Record(6, 16, {{2, "Star"}})));
  ASSERT_TRUE(f.Process(Record(3, 29, {{1, "T"}, {12, "4"}, {24, "H"}})));
  ASSERT_TRUE(f.Process(Record(3, 29, {{1, "1"}, {12, "1"}, {24, "H"}})));
  ASSERT_TRUE(f.Process(Goal("1", "H")));
  // The purge is sent to the window thread because the containers live there.
  f.Window.Thread.Send([&] { f.Source->PurgeData(); });
  EXPECT_EQ(f.Source->TableCount(), 0u);
  ASSERT_TRUE(f.Process(Record(6, 16, {{7, "Second"}})));
  EXPECT_EQ(f.Get("ThreeStarsData", "SecondStarLastName"), "Second");
  EXPECT_EQ(f.Get("ThreeStarsData", "FirstStarLastName"), "");  // overwritten by the new record
  // The purge removed the tables, so an away record is sent to have TeamData written again. The
  // home values read next can then only come from what the container kept.
  ASSERT_TRUE(f.Process(Record(3, 29, {{1, "2"}, {24, "A"}})));
  EXPECT_EQ(f.Get("TeamData", "HomeTotal\\Goals"), "4");
  EXPECT_EQ(f.Get("TeamData", "HomeCurrent\\Goals"), "1");
  // The home periods are cleared even though the home current and total values survive.
  EXPECT_EQ(f.Get("TeamData", "HomePeriods\\Period"), "<none>");
  // An away goal brings GoalData back without adding a home goal, so a home entry left over from
  // before the purge would show.
  ASSERT_TRUE(f.Process(Goal("2", "A")));
  EXPECT_EQ(f.Get("GoalData", "Home\\Goal"), "<none>");
}

}  // namespace
}  // namespace quillan::plugins::nhl
