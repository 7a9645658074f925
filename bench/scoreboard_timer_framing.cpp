// Scoreboard and race-timer framing: a generated Bodet Scorepad stream of every basketball
// message and one of every ice hockey message through the framer, the dispatch by message
// number and game digit and the sport decoder; a TeleView and a TeleTimer stream through
// their framers, checks and the times they set. Each is cut into chunks of 1..64 bytes
// and set against memchr finding the same delimiters in the same chunks. Aim: 100 MB/s
// each (a 115200-baud line carries 11.5 KB/s).
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "plugins/BodetScorepadQuill/bodet_source.h"
#include "plugins/DeviceKit/soh_framers.h"
#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/TeleTimerQuill/teletimer_source.h"
#include "plugins/TeleViewQuill/teleview_source.h"

namespace {

using namespace quillan::plugins;

// Chunks holds lengths, not offsets, and they add up to Bytes.size(); a reader keeps a running
// offset and slices Bytes with it, as BodetOurs, TimerOurs and Memchr do.
struct TStream {
  std::string Bytes;
  std::vector<std::size_t> Chunks;  // 1..64
};

// The caller's fixed seed makes the cuts repeatable from run to run, and both sides of a
// comparison read the same TStream, so they see identical chunks.
void Cut(TStream& S, unsigned Seed) {
  std::mt19937 random(Seed);
  std::uniform_int_distribution<std::size_t> size(1, 64);
  for (std::size_t at = 0; at < S.Bytes.size();) {
    // The last draw is clipped to what is left, which keeps the lengths adding up: with 10 bytes
    // left, a draw of 40 becomes 10.
    const std::size_t n = std::min(size(random), S.Bytes.size() - at);
    S.Chunks.push_back(n);
    at += n;
  }
}

// Builds 0x01, '0', 0x02, '0', the text, 0x03 and a check byte. The sum starts at the '0' before
// 0x02 and takes in everything from the second '0' to 0x03, but neither 0x01 nor 0x02. For the
// text "5" it is 48 + 48 + 53 + 3 = 152, the low seven bits are 24, and the lift by 32 gives 56,
// the character '8'.
std::string BodetFrame(const std::string& Text) {
  const std::string after = "0" + Text + "\x03";
  unsigned sum = '0';
  for (const char c : after) sum += static_cast<unsigned char>(c);
  unsigned check = sum & 0x7F;
  // Lifting small sums out of the control range means the check byte can't equal 0x01, 0x02 or
  // 0x03 and be taken for a delimiter.
  if (check < 0x20) check += 0x20;
  return "\x01" "0\x02" + after + static_cast<char>(check);
}

// Keeps the last digit for width 1 and the last two otherwise, then pads with zeros: Digits(137,
// 2) is "37", Digits(5, 2) is "05". Values must not be negative, or the minus sign would land in
// the field.
std::string Digits(int Value, int Width) {
  std::string r = std::to_string(Value % (Width == 1 ? 10 : 100));
  while (static_cast<int>(r.size()) < Width) r.insert(r.begin(), '0');
  return r;
}

// Both streams are built on the first call, whichever game is asked for, and live until the
// program ends, so the returned reference stays valid. Callers fetch it before their timed loop.
const TStream& BodetStream(std::int32_t Game) {
  static const auto make = [](std::int32_t G) {
    TStream s;
    // The size is tested only between rounds, so the stream runs a little past 4 MiB and ends on a
    // whole frame. That lets a benchmark replay it from the start with the same framer.
    for (int i = 0; s.Bytes.size() < (4u << 20); ++i) {
      const std::string clock = Digits(i / 60, 2) + Digits(i, 2);
      if (G == bodet::gtBasketball) {
        // The lamp byte cycles through 0x84 to 0x8B with the round, so i = 10 gives twelve bytes
        // of 0x86.
        std::string lamps(12, static_cast<char>(0x84 + i % 8));
        // Each text is the fixed head of a message and is joined with the tail at the same index,
        // so the two arrays must stay in step. Literals are split after a hex escape because the
        // escape would otherwise swallow the digit that follows.
        const char* texts[] = {"18\x57" "5", "195104", "20", "305", "315 3 4", "3252", "335", "345", "36", "37", "38",
                               "50\x1e", "565", "605", "98", "99"};
        // At i = 14 the fifth message is "315 3 4" + "1421", and the thirteenth is "565" +
        // "10614", since 14 % 12 + 4 is 6.
        const std::string tails[] = {clock + "32004", "5", "1930", " 87102", Digits(i, 2) + "21", " 7\x8c", lamps, lamps,
                                     "593", " 4 5 6 7 8 9101112131415", " 4 5 6 7 8 9101112131415", Digits(i, 2),
                                     "1" + Digits(i % 12 + 4, 2) + Digits(i, 2), "10", "Home Team         HOM ",
                                     "Guests            GST "};
        for (std::size_t k = 0; k < 16; ++k) s.Bytes += BodetFrame(texts[k] + tails[k]);
      } else {
        s.Bytes += BodetFrame("11\x83" "7" + clock + " 03 122");
        s.Bytes += BodetFrame("127\xc9" "200\x81" "   ");
        // The text holds a zero byte, so its length of 11 is given outright; without it the string
        // would end after "137".
        s.Bytes += BodetFrame(std::string("137\x00" "130\xc0" "500", 11));
        s.Bytes += BodetFrame("147\x88" "100\x81" "045");
        s.Bytes += BodetFrame("15701020304  06");
        s.Bytes += BodetFrame("1671060");
      }
    }
    Cut(s, 102);
    return s;
  };
  static const TStream basketball = make(bodet::gtBasketball);
  static const TStream hockey = make(bodet::gtIceHockey);
  return Game == bodet::gtBasketball ? basketball : hockey;
}

std::string TimerMessage(int I) {
  std::string r = "!3";
  r += "1/4   Mile  Finish";
  r += "22.4" + Digits(I, 2) + "1:36." + Digits(I, 1) + "1:49.2";
  return r;
}

const TStream& TimerStream(bool Teletimer) {
  static const auto make = [](bool T) {
    TStream s;
    for (int i = 0; s.Bytes.size() < (4u << 20); ++i) {
      const std::string m = TimerMessage(i);
      if (!T) {
        // The length byte counts the whole frame, itself and 0x01 included: 38 + 2 = 40.
        s.Bytes += std::string("\x01") + static_cast<char>(m.size() + 2) + m;
        continue;
      }
      // Here the length is 38 + 3 = 41, which takes in the check byte but not the closing 0x04.
      // The check is the seven-bit sum of all bytes before it: for i = 0 it is 42, so the frame
      // ends in 0x2A 0x04.
      std::string f = std::string("\x01") + static_cast<char>(m.size() + 3) + m;
      unsigned sum = 0;
      for (const char c : f) sum = (sum + static_cast<unsigned char>(c)) & 0x7F;
      s.Bytes += sum == 4 ? f + "\x04" : f + static_cast<char>(sum) + "\x04";
    }
    Cut(s, 105);
    return s;
  };
  static const TStream teleview = make(false);
  static const TStream teletimer = make(true);
  return Teletimer ? teletimer : teleview;
}

// Framer, dispatch and decoder of a connected source; the window-thread hop is left out.
struct TBodetDispatch final : device::IFrameSink {
  // Not owned: the source must outlive this sink, which BodetOurs ensures by declaring the source
  // first.
  bodet::TBodetScorepadSource& Source;
  std::size_t Decoded = 0;
  std::size_t Refused = 0;
  explicit TBodetDispatch(bodet::TBodetScorepadSource& S) : Source(S) {}
  void FrameReceived(std::string_view Frame) override {
    // Three bytes lead the message and two follow it, so five are stripped; the test for six
    // leaves at least one byte and keeps the unsigned subtraction from wrapping. The seven-byte
    // frame for "5" yields "05".
    if (Frame.size() >= 6 && Source.ProcessBodetMessage(Frame.substr(3, Frame.size() - 5)))
      ++Decoded;
    else
      ++Refused;
  }
  void StrayByte(std::uint8_t) override {}
  void FrameDropped(device::TFrameDrop, std::string_view) override {}
};

// The source, its settings and the framer are set up once, outside the timed loop. GameFeed must
// match the stream's game, as the dispatch goes by it.
void BodetOurs(benchmark::State& State, std::int32_t Game) {
  const TStream& s = BodetStream(Game);
  quillan::contract::TInterfacePtr<bodet::TBodetScorepadSource> source(new bodet::TBodetScorepadSource());
  bodet::TBodetSettings settings;
  settings.GameFeed = Game;
  settings.TCPPort = device::testing::FreePort(SOCK_STREAM);
  source->ApplySettings(settings);
  TBodetDispatch sink(*source);
  device::TSohStxEtxFramer framer;
  for (auto _ : State) {
    std::size_t at = 0;
    for (const std::size_t n : s.Chunks) {
      framer.Feed(std::string_view(s.Bytes).substr(at, n), sink);
      at += n;
    }
  }
  // One refused message fails the run, since a rate reached by turning messages away would say
  // nothing about decoding.
  if (sink.Decoded == 0 || sink.Refused != 0) State.SkipWithError("a generated message was refused");
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * s.Bytes.size()));
}

template <class TSource>
void TimerOurs(benchmark::State& State) {
  const TStream& s = TimerStream(std::is_same_v<TSource, racetimer::TTeletimerSource>);
  quillan::contract::TInterfacePtr<TSource> source(new TSource());
  for (auto _ : State) {
    std::size_t at = 0;
    for (const std::size_t n : s.Chunks) {
      source->ReceiveForTest(std::string_view(s.Bytes).substr(at, n));
      at += n;
    }
  }
  // A time left in the source shows that messages got through the framing and checks to the
  // values.
  if (source->TimeOf(2).empty()) State.SkipWithError("no time set");
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * s.Bytes.size()));
}

void Memchr(benchmark::State& State, const TStream& S, std::initializer_list<char> Delimiters) {
  std::size_t found = 0;
  for (auto _ : State) {
    std::size_t at = 0;
    for (const std::size_t n : S.Chunks) {
      const char* p = S.Bytes.data() + at;
      const char* end = p + n;
      // Each delimiter gets its own pass over the chunk, so the Bodet baseline reads every byte
      // three times. After a hit q steps one past it; a hit on the last byte leaves a length of
      // zero, which ends the search.
      for (const char d : Delimiters)
        for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, d, static_cast<std::size_t>(end - q)))) != nullptr; ++q)
          ++found;
      at += n;
    }
    benchmark::DoNotOptimize(found);
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * S.Bytes.size()));
}

}  // namespace

BENCHMARK_CAPTURE(BodetOurs, basketball, bodet::gtBasketball)->Name("bodet_basketball/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memchr, basketball, BodetStream(bodet::gtBasketball), {'\x01', '\x02', '\x03'})
    ->Name("bodet_basketball/memchr")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BodetOurs, hockey, bodet::gtIceHockey)->Name("bodet_ice_hockey/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memchr, hockey, BodetStream(bodet::gtIceHockey), {'\x01', '\x02', '\x03'})
    ->Name("bodet_ice_hockey/memchr")->Unit(benchmark::kMillisecond);
BENCHMARK(TimerOurs<racetimer::TTeleviewSource>)->Name("teleview/ours")->Unit(benchmark::kMillisecond);
// TeleView frames carry a length and no end byte, so 0x01 is the only delimiter searched for; the
// TeleTimer line adds 0x04.
BENCHMARK_CAPTURE(Memchr, teleview, TimerStream(false), {'\x01'})->Name("teleview/memchr")->Unit(benchmark::kMillisecond);
BENCHMARK(TimerOurs<racetimer::TTeletimerSource>)->Name("teletimer/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memchr, teletimer, TimerStream(true), {'\x01', '\x04'})->Name("teletimer/memchr")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  std::printf("Aim: ours at 100 MB/s or more for each stream (115200 baud is 11.5 KB/s)\n");
  return quillan::bench::RunWithRatios(argc, argv);
}
