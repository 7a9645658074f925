/*
 * Scans a query text once from left to right and decides by its bare words and semicolons whether
 * it may run; no SQL grammar is parsed. Comments and quoted spans are stepped over whole, so a
 * word or semicolon inside them counts for nothing. The first refusal ends the scan and sets the
 * reason when one is asked for.
 */
#include "platform/odbc/sql_guard.h"

#include <algorithm>
#include <cctype>

namespace quillan::platform::odbc {
namespace {

// Bytes from 0x80 up count as word characters, so a UTF-8 name stays whole and no listed word is
// cut out of its tail. The cast is needed because isalnum is undefined for negative values.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }

bool Refuse(std::string* Reason, std::string Text) {
  if (Reason) *Reason = std::move(Text);
  return false;
}

// Skips a quoted span starting at Text[i] (the opening character) whose closing is Close,
// doubled to escape; false when it never closes.
bool SkipQuoted(std::string_view Text, std::size_t& i, char Close) {
  // On success i ends just past the closing character: for 'a''b' the doubled pair is stepped over
  // and i goes from 0 to 6.
  for (++i; i < Text.size(); ++i) {
    if (Text[i] != Close) continue;
    if (i + 1 < Text.size() && Text[i + 1] == Close) {
      ++i;
      continue;
    }
    ++i;
    return true;
  }
  return false;
}

}  // namespace

bool IsSingleReadStatement(std::string_view Text, std::string* Reason) {
  // Matched against whole lower-case words: update_count passes, while an unquoted column named
  // lock is refused.
  static const char* const kWriting[] = {
      "insert", "update", "delete", "merge", "upsert", "into", "create", "drop", "alter", "truncate", "pragma",
      "attach", "detach", "vacuum", "copy", "grant", "revoke", "call", "exec", "execute", "lock", "begin",
      "commit", "rollback", "savepoint", "prepare", "listen", "notify"};
  std::string first;
  bool ended = false;  // a top-level ';' was seen
  std::size_t i = 0;
  const std::size_t n = Text.size();
  while (i < n) {
    const char c = Text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < n && Text[i + 1] == '-') {
      while (i < n && Text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && Text[i + 1] == '*') {
      const std::size_t close = Text.find("*/", i + 2);
      if (close == std::string_view::npos) return Refuse(Reason, "an unclosed comment");
      i = close + 2;
    } else if (c == ';') {
      ended = true;
      ++i;
    } else if (ended) {
      // Blanks, comments and further semicolons are taken by the branches above, so only other
      // text after a semicolon gets here.
      return Refuse(Reason, "more than one statement");
    } else if (c == '\'' || c == '"' || c == '`') {
      if (!SkipQuoted(Text, i, c)) return Refuse(Reason, "an unclosed quote");
    } else if (c == '[') {
      if (!SkipQuoted(Text, i, ']')) return Refuse(Reason, "an unclosed bracket");
    } else if (IsWordChar(c)) {
      std::string word;
      while (i < n && IsWordChar(Text[i])) word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(Text[i++]))));
      if (first.empty()) {
        first = word;
        if (first != "select" && first != "with") return Refuse(Reason, "not a SELECT statement");
      } else if (std::find(std::begin(kWriting), std::end(kWriting), word) != std::end(kWriting)) {
        return Refuse(Reason, "the word " + word + " is not allowed in a query");
      }
    } else {
      ++i;
    }
  }
  if (first.empty()) return Refuse(Reason, "an empty statement");
  return true;
}

}  // namespace quillan::platform::odbc
