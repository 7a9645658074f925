// UTF-8 input is checked over runs of ASCII many bytes at a time; each check is compared with
// a plain decoding of one character after another, on every length up to four runs of blocks
// and a character (valid, invalid or cut short) at every place, so that each block edge and
// each tail length is passed.

#include "foundation/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillan::foundation {
namespace {

// Length of the longest valid prefix, decoding each character's value and checking it.
std::size_t PlainValidLength(std::string_view Text) {
  std::size_t i = 0;
  while (i < Text.size()) {
    const auto b = static_cast<unsigned char>(Text[i]);
    std::size_t len;
    std::uint32_t value;
    if (b < 0x80) {
      len = 1, value = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, value = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, value = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, value = b & 0x07;
    } else {
      return i;
    }
    if (i + len > Text.size()) return i;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(Text[i + k]);
      if ((c & 0xC0) != 0x80) return i;
      value = value << 6 | (c & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[len] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return i;
    i += len;
  }
  return Text.size();
}

std::string PlainSanitize(std::string_view Text) {
  std::string out;
  while (!Text.empty()) {
    const std::size_t valid = PlainValidLength(Text);
    out.append(Text.substr(0, valid));
    Text.remove_prefix(valid);
    if (Text.empty()) break;
    out.append("\xEF\xBF\xBD");
    Text.remove_prefix(1);
  }
  return out;
}

// Placed at every position of every run of ASCII.
const std::string_view kInserts[] = {
    "\xC3\xA9",          // two bytes
    "\xE2\x82\xAC",      // three
    "\xF0\x9F\x98\x80",  // four
    "\xF4\x8F\xBF\xBF",  // the highest value
    "\x80",              // a lone continuation byte
    "\xFF",              // never in UTF-8
    "\xC0\xAF",          // overlong, two bytes
    "\xE0\x80\xAF",      // overlong, three
    "\xF0\x8F\xBF\xBF",  // overlong, four
    "\xED\xA0\x80",      // a surrogate
    "\xF4\x90\x80\x80",  // above U+10FFFF
    "\xF5\x80\x80\x80",  // a lead byte beyond the range
    "\xE2\x82",          // cut short (ASCII or the end follows)
    "\xF0\x9F\x98",      // cut short
    "\xC3\xA9\xE2",      // valid, then cut short
};

TEST(TextReaderUtf8, EveryLengthAndPlaceAgreesWithAPlainDecoding) {
  for (std::size_t n = 0; n <= 70; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {
      for (const std::string_view insert : kInserts) {
        const std::string made = std::string(at, 'a') + std::string(insert) + std::string(n - at, 'z');
        // A buffer of exactly the text's size: a read beyond its end is a sanitizer's finding.
        const std::vector<char> bytes(made.begin(), made.end());
        const std::string_view text(bytes.data(), bytes.size());
        SCOPED_TRACE(::testing::Message() << "length " << n << ", at " << at << ", insert of " << insert.size());
        ASSERT_EQ(ValidUtf8Length(text), PlainValidLength(text));
        const std::string expected = PlainSanitize(text);
        ASSERT_EQ(SanitizeUtf8(text), expected);
        TTextReader reader(text, platform::TTextEncoding::teUTF8);
        std::string read;
        std::string_view piece;
        for (int k = 0; k < 4 && reader.Read(piece); ++k) read.append(piece);
        ASSERT_EQ(read, expected);
      }
    }
  }
}

TEST(TextReaderUtf8, PlainAsciiOfEveryLengthIsValidWhole) {
  for (std::size_t n = 0; n <= 200; ++n) {
    const std::vector<char> bytes(n, '~');
    const std::string_view text(bytes.data(), bytes.size());
    EXPECT_EQ(ValidUtf8Length(text), n);
  }
}

TEST(TextReaderUtf8, TextOfManyCharactersOutsideAscii) {
  // Characters of two to four bytes back to back, then a fault after each count of them.
  const std::string_view chars[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (const std::string_view c : chars) {
    std::string text;
    for (int k = 0; k < 40; ++k) {
      EXPECT_EQ(ValidUtf8Length(text + "\xFF" + "abc"), text.size());
      text += c;
      EXPECT_EQ(ValidUtf8Length(text), text.size());
    }
  }
}

}  // namespace
}  // namespace quillan::foundation
