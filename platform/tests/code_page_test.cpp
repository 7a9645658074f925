/*
 * Checks the conversions between UTF-8, UTF-16 in both byte orders and the ANSI code page, mostly
 * by comparing exact bytes and converting back. Broken and unmappable input is covered too, with
 * the substitute characters it must produce.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

using namespace quillan::platform;

TEST(CodePage, Utf16RoundTripsIncludingSurrogatePairs) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A é € U+1F600
  const std::string le = Utf8ToUtf16LE(text);
  // The explicit length keeps the embedded nulls. U+1F600 less 0x10000 is 0xF600, giving the
  // surrogates D83D and DE00, so four characters take five units, or 10 bytes.
  EXPECT_EQ(le, std::string("A\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10));
  EXPECT_EQ(Utf16LEToUtf8(le), text);
  const std::string be = Utf8ToUtf16BE(text);
  EXPECT_EQ(be.substr(0, 4), std::string("\0A\0\xE9", 4));
  EXPECT_EQ(Utf16BEToUtf8(be), text);
}

// The truncated sequence E2 82 gives two replacement characters, one per byte. Literals are split
// before "b" because it would otherwise be read as another hex digit.
TEST(CodePage, BrokenInputBecomesReplacementCharacters) {
  // A stray continuation byte, a truncated sequence and an unpaired surrogate.
  EXPECT_EQ(Utf16LEToUtf8(Utf8ToUtf16LE("a\x80" "b\xE2\x82")), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
  // The lone surrogate D800 is replaced without swallowing the "x" after it.
  EXPECT_EQ(Utf16LEToUtf8(std::string("\x00\xD8x\x00", 4)), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16LEToUtf8(std::string("a\x00z", 3)), "a");  // odd last byte dropped
}

TEST(CodePage, AnsiConversionsFollowWindows1252) {
  struct Case {
    std::string utf8;
    std::string ansi;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xE9"},
      {"\xE2\x82\xAC 5", "\x80 5"},          // euro sign lives at 0x80
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"},  // curly quotes
      {"\xC3\xBF", "\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
    EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8) << c.utf8;
  }
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarks) {
  // One question mark stands for a whole character, even one of four UTF-8 bytes.
  EXPECT_EQ(Utf8ToAnsi("a\xC4\x81" "b\xF0\x9F\x98\x80" "c"), "a?b?c");  // U+0101, U+1F600
  EXPECT_EQ(Utf8ToAnsi("x\xFFy"), "x?y");                                 // invalid UTF-8
}

TEST(CodePage, EveryAnsiByteSurvivesARoundTrip) {
  std::string all;
  // The range includes bytes to which Windows-1252 assigns no character, such as 0x81; they must
  // survive as well. Byte 0 is not covered.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST(CodePage, ForcedEncodingsEncodeAndDecode) {
  const std::string text = "x\xC3\xA9";
  for (auto enc : {TTextEncoding::teNone, TTextEncoding::teUTF8, TTextEncoding::teUTF16LE,
                   TTextEncoding::teUTF16BE, TTextEncoding::teANSI}) {
    EXPECT_EQ(DecodeText(EncodeText(text, enc), enc), text) << static_cast<int>(enc);
  }
  // The loop would also pass if both directions ignored the encoding, so this pins the actual ANSI
  // byte.
  EXPECT_EQ(EncodeText(text, TTextEncoding::teANSI), "x\xE9");
}
