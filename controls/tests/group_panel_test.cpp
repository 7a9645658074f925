/*
 * Renders group boxes and panels at their default sizes and checks single pixels of the frame, the
 * caption gap and the background, plus the number of text-coloured pixels where a caption belongs.
 * Caption sizes depend on the font, so the group box positions are worked out from CaptionRect,
 * while the fixed coordinates rely on a 185 x 105 group box and a 185 x 41 panel. Lines leave out
 * their last point, which explains several probes that differ by one pixel.
 */
#include "controls/check_box.h"
#include "controls/group_box.h"
#include "controls/panel.h"

#include "widget_test_support.h"

using namespace quillan::controls;
using namespace quillan::controls::testing;

namespace {

constexpr TColor kBorder = 0x727272, kTop = 0xA6A6A6, kBody = 0xB2B2B2;

TEST(GroupBox, FrameGapBandAndBody) {
  auto win = MakeWindow();
  TkzGroupBox g(win.get());
  g.SetCaption("Connection");
  g.show();
  const QImage img = Grab(&g);
  SaveGallery(img, "kz_groupbox_normal");
  const QRect cap = g.CaptionRect();
  // The full frame's top edge runs 2 pixels below half the caption height. With a caption 60 wide,
  // the caption covers columns 10 to 69 and the gap 6 to 72.
  const int m = cap.height() / 2, y = m + 2, w = cap.width();
  ASSERT_GT(w, 20);
  EXPECT_EQ(cap.left(), 10);
  EXPECT_EQ(Pixel(img, 180, 1), kTop);        // the band behind the caption
  EXPECT_EQ(Pixel(img, 90, 60), kBody);       // the body
  EXPECT_EQ(Pixel(img, 0, y), kBorder);       // frame corners and edges
  EXPECT_EQ(Pixel(img, 5, y), kBorder);       // the line runs up to the gap
  EXPECT_EQ(Pixel(img, 6, y), kBody);         // the gap
  EXPECT_EQ(Pixel(img, w + 12, y), kBody);
  EXPECT_EQ(Pixel(img, w + 13, y), kBorder);
  EXPECT_EQ(Pixel(img, 184, y), kBorder);
  EXPECT_EQ(Pixel(img, 0, 104), kBorder);
  EXPECT_EQ(Pixel(img, 184, 104), kBorder);
  EXPECT_EQ(Pixel(img, 0, y - 1), kTop);      // nothing above the top edge
  // Only a few pure black pixels are required, since the glyph shapes and their smoothing vary
  // with the font.
  EXPECT_GT(CountColor(img, cap, clBlack), 5);
}

TEST(GroupBox, EmptyCaptionRightToLeftAndTopLine) {
  auto win = MakeWindow();
  TvoGroupBox empty(win.get());
  empty.show();
  QImage img = Grab(&empty);
  SaveGallery(img, "vo_groupbox_empty");
  EXPECT_EQ(Pixel(img, 0, 0), kBorder);  // a closed rectangle
  EXPECT_EQ(Pixel(img, 90, 0), kBorder);
  EXPECT_EQ(Pixel(img, 184, 104), kBorder);

  TkzGroupBox rtl(win.get());
  rtl.SetCaption("Options");
  rtl.setLayoutDirection(Qt::RightToLeft);
  rtl.show();
  img = Grab(&rtl);
  SaveGallery(img, "kz_groupbox_rtl");
  const QRect cap = rtl.CaptionRect();
  const int y = cap.height() / 2 + 2, w = cap.width();
  // QRect::right() is the last column inside the rectangle, so add 1 to get the exclusive edge, 10
  // pixels from the right side.
  EXPECT_EQ(cap.right() + 1, 185 - 10);
  // The right-to-left gap is not an exact mirror. For a caption 60 wide it covers columns 111 to
  // 178, one pixel more than the left-to-right gap.
  EXPECT_EQ(Pixel(img, 185 - w - 16, y), kBorder);
  EXPECT_EQ(Pixel(img, 185 - w - 15, y), kBorder);  // the polyline's first point is drawn
  EXPECT_EQ(Pixel(img, 185 - w - 14, y), kBody);
  EXPECT_EQ(Pixel(img, 185 - 6, y), kBorder);
  EXPECT_EQ(Pixel(img, 185 - 7, y), kBody);  // the last point is left out

  TkzGroupBox line(win.get());
  line.SetCaption("Top line");
  line.SetBorder(TGroupBoxBorder::brOnlyTopLine);
  line.show();
  img = Grab(&line);
  SaveGallery(img, "kz_groupbox_topline");
  const int m = line.CaptionRect().height() / 2;
  EXPECT_EQ(Pixel(img, 1, m), kBorder);  // two pixels higher than the full frame's edge
  EXPECT_NE(Pixel(img, 0, m), kBorder);  // (5, y) to (0, y) leaves out its end
  EXPECT_EQ(Pixel(img, 184, m), kBorder);
  EXPECT_NE(Pixel(img, 0, m + 2), kBorder);
  EXPECT_NE(Pixel(img, 0, 60), kBorder);   // no sides
  EXPECT_NE(Pixel(img, 90, 104), kBorder);  // no bottom
}

TEST(GroupBox, DisablingDisablesTheChildrenAndEmbossesTheCaption) {
  auto win = MakeWindow();
  TkzGroupBox g(win.get());
  g.SetCaption("Logging");
  TkzCheckBox child(&g);
  child.move(10, 30);
  g.show();
  g.setEnabled(false);
  // The child is never disabled directly; it follows its parent.
  EXPECT_FALSE(child.isEnabled());
  const QImage img = Grab(&g);
  SaveGallery(img, "kz_groupbox_disabled");
  EXPECT_EQ(CountColor(img, g.CaptionRect(), clBlack), 0);
  // The area grows by one pixel right and down to take in a caption copy drawn with a one-pixel
  // offset.
  EXPECT_GT(CountColor(img, g.CaptionRect().adjusted(0, 0, 1, 1), clBtnShadow), 5);
}

TEST(Panel, LinesCaptionAndDrawFace) {
  auto win = MakeWindow();
  TkzPanel p(win.get());
  p.SetColor(0xE0E0E0);
  // Index 0 is the highlight colour and index 1 the shadow colour.
  p.SetColors(0, 0x0000FF);
  p.SetColors(1, 0xFF0000);
  p.SetCaption("Status");
  p.show();
  QImage img = Grab(&p);
  SaveGallery(img, "kz_panel_all_lines");
  EXPECT_EQ(Pixel(img, 0, 0), 0x0000FFu);  // all four: highlight top-left, shadow bottom-right
  EXPECT_EQ(Pixel(img, 0, 39), 0x0000FFu);
  EXPECT_EQ(Pixel(img, 184, 20), 0xFF0000u);
  EXPECT_EQ(Pixel(img, 90, 40), 0xFF0000u);
  EXPECT_EQ(Pixel(img, 1, 1), 0xE0E0E0u);
  EXPECT_GT(CountColor(img, QRect(60, 10, 65, 21), clBlack), 5);  // centred caption

  // With only some of the lines chosen, each is drawn in the highlight colour, so the bottom line
  // changes from blue to red.
  p.SetDrawLines(lpTop | lpBottom);
  img = Grab(&p);
  SaveGallery(img, "kz_panel_top_bottom");
  EXPECT_EQ(Pixel(img, 90, 0), 0x0000FFu);
  EXPECT_EQ(Pixel(img, 90, 40), 0x0000FFu);  // shadow only with all four lines
  EXPECT_EQ(Pixel(img, 0, 20), 0xE0E0E0u);

  p.OnDrawFace = [](QPainter& c) { c.fillRect(QRect(0, 0, 185, 41), QColor(0, 255, 0)); };
  img = Grab(&p);
  // The count equals the whole area, so the handler must run after the background, the lines and
  // the caption; anything drawn later would lower it.
  EXPECT_EQ(CountColor(img, QRect(0, 0, 185, 41), 0x00FF00), 185 * 41);  // over the caption
}

}  // namespace
