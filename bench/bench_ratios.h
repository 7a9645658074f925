#pragma once

// A main for benchmarks that run one task through our code and through peer libraries:
// benchmarks are registered as "<task>/<who>" with "ours" for our code; after the usual
// table every peer of a task gets one line with our time relative to it, and where an aim
// is set for that peer, our speed as a multiple of its speed next to the aim.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quillan::bench {

// Our speed on Task as a multiple of Peer's should reach MinSpeed.
struct TAim {
  const char* Task;
  const char* Peer;
  double MinSpeed;
};

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions the median stands for the task (the repetitions and their
    // aggregates may arrive in separate calls); otherwise the single run.
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (!median && r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.run_name.function_name;
      const std::size_t slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      double bytesPerSecond = 0;
      if (auto it = r.counters.find("bytes_per_second"); it != r.counters.end()) bytesPerSecond = static_cast<double>(it->second);
      std::vector<TResult>& results = FTasks[name.substr(0, slash)];
      const std::string who = name.substr(slash + 1);
      TResult result{who, r.GetAdjustedRealTime(), bytesPerSecond, benchmark::GetTimeUnitString(r.time_unit), median};
      bool placed = false;
      for (TResult& known : results) {
        if (known.Who != who) continue;
        // A median replaces the repetitions; later repetitions replace earlier ones.
        if (median || !known.Median) known = result;
        placed = true;
      }
      if (!placed) results.push_back(result);
    }
  }

  explicit TRatioReporter(std::span<const TAim> Aims = {}) : FAims(Aims) {}

  void PrintRatios() const {
    std::printf("\nOur time relative to each peer (below 1.00: we are faster)\n");
    for (const auto& [task, results] : FTasks) {
      const TResult* ours = nullptr;
      for (const TResult& r : results) {
        if (r.Who == "ours") ours = &r;
      }
      if (ours == nullptr) continue;
      std::printf("%-40s ours %10.3f %s", task.c_str(), ours->Time, ours->Unit.c_str());
      if (ours->BytesPerSecond > 0) std::printf(" (%.1f MB/s)", ours->BytesPerSecond / 1e6);
      std::printf("\n");
      for (const TResult& r : results) {
        if (&r == ours) continue;
        std::printf("%-40s   vs %-22s %10.3f %s", "", r.Who.c_str(), r.Time, r.Unit.c_str());
        if (r.BytesPerSecond > 0) std::printf(" (%.1f MB/s)", r.BytesPerSecond / 1e6);
        std::printf("  ratio %.3g", r.Time > 0 ? ours->Time / r.Time : 0.0);
        for (const TAim& aim : FAims) {
          if (task != aim.Task || r.Who != aim.Peer || ours->Time <= 0) continue;
          const double speed = r.Time / ours->Time;
          std::printf("  speed %.2fx, aim >= %.2gx (%s)", speed, aim.MinSpeed, speed >= aim.MinSpeed ? "met" : "short");
        }
        std::printf("\n");
      }
    }
  }

 private:
  struct TResult {
    std::string Who;
    double Time;
    double BytesPerSecond;
    std::string Unit;
    bool Median;
  };
  std::map<std::string, std::vector<TResult>> FTasks;
  std::span<const TAim> FAims;
};

inline int RunWithRatios(int argc, char** argv, std::span<const TAim> Aims = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter(Aims);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace quillan::bench
