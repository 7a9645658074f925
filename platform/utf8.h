#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::platform {

// A byte that does not start valid UTF-8 decodes as InvalidByteBase + the byte: beyond
// Unicode, so it sorts after every character and equals only the same byte.
inline constexpr std::uint32_t InvalidByteBase = 0x110000;

// Decodes one code point at Text[Pos] (Pos < Text.size()) and advances Pos past it (one
// byte for an invalid one); never reads past the end. Inline: hash lookups and text
// conversions call it per character.
inline std::uint32_t NextCodePoint(std::string_view Text, std::size_t& Pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
  const unsigned char lead = byte(Pos);
  int extra = 0;
  std::uint32_t cp = 0, minimum = 0;
  if (lead < 0x80) {
    ++Pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, minimum = 0x10000;
  } else {
    ++Pos;
    return InvalidByteBase + lead;
  }
  for (int i = 1; i <= extra; ++i) {
    if (Pos + i >= Text.size() || (byte(Pos + i) & 0xC0) != 0x80) {
      ++Pos;
      return InvalidByteBase + lead;
    }
    cp = (cp << 6) | (byte(Pos + i) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are not characters.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++Pos;
    return InvalidByteBase + lead;
  }
  Pos += extra + 1;
  return cp;
}

// Writes the UTF-8 form of a code point (a valid scalar value) at Out, which has room for
// four bytes; the number of bytes written.
inline std::size_t PutUTF8(char* Out, char32_t CodePoint) noexcept {
  const auto cp = static_cast<std::uint32_t>(CodePoint);
  if (cp < 0x80) {
    Out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    Out[0] = static_cast<char>(0xC0 | (cp >> 6));
    Out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    Out[0] = static_cast<char>(0xE0 | (cp >> 12));
    Out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    Out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  Out[0] = static_cast<char>(0xF0 | (cp >> 18));
  Out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  Out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  Out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Appends the UTF-8 form of a code point (no checks: the caller passes a valid scalar value).
QUILLAN_API void AppendUTF8(std::string& Text, char32_t CodePoint);

}  // namespace quillan::platform
