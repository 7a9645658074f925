// The server log: how many lines a second reach the file, and what a caller pays to
// queue one (alone and with several threads logging at once). The baseline writes each
// line synchronously with write(2), as a logger without a writer thread would.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "server/core/log_file.h"

using namespace quillan::server;

namespace {

// A private configuration and log folder for the whole run, removed at exit.
struct TBenchFolder {
  std::string Path;
  TBenchFolder() {
    char pattern[] = "/tmp/quillan-log-bench-XXXXXX";
    Path = mkdtemp(pattern) ? pattern : "";
    setenv("XDG_CONFIG_HOME", (Path + "/config").c_str(), 1);
  }
  ~TBenchFolder() {
    std::error_code ec;
    if (!Path.empty()) std::filesystem::remove_all(Path, ec);
  }
};

const std::string& Root() {
  static const TBenchFolder folder;
  return folder.Path;
}

const std::string kLine = "Server: Client 127.0.0.1:51234 asked for NBA (Scores) t=Game c=Home/Score r= -> 87";

std::unique_ptr<TkzLogFile>& SharedLog() {
  static std::unique_ptr<TkzLogFile> log;
  return log;
}

void BM_LinesWritten(benchmark::State& state) {
  const bool flush = state.range(0) != 0;
  TkzLogFile log(Root() + "/logs/", "throughput", "v1", lrDaily, 31, 0, "LogFile");
  log.WaitForStart();
  constexpr int kBatch = 10000;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) log.Log(kLine, flush, ilInfo, 1);
    log.WaitUntilWritten();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["dropped"] = static_cast<double>(log.DroppedCount());
}
BENCHMARK(BM_LinesWritten)->Arg(0)->Arg(1)->ArgName("flush")->Unit(benchmark::kMillisecond)->UseRealTime();

// Caller latency: the time of one Log call while the writer drains concurrently.
void BM_CallerLatency(benchmark::State& state) {
  if (state.thread_index() == 0) {
    SharedLog() = std::make_unique<TkzLogFile>(Root() + "/logs/", "latency", "v1", lrDaily, 31, 0, "LogFile");
    SharedLog()->WaitForStart();
  }
  // Every thread waits at the first iteration until thread 0 has set up.
  for (auto _ : state) SharedLog()->Log(kLine, false, ilInfo, 1);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    SharedLog()->WaitUntilWritten();
    state.counters["dropped"] = static_cast<double>(SharedLog()->DroppedCount());
    SharedLog().reset();
  }
}
BENCHMARK(BM_CallerLatency)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

void BM_SynchronousWriteBaseline(benchmark::State& state) {
  std::filesystem::create_directories(Root() + "/logs");
  const int fd = open((Root() + "/logs/baseline.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const std::string line = "17-12-26 19:20:01.123: [ Info      ] " + kLine + "\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
  close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SynchronousWriteBaseline);

}  // namespace

BENCHMARK_MAIN();
