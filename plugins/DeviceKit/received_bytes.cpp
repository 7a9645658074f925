/*
 * Turns received bytes into log text, escaped or as hex pairs. Printable ASCII is copied in runs;
 * other bytes are looked up in a 256-entry table that the first call fills, so the code page
 * conversion runs once per byte value instead of once per logged byte.
 */
#include "plugins/DeviceKit/received_bytes.h"

#include <array>

#include "platform/code_page.h"

namespace quillan::plugins::device {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The log text of every byte value, built once (at most four characters each).
struct TEscaped {
  char Text[4];
  std::uint8_t Size;
};

const std::array<TEscaped, 256>& EscapeTable() {
  static const std::array<TEscaped, 256> table = [] {
    std::array<TEscaped, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      std::string text = b < 0x80 ? std::string(1, c) : platform::AnsiToUtf8(std::string_view(&c, 1));
      const bool control = b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
      // The high and low halves of the byte index kHex: 0x1B gives 1 and 11, so "\x1B", which
      // fills Text completely.
      if (control) text = std::string("\\x") + kHex[b >> 4] + kHex[b & 15];
      if (b == '\\') text = "\\\\";
      t[b].Size = static_cast<std::uint8_t>(text.size());
      // copy() adds no terminating zero, so Size alone tells where an entry ends.
      text.copy(t[b].Text, sizeof t[b].Text);
    }
    return t;
  }();
  return table;
}

}  // namespace

void AppendEscapedBytes(std::string& Out, std::string_view Bytes) {
  const auto& table = EscapeTable();
  Out.reserve(Out.size() + Bytes.size());
  // Where char is signed, bytes from 0x80 up are negative; they fail the first test, otherwise the
  // second.
  const auto plain = [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; };
  for (std::size_t i = 0; i < Bytes.size();) {
    // Printable runs go as they are, in one piece.
    std::size_t run = i;
    while (run < Bytes.size() && plain(Bytes[run])) ++run;
    if (run > i) {
      Out.append(Bytes.data() + i, run - i);
      i = run;
      continue;
    }
    // Without the unsigned cast a byte of 0x80 or above could index before the table.
    const TEscaped& e = table[static_cast<std::uint8_t>(Bytes[i++])];
    Out.append(e.Text, e.Size);
  }
}

std::string EscapeReceivedBytes(std::string_view Bytes) {
  std::string out;
  out.reserve(Bytes.size());
  AppendEscapedBytes(out, Bytes);
  return out;
}

std::string RxAsciiLine(std::string_view Bytes) {
  std::string line = "Rx: \t**";
  AppendEscapedBytes(line, Bytes);
  line += "**";
  return line;
}

std::string RxHexLine(std::string_view Bytes) {
  std::string line = "Rx (Hex): \t** ";
  line.reserve(line.size() + Bytes.size() * 3 + 2);
  for (const char c : Bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    line += kHex[b >> 4];
    line += kHex[b & 15];
    line += ' ';
  }
  line += "**";
  return line;
}

}  // namespace quillan::plugins::device
