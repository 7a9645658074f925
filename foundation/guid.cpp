/*
 * Converts GUIDs to and from their braced text form. Parsing checks the length and punctuation
 * first, then reads each field at its fixed position through ReadHex.
 */
#include "foundation/guid.h"

#include <cstdio>

namespace quillan::foundation {

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Each digit shifts the value by four bits: "1F" gives 1, then 16 + 15 = 31. The caller makes sure
// that the range lies within the text.
bool ReadHex(std::string_view text, std::size_t pos, std::size_t count, std::uint64_t& value) {
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0) return false;
    value = (value << 4) | static_cast<unsigned>(d);
  }
  return true;
}
}  // namespace

std::string GUIDToString(const TGUID& g) {
  // 38 characters and the terminating zero.
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3,
                g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}

bool TryStringToGUID(std::string_view t, TGUID& guid) noexcept {
  if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' ||
      t[24] != '-')
    return false;
  // Filled separately, so the caller's guid stays unchanged when a later digit is bad.
  TGUID g;
  std::uint64_t v;
  if (!ReadHex(t, 1, 8, v)) return false;
  g.D1 = static_cast<std::uint32_t>(v);
  if (!ReadHex(t, 10, 4, v)) return false;
  g.D2 = static_cast<std::uint16_t>(v);
  if (!ReadHex(t, 15, 4, v)) return false;
  g.D3 = static_cast<std::uint16_t>(v);
  // The gap between 22 and 25 steps over the dash at 24.
  static constexpr std::size_t kPos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(t, kPos[i], 2, v)) return false;
    g.D4[i] = static_cast<std::uint8_t>(v);
  }
  guid = g;
  return true;
}

}  // namespace quillan::foundation
