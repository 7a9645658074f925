// The NBA source end to end: the real server loading NBAQuill.qpl, pointed through its
// settings at the fake HTTPS service, a protocol client reading values and browsing.
#include <gtest/gtest.h>

#include <chrono>

#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/NBAQuill/tests/nba_test_support.h"

namespace quillan::plugins::nba {
namespace {

using namespace testing;
using plugins::testing::Cfg;
using plugins::testing::TProtocolClient;
using plugins::testing::TServerProcess;

TEST(NBASourceEndToEnd, ValuesFromTheRestServiceThroughTheServer) {
  TTestCA::Instance();  // SSL_CERT_FILE for the server too
  TFakeNBAService service;
  const std::string base = "/leagues/00/seasons/2025";
  service.Route(base + "/teams", XmlPage(TeamRecord("1", "Boston", "Celtics", "BOS") + TeamRecord("2", "Miami", "Heat", "MIA")));
  service.Route(base + "/persons@0", XmlPage(PersonRecord("10", "1", "Jay", "Tatum", "0"), 200, 1));
  service.Route(base + "/games", XmlPage(GameRecord("g1", "1", "2", TodayAt(19))));
  service.Route("/games/g1/scoreboard", ScoreboardBody("g1", 88, 80, "PT02M03.00S"));
  TTempFolder data;
  const std::string folder = data.File("nba") + "/";
  WriteSelection(folder, "00", "2025", "g1", "1", "2");

  TServerProcess server;
  ASSERT_NE(server.Port(), 0) << "server did not start";
  TProtocolClient c(server.Port());
  ASSERT_TRUE(c.Connected() && c.Login());
  ASSERT_TRUE(c.AddSource("NBA", "NBA NGSS Quillan Source",
                          Cfg({{"URL", "localhost"},
                               {"restport", std::to_string(service.Port())},
                               {"apikey", "key-\xC3\xA9"},
                               {"localdata", folder}})));
  std::string score;
  for (int i = 0; i < 30 && score != "88"; ++i) {
    c.WaitForChange("NBA", "", std::chrono::seconds(1));
    score = c.GetText("NBA", R"(t="outoftowns" c="match" r="homeScore")");
  }
  EXPECT_EQ(score, "88");
  std::string name;
  for (int i = 0; i < 30 && name != "Tatum"; ++i) {
    c.WaitForChange("NBA", "", std::chrono::seconds(1));
    name = c.GetText("NBA", R"(t="hometeam" c="players\player" r="lastName")");
  }
  EXPECT_EQ(name, "Tatum");
  EXPECT_EQ(c.GetText("NBA", R"(t="awayteam" c="&lt;tricode&gt;" r="")"), "MIA");

  ASSERT_TRUE(c.Send(R"(<packet type="browse" quill="NBA" table="HOMETEAM"/>)"));
  auto browse = c.WaitForType("browse");
  ASSERT_TRUE(browse);
  EXPECT_NE(TProtocolClient::Text(*browse).find("<city>Boston</city>"), std::string::npos);

  const auto seen = service.RequestsTo(base + "/teams");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].Key, "key-\xC3\xA9");
  EXPECT_TRUE(fs::exists(folder + "outoftowns.xml"));
}

}  // namespace
}  // namespace quillan::plugins::nba
