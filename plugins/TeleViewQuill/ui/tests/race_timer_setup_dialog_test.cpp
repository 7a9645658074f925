// The race timers' setup dialog offscreen: the enabling rule, the port label and the
// mode it stores.
#include "plugins/TeleViewQuill/ui/race_timer_setup_dialog.h"

#include <QLabel>

#include <gtest/gtest.h>

#include "controls/combo_box.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "controls/tests/widget_test_support.h"
#include "plugins/DeviceKit/ui/device_groups.h"
#include "plugins/DeviceKit/ui/tests/dialog_lists.h"

namespace quillan::plugins::racetimer::ui {
namespace {

using controls::testing::App;

TEST(RaceTimerSetupDialog, EnablingRuleAndPortLabelFollowTheMode) {
  App();
  TfrmSetup form("TeleTimer Quillan Setup");
  EXPECT_EQ(form.windowTitle(), "TeleTimer Quillan Setup");
  EXPECT_TRUE(form.rbSerial->Checked());  // when created
  form.show();
  EXPECT_TRUE(form.groupSerial->cbParity->isEnabled());
  EXPECT_FALSE(form.groupTCP->spinPort->isEnabled());
  // The form starts on serial, so loading UDP has to flip both groups: parity off, port on.
  TRaceTimerSettings s;
  s.Mode = sgmUDP;
  s.NetPort = 7801;
  form.LoadSettings(s);
  EXPECT_FALSE(form.groupSerial->cbParity->isEnabled());
  EXPECT_TRUE(form.groupTCP->spinPort->isEnabled());
  EXPECT_EQ(form.groupTCP->lblProtocol->text(), "UDP Port:");
  // UpdateControls is called directly after SetChecked, so the label check does not depend on the
  // click handler.
  form.rbTCP->SetChecked(true);
  form.UpdateControls();
  EXPECT_EQ(form.groupTCP->lblProtocol->text(), "TCP Port:");
  TRaceTimerSettings out;
  form.SaveSettings(out);
  EXPECT_EQ(out.Mode, sgmTCP);
  // The port loaded for UDP survives the switch to TCP, because both modes share the one port
  // field of groupTCP.
  EXPECT_EQ(out.NetPort, 7801);
  form.hide();
}

TEST(RaceTimerSetupDialog, SerialListsAndListsRefuseTyping) {
  App();
  TfrmSetup form("Teleview (International Sound) Quillan Setup");
  // The caption differs from the first test, but the class is the same, so the list rules hold for
  // either race timer.
  device::ui::testing::ExpectComportListsOfFifteenRates(*form.groupSerial);
  device::ui::testing::ExpectListsRefuseTyping(form);
}

}  // namespace
}  // namespace quillan::plugins::racetimer::ui
