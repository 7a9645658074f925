/*
 * Escapes text in one pass over its bytes, so that it stays on a single log line.
 */
#include "contract/log_text.h"

namespace quillan::contract {

std::string EscapeControlCharacters(std::string_view Text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    // As a signed char, a UTF-8 byte would be negative and pass the "< 0x20" test below.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      // Doubling keeps a literal backslash followed by "n" distinct from an escaped newline.
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

}  // namespace quillan::contract
