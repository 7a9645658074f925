/*
 * Tests the scroll bar in two layers. The metrics tests call pure functions that turn a range,
 * page and position into thumb pixels and back, with no widget involved. The skinned tests attach
 * a TkzScrollBar to real Qt bars, compare grabbed pixels with the skin picture, and drive the
 * auto-repeat by hand through ManualTimer. In TScrollInfo the maximum includes the last page, so
 * the last position is max - page + 1; a QScrollBar's maximum is itself the last position, so its
 * 0..90 with page 10 matches 0..99 here.
 */
#include "controls/skinned_scroll_bar.h"

#include <QPlainTextEdit>
#include <QScrollBar>

#include <climits>

#include "manual_timer.h"
#include "widget_test_support.h"

using namespace quillan::controls;
using namespace quillan::controls::testing;

namespace {

TEST(ScrollBarMetrics, ThumbTable) {
  struct Case {
    const char* name;
    int length, arrow;
    TScrollInfo info;
    int thumbLength, thumbStart;
    bool fits;
  } cases[] = {
      {"page 10 of 0..99 on 200 px", 200, 16, {0, 99, 10, 0}, 17, 16, true},
      {"at the last position", 200, 16, {0, 99, 10, 90}, 17, 167, true},
      {"page 0: thumb of arrow length", 200, 16, {0, 99, 0, 0}, 16, 16, true},
      {"minimum taken into account", 200, 16, {100, 199, 10, 150}, 17, 99, true},
      {"empty range", 200, 16, {5, 5, 1, 5}, 168, 16, true},
      {"page beyond the range", 200, 16, {0, 9, 50, 0}, 168, 16, false},
      {"full 32-bit range", 200, 16, {INT_MIN, INT_MAX, 1000, INT_MAX}, 11, 16 + 168 - 11, true},
      {"full 32-bit range at the start", 200, 16, {INT_MIN, INT_MAX, 1000, INT_MIN}, 11, 16, true},
      {"position before the minimum", 200, 16, {100, 199, 10, -5}, 17, 16, true},
      {"bar shorter than two arrows", 20, 16, {0, 99, 10, 0}, 0, 10, false},
      {"negative page", 200, 16, {0, 99, -3, 0}, 11, 16, true},
  };
  for (const auto& c : cases) {
    const TThumb t = CalcThumb(c.length, c.arrow, c.info);
    EXPECT_EQ(t.Length, c.thumbLength) << c.name;
    EXPECT_EQ(t.Start, c.thumbStart) << c.name;
    EXPECT_EQ(t.Fits, c.fits) << c.name;
  }
}

TEST(ScrollBarMetrics, PositionFromThumbCountsTheMinimumAndClamps) {
  const TScrollInfo info{100, 199, 10, 150};
  const TThumb t = CalcThumb(200, 16, info);
  const int back = PositionFromThumb(t.Start, t, info);
  // The start was cut down to a whole pixel, so converting it back may come out one position low:
  // 83 of 151 pixels is 49.5 of 90 steps.
  EXPECT_GE(back, 149);
  EXPECT_LE(back, 150);
  EXPECT_EQ(PositionFromThumb(-500, t, info), 100);
  EXPECT_EQ(PositionFromThumb(5000, t, info), 190);  // the last position: max - page + 1
  // No travel or no span: the minimum, never a division by zero.
  EXPECT_EQ(PositionFromThumb(50, CalcThumb(200, 16, {7, 7, 1, 7}), {7, 7, 1, 7}), 7);
  EXPECT_EQ(PositionFromThumb(50, CalcThumb(40, 16, {0, 99, 10, 0}), {0, 99, 10, 0}), 0);
  const TScrollInfo huge{INT_MIN, INT_MAX, 1000, 0};
  const TThumb ht = CalcThumb(200, 16, huge);
  // Dragging to the far end of the track must reach max - page + 1 even when the range spans every
  // int.
  EXPECT_EQ(PositionFromThumb(ht.Arrow + ht.Work, ht, huge), INT_MAX - 999);
}

TEST(ScrollBarMetrics, ClampHitTestAndPieces) {
  // The cases cover a position past the end, a page larger than the range (cut to 100), a maximum
  // below the minimum (the position becomes the minimum), and page 0, where the last position is
  // the maximum itself.
  struct ClampCase {
    TScrollInfo in;
    int page, pos;
  } clamps[] = {{{0, 99, 10, 200}, 10, 90}, {{0, 99, 500, 5}, 100, 0}, {{10, 5, 0, -4}, 0, 10}, {{0, 99, 0, 99}, 0, 99}};
  for (const auto& c : clamps) {
    const TScrollInfo out = ClampScrollInfo(c.in);
    EXPECT_EQ(out.Page, c.page);
    EXPECT_EQ(out.Pos, c.pos);
  }
  // The hits below sit inside each part, then just outside the bar: 16 across and 200 along are
  // the first pixels beyond it, as both sizes are exclusive.
  const TScrollInfo info{0, 99, 10, 50};  // thumb 99..115
  struct HitCase {
    int along, across;
    TScrollPart part;
  } hits[] = {{5, 5, spFirstArrow}, {195, 5, spSecondArrow}, {50, 5, spPageBefore}, {110, 5, spThumb},
              {150, 5, spPageAfter}, {110, 16, spNone},      {200, 5, spNone},       {-1, 5, spNone}};
  for (const auto& h : hits) EXPECT_EQ(HitTestBar(h.along, h.across, 200, 16, 16, info), h.part) << h.along;
  EXPECT_EQ(HitTestBar(10, 5, 20, 16, 16, info), spSecondArrow);  // two half-length arrows and no thumb
  EXPECT_EQ(HitTestBar(9, 5, 20, 16, 16, info), spFirstArrow);

  // The two end pieces take 18 pixels together, so 30 leaves 12 for the middle. Below 18 the ends
  // shrink instead, keeping the sum equal to the thumb length.
  EXPECT_EQ(SplitThumb(30).Middle, 12);
  EXPECT_EQ(SplitThumb(18).Middle, 0);
  const TThumbPieces shortThumb = SplitThumb(13);  // a short thumb still draws all of itself
  EXPECT_EQ(shortThumb.Start + shortThumb.Middle + shortThumb.End, 13);
  EXPECT_EQ(SplitThumb(0).Start + SplitThumb(0).End, 0);
  EXPECT_EQ(ResolveScrollMetric(-1, 16), 16);
  // -1 stands for the given default and -2 for twice that; positive values are used as they are.
  EXPECT_EQ(ResolveScrollMetric(-2, 16), 32);
  EXPECT_EQ(ResolveScrollMetric(5, 16), 5);
  EXPECT_FALSE(ScrollBarActive({0, 0, 0, 0}));
  EXPECT_TRUE(ScrollBarActive({0, 99, 10, 0}));
}

// Takes the expected colours from the default skin picture itself, so the drawing tests need no
// colour values of their own.
TColor SkinAt(int x, int y) { return Pixel(DefaultScrollBarSkin().convertToFormat(QImage::Format_RGB32), x, y); }

TEST(SkinnedScrollBar, DrawsFromTheSkin) {
  auto win = MakeWindow(400, 300);
  QScrollBar bar(Qt::Horizontal, win.get());
  bar.setGeometry(0, 0, 200, 16);
  bar.setRange(0, 90);
  bar.setPageStep(10);
  bar.show();
  TkzScrollBar skin;
  skin.SetTarget(&bar);
  EXPECT_EQ(bar.style()->pixelMetric(QStyle::PM_ScrollBarExtent), 16);
  QImage img = Grab(&bar);
  SaveGallery(img, "kz_scrollbar_horizontal");
  const TColor thumb = SkinAt(4, 96), page = SkinAt(5, 75), border = SkinAt(0, 0);
  EXPECT_EQ(Pixel(img, 0, 0), border);
  EXPECT_EQ(Pixel(img, 199, 15), border);
  // Leaves out the thumb's first and last columns, 16 and 32, and checks only those between them.
  for (int x = 17; x < 32; ++x) EXPECT_EQ(Pixel(img, x, 8), thumb) << x;  // thumb 16..32
  EXPECT_EQ(Pixel(img, 100, 8), page);
  EXPECT_NE(Pixel(img, 34, 8), thumb);

  // A short thumb still draws end to end.
  QScrollBar shortBar(Qt::Horizontal, win.get());
  shortBar.setGeometry(0, 40, 60, 16);
  shortBar.setRange(0, 10);
  shortBar.setPageStep(10);  // thumb 10 * 28 / 20 = 14 pixels
  shortBar.show();
  skin.SetTarget(&shortBar);
  img = Grab(&shortBar);
  SaveGallery(img, "kz_scrollbar_short_thumb");
  // The 14-pixel thumb covers columns 16 to 29, so its 12 inner columns are 17 to 28. All must
  // have the thumb colour, with no hole between the two end pieces.
  EXPECT_EQ(CountColor(img, QRect(17, 8, 12, 1), thumb), 12);
  EXPECT_EQ(bar.style(), QApplication::style());  // the old target got its own look back
}

// Walks through one press: a step at once, a first wait of 300 ms, then repeats every 55 ms for as
// long as the pointer stays on the arrow.
TEST(SkinnedScrollBar, ArrowRepeatsAt300Then55AndPausesOffThePart) {
  ManualTimer::Install();
  auto win = MakeWindow(400, 300);
  QScrollBar bar(Qt::Vertical, win.get());
  bar.setGeometry(0, 0, 16, 200);
  bar.setRange(0, 100);
  bar.setPageStep(10);
  bar.setValue(50);
  bar.show();
  TkzScrollBar skin;
  skin.SetTarget(&bar);
  Press(&bar, {8, 5});
  EXPECT_EQ(bar.value(), 49);  // at once
  // The cast is valid only because ManualTimer::Install ran before the skin was made.
  auto* t = static_cast<ManualTimer*>(skin.RepeatTimer());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Interval(), 300);
  const QImage pressed = Grab(&bar);
  SaveGallery(pressed, "kz_scrollbar_arrow_pressed");
  EXPECT_EQ(Pixel(pressed, 2, 2), SkinAt(36, 36));  // the pressed picture
  t->Fire();
  EXPECT_EQ(bar.value(), 48);
  EXPECT_EQ(t->Interval(), 55);
  t->Fire();
  EXPECT_EQ(bar.value(), 47);
  Move(&bar, {8, 100});  // off the arrow: the repeat pauses, the click goes on
  t->Fire();
  EXPECT_EQ(bar.value(), 47);
  // Off the arrow the normal picture returns, though the button is still held.
  EXPECT_EQ(Pixel(Grab(&bar), 2, 2), SkinAt(2, 36));
  Move(&bar, {8, 5});
  t->Fire();
  EXPECT_EQ(bar.value(), 46);
  Release(&bar, {8, 5});
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(skin.PressedPart(&bar), spNone);

  // The value goes from 46 to 56, one page step of 10.
  Press(&bar, {8, 150});  // page area after the thumb
  EXPECT_EQ(bar.value(), 56);
  Release(&bar, {8, 150});

  // The value 1 disables the first arrow, so the press below must leave 56 unchanged.
  skin.EnableScrollBar(Qt::Vertical, 1);  // a disabled arrow does nothing
  Press(&bar, {8, 5});
  Release(&bar, {8, 5});
  EXPECT_EQ(bar.value(), 56);
  SetRepeatTimerFactory(nullptr);
}

TEST(SkinnedScrollBar, TargetAreaAndImageFallback) {
  auto win = MakeWindow(400, 300);
  QPlainTextEdit edit(win.get());
  edit.setGeometry(0, 0, 200, 120);
  // Without wrapping the long lines overflow sideways too, so both scroll bars are in use.
  edit.setLineWrapMode(QPlainTextEdit::NoWrap);
  QStringList lines;
  for (int i = 0; i < 60; ++i) lines << QString("line %1 with text that runs wider than the box").arg(i);
  edit.setPlainText(lines.join('\n'));
  edit.show();
  TkzScrollBar skin;
  skin.SetTarget(&edit);
  EXPECT_EQ(edit.verticalScrollBar()->style(), edit.horizontalScrollBar()->style());
  EXPECT_NE(edit.verticalScrollBar()->style(), QApplication::style());
  QApplication::processEvents();
  SaveGallery(Grab(&edit), "kz_scrollbar_on_edit");

  // Allocated on the heap so that the test can delete it while the skin still refers to it.
  auto* image = new TkzScrollBarImage;
  QImage red(101, 123, QImage::Format_RGB32);
  red.fill(Qt::red);
  image->SetBitmap(red);
  skin.SetImage(image);
  EXPECT_EQ(skin.Skin().pixelColor(0, 0), QColor(Qt::red));
  delete image;  // freeing the image falls back to the default skin
  // Compares addresses: the fallback is the shared default picture and not a copy.
  EXPECT_EQ(&skin.Skin(), &DefaultScrollBarSkin());

  // Clearing the target hands the bars back to the application's style.
  skin.SetTarget(nullptr);
  EXPECT_EQ(edit.verticalScrollBar()->style(), QApplication::style());
  EXPECT_TRUE(HookScrollBarAPI());
}

}  // namespace
