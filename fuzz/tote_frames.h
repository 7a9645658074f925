#pragma once

// The tote fuzz targets' ways in: a frame handed over as an exact heap copy of its bytes (a
// read past it is caught), and bytes fed through the STX..ETX framer in two pieces.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "plugins/DeviceKit/frame_assembler.h"

namespace quillan::fuzz {

// Each with a copy of Frame's bytes that has nothing after them.
template <class F>
void WithExactCopy(std::string_view Frame, F&& Each) {
  std::unique_ptr<char[]> copy(new char[Frame.size() + 1]);
  std::memcpy(copy.get(), Frame.data(), Frame.size());
  Each(std::string_view(copy.get(), Frame.size()));
}

// Bytes cut at Cut, fed to an STX..ETX framer of Capacity bytes; each frame to Each.
template <class F>
void FeedFramed(std::string_view Bytes, std::size_t Cut, bool EndInFrame, std::size_t Capacity, F&& Each) {
  struct TSink final : plugins::device::IFrameSink {
    explicit TSink(F& E) : Each(E) {}
    void FrameReceived(std::string_view Frame) override { Each(Frame); }
    void StrayByte(std::uint8_t) override {}
    void FrameDropped(plugins::device::TFrameDrop, std::string_view) override {}
    F& Each;
  } sink(Each);
  plugins::device::TFramerOptions options;
  options.Start = 0x02;
  options.End = 0x03;
  options.EndInFrame = EndInFrame;
  options.Capacity = Capacity;
  plugins::device::TStartEndFramer framer(options);
  framer.Feed(Bytes.substr(0, Cut), sink);
  framer.Feed(Bytes.substr(Cut), sink);
}

}  // namespace quillan::fuzz
