#include "server/core/reply_writer.h"

#include <charconv>

#include "foundation/xml_escape.h"

namespace quillan::server {

namespace {
constexpr std::size_t kHeaderSize = 10;  // 8 hexadecimal digits, CR LF
constexpr std::string_view kCRLF = "\r\n";
}  // namespace

TReplyWriter::TReplyWriter() {
  FOut.reserve(4096);
  FOut.assign(kHeaderSize, '0');  // the header, filled in by Finish
  FOpen.reserve(8);
}

void TReplyWriter::Open(std::string_view Name) {
  if (!FOpen.empty() && !FOpen.back().HasChildren) {
    FOut += '>';
    FOut.append(kCRLF);
    FOpen.back().HasChildren = true;
  }
  FOut += '<';
  FOut.append(Name);
  FOpen.push_back({Name, false});
}

void TReplyWriter::Attr(std::string_view Name, std::string_view Value) {
  FOut += ' ';
  FOut.append(Name);
  FOut.append("=\"");
  foundation::AppendXMLEscaped(FOut, Value);
  FOut += '"';
}

void TReplyWriter::Attr(std::string_view Name, std::int32_t Value) {
  // Digits and a sign need no escaping.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, Value).ptr;
  FOut += ' ';
  FOut.append(Name);
  FOut.append("=\"");
  FOut.append(digits, end);
  FOut += '"';
}

void TReplyWriter::Close(std::string_view Text) {
  if (FOpen.empty()) return;
  const TFrame frame = FOpen.back();
  FOpen.pop_back();
  if (!frame.HasChildren) {
    if (Text.empty()) {
      FOut.append("/>");
    } else {
      FOut += '>';
      foundation::AppendXMLEscaped(FOut, Text);
      FOut.append("</");
      FOut.append(frame.Name);
      FOut += '>';
    }
  } else {
    foundation::AppendXMLEscaped(FOut, Text);
    FOut.append("</");
    FOut.append(frame.Name);
    FOut += '>';
  }
  if (!FOpen.empty()) FOut.append(kCRLF);
}

std::string TReplyWriter::Finish() {
  while (!FOpen.empty()) Close();
  // "%08X\r\n" of the document's length, written in place.
  auto size = static_cast<std::uint32_t>(FOut.size() - kHeaderSize);
  for (int i = 7; i >= 0; --i, size >>= 4) FOut[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[size & 0xF];
  FOut[8] = '\r';
  FOut[9] = '\n';
  return std::move(FOut);
}

}  // namespace quillan::server
