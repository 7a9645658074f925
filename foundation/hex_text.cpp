/*
 * Converts bytes to hexadecimal text and back, the decoder taking each digit's value from one
 * shared helper that reports a non-digit as -1.
 */
#include "foundation/hex_text.h"

namespace quillan::foundation {

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::string BytesToHex(const void* data, std::size_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Unsigned, so a byte from 0x80 up shifts to an index of 8 to 15 and not a negative one.
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out(length * 2, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 0x0F];
  }
  return out;
}

// Must not be given a view of bytes as hex: bytes is emptied before hex is read. Empty text
// succeeds with empty bytes.
bool HexToBytes(std::string_view hex, std::string& bytes) {
  bytes.clear();
  if (hex.size() % 2 != 0) return false;
  bytes.resize(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int hi = HexValue(hex[2 * i]);
    const int lo = HexValue(hex[2 * i + 1]);
    // Bytes decoded before the bad digit are dropped too, so failure leaves no partial result.
    if (hi < 0 || lo < 0) {
      bytes.clear();
      return false;
    }
    // "4f" gives hi 4 and lo 15, so 64 | 15 = 79.
    bytes[i] = static_cast<char>((hi << 4) | lo);
  }
  return true;
}

}  // namespace quillan::foundation
