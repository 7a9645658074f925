/*
 * Runs the same JSON pieces through TJSONParser and through Boost.JSON's basic_parser and reduces
 * each run to a TResult that can be compared. TJSONParser reports straight to a TRecord, while
 * Boost's events pass through TBoostHandler, which joins split texts before recording them. Both
 * sides work under the depth limit kJSONMaxDepth and may be given the text in pieces, so the
 * effect of a split can be checked too. For a refused text the events may stop at different
 * points, so compare them when both sides accept.
 */
#pragma once

// JSON parse events written down as text, from our parser and from Boost.JSON's event
// parser fed the way the bridge once fed it, so that tests and the fuzz target can compare
// what each accepts and delivers.

#include <boost/json/basic_parser_impl.hpp>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_bridge.h"
#include "foundation/json_parser.h"

namespace quillan::foundation::json_events {

// One line per event: "{", "}", "[", "]", or K (name), S (string), N (number), L (true,
// false, null) with the text's length and the text.
class TRecord {
 public:
  // TRecord is the handler type given to TJSONParser, and TBoostHandler takes pointers to these
  // methods, so a changed name or signature affects both.
  void BeginObject() { FText += "{\n"; }
  void EndObject() { FText += "}\n"; }
  void BeginArray() { FText += "[\n"; }
  void EndArray() { FText += "]\n"; }
  void Key(std::string_view Text) { Put('K', Text); }
  void String(std::string_view Text) { Put('S', Text); }
  void Number(std::string_view Text) { Put('N', Text); }
  void Literal(std::string_view Text) { Put('L', Text); }
  const std::string& Text() const noexcept { return FText; }

 private:
  // The length in bytes keeps texts with line breaks unambiguous. The string a, line break, S1:b
  // is written with S6: in front and cannot be taken for the two strings a and b.
  void Put(char Kind, std::string_view Text) {
    FText += Kind;
    FText += std::to_string(Text.size());
    FText += ':';
    FText += Text;
    FText += '\n';
  }
  std::string FText;
};

struct TResult {
  bool Accepted = false;
  std::string Events;  // what was delivered (complete only when accepted)
  // Boost only: every number's text is the one its binary value prints as; why the text
  // was refused (none for data after the value).
  bool NumbersPrintAsWritten = true;
  boost::json::error_code Error;
};

inline TResult ParseOurs(const std::vector<std::string_view>& Pieces) {
  TRecord record;
  TJSONParser<TRecord> parser(record, kJSONMaxDepth);
  bool ok = true;
  for (const std::string_view piece : Pieces) {
    // After the first refusal the remaining pieces are skipped, and so is Finish, so the record
    // keeps what was delivered up to that point.
    if (ok) ok = parser.Write(piece);
  }
  // Each piece of an unfinished text such as [1 may be accepted on its own; that the value is
  // incomplete shows here.
  if (ok) ok = parser.Finish();
  TResult result;
  result.Accepted = ok;
  result.Events = record.Text();
  return result;
}

inline TResult ParseOurs(std::string_view Text) { return ParseOurs(std::vector<std::string_view>{Text}); }

// Boost.JSON's events as the bridge's handler took them: parts joined, numbers by their text.
class TBoostHandler {
 public:
  // basic_parser requires these four constants of its handler. The largest size_t amounts to no
  // limit, which leaves depth as the one limit set.
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

  explicit TBoostHandler(TResult* Result) : FResult(Result) {}

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_array_begin(boost::json::error_code&) { return Event(&TRecord::BeginArray); }
  bool on_array_end(std::size_t, boost::json::error_code&) { return Event(&TRecord::EndArray); }
  bool on_object_begin(boost::json::error_code&) { return Event(&TRecord::BeginObject); }
  bool on_object_end(std::size_t, boost::json::error_code&) { return Event(&TRecord::EndObject); }
  // Boost hands over a text in parts, for instance when it runs across two pieces. The last part
  // comes with on_string, on_key or the number event, which completes the text.
  bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) { return Part(s); }
  bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    FRecord.String(Whole(s));
    return Done();
  }
  bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) { return Part(s); }
  bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    FRecord.Key(Whole(s));
    return Done();
  }
  bool on_number_part(boost::json::string_view s, boost::json::error_code&) { return Part(s); }
  bool on_int64(std::int64_t v, boost::json::string_view s, boost::json::error_code&) {
    return Number(s, std::to_string(v));
  }
  bool on_uint64(std::uint64_t v, boost::json::string_view s, boost::json::error_code&) {
    return Number(s, std::to_string(v));
  }
  bool on_double(double v, boost::json::string_view s, boost::json::error_code&) {
    // The shortest form of a double takes at most 24 characters, so the buffer is large enough and
    // the result needs no check.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return Number(s, std::string(buf, r.ptr));
  }
  bool on_bool(bool b, boost::json::error_code&) {
    FRecord.Literal(b ? "true" : "false");
    return true;
  }
  bool on_null(boost::json::error_code&) {
    FRecord.Literal("null");
    return true;
  }
  // The handler interface requires both comment methods, but comments are not enabled in the
  // options, so a comment is refused instead of reported.
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

  TRecord FRecord;

 private:
  bool Event(void (TRecord::*E)()) {
    (FRecord.*E)();
    return true;
  }
  bool Part(boost::json::string_view s) {
    FBuffer.append(s.data(), s.size());
    return true;
  }
  // The view points into FBuffer, so the text has to be recorded before Done clears the buffer for
  // the next one.
  std::string_view Whole(boost::json::string_view s) {
    FBuffer.append(s.data(), s.size());
    return FBuffer;
  }
  bool Done() {
    FBuffer.clear();
    return true;
  }
  bool Number(boost::json::string_view s, const std::string& Printed) {
    const std::string_view text = Whole(s);
    // For 1.50 the double prints as 1.5, which clears the flag. It is not set again, so one such
    // number marks the whole run.
    if (text != Printed) FResult->NumbersPrintAsWritten = false;
    FRecord.Number(text);
    return Done();
  }

  TResult* FResult;
  std::string FBuffer;
};

// An empty text counts as blank, which ParseBoost needs when a piece has been used up completely.
inline bool IsJSONBlank(std::string_view Text) noexcept {
  for (const char c : Text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

inline TResult ParseBoost(const std::vector<std::string_view>& Pieces) {
  TResult result;
  boost::json::parse_options options;
  options.max_depth = kJSONMaxDepth;
  // Invalid bytes in strings reach the handler unchanged instead of ending the parse.
  options.allow_invalid_utf8 = true;
  boost::json::basic_parser<TBoostHandler> parser(options, &result);
  boost::json::error_code ec;
  const auto finish = [&](bool accepted) {
    result.Accepted = accepted;
    result.Error = ec;
    result.Events = parser.handler().FRecord.Text();
    return result;
  };
  for (std::string_view piece : Pieces) {
    if (!parser.done()) {
      // The first argument says that more may follow, so a number at the end of a piece stays
      // open. After a complete value the parser stops: for [1] x the x is left over, is not blank,
      // and the text is refused without an error code.
      const std::size_t used = parser.write_some(true, piece.data(), piece.size(), ec);
      if (ec) return finish(false);
      piece.remove_prefix(used);
    }
    if (!IsJSONBlank(piece)) return finish(false);
  }
  if (!parser.done()) {
    // The empty last call tells the parser that the text is over. It completes an open number such
    // as 12 and turns an unfinished value into an error.
    parser.write_some(false, "", 0, ec);
    if (ec) return finish(false);
  }
  return finish(true);
}

inline TResult ParseBoost(std::string_view Text) { return ParseBoost(std::vector<std::string_view>{Text}); }

}  // namespace quillan::foundation::json_events
