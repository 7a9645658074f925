#pragma once

// Cuts a device's byte stream into frames that begin with a start byte and end with an end
// byte (STX..CR, STX..ETX, SYN..ETB), one framer per connection. The buffer is allocated
// once and bounded: a frame that would outgrow it is dropped and the bytes up to the next
// start byte are skipped, so one device that never sends its end byte costs nothing more.
// A gap rule drops a frame left open across a silence. Zero bytes are data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/tick_clock.h"

namespace quillan::plugins::device {

struct TFramerOptions {
  std::uint8_t Start = 0x02;
  std::uint8_t End = 0x0D;
  bool EndInFrame = false;   // the frame handed out ends with its end byte
  std::size_t Capacity = 1025;  // bytes held at most, start and end byte included
  std::int64_t GapMs = 0;    // a chunk after a longer silence drops the open frame; 0: never
  // A byte outside a frame opens one as though a start byte came before it (no stray
  // bytes): a start byte then only restarts the frame. After an overflow the bytes up to
  // the next start byte are still skipped.
  bool OpenWithoutStart = false;
};

enum class TFrameDrop : std::uint8_t {
  fdRestarted,  // a start byte arrived inside a frame, which begins anew
  fdOverflow,   // the frame outgrew the buffer
  fdGap,        // the frame was left open across a silence
};

class IFrameSink {
 public:
  // A whole frame: the start byte first; the end byte only with EndInFrame.
  virtual void FrameReceived(std::string_view Frame) = 0;
  // A byte outside any frame (not the ones skipped after an overflow).
  virtual void StrayByte(std::uint8_t Byte) = 0;
  // Held: the bytes of the dropped frame, start byte first.
  virtual void FrameDropped(TFrameDrop Reason, std::string_view Held) = 0;

 protected:
  ~IFrameSink() = default;
};

// The framers' gap rule: drops a frame left open across a silence of more than GapMs (either way on the clock).
class TGapRule {
 public:
  explicit TGapRule(std::int64_t GapMs) : FGapMs(GapMs) {}
  // True when the open frame must go; Now becomes the last chunk's time.
  bool Expired(std::int64_t Now, bool FrameOpen) {
    const bool expired = FGapMs > 0 && FLast && FrameOpen && (Now - *FLast > FGapMs || *FLast - Now > FGapMs);
    FLast = Now;
    return expired;
  }
  void Reset() { FLast.reset(); }

 private:
  std::int64_t FGapMs;
  std::optional<std::int64_t> FLast;
};

// What the framers over one bounded buffer share: the buffer, allocated once, the bytes it
// holds, the gap rule and the time of the chunk being fed.
class QUILLAN_API TFrameBuffer {
 public:
  bool FrameOpen() const noexcept { return FPos > 0; }
  // The clock's time when the chunk being fed arrived (sinks stamp frames with it instead
  // of reading the clock per frame).
  std::int64_t ChunkTime() const noexcept { return FNow; }
  std::string_view Held() const noexcept { return {reinterpret_cast<const char*>(FBuffer.data()), FPos}; }

 protected:
  TFrameBuffer(std::size_t Size, std::int64_t GapMs, platform::TTickClock& Clock)
      : FClock(&Clock), FBuffer(Size), FGap(GapMs) {}

  // A chunk begins: the clock is read once for it, and a frame left open across a silence
  // is dropped.
  void BeginChunk(IFrameSink& Sink) {
    if (FGap.Expired(FNow = FClock->NowMs(), FPos > 0)) {
      const std::string_view held = Held();
      FPos = 0;
      Sink.FrameDropped(TFrameDrop::fdGap, held);
    }
  }
  // Drops the open frame and forgets the last chunk's time.
  void ResetBuffer() {
    FPos = 0;
    FGap.Reset();
  }

  platform::TTickClock* FClock;
  std::vector<std::uint8_t> FBuffer;
  std::size_t FPos = 0;
  TGapRule FGap;
  std::int64_t FNow = 0;
};

// The log lines of the framed device sources: a byte outside any frame, and a dropped
// frame (Capacity: the framer's, start and end byte included).
QUILLAN_API std::string StrayByteLine(std::uint8_t Byte);
QUILLAN_API std::string FrameDropLine(TFrameDrop Reason, std::string_view Held, std::size_t Capacity);

class QUILLAN_API TStartEndFramer : public TFrameBuffer {
 public:
  explicit TStartEndFramer(const TFramerOptions& Options,
                           platform::TTickClock& Clock = platform::TTickClock::Default());

  // One received chunk; the clock is read once for it.
  void Feed(std::string_view Chunk, IFrameSink& Sink);
  // Drops the open frame and forgets the last chunk's time.
  void Reset();
  const TFramerOptions& Options() const noexcept { return FOptions; }

 private:
  TFramerOptions FOptions;
  bool FSkipping = false;  // after an overflow, until the next start byte
};

}  // namespace quillan::plugins::device
