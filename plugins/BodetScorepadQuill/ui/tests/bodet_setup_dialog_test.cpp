// The Bodet Scorepad setup dialog offscreen: the enabling rule and the settings it carries.
#include "plugins/BodetScorepadQuill/ui/bodet_setup_dialog.h"

#include <QLabel>

#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "controls/tests/widget_test_support.h"
#include "plugins/BodetScorepadQuill/bodet_sports.h"
#include "plugins/DeviceKit/ui/device_groups.h"
#include "plugins/DeviceKit/ui/tests/dialog_lists.h"

namespace quillan::plugins::bodet::ui {
namespace {

using controls::testing::App;

// Loads a serial configuration, then switches to TCP by hand, so each group is seen both enabled
// and disabled.
TEST(BodetSetupDialog, EnablingRuleFollowsTheMode) {
  // Qt needs its application object before the first widget is constructed.
  App();
  TfrmSetup form;
  EXPECT_EQ(form.windowTitle(), "Bodet Scorepad Quill - Configuration");
  ASSERT_EQ(form.cbGameFeed->count(), 8);  // basketball 3x3 is not offered
  // First by name, which shows that the list is sorted and does not follow the game numbers.
  EXPECT_EQ(form.cbGameFeed->itemText(0), "Badminton");
  TBodetSettings s;
  s.ConnectionType = ctSerial;
  form.LoadSettings(s);
  form.show();
  EXPECT_TRUE(form.groupSerial->cbBaudRate->isEnabled());
  EXPECT_FALSE(form.groupTCP->spinPort->isEnabled());
  form.rbTCPServer->SetChecked(true);
  // Called directly so that the check does not depend on SetChecked running the click handler.
  form.UpdateControls();
  EXPECT_FALSE(form.groupSerial->cbBaudRate->isEnabled());
  EXPECT_TRUE(form.groupTCP->spinPort->isEnabled());
  form.hide();
}

TEST(BodetSetupDialog, SettingsRoundTripAndAGameTheListLacks) {
  App();
  TfrmSetup form;
  TBodetSettings s;
  s.GameFeed = gtBasketball3x3;
  s.TCPPort = 4100;
  s.TrimText = false;
  s.ChecksumEnabled = false;
  s.LogMode = 2;
  form.LoadSettings(s);
  // SaveSettings writes onto existing settings, so out starts with the stored game. With no list
  // entry selected, that game has to come through untouched.
  TBodetSettings out = s;
  form.SaveSettings(out);
  EXPECT_EQ(out.GameFeed, gtBasketball3x3);
  EXPECT_EQ(out.TCPPort, 4100);
  EXPECT_FALSE(out.TrimText);
  EXPECT_FALSE(out.ChecksumEnabled);
  EXPECT_EQ(out.LogMode, 2);
  // The test leaves the connection type at its default, which the dialog shows as TCP server.
  EXPECT_EQ(out.ConnectionType, ctTCPServer);
}

TEST(BodetSetupDialog, ListsRefuseTypingAndThePortIsATcpPort) {
  App();
  TfrmSetup form;
  // The network group is shared DeviceKit code; this caption is set by the form's constructor.
  EXPECT_EQ(form.groupTCP->lblProtocol->text(), "TCP Port:");
  device::ui::testing::ExpectListsRefuseTyping(form);
}

}  // namespace
}  // namespace quillan::plugins::bodet::ui
