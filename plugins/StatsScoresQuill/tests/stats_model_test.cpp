// The league model: copy and merge rules, stored and output forms, date texts.
#include <gtest/gtest.h>

#include "plugins/StatsScoresQuill/date_format.h"
#include "plugins/StatsScoresQuill/stats_league.h"
#include "plugins/StatsScoresQuill/tests/stats_test_support.h"

namespace quillan::plugins::stats {
namespace {

using testing::At;

// Checks the league model on its own, without an engine or a service. The tests build one football
// league with one game, send it through the output form, the stored form, Merge and Assign, and
// compare the resulting text or fields. This helper gives the document as text without a document
// type, so that whole fragments can be compared character for character.
std::string Text(TXMLUnicode& xml) {
  xml.SetWriteDocType(false);
  std::string text;
  xml.SaveToString(text, false);
  return text;
}

// The include flags are left at their defaults, which means included. Only the home team gets a
// conference, so both the present and the absent attribute can be seen.
TLeague MakeLeague() {
  TLeague league;
  league.ID = "1";
  league.Name = "National";
  league.Alias = "NFL";
  league.DisplayName = "The NFL";
  league.FSportType = stFootball;
  TGame* game = league.AddGame();
  game->ID = "g1";
  game->LocalTime = At(2026, 3, 10, 15, 5);
  game->UTCTime = At(2026, 3, 10, 19, 5);
  game->GameLocalTime = At(2026, 3, 10, 15, 5);
  game->FStatus = "Pre-Game";
  game->HomeTeam.Name = "Lions";
  game->HomeTeam.Conf = "NFC";
  game->HomeTeam.AddStat("score", "10");
  game->AwayTeam.Name = "Bears";
  game->FStats.Add("clock", "12:05");
  game->FGameInfo.Add("stadium-name", "Field");
  return league;
}

TEST(StatsModel, FormatsAreTheSameOnEveryMachine) {
  // "mm" is the month except right after an hour, where it means minutes: "dd/mm/yyyy" gives 03
  // for March, "h:mm" gives 9:41. With am/pm the hour runs from 1 to 12, so 00:07 becomes 12:07,
  // and the marker takes its case from the pattern. Month names are English whatever the machine's
  // language.
  struct Case {
    const char* Pattern;
    foundation::TDateTime Value;
    const char* Expected;
  } cases[] = {
      {"dd/mm/yyyy", At(2026, 3, 9), "09/03/2026"},
      {"d/m/yy", At(2026, 3, 9), "9/3/26"},
      {"dd-mmm-yy", At(2026, 12, 9), "09-Dec-26"},
      {"h:nn am/pm", At(2026, 3, 9, 15, 5), "3:05 pm"},
      {"hh:nn:ss AM/PM", At(2026, 3, 9, 0, 7), "12:07:00 AM"},
      {"hh:nn", At(2026, 3, 9, 15, 5), "15:05"},
      {"h:mm", At(2026, 3, 9, 9, 41), "9:41"},  // minutes after an hour
      {"'Date' yyyy", At(2026, 3, 9), "Date 2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTimeText(c.Pattern, c.Value), c.Expected) << c.Pattern;
}

TEST(StatsModel, OutputFormOfAGame) {
  TLeague league = MakeLeague();
  TXMLUnicode xml;
  xml.CreateElement("stats");
  // SaveOutputToXML adds to this counter, so that several leagues can share one total; the caller
  // has to start it at zero.
  int total = 0;
  league.SaveOutputToXML(xml, "dd/mm/yyyy", "h:nn am/pm", total);
  EXPECT_EQ(total, 1);
  const std::string text = Text(xml);
  EXPECT_NE(text.find(R"(<game id="g1" status="Pre-Game" statusReason=""><league id="1" name="National" )"
                      R"(displayname="The NFL" alias="NFL"/><localTime formattedDate="10/03/2026" )"
                      R"(formattedTime="3:05 pm" day="10" month="03" year="2026" time24="15:05" time="3:05" )"
                      R"(ampm="pm"/>)"),
            std::string::npos)
      << text;
  // conf is written only for a team that has one, while an empty alias or city still gets its
  // attribute. An unknown period leaves an empty element.
  EXPECT_NE(text.find(R"(<period/><hometeam name="Lions" alias="" city="" conf="NFC"><stats><score>10</score>)"
                      R"(</stats></hometeam><visitingteam name="Bears" alias="" city=""><stats/></visitingteam>)"
                      R"(<gameinfo><stadium-name>Field</stadium-name></gameinfo><stats><clock>12:05</clock></stats>)"
                      R"(</game>)"),
            std::string::npos)
      << text;

  // Excluded league or game: nothing, and no count.
  league.FGames[0]->FInclude = false;
  TXMLUnicode none;
  none.CreateElement("stats");
  // Both calls below add to the same total and document, so a single check at the end covers the
  // excluded game and the excluded league.
  total = 0;
  league.SaveOutputToXML(none, "", "", total);
  // The game is included again, so that only the league's own flag can keep it out.
  league.FGames[0]->FInclude = true;
  league.Include = false;
  league.SaveOutputToXML(none, "", "", total);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(Text(none), "<stats/>");
}

TEST(StatsModel, StoredFormRoundTrips) {
  TLeague league = MakeLeague();
  // Included is the default, so only a stored false can show that the flags are really written and
  // read.
  league.Include = false;
  league.FGames[0]->FInclude = false;
  TXMLUnicode xml;
  xml.CreateElement("league");
  league.SaveToXML(xml);
  xml.CloseElement();
  EXPECT_EQ(Text(xml).find("rank="), std::string::npos);  // empty rank: no attribute

  TLeague back;
  // LoadFromXML reads from the current element, which has to be moved back to the root after
  // writing.
  xml.SetCurrentElement(xml.Root());
  back.LoadFromXML(xml);
  EXPECT_EQ(back.Alias, "NFL");
  EXPECT_FALSE(back.Include);
  EXPECT_EQ(back.FSportType, stFootball);
  // The next line takes the first game by reference, so the test must end here if there is none.
  ASSERT_EQ(back.FGames.size(), 1u);
  const TGame& g = *back.FGames[0];
  EXPECT_FALSE(g.FInclude);
  EXPECT_EQ(g.HomeTeam.Name, "Lions");
  EXPECT_EQ(g.HomeTeam.Conf, "NFC");
  EXPECT_EQ(g.HomeTeam.GetStat("score"), "10");
  EXPECT_EQ(g.FStats.Get("clock"), "12:05");
  EXPECT_EQ(g.FGameInfo.Get("stadium-name"), "Field");
  // The time is a floating-point value that has been through text, so it is compared with a small
  // tolerance.
  EXPECT_NEAR(g.LocalTime, At(2026, 3, 10, 15, 5), 1e-6);
}

TEST(StatsModel, MergeKeepsIncludeAndLiveDataFollowsTheRules) {
  TLeague kept = MakeLeague();
  kept.Include = false;
  kept.FGames[0]->FInclude = false;
  auto live = std::make_shared<TLiveData>();
  live->Attributes.emplace_back("kept", "1");
  // Only the kept game has live data; the parsed game with the same ID has none, and merging it
  // must not erase this.
  kept.FGames[0]->FLiveData = live;

  TLeague parsed = MakeLeague();
  parsed.Name = "Renamed";
  parsed.FGames[0]->FStatus = "Final";
  TGame* added = parsed.AddGame();
  added->ID = "g2";
  kept.Merge(parsed);

  EXPECT_EQ(kept.Name, "Renamed");
  EXPECT_FALSE(kept.Include);             // Merge keeps the league's Include
  EXPECT_FALSE(kept.FGames[0]->FInclude);  // and each kept game's
  EXPECT_EQ(kept.FGames[0]->FStatus, "Final");
  ASSERT_TRUE(kept.FGames[0]->FLiveData);  // copied from a game without live data: kept
  EXPECT_EQ(kept.FGames[0]->FLiveData->Attributes.at(0).second, "1");
  ASSERT_EQ(kept.FGames.size(), 2u);
  EXPECT_TRUE(kept.FGames[1]->FInclude);

  // Assign copies Include.
  TLeague copy;
  // Unlike Merge, Assign replaces the whole league, the target's Include too: the new league
  // starts as included and ends as excluded.
  copy.Assign(kept);
  EXPECT_FALSE(copy.Include);
  EXPECT_EQ(copy.FGames.size(), 2u);
}

TEST(StatsModel, SportOfAlias) {
  EXPECT_EQ(SportTypeOfAlias("CFL"), stFootball);
  EXPECT_EQ(SportTypeOfAlias("WCBK"), stBasketball);
  EXPECT_EQ(SportTypeOfAlias("MLB"), stBaseball);
  EXPECT_EQ(SportTypeOfAlias("NHL"), stHockey);
  EXPECT_EQ(SportTypeOfAlias("MLS"), stSoccer);
  // The alias is compared with its case, so a lower-case name is not recognised.
  EXPECT_EQ(SportTypeOfAlias("nfl"), stUnknown);
  EXPECT_STREQ(SportTypeName(stHockey), "Hockey");
}

}  // namespace
}  // namespace quillan::plugins::stats
