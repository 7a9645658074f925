#include "platform/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace quillan::platform {

namespace {

// An unlimited hard limit still stops at what the kernel allows a process.
rlim_t Reachable(rlim_t Hard) {
  if (Hard != RLIM_INFINITY) return Hard;
  std::uint64_t most = 0;
  std::ifstream("/proc/sys/fs/nr_open") >> most;
  return most > 0 ? static_cast<rlim_t>(most) : Hard;
}

}  // namespace

std::string TDescriptorLimit::Text() const {
  std::string text = "Open descriptors: limit ";
  if (Error != 0)
    text += std::to_string(Soft) + "; raising it to " + std::to_string(Hard) + " failed (" + std::strerror(Error) + ")";
  else if (Before != Soft)
    text += "raised from " + std::to_string(Before) + " to " + std::to_string(Soft) + " (the hard limit)";
  else
    text += std::to_string(Soft) + " (the hard limit)";
  return text + "; " + std::to_string(DescriptorReserve(Soft)) + " of them kept for sources and files";
}

TDescriptorLimit RaiseDescriptorLimit() {
  TDescriptorLimit result;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    result.Error = errno;
    return result;
  }
  result.Before = result.Soft = limit.rlim_cur;
  result.Hard = Reachable(limit.rlim_max);
  if (limit.rlim_cur < result.Hard) {
    limit.rlim_cur = static_cast<rlim_t>(result.Hard);
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0)
      result.Soft = result.Hard;
    else
      result.Error = errno;
  }
  return result;
}

std::uint64_t DescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return RLIM_INFINITY;
  return limit.rlim_cur;
}

std::uint64_t DescriptorReserve(std::uint64_t Limit) {
  // An eighth, enough for a few hundred sources' files, connections and logs, but never so
  // much that a large limit leaves clients with far fewer than it promises.
  return std::min<std::uint64_t>(std::clamp<std::uint64_t>(Limit / 8, 16, 1024), Limit / 2);
}

bool InDescriptorReserve(int Descriptor) {
  const std::uint64_t limit = DescriptorLimit();
  if (limit == RLIM_INFINITY || Descriptor < 0) return false;
  return static_cast<std::uint64_t>(Descriptor) >= limit - DescriptorReserve(limit);
}

}  // namespace quillan::platform
