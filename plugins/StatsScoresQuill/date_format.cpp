/*
 * Turns a date-time into text by walking the pattern once from left to right. FormatDateTimeText
 * decodes the value into its parts up front, then takes a quoted text, an am/pm mark, a run of one
 * pattern letter or a single plain character per step. The one thing carried from step to step is
 * whether an hour came last, which decides between month and minute for "m". LocalNow and DatePart
 * supply the current time and the day number in the same date-time form.
 */
#include "plugins/StatsScoresQuill/date_format.h"

#include <cmath>
#include <ctime>

namespace quillan::plugins::stats {

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string TwoDigits(int Value) {
  std::string text = std::to_string(Value);
  return text.size() < 2 ? "0" + text : text;
}

// Prefix must be lower case, as just Text is folded. OR with 0x20 lowers ASCII letters and leaves
// "/" (0x2F) as it is, since that bit is already set there.
bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
  if (Text.size() < Prefix.size()) return false;
  for (std::size_t i = 0; i < Prefix.size(); ++i)
    if ((Text[i] | 0x20) != Prefix[i]) return false;
  return true;
}

}  // namespace

// The added 1e-9 day is about 0.09 ms, so a midnight stored slightly low, such as
// 44999.9999999999, still counts as day 45000. floor rounds down before day 0 too: -0.5 gives -1,
// where a plain cast would give 0.
int DatePart(foundation::TDateTime Value) { return static_cast<int>(std::floor(Value + 1e-9)); }

std::string FormatDateTimeText(std::string_view Pattern, foundation::TDateTime Value) {
  int year, month, day, hour, minute, second, msec;
  // Round to the millisecond first so 15:05 stored as a double never reads as 15:04:59.999.
  foundation::DecodeDateTime(std::round(Value * 86400000.0) / 86400000.0, year, month, day, hour, minute, second,
                             msec);
  // An "am/pm" anywhere makes the hours 12-hour.
  bool twelveHour = false;
  for (std::size_t i = 0; i < Pattern.size(); ++i)
    if (StartsWithNoCase(Pattern.substr(i), "am/pm")) twelveHour = true;
  // Hour 0 and hour 12 both show as 12, and 13 shows as 1.
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  const int shownHour = twelveHour ? hour12 : hour;

  std::string out;
  bool afterHour = false;
  std::size_t i = 0;
  // Length of the run of letter c from position i, in either case; c must be lower case.
  const auto run = [&](char c) {
    std::size_t n = 0;
    while (i + n < Pattern.size() && (Pattern[i + n] | 0x20) == c) ++n;
    return n;
  };
  while (i < Pattern.size()) {
    const char c = Pattern[i];
    const char lower = static_cast<char>(c | 0x20);
    if (c == '"' || c == '\'') {
      const std::size_t end = Pattern.find(c, i + 1);
      // A quote that is never closed takes the rest of the pattern as text. The quote marks
      // themselves are not copied.
      const std::size_t stop = end == std::string_view::npos ? Pattern.size() : end;
      out.append(Pattern.substr(i + 1, stop - i - 1));
      i = stop == Pattern.size() ? stop : stop + 1;
      continue;
    }
    // Tested before the letter runs; otherwise the "a" would be copied and the "m" after it read
    // as a month. The case of the first letter decides the case of the output.
    if (lower == 'a' && StartsWithNoCase(Pattern.substr(i), "am/pm")) {
      const bool upper = c == 'A';
      out += hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
      continue;
    }
    std::size_t n = (lower == 'd' || lower == 'm' || lower == 'y' || lower == 'h' || lower == 'n' || lower == 's')
                        ? run(lower)
                        : 0;
    switch (n == 0 ? '\0' : lower) {
      case 'd':
        out += n == 1 ? std::to_string(day) : TwoDigits(day);
        afterHour = false;
        break;
      case 'm':
        // Plain characters do not reset afterHour, so the "mm" in "hh:mm" still means minutes. A
        // second "mm" later on is the month again, and three or more letters give the month name
        // even after an hour.
        if (afterHour && n <= 2) {
          out += n == 1 ? std::to_string(minute) : TwoDigits(minute);
        } else if (n >= 3) {
          n = 3;
          out += kMonths[(month - 1) % 12];
        } else {
          out += n == 1 ? std::to_string(month) : TwoDigits(month);
        }
        afterHour = false;
        break;
      case 'y':
        if (n >= 3) {
          n = 4;
          out += std::to_string(year);
        } else {
          n = 2;
          out += TwoDigits(year % 100);
        }
        afterHour = false;
        break;
      case 'h':
        n = std::min<std::size_t>(n, 2);
        out += n == 1 ? std::to_string(shownHour) : TwoDigits(shownHour);
        afterHour = true;
        break;
      case 'n':
        n = std::min<std::size_t>(n, 2);
        out += n == 1 ? std::to_string(minute) : TwoDigits(minute);
        afterHour = false;
        break;
      case 's':
        n = std::min<std::size_t>(n, 2);
        out += n == 1 ? std::to_string(second) : TwoDigits(second);
        afterHour = false;
        break;
      default:
        out.push_back(c);
        n = 1;
        break;
    }
    i += n;
  }
  return out;
}

foundation::TDateTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  // localtime_r fills this local buffer and not a shared static one, so threads can call LocalNow
  // at the same time.
  std::tm local{};
  localtime_r(&now, &local);
  foundation::TDateTime value = 0;
  // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
  foundation::TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                local.tm_sec, 0, value);
  return value;
}

}  // namespace quillan::plugins::stats
