// Values from an XML file source while its file is rewritten: the real server program with
// the XML plug-in watching a ~5 MB table document, 16 closed-loop "gettext" clients reading
// cells across the table, and a writer replacing the file every second with the other of
// two versions (in place and by rename, alternately). The same clients without rewrites are
// the baseline. The longest single request is the stall a reload causes; a logged-in client
// counts the change pushes, one per reload.
//
// The baselines of the two sets of cells (across the whole table, among its first 64 rows)
// run in interleaved rounds on the same connections, and their ratio is the median of the
// rounds' ratios.
//
// Options: --seconds S per run (default 10; the baselines' rounds share it), --clients N
// (default 16), --rounds N (default 5), --only across|first64 (that set's load alone for S
// seconds, nothing else: a run to profile the server in).

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/load_clients.h"
#include "foundation/xml_document.h"
#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

using quillan::bench::Clock;
using quillan::bench::TLoadResult;
using quillan::plugins::testing::Cfg;
using quillan::plugins::testing::TTempFolder;
using quillan::plugins::testing::WriteByRename;
using quillan::plugins::testing::WriteInPlace;

namespace {

constexpr const char* kSource = "Big";
constexpr std::size_t kTargetBytes = 5u << 20;
constexpr std::size_t kRequests = 1024;

// The table with Version ('A' or 'B') in every score; Rows 0 grows it to ~5 MB and sets Rows.
std::string TableDocument(char Version, std::size_t& Rows) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<table version=\"";
  xml += Version;
  xml += "\">\n";
  const std::size_t wanted = Rows;
  std::size_t i = 0;
  for (; wanted == 0 ? xml.size() < kTargetBytes : i < wanted; ++i) {
    const std::string n = std::to_string(i);
    xml += "<row id=\"" + n + "\" lane=\"" + std::to_string(i % 8) + "\"><name>Runner " + n + "</name><team>Team " +
           std::to_string(i % 97) + "</team><score>" + Version + "-" + n + "</score><note>split " + n +
           " at the second mark, wind +0.4</note></row>\n";
  }
  Rows = i;
  return xml + "</table>\n";
}

// Reads the change pushes for the source until Until.
class TPushCounter {
 public:
  explicit TPushCounter(std::uint16_t Port) : FClient(Port) {
    if (FClient.Connected() && FClient.Login()) FThread = std::thread([this] { Run(); });
  }
  ~TPushCounter() { StopAt(Clock::now()); }
  bool Ok() const { return FThread.joinable(); }
  // Reads on until Until; the arrival times of the pushes.
  const std::vector<Clock::time_point>& StopAt(Clock::time_point Until) {
    FUntil.store(Until.time_since_epoch().count());
    if (FThread.joinable()) FThread.join();
    return FPushes;
  }

 private:
  void Run() {
    pthread_setname_np(pthread_self(), "bench-pushes");
    // Bounded: every wait is at most 100 ms and the deadline is set by the owner.
    while (Clock::now().time_since_epoch().count() < FUntil.load()) {
      if (FClient.WaitForChange(kSource, "", std::chrono::milliseconds(100))) FPushes.push_back(Clock::now());
    }
  }
  quillan::plugins::testing::TProtocolClient FClient;
  std::atomic<Clock::rep> FUntil{Clock::time_point::max().time_since_epoch().count()};
  std::vector<Clock::time_point> FPushes;
  std::thread FThread;
};

struct TWrite {
  Clock::time_point Start;
  double Ms;
  bool InPlace;
};

// Rewrites Path every second until Stop, alternating the versions and the way of writing.
class TRewriter {
 public:
  TRewriter(std::string Path, const std::string& A, const std::string& B) : FPath(std::move(Path)), FA(A), FB(B) {
    FThread = std::thread([this] { Run(); });
  }
  ~TRewriter() { Stop(); }
  const std::vector<TWrite>& Stop() {
    {
      std::lock_guard lock(FLock);
      FStopping = true;
    }
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
    return FWrites;
  }

 private:
  void Run() {
    pthread_setname_np(pthread_self(), "bench-rewriter");
    // At most one write a second; the owner stops it after the measured run.
    for (int n = 0; n < 100000; ++n) {
      {
        std::unique_lock lock(FLock);
        if (FWake.wait_for(lock, std::chrono::seconds(1), [this] { return FStopping; })) return;
      }
      const bool inPlace = n % 2 == 0;
      const std::string& text = n % 2 == 0 ? FB : FA;  // the file starts as A
      const auto start = Clock::now();
      if (inPlace)
        WriteInPlace(FPath, text);
      else
        WriteByRename(FPath, text);
      FWrites.push_back({start, std::chrono::duration<double, std::milli>(Clock::now() - start).count(), inPlace});
    }
  }
  std::string FPath;
  const std::string& FA;
  const std::string& FB;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStopping = false;
  std::vector<TWrite> FWrites;
  std::thread FThread;
};

void Print(const char* What, const TLoadResult& R) {
  std::printf("%-10s requests %8ld  %9.0f req/s  p50 %7.1f us  p99 %8.1f us  longest %8.2f ms  bad replies %ld%s\n",
              What, R.Requests, R.Rps, R.P50Us, R.P99Us, R.MaxUs / 1000, R.BadReplies,
              R.Failed || R.ConnectFailed ? "  (a client failed)" : "");
  std::fflush(stdout);
}

double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

struct TGroup {
  std::vector<float> Us;
  void Print(const char* What) {
    if (Us.empty()) {
      std::printf("  %-34s none\n", What);
      return;
    }
    std::sort(Us.begin(), Us.end());
    std::printf("  %-34s %8zu requests  p50 %7.1f us  p99 %8.1f us  longest %7.2f ms\n", What, Us.size(),
                Us[Us.size() / 2], Us[std::min(Us.size() - 1, Us.size() * 99 / 100)], Us.back() / 1000);
  }
};

// Splits the requests of a run with rewrites: those in flight when a reload was swapped in
// and the old document freed (the 5 ms before its push arrived), those sent while a reload was being read and parsed (from
// the write to its push), and the rest.
void PrintStallParts(const TLoadResult& R, const std::vector<TWrite>& Writes,
                     const std::vector<Clock::time_point>& Pushes) {
  std::vector<std::pair<Clock::time_point, Clock::time_point>> reloads;  // write start, its push
  double delaySum = 0, delayMax = 0;
  for (const TWrite& w : Writes) {
    const auto push = std::lower_bound(Pushes.begin(), Pushes.end(), w.Start);
    if (push == Pushes.end()) continue;
    reloads.push_back({w.Start, *push});
    delaySum += Ms(*push - w.Start);
    delayMax = std::max(delayMax, Ms(*push - w.Start));
  }
  int missed = 0;
  for (std::size_t i = 0; i < Writes.size(); ++i) {
    const auto push = std::lower_bound(Pushes.begin(), Pushes.end(), Writes[i].Start);
    if (push == Pushes.end() || (i + 1 < Writes.size() && *push > Writes[i + 1].Start)) {
      ++missed;
      std::printf("write %zu (%s) had no push of its own\n", i + 1, Writes[i].InPlace ? "in place" : "by rename");
    }
  }
  if (!reloads.empty())
    std::printf("write to push: mean %.1f ms, longest %.1f ms (a settle delay, the read, the parse, the swap)\n",
                delaySum / static_cast<double>(reloads.size()), delayMax);
  TGroup atSwap, duringReload, rest;
  for (const quillan::bench::TSample& s : R.Samples) {
    const auto end = s.Start + std::chrono::microseconds(static_cast<long>(s.Us));
    bool swapped = false, reloading = false;
    for (const auto& [write, push] : reloads) {
      // The push leaves after the swap and after the old document is freed (outside the lock,
      // a few ms): a request that ended up to 5 ms before it may have met either.
      swapped |= s.Start <= push && end >= push - std::chrono::milliseconds(5);
      reloading |= s.Start >= write && s.Start <= push;
    }
    (swapped ? atSwap : reloading ? duringReload : rest).Us.push_back(s.Us);
  }
  atSwap.Print("in flight at a swap and free");
  duringReload.Print("sent while a reload was parsed");
  rest.Print("the rest");
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  int clients = 16;
  int rounds = 5;
  int only = -1;  // a profiling run: one set's load alone
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--seconds") seconds = std::max(0.5, std::atof(argv[i + 1]));
    if (arg == "--clients") clients = std::max(1, std::atoi(argv[i + 1]));
    if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (arg == "--only") only = std::string(argv[i + 1]) == "first64" ? 1 : 0;
  }
  signal(SIGPIPE, SIG_IGN);

  TTempFolder dir;
  const std::string file = dir.File("table.xml");
  std::size_t rows = 0;
  const std::string versionA = TableDocument('A', rows);
  const std::string versionB = TableDocument('B', rows);
  WriteInPlace(file, versionA);

  // What one parse of the document, and freeing it, cost here, for comparison with the stall.
  double parseMs = 0, freeMs = 0;
  {
    auto doc = std::make_unique<quillan::foundation::TXMLUnicode>();
    auto start = Clock::now();
    const bool parsed = doc->LoadFromBuffer(versionA.data(), versionA.size());
    parseMs = Ms(Clock::now() - start);
    start = Clock::now();
    doc.reset();
    freeMs = Ms(Clock::now() - start);
    if (!parsed) {
      std::fprintf(stderr, "file_source_reload: the generated document does not parse\n");
      return 1;
    }
  }
  std::printf("document: %zu rows, %.2f MB; in this process one parse takes %.1f ms, freeing it %.1f ms\n", rows,
              static_cast<double>(versionA.size()) / 1e6, parseMs, freeMs);

  quillan::e2e::TServerProcess server;
  if (server.Port() == 0) {
    std::fprintf(stderr, "file_source_reload: the server did not start\n%s", server.LogText().c_str());
    return 1;
  }
  {
    quillan::plugins::testing::TProtocolClient admin(server.Port());
    if (!admin.Connected() || !admin.Login() ||
        !admin.AddSource(kSource, "XML Quillan Source", Cfg({{"xmlfilename", file}})) ||
        !admin.WaitForChange(kSource, "")) {
      std::fprintf(stderr, "file_source_reload: could not add the source\n%s", server.LogText().c_str());
      return 1;
    }
  }

  std::printf("%d clients, %.1f s per run\n", clients, seconds);
  // Cells spread over the whole table, and cells among its first rows: every lookup is indexed,
  // so the two should be served alike; the second also shows a reload against cheap lookups.
  struct TCells {
    const char* Title;
    std::vector<std::string> Framed;
    std::vector<std::string> ExpectA, ExpectB;  // row<k> is the k-th row, whose score is "<version>-(k-1)"
    TLoadResult Baseline;
  };
  TCells sets[2] = {{"gettext of cells across the whole table", {}, {}, {}, {}},
                    {"gettext of cells among the first 64 rows", {}, {}, {}, {}}};
  for (int s = 0; s < 2; ++s) {
    for (std::size_t k = 0; k < kRequests; ++k) {
      const std::size_t row = s == 0 ? (k * 7919) % rows : k % 64;
      sets[s].Framed.push_back(quillan::e2e::TProtocolClient::Frame(
          R"(<packet type="gettext" quill="Big" id="1" t="" c="row&lt;)" + std::to_string(row + 1) +
          R"(&gt;\score" r=""/>)"));
      sets[s].ExpectA.push_back("\"A-" + std::to_string(row) + "\"");
      sets[s].ExpectB.push_back("\"B-" + std::to_string(row) + "\"");
    }
  }
  const auto checkFor = [](const TCells& Set) {
    return [&Set](std::size_t Index, const std::string& Reply) {
      return Reply.find(Set.ExpectA[Index]) != std::string::npos || Reply.find(Set.ExpectB[Index]) != std::string::npos;
    };
  };
  for (const TCells& set : sets) {
    quillan::e2e::TProtocolClient probe(server.Port());
    std::string reply;
    if (!probe.SendRaw(set.Framed[1]) || !probe.ReceiveText(reply, 10000) || !checkFor(set)(1, reply)) {
      std::fprintf(stderr, "file_source_reload: unexpected reply to a value request: %s\n", reply.c_str());
      return 1;
    }
  }

  quillan::bench::TClosedLoop load(server.Port(), clients, 0);
  if (only >= 0) {
    std::printf("server pid %d: %s alone for %.1f s\n", static_cast<int>(server.Pid()), sets[only].Title, seconds);
    std::fflush(stdout);
    const TLoadResult r = load.Run(sets[only].Framed, seconds, checkFor(sets[only]));
    Print("alone", r);
    return r.Failed || r.BadReplies > 0 ? 1 : 0;
  }
  // The same connections serve every run. The baselines alternate in rounds, across the table
  // then among its first rows, so a change in the machine's load falls on both; their ratio is
  // the median of the rounds' ratios.
  for (const TCells& set : sets) load.Run(set.Framed, std::min(1.0, seconds / 8), checkFor(set));
  std::vector<double> ratios;
  int baselinePushes = 0;
  {
    TPushCounter pushes(server.Port());
    std::vector<TLoadResult> runs[2];
    for (int round = 0; round < rounds; ++round) {
      for (int s = 0; s < 2; ++s) runs[s].push_back(load.Run(sets[s].Framed, seconds / rounds, checkFor(sets[s])));
      if (runs[1].back().Rps > 0) ratios.push_back(runs[0].back().Rps / runs[1].back().Rps);
    }
    baselinePushes = static_cast<int>(pushes.StopAt(Clock::now()).size());
    for (int s = 0; s < 2; ++s) sets[s].Baseline = quillan::bench::MedianOfRuns(runs[s]);
  }

  bool sound = true;
  for (TCells& set : sets) {
    const auto check = checkFor(set);
    const std::vector<std::string>& expectA = set.ExpectA;
    const std::vector<std::string>& expectB = set.ExpectB;
    const TLoadResult& baseline = set.Baseline;
    std::printf("\n%s\n", set.Title);
    Print("baseline", baseline);

    TLoadResult loaded;
    std::vector<TWrite> writes;
    std::vector<Clock::time_point> pushTimes;
    {
      TPushCounter pushes(server.Port());
      if (!pushes.Ok()) std::fprintf(stderr, "file_source_reload: the push counter could not log in\n");
      {
        TRewriter writer(file, versionA, versionB);
        loaded = load.Run(set.Framed, seconds, check, true);
        writes = writer.Stop();
      }
      // The last write's reload: a short settle delay, a read and a parse.
      pushTimes = pushes.StopAt(Clock::now() + std::chrono::milliseconds(2000));
    }
    Print("rewriting", loaded);
    // The file's last version must be what is served once its reload is done.
    std::string served;
    {
      quillan::e2e::TProtocolClient probe(server.Port());
      if (!probe.SendRaw(set.Framed[0]) || !probe.ReceiveText(served, 10000)) served = "(no reply)";
    }
    const std::string& lastExpected = writes.size() % 2 == 1 ? expectB[0] : expectA[0];
    const bool lastServed = served.find(lastExpected) != std::string::npos;
    if (!lastServed) {
      std::printf("the last version written is not served: %s\n", served.c_str());
      const std::string log = server.LogText();
      std::printf("server log (end):\n%s\n", log.substr(log.size() > 1500 ? log.size() - 1500 : 0).c_str());
    }
    // The next case starts from version A again.
    if (writes.size() % 2 == 1) {
      WriteByRename(file, versionA);
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }

    int inPlace = 0;
    double longestWriteMs = 0;
    for (const TWrite& w : writes) {
      inPlace += w.InPlace ? 1 : 0;
      longestWriteMs = std::max(longestWriteMs, w.Ms);
    }
    std::printf("writes %zu (%d in place, %zu by rename, longest %.1f ms); change pushes %zu (baseline %d)\n",
                writes.size(), inPlace, writes.size() - static_cast<std::size_t>(inPlace), longestWriteMs, pushTimes.size(),
                baselinePushes);
    // Where the longest request fell relative to the write before it.
    const TWrite* before = nullptr;
    for (const TWrite& w : writes) {
      if (w.Start <= loaded.MaxStart) before = &w;
    }
    if (before != nullptr)
      std::printf("longest request began %.1f ms after a write (%s)\n",
                  Ms(loaded.MaxStart - before->Start),
                  before->InPlace ? "in place" : "by rename");
    else
      std::printf("longest request began before the first write\n");
    PrintStallParts(loaded, writes, pushTimes);
    std::printf("rewriting / baseline: req/s %.2f  p50 %.2f  p99 %.2f  longest %.2f\n",
                baseline.Rps > 0 ? loaded.Rps / baseline.Rps : 0.0,
                baseline.P50Us > 0 ? loaded.P50Us / baseline.P50Us : 0.0,
                baseline.P99Us > 0 ? loaded.P99Us / baseline.P99Us : 0.0,
                baseline.MaxUs > 0 ? loaded.MaxUs / baseline.MaxUs : 0.0);
    std::fflush(stdout);
    sound = sound && !baseline.Failed && !loaded.Failed && !baseline.ConnectFailed && !loaded.ConnectFailed &&
            baseline.BadReplies == 0 && loaded.BadReplies == 0 && lastServed;
  }
  if (!ratios.empty()) {
    const double ratio = quillan::bench::Median(ratios);
    std::printf("\nrow<k> across the whole table / among the first 64 rows: req/s %.2fx%s, aim >= 0.8x (%s)\n", ratio,
                quillan::bench::RoundsRange(ratios).c_str(), ratio >= 0.8 ? "met" : "short");
  }
  if (!sound) std::fprintf(stderr, "file_source_reload: failed or wrong replies\n");
  return sound ? 0 : 1;
}
