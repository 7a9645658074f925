#pragma once

// Names the collector makes: archive names, entry names, and which files it packs.

#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::logcollector {

// Every error the engine raises.
class QUILLAN_API ELogCollectorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs of blanks, line breaks and characters a file name may not hold become one space;
// the result is trimmed. Raises "Resulting FileName was empty Input string was: " + Text
// when nothing is left.
QUILLAN_API std::string SanitizeFileName(std::string_view Text);

// "Tue Oct 08 24 14_05_09" (English day and month names).
QUILLAN_API std::string FormatArchiveTime(const std::tm& Time);
// "2024/10/08 14:05:09".
QUILLAN_API std::string FormatCollectedTime(const std::tm& Time);
// "14:05:09".
QUILLAN_API std::string FormatClockTime(const std::tm& Time);

// The archive's file name (without folder) for a site at a local time.
QUILLAN_API std::string MakeZipName(std::string_view Station, std::string_view Desc, const std::tm& Time);

// The entry name of a file in the archive: its full path without the leading "/", "/"
// between names, no "." or ".." names, and valid UTF-8 (a byte that is not is taken as
// Latin-1), so "/var/log/a.log" is stored as "var/log/a.log".
QUILLAN_API std::string ZipEntryName(std::string_view Path);

// True for the files an application folder contributes: not beginning with "unins" (case
// counts) and ending in one of the collected extensions (case ignored).
QUILLAN_API bool IsCollectedFile(std::string_view FileName);

}  // namespace quillan::logcollector
