#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/export.h"

namespace quillan::foundation {

// True when all 16 bytes of the GUID are zero.
QUILLAN_API bool IsNullGUID(const void* Guid);
// True when the sizes are equal and so are all the bytes.
QUILLAN_API bool SameMemory(const void* A, const void* B, std::size_t SizeA, std::size_t SizeB);
// The size of the largest free range of the process's address space.
QUILLAN_API std::uint64_t GetLargestFreeBlock();

}  // namespace quillan::foundation
