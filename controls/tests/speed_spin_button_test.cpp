/*
 * Drives the speed button and the spin button with synthetic mouse events, then checks their
 * state, their click counts and the pixels they paint. Each test builds its widgets inside a
 * window from MakeWindow, brings them into a state and grabs an image while that state still
 * holds. The hold-to-repeat test swaps the real timer for one fired by hand, so no test waits for
 * time to pass.
 */
#include "controls/speed_button.h"
#include "controls/spin_button.h"

#include "manual_timer.h"
#include "widget_test_support.h"

using namespace quillan::controls;
using namespace quillan::controls::testing;

namespace {

// Draws a strip of square cells, each with a two-pixel white border around its block of colour.
// Square(1, 9, ...) paints columns and rows 2 to 6, so pixel (4, 4) is the block's centre and (0,
// 0) is background. Cells without a colour stay white, and there must be no more colours than
// cells.
QImage Square(int cells, int size, std::initializer_list<QColor> colours) {
  QImage img(cells * size, size, QImage::Format_RGB32);
  img.fill(Qt::white);
  int i = 0;
  for (const QColor& c : colours) {
    for (int y = 2; y < size - 2; ++y)
      for (int x = 2; x < size - 2; ++x) img.setPixelColor(i * size + x, y, c);
    ++i;
  }
  return img;
}

TEST(SpeedButton, FaceAndFramePerState) {
  auto win = MakeWindow();
  struct Case {
    const char* name;
    std::function<void(TkzSpeedButton&)> arrange;
    TColor fill, topLeft, bottomRight;
  } cases[] = {
      {"normal", [](TkzSpeedButton&) {}, 0xE1EAEB, 0x8396A0, 0x8396A0},
      {"hot", [](TkzSpeedButton& b) { Enter(&b); }, 0xE1EAEB, 0xFFFFFF, 0x000000},
      {"pressed", [](TkzSpeedButton& b) { Press(&b, {5, 5}); }, 0xC5D6D9, 0x000000, 0xFFFFFF},
      {"disabled",
       [](TkzSpeedButton& b) {
         // Replaces the blue glyph with a black one, because the embossing checks below look for a
         // black shape that has turned into highlight and face colours.
         b.SetGlyph(Square(1, 9, {QColor(0, 0, 0)}));
         b.setEnabled(false);
       },
       0xE1EAEB, 0x8396A0, 0x8396A0},
      {"down-in-group",
       [](TkzSpeedButton& b) {
         // Expects the same colours as the pressed case although no mouse event is sent: being
         // down in a group is enough.
         b.SetGroupIndex(1);
         b.SetDown(true);
       },
       0xC5D6D9, 0x000000, 0xFFFFFF},
  };
  for (const auto& c : cases) {
    // A new button for each case keeps a press or a disabled state from leaking into the next one.
    TkzSpeedButton b(win.get());
    b.SetColor(0xE1EAEB);
    b.SetColors(0, 0xE1EAEB);
    b.SetGlyph(Square(1, 9, {QColor(0, 0, 255)}));
    b.show();
    c.arrange(b);
    const QImage img = Grab(&b);
    SaveGallery(img, std::string("kz_speedbutton_") + c.name);
    EXPECT_EQ(Pixel(img, 0, 0), c.topLeft) << c.name;
    EXPECT_EQ(Pixel(img, 23, 0), c.topLeft) << c.name;
    EXPECT_EQ(Pixel(img, 24, 0), c.bottomRight) << c.name;  // the right edge starts at the top
    EXPECT_EQ(Pixel(img, 24, 24), c.bottomRight) << c.name;
    EXPECT_EQ(Pixel(img, 0, 24), c.bottomRight) << c.name;
    EXPECT_EQ(Pixel(img, 1, 1), c.fill) << c.name;
    const TPoint g = b.GlyphPos();
    // Glyph top layout with automatic margin: centred horizontally, (25 - 9 + 1) / 2 = 8.
    const int shift = (std::string(c.name) == "pressed" || std::string(c.name) == "down-in-group") ? 1 : 0;
    // The two held looks move the glyph by one pixel, from 8 to 9.
    EXPECT_EQ(g.X, 8 + shift) << c.name;
    if (std::string(c.name) == "disabled") {
      // The black shape embossed: highlight on its top-left edge, button face inside,
      // its white background transparent.
      EXPECT_EQ(CountColor(img, QRect(g.X, g.Y, 9, 9), 0), 0);
      EXPECT_EQ(Pixel(img, g.X + 2, g.Y + 2), ColorToRGB(clBtnHighlight));
      EXPECT_EQ(Pixel(img, g.X + 4, g.Y + 4), ColorToRGB(clBtnFace));
      EXPECT_EQ(Pixel(img, g.X, g.Y), c.fill);
    } else {
      // TColor keeps red in its low byte, so the glyph's pure blue reads as 0xFF0000.
      EXPECT_EQ(Pixel(img, g.X + 4, g.Y + 4), 0xFF0000u) << c.name;
      EXPECT_EQ(Pixel(img, g.X, g.Y), c.fill) << c.name;  // the glyph's background is transparent
    }
  }
}

// A 48 by 16 strip counts as three glyphs: the second is shown when disabled and the third while
// pressed. Offset 8 lies well inside a cell's coloured block, which spans 2 to 13.
TEST(SpeedButton, GlyphCellsAndMargin) {
  auto win = MakeWindow();
  TkzSpeedButton b(win.get());
  b.SetGlyph(Square(3, 16, {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)}));
  EXPECT_EQ(b.NumGlyphs(), 3);
  b.resize(40, 40);
  b.show();
  b.setEnabled(false);
  QImage img = Grab(&b);
  SaveGallery(img, "kz_speedbutton_cells_disabled");
  EXPECT_EQ(Pixel(img, b.GlyphPos().X + 8, b.GlyphPos().Y + 8), RGBColor(0, 255, 0));
  b.setEnabled(true);
  // The button stays pressed during the grab, since the third cell shows only then.
  Press(&b, {5, 5});
  img = Grab(&b);
  EXPECT_EQ(Pixel(img, b.GlyphPos().X + 8, b.GlyphPos().Y + 8), RGBColor(0, 0, 255));
  Release(&b, {5, 5});
  b.SetMargin(3);
  // A negative margin of -2 is refused and the earlier 3 stays.
  b.SetMargin(-2);
  EXPECT_EQ(b.Margin(), 3);
  // Five cells are wider than the strip may be, so the count falls back to one glyph.
  b.SetGlyph(Square(5, 16, {}));
  EXPECT_EQ(b.NumGlyphs(), 1);
}

TEST(SpeedButton, PressingAndGroups) {
  auto win = MakeWindow();
  TkzSpeedButton a(win.get()), b(win.get());
  int clicks = 0;
  a.OnClick = [&](QWidget*) { ++clicks; };
  a.show();
  Press(&a, {5, 5});
  EXPECT_EQ(a.State(), TButtonState::bsDown);
  // Dragging off raises the button while the mouse is still held.
  Move(&a, {5, 40});
  EXPECT_EQ(a.State(), TButtonState::bsUp);
  Release(&a, {5, 25});  // the row just below the button still clicks
  EXPECT_EQ(clicks, 1);
  Press(&a, {5, 5});
  // One row further down is outside, so the count stays at 1.
  Release(&a, {5, 26});
  EXPECT_EQ(clicks, 1);

  // Sharing a group index makes the buttons exclusive: clicking b must release a, in its Down flag
  // as well as its State.
  a.SetGroupIndex(2);
  b.SetGroupIndex(2);
  ClickAt(&a, {5, 5});
  EXPECT_TRUE(a.Down());
  ClickAt(&b, {5, 5});
  EXPECT_TRUE(b.Down());
  EXPECT_FALSE(a.Down());
  EXPECT_EQ(a.State(), TButtonState::bsUp);
}

TEST(SpinButton, SizeAndDefaultArrows) {
  auto win = MakeWindow();
  // A requested width of 21 becomes 20. The halves are 10 wide and overlap in column 9, where Down
  // begins.
  const TSpinHalves h = AdjustSpinSize(21, 10);
  EXPECT_EQ(h.Width, 20);
  EXPECT_EQ(h.Up, (TRect{0, 0, 10, 10}));
  EXPECT_EQ(h.Down, (TRect{9, 0, 10, 10}));
  TkzSpinButton s(win.get());
  s.show();
  EXPECT_EQ(s.width(), 20);
  EXPECT_EQ(s.DownButton()->geometry(), QRect(9, 0, 10, 10));
  const QImage up = DefaultSpinGlyph(true);
  EXPECT_EQ(FromQColor(up.pixelColor(2, 1)), 0u);
  EXPECT_EQ(FromQColor(up.pixelColor(0, 3)), 0u);
  EXPECT_EQ(FromQColor(up.pixelColor(0, 4)), 0x008080u);  // bottom-left: the transparent colour
  EXPECT_EQ(FromQColor(DefaultSpinGlyph(false).pixelColor(2, 3)), 0u);

  s.resize(22, 19);
  const QImage img = Grab(&s);
  SaveGallery(img, "kz_spinbutton");
  // The up arrow's tip sits at the top margin, the down arrow's at the bottom.
  EXPECT_GT(CountColor(img, QRect(0, 0, 11, 9), 0), 4);
  EXPECT_GT(CountColor(img, QRect(10, 10, 11, 9), 0), 4);
}

TEST(SpinButton, HoldRepeatsAfter400ThenEvery100) {
  // Installed before the press that creates the repeat timer; the cast to ManualTimer below
  // depends on it.
  ManualTimer::Install();
  auto win = MakeWindow();
  TkzSpinButton s(win.get());
  s.resize(22, 19);
  s.show();
  int ups = 0, downs = 0;
  s.OnUpClick = [&](QWidget*) { ++ups; };
  s.OnDownClick = [&](QWidget*) { ++downs; };
  Press(s.UpButton(), {3, 3});
  ASSERT_NE(s.UpButton()->RepeatTimer(), nullptr);
  auto* t = static_cast<ManualTimer*>(s.UpButton()->RepeatTimer());
  EXPECT_EQ(t->Interval(), 400);
  EXPECT_EQ(ups, 0);
  t->Fire();
  EXPECT_EQ(ups, 1);
  // The first firing clicks once and shortens the interval from 400 to 100 for the rest of the
  // hold.
  EXPECT_EQ(t->Interval(), 100);
  t->Fire();
  t->Fire();
  EXPECT_EQ(ups, 3);
  Move(s.UpButton(), {3, 40});  // off the half: the repeat pauses
  t->Fire();
  EXPECT_EQ(ups, 3);
  Move(s.UpButton(), {3, 3});
  t->Fire();
  EXPECT_EQ(ups, 4);
  Release(s.UpButton(), {3, 3});  // and once more on release
  EXPECT_EQ(ups, 5);
  EXPECT_FALSE(t->Active());
  // A quick click, with no firing in between, counts exactly once.
  ClickAt(s.DownButton(), {3, 3});
  EXPECT_EQ(downs, 1);
  // Clears the factory so that later tests don't get manual timers.
  SetRepeatTimerFactory(nullptr);
}

}  // namespace
