// Changing the game while the stream and the request thread are busy: the stream stops,
// the old game's state goes, and the stream restarts for the new game only once the new
// game's teams-and-players refresh has finished, from the new game's start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "plugins/NBAQuill/nba_connection.h"
#include "plugins/NBAQuill/tests/nba_test_support.h"
#include "plugins/WebSocketQuill/tests/peer/websocket_peer.h"

namespace quillan::plugins::nba {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using plugins::testing::TPeerOptions;
using plugins::testing::TWebSocketPeer;

const std::string kBase = "/leagues/00/seasons/2025";
const std::string kStandingsLine = "teams standings.";
const std::string kStarting = "Not currently connected.  Starting websocket.";

std::string Target(const std::string& Game, int Resume) {
  return "/ws?gameId=" + Game + "&format=json&fromMessageId=" + std::to_string(Resume) + "&types=sc,bxa,of,gi,te,ev";
}

template <typename F>
bool WaitFor(F&& Done, std::chrono::milliseconds Timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + Timeout;
  while (!Done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string Value(TNBAConnection& C, const std::string& Table, const std::string& Column, const std::string& Row) {
  std::lock_guard lock(C.Lock());
  std::string v;
  return C.GetData(Column, Row, Table, v) ? v : "<none>";
}

const TMatchSelection kSecondGame{"00", "2025", "g2", "3", "4", "NBA", "Denver @ Chicago"};
const TMatchSelection kFirstGame{"00", "2025", "g1", "1", "2", "NBA", "Miami @ Boston"};

struct TGameChangeFixture : ::testing::Test {
  TGameChangeFixture()
      : Stream(TPeerOptions::WithTls(ReadAll(TTestCA::Instance().File("cert.pem")),
                                     ReadAll(TTestCA::Instance().File("key.pem")))) {
    Data = Folder.File("") + "/";
    WriteSelection(Data, "00", "2025", "g1", "1", "2");
    Service.Route(kBase + "/teams", Teams);
    Service.Route(kBase + "/persons@0",
                  XmlPage(PersonRecord("10", "1", "Jay", "Tatum", "0") + PersonRecord("30", "3", "Zach", "LaVine", "8"), 200, 2));
    Service.Route(kBase + "/standings", R"({"data":[{"teamId":"3","wins":"9"}]})");
    Service.Route(kBase + "/games", XmlPage(GameRecord("g1", "1", "2", TodayAt(19)) + GameRecord("g2", "3", "4", TodayAt(20))));
    Service.Route("/games/g1/scoreboard", ScoreboardBody("g1", 88, 80, "PT02M03.00S"));
    Service.Route("/games/g2/scoreboard", ScoreboardBody("g2", 12, 10, "PT09M00.00S"));
    Conn.Host = "localhost";
    Conn.RestPort = Service.Port();
    Conn.StreamPort = Stream.Port();
    Conn.APIKey = "key-1";
    Conn.Timeouts = {2000, 5000};
    Conn.OnLog = [this](const std::string& Line) {
      std::unique_lock lock(LogLock);
      Log.push_back(Line);
      if (!Park || Line.find(kStandingsLine) == std::string::npos) return;
      // The request thread waits here, its refresh all but ended, until the test lets it go.
      Park = false;
      Parked = true;
      LogWake.notify_all();
      LogWake.wait_for(lock, 10s, [this] { return Released; });
    };
    Conn.SetDataFolder(Data);
  }
  ~TGameChangeFixture() override {
    {
      std::lock_guard lock(LogLock);
      Released = true;
    }
    LogWake.notify_all();
  }
  // Log lines from Index on.
  std::vector<std::string> LogFrom(std::size_t Index) {
    std::lock_guard lock(LogLock);
    return {Log.begin() + static_cast<std::ptrdiff_t>(std::min(Index, Log.size())), Log.end()};
  }
  std::size_t LogSize() {
    std::lock_guard lock(LogLock);
    return Log.size();
  }
  // The first game running: its teams loaded, its stream open, play 41 applied.
  void StartFirstGame() {
    Conn.Initialize();
    ASSERT_TRUE(Stream.WaitForOpenSessions(1, 20s));
    EXPECT_EQ(Stream.LastTarget(), Target("g1", 0));
    ASSERT_TRUE(Stream.SendText(R"({"type":"event","messageId":41,"eventType":"3pt","actionNumber":2,"teamId":"1"})"));
    ASSERT_TRUE(Stream.SendText(R"({"type":"scoreboard","clock":"PT01M00.00S","homeTeam":{"score":88}})"));
    ASSERT_TRUE(WaitFor([&] { return Value(Conn, "scoreboard", "homeTeam", "score") == "88"; }));
    EXPECT_EQ(Conn.LastMessageID(), 41);
    EXPECT_EQ(Value(Conn, "hometeam", "city", ""), "Boston");
  }

  const std::string Teams = XmlPage(TeamRecord("1", "Boston", "Celtics", "BOS") + TeamRecord("2", "Miami", "Heat", "MIA") +
                                    TeamRecord("3", "Chicago", "Bulls", "CHI") + TeamRecord("4", "Denver", "Nuggets", "DEN"));
  TTempFolder Folder;
  std::string Data;
  TFakeNBAService Service;
  TWebSocketPeer Stream;
  std::mutex LogLock;
  std::condition_variable LogWake;
  std::vector<std::string> Log;
  bool Park = false, Parked = false, Released = false;
  TNBAConnection Conn;  // last: it goes first, while the hook's fields live
};

TEST_F(TGameChangeFixture, ARefreshOfTheOldGameEndingAfterTheChangeDoesNotStartTheStream) {
  TStepWatchdog watchdog(60s);
  StartFirstGame();

  // "Refresh Teams and Rosters", the refresh held at its end; the operator picks another game.
  watchdog.Step("refresh held");
  {
    std::lock_guard lock(LogLock);
    Park = true;
  }
  Conn.SetConnectionEnabled(false);
  Conn.RequestRestAPIData(reTeamsPlayers);
  {
    std::unique_lock lock(LogLock);
    ASSERT_TRUE(LogWake.wait_for(lock, 10s, [this] { return Parked; }));
  }
  watchdog.Step("game change");
  Service.Route(kBase + "/teams", Teams, 200, 0.5);  // the new game's refresh takes a while
  const std::size_t mark = LogSize();
  Conn.ApplyMatchSelection(kSecondGame);
  EXPECT_FALSE(Conn.ConnectionEnabled());
  EXPECT_EQ(Conn.LastMessageID(), 0);
  EXPECT_EQ(Value(Conn, "scoreboard", "homeTeam", "score"), "<none>");
  {
    std::lock_guard lock(Conn.Lock());
    EXPECT_EQ(Conn.GameEvents().Count(), 0u);
    EXPECT_EQ(Conn.Match().GameID, "g2");
    EXPECT_EQ(Conn.UserSettings().MatchID, "g2");
  }
  {
    std::lock_guard lock(LogLock);
    Released = true;
  }
  LogWake.notify_all();

  // The held refresh ends; the new game's refresh runs, and only then does the stream start,
  // once, for the new game from its start.
  watchdog.Step("new game's stream");
  const auto refreshEnd = [](const std::vector<std::string>& Lines) {
    // The held refresh logged its line before the mark: this one is the new game's.
    return std::find_if(Lines.begin(), Lines.end(),
                        [](const std::string& l) { return l.find(kStandingsLine) != std::string::npos; });
  };
  ASSERT_TRUE(WaitFor([&] {
    const auto lines = LogFrom(mark);
    return Stream.Sessions() == 2 && Stream.OpenSessions() == 1 && refreshEnd(lines) != lines.end();
  }, 20s));
  EXPECT_EQ(Stream.LastTarget(), Target("g2", 0));
  const auto lines = LogFrom(mark);
  const auto start = std::find(lines.begin(), lines.end(), kStarting);
  ASSERT_NE(start, lines.end());
  EXPECT_GT(start - lines.begin(), refreshEnd(lines) - lines.begin())
      << "the stream started before the new game's refresh ended";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kStarting), 1);
  EXPECT_EQ(Value(Conn, "hometeam", "city", ""), "Chicago");
  EXPECT_EQ(Value(Conn, "awayteam", "tricode", ""), "DEN");

  ASSERT_TRUE(Stream.SendText(R"({"type":"scoreboard","clock":"PT08M00.00S","homeTeam":{"score":14}})"));
  EXPECT_TRUE(WaitFor([&] { return Value(Conn, "scoreboard", "homeTeam", "score") == "14"; }));
  EXPECT_NE(ReadAll(Data + "Internal/config.xml").find("<matchID>g2</matchID>"), std::string::npos);
  watchdog.Step("tear-down");
}

// Games changed back and forth while the stream floods, readers read, the timer and the
// request thread refresh: nothing races (under TSan), and the last game is the one followed.
TEST_F(TGameChangeFixture, GamesChangedUnderLoadLeaveTheLastGameStreamed) {
  TStepWatchdog watchdog(60s);
  StartFirstGame();
  watchdog.Step("load");
  std::atomic<bool> busy{true};
  std::thread flood([&] {
    for (int i = 0; i < 5000 && busy.load(); ++i) {
      Stream.SendText(R"({"type":"event","messageId":)" + std::to_string(100 + i) +
                      R"(,"eventType":"2pt","actionNumber":)" + std::to_string(i) + R"(,"teamId":"3"})");
      Stream.SendText(R"({"type":"scoreboard","clock":"PT05M00.00S","homeTeam":{"score":)" + std::to_string(i) + "}}");
      std::this_thread::sleep_for(1ms);
    }
  });
  std::thread reader([&] {
    std::string v;
    for (int i = 0; i < 20000 && busy.load(); ++i) {
      std::lock_guard lock(Conn.Lock());
      Conn.GetData("homeTeam", "score", "scoreboard", v);
      Conn.GetData("city", "", "hometeam", v);
      Conn.GetData("", "", "shotchart", v);
      (void)Conn.Match().HomeTeamScore;
    }
  });
  for (int round = 0; round < 6; ++round) {
    watchdog.Step("change " + std::to_string(round));
    const int received = Conn.MessagesReceived();
    Conn.ApplyMatchSelection(round % 2 == 0 ? kSecondGame : kFirstGame);
    Conn.RequestRestAPIData(reOOTS);
    Conn.GenerateShotChart();
    // Most changes come once the game's stream is open and flooded, some while the
    // previous change's refresh is still under way.
    if (round % 3 != 2)
      EXPECT_TRUE(WaitFor([&] { return Stream.OpenSessions() == 1 && Conn.MessagesReceived() > received + 20; }));
  }
  busy.store(false);
  flood.join();
  reader.join();

  watchdog.Step("settled");
  // The last pick was the first game: the stream follows it from its start, alone.
  const int before = Stream.Sessions();
  Conn.ApplyMatchSelection(kSecondGame);
  ASSERT_TRUE(WaitFor([&] { return Stream.Sessions() > before && Stream.OpenSessions() == 1; }, 20s));
  EXPECT_EQ(Stream.LastTarget(), Target("g2", 0));
  EXPECT_TRUE(WaitFor([&] { return Value(Conn, "hometeam", "city", "") == "Chicago"; }));
  watchdog.Step("tear-down");
}

}  // namespace
}  // namespace quillan::plugins::nba
