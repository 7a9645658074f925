// Received bytes in log lines, the receive-logging lines and the 7-bit sum.
#include "plugins/DeviceKit/received_bytes.h"

#include <gtest/gtest.h>

namespace quillan::plugins::device {
namespace {

// The expected texts show three outcomes: printable ASCII passes unchanged except that a backslash
// is doubled, control bytes and 0x7F become \x with two upper-case hex digits, and high bytes turn
// into UTF-8 where the code page defines them. The second input states its length of 5, since its
// zero byte would otherwise end the string after one character.
TEST(ReceivedBytes, EscaperTable) {
  struct TCase {
    std::string Bytes, Text;
  } cases[] = {
      {"plain text 123", "plain text 123"},
      {std::string("\x02\0\r\n\x1F", 5), "\\x02\\x00\\x0D\\x0A\\x1F"},
      {"\x7F", "\\x7F"},
      {"a\\b", "a\\\\b"},
      {"\x80", "\xE2\x82\xAC"},          // euro sign
      {"\xE9\xFF", "\xC3\xA9\xC3\xBF"},  // é ÿ
      {"\x81\x8D\x8F\x90\x9D", "\\x81\\x8D\\x8F\\x90\\x9D"},  // undefined in the code page
      {"", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(EscapeReceivedBytes(k.Bytes), k.Text) << k.Text;
}

TEST(ReceivedBytes, LogLinesByMode) {
  // The literal is split because a hex escape takes in as many hex digits as follow, so the A
  // would join \x02. The length 3 keeps the final zero byte.
  const std::string bytes("\x02" "A\0", 3);
  EXPECT_EQ(RxAsciiLine(bytes), "Rx: \t**\\x02A\\x00**");
  EXPECT_EQ(RxHexLine(bytes), "Rx (Hex): \t** 02 41 00 **");
  struct TCase {
    TLogMode Mode;
    std::size_t Lines;
  } cases[] = {{logNone, 0}, {logASCII, 1}, {logHEX, 1}, {logBoth, 2}};
  for (const auto& k : cases) {
    std::vector<std::string> lines;
    LogReceived(k.Mode, bytes, [&](const std::string& Line) { lines.push_back(Line); });
    EXPECT_EQ(lines.size(), k.Lines);
    // With both modes on, the ASCII line must come before the hex line.
    if (k.Mode == logBoth) {
      EXPECT_EQ(lines[0].rfind("Rx: ", 0), 0u);
    }
  }
}

TEST(ReceivedBytes, SevenBitSumAndTrailingZeros) {
  // A sum whose low seven bits fall below 0x20 is raised by 0x20: the empty input gives 0 and so
  // 0x20, and 0x1F gives 0x3F.
  EXPECT_EQ(SevenBitSum(""), 0x20);
  EXPECT_EQ(SevenBitSum("\x1F"), 0x3F);
  EXPECT_EQ(SevenBitSum("\x45"), 0x45);
  EXPECT_EQ(SevenBitSum("\xC5"), 0x45);
  // 0x80 + 0x80 is 0x100, whose low seven bits are 0, hence 0x20 again.
  EXPECT_EQ(SevenBitSum("\x80\x80"), 0x20);
  // Long inputs of every length round the word steps agree with a plain byte sum.
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i % 7 == 0 ? 0xFF : (i * 37) & 0xFF));
  // The lengths sit just below, on and just above 8 and 1024.
  for (const std::size_t length : {std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{1023}, std::size_t{1024},
                                   std::size_t{1025}, std::size_t{5000}}) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += static_cast<unsigned char>(bytes[i]);
    const unsigned expected = (sum & 0x7F) < 0x20 ? (sum & 0x7F) + 0x20 : (sum & 0x7F);
    EXPECT_EQ(SevenBitSum(std::string_view(bytes).substr(0, length)), expected) << length;
  }
  // 8192 bytes of 255 add up to a multiple of 128, so the expected value works out to 0x20.
  EXPECT_EQ(SevenBitSum(std::string(4096 * 2, '\xFF')), (4096u * 2 * 255) % 128 < 0x20 ? (4096u * 2 * 255) % 128 + 0x20 : (4096u * 2 * 255) % 128);
  // Only the run of zeros at the end goes: six bytes become four, and the zero between b and c
  // stays.
  EXPECT_EQ(WithoutTrailingZeros(std::string_view("ab\0c\0\0", 6)), std::string_view("ab\0c", 4));
  EXPECT_EQ(WithoutTrailingZeros(std::string_view("\0\0", 2)), "");
}

}  // namespace
}  // namespace quillan::plugins::device
