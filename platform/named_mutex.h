#pragma once

// Stand-in for a named mutex that tells a second instance of a program that the first runs:
// an exclusive flock on a lock file named after the mutex. The kernel drops the lock when the
// holder ends, however it ends, so a crashed instance never leaves a stale "already exists".

#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::platform {

// Codes a caller of the named mutex tells apart (the system's own error numbers).
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorAlreadyExists = 183;

// Folder for per-user run-time objects (lock files, message sockets): $XDG_RUNTIME_DIR when it
// names a folder, else the temporary folder. No trailing slash.
QUILLAN_API std::string RuntimeObjectFolder();

// Name made safe as one file name: every character other than letters, digits, '-', '_' and
// '.' becomes '_', a leading '.' too, and it is cut to 200 bytes; empty becomes "_".
// "Global\KWRSVR" gives "Global_KWRSVR".
QUILLAN_API std::string SafeObjectName(std::string_view Name);

class QUILLAN_API TNamedMutex {
 public:
  // Creates (and holds) the mutex; Folder empty means RuntimeObjectFolder().
  explicit TNamedMutex(std::string_view Name, std::string_view Folder = {});
  ~TNamedMutex();
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;

  // 0 when this object holds the mutex; kErrorAlreadyExists when another process (or another
  // object) holds it; kErrorAccessDenied when the lock file belongs to someone we may not
  // open; any other value is the errno of a failure.
  int LastError() const { return FLastError; }
  bool Owned() const { return FHandle >= 0 && FLastError == 0; }
  // True for the two answers that mean "another instance runs".
  bool AlreadyExists() const { return FLastError == kErrorAlreadyExists || FLastError == kErrorAccessDenied; }
  const std::string& FileName() const { return FFileName; }
  // Lets go of the mutex; later calls do nothing.
  void Close();

 private:
  std::string FFileName;
  int FHandle = -1;
  int FLastError = 0;
};

}  // namespace quillan::platform
