#include "platform/text_fold.h"

#include <unicode/uchar.h>

namespace quillan::platform {

std::uint32_t FoldCodePoint(std::uint32_t CodePoint) {
  if (CodePoint < 0x80) return (CodePoint >= 'A' && CodePoint <= 'Z') ? CodePoint + 32 : CodePoint;
  if (CodePoint >= InvalidByteBase) return CodePoint;
  return static_cast<std::uint32_t>(u_foldCase(static_cast<UChar32>(CodePoint), U_FOLD_CASE_DEFAULT));
}

namespace {

// Next folded unit of text at i: a folded code point or an invalid byte's unit.
inline std::uint32_t NextFolded(std::string_view s, std::size_t& i) {
  const auto c0 = static_cast<unsigned char>(s[i]);
  if (c0 < 0x80) {
    ++i;
    return (c0 >= 'A' && c0 <= 'Z') ? c0 + 32u : c0;
  }
  return FoldCodePoint(NextCodePoint(s, i));
}

}  // namespace

int CompareTextFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const std::uint32_t ca = NextFolded(a, i);
    const std::uint32_t cb = NextFolded(b, j);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool SameTextFold(std::string_view a, std::string_view b) { return CompareTextFold(a, b) == 0; }

std::string FoldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint32_t c = NextFolded(text, i);
    if (c >= InvalidByteBase) {
      out.push_back(static_cast<char>(c - InvalidByteBase));
      continue;
    }
    AppendUTF8(out, static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace quillan::platform
