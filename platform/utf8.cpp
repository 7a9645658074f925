#include "platform/utf8.h"

namespace quillan::platform {

void AppendUTF8(std::string& Text, char32_t CodePoint) {
  const auto cp = static_cast<std::uint32_t>(CodePoint);
  if (cp < 0x80) {
    Text += static_cast<char>(cp);
  } else if (cp < 0x800) {
    Text += static_cast<char>(0xC0 | (cp >> 6));
    Text += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    Text += static_cast<char>(0xE0 | (cp >> 12));
    Text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    Text += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    Text += static_cast<char>(0xF0 | (cp >> 18));
    Text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    Text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    Text += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace quillan::platform
