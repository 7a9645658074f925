#pragma once

// Cuts a device's byte stream into packets by a start byte, an end byte and a bound, for
// the protocols whose rules TStartEndFramer does not cover: an end byte that counts only at
// one index (a binary packet of fixed length, where the start and end values are also
// data), packets that may lack their start byte (bytes outside a packet are held as one),
// and a full buffer resynchronised on the next start byte it holds instead of emptied.
// One framer per stream; the buffer is allocated once and never read past what it holds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/tick_clock.h"
#include "plugins/DeviceKit/frame_assembler.h"

namespace quillan::plugins::device {

struct TPacketFramerOptions {
  std::uint8_t Start = 0x02;
  std::uint8_t End = 0x03;
  std::size_t Capacity = 1025;    // bytes held at most, start and end byte included
  std::size_t EndIndex = 0;       // 0: an end byte anywhere ends the packet; else only at this index
  bool StartRestarts = true;      // a start byte inside a packet begins a new one; false: data
  bool Headless = false;          // bytes outside a packet are held from index 0 as a packet
  bool ResyncOnOverflow = false;  // a full buffer keeps its bytes from its next start byte after index 0
  std::int64_t GapMs = 0;         // a chunk after a longer silence drops the open packet; 0: never
};

// Sink: IFrameSink. FrameReceived gets the packet with its end byte; FrameDropped with
// fdOverflow gets every held byte, and with ResyncOnOverflow the framer then holds the bytes
// from the first start byte after index 0 (Held()).
class QUILLAN_API TPacketFramer : public TFrameBuffer {
 public:
  explicit TPacketFramer(const TPacketFramerOptions& Options,
                         platform::TTickClock& Clock = platform::TTickClock::Default());

  void Feed(std::string_view Chunk, IFrameSink& Sink);
  void Reset();
  const TPacketFramerOptions& Options() const noexcept { return FOptions; }

 private:
  void Overflow(IFrameSink& Sink);

  TPacketFramerOptions FOptions;
};

}  // namespace quillan::plugins::device
