// The White Way receive path over any byte stream: the first byte chooses the game, the rest
// runs through the packet framer (chunks of 1..61 bytes), the checksum and the converter into
// a source's feed image; every field is read back. Packets handed out must be whole: start
// byte first, end byte last, no longer than the game's packet.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/DeviceKit/packet_framer.h"
#include "plugins/WhitewayQuill/whiteway_games.h"

using namespace quillan::plugins;

namespace {

struct TCheckingSink final : device::IFrameSink {
  const whiteway::TGameDescriptor* Game = nullptr;
  whiteway::TFeedImage Feed = whiteway::BlankFeed();
  void FrameReceived(std::string_view Frame) override {
    if (Frame.size() < 2 || Frame.size() > static_cast<std::size_t>(Game->LenPacket) + 2) std::abort();
    if (static_cast<std::uint8_t>(Frame.front()) != Game->StartByte || static_cast<std::uint8_t>(Frame.back()) != Game->EndByte)
      std::abort();
    if (!Game->ASCIIData && Frame.size() != static_cast<std::size_t>(Game->LenPacket) + 2) std::abort();
    // Converted whether or not the sum passes, to reach every converter path.
    (void)whiteway::VerifyWhitewayChecksum(*Game, Frame);
    if (Frame.size() == static_cast<std::size_t>(Game->LenPacket) + 2) Game->Convert(Frame, Feed);
  }
  void StrayByte(std::uint8_t) override {}
  void FrameDropped(device::TFrameDrop, std::string_view Held) override {
    if (Held.size() > static_cast<std::size_t>(Game->LenPacket) + 2) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  TCheckingSink sink;
  sink.Game = &whiteway::GameDescriptor(data[0] % whiteway::gtNumOfGameType);
  device::TPacketFramerOptions options;
  options.Start = sink.Game->StartByte;
  options.End = sink.Game->EndByte;
  options.Capacity = static_cast<std::size_t>(sink.Game->LenPacket) + 2;
  options.EndIndex = sink.Game->ASCIIData ? 0 : options.Capacity - 1;
  options.StartRestarts = sink.Game->ASCIIData;
  options.ResyncOnOverflow = true;
  device::TPacketFramer framer(options);
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (std::size_t at = 0, step = 1; at < stream.size(); at += step, step = step % 61 + 1)
    framer.Feed(stream.substr(at, step), sink);
  for (std::size_t i = 0; i < sink.Game->Widths.size(); ++i)
    if (static_cast<std::size_t>(sink.Game->Offsets[i] + sink.Game->Widths[i]) > sink.Feed.size()) std::abort();
  return 0;
}
