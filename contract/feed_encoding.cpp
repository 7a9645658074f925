/*
 * Maps a stored encoding number to its list position and turns a feed body into UTF-8, dropping a
 * leading byte-order mark in the Unicode encodings.
 */
#include "contract/feed_encoding.h"

#include <iterator>

#include "platform/code_page.h"

namespace quillan::contract {

namespace {

std::string_view SkipMark(std::string_view Bytes, std::string_view Mark) {
  // substr clamps to the end, so a body shorter than the mark compares unequal and comes back
  // whole.
  return Bytes.substr(0, Mark.size()) == Mark ? Bytes.substr(Mark.size()) : Bytes;
}

}  // namespace

int FeedEncodingIndex(std::int32_t Encoding) {
  for (int i = 0; i < static_cast<int>(std::size(kFeedEncodingItems)); ++i)
    if (kFeedEncodingItems[i].Value == Encoding) return i;
  return 0;
}

std::string DecodeFeedBody(std::string_view Bytes, std::int32_t Encoding, bool OtherAsAnsi) {
  switch (Encoding) {
    case 1: return std::string(SkipMark(Bytes, "\xEF\xBB\xBF"));
    case 2: return platform::Utf16BEToUtf8(SkipMark(Bytes, "\xFE\xFF"));
    case 3:
    case 5: return platform::Utf16LEToUtf8(SkipMark(Bytes, "\xFF\xFE"));
    case 4: return platform::Iso8859_9ToUtf8(Bytes);
    default: return OtherAsAnsi ? platform::AnsiToUtf8(Bytes) : std::string(SkipMark(Bytes, "\xEF\xBB\xBF"));
  }
}

}  // namespace quillan::contract
