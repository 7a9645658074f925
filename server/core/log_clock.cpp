/*
 * Converts between UTC milliseconds since 1970, calendar parts and TDateTime, and turns parts into
 * the text stamps of the log. LocalParts and UTCParts share Seconds and FromTm and differ only in
 * the zone applied; LocalToUnixMs goes the other way through mktime. The TDateTime functions are
 * built on these and carry local time, so their values depend on the zone of the process.
 */
#include "server/core/log_clock.h"

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quillan::server {

namespace {

TLogTimeParts FromTm(const tm& t, int64_t UnixMs) {
  TLogTimeParts p;
  p.Year = t.tm_year + 1900;
  p.Month = t.tm_mon + 1;
  p.Day = t.tm_mday;
  p.Hour = t.tm_hour;
  p.Minute = t.tm_min;
  p.Second = t.tm_sec;
  // The remainder keeps the sign of UnixMs, so a negative one is moved up to match the floored
  // seconds. For -1 ms, Seconds gives -1 and this gives 999: 23:59:59.999 UTC on 31 December 1969.
  const int64_t ms = UnixMs % 1000;
  p.MilliSecond = static_cast<int>(ms < 0 ? ms + 1000 : ms);
  return p;
}

time_t Seconds(int64_t UnixMs) {
  // Floor division, so instants before 1970 keep a positive millisecond part.
  return static_cast<time_t>(UnixMs >= 0 ? UnixMs / 1000 : -((-UnixMs + 999) / 1000));
}

}  // namespace

int64_t TLogClock::NowUnixMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TLogClock& TLogClock::Default() {
  static TLogClock clock;
  return clock;
}

TLogTimeParts LocalParts(int64_t UnixMs) {
  const time_t s = Seconds(UnixMs);
  tm t{};
  localtime_r(&s, &t);
  return FromTm(t, UnixMs);
}

TLogTimeParts UTCParts(int64_t UnixMs) {
  const time_t s = Seconds(UnixMs);
  tm t{};
  gmtime_r(&s, &t);
  return FromTm(t, UnixMs);
}

int64_t LocalToUnixMs(const TLogTimeParts& Local) {
  tm t{};
  t.tm_year = Local.Year - 1900;
  t.tm_mon = Local.Month - 1;
  t.tm_mday = Local.Day;
  t.tm_hour = Local.Hour;
  t.tm_min = Local.Minute;
  t.tm_sec = Local.Second;
  // A negative value makes mktime work out from the zone rules whether daylight saving applies; 0
  // would declare the time as standard time and shift summer stamps.
  t.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&t)) * 1000 + Local.MilliSecond;
}

TDateTime UnixMsToLocalDateTime(int64_t UnixMs) {
  const TLogTimeParts p = LocalParts(UnixMs);
  TDateTime value = 0;
  foundation::TryEncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond, value);
  return value;
}

int64_t LocalDateTimeToUnixMs(TDateTime Local) {
  TLogTimeParts p;
  foundation::DecodeDateTime(Local, p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond);
  return LocalToUnixMs(p);
}

std::string FormatLineStamp(const TLogTimeParts& T) {
  char text[40];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d:%02d.%03d", T.Day, T.Month, T.Year % 100, T.Hour,
                T.Minute, T.Second, T.MilliSecond);
  return text;
}

std::string FormatHeaderStamp(const TLogTimeParts& T) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d:%02d", T.Day, T.Month, T.Year % 100, T.Hour, T.Minute,
                T.Second);
  return text;
}

int ISOWeekNumber(int Year, int Month, int Day) {
  tm t{};
  t.tm_year = Year - 1900;
  t.tm_mon = Month - 1;
  t.tm_mday = Day;
  t.tm_hour = 12;
  // Without this call the weekday and day of the year stay 0 and %V gives a wrong week. The week
  // can belong to the neighbouring year: 1 January 2021 gives 53.
  timegm(&t);  // fills in the day of the week and of the year
  char text[8];
  strftime(text, sizeof text, "%V", &t);
  return std::atoi(text);
}

}  // namespace quillan::server
