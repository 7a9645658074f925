#pragma once

// What both ends of the client protocol share: the framing header of every message
// (8 hexadecimal digits, CR LF), the largest length a peer may announce, and the reading
// of a configuration text that travelled Base64-encoded.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::foundation {

inline constexpr std::size_t kPacketHeaderSize = 10;  // 8 hexadecimal digits, CR LF
// Messages announced longer than this close the connection.
inline constexpr std::uint32_t kMaxPacketSize = 64u * 1024u * 1024u;

// The 8 characters at Text as a hexadecimal number, digits in either case; false when one
// is not a hexadecimal digit. The two bytes after them are not looked at.
QUILLAN_API bool ParsePacketHeader(const char* Text, std::uint32_t& Size) noexcept;
// The header for a document of Size bytes: 8 upper-case hexadecimal digits, CR LF.
QUILLAN_API std::string FormatPacketHeader(std::uint32_t Size);

// The Base64 text of a configuration as a document text: the bytes read as UTF-8, and
// any byte that is not part of a valid UTF-8 sequence as Windows-1252 (what older peers
// send).
QUILLAN_API std::string DecodeConfigText(std::string_view Base64);

}  // namespace quillan::foundation
