/*
 * Formats the system clock's local time to the millisecond and keeps the last text per thread, so
 * repeated calls within one millisecond skip the conversion and the formatting.
 */
#include "plugins/ToteSourceKit/tote_stamp.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace quillan::plugins::tote {

std::string LocalStamp() {
  const auto now = std::chrono::system_clock::now();
  const long long total = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  thread_local long long lastMs = -1;
  thread_local std::string last;
  if (total == lastMs) return last;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = total % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[64];
  // tm_mon counts from 0 and tm_year from 1900, so a month of 2 in year 124 prints as "03-24".
  std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_mday, local.tm_mon + 1,
                local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
  lastMs = total;
  last = text;
  return last;
}

}  // namespace quillan::plugins::tote
