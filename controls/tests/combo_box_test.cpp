/*
 * Renders a combo box in several states and probes single pixels of its frame, button and arrow,
 * then drives it with key presses to check its items and change events. Each case builds a fresh
 * box inside a shared window, so no state carries over from one case to the next. The pixel
 * positions hold only for the default box size and unscaled button; scaling is tested separately
 * through ButtonRect.
 */
#include "controls/combo_box.h"

#include <QLineEdit>

#include "widget_test_support.h"

using namespace quillan::controls;
using namespace quillan::controls::testing;

namespace {

// 11 * 144 / 96 = 16.5 goes to 17 and its negative to -17, so halves move away from zero in both
// directions. A zero divisor gives -1 instead of a division fault.
TEST(ComboBox, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  } cases[] = {{11, 144, 96, 17}, {11, 96, 96, 11}, {11, 120, 96, 14}, {-11, 144, 96, -17}, {11, 1, 0, -1}, {3, 1, 2, 2}};
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

// A 145 x 21 box: the frame ends at x = 133, the button's border columns are
// x = 132 and 144, and the arrow's top row (five pixels) is y = 9 from x = 136.
TEST(ComboBox, FrameAndArrowPerState) {
  auto win = MakeWindow();
  // This edit takes the focus first, so that the box is unfocused in the cases that do not ask for
  // focus.
  QLineEdit elsewhere(win.get());
  elsewhere.show();
  elsewhere.setFocus();
  struct Case {
    const char* name;
    std::function<void(TkzComboBox&)> arrange;
  } cases[] = {
      {"normal", [](TkzComboBox&) {}},
      {"disabled", [](TkzComboBox& c) { c.setEnabled(false); }},
      {"focused-list",
       [](TkzComboBox& c) {
         c.SetStyle(TComboBoxStyle::csDropDownList);
         c.setFocus();
       }},
      {"dropped", [](TkzComboBox& c) { c.showPopup(); }},
  };
  for (const auto& c : cases) {
    TkzComboBox box(win.get());
    box.AddObject("First", 1);
    box.AddObject("Second", 2);
    box.show();
    c.arrange(box);
    // Grab before closing the popup, since the dropped look exists only while the list is open.
    const QImage img = Grab(&box);
    box.hidePopup();
    SaveGallery(img, std::string("kz_combobox_") + c.name);
    const std::string name = c.name;
    EXPECT_EQ(Pixel(img, 0, 0), 0xB2B2B2u) << name;
    EXPECT_EQ(Pixel(img, 0, 20), 0xB2B2B2u) << name;
    for (QPoint edge : {QPoint(1, 0), QPoint(0, 1), QPoint(1, 1), QPoint(1, 19), QPoint(131, 20), QPoint(132, 5),
                        QPoint(144, 5)})
      EXPECT_EQ(Pixel(img, edge.x(), edge.y()), 0x555555u) << name << " " << edge.x() << "," << edge.y();
    EXPECT_EQ(Pixel(img, 2, 1), 0xDBDBDBu) << name;
    EXPECT_EQ(Pixel(img, 134, 2), 0xB4B4B4u) << name;
    if (name == "disabled") {
      // The disabled arrow is drawn twice: in grey at the usual place and in white one pixel right
      // and down. White shows only where grey does not cover it, so grey (140, 9) has its white
      // partner at (141, 10).
      for (QPoint g : {QPoint(136, 9), QPoint(140, 9), QPoint(138, 11)}) EXPECT_EQ(Pixel(img, g.x(), g.y()), clGray) << name;
      for (QPoint w : {QPoint(141, 10), QPoint(140, 11), QPoint(139, 12)}) EXPECT_EQ(Pixel(img, w.x(), w.y()), clWhite) << name;
    } else if (name == "dropped") {
      // While dropped, the arrow points up: the wide row is now y = 11 and the tip is (138, 9).
      for (QPoint a : {QPoint(136, 11), QPoint(140, 11), QPoint(138, 9)}) EXPECT_EQ(Pixel(img, a.x(), a.y()), 0u) << name;
      EXPECT_EQ(Pixel(img, 136, 9), 0xB4B4B4u) << name;
    } else {
      for (QPoint a : {QPoint(136, 9), QPoint(140, 9), QPoint(137, 10), QPoint(138, 11)})
        EXPECT_EQ(Pixel(img, a.x(), a.y()), 0u) << name;
      EXPECT_EQ(Pixel(img, 135, 9), 0xB4B4B4u) << name;
      EXPECT_EQ(Pixel(img, 138, 12), 0xB4B4B4u) << name;
    }
    if (name == "focused-list") {
      // A focused drop-down list fills its text area with the highlight colour, from (3, 3) up to
      // column 128; column 129 is already plain face.
      EXPECT_EQ(Pixel(img, 3, 3), ColorToRGB(clHighlight));
      EXPECT_EQ(Pixel(img, 128, 17), ColorToRGB(clHighlight));
      EXPECT_EQ(Pixel(img, 129, 10), 0xDBDBDBu);
    }
  }
}

TEST(ComboBox, ObjectsChangeAndScaling) {
  auto win = MakeWindow();
  TkzComboBox box(win.get());
  box.SetStyle(TComboBoxStyle::csDropDownList);
  box.AddObject("XML", 10);
  box.AddObject("JSON", 20);
  box.show();
  EXPECT_EQ(box.IndexOfObject(20), 1);
  EXPECT_EQ(box.IndexOfObject(30), -1);
  int changes = 0;
  box.OnChange = [&](QWidget*) { ++changes; };
  box.SetItemIndex(0);  // code does not fire OnChange
  EXPECT_EQ(changes, 0);
  box.setFocus();
  // A key press counts as a user change, so unlike SetItemIndex it fires OnChange, and only once.
  QTest::keyClick(&box, Qt::Key_Down);
  EXPECT_EQ(box.ItemIndex(), 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(box.Objects(box.ItemIndex()).toInt(), 20);

  box.ChangeScale(144, 96);
  // 11 * 144 / 96 = 16.5 rounds to 17. The button then spans 127 to 144, with the right edge
  // exclusive.
  EXPECT_EQ(box.ButtonWidth(), 17);
  EXPECT_EQ(box.ButtonRect(), (TRect{145 - 17 - 1, 0, 144, 21}));
  box.SetMaxLength(-4);
  EXPECT_EQ(box.MaxLength(), 0);
}

// Typing goes into an editable box's text, never into its items; a drop-down list takes
// no text at all.
TEST(ComboBox, TypedTextBecomesNoItem) {
  auto win = MakeWindow();
  struct Case {
    TComboBoxStyle Style;
    bool Editable;
  } cases[] = {{TComboBoxStyle::csDropDown, true}, {TComboBoxStyle::csDropDownList, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Editable);
    TkzComboBox box(win.get());
    box.SetStyle(c.Style);
    box.AddObject("UTF-8", 1);
    box.AddObject("ASCII", 0);
    box.show();
    EXPECT_EQ(box.isEditable(), c.Editable);
    // Empties the text first, so that the typed letters are all that remains to compare.
    if (c.Editable) box.lineEdit()->clear();
    QTest::keyClicks(&box, "zz");
    // Return is the key on which an editable QComboBox inserts its text as a new item by default,
    // so the count below would become 3 if that were left on.
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.count(), 2);
    EXPECT_EQ(box.Text().toStdString(), c.Editable ? "zz" : "UTF-8");
  }
}

// With 0x808080 as the parent colour the border is darkened to 0x555555. The arrow background
// stays 0x808080, because 120 + 10 - 10 gives back the base lightness.
TEST(ComboBox, AdvColorsDeriveFromTheParent) {
  auto win = MakeWindow();
  win->setProperty("quillanColor", QVariant::fromValue(uint(0x808080)));
  TkzComboBox box(win.get());
  box.SetUseAdvColors(true);
  EXPECT_EQ(box.ColorBorder(), CalcAdvColor(0x808080, 0, 50, true));
  EXPECT_EQ(box.ColorArrowBackground(), CalcAdvColor(0x808080, 0, 10, true));
}

}  // namespace
