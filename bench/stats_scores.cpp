// The STATS scores source under load. First, in this process, one engine cycle's work on a
// 300-game league (parse the schedule with its scores and live files, merge, build the
// output, store "Data.xml") against pugixml loading and walking the same three files (aim:
// at most 3 times pugixml). Then the real server with the plug-in and the fake file service:
// 16 closed-loop clients read values while cycles run and the live file changes every
// cycle, against the same load with the engine stopped (aim: p99 within 2 times; no request
// held longer than the merge and swap, 5 ms).

#include <pthread.h>
#include <signal.h>

#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratios.h"
#include "bench/load_clients.h"
#include "foundation/base64.h"
#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/StatsScoresQuill/stats_engine.h"
#include "plugins/StatsScoresQuill/tests/stats_test_support.h"

namespace {

using namespace quillan::plugins::stats;
using namespace quillan::plugins::stats::testing;
using quillan::bench::Clock;

// Schedule and Scores both write this many games, and the checks on "gameCount" and the request
// list rely on the same number.
constexpr int kGames = 300;
const char* kSchedule = "NFL_SCHEDULE_ALL.xml";
const char* kScores = "NFL_SCORES.xml";
const char* kLive = "NFL_LIVE.xml";

// Taken in UTC to agree with the time zone given to the engine and to the server's source.
std::tm Today() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  return t;
}

// Puts every game on today's date at the current hour. Keys run from "g0" to "g299" and must equal
// the global-id values written by Scores, which is how a score finds its game.
std::string Schedule() {
  const std::tm t = Today();
  std::vector<TScheduledGame> games;
  for (int i = 0; i < kGames; ++i)
    games.push_back({.Key = "g" + std::to_string(i), .Year = t.tm_year + 1900, .Month = t.tm_mon + 1,
                     .Date = t.tm_mday, .Hour = t.tm_hour, .Minute = 0, .UtcHour = 0});
  return ScheduleFile("football-nfl-schedule", "1", "NFL", games);
}

// Version moves the clock and the visitors' score, so two versions give different files, while the
// home score stays the game's index. Game 20 at version 3 has minutes (20 + 3) % 15 = 8, seconds
// 3, visitors 3 and home 20.
std::string Scores(int Version) {
  std::string entries;
  for (int i = 0; i < kGames; ++i) {
    const std::string n = std::to_string(i);
    entries += R"(<nfl-score><gamecode global-id="g)" + n + R"("/><gamestate status="Live" quarter="2" minutes=")" +
               std::to_string((i + Version) % 15) + R"(" seconds=")" + std::to_string(Version % 60) +
               R"(" down="1" distance="10" yards-from-goal="40"/><visiting-team><linescore score=")" +
               std::to_string(Version) + R"(" timeouts-left="2"/></visiting-team><home-team><linescore score=")" + n +
               R"(" timeouts-left="3"/></home-team></nfl-score>)";
  }
  return ScoresFile("nfl-scores", "1", entries);
}

// ---- one cycle's work against pugixml ----------------------------------------------------

struct TCycleFiles {
  TTempFolder Folder;
  TCycleFiles() {
    // Each stream is a temporary that closes at the end of its statement, so the file is complete
    // on disk before a benchmark opens it. The scores and live files get different versions so
    // that they don't hold the same values.
    std::ofstream(Folder.File(kSchedule)) << Schedule();
    std::ofstream(Folder.File(kScores)) << Scores(1);
    std::ofstream(Folder.File(kLive)) << Scores(2);
  }
};

TCycleFiles& Files() {
  static TCycleFiles files;
  return files;
}

// Parts: 1 parse and merge, 2 and build the output, 3 and store "Data.xml".
void Cycle_Ours(benchmark::State& State) {
  // The stages are cumulative, so the difference between two runs is the cost of one stage: the
  // time for 3 less the time for 2 is the store.
  const int parts = static_cast<int>(State.range(0));
  TStats engine;
  engine.DataFolder = Files().Folder.File("") + "/";
  engine.SetTimeZone("UTC");
  engine.ParseLocalFile(kScores);  // the list's records of the companions
  engine.ParseLocalFile(kLive);
  for (auto _ : State) {
    engine.ParseLocalFile(kSchedule);
    if (parts >= 2) engine.GenerateOutput();
    if (parts >= 3) engine.Save();
  }
  // With parse and merge alone no output exists yet for GetData to read, so it is built once here,
  // outside the timing.
  if (parts < 2) engine.GenerateOutput();
  std::string count;
  engine.GetData("", "gameCount", "", count);
  // A wrong game count marks the run as failed, so a cycle that lost games can't pass for a fast
  // one.
  if (count != std::to_string(kGames)) State.SkipWithError(("games: " + count).c_str());
}

// Visits each node and looks at the first character of its text and attribute values, so that
// pugixml's side includes reading the tree as well as loading it. pugixml returns an empty string,
// not null, for a missing text, which makes the [0] valid.
std::size_t Walk(const pugi::xml_node& Node) {
  std::size_t n = Node.text().get()[0] != 0 ? 1 : 0;
  for (const pugi::xml_attribute& a : Node.attributes()) n += a.value()[0] != 0 ? 1 : 0;
  for (const pugi::xml_node& c : Node.children()) n += Walk(c);
  return n;
}

// Does the same work whichever stage it is set against, hence its three registrations below. The
// document is local to the inner loop, so freeing it is timed too.
void Cycle_Pugixml(benchmark::State& State) {
  std::size_t total = 0;
  for (auto _ : State) {
    for (const char* name : {kSchedule, kScores, kLive}) {
      pugi::xml_document doc;
      doc.load_file(Files().Folder.File(name).c_str());
      total += Walk(doc);
    }
  }
  benchmark::DoNotOptimize(total);
}

// Arg is the number of stages Cycle_Ours runs: 3, 2 and 1 in the pairs that follow.
BENCHMARK(Cycle_Ours)->Name("stats_cycle/ours")->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Cycle_Pugixml)->Name("stats_cycle/pugixml")->Unit(benchmark::kMillisecond);
BENCHMARK(Cycle_Ours)->Name("stats_cycle_without_save/ours")->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(Cycle_Pugixml)->Name("stats_cycle_without_save/pugixml")->Unit(benchmark::kMillisecond);
BENCHMARK(Cycle_Ours)->Name("stats_parse_and_merge/ours")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Cycle_Pugixml)->Name("stats_parse_and_merge/pugixml")->Unit(benchmark::kMillisecond);

// ---- the server under load ---------------------------------------------------------------

void Print(const char* What, const quillan::bench::TLoadResult& R) {
  std::printf("%-16s requests %8ld  %9.0f req/s  p50 %7.1f us  p99 %8.1f us  longest %8.2f ms  bad %ld%s\n", What,
              R.Requests, R.Rps, R.P50Us, R.P99Us, R.MaxUs / 1000, R.BadReplies,
              R.Failed || R.ConnectFailed ? "  (a client failed)" : "");
  std::fflush(stdout);
}

// Runs the same request list twice against one server, first with cycles running and then with the
// engine stopped. It returns 1 if the setup or a client fails; missed aims are only printed.
int ServerLoad(double Seconds, int Clients) {
  TFakeService service("scores", "");
  service.Put(kSchedule, Schedule());
  service.Put(kScores, Scores(1));
  service.Put(kLive, Scores(2));
  service.Put(kFileListName, FileList({{.Name = kSchedule}, {.Name = kScores}, {.Name = kLive}}));
  // Set before the server process is created, since a child takes its environment at the start.
  setenv("TZ", "UTC", 1);
  quillan::e2e::TServerProcess server;
  if (server.Port() == 0) {
    std::fprintf(stderr, "stats_scores: the server did not start\n");
    return 1;
  }
  quillan::plugins::testing::TProtocolClient admin(server.Port());
  const std::string running = quillan::plugins::testing::Cfg({{"URL", service.URL()}, {"username", "scores"}, {"tz", "UTC"}});
  if (!admin.Connected() || !admin.Login() || !admin.AddSource("Scores", "Stats Perform Quillan Source", running)) {
    std::fprintf(stderr, "stats_scores: could not add the source\n");
    return 1;
  }
  // Polls until all 300 games are served, so that the load doesn't start on an empty source. The
  // wait is limited to 100 tries, about ten seconds of sleeping.
  for (int i = 0; i < 100 && admin.GetText("Scores", R"(t="" c="" r="gameCount")") != std::to_string(kGames); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

  // The requests are framed in advance to keep string building out of the clients' timing. Game
  // numbers in the path start at 1: k = 0 asks for game 1, k = 299 for game 300, and k = 300 for
  // game 1 again.
  std::vector<std::string> framed;
  for (int k = 0; k < 1024; ++k)
    framed.push_back(quillan::e2e::TProtocolClient::Frame(
        R"(<packet type="gettext" quill="Scores" id="1" t="" c="game&lt;)" + std::to_string(k % kGames + 1) +
        R"(&gt;\hometeam\stats\score" r=""/>)"));
  // Tests that a value came back, not which value it is.
  const auto check = [](std::size_t, const std::string& Reply) { return Reply.find("data=\"") != std::string::npos; };

  // Cycles run every 4 s; the live file changes once a second, so every cycle sees a new one.
  std::atomic<bool> stop{false};
  // Starts at version 3 because 1 and 2 are already in place. The one-second pause is split into
  // ten steps so that the thread notices stop within about a tenth of a second.
  std::thread rewriter([&] {
    pthread_setname_np(pthread_self(), "bench-live");
    for (int v = 3; !stop; ++v) {
      service.Put(kLive, Scores(v));
      for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const auto withCycles = quillan::bench::RunClosedLoop(server.Port(), Clients, framed, Seconds, check);
  // The thread holds references to service and stop, so it must be joined before they go out of
  // scope; joining here also keeps the live file still during the second run.
  stop = true;
  rewriter.join();
  // Requests for the file list stand for cycles. The count is read before the engine is stopped.
  const int cyclesSeen = service.CountRequests("/feed/FILE_LIST.xml");

  // The engine stopped: a URL that is not one; the output stays as the last cycle left it.
  admin.Send("<packet type=\"sc\" name=\"Scores\"><cfg>" +
             quillan::foundation::EncodeBase64(quillan::plugins::testing::Cfg({{"URL", "off"}, {"tz", "UTC"}})) +
             "</cfg></packet>");
  // Waits for the "sc" packet before the second run, so that the load isn't started while the new
  // settings are still being handed over.
  admin.WaitForType("sc");
  const auto stopped = quillan::bench::RunClosedLoop(server.Port(), Clients, framed, Seconds, check);

  std::printf("\n%d clients, %.1f s per run, %d games, %d cycles during the first run\n", Clients, Seconds, kGames,
              cyclesSeen);
  Print("cycles running", withCycles);
  Print("engine stopped", stopped);
  std::printf("p99 with cycles / p99 stopped: %.2f (aim: at most 2)\n",
              stopped.P99Us > 0 ? withCycles.P99Us / stopped.P99Us : 0.0);
  std::printf("longest request with cycles: %.2f ms (aim: below 5 ms, the merge and swap)\n", withCycles.MaxUs / 1000);
  return withCycles.Failed || stopped.Failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without this, writing to a connection the other side has closed would end the whole program
  // instead of returning an error.
  signal(SIGPIPE, SIG_IGN);
  double seconds = 10;
  int clients = 16;
  // Collects the arguments that go on to the benchmark library, program name included; the two
  // options handled here are taken out together with their values.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      // atof gives 0 for text that is no number, and the lower bound turns that into half a
      // second; "--seconds 0.1" also runs for 0.5.
      seconds = std::max(0.5, std::atof(argv[++i]));
    } else if (arg == "--clients" && i + 1 < argc) {
      clients = std::max(1, std::atoi(argv[++i]));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  // The in-process benchmarks finish before the server is started, so the two parts don't compete
  // for the processor.
  quillan::bench::RunWithRatios(restCount, rest.data());
  std::printf("(aim for stats_cycle: at most 3 times pugixml)\n");
  return ServerLoad(seconds, clients);
}
