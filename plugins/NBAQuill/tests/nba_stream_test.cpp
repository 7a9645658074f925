// Stream messages into tables and the model, the shot chart, the stream's wire texts,
// and recording followed by replay into a fresh connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "platform/tick_clock.h"
#include "plugins/NBAQuill/nba_connection.h"
#include "plugins/NBAQuill/nba_recording.h"
#include "plugins/NBAQuill/nba_stream.h"
#include "plugins/NBAQuill/tests/nba_test_support.h"

namespace quillan::plugins::nba {
namespace {

using namespace testing;

std::string Value(TNBAConnection& C, const std::string& Table, const std::string& Column, const std::string& Row) {
  std::lock_guard lock(C.Lock());
  std::string v;
  return C.GetData(Column, Row, Table, v) ? v : "<none>";
}

const char* kTeams =
    R"({"type":"teams","home":{"teamId":"1","teamTricode":"BOS","teamCity":"Boston","teamName":"Celtics",)"
    R"("players":[{"personId":"10","firstName":"Jay","familyName":"Tatum","jerseyNum":"0","position":"F"},)"
    R"({"personId":"11","firstName":"Jrue","familyName":"Holiday","jerseyNum":"4","position":"G"}],)"
    R"("starters":[{"players":[{"personId":"10"}]}]},)"
    R"("away":{"teamId":"2","teamTricode":"MIA","teamCity":"Miami","teamName":"Heat",)"
    R"("players":[{"personId":"20","firstName":"Bam","familyName":"Ad\u00e9\u015f","jerseyNum":"13"}]}})";

// Players appear here by id alone, so names and positions can only come from an earlier teams
// message.
const char* kBoxscore =
    R"({"type":"boxscore","total":{"homeTeam":{"players":[{"personId":"10","oncourt":"1","starter":"1",)"
    R"("statistics":{"points":31,"sMinutes":"PT30M12.00S"}},{"personId":"11","oncourt":"1"}]},)"
    R"("awayTeam":{"players":[{"personId":"20","oncourt":"1"}]}}})";

// Extra is placed right before the closing brace, so it must start with its own comma, as in
// ,"deleted":"1". x is sent as a number and y as a string. The person is "10" for either team.
std::string Shot(int Action, int Message, const std::string& Type, const std::string& Team, int Period, int Success,
                 const std::string& Extra = "") {
  return R"({"type":"event","messageId":)" + std::to_string(Message) + R"(,"actionNumber":)" + std::to_string(Action) +
         R"(,"eventType":")" + Type + R"(","teamId":")" + Team + R"(","personId":"10","period":)" +
         std::to_string(Period) + R"(,"success":)" + std::to_string(Success) +
         R"(,"x":12.345678,"y":"98.7654","clock":"PT05M00.00S")" + Extra + "}";
}

// Members are destroyed in reverse order, so Folder, declared first, outlives the connection that
// writes into it.
struct TStreamFixture : ::testing::Test {
  TStreamFixture() { Conn.SetDataFolder(Folder.File("") + "/"); }
  TTempFolder Folder;
  TNBAConnection Conn;
};

TEST_F(TStreamFixture, MessagesBecomeTablesAndModel) {
  struct TCase {
    std::string Message;
    std::string Table, Column, Row, Expected;
  };
  // The rows share one connection and run in order, so state builds up: the boxscore rows find
  // "Tatum" only because kTeams was parsed before them. A message used in several rows is parsed
  // again for each.
  const std::vector<TCase> cases = {
      {R"({"type":"gameinformation","gameId":"g1","arena":{"name":"Garden"}})", "gameinformation", "arena", "name", "Garden"},
      {R"({"type":"officials","officials":[{"name":"A"},{"name":"B"}]})", "officials", "officials<2>", "name", "B"},
      {R"({"type":"clockstate","clock":"PT01M00.00S","running":true})", "clockstate", "", "running", "true"},
      {R"({"type":"scoreboard","clock":"PT07M30.00S","homeTeam":{"score":55},"awayTeam":{"score":50.0}})", "scoreboard",
       "homeTeam", "score", "55"},
      {R"({"type":"scoreboard","homeTeam":{"score":55},"awayTeam":{"score":50.0}})", "scoreboard", "awayTeam", "score",
       "50.0"},
      {kTeams, "teams", "home\\starters\\players", "familyName", "Tatum"},
      {kTeams, "oncourt", "hometeam\\players", "", ""},  // nobody on court yet
      {kBoxscore, "boxscore", "total\\homeTeam\\players", "lastName", "Tatum"},
      {kBoxscore, "boxscore", "total\\homeTeam", "teamName", "Celtics"},
      {kBoxscore, "oncourt", "hometeam\\players\\player", "lastName", "Tatum"},  // floor position F before G
      {kBoxscore, "oncourt", "hometeam\\players\\player<2>", "lastName", "Holiday"},
      {kBoxscore, "oncourt", "awayteam\\players\\player", "lastName", "Ad\xC3\xA9\xC5\x9F"},
      {kBoxscore, "hometeam", "players\\player\\gamestats\\sMinutes", "", "30"},
      {kBoxscore, "hometeam", "players\\player\\gamestats\\points", "", "31"},
  };
  for (const auto& c : cases) {
    // The trace names the start of the message, the table and the column, since many rows share
    // the same two checks.
    SCOPED_TRACE(c.Message.substr(0, 40) + " " + c.Table + " " + c.Column);
    EXPECT_TRUE(Conn.ParseStreamingAPIMsg(c.Message));
    EXPECT_EQ(Value(Conn, c.Table, c.Column, c.Row), c.Expected);
  }
  // The lock is taken only now, after the last Value call, to read the model.
  std::lock_guard lock(Conn.Lock());
  EXPECT_EQ(Conn.Match().Clock, ":");  // the last scoreboard had no clock
  EXPECT_EQ(Conn.Match().AwayTeamScore, 0);  // 50.0 is no integer
  EXPECT_TRUE(fs::exists(Folder.File("boxscore.xml")));
}

TEST_F(TStreamFixture, ErrorsAndBadMessages) {
  int changes = 0;
  Conn.OnChanged = [&] { ++changes; };
  // Refused messages also count as a change: after the three of them OnChanged has run three
  // times, while only two were counted as received.
  EXPECT_FALSE(Conn.ParseStreamingAPIMsg("not json"));
  EXPECT_FALSE(Conn.ParseStreamingAPIMsg(R"({"message":{"type":"error","description":"bad key"}})"));
  EXPECT_EQ(Conn.LastError(), "bad key");
  EXPECT_FALSE(Conn.ParseStreamingAPIMsg(R"([1,2])"));
  EXPECT_EQ(Conn.MessagesReceived(), 2);
  EXPECT_EQ(changes, 3);
  // A foul moves only the resume point and tells nobody.
  EXPECT_TRUE(Conn.ParseStreamingAPIMsg(R"({"type":"event","messageId":77,"eventType":"foul","actionNumber":3})"));
  EXPECT_EQ(changes, 3);
  // The foul is not kept as an event, yet its messageId becomes the point from which a new stream
  // session would resume.
  EXPECT_EQ(Conn.LastMessageID(), 77);
  std::lock_guard lock(Conn.Lock());
  EXPECT_EQ(Conn.GameEvents().Count(), 0u);
}

// The log line of a message counts its characters, not its bytes; each message with a type
// is noted as the last one received.
TEST_F(TStreamFixture, MessageLineCountsCharactersAndTheLastMessageIsNoted) {
  std::vector<std::string> log;
  Conn.OnLog = [&](const std::string& Line) { log.push_back(Line); };
  EXPECT_EQ(Conn.LastMessageReceived(), 0);
  // The type of this error sits inside "message" and not at the top, so the time of the last
  // message stays 0.
  EXPECT_FALSE(Conn.ParseStreamingAPIMsg(R"({"message":{"type":"error","description":"bad key"}})"));
  EXPECT_EQ(Conn.LastMessageReceived(), 0);
  // Time is taken before and after in whole seconds. The bounds are inclusive because the whole
  // test can fall within one second.
  const std::int64_t before = std::time(nullptr);
  // The two special characters take 2 and 4 bytes, 6 in all, so the character count is the size
  // less 4. Counting UTF-16 units would give the size less 3, as the last character needs two of
  // them.
  const std::string message = "{\"type\":\"officials\",\"name\":\"Zo\xC3\xAB \xF0\x9F\x8F\x80\"}";  // 2 + 4 bytes
  ASSERT_TRUE(Conn.ParseStreamingAPIMsg(message));
  EXPECT_NE(std::find(log.begin(), log.end(), "Message: officials - Length: " + std::to_string(message.size() - 4)),
            log.end());
  EXPECT_GE(Conn.LastMessageReceived(), before);
  EXPECT_LE(Conn.LastMessageReceived(), static_cast<std::int64_t>(std::time(nullptr)));
}

TEST_F(TStreamFixture, ShotChartCategories) {
  // The teams come first: they tell which team id is home and give the shots their player name and
  // jersey.
  ASSERT_TRUE(Conn.ParseStreamingAPIMsg(kTeams));
  // Plays 1 to 4 stay with the home team, one of three threes made, hence 33.3%. Play 5 arrives
  // twice under the same action number, and the second message deletes it. Play 6 is the only away
  // shot.
  const std::vector<std::string> plays = {
      Shot(1, 101, "3pt", "1", 1, 1),
      Shot(2, 102, "3pt", "1", 2, 0),
      Shot(3, 103, "3pt", "1", 3, 0),
      Shot(4, 104, "2pt", "1", 7, 1, R"(,"qualifiers":["pointsinthepaint","fastbreak"])"),
      Shot(5, 105, "2pt", "1", 1, 1, R"(,"qualifiers":["pointsinthepaint"])"),
      Shot(5, 106, "2pt", "1", 1, 1, R"(,"qualifiers":["pointsinthepaint"],"deleted":"1")"),  // deleted later
      Shot(6, 107, "2pt", "2", 1, 1),
  };
  for (const auto& p : plays) ASSERT_TRUE(Conn.ParseStreamingAPIMsg(p));
  // The chart is built from the events stored so far, so this has to follow the plays.
  Conn.GenerateShotChart();
  struct TCase {
    std::string Column, Row, Expected;
  };
  // The first half takes periods 1 and 2, which leaves plays 1 and 2. The X value 12.345678 is cut
  // to 12.34, where rounding would give 12.35. The lists follow the order of the plays and end
  // with a comma.
  const std::vector<TCase> cases = {
      {"home\\overall\\threepoints", "shots", "3"},
      {"home\\overall\\threepoints", "madeshots", "1"},
      {"home\\overall\\threepoints", "percentage", "33.3%"},
      {"home\\overall\\allshots", "shots", "4"},
      {"home\\overall\\inpaint", "shots", "1"},  // the deleted play counts nowhere
      {"home\\firsthalf\\allshots", "shots", "2"},
      {"home\\periods\\period<3>\\threepoints", "shots", "1"},
      {"home\\periods\\period<6>\\allshots", "percentage", "0.0%"},
      {"home\\overall\\allshots\\X", "", "12.34,12.34,12.34,12.34,"},
      {"home\\overall\\allshots\\Jersey", "", "0,0,0,0,"},
      {"home\\overall\\allshots\\Period", "", "1,2,3,7,"},
      {"away\\overall\\allshots", "shots", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Value(Conn, "shotchart", c.Column, c.Row), c.Expected) << c.Column;
  std::lock_guard lock(Conn.Lock());
  // A deleted play stays in the list and can still be found by its action number; its type becomes
  // etOther, which takes it out of the shot counts.
  EXPECT_EQ(Conn.GameEvents().ByID(5)->EventType, etOther);
  EXPECT_EQ(Conn.GameEvents().ByID(1)->PlayerName, "Jay Tatum");
  EXPECT_EQ(Conn.LastMessageID(), 107);
}

TEST(NBAStreamWire, TargetAndAuthentication) {
  // The game id is percent-encoded, so the & and = inside it stay part of the value and do not
  // begin another query parameter.
  EXPECT_EQ(StreamTarget("00221&x=1", 42), "/ws?gameId=00221%26x%3D1&format=json&fromMessageId=42&types=sc,bxa,of,gi,te,ev");
  EXPECT_EQ(StreamTarget("", 0), "/ws?gameId=&format=json&fromMessageId=0&types=sc,bxa,of,gi,te,ev");
  EXPECT_EQ(*AuthenticationMessage("k1"), "{\n \"type\": \"authentication\",\n \"apikey\": \"k1\",\n}\n");
  EXPECT_EQ(*AuthenticationMessage("a\"b\\"), "{\n \"type\": \"authentication\",\n \"apikey\": \"a\\\"b\\\\\",\n}\n");
  // A key with a line break yields no message at all, so callers must test the result before using
  // it.
  EXPECT_FALSE(AuthenticationMessage("a\nb"));
  EXPECT_FALSE(AuthenticationMessage("a\rb"));
  EXPECT_EQ(StreamHost("::stats.example:443"), "stats.example");
}

TEST(NBARecording, HostileNamesStayInsideTheFolder) {
  TTempFolder folder;
  const std::string dir = folder.File("rec") + "/";
  fs::create_directories(dir);
  // The clock stands still at 5, so two recordings differ only by the number at the end of the
  // name.
  std::int64_t ms = 5;
  const auto now = [&] { return ms; };
  const std::string a = RecordMessageFile(dir, "../../g1", "x/../../evil", "{}", now);
  // Dots and slashes are dropped from both parts: "../../g1" becomes "g1" and "x/../../evil"
  // becomes "xevil".
  EXPECT_EQ(fs::path(a).filename(), "g1_xevil_5_1.json");
  // dir ends with a slash, so its parent_path is the folder itself.
  EXPECT_EQ(fs::path(a).parent_path(), fs::path(dir).parent_path());
  const std::string b = RecordMessageFile(dir, "g1", "x/../../evil", "{}", now);
  // The same game, type and time must not overwrite the first file, so the number goes from 1 to
  // 2. If the first name was already wrong, the empty string makes this check fail too.
  EXPECT_EQ(fs::path(b).filename(), "g1_xevil_5_1.json" == fs::path(a).filename() ? "g1_xevil_5_2.json" : "");
  // Older files in Windows-1252 are read as such; UTF-8 as it stands.
  WriteText(dir + "old.json", "Ad\xE9");
  // A lone E9 byte is not valid UTF-8, so it is read as Windows-1252 and comes back as the two
  // bytes C3 A9.
  EXPECT_EQ(ReadRecordedText(dir + "old.json"), "Ad\xC3\xA9");
  WriteText(dir + "new.json", "\xC5\x9F");
  // C5 9F is one valid UTF-8 character; taken as Windows-1252 it would turn into two.
  EXPECT_EQ(ReadRecordedText(dir + "new.json"), "\xC5\x9F");
}

TEST(NBARecording, RecordingReplaysIntoAFreshConnection) {
  TTempFolder folder;
  const std::string data = folder.File("live") + "/";
  // The selected game g1 gives the recorded files their "g1_" prefix, checked below.
  WriteSelection(data, "", "", "g1", "1", "2");
  std::string replayFolder;
  {
    TNBAConnection live;
    live.SaveMessages = true;
    live.SetDataFolder(data);
    live.Initialize();
    // The connection is stopped again before the messages are fed in by hand; recording still
    // works, as the three files show.
    live.Deinitialize();
    replayFolder = live.ReplayFolder();
    ASSERT_FALSE(replayFolder.empty());
    for (const std::string& m : {std::string(kTeams), std::string(kBoxscore), Shot(1, 1, "3pt", "1", 1, 1)})
      ASSERT_TRUE(live.ParseStreamingAPIMsg(m));
  }
  std::vector<std::string> names;
  // A directory is listed in no particular order, so only the count and the prefix are checked
  // here.
  for (const auto& e : fs::directory_iterator(replayFolder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names.size(), 3u);
  for (const auto& n : names) EXPECT_EQ(n.rfind("g1_", 0), 0u) << n;

  // Replay time moves only when the test advances this clock, so the ticks below do not depend on
  // the machine's speed.
  platform::TFakeTickClock clock;
  TTempFolder freshData;
  TNBAConnection fresh;
  fresh.SetDataFolder(freshData.File("") + "/");
  TNBAReplay replay(clock);
  replay.SetOnMessage([&](const std::string& m) { fresh.ParseStreamingAPIMsg(m); });
  replay.LoadFiles(replayFolder, true);
  ASSERT_EQ(replay.Files().size(), 3u);
  EXPECT_EQ(replay.Files().back().EventType, "event");
  EXPECT_EQ(replay.Files().back().PlaybackTime, 5000);  // slow play
  replay.Start();
  replay.Stop();
  clock.Advance(4000);  // stopped: the replay time stands still
  // The first two were recorded as fast as the machine parsed them: their times are real.
  const std::int64_t firstTwo = replay.Files()[1].PlaybackTime;
  // This bound keeps the first tick well short of the shot at 5000 and the later advance positive.
  ASSERT_LT(firstTwo, 4000);
  replay.Start();
  // One millisecond past the second file makes teams and boxscore due. If that file lies at 3, the
  // time is now 4 and the shot is still far off.
  clock.Advance(firstTwo + 1);
  replay.Tick();
  // The name on court needs both messages in their order: the teams give the name, the boxscore
  // puts the player on court.
  EXPECT_EQ(Value(fresh, "oncourt", "awayteam\\players\\player", "lastName"), "Ad\xC3\xA9\xC5\x9F");
  // The lock is released when the lambda returns, so it is not held while Tick feeds messages into
  // the same connection.
  const auto plays = [&] {
    std::lock_guard lock(fresh.Lock());
    return fresh.GameEvents().Count();
  };
  EXPECT_EQ(plays(), 0u);
  // This brings the replay time to 5500 whatever firstTwo was, past the shot at 5000.
  clock.Advance(5500 - (firstTwo + 1));
  replay.Tick();
  replay.Stop();
  EXPECT_EQ(plays(), 1u);
  fresh.GenerateShotChart();
  EXPECT_EQ(Value(fresh, "shotchart", "home\\overall\\threepoints", "madeshots"), "1");
  // Reset clears the Played marks, so the same files can be played again from the start.
  replay.Reset();
  for (const auto& f : replay.Files()) EXPECT_FALSE(f.Played);
}

}  // namespace
}  // namespace quillan::plugins::nba
