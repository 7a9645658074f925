// Path lookups as value requests make them: each call parses its path text and walks the
// document. Peer: XPath in pugixml on the same document, both compiled per call (like our
// paths) and compiled once.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "foundation/xml_document.h"

#ifdef QUILLAN_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

using namespace quillan::foundation;

namespace {

// Rows in each team. The queries below rely on it: ids run from 0 to 9999, so id=9999 is the last
// player, and with fewer than 10000 rows the id searches would end in "not found".
constexpr int kPlayers = 10000;

// <data><team n="1"><player id="0" number="0"><name>P0</name><stats><goals>0</goals></stats></player>...
const TXMLUnicode& Document() {
  // Built on the first call and kept for the life of the process, so the benchmarks share one
  // document. They fetch it before their timing loop, which keeps the building out of the
  // measurements.
  static TXMLUnicode* doc = [] {
    auto* d = new TXMLUnicode;
    d->CreateElement("data");
    for (int t = 1; t <= 2; ++t) {
      d->CreateElement("team");
      d->AddAttrib("n", t);
      for (int p = 0; p < kPlayers; ++p) {
        d->CreateElement("player");
        d->AddAttrib("id", p);
        // The number repeats every 100 players while the id is unique in its team: number=99 fits
        // players 99, 199 and so on up to 9999. A search for both conditions therefore passes 99
        // half matches before it reaches the right row.
        d->AddAttrib("number", p % 100);
        d->WriteElement("name", "P" + std::to_string(p));
        d->CreateElement("stats");
        d->WriteElement("goals", std::to_string(p));
        // Closes stats, then player; with one close fewer the next player would be nested inside
        // this one.
        d->CloseElement();
        d->CloseElement();
      }
      d->CloseElement();
    }
    return d;
  }();
  return *doc;
}

struct TQuery {
  const char* Task;
  const char* Path;   // ours
  const char* XPath;  // the peer's
};

// Each row names the same element in both syntaxes, so the timings compare equal work. In
// Paths/Formula the peer needs floor because XPath's div is not an integer division: (10000+1) div
// 2 is 5000.5, and no position equals that. The benchmarks keep pointers into this array, so it
// has to live as long as they can run.
const TQuery kQueries[] = {
    {"Paths/Max", "team<1>\\player<MAX>", "/data/team[1]/player[last()]"},
    {"Paths/MaxMinus1", "team<1>\\player<MAX-1>", "/data/team[1]/player[last()-1]"},
    {"Paths/Formula", "team<2>\\player<(MAX+1)/2>", "/data/team[2]/player[floor((last()+1) div 2)]"},
    {"Paths/Index", "team<2>\\player<5000>\\name", "/data/team[2]/player[5000]/name"},
    {"Paths/Search", "team<1>\\player<id=9999>", "/data/team[1]/player[@id='9999']"},
    {"Paths/SearchTwo", "team<1>\\player<number=99;id=9999>", "/data/team[1]/player[@number='99' and @id='9999']"},
    {"Paths/DottedSearch", "team<1>\\player<stats.goals=9999>", "/data/team[1]/player[stats/goals='9999']"},
    {"Paths/Plain", "team\\player\\stats\\goals", "/data/team[1]/player[1]/stats[1]/goals[1]"},
};

void Ours(benchmark::State& state, const TQuery* q) {
  const TXMLUnicode& doc = Document();
  // Decided once, ahead of the loop, so that the string comparison is not timed. The plain path
  // goes through ByPath, the other tasks through ByPathIndexed.
  const bool plain = std::string(q->Task) == "Paths/Plain";
  for (auto _ : state) {
    const TXMLElement* e = plain ? doc.ByPath(q->Path) : doc.ByPathIndexed(q->Path, false);
    if (e == nullptr) state.SkipWithError("not found");
    benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(state.iterations());
}

// An indexed step to rows across a long list against rows among its first 64: lookups of a
// table's far rows must cost about what near ones do.
void RowsAcross(benchmark::State& state, bool FirstRows) {
  const TXMLUnicode& doc = Document();
  std::vector<std::string> paths;
  // The paths are made beforehand so that only the lookup is timed. 7919 shares no factor with
  // 10000, so the far variant visits 1024 different rows in scattered order: k=1 gives row 7920,
  // k=2 gives 5839. The near variant cycles through rows 1 to 64.
  for (int k = 0; k < 1024; ++k)
    paths.push_back("team<2>\\player<" + std::to_string((FirstRows ? k % 64 : (k * 7919) % kPlayers) + 1) + ">\\name");
  std::size_t i = 0;
  for (auto _ : state) {
    const TXMLElement* e = doc.ByPathIndexed(paths[i++ % paths.size()], false);
    if (e == nullptr) state.SkipWithError("not found");
    benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(state.iterations());
}

void CountByPath(benchmark::State& state) {
  const TXMLUnicode& doc = Document();
  for (auto _ : state) benchmark::DoNotOptimize(doc.GetElementCountByPath("team<2>\\player"));
  state.SetItemsProcessed(state.iterations());
}

#ifdef QUILLAN_BENCH_PUGIXML
const pugi::xml_document& PeerDocument() {
  // Must stay the same tree as Document(), with the same names, nesting and values, or the XPath
  // column of kQueries would pick other elements than our paths.
  static pugi::xml_document* doc = [] {
    auto* d = new pugi::xml_document;
    pugi::xml_node data = d->append_child("data");
    for (int t = 1; t <= 2; ++t) {
      pugi::xml_node team = data.append_child("team");
      team.append_attribute("n") = t;
      for (int p = 0; p < kPlayers; ++p) {
        pugi::xml_node player = team.append_child("player");
        player.append_attribute("id") = p;
        player.append_attribute("number") = p % 100;
        player.append_child("name").text() = ("P" + std::to_string(p)).c_str();
        player.append_child("stats").append_child("goals").text() = std::to_string(p).c_str();
      }
    }
    return d;
  }();
  return *doc;
}

void PeerPerCall(benchmark::State& state, const TQuery* q) {
  const pugi::xml_document& doc = PeerDocument();
  for (auto _ : state) {
    // Passing the text makes pugixml compile the expression in each iteration, the counterpart of
    // our parsing the path on each call.
    const pugi::xpath_node n = doc.select_node(q->XPath);
    if (!n) state.SkipWithError("not found");
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}

void PeerCompiled(benchmark::State& state, const TQuery* q) {
  const pugi::xml_document& doc = PeerDocument();
  // Compiled outside the loop, so this variant measures evaluation alone.
  const pugi::xpath_query query(q->XPath);
  for (auto _ : state) {
    const pugi::xpath_node n = doc.select_node(query);
    if (!n) state.SkipWithError("not found");
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}

#endif

// The initializer runs before main, so the benchmarks are registered by the time RunWithRatios
// starts. The part of a name after the last slash tells the variants of one task apart.
const bool kRegistered = [] {
  for (const TQuery& q : kQueries) {
    benchmark::RegisterBenchmark((std::string(q.Task) + "/ours").c_str(), Ours, &q)->Unit(benchmark::kMicrosecond);
#ifdef QUILLAN_BENCH_PUGIXML
    benchmark::RegisterBenchmark((std::string(q.Task) + "/pugixml-xpath").c_str(), PeerPerCall, &q)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string(q.Task) + "/pugixml-xpath-compiled").c_str(), PeerCompiled, &q)
        ->Unit(benchmark::kMicrosecond);
#endif
  }
  benchmark::RegisterBenchmark("Paths/CountByPath/ours", CountByPath)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Paths/RowsAcrossList/ours", RowsAcross, false)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Paths/RowsAcrossList/ours-first-64-rows", RowsAcross, true)
      ->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  // Both texts have to match the names registered above, the task and the variant after its last
  // slash; renaming a benchmark means changing them here too.
  static const quillan::bench::TAim kAims[] = {{"Paths/RowsAcrossList", "ours-first-64-rows", 0.8}};
  return quillan::bench::RunWithRatios(argc, argv, kAims);
}
