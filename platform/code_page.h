#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::platform {

// The "ANSI code page" of the Windows design. Peers and files that exchange 8-bit text
// with us use this one fixed code page, whatever the machine's locale says.
inline constexpr const char* kAnsiCodePage = "WINDOWS-1252";

// Text encodings a document may be forced to read or write in; teNone means "detect on
// reading, UTF-8 on writing".
enum class TTextEncoding : std::uint8_t { teNone, teUTF8, teUTF16LE, teUTF16BE, teANSI };

// UTF-8 text to UTF-16 little-endian bytes (two per code unit, no terminator, no BOM).
// Invalid UTF-8 sequences become U+FFFD.
QUILLAN_API std::string Utf8ToUtf16LE(std::string_view utf8);
// UTF-16 little-endian bytes to UTF-8; an odd last byte is dropped, unpaired surrogates
// become U+FFFD.
QUILLAN_API std::string Utf16LEToUtf8(std::string_view bytes);
QUILLAN_API std::string Utf8ToUtf16BE(std::string_view utf8);
QUILLAN_API std::string Utf16BEToUtf8(std::string_view bytes);

// UTF-8 to the ANSI code page; characters it cannot hold (and invalid UTF-8) become "?".
QUILLAN_API std::string Utf8ToAnsi(std::string_view utf8);
// ANSI code page bytes to UTF-8. Every byte maps to a character: the five bytes the code
// page leaves undefined map to the C1 control of the same value, as on Windows.
QUILLAN_API std::string AnsiToUtf8(std::string_view ansi);

// The Turkish Latin code page ("iso-8859-9") to UTF-8; every byte maps to a character.
QUILLAN_API std::string Iso8859_9ToUtf8(std::string_view bytes);

// Whole-text conversions for the forced document encodings (teNone and teUTF8 copy).
QUILLAN_API std::string EncodeText(std::string_view utf8, TTextEncoding encoding);
QUILLAN_API std::string DecodeText(std::string_view bytes, TTextEncoding encoding);

// True when every byte is below 0x80, so the text reads the same in every code page here.
QUILLAN_API bool IsAscii(std::string_view text) noexcept;

}  // namespace quillan::platform
