#pragma once

// A reply written straight into its framed bytes (8 hexadecimal digits, CR LF, the XML
// text), byte for byte what framing the same document built element by element gives: no
// declaration, UTF-8, a line break after the start tag of an element with children and
// after each of its children. A batch of cells then costs neither an element per cell nor
// a second pass over a document on the send thread.
//
// The calls a cell makes are forced inline: with their literal names they come down to a
// few stores each, where a call per write costs more than the bytes it writes.

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/xml_escape.h"
#include "platform/export.h"

namespace quillan::server {

class QUILLAN_API TReplyWriter {
 public:
  TReplyWriter();
  TReplyWriter(const TReplyWriter&) = delete;
  TReplyWriter& operator=(const TReplyWriter&) = delete;

  // Starts a new reply in the storage of the last (a connection writes reply after reply
  // without allocating); a rare long reply does not keep its storage.
  void Clear();

  // Opens an element inside the current one; names are literals that outlive the writer.
  [[gnu::always_inline]] void Open(std::string_view Name) {
    FOpen.push_back(Name);
    const bool parentStartOpen = FStartOpen;
    FStartOpen = true;
    char* at = Room(Name.size() + 4);
    if (parentStartOpen) at = PutBreak(PutChar(at, '>'));
    FAt = PutName(PutChar(at, '<'), Name);
  }
  // An attribute of the element just opened (before anything is opened inside it).
  [[gnu::always_inline]] void Attr(std::string_view Name, std::string_view Value) {
    char* at = PutAttrStart(Room(Name.size() + Value.size() + 4), Name);
    at = PutText(at, Value, 1);
    FAt = PutChar(at, '"');
  }
  [[gnu::always_inline]] void Attr(std::string_view Name, std::int32_t Value) {
    // Digits and a sign need no escaping; a flag or a small count is one digit.
    char* at = PutAttrStart(Room(Name.size() + 15), Name);
    if (static_cast<std::uint32_t>(Value) < 10)
      at = PutChar(at, static_cast<char>('0' + Value));
    else
      at = std::to_chars(at, at + 11, Value).ptr;
    FAt = PutChar(at, '"');
  }
  // Closes the current element with Text after its children (empty: no text).
  [[gnu::always_inline]] void Close(std::string_view Text = {}) {
    if (FOpen.empty()) return;
    const std::string_view name = FOpen.back();
    FOpen.pop_back();
    const bool startOpen = FStartOpen;
    const bool inside = !FOpen.empty();
    // The element around this one has a child now, so its start tag is complete.
    FStartOpen = false;
    const std::size_t endTag = name.size() + 5;  // "</" Name ">" CR LF
    char* at = Room(Text.size() + endTag + 1);
    if (startOpen && Text.empty()) {
      at = PutChar(PutChar(at, '/'), '>');
    } else {
      if (startOpen) at = PutChar(at, '>');
      at = PutText(at, Text, endTag);
      at = PutChar(PutChar(at, '<'), '/');
      at = PutChar(PutName(at, name), '>');
    }
    FAt = inside ? PutBreak(at) : at;
  }
  // Open, then Close with Text: an element without attributes.
  void Leaf(std::string_view Name, std::string_view Text) {
    Open(Name);
    Close(Text);
  }

  // Closes what is still open and gives the framed bytes, valid until the writer is
  // cleared or freed.
  std::string_view Finish();

 private:
  // Each call makes its room once and writes through a local pointer, storing FAt once at
  // its end: every store of a character may alias the writer's fields, so a field read
  // between them is read again.
  [[gnu::always_inline]] static char* PutChar(char* At, char C) noexcept {
    *At = C;
    return At + 1;
  }
  // Names are short: a loop of a step or two, inline, costs less than a library copy.
  [[gnu::always_inline]] static char* PutName(char* At, std::string_view Name) noexcept {
    for (const char c : Name) *At++ = c;
    return At;
  }
  // " Name=\"".
  [[gnu::always_inline]] static char* PutAttrStart(char* At, std::string_view Name) noexcept {
    At = PutName(PutChar(At, ' '), Name);
    return PutChar(PutChar(At, '='), '"');
  }
  [[gnu::always_inline]] static char* PutBreak(char* At) noexcept { return PutChar(PutChar(At, '\r'), '\n'); }

  // Room for Bound more bytes at FAt (the end of what is written; FEnd the end of the
  // storage), which it returns.
  [[gnu::always_inline]] char* Room(std::size_t Bound) {
    if (static_cast<std::size_t>(FEnd - FAt) < Bound) [[unlikely]]
      Grow(Bound);
    return FAt;
  }
  void Grow(std::size_t Bound);
  // Text at At (room for it and After more bytes made), escaped as the document writer
  // escapes it: copied as it is when it holds nothing to escape. The end of what is written.
  [[gnu::always_inline]] char* PutText(char* At, std::string_view Text, std::size_t After) {
    if (char* end = foundation::xml_detail::CopyUnlessXMLEscape(At, Text)) [[likely]]
      return end;
    return PutEscaped(At, Text, After);
  }
  char* PutEscaped(char* At, std::string_view Text, std::size_t After);

  std::unique_ptr<char[]> FOut;
  char* FAt = nullptr;
  char* FEnd = nullptr;
  std::string FEscaped;  // text with characters to escape, escaped before it is copied in
  // Names of the open elements, innermost last; FStartOpen while the innermost one's start
  // tag still waits for its ">" (it has no child yet).
  std::vector<std::string_view> FOpen;
  bool FStartOpen = false;
};

}  // namespace quillan::server
