// RTD framing and packets on a fake clock: what a packet must hold to be written, where the
// text lands, the SYN restart, the byte limit, the gap rule and zero bytes.
#include <gtest/gtest.h>

#include "plugins/RTDQuill/tests/rtd_test_support.h"

namespace quillan::plugins::rtd {
namespace {

using testing::Config;
using testing::Field;
using testing::Packet;
using testing::TRTDFixture;

// Fields: "Pad" 10 bytes, "Clock" 5 bytes (feed bytes 10..14), "Rest" 5.
TRTDConfig Clock() { return Config({Field("Pad", 10), Field("Clock", 5), Field("Rest", 5, true)}); }

TEST(RTDPackets, WhatIsWrittenAndWhatIsIgnored) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Chunks;
    std::size_t Changes;
    const char* Clock;
  };
  const std::string good = Packet("00010", "12:34");
  std::string shortPacket = good.substr(0, 20) + "\x17";  // ETB at index 20
  std::string noSyn = good.substr(1);
  noSyn.insert(0, "X");  // a packet whose SYN was lost: still tested, and it passes
  const TCase cases[] = {
      {"offset 10", {good}, 1, "12:34"},
      {"split", {good.substr(0, 7), good.substr(7, 13), good.substr(20)}, 1, "12:34"},
      {"L 20", {shortPacket}, 0, ""},
      {"L 21", {good.substr(0, 21) + "\x17"}, 0, ""},
      {"L 22", {good.substr(0, 22) + "\x17"}, 0, ""},
      {"L 23", {good.substr(0, 23) + "\x17"}, 0, ""},
      {"L 24, no text", {Packet("00010", "")}, 1, ""},
      {"type 005", {Packet("00010", "12:34", "005")}, 0, ""},
      {"negative offset", {Packet("-0010", "12:34")}, 0, ""},
      {"offset not a number", {Packet("00a10", "12:34")}, 0, ""},
      {"bytes before the SYN", {"garbage\x17more" + good}, 1, "12:34"},
      {"SYN restarts", {good.substr(0, 15) + good}, 1, "12:34"},
      {"no SYN", {noSyn}, 1, "12:34"},
      {"zeros at the chunk's end", {good + std::string(5, '\0')}, 1, "12:34"},
      {"zeros in the text read as blanks", {Packet("00010", std::string("1\0\0\x05" "4", 5))}, 1, "1   4"},
      // The image holds 20 + 1024 bytes: a run ending at 1043 fits, one ending at 1044 not.
      {"run to the image's end", {Packet("01039", "ABCDE")}, 1, ""},
      {"run past the image", {Packet("01040", "ABCDE")}, 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRTDFixture f;
    f.Source->ApplySettings(Clock());
    ASSERT_EQ(f.Source->FeedSize(), 20u + 1024u);
    for (const auto& chunk : c.Chunks) f.Source->ReceiveForTest(chunk);
    EXPECT_EQ(f.Wrapper.ChangeCount(), c.Changes);
    EXPECT_EQ(f.Get("2", "Clock"), *c.Clock != 0 ? c.Clock : "     ");  // zeros read as blanks
    EXPECT_EQ(f.Lines("Rx:"), 0u);
  }
}

TEST(RTDPackets, ByteLimitAndGap) {
  TRTDFixture f;
  f.Source->ApplySettings(Clock());
  // SYN and 16384 more bytes without ETB: one line, then framing goes on.
  f.Source->ReceiveForTest("\x16" + std::string(16383, 'x'));
  EXPECT_EQ(f.Lines("Serial Rx: byte limit exceeded"), 0u);
  f.Source->ReceiveForTest("x");
  EXPECT_EQ(f.Lines("Serial Rx: byte limit exceeded"), 1u);
  f.Source->ReceiveForTest(Packet("00010", "12:34"));
  EXPECT_EQ(f.Get("2", "Clock"), "12:34");

  const std::string next = Packet("00010", "56:78");
  f.Source->ReceiveForTest(next.substr(0, 10));
  f.Clock.Advance(2001);
  f.Source->ReceiveForTest(next.substr(10));
  EXPECT_EQ(f.Lines("Rx: Data timeout exceeded, discarding buffer: ["), 1u);
  EXPECT_EQ(f.Get("2", "Clock"), "12:34");
  f.Source->ReceiveForTest(next.substr(0, 10));
  f.Clock.Advance(2000);
  f.Source->ReceiveForTest(next.substr(10));
  EXPECT_EQ(f.Get("2", "Clock"), "56:78");
}

TEST(RTDPackets, FieldsNamesRowsAndLengths) {
  TRTDFixture f;
  f.Source->ApplySettings(Config({Field("A", 3), Field("B", 2), Field("A", 4), Field("Neg", -5), Field("Big", 2000000000)}));
  EXPECT_EQ(f.Source->Settings().GetField(3)->StartByte, 9);
  EXPECT_EQ(f.Source->Settings().GetField(4)->StartByte, 9);  // a negative length counts as 0
  EXPECT_EQ(f.Source->FeedSize(), static_cast<std::size_t>(kMaxFeedSize));
  f.Source->ReceiveForTest(Packet("00000", "abcdefghijk"));
  f.Source->ReceiveForTest(Packet("99999", "Z"));
  struct TCase {
    const char* Column;
    const char* Row;
    const char* Value;
  } cases[] = {
      {"2", "A", "abc"},     {"2", "3", "fghi"},    {"1", "3", "A"},        {"Description", "<7>", "B"},
      {"values", "B", "de"}, {"2", "a", "<none>"},  {"2", "Neg", ""},       {"2", "<0>", "<none>"},
      {"2", "6", "<none>"},  {"", "A", "<none>"},   {"2", "", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.Get(c.Column, c.Row), c.Value) << c.Column << " " << c.Row;
  // The huge field reads up to the image's end, no further.
  const std::string big = f.Source->FieldText(4);
  EXPECT_EQ(big.size(), static_cast<std::size_t>(kMaxFeedSize - 9));
  EXPECT_EQ(big[99999 - 9], 'Z');
}

TEST(RTDPackets, NoFieldsNoValue) {
  TRTDFixture f;
  f.Source->ApplySettings(Config({}));
  EXPECT_EQ(f.Source->FeedSize(), 1024u);
  EXPECT_EQ(f.Get("2", "<1>"), "<none>");
  EXPECT_EQ(f.Get("2", "1"), "<none>");
}

TEST(RTDPackets, BrowseView) {
  TRTDFixture f;
  f.Source->ApplySettings(Config({Field("Home", 3, true), Field("Guest", 3)}));
  f.Source->ReceiveForTest(Packet("00000", " 7\x01" "123"));
  const std::string xml = plugins::testing::CaptureXML([&](contract::IXML* x) { return f.Source->GetBrowseData(nullptr, "", x); });
  EXPECT_EQ(xml,
            "<data><usecolumn>0</usecolumn><columns><v>Description</v><v>Values</v></columns><rows>"
            "<row><v>Home</v><v>7</v></row><row><v>Guest</v><v>123</v></row></rows></data>");
}

}  // namespace
}  // namespace quillan::plugins::rtd
