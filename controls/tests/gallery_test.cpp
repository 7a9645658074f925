// A setup dialog built from every control, rendered for a person to look at;
// it also checks that the controls that leave their background to the parent
// show the group box's body behind them.

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/memo.h"
#include "controls/panel.h"
#include "controls/radio_button.h"
#include "controls/skinned_scroll_bar.h"
#include "controls/spin_edit.h"
#include "controls/vo_button.h"

#include "widget_test_support.h"

using namespace quillan::controls;
using namespace quillan::controls::testing;

namespace {

TEST(Gallery, SetupDialog) {
  auto win = MakeWindow(420, 330);
  // The controls read their parent's colour from this property, while the palette below paints the
  // window itself, so both need the same value.
  win->setProperty("quillanColor", QVariant::fromValue(uint(0xB2B2B2)));
  win->setAutoFillBackground(true);
  QPalette pal = win->palette();
  pal.setColor(QPalette::Window, ToQColor(0xB2B2B2));
  win->setPalette(pal);

  TkzPanel header(win.get());
  header.setGeometry(0, 0, 420, 30);
  header.SetCaption("XML file source");
  header.SetColor(0xA6A6A6);
  header.show();

  TkzGroupBox group(win.get());
  group.setGeometry(10, 40, 250, 200);
  group.SetCaption("&Connection");
  group.show();
  TkzEdit host(&group);
  host.setGeometry(10, 25, 150, 19);
  host.SetText("127.0.0.1");
  TkzSpinEditInteger port(&group);
  port.setGeometry(170, 25, 70, 19);
  // The limits go in before the value, so that 8888 already lies inside 1..65535 when it is set.
  port.SetMinValue(1);
  port.SetMaxValue(65535);
  port.SetValue(8888);
  TkzComboBox format(&group);
  format.setGeometry(10, 55, 150, 21);
  format.SetStyle(TComboBoxStyle::csDropDownList);
  format.AddObject("XML", 0);
  format.AddObject("JSON", 1);
  format.SetItemIndex(0);
  TkzCheckBox log(&group);
  log.setGeometry(10, 85, 200, 17);
  log.SetCaption("&Log every change");
  log.SetChecked(true);
  TkzRadioButton poll(&group), watch(&group);
  poll.setGeometry(10, 110, 200, 17);
  poll.SetCaption("Poll the file");
  poll.SetTransparent(true);
  watch.setGeometry(10, 130, 200, 17);
  watch.SetCaption("Watch the file");
  watch.SetTransparent(true);
  watch.SetChecked(true);
  TkzMemo notes(&group);
  notes.setGeometry(10, 150, 230, 44);
  notes.SetText("Notes\nline two\nline three\nline four");
  notes.SetScrollBars(TScrollStyle::ssVertical);
  TkzScrollBar skin;
  // The skin attaches to the memo's inner editor, which owns the scroll bars. Being declared after
  // the memo, it is destroyed before it.
  skin.SetTarget(notes.Editor());
  // The group box is already visible, and Qt keeps children added to a visible parent hidden until
  // they are shown themselves.
  for (QWidget* w : std::initializer_list<QWidget*>{&host, &port, &format, &log, &poll, &watch, &notes}) w->show();

  TkzButton ok(win.get());
  ok.setGeometry(250, 290, 76, 24);
  ok.SetCaption("OK");
  ok.SetDefault(true);
  TvoButton cancel(win.get());
  cancel.setGeometry(334, 290, 76, 24);
  cancel.SetCaption("Cancel");
  ok.show();
  cancel.show();
  // Lets pending show and layout events run, so that the picture has the final positions.
  QApplication::processEvents();

  const QImage img = Grab(win.get());
  SaveGallery(img, "setup_dialog");
  // The check box and the transparent radio buttons show the group's body behind them.
  const QPoint logAt = log.mapTo(win.get(), QPoint(190, 2));
  const QPoint radioAt = watch.mapTo(win.get(), QPoint(190, 2));
  EXPECT_EQ(Pixel(img, logAt.x(), logAt.y()), 0xB2B2B2u);
  EXPECT_EQ(Pixel(img, radioAt.x(), radioAt.y()), 0xB2B2B2u);
  // The window and the group's body start out with the same 0xB2B2B2, so the first two checks
  // cannot tell which of them shows through. A new colour on the group alone settles it: both
  // points must follow the group.
  group.SetColor(0xC0C0C0);
  const QImage recoloured = Grab(win.get());
  EXPECT_EQ(Pixel(recoloured, logAt.x(), logAt.y()), 0xC0C0C0u);
  EXPECT_EQ(Pixel(recoloured, radioAt.x(), radioAt.y()), 0xC0C0C0u);
}

}  // namespace
