// A Sportech tote stream: the sample meet's messages and race-day traffic (win odds, runner
// totals, pool totals, feature probables) in both protocol versions, cut at random chunk
// bounds, through the source's whole receive path (framer, checksum, version and filter
// tests, parser, feed document), next to the foundation XML reader loading as many bytes of
// XML; and the framer alone next to memcpy of the same chunks.
//
// Aims: the stream at least half the reader's MB/s, the framer at least 0.3 x memcpy.
// Where they are missed: a tote message is fixed-width fields of 1 to 12 bytes, and each
// field becomes an attribute (one node allocated and, when its race or pool is replaced,
// freed) where XML text spends some twenty bytes per attribute; most of the stream's time
// is the document's node work. memcpy of a chunk into a buffer that stays in the first
// cache level decides nothing; the framer looks for two delimiters in every byte and copies
// each frame, still some thousand times faster than a tote link delivers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "bench/tote_stream.h"
#include "plugins/DeviceKit/frame_assembler.h"
#include "plugins/SportechQuill/sportech_parser.h"
#include "plugins/SportechQuill/sportech_source.h"

namespace {

using namespace quillan::plugins;
using namespace quillan::plugins::sportech;
using quillan::bench::TToteStream;

std::string Num(long long Value, int Width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", Width, Value);
  return text;
}

// A frame with its checksum and ETX, as the tote system sends it.
std::string Wire(std::string Frame) {
  Frame.resize(Frame.size() - 5);
  unsigned long long sum = 0;
  for (std::size_t i = 1; i < Frame.size(); ++i) sum += static_cast<unsigned char>(Frame[i]);
  return Frame + Num(static_cast<long long>(sum & 0x7FFF), 5) + "\x03";
}

std::string Header(const std::string& Version, const char* Type, int Race, std::size_t DataSize) {
  return "\x02" + Version + "ES0001" + Type + "BENCH PARK                    " + "00001BPK0001EVE " + Num(Race, 2) +
         Num(static_cast<long long>(DataSize + 69), 4);
}

const TToteStream& Stream(std::int32_t Version) {
  static std::map<std::int32_t, TToteStream> streams;
  auto [it, fresh] = streams.try_emplace(Version);
  if (!fresh) return it->second;
  TToteStream& s = it->second;
  const std::string version = GameTypeVersionText[Version];
  std::mt19937 random(1813);
  auto add = [&](const char* Type, int Race, const std::string& Data) {
    s.Add(Wire(Header(version, Type, Race, Data.size()) + Data + "00000"));
  };
  // The sample meet once (its frames carry "6.5"; under 5.0 they are rewritten).
  auto parser = NewSportechParser(gt_v6_5);
  for (std::string frame : parser->SampleMessages("BENCH PARK")) {
    frame.replace(1, 3, version);
    s.Add(Wire(frame));
  }
  const bool v65 = Version == gt_v6_5;
  for (int tick = 0; s.Bytes.size() < (4u << 20); ++tick) {
    const int race = tick % 10 + 1;
    std::string wo = "02292020125900" + Num((race - 1) * 3001LL, 6) + "A" + "12";
    for (int r = 1; r <= 12; ++r) wo += Num(r, 2) + Num(random() % 999, 3);
    add("WO", race, wo);
    std::string wr = "12";
    for (int r = 1; r <= 12; ++r) wr += Num(r, 2) + Num(random() % 100000, 10) + Num(random() % 50000, 10) + Num(random() % 9000, 10);
    wr += "O" + Num(random() % 10000000, 10) + "O" + Num(random() % 1000000, 10) + "O" + Num(random() % 100000, 10);
    add("WR", race, wr);
    std::string pt = "06";
    for (const char* pool : {"WIN", "PLC", "SHW", "EX ", "TRI", "DD "}) pt += std::string(pool) + "O" + Num(random() % 100000000, 12) + "N";
    add("PT", race, pt);
    std::string pb = std::string("EX ") + "08" + "O" + (v65 ? "0000100" : "");
    for (int r = 1; r <= 8; ++r) {
      pb += Num(r, 2) + "08";
      for (int c = 1; c <= 8; ++c) pb += c == r ? std::string(10, '.') : Num(random() % 100000, 10);
    }
    add("PB", race, pb + Num(random() % 10000000, 10));
  }
  s.Cut(random);
  return s;
}

void StreamOurs(benchmark::State& State, std::int32_t Version) {
  quillan::bench::StreamThroughSource<TSportechSource>(State, Stream(Version), Version);
}

// XML of the stream's size: the feed document the stream builds, repeated.
void StreamXmlReader(benchmark::State& State) {
  static const std::string xml = [] {
    auto parser = NewSportechParser(gt_v6_5);
    parser->SetOnLog([](bool, std::string_view) {});
    quillan::foundation::TXMLUnicode doc;
    parser->InitDataFeed(doc);
    for (const std::string& frame : parser->SampleMessages("BENCH PARK")) parser->ParseMessage(frame, doc, false);
    return quillan::bench::RepeatedXml(doc, Stream(gt_v6_5).Bytes.size());
  }();
  quillan::bench::LoadXml(State, xml);
}

struct TCountingSink final : device::IFrameSink {
  std::size_t Frames = 0;
  void FrameReceived(std::string_view) override { ++Frames; }
  void StrayByte(std::uint8_t) override {}
  void FrameDropped(device::TFrameDrop, std::string_view) override {}
};

void FramerOurs(benchmark::State& State) {
  const TToteStream& s = Stream(gt_v6_5);
  device::TFramerOptions options;
  options.Start = 0x02;
  options.End = 0x03;
  options.Capacity = kRxBufferSize;
  options.GapMs = 2000;
  device::TStartEndFramer framer(options);
  TCountingSink sink;
  for (auto _ : State) s.ForEachChunk([&](std::string_view Chunk) { framer.Feed(Chunk, sink); });
  benchmark::DoNotOptimize(sink.Frames);
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * s.Bytes.size()));
}

void FramerMemcpy(benchmark::State& State) {
  const TToteStream& s = Stream(gt_v6_5);
  std::vector<char> buffer(kRxBufferSize);
  for (auto _ : State) {
    s.ForEachChunk([&](std::string_view Chunk) {
      std::memcpy(buffer.data(), Chunk.data(), Chunk.size());
      benchmark::ClobberMemory();
    });
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * s.Bytes.size()));
}

}  // namespace

BENCHMARK_CAPTURE(StreamOurs, v65, gt_v6_5)->Name("sportech_stream_6.5/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(StreamXmlReader)->Name("sportech_stream_6.5/xml_reader")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StreamOurs, v50, gt_v5_0)->Name("sportech_stream_5.0/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(StreamXmlReader)->Name("sportech_stream_5.0/xml_reader")->Unit(benchmark::kMillisecond);
BENCHMARK(FramerOurs)->Name("sportech_framer/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(FramerMemcpy)->Name("sportech_framer/memcpy")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  std::printf("Aims: stream time ratio vs xml_reader at most 2 (0.5x its MB/s); framer ratio vs memcpy at most 3.33\n");
  return quillan::bench::RunWithRatios(argc, argv);
}
