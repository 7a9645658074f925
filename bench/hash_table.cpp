// Key lookups through THashTable against std::unordered_map on the same keys: the entity
// names the XML reader resolves and path-like element names, hits and misses mixed.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/entity_codec.h"
#include "foundation/hash_table.h"

using quillan::foundation::THashBucket;
using quillan::foundation::THashTable;

namespace {

// The benchmarks store the addresses of the Stored strings as table values, so this vector must
// not change once Keys() has returned.
struct TKeys {
  std::vector<std::string> Stored;
  std::vector<std::string> Probes;  // three hits for each miss, some in other letter case
};

const TKeys& Keys() {
  static const TKeys keys = [] {
    TKeys k;
    const THashTable& entities = quillan::foundation::EntityTable();
    // Collects the entity names by walking every slot and the chain in it; a slot that gives a
    // null chain is skipped.
    for (int slot = 0; slot < entities.Size(); ++slot)
      if (auto* chain = entities.GetHashBuckets(slot))
        for (int i = 0; i < chain->Count(); ++i) k.Stored.push_back(chain->GetItem(i)->Value());
    for (int i = 0; i < 250; ++i) k.Stored.push_back("Team" + std::to_string(i) + "PlayerStats");
    for (std::size_t i = 0; i < k.Stored.size(); ++i) {
      k.Probes.push_back(k.Stored[i]);
      // Every third key is followed by a probe that is not stored: the order is key 0, missing0,
      // key 1, key 2, key 3, missing3 and so on.
      if (i % 3 == 0) k.Probes.push_back("missing" + std::to_string(i));
    }
    return k;
  }();
  return keys;
}

// Must fold letters just as TFoldedEqual does: keys that compare equal need equal hashes, or find
// would look in the wrong bucket. Both "a" and "A" give 5381 * 33 + 65 = 177638.
struct TFoldedHash {
  std::size_t operator()(const std::string& s) const {
    std::size_t h = 5381;
    // Read as unsigned char because toupper is undefined for negative values other than EOF, which
    // a signed char can hold.
    for (unsigned char c : s) h = h * 33 + static_cast<unsigned char>(std::toupper(c));
    return h;
  }
};
struct TFoldedEqual {
  bool operator()(const std::string& a, const std::string& b) const {
    // Also keeps b[i] in range in the loop below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
  }
};

template <bool CaseSensitive>
void BM_THashTable(benchmark::State& state) {
  const TKeys& keys = Keys();
  THashTable table(4797);
  // Set before the first Add, so that adding and looking up run under the same setting.
  table.SetCaseSensitive(CaseSensitive);
  for (const auto& k : keys.Stored) table.Add(k, const_cast<std::string*>(&k));
  // Misses go through Data() as well, so the loop depends on Lookup giving a non-null result for
  // an absent key.
  for (auto _ : state)
    for (const auto& probe : keys.Probes) benchmark::DoNotOptimize(table.Lookup(probe)->Data());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.Probes.size()));
}

template <typename Map>
void BM_UnorderedMap(benchmark::State& state) {
  const TKeys& keys = Keys();
  Map map;
  // emplace keeps the first of equal keys, so in TFoldedMap names that differ only in letter case
  // share one entry.
  for (const auto& k : keys.Stored) map.emplace(k, const_cast<std::string*>(&k));
  for (auto _ : state)
    for (const auto& probe : keys.Probes) {
      auto it = map.find(probe);
      benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
    }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.Probes.size()));
}

using TPlainMap = std::unordered_map<std::string, void*>;
using TFoldedMap = std::unordered_map<std::string, void*, TFoldedHash, TFoldedEqual>;

BENCHMARK(BM_THashTable<true>)->Name("lookup_case_sensitive/THashTable");
BENCHMARK(BM_UnorderedMap<TPlainMap>)->Name("lookup_case_sensitive/unordered_map");
BENCHMARK(BM_THashTable<false>)->Name("lookup_ignore_case/THashTable");
BENCHMARK(BM_UnorderedMap<TFoldedMap>)->Name("lookup_ignore_case/unordered_map");

// Collects each run's time per item so the ratios can be printed after the table.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Aggregate rows such as mean or median are passed over. When a benchmark is repeated, the
    // last repetition replaces the earlier ones under its name.
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) Times[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> Times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Group and suffix must spell the registered names exactly. If a filter left out either side,
  // the group prints no ratio.
  for (const char* group : {"lookup_case_sensitive", "lookup_ignore_case"}) {
    const auto ours = reporter.Times.find(std::string(group) + "/THashTable");
    const auto peer = reporter.Times.find(std::string(group) + "/unordered_map");
    // The peer's time is divided by ours, so above 1 means THashTable is faster: 300 against 150
    // prints 2.00x.
    if (ours != reporter.Times.end() && peer != reporter.Times.end() && ours->second > 0)
      std::printf("%s: THashTable is %.2fx the speed of std::unordered_map\n", group, peer->second / ours->second);
  }
  benchmark::Shutdown();
  return 0;
}
