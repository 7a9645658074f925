/*
 * Cuts a byte stream into start/end framed messages and words the log lines for stray bytes and
 * dropped frames. Feed carries an open frame from chunk to chunk in FBuffer, where FPos counts the
 * held bytes and 0 means no frame is open. Each sink call comes after FPos and FSkipping have
 * taken their next values. The views handed to the sink point into FBuffer, so a sink must copy
 * what it wants to keep after the call.
 */
#include "plugins/DeviceKit/frame_assembler.h"

#include <algorithm>
#include <cstring>

#include "plugins/DeviceKit/received_bytes.h"

namespace quillan::plugins::device {

namespace {

constexpr std::ptrdiff_t kShortScan = 32;

}  // namespace

std::string StrayByteLine(std::uint8_t Byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("Rx: Expecting Header but received $") + kHex[Byte >> 4] + kHex[Byte & 15];
}

// An overflow is worded with Capacity - 1, the room before the end byte: a capacity of 1025 reads
// "within 1024 bytes".
std::string FrameDropLine(TFrameDrop Reason, std::string_view Held, std::size_t Capacity) {
  switch (Reason) {
    case TFrameDrop::fdRestarted:
      return "Rx: Recived unexpected Header, flushing current buffer [" + EscapeReceivedBytes(Held) + "]";
    case TFrameDrop::fdGap:
      return "Serial Rx: Data timeout exceeded, discarding buffer: [" + EscapeReceivedBytes(Held) + "]";
    case TFrameDrop::fdOverflow: break;
  }
  return "Rx: No end of message within " + std::to_string(Capacity - 1) + " bytes, flushing buffer [" +
         EscapeReceivedBytes(Held) + "]";
}

// At least two bytes are allocated, one for the start byte and one for the end byte, so room in
// Feed is never below 1 and room - FPos can't wrap.
TStartEndFramer::TStartEndFramer(const TFramerOptions& Options, platform::TTickClock& Clock)
    : TFrameBuffer(std::max<std::size_t>(Options.Capacity, 2), Options.GapMs, Clock), FOptions(Options) {
  FOptions.Capacity = FBuffer.size();
}

void TStartEndFramer::Reset() {
  ResetBuffer();
  FSkipping = false;
}

void TStartEndFramer::Feed(std::string_view Chunk, IFrameSink& Sink) {
  BeginChunk(Sink);
  const auto* p = reinterpret_cast<const std::uint8_t*>(Chunk.data());
  const auto* const end = p + Chunk.size();
  const std::uint8_t start = FOptions.Start;
  const std::uint8_t stop = FOptions.End;
  // Room for the frame's bytes before its end byte.
  const std::size_t room = FOptions.Capacity - 1;
  while (p < end) {
    if (FPos == 0) {
      // The start byte is put in without consuming *p; the next pass scans *p as frame content, so
      // a lone end byte gives a frame with no content.
      if (FOptions.OpenWithoutStart && !FSkipping && *p != start) {
        FBuffer[0] = start;
        FPos = 1;
        continue;
      }
      // Frames usually follow each other: the next byte is the start byte.
      const auto* found = *p == start ? p
                                      : static_cast<const std::uint8_t*>(
                                            std::memchr(p, start, static_cast<std::size_t>(end - p)));
      const auto* next = found != nullptr ? found : end;
      if (!FSkipping)
        for (; p < next; ++p) Sink.StrayByte(*p);
      p = next;
      // No start byte in the rest of the chunk: FSkipping keeps its value, so a skip after an
      // overflow goes on into the next chunk.
      if (found == nullptr) break;
      FSkipping = false;
      FBuffer[0] = start;
      FPos = 1;
      ++p;
      continue;
    }
    // The first end or start byte: a short look byte by byte (most frames are short), then
    // two memchr scans, which beat a byte loop on anything longer.
    const auto* q = p;
    const auto* shortEnd = end - p > kShortScan ? p + kShortScan : end;
    while (q < shortEnd && *q != stop && *q != start) ++q;
    // The short look found neither byte. The start byte is searched only up to the end byte found,
    // so q lands on whichever comes first, or on end.
    if (q == shortEnd && q < end) {
      q = static_cast<const std::uint8_t*>(std::memchr(q, stop, static_cast<std::size_t>(end - q)));
      if (q == nullptr) q = end;
      if (const void* restart = std::memchr(shortEnd, start, static_cast<std::size_t>(q - shortEnd)); restart != nullptr)
        q = static_cast<const std::uint8_t*>(restart);
    }
    const auto run = static_cast<std::size_t>(q - p);
    // With a capacity of 1025, room is 1024: after the start byte a run of 1023 bytes fits and one
    // of 1024 overflows.
    if (FPos + run > room) {
      // Fill the buffer up first, so the sink is shown all the bytes that fitted.
      const std::size_t fits = room - FPos;
      std::memcpy(FBuffer.data() + FPos, p, fits);
      FPos = room;
      const std::string_view held = Held();
      FPos = 0;
      FSkipping = true;
      Sink.FrameDropped(TFrameDrop::fdOverflow, held);
      p = q;  // the start byte at q (if any) opens the next frame; an end byte is skipped
      if (p < end && *p == stop) ++p;
      continue;
    }
    std::memcpy(FBuffer.data() + FPos, p, run);
    FPos += run;
    p = q;
    if (p == end) break;
    if (*p == start) {
      // Held reads FPos, so the view is taken before FPos drops to 1. FBuffer[0] still holds the
      // start byte, which then serves the new frame.
      const std::string_view held = Held();
      FPos = 1;
      Sink.FrameDropped(TFrameDrop::fdRestarted, held);
      ++p;
      continue;
    }
    // FPos is at most room here, so the end byte has a place. It is stored either way and length
    // decides whether it shows: start, "AB", end gives 3 bytes, or 4 with EndInFrame.
    FBuffer[FPos] = stop;
    const std::size_t length = FPos + (FOptions.EndInFrame ? 1 : 0);
    FPos = 0;
    ++p;
    Sink.FrameReceived({reinterpret_cast<const char*>(FBuffer.data()), length});
  }
}

}  // namespace quillan::plugins::device
