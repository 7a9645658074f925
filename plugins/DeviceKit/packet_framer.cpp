#include "plugins/DeviceKit/packet_framer.h"

#include <algorithm>
#include <cstring>

namespace quillan::plugins::device {

namespace {

// The first of two byte values in [p, end), or end: two memchr scans, the second bounded
// by the first's find.
const std::uint8_t* FindEither(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t A, std::uint8_t B) {
  const auto* a = static_cast<const std::uint8_t*>(std::memchr(p, A, static_cast<std::size_t>(end - p)));
  const auto* limit = a != nullptr ? a : end;
  const auto* b = static_cast<const std::uint8_t*>(std::memchr(p, B, static_cast<std::size_t>(limit - p)));
  return b != nullptr ? b : limit;
}

}  // namespace

TPacketFramer::TPacketFramer(const TPacketFramerOptions& Options, platform::TTickClock& Clock)
    : TFrameBuffer(std::max<std::size_t>(Options.Capacity, 2), Options.GapMs, Clock), FOptions(Options) {
  FOptions.Capacity = FBuffer.size();
  if (FOptions.EndIndex >= FOptions.Capacity) FOptions.EndIndex = FOptions.Capacity - 1;
}

void TPacketFramer::Reset() { ResetBuffer(); }

void TPacketFramer::Overflow(IFrameSink& Sink) {
  const std::size_t held = FPos;
  Sink.FrameDropped(TFrameDrop::fdOverflow, Held());
  FPos = 0;
  if (!FOptions.ResyncOnOverflow || held < 2) return;
  const void* next = std::memchr(FBuffer.data() + 1, FOptions.Start, held - 1);
  if (next == nullptr) return;
  const auto from = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - FBuffer.data());
  FPos = held - from;
  std::memmove(FBuffer.data(), FBuffer.data() + from, FPos);
}

void TPacketFramer::Feed(std::string_view Chunk, IFrameSink& Sink) {
  BeginChunk(Sink);
  const auto* p = reinterpret_cast<const std::uint8_t*>(Chunk.data());
  const auto* const end = p + Chunk.size();
  const std::uint8_t start = FOptions.Start;
  const std::uint8_t stop = FOptions.End;
  const std::size_t capacity = FOptions.Capacity;
  while (p < end) {
    if (FPos == 0 && !FOptions.Headless) {
      const auto* found = *p == start ? p
                                      : static_cast<const std::uint8_t*>(
                                            std::memchr(p, start, static_cast<std::size_t>(end - p)));
      const auto* next = found != nullptr ? found : end;
      for (; p < next; ++p) Sink.StrayByte(*p);
      if (found == nullptr) break;
      FBuffer[0] = start;
      FPos = 1;
      ++p;
      continue;
    }
    // The run of data bytes up to the next byte that may matter: an end byte (anywhere, or
    // only the one at EndIndex), a start byte when it restarts, the buffer's bound.
    const bool endCounts = FOptions.EndIndex == 0 || FPos == FOptions.EndIndex;
    std::size_t limit = capacity - FPos;
    if (FOptions.EndIndex != 0 && FPos < FOptions.EndIndex) limit = FOptions.EndIndex - FPos;
    if (FOptions.EndIndex != 0 && FPos == FOptions.EndIndex) limit = 1;  // only this byte may end it
    const auto* runEnd = end - p > static_cast<std::ptrdiff_t>(limit) ? p + limit : end;
    const std::uint8_t* q = runEnd;
    if (endCounts && FOptions.StartRestarts)
      q = FindEither(p, runEnd, stop, start);
    else if (endCounts)
      q = static_cast<const std::uint8_t*>(std::memchr(p, stop, static_cast<std::size_t>(runEnd - p)));
    else if (FOptions.StartRestarts)
      q = static_cast<const std::uint8_t*>(std::memchr(p, start, static_cast<std::size_t>(runEnd - p)));
    if (q == nullptr) q = runEnd;
    const auto run = static_cast<std::size_t>(q - p);
    std::memcpy(FBuffer.data() + FPos, p, run);
    FPos += run;
    p = q;
    if (FPos >= capacity) {
      Overflow(Sink);
      continue;
    }
    if (p == end || p == runEnd) continue;  // more data, or the end byte's index reached
    if (*p == stop && endCounts) {
      FBuffer[FPos++] = stop;
      const std::size_t length = FPos;
      FPos = 0;
      ++p;
      Sink.FrameReceived({reinterpret_cast<const char*>(FBuffer.data()), length});
      continue;
    }
    // A start byte that restarts.
    if (FPos > 0) Sink.FrameDropped(TFrameDrop::fdRestarted, Held());
    FBuffer[0] = start;
    FPos = 1;
    ++p;
  }
}

}  // namespace quillan::plugins::device
