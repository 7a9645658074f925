#include "plugins/DeviceKit/received_bytes.h"

#include <array>

#include "platform/code_page.h"

namespace quillan::plugins::device {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The log text of every byte value, built once.
const std::array<std::string, 256>& EscapeTable() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      std::string text = b < 0x80 ? std::string(1, c) : platform::AnsiToUtf8(std::string_view(&c, 1));
      const bool control = b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
      if (control) text = std::string("\\x") + kHex[b >> 4] + kHex[b & 15];
      if (b == '\\') text = "\\\\";
      t[b] = std::move(text);
    }
    return t;
  }();
  return table;
}

}  // namespace

void AppendEscapedBytes(std::string& Out, std::string_view Bytes) {
  const auto& table = EscapeTable();
  for (const char c : Bytes) Out += table[static_cast<std::uint8_t>(c)];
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

void AppendHexPairs(std::string& Out, std::string_view Bytes) {
  Out.reserve(Out.size() + Bytes.size() * 3);
  for (const char c : Bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    Out += kHex[b >> 4];
    Out += kHex[b & 15];
    Out += ' ';
  }
}

std::string RxHexLine(std::string_view Bytes) {
  std::string line = "Rx (Hex): \t** ";
  AppendHexPairs(line, Bytes);
  line += "**";
  return line;
}

}  // namespace quillan::plugins::device
