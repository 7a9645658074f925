/*
 * Looks up time zones by Windows and IANA names and measures their offsets from UTC at one winter
 * and one summer instant. The list of names is checked for order, for a duplicate, and for every
 * entry being found again.
 */
#include "platform/time_zone.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillan::platform {
namespace {

// 2026-01-15 17:00 UTC and 2026-07-15 17:00 UTC as days since 1899-12-30.
constexpr double kWinter = 46037.0 + 17.0 / 24.0;
// 181 days after kWinter, so that zones with daylight saving show their other offset.
constexpr double kSummer = 46218.0 + 17.0 / 24.0;

TEST(TimeZone, NamesResolveOrAreReported) {
  struct Case {
    const char* Name;
    const char* ID;  // nullptr: unknown
    double WinterHours, SummerHours;
  } cases[] = {
      {"US Eastern Standard Time", "America/Indianapolis", -5, -4},  // Windows id, mapped
      {"Eastern Standard Time", "America/New_York", -5, -4},
      {"America/Toronto", "America/Toronto", -5, -4},  // IANA
      {"US/Eastern", "US/Eastern", -5, -4},            // alias
      {"Europe/Berlin", "Europe/Berlin", 1, 2},
      {"UTC", "UTC", 0, 0},
      {"Mars/Olympus_Mons", nullptr, 0, 0},  // unknown: never quietly UTC
      {"", nullptr, 0, 0},
      {"Etc/Unknown", nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto zone = TTimeZone::Find(c.Name);
    if (c.ID == nullptr) {
      EXPECT_FALSE(zone.has_value());
      continue;
    }
    ASSERT_TRUE(zone.has_value());
    EXPECT_EQ(zone->ID(), c.ID);
    // Times are in days, so the difference times 24 gives hours: 17:00 UTC is 12:00 in New York in
    // winter, which makes -5. The tolerance absorbs floating-point rounding.
    EXPECT_NEAR((zone->FromUTC(kWinter) - kWinter) * 24.0, c.WinterHours, 1e-6);
    EXPECT_NEAR((zone->FromUTC(kSummer) - kSummer) * 24.0, c.SummerHours, 1e-6);
  }
}

TEST(TimeZone, NamesListZonesThenWindowsIds) {
  const auto names = TimeZoneNames();
  // Gives the position of a name, or the list's size when it is absent. Both names are therefore
  // asserted to be present before their positions are compared.
  const auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  ASSERT_LT(at("America/Toronto"), static_cast<long>(names.size()));
  ASSERT_LT(at("US Eastern Standard Time"), static_cast<long>(names.size()));
  EXPECT_LT(at("America/Toronto"), at("US Eastern Standard Time"));
  EXPECT_EQ(std::count(names.begin(), names.end(), "US Eastern Standard Time"), 1);
  for (const auto& n : names) EXPECT_TRUE(TTimeZone::Find(n).has_value()) << n;
}

}  // namespace
}  // namespace quillan::platform
