// The OES setup dialog offscreen: lists, the enabling rule, setter ranges, OK and Cancel.
#include "plugins/OESQuill/ui/oes_setup_dialog.h"

#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/kz_button.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "controls/tests/widget_test_support.h"
#include "plugins/DeviceKit/ui/device_groups.h"
#include "plugins/DeviceKit/ui/tests/dialog_lists.h"
#include "plugins/OESQuill/oes_sports.h"

namespace quillan::plugins::oes::ui {
namespace {

using controls::testing::App;

// The games are in name order, so Wrestling is last of the 11, at index 10, and the stored object
// tells which sport an entry means.
TEST(OESSetupDialog, ListsAreFilledAndGamesSorted) {
  App();
  TfrmSetup form;
  EXPECT_EQ(form.windowTitle(), "OES Quill - Configuration");
  ASSERT_EQ(form.cbGameFeed->count(), 11);
  EXPECT_EQ(form.cbGameFeed->itemText(0), "Baseball ISC9000Pro");
  EXPECT_EQ(form.cbGameFeed->Objects(0).toInt(), gtBaseball9000Pro);
  EXPECT_EQ(form.cbGameFeed->itemText(10), "Wrestling");
  // The entries start at port 1, so an index is the port number less one: index 126 is port 127.
  EXPECT_EQ(form.groupSerial->cbComPort->count(), 127);
  EXPECT_EQ(form.groupSerial->cbComPort->itemText(126), "COM Port 127");
  EXPECT_EQ(form.groupSerial->cbBaudRate->itemText(0), " ");
  EXPECT_EQ(form.groupSerial->cbBaudRate->itemText(15), "256000");
  EXPECT_EQ(form.groupSerial->cbFlowControl->count(), 3);
  EXPECT_EQ(form.cbLogMode->itemText(3), "Both");
  EXPECT_TRUE(form.TrimText());
}

TEST(OESSetupDialog, EnablingRuleLabelAndGameTimeVisibility) {
  App();
  TfrmSetup form;
  TOESSettings s;
  s.GameFeed = gtSoccer;
  s.ConnectionType = ctSerial;
  s.GameTime99 = true;
  form.LoadSettings(s);
  // isVisible is false for any child of a window that is not shown, so the visibility checks below
  // mean something only after this call.
  form.show();
  EXPECT_TRUE(form.groupSerial->isEnabled());
  EXPECT_TRUE(form.groupSerial->cbParity->isEnabled());
  EXPECT_FALSE(form.groupTCP->isEnabled());
  // Qt reports a child of a disabled group as disabled too, so checking the spin box shows what
  // the user can really reach.
  EXPECT_FALSE(form.groupTCP->spinPort->isEnabled());
  EXPECT_TRUE(form.cbGameTime99->isVisible());

  form.SetConnectionType(ctUDP);  // serial to UDP
  // Checks the lists one by one, since the switch from serial must disable each of them.
  for (auto* list : {form.groupSerial->cbComPort, form.groupSerial->cbBaudRate, form.groupSerial->cbDataBits,
                     form.groupSerial->cbParity, form.groupSerial->cbStopBits, form.groupSerial->cbFlowControl})
    EXPECT_FALSE(list->isEnabled());
  EXPECT_TRUE(form.groupTCP->spinPort->isEnabled());
  EXPECT_EQ(form.groupTCP->lblProtocol->text(), "UDP Port:");
  form.SetConnectionType(ctTCP);
  EXPECT_EQ(form.groupTCP->lblProtocol->text(), "TCP Port:");
  EXPECT_EQ(form.ConnectionType(), ctTCP);

  // Another sport hides the option; its value stays and is saved.
  form.SetGameFeed(gtHockey);
  // Only the box is hidden. It still holds the true loaded above, and SaveSettings reads it
  // whether it is visible or not.
  EXPECT_FALSE(form.cbGameTime99->isVisible());
  TOESSettings out;
  form.SaveSettings(out);
  EXPECT_TRUE(out.GameTime99);
  EXPECT_EQ(out.GameFeed, gtHockey);
  form.hide();
}

TEST(OESSetupDialog, SetterRanges) {
  App();
  TfrmSetup form;
  // 0 and 65536 lie just outside the range on either side. Both are ignored rather than clamped,
  // so the 4000 set first remains.
  form.SetPort(4000);
  form.SetPort(0);
  form.SetPort(65536);
  EXPECT_EQ(form.Port(), 4000);
  // A stored port maps to index port - 1, so 1 gives 0 and 127 gives 126. Ports without an entry
  // leave the list unselected at -1 instead of picking a neighbour.
  struct TCase {
    std::int32_t Stored;
    int Index;
  } ports[] = {{1, 0}, {127, 126}, {0, -1}, {128, -1}, {300, -1}};
  for (const auto& k : ports) {
    TOESSettings s;
    s.Serial.Port = k.Stored;
    form.LoadSettings(s);
    EXPECT_EQ(form.groupSerial->cbComPort->currentIndex(), k.Index) << k.Stored;
  }
  // 0x80 | 7 is 135; dropping the top bit leaves 7, which is the index selected and read back.
  form.groupSerial->SetBaudRate(0x80 | 7);  // the low seven bits
  EXPECT_EQ(form.groupSerial->BaudRate(), 7);
  // No entry stands for 5, so the list loses its selection and the getter reports -1.
  form.groupSerial->SetStopBits(5);
  EXPECT_EQ(form.groupSerial->StopBits(), -1);
  form.SetLogMode(3);
  EXPECT_EQ(form.LogMode(), 3);
  form.SetGameFeed(gtBaseball7929);
  EXPECT_EQ(form.GameFeed(), gtBaseball7929);
}

// The same copy goes through both runs, so the second starts from the 1234 that the cancelled run
// must have left alone.
TEST(OESSetupDialog, OkWritesTheSettingsCancelChangesNothing) {
  App();
  TOESSettings s;
  s.UDPPort = 1234;
  TOESSettings copy = s;
  // RunOESSetupDialog blocks in the dialog's own event loop, so the clicks are queued beforehand.
  // A zero timer fires once that loop runs, when the form is the active modal widget.
  QTimer::singleShot(0, [] {
    auto* form = dynamic_cast<TfrmSetup*>(QApplication::activeModalWidget());
    if (form == nullptr) return;
    form->SetPort(999);
    form->buttCancel->Click();
  });
  EXPECT_FALSE(RunOESSetupDialog(copy));
  EXPECT_EQ(copy.UDPPort, 1234);

  // The first timer fired once and is spent, so the second run needs one of its own.
  QTimer::singleShot(0, [] {
    auto* form = dynamic_cast<TfrmSetup*>(QApplication::activeModalWidget());
    if (form == nullptr) return;
    form->SetPort(999);
    form->SetGameFeed(gtVolleyball);
    form->buttOk->Click();
  });
  EXPECT_TRUE(RunOESSetupDialog(copy));
  EXPECT_EQ(copy.UDPPort, 999);
  EXPECT_EQ(copy.GameFeed, gtVolleyball);
}

TEST(OESSetupDialog, ListsRefuseTyping) {
  App();
  TfrmSetup form;
  device::ui::testing::ExpectListsRefuseTyping(form);
}

}  // namespace
}  // namespace quillan::plugins::oes::ui
