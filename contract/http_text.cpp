#include "contract/http_text.h"

#include "foundation/base64.h"
#include "platform/code_page.h"

namespace quillan::contract {

std::string MakeBasicAuthValue(std::string_view Name, std::string_view Password) {
  return "Basic " + foundation::EncodeBase64(platform::Utf8ToAnsi(std::string(Name) + ":" + std::string(Password)));
}

std::string PercentEncode(std::string_view Text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Text.size());
  for (const char ch : Text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace quillan::contract
