// The byte searches read short texts as overlapping words and longer ones sixteen bytes at
// a time; each is compared with a plain walk over the characters, for every length up to
// four blocks and a sought byte at every place.

#include "foundation/byte_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillan::foundation::byte_search {
namespace {

// The texts looked at, each framed by a sought byte ("&" + text + "&") so that a read beyond
// either end shows: every length up to 70 without a sought byte, and with one (or the other)
// at each place.
std::vector<std::string> FramedTexts() {
  std::vector<std::string> framed;
  for (std::size_t n = 0; n <= 70; ++n) {
    framed.push_back("&" + std::string(n, 'x') + "&");
    for (std::size_t at = 0; at < n; ++at) {
      for (const char c : {'&', '"'}) {
        std::string text(n, 'x');
        text[at] = c;
        framed.push_back("&" + text + "&");
      }
    }
  }
  return framed;
}

std::size_t PlainFind(std::string_view Text) {
  for (std::size_t i = 0; i < Text.size(); ++i)
    if (Text[i] == '&' || Text[i] == '"') return i;
  return Text.size();
}

TEST(ByteSearch, AgreesWithAPlainWalkAtEveryLengthAndPlace) {
  for (const std::string& framed : FramedTexts()) {
    const std::string_view text = std::string_view(framed).substr(1, framed.size() - 2);
    SCOPED_TRACE(std::string(text));
    const std::size_t expected = PlainFind(text);
    const char* found = FindAnyOf<'&', '"'>(text.data(), text.data() + text.size());
    EXPECT_EQ(found, text.data() + expected);
    EXPECT_EQ((HasAnyOf<'&', '"'>(text)), expected != text.size());
    // The copy writes the text and nothing after it, or gives up.
    std::string out(text.size() + 1, '#');
    const char* end = CopyUnlessAnyOf<'&', '"'>(out.data(), text);
    if (expected == text.size()) {
      ASSERT_EQ(end, out.data() + text.size());
      EXPECT_EQ(out, std::string(text) + "#");
    } else {
      EXPECT_EQ(end, nullptr);
      EXPECT_EQ(out.back(), '#');
    }
  }
}

}  // namespace
}  // namespace quillan::foundation::byte_search
