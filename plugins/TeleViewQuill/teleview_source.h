#pragma once

// TTeleviewSource: the split times of a TeleView race timer at twelve race points; frames
// open with SOH and count their own length.

#include "plugins/TeleViewQuill/race_timer_source.h"

namespace quillan::plugins::racetimer {

inline constexpr const char* kTeleviewName = "Teleview Quillan Source";
inline constexpr const char* kTeleviewDescription = "Provides access to Teleview (International Sound) sources.";
inline constexpr std::uint32_t kTeleviewUID = contract::MakeQuillanUID("TELV");

class QUILLAN_API TTeleviewSource final : public TRaceTimerSource {
 public:
  explicit TTeleviewSource(platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TTeleviewSource() override;

 protected:
  std::unique_ptr<TRaceChannel> NewFramer() override;
  bool FrameBody(std::string_view Frame, std::string_view& Body) override;
};

}  // namespace quillan::plugins::racetimer
