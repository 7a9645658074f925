// Device framing. OES: a recorded stream of mixed OES basketball packets ("t", "s", "n" and
// "h" messages with running clocks and scores) cut at random chunk bounds of 1..4096 bytes,
// through the whole receive path of the OES source (framer, 7-bit sum, converter, image
// compare, change throttle), next to memchr finding the same frame delimiters in the same
// chunks: the physical limit of any framer. White Way: Football (New) datagrams with garbage
// that forces resynchronisations; RTD: packets writing into the image. Counts allocations in
// the measured loop, which must stay at none per packet (OES) and none per byte.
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
#include "plugins/RTDQuill/rtd_source.h"
#include "plugins/WhitewayQuill/whiteway_source.h"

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

// memchr finding Delimiters in every chunk of Bytes: what any framer of them must at least do.
std::size_t MemchrDelimiters(const std::string& Bytes, const std::vector<std::size_t>& Chunks,
                             std::initializer_list<char> Delimiters) {
  std::size_t found = 0;
  std::size_t at = 0;
  for (const std::size_t n : Chunks) {
    const char* p = Bytes.data() + at;
    const char* end = p + n;
    for (const char delimiter : Delimiters)
      for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, delimiter, static_cast<std::size_t>(end - q)))) != nullptr; ++q)
        ++found;
    at += n;
  }
  return found;
}

void CutIntoChunks(TRecording& R, std::size_t MaxChunk, std::uint32_t Seed) {
  std::mt19937 random(Seed);
  std::uniform_int_distribution<std::size_t> size(1, MaxChunk);
  for (std::size_t at = 0; at < R.Bytes.size();) {
    const std::size_t n = std::min(size(random), R.Bytes.size() - at);
    R.Chunks.push_back(n);
    at += n;
  }
}

// White Way Football (New) packets as datagrams of up to 1024 bytes; every 32nd packet
// is cut short and followed by garbage holding start values, so the size guard trims and
// resynchronises on a start byte inside the held bytes.
const TRecording& WhitewayRecording() {
  static const TRecording recording = [] {
    TRecording r;
    std::mt19937 random(1234);
    for (int i = 0; r.Bytes.size() < (8u << 20); ++i) {
      std::string p(27, '\0');
      p[0] = static_cast<char>(0xAA);
      p[2] = static_cast<char>(i % 10);
      p[3] = static_cast<char>(i / 10 % 60);
      p[4] = static_cast<char>(i / 600 % 15);
      p[9] = static_cast<char>(i / 97 % 256);
      p[12] = static_cast<char>(i / 13 % 256);
      p[23] = static_cast<char>(i % 40);
      unsigned sum = 0;
      for (int k = 2; k <= 22; ++k) sum += static_cast<std::uint8_t>(p[static_cast<std::size_t>(k)]);
      p[24] = static_cast<char>(sum >> 8);
      p[25] = static_cast<char>(sum & 0xFF);
      p[26] = 0x55;
      if (i % 32 == 31) {
        std::string garbage = p.substr(0, 14);
        for (int k = 0; k < 20; ++k) garbage += static_cast<char>(random() % 0x50);
        garbage += static_cast<char>(0xAA);
        r.Bytes += garbage;
      }
      r.Bytes += p;
      ++r.Packets;
    }
    CutIntoChunks(r, 1024, 99);
    return r;
  }();
  return recording;
}

// RTD packets writing texts of 5..200 bytes at offsets inside a 2048-byte image, as TCP
// reads of up to 4096 bytes.
const TRecording& RTDRecording() {
  static const TRecording recording = [] {
    TRecording r;
    std::mt19937 random(4321);
    for (int i = 0; r.Bytes.size() < (8u << 20); ++i) {
      const std::size_t length = 5 + random() % 196;
      const std::size_t offset = random() % (2048 - length);
      char offsetText[8];
      std::snprintf(offsetText, sizeof offsetText, "%05zu", offset);
      std::string text(length, ' ');
      for (std::size_t k = 0; k < length; ++k) text[k] = static_cast<char>('0' + (i + k) % 10);
      r.Bytes += std::string("\x16") + "00000000" + "\x01" + "004" + "00" + offsetText + "\x02" + text + "\x04" + "cs" + "\x17";
      ++r.Packets;
    }
    CutIntoChunks(r, 4096, 7);
    return r;
  }();
  return recording;
}

template <class TSource>
void Measure(benchmark::State& State, const TRecording& R, TSource& Source) {
  std::size_t allocations = 0;
  std::size_t packets = 0;
  for (auto _ : State) {
    const std::size_t before = gAllocations.load();
    std::size_t at = 0;
    for (const std::size_t n : R.Chunks) {
      Source.ReceiveForTest(std::string_view(R.Bytes).substr(at, n));
      at += n;
    }
    allocations += gAllocations.load() - before;
    packets += R.Packets;
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * R.Bytes.size()));
  const double bytes = static_cast<double>(State.iterations()) * static_cast<double>(R.Bytes.size());
  State.counters["allocs_per_packet"] = packets > 0 ? static_cast<double>(allocations) / static_cast<double>(packets) : 0;
  State.counters["allocs_per_kB"] = bytes > 0 ? static_cast<double>(allocations) * 1024 / bytes : 0;
}

void WhitewayFramingOurs(benchmark::State& State) {
  quillan::contract::TInterfacePtr<whiteway::TWhitewaySource> source(new whiteway::TWhitewaySource());
  whiteway::TWhitewaySettings settings;
  settings.GameFeed = whiteway::gtFootballNew;
  settings.ConnectionType = whiteway::ctSerial;
  settings.Serial.Port = 250;  // no device: the stream is fed directly
  source->ApplySettings(settings);
  source->ReceiveForTest("");  // the test channel exists before measuring
  Measure(State, WhitewayRecording(), *source);
  benchmark::DoNotOptimize(source->FieldText(10));
}

void WhitewayFramingMemchr(benchmark::State& State) {
  const TRecording& r = WhitewayRecording();
  for (auto _ : State) benchmark::DoNotOptimize(MemchrDelimiters(r.Bytes, r.Chunks, {'\xAA', '\x55'}));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * r.Bytes.size()));
}

void RTDFramingOurs(benchmark::State& State) {
  quillan::contract::TInterfacePtr<rtd::TRTDSource> source(new rtd::TRTDSource());
  rtd::TRTDConfig config;
  config.Serial.Port = 250;
  rtd::TRTDField field;
  field.Name = "Image";
  field.Length = 1024;
  config.AddField(field);
  config.Recalc();
  source->ApplySettings(config);
  source->ReceiveForTest("\x17");
  Measure(State, RTDRecording(), *source);
  benchmark::DoNotOptimize(source->FieldText(0));
}

void RTDFramingMemchr(benchmark::State& State) {
  const TRecording& r = RTDRecording();
  for (auto _ : State) benchmark::DoNotOptimize(MemchrDelimiters(r.Bytes, r.Chunks, {'\x16', '\x17'}));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * r.Bytes.size()));
}

}  // namespace

BENCHMARK(WhitewayFramingOurs)->Name("whiteway_binary_framing/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(WhitewayFramingMemchr)->Name("whiteway_binary_framing/memchr")->Unit(benchmark::kMillisecond);
BENCHMARK(RTDFramingOurs)->Name("rtd_framing/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(RTDFramingMemchr)->Name("rtd_framing/memchr")->Unit(benchmark::kMillisecond);
BENCHMARK(DeviceFramingOurs)->Name("device_framing/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(DeviceFramingMemchr)->Name("device_framing/memchr")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  std::printf(
      "Aim: White Way binary and RTD framing at least 100 MB/s and 0.2x memchr's speed (a time ratio of at most 5),\n"
      "no allocation per byte.\n");
  return quillan::bench::RunWithRatios(argc, argv);
}
