#pragma once

// TAmtoteSource: the tote source over the AmTote TV data protocol: frames STX..ETX with the
// ETX counted, no checksum, version or meet filter.

#include <cstdint>

#include "contract/quillan_interfaces.h"
#include "platform/export.h"
#include "plugins/ToteSourceKit/tote_source.h"

namespace quillan::plugins::amtote {

inline constexpr const char* kAmtoteName = "Amtote Quillan Source";
inline constexpr const char* kAmtoteDescription = "Provides access to Amtote data sources.";
inline constexpr std::uint32_t kAmtoteUID = contract::MakeQuillanUID("AMTO");

// The protocol description the source is built on (one for the library).
QUILLAN_API const tote::TToteProtocol& AmtoteProtocol();

class QUILLAN_API TAmtoteSource final : public tote::TToteSource {
 public:
  explicit TAmtoteSource(platform::TTickClock& Clock = platform::TTickClock::Default())
      : TToteSource(AmtoteProtocol(), Clock) {}
};

}  // namespace quillan::plugins::amtote
