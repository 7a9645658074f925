// The White Way setup dialog offscreen: lists, setters and their ranges, every control
// enabled whatever the transport, settings in and out.
#include "plugins/WhitewayQuill/ui/whiteway_setup_dialog.h"

#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "controls/tests/widget_test_support.h"
#include "plugins/DeviceKit/ui/device_groups.h"
#include "plugins/DeviceKit/ui/tests/dialog_lists.h"
#include "plugins/WhitewayQuill/whiteway_games.h"

namespace quillan::plugins::whiteway::ui {
namespace {

using controls::testing::App;

// Qt needs its application object before the first widget, hence App() at the start. The item
// positions checked here are also the numbers stored in the settings: index 1 must be Football
// (New), as gtFootballNew is 1.
TEST(WhitewaySetupDialog, ListsAndDefaults) {
  App();
  TfrmSetup form;
  EXPECT_EQ(form.windowTitle(), "White Way Quill - Configuration");
  ASSERT_EQ(form.cbGameFeed->count(), 2);
  EXPECT_EQ(form.cbGameFeed->itemText(1), "Football (New)");
  EXPECT_EQ(form.groupSerial->cbComPort->itemText(0), "COM Port 1");
  EXPECT_EQ(form.groupSerial->cbBaudRate->itemText(0), " ");
  EXPECT_EQ(form.cbLogMode->itemText(2), "HEX");
  EXPECT_EQ(form.UDPPort(), 21000);
  EXPECT_EQ(form.ConnectionType(), ctUDP);
  EXPECT_TRUE(form.TrimText());
}

TEST(WhitewaySetupDialog, SettersRangesAndEnabling) {
  App();
  TfrmSetup form;
  // 0x81 without its top bit is 1, the football entry.
  form.SetGameFeed(0x81);  // low seven bits
  EXPECT_EQ(form.GameFeed(), gtFootballNew);
  // The setter ignores values outside 1 to 65535, so both calls leave the default. The highest
  // valid port follows, to show that the limit itself is accepted.
  form.SetUDPPort(0);
  form.SetUDPPort(65536);
  EXPECT_EQ(form.UDPPort(), 21000);
  form.SetUDPPort(65535);
  EXPECT_EQ(form.UDPPort(), 65535);
  form.groupSerial->SetPort(0);
  // The serial group takes 1 to 127; 0 and 128 leave port 1 selected.
  form.groupSerial->SetPort(128);
  EXPECT_EQ(form.groupSerial->Port(), 1);
  form.groupSerial->SetPort(127);
  EXPECT_EQ(form.groupSerial->Port(), 127);
  form.SetConnectionType(ctSerial);
  EXPECT_EQ(form.ConnectionType(), ctSerial);
  // A number that is no known transport falls back to UDP, even though serial was selected just
  // before.
  form.SetConnectionType(7);
  EXPECT_EQ(form.ConnectionType(), ctUDP);
  // UDP is selected at this point, so the serial controls are the ones that might have been greyed
  // out. The check after the loop covers the reverse, the UDP port while serial is selected.
  for (QWidget* w : std::initializer_list<QWidget*>{form.spinUDPPort, form.groupSerial, form.groupSerial->cbBaudRate,
                                                    form.cbGameFeed, form.cbLogMode})
    EXPECT_TRUE(w->isEnabled());
  form.SetConnectionType(ctSerial);
  EXPECT_TRUE(form.spinUDPPort->isEnabled());
}

// The input differs from the form's defaults in game, transport, UDP port and trimming, so a
// setting that LoadSettings or SaveSettings skipped would come out wrong.
TEST(WhitewaySetupDialog, SettingsInAndOut) {
  App();
  TWhitewaySettings in;
  in.GameFeed = gtFootballNew;
  in.ConnectionType = ctSerial;
  in.UDPPort = 4000;
  in.Serial.Port = 3;
  in.Serial.BaudRate = 13;
  in.TrimText = false;
  in.LogMode = 2;
  TfrmSetup form;
  form.LoadSettings(in);
  TWhitewaySettings out;
  form.SaveSettings(out);
  EXPECT_EQ(out.GameFeed, in.GameFeed);
  EXPECT_EQ(out.ConnectionType, in.ConnectionType);
  EXPECT_EQ(out.UDPPort, 4000);
  EXPECT_EQ(out.Serial.Port, 3);
  EXPECT_EQ(out.Serial.BaudRate, 13);
  EXPECT_FALSE(out.TrimText);
  EXPECT_EQ(out.LogMode, 2);
  // A list left without a selection keeps the stored value.
  form.cbLogMode->setCurrentIndex(-1);
  form.cbGameFeed->setCurrentIndex(-1);
  // These values differ from the ones loaded above (log mode 2, football), so a SaveSettings that
  // wrote an earlier selection would be noticed, as would one that wrote -1.
  TWhitewaySettings kept;
  kept.LogMode = 3;
  kept.GameFeed = gtBasketball;
  form.SaveSettings(kept);
  EXPECT_EQ(kept.LogMode, 3);
  EXPECT_EQ(kept.GameFeed, gtBasketball);
}

TEST(WhitewaySetupDialog, ListsRefuseTyping) {
  App();
  TfrmSetup form;
  device::ui::testing::ExpectListsRefuseTyping(form);
}

}  // namespace
}  // namespace quillan::plugins::whiteway::ui
