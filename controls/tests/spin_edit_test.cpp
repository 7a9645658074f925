/*
 * Checks the integer spin edit in two layers: first the plain functions that parse, clamp, step
 * and filter characters, then the widget itself. The widget tests move the focus between the spin
 * edit and a second line edit, because typed text is checked and committed when the focus leaves.
 * While the spin edit has the focus, its text belongs to the user.
 */
#include "controls/spin_edit.h"

#include <QLineEdit>

#include <climits>

#include "widget_test_support.h"

using namespace quillan::controls;
using namespace quillan::controls::testing;

namespace {

// Anything but a whole decimal integer gives no value. Numbers beyond int saturate instead of
// failing, and leading zeros don't count towards overflow.
TEST(SpinValue, ParseTable) {
  struct Case {
    const char* text;
    std::optional<int> expected;
  } cases[] = {{"12", 12},         {"-5", -5},        {"+7", 7},          {"0", 0},
               {"1.5", {}},        {".", {}},         {"", {}},           {"-", {}},
               {"12a", {}},        {"1e3", {}},       {"2147483647", INT_MAX},
               {"99999999999", INT_MAX},              {"-99999999999", INT_MIN},
               {"00000000000000000000000042", 42}};
  for (const Case& c : cases) EXPECT_EQ(ParseSpinInteger(c.text), c.expected) << c.text;
}

// Limits of {0, 0} mean no limits, so 7 stays 7. A single zero is a real bound: with {-5, 0}, 1
// becomes 0.
TEST(SpinValue, LimitsAndStepsIn64Bits) {
  struct Case {
    std::int64_t value;
    TSpinLimits limits;
    int expected;
  } checks[] = {{250, {1, 100}, 100}, {-3, {1, 100}, 1}, {7, {0, 0}, 7}, {-6, {-5, 0}, -5},
                {1, {-5, 0}, 0},      {std::int64_t(INT_MAX) + 9, {0, 0}, INT_MAX}};
  for (const Case& c : checks) EXPECT_EQ(CheckSpinValue(c.value, c.limits), c.expected) << c.value;

  EXPECT_EQ(StepSpinValue(INT_MAX, 1, 5, {}), INT_MAX);
  EXPECT_EQ(StepSpinValue(INT_MIN, -1, 1, {}), INT_MIN);
  // The step is count times increment: 10 + 10 * 5 = 60. Below, 98 + 5 = 103 is cut to 100.
  EXPECT_EQ(StepSpinValue(10, 10, 5, {}), 60);
  EXPECT_EQ(StepSpinValue(98, 1, 5, {1, 100}), 100);
  // 2^40 times INT_MAX doesn't fit even in 64 bits, so the product itself has to saturate.
  EXPECT_EQ(StepSpinValue(0, std::int64_t(1) << 40, INT_MAX, {}), INT_MAX);
}

// With false as second argument even backspace is refused, while tab still passes.
TEST(SpinValue, ValidCharacters) {
  for (char32_t c : {U'0', U'9', U'+', U'-', char32_t(8), char32_t(9), char32_t(3)}) EXPECT_TRUE(IsValidSpinChar(c, true));
  for (char32_t c : {U'.', U',', U'a', U' ', char32_t(13), U'%'}) EXPECT_FALSE(IsValidSpinChar(c, true));
  for (char32_t c : {U'5', U'-', char32_t(8), char32_t(13)}) EXPECT_FALSE(IsValidSpinChar(c, false));
  EXPECT_TRUE(IsValidSpinChar(char32_t(9), false));
}

struct SpinFixture : ::testing::Test {
  // Declared first so that it is destroyed last: the two child widgets are members, and a parent
  // destroyed before them would try to delete them.
  std::unique_ptr<QWidget> win = MakeWindow();
  QLineEdit other{win.get()};
  TkzSpinEditInteger spin{win.get()};
  void SetUp() override {
    other.move(0, 100);
    other.show();
    spin.show();
    // Starts with the focus elsewhere, so that Enter is a real focus change.
    other.setFocus();
  }
  // Inside the fixture these two hide the helpers of the same name, which send hover events; here
  // they move the focus.
  void Enter() { spin.setFocus(); }
  void Leave() { other.setFocus(); }
};

TEST_F(SpinFixture, LeavingClampsAndRestoresTheDefault) {
  spin.SetMinValue(1);
  spin.SetMaxValue(100);
  spin.SetValue(50);
  Enter();
  // Selecting everything makes the typed digits replace the old text instead of adding to it.
  spin.selectAll();
  QTest::keyClicks(&spin, "250");
  Leave();
  EXPECT_EQ(spin.text(), "100");

  Enter();  // the default becomes 100
  // setText bypasses the key filter, so text that can't be parsed reaches the check on leaving.
  spin.setText("not a number");
  Leave();
  EXPECT_EQ(spin.text(), "100");
  EXPECT_EQ(spin.Value(), 100);

  // "." is refused while typing.
  Enter();
  spin.selectAll();
  QTest::keyClicks(&spin, "4.2");
  EXPECT_EQ(spin.text(), "42");
  Leave();
  EXPECT_EQ(spin.Value(), 42);
}

// The percent sign is shown only without the focus; Value reads the same number either way.
TEST_F(SpinFixture, ValueWhileFocusedAndPercentage) {
  spin.SetPercentage(true);
  spin.SetValue(25);
  EXPECT_EQ(spin.text(), "25%");
  EXPECT_EQ(spin.Value(), 25);
  Enter();
  EXPECT_EQ(spin.text(), "25");
  EXPECT_EQ(spin.Value(), 25);
  spin.SetValue(7);  // ignored while the user types
  EXPECT_EQ(spin.text(), "25");
  spin.SetValueForced(7);
  EXPECT_EQ(spin.text(), "7");
  Leave();
  EXPECT_EQ(spin.text(), "7%");
  SaveGallery(Grab(&spin), "kz_spinedit_percentage");
}

TEST_F(SpinFixture, RefusedChangeRestoresTheDefaultAndFiresOnChange) {
  spin.SetValue(5);
  int changes = 0;
  spin.OnChange = [&](QWidget*) { ++changes; };
  Enter();
  spin.selectAll();
  QTest::keyClicks(&spin, "9");
  // Typing may already have fired OnChange, so the restore is counted from here.
  const int typed = changes;
  spin.OnCanChange = [](QWidget*) { return false; };
  Leave();
  EXPECT_EQ(spin.text(), "5");
  EXPECT_EQ(changes, typed + 1);
}

TEST_F(SpinFixture, KeysWheelButtonAndEditorDisabled) {
  spin.SetIncrement(5);
  spin.SetValue(10);
  Enter();
  QTest::keyClick(&spin, Qt::Key_Up);
  EXPECT_EQ(spin.Value(), 15);
  QTest::keyClick(&spin, Qt::Key_Down);
  QTest::keyClick(&spin, Qt::Key_Down);
  EXPECT_EQ(spin.Value(), 5);
  // An angle delta of 120 is one wheel notch and steps by one increment, from 5 to 10.
  QWheelEvent wheel(QPointF(5, 5), QPointF(spin.mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&spin, &wheel);
  EXPECT_EQ(spin.Value(), 10);
  int commits = 0;
  spin.OnCommitChange = [&](QWidget*) { ++commits; };
  ClickAt(spin.Button()->UpButton(), {3, 3});
  EXPECT_EQ(spin.Value(), 15);
  EXPECT_EQ(commits, 1);

  // A disabled editor refuses typed digits but still steps by key; read-only, set further down,
  // stops the stepping too.
  spin.SetEditorEnabled(false);
  spin.selectAll();
  QTest::keyClicks(&spin, "99");
  EXPECT_EQ(spin.Value(), 15);
  QTest::keyClick(&spin, Qt::Key_Up);
  EXPECT_EQ(spin.Value(), 20);

  spin.setReadOnly(true);
  QTest::keyClick(&spin, Qt::Key_Up);
  EXPECT_EQ(spin.Value(), 20);
}

TEST_F(SpinFixture, VerticalDragAdjustsHorizontalDragSelects) {
  spin.SetIncrement(5);
  spin.SetValue(0);
  Enter();
  Press(&spin, {20, 10});
  Move(&spin, {20, 7});  // past 2 pixels: adjusting starts here
  EXPECT_TRUE(spin.MouseAdjusting());
  EXPECT_EQ(spin.Value(), 0);
  Move(&spin, {20, 2});  // 5 rows up
  EXPECT_EQ(spin.Value(), 25);
  // Each move is measured from the held row 7 and added to the current value: 25 - 5 * 5 = 0.
  // Measured from the previous row 2 it would give -25.
  Move(&spin, {20, 12});  // 5 rows down from the held point
  EXPECT_EQ(spin.Value(), 0);
  Release(&spin, {20, 7});
  EXPECT_FALSE(spin.MouseAdjusting());

  Press(&spin, {20, 10});
  // The first direction decides for the whole drag, so the 8 rows upwards that follow change
  // nothing.
  Move(&spin, {24, 10});  // sideways first: a selection
  Move(&spin, {24, 2});
  EXPECT_FALSE(spin.MouseAdjusting());
  EXPECT_EQ(spin.Value(), 0);
  Release(&spin, {24, 2});

  // A refusing OnCanChange keeps the drag from starting to adjust at all.
  spin.OnCanChange = [&](QWidget*) { return false; };
  Press(&spin, {20, 10});
  Move(&spin, {20, 5});
  EXPECT_FALSE(spin.MouseAdjusting());
  Release(&spin, {20, 5});
}

TEST_F(SpinFixture, LooksFlatWithTheButtonInside) {
  spin.SetValue(8888);
  const QImage img = Grab(&spin);
  SaveGallery(img, "kz_spinedit_normal");
  EXPECT_EQ(Pixel(img, 0, 0), 0xB2B2B2u);
  EXPECT_EQ(Pixel(img, 1, 0), 0x555555u);
  const QRect b = spin.Button()->geometry();
  // QRect::right() is the last column inside, so three columns stay free on the right, matching
  // the three rows above.
  EXPECT_EQ(b.right(), spin.width() - 4);
  EXPECT_EQ(b.top(), 3);
  EXPECT_GT(CountColor(img, b, 0), 8);  // the two arrows
}

}  // namespace
