#pragma once

// Received device bytes as they appear in log lines, the receive-logging modes every device
// source offers, and the small byte checks several device protocols share.
//
// Received bytes are bytes with a length everywhere: a zero byte is data like any other.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::plugins::device {

// TLogMode of the device sources (ordinals are stored in settings). Extra logging (the
// tote sources) logs both lines and lets the parser log its own details.
enum TLogMode : std::int32_t { logNone = 0, logASCII = 1, logHEX = 2, logBoth = 3, logExtra = 4 };

// Bytes as readable UTF-8 for a log line: control bytes (below 0x20, 0x7F and the C1
// bytes the code page leaves undefined) as "\xHH", a backslash doubled, other bytes of
// 0x80 and above as their Windows-1252 character. Appends to Out.
QUILLAN_API void AppendEscapedBytes(std::string& Out, std::string_view Bytes);
QUILLAN_API std::string EscapeReceivedBytes(std::string_view Bytes);

// "Rx: \t**<bytes>**" (ASCII) and "Rx (Hex): \t** HH HH **" (HEX); Log(Text) is called with
// the lines Mode asks for, ASCII first.
QUILLAN_API std::string RxAsciiLine(std::string_view Bytes);
QUILLAN_API std::string RxHexLine(std::string_view Bytes);
template <class TLog>
void LogReceived(TLogMode Mode, std::string_view Bytes, TLog&& Log) {
  if (Mode == logASCII || Mode == logBoth || Mode == logExtra) Log(RxAsciiLine(Bytes));
  if (Mode == logHEX || Mode == logBoth || Mode == logExtra) Log(RxHexLine(Bytes));
}

// The 7-bit sum check byte: the sum of Bytes, low seven bits, 0x20 added below 0x20.
// Inline: it runs once per received packet.
inline std::uint8_t SevenBitSum(std::string_view Bytes) noexcept {
  // Eight bytes at a time in four 16-bit lanes, folded before any lane can overflow.
  constexpr std::uint64_t kEven = 0x00FF00FF00FF00FFull;
  unsigned sum = 0;
  std::size_t i = 0;
  while (i + 8 <= Bytes.size()) {
    std::uint64_t lanes = 0;
    for (int n = 0; n < 128 && i + 8 <= Bytes.size(); ++n, i += 8) {  // 128 * 510 < 65536
      std::uint64_t word;
      std::memcpy(&word, Bytes.data() + i, 8);
      lanes += (word & kEven) + ((word >> 8) & kEven);
    }
    sum += static_cast<unsigned>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48));
  }
  for (; i < Bytes.size(); ++i) sum += static_cast<std::uint8_t>(Bytes[i]);
  const auto check = static_cast<std::uint8_t>(sum & 0x7F);
  return check < 0x20 ? static_cast<std::uint8_t>(check + 0x20) : check;
}

// Bytes without the zeros at their end (a serial or UDP read padded by the device).
inline std::string_view WithoutTrailingZeros(std::string_view Bytes) noexcept {
  while (!Bytes.empty() && Bytes.back() == '\0') Bytes.remove_suffix(1);
  return Bytes;
}

inline std::string_view AsText(const std::uint8_t* Data, std::size_t Count) noexcept {
  return {reinterpret_cast<const char*>(Data), Count};
}

}  // namespace quillan::plugins::device
