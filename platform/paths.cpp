/*
 * Finds files and directories for the running process on Linux: its executable, the module behind
 * an address or loader handle, and the user's data directory. Both module lookups go through the
 * loader's link map, and a failed lookup gives an empty string.
 */
#include "platform/paths.h"

#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quillan::platform {

namespace {

std::string RealPath(const char* Path) {
  if (!Path || !*Path) return {};
  char* resolved = realpath(Path, nullptr);
  // An absolute path that cannot be resolved is kept as given, a relative one becomes empty.
  if (!resolved) return Path[0] == '/' ? std::string(Path) : std::string();
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// The main program's link map entry has an empty name.
std::string FileOfLinkMap(const link_map* Map) {
  if (!Map) return {};
  if (!Map->l_name || !*Map->l_name) return ExecutablePath();
  return RealPath(Map->l_name);
}

}  // namespace

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink adds no terminator and cuts silently, so a full buffer counts as cut and is retried
    // at four times the size, up to 262144 bytes.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 4);
  }
  return {};
}

std::string ModuleFileOfAddress(const void* Address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(Address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return {};
  return FileOfLinkMap(map);
}

std::string ModuleFileOfHandle(void* Handle) {
  if (!Handle) return ExecutablePath();
  link_map* map = nullptr;
  if (dlinfo(Handle, RTLD_DI_LINKMAP, &map) != 0) return {};
  return FileOfLinkMap(map);
}

std::string CommonAppDataPath() {
  // A relative XDG_DATA_HOME is ignored; HOME comes next, then the password database.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  if (home.empty()) return {};
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // A home of /home/me/ gives /home/me/.local/share, and / gives /.local/share without a double
  // slash.
  return (home == "/" ? std::string() : home) + "/.local/share";
}

bool IsPlainName(std::string_view Name) {
  if (Name.empty() || Name == "." || Name == "..") return false;
  for (const char c : Name) {
    const auto u = static_cast<unsigned char>(c);
    // With a signed char, UTF-8 bytes would be negative and pass for control characters, hence u.
    if (c == '/' || c == '\\' || u < 32 || u == 127) return false;
  }
  return true;
}

}  // namespace quillan::platform
