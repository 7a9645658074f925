#include "platform/text_fold.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace quillan::platform {

namespace {

// Next folded unit of text at i: a folded code point, or for an invalid byte a value above
// the Unicode range so it sorts after every character and equals only the same byte.
inline int32_t NextFolded(std::string_view s, int32_t& i) {
  const auto c0 = static_cast<uint8_t>(s[static_cast<size_t>(i)]);
  if (c0 < 0x80) {
    ++i;
    return (c0 >= 'A' && c0 <= 'Z') ? c0 + 32 : c0;
  }
  UChar32 c;
  const int32_t start = i;
  U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
  if (c < 0) {
    i = start + 1;
    return 0x110000 + c0;
  }
  return static_cast<int32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
}

}  // namespace

int CompareTextFold(std::string_view a, std::string_view b) {
  int32_t i = 0, j = 0;
  const auto na = static_cast<int32_t>(a.size()), nb = static_cast<int32_t>(b.size());
  while (i < na && j < nb) {
    const int32_t ca = NextFolded(a, i);
    const int32_t cb = NextFolded(b, j);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < na) return 1;
  if (j < nb) return -1;
  return 0;
}

bool SameTextFold(std::string_view a, std::string_view b) { return CompareTextFold(a, b) == 0; }

std::string FoldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    const int32_t c = NextFolded(text, i);
    if (c >= 0x110000) {
      out.push_back(static_cast<char>(c - 0x110000));
      continue;
    }
    char buf[U8_MAX_LENGTH];
    int32_t len = 0;
    [[maybe_unused]] UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, U8_MAX_LENGTH, c, error);
    out.append(buf, static_cast<size_t>(len));
  }
  return out;
}

}  // namespace quillan::platform
