#pragma once

// TTeletimerSource: the split times of a TeleTimer at eleven race points; frames run from
// SOH to EOT and carry a 7-bit check byte before the EOT.

#include "plugins/TeleViewQuill/race_timer_source.h"

namespace quillan::plugins::racetimer {

inline constexpr const char* kTeletimerName = "Teletimer Quillan Source";
inline constexpr const char* kTeletimerDescription = "Provides access to Teletimer sources.";
inline constexpr std::uint32_t kTeletimerUID = contract::MakeQuillanUID("TELT");

// The check sum of f[0] .. f[L-2], kept modulo 128 as it runs; 0 when L is below 2.
QUILLAN_API std::uint8_t TeletimerCheckSum(std::string_view Frame, std::size_t L);

class QUILLAN_API TTeletimerSource final : public TRaceTimerSource {
 public:
  explicit TTeletimerSource(platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TTeletimerSource() override;

 protected:
  std::unique_ptr<TRaceChannel> NewFramer() override;
  bool FrameBody(std::string_view Frame, std::string_view& Body) override;
};

}  // namespace quillan::plugins::racetimer
