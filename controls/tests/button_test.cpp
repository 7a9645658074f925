/*
 * Drives push buttons with synthetic mouse and key events and checks what they paint and when they
 * fire. Paint tests put a button into a state, grab it as an image, hand that to SaveGallery and
 * compare pixels with colours worked out from the same gradient and lighten or darken helpers.
 * Behaviour tests count OnClick calls and read the state back. Buttons are local objects declared
 * after the window or dialog that parents them; keep that order, because they must be destroyed
 * before a parent that would otherwise delete them.
 */
#include "controls/kz_button.h"
#include "controls/vo_button.h"

#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include "widget_test_support.h"

using namespace quillan::controls;
using namespace quillan::controls::testing;

namespace {

// One state to paint: arrange puts a new button into it, and top and bottom are the end colours
// expected of its gradient.
struct FaceCase {
  const char* name;
  std::function<void(TkzButton&)> arrange;
  TColor top, bottom;
};

// The face is a gradient over the whole height, clipped to the rounded region,
// with a one-pixel border and the corner pixels in ParentCol.
TEST(KzButton, FacePerState) {
  auto win = MakeWindow();
  // Pressing turns the gradient over: the darkened bottom colour moves to the top and the darkened
  // top colour to the bottom. An explicit down gradient replaces both derived colours, and with
  // hot tracking off a pressed face looks like the normal one.
  const FaceCase cases[] = {
      {"normal", [](TkzButton&) {}, 0xD1D1D1, 0x929292},
      {"hot", [](TkzButton& b) { Enter(&b); }, LightenColor(0xD1D1D1, 30), 0x929292},
      {"pressed", [](TkzButton& b) { Press(&b, {10, 10}); }, DarkenColor(0x929292, 20), DarkenColor(0xD1D1D1, 10)},
      {"disabled", [](TkzButton& b) { b.setEnabled(false); }, DarkenColor(0xD1D1D1, 10), 0x929292},
      {"down-gradient",
       [](TkzButton& b) {
         b.SetUseDownGradient(true);
         b.SetDownGradientTop(0x0000FF);
         b.SetDownGradientBottom(0x00FF00);
         Press(&b, {10, 10});
       },
       0x0000FF, 0x00FF00},
      {"no-hottrack-pressed",
       [](TkzButton& b) {
         b.SetHotTrack(false);
         Press(&b, {10, 10});
       },
       0xD1D1D1, 0x929292},
  };
  for (const FaceCase& c : cases) {
    TkzButton b(win.get());
    b.SetCaption("&Apply");
    // The press cases must not give the button focus, since a focus ring could cover row 1 of the
    // sampled column.
    b.SetFocusEnabled(false);
    b.show();
    c.arrange(b);
    const QImage img = Grab(&b);
    SaveGallery(img, std::string("kz_button_") + c.name);
    // The expected rows are computed for 24 pixels, so at another height the comparisons below
    // would mean nothing.
    ASSERT_EQ(img.height(), 24);
    const auto rows = GradientRowColors(c.top, c.bottom, 24);
    // Rows 0 and 23 belong to the border. Column 3 lies between the side border and the caption,
    // so it shows the bare gradient.
    for (int y = 1; y < 23; ++y) EXPECT_EQ(Pixel(img, 3, y), rows[std::size_t(y)]) << c.name << " row " << y;
    for (QPoint corner : {QPoint(0, 0), QPoint(75, 0), QPoint(0, 23), QPoint(75, 23)})
      EXPECT_EQ(Pixel(img, corner.x(), corner.y()), 0xB2B2B2u) << c.name;
    for (QPoint edge : {QPoint(1, 0), QPoint(0, 1), QPoint(74, 23), QPoint(75, 22), QPoint(40, 0)})
      EXPECT_EQ(Pixel(img, edge.x(), edge.y()), 0x575757u) << c.name;
  }
}

TEST(KzButton, CaptionAndFocusFrame) {
  auto win = MakeWindow();
  TkzButton b(win.get());
  b.SetCaption("OK");
  b.SetShowFocusRect(true);
  b.show();
  b.setFocus();
  QImage img = Grab(&b);
  SaveGallery(img, "kz_button_focused");
  const TColor ring = LightenColor(0x575757, 40);
  EXPECT_EQ(Pixel(img, 3, 1), ring);
  EXPECT_EQ(Pixel(img, 1, 3), ring);
  EXPECT_EQ(Pixel(img, 74, 3), ring);
  EXPECT_NE(Pixel(img, 1, 1), ring);  // the ring's corners are rounded off
  EXPECT_GT(CountColor(img, QRect(5, 5, 66, 14), clBlack), 5);  // the caption in the font colour

  b.setEnabled(false);
  img = Grab(&b);
  SaveGallery(img, "kz_button_disabled_caption");
  // A disabled caption is drawn in the shadow and highlight colours, with no black left. Minimum
  // counts are used because the exact glyph pixels depend on the font.
  EXPECT_EQ(CountColor(img, QRect(5, 5, 66, 14), clBlack), 0);
  EXPECT_GT(CountColor(img, QRect(5, 5, 66, 14), clBtnShadow), 3);
  EXPECT_GT(CountColor(img, QRect(5, 5, 66, 14), clBtnHighlight), 3);
}

// Squeezed by a layout below its caption's size: the caption is still placed (and
// clipped) without arithmetic overflowing.
TEST(KzButton, ButtonsSmallerThanTheirCaptionPaint) {
  auto win = MakeWindow();
  TkzButton b(win.get());
  b.SetCaption("Select Game");
  b.show();
  // The sizes cover an empty button, insets larger than the button, and one side too short. With 5
  // pixels taken off each side, as in the caption area above, a 6-pixel side leaves 6 - 10 = -4.
  for (const QSize size : {QSize(0, 0), QSize(1, 1), QSize(6, 6), QSize(12, 30), QSize(75, 8)}) {
    b.resize(size);
    EXPECT_EQ(Grab(&b).size(), size);
  }
}

TEST(KzButton, PressLeaveReturnRelease) {
  auto win = MakeWindow();
  TkzButton b(win.get());
  b.show();
  int clicks = 0;
  b.OnClick = [&](QWidget*) { ++clicks; };
  Press(&b, {5, 5});
  EXPECT_TRUE(b.ShowDownVersion());
  Move(&b, {200, 5});
  EXPECT_FALSE(b.ShowDownVersion());
  Move(&b, {5, 24});  // the row just below is outside
  EXPECT_FALSE(b.ShowDownVersion());
  Move(&b, {5, 23});
  EXPECT_TRUE(b.ShowDownVersion());
  // Rows run from 0 to 23, so this release is one row outside and cancels the click, although the
  // button was shown down just before. The later release at (75, 23) hits the last pixel inside
  // and counts.
  Release(&b, {5, 24});
  EXPECT_EQ(clicks, 0);
  Press(&b, {5, 5});
  Release(&b, {75, 23});
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(b.ShowDownVersion());
}

TEST(KzButton, FocusEnabledOffClicksWithoutFocus) {
  auto win = MakeWindow();
  QLineEdit other(win.get());
  other.show();
  other.setFocus();
  TkzButton b(win.get());
  b.SetFocusEnabled(false);
  b.show();
  int clicks = 0;
  b.OnClick = [&](QWidget*) { ++clicks; };
  // A click must still fire while the line edit keeps the focus.
  ClickAt(&b, {5, 5});
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(other.hasFocus());
}

TEST(KzButton, SpaceClicksOnlyAfterItsOwnPress) {
  auto win = MakeWindow();
  TkzButton b(win.get());
  b.show();
  b.setFocus();
  int clicks = 0;
  b.OnClick = [&](QWidget*) { ++clicks; };
  QTest::keyRelease(&b, Qt::Key_Space);  // a release without a press
  EXPECT_EQ(clicks, 0);
  QTest::keyPress(&b, Qt::Key_Space);
  EXPECT_TRUE(b.ShowDownVersion());
  QTest::keyRelease(&b, Qt::Key_Space);
  EXPECT_EQ(clicks, 1);
  QTest::keyRelease(&b, Qt::Key_Space);  // the toggle does not linger
  EXPECT_EQ(clicks, 1);
}

TEST(KzButton, GroupsAndDown) {
  auto win = MakeWindow();
  TkzButton solo(win.get());
  solo.SetDown(true);
  EXPECT_FALSE(solo.Down());  // outside a group a button never stays down

  TkzButton a(win.get()), b(win.get()), c(win.get());
  for (TkzButton* x : {&a, &b, &c}) {
    x->SetGroupIndex(1);
    x->show();
  }
  ClickAt(&a, {5, 5});
  EXPECT_TRUE(a.Down());
  EXPECT_EQ(a.State(), TButtonState::bsExclusive);
  ClickAt(&a, {5, 5});
  EXPECT_TRUE(a.Down());  // the down button of a group is not released directly
  // Pressing another member of the group is what raises the one that was down.
  ClickAt(&b, {5, 5});
  EXPECT_TRUE(b.Down());
  EXPECT_FALSE(a.Down());
  EXPECT_FALSE(c.Down());
  c.SetAllowAllUp(true);  // spreads to the others
  EXPECT_TRUE(a.AllowAllUp());
  EXPECT_TRUE(b.AllowAllUp());
  // With all-up allowed, clicking the down button releases it and the group is left with none
  // down.
  ClickAt(&b, {5, 5});
  EXPECT_FALSE(b.Down());
}

TEST(KzButton, EnterAndEscapeReachDefaultAndCancel) {
  auto win = MakeWindow();
  QLineEdit edit(win.get());
  TkzButton ok(win.get()), cancel(win.get()), other(win.get());
  ok.SetDefault(true);
  cancel.SetCancel(true);
  int okClicks = 0, cancelClicks = 0, otherClicks = 0;
  ok.OnClick = [&](QWidget*) { ++okClicks; };
  cancel.OnClick = [&](QWidget*) { ++cancelClicks; };
  other.OnClick = [&](QWidget*) { ++otherClicks; };
  // The element type is spelled out because the addresses have different pointer types, from which
  // no common one can be deduced.
  for (QWidget* w : std::initializer_list<QWidget*>{&edit, &ok, &cancel, &other}) w->show();
  edit.setFocus();
  // The keys go to the line edit, not to a button, so they have to travel from the focused widget
  // to the default or cancel button.
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(okClicks, 1);
  QTest::keyClick(&edit, Qt::Key_Escape);
  EXPECT_EQ(cancelClicks, 1);
  // With Ctrl held neither key may trigger a button, so both counts stay at 1.
  QTest::keyClick(&edit, Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(&edit, Qt::Key_Escape, Qt::ControlModifier);
  EXPECT_EQ(okClicks, 1);
  EXPECT_EQ(cancelClicks, 1);
  // A focused button takes Enter even though another is the default.
  other.setFocus();
  EXPECT_TRUE(other.Active());
  EXPECT_FALSE(ok.Active());
  QTest::keyClick(&other, Qt::Key_Return);
  EXPECT_EQ(otherClicks, 1);
  EXPECT_EQ(okClicks, 1);
  // The caption's accelerator.
  other.SetCaption("&Apply");
  QTest::keyClick(&edit, Qt::Key_A, Qt::AltModifier);
  EXPECT_EQ(otherClicks, 2);
}

TEST(KzButton, ModalResultClosesTheDialog) {
  // Qt needs an application object before a widget is built, and this test makes no window that
  // could have set one up.
  App();
  QDialog dialog;
  TkzButton ok(&dialog);
  ok.SetModalResult(1);
  int seen = -1;
  ok.OnClick = [&](QWidget*) { seen = dialog.result(); };
  // exec blocks in its own event loop, so the click is queued beforehand and runs once that loop
  // is turning.
  QTimer::singleShot(0, [&] { ok.Click(); });
  EXPECT_EQ(dialog.exec(), 1);
  // The handler already saw the result, so it is set before OnClick runs. That order is what lets
  // a handler clear it again.
  EXPECT_EQ(seen, 1);

  // A handler may clear the result to keep the dialog open.
  TkzButton keep(&dialog);
  keep.SetModalResult(2);
  keep.OnClick = [&](QWidget*) { dialog.setResult(0); };
  QTimer::singleShot(0, [&] {
    keep.Click();
    EXPECT_TRUE(dialog.isVisible());
    // Ends the dialog after the first click left it open; without this, exec would not return.
    ok.Click();
  });
  EXPECT_EQ(dialog.exec(), 1);
}

// Builds a glyph strip of square cells on white, each with a coloured square inset by 2 pixels.
// Two cells of 16 give a 32 x 16 image with colour at x 2 to 13 and 18 to 29. The bottom-left
// pixel stays white, which makes white the transparent colour. Pass no more colours than cells, or
// the pixels fall outside the image.
QImage Strip(int cells, int cellSize, std::initializer_list<QColor> colours) {
  QImage img(cells * cellSize, cellSize, QImage::Format_RGB32);
  img.fill(Qt::white);
  int i = 0;
  for (const QColor& c : colours) {
    for (int y = 2; y < cellSize - 2; ++y)
      for (int x = 2; x < cellSize - 2; ++x) img.setPixelColor(i * cellSize + x, y, c);
    ++i;
  }
  return img;
}

TEST(KzBitButton, GlyphCountsAndKind) {
  App();
  struct Case {
    int w, h, before, after;
  } cases[] = {{64, 16, 1, 4}, {80, 16, 3, 1}, {20, 16, 3, 3}, {32, 16, 1, 2}, {16, 16, 3, 1}};
  // The count comes from width / height: 64 / 16 gives 4 and 32 / 16 gives 2. A quotient of 5,
  // from 80 / 16, falls back to 1, and 20 / 16 is not whole, so the earlier 3 stays.
  for (const Case& c : cases) {
    TkzBitButton b;
    b.SetNumGlyphs(c.before);
    QImage g(c.w, c.h, QImage::Format_RGB32);
    g.fill(Qt::white);
    b.SetGlyph(g);
    EXPECT_EQ(b.NumGlyphs(), c.after) << c.w << "x" << c.h;
  }
  TkzBitButton b;
  b.SetKind(TBitBtnKind::bkOK);
  EXPECT_TRUE(b.Default());
  EXPECT_EQ(b.Caption(), "OK");
  EXPECT_EQ(b.ModalResult(), 1);
  EXPECT_EQ(b.NumGlyphs(), 2);
  EXPECT_EQ(b.Kind(), TBitBtnKind::bkOK);
  // The kind stands for a whole set of properties, so changing one of them by hand turns it into
  // bkCustom.
  b.SetModalResult(2);
  EXPECT_EQ(b.Kind(), TBitBtnKind::bkCustom);
}

TEST(KzBitButton, DisabledDrawsTheSecondCell) {
  auto win = MakeWindow();
  TkzBitButton b(win.get());
  b.resize(100, 30);
  b.SetCaption("Go");
  b.SetGlyph(Strip(2, 16, {QColor(255, 0, 0), QColor(0, 0, 255)}));
  b.show();
  const TRect g = b.GlyphRect();
  // One cell of the 32-pixel strip, not the whole strip. The samples at offset 8 below rely on
  // this to hit the middle of a coloured square.
  ASSERT_EQ(g.Width(), 16);
  QImage img = Grab(&b);
  SaveGallery(img, "kz_bitbutton_normal");
  EXPECT_EQ(Pixel(img, g.Left + 8, g.Top + 8), RGBColor(255, 0, 0));
  // The transparent colour (bottom-left pixel) lets the face through.
  EXPECT_NE(Pixel(img, g.Left, g.Top), RGBColor(255, 255, 255));
  b.setEnabled(false);
  img = Grab(&b);
  SaveGallery(img, "kz_bitbutton_disabled");
  EXPECT_EQ(Pixel(img, g.Left + 8, g.Top + 8), RGBColor(0, 0, 255));
  // The caption moves right of the glyph: Margin 2 + 16 + Spacing 4.
  EXPECT_EQ(b.CaptionRect().Left, 5 + 2 + 16 + 4);
}

TEST(VoButton, SquareCornersSingleLineAndSpace) {
  auto win = MakeWindow();
  TvoButton b(win.get());
  b.SetRoundedCorners(0);
  b.SetCaption("A caption far longer than the button");
  b.show();
  b.setFocus();
  QImage img = Grab(&b);
  SaveGallery(img, "vo_button_square_focused");
  EXPECT_EQ(Pixel(img, 0, 0), 0x575757u);  // plain rectangle: the frame covers the corners
  EXPECT_EQ(Pixel(img, 75, 23), 0x575757u);
  EXPECT_EQ(Pixel(img, 1, 1), LightenColor(0x575757, 40));  // focus rectangle (1, 1, 75, 23)
  EXPECT_EQ(Pixel(img, 74, 22), LightenColor(0x575757, 40));
  // One line: nothing of the caption below the middle band.
  const auto rows = GradientRowColors(0xD1D1D1, 0x929292, 24);
  for (int x = 6; x < 70; ++x) EXPECT_EQ(Pixel(img, x, 20), rows[20]) << x;

  int clicks = 0;
  b.OnClick = [&](QWidget*) { ++clicks; };
  b.SetClickOnSpace(false);
  QTest::keyClick(&b, Qt::Key_Space);
  EXPECT_EQ(clicks, 0);
  b.SetClickOnSpace(true);
  QTest::keyClick(&b, Qt::Key_Space);
  EXPECT_EQ(clicks, 1);

  TvoBitButton bit(win.get());
  bit.SetMargin(3);
  // -5 is ignored and the 3 stays, while -1 further down is accepted, so a range check must let -1
  // through.
  bit.SetMargin(-5);
  EXPECT_EQ(bit.Margin(), 3);
  bit.SetMargin(-1);
  EXPECT_EQ(bit.Margin(), -1);
}

TEST(VoBitButton, CaptionMarginsAndTextPositionIgnoringTheGlyph) {
  auto win = MakeWindow();
  TvoBitButton b(win.get());
  b.resize(120, 30);
  b.SetCaption("Move Up");
  b.SetGlyph(Strip(1, 16, {QColor(0, 255, 0)}));
  b.SetCaptionMargings(8);
  b.show();
  const TRect glyph = b.GlyphRect();
  EXPECT_EQ(glyph.Left, 8 + 2);  // inset, then the margin
  EXPECT_EQ(b.CaptionRect().Left, 8 + 2 + 16 + 4);
  b.SetTextPositionIgnoresGlyph(true);
  // The caption inset of 8 applies to all four sides of the 120 x 30 button: 120 - 8 = 112 and 30
  // - 8 = 22.
  EXPECT_EQ(b.CaptionRect(), (TRect{8, 8, 112, 22}));  // the whole button's caption area
  EXPECT_EQ(b.GlyphRect(), glyph);                     // the picture keeps its place
  const QImage img = Grab(&b);
  SaveGallery(img, "vo_bitbutton_text_over_glyph");
  // The green starts 2 pixels into the cell, so offset 3 is just inside it and shows that the
  // picture is still painted.
  EXPECT_EQ(Pixel(img, glyph.Left + 3, glyph.Top + 8), RGBColor(0, 255, 0));
}

TEST(VoButton, RoundedCornersShowTheParentColour) {
  auto win = MakeWindow();
  win->setProperty("quillanColor", QVariant::fromValue(uint(0x00FF00)));
  TvoButton b(win.get());
  b.SetRoundedCorners(8);
  b.show();
  const QImage img = Grab(&b);
  SaveGallery(img, "vo_button_rounded");
  // The larger radius also leaves the neighbours of the corner pixel to the parent, where the
  // default button face above has border at (1, 0) and (0, 1).
  EXPECT_EQ(Pixel(img, 0, 0), 0x00FF00u);
  EXPECT_EQ(Pixel(img, 1, 0), 0x00FF00u);
  EXPECT_EQ(Pixel(img, 0, 1), 0x00FF00u);
  EXPECT_EQ(Pixel(img, 1, 1), 0x575757u);  // the rounded outline
  EXPECT_EQ(Pixel(img, 38, 0), 0x575757u);
  b.SetColor(0x0000FF);  // setting Color stops following the parent
  EXPECT_EQ(Pixel(Grab(&b), 0, 0), 0x0000FFu);
}

}  // namespace
