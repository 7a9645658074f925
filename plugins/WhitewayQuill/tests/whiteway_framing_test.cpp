// The White Way framer and checksum on a fake clock: ASCII restarts and early ends, binary
// packets whose start and end values are data, the size guard's resync, the gap rule.
#include <gtest/gtest.h>

#include "plugins/WhitewayQuill/tests/whiteway_test_support.h"

namespace quillan::plugins::whiteway {
namespace {

using testing::Basketball;
using testing::Football;
using testing::TWhitewayFixture;

const std::string kScores = "1207359108421";  // active 1, period 2, 07:35.9, 10 - 84, shot 21

TEST(WhitewayFraming, BasketballPackets) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Chunks;
    std::size_t Changes;
    const char* Home;  // after the chunks
    const char* Line;  // one log line expected ("" none)
  };
  const std::string good = Basketball(kScores);
  const std::string other = Basketball("1207359109922");
  const TCase cases[] = {
      {"whole", {good}, 1, "84", ""},
      {"split across chunks", {good.substr(0, 5), good.substr(5, 9), good.substr(14)}, 1, "84", ""},
      {"second start byte restarts", {good.substr(0, 9) + good}, 1, "84", "Rx: Recived unexpected Header, flushing current buffer ["},
      {"lower-case checksum fails", {Basketball("12073591084AB", true)}, 0, "", "Rx: Checksum error, flushing buffer ["},
      {"byte before a packet", {"x" + good}, 1, "84", "Rx: Expecting Header but received $78"},
      // An end byte come early: the bytes of the packet before are not read in its place.
      {"early end byte", {other, good.substr(0, 12) + "\x03"}, 1, "99", "Rx: Checksum error, flushing buffer ["},
      {"22 bytes without end", {good.substr(0, 21) + "X" + good}, 1, "84", "Rx: Unexpected data size, trimming current buffer ["},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWhitewayFixture f;
    f.Select(gtBasketball);
    for (const auto& chunk : c.Chunks) f.Source->ReceiveForTest(chunk);
    EXPECT_EQ(f.Wrapper.ChangeCount(), c.Changes);
    EXPECT_EQ(f.Get("2", "Home Score"), c.Home);
    if (*c.Line != 0) {
      EXPECT_EQ(f.Lines(c.Line), 1u);
    }
  }
}

TEST(WhitewayFraming, EarlyEndAfterAFullPacketKeepsTheOldValuesWhole) {
  TWhitewayFixture f;
  f.Select(gtBasketball);
  const std::string first = Basketball(kScores);
  f.Source->ReceiveForTest(first);
  // The same leading bytes, ended early: the old framer summed bytes left by the first packet
  // and passed it.
  f.Source->ReceiveForTest(first.substr(0, 10) + "\x03");
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
  EXPECT_EQ(f.Lines("checksum failed: *"), 1u);
  EXPECT_EQ(f.Get("2", "Minute"), "07");
}

TEST(WhitewayFraming, GapOfMoreThanTwoSecondsDropsTheOpenPacket) {
  for (const int gap : {2000, 2001}) {
    SCOPED_TRACE(gap);
    TWhitewayFixture f;
    f.Select(gtBasketball);
    const std::string good = Basketball(kScores);
    f.Source->ReceiveForTest(good.substr(0, 10));
    f.Clock.Advance(gap);
    f.Source->ReceiveForTest(good.substr(10));
    EXPECT_EQ(f.Wrapper.ChangeCount(), gap == 2000 ? 1u : 0u);
    EXPECT_EQ(f.Lines("Serial Rx: Data timeout exceeded, discarding buffer: ["), gap == 2000 ? 0u : 1u);
  }
}

TEST(WhitewayFraming, FootballPackets) {
  std::vector<std::uint8_t> r(23, 0);
  r[8] = 0x55;   // R[9], visitor score 85: an end value inside is data
  r[11] = 0xAA;  // R[12], home score 170: a start value inside is data
  const std::string good = Football(r);
  TWhitewayFixture f;
  f.Select(gtFootballNew);
  f.Source->ReceiveForTest(good.substr(0, 11));
  f.Source->ReceiveForTest(good.substr(11));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
  EXPECT_EQ(f.Get("2", "Visitor Score"), "85");
  EXPECT_EQ(f.Get("2", "Home Score"), "170");
  EXPECT_EQ(f.Lines("Recived unexpected Header"), 0u);

  // The checksum is big-endian: the same bytes swapped fail.
  r[8] = 1, r[11] = 2;
  std::string swapped = Football(r);
  std::swap(swapped[24], swapped[25]);
  ASSERT_NE(swapped[24], swapped[25]);
  f.Source->ReceiveForTest(swapped);
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
  EXPECT_EQ(f.Lines("Rx: Checksum error, flushing buffer ["), 1u);
}

TEST(WhitewayFraming, FootballWithoutEndIsTrimmedOnceAndResynchronised) {
  std::vector<std::uint8_t> r(23, 0);
  r[11] = 7;  // R[12]: home score
  const std::string good = Football(r);
  {
    TWhitewayFixture f;
    f.Select(gtFootballNew);
    std::string bad = good;
    bad[26] = 0x00;  // no end where it belongs, no start byte inside
    f.Source->ReceiveForTest(bad + good);
    EXPECT_EQ(f.Lines("Rx: Unexpected data size, trimming current buffer ["), 1u);
    EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
    EXPECT_EQ(f.Get("2", "Home Score"), "7");
  }
  {
    // A start value inside the bad bytes: the buffer is cut back to it and framing goes on
    // from there; the good packet still comes through.
    TWhitewayFixture f;
    f.Select(gtFootballNew);
    std::string bad = good;
    bad[5] = static_cast<char>(0xAA);
    bad[26] = 0x00;
    f.Source->ReceiveForTest(bad);
    EXPECT_EQ(f.Lines("];["), 1u);
    f.Source->ReceiveForTest(good);
    EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
    EXPECT_EQ(f.Get("2", "Home Score"), "7");
  }
}

}  // namespace
}  // namespace quillan::plugins::whiteway
