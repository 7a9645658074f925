// Building a table-sized document in memory and emptying it row by row from the front:
// the document model against a peer DOM doing the same work.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_ratios.h"
#include "foundation/xml_document.h"

#ifdef QUILLAN_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

using namespace quillan::foundation;

namespace {

// A created element becomes the current one, so the row's attribute and children land in it, and
// CloseElement steps back to the table for the next row. Row 2 gets id 2 and points 6.
void BuildTable(TXMLUnicode& doc, int rows) {
  doc.CreateElement("table");
  for (int r = 0; r < rows; ++r) {
    doc.CreateElement("row");
    doc.AddAttrib("id", r);
    doc.WriteElement("name", "player name");
    doc.WriteElement("points", r * 3);
    doc.CloseElement();
  }
}

void BM_Build(benchmark::State& state) {
  for (auto _ : state) {
    // Created inside the loop, so each iteration times both the building and the destruction of
    // the document.
    TXMLUnicode doc;
    BuildTable(doc, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(doc.Root());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Build)->Name("Build/ours")->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LookupAndRead(benchmark::State& state) {
  // Built once before the timed loop; the passes only read it.
  TXMLUnicode doc;
  BuildTable(doc, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::int64_t sum = 0;
    // The previous pass left the cursor on the last row, so each pass must start again from the
    // root.
    doc.SetRoot();
    // MoveTo already stands on the first row, hence the do-while. Row r adds r + 3r to the sum:
    // row 5 adds 20.
    if (doc.MoveTo("row")) {
      do {
        sum += doc.GetAttrib("id").AsInteger() + doc.TextByName("points").AsInteger();
      } while (doc.Next("row"));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LookupAndRead)->Name("LookupAndRead/ours")->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DeleteFromFront(benchmark::State& state) {
  for (auto _ : state) {
    // Deleting uses the table up, so every iteration needs a new one, built with the clock
    // stopped.
    state.PauseTiming();
    TXMLUnicode doc;
    BuildTable(doc, static_cast<int>(state.range(0)));
    state.ResumeTiming();
    while (doc.Root()->Count() > 0) doc.DeleteElement(doc.Root()->GetElement(0));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DeleteFromFront)->Name("DeleteFromFront/ours")->Arg(100000)->Unit(benchmark::kMillisecond);

#ifdef QUILLAN_BENCH_PUGIXML
// Gives the same rows, attribute and children as BuildTable, so the two libraries do equal work.
// The nodes are light handles; the document owns the memory.
void BuildPugi(pugi::xml_document& doc, int rows) {
  pugi::xml_node table = doc.append_child("table");
  for (int r = 0; r < rows; ++r) {
    pugi::xml_node row = table.append_child("row");
    row.append_attribute("id") = r;
    row.append_child("name").text() = "player name";
    row.append_child("points").text() = r * 3;
  }
}

void BM_Peer_pugixml_Build(benchmark::State& state) {
  for (auto _ : state) {
    pugi::xml_document doc;
    BuildPugi(doc, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(doc.first_child());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Peer_pugixml_Build)->Name("Build/pugixml")->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Peer_pugixml_DeleteFromFront(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    pugi::xml_document doc;
    BuildPugi(doc, static_cast<int>(state.range(0)));
    state.ResumeTiming();
    // The loop ends when first_child returns an empty handle, which tests false.
    pugi::xml_node table = doc.first_child();
    while (table.first_child()) table.remove_child(table.first_child());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Peer_pugixml_DeleteFromFront)->Name("DeleteFromFront/pugixml")->Arg(100000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) { return quillan::bench::RunWithRatios(argc, argv); }
