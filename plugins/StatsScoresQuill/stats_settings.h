#pragma once

// The nine settings of a scores source, as the setup dialog edits them.

#include <functional>
#include <string>

namespace quillan::plugins::stats {

inline constexpr const char* kNewSourceTimeZone = "US Eastern Standard Time";
inline constexpr const char* kMissingTimeZone = "America/Toronto";

struct TStatsSettings {
  std::string URL;
  std::string Username;
  std::string Password;
  std::string LocalDataFolder;  // ends with "/"
  int PastDays = 0;
  int FutureDays = 0;
  std::string Timezone = kNewSourceTimeZone;
  std::string DateFormat = "dd/mm/yyyy";
  std::string TimeFormat = "h:nn am/pm";
};

// Shows the setup dialog modally on Settings; true (Settings written) on OK.
using TStatsSetupRunner = std::function<bool(TStatsSettings& Settings)>;

}  // namespace quillan::plugins::stats
