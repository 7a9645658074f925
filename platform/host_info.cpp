#include "platform/host_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>

namespace quillan::platform {

namespace {

TOSVersionInfo ReadOSVersion() {
  TOSVersionInfo info;
  utsname name{};
  if (uname(&name) != 0) return info;
  info.Platform = name.sysname;
  info.ServicePack = name.release;
  // "6.1.0-18-amd64": major, minor, then the patch level as the build number.
  std::sscanf(name.release, "%d.%d.%d", &info.Major, &info.Minor, &info.Build);
  return info;
}

}  // namespace

const TOSVersionInfo& OSVersion() {
  static const TOSVersionInfo info = ReadOSVersion();
  return info;
}

std::string ComputerDNSName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return {};
  return name;
}

}  // namespace quillan::platform
