// The feed engine against the fake file service: single cycles with a fixed "now".
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/StatsScoresQuill/stats_engine.h"
#include "plugins/StatsScoresQuill/tests/stats_test_support.h"

namespace quillan::plugins::stats {
namespace {

using namespace testing;
using plugins::testing::TRecordingWrapper;

// Drives the feed engine against the fake service and checks three things: the values in the
// output, the requests that reached the service and the files left in the data folder. A typical
// test puts feed files and a file list into the service, calls RunCycle and reads the results as
// soon as it returns. Only the stalled-transfer test starts the engine with Initialize; the others
// run on the test's own thread, apart from the threads two of them add. The clock is fixed on 10
// March 2026, so the date window gives the same games on any day.
const std::string kNFLSchedule = "NFL_SCHEDULE.xml";
const std::string kNFLScores = "NFL_SCORES.xml";
const std::string kNFLLive = "NFL_LIVE.xml";

struct TEngineFixture : TFeedEngine {
  TRecordingWrapper Wrapper;
  TEngineFixture() : TFeedEngine("US Eastern Standard Time") { Engine.SetDLWrapper(&Wrapper); }
  // The engine belongs to the base class and so outlives Wrapper, which is destroyed as soon as
  // this body ends. Unlinking here keeps the engine from holding a pointer to a wrapper that is
  // gone.
  ~TEngineFixture() { Engine.SetDLWrapper(nullptr); }
  bool HasError(const std::string& Text) { return Wrapper.HasLog(Text, true); }
};

// Two games today (one by global-id, one tomorrow outside the window) and their scores.
void PutFootballFeed(TFakeService& Service, int ListHour = 8) {
  // g1 and g2 name no date and get the helper's default, the fixed day; g3 is on the 11th, so it
  // shows up only when DaysAfter is at least 1.
  Service.Put(kNFLSchedule, ScheduleFile("football-nfl-schedule", "1", "NFL",
                                         {{.Key = "g1", .Hour = 13}, {.Key = "g2", .Hour = 20}, {.Key = "g3", .Date = 11}}));
  Service.Put(kNFLScores, ScoresFile("nfl-scores", "1",
                                     R"(<nfl-score><gamecode global-id="g1"/><gamestate status="In-Progress" quarter="2" )"
                                     R"(minutes="12" seconds="5" down="3" distance="7" yards-from-goal="35"/>)"
                                     R"(<visiting-team><linescore score="7" timeouts-left="2"/></visiting-team>)"
                                     R"(<home-team><linescore score="10" timeouts-left="3"/></home-team></nfl-score>)"));
  // The scores file names only g1 and the live file only g2. A value under "game" therefore proves
  // that the scores file was read, and one under "game<2>" that the live file was.
  Service.Put(kNFLLive, ScoresFile("nfl-scores", "1",
                                   R"(<nfl-score><gamecode global-id="g2"/><gamestate status="Final" quarter="4" )"
                                   R"(minutes="0" seconds="0"/><visiting-team><linescore score="21"/></visiting-team>)"
                                   R"(<home-team><linescore score="24"/></home-team></nfl-score>)"));
  // ListHour goes into the date of all three list entries. A second call with 9 after one with 8
  // makes each entry newer than the local copy, which is how tests force a new download.
  Service.Put(kFileListName, FileList({{.Name = kNFLSchedule, .Hour = ListHour},
                                       {.Name = kNFLScores, .Hour = ListHour},
                                       {.Name = kNFLLive, .Hour = ListHour}}));
}

TEST(StatsEngine, CycleReadsScheduleScoresAndLiveIntoTheOutput) {
  TEngineFixture f;
  PutFootballFeed(f.Service);
  f.Engine.RunCycle();

  EXPECT_EQ(f.Value("", "gameCount"), "2");
  struct Case {
    const char* Column;
    const char* Row;
    const char* Expected;
  } cases[] = {
      {"game", "id", "g1"},
      {"game", "status", "In-Progress"},
      {"game\\league", "alias", "NFL"},
      {"game\\league", "displayname", "The NFL"},
      {"game\\period", "", "2"},
      {"game\\stats\\seconds", "", "05"},
      {"game\\stats\\clock", "", "12:05"},
      {"game\\stats\\down", "", "3"},
      {"game\\hometeam", "name", "Lions"},
      {"game\\hometeam", "rank", "3"},
      {"game\\hometeam", "conf", "NFC"},
      {"game\\visitingteam", "city", "Malm\xC3\xB6"},
      {"game\\hometeam\\stats\\score", "", "10"},
      {"game\\hometeam\\stats\\timeouts-left", "", "3"},
      {"game\\visitingteam\\stats\\score", "", "7"},
      {"game\\gameinfo\\stadium-state", "", "MI"},
      // 13:00 at UTC-5 is 18:00 UTC, and 14:00 in the configured zone, whose daylight
      // saving time began on 8 March 2026.
      {"game\\UTC", "time24", "18:00"},
      {"game\\localTime", "time24", "14:00"},
      {"game\\localTime", "time", "2:00"},
      {"game\\gameLocalTime", "time24", "13:00"},
      {"game\\localTime", "ampm", "pm"},
      {"game\\localTime", "formattedDate", "10/03/2026"},
      {"game\\localTime", "formattedTime", "2:00 pm"},
      {"game\\gameLocalTime", "day", "10"},
      {"game<2>", "id", "g2"},
      {"game<2>", "status", "Final"},
      {"game<2>\\livedata\\gamecode", "global-id", "g2"},
      {"game<2>\\hometeam\\stats\\score", "", "24"},
      {"game", "missing", "<none>"},
      {"nothing", "", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.Value(c.Column, c.Row), c.Expected) << c.Column << " / " << c.Row;

  // The store is complete and well-formed.
  foundation::TXMLUnicode stored;
  // ASSERT rather than EXPECT, because the next lines go through Root(), which needs a loaded
  // document.
  ASSERT_TRUE(stored.LoadFromFile(f.Data.File("Data.xml")));
  EXPECT_EQ(stored.Root()->ByName("files")->Count(), 3);
  // Two and not three: the game outside the window is kept out of the store as well as out of the
  // output.
  EXPECT_EQ(stored.Root()->ByName("leagues")->GetElement(0)->ByName("games")->Count(), 2);
}

TEST(StatsEngine, UnchangedFilesAreNotFetchedAgainButLiveFilesAlways) {
  TEngineFixture f;
  PutFootballFeed(f.Service);
  f.Engine.RunCycle();
  // Clears the recorded requests, so the counts below cover the second cycle alone.
  f.Service.ForgetRequests();
  f.Engine.RunCycle();
  EXPECT_EQ(f.Service.CountRequests(std::string("/feed/") + kFileListName), 1);
  // The list date has not moved and the local copy is still there, so one request for the list is
  // enough to know that this file need not be fetched.
  EXPECT_EQ(f.Service.CountRequests("/feed/" + kNFLSchedule), 0);
  EXPECT_EQ(f.Service.CountRequests("/feed/" + kNFLScores), 0);
  // The live file's list date is just as unchanged, yet it is requested in each cycle.
  EXPECT_EQ(f.Service.CountRequests("/feed/" + kNFLLive), 1);

  // Deleted locally: fetched again. A newer list date: fetched again.
  fs::remove(f.Data.File(kNFLSchedule));
  f.Service.ForgetRequests();
  f.Engine.RunCycle();
  EXPECT_EQ(f.Service.CountRequests("/feed/" + kNFLSchedule), 1);
  // Same contents, but listed at hour 9 instead of 8: the later list date alone must cause the
  // download.
  PutFootballFeed(f.Service, 9);
  f.Service.ForgetRequests();
  f.Engine.RunCycle();
  EXPECT_EQ(f.Service.CountRequests("/feed/" + kNFLScores), 1);

  // After FlushData every file is fetched again.
  f.Engine.FlushData();
  // FlushData drops what the engine knows about its files but leaves the built output readable, so
  // a client does not see the games vanish in between.
  EXPECT_EQ(f.Value("", "gameCount"), "2");  // the output stays until the next cycle
  f.Service.ForgetRequests();
  f.Engine.RunCycle();
  EXPECT_EQ(f.Service.CountRequests("/feed/" + kNFLSchedule), 1);
  EXPECT_EQ(f.Value("", "gameCount"), "2");

  // Credentials: Basic of the Windows-1252 bytes, on every request.
  for (const auto& line : f.Service.Requests()) EXPECT_NE(line.find(" 1 Basic "), std::string::npos) << line;
}

TEST(StatsEngine, ListEntriesWithUnusableNamesAreSkippedAndNothingLeavesTheFolder) {
  TEngineFixture f;
  const std::string stored = "<data><files/><leagues/></data>";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the engine can read it.
  std::ofstream(f.Data.File("Data.xml")) << stored;
  f.Service.Put("x.xml", "<a/>");
  f.Service.Put("NFL SCORES #1%.xml", ScoresFile("nfl-scores", "9", ""));
  struct Case {
    std::string Name;
    bool Fetched;
  } cases[] = {
      {"../evil.xml", false}, {"a/b.xml", false},    {"..", false},       {".", false},
      {"/abs", false},        {"Data.xml", false},   {"x\\y", false},     {"", false},
      {"bad\x01name", false}, {std::string(256, 'n'), false},             {"x.xml.tmp", false},
      {"x.xml", true},        {"NFL SCORES #1%.xml", true},
  };
  std::vector<TListEntry> entries;
  for (const auto& c : cases) entries.push_back({.Name = c.Name});
  // The name is usable here but month 13 makes no date, so the entry is unusable for another
  // reason than its name.
  entries.push_back({.Name = "nodate.xml", .Month = 13});
  std::string list = FileList(entries);
  f.Service.Put(kFileListName, list);
  f.Engine.RunCycle();
  // The second cycle asks for the list again but for neither of the two good files, which gives
  // four requests in all. It must also not repeat the log lines about skipped entries.
  f.Engine.RunCycle();

  EXPECT_TRUE(fs::exists(f.Data.File("x.xml")));
  EXPECT_TRUE(fs::exists(f.Data.File("NFL SCORES #1%.xml")));
  // In the request path the blank becomes %20, # becomes %23 and % becomes %25, while the local
  // file keeps the plain name. Without the encoding, everything from # on would be taken as a
  // fragment and not sent.
  EXPECT_EQ(f.Service.CountRequests("/feed/NFL%20SCORES%20%231%25.xml"), 1);
  EXPECT_FALSE(fs::exists(fs::path(f.Data.File("")).parent_path() / "evil.xml"));
  EXPECT_FALSE(fs::exists("/abs"));
  std::size_t inFolder = 0;
  for (const auto& e : fs::directory_iterator(f.Data.File(""))) {
    ++inFolder;
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
  }
  EXPECT_EQ(inFolder, 4u);  // Data.xml, the list, x.xml and the encoded name
  // Only the list and the two plain names went out.
  EXPECT_EQ(f.Service.Requests().size(), 2u + 2u);
  // One log line per unusable name, also across cycles.
  int skipped = 0;
  for (const auto& line : f.Wrapper.Log())
    if (line.Text.find("File list entry skipped") == 0) ++skipped;
  EXPECT_EQ(skipped, 10 + 1);
}

TEST(StatsEngine, FailedDownloadsKeepTheGoodCopy) {
  TEngineFixture f;
  PutFootballFeed(f.Service);
  f.Engine.RunCycle();
  // Taken after a good cycle; each failure below must leave exactly these bytes.
  const std::string good = ReadAll(f.Data.File(kNFLLive));
  struct Case {
    std::string Control;
    std::string Logged;
  } cases[] = {
      {R"({"status": {"NFL_LIVE.xml": 500}})", "HTTP Error: 500 - Internal Server Error"},
      {R"({"status": {"NFL_LIVE.xml": 404}})", "HTTP Error: 404 - Not Found"},
      {R"({"huge": ["NFL_LIVE.xml"]})", "Download of NFL_LIVE.xml failed: "},
  };
  // NFL_LIVE.xml is the file to break because it is requested in each cycle; a schedule with an
  // unchanged list date would not be asked for, and its failure would never happen. The log keeps
  // the lines of earlier rounds, so each case needs a prefix of its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Control);
    f.Service.Control(c.Control);
    f.Engine.RunCycle();
    bool logged = false;
    // rfind with position 0 can match only at the start, so this is a "starts with" test, and the
    // line must also be marked as an error.
    for (const auto& line : f.Wrapper.Log()) logged |= line.IsError && line.Text.rfind(c.Logged, 0) == 0;
    EXPECT_TRUE(logged);
    EXPECT_EQ(ReadAll(f.Data.File(kNFLLive)), good);
    EXPECT_EQ(f.Value("game<2>", "status"), "Final");
  }
  // A refused login: logged, nothing changes.
  TEngineFixture g;
  PutFootballFeed(g.Service);
  // This engine has had no earlier cycle, so there is no good copy to fall back on and the count
  // stays 0.
  g.Engine.Password = "wrong";
  g.Engine.RunCycle();
  EXPECT_TRUE(g.HasError("HTTP Error: 401 - Unauthorized"));
  EXPECT_EQ(g.Value("", "gameCount"), "0");
}

TEST(StatsEngine, CredentialsGoToTheFirstHostOnly) {
  TEngineFixture f;
  PutFootballFeed(f.Service);
  // The redirect leads back to the same service and port under the name localhost. What counts is
  // the host name in the address, so the login must not be sent along.
  f.Service.Control(R"({"redirect": {"NFL_LIVE.xml": "http://localhost:)" + std::to_string(f.Service.Port()) +
                    R"(/feed/moved.xml"}})");
  f.Engine.RunCycle();
  bool sawMoved = false;
  for (const auto& line : f.Service.Requests())
    if (line.rfind("/feed/moved.xml ", 0) == 0) {
      sawMoved = true;
      // A recorded request is the path, a flag and the authorization text. Here the flag is 0 and
      // nothing follows it; a request with the login reads " 1 Basic " after the path.
      EXPECT_EQ(line, "/feed/moved.xml 0 ");
    }
  EXPECT_TRUE(sawMoved);
  // The service refuses the redirected request because it came without a login, so the 401
  // confirms the same thing from the engine's side.
  EXPECT_TRUE(f.HasError("HTTP Error: 401 - Unauthorized"));
}

TEST(StatsEngine, StoppingAbortsAStalledTransferPromptly) {
  // Both ways of interrupting a transfer are tried, each with a fresh engine and service.
  for (const bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "FlushData" : "Deinitialize");
    TEngineFixture f;
    PutFootballFeed(f.Service);
    f.Service.Control(R"({"stall": ["FILE_LIST.xml"]})");
    f.Engine.Initialize();
    // Bounded wait until the transfer is under way.
    for (int i = 0; i < 200 && f.Service.CountRequests("/feed/FILE_LIST.xml") == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The clock may start only once a transfer is really hanging; stopping an idle engine would be
    // quick and prove nothing.
    ASSERT_EQ(f.Service.CountRequests("/feed/FILE_LIST.xml"), 1);
    const auto start = std::chrono::steady_clock::now();
    if (flush) {
      // The flush comes before the stall is lifted, so it meets a transfer that still hangs.
      // Clearing the control afterwards keeps the following cycle from stalling again.
      f.Engine.FlushData();
      f.Service.Control("{}");
    }
    f.Engine.Deinitialize();
    // The service stalls for 20 s; a stop that waited for it would take that long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST(StatsEngine, ChangesAreReportedWithTheEngineLockReleased) {
  TEngineFixture f;
  PutFootballFeed(f.Service);
  int reports = 0, heldByOthers = 0;
  const auto check = [&] {
    ++reports;
    // Another thread stands for the host re-entering the source: it must get the lock.
    std::thread other([&] {
      // The attempt has to come from a second thread: on the reporting thread a recursive mutex
      // would let itself be locked again, and for a plain one try_lock by its owner is undefined.
      if (f.Engine.Mutex().try_lock())
        f.Engine.Mutex().unlock();
      else
        ++heldByOthers;
    });
    // Joining inside the callback holds the report up until the attempt is over, so the lock is
    // tested during the report and not after it. It also makes the plain int counters sufficient.
    other.join();
  };
  f.Engine.OnDataChanged = check;
  f.Engine.RunCycle();  // each parsed file, then the cycle's end
  f.Engine.FlushData();
  // Three parsed files and the end of the cycle make four; the flush may add more, hence a lower
  // bound.
  EXPECT_GE(reports, 4);
  EXPECT_EQ(heldByOthers, 0);
}

TEST(StatsEngine, DateWindow) {
  TStats engine;
  struct Case {
    int Before, After;
    foundation::TDateTime Time;
    bool Inside;
  } cases[] = {
      {0, 0, At(2026, 3, 10, 0, 0), true},   {0, 0, At(2026, 3, 10, 23, 59), true},
      {0, 0, At(2026, 3, 9, 23, 59), false}, {0, 0, At(2026, 3, 11, 0, 0), false},
      {1, 0, At(2026, 3, 9, 1, 0), true},    {1, 0, At(2026, 3, 11, 1, 0), false},
      {1, 0, At(2026, 3, 8, 23, 0), false},  {0, 2, At(2026, 3, 12, 23, 0), true},
      {0, 2, At(2026, 3, 13, 0, 0), false},  {3, 3, At(2026, 3, 7, 0, 0), true},
  };
  for (const auto& c : cases) {
    engine.DaysBefore = c.Before;
    engine.DaysAfter = c.After;
    // The window counts whole calendar days. With DaysAfter 2 from the 10th, 23:00 on the 12th is
    // inside and 00:00 on the 13th is outside.
    EXPECT_EQ(engine.InDateWindow(c.Time, TestNow()), c.Inside) << c.Before << " " << c.After << " " << c.Time;
  }
}

TEST(StatsEngine, GamesLeavingTheWindowArePurgedAtTheNextMerge) {
  TEngineFixture f;
  f.Engine.DaysAfter = 1;
  PutFootballFeed(f.Service);
  f.Engine.RunCycle();
  EXPECT_EQ(f.Value("", "gameCount"), "3");
  // Moves the clock to the 11th: the two games of the 10th fall out of the window and g3 becomes a
  // game of today.
  f.Engine.Now = [] { return At(2026, 3, 11, 12, 0); };
  // The purge happens when a schedule is merged, so the schedule must be read again; the later
  // list hour brings that about.
  PutFootballFeed(f.Service, 9);
  f.Engine.RunCycle();
  EXPECT_EQ(f.Value("", "gameCount"), "1");
  EXPECT_EQ(f.Value("game", "id"), "g3");
}

TEST(StatsEngine, UnknownZoneLeavesSchedulesUnreadWhileTheCycleGoesOn) {
  TEngineFixture f;
  // Set twice on purpose, and followed by two cycles: together they may log the unknown zone only
  // once.
  f.Engine.SetTimeZone("Nowhere/Special");
  f.Engine.SetTimeZone("Nowhere/Special");
  PutFootballFeed(f.Service);
  f.Engine.RunCycle();
  f.Engine.RunCycle();
  int logged = 0;
  for (const auto& line : f.Wrapper.Log())
    if (line.Text.find("Unknown time zone \"Nowhere/Special\"") == 0) ++logged;
  EXPECT_EQ(logged, 1);
  // The schedule was downloaded but not parsed. The flag that stays set is what lets a later cycle
  // read it without a new list date.
  EXPECT_TRUE(f.Engine.Files().at(kNFLSchedule).FChanged);
  EXPECT_EQ(f.Value("", "gameCount"), "0");
  EXPECT_TRUE(fs::exists(f.Data.File("Data.xml")));  // the cycle went on
  // Once the zone is known the waiting schedule is read.
  f.Engine.SetTimeZone("America/New_York");
  f.Engine.RunCycle();
  EXPECT_EQ(f.Value("", "gameCount"), "2");
}

TEST(StatsEngine, TwoThreadsSavingLeaveAWellFormedStore) {
  TEngineFixture f;
  PutFootballFeed(f.Service);
  f.Engine.RunCycle();
  std::vector<std::thread> threads;
  // Two threads with 50 saves each write the same file. If their writes could mix, the result
  // would not load as XML or a temporary file would be left over.
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) f.Engine.Save();
    });
  for (auto& t : threads) t.join();
  foundation::TXMLUnicode stored;
  ASSERT_TRUE(stored.LoadFromFile(f.Data.File("Data.xml")));
  EXPECT_EQ(stored.Root()->ByName("leagues")->Count(), 1);
  for (const auto& e : fs::directory_iterator(f.Data.File("")))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(StatsEngine, StoreIsReadBackAtTheNextStart) {
  TEngineFixture f;
  PutFootballFeed(f.Service);
  f.Engine.RunCycle();
  const std::string stored = ReadAll(f.Data.File("Data.xml"));
  TStats second;
  second.DataFolder = f.Engine.DataFolder;
  // An engine that has loaded nothing holds no leagues; if stopping it saved that state, the good
  // store would be lost.
  second.Deinitialize();  // settings applied before the first start: the store is not touched
  EXPECT_EQ(ReadAll(f.Data.File("Data.xml")), stored);
  second.Load();
  std::string data;
  // No service and no cycle are involved here, so the value can come only from the store that Load
  // has read.
  ASSERT_TRUE(second.GetData("game\\hometeam\\stats\\score", "", "", data));
  EXPECT_EQ(data, "10");
  EXPECT_EQ(second.Files().size(), 3u);
}

}  // namespace
}  // namespace quillan::plugins::stats
