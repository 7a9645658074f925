// An AmTote tote stream: the sample messages and race-day traffic (odds, probables, pools,
// full-matrix probables) cut at random chunk bounds, through the source's whole receive
// path (framer, parser, feed document), next to the foundation XML reader loading as many
// bytes of XML.
//
// Aim: the stream at least half the reader's MB/s. Where it is missed: an AmTote field is
// 1 to 8 bytes and becomes an element or attribute of its own (allocated, and freed when
// its race is replaced), where XML text spends some twenty bytes per attribute; most of the
// stream's time is the document's node work, some 360 000 frames/s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "bench/bench_ratios.h"
#include "bench/tote_stream.h"
#include "plugins/AmtoteQuill/amtote_parser.h"
#include "plugins/AmtoteQuill/amtote_source.h"

namespace {

using namespace quillan::plugins;
using namespace quillan::plugins::amtote;
using quillan::bench::TToteStream;

const TToteStream& Stream() {
  static const TToteStream stream = [] {
    TToteStream s;
    std::mt19937 random(1813);
    auto add = [&](const std::string& Text) { s.Add("\x02" + Text + "\x03"); };
    for (const std::string& text : TAmtoteParser::SampleTexts()) add(text);
    auto money = [&] { return std::to_string(random() % 100000) + "." + std::to_string(random() % 90 + 10); };
    for (int tick = 0; s.Bytes.size() < (4u << 20); ++tick) {
      const std::string race = std::to_string(tick % 10 + 1);
      std::string od = "OD|" + race + "|A";
      for (int r = 0; r < 12; ++r) od += "|" + std::to_string(random() % 30 + 1) + "-" + std::to_string(random() % 5 + 1);
      add(od);
      std::string pb = "PB|" + race + "|$2 Exacta|" + std::to_string(tick % 12 + 1);
      for (int r = 0; r < 12; ++r) pb += "|" + money();
      add(pb);
      std::string pl = "PL|" + race;
      for (const char* pool : {"W", "P", "S"}) {
        pl += std::string("\\") + pool + "|" + std::to_string(random() % 1000000);
        for (int r = 0; r < 12; ++r) pl += "|" + std::to_string(random() % 10000);
      }
      add(pl);
      if (tick % 4 == 0) {
        std::string fp = "FP|" + race + "|$2 Double|8|8";
        for (int r = 0; r < 8; ++r) {
          fp += "\\";
          for (int c = 0; c < 8; ++c) fp += (c ? "|" : "") + (c == r ? std::string() : std::to_string(random() % 999));
        }
        add(fp);
      }
      add("TM|" + race + "|12:" + std::to_string(10 + tick % 50) + "|" + std::to_string(tick % 30) + "|12:40");
    }
    s.Cut(random);
    return s;
  }();
  return stream;
}

void StreamOurs(benchmark::State& State) { quillan::bench::StreamThroughSource<TAmtoteSource>(State, Stream()); }

// XML of the stream's size: the sample feed document, repeated.
void StreamXmlReader(benchmark::State& State) {
  static const std::string xml = [] {
    TAmtoteParser parser;
    quillan::foundation::TXMLUnicode doc;
    parser.InitDataFeed(doc);
    parser.GenerateSampleData("", doc);
    return quillan::bench::RepeatedXml(doc, Stream().Bytes.size());
  }();
  quillan::bench::LoadXml(State, xml);
}

}  // namespace

BENCHMARK(StreamOurs)->Name("amtote_stream/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(StreamXmlReader)->Name("amtote_stream/xml_reader")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  std::printf("Aim: stream time ratio vs xml_reader at most 2 (0.5x its MB/s)\n");
  return quillan::bench::RunWithRatios(argc, argv);
}
