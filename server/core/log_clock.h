#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/xml_conversions.h"
#include "platform/export.h"

namespace quillan::server {

using foundation::TDateTime;

// Wall-clock time for the log: file names, line stamps and rate limits. Entries carry
// UTC milliseconds since 1970 and become local time only where a text is made, so a
// time-zone change or a daylight-saving step never shifts a syslog stamp. Tests inject
// a fake clock (and set TZ) to roll the day without waiting.
class QUILLAN_API TLogClock {
 public:
  virtual ~TLogClock() = default;
  virtual int64_t NowUnixMs() const;
  static TLogClock& Default();
};

class QUILLAN_API TFakeLogClock : public TLogClock {
 public:
  explicit TFakeLogClock(int64_t UnixMs = 0) : FNow(UnixMs) {}
  int64_t NowUnixMs() const override { return FNow.load(); }
  void Set(int64_t UnixMs) { FNow.store(UnixMs); }
  void AdvanceMs(int64_t Ms) { FNow.fetch_add(Ms); }

 private:
  std::atomic<int64_t> FNow;
};

// Broken-down calendar time.
struct QUILLAN_API TLogTimeParts {
  int Year = 1970, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

QUILLAN_API TLogTimeParts LocalParts(int64_t UnixMs);
QUILLAN_API TLogTimeParts UTCParts(int64_t UnixMs);
// UTC milliseconds of a local calendar time (the earlier one when a clock change makes it
// ambiguous); tests build their instants with it.
QUILLAN_API int64_t LocalToUnixMs(const TLogTimeParts& Local);
QUILLAN_API TDateTime UnixMsToLocalDateTime(int64_t UnixMs);
QUILLAN_API int64_t LocalDateTimeToUnixMs(TDateTime Local);

// Fixed separators whatever the locale: "dd-mm-yy hh:nn:ss.zzz".
QUILLAN_API std::string FormatLineStamp(const TLogTimeParts& T);
// "dd-mm-yy hh:nn:ss".
QUILLAN_API std::string FormatHeaderStamp(const TLogTimeParts& T);
// ISO 8601 week number (1..53) of a calendar date.
QUILLAN_API int ISOWeekNumber(int Year, int Month, int Day);

}  // namespace quillan::server
