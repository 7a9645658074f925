// The connection against the fake REST service: requests, paging, readers, tables and
// the request queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "plugins/NBAQuill/nba_connection.h"
#include "plugins/NBAQuill/tests/nba_test_support.h"

namespace quillan::plugins::nba {
namespace {

using namespace testing;

// Runs a real TNBAConnection against a local fake REST service and checks both sides: the requests
// the service saw, and the tables, log lines and state file that came of its answers. A test sets
// its routes and, where needed, a selection file, then builds the connection with Make and usually
// calls Initialize and Deinitialize before making its own requests. Where Initialize has queued
// refreshes, the tests that read tables wait for them first. The state test uses no service and
// feeds stream messages straight to the parser, and the last test checks the clock helpers alone.
const std::string kBase = "/leagues/00/seasons/2025";

// The log hook of a connection points back into this fixture, so a connection must not outlive it;
// the tests keep theirs in a local variable. LogLock guards Log because lines can also arrive from
// the request thread.
struct TConnectionFixture : ::testing::Test {
  TConnectionFixture() {
    TTestCA::Instance();
    // The trailing slash matters, since the tests form paths by plain concatenation, as in Data +
    // "teams.xml".
    Data = Folder.File("") + "/";
  }
  std::unique_ptr<TNBAConnection> Make(int Port, const std::string& Key = "key-1") {
    auto c = std::make_unique<TNBAConnection>();
    c->Host = "localhost";
    c->RestPort = Port;
    c->APIKey = Key;
    c->Timeouts = {2000, 5000};
    c->OnLog = [this](const std::string& m) {
      std::lock_guard lock(LogLock);
      Log.push_back(m);
    };
    c->SetDataFolder(Data);
    return c;
  }
  bool Logged(const std::string& Text) {
    std::lock_guard lock(LogLock);
    for (const auto& l : Log)
      if (l.find(Text) != std::string::npos) return true;
    return false;
  }
  TTempFolder Folder;
  std::string Data;
  std::mutex LogLock;
  std::vector<std::string> Log;
};

std::string Value(TNBAConnection& C, const std::string& Table, const std::string& Column, const std::string& Row) {
  std::lock_guard lock(C.Lock());
  std::string v;
  return C.GetData(Column, Row, Table, v) ? v : "<none>";
}

TEST_F(TConnectionFixture, PersonsPagingEndsOnEveryTerminatingPage) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<int, std::string>> Pages;  // offset -> body
    int ExpectedRequests;
    int ExpectedPlayers;
  };
  std::string page199, page200;
  for (int i = 0; i < 200; ++i) {
    const std::string rec = PersonRecord("p" + std::to_string(i), "1610", "F", "L", std::to_string(i % 50));
    // The ids run from p0 to p199 without repeats, so the player count shows how many records were
    // taken in. This page is the full one less its last record.
    if (i < 199) page199 += rec;
    page200 += rec;
  }
  // A full page (count 200 at limit 200) must lead to a request at offset 200; a short page, a
  // zero limit, no meta or a count of 0 must end the paging. Records on the ending page still
  // count, as does the full first page when the second one fails.
  const std::vector<TCase> cases = {
      {"199 records end", {{0, XmlPage(page199, 200, 199)}}, 1, 199},
      {"200 then empty", {{0, XmlPage(page200, 200, 200)}, {200, XmlPage("", 200, 0)}}, 2, 200},
      {"zero limit", {{0, XmlPage(PersonRecord("a", "1610", "A", "B", "1"), 0, 0)}}, 1, 1},
      {"no meta", {{0, XmlPage(PersonRecord("a", "1610", "A", "B", "1"))}}, 1, 1},
      {"same page repeated with records but count 0", {{0, XmlPage(PersonRecord("a", "1610", "A", "B", "1"), 200, 0)}}, 1, 1},
      {"failed second page", {{0, XmlPage(page200, 200, 200)}, {200, ""}}, 2, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new service for each case starts the request count at zero.
    TFakeNBAService service;
    service.Route(kBase + "/teams", XmlPage(TeamRecord("1610", "Boston", "Celtics", "BOS")));
    for (const auto& [offset, body] : c.Pages)
      if (body.empty()) service.Route(kBase + "/persons@" + std::to_string(offset), "no", 500);
      else service.Route(kBase + "/persons@" + std::to_string(offset), body);
    auto conn = Make(service.Port());
    conn->Initialize();  // queues teams-and-players; selection empty -> nothing sent
    conn->Deinitialize();
    // The teams go first because the players are looked up under team 1610 afterwards.
    ASSERT_TRUE(conn->RequestTeams("00", "2025"));
    conn->RequestPersons("00", "2025");
    EXPECT_EQ(static_cast<int>(service.RequestsTo(kBase + "/persons").size()), c.ExpectedRequests);
    std::lock_guard lock(conn->Lock());
    EXPECT_EQ(static_cast<int>(conn->Teams().ByID("1610")->Players.Count()), c.ExpectedPlayers);
  }
}

TEST_F(TConnectionFixture, RequestsCarryDefaultsKeyHeaderAndEncodedIds) {
  TFakeNBAService service;
  auto conn = Make(service.Port(), "s3cr\"t");
  conn->Initialize();
  conn->Deinitialize();
  // No route is set, so this request fails and is logged. The slash, question mark and space must
  // arrive as %2F, %3F and %20, or they would change the path or start the query.
  conn->RequestTeams("0/0?x", "20 25");
  const auto seen = service.Requests();
  // Fatal on purpose: back() on an empty list is undefined.
  ASSERT_FALSE(seen.empty());
  const auto& r = seen.back();
  EXPECT_EQ(r.RawPath, "/leagues/0%2F0%3Fx/seasons/20%2025/teams");
  EXPECT_EQ(r.Key, "s3cr\"t");
  EXPECT_EQ(r.Query.at("format").as_string(), "xml");
  EXPECT_EQ(r.Query.at("limit").as_string(), "100");
  EXPECT_TRUE(Logged("Failed requesting teams from NGSS"));

  // A request's own parameter replaces the default of that name.
  conn->RequestPersons("00", "2025");
  const auto persons = service.RequestsTo(kBase + "/persons");
  // The first persons page fails for lack of a route, so paging ends after one request.
  ASSERT_EQ(persons.size(), 1u);
  EXPECT_EQ(persons[0].Query.at("limit").as_string(), "200");
  EXPECT_EQ(persons[0].Query.size(), 3u);
}

TEST_F(TConnectionFixture, KeyWithLineBreakIsNeverSentNorLogged) {
  TFakeNBAService service;
  // CR LF in a header value would begin a new header line. The key is therefore left out whole,
  // while the request itself still goes out.
  auto conn = Make(service.Port(), "abc\r\nX-Evil: 1");
  conn->Initialize();
  conn->Deinitialize();
  conn->RequestTeams("00", "2025");
  const auto seen = service.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Key, "");
  EXPECT_TRUE(Logged("The API key holds a line break and is not sent"));
  for (const auto& l : Log) EXPECT_EQ(l.find("abc"), std::string::npos) << l;
}

TEST_F(TConnectionFixture, CertificateOfAnotherCAIsRefused) {
  TFakeNBAService service(true);
  auto conn = Make(service.Port());
  conn->Initialize();
  conn->Deinitialize();
  // A refused certificate surfaces as an exception, unlike an error answer from the service, which
  // is logged. The empty request list shows that the connection broke off before any request was
  // sent.
  EXPECT_THROW(conn->RequestTeams("00", "2025"), platform::THttpError);
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(TConnectionFixture, TeamsPlayersStatsStandingsBecomeTables) {
  TFakeNBAService service;
  service.Route(kBase + "/teams", XmlPage(TeamRecord("1", "Boston", "Celtics", "BOS") + TeamRecord("2", "Miami", "Heat", "MIA")));
  // Of the four records, 11 is marked as no player and 12 names team 9, which is not in the team
  // list. That leaves one player for each team.
  service.Route(kBase + "/persons@0", XmlPage(PersonRecord("10", "1", "Jay", "Tatum", "0") +
                                              PersonRecord("11", "1", "Coach", "X", "", "0") +
                                              PersonRecord("12", "9", "No", "Team", "5") +
                                              PersonRecord("20", "2", "Bam", "Ad\xC3\xA9", "13"), 200, 4));
  service.Route(kBase + "/statistics/players@0",
                R"({"meta":{"limit":200,"count":1},"data":[{"teamId":"1","personId":"10","sPoints":26.90,"sMinutes":"PT36M","sMinutesPerGame":"PT35M48.00S","sRebounds":8}]})");
  service.Route(kBase + "/statistics/teams@0", R"({"meta":{"limit":200,"count":1},"data":[{"teamId":"2","sPoints":110.50}]})");
  service.Route(kBase + "/standings", R"({"data":[{"teamId":"1","sWins":"50","conference":"East"},{"teamId":"2","sWins":40}]})");
  // Written before Initialize, which otherwise finds an empty selection and sends nothing. Team 1
  // is home and team 2 away.
  WriteSelection(Data, "00", "2025", "g1", "1", "2");
  auto conn = Make(service.Port());
  conn->Initialize();
  conn->Deinitialize();
  // The refreshes Initialize queued run first: two at once would rebuild the teams under each other.
  ASSERT_TRUE(conn->WaitForIdle(std::chrono::seconds(30)));
  // Runs on the test's own thread, so the tables are complete when it returns.
  conn->ProcessRequest(reTeamsPlayers);
  EXPECT_EQ(Value(*conn, "hometeam", "name", ""), "Celtics");
  EXPECT_EQ(Value(*conn, "hometeam", "players\\player", "lastName"), "Tatum");
  // The number keeps its source text; passing through a double would turn 26.90 into 26.9.
  EXPECT_EQ(Value(*conn, "hometeam", "players\\player\\seasonstats\\sPoints", ""), "26.90");
  EXPECT_EQ(Value(*conn, "hometeam", "players\\player\\seasonstats\\sMinutes", ""), "36");
  EXPECT_EQ(Value(*conn, "hometeam", "players\\player\\seasonstats\\sMinutesPerGame", ""), "35:48.00");
  // The service sends this value as sRebounds, and the table offers it under another name.
  EXPECT_EQ(Value(*conn, "hometeam", "players\\player\\seasonstats\\sReboundsTotal", ""), "8");
  EXPECT_EQ(Value(*conn, "hometeam", "players\\player<2>", "id"), "10");  // one player only: isPlayer 0 skipped
  EXPECT_EQ(Value(*conn, "hometeam", "standing", "sWins"), "50");
  EXPECT_EQ(Value(*conn, "awayteam", "players\\player", "lastName"), "Ad\xC3\xA9");
  EXPECT_EQ(Value(*conn, "awayteam", "teamstats\\sPoints", ""), "110.50");
  // Team 2 sent its wins as a bare number and team 1 as a string; both must read alike.
  EXPECT_EQ(Value(*conn, "standings", "standing<2>", "sWins"), "40");
  EXPECT_EQ(Value(*conn, "allteams", "team<2>\\tricode", ""), "MIA");
  EXPECT_EQ(Value(*conn, "Allteams", "team<2>\\tricode", ""), "<none>");  // exact table names
  EXPECT_TRUE(fs::exists(Data + "teams.xml"));
  EXPECT_TRUE(fs::exists(Data + "HomeTeam.xml"));
  EXPECT_TRUE(conn->ConnectionEnabled());
  EXPECT_EQ(conn->GetConfigDescription(), "Attempting to connect...");
}

TEST_F(TConnectionFixture, OutOfTownScoresAndScoreboardIdMismatch) {
  TFakeNBAService service;
  service.Route(kBase + "/games", XmlPage(GameRecord("g1", "1", "2", TodayAt(19)) + GameRecord("g2", "3", "4", TodayAt(20))));
  service.Route("/games/g1/scoreboard", ScoreboardBody("g1", 70, 65, "PT05M12.00S"));
  // The body carries an id other than the g2 it was requested for, which the out-of-town list and
  // the current game treat differently.
  service.Route("/games/g2/scoreboard", ScoreboardBody("other", 1, 2, "PT01M00.00S"));
  WriteSelection(Data, "00", "2025", "g2", "3", "4");
  std::string state = "<state><match id=\"g2\"/></state>";
  WriteText(Data + "Internal/state.xml", state);
  auto conn = Make(service.Port());
  conn->Initialize();
  conn->Deinitialize();
  ASSERT_TRUE(conn->WaitForIdle(std::chrono::seconds(30)));  // the refreshes Initialize queued
  conn->ProcessRequest(reOOTS);
  EXPECT_EQ(Value(*conn, "outoftowns", "match", "homeScore"), "70");
  EXPECT_EQ(Value(*conn, "outoftowns", "match", "name"), "Miami @ Boston");
  EXPECT_EQ(Value(*conn, "outoftowns", "match", "gametime"), "7:00 pm");
  EXPECT_EQ(Value(*conn, "outoftowns", "match<2>", "homeScore"), "0");  // id mismatch: not applied
  std::lock_guard lock(conn->Lock());
  EXPECT_EQ(conn->Match().HomeTeamScore, 1);  // the current game takes it anyway
  EXPECT_EQ(conn->Match().Clock, "01:00.00");
  const auto games = service.RequestsTo(kBase + "/games");
  ASSERT_FALSE(games.empty());
  EXPECT_EQ(games[0].Query.at("limit").as_string(), "50");
  EXPECT_TRUE(games[0].Query.contains("fromDate"));
}

TEST_F(TConnectionFixture, SlowServiceKeepsTheQueueBounded) {
  TFakeNBAService service;
  // The delayed answer keeps the request thread busy while the loop below adds requests.
  service.Route(kBase + "/games", XmlPage(""), 200, 1.5);
  WriteSelection(Data, "00", "2025", "g1", "1", "2");
  auto conn = Make(service.Port());
  conn->Initialize();
  for (int i = 0; i < 50; ++i) {
    conn->RequestRestAPIData(reOOTS);
    conn->RequestRestAPIData(reTeamsPlayers);
  }
  // The loop makes 100 requests of two kinds, so a limit of two leaves room for one waiting
  // request of each kind.
  EXPECT_LE(conn->QueuedRequests(), 2u);
  conn->Deinitialize();
}

TEST_F(TConnectionFixture, MatchesPageAndTodayOnlyDates) {
  TFakeNBAService service;
  std::string page;
  for (int i = 0; i < 200; ++i) page += GameRecord("g" + std::to_string(i), "1", "2", TodayAt(13));
  service.Route(kBase + "/games@0", XmlPage(page, 200, 200));
  service.Route(kBase + "/games@200", XmlPage(GameRecord("last", "1", "2", "2026-01-02T09:30:00"), 200, 1));
  auto conn = Make(service.Port());
  conn->Initialize();
  conn->Deinitialize();
  for (const bool today : {true, false}) {
    SCOPED_TRACE(today);
    std::vector<TMatch> matches;
    EXPECT_TRUE(conn->RequestMatches("00", "2025", matches, today));
    // 200 matches from the full page plus 1 from the short one. The fake service ignores the date
    // parameters, so both rounds get the same list.
    ASSERT_EQ(matches.size(), 201u);
    EXPECT_EQ(matches[0].GameTimeLocal, "1:00 pm");
    EXPECT_EQ(matches.back().GameDateLocal, "2026-01-02");
    EXPECT_EQ(matches.back().GameTimeLocal, "9:30 am");
    EXPECT_EQ(matches.back().VenueID, 7);
    const auto seen = service.RequestsTo(kBase + "/games");
    ASSERT_GE(seen.size(), 2u);
    // The service keeps requests from both rounds, so only the latest one tells about this round.
    const auto& last = seen.back();
    EXPECT_EQ(last.Query.at("offset").as_string(), "200");
    EXPECT_EQ(last.Query.contains("fromDate"), today);
    EXPECT_EQ(last.Query.contains("toDate"), today);
    if (today) EXPECT_EQ(last.Query.at("fromDate").as_string(), TodayAt(0).substr(0, 10));
  }
  EXPECT_TRUE(Logged("Retrieved a total of 201 matches."));
  std::vector<TSeason> seasons;
  service.Route("/leagues/00/seasons", XmlPage("<season><seasonId>2025</seasonId><seasonName>2025-26</seasonName></season>"
                                               "<season><seasonId>2024</seasonId><seasonName>2024</seasonName></season>"));
  EXPECT_TRUE(conn->RequestSeasons("00", seasons));
  ASSERT_EQ(seasons.size(), 2u);
  // The year comes from the name and not the id: "2025-26" is no plain number and gives 0.
  EXPECT_EQ(seasons[0].Year, 0);
  EXPECT_EQ(seasons[1].Year, 2024);
}

// The request thread saves the state after each refresh, the owner when it goes: saves that
// meet never leave a file a restart cannot read, nor an older state over a newer one.
TEST_F(TConnectionFixture, StateSavedFromSeveralThreadsStaysWholeAndNewest) {
  // No service is needed, since the plays go straight into the parser.
  auto conn = Make(0);
  const auto play = [](int Action, int Message) {
    return R"({"type":"event","eventType":"2pt","teamId":"1","personId":"10","period":1,"success":1,"x":1.5,"y":2.5,)"
           R"("clock":"PT05M00.00S","actionNumber":)" + std::to_string(Action) + R"(,"messageId":)" +
           std::to_string(Message) + "}";
  };
  // A game long enough that one write takes a while.
  for (int i = 1; i <= 1000; ++i) ASSERT_TRUE(conn->ParseStreamingAPIMsg(play(i, i)));
  const std::string path = Data + "Internal/state.xml";
  // The file must exist with all 1000 plays before the reader starts, or its first reads would
  // count as torn.
  conn->SaveState();
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  // Filled by the reader thread alone and looked at only after its join, so it needs no lock.
  std::vector<std::string> torn;
  std::thread reader([&] {
    for (int i = 0; i < 100000 && !done.load(); ++i) {
      TXMLUnicode xml;
      const TXMLElement* events = xml.LoadFromFile(path) ? Child(xml.Root(), "events") : nullptr;
      // Plays are only added from here on, so a read that finds fewer than 1000 has met an
      // incomplete file.
      if (ForEachChild(events, "event", [](const TXMLElement*) {}) < 1000) torn.push_back(ReadAll(path).substr(0, 200));
      ++reads;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&] {
      for (int i = 0; i < 15; ++i) conn->SaveState();
    });
  // Each round adds one play and saves it while the four writers save too. The message ids run
  // from 5001 to 5015.
  for (int k = 1; k <= 15; ++k) {
    ASSERT_TRUE(conn->ParseStreamingAPIMsg(play(1000 + k, 5000 + k)));
    conn->SaveState();
  }
  for (auto& w : writers) w.join();
  // Set only after the writers have finished, so that the reader covers their saves as well.
  done.store(true);
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_TRUE(torn.empty()) << torn.size() << " torn reads, the first: " << torn.front();
  TXMLUnicode last;
  ASSERT_TRUE(last.LoadFromFile(path));
  // A writer holding an older snapshot may finish after the last save above; the file must still
  // show message 5015.
  EXPECT_EQ(AttrText(Child(last.Root(), "events"), "lastMessage"), "5015");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(Data + "Internal")) left.push_back(e.path().filename().string());
  // Nothing but the state file may remain, so a save has to clear away any helper file it makes.
  EXPECT_EQ(left, std::vector<std::string>{"state.xml"});
}

TEST(NBAClock, Conversion) {
  // "PT" and "S" are dropped and "M" becomes the colon, so a value without minutes has no colon
  // and one without seconds ends in it. Empty input gives a lone colon.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PT11M23.00S", "11:23.00"}, {"", ":"}, {"PT00M05.10S", "00:05.10"}, {"PT36M", "36:"}, {"PT45.0S", "45.0"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(ConvertClock(in), out) << in;
  // The seconds are cut off: 36 minutes and 10 seconds give "36".
  EXPECT_EQ(WholeMinutes("PT36M10.00S"), "36");
}

}  // namespace
}  // namespace quillan::plugins::nba
