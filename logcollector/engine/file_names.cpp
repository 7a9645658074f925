/*
 * Turns site texts, times and paths into names for the archive and its entries, and decides by
 * name which files are packed. MakeZipName joins station, description and time and cleans the
 * result as a whole, while ZipEntryName works on a path name by name and repairs its encoding
 * last. The functions share only constant tables and keep no state between calls.
 */
#include "logcollector/engine/file_names.h"

#include <strings.h>

#include <array>
#include <cstdio>
#include <vector>

#include "platform/utf8.h"

namespace quillan::logcollector {

namespace {

bool IsReplaced(char c) {
  switch (c) {
    case '\t': case '\n': case '\r': case ' ': case '"': case '*': case '/': case ':':
    case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Compared with the end of the name, dot included, so ".pbm" does not cover ".pbms" and ".log"
// does not cover ".arlog"; each needs its own entry.
constexpr std::array<std::string_view, 12> kMasks = {".log", ".arlog", ".xml", ".dat", ".kbd", ".ini",
                                                     ".cfg", ".dly", ".pbms", ".pbm", ".idx", ".dmp"};

// Values from InvalidByteBase up stand for a byte that is not valid UTF-8; taking the base off
// leaves the byte as a code point. A lone 0xE9 becomes U+00E9, written as C3 A9.
std::string ValidUtf8(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (std::size_t pos = 0; pos < Text.size();) {
    const std::uint32_t cp = platform::NextCodePoint(Text, pos);
    platform::AppendUTF8(out, cp >= platform::InvalidByteBase ? cp - platform::InvalidByteBase : cp);
  }
  return out;
}

}  // namespace

std::string SanitizeFileName(std::string_view Text) {
  std::string s(Text);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!IsReplaced(s[i])) continue;
    // The first character of a run becomes a space and the rest become '*' marks, removed below.
    // "A / B" turns into "A **B" and then "A B". '*' can serve as the mark because one in the
    // input is itself replaced when its turn comes.
    s[i] = i == 0 || (s[i - 1] != ' ' && s[i - 1] != '*') ? ' ' : '*';
  }
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '*') out += c;
  }
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t from = 0, to = out.size();
  while (from < to && blank(out[from])) ++from;
  while (to > from && blank(out[to - 1])) --to;
  out = out.substr(from, to - from);
  if (out.empty()) throw ELogCollectorError("Resulting FileName was empty Input string was: " + std::string(Text));
  return out;
}

std::string FormatArchiveTime(const std::tm& Time) {
  char text[64];
  // The unsigned remainder keeps the index inside the table even for a field out of range. The
  // fixed tables make the names independent of the locale.
  std::snprintf(text, sizeof text, "%s %s %02d %02d %02d_%02d_%02d", kDays[static_cast<unsigned>(Time.tm_wday) % 7],
                kMonths[static_cast<unsigned>(Time.tm_mon) % 12], Time.tm_mday, (Time.tm_year + 1900) % 100,
                Time.tm_hour, Time.tm_min, Time.tm_sec);
  return text;
}

std::string FormatCollectedTime(const std::tm& Time) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", Time.tm_year + 1900, Time.tm_mon + 1,
                Time.tm_mday, Time.tm_hour, Time.tm_min, Time.tm_sec);
  return text;
}

std::string FormatClockTime(const std::tm& Time) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", Time.tm_hour, Time.tm_min, Time.tm_sec);
  return text;
}

std::string MakeZipName(std::string_view Station, std::string_view Desc, const std::tm& Time) {
  // The extension is added after cleaning. Station "Site 4" and description "Main/Hall" give "Site
  // 4 Main Hall Tue Oct 08 24 14_05_09.zip".
  return SanitizeFileName(std::string(Station) + " " + std::string(Desc) + " " + FormatArchiveTime(Time)) + ".zip";
}

std::string ZipEntryName(std::string_view Path) {
  // These views point into the caller's text, which must stay alive until they are joined.
  std::vector<std::string_view> names;
  while (!Path.empty()) {
    const std::size_t slash = Path.find('/');
    const std::string_view name = Path.substr(0, slash);
    Path.remove_prefix(slash == std::string_view::npos ? Path.size() : slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // A ".." with nothing before it is dropped, so "/a/../../b" gives "b" and no entry climbs
      // above the archive's root.
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  std::string joined;
  for (std::string_view name : names) {
    if (!joined.empty()) joined += '/';
    joined += name;
  }
  return ValidUtf8(joined);
}

bool IsCollectedFile(std::string_view FileName) {
  if (FileName.substr(0, 5) == "unins") return false;
  for (std::string_view mask : kMasks) {
    if (FileName.size() >= mask.size() &&
        strncasecmp(FileName.data() + FileName.size() - mask.size(), mask.data(), mask.size()) == 0)
      return true;
  }
  return false;
}

}  // namespace quillan::logcollector
