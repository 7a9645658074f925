/*
 * Wraps stream opening, time conversion and size lookup so that callers get plain results instead
 * of exceptions or system structures. OpenFileStream is OpenFileStreamEx with the error text
 * dropped, and GetFileSizeByName expands wildcards before it asks for a size.
 */
#include "foundation/file_tools.h"

#include <glob.h>
#include <sys/stat.h>

#include <cstring>

namespace quillan::foundation {

bool OpenFileStream(const std::string& FileName, std::ios::openmode Mode, std::unique_ptr<std::fstream>& Stream) {
  std::string ignored;
  return OpenFileStreamEx(FileName, Mode, Stream, ignored);
}

bool OpenFileStreamEx(const std::string& FileName, std::ios::openmode Mode, std::unique_ptr<std::fstream>& Stream,
                      std::string& ErrorText) {
  // An old stream is released first, so it is gone even when the new open fails.
  Stream.reset();
  ErrorText.clear();
  try {
    auto stream = std::make_unique<std::fstream>(FileName, Mode);
    // The constructor does not throw on a failed open, so it has to be asked.
    if (!stream->is_open()) {
      ErrorText = "Error reading the file. FileName: " + FileName;
      return false;
    }
    Stream = std::move(stream);
    return true;
  } catch (const std::exception& e) {
    ErrorText = e.what();
    return false;
  }
}

TFileDateTime FileTimeToDateTime(const timespec& FileTime) {
  TFileDateTime result;
  tm parts{};
  if (!gmtime_r(&FileTime.tv_sec, &parts)) return result;
  // tm counts years from 1900 and months from 0: 125 and 0 become 2025 and 1.
  result.Year = parts.tm_year + 1900;
  result.Month = parts.tm_mon + 1;
  result.Day = parts.tm_mday;
  result.Hour = parts.tm_hour;
  result.Minute = parts.tm_min;
  result.Second = parts.tm_sec;
  result.Millisecond = static_cast<int>(FileTime.tv_nsec / 1000000);
  return result;
}

namespace {

bool SizeOf(const char* Path, std::int64_t& Size) {
  struct stat st {};
  if (stat(Path, &st) != 0) return false;
  // Anything but a regular file, such as a folder, counts as found with size 0.
  Size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
  return true;
}

}  // namespace

bool GetFileSizeByName(const std::string& FileName, std::int64_t& Size) {
  if (FileName.find_first_of("*?") == std::string::npos) return SizeOf(FileName.c_str(), Size);
  glob_t found{};
  bool ok = false;
  if (glob(FileName.c_str(), GLOB_NOSORT, nullptr, &found) == 0)
    for (std::size_t i = 0; i < found.gl_pathc && !ok; ++i) ok = SizeOf(found.gl_pathv[i], Size);
  globfree(&found);
  return ok;
}

}  // namespace quillan::foundation
