// A constructed full game through the Genius handlers of both sources, against Boost.JSON
// parsing the same lines alone: "game/ours" is the in-arena handler, "game_live/ours" the
// live one, each with its own "boost_json" peer.

#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "plugins/GeniusKit/genius_tables.h"
#include "plugins/GeniusKit/line_reader.h"

using namespace quillan::plugins::genius;

namespace {

// Teams, then 400 actions each as an action message, with a play-by-play of the last 50 every 50 actions.
const std::string& GameText() {
  // The lambda runs once, on the first call, and later calls return the same string. Both
  // benchmark functions fetch it before their timed loop, so building it is never measured.
  static const std::string text = [] {
    std::string s = R"({"type":"teams","teams":[)";
    for (int t = 1; t <= 2; ++t) {
      s += std::string(t == 1 ? "" : ",") + "{\"teamNumber\":" + std::to_string(t) +
           ",\"detail\":{\"isHomeCompetitor\":" + (t == 1 ? "true" : "false") + ",\"teamName\":\"Team " +
           std::to_string(t) + "\"},\"players\":[";
      for (int p = 1; p <= 12; ++p)
        s += std::string(p == 1 ? "" : ",") + "{\"pno\":\"" + std::to_string(p) + "\",\"shirtNumber\":\"" +
             std::to_string(p + 3) + "\",\"familyName\":\"Name" + std::to_string(p) + "\"}";
      s += "]}";
    }
    s += "]}\n";
    std::string pbp;
    char buf[320];
    for (int a = 1; a <= 400; ++a) {
      const char* kind = a % 3 == 0 ? "3pt" : (a % 3 == 1 ? "2pt" : "rebound");
      // Action 50 becomes a rebound by team 1, period 1, pno 3, success 0, x 50.25, y 0.5, clock
      // 09:50. An entry is well under 320 characters; a longer one would be cut short by snprintf
      // and no longer parse.
      std::snprintf(buf, sizeof buf,
                    "{\"actionNumber\":%d,\"teamNumber\":%d,\"actionType\":\"%s\",\"period\":%d,\"pno\":\"%d\","
                    "\"success\":\"%d\",\"x\":%d.25,\"y\":%d.5,\"clock\":\"09:%02d\"}",
                    a, a % 2 + 1, kind, a / 100 + 1, a % 12 + 1, a % 2, a % 90, a % 50, a % 60);
      // buf + 1 skips the entry's opening brace, since the type prefix brings its own. The
      // play-by-play below takes the entry whole, as an array element.
      s += std::string("{\"type\":\"action\",") + (buf + 1) + "\n";
      pbp += std::string(pbp.empty() ? "" : ",") + buf;
      // 400 is a multiple of 50, so no actions are left over: 1 teams line, 400 actions and 8
      // play-by-plays make 409 lines.
      if (a % 50 == 0) {
        s += "{\"type\":\"playbyplay\",\"actions\":[" + pbp + "]}\n";
        pbp.clear();
      }
    }
    return s;
  }();
  return text;
}

void Handle(benchmark::State& State, const TGeniusVariant& Variant) {
  const std::string& text = GameText();
  for (auto _ : State) {
    // New tables and a new reader for each pass, so every pass plays the game from an empty state;
    // their set-up and release are timed too.
    TGeniusTables tables(Variant);
    TLineReader reader;
    // Chunks ignore line ends, so a play-by-play of 50 actions is spread over several Append
    // calls. substr shortens the last chunk.
    for (std::size_t at = 0; at < text.size(); at += 1400)  // network-sized chunks
      reader.Append(std::string_view(text).substr(at, 1400), [&](std::string_view Line) { tables.HandleLine(Line); });
    benchmark::DoNotOptimize(tables.Tables().size());
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * text.size()));
}

void ParseOnly(benchmark::State& State) {
  const std::string& text = GameText();
  for (auto _ : State) {
    std::size_t at = 0;
    while (at < text.size()) {
      // Every line of the text ends in a newline, the last included, so find always succeeds.
      // Without the final one, lf + 1 would wrap to 0 and the loop would start over for ever.
      const std::size_t lf = text.find('\n', at);
      benchmark::DoNotOptimize(boost::json::parse(std::string_view(text).substr(at, lf - at)));
      at = lf + 1;
    }
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * text.size()));
}

void InArena(benchmark::State& State) { Handle(State, InArenaVariant()); }
void Live(benchmark::State& State) { Handle(State, LiveVariant()); }

}  // namespace

BENCHMARK(InArena)->Name("game/ours");
BENCHMARK(ParseOnly)->Name("game/boost_json");
BENCHMARK(Live)->Name("game_live/ours");
BENCHMARK(ParseOnly)->Name("game_live/boost_json");

int main(int argc, char** argv) { return quillan::bench::RunWithRatios(argc, argv); }
