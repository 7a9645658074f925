// The tote setup dialog offscreen: its two variants, the enabling rule, a stored extra
// logging mode handed back unchanged, OK and Cancel.
#include "plugins/ToteSourceKit/ui/tote_setup_dialog.h"

#include <QLabel>
#include <QLineEdit>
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

namespace quillan::plugins::tote::ui {
namespace {

using controls::testing::App;

// One variant with three versions and frame checks, one with a single version and none, so the
// tests run both sides of the constructor's HasFrameChecks branches.
const TToteDialogVariant kChecked{"Sportech Quill - Configuration", {"6.5", "6.3 (not supported)", "5.0"}, true};
const TToteDialogVariant kPlain{"Amtote Quill - Configuration", {"Third Party TV Protocol"}, false};

TEST(ToteSetupDialog, VariantsShowTheirControls) {
  App();
  TfrmSetup full(kChecked);
  EXPECT_EQ(full.windowTitle(), "Sportech Quill - Configuration");
  EXPECT_EQ(full.cbGameFeed->count(), 3);
  EXPECT_EQ(full.cbGameFeed->itemText(1), "6.3 (not supported)");
  EXPECT_NE(full.cbIgnoreChecksum, nullptr);
  EXPECT_NE(full.cbIgnoreVersion, nullptr);
  EXPECT_NE(full.editFilterList, nullptr);
  EXPECT_EQ(full.cbLogMode->count(), 4);
  EXPECT_TRUE(full.kzTrimText->Checked());
  TfrmSetup plain(kPlain);
  EXPECT_EQ(plain.windowTitle(), "Amtote Quill - Configuration");
  EXPECT_EQ(plain.cbGameFeed->count(), 1);
  // Controls that belong to the frame checks are not created hidden but stay null, which
  // LoadSettings and SaveSettings test for.
  EXPECT_EQ(plain.cbIgnoreChecksum, nullptr);
  EXPECT_EQ(plain.cbIgnoreVersion, nullptr);
  EXPECT_EQ(plain.groupFilter, nullptr);
}

TEST(ToteSetupDialog, UpdateControlsByMode) {
  App();
  TfrmSetup form(kChecked);
  TToteSettings s;  // UDP on 21000
  form.LoadSettings(s);
  form.show();
  EXPECT_TRUE(form.groupTCP->isEnabled());
  EXPECT_FALSE(form.groupSerial->isEnabled());
  EXPECT_EQ(form.groupTCP->lblProtocol->text(), "UDP Port:");
  EXPECT_EQ(form.groupTCP->Port(), 21000);
  EXPECT_FALSE(form.editHostName->isEnabled());
  form.SetConnectionType(ctTCPClient);
  EXPECT_TRUE(form.editHostName->isEnabled());
  EXPECT_EQ(form.groupTCP->lblProtocol->text(), "TCP Port:");
  form.SetConnectionType(ctSerial);
  EXPECT_TRUE(form.groupSerial->cbParity->isEnabled());
  EXPECT_FALSE(form.groupTCP->spinPort->isEnabled());
  EXPECT_FALSE(form.editHostName->isEnabled());
  // The TCP server is the fallback at both ends: SetConnectionType reaches it through its default
  // case, and ConnectionType returns it when none of the other three buttons is checked.
  form.SetConnectionType(ctTCP);
  EXPECT_EQ(form.ConnectionType(), ctTCP);
  form.hide();
}

TEST(ToteSetupDialog, ListsWithoutSelectionHandBackWhatTheyGot) {
  App();
  TfrmSetup form(kChecked);
  TToteSettings s;
  // The list has four entries, indices 0 to 3, so 4 leaves it without a selection.
  s.LogMode = 4;  // extra logging: not in the list
  s.GameFeed = 2;
  s.FilterList = "A,B";
  s.IgnoreVersion = true;
  form.LoadSettings(s);
  EXPECT_EQ(form.cbLogMode->currentIndex(), -1);
  // A fresh struct rather than s, so the 4 expected below can only come from the copy the form
  // kept in LoadSettings.
  TToteSettings out;
  form.SaveSettings(out);
  EXPECT_EQ(out.LogMode, 4);
  EXPECT_EQ(out.GameFeed, 2);
  EXPECT_EQ(out.FilterList, "A,B");
  EXPECT_TRUE(out.IgnoreVersion);
}

TEST(ToteSetupDialog, OkWritesCancelChangesNothing) {
  App();
  TToteSettings s;
  s.NetPort = 1234;
  // The call below blocks in the modal dialog's event loop, so the click has to be queued
  // beforehand; the zero timer fires once that loop runs.
  QTimer::singleShot(0, [] {
    auto* form = dynamic_cast<TfrmSetup*>(QApplication::activeModalWidget());
    if (form == nullptr) return;
    form->groupTCP->SetPort(999);
    form->buttCancel->Click();
  });
  EXPECT_FALSE(RunToteSetupDialog(kChecked, s));
  // The port control held 999 when Cancel was clicked, so 1234 shows that edits stay in the form
  // until OK.
  EXPECT_EQ(s.NetPort, 1234);
  QTimer::singleShot(0, [] {
    auto* form = dynamic_cast<TfrmSetup*>(QApplication::activeModalWidget());
    if (form == nullptr) return;
    form->groupTCP->SetPort(999);
    form->cbGameFeed->setCurrentIndex(1);
    form->editFilterList->setText("Meet");
    form->buttOk->Click();
  });
  EXPECT_TRUE(RunToteSetupDialog(kChecked, s));
  // The same edit as in the cancelled run, now written back to the caller's settings.
  EXPECT_EQ(s.NetPort, 999);
  EXPECT_EQ(s.GameFeed, 1);  // the source refuses 6.3 when it applies it
  EXPECT_EQ(s.FilterList, "Meet");
}

TEST(ToteSetupDialog, ListsRefuseTypingInBothVariants) {
  App();
  for (const TToteDialogVariant& variant : {kChecked, kPlain}) {
    // Names the variant in a failure message, as both go through the same check.
    SCOPED_TRACE(variant.Caption);
    TfrmSetup form(variant);
    device::ui::testing::ExpectListsRefuseTyping(form);
  }
}

}  // namespace
}  // namespace quillan::plugins::tote::ui
