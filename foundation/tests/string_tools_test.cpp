/*
 * Runs the string helpers over tables of inputs and expected results. The cutting functions change
 * their source in place and hand the piece cut off to an output parameter, so their rows state
 * both the token and the text that remains. Character positions count from 1, and 0 as a result
 * means not found.
 */
#include "foundation/string_tools.h"

#include <gtest/gtest.h>

namespace quillan::foundation {
namespace {

// Position 0 leaves the search for the delimiter to the function; another value is the delimiter's
// place counted from 1. In "ab/cd" the slash is at 3, which gives "ab" and "cd".
struct TCutCase {
  const char* Source;
  const char* Delim;
  int Position;
  const char* Token;
  const char* Rest;
};

TEST(StringTools, CutTokenSkipsLeadingBlanksAndCutsAtTheDelimiter) {
  const TCutCase cases[] = {
      {"  a\\b\\c", "\\", 0, "a", "b\\c"},
      {"abc", "\\", 0, "abc", ""},
      {"key::value", "::", 0, "key", "value"},
      {"\ta b", " ", 0, "\ta", "b"},  // only U+0020 is skipped
      {"", "\\", 0, "", ""},
      {"ab/cd", "/", 3, "ab", "cd"},    // caller's position
      {"ab/cd", "/", 99, "ab/cd", ""},  // a position beyond the text finds nothing
  };
  for (const auto& c : cases) {
    // The token starts with old content, so a function that left it alone would fail the row whose
    // expected token is empty.
    std::string source = c.Source, token = "stale";
    CutToken(source, c.Delim, c.Position, token);
    EXPECT_EQ(token, c.Token) << c.Source;
    EXPECT_EQ(source, c.Rest) << c.Source;
  }
}

TEST(StringTools, NextAndSplitTokenDifferOnlyInLeadingDelimiters) {
  // On ";;a;b" NextToken passes over both leading delimiters and yields "a", while SplitToken cuts
  // at the first one and yields an empty token with ";a;b" left.
  const struct {
    bool Next;
    TCutCase C;
  } cases[] = {
      {true, {";;a;b", ";", 0, "a", "b"}},
      {false, {";;a;b", ";", 0, "", ";a;b"}},
      {true, {"whole", ";", 0, "whole", ""}},
      {false, {"whole", ";", 0, "whole", ""}},
      {true, {";;;", ";", 0, "", ""}},
      {false, {"line1\r\nline2", "\r\n", 0, "line1", "line2"}},
      {false, {"ab;cd", ";", 3, "ab", "cd"}},
  };
  for (const auto& c : cases) {
    std::string text = c.C.Source, token;
    if (c.Next)
      NextToken(text, c.C.Delim, c.C.Position, token);
    else
      SplitToken(text, c.C.Delim, c.C.Position, token);
    EXPECT_EQ(token, c.C.Token) << c.Next << " " << c.C.Source;
    EXPECT_EQ(text, c.C.Rest) << c.Next << " " << c.C.Source;
  }
  // Leading delimiters are skipped as in NextToken, and a text of nothing else gives an empty
  // token.
  EXPECT_EQ(FirstToken(";;a;b", ";"), "a");
  EXPECT_EQ(FirstToken("ab", ";"), "ab");
  EXPECT_EQ(FirstToken(";;;", ";"), "");
}

TEST(StringTools, CutLeftAndCharacterPositions) {
  std::string source = "abcdef", left;
  CutLeft(source, 2, left);
  EXPECT_EQ(left, "ab");
  EXPECT_EQ(source, "cdef");
  // A count beyond the text takes all that is left, and the negative count further down takes
  // nothing and leaves the source as it was.
  CutLeft(source, 99, left);
  EXPECT_EQ(left, "cdef");
  EXPECT_EQ(source, "");
  source = "xy";
  CutLeft(source, -1, left);
  EXPECT_EQ(left, "");
  EXPECT_EQ(source, "xy");

  // In x="1" the quotes are at 3 and 5. From 1 the second is at 5 and a third does not exist,
  // giving 0; a start of 6 is past the five characters. A start of 0 searches from the beginning.
  const struct {
    const char* Text;
    int Start, Count, Result;
  } nth[] = {{"x=\"1\"", 1, 2, 5}, {"x=\"1\"", 1, 1, 3}, {"x=\"1\"", 4, 1, 5}, {"x=\"1\"", 1, 3, 0},
             {"x=\"1\"", 6, 1, 0}, {"x=\"1\"", 1, 0, 0}, {"\"", 0, 1, 1}};
  for (const auto& c : nth) EXPECT_EQ(NthCharPos('"', c.Text, c.Start, c.Count), c.Result) << c.Text << c.Start;

  // The character at Start itself counts, so from 3 the dot at 4 is found. Unlike NthCharPos, a
  // start of 0 finds nothing.
  const struct {
    const char* Text;
    int Start, Result;
  } from[] = {{"a.b.c", 1, 2}, {"a.b.c", 3, 4}, {"a.b.c", 5, 0}, {"a.b.c", 6, 0}, {"a.b.c", 0, 0}, {"", 1, 0}};
  for (const auto& c : from) EXPECT_EQ(CharPosFrom(c.Text, '.', c.Start), c.Result) << c.Text << c.Start;

  EXPECT_EQ(AfterLastChar("a/b/c.txt", '/'), "c.txt");
  EXPECT_EQ(AfterLastChar("plain", '/'), "plain");
  EXPECT_EQ(AfterLastChar("end/", '/'), "");
}

TEST(StringTools, TrailingCharacters) {
  // Without Ensure all trailing separators go, not just one. With it one is added only where
  // missing, and an empty text stays empty.
  const struct {
    const char* Text;
    bool Ensure;
    const char* Result;
  } cases[] = {{"C:\\dir\\\\", false, "C:\\dir"}, {"C:\\dir", true, "C:\\dir\\"}, {"C:\\dir\\", true, "C:\\dir\\"},
               {"", true, ""}, {"", false, ""}, {"\\\\", false, ""}};
  for (const auto& c : cases) EXPECT_EQ(SetTrailingChar(c.Text, c.Ensure, '\\'), c.Result) << c.Text << c.Ensure;
}

TEST(StringTools, SplitTrailingNumber) {
  // AllowAllDigits lets a text of digits alone be cut down to nothing. RequireUnderscore wants an
  // underscore right before the digits, and it stays in Rest. On failure the text is unchanged.
  // Leading zeros are lost: "Pad_007" gives 7.
  const struct {
    const char* Text;
    bool AllowAllDigits, RequireUnderscore;
    bool Result;
    int Number;
    const char* Rest;
  } cases[] = {
      {"Source_12", false, true, true, 12, "Source_"},
      {"Source12", false, true, false, 0, "Source12"},
      {"Source12", false, false, true, 12, "Source"},
      {"123", false, false, false, 0, "123"},
      {"123", true, false, true, 123, ""},
      {"123", true, true, false, 0, "123"},
      {"Source_", false, true, false, 0, "Source_"},  // no digits
      {"", true, false, false, 0, ""},
      {"Big_99999999999999", false, true, false, 0, "Big_99999999999999"},  // too long: nothing cut
      {"Pad_007", false, true, true, 7, "Pad_"},
  };
  for (const auto& c : cases) {
    std::string text = c.Text;
    int number = 0;
    EXPECT_EQ(SplitTrailingNumber(text, number, c.AllowAllDigits, c.RequireUnderscore), c.Result) << c.Text;
    EXPECT_EQ(number, c.Number) << c.Text;
    EXPECT_EQ(text, c.Rest) << c.Text;
  }
}

TEST(StringTools, FormatByteSize) {
  // Units step by 1024 with one decimal, left out when it is zero: 123456789 / 1048576 is about
  // 117.74, shown as 117.7 MB. TB is the last unit, so 2^50 bytes read 1024 TB.
  const struct {
    std::int64_t Bytes;
    const char* Text;
  } cases[] = {{0, "0 B"},
               {1023, "1023 B"},
               {1024, "1 KB"},
               {1536, "1.5 KB"},
               {1048576, "1 MB"},
               {1073741824LL * 3 / 2, "1.5 GB"},
               {1LL << 40, "1 TB"},
               {1LL << 50, "1024 TB"},
               {123456789, "117.7 MB"}};
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(c.Bytes), c.Text) << c.Bytes;
}

TEST(StringTools, SmallTextHelpers) {
  EXPECT_EQ(EnsureURLScheme("host/path"), "http://host/path");
  EXPECT_EQ(EnsureURLScheme("ftp://host"), "ftp://host");
  EXPECT_EQ(EnsureURLScheme(""), "");
  EXPECT_TRUE(IsWebAddress("http://x"));
  // Only the lower-case prefix up to the colon counts; the slashes are not needed.
  EXPECT_TRUE(IsWebAddress("https:x"));
  EXPECT_FALSE(IsWebAddress("HTTP://x"));
  EXPECT_FALSE(IsWebAddress("ftp://x"));
  EXPECT_EQ(ZeroPadInt(7, 3), "007");
  EXPECT_EQ(ZeroPadInt(1234, 3), "1234");
  // The sign counts towards the width, so one zero is added and not two.
  EXPECT_EQ(ZeroPadInt(-5, 3), "-05");
  EXPECT_EQ(IfThenStr(true, "a", "b"), "a");
  EXPECT_EQ(IfThenStr(false, "a", "b"), "b");
  std::string utf8;
  // The four code points take one, two, three and four bytes in UTF-8.
  for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) AppendUTF8(utf8, cp);
  EXPECT_EQ(utf8, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace quillan::foundation
