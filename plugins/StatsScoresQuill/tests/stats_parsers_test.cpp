// The score parsers of each sport, through single engine cycles.
#include <gtest/gtest.h>

#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/StatsScoresQuill/stats_engine.h"
#include "plugins/StatsScoresQuill/tests/stats_test_support.h"

namespace quillan::plugins::stats {
namespace {

using namespace testing;

// Runs whole engine cycles on small schedule and score files and checks what each sport's parser
// leaves in the output. One table-driven test covers the sports; the others cover a live file that
// arrives after the schedule and schedule entries that lack a date or an identifier. Score entries
// find their game by the key the schedule gave it, so a schedule is put into the service in each
// test. Expected values are keyed as "column|row" and looked up through Get.
struct TSportCase {
  std::string Name;
  std::string ScheduleRoot, Alias, ScoresChild;
  bool ByCode;
  std::string Entries;  // of the scores file
  std::vector<std::pair<std::string, std::string>> Expected;  // "column|row" -> value
};

std::string Get(TStats& Engine, const std::string& Key) {
  const std::size_t bar = Key.find('|');
  std::string data;
  return Engine.GetData(Key.substr(0, bar), bar == std::string::npos ? "" : Key.substr(bar + 1), "", data) ? data
                                                                                                          : "<none>";
}

TEST(StatsParsers, EachSportReadsItsScores) {
  // Basketball takes the period from half before quarter: half 1 with quarter 2 gives 1, quarter 3
  // alone gives 3, and neither gives an empty period. For timeouts, timeouts-left 2 wins over
  // full-timeouts-left 5, and the full count 4 serves only where the other is absent. In baseball
  // the score comes from entries of type runs, where the later 3 replaces the 1.
  const TSportCase cases[] = {
      {"basketball half", "nba-schedule", "NBA", "nba-scores", false,
       R"(<nba-score><gamecode global-id="a"/><gamestate status="Half" half="1" quarter="2" minutes="3" seconds="9"/>)"
       R"(<home-team><linescore score="50" full-timeouts-left="4"/></home-team>)"
       R"(<visiting-team><linescore score="48" timeouts-left="2" full-timeouts-left="5"/></visiting-team></nba-score>)",
       {{"game\\period|", "1"}, {"game\\stats\\clock|", "3:09"}, {"game\\hometeam\\stats\\timeouts|", "4"},
        {"game\\visitingteam\\stats\\timeouts|", "2"}, {"game\\hometeam\\stats\\score|", "50"},
        {"game\\league|alias", "NBA"}}},
      {"basketball quarter", "basketball-cbk-schedule", "CBK", "cbk-scores", false,
       R"(<cbk-score><gamecode global-id="a"/><gamestate status="Q" quarter="3" minutes="1" seconds="15"/></cbk-score>)",
       {{"game\\period|", "3"}, {"game\\stats\\seconds|", "15"}}},
      {"basketball neither", "basketball-wcbk-schedule", "WCBK", "wcbk-scores", false,
       R"(<wcbk-score><gamecode global-id="a"/><gamestate status="Q" minutes="1" seconds="0"/></wcbk-score>)",
       {{"game\\period|", ""}, {"game\\stats\\seconds|", "00"}}},
      {"hockey by global-code", "hockey-nhl-schedule", "NHL", "nhl-scores", true,
       R"(<nhl-score><gamecode global-id="wrong" global-code="a"/><gamestate status="Live" period="2" minutes="7" )"
       R"(seconds="30"/><home-team><linescore score="2" shots="20"/></home-team>)"
       R"(<visiting-team><linescore score="1" shots="17"/></visiting-team></nhl-score>)",
       {{"game\\period|", "2"}, {"game\\stats\\clock|", "7:30"}, {"game\\hometeam\\stats\\shots|", "20"},
        {"game\\visitingteam\\stats\\score|", "1"}, {"game|status", "Live"}}},
      {"baseball runs, last wins", "baseball-mlb-schedule", "MLB", "baseball-mlb-scores", false,
       R"(<baseball-mlb-score><gamecode global-id="a"/><gamestate status="Top" inning="5" balls="2" strikes="1" outs="0"/>)"
       R"(<visiting-score type="runs" number="1"/><visiting-score type="hits" number="9"/>)"
       R"(<visiting-score type="runs" number="3"/><home-score type="runs" number="2"/></baseball-mlb-score>)",
       {{"game\\period|", "5"}, {"game\\stats\\strikes|", "1"}, {"game\\visitingteam\\stats\\score|", "3"},
        {"game\\hometeam\\stats\\score|", "2"}, {"game\\livedata\\visiting-score<2>|type", "hits"}}},
      {"football: unknown game skipped, entry without gamecode ends the walk", "football-cfb-schedule", "CFB",
       "cfb-scores", false,
       R"(<cfb-score><gamecode global-id="zz"/><gamestate status="X"/></cfb-score>)"
       R"(<cfb-score><gamecode/><gamestate status="no id"/></cfb-score>)"
       R"(<cfb-score><gamestate status="ends"/></cfb-score>)"
       R"(<cfb-score><gamecode global-id="a"/><gamestate status="never"/></cfb-score>)",
       {{"game|status", "Pre-Game"}, {"game\\livedata|", "<none>"}}},
  };
  // In the football case the entry for "a" stands behind one without a gamecode, which ends the
  // walk, so the game keeps its schedule status. An unknown id or an empty gamecode only skips its
  // own entry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new engine and service for each case, so no game of another sport can answer a lookup.
    TFeedEngine f;
    TFakeService& service = f.Service;
    TStats& engine = f.Engine;
    // ByCode makes the schedule name the game by global-code instead of global-id. The hockey
    // scores carry global-id="wrong" to show that this attribute is not used for matching there.
    service.Put("X_SCHEDULE_ALL.xml", ScheduleFile(c.ScheduleRoot, "7", c.Alias, {{.Key = "a", .UtcHour = 0, .ByCode = c.ByCode}}));
    service.Put("X_SCORES.xml", ScoresFile(c.ScoresChild, "7", c.Entries));
    service.Put(kFileListName, FileList({{.Name = "X_SCHEDULE_ALL.xml"}, {.Name = "X_SCORES.xml"}}));
    engine.RunCycle();
    for (const auto& [key, value] : c.Expected) EXPECT_EQ(Get(engine, key), value) << key;
  }
}

TEST(StatsParsers, ALiveFileAloneUpdatesOnlyTheGamesItNames) {
  TFeedEngine f("America/Toronto");
  TFakeService& service = f.Service;
  TStats& engine = f.Engine;
  service.Put("NHL_SCHEDULE.xml", ScheduleFile("hockey-nhl-schedule", "4", "NHL",
                                               {{.Key = "h1", .Hour = 12, .ByCode = true}, {.Key = "h2", .ByCode = true}}));
  service.Put(kFileListName, FileList({{.Name = "NHL_SCHEDULE.xml"}}));
  engine.RunCycle();
  // The steps below index the first league and its second game, so both games must have arrived.
  ASSERT_EQ(Get(engine, "|gameCount"), "2");
  // The live file arrives later, alone in the list; the excluded game stays excluded.
  {
    // The model is changed under the engine's lock, as its readers expect. The block ends before
    // the next cycle, because the engine needs the lock itself.
    std::lock_guard lock(engine.Mutex());
    engine.Leagues()[0]->FGames[1]->FInclude = false;
  }
  service.Put("NHL_LIVE.xml", ScoresFile("nhl-scores", "4",
                                         R"(<nhl-score><gamecode global-code="h1"/><gamestate status="Live" period="1" )"
                                         R"(minutes="5" seconds="1"/></nhl-score>)"
                                         R"(<nhl-score><gamecode global-code="h2"/><gamestate status="Live"/></nhl-score>)"));
  service.Put(kFileListName, FileList({{.Name = "NHL_SCHEDULE.xml"}, {.Name = "NHL_LIVE.xml"}}));
  engine.RunCycle();
  // Only h1 is counted; h2 is still in the model but left out of the output.
  EXPECT_EQ(Get(engine, "|gameCount"), "1");
  EXPECT_EQ(Get(engine, "game|status"), "Live");
  EXPECT_EQ(Get(engine, "game\\stats\\clock|"), "5:01");
  // The output hides the excluded game, so its status has to be read from the model, again under
  // the lock.
  std::lock_guard lock(engine.Mutex());
  EXPECT_EQ(engine.Leagues()[0]->FGames[1]->FStatus, "Live");
  // The live file sets the status of h2 but must not undo the choice to exclude it.
  EXPECT_FALSE(engine.Leagues()[0]->FGames[1]->FInclude);
}

TEST(StatsParsers, ScheduleEntriesWithoutWhatTheyNeedAreSkipped) {
  TFeedEngine f;
  TFakeService& service = f.Service;
  TStats& engine = f.Engine;
  // The entries lack, in turn, a date, a gamecode and an id inside the gamecode; the fourth has 30
  // February, which is no date. Only the last is usable: its global-code serves as the id. The
  // skipped ones stand first, which shows that a bad entry does not end the walk as it does in a
  // football scores file.
  service.Put("S_SCHEDULE.xml",
              "<x><sports-schedule><league global-id=\"5\" alias=\"MLS\"/><football-nfl-schedule>"
              "<game-schedule><time hour=\"1\" minute=\"0\"/><gamecode global-id=\"nodate\"/></game-schedule>"
              "<game-schedule><date year=\"2026\" month=\"3\" date=\"10\"/><time hour=\"1\" minute=\"0\"/></game-schedule>"
              "<game-schedule><date year=\"2026\" month=\"3\" date=\"10\"/><time hour=\"1\" minute=\"0\"/>"
              "<gamecode/></game-schedule>"
              "<game-schedule><date year=\"2026\" month=\"2\" date=\"30\"/><time/><gamecode global-id=\"bad\"/>"
              "</game-schedule>"
              "<game-schedule><date year=\"2026\" month=\"3\" date=\"10\"/><time hour=\"9\" minute=\"0\"/>"
              "<gamecode global-code=\"bare\"/></game-schedule>"
              "</football-nfl-schedule></sports-schedule></x>");
  service.Put(kFileListName, FileList({{.Name = "S_SCHEDULE.xml"}}));
  engine.RunCycle();
  EXPECT_EQ(Get(engine, "|gameCount"), "1");
  EXPECT_EQ(Get(engine, "game|id"), "bare");
  EXPECT_EQ(Get(engine, "game\\hometeam|name"), "");  // no team children: empty
  // The entry gives no offset from UTC, so its hour 9 is taken as UTC itself.
  EXPECT_EQ(Get(engine, "game\\UTC|time24"), "09:00");
}

}  // namespace
}  // namespace quillan::plugins::stats
