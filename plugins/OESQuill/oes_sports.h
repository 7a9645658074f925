#pragma once

// The eleven sports an OES controller sends: per sport the field tables of the feed image
// (descriptions, widths) and the converter that writes one framed packet into the image.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace quillan::plugins::oes {

enum TGameType : std::int32_t {
  gtFootball = 0,
  gtLacrosse = 1,
  gtBaseball7929 = 2,
  gtBasketBall = 3,
  gtHockey = 4,
  gtSoccer = 5,
  gtVolleyball = 6,
  gtWrestling = 7,
  gtBaseball9000Std = 8,
  gtBaseball9000Pro = 9,
  gtFieldHockey = 10,
  gtNumOfGameType = 11,
};

enum THandlingFlag : std::uint32_t { hfGameTimeOver99 = 1 };
using THandlingFlags = std::uint32_t;

inline constexpr std::size_t kFeedSize = 1025;
using TFeedImage = std::array<std::uint8_t, kFeedSize>;

// Packet: the L bytes before the CR, STX first. True: accepted (changed or not); false: a
// wrong length or a message the sport does not take. Never reads beyond the packet, writes
// only inside the sport's fields, and sets Changed when a byte of the image changed (left
// as it was otherwise).
using TSPHandlingPtr = bool (*)(std::string_view Packet, TFeedImage& Feed, THandlingFlags Flags, bool& Changed);

struct TSportTable {
  std::string Name;
  int NumFields = 0;
  std::vector<int> Lengths;  // N: identifier through checksum (L = N + 1)
  bool Checksum = true;
  std::vector<std::string> Descriptions;  // index 0: the STX field
  std::vector<int> Widths;                // same indexes (Soccer: one fewer)
  std::vector<int> Offsets;               // feed position of each field with a width
  std::size_t Extent = 0;                 // feed bytes the converter can write: 0..Extent-1
  TSPHandlingPtr Convert = nullptr;
};

QUILLAN_API bool ValidGameType(std::int32_t Sport) noexcept;
// The sport's tables; Sport must be valid.
QUILLAN_API const TSportTable& SportTable(std::int32_t Sport);
QUILLAN_API std::string GameName(std::int32_t Sport);

// An image of blanks.
QUILLAN_API TFeedImage BlankFeed();

}  // namespace quillan::plugins::oes
