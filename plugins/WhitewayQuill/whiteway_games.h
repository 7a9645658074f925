#pragma once

// The two kinds of White Way controller output: the ASCII Basketball message and the binary
// Football (New) message. Each game gives its framing, its checksum span, the fields of the
// feed image and the converter that writes a packet into it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace quillan::plugins::whiteway {

// TGameType (ordinals are stored).
enum TGameType : std::int32_t { gtBasketball = 0, gtFootballNew = 1, gtNumOfGameType = 2 };

inline constexpr std::size_t kFeedSize = 1025;
using TFeedImage = std::array<std::uint8_t, kFeedSize>;
inline TFeedImage BlankFeed() {
  TFeedImage feed;
  feed.fill(' ');
  return feed;
}

// Packet: the whole packet, start byte first, end byte last (FLenPacket + 2 bytes).
using TSPHandlingFn = void (*)(std::string_view Packet, TFeedImage& Feed);

struct TGameDescriptor {
  const char* Name;
  int NumFields;   // addressable rows 1..NumFields
  int LenPacket;   // bytes between start byte and end byte
  std::uint8_t StartByte;
  std::uint8_t EndByte;
  bool ASCIIData;  // text packet, else binary (end byte only at index LenPacket + 1)
  bool Checksum;
  int ChecksumStart;
  int ChecksumEnd;
  int ChecksumLen;
  std::vector<std::string> Descriptions;  // index 0: the first packet field
  std::vector<int> Widths;                // field widths in the feed image
  std::vector<int> Offsets;               // where each field starts in the feed image
  TSPHandlingFn Convert;
};

QUILLAN_API bool ValidGame(std::int32_t Game);
// Game must be valid.
QUILLAN_API const TGameDescriptor& GameDescriptor(std::int32_t Game);
// "Basketball", "Football (New)"; empty outside the list.
QUILLAN_API std::string GameName(std::int32_t Game);

// The checksum rule of Game over a whole packet: hexadecimal text (ASCII) or a big-endian
// number (binary). A packet of any other length fails.
QUILLAN_API bool VerifyWhitewayChecksum(const TGameDescriptor& Game, std::string_view Packet);

// DEC(i, w): Value right-aligned in Width characters, blanks on the left, last Width digits kept.
QUILLAN_API void WriteDec(std::uint8_t Value, int Width, std::uint8_t* Out);

}  // namespace quillan::plugins::whiteway
