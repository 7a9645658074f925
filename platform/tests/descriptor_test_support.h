#pragma once

// Tests at the limit of open descriptors: the process's soft RLIMIT_NOFILE lowered for a
// while, and the descriptors left under it taken.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace quillan::platform::testing {

// The descriptors the process holds.
inline int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    --count;  // the listing's own
  }
  return count;
}

// The soft limit set to Limit until this goes, when the one before is restored.
class TDescriptorLimitLowered {
 public:
  explicit TDescriptorLimitLowered(rlim_t Limit) {
    FOk = getrlimit(RLIMIT_NOFILE, &FBefore) == 0;
    rlimit lowered = FBefore;
    lowered.rlim_cur = Limit;
    FOk = FOk && setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~TDescriptorLimitLowered() {
    if (FOk) setrlimit(RLIMIT_NOFILE, &FBefore);
  }
  TDescriptorLimitLowered(const TDescriptorLimitLowered&) = delete;
  TDescriptorLimitLowered& operator=(const TDescriptorLimitLowered&) = delete;
  bool Ok() const { return FOk; }

 private:
  rlimit FBefore{};
  bool FOk = false;
};

// Every descriptor the limit still allows, held until Release or the end (bounded by the
// limit: opening stops at the first failure).
class TDescriptorsTaken {
 public:
  TDescriptorsTaken() {
    for (;;) {
      const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      FTaken.push_back(fd);
    }
  }
  ~TDescriptorsTaken() { Release(); }
  TDescriptorsTaken(const TDescriptorsTaken&) = delete;
  TDescriptorsTaken& operator=(const TDescriptorsTaken&) = delete;
  int Count() const { return static_cast<int>(FTaken.size()); }
  void Release() {
    for (int fd : FTaken) close(fd);
    FTaken.clear();
  }

 private:
  std::vector<int> FTaken;
};

}  // namespace quillan::platform::testing
