/*
 * Compares raw memory blocks and reports the largest free address range.
 */
#include "foundation/memory_tools.h"

#include <cstring>

#include "platform/address_space.h"

namespace quillan::foundation {

bool IsNullGUID(const void* Guid) {
  static const unsigned char kZero[16] = {};
  // A null pointer gives false: it is not a null GUID.
  return Guid && std::memcmp(Guid, kZero, sizeof(kZero)) == 0;
}

bool SameMemory(const void* A, const void* B, std::size_t SizeA, std::size_t SizeB) {
  if (SizeA != SizeB) return false;
  if (SizeA == 0) return true;
  // With a nonzero size, two null pointers are equal, one is not.
  if (!A || !B) return A == B;
  return std::memcmp(A, B, SizeA) == 0;
}

std::uint64_t GetLargestFreeBlock() { return platform::LargestFreeAddressRange(); }

}  // namespace quillan::foundation
