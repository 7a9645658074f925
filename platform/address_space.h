#pragma once

#include <cstdint>

#include "platform/export.h"

namespace quillan::platform {

// Size of the largest unmapped range of the process's user address space, from the
// mappings in /proc/self/maps; 0 when they cannot be read.
QUILLAN_API std::uint64_t LargestFreeAddressRange();

}  // namespace quillan::platform
