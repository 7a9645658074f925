#pragma once

#include <time.h>

#include <cstdint>
#include <fstream>
#include <ios>
#include <memory>
#include <string>

#include "platform/export.h"

namespace quillan::foundation {

// Opens a file stream; False (and no stream) when it cannot be opened.
QUILLAN_API bool OpenFileStream(const std::string& FileName, std::ios::openmode Mode,
                                std::unique_ptr<std::fstream>& Stream);
// As OpenFileStream, with "Error reading the file. FileName: " + the name as the error.
QUILLAN_API bool OpenFileStreamEx(const std::string& FileName, std::ios::openmode Mode,
                                  std::unique_ptr<std::fstream>& Stream, std::string& ErrorText);

// Calendar date and time of a file time, as stored (no time-zone conversion).
struct QUILLAN_API TFileDateTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};
QUILLAN_API TFileDateTime FileTimeToDateTime(const timespec& FileTime);

// Size of the first file matching the name (which may hold * and ?); False when none does.
QUILLAN_API bool GetFileSizeByName(const std::string& FileName, std::int64_t& Size);

}  // namespace quillan::foundation
