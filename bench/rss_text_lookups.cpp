// Batches of 200 cells (by column number and row number, by column number and row key, by
// column name and row number) on 10,000 rows x 20 columns of CSV held by a static RSS/HTTP
// source, read through GetMultiDataFromXML as the server reads a batch; against libcsv
// parsing the same text once into rows and answering the same cells from them. A second
// task compares taking in a new body (split into rows and fields) with libcsv's parse. A
// third answers the same batch from a table preset's cached text against the static case.

#include <csv.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_ratios.h"
#include "contract/xml_i.h"
#include "foundation/xml_document.h"
#include "contract/result_cache.h"
#include "plugins/RSSQuill/rss_source.h"

namespace {

using namespace quillan;

// kRows leaves out the header line, while kColumns includes the key column, so the named columns
// run from col1 to col19.
constexpr int kRows = 10000;
constexpr int kColumns = 20;
constexpr int kBatch = 200;

// Row 1 starts K1,v1_1,v1_2. Fields 7 and 14 are quoted and hold a comma, such as "v1, 7", so
// splitting at every comma would shift the columns behind them.
std::string MakeText() {
  std::string text = "key";
  for (int c = 1; c < kColumns; ++c) text += ",col" + std::to_string(c);
  text += "\r\n";
  for (int r = 1; r <= kRows; ++r) {
    text += "K" + std::to_string(r);
    for (int c = 1; c < kColumns; ++c) {
      if (c % 7 == 0)
        text += ",\"v" + std::to_string(r) + ", " + std::to_string(c) + "\"";
      else
        text += ",v" + std::to_string(r) + "_" + std::to_string(c);
    }
    text += "\r\n";
  }
  return text;
}

// Both parts are text: all digits mean a position, anything else a column name or a row key.
struct TCell {
  std::string Column, Row;
};

// The seed is fixed, so the benchmarks that call this all ask for the same cells in the same
// order.
std::vector<TCell> MakeCells() {
  std::vector<TCell> cells;
  unsigned seed = 12345;
  // The unsigned product wraps, which the generator relies on. The shift drops the low bits, which
  // repeat after short periods with a power-of-two modulus.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
  for (int i = 0; i < kBatch; ++i) {
    // Adding 1 gives rows 1 to 10000 and columns 1 to 20, so the header, row 0, is not asked for.
    const int row = static_cast<int>(next() % kRows) + 1;
    const int column = static_cast<int>(next() % kColumns) + 1;
    // Of 200 cells, 67 go by two numbers, 67 by row key and 66 by column name.
    switch (i % 3) {
      case 0: cells.push_back({std::to_string(column), std::to_string(row)}); break;
      case 1: cells.push_back({std::to_string(column), "K" + std::to_string(row)}); break;
      // The first column is named key, so the names lag the numbers by one: column 20 is col19.
      default: cells.push_back({column == 1 ? "key" : "col" + std::to_string(column - 1), std::to_string(row)}); break;
    }
  }
  return cells;
}

// Built on the first call and kept until exit, so later calls cost nothing and the reference stays
// valid.
const std::string& Text() {
  static const std::string text = MakeText();
  return text;
}

// ---- ours -------------------------------------------------------------------------------

contract::TInterfacePtr<plugins::rss::TRSSQuill> MakeSource() {
  contract::TInterfacePtr<plugins::rss::TRSSQuill> source(new plugins::rss::TRSSQuill());
  foundation::TXMLUnicode settings;
  settings.CreateElement("settings");
  settings.WriteElement("TXTHeaderRow", std::string_view("1"));
  settings.WriteElement("filetype", std::string_view("3"));
  // Writing moves the current element; it goes back to the root before the source reads the
  // settings.
  settings.SetCurrentElement(settings.Root());
  contract::TXMLi xml(&settings);
  source->LoadFromXML(&xml);
  return source;
}

// The root carries the table, and each cell becomes one mr child in the order of Cells. The
// current element is set back to the root, the level GetMultiDataFromXML is given. The static
// source uses the empty default table.
std::unique_ptr<foundation::TXMLUnicode> MakeRequest(const std::vector<TCell>& Cells, std::string_view Table = {}) {
  auto request = std::make_unique<foundation::TXMLUnicode>();
  request->CreateElement("r");
  request->AddAttrib("t", Table);
  for (const auto& cell : Cells) {
    request->CreateElement("mr");
    request->AddAttrib("c", std::string_view(cell.Column));
    request->AddAttrib("r", std::string_view(cell.Row));
    request->CloseElement();
  }
  request->SetCurrentElement(request->Root());
  return request;
}

void Lookups_Ours(benchmark::State& state) {
  auto source = MakeSource();
  // The body is handed straight to the source, with no download, and before the loop, so only
  // lookups are timed.
  source->RSSThreadDataHDL(Text(), "text/csv");
  const auto cells = MakeCells();
  auto request = MakeRequest(cells);
  contract::TResultArray data(kBatch);
  for (auto _ : state) {
    // The BeginUpdates and EndUpdates pair is inside the loop, so its cost counts towards each
    // batch.
    source->BeginUpdates();
    const bool ok = source->GetMultiDataFromXML(request.get(), data);
    source->EndUpdates();
    if (!ok) state.SkipWithError("a cell was not found");
    benchmark::DoNotOptimize(data.data());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  source->BeforeShutdown();
}

// A table-preset source whose preset "Scores" holds the text in its cache entry (stored
// as the download queue stores it; the port is never asked).
void PresetLookups_Ours(benchmark::State& state) {
  contract::TInterfacePtr<plugins::rss::TRSSQuill> source(new plugins::rss::TRSSQuill());
  foundation::TXMLUnicode settings;
  settings.CreateElement("settings");
  settings.WriteElement("url", std::string_view("http://127.0.0.1:9/%table%"));
  settings.WriteElement("usetables", std::string_view("1"));
  settings.WriteElement("interval", std::string_view("0"));
  settings.WriteElement("TXTHeaderRow", std::string_view("1"));
  settings.CreateElement("tablepresets");
  settings.CreateElement("item");
  settings.AddAttrib("name", std::string_view("Scores"));
  settings.AddAttrib("val", std::string_view("scores.csv"));
  settings.CloseElement();
  settings.CloseElement();
  settings.SetCurrentElement(settings.Root());
  contract::TXMLi xml(&settings);
  source->LoadFromXML(&xml);
  // The key must equal the url setting with %table% replaced by the preset's val, scores.csv. The
  // request names the preset, Scores, not the file; with a different key the batch would not find
  // this text.
  source->Cache().SetData(contract::MakeCacheKey("http://127.0.0.1:9/scores.csv"), Text(), true, plugins::rss::ftTEXT);
  const auto cells = MakeCells();
  auto request = MakeRequest(cells, "Scores");
  contract::TResultArray data(kBatch);
  for (auto _ : state) {
    source->BeginUpdates();
    source->GetMultiDataFromXML(request.get(), data);
    source->EndUpdates();
    // No generated field is empty, so empty text means a miss. The last cell is index 199, and 199
    // % 3 is 1, so this tests a lookup by row key.
    if (data[kBatch - 1].empty()) state.SkipWithError("a cell was not found");
    benchmark::DoNotOptimize(data.data());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  source->BeforeShutdown();
}

void Load_Ours(benchmark::State& state) {
  auto source = MakeSource();
  // The second body has one more short row; its 6 extra bytes are left out of the byte count
  // below.
  std::string bodies[2] = {Text(), Text() + "K0,x\r\n"};  // alternate, so no body equals the last
  int i = 0;
  for (auto _ : state) source->RSSThreadDataHDL(bodies[i++ & 1], "text/csv");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Text().size()));
  source->BeforeShutdown();
}

// ---- libcsv -----------------------------------------------------------------------------

struct TCsvTable {
  // The header stays at index 0, so a data row's number is also its index here.
  std::vector<std::vector<std::string>> Rows;
  // Collects the fields of the row being parsed until OnRow moves them into Rows.
  std::vector<std::string> Current;
  // Maps a row's first field to its index in Rows.
  std::unordered_map<std::string, std::size_t> Keys;
  std::vector<std::string> Names;
};

// The field text belongs to the parser and is reused for later fields, so it is copied into a
// string.
void OnField(void* Data, std::size_t Size, void* User) {
  static_cast<TCsvTable*>(User)->Current.emplace_back(static_cast<const char*>(Data), Size);
}
void OnRow(int, void* User) {
  auto* t = static_cast<TCsvTable*>(User);
  t->Rows.push_back(std::move(t->Current));
  // A moved-from vector has an unspecified content; clearing it makes sure the next row starts
  // empty.
  t->Current.clear();
}

// Parses the whole text in one call, with the table passed through to both callbacks. Names and
// Keys can only be filled afterwards, from the finished rows.
TCsvTable ParseCsv(const std::string& Text) {
  TCsvTable table;
  csv_parser parser;
  csv_init(&parser, CSV_STRICT_FINI);
  csv_parse(&parser, Text.data(), Text.size(), OnField, OnRow, &table);
  // Delivers a last field and row that no line end has closed.
  csv_fini(&parser, OnField, OnRow, &table);
  csv_free(&parser);
  if (!table.Rows.empty()) table.Names = table.Rows[0];
  // try_emplace keeps the first row when a key repeats. Reading field 0 relies on rows having a
  // field; libcsv by default reports no row for a blank line.
  for (std::size_t r = 0; r < table.Rows.size(); ++r) table.Keys.try_emplace(table.Rows[r][0], r);
  return table;
}

// Accepts digits only, so K12 and empty text are not numbers. On false, Value may be unset or hold
// the digits read so far, and the caller must replace it.
bool Number(const std::string& Text, std::size_t& Value) {
  if (Text.empty()) return false;
  Value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
    Value = Value * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

// Columns count from 1 and rows from 0, the header. For col3 and row 5, the name is found at index
// 3, column becomes 4, and Rows[5][3] is v5_3.
bool Answer(const TCsvTable& T, const TCell& Cell, std::string& Value) {
  std::size_t column, row;
  const bool columnNumber = Number(Cell.Column, column);
  const bool rowNumber = Number(Cell.Row, row);
  if (!columnNumber) {
    column = 0;
    while (column < T.Names.size() && T.Names[column] != Cell.Column) ++column;
    if (column == T.Names.size()) return false;
    // Turns the index into a number from 1, so names and numbers share the range check and the
    // subtraction below.
    ++column;
  }
  std::size_t line;
  if (rowNumber) {
    line = row;  // row 0 is the header row
  } else {
    const auto it = T.Keys.find(Cell.Row);
    if (it == T.Keys.end()) return false;
    line = it->second;
  }
  // Column 0 must be refused here, since column - 1 would wrap round to a huge index. The width is
  // checked per row, as rows may differ in length.
  if (line >= T.Rows.size() || column == 0 || column > T.Rows[line].size()) return false;
  Value = T.Rows[line][column - 1];
  return true;
}

void Lookups_Libcsv(benchmark::State& state) {
  // Parsed once before the loop, so this measures lookups alone, as on the source's side.
  const TCsvTable table = ParseCsv(Text());
  const auto cells = MakeCells();
  std::vector<std::string> data(kBatch);
  for (auto _ : state) {
    for (std::size_t i = 0; i < cells.size(); ++i)
      if (!Answer(table, cells[i], data[i])) state.SkipWithError("a cell was not found");
    benchmark::DoNotOptimize(data.data());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void Load_Libcsv(benchmark::State& state) {
  for (auto _ : state) {
    // The table is also destroyed within the iteration, so freeing its strings is part of the
    // measured time.
    TCsvTable table = ParseCsv(Text());
    benchmark::DoNotOptimize(table.Rows.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Text().size()));
}

}  // namespace

// The part before the slash is the group that the aims in main refer to; the part behind it tells
// the sides apart.
BENCHMARK(Lookups_Ours)->Name("rss_text_lookups/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Lookups_Libcsv)->Name("rss_text_lookups/libcsv")->Unit(benchmark::kMicrosecond);
BENCHMARK(PresetLookups_Ours)->Name("rss_preset_lookups/ours")->Unit(benchmark::kMicrosecond);
// Registers the static lookups a second time, as the side the preset case is compared with.
BENCHMARK(Lookups_Ours)->Name("rss_preset_lookups/static")->Unit(benchmark::kMicrosecond);
BENCHMARK(Load_Ours)->Name("rss_text_load/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Load_Libcsv)->Name("rss_text_load/libcsv")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The aims below are only printed; the exit code is this result. A ratio compares times, so 2.0
  // means half the cells per second.
  const int result = quillan::bench::RunWithRatios(argc, argv);
  std::printf("Aim: cells per second at least half of libcsv's (rss_text_lookups ratio at most 2.0).\n");
  std::printf("Aim: cells per second from a table preset's cache at least two thirds of the static case's "
              "(rss_preset_lookups ratio at most 1.5).\n");
  return result;
}
