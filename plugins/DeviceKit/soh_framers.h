#pragma once

// Framers of the devices whose frames open with SOH (0x01), one per stream, beside
// TStartEndFramer and reporting to the same IFrameSink:
// - TSohStxEtxFramer: SOH, bytes, STX, text, ETX, one check byte after ETX;
// - TSohFramer: SOH, then a length byte that counts the whole frame, or SOH ... an end
//   byte (EOT).
// Each buffer is allocated once and bounded. Bytes outside a frame are reported as stray
// and never open one, so noise cannot swallow the next real frame.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/tick_clock.h"
#include "plugins/DeviceKit/frame_assembler.h"

namespace quillan::plugins::device {

inline constexpr std::uint8_t kSOH = 0x01;
inline constexpr std::uint8_t kSTX = 0x02;
inline constexpr std::uint8_t kETX = 0x03;
inline constexpr std::uint8_t kEOT = 0x04;

// SOH clears the buffer; every other byte is held (bytes before the first SOH too, as the
// device's resynchronisation relies on SOH alone); STX marks where the text begins; ETX
// closes the frame, which is handed out with the check byte that follows it, even when
// that byte comes in a later chunk. The frame handed out is: the byte before STX (0 when
// STX was the first byte held), STX, the bytes up to ETX, ETX, the check byte. ETX without
// STX since the last clear gives no frame. A frame holding Capacity bytes before its ETX
// is dropped (fdOverflow).
class QUILLAN_API TSohStxEtxFramer {
 public:
  explicit TSohStxEtxFramer(std::size_t Capacity = 4096);
  void Feed(std::string_view Chunk, IFrameSink& Sink);
  void Reset();
  bool AwaitingCheck() const noexcept { return FAwaitCheck; }

 private:
  void Clear() noexcept;
  std::vector<std::uint8_t> FBuffer;  // [0] stays 0: the byte "before" an STX held first
  std::size_t FCapacity;
  std::size_t FPos = 0;                // bytes held, stored from FBuffer[1]
  std::optional<std::size_t> FStx;     // index in FBuffer of the last STX since the clear
  bool FAwaitCheck = false;
};

enum class TSohFrameEnd : std::uint8_t {
  seLength,   // the second byte counts the whole frame, SOH and itself included
  seEndByte,  // the frame runs to its end byte (EOT)
};

struct TSohFramerOptions {
  TSohFrameEnd EndsBy = TSohFrameEnd::seLength;
  std::size_t Capacity = 16384;  // bytes a frame may hold
  std::int64_t GapMs = 2000;     // 0: no gap rule
  std::uint8_t End = kEOT;       // seEndByte: the end byte
  std::size_t MinHeldBeforeEnd = 5;  // seEndByte: fewer bytes before the end byte give no frame
};

// SOH-led frames of the race timers. seLength: the frame is whole once it holds L bytes; a
// length below 2 closes it as soon as its length byte is in (its reader judges it).
// seEndByte: the frame, end byte included, is handed out when at least MinHeldBeforeEnd
// bytes came before the end byte; a shorter one is dropped silently.
class QUILLAN_API TSohFramer : public TFrameBuffer {
 public:
  explicit TSohFramer(const TSohFramerOptions& Options = {},
                      platform::TTickClock& Clock = platform::TTickClock::Default());
  void Feed(std::string_view Chunk, IFrameSink& Sink);
  void Reset();

 private:
  // The bytes of the open frame from P on, up to its end; P is moved past them.
  void Collect(const std::uint8_t*& P, const std::uint8_t* End, IFrameSink& Sink);
  void Overflow(const std::uint8_t*& P, std::size_t Fits, IFrameSink& Sink);

  TSohFramerOptions FOptions;  // the buffer holds Capacity bytes and the end byte
};

}  // namespace quillan::plugins::device
