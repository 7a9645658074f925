/*
 * Checks the MD5 functions against the published test suite and against each other: digests of
 * strings, of buffers, of data fed in pieces, and of text taken as UTF-16. Results are upper-case
 * hex.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/md5.h"
#include "foundation/hex_text.h"

using namespace quillan::foundation;

TEST(MD5, Rfc1321TestSuite) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& [text, digest] : cases) {
    EXPECT_EQ(MD5OfString(text), digest) << text;
    EXPECT_EQ(MD5OfBuffer(text, std::strlen(text)), digest) << text;
  }
}

TEST(MD5, IncrementalFeedingMatchesOneShotAndContextIsReusable) {
  const std::string data(100000, 'q');
  TMD5Context ctx;
  for (int round = 0; round < 2; ++round) {
    // Init starts the context afresh; without it the second round would go on from the finished
    // state of the first.
    MD5Init(ctx);
    // Six pieces of 16384 bytes and a last one of 1696.
    for (std::size_t i = 0; i < data.size(); i += 16384) MD5Update(ctx, data.data() + i, std::min<std::size_t>(16384, data.size() - i));
    TMD5Digest digest{};
    MD5Final(ctx, digest);
    EXPECT_EQ(BytesToHex(digest.data(), digest.size()), MD5OfString(data));
  }
}

TEST(MD5, TextDigestIsOverUtf16LittleEndianAndEmptyForEmptyText) {
  EXPECT_EQ(MD5OfText(""), "");
  // The length is given because the bytes contain zeros, at which strlen would stop after one.
  EXPECT_EQ(MD5OfText("abc"), MD5OfBuffer("a\0b\0c\0", 6));
  EXPECT_EQ(MD5OfText("\xC3\xA9"), MD5OfBuffer("\xE9\0", 2));
  EXPECT_NE(MD5OfText("abc"), MD5OfString("abc"));
}
