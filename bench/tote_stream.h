#pragma once

// A tote stream for the tote sources' benchmarks: frames back to back, cut at random chunk
// bounds of 1 to 4096 bytes, fed through a source's whole receive path; and XML of the
// stream's size, a feed document repeated, loaded by the foundation XML reader.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "contract/quillan_interfaces.h"
#include "foundation/xml_document.h"
#include "plugins/ToteSourceKit/tote_settings.h"

namespace quillan::bench {

struct TToteStream {
  std::string Bytes;
  std::vector<std::size_t> Chunks;
  std::size_t Frames = 0;

  void Add(const std::string& Frame) {
    Bytes += Frame;
    ++Frames;
  }
  // The chunk bounds, once every frame is added.
  void Cut(std::mt19937& Random) {
    std::uniform_int_distribution<std::size_t> size(1, 4096);
    for (std::size_t at = 0; at < Bytes.size();) {
      const std::size_t n = std::min(size(Random), Bytes.size() - at);
      Chunks.push_back(n);
      at += n;
    }
  }
  template <class F>
  void ForEachChunk(F&& Each) const {
    std::size_t at = 0;
    for (const std::size_t n : Chunks) {
      Each(std::string_view(Bytes).substr(at, n));
      at += n;
    }
  }
};

// Stream through a new TSource of feed version GameFeed, on a serial port with no device:
// the stream is fed directly.
template <class TSource>
void StreamThroughSource(benchmark::State& State, const TToteStream& Stream, std::int32_t GameFeed = 0) {
  contract::TInterfacePtr<TSource> source(new TSource());
  plugins::tote::TToteSettings settings;
  settings.GameFeed = GameFeed;
  settings.ConnectionType = plugins::tote::ctSerial;
  settings.Serial.Port = 250;
  source->ApplySettings(settings);
  for (auto _ : State) Stream.ForEachChunk([&](std::string_view Chunk) { source->ReceiveForTest(Chunk); });
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Stream.Bytes.size()));
  State.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(Stream.Frames), benchmark::Counter::kIsIterationInvariantRate);
}

// Doc's text (no document type) repeated inside "<feeds>" up to about Size bytes.
inline std::string RepeatedXml(foundation::TXMLUnicode& Doc, std::size_t Size) {
  std::string one;
  Doc.SetWriteDocType(false);
  Doc.SaveToString(one, false);
  std::string text = "<feeds>";
  while (text.size() + one.size() < Size) text += one;
  return text + "</feeds>";
}

inline void LoadXml(benchmark::State& State, const std::string& Xml) {
  for (auto _ : State) {
    foundation::TXMLUnicode doc;
    doc.LoadFromBuffer(Xml.data(), Xml.size());
    benchmark::DoNotOptimize(doc.Root());
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Xml.size()));
}

}  // namespace quillan::bench
