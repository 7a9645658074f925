/*
 * Decodes type codes and holds the process-wide application handle.
 */
#include "contract/quillan_interfaces.h"

#include <atomic>

namespace quillan::contract {

std::string QuillanUIDToText(std::uint32_t UID) {
  std::string text(4, '\0');
  // Takes the lowest byte first, mirroring MakeQuillanUID: 0x504C4D58 yields 0x58 "X", then "M",
  // "L", "P".
  for (int i = 0; i < 4; ++i) text[static_cast<size_t>(i)] = static_cast<char>((UID >> (8 * i)) & 0xFF);
  return text;
}

namespace {
std::atomic<TAppHandle> gAppHandle{nullptr};
}

// The acquire load pairs with the release store below, so a thread that sees the handle also sees
// what was written before its adoption.
TAppHandle ApplicationHandle() noexcept { return gAppHandle.load(std::memory_order_acquire); }
void AdoptApplicationHandle(TAppHandle Handle) noexcept { gAppHandle.store(Handle, std::memory_order_release); }

}  // namespace quillan::contract
