// The eleven sports' tables and converters, one constructed packet per message type.
#include <gtest/gtest.h>

#include "plugins/OESQuill/tests/oes_test_support.h"

namespace quillan::plugins::oes {
namespace {

using testing::Body;
using testing::Convert;
using testing::FieldOf;
using testing::FieldsAre;

// Feeds hand-built message bodies straight to each sport's converter and compares the resulting
// image field by field. Body supplies a message of the given length, single bytes are overwritten
// at offsets counted from the STX at 0, and FieldsAre looks the results up by row number. Several
// tests convert more than once into the same image, so they also show which fields a later message
// leaves alone. The constant is bit 7, which rides on top of an ASCII digit and carries something
// extra, such as a leading 1, a colon or a decimal point.
constexpr char kB7 = static_cast<char>(0x80);

TEST(OESSportTables, FieldsDescriptionsWidthsAndLengthsAgree) {
  // Indexed by TGameType, so the order must follow the enum. The counts include the STX entry at
  // index 0.
  const int descriptions[] = {18, 31, 40, 35, 25, 18, 37, 27, 52, 63, 19};
  for (std::int32_t sport = 0; sport < gtNumOfGameType; ++sport) {
    SCOPED_TRACE(GameName(sport));
    const TSportTable& t = SportTable(sport);
    EXPECT_EQ(static_cast<int>(t.Descriptions.size()), descriptions[sport]);
    EXPECT_EQ(t.Widths.size(), t.Descriptions.size() - (sport == gtSoccer ? 1 : 0));  // Soccer: 17 widths
    // Rows run from 1 to NumFields and index 0 is the STX, so at least NumFields + 1 widths are
    // needed for each row to have one.
    EXPECT_GE(static_cast<int>(t.Widths.size()), t.NumFields + 1);
    EXPECT_EQ(t.Extent, static_cast<std::size_t>(t.Offsets.back() + t.Widths.back()));
    EXPECT_LT(t.Extent, kFeedSize);
    EXPECT_TRUE(t.Checksum);
    EXPECT_EQ(t.Descriptions.back().find("(0x0D)") != std::string::npos, true);
  }
  EXPECT_EQ(GameName(gtBaseball9000Std), "Baseball ISC9000Std");
  // These are N values, one less than the body length: 21 is the 22-byte "t" message, and the two
  // nines are the 10-byte "s" and "n" messages.
  EXPECT_EQ(SportTable(gtBasketBall).Lengths, (std::vector<int>{21, 9, 9}));
  EXPECT_FALSE(ValidGameType(11));
  EXPECT_FALSE(ValidGameType(-1));
}

TEST(OESConverters, FootballGameTimeScoresAndIdentifiers) {
  std::string r = Body(24, 'f');
  r[2] = '1', r[3] = '2' | kB7, r[4] = '3' | kB7, r[5] = '4', r[6] = '2';
  // '1' with bit 7 set is 0xB1: the bit gives the hundreds digit and the low bits the tens, so
  // with '4' the score reads 114.
  r[7] = '1' | kB7, r[8] = '4', r[9] = ':', r[10] = '7';
  r[13] = static_cast<char>(0xB8), r[14] = '0', r[16] = '1', r[17] = '0';
  TFeedImage feed = BlankFeed();
  ASSERT_TRUE(Convert(gtFootball, r, feed));
  EXPECT_TRUE(FieldsAre(gtFootball, feed, {{1, "f"}, {2, " "}, {3, "12:34"}, {4, "2"},
                                           {5, "114"},  // the hundreds digit from bit 7
                                           {6, "  7"},  // a dark digit (":") shows as a blank
                                           {9, "*"}, {10, " "}, {12, "10"}}));

  r[4] = '3';  // separator bit clear: a blank
  ASSERT_TRUE(Convert(gtFootball, r, feed));
  EXPECT_EQ(FieldOf(gtFootball, feed, 3), "12 34");

  // Another identifier changes nothing, whatever its length; "f" needs its length.
  const TFeedImage before = feed;
  EXPECT_TRUE(Convert(gtFootball, Body(7, 'g'), feed));
  EXPECT_TRUE(Convert(gtFootball, Body(24, 'g'), feed));
  EXPECT_EQ(feed, before);
  EXPECT_FALSE(Convert(gtFootball, Body(23, 'f'), feed));
}

TEST(OESConverters, LacrosseBothLengths) {
  for (const int L : {46, 50}) {
    SCOPED_TRACE(L);
    std::string r = Body(L, 'l');
    r[11] = '3' | kB7, r[12] = '4' | kB7;  // shots period 8 + 4 = 12: its first character
    r[24] = '2', r[25] = '1' | kB7, r[26] = '5';
    // The 50-byte form has four more data bytes at 42 to 45, which move the clock from 42 to 46
    // and the flags from 44 to 48. Those four bytes fill fields 27 and 28, which are blank for the
    // short form.
    const int flags = L == 50 ? 48 : 44;
    const int clock = L == 50 ? 46 : 42;
    r[clock] = '2', r[clock + 1] = '4';
    r[flags] = 0x05;
    if (L == 50) r[42] = '0', r[43] = '3', r[44] = '0', r[45] = '6';
    TFeedImage feed = BlankFeed();
    ASSERT_TRUE(Convert(gtLacrosse, r, feed));
    EXPECT_TRUE(FieldsAre(gtLacrosse, feed, {{7, "1"}, {8, "34"}, {16, "2.15"}, {23, "24"}, {24, "*"}, {25, "*"},
                                             {26, " "}, {27, L == 50 ? "03" : "  "}, {28, L == 50 ? "06" : "  "}}));
  }
  TFeedImage feed = BlankFeed();
  EXPECT_FALSE(Convert(gtLacrosse, Body(47, 'l'), feed));
}

TEST(OESConverters, Baseball7929CopiesThePacket) {
  std::string r = Body(51, 'b');
  // Even in this copying converter a ':' digit becomes a blank, so field 8 reads "2 " rather than
  // "2:".
  r[8] = '2', r[9] = ':', r[46] = '0', r[47] = '9', r[48] = '8';
  TFeedImage feed = BlankFeed();
  ASSERT_TRUE(Convert(gtBaseball7929, r, feed));
  EXPECT_TRUE(FieldsAre(gtBaseball7929, feed, {{8, "2 "}, {36, "098"}}));
  EXPECT_EQ(feed[50], ' ');  // the checksum byte is not copied
  EXPECT_FALSE(Convert(gtBaseball7929, Body(50, 'b'), feed));
}

TEST(OESConverters, BasketballMessagesKeepTheirOwnFields) {
  std::string t = Body(22, 't');
  // Bit 7 is set on t[4] but clear on t[3], and the separator is a point. The "n" message below
  // sets it on both bytes and gets a colon.
  t[2] = '0' | kB7, t[3] = '9', t[4] = '5' | kB7, t[5] = '9';
  t[7] = '0' | kB7, t[8] = '2';
  // Bits 2 and 3 of 0x08 hold binary 10, which is the "2" expected in field 10.
  t[11] = '3', t[12] = '4' | kB7, t[17] = 0x08;
  // The same bit has two meanings here: on t[13] it puts a 1 before the 5, giving "15", and on
  // t[18] it adds the decimal point of " 5.3".
  t[13] = '5' | kB7, t[18] = '5' | kB7, t[19] = '3';
  t[16] = 0x01, t[20] = 0x09;
  TFeedImage feed = BlankFeed();
  ASSERT_TRUE(Convert(gtBasketBall, t, feed));
  EXPECT_TRUE(FieldsAre(gtBasketBall, feed, {{2, "*"}, {3, "09.59"}, {5, "102"}, {7, "3"},
                                             {8, "0"},  // bit 7 of R[11] clear
                                             {10, "2"},  // bit 7 of R[12] set: bits 2-3 of R[17]
                                             {11, "15"}, {14, "*"}, {18, " 5.3"}, {19, "*"}, {22, "*"}}));

  std::string s = Body(10, 's');
  s[2] = 'H', s[3] = '3', s[4] = '2', s[5] = '3', s[6] = '4', s[7] = '1', s[8] = '8';
  const TFeedImage afterT = feed;
  ASSERT_TRUE(Convert(gtBasketBall, s, feed));
  // The "s" message owns rows 23 to 28, and every other row must still hold what "t" wrote.
  for (int row = 1; row <= 32; ++row) {
    if (row < 23 || row > 28) {
      EXPECT_EQ(FieldOf(gtBasketBall, feed, row), FieldOf(gtBasketBall, afterT, row)) << row;
    }
  }
  EXPECT_TRUE(FieldsAre(gtBasketBall, feed, {{24, "H"}, {26, "23"}, {28, "18"}}));
  ASSERT_TRUE(Convert(gtBasketBall, t, feed));
  EXPECT_EQ(FieldOf(gtBasketBall, feed, 26), "23");  // "t" leaves the player fields

  std::string n = Body(10, 'n');
  // The four low bits of n[8] each show as a star after the two digits of field 32, giving
  // "00****".
  n[2] = '0', n[3] = '1' | kB7, n[4] = '3' | kB7, n[5] = '0', n[8] = 0x0F;
  ASSERT_TRUE(Convert(gtBasketBall, n, feed));
  EXPECT_TRUE(FieldsAre(gtBasketBall, feed, {{29, "n"}, {31, "01:30"}, {32, "00****"}}));

  // Each message has its own length: a short "t" is refused, not read from stale bytes.
  const TFeedImage before = feed;
  EXPECT_FALSE(Convert(gtBasketBall, Body(10, 't'), feed));
  EXPECT_FALSE(Convert(gtBasketBall, Body(22, 's'), feed));
  EXPECT_FALSE(Convert(gtBasketBall, Body(22, 'n'), feed));
  // Accepted does not mean written: "M" passes with 3 bytes and an unknown identifier passes at a
  // length the sport uses, here 10 but not 11, while the image stays as it was.
  EXPECT_TRUE(Convert(gtBasketBall, Body(3, 'M'), feed));
  EXPECT_TRUE(Convert(gtBasketBall, Body(10, 'x'), feed));
  EXPECT_FALSE(Convert(gtBasketBall, Body(11, 'x'), feed));
  EXPECT_EQ(feed, before);
}

TEST(OESConverters, HockeyPenaltyTimesEndInTheRawDigit) {
  std::string r = Body(44, 'h');
  r[24] = '1' | kB7, r[25] = '5' | kB7, r[26] = ':';
  // Here 0x0D is a flag byte with bits 0, 2 and 3 set, which light three fields. It is not taken
  // for a CR because the converter is called without any framing.
  r[42] = 0x0D;
  TFeedImage feed = BlankFeed();
  ASSERT_TRUE(Convert(gtHockey, r, feed));
  EXPECT_TRUE(FieldsAre(gtHockey, feed, {{13, "1:5 "}, {20, "*"}, {21, "*"}, {22, "*"}}));
  EXPECT_FALSE(Convert(gtHockey, Body(45, 'h'), feed));
}

TEST(OESConverters, SoccerGameTimeOver99OnlyWithTheSetting) {
  std::string r = Body(31, 's');
  // Bit 7 of r[2] stands for 100 minutes. Without the flag its place stays blank, giving " 05:30";
  // with hfGameTimeOver99 the same packet reads "105:30".
  r[2] = '0' | kB7, r[3] = '5' | kB7, r[4] = '3' | kB7, r[5] = '0', r[29] = '7';
  TFeedImage feed = BlankFeed();
  ASSERT_TRUE(Convert(gtSoccer, r, feed));
  EXPECT_TRUE(FieldsAre(gtSoccer, feed, {{2, " 05:30"}, {15, "7"}}));
  ASSERT_TRUE(Convert(gtSoccer, r, feed, hfGameTimeOver99));
  EXPECT_EQ(FieldOf(gtSoccer, feed, 2), "105:30");
}

TEST(OESConverters, VolleyballMessagesPairedWithTheirLengths) {
  std::string v = Body(44, 'v');
  // v[16] and v[17] are switches rather than digits: '1' shows as a star and '0' as a blank.
  v[16] = '1', v[17] = '0', v[20] = '2', v[21] = '5', v[42] = 0x39;
  TFeedImage feed = BlankFeed();
  ASSERT_TRUE(Convert(gtVolleyball, v, feed));
  EXPECT_TRUE(FieldsAre(gtVolleyball, feed, {{11, "*"}, {12, " "}, {15, "25"}, {26, "*"}, {27, " "}, {28, "*"}}));
  std::string s = Body(11, 's');
  s[4] = '1', s[5] = '2', s[8] = '0', s[9] = '4';
  ASSERT_TRUE(Convert(gtVolleyball, s, feed));
  EXPECT_TRUE(FieldsAre(gtVolleyball, feed, {{29, "s"}, {32, "12"}, {34, "04"}, {15, "25"}}));
  const TFeedImage before = feed;
  // Both lengths are valid for the sport, but each belongs to one identifier, so swapping them is
  // refused and nothing is written.
  EXPECT_FALSE(Convert(gtVolleyball, Body(11, 'v'), feed));
  EXPECT_FALSE(Convert(gtVolleyball, Body(44, 's'), feed));
  EXPECT_EQ(feed, before);
}

TEST(OESConverters, WrestlingAdvantageBitsAndTimes) {
  std::string r = Body(48, 'w');
  // Each byte is 0x31 plus a two-bit value. The 3 lights both fields of the first pair; the 2
  // lights only the second field of its pair, so field 11 is blank and field 12 a star.
  r[16] = 0x31 + 3, r[17] = 0x31 + 2;
  r[25] = '1' | kB7, r[26] = '3' | kB7, r[27] = '0', r[46] = 0x38;
  TFeedImage feed = BlankFeed();
  ASSERT_TRUE(Convert(gtWrestling, r, feed));
  EXPECT_TRUE(FieldsAre(gtWrestling, feed, {{9, "*"}, {10, "*"}, {11, " "}, {12, "*"}, {16, "1:30"}, {22, " "},
                                            {24, "*"}}));
}

TEST(OESConverters, Baseball9000StdHundredsTeamAndFlags) {
  for (const int L : {71, 74}) {
    SCOPED_TRACE(L);
    std::string r = Body(L, 't');
    r[2] = '1', r[12] = '4', r[13] = '5';
    // The long form carries the hundreds digits separately and not in field order: r[69] goes to
    // field 9, r[70] to field 11 and r[71] to field 7, where '3' joins "45" to make "345". Its
    // flag byte is r[72].
    if (L == 74) r[69] = '1', r[70] = '2', r[71] = '3', r[72] = 0x31;
    // Without the hundreds digits the flag byte sits at 69, just before the checksum. 0x38 has bit
    // 3 set and lights field 49, where 0x31 with bit 0 lights field 48.
    if (L == 71) r[69] = 0x38;
    TFeedImage feed = BlankFeed();
    ASSERT_TRUE(Convert(gtBaseball9000Std, r, feed));
    EXPECT_TRUE(FieldsAre(gtBaseball9000Std, feed, {{2, "H"},  // 0x31 & 0x31
                                                    {7, L == 74 ? "345" : " 45"}, {9, L == 74 ? "100" : " 00"},
                                                    {11, L == 74 ? "200" : " 00"}, {48, L == 74 ? "*" : " "},
                                                    {49, L == 74 ? " " : "*"}}));
  }
  TFeedImage feed = BlankFeed();
  std::string g = Body(71, 't');
  g[2] = '0';
  ASSERT_TRUE(Convert(gtBaseball9000Std, g, feed));
  EXPECT_EQ(FieldOf(gtBaseball9000Std, feed, 2), "G");
  EXPECT_TRUE(Convert(gtBaseball9000Std, Body(5, 'h'), feed));
  // Unlike football, this sport refuses an unknown identifier even when the length is one it uses.
  EXPECT_FALSE(Convert(gtBaseball9000Std, Body(71, 'x'), feed));
  EXPECT_FALSE(Convert(gtBaseball9000Std, Body(72, 't'), feed));
}

TEST(OESConverters, Baseball9000ProCopiesAndFlags) {
  std::string r = Body(116, 't');
  // The low half of 0x39 has bits 0 and 3 set, one for each of the stars in fields 59 and 60.
  r[5] = 't', r[6] = 'h', r[105] = '2', r[114] = 0x39;
  TFeedImage feed = BlankFeed();
  ASSERT_TRUE(Convert(gtBaseball9000Pro, r, feed));
  EXPECT_TRUE(FieldsAre(gtBaseball9000Pro, feed, {{4, "th"}, {55, "200"}, {59, "*"}, {60, "*"}}));
  EXPECT_TRUE(Convert(gtBaseball9000Pro, Body(9, 's'), feed));
  EXPECT_FALSE(Convert(gtBaseball9000Pro, Body(116, 'q'), feed));
}

TEST(OESConverters, FieldHockeyPeriodAndScores) {
  std::string r = Body(35, 't');
  // r[7] holds bit 7 and no digit at all, yet field 4 shows a 1. On r[9] the same bit is the
  // hundreds digit, so '0' and '2' read as 102.
  r[2] = '3', r[3] = '5' | kB7, r[4] = '0' | kB7, r[5] = '0', r[7] = kB7, r[9] = '0' | kB7, r[10] = '2';
  r[33] = 0x01;
  TFeedImage feed = BlankFeed();
  ASSERT_TRUE(Convert(gtFieldHockey, r, feed));
  EXPECT_TRUE(FieldsAre(gtFieldHockey, feed, {{2, "35:00"}, {4, " 1"}, {5, "102"}, {16, "*"}}));
}

}  // namespace
}  // namespace quillan::plugins::oes
