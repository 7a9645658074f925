#pragma once

// TSportechSource: the tote source over the Sportech protocol (versions 6.5 and 5.0; 6.3
// named but refused): frames STX..ETX with the ETX not counted, checked by their 15-bit
// sum, version and meet name before they are parsed.

#include <cstdint>

#include "contract/quillan_interfaces.h"
#include "platform/export.h"
#include "plugins/ToteSourceKit/tote_source.h"

namespace quillan::plugins::sportech {

inline constexpr const char* kSportechName = "Sportech Quillan Source";
inline constexpr const char* kSportechDescription = "Provides access to Sportech data sources.";
inline constexpr std::uint32_t kSportechUID = contract::MakeQuillanUID("SPTS");

// The protocol description the source is built on (one for the library).
QUILLAN_API const tote::TToteProtocol& SportechProtocol();

class QUILLAN_API TSportechSource final : public tote::TToteSource {
 public:
  explicit TSportechSource(platform::TTickClock& Clock = platform::TTickClock::Default())
      : TToteSource(SportechProtocol(), Clock) {}
};

}  // namespace quillan::plugins::sportech
