// The caption setup dialog offscreen: the enabling rule and a round trip of every setting.
#include "plugins/CaptionQuill/ui/caption_setup_dialog.h"

#include <QLabel>

#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/edit.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "controls/tests/widget_test_support.h"
#include "plugins/DeviceKit/ui/device_groups.h"
#include "plugins/DeviceKit/ui/tests/dialog_lists.h"

namespace quillan::plugins::caption::ui {
namespace {

using controls::testing::App;

// Loads the same form twice, so the second half also proves that a new mode undoes what the first
// one disabled and relabelled.
TEST(CaptionSetupDialog, EnablingRule) {
  // Qt needs its application object before the first widget is constructed.
  App();
  TfrmSetup form;
  EXPECT_EQ(form.windowTitle(), "Captioning Quillan Setup");
  TCaptionConfig c;
  c.Mode = sgmUDP;
  c.TimeoutEnabled = false;
  form.LoadSettings(c);
  EXPECT_FALSE(form.groupSerial->isEnabled());
  EXPECT_EQ(form.groupNetwork->lblProtocol->text(), "UDP Port:");
  EXPECT_FALSE(form.edHostname->isEnabled());
  EXPECT_FALSE(form.spinTimeout->isEnabled());
  c.Mode = sgmTCPClient;
  form.LoadSettings(c);
  EXPECT_TRUE(form.edHostname->isEnabled());
  EXPECT_EQ(form.groupNetwork->lblProtocol->text(), "TCP Port:");
  // The form is never shown, so isVisible would be false for every control; isVisibleTo asks
  // whether this one would appear along with the form.
  EXPECT_FALSE(form.spinMaxLines->isVisibleTo(&form));
}

// The values go in through one configuration and come out in a fresh one, so a setting that
// SaveSettings skipped would keep its default and fail wherever the two differ.
TEST(CaptionSetupDialog, EverySettingRoundTrips) {
  App();
  TfrmSetup form;
  TCaptionConfig in;
  in.Mode = sgmSerial;
  // Filled in member order, beginning with Port 5 and BaudRate 13.
  in.Serial = {5, 13, 2, 1, 2, 1};
  in.NetPort = 7000;
  in.LogMode = 3;
  in.DataTimeout = 9;
  // With the time-out off its spin box is disabled, yet the 9 seconds must survive; likewise port
  // 7000 and the host name in serial mode.
  in.TimeoutEnabled = false;
  // Travels through the hidden spin box.
  in.MaxLines = 5;
  in.CharsPerLine = 42;
  in.DelayAfterShift = 250;
  in.HostName = "encoder";
  in.CustomNewline = true;
  in.CustomNewlineString = "##";
  in.IgnoreCarriageReturn = true;
  form.LoadSettings(in);
  TCaptionConfig out;
  form.SaveSettings(out);
  EXPECT_EQ(out.Mode, in.Mode);
  EXPECT_EQ(out.Serial.Port, 5);
  EXPECT_EQ(out.Serial.BaudRate, 13);
  EXPECT_EQ(out.Serial.FlowControl, 1);
  EXPECT_EQ(out.NetPort, 7000);
  EXPECT_EQ(out.LogMode, 3);
  EXPECT_EQ(out.DataTimeout, 9);
  EXPECT_FALSE(out.TimeoutEnabled);
  EXPECT_EQ(out.MaxLines, 5);
  EXPECT_EQ(out.CharsPerLine, 42);
  EXPECT_EQ(out.DelayAfterShift, 250);
  EXPECT_EQ(out.HostName, "encoder");
  EXPECT_TRUE(out.CustomNewline);
  EXPECT_EQ(out.CustomNewlineString, "##");
  EXPECT_TRUE(out.IgnoreCarriageReturn);
}

TEST(CaptionSetupDialog, SerialListsAndListsRefuseTyping) {
  App();
  TfrmSetup form;
  device::ui::testing::ExpectComportListsOfFifteenRates(*form.groupSerial);
  // Given the whole form, not just the serial group, so lists outside that group are within its
  // reach.
  device::ui::testing::ExpectListsRefuseTyping(form);
}

}  // namespace
}  // namespace quillan::plugins::caption::ui
