// The NBA source end to end: the real server loading NBAQuill.qpl, pointed through its
// settings at the fake HTTPS service, a protocol client reading values and browsing.
#include <gtest/gtest.h>

#include <chrono>

#include "plugins/NBAQuill/tests/nba_served_game.h"

namespace quillan::plugins::nba {
namespace {

using namespace testing;
using plugins::testing::TProtocolClient;
using plugins::testing::TServerProcess;

TEST(NBASourceEndToEnd, ValuesFromTheRestServiceThroughTheServer) {
  TServedGame game;
  const std::string base = kServedSeason;
  const std::string& folder = game.Folder;
  TFakeNBAService& service = game.Service;
  plugins::testing::TWebSocketPeer& stream = game.Stream;

  TServerProcess server;
  ASSERT_NE(server.Port(), 0) << "server did not start";
  TProtocolClient c(server.Port());
  ASSERT_TRUE(c.Connected() && c.Login());
  ASSERT_TRUE(c.AddSource("NBA", "NBA NGSS Quillan Source", game.Settings("key-\xC3\xA9")));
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

  // The stream starts after the teams-and-players refresh; a streamed message is pushed
  // to the client as a change and read through the protocol.
  ASSERT_TRUE(stream.WaitForReceived(1));
  EXPECT_EQ(stream.LastTarget(), "/ws?gameId=g1&format=json&fromMessageId=0&types=sc,bxa,of,gi,te,ev");
  EXPECT_NE(stream.Received()[0].find("\"apikey\": \"key-\xC3\xA9\","), std::string::npos);
  ASSERT_TRUE(stream.WaitForOpenSessions(1));
  c.ForgetChanges();
  ASSERT_TRUE(stream.SendText(R"({"type":"scoreboard","clock":"PT01M00.00S","homeTeam":{"score":101}})"));
  std::string pushed;
  bool changed = false;
  for (int i = 0; i < 40 && pushed != "101"; ++i) {
    changed = c.WaitForChange("NBA", "", std::chrono::milliseconds(250)) || changed;
    pushed = c.GetText("NBA", R"(t="scoreboard" c="homeTeam" r="score")");
  }
  EXPECT_EQ(pushed, "101");
  EXPECT_TRUE(changed);
  EXPECT_EQ(c.GetText("NBA", R"(t="scoreboard" c="" r="clock")"), "PT01M00.00S");

  const auto seen = service.RequestsTo(base + "/teams");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].Key, "key-\xC3\xA9");
  EXPECT_TRUE(fs::exists(folder + "outoftowns.xml"));
}

}  // namespace
}  // namespace quillan::plugins::nba
