/*
 * Checks the Base64 encoder and both decoders: one reports success and fills an output string, the
 * other returns the text directly and gives an empty one for bad input. Blanks and line breaks are
 * skipped, while other foreign characters, misplaced padding and incomplete groups are refused.
 */
#include <gtest/gtest.h>

#include "foundation/base64.h"

using namespace quillan::foundation;

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(EncodeBase64(plain), encoded);
    std::string out;
    EXPECT_TRUE(TryDecodeBase64(encoded, out)) << encoded;
    EXPECT_EQ(out, plain);
  }
}

TEST(Base64, AllByteValuesRoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::string enc = EncodeBase64(all);
  // 256 bytes are 85 groups of three and one byte over: 86 groups of four characters, 344.
  EXPECT_EQ(enc.size(), 344u);
  EXPECT_EQ(enc.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="), std::string::npos);
  EXPECT_EQ(DecodeBase64(enc), all);
}

TEST(Base64, DecoderSkipsBlanksAndLineBreaks) {
  const std::string text(200, 'x');
  std::string enc = EncodeBase64(text);
  std::string wrapped;
  // 200 bytes encode to 268 characters, so this gives three lines of 76 and one of 40.
  for (std::size_t i = 0; i < enc.size(); i += 76) wrapped += enc.substr(i, 76) + "\r\n";
  EXPECT_EQ(DecodeBase64(wrapped), text);
  EXPECT_EQ(DecodeBase64(" Zm9v\tYmFy \n"), "foobar");
  // Concatenated padded pieces decode one after the other.
  EXPECT_EQ(DecodeBase64("Zg==Zm8="), "ffo");
}

TEST(Base64, InvalidInputIsReportedNotDecodedIntoGarbage) {
  const char* invalid[] = {
      "Zm9", "Z", "Zm9vY",       // incomplete final group
      "Zm9v!mFy", "Zm-v", "Zm9v\x80",  // foreign characters
      "=m9v", "Z=9v", "Zm=v",    // misplaced padding
  };
  for (const char* text : invalid) {
    // Filled beforehand to show that a failed decode empties the output instead of leaving the old
    // value.
    std::string out = "unchanged";
    EXPECT_FALSE(TryDecodeBase64(text, out)) << text;
    EXPECT_EQ(out, "") << text;
    EXPECT_EQ(DecodeBase64(text), "") << text;
  }
}
