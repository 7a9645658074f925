// A boxscore of two teams with 13 players each and a shot event, parsed by the NBA
// connection into its tables (the bridge, the stored table, the team tables, the shot
// chart; no data folder, so nothing is written) against Boost.JSON parsing the same text.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <string>

#include "bench/bench_ratios.h"
#include "plugins/NBAQuill/nba_connection.h"

namespace {

using quillan::plugins::nba::TNBAConnection;

// Builds fixed JSON messages and times the connection's parser and Boost.JSON on the same text.
// The roster message goes into one shared connection before any timed message, and state left by
// one benchmark is still there for the next. Person ids tie the messages together: player i of
// team t is t * 100 + i, so home has 100 to 112 and away 200 to 212. In the boxscore the first
// five players of each team are on court, and player i has i * 2 points.
std::string Players(int Team) {
  std::string text;
  for (int i = 0; i < 13; ++i) {
    if (i > 0) text += ",";
    text += R"({"personId":")" + std::to_string(Team * 100 + i) + R"(","oncourt":")" + (i < 5 ? "1" : "0") +
            R"(","starter":"1","statistics":{"points":)" + std::to_string(i * 2) +
            R"(,"assists":3,"reboundsTotal":7,"fieldGoalsMade":5,"fieldGoalsAttempted":11,"fieldGoalsPercentage":0.4545,)"
            R"("threePointersMade":2,"threePointersAttempted":5,"freeThrowsMade":3,"freeThrowsAttempted":4,"steals":1,)"
            R"("blocks":0,"turnovers":2,"foulsPersonal":3,"plusMinusPoints":-4.0,"sMinutes":"PT24M12.00S"}})";
  }
  return text;
}

const std::string& Teams() {
  static const std::string text = [] {
    std::string players[2];
    // The index starts at 0 but the ids use t + 1, which makes them match Players(1) and
    // Players(2) in the boxscore.
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 13; ++i)
        players[t] += std::string(i > 0 ? "," : "") + R"({"personId":")" + std::to_string((t + 1) * 100 + i) +
                      R"(","firstName":"First","familyName":"Last","jerseyNum":")" + std::to_string(i) +
                      R"(","position":"G"})";
    return R"({"type":"teams","home":{"teamId":"1","teamTricode":"BOS","players":[)" + players[0] +
           R"(]},"away":{"teamId":"2","teamTricode":"MIA","players":[)" + players[1] + "]}}";
  }();
  return text;
}

const std::string& Boxscore() {
  static const std::string text = R"({"type":"boxscore","gameId":"g1","total":{"homeTeam":{"teamId":"1","players":[)" +
                                  Players(1) + R"(]},"awayTeam":{"teamId":"2","players":[)" + Players(2) + "]}}}";
  return text;
}

// Person 101 is the second home player of the roster, so the shot refers to a player the
// connection has been told about. The text is fixed, so every repeat delivers the same message and
// action numbers.
const std::string& Event() {
  static const std::string text =
      R"({"type":"event","messageId":120,"actionNumber":57,"eventType":"3pt","teamId":"1","personId":"101",)"
      R"("period":2,"clock":"PT04M12.00S","x":23.456789,"y":61.2345,"subType":"jump shot",)"
      R"("qualifiers":["pointsinthepaint","fastbreak"],"success":1})";
  return text;
}

TNBAConnection& Connection() {
  // Allocated once and never deleted, so no destructor runs for it at exit. The roster is parsed
  // inside the initialiser, before any caller can get the reference.
  static TNBAConnection* c = [] {
    auto* conn = new TNBAConnection();
    conn->ParseStreamingAPIMsg(Teams());
    return conn;
  }();
  return *c;
}

void Boxscore_ours(benchmark::State& state) {
  TNBAConnection& c = Connection();
  for (auto _ : state) benchmark::DoNotOptimize(c.ParseStreamingAPIMsg(Boxscore()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Boxscore().size()));
}
BENCHMARK(Boxscore_ours)->Name("Boxscore/ours");

void Boxscore_bare(benchmark::State& state) {
  // The parsed value is a temporary, so each iteration pays for building the document and for
  // freeing it.
  for (auto _ : state) benchmark::DoNotOptimize(boost::json::parse(Boxscore()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Boxscore().size()));
}
BENCHMARK(Boxscore_bare)->Name("Boxscore/boost-json");

void Event_ours(benchmark::State& state) {
  TNBAConnection& c = Connection();
  for (auto _ : state) benchmark::DoNotOptimize(c.ParseStreamingAPIMsg(Event()));
}
BENCHMARK(Event_ours)->Name("Event/ours");

void Event_bare(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(boost::json::parse(Event()));
}
BENCHMARK(Event_bare)->Name("Event/boost-json");

// The shot chart is rebuilt at most once a second (on the timer tick after a shot).
void ShotChart_ours(benchmark::State& state) {
  TNBAConnection& c = Connection();
  // Parsed outside the timed loop so that a shot has been delivered even when a filter runs this
  // benchmark alone. The loop then calls the rebuild directly, without waiting for a timer.
  c.ParseStreamingAPIMsg(Event());
  for (auto _ : state) c.GenerateShotChart();
}
BENCHMARK(ShotChart_ours)->Name("ShotChart/ours");

}  // namespace

int main(int argc, char** argv) { return quillan::bench::RunWithRatios(argc, argv); }
