#pragma once

// Request-key helpers: how every source turns the addressing texts of a request element
// (t, c, r) into the keys it looks up. Two kinds of macro:
// - "%name%": replaced by the value of the request's <params><param name=".." value=".."/>;
// - "<...>": a computed index, written back between the same brackets ("team<N+1>" with
//   N=3 gives "team<4>", which the path syntax reads as the fourth "team").
// The request document's cursor is on the request element and is left there; nothing in
// the document changes. Request may be null (no parameters, N = 0).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/xml_document.h"
#include "foundation/xml_letter_attributes.h"
#include "platform/export.h"

namespace quillan::contract {

// Longest key the parameter macros may build: a parameter whose replacement would make the
// key longer is not replaced (nested parameters could otherwise multiply a short request
// into gigabytes).
inline constexpr std::size_t kMaxRequestKeyLength = 64 * 1024;

// Every "%name%" of Text replaced by its value, one pass per param in document order
// (exact case; replacements are not rescanned within a pass).
QUILLAN_API std::string ReplaceParams(std::string_view Text, const foundation::TXMLUnicode* Request);

// ReplaceParams twice (one level of nesting), then each "<expr>" span evaluated as real
// arithmetic (+ - * / parentheses, N = the request's N attribute, 0 when absent), rounded
// halves-to-even and written back as "<integer>"; a span that does not evaluate stays as
// it was. "<" inside an open span copies the earlier "<..." literally; an unclosed span at
// the end is dropped with everything after its "<".
QUILLAN_API std::string ResolveRequestKey(std::string_view Text, const foundation::TXMLUnicode* Request);

// The index-formula calculator: digits form one number, "N"/"n" loads Index, the last of
// + - * % / is the operator applied to (accumulator, number). Any other character, or a
// number beyond 32 bits, gives Text unchanged; no digits gives the accumulator.
// "N+1" (4) = "5", "2*3" = "0", "" = "0".
QUILLAN_API std::string CalcIndexFormula(std::string_view Text, std::int32_t Index);

// The operators of CalcIndexFormula.
enum class TIndexOperation : std::uint8_t { Assign, Add, Subtract, Multiply, Remainder, Divide };
// Accumulator combined with Number; Remainder and Divide (quotient toward zero) change
// nothing unless Number > 0; Add, Subtract and Multiply wrap at 32 bits.
QUILLAN_API std::int32_t ApplyIndexOperation(TIndexOperation Operation, std::int32_t Accumulator, std::int32_t Number);

// Every "<...>" span replaced by CalcIndexFormula(span, Index), kept in brackets; the same
// bracket rules as ResolveRequestKey.
QUILLAN_API std::string ExpandIndexMacros(std::string_view Text, std::int32_t Index);

// ResolveRequestKey of the request element's c, r and t into the outputs given (null to
// skip one); missing attributes read as "". Brackets stay: c="<2>" gives "<2>".
QUILLAN_API void ParseFieldRequest(const foundation::TXMLUnicode* Request, std::string* Row, std::string* Column,
                                   std::string* Table);

// The keys of ParseFieldRequest as views, made without copying: of the request's own
// characters for a key without macros, else of the matching string of Room. They stay valid
// while the request and Room are unchanged.
struct TFieldKeys {
  std::string_view Row, Column, Table;
};
struct TFieldKeyRoom {
  std::string Row, Column, Table;
};

namespace key_detail {
// The texts of the request element's c, r and t ("" for those missing or without request).
struct TFieldTexts {
  std::string_view Column, Row, Table;
  explicit TFieldTexts(const foundation::TXMLUnicode* Request) noexcept {
    const foundation::TXMLElement* request = Request != nullptr ? Request->Current() : nullptr;
    if (request == nullptr) return;
    const foundation::TXMLAttribute* found[3];
    foundation::FindLetterAttributes(*request, "crt", found);
    const auto text = [](const foundation::TXMLAttribute* a) { return a != nullptr ? a->View() : std::string_view(); };
    Column = text(found[0]);
    Row = text(found[1]);
    Table = text(found[2]);
  }
};

// Whether Text holds a macro at all: most keys hold none. Keys are short: the early exit
// also keeps the compiler from widening the scan into vector code, whose set-up costs more.
inline bool HasMacro(std::string_view Text) noexcept {
  for (const char c : Text)
    if (c == '%' || c == '<') return true;
  return false;
}

// ResolveRequestKey of Text (which holds a macro) into Room.
QUILLAN_API std::string_view ResolveIntoRoom(std::string_view Text, const foundation::TXMLUnicode* Request,
                                             std::string& Room);

inline std::string_view KeyView(std::string_view Text, const foundation::TXMLUnicode* Request, std::string& Room) {
  return HasMacro(Text) ? ResolveIntoRoom(Text, Request, Room) : Text;
}
}  // namespace key_detail

// Inline: every cell a file source reads asks for its keys, and most keys hold no macro.
inline TFieldKeys ParseFieldKeys(const foundation::TXMLUnicode* Request, TFieldKeyRoom& Room) {
  const key_detail::TFieldTexts texts(Request);
  TFieldKeys keys;
  keys.Column = key_detail::KeyView(texts.Column, Request, Room.Column);
  keys.Row = key_detail::KeyView(texts.Row, Request, Room.Row);
  keys.Table = key_detail::KeyView(texts.Table, Request, Room.Table);
  return keys;
}

}  // namespace quillan::contract
