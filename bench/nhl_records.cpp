// The statistics-stream source: a recorded game (player, goalie, team, on-ice, goal and
// penalty records of two 20-man rosters) framed STX..ETX and cut at random chunk bounds,
// through the kit framer, the parser and the rebuild of the record type's table. The player
// records alone then run against pugixml building the same PlayersData layout (keyed
// lists, 35 fields per player in the table's order) from the same split fields. The
// target is within 3x of pugixml.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "plugins/DeviceKit/frame_assembler.h"
#include "contract/xml_i.h"
#include "plugins/NHLHitsQuill/nhl_source.h"

namespace {

using namespace quillan::plugins;
using namespace quillan::plugins::nhl;

std::string Join(const std::vector<std::string>& Fields) {
  std::string r;
  for (std::size_t i = 0; i < Fields.size(); ++i) r += (i ? "|" : "") + Fields[i];
  return r;
}

std::string PlayerRecord(int Jersey, bool Home, const std::string& Period, int Tick) {
  std::vector<std::string> f(35);
  f[0] = "1", f[1] = Period, f[2] = std::to_string(Jersey), f[3] = "C", f[5] = "A";
  for (int i = 6; i <= 30; ++i) f[static_cast<std::size_t>(i)] = std::to_string((Tick * 7 + i) % 23);
  f[7] = "12:" + std::to_string(10 + Tick % 50);
  f[31] = Home ? "H" : "A", f[32] = "Player" + std::to_string(Jersey), f[33] = "First", f[34] = "P. " + f[32];
  return Join(f);
}

struct TGame {
  std::vector<std::string> Messages;  // without STX and ETX
  std::string Bytes;                  // the framed stream
  std::vector<std::size_t> Chunks;
};

// Players only, or the whole mix.
TGame MakeGame(bool PlayersOnly) {
  TGame g;
  std::mt19937 random(31);
  for (int tick = 0; tick < 3000; ++tick) {
    const bool home = tick % 2 == 0;
    const int jersey = 2 + (tick / 2) % 20;
    const std::string period = tick % 3 == 0 ? "T" : std::to_string(1 + tick / 1000);
    const int kind = PlayersOnly ? 0 : tick % 10;
    std::vector<std::string> f;
    switch (kind) {
      case 6: f.assign(28, "1"); f[0] = "2"; f[1] = period; f[2] = "30"; f[24] = home ? "H" : "A"; break;
      case 7: f.assign(29, "4"); f[0] = "3"; f[1] = period; f[24] = home ? "H" : "A"; f[25] = "Hawks"; break;
      case 8: {
        f.assign(38, "");
        f[0] = "9", f[1] = "2", f[2] = "10:" + std::to_string(tick % 60), f[33] = home ? "H" : "A";
        const char* positions = "LCRDDG";
        for (int s = 0; s < 6; ++s) {
          f[static_cast<std::size_t>(3 + s * 5)] = std::to_string(2 + (tick + s) % 20);
          f[static_cast<std::size_t>(4 + s * 5)] = std::string(1, positions[s]);
          f[static_cast<std::size_t>(5 + s * 5)] = "Player" + std::to_string(2 + (tick + s) % 20);
        }
        break;
      }
      case 9:
        if (tick % 20 == 9) {
          f.assign(19, "x"); f[0] = "5"; f[1] = std::to_string(tick / 100); f[2] = home ? "H" : "A";
        } else {
          f.assign(17, "y"); f[0] = "4"; f[1] = std::to_string(tick / 50); f[8] = home ? "H" : "A";
        }
        break;
      default: g.Messages.push_back(PlayerRecord(jersey, home, period, tick)); continue;
    }
    g.Messages.push_back(Join(f));
  }
  for (const auto& m : g.Messages) g.Bytes += "\x02" + m + "\x03";
  std::uniform_int_distribution<std::size_t> size(1, 4096);
  for (std::size_t at = 0; at < g.Bytes.size();) {
    const std::size_t n = std::min(size(random), g.Bytes.size() - at);
    g.Chunks.push_back(n);
    at += n;
  }
  return g;
}

int FreeUdpPort() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(s);
  return ntohs(a.sin_port);
}

// The source with its input open on a UDP port of its own; messages are handed to
// ProcessMessage on this thread, as the window thread does.
struct TBenchSource final : device::IFrameSink {
  quillan::platform::TWindowThread Window;  // not run: posts and timers stay queued
  quillan::contract::TInterfacePtr<TNHLHITSSource> Source{new TNHLHITSSource(quillan::platform::TTickClock::Default(), &Window, "/")};
  device::TStartEndFramer Framer{[] {
    device::TFramerOptions o;
    o.End = 0x03;
    o.Capacity = kMaxMessage + 2;
    o.OpenWithoutStart = true;
    return o;
  }()};
  std::size_t Accepted = 0;

  TBenchSource() {
    quillan::foundation::TXMLUnicode settings;
    settings.CreateElement("settings");
    settings.WriteElement("mode", std::string_view("2"));
    // The stored tables are not written: the measured work is parse and rebuild.
    settings.WriteElement("datafolder", std::string_view("../refused"));
    for (int attempt = 0; attempt < 20 && !Source->Connected(); ++attempt) {
      const int port = FreeUdpPort();
      settings.SetRoot();
      if (auto* e = settings.ByPath("tcpport")) settings.DeleteElement(e);
      settings.WriteElement("tcpport", std::string_view(std::to_string(port)));
      settings.SetRoot();
      quillan::contract::TXMLi xml(&settings);
      Source->LoadFromXML(&xml);
    }
  }
  void FrameReceived(std::string_view Frame) override { Accepted += Source->ProcessMessage(Frame.substr(1)) ? 1 : 0; }
  void StrayByte(std::uint8_t) override {}
  void FrameDropped(device::TFrameDrop, std::string_view) override {}
};

void Run(benchmark::State& State, const TGame& Game) {
  TBenchSource s;
  if (!s.Source->Connected()) {
    State.SkipWithError("no UDP port to open");
    return;
  }
  for (auto _ : State) {
    std::size_t at = 0;
    for (const std::size_t n : Game.Chunks) {
      s.Framer.Feed(std::string_view(Game.Bytes).substr(at, n), s);
      at += n;
    }
  }
  if (s.Accepted != State.iterations() * Game.Messages.size()) State.SkipWithError("a message was rejected");
  State.SetItemsProcessed(static_cast<std::int64_t>(State.iterations() * Game.Messages.size()));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Game.Bytes.size()));
}

void GameMixOurs(benchmark::State& State) {
  static const TGame game = MakeGame(false);
  Run(State, game);
}

void PlayersOurs(benchmark::State& State) {
  static const TGame game = MakeGame(true);
  Run(State, game);
}

// The same split fields kept in the same keyed lists, the PlayersData document built with
// pugixml after each record.
void PlayersPugixml(benchmark::State& State) {
  static const TGame game = MakeGame(true);
  const TRecordLayout& layout = PlayerLayout();
  for (auto _ : State) {
    std::map<int, std::vector<std::string>> lists[4];  // current home, current away, total home, total away
    for (const std::string& message : game.Messages) {
      std::vector<std::string_view> fields;
      std::string_view text(message);
      for (std::size_t from = 0;;) {
        const std::size_t bar = text.find('|', from);
        fields.push_back(text.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
        if (bar == std::string_view::npos) break;
        from = bar + 1;
      }
      const bool home = fields[31] == "H";
      const bool total = fields[1] == "T";
      auto& record = lists[(total ? 2 : 0) + (home ? 0 : 1)][std::stoi(std::string(fields[2]))];
      record.assign(fields.begin(), fields.end());
      pugi::xml_document doc;
      pugi::xml_node root = doc.append_child("PlayersData");
      const char* groups[2] = {"Current", "Total"};
      for (int g = 0; g < 2; ++g) {
        pugi::xml_node group = root.append_child(groups[g]);
        for (int side = 0; side < 2; ++side) {
          pugi::xml_node list = group.append_child(side == 0 ? "Home" : "Away");
          for (const auto& [key, values] : lists[g * 2 + side]) {
            pugi::xml_node player = list.append_child("Player");
            for (const int index : layout.WriteOrder)
              player.append_child(layout.Names[static_cast<std::size_t>(index)].c_str())
                  .text()
                  .set(values[static_cast<std::size_t>(index)].c_str());
          }
        }
      }
      benchmark::DoNotOptimize(root);
    }
  }
  State.SetItemsProcessed(static_cast<std::int64_t>(State.iterations() * game.Messages.size()));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * game.Bytes.size()));
}

}  // namespace

BENCHMARK(GameMixOurs)->Name("nhl_game_mix/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(PlayersOurs)->Name("nhl_players_table/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(PlayersPugixml)->Name("nhl_players_table/pugixml")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  const int result = quillan::bench::RunWithRatios(argc, argv);
  std::printf("Aim: nhl_players_table ours within 3x of pugixml (ratio <= 3).\n");
  return result;
}
