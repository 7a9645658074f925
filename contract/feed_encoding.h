#pragma once

// The body encodings of the HTTP feed sources, as their settings store them (ordinals:
// 0 automatic, 1 UTF-8, 2 UTF-16BE, 3 UTF-16LE, 4 ISO-8859, 5 UCS2), their list in the
// settings dialogs, and the decoding of a body.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::contract {

struct TFeedEncodingItem {
  const char* Text;
  std::int32_t Value;
};
inline constexpr TFeedEncodingItem kFeedEncodingItems[] = {{"<automatic>", 0}, {"UTF-8", 1},    {"UTF-16-BE", 2},
                                                           {"UTF-16-LE", 3},   {"ISO-8859", 4}, {"UCS2", 5}};
// The list entry of Encoding; the first when none has its number.
QUILLAN_API int FeedEncodingIndex(std::int32_t Encoding);

// Bytes in Encoding as UTF-8 text, a byte-order mark of that encoding skipped (UCS2 reads
// as UTF-16LE, ISO-8859 as ISO-8859-9). Any other value reads as UTF-8 too, or as the ANSI
// code page with OtherAsAnsi.
QUILLAN_API std::string DecodeFeedBody(std::string_view Bytes, std::int32_t Encoding, bool OtherAsAnsi);

}  // namespace quillan::contract
