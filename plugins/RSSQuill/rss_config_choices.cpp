/*
 * Translates the stored delimiter code and newline marker to a list entry and back. Going to an
 * entry searches a fixed table, and coming back indexes the same table, so its order must match
 * the list. The index just past each table is Other, whose value travels as text.
 */
#include "plugins/RSSQuill/rss_config_choices.h"

#include <stdexcept>

#include "platform/utf8.h"

namespace quillan::plugins::rss {

namespace {

constexpr std::int32_t kDelimiterCodes[] = {44, 58, 59, 9, 1};
const char* const kNewlineMarkers[] = {"\x01", "<br>", "\xC2\xB6", "\\CrLf", "{\\n}", "^p"};

// Folds ASCII letters only, so the bytes of a UTF-8 marker must match exactly.
bool SameIgnoringCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(A[i]) != lower(B[i])) return false;
  }
  return true;
}

}  // namespace

int DelimiterChoice(std::int32_t Code, std::string& OtherText) {
  OtherText.clear();
  for (int i = 0; i < 5; ++i)
    if (kDelimiterCodes[i] == Code) return i;
  // Code 124 gives Other with "|", while 0, a surrogate or a negative code gives Other with empty
  // text.
  if (IsDelimiterCharacter(Code)) platform::AppendUTF8(OtherText, static_cast<char32_t>(Code));
  return kDelimiterOther;
}

std::int32_t DelimiterFromChoice(int Index, std::string_view OtherText) {
  if (Index >= 0 && Index < 5) return kDelimiterCodes[Index];
  if (Index != kDelimiterOther)
    throw std::invalid_argument("Delimiter choice in dropdownlist combo unsupported by GetDelimiter function.");
  if (OtherText.empty()) return 0;
  std::size_t at = 0;
  const std::uint32_t code = platform::NextCodePoint(OtherText, at);
  // Characters after the first are ignored, and a result in the invalid-byte range becomes 0.
  return code < platform::InvalidByteBase ? static_cast<std::int32_t>(code) : 0;
}

bool IsDelimiterCharacter(std::int32_t Code) {
  return Code > 0 && Code <= 0x10FFFF && (Code < 0xD800 || Code > 0xDFFF);
}

int NewlineChoice(std::string_view Marker, std::string& OtherText) {
  OtherText.clear();
  for (int i = 0; i < 6; ++i)
    if (SameIgnoringCase(Marker, kNewlineMarkers[i])) return i;
  // A marker outside the table keeps its own spelling. A match does not: "<BR>" gives entry 1,
  // which comes back as "<br>".
  OtherText = Marker;
  return kNewlineOther;
}

std::string NewlineFromChoice(int Index, std::string_view OtherText) {
  if (Index >= 0 && Index < 6) return kNewlineMarkers[Index];
  if (Index == kNewlineOther) return std::string(OtherText);
  throw std::invalid_argument("New line choice in dropdownlist combo unsupported by GetNewline function.");
}

}  // namespace quillan::plugins::rss
