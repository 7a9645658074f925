/*
 * Cuts tokens off the front of strings and offers small helpers for positions, numbers, URLs and
 * sizes. The cutting functions change the caller's text in place and share CutAt, which gets the
 * delimiter's place from DelimiterIndex; they differ in what they strip first: spaces, leading
 * delimiters or nothing. Positions come in and go out 1-based and are turned into 0-based indexes
 * inside.
 */
#include "foundation/string_tools.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quillan::foundation {

namespace {

// Position as a 0-based index of the delimiter, or npos: a caller's position is trusted
// only when it lies inside the text.
std::size_t DelimiterIndex(std::string_view Text, std::string_view Delim, int Position) {
  // An empty delimiter counts as not found; find would report it at index 0 and every token would
  // be empty.
  if (Position <= 0) return Delim.empty() ? std::string_view::npos : Text.find(Delim);
  const auto index = static_cast<std::size_t>(Position - 1);
  return index < Text.size() ? index : std::string_view::npos;
}

void CutAt(std::string& Text, std::string_view Delim, int Position, std::string& Token) {
  const std::size_t index = DelimiterIndex(Text, Delim, Position);
  if (index == std::string_view::npos) {
    Token = std::move(Text);
    // A moved-from string has no specified content, so it is emptied explicitly.
    Text.clear();
    return;
  }
  Token.assign(Text, 0, index);
  // "a,b" cut at "," has index 1: two bytes go and "b" stays. At least one byte is dropped even
  // for an empty delimiter with a given Position, so repeated cuts move forward.
  Text.erase(0, std::min(Text.size(), index + std::max<std::size_t>(Delim.size(), 1)));
}

void StripLeading(std::string& Text, std::string_view Delim) {
  if (Delim.empty()) return;
  std::size_t start = 0;
  while (Text.compare(start, Delim.size(), Delim) == 0) start += Delim.size();
  // One erase after counting: ",,a" with "," gives start 2 and leaves "a".
  Text.erase(0, start);
}

}  // namespace

void CutToken(std::string& Source, std::string_view Delimiter, int Position, std::string& Token) {
  // A text of spaces alone gives npos, which min turns into the full size. Position counts in the
  // text left after this: in "  ab,c" the comma is at 3.
  Source.erase(0, std::min(Source.size(), Source.find_first_not_of(' ')));
  CutAt(Source, Delimiter, Position, Token);
}

void CutLeft(std::string& Source, int Count, std::string& Left) {
  // A zero or negative Count moves nothing, and one beyond the end moves the whole text.
  const std::size_t n = Count <= 0 ? 0 : std::min(Source.size(), static_cast<std::size_t>(Count));
  Left.assign(Source, 0, n);
  Source.erase(0, n);
}

int NthCharPos(char Ch, std::string_view Text, int Start, int Count) {
  if (Count <= 0) return 0;
  // Start only says where counting begins; the result is still a position in the whole text.
  // Looking for the first ',' in "a,b,c" from 3 gives 4.
  const std::size_t begin = Start <= 1 ? 0 : static_cast<std::size_t>(Start - 1);
  for (std::size_t i = begin; i < Text.size(); ++i)
    if (Text[i] == Ch && --Count == 0) return static_cast<int>(i + 1);
  return 0;
}

std::string SetTrailingChar(std::string_view Text, bool Ensure, char Ch) {
  std::string result(Text);
  if (result.empty()) return result;
  if (Ensure) {
    if (result.back() != Ch) result += Ch;
  } else {
    while (!result.empty() && result.back() == Ch) result.pop_back();
  }
  return result;
}

std::string IfThenStr(bool Condition, std::string_view A, std::string_view B) {
  return std::string(Condition ? A : B);
}

std::string FirstToken(std::string_view Text, std::string_view Delim) {
  // An empty delimiter would match forever in the loop below without removing anything.
  if (Delim.empty()) return std::string(Text);
  while (Text.substr(0, Delim.size()) == Delim) Text.remove_prefix(Delim.size());
  return std::string(Text.substr(0, Text.find(Delim)));
}

void NextToken(std::string& Text, std::string_view Delim, int Position, std::string& Token) {
  // A given Position refers to the text as it stands; stripping first would shift it.
  if (Position <= 0) StripLeading(Text, Delim);
  CutAt(Text, Delim, Position, Token);
}

void SplitToken(std::string& Text, std::string_view Delim, int Position, std::string& Token) {
  CutAt(Text, Delim, Position, Token);
}

std::string AfterLastChar(std::string_view Text, char Ch) {
  // Without Ch the whole text comes back; when Ch is the last byte the result is empty.
  const std::size_t pos = Text.rfind(Ch);
  return std::string(pos == std::string_view::npos ? Text : Text.substr(pos + 1));
}

int CharPosFrom(std::string_view Text, char Ch, int Start) {
  // Unlike NthCharPos, a Start below 1 finds nothing instead of beginning at the first byte.
  if (Start <= 0 || static_cast<std::size_t>(Start) > Text.size()) return 0;
  const std::size_t pos = Text.find(Ch, static_cast<std::size_t>(Start - 1));
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos + 1);
}

bool SplitTrailingNumber(std::string& Text, int& Number, bool AllowAllDigits, bool RequireUnderscore) {
  // Ends as the index of the first trailing digit: 7 for "Source_12".
  std::size_t n = Text.size();
  while (n > 0 && Text[n - 1] >= '0' && Text[n - 1] <= '9') --n;
  // This also refuses a text of digits alone, whatever AllowAllDigits says.
  if (RequireUnderscore && (n == 0 || Text[n - 1] != '_')) return false;
  if (n == 0 && !AllowAllDigits) return false;
  int value = 0;
  const char* first = Text.data() + n;
  const char* last = Text.data() + Text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  // Nothing is cut when the digits are missing or too long for an integer: the text keeps them.
  if (first == last || error != std::errc() || end != last) return false;
  // Leading zeros are lost in the number: "a_007" gives 7.
  Number = value;
  Text.resize(n);
  return true;
}

// The sign counts towards Width, and longer numbers are never shortened.
std::string ZeroPadInt(std::int64_t Value, int Width) {
  std::string digits = std::to_string(Value);
  const bool negative = Value < 0;
  // Zeros go after the sign, so -5 with width 3 reads "-05".
  while (static_cast<int>(digits.size()) < Width) digits.insert(negative ? 1 : 0, 1, '0');
  return digits;
}

std::string EnsureURLScheme(std::string_view URL) {
  // Only "://" counts as a scheme, so "mailto:x" gets the prefix too.
  if (!URL.empty() && URL.find("://") == std::string_view::npos) return "http://" + std::string(URL);
  return std::string(URL);
}

bool IsWebAddress(std::string_view Text) {
  // Case matters here: "HTTP:" is refused. On a shorter text substr just yields what there is.
  return Text.substr(0, 5) == "http:" || Text.substr(0, 6) == "https:";
}

std::string FormatByteSize(std::int64_t Bytes) {
  static const char* const kUnits[] = {" B", " KB", " MB", " GB", " TB"};
  int k = 0;
  double value = static_cast<double>(Bytes);
  // 1536 becomes 1.5 with k at 1, so "1.5 KB". The absolute value lets negative sizes scale too,
  // and k stops at TB.
  while (k < 4 && std::fabs(value) >= 1024.0) {
    value /= 1024.0;
    ++k;
  }
  char text[64];
  if (k == 0)
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(Bytes));
  else
    std::snprintf(text, sizeof(text), "%.4g", value);
  return std::string(text) + kUnits[k];
}

bool SameTextAscii(std::string_view A, std::string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    // Folded by plain range tests instead of tolower, so the locale has no say and the bytes of
    // non-ASCII characters stay as they are.
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace quillan::foundation
