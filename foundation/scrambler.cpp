/*
 * Masks bytes in place or on a copy; the mask depends only on position, so a text must be
 * processed whole, from its first byte.
 */
#include "foundation/scrambler.h"

#include <cstdint>

namespace quillan::foundation {

namespace {
constexpr std::uint32_t kSeed = 0x51D7A3C5u;
}

void XORCryptBuffer(void* buffer, std::size_t length) noexcept {
  auto* p = static_cast<unsigned char*>(buffer);
  std::uint32_t state = kSeed;
  for (std::size_t i = 0; i < length; ++i) {
    // 32-bit linear congruential step; the high bits scale into [0, 254).
    state = state * 134775813u + 1u;
    const auto draw = static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * 254u) >> 32);
    // The draw is 0 to 253, so no mask is zero.
    p[i] ^= static_cast<unsigned char>(1 + draw);
  }
}

std::string XORCryptString(std::string_view text) {
  std::string out(text);
  XORCryptBuffer(out.data(), out.size());
  return out;
}

}  // namespace quillan::foundation
