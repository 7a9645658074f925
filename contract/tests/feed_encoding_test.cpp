// The feed sources' body encodings: the dialogs' list and the decoding by stored ordinal.
#include <gtest/gtest.h>

#include <string>

#include "contract/feed_encoding.h"

namespace quillan::contract {
namespace {

TEST(FeedEncoding, ListEntryOfAnOrdinalOrTheFirst) {
  EXPECT_EQ(FeedEncodingIndex(3), 3);
  EXPECT_EQ(FeedEncodingIndex(9), 0);
  EXPECT_EQ(FeedEncodingIndex(-1), 0);
  EXPECT_STREQ(kFeedEncodingItems[FeedEncodingIndex(5)].Text, "UCS2");
}

TEST(FeedEncoding, BodiesDecodeByOrdinalWithoutTheirMark) {
  using namespace std::string_literals;
  const struct {
    std::string Bytes;
    std::int32_t Encoding;
    bool OtherAsAnsi;
    std::string Text;
  } cases[] = {
      {"\xEF\xBB\xBFna\xC3\xAFve", 1, true, "na\xC3\xAFve"},
      {"\xFE\xFF\x00h\x00\xE9"s, 2, true, "h\xC3\xA9"},
      {"\xFF\xFEh\x00\xE9\x00"s, 3, true, "h\xC3\xA9"},
      {"\xFF\xFEh\x00\xE9\x00"s, 5, false, "h\xC3\xA9"},
      {"\xFD", 4, true, "\xC4\xB1"},                     // ISO-8859-9: dotless i
      {"\x80", 0, true, "\xE2\x82\xAC"},                 // the ANSI code page
      {"\xEF\xBB\xBF\xE2\x82\xAC", 7, false, "\xE2\x82\xAC"},  // UTF-8 as it stands
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeFeedBody(c.Bytes, c.Encoding, c.OtherAsAnsi), c.Text) << c.Encoding;
}

}  // namespace
}  // namespace quillan::contract
