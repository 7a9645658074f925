/*
 * Checks how the check box and radio button paint and in which order they report changes. Paint
 * tests arrange a state, grab the widget and compare chosen pixels; behaviour tests send mouse and
 * key events and log or count the handlers' calls. Keyboard focus matters to both, since it
 * changes the check box's fill and decides whether SetChecked raises OnClick, so several tests
 * park it in a line edit first. The controls are declared after their window so that they are
 * destroyed before it.
 */
#include "controls/check_box.h"
#include "controls/radio_button.h"

#include <QLineEdit>

#include "widget_test_support.h"

using namespace quillan::controls;
using namespace quillan::controls::testing;

namespace {

// Different from each other and from the normal fill 0xDBDBDB, so one pixel tells which state was
// painted.
constexpr TColor kFocused = 0xFFFFFF, kDown = 0xC0C0FF;

// Colour 0 fills the hot or focused square and colour 1 the pressed one. The ampersand makes Alt+L
// the accelerator. The caller owns the box and must let it go before the parent.
std::unique_ptr<TkzCheckBox> MakeCheckBox(QWidget* parent) {
  auto cb = std::make_unique<TkzCheckBox>(parent);
  cb->SetCaption("&Log to file");
  cb->SetColors(0, kFocused);
  cb->SetColors(1, kDown);
  cb->show();
  return cb;
}

// The square sits at (1, 3)..(12, 14) of a 121 x 17 box; the fixed check mark
// has its left stroke from (3, 7) and its right stroke from (9, 5).
TEST(KzCheckBox, SquareAndMarkPerState) {
  auto win = MakeWindow();
  QLineEdit elsewhere(win.get());
  elsewhere.show();
  struct Case {
    const char* name;
    bool checked, square;
    std::function<void(TkzCheckBox&)> arrange;
    TColor fill, mark;
  } cases[] = {
      {"normal", false, false, [](TkzCheckBox&) {}, 0xDBDBDB, 0},
      {"checked", true, false, [](TkzCheckBox&) {}, 0xDBDBDB, 0},
      {"hot", true, false, [](TkzCheckBox& c) { Enter(&c); }, kFocused, 0},
      {"pressed", true, false, [](TkzCheckBox& c) { Press(&c, {5, 5}); }, kDown, 0},
      {"focused", true, false, [](TkzCheckBox& c) { c.setFocus(); }, kFocused, 0},
      {"disabled", true, false, [](TkzCheckBox& c) { c.setEnabled(false); }, 0xDBDBDB, clBtnShadow},
      {"square", true, true, [](TkzCheckBox& c) { c.SetColors(4, 0x0000FF); }, 0xDBDBDB, 0},
  };
  for (const auto& c : cases) {
    // A new box has to start without focus, or the normal, checked and disabled cases could show
    // the focused fill.
    elsewhere.setFocus();
    auto cb = MakeCheckBox(win.get());
    cb->SetChecked(c.checked);
    cb->SetSquare(c.square);
    c.arrange(*cb);
    const QImage img = Grab(cb.get());
    SaveGallery(img, std::string("kz_checkbox_") + c.name);
    // Right and bottom are exclusive: 12 and 14 mean that the last frame pixels are 11 and 13, as
    // sampled below.
    EXPECT_EQ(cb->CheckRect(), (TRect{1, 3, 12, 14})) << c.name;
    for (QPoint edge : {QPoint(1, 3), QPoint(11, 3), QPoint(1, 13), QPoint(11, 13), QPoint(6, 3)})
      EXPECT_EQ(Pixel(img, edge.x(), edge.y()), 0x555555u) << c.name;
    EXPECT_EQ(Pixel(img, 2, 4), c.fill) << c.name;
    if (c.square) {
      // The square mark starts 3 pixels in from the frame's corner (1, 3), at (4, 6), so (3, 5)
      // still shows the fill.
      EXPECT_EQ(Pixel(img, 4, 6), 0x0000FFu);
      EXPECT_EQ(Pixel(img, 8, 10), 0x0000FFu);
      EXPECT_EQ(Pixel(img, 3, 5), c.fill);
    } else if (c.checked) {
      for (QPoint m : {QPoint(3, 7), QPoint(6, 10), QPoint(9, 5), QPoint(7, 7), QPoint(3, 9)})
        EXPECT_EQ(Pixel(img, m.x(), m.y()), ColorToRGB(c.mark)) << c.name << " " << m.x() << "," << m.y();
      EXPECT_EQ(Pixel(img, 7, 11), c.fill) << c.name;  // the end pixel of the left stroke is left out
    } else {
      EXPECT_EQ(Pixel(img, 3, 7), c.fill);
    }
    // The name is turned into a std::string because comparing it with a literal directly would
    // compare pointers.
    EXPECT_GT(CountColor(img, QRect(16, 1, 100, 15), c.name == std::string("disabled") ? clBtnShadow : clBlack), 5)
        << c.name;
  }
}

TEST(KzCheckBox, ScaledSquareUsesTheScaledMark) {
  auto win = MakeWindow();
  auto cb = MakeCheckBox(win.get());
  cb->ChangeScale(3, 2);
  cb->SetChecked(true);
  // The unscaled square is 11 wide, and 11 * 3 / 2 = 16.5 comes out as 16.
  EXPECT_EQ(cb->CheckBoxWidth(), 16);
  EXPECT_EQ(cb->CheckRect(), (TRect{1, 0, 17, 16}));  // (17 - 16) / 2 rounds to even 0
  const QImage img = Grab(cb.get());
  SaveGallery(img, "kz_checkbox_scaled");
  EXPECT_EQ(Pixel(img, 1, 0), 0x555555u);
  EXPECT_EQ(Pixel(img, 16, 15), 0x555555u);
  EXPECT_EQ(Pixel(img, 3, 7), 0u);   // (L+2, T+S(4)+1) with S(4) = 6
  EXPECT_EQ(Pixel(img, 14, 2), 0u);  // (R-3, T+2)
}

TEST(KzCheckBox, MouseClickFiresOnClickOnceAfterTheChange) {
  auto win = MakeWindow();
  auto cb = MakeCheckBox(win.get());
  std::vector<std::string> events;
  // The strings record Checked at the moment of the call, so the log proves that the new state is
  // in place before either handler runs.
  cb->OnClick = [&](QWidget*) { events.push_back(cb->Checked() ? "click:on" : "click:off"); };
  cb->OnChange = [&](QWidget*) { events.push_back(cb->Checked() ? "change:on" : "change:off"); };
  cb->OnMouseUp = [&](QWidget*) { events.push_back("up"); };
  ClickAt(cb.get(), {5, 5});
  EXPECT_EQ(events, (std::vector<std::string>{"click:on", "change:on", "up"}));
  EXPECT_TRUE(cb->hasFocus());

  events.clear();
  Press(cb.get(), {5, 5});
  // The box is 121 wide, so x 121 is the first column outside. OnMouseUp still fires, because it
  // follows the press and not the toggle.
  Release(cb.get(), {121, 5});  // released outside: nothing changes
  EXPECT_TRUE(cb->Checked());
  EXPECT_EQ(events, (std::vector<std::string>{"up"}));

  // A release without a press does nothing.
  events.clear();
  Release(cb.get(), {5, 5});
  EXPECT_TRUE(events.empty());

  // A double click toggles twice.
  events.clear();
  Press(cb.get(), {5, 5});
  Release(cb.get(), {5, 5});
  // Qt sends this event in place of the second press, so it has to arm the box like a press. Two
  // toggles bring it back to checked.
  SendMouse(cb.get(), QEvent::MouseButtonDblClick, {5, 5});
  Release(cb.get(), {5, 5});
  EXPECT_TRUE(cb->Checked());
  EXPECT_EQ(std::count(events.begin(), events.end(), "change:off") + std::count(events.begin(), events.end(), "change:on"), 2);
}

TEST(KzCheckBox, CodeKeysAndAccelerator) {
  auto win = MakeWindow();
  QLineEdit edit(win.get());
  edit.show();
  edit.setFocus();
  auto cb = MakeCheckBox(win.get());
  int clicks = 0, changes = 0;
  cb->OnClick = [&](QWidget*) { ++clicks; };
  cb->OnChange = [&](QWidget*) { ++changes; };
  cb->SetChecked(true);  // not focused: no events
  EXPECT_EQ(clicks, 0);
  cb->setFocus();
  cb->SetChecked(false);  // focused: OnClick only
  EXPECT_EQ(clicks, 1);
  QTest::keyClick(cb.get(), Qt::Key_Space);
  EXPECT_TRUE(cb->Checked());
  EXPECT_EQ(clicks, 2);
  edit.setFocus();
  // The key goes to the line edit; the accelerator moves the focus to the box and toggles it from
  // on to off.
  QTest::keyClick(&edit, Qt::Key_L, Qt::AltModifier);
  EXPECT_FALSE(cb->Checked());
  EXPECT_TRUE(cb->hasFocus());
  EXPECT_EQ(clicks, 3);
  // Setting from code, the space key and the accelerator all leave OnChange silent; the mouse
  // click in the test above does raise it.
  EXPECT_EQ(changes, 0);
}

TEST(KzCheckBox, FocusEnabledOffKeepsTheFocusElsewhere) {
  auto win = MakeWindow();
  QLineEdit edit(win.get());
  edit.show();
  edit.setFocus();
  auto cb = MakeCheckBox(win.get());
  cb->SetFocusEnabled(false);
  int clicks = 0, changes = 0;
  cb->OnClick = [&](QWidget*) { ++clicks; };
  cb->OnChange = [&](QWidget*) { ++changes; };
  // A mouse click raises both events even though the box does not get the focus, unlike SetChecked
  // on an unfocused box.
  ClickAt(cb.get(), {5, 5});
  EXPECT_TRUE(cb->Checked());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(edit.hasFocus());
}

TEST(KzRadioButton, CircleAndDot) {
  auto win = MakeWindow();
  QLineEdit elsewhere(win.get());
  elsewhere.show();
  elsewhere.setFocus();
  struct Case {
    const char* name;
    std::function<void(TkzRadioButton&)> arrange;
    bool checked;
    TColor fill, dot;
  } cases[] = {
      {"normal", [](TkzRadioButton&) {}, false, 0xDBDBDB, 0},
      {"checked", [](TkzRadioButton&) {}, true, 0xDBDBDB, 0},
      {"hot", [](TkzRadioButton& r) { Enter(&r); }, true, kFocused, 0},
      {"pressed", [](TkzRadioButton& r) { Press(&r, {5, 5}); }, true, kDown, 0},
      {"disabled", [](TkzRadioButton& r) { r.setEnabled(false); }, true, 0xDBDBDB, clBtnShadow},
  };
  for (const auto& c : cases) {
    TkzRadioButton r(win.get());
    r.SetCaption("Option");
    r.SetColors(0, kFocused);
    r.SetColors(1, kDown);
    r.show();
    // Checked before arrange runs, so hover, press or disabling is the last change ahead of the
    // grab.
    r.SetChecked(c.checked);
    c.arrange(r);
    const QImage img = Grab(&r);
    SaveGallery(img, std::string("kz_radio_") + c.name);
    EXPECT_EQ(Pixel(img, 0, 0), 0xB2B2B2u) << c.name;  // the background in Color
    EXPECT_EQ(Pixel(img, 1, 3), 0xB2B2B2u) << c.name;  // outside the circle
    // Rows 3 and 12 are the top and bottom of the circle. At least two black pixels are enough,
    // which leaves the exact shape of the arc open.
    EXPECT_GT(CountColor(img, QRect(1, 3, 10, 1), 0), 1) << c.name;  // top of the outline
    EXPECT_GT(CountColor(img, QRect(1, 12, 10, 1), 0), 1) << c.name;
    EXPECT_EQ(Pixel(img, 3, 5), c.fill) << c.name;
    // This pixel and the next lie near the centre, so they show the dot when checked and plain
    // fill when not.
    EXPECT_EQ(Pixel(img, 5, 8), c.checked ? ColorToRGB(c.dot) : c.fill) << c.name;
    EXPECT_EQ(Pixel(img, 6, 7), c.checked ? ColorToRGB(c.dot) : c.fill) << c.name;
  }
}

TEST(KzRadioButton, GroupsExcludeEachOther) {
  auto win = MakeWindow();
  QWidget otherParent(win.get());
  TkzRadioButton a(win.get()), b(win.get()), c(win.get()), otherGroup(win.get()), elsewhere(&otherParent);
  otherGroup.SetGroupIndex(1);
  for (TkzRadioButton* r : {&b, &otherGroup, &elsewhere}) r->SetChecked(true);
  // Only b shares both the parent and the group index with a, so only b is cleared. otherGroup
  // differs in index and elsewhere in parent.
  a.SetChecked(true);
  EXPECT_TRUE(a.Checked());
  EXPECT_FALSE(b.Checked());
  EXPECT_FALSE(c.Checked());
  EXPECT_TRUE(otherGroup.Checked());
  EXPECT_TRUE(elsewhere.Checked());
  // The tab stop moves with the check, so Tab enters the group at the checked button.
  EXPECT_TRUE(a.TabStop());
  EXPECT_FALSE(b.TabStop());
}

TEST(KzRadioButton, ClickFiresOnClickOnceAfterChecking) {
  auto win = MakeWindow();
  TkzRadioButton a(win.get()), b(win.get());
  a.show();
  b.show();
  std::vector<bool> seen;
  a.OnClick = [&](QWidget*) { seen.push_back(a.Checked()); };
  ClickAt(&a, {5, 5});
  EXPECT_EQ(seen, (std::vector<bool>{true}));
  ClickAt(&a, {5, 5});  // already checked: stays checked, one click
  EXPECT_EQ(seen, (std::vector<bool>{true, true}));
  EXPECT_TRUE(a.Checked());
  // A point at the full width and height still counts here, while the check box above treats a
  // release at x 121 as outside.
  ClickAt(&b, {121, 17});  // the right and bottom edges count as inside
  EXPECT_TRUE(b.Checked());
  EXPECT_FALSE(a.Checked());
}

}  // namespace
