/*
 * Converts between bytes and Base64 text. Encoding maps three bytes at a time to four characters
 * of kAlphabet; decoding looks each character up in kTable, built from the same alphabet at
 * compile time, and gathers four values before it writes up to three bytes. The forms that return
 * a string are thin wrappers that size or clear the buffer around the real loops.
 */
#include "foundation/base64.h"

#include <array>
#include <cstdint>

namespace quillan::foundation {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kInvalid = -1;
constexpr std::int8_t kBlank = -2;
constexpr std::int8_t kPad = -3;

// Blanks, padding and foreign characters get distinct negative codes, so a single lookup separates
// them from the values 0 to 63.
constexpr std::array<std::int8_t, 256> MakeTable() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  t[' '] = t['\t'] = t['\r'] = t['\n'] = kBlank;
  t['='] = kPad;
  return t;
}
constexpr auto kTable = MakeTable();

}  // namespace

void EncodeBase64Buf(const void* source, char* dest, std::size_t length) {
  const auto* s = static_cast<const unsigned char*>(source);
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const std::uint32_t v = (s[i] << 16) | (s[i + 1] << 8) | s[i + 2];
    *dest++ = kAlphabet[v >> 18];
    *dest++ = kAlphabet[(v >> 12) & 63];
    *dest++ = kAlphabet[(v >> 6) & 63];
    *dest++ = kAlphabet[v & 63];
  }
  // One byte left over gives two characters and "==", two give three and "=": the single byte 0x4D
  // becomes "TQ==".
  const std::size_t rest = length - i;
  if (rest > 0) {
    const std::uint32_t v = (s[i] << 16) | (rest == 2 ? s[i + 1] << 8 : 0);
    *dest++ = kAlphabet[v >> 18];
    *dest++ = kAlphabet[(v >> 12) & 63];
    *dest++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *dest++ = '=';
  }
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  EncodeBase64Buf(bytes.data(), out.data(), bytes.size());
  return out;
}

bool TryDecodeBase64(std::string_view text, std::string& bytes) {
  // Written through a pointer into room for the longest result, then cut to size: large
  // texts (configurations of a megabyte) decode at memory speed.
  bytes.resize(text.size() / 4 * 3 + 3);
  char* out = bytes.data();
  std::int8_t group[4];
  int n = 0;
  for (const char ch : text) {
    const std::int8_t v = kTable[static_cast<unsigned char>(ch)];
    if (v == kBlank) continue;
    if (v == kInvalid) {
      bytes.clear();
      return false;
    }
    // Padding is stored like a value and judged only once the group is full, because its place
    // decides whether it is allowed.
    group[n++] = v;
    if (n < 4) continue;
    n = 0;
    // "=" may only stand in the last one or two places of a group.
    if (group[0] == kPad || group[1] == kPad || (group[2] == kPad && group[3] != kPad)) {
      bytes.clear();
      return false;
    }
    *out++ = static_cast<char>((group[0] << 2) | (group[1] >> 4));
    if (group[2] == kPad) continue;
    *out++ = static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2));
    if (group[3] == kPad) continue;
    *out++ = static_cast<char>(((group[2] & 3) << 6) | group[3]);
  }
  if (n != 0) {  // a final group of one to three characters
    bytes.clear();
    return false;
  }
  // Cuts off the unused room: "TQ==" reserves 6 bytes and keeps 1.
  bytes.resize(static_cast<std::size_t>(out - bytes.data()));
  return true;
}

std::string DecodeBase64(std::string_view text) {
  std::string bytes;
  TryDecodeBase64(text, bytes);
  return bytes;
}

}  // namespace quillan::foundation
