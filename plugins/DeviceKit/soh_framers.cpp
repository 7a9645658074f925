#include "plugins/DeviceKit/soh_framers.h"

#include <algorithm>
#include <cstring>

#include "plugins/DeviceKit/received_bytes.h"

namespace quillan::plugins::device {

// --- SOH .. STX .. ETX + check ---

TSohStxEtxFramer::TSohStxEtxFramer(std::size_t Capacity)
    : FBuffer(std::max<std::size_t>(Capacity, 2) + 2, 0), FCapacity(std::max<std::size_t>(Capacity, 2)) {}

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
      if (!FStx) {
        Clear();
        continue;
      }
      buffer[1 + FPos] = b;
      ++FPos;
      FAwaitCheck = true;
      continue;
    }
    if (b == kSTX) FStx = 1 + FPos;
    buffer[1 + FPos] = b;
    if (++FPos >= FCapacity) {
      const std::string_view held = AsText(buffer + 1, FPos);
      Clear();
      Sink.FrameDropped(TFrameDrop::fdOverflow, held);
    }
  }
}

// --- SOH, length ---

TSohLengthFramer::TSohLengthFramer(const TSohFramerOptions& Options, platform::TTickClock& Clock)
    : FOptions(Options), FClock(&Clock), FGap(Options.GapMs), FBuffer(std::max<std::size_t>(Options.Capacity, 2)) {}

void TSohLengthFramer::Reset() {
  FPos = 0;
  FGap.Reset();
}

void TSohLengthFramer::Feed(std::string_view Chunk, IFrameSink& Sink) {
  if (FGap.Expired(FClock->NowMs(), FPos > 0)) {
    const std::string_view held = AsText(FBuffer.data(), FPos);
    FPos = 0;
    Sink.FrameDropped(TFrameDrop::fdGap, held);
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(Chunk.data());
  const auto* const end = p + Chunk.size();
  while (p < end) {
    if (FPos == 0) {
      const std::uint8_t b = *p++;
      if (b == kSOH)
        FBuffer[FPos++] = b;
      else
        Sink.StrayByte(b);
      continue;
    }
    // Copy up to the frame's end (once its length is known) or the buffer's.
    std::size_t want = FOptions.Capacity + 1 - FPos;
    if (FPos >= 2) want = FBuffer[1] > FPos ? FBuffer[1] - FPos : 0;
    else want = 1;
    const std::size_t run = std::min<std::size_t>(want, static_cast<std::size_t>(end - p));
    if (FPos + run > FBuffer.size()) {
      const std::size_t fits = FBuffer.size() - FPos;
      std::memcpy(FBuffer.data() + FPos, p, fits);
      FPos += fits;
      p += fits;
      const std::string_view held = AsText(FBuffer.data(), FPos);
      FPos = 0;
      Sink.FrameDropped(TFrameDrop::fdOverflow, held);
      continue;
    }
    std::memcpy(FBuffer.data() + FPos, p, run);
    FPos += run;
    p += run;
    if (FPos >= 2 && FPos >= FBuffer[1]) {
      const std::string_view frame = AsText(FBuffer.data(), FPos);
      FPos = 0;
      Sink.FrameReceived(frame);
    }
  }
}

// --- SOH .. end byte ---

TSohEndFramer::TSohEndFramer(const TSohFramerOptions& Options, platform::TTickClock& Clock)
    : FOptions(Options), FClock(&Clock), FGap(Options.GapMs), FBuffer(std::max<std::size_t>(Options.Capacity, 2) + 1) {}

void TSohEndFramer::Reset() {
  FPos = 0;
  FGap.Reset();
}

void TSohEndFramer::Feed(std::string_view Chunk, IFrameSink& Sink) {
  if (FGap.Expired(FClock->NowMs(), FPos > 0)) {
    const std::string_view held = AsText(FBuffer.data(), FPos);
    FPos = 0;
    Sink.FrameDropped(TFrameDrop::fdGap, held);
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(Chunk.data());
  const auto* const end = p + Chunk.size();
  const std::size_t capacity = FBuffer.size() - 1;
  while (p < end) {
    if (FPos == 0) {
      const std::uint8_t b = *p++;
      if (b == kSOH)
        FBuffer[FPos++] = b;
      else
        Sink.StrayByte(b);
      continue;
    }
    const auto* stop = static_cast<const std::uint8_t*>(std::memchr(p, FOptions.End, static_cast<std::size_t>(end - p)));
    const auto* const runEnd = stop != nullptr ? stop : end;
    const auto run = static_cast<std::size_t>(runEnd - p);
    if (FPos + run >= capacity + 1) {
      const std::size_t fits = capacity - FPos;
      std::memcpy(FBuffer.data() + FPos, p, fits);
      FPos += fits;
      p += fits;
      const std::string_view held = AsText(FBuffer.data(), FPos);
      FPos = 0;
      Sink.FrameDropped(TFrameDrop::fdOverflow, held);
      continue;
    }
    std::memcpy(FBuffer.data() + FPos, p, run);
    FPos += run;
    p = runEnd;
    if (stop == nullptr) break;
    ++p;
    const std::size_t before = FPos;
    FBuffer[FPos++] = FOptions.End;
    const std::string_view frame = AsText(FBuffer.data(), FPos);
    FPos = 0;
    if (before >= FOptions.MinHeldBeforeEnd) Sink.FrameReceived(frame);
  }
}

}  // namespace quillan::plugins::device
