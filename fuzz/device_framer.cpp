// The device framer over any byte stream: the first bytes choose the start and end bytes,
// whether the end byte counts and the buffer bound (up to 1025 bytes); chunks run 1..97
// bytes. Every frame handed out must begin with its start byte, hold no end byte before
// its last and fit the bound.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/DeviceKit/frame_assembler.h"

using namespace quillan::plugins::device;

namespace {

struct TCheckingSink final : IFrameSink {
  TFramerOptions Options;
  void FrameReceived(std::string_view Frame) override {
    if (Frame.empty() || static_cast<std::uint8_t>(Frame[0]) != Options.Start) std::abort();
    if (Frame.size() > Options.Capacity) std::abort();
    const std::string_view body = Options.EndInFrame ? Frame.substr(0, Frame.size() - 1) : Frame;
    if (body.substr(1).find(static_cast<char>(Options.End)) != std::string_view::npos) std::abort();
    if (Options.EndInFrame && static_cast<std::uint8_t>(Frame.back()) != Options.End) std::abort();
  }
  void StrayByte(std::uint8_t) override {}
  void FrameDropped(TFrameDrop, std::string_view Held) override {
    if (Held.size() > Options.Capacity) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  TCheckingSink sink;
  sink.Options.Start = data[0];
  sink.Options.End = data[1] == data[0] ? static_cast<std::uint8_t>(data[1] + 1) : data[1];
  sink.Options.EndInFrame = (data[2] & 1) != 0;
  sink.Options.Capacity = 2 + (data[3] % 2 == 0 ? data[3] % 64 : 1023);
  TStartEndFramer framer(sink.Options);
  const std::string_view stream(reinterpret_cast<const char*>(data) + 4, size - 4);
  for (std::size_t at = 0, step = 1; at < stream.size(); at += step, step = step % 97 + 1)
    framer.Feed(stream.substr(at, step), sink);
  return 0;
}
