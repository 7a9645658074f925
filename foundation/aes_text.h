#pragma once

#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::foundation {

// AES-256 of short byte strings to upper-case hexadecimal text and back, the stored form
// of passwords and secrets in settings.
//
// Key: with keyIsHash, the SHA-256 of the key text in the ANSI code page; otherwise the
// key text in the ANSI code page, cut to 32 bytes or padded with zero bytes to 32.
// Whole 16-byte blocks are encrypted independently (ECB); a final partial block is XORed
// with the encryption of 16 zero bytes, so the output is as long as the input and short
// texts round-trip without padding. With padTo16 the data is first padded with zero bytes
// to a multiple of 16 (the zeros stay in the decrypted text).
QUILLAN_API std::string AESEncryptToHex(std::string_view data, std::string_view key, bool keyIsHash,
                                        bool padTo16);
// Empty for empty or malformed hexadecimal text (odd length, a non-digit).
QUILLAN_API std::string AESDecryptFromHex(std::string_view hex, std::string_view key, bool keyIsHash);

}  // namespace quillan::foundation
