#pragma once

// Time zones by name: an IANA zone id (aliases too, "US/Eastern") or a Windows zone id
// ("US Eastern Standard Time"), which is mapped to the IANA zone the time-zone database
// gives for it. A name the database does not know is reported, never taken as UTC.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace quillan::platform {

class QUILLAN_API TTimeZone {
 public:
  // The zone of Name; nullopt when the database knows no zone of that name.
  static std::optional<TTimeZone> Find(std::string_view Name);

  // The IANA id the zone was resolved to ("America/Indianapolis").
  const std::string& ID() const noexcept { return FID; }
  // Offset from UTC in milliseconds (daylight saving included) at the UTC instant UtcMs
  // (milliseconds since 1970-01-01 UTC).
  long long OffsetAtUtcMs(long long UtcMs) const;
  // Days-since-1899 date-times: UTC to the zone's wall clock.
  double FromUTC(double UTCTime) const;

 private:
  struct TZone;
  explicit TTimeZone(std::string ID);
  std::string FID;
  std::shared_ptr<TZone> FZone;  // the database's zone, made once and shared by copies
};

// Every zone name the database lists (its ids with aliases, in its order), followed by the
// Windows zone ids it maps, each once.
QUILLAN_API std::vector<std::string> TimeZoneNames();

}  // namespace quillan::platform
