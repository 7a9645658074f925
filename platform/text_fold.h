#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/utf8.h"

namespace quillan::platform {

// Case-insensitive text comparison by Unicode simple case folding, in code point order.
// Bytes that are not valid UTF-8 compare as themselves, so no two different texts are
// silently merged. Used wherever names are matched "ignoring case" (registry keys and
// values, keyed lists, hash tables).
QUILLAN_API int CompareTextFold(std::string_view a, std::string_view b);
QUILLAN_API bool SameTextFold(std::string_view a, std::string_view b);

// The folded form of a text: two texts fold equal exactly when CompareTextFold gives 0.
QUILLAN_API std::string FoldCase(std::string_view text);

// The fold of one code point as NextCodePoint (platform/utf8.h) gives it, for callers with
// their own fast paths: "A" and "a" to "a", KELVIN SIGN to "k"; invalid bytes stay as they are.
QUILLAN_API std::uint32_t FoldCodePoint(std::uint32_t CodePoint);

}  // namespace quillan::platform
