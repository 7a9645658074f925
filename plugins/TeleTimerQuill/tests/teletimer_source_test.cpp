// The TeleTimer source: its framing and check byte, the sum-of-4 frame, bad lengths,
// eleven legends, and UDP on loopback.
#include <gtest/gtest.h>

#include <random>

#include "plugins/TeleTimerQuill/teletimer_source.h"
#include "plugins/TeleViewQuill/tests/race_timer_test_support.h"

namespace quillan::plugins::racetimer {
namespace {

using testing::Message;
using testing::TeletimerFrame;
using TFixture = testing::TTimerFixture<TTeletimerSource>;

// How the bytes are split on arrival must not matter. The stream holds three frames with stray
// bytes "zz" after the first; these must be skipped without a log line, and each frame must count
// as one change.
TEST(TeletimerFraming, StreamWholeByteByByteAndCutAtRandomGivesTheSameTimes) {
  const std::string stream = TeletimerFrame(Message({{"1/4", "22.41"}, {"Finish", "1:49.2"}})) + "zz" +
                             TeletimerFrame(Message({{"Mile", "1:36.07"}}, '"')) + TeletimerFrame(Message({{"1/2", "45.9"}}));
  std::vector<std::string> expected(11);
  // Indexes here count from 0, one less than the row: 1 is "1/4", 2 is "1/2", 6 is "Mile" and 10
  // is "Finish".
  expected[1] = "22.41", expected[10] = "1:49.2", expected[6] = "1:36.07", expected[2] = "45.9";
  // The fixed seed repeats the same random cuts on each run, so a failure can be reproduced.
  std::mt19937 random(106);
  for (int cut = 0; cut < 3; ++cut) {
    SCOPED_TRACE(cut);
    // A new fixture for each way of cutting, so times left by an earlier pass cannot hide a lost
    // frame.
    TFixture f;
    device::testing::FeedInPieces(stream, cut, random, 7, [&](std::string_view Piece) { f.Source->ReceiveForTest(Piece); });
    EXPECT_EQ(f.Times(), expected);
    EXPECT_EQ(f.Wrapper.ChangeCount(), 3u);
    EXPECT_EQ(f.Lines(""), 0u);
  }
}

TEST(TeletimerFraming, ASumOfFourPutsTheEndInTheCheckBytesPlace) {
  // Find a time whose frame sums to 4 modulo 128.
  std::string frame;
  // Varies the last character of the time to move the sum. The 95 characters tried cannot cover
  // all 128 sums, hence the assertion after the loop.
  for (int c = 0x20; c < 0x7F && frame.empty(); ++c) {
    const std::string candidate = TeletimerFrame(Message({{"1/8", std::string("11.") + static_cast<char>(c)}}));
    // The byte at L - 1 must be the EOT itself. The test on the last byte but one rules out a
    // frame that carries a check byte of 4 and then a separate EOT.
    if (static_cast<std::uint8_t>(candidate[candidate.size() - 2]) != 0x04 &&
        static_cast<std::uint8_t>(candidate[static_cast<std::uint8_t>(candidate[1]) - 1]) == 0x04)
      frame = candidate;
  }
  ASSERT_FALSE(frame.empty());
  ASSERT_EQ(TeletimerCheckSum(frame, static_cast<std::uint8_t>(frame[1])), 4);
  TFixture f;
  f.Source->ReceiveForTest(frame);
  // The last character depends on what the search found, so only the fixed part is compared.
  EXPECT_EQ(f.Source->TimeOf(1).substr(0, 3), "11.");
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
}

TEST(TeletimerFraming, WrongChecksShortFramesAndBadLengthsChangeNoTime) {
  std::string bad = TeletimerFrame(Message({{"1/4", "22.41"}}));
  // The check byte stands just before the EOT; flipping its lowest bit makes it differ from the
  // sum.
  bad[bad.size() - 2] = static_cast<char>(bad[bad.size() - 2] ^ 0x01);
  std::string shortL = TeletimerFrame(Message({{"1/4", "22.41"}}));
  shortL[1] = 3;
  std::string longL = TeletimerFrame(Message({{"1/4", "22.41"}}));
  longL[1] = static_cast<char>(longL.size() + 5);
  std::string count = TeletimerFrame(Message({{"1/4", "22.41"}}));
  // Raises the entry count in the message, then strips SOH, length, check byte and EOT and frames
  // the rest anew. The check byte is valid again, so the frame gets past FrameBody and fails only
  // on its count.
  count[3] = '5';
  count = TeletimerFrame(count.substr(2, count.size() - 4));
  const std::pair<std::string, std::string> cases[] = {
      {bad, "Invalid checksum from Teletimer"},
      {shortL, "Invalid Teletimer frame, dropped: length 3"},
      {longL, "Invalid Teletimer frame, dropped: length"},
      {count, "Invalid Teletimer frame, dropped: 5 entries need"},
      {std::string("\x01\x05!0\x04"), ""},  // EOT after four bytes: ignored
  };
  for (const auto& [frame, line] : cases) {
    SCOPED_TRACE(line);
    TFixture f;
    f.Source->ReceiveForTest(frame);
    // A good frame follows each bad one, to show that the source picks up again. It also accounts
    // for the single change expected below.
    f.Source->ReceiveForTest(TeletimerFrame(Message({{"Mile", "1:36.0"}})));
    if (!line.empty()) EXPECT_EQ(f.Lines(line), 1u);
    EXPECT_EQ(f.Time("1/4"), "");
    EXPECT_EQ(f.Time("Mile"), "1:36.0");
    EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
  }
}

// MPH comes first in the message but has no legend here, so it must neither take a row nor be
// found by name, and "Finish" must still arrive.
TEST(TeletimerSource, ElevenLegendsAndNoMph) {
  TFixture f;
  f.Source->ReceiveForTest(TeletimerFrame(Message({{"MPH", "37.5"}, {"Finish", "1:49.2"}})));
  EXPECT_EQ(f.Get({{"c", "Split"}, {"r", "11"}}), "Finish");
  EXPECT_EQ(f.Get({{"c", "Time"}, {"r", "11"}}), "1:49.2");
  EXPECT_EQ(f.Get({{"c", "Time"}, {"r", "12"}}), "<none>");
  EXPECT_EQ(f.Get({{"c", "Time"}, {"r", "MPH"}}), "<none>");
  EXPECT_EQ(f.Source->GetName(), "Teletimer Quillan Source");
}

TEST(TeletimerTransports, UdpDatagramsWithTrailingZeros) {
  TFixture f;
  const std::uint16_t port = device::testing::FreePort(SOCK_DGRAM);
  f.Net(sgmUDP, port);
  // The frame is sent only once, so the socket has to be open first; a datagram to an unbound port
  // is lost.
  ASSERT_TRUE(f.Source->Connected());
  // The zeros follow the EOT in the same datagram and must not spoil the frame before them.
  device::testing::SendUdp(port, TeletimerFrame(Message({{"7/8", "1:22.3"}})) + std::string(8, '\0'));
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  EXPECT_EQ(f.Time("7/8"), "1:22.3");
}

}  // namespace
}  // namespace quillan::plugins::racetimer
