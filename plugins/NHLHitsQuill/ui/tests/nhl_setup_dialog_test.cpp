// The setup dialog and the runtime window offscreen: lists and enabling, settings in and
// out, the folder check, the dialog through Configure (requests answered while it is open,
// Reset then Cancel purges nothing), and the window's labels from the bound containers.
#include "plugins/NHLHitsQuill/ui/nhl_setup_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/memo.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "controls/tests/widget_test_support.h"
#include "controls/vo_button.h"
#include "plugins/DeviceKit/ui/device_groups.h"
#include "plugins/DeviceKit/ui/tests/dialog_lists.h"
#include "plugins/NHLHitsQuill/tests/nhl_test_support.h"
#include "plugins/NHLHitsQuill/ui/nhl_runtime_window.h"

namespace quillan::plugins::nhl::ui {
namespace {

using controls::testing::App;
using testing::Goal;
using testing::Record;
using testing::Wire;

// UpdateSettings applies the enabling rule itself, so the UDP caption is there at once. After a
// radio button is set from code, the test calls UpdateControls before it expects the caption to
// follow.
TEST(NHLSetupDialog, SettingsInAndOutWithTheEnablingRule) {
  App();
  TfrmSetup form;
  EXPECT_EQ(form.windowTitle(), "NHL Hits Quillan Setup");
  EXPECT_EQ(form.edtDataFolder->Text(), "c:\\NHLHits");
  EXPECT_EQ(form.spinHoursToResetGameData->MaxValue(), 10);
  TNHLHITSConfig c;
  c.Mode = sgmUDP;
  c.NetPort = 9100;
  c.Serial.BaudRate = 13;
  c.HoursToReset = 6;
  c.RecordGame = true;
  form.UpdateSettings(c);
  EXPECT_TRUE(form.rbUDP->Checked());
  EXPECT_FALSE(form.groupSerial->isEnabled());
  EXPECT_EQ(form.groupNet->lblProtocol->text(), "UDP Port:");
  form.rbTCP->SetChecked(true);
  form.UpdateControls();
  EXPECT_EQ(form.groupNet->lblProtocol->text(), "TCP Port:");
  // A list left without a selection keeps the setting's value.
  form.groupSerial->cbParity->setCurrentIndex(-1);
  TNHLHITSConfig out;
  // The parity that has to survive: with the list at -1, ReadSettings leaves this field alone and
  // 3 comes through.
  out.Serial.Parity = 3;
  c.Serial.Parity = 3;
  // Loading c again undoes the switch to TCP above and selects a parity in the list, so the
  // selection has to be cleared a second time before reading.
  form.UpdateSettings(c);
  form.groupSerial->cbParity->setCurrentIndex(-1);
  form.ReadSettings(out);
  EXPECT_EQ(out.Mode, sgmUDP);
  EXPECT_EQ(out.NetPort, 9100);
  EXPECT_EQ(out.Serial.BaudRate, 13);
  EXPECT_EQ(out.Serial.Parity, 3);
  EXPECT_EQ(out.HoursToReset, 6);
  EXPECT_TRUE(out.RecordGame);
  EXPECT_EQ(out.DataFolder, "C:\\NHLHits\\");
}

TEST(NHLSetupDialog, AFolderThatCannotBeCreatedIsShownAndAccepted) {
  App();
  TfrmSetup form;
  // Linux lets nobody create directories under /proc, so making the folder fails whatever rights
  // the test runs with.
  form.DataRoot = "/proc/quillan-no-such/";
  form.UpdateSettings(TNHLHITSConfig{});
  form.AcceptSettings();
  EXPECT_EQ(form.LastMessage, "Could not create Data Folder: C:\\NHLHits\\");
  // 1 is QDialog::Accepted: the message does not keep the dialog from closing as with OK.
  EXPECT_EQ(form.result(), 1);
}

TEST(NHLSetupDialog, ConfigureAnswersRequestsAndResetThenCancelPurgesNothing) {
  App();
  testing::TNHLFixture f;
  f.Load();
  f.Feed(Wire(Goal("1", "H", "Kept")));
  f.Source->SetDialogRunner(RunNHLSetupDialog);
  bool answered = false;
  // Configure blocks in the modal dialog's own event loop, so the clicks are queued beforehand;
  // the zero timer fires inside that loop, when the dialog is the active modal widget.
  QTimer::singleShot(0, [&] {
    auto* form = dynamic_cast<TfrmSetup*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    // The request runs on another thread while the dialog's thread waits in join. The test would
    // hang here if Configure held a lock that Get needs, or if Get needed the dialog's thread.
    std::thread request([&] { answered = f.Get("GoalData", "Home\\Goal\\GoalLastName") == "Kept"; });
    request.join();
    form->btnResetData->Click();
    form->btnCancel->Click();
  });
  EXPECT_FALSE(f.Source->Configure());
  EXPECT_TRUE(answered);
  EXPECT_EQ(f.Get("GoalData", "Home\\Goal\\GoalLastName"), "Kept");
  EXPECT_EQ(f.Lines("Game Data Reset."), 0u);
  QTimer::singleShot(0, [&] {
    auto* form = dynamic_cast<TfrmSetup*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    form->btnResetData->Click();
    form->btnOK->Click();
  });
  EXPECT_TRUE(f.Source->Configure());
  EXPECT_EQ(f.Get("GoalData", "Home\\Goal\\GoalLastName"), "<none>");
  EXPECT_EQ(f.Lines("Game Data Reset."), 1u);
}

TEST(NHLRuntimeWindow, LabelsFollowTheBoundContainers) {
  App();
  TfrmMainForm form;
  TOnIceData ice;
  TTeamData team;
  ASSERT_TRUE(team.Add({"3", "T", "", "", "", "", "", "", "", "", "", "", "2", "", "", "", "", "", "", "", "", "", "",
                        "", "H", "Hawks", "Chicago", "Blackhawks", "CHI"}));
  ASSERT_TRUE(ice.Add({"9", "3", "05:12", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                       "", "", "", "", "", "", "", "", "", "", "", "H"}));
  // Logging has to work with no containers bound: the line still goes to the memo, and the period
  // label reads "1".
  form.LogMessage("before binding");
  EXPECT_EQ(form.lblPeriod->text(), "1");
  form.Bind(&ice, &team);
  form.LogMessage("2024-10-05 19:31:07:250> 9|3");
  EXPECT_EQ(form.lblPeriod->text(), "3");
  EXPECT_EQ(form.lblClock->text(), "05:12");
  EXPECT_EQ(form.lblHome->text(), "Hawks  (Blackhawks)");
  EXPECT_EQ(form.lblHomeScore->text(), "2");
  // The line logged before Bind counts too.
  EXPECT_EQ(form.kzMemoLiveMatchFeed->Lines().size(), 2);
  // The window is emptied although both containers are still bound and filled.
  form.ResetMainForm();
  EXPECT_EQ(form.lblHome->text(), "");
  EXPECT_TRUE(form.kzMemoLiveMatchFeed->Text().isEmpty());
}

TEST(NHLSetupDialog, SerialListsAndListsRefuseTyping) {
  App();
  TfrmSetup form;
  device::ui::testing::ExpectComportListsOfFifteenRates(*form.groupSerial);
  TNHLHITSConfig c;
  // A baud value of 0 matches no entry, so the list is left without a selection, the state in
  // which ReadSettings keeps the config's own value.
  c.Serial.BaudRate = 0;
  form.UpdateSettings(c);
  EXPECT_EQ(form.groupSerial->cbBaudRate->currentIndex(), -1);
  device::ui::testing::ExpectListsRefuseTyping(form);
}

}  // namespace
}  // namespace quillan::plugins::nhl::ui
