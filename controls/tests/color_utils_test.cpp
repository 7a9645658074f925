/*
 * Checks colour arithmetic and pixel geometry against tables of hand-worked results, without a
 * window or a painter. Colours keep red in the lowest byte, so 0x0000FF is red and 0xFF0000 is
 * blue. Two HSL conversions are covered, both with saturation and lightness on a 0..240 scale but
 * with different hue scales: the same blue is 159 from ColorToScaledHSL and 160 from RGBToHSL. The
 * geometry half compares point lists, row spans and rectangles whose right and bottom edges are
 * exclusive.
 */
#include "controls/color_utils.h"
#include "controls/geometry.h"

#include <gtest/gtest.h>

using namespace quillan::controls;

namespace {

// In the table below, current comes back only when percent is 0. Otherwise the result is worked
// out from base, which is why those rows can pass 0 for current.
struct AdvCase {
  TColor base, current;
  int percent;
  bool darker;
  TColor expected;
};

// Lightness gets 10 added, then percent added or subtracted, is kept on the right side of the
// base, and is scaled back to a byte. For 0x808080 darkened by 50 the lightness of 80 becomes 80 *
// 255 / 240 = 85, which is 0x55.
TEST(CalcAdvColor, Table) {
  const AdvCase cases[] = {
      {0x123456, 0xABCDEF, 0, false, 0xABCDEF},  // percent 0 keeps the current colour
      {0x123456, 0xABCDEF, 0, true, 0xABCDEF},
      {0xFFFFFF, 0, 10, false, 0xFFFFFF},        // lighter than white stays white
      {0xFFFFFF, 0, 100, false, 0xFFFFFF},
      {0x000000, 0, 50, true, 0x000000},         // darker than black stays black
      {0x808080, 0, 50, true, 0x555555},         // 120 + 10 - 50 = 80 on the 240 scale
      {0x808080, 0, 10, false, 0x959595},        // 120 + 10 + 10 = 140
      {0x808080, 0, 5, true, 0x808080},          // never lighter than the base
      {clBtnFace, 0, 50, true, 0xC6C6C6},        // a system colour is translated first (226 + 10 - 50)
  };
  for (const AdvCase& c : cases)
    EXPECT_EQ(CalcAdvColor(c.base, c.current, c.percent, c.darker), c.expected)
        << std::hex << c.base << " " << c.percent << " " << c.darker;
}

TEST(CalcAdvColor, LighterIsNeverDarkerThanItsBase) {
  // The four greys are so light that adding 10 + 40 runs past 240, so they exercise the upper
  // limit; yellow, at lightness 120, does not reach it.
  for (TColor base : {0xFFFFFFu, 0xF0F0F0u, 0xE1EAEBu, 0xDBDBDBu, 0x00FFFFu}) {
    int h, s, l, h2, s2, l2;
    ColorToScaledHSL(base, h, s, l);
    ColorToScaledHSL(CalcAdvColor(base, 0, 40, false), h2, s2, l2);
    EXPECT_GE(l2, l) << std::hex << base;
  }
}

// Hue is rounded to the nearest whole: blue is 2/3 of 239 = 159.33, so 159. Greys have no hue or
// saturation and report 0 for both.
TEST(ScaledHSL, ConversionsTable) {
  struct Case {
    TColor rgb;
    int h, s, l;
  } cases[] = {
      {0x0000FF, 0, 240, 120},    // red
      {0x00FF00, 80, 240, 120},   // green: 1/3 of 239
      {0xFF0000, 159, 240, 120},  // blue
      {0x808080, 0, 0, 120},
      {0xFFFFFF, 0, 0, 240},
      {0x000000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int h, s, l;
    ColorToScaledHSL(c.rgb, h, s, l);
    EXPECT_EQ(h, c.h) << std::hex << c.rgb;
    EXPECT_EQ(s, c.s) << std::hex << c.rgb;
    EXPECT_EQ(l, c.l) << std::hex << c.rgb;
  }
  EXPECT_EQ(ScaledHSLToColor(0, 240, 120), 0x0000FFu);
  // The mask drops green, because 159/239 is slightly less than 2/3 and can leave a trace of it.
  EXPECT_EQ(ScaledHSLToColor(159, 240, 120) & 0xFF00FF, 0xFF0000u);
  EXPECT_EQ(ScaledHSLToColor(0, 0, 120), 0x808080u);  // 127.5 rounds to even 128
}

TEST(ByteHSL, Table) {
  // Hue 239 is a full turn, so it gives the same red as hue 0.
  EXPECT_EQ(HSLToRGB(239, 240, 120), 0x0000FFu);
  EXPECT_EQ(HSLToRGB(0, 240, 120), 0x0000FFu);
  const TColor h240 = HSLToRGB(240, 240, 120);  // a stored 240 counts as sextant 0
  EXPECT_EQ(GetRValue(h240), 255);
  EXPECT_EQ(GetBValue(h240), 0);
  EXPECT_EQ(HSLToRGB(0, 0, 0), 0u);

  std::uint8_t h, s, l;
  RGBToHSL(0x808080, h, s, l);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(l, 120);
  RGBToHSL(0xFF0000, h, s, l);  // blue: hue scaled by 240, not 239
  EXPECT_EQ(h, 160);
  RGBToHSL(clWindow, h, s, l);  // system colours are translated
  EXPECT_EQ(l, 240);
}

TEST(ByteHSL, DarkenAndLighten) {
  EXPECT_EQ(DarkenColor(0x808080, 20), 0x6A6A6Au);
  EXPECT_EQ(DarkenColor(0x808080, 200), 0x000000u);
  EXPECT_EQ(LightenColor(0xD4D4D4, 100), 0xFFFFFFu);  // lightness 200 + 100 is capped at 255
  EXPECT_EQ(LightenColor(0x808080, 0), 0x808080u);
  // Lightening never darkens and darkening never lightens.
  for (TColor c : {0xD1D1D1u, 0x929292u, 0x575757u, 0x3366CCu}) {
    // Each call overwrites h and s, which are not compared. Equal lightness is accepted, since
    // rounding and clamping may leave a colour as it was.
    std::uint8_t h, s, l0, l1, l2;
    RGBToHSL(c, h, s, l0);
    RGBToHSL(LightenColor(c, 30), h, s, l1);
    RGBToHSL(DarkenColor(c, 20), h, s, l2);
    EXPECT_GE(l1, l0);
    EXPECT_LE(l2, l0);
  }
}

// The difference is divided by the row count, not by rows - 1, so the last row stops short of the
// end colour. From 0 to 10 in 4 rows the values are 0, 2.5, 5 and 7.5, with halves going up to 3
// and 8.
TEST(Gradient, RowColours) {
  EXPECT_TRUE(GradientRowColors(0, 0xFFFFFF, 0).empty());
  EXPECT_TRUE(GradientRowColors(0, 0xFFFFFF, -3).empty());
  EXPECT_EQ(GradientRowColors(0x000000, 0x00000A, 4), (std::vector<TColor>{0, 3, 5, 8}));
  EXPECT_EQ(GradientRowColors(0x0A0000, 0x000000, 4),
            (std::vector<TColor>{0x0A0000, 0x080000, 0x050000, 0x030000}));
  EXPECT_EQ(GradientRowColors(0x123456, 0x123456, 3), (std::vector<TColor>(3, 0x123456)));
  // System colours are looked up rather than split into bytes.
  EXPECT_EQ(GradientRowColors(clBtnFace, clBtnFace, 2), (std::vector<TColor>(2, 0xF0F0F0)));
  // Every row stays between the two end colours.
  for (int rows : {1, 2, 3, 7, 24, 255, 1000}) {
    for (TColor c : GradientRowColors(0xD1D1D1, 0x929292, rows)) {
      EXPECT_LE(GetRValue(c), 0xD1);
      EXPECT_GE(GetRValue(c), 0x92);
    }
  }
}

TEST(Geometry, LinePixelsLeaveOutTheEnd) {
  EXPECT_EQ(LinePixels(0, 0, 3, 0), (std::vector<TPoint>{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(LinePixels(2, 4, 6, 8), (std::vector<TPoint>{{2, 4}, {3, 5}, {4, 6}, {5, 7}}));
  EXPECT_EQ(LinePixels(3, 3, 0, 3), (std::vector<TPoint>{{3, 3}, {2, 3}, {1, 3}}));
  EXPECT_TRUE(LinePixels(5, 5, 5, 5).empty());
}

// Each ring is two paths. In a 4 x 3 rectangle Top climbs the left side and runs right to (2, 0),
// while Bottom descends the right side and runs back to (0, 2). That pixel is in both paths, so
// whichever is drawn later decides its colour.
TEST(Geometry, Frame3DRings) {
  EXPECT_TRUE(Frame3DRings({0, 0, 10, 10}, 0).empty());
  const auto rings = Frame3DRings({0, 0, 4, 3}, 1);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].Top, (std::vector<TPoint>{{0, 2}, {0, 1}, {0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(rings[0].Bottom, (std::vector<TPoint>{{3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {0, 2}}));
  EXPECT_EQ(Frame3DRings({0, 0, 10, 10}, 3).size(), 3u);
  // Ring 2 is inset by 2 pixels, so its lowest row is 10 - 2 - 1 = 7.
  EXPECT_EQ(Frame3DRings({0, 0, 10, 10}, 3)[2].Top.front(), (TPoint{2, 7}));
}

// There is one span per row, and Last is one past the final column: First 1 and Last 4 cover
// columns 1 to 3 of 5.
TEST(Geometry, RoundRectSpans) {
  const auto small = RoundRectSpans(5, 4, 2);
  ASSERT_EQ(small.size(), 4u);
  EXPECT_EQ(small[0].First, 1);
  EXPECT_EQ(small[0].Last, 4);
  EXPECT_EQ(small[1].First, 0);
  EXPECT_EQ(small[3].First, 1);
  for (const TRowSpan& s : RoundRectSpans(5, 4, 0)) {
    EXPECT_EQ(s.First, 0);
    EXPECT_EQ(s.Last, 5);
  }
  const auto big = RoundRectSpans(40, 20, 10);
  EXPECT_GT(big[0].First, big[2].First);
  EXPECT_EQ(big[10].First, 0);
  EXPECT_TRUE(RoundRectSpans(0, 0, 2).empty());
}

// A margin or spacing of -1 is computed, and the result reports the values used. With margin 3 and
// spacing -1, 60 - 3 - 10 - 14 = 33 halves to 16, so the text starts at 3 + 10 + 16 = 29.
TEST(Geometry, LayoutGlyphAndText) {
  using L = TFlatButtonLayout;
  struct Case {
    L layout;
    int spacing, margin, w, h, gw, gh, cw, ch;
    TPoint glyph;
    TRect text;
    int outMargin, outSpacing;
  } cases[] = {
      // Margin and spacing both worked out: (100 - 16 - 40) / 3 = 14.
      {L::fblGlyphLeft, -1, -1, 100, 20, 16, 16, 40, 12, {14, 2}, {44, 4, 84, 16}, 14, 14},
      {L::fblGlyphRight, -1, -1, 100, 20, 16, 16, 40, 12, {70, 2}, {16, 4, 56, 16}, 14, 14},
      // An empty caption drops the spacing; the glyph is centred by the margin.
      {L::fblGlyphTop, 4, -1, 100, 50, 16, 16, 0, 0, {42, 17}, {50, 33, 50, 33}, 17, 0},
      {L::fblGlyphBottom, 4, 2, 40, 60, 10, 10, 20, 14, {15, 48}, {10, 30, 30, 44}, 2, 4},
      {L::fblGlyphTop, -1, 3, 40, 60, 10, 10, 20, 14, {15, 3}, {10, 29, 30, 43}, 3, 16},
      {L::fblCenter, 4, -1, 40, 40, 10, 10, 20, 14, {15, 15}, {10, 13, 30, 27}, 6, 4},
  };
  for (const Case& c : cases) {
    const auto r = LayoutGlyphAndText({0, 0, c.w, c.h}, {0, 0}, c.layout, c.spacing, c.margin, c.gw, c.gh, c.cw, c.ch);
    EXPECT_EQ(r.GlyphPos, c.glyph) << int(c.layout);
    EXPECT_EQ(r.TextBounds, c.text) << int(c.layout);
    EXPECT_EQ(r.Margin, c.outMargin) << int(c.layout);
    EXPECT_EQ(r.Spacing, c.outSpacing) << int(c.layout);
  }
  // Client origin and offset move both.
  const auto moved = LayoutGlyphAndText({5, 6, 105, 26}, {1, 1}, L::fblGlyphLeft, -1, -1, 16, 16, 40, 12);
  // The glyph's own (14, 2) plus origin (5, 6) plus offset (1, 1).
  EXPECT_EQ(moved.GlyphPos, (TPoint{20, 9}));
  EXPECT_EQ(moved.TextBounds.Left, 50);
}

TEST(Geometry, RectsOverlapAndMinWord) {
  EXPECT_TRUE(RectsOverlap({0, 0, 10, 10}, {9, 9, 20, 20}));
  EXPECT_FALSE(RectsOverlap({0, 0, 10, 10}, {10, 0, 20, 10}));
  // The comparison is unsigned: 0xFFFF counts as 65535 and not as -1.
  EXPECT_EQ(MinWord(0xFFFF, 3), 3);
  EXPECT_EQ(MinWord(2, 3), 2);
}

}  // namespace
