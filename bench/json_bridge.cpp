// JSON feed text to document (what every JSON source does on each poll) and document to
// JSON (batch output), against peer libraries building and writing their own trees from the
// same text.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_ratios.h"
#include "foundation/xml_document.h"

#ifdef QUILLAN_BENCH_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#endif
#ifdef QUILLAN_BENCH_SIMDJSON
#include <simdjson.h>
#endif
#ifdef QUILLAN_BENCH_NLOHMANN
#include <nlohmann/json.hpp>
#endif

using namespace quillan::foundation;

namespace {

// A scores feed: games with teams, players and their statistics; about 0.7 MB.
const std::string& FeedText() {
  // Built once and then shared, so every library reads the same bytes. The benchmarks fetch it
  // before their timed loops.
  static const std::string text = [] {
    std::string s = "{\"league\": \"National League\", \"season\": 2026, \"updated\": \"2026-12-17T19:00:00Z\", \"games\": [";
    char buf[512];
    for (int g = 0; g < 40; ++g) {
      // Game 7 gets clock 12:07, period 4 and capacity 15007. Its city holds escaped quotes, so
      // parsers have to unescape a string and not just copy it.
      std::snprintf(buf, sizeof buf,
                    "%s{\"id\": %d, \"status\": \"live\", \"clock\": \"12:%02d\", \"period\": %d, \"venue\": "
                    "{\"name\": \"Arena %d\", \"city\": \"City \\\"%d\\\"\", \"capacity\": %d}, \"teams\": [",
                    g ? ", " : "", 1000 + g, g % 60, g % 4 + 1, g, g, 15000 + g);
      s += buf;
      for (int t = 0; t < 2; ++t) {
        // Team numbers run on across games: game 3 has teams 6 (home) and 7 (away), both with
        // score 83.
        std::snprintf(buf, sizeof buf, "%s{\"side\": \"%s\", \"name\": \"Team %d\", \"score\": %d, \"players\": [",
                      t ? ", " : "", t ? "away" : "home", g * 2 + t, 80 + g % 30);
        s += buf;
        for (int p = 0; p < 40; ++p) {
          // For g 2, t 1, p 7 this writes id 2107, starter false, minutes 7.7, fouls 1 and
          // plus_minus -3. The entries mix negative numbers, decimals, booleans and null, and two
          // keys contain a space, which an XML name cannot.
          std::snprintf(buf, sizeof buf,
                        "%s{\"id\": %d, \"first name\": \"Player\", \"last name\": \"Number %d\", \"number\": %d, "
                        "\"starter\": %s, \"minutes\": %d.%d, \"stats\": {\"points\": %d, \"rebounds\": %d, "
                        "\"assists\": %d, \"fouls\": %d, \"plus_minus\": %d}, \"injury\": null}",
                        p ? ", " : "", g * 1000 + t * 100 + p, p, p % 99, p < 5 ? "true" : "false", p % 48, p % 10,
                        p % 35, p % 15, p % 12, p % 6, p % 21 - 10);
          s += buf;
        }
        // Closes the player list and the team; the same text below closes the team list and the
        // game, and the last one the game list and the root object.
        s += "]}";
      }
      s += "]}";
    }
    return s + "]}";
  }();
  return text;
}

// Counts the bytes of the feed text for writers as well, whatever the length of their output, so
// the rates of all rows rest on one base.
void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FeedText().size()));
}

void Parse_ours(benchmark::State& state) {
  const std::string& text = FeedText();
  for (auto _ : state) {
    // Declared inside the loop, so building and releasing the whole tree is timed, as it is for
    // the rapidjson and nlohmann parsers.
    TXMLUnicode doc;
    // SkipWithError marks the run as failed but does not leave the loop body, so the line after it
    // still runs.
    if (!doc.LoadJSONFromBuffer(text.data(), text.size())) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(doc.Root());
  }
  SetBytes(state);
}
BENCHMARK(Parse_ours)->Name("JsonToDocument/ours")->Unit(benchmark::kMillisecond);

void Write_ours(benchmark::State& state) {
  TXMLUnicode doc;
  // Loaded once before the loop, so only the writing is timed.
  doc.LoadJSONFromBuffer(FeedText().data(), FeedText().size());
  // Kept outside the loop, so its storage can carry over from one pass to the next.
  std::string out;
  for (auto _ : state) {
    doc.SaveJSONToText(out);
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state);
}
BENCHMARK(Write_ours)->Name("DocumentToJson/ours")->Unit(benchmark::kMillisecond);

#ifdef QUILLAN_BENCH_RAPIDJSON
void Parse_rapidjson(benchmark::State& state) {
  const std::string& text = FeedText();
  for (auto _ : state) {
    rapidjson::Document d;
    // Parse, unlike ParseInsitu, leaves its input unchanged, so the shared text can serve every
    // pass.
    d.Parse(text.data(), text.size());
    if (d.HasParseError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(&d);
  }
  SetBytes(state);
}
BENCHMARK(Parse_rapidjson)->Name("JsonToDocument/rapidjson-dom")->Unit(benchmark::kMillisecond);

void Write_rapidjson(benchmark::State& state) {
  rapidjson::Document d;
  d.Parse(FeedText().data(), FeedText().size());
  for (auto _ : state) {
    // A new buffer for each pass, so growing it to the full output is part of the time.
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    // One tab for each level, the same indent as the nlohmann writer uses.
    writer.SetIndent('\t', 1);
    d.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  SetBytes(state);
}
BENCHMARK(Write_rapidjson)->Name("DocumentToJson/rapidjson-pretty")->Unit(benchmark::kMillisecond);
#endif

#ifdef QUILLAN_BENCH_SIMDJSON
void Parse_simdjson(benchmark::State& state) {
  // simdjson may read past the end of its input, so the text is copied once, before timing, into a
  // buffer with the padding it needs.
  const simdjson::padded_string text(FeedText());
  simdjson::dom::parser parser;  // reused, as simdjson is meant to be used
  for (auto _ : state) {
    simdjson::dom::element root;
    // The parser owns the tree that root points into; the next parse overwrites it, so root is
    // good only within its own pass.
    if (parser.parse(text).get(root) != simdjson::SUCCESS) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  SetBytes(state);
}
BENCHMARK(Parse_simdjson)->Name("JsonToDocument/simdjson-dom")->Unit(benchmark::kMillisecond);
#endif

#ifdef QUILLAN_BENCH_NLOHMANN
void Parse_nlohmann(benchmark::State& state) {
  const std::string& text = FeedText();
  for (auto _ : state) {
    // The ordered type keeps keys in the order of the text, where the plain json type would sort
    // them. Bad input throws, so there is no result to check.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(&j);
  }
  SetBytes(state);
}
BENCHMARK(Parse_nlohmann)->Name("JsonToDocument/nlohmann-ordered")->Unit(benchmark::kMillisecond);

void Write_nlohmann(benchmark::State& state) {
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(FeedText());
  for (auto _ : state) {
    std::string out = j.dump(1, '\t');
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state);
}
BENCHMARK(Write_nlohmann)->Name("DocumentToJson/nlohmann-dump")->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  // The two strings repeat the name Parse_rapidjson is registered under, split at the slash, so
  // renaming that benchmark means changing them too. The entry is passed even in a build without
  // rapidjson.
  static const quillan::bench::TAim kAims[] = {{"JsonToDocument", "rapidjson-dom", 1.0}};
  return quillan::bench::RunWithRatios(argc, argv, kAims);
}
