#include "foundation/client_protocol.h"

#include <cstdio>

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
  const std::string bytes = DecodeBase64(Base64);
  std::string text;
  text.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    const size_t start = pos;
    const std::uint32_t cp = platform::NextCodePoint(bytes, pos);
    if (cp >= platform::InvalidByteBase)
      text += platform::AnsiToUtf8(std::string_view(bytes).substr(start, 1));
    else
      text.append(bytes, start, pos - start);
  }
  return text;
}

}  // namespace quillan::foundation
