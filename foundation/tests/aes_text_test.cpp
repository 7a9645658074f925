/*
 * Checks AES encryption of texts to upper-case hex and back, against fixed vectors and against the
 * functions themselves. The third argument of the encryption selects a hashed key instead of the
 * key's own characters, the fourth pads the last block with zero bytes. Hex results are turned
 * back into raw bytes where single cipher bytes matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/aes_text.h"
#include "foundation/hex_text.h"

using namespace quillan::foundation;

namespace {
std::string Bytes(std::string_view hex) {
  std::string out;
  EXPECT_TRUE(HexToBytes(hex, out));
  return out;
}
// Appended byte by byte because the key starts with a zero byte, at which a C string literal would
// end.
std::string KeyText0To31() {
  std::string k;
  for (int i = 0; i < 32; ++i) k += static_cast<char>(i);
  return k;
}
}  // namespace

TEST(AESText, Fips197Aes256Vector) {
  const std::string plain = Bytes("00112233445566778899AABBCCDDEEFF");
  const std::string hex = AESEncryptToHex(plain, KeyText0To31(), false, false);
  EXPECT_EQ(hex, "8EA2B7CA516745BFEAFC49904B496089");
  EXPECT_EQ(AESDecryptFromHex(hex, KeyText0To31(), false), plain);
}

TEST(AESText, HashedKeyIsSha256OfTheKeyText) {
  // SHA-256("abc") as the key, one block.
  EXPECT_EQ(AESEncryptToHex("Secret password!", "abc", true, false), "7C32AAAD5EAF83A92F99A9EE26D83A43");
}

TEST(AESText, PartialFinalBlockIsXoredWithTheEncryptionOfZeros) {
  const std::string key = "k3y";
  // Sixteen zero bytes are one whole block, so zeros holds what the tail is XORed with: cipher
  // byte 16 must be 'H' ^ zeros[0].
  const std::string zeros = Bytes(AESEncryptToHex(std::string(16, '\0'), key, false, false));
  const std::string data = "0123456789abcdefHELLO";  // one whole block and five bytes
  const std::string cipher = Bytes(AESEncryptToHex(data, key, false, false));
  ASSERT_EQ(cipher.size(), 21u);
  EXPECT_EQ(cipher.substr(0, 16), Bytes(AESEncryptToHex(data.substr(0, 16), key, false, false)));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cipher[16 + i], static_cast<char>(data[16 + i] ^ zeros[i]));
  EXPECT_EQ(AESDecryptFromHex(BytesToHex(cipher.data(), cipher.size()), key, false), data);
}

TEST(AESText, LengthsPaddingAndEmptyTexts) {
  EXPECT_EQ(AESEncryptToHex("hello", "key", false, false).size(), 10u);
  const std::string padded = AESEncryptToHex("hello", "key", false, true);
  EXPECT_EQ(padded.size(), 32u);
  // Padding is not removed on decryption: 5 bytes were filled up to 16, so eleven zero bytes
  // follow the text.
  EXPECT_EQ(AESDecryptFromHex(padded, "key", false), std::string("hello") + std::string(11, '\0'));
  EXPECT_EQ(AESEncryptToHex("", "key", true, true), "");
  EXPECT_EQ(AESDecryptFromHex("", "key", true), "");
}

TEST(AESText, KeyFormsCutPadAndUseTheAnsiCodePage) {
  const std::string key40 = "0123456789012345678901234567890123456789";
  const std::string data = "a secret";
  // Plain keys count only their first 32 characters; hashed keys count all.
  EXPECT_EQ(AESEncryptToHex(data, key40, false, false), AESEncryptToHex(data, key40.substr(0, 32), false, false));
  EXPECT_NE(AESEncryptToHex(data, key40, true, false), AESEncryptToHex(data, key40.substr(0, 32), true, false));
  // A short key is padded with zero bytes; "é" is one byte (0xE9) in the ANSI code page.
  EXPECT_EQ(AESEncryptToHex(data, "ab", false, false), AESEncryptToHex(data, std::string("ab\0\0", 4), false, false));
  EXPECT_EQ(AESEncryptToHex(data, "\xC3\xA9", false, false), "7F66B3EE751A7291");
}

TEST(AESText, MalformedHexDecryptsToNothing) {
  // An odd number of digits and non-hex characters both give the empty text, the same result as
  // empty input.
  EXPECT_EQ(AESDecryptFromHex("ABC", "key", false), "");
  EXPECT_EQ(AESDecryptFromHex("ZZ", "key", false), "");
}
