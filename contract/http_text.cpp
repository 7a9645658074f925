/*
 * Builds and rewrites the text pieces of HTTP requests: the Basic credentials, percent-encoded
 * values and placeholder replacement. The functions keep no state and work byte by byte, folding
 * case for ASCII letters only, so multi-byte UTF-8 sequences are compared exactly.
 */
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
    // The unsigned value keeps the table index in range for bytes above 0x7F: 0xE9 gives kHex[14]
    // and kHex[9], so "%E9".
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

namespace {
char LowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool SameTextIgnoringCase(std::string_view A, std::string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
  return true;
}

std::string ReplaceText(std::string_view Text, std::string_view Pattern, std::string_view Value, bool IgnoreCase) {
  // An empty pattern would match everywhere without advancing i, and the loop would never end.
  if (Pattern.empty()) return std::string(Text);
  std::string out;
  std::size_t i = 0;
  while (i < Text.size()) {
    // Near the end of Text, substr returns a shorter piece, which the size test rejects.
    const std::string_view part = Text.substr(i, Pattern.size());
    if (part.size() == Pattern.size() && (IgnoreCase ? SameTextIgnoringCase(part, Pattern) : part == Pattern)) {
      out.append(Value);
      i += Pattern.size();
    } else {
      out.push_back(Text[i++]);
    }
  }
  return out;
}

}  // namespace quillan::contract
