/*
 * Finds out whether another instance holds a name by taking an exclusive flock on a lock file. The
 * constructor picks the folder, turns the name into a file name, opens the file and tries the lock
 * without waiting. The outcome stays in FHandle and FLastError: a handle of zero or more means the
 * lock is held until Close or the destructor.
 */
#include "platform/named_mutex.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillan::platform {

std::string RuntimeObjectFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (runtime && *runtime && std::filesystem::is_directory(runtime, ec)) {
    std::string folder(runtime);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  std::string folder = std::filesystem::temp_directory_path(ec).string();
  if (ec || folder.empty()) folder = "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string SafeObjectName(std::string_view Name) {
  std::string safe;
  for (char c : Name.substr(0, 200)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    safe.push_back(plain ? c : '_');
  }
  if (safe.empty()) safe = "_";
  // Keeps "." and ".." from coming out as file names: ".." becomes "_.".
  if (safe[0] == '.') safe[0] = '_';
  return safe;
}

TNamedMutex::TNamedMutex(std::string_view Name, std::string_view Folder) {
  const std::string folder = Folder.empty() ? RuntimeObjectFolder() : std::string(Folder);
  FFileName = folder + "/" + SafeObjectName(Name) + ".lock";
  // No symbolic links: in a shared temporary folder someone else could plant one.
  FHandle = ::open(FFileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (FHandle < 0) {
    // ELOOP is what O_NOFOLLOW gives for a symbolic link; it is reported as access denied, so
    // AlreadyExists answers true.
    FLastError = (errno == EACCES || errno == EPERM || errno == ELOOP) ? kErrorAccessDenied : errno;
    return;
  }
  // The lock belongs to the open file, not to the process, so a second object in the same process
  // is refused too.
  while (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // errno is read before close, which may change it.
    FLastError = errno == EWOULDBLOCK ? kErrorAlreadyExists : errno;
    ::close(FHandle);
    FHandle = -1;
    return;
  }
}

TNamedMutex::~TNamedMutex() { Close(); }

void TNamedMutex::Close() {
  // The file stays: removing a lock file others may be opening races with their flock.
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
}

}  // namespace quillan::platform
