#include "server/core/reply_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "foundation/short_copy.h"
#include "foundation/xml_escape.h"

namespace quillan::server {

namespace {
constexpr std::size_t kHeaderSize = 10;  // 8 hexadecimal digits, CR LF
constexpr std::size_t kFirstRoom = 4096;
constexpr std::size_t kRoomKept = 65536;
// Texts up to this long are checked for characters to escape here; longer ones go through
// the library's scan.
constexpr std::size_t kShortText = 64;

inline char* Put(char* At, std::string_view Bytes) noexcept {
  return foundation::xml_detail::CopyShort(At, Bytes.data(), Bytes.size());
}

// " Name=\"".
inline char* PutAttrStart(char* At, std::string_view Name) noexcept {
  *At++ = ' ';
  At = Put(At, Name);
  *At++ = '=';
  *At++ = '"';
  return At;
}
}  // namespace

TReplyWriter::TReplyWriter() {
  FOpen.reserve(8);
  Clear();
}

void TReplyWriter::Clear() {
  if (!FOut || static_cast<std::size_t>(FEnd - FOut.get()) > kRoomKept) {
    FOut = std::make_unique_for_overwrite<char[]>(kFirstRoom);
    FEnd = FOut.get() + kFirstRoom;
  }
  FAt = FOut.get() + kHeaderSize;  // the header, filled in by Finish
  FOpen.clear();
}

void TReplyWriter::Grow(std::size_t Bound) {
  const std::size_t used = static_cast<std::size_t>(FAt - FOut.get());
  const std::size_t size = std::max(static_cast<std::size_t>(FEnd - FOut.get()) * 2, used + Bound);
  auto grown = std::make_unique_for_overwrite<char[]>(size);
  std::memcpy(grown.get(), FOut.get(), used);
  FOut = std::move(grown);
  FAt = FOut.get() + used;
  FEnd = FOut.get() + size;
}

void TReplyWriter::PutText(std::string_view Text) {
  if (Text.size() > kShortText || foundation::xml_detail::HasXMLEscape(Text)) {
    FEscaped.clear();
    foundation::AppendXMLEscaped(FEscaped, Text);
    Text = FEscaped;
  }
  FAt = Put(Room(Text.size()), Text);
}

void TReplyWriter::Open(std::string_view Name) {
  char* at = Room(Name.size() + 4);
  if (!FOpen.empty() && !FOpen.back().HasChildren) {
    *at++ = '>';
    *at++ = '\r';
    *at++ = '\n';
    FOpen.back().HasChildren = true;
  }
  *at++ = '<';
  FAt = Put(at, Name);
  FOpen.push_back({Name, false});
}

void TReplyWriter::Attr(std::string_view Name, std::string_view Value) {
  FAt = PutAttrStart(Room(Name.size() + 3), Name);
  PutText(Value);
  *Room(1) = '"';
  ++FAt;
}

void TReplyWriter::Attr(std::string_view Name, std::int32_t Value) {
  // Digits and a sign need no escaping.
  char* at = PutAttrStart(Room(Name.size() + 16), Name);
  at = std::to_chars(at, at + 11, Value).ptr;
  *at++ = '"';
  FAt = at;
}

void TReplyWriter::Close(std::string_view Text) {
  if (FOpen.empty()) return;
  const TFrame frame = FOpen.back();
  FOpen.pop_back();
  if (!frame.HasChildren && Text.empty()) {
    char* at = Room(4);
    *at++ = '/';
    *at++ = '>';
    FAt = at;
  } else {
    if (!frame.HasChildren) {
      *Room(1) = '>';
      ++FAt;
    }
    PutText(Text);
    char* at = Room(frame.Name.size() + 5);
    *at++ = '<';
    *at++ = '/';
    at = Put(at, frame.Name);
    *at++ = '>';
    FAt = at;
  }
  if (!FOpen.empty()) {
    char* at = Room(2);
    *at++ = '\r';
    *at++ = '\n';
    FAt = at;
  }
}

std::string_view TReplyWriter::Finish() {
  while (!FOpen.empty()) Close();
  const std::size_t length = static_cast<std::size_t>(FAt - FOut.get());
  // "%08X\r\n" of the document's length, written in place.
  auto size = static_cast<std::uint32_t>(length - kHeaderSize);
  for (int i = 7; i >= 0; --i, size >>= 4) FOut[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[size & 0xF];
  FOut[8] = '\r';
  FOut[9] = '\n';
  return {FOut.get(), length};
}

}  // namespace quillan::server
