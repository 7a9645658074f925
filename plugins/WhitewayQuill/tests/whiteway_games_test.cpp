// The White Way games: the football converter's fields and the basketball image, through
// the source's feed image.
#include <gtest/gtest.h>

#include "plugins/WhitewayQuill/tests/whiteway_test_support.h"

namespace quillan::plugins::whiteway {
namespace {

using testing::Basketball;
using testing::Football;
using testing::TWhitewayFixture;

// Each case sends one otherwise zero packet to a fresh source, so no value is left over from the
// case before. Bytes are named by R index: from R[4] on, R[i] feeds row i - 2, so R[23] is row 21,
// while R[2] to R[4] together make the clock in row 2.
TEST(WhitewayGames, FootballFields) {
  struct TCase {
    std::vector<std::pair<std::size_t, std::uint8_t>> Bytes;  // R[i] := v
    int Row;
    const char* Text;  // untrimmed
  };
  // The first case reads 5 minutes, 7 seconds and 3 tenths as "  5:07.3": minutes padded with
  // blanks to three places, seconds with a zero. 0xFF depends on the field: a blank in R[15] and
  // R[22], a star in R[11] and R[14], but plain 255 in R[9].
  const TCase cases[] = {
      {{{4, 5}, {3, 7}, {2, 3}}, 2, "  5:07.3"},
      {{{4, 12}, {3, 0}, {2, 0}}, 2, " 12:00.0"},
      {{{1, 0x31}}, 1, "1"},
      {{{5, 3}}, 3, "3"},
      {{{6, 100}}, 4, "00"},
      {{{7, 35}}, 5, "35"},
      {{{8, 4}}, 6, "4"},
      {{{9, 255}}, 7, "255"},
      {{{10, 2}}, 8, "2"},
      {{{11, 0xFF}}, 9, "*"},
      {{{11, 1}}, 9, " "},
      {{{12, 0}}, 10, "  0"},
      {{{14, 0xFF}}, 12, "*"},
      {{{15, 0xFF}}, 13, "   "},
      {{{15, 0}}, 13, "  0"},
      {{{18, 14}}, 16, " 14"},
      {{{19, 7}}, 17, "  7"},
      {{{22, 0xFF}}, 20, "   "},
      {{{23, 40}}, 21, "40"},  // the play clock, outside the checksum span
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Row);
    std::vector<std::uint8_t> r(23, 0);
    for (const auto& [i, v] : c.Bytes) r[i - 1] = v;
    TWhitewayFixture f;
    f.Select(gtFootballNew);
    f.Source->ReceiveForTest(Football(r));
    ASSERT_EQ(f.Wrapper.ChangeCount(), 1u);
    EXPECT_EQ(f.Source->FieldText(c.Row), c.Text);
  }
}

// Football() sums packet[2] to packet[22]. r[22] lands in packet[23], one past that span, so the
// stored sum still matches after the overwrite.
TEST(WhitewayGames, PlayClockIsOutsideTheChecksum) {
  std::vector<std::uint8_t> r(23, 0);
  r[22] = 25;
  std::string packet = Football(r);
  packet[23] = 30;  // changed after the sum: still valid
  TWhitewayFixture f;
  f.Select(gtFootballNew);
  f.Source->ReceiveForTest(packet);
  EXPECT_EQ(f.Get("2", "Play Clock"), "30");
}

TEST(WhitewayGames, BasketballImageIsThePacket) {
  TWhitewayFixture f;
  f.Select(gtBasketball, false);
  f.Source->ReceiveForTest(Basketball("1207359 8 4 5"));
  // The STX literal stands apart because a hex escape would otherwise swallow the digits of "0E0".
  // Rows 1 to 8 cut the 13 characters into widths 1, 1, 2, 2, 1, 2, 2, 2, with the blanks kept.
  const char* expected[] = {"\x02" "0E0", "1", "2", "07", "35", "9", " 8", " 4", " 5"};
  for (int row = 0; row <= 8; ++row) EXPECT_EQ(f.Source->FieldText(row), expected[row]) << row;
  EXPECT_EQ(f.Get("1", "6"), "Vistor Score");
  EXPECT_EQ(f.Get("2", "Vistor Score"), " 8");
}

TEST(WhitewayGames, NamesAndChecksums) {
  EXPECT_EQ(GameName(gtBasketball), "Basketball");
  EXPECT_EQ(GameName(gtFootballNew), "Football (New)");
  EXPECT_EQ(GameName(2), "");
  const TGameDescriptor& b = GameDescriptor(gtBasketball);
  EXPECT_TRUE(VerifyWhitewayChecksum(b, Basketball("0000000000000")));
  // 21 characters keep all four checksum digits and lose just the ETX.
  EXPECT_FALSE(VerifyWhitewayChecksum(b, Basketball("0000000000000").substr(0, 21)));
  std::string bad = Basketball("0000000000000");
  // The sum covers fourteen '0' characters, 14 * 48 = 672, sent as "02A0". Index 20 is its last
  // digit, which becomes '1'.
  bad[20] = static_cast<char>(bad[20] + 1);
  EXPECT_FALSE(VerifyWhitewayChecksum(b, bad));
}

}  // namespace
}  // namespace quillan::plugins::whiteway
