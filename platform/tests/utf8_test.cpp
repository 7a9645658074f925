#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillan::platform {
namespace {

TEST(Utf8, DecodesCharactersAndTakesEachBadByteAlone) {
  const struct {
    std::string Text;
    std::vector<std::uint32_t> Units;
  } cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {'a', 0xE9, 0x20AC, 0x1F600}},
      {"\xC0\xAF", {InvalidByteBase + 0xC0, InvalidByteBase + 0xAF}},  // overlong "/"
      {"\xED\xA0\x80", {InvalidByteBase + 0xED, InvalidByteBase + 0xA0, InvalidByteBase + 0x80}},  // surrogate
      {"\xF4\x90\x80\x80", {InvalidByteBase + 0xF4, InvalidByteBase + 0x90, InvalidByteBase + 0x80,
                                InvalidByteBase + 0x80}},  // beyond U+10FFFF
      {"x\xE2\x82", {'x', InvalidByteBase + 0xE2, InvalidByteBase + 0x82}},  // cut off at the end
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> units;
    for (std::size_t pos = 0; pos < c.Text.size();) units.push_back(NextCodePoint(c.Text, pos));
    EXPECT_EQ(units, c.Units) << c.Text;
  }
  // Each decoded character encodes back to the same bytes.
  std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", back;
  for (std::size_t pos = 0; pos < text.size();) AppendUTF8(back, static_cast<char32_t>(NextCodePoint(text, pos)));
  EXPECT_EQ(back, text);
}

}  // namespace
}  // namespace quillan::platform
