// The NBA source end to end: the real server loading NBAQuill.qpl, pointed through its
// settings at the fake HTTPS service, a protocol client reading values and browsing; the
// state file across a stop and a restart.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "plugins/NBAQuill/nba_model.h"
#include "plugins/NBAQuill/tests/nba_served_game.h"

namespace quillan::plugins::nba {
namespace {

using namespace testing;
using plugins::testing::Cfg;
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

// A server stopped while its request thread waits on the service leaves a whole state file,
// and a server started on the same data folder resumes from it: the out-of-town game comes
// from the file alone and the stream asks to resume after the last play received.
TEST(NBASourceEndToEnd, StateFileWholeAfterAStopWithTheRequestThreadBusyAndReadOnRestart) {
  TTestCA::Instance();
  TFakeNBAService service;
  const std::string base = "/leagues/00/seasons/2025";
  service.Route(base + "/teams", XmlPage(TeamRecord("1", "Boston", "Celtics", "BOS") + TeamRecord("2", "Miami", "Heat", "MIA")));
  service.Route(base + "/games", XmlPage(GameRecord("g1", "1", "2", TodayAt(19))));
  service.Route("/games/g1/scoreboard", ScoreboardBody("g1", 88, 80, "PT02M03.00S"), 200, 60);
  TTempFolder data;
  const std::string folder = data.File("nba") + "/";
  WriteSelection(folder, "00", "2025", "g1", "1", "2");
  plugins::testing::TWebSocketPeer stream(plugins::testing::TPeerOptions::WithTls(
      ReadAll(TTestCA::Instance().File("cert.pem")), ReadAll(TTestCA::Instance().File("key.pem"))));
  const std::string settings = Cfg({{"URL", "localhost"},
                                    {"restport", std::to_string(service.Port())},
                                    {"streamport", std::to_string(stream.Port())},
                                    {"localdata", folder}});
  {
    TServerProcess server;
    ASSERT_NE(server.Port(), 0) << "server did not start";
    TProtocolClient c(server.Port());
    ASSERT_TRUE(c.Connected() && c.Login());
    ASSERT_TRUE(c.AddSource("NBA", "NBA NGSS Quillan Source", settings));
    ASSERT_TRUE(stream.WaitForOpenSessions(1));
    // The out-of-town refresh that follows the teams waits on the scoreboard.
    for (int i = 0; i < 100 && service.RequestsTo("/games/g1/scoreboard").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(service.RequestsTo("/games/g1/scoreboard").empty());
    for (int play = 1; play <= 3; ++play)
      ASSERT_TRUE(stream.SendText(R"({"type":"event","eventType":"3pt","teamId":"1","personId":"10","period":1,)"
                                  R"("success":1,"x":1.5,"y":2.5,"actionNumber":)" +
                                  std::to_string(play) + R"(,"messageId":)" + std::to_string(100 + play) + "}"));
    ASSERT_TRUE(stream.SendText(R"({"type":"scoreboard","homeTeam":{"score":3}})"));
    std::string score;
    for (int i = 0; i < 40 && score != "3"; ++i) {
      c.WaitForChange("NBA", "", std::chrono::milliseconds(250));
      score = c.GetText("NBA", R"(t="scoreboard" c="homeTeam" r="score")");
    }
    ASSERT_EQ(score, "3");
    const int status = server.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  TXMLUnicode state;
  ASSERT_TRUE(state.LoadFromFile(folder + "Internal/state.xml")) << ReadAll(folder + "Internal/state.xml");
  const TXMLElement* events = Child(state.Root(), "events");
  EXPECT_EQ(AttrText(events, "lastMessage"), "103");
  EXPECT_EQ(ForEachChild(events, "event", [](const TXMLElement*) {}), 3);
  EXPECT_EQ(AttrText(Child(Child(state.Root(), "outoftownscores"), "match"), "id"), "g1");
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder + "Internal")) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"config.xml", "state.xml"}));

  // The service no longer lists the game: the out-of-town table has it from the file.
  service.Route(base + "/games", XmlPage(""));
  const int sessions = stream.Sessions();
  TServerProcess server;
  ASSERT_NE(server.Port(), 0) << "server did not start";
  TProtocolClient c(server.Port());
  ASSERT_TRUE(c.Connected() && c.Login());
  ASSERT_TRUE(c.AddSource("NBA", "NBA NGSS Quillan Source", settings));
  for (int i = 0; i < 100 && stream.Sessions() == sessions; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(stream.LastTarget(), "/ws?gameId=g1&format=json&fromMessageId=103&types=sc,bxa,of,gi,te,ev");
  std::string game;
  for (int i = 0; i < 40 && game != "g1"; ++i) {
    c.WaitForChange("NBA", "", std::chrono::milliseconds(250));
    game = c.GetText("NBA", R"(t="outoftowns" c="match" r="id")");
  }
  EXPECT_EQ(game, "g1");
}

}  // namespace
}  // namespace quillan::plugins::nba
