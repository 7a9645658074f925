#include "platform/address_space.h"

#include <cstdio>
#include <cstring>

namespace quillan::platform {

std::uint64_t LargestFreeAddressRange() {
  // Top of the user address space with 4-level paging on 64-bit Linux.
  constexpr std::uint64_t kUserTop = sizeof(void*) == 8 ? 0x0000800000000000ULL : 0xC0000000ULL;
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return 0;
  std::uint64_t largest = 0, previousEnd = 0;
  unsigned long long start = 0, end = 0;
  char line[512];
  bool any = false, atLineStart = true;
  while (std::fgets(line, sizeof(line), maps)) {
    // A long path name arrives in several pieces; only a line's first piece holds a range.
    const bool lineStart = atLineStart;
    atLineStart = std::strchr(line, '\n') != nullptr;
    if (!lineStart || std::sscanf(line, "%llx-%llx", &start, &end) != 2) continue;
    if (start >= kUserTop) break;  // [vsyscall] and the like lie above user space
    any = true;
    if (start > previousEnd && start - previousEnd > largest) largest = start - previousEnd;
    if (end > previousEnd) previousEnd = end;
  }
  std::fclose(maps);
  if (!any) return 0;
  if (kUserTop > previousEnd && kUserTop - previousEnd > largest) largest = kUserTop - previousEnd;
  return largest;
}

}  // namespace quillan::platform
