// The scores source's feed files as its engine reads them: the first byte picks a file
// list, a schedule, a scores or a live-scores file, the rest is its text. Parsed files
// are merged, written to the output and stored; every value must stay readable.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugins/StatsScoresQuill/stats_engine.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    std::string f = (std::filesystem::temp_directory_path() / ("fuzz_stats_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(f);
    return f + "/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using quillan::plugins::stats::TStats;
  static const char* kNames[] = {"NFL_SCHEDULE.xml", "NFL_SCORES.xml", "NFL_LIVE.xml"};
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  TStats engine;
  engine.DataFolder = Folder();
  engine.SetTimeZone("UTC");
  engine.DaysBefore = 100000;
  engine.DaysAfter = 100000;
  engine.Now = [] { return 46091.5; };
  engine.Deinitialize();  // no downloads: a listed file is skipped at once
  const int kind = data[0] % 4;
  if (kind == 3) {
    engine.ParseFileList(text);
  } else {
    std::ofstream(Folder() + kNames[kind], std::ios::binary) << text;
    engine.ParseLocalFile(kNames[0]);
    if (kind != 0) engine.ParseLocalFile(kNames[kind]);
  }
  engine.GenerateOutput();
  std::string value;
  engine.GetData("", "gameCount", "", value);
  if (value.empty()) std::abort();
  engine.Save();
  return 0;
}
