#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::foundation {

// Hides built-in constant texts in the program files: every byte is XORed with a value
// from 1 to 254 drawn from a generator started at a fixed seed, so the same call
// scrambles and unscrambles. The generator is private to each call (thread-safe, and no
// other code's random sequence is disturbed). The sequence is part of the stored form of
// scrambled constants: do not change it.
QUILLAN_API void XORCryptBuffer(void* buffer, std::size_t length) noexcept;
QUILLAN_API std::string XORCryptString(std::string_view text);

}  // namespace quillan::foundation
