// The log collector packing an application folder of many log files: the whole engine
// (walk, snapshots, information files) against bare libzip adding the same files from
// disk, both deflated into one archive.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "logcollector/engine/collect_log.h"
#include "platform/registry.h"

using namespace quillan::logcollector;
namespace fs = std::filesystem;

namespace {

// Times two ways of archiving the same generated logs: a run of the collector engine, and a plain
// libzip loop over the file list. Both take their input from one lazily built folder set, which
// also points the XDG variables at private folders and writes a registry value. That set has to
// exist before the engine is constructed, so each benchmark asks for it first. Both report the
// same nominal byte count, 300 * 65536 = 19,660,800 per iteration, which keeps their throughput
// comparable.
constexpr int kFiles = 300;
constexpr std::size_t kFileSize = 64 * 1024;

// A private set of folders with one application of kFiles logs, removed at exit.
struct TBenchFolder {
  std::string Path, App;
  std::vector<std::string> Files;
  TBenchFolder() {
    char pattern[] = "/tmp/quillan-logarchive-bench-XXXXXX";
    Path = mkdtemp(pattern) ? pattern : "";
    // Set before the registry is opened below; the final 1 replaces values inherited from the
    // caller's environment.
    setenv("XDG_DATA_HOME", (Path + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Path + "/config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (Path + "/etc-xdg").c_str(), 1);
    App = Path + "/app";
    fs::create_directories(Path + "/etc-xdg/Kalvoro/installed");
    std::ofstream(Path + "/etc-xdg/Kalvoro/installed/app.ini")
        << "DisplayName=Bench\nPublisher=Kalvoro\nAppPath=" << App << "\n";
    quillan::platform::TRegistry reg;
    reg.OpenKey("Software\\Kalvoro\\voLogTool\\info", true);
    reg.WriteString("ntp", "127.0.0.1");
    for (int i = 0; i < kFiles; ++i) {
      // The remainder spreads the logs over ten subfolders of 30 files each: i = 137 becomes
      // logs/7/server-137.log.
      const std::string file = App + "/logs/" + std::to_string(i % 10) + "/server-" + std::to_string(i) + ".log";
      fs::create_directories(fs::path(file).parent_path());
      std::ofstream out(file, std::ios::binary);
      std::string text;
      for (int line = 0; text.size() < kFileSize; ++line)
        text += "17-12-26 19:20:" + std::to_string(10 + line % 50) + ".123: [ Info      ] Client 127.0.0.1:" +
                std::to_string(50000 + line % 997) + " asked for Scores t=Game c=Home/Score r= -> " +
                std::to_string(line * 7 % 131) + "\r\n";
      out << text;
      Files.push_back(file);
    }
  }
  ~TBenchFolder() {
    std::error_code ec;
    if (!Path.empty()) fs::remove_all(Path, ec);
  }
};

const TBenchFolder& Folder() {
  static const TBenchFolder folder;
  return folder;
}

void BM_PackFolder_Ours(benchmark::State& state) {
  Folder();
  TCollectLogOptions options;
  options.NTPPort = 9;
  TCollectLog engine(nullptr, options);
  engine.StoreSettingsOnDestroy = false;
  engine.Station = "Bench";
  engine.Desc = "Folder";
  for (auto _ : state) benchmark::DoNotOptimize(engine.CollectLogs());
  state.SetBytesProcessed(state.iterations() * kFiles * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_PackFolder_Ours)->Name("pack_folder/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PackFolder_Libzip(benchmark::State& state) {
  const TBenchFolder& folder = Folder();
  const std::string zipName = folder.Path + "/bare.zip";
  for (auto _ : state) {
    ::unlink(zipName.c_str());
    int error = 0;
    zip_t* z = zip_open(zipName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const std::string& file : folder.Files) {
      zip_source_t* source = zip_source_file(z, file.c_str(), 0, -1);
      const zip_int64_t index = zip_file_add(z, file.c_str() + 1, source, ZIP_FL_ENC_UTF_8);
      zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    // libzip reads and compresses the added sources when the archive is closed, so this call holds
    // most of the work and must stay inside the timed loop.
    benchmark::DoNotOptimize(zip_close(z));
  }
  state.SetBytesProcessed(state.iterations() * kFiles * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_PackFolder_Libzip)->Name("pack_folder/libzip")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return quillan::bench::RunWithRatios(argc, argv); }
