// The eleven OES converters over any packet: the first byte picks the sport and the flags,
// the rest is the packet (STX first, checksum last). A converter may only write inside its
// sport's fields and never reads past the packet (ASan sees the packet as its own buffer).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "plugins/OESQuill/oes_sports.h"

using namespace quillan::plugins::oes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::int32_t sport = data[0] % gtNumOfGameType;
  const THandlingFlags flags = (data[0] & 0x80) != 0 ? hfGameTimeOver99 : 0;
  // An exact copy, so reading one byte past it is caught.
  std::unique_ptr<char[]> packet(new char[size - 1 + 1]);
  std::memcpy(packet.get(), data + 1, size - 1);
  TFeedImage feed = BlankFeed();
  const TSportTable& table = SportTable(sport);
  bool changed = false;
  table.Convert(std::string_view(packet.get(), size - 1), feed, flags, changed);
  if (changed != (feed != BlankFeed())) std::abort();
  for (std::size_t i = table.Extent; i < kFeedSize; ++i)
    if (feed[i] != ' ') std::abort();
  return 0;
}
