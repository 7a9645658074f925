/*
 * Keeps the reply buffer behind the inline writing calls. Clear leaves the header's bytes free at
 * the front, text is appended behind them at FAt, and Finish fills them in once the length is
 * known.
 */
#include "server/core/reply_writer.h"

#include <algorithm>
#include <cstring>

namespace quillan::server {

namespace {
constexpr std::size_t kHeaderSize = 10;  // 8 hexadecimal digits, CR LF
constexpr std::size_t kFirstRoom = 4096;
constexpr std::size_t kRoomKept = 65536;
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
  FStartOpen = false;
}

void TReplyWriter::Grow(std::size_t Bound) {
  const std::size_t used = static_cast<std::size_t>(FAt - FOut.get());
  // Doubling alone may not hold a long text: with 4096 bytes, 4000 of them used, and a Bound of
  // 10000, the new size is 14000.
  const std::size_t size = std::max(static_cast<std::size_t>(FEnd - FOut.get()) * 2, used + Bound);
  auto grown = std::make_unique_for_overwrite<char[]>(size);
  std::memcpy(grown.get(), FOut.get(), used);
  FOut = std::move(grown);
  FAt = FOut.get() + used;
  FEnd = FOut.get() + size;
}

char* TReplyWriter::PutEscaped(char* At, std::string_view Text, std::size_t After) {
  FEscaped.clear();
  foundation::AppendXMLEscaped(FEscaped, Text);
  // Grow copies only what lies before FAt, so bytes the caller wrote through its local pointer
  // would be lost without this.
  FAt = At;
  char* at = Room(FEscaped.size() + After);
  std::memcpy(at, FEscaped.data(), FEscaped.size());
  return at + FEscaped.size();
}

std::string_view TReplyWriter::Finish() {
  while (!FOpen.empty()) Close();
  const std::size_t length = static_cast<std::size_t>(FAt - FOut.get());
  // "%08X\r\n" of the document's length, written in place.
  auto size = static_cast<std::uint32_t>(length - kHeaderSize);
  // Lowest four bits go last: 26 gives 0000001A.
  for (int i = 7; i >= 0; --i, size >>= 4) FOut[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[size & 0xF];
  FOut[8] = '\r';
  FOut[9] = '\n';
  return {FOut.get(), length};
}

}  // namespace quillan::server
