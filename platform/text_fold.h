#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::platform {

// Case-insensitive text comparison by Unicode simple case folding, in code point order.
// Bytes that are not valid UTF-8 compare as themselves, so no two different texts are
// silently merged. Used wherever names are matched "ignoring case" (registry keys and
// values, keyed lists, hash tables).
QUILLAN_API int CompareTextFold(std::string_view a, std::string_view b);
QUILLAN_API bool SameTextFold(std::string_view a, std::string_view b);

// The folded form of a text: two texts fold equal exactly when CompareTextFold gives 0.
QUILLAN_API std::string FoldCase(std::string_view text);

// The pieces the above are made of, for callers with their own fast paths.
//
// A byte that does not start valid UTF-8 decodes as InvalidByteBase + the byte: beyond
// Unicode, so it sorts after every character and equals only the same byte.
inline constexpr std::uint32_t InvalidByteBase = 0x110000;

// Decodes one code point at Text[Pos] (Pos < Text.size()) and advances Pos past it (one
// byte for an invalid one); never reads past the end. Inline: hash lookups call it per
// character.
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

// Unicode simple case folding of one code point as NextCodePoint gives it ("A" and "a"
// to "a", "K" KELVIN SIGN to "k"); invalid bytes stay as they are.
QUILLAN_API std::uint32_t FoldCodePoint(std::uint32_t CodePoint);

}  // namespace quillan::platform
