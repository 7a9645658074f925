/*
 * Reads and writes the fixed-size length header of a packet and turns a Base64 configuration into
 * UTF-8 text. The text conversion decodes first, then scans the bytes once and rewrites only those
 * that are not valid UTF-8.
 */
#include "foundation/client_protocol.h"

#include <cstdio>
#include <cstring>

#include "foundation/base64.h"
#include "platform/code_page.h"
#include "platform/utf8.h"

namespace quillan::foundation {

bool ParsePacketHeader(const char* Text, std::uint32_t& Size) noexcept {
  std::uint32_t value = 0;
  for (int i = 0; i < 8; ++i) {
    const char c = Text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    // Eight digits fill the 32 bits exactly, so no shift loses a digit: "0000001f" gives 31. Size
    // is assigned only after all eight have passed.
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  Size = value;
  return true;
}

std::string FormatPacketHeader(std::uint32_t Size) {
  char header[16];
  std::snprintf(header, sizeof header, "%08X\r\n", static_cast<unsigned>(Size));
  return std::string(header, kPacketHeaderSize);
}

std::string DecodeConfigText(std::string_view Base64) {
  std::string bytes = DecodeBase64(Base64);
  // Runs of valid UTF-8 are copied whole; only a stray byte is converted on its own.
  std::string text;
  std::size_t run = 0;  // start of the valid run not yet copied
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::uint64_t word;
    if (pos + sizeof word <= bytes.size()) {
      std::memcpy(&word, bytes.data() + pos, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {  // eight ASCII bytes
        pos += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    // NextCodePoint moves pos past what it read, so start keeps the place of a stray byte for the
    // copy below.
    if (platform::NextCodePoint(bytes, pos) < platform::InvalidByteBase) continue;
    if (text.empty()) text.reserve(bytes.size() + 16);
    text.append(bytes, run, start - run);
    text += platform::AnsiToUtf8(std::string_view(bytes).substr(start, 1));
    run = pos;
  }
  // After any conversion run is at least 1, so 0 means nothing was replaced and text is still
  // empty.
  if (run == 0) return bytes;  // all of it valid UTF-8
  text.append(bytes, run, std::string::npos);
  return text;
}

}  // namespace quillan::foundation
