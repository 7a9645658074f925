// The scores source end to end: the real server program loading StatsScoresQuill.qpl, the
// fake file service on loopback, a protocol client reading values, batches and browse data.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/StatsScoresQuill/stats_engine.h"
#include "plugins/StatsScoresQuill/tests/stats_test_support.h"

namespace quillan::plugins::stats {
namespace {

using namespace testing;
using plugins::testing::Cfg;
using plugins::testing::TProtocolClient;
using plugins::testing::TServerProcess;

TEST(StatsSourceEndToEnd, ValuesFromTheFileServiceThroughTheServer) {
  setenv("TZ", "UTC", 1);
  TFakeService service("scores", "");
  // Today's games (the server runs on the real clock, in UTC).
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  gmtime_r(&now, &today);
  const TScheduledGame game{.Key = "g1",
                            .Year = today.tm_year + 1900,
                            .Month = today.tm_mon + 1,
                            .Date = today.tm_mday,
                            .Hour = today.tm_hour,
                            .UtcHour = 0};
  TScheduledGame second = game;
  second.Key = "g2";
  service.Put("NFL_SCHEDULE.xml", ScheduleFile("football-nfl-schedule", "1", "NFL", {game, second}));
  service.Put("NFL_LIVE.xml", ScoresFile("nfl-scores", "1",
                                         R"(<nfl-score><gamecode global-id="g2"/><gamestate status="Live" quarter="3" )"
                                         R"(minutes="4" seconds="2"/><home-team><linescore score="14"/></home-team>)"
                                         R"(<visiting-team><linescore score="3"/></visiting-team></nfl-score>)"));
  service.Put(kFileListName, FileList({{.Name = "NFL_SCHEDULE.xml"}, {.Name = "NFL_LIVE.xml"}}));

  TServerProcess server;
  ASSERT_NE(server.Port(), 0) << "server did not start";
  TProtocolClient c(server.Port());
  ASSERT_TRUE(c.Connected() && c.Login());
  ASSERT_TRUE(c.AddSource("Scores", "Stats Perform Quillan Source",
                          Cfg({{"URL", service.URL()}, {"username", "scores"}, {"tz", "UTC"}})));
  // Pushes come after every parsed file and cycle; wait (bounded) for the live score.
  std::string score;
  for (int i = 0; i < 20 && score != "14"; ++i) {
    c.WaitForChange("Scores", "", std::chrono::seconds(2));
    score = c.GetText("Scores", R"(t="" c="game&lt;2&gt;\hometeam\stats\score" r="")");
  }
  EXPECT_EQ(score, "14");
  EXPECT_EQ(c.GetText("Scores", R"(t="" c="game" r="id")"), "g1");
  EXPECT_EQ(c.GetText("Scores", R"(t="" c="&lt;game&gt;" r="id")"), "g1");
  EXPECT_EQ(c.GetText("Scores", R"(t="" c="" r="gameCount")"), "2");
  EXPECT_EQ(c.GetText("Scores", R"(t="" c="game&lt;2&gt;\stats\clock" r="")"), "4:02");

  ASSERT_TRUE(c.Send(R"(<packet type="u" id="7"><l n="Scores"><r o="x" t="" c="game&lt;2&gt;" r="status"/>)"
                     R"(<r o="y" t="" c="game\league" r="alias"/></l></packet>)"));
  auto batch = c.WaitForType("r");
  ASSERT_TRUE(batch);
  EXPECT_EQ(TProtocolClient::Text(*batch),
            R"(<packet type="r" id="7"><l n="Scores"><d o="x" s="1">Live</d><d o="y" s="1">NFL</d></l></packet>)");

  ASSERT_TRUE(c.Send(R"(<packet type="browse" quill="Scores" table=""/>)"));
  auto browse = c.WaitForType("browse");
  ASSERT_TRUE(browse);
  EXPECT_NE(TProtocolClient::Text(*browse).find(R"(<stats gameCount="2"><game id="g1")"), std::string::npos);

  // The engine's store lives in the server's data folder (written at the end of a cycle).
  bool stored = false;
  for (int i = 0; i < 100 && !stored; ++i) {
    for (const auto& e : fs::recursive_directory_iterator(server.Folder() + "/data"))
      if (e.path().filename() == "Data.xml" && e.path().parent_path().filename() == "STATS") stored = true;
    if (!stored) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(stored);
}

}  // namespace
}  // namespace quillan::plugins::stats
