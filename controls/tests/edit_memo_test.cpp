/*
 * Checks the look and behaviour of the single-line edit and the memo by grabbing them as images
 * and sending keys, clicks and hover events. The delayed change event runs on a ManualTimer, so
 * the test decides when the delay ends and never waits. Focus matters in nearly all of these
 * tests: it decides whether a text change is reported, whether a click selects everything, and
 * whether a memo looks lit.
 */
#include "controls/edit.h"
#include "controls/memo.h"

#include "manual_timer.h"
#include "widget_test_support.h"

using namespace quillan::controls;
using namespace quillan::controls::testing;

namespace {

TEST(KzEdit, FlatFrameWithRoundedCorners) {
  auto win = MakeWindow();
  struct Case {
    const char* name;
    std::function<void(TkzEdit&)> arrange;
  } cases[] = {
      {"normal", [](TkzEdit&) {}},
      {"focused", [](TkzEdit& e) { e.setFocus(); }},
      {"disabled", [](TkzEdit& e) { e.setEnabled(false); }},
  };
  for (const auto& c : cases) {
    TkzEdit e(win.get());
    e.SetText("Port 8888");
    e.show();
    c.arrange(e);
    const QImage img = Grab(&e);
    SaveGallery(img, std::string("kz_edit_") + c.name);
    const int w = img.width(), h = img.height();
    EXPECT_EQ(h, FontHeight(e.font()) + 6);
    // The four corner pixels are left out of the frame line, and the pixel diagonally inside each
    // corner takes the frame colour instead, which makes the rounding.
    for (QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
      EXPECT_EQ(Pixel(img, corner.x(), corner.y()), 0xB2B2B2u) << c.name;
    for (QPoint edge : {QPoint(1, 0), QPoint(w - 2, 0), QPoint(0, 1), QPoint(w - 1, h - 2), QPoint(1, h - 1),
                        QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2), QPoint(w - 2, h - 2)})
      EXPECT_EQ(Pixel(img, edge.x(), edge.y()), 0x555555u) << c.name << " " << edge.x() << "," << edge.y();
    for (QPoint ring : {QPoint(2, 1), QPoint(5, 2), QPoint(2, 5), QPoint(w - 3, h - 3)})
      EXPECT_EQ(Pixel(img, ring.x(), ring.y()), 0xDBDBDBu) << c.name;
    // The face stays flat even when disabled.
    EXPECT_EQ(Pixel(img, w - 10, h / 2), 0xDBDBDBu) << c.name;
  }
}

TEST(KzEdit, DelayedChangeFiresOnceAfterTheLastKey) {
  // Install the factory before the edit exists, so that whichever moment the edit creates its
  // timer, it gets a manual one that All() can find.
  ManualTimer::Install();
  auto win = MakeWindow();
  TkzEdit e(win.get());
  e.show();
  int changes = 0;
  e.OnChange = [&](QWidget*) { ++changes; };
  e.SetText("unfocused");  // text set by code without the focus fires nothing
  EXPECT_EQ(changes, 0);
  e.SetDelay(500);
  e.setFocus();
  QTest::keyClicks(&e, "abc");
  EXPECT_EQ(changes, 0);
  // The three keys share one timer; a timer per key would make this 3.
  ASSERT_EQ(ManualTimer::All().size(), 1u);
  ManualTimer* t = ManualTimer::All().front();
  EXPECT_EQ(t->Starts, 3);  // each key restarts the delay
  EXPECT_EQ(t->Interval(), 500);
  t->Fire();
  t->Fire();  // stopped after its tick
  EXPECT_EQ(changes, 1);
  e.SetDelay(0);
  // With a delay of 0 the change is reported during the key press itself, without a tick.
  QTest::keyClick(&e, Qt::Key_D);
  EXPECT_EQ(changes, 2);
  // The factory is shared by the whole process, so take the manual one out before other tests run.
  SetRepeatTimerFactory(nullptr);
}

TEST(KzEdit, ClearAlwaysClears) {
  auto win = MakeWindow();
  // The unary plus turns each lambda into a plain function pointer; without it the three would
  // have different types and could not form one list.
  for (auto arrange : {+[](TkzEdit& e) { e.setEnabled(false); }, +[](TkzEdit& e) { e.hide(); },
                       +[](TkzEdit&) {}}) {
    TkzEdit e(win.get());
    e.show();
    e.SetText("keep?");
    arrange(e);
    e.Clear();
    EXPECT_EQ(e.Text(), "");
  }
}

TEST(KzEdit, SelectOnEnterSelectsOnTheFirstClick) {
  auto win = MakeWindow();
  TkzEdit other(win.get());
  TkzEdit e(win.get());
  e.SetSelectOnEnter(true);
  e.SetText("select me");
  other.show();
  e.show();
  // The focus must start elsewhere, so that the click is what brings it in. A click normally
  // places the caret and drops the selection, which would undo a select-all done too early.
  other.setFocus();
  QTest::mouseClick(&e, Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_EQ(e.selectedText(), "select me");
}

// A memo looks lit when it has the focus, or when the mouse is over it and no other memo has the
// focus. The sequence below goes through hover alone, hover with b focused, and focus without
// hover.
TEST(KzMemo, FrameFollowsFocusAndHover) {
  auto win = MakeWindow();
  TkzMemo a(win.get()), b(win.get());
  a.SetText("line one\nline two");
  a.show();
  b.show();
  b.move(0, 100);
  QImage img = Grab(&a);
  SaveGallery(img, "kz_memo_normal");
  ASSERT_EQ(img.size(), QSize(185, 89));
  EXPECT_EQ(Pixel(img, 0, 0), 0x8396A0u);
  EXPECT_EQ(Pixel(img, 184, 88), 0x8396A0u);
  EXPECT_EQ(Pixel(img, 1, 1), 0xE1EAEBu);
  EXPECT_EQ(Pixel(img, 2, 40), 0xE1EAEBu);
  Enter(&a);
  EXPECT_TRUE(a.FocusedLook());
  img = Grab(&a);
  SaveGallery(img, "kz_memo_hot");
  EXPECT_EQ(Pixel(img, 1, 1), 0xFFFFFFu);
  EXPECT_EQ(Pixel(img, 100, 80), 0xFFFFFFu);
  b.setFocus();  // hovering does not light a memo while another memo holds the focus
  EXPECT_FALSE(a.FocusedLook());
  a.setFocus();
  Leave(&a);
  EXPECT_TRUE(a.FocusedLook());
  EXPECT_EQ(a.Lines(), (QStringList{"line one", "line two"}));
}

TEST(KzMemo, SetColorsFlatStopsFollowingTheParent) {
  auto win = MakeWindow();
  win->setProperty("quillanColor", QVariant::fromValue(uint(0x123456)));
  TkzMemo m(win.get());
  m.ParentColorChanged();
  EXPECT_EQ(m.ColorFlat(), 0x123456u);
  // Index 2 is the flat colour. Setting it clears ParentColor, so the later change to 0x654321 is
  // ignored.
  m.SetColors(2, 0xABCDEF);
  EXPECT_FALSE(m.ParentColor());
  win->setProperty("quillanColor", QVariant::fromValue(uint(0x654321)));
  m.ParentColorChanged();
  EXPECT_EQ(m.ColorFlat(), 0xABCDEFu);
}

}  // namespace
