#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::foundation {

// Upper-case hexadecimal text, two digits per byte.
QUILLAN_API std::string BytesToHex(const void* data, std::size_t length);
// Hexadecimal text (either case) back to bytes; false for an odd length or a non-digit.
QUILLAN_API bool HexToBytes(std::string_view hex, std::string& bytes);

}  // namespace quillan::foundation
