/*
 * Two framers that cut a device's byte stream into frames and hand them to a sink. A frame may
 * span several Feed calls, because the held bytes and their count stay in the object. Both reset
 * their position before calling the sink, and the views they pass point into their own buffer, so
 * a sink must use or copy the bytes before it returns.
 */
#include "plugins/DeviceKit/soh_framers.h"

#include <algorithm>
#include <cstring>

#include "plugins/DeviceKit/received_bytes.h"

namespace quillan::plugins::device {

// --- SOH .. STX .. ETX + check ---

TSohStxEtxFramer::TSohStxEtxFramer(std::size_t Capacity)
    : FBuffer(std::max<std::size_t>(Capacity, 2) + 2, 0), FCapacity(std::max<std::size_t>(Capacity, 2)) {}

// Only the positions are reset, not the bytes, so a view taken just before Clear still shows its
// frame.
void TSohStxEtxFramer::Clear() noexcept {
  FPos = 0;
  FStx.reset();
  FAwaitCheck = false;
}

void TSohStxEtxFramer::Reset() { Clear(); }

void TSohStxEtxFramer::Feed(std::string_view Chunk, IFrameSink& Sink) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(Chunk.data());
  const auto* const end = p + Chunk.size();
  std::uint8_t* const buffer = FBuffer.data();
  while (p < end) {
    if (!FAwaitCheck && *p > kETX) {
      // A run of text: copied at once up to the next control byte or the buffer's end.
      const auto* q = p + 1;
      while (end - q >= 8) {  // eight bytes at a time: any of them 0..3 ends the run
        std::uint64_t word;
        std::memcpy(&word, q, 8);
        // Masking turns the bytes 0 to 3 into zero and leaves others nonzero (0x02 gives 0, 0x41
        // gives 0x40). The next line tests for a zero byte anywhere in the word; the byte loop
        // then finds the exact place.
        const std::uint64_t high = word & 0xFCFCFCFCFCFCFCFCull;
        if (((high - 0x0101010101010101ull) & ~high & 0x8080808080808080ull) != 0) break;
        q += 8;
      }
      while (q < end && *q > kETX) ++q;
      const auto run = std::min(static_cast<std::size_t>(q - p), FCapacity - FPos);
      std::memcpy(buffer + 1 + FPos, p, run);
      FPos += run;
      p += run;
      if (FPos >= FCapacity) {
        const std::string_view held = AsText(buffer + 1, FPos);
        Clear();
        Sink.FrameDropped(TFrameDrop::fdOverflow, held);
      }
      continue;
    }
    const std::uint8_t b = *p++;
    if (FAwaitCheck) {
      buffer[1 + FPos] = b;
      // For A, STX, B, ETX and check, A lies at index 1 and STX at 2. FPos is 4, so first is 1 and
      // the length 4 + 2 - 1 = 5.
      const std::size_t first = *FStx - 1;  // the byte before STX, or the constant 0 at [0]
      const std::string_view frame = AsText(buffer + first, FPos + 2 - first);
      Clear();
      Sink.FrameReceived(frame);
      // The check byte is also a byte of the stream, as the device's own resync has it.
    }
    if (b == kSOH) {
      Clear();
      continue;
    }
    if (b == kETX) {
      // An ETX without an STX discards the held text without telling the sink.
      if (!FStx) {
        Clear();
        continue;
      }
      // No bound test is needed: with capacity 10, FPos is at most 9, ETX lands at index 10 and
      // the check byte at 11, the last of the buffer's 12 bytes.
      buffer[1 + FPos] = b;
      ++FPos;
      FAwaitCheck = true;
      continue;
    }
    // A later STX replaces the mark, so the frame starts from the last one.
    if (b == kSTX) FStx = 1 + FPos;
    buffer[1 + FPos] = b;
    if (++FPos >= FCapacity) {
      const std::string_view held = AsText(buffer + 1, FPos);
      Clear();
      Sink.FrameDropped(TFrameDrop::fdOverflow, held);
    }
  }
}

// --- SOH, then a length or an end byte ---

TSohFramer::TSohFramer(const TSohFramerOptions& Options, platform::TTickClock& Clock)
    : TFrameBuffer(std::max<std::size_t>(Options.Capacity, 2) + 1, Options.GapMs, Clock), FOptions(Options) {
  // The buffer's extra byte is kept out of the capacity, leaving room for the end byte after a
  // full load of data.
  FOptions.Capacity = FBuffer.size() - 1;
}

void TSohFramer::Reset() { ResetBuffer(); }

void TSohFramer::Feed(std::string_view Chunk, IFrameSink& Sink) {
  BeginChunk(Sink);
  const auto* p = reinterpret_cast<const std::uint8_t*>(Chunk.data());
  const auto* const end = p + Chunk.size();
  while (p < end) {
    if (FPos > 0) {
      Collect(p, end, Sink);
      continue;
    }
    const std::uint8_t b = *p++;
    if (b == kSOH)
      FBuffer[FPos++] = b;
    else
      Sink.StrayByte(b);
  }
}

// Fills the buffer to its capacity, drops it all, and leaves P at the first byte that did not fit;
// Feed looks for the next SOH from there.
void TSohFramer::Overflow(const std::uint8_t*& P, std::size_t Fits, IFrameSink& Sink) {
  std::memcpy(FBuffer.data() + FPos, P, Fits);
  FPos += Fits;
  P += Fits;
  const std::string_view held = AsText(FBuffer.data(), FPos);
  FPos = 0;
  Sink.FrameDropped(TFrameDrop::fdOverflow, held);
}

void TSohFramer::Collect(const std::uint8_t*& P, const std::uint8_t* End, IFrameSink& Sink) {
  const std::size_t capacity = FOptions.Capacity;
  if (FOptions.EndsBy == TSohFrameEnd::seLength) {
    // Up to the frame's end once its length is known, else its length byte.
    const std::size_t want = FPos < 2 ? 1 : (FBuffer[1] > FPos ? FBuffer[1] - FPos : 0);
    const std::size_t run = std::min<std::size_t>(want, static_cast<std::size_t>(End - P));
    if (FPos + run > capacity) return Overflow(P, capacity - FPos, Sink);
    std::memcpy(FBuffer.data() + FPos, P, run);
    FPos += run;
    P += run;
    if (FPos >= 2 && FPos >= FBuffer[1]) {
      const std::string_view frame = AsText(FBuffer.data(), FPos);
      FPos = 0;
      Sink.FrameReceived(frame);
    }
    return;
  }
  const auto* stop = static_cast<const std::uint8_t*>(std::memchr(P, FOptions.End, static_cast<std::size_t>(End - P)));
  const auto* const runEnd = stop != nullptr ? stop : End;
  const auto run = static_cast<std::size_t>(runEnd - P);
  if (FPos + run > capacity) return Overflow(P, capacity - FPos, Sink);
  std::memcpy(FBuffer.data() + FPos, P, run);
  FPos += run;
  P = runEnd;
  if (stop == nullptr) return;
  ++P;
  const std::size_t before = FPos;
  FBuffer[FPos++] = FOptions.End;
  const std::string_view frame = AsText(FBuffer.data(), FPos);
  FPos = 0;
  // The held count includes SOH, so a minimum of 3 asks for two data bytes; shorter frames vanish
  // without a report.
  if (before >= FOptions.MinHeldBeforeEnd) Sink.FrameReceived(frame);
}

}  // namespace quillan::plugins::device
