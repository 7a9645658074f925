/*
 * Checks case-insensitive comparison of UTF-8 text by the sign of its result, and holds it against
 * the folded strings, which must be equal exactly when the comparison gives 0. Single code points
 * are then folded directly.
 */
#include "platform/text_fold.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quillan::platform {
namespace {

TEST(TextFold, ComparesIgnoringCaseInCodePointOrder) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"Alpha", "ALPHA", 0},
      {"alpha", "beta", -1},
      {"Beta", "alpha", 1},
      {"abc", "ab", 1},
      {"", "", 0},
      {"", "a", -1},
      {"caf\xC3\xA9", "CAF\xC3\x89", 0},          // é / É
      {"\xCE\xA3\xCE\xB1", "\xCF\x83\xCE\x91", 0},  // Σα / σΑ
      {"STRASSE", "strasse", 0},
      {"a[", "A_", -1},                             // no upper-casing: '[' < '_'
      {"\xFF", "\xFE", 1},                          // invalid bytes compare as themselves
      {"\xFF", "\xC3\xBF", 1},                      // and never equal a character
  };
  for (const auto& c : cases) {
    const int r = CompareTextFold(c.a, c.b);
    // Reduces any positive or negative result to 1 or -1, since only the sign is compared.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
    EXPECT_EQ(FoldCase(c.a) == FoldCase(c.b), c.sign == 0) << c.a << " / " << c.b;
  }
  EXPECT_TRUE(SameTextFold("voQuillanServer", "VOQUILLANSERVER"));
}

TEST(TextFold, FoldsSingleCodePoints) {
  // 0x212A is the Kelvin sign, which folds to a plain k. The last pair is an invalid byte 0xC3
  // moved up by InvalidByteBase: it stays as it is, whereas the character 0xC3 would fold to 0xE3.
  const struct {
    std::uint32_t In, Out;
  } folds[] = {{'A', 'a'}, {'z', 'z'}, {0x212A, 'k'}, {0xC9, 0xE9}, {0x3A3, 0x3C3}, {InvalidByteBase + 0xC3, InvalidByteBase + 0xC3}};
  for (const auto& f : folds) EXPECT_EQ(FoldCodePoint(f.In), f.Out) << f.In;
}

}  // namespace
}  // namespace quillan::platform
