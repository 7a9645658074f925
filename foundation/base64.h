#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::foundation {

// RFC 4648 Base64, standard alphabet, "=" padding. Texts are byte strings: callers that
// hold UTF-8 text and need the ANSI form convert first (platform/code_page.h).

// Writes 4 * ceil(length / 3) characters to dest.
QUILLAN_API void EncodeBase64Buf(const void* source, char* dest, std::size_t length);
QUILLAN_API std::string EncodeBase64(std::string_view bytes);

// Decodes text into bytes. Blanks and line breaks (space, TAB, CR, LF) are skipped, a
// padded group may be followed by further groups; anything else that is not Base64
// (a foreign character, misplaced "=", a final group of one to three characters) makes the
// result false with bytes empty.
QUILLAN_API bool TryDecodeBase64(std::string_view text, std::string& bytes);
// The decoded bytes, or an empty string when the text is not valid Base64.
QUILLAN_API std::string DecodeBase64(std::string_view text);

}  // namespace quillan::foundation
