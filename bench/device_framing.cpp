// Device framing: a recorded stream of mixed OES basketball packets ("t", "s", "n" and
// "h" messages with running clocks and scores) cut at random chunk bounds of 1..4096 bytes,
// through the whole receive path of the OES source (framer, 7-bit sum, converter, image
// compare, change throttle), next to memchr finding the same frame delimiters in the same
// chunks: the physical limit of any framer. Counts allocations in the measured loop, which
// must stay at none per packet.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "plugins/DeviceKit/received_bytes.h"
#include "plugins/OESQuill/oes_source.h"

namespace {

std::atomic<std::size_t> gAllocations{0};

}  // namespace

// Counting allocations: the global operators over malloc and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t Size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(Size == 0 ? 1 : Size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
#pragma GCC diagnostic pop

namespace {

using namespace quillan::plugins;

std::string Packet(std::string Body) {
  Body.back() = static_cast<char>(device::SevenBitSum(std::string_view(Body).substr(0, Body.size() - 1)));
  return Body + "\r";
}

struct TRecording {
  std::string Bytes;
  std::vector<std::size_t> Chunks;  // sizes, 1..4096
  std::size_t Packets = 0;
};

const TRecording& Recording() {
  static const TRecording recording = [] {
    TRecording r;
    std::mt19937 random(1813);
    for (int i = 0; r.Bytes.size() < (8u << 20); ++i) {
      const int kind = i % 8;
      std::string body;
      if (kind < 5) {
        body.assign(22, '0');
        body[1] = 't';
        body[2] = static_cast<char>('0' + (i / 600) % 10);
        body[3] = static_cast<char>('0' + (i / 60) % 10) | static_cast<char>(0x80);
        body[4] = static_cast<char>('0' + (i / 10) % 6) | static_cast<char>(0x80);
        body[5] = static_cast<char>('0' + i % 10);
        body[7] = static_cast<char>('0' + (i / 97) % 10);
        body[8] = static_cast<char>('0' + (i / 13) % 10);
      } else if (kind == 5) {
        body.assign(10, '1');
        body[1] = 's';
        body[4] = static_cast<char>('0' + i % 10);
      } else if (kind == 6) {
        body.assign(10, '2');
        body[1] = 'n';
      } else {
        body.assign(6, '3');
        body[1] = 'h';
      }
      body[0] = 0x02;
      r.Bytes += Packet(body);
      ++r.Packets;
    }
    std::uniform_int_distribution<std::size_t> size(1, 4096);
    for (std::size_t at = 0; at < r.Bytes.size();) {
      const std::size_t n = std::min(size(random), r.Bytes.size() - at);
      r.Chunks.push_back(n);
      at += n;
    }
    return r;
  }();
  return recording;
}

void DeviceFramingOurs(benchmark::State& State) {
  const TRecording& r = Recording();
  quillan::contract::TInterfacePtr<oes::TOESSource> source(new oes::TOESSource());
  oes::TOESSettings settings;
  settings.GameFeed = oes::gtBasketBall;
  settings.ConnectionType = oes::ctSerial;
  settings.Serial.Port = 250;  // no device: the stream is fed directly
  source->ApplySettings(settings);
  source->ReceiveForTest("\x02");  // the test channel exists before measuring
  source->ReceiveForTest("\r");
  std::size_t allocations = 0;
  std::size_t packets = 0;
  for (auto _ : State) {
    const std::size_t before = gAllocations.load();
    std::size_t at = 0;
    for (const std::size_t n : r.Chunks) {
      source->ReceiveForTest(std::string_view(r.Bytes).substr(at, n));
      at += n;
    }
    allocations += gAllocations.load() - before;
    packets += r.Packets;
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * r.Bytes.size()));
  State.counters["allocs_per_packet"] = packets > 0 ? static_cast<double>(allocations) / static_cast<double>(packets) : 0;
  benchmark::DoNotOptimize(source->FieldText(3));
}

void DeviceFramingMemchr(benchmark::State& State) {
  const TRecording& r = Recording();
  std::size_t found = 0;
  for (auto _ : State) {
    std::size_t at = 0;
    for (const std::size_t n : r.Chunks) {
      const char* p = r.Bytes.data() + at;
      const char* end = p + n;
      for (const char delimiter : {'\x02', '\r'}) {
        for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, delimiter, static_cast<std::size_t>(end - q)))) != nullptr; ++q)
          ++found;
      }
      at += n;
    }
    benchmark::DoNotOptimize(found);
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * r.Bytes.size()));
}

}  // namespace

BENCHMARK(DeviceFramingOurs)->Name("device_framing/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(DeviceFramingMemchr)->Name("device_framing/memchr")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return quillan::bench::RunWithRatios(argc, argv); }
