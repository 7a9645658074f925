/*
 * Tests the start argument parser and drives the whole collector window without a person at the
 * screen. The form's messages, questions, password dialog and folder opener are replaceable
 * callbacks, so the tests record what would be shown or answer it themselves. A form test first
 * prepares Folders and Options, then builds the window, then calls its methods directly and checks
 * controls, callbacks and stored results. That order matters because the form receives its own
 * copy of Options and shows the preset settings from the start.
 */
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTextEdit>

#include "controls/check_box.h"
#include "controls/edit.h"
#include "controls/kz_button.h"
#include "controls/memo.h"
#include "controls/spin_edit.h"
#include "controls/tests/widget_test_support.h"
#include "foundation/version_info.h"
#include "logcollector/engine/tests/peers.h"
#include "logcollector/ui/application_tree.h"
#include "logcollector/ui/ftp_password_form.h"
#include "logcollector/ui/main_form.h"
#include "logcollector/ui/start_arguments.h"

namespace quillan::logcollector::ui {
namespace {

using namespace quillan::logcollector::testing;

// The fourth row holds near misses: "station=A" has its name at position 0, "//station=B" has it
// at position 2, and "/desc" lacks the equals sign, so both values stay empty. The second row
// shows that the letter case of a name is ignored while that of the value is kept.
TEST(StartArgumentsTest, StationAndDescriptionWithAnyLeadingCharacter) {
  const struct {
    std::vector<std::string> Args;
    const char* Station;
    const char* Desc;
  } cases[] = {
      {{"/usr/bin/voLogCollector", "/station=WXYZ", "-desc=Gateway"}, "WXYZ", "Gateway"},
      {{"prog", "xSTATION=MiXed", "+Desc=Channel 1/2"}, "MiXed", "Channel 1/2"},
      {{"prog", "/station=A", "/station=B"}, "B", ""},
      {{"prog", "station=A", "//station=B", "/desc"}, "", ""},
      {{"prog", "/station="}, "", ""},
  };
  for (const auto& c : cases) {
    const TStartArguments a = ParseStartArguments(c.Args);
    EXPECT_EQ(a.Station, c.Station) << ::testing::PrintToString(c.Args);
    EXPECT_EQ(a.Desc, c.Desc) << ::testing::PrintToString(c.Args);
  }
}

// Shared ground for the window tests. The recording vectors belong to the fixture and the
// callbacks write to them through this, so a form must not outlive its test; each test holds its
// form in a local pointer.
class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Widgets need a running application object, so this comes before any form is built.
    controls::testing::App();
    // Both the time server and the upload host point at the local machine, which keeps the tests
    // off outside networks.
    Folders.Preset({{"ntp", "127.0.0.1"}});
    Options.NTPPort = 9;
    Options.FTPHost = "127.0.0.1";
  }
  // Changes to Options after this call do not reach the form. AskYesCancel and RunPasswordDialog
  // are not replaced here; a test that gets as far as a refused login has to set them itself.
  std::unique_ptr<TMainForm> Form() {
    auto form = std::make_unique<TMainForm>(Options);
    form->ShowError = [this](const QString& t) { Errors.push_back(t.toStdString()); };
    form->ShowInformation = [this](const QString& t) { Informations.push_back(t.toStdString()); };
    form->OpenFolder = [this](const std::string& f) { Opened.push_back(f); };
    return form;
  }

  TCollectorFolders Folders;
  TCollectLogOptions Options;
  std::vector<std::string> Errors, Informations, Opened;
};

TEST_F(MainFormTest, StartShowsSettingsApplicationsAndTheEnginesLog) {
  Folders.Install("server.ini", "DisplayName=Vorpane Quillan Server\nDisplayVersion=1.0\nPublisher=Kalvoro\n"
                                "AppPath=/opt/kalvoro\n");
  // The settings must be in place before the form is built, because the checks below expect them
  // in the controls without a further call.
  Folders.Preset({{"station", "KABC"}, {"desc", "Gateway"}, {"contact", "Ann"}, {"useproxy", "1"},
                  {"proxyhost", "proxy1"}, {"proxyport", "2121"}});
  auto form = Form();
  EXPECT_EQ(form->windowTitle().toStdString(), "Vorpane Log Collector - " + foundation::GetVersionText("v"));
  EXPECT_EQ(form->size(), QSize(943, 745));
  EXPECT_EQ(form->editStation->text(), "KABC");
  EXPECT_EQ(form->editDesc->text(), "Gateway");
  EXPECT_EQ(form->editContact->text(), "Ann");
  EXPECT_EQ(form->editStation->maxLength(), 30);
  EXPECT_EQ(form->editDesc->maxLength(), 150);
  EXPECT_TRUE(form->cbProxy->Checked());
  EXPECT_TRUE(form->editProxy->isEnabled());
  EXPECT_EQ(form->spinPort->Value(), 2121);
  EXPECT_EQ(form->editNTP->text(), "127.0.0.1");
  EXPECT_EQ(form->editTime->text(), "");
  EXPECT_EQ(form->lblHost->text().toStdString(), form->LogCollector().HostName());
  // One row for the installed server and one for the common folder. This is an ASSERT because the
  // next lines dereference both items.
  ASSERT_EQ(form->FeatureTree->topLevelItemCount(), 2);
  EXPECT_EQ(form->FeatureTree->topLevelItem(0)->text(0), "Vorpane Quillan Server");
  EXPECT_EQ(form->FeatureTree->topLevelItem(0)->text(1), "1.0");
  EXPECT_EQ(form->FeatureTree->topLevelItem(0)->text(2), "/opt/kalvoro");
  EXPECT_EQ(form->FeatureTree->topLevelItem(1)->text(0), "Common Vorpane Folder");
  // The time query against the local port fails, and the memo must already show that message
  // although it was logged while the form was being set up.
  EXPECT_TRUE(form->kzMemo1->Text().contains("Failed connecting to NTP Server."));
  EXPECT_TRUE(form->btnCollect->isEnabled());
  // Station and description are preset, so collecting is possible, but there is no archive to
  // upload yet.
  EXPECT_FALSE(form->btnUpload->isEnabled());

  form->cbProxy->SetChecked(false);
  // Called directly so that the check does not depend on how the check box reports a change made
  // in code.
  form->ProxyControlsChanged();
  EXPECT_FALSE(form->editProxy->isEnabled());
  EXPECT_FALSE(form->spinPort->isEnabled());
  EXPECT_FALSE(form->LogCollector().Proxy);
  // A picture for a person to look at; painting runs the tree's header and cells.
  form->show();
  const std::string gallery = std::string(QUILLAN_BIN_DIR) + "/../logcollector-ui-gallery";
  fs::create_directories(gallery);
  form->grab().save(QString::fromStdString(gallery + "/main_form.png"));
}

TEST_F(MainFormTest, CollectEnablingFollowsTheTrimmedStationAndDescription) {
  auto form = Form();
  // Nothing but the time server is preset, so station and description both start empty.
  EXPECT_FALSE(form->btnCollect->isEnabled());
  form->Init("WXYZ", "Gateway");
  EXPECT_EQ(form->editStation->text(), "WXYZ");
  EXPECT_TRUE(form->btnCollect->isEnabled());
  form->Init("", "");  // empty arguments leave the edits alone
  EXPECT_TRUE(form->btnCollect->isEnabled());
  form->editStation->setText("   ");
  EXPECT_FALSE(form->btnCollect->isEnabled());
  // The station is made valid again so that the blank description alone has to disable the button.
  // The tab shows that trimming covers more than spaces.
  form->editStation->setText("W");
  form->editDesc->setText("\t ");
  EXPECT_FALSE(form->btnCollect->isEnabled());
}

// Comments and time of issue reach the archive's information file but not the registry;
// the site information is stored when the window goes.
TEST_F(MainFormTest, CollectWritesTheArchiveAndClosingStoresTheSettings) {
  {
    // The inner block ends the form's life before the registry is read, since it is the destructor
    // that stores the settings.
    auto form = Form();
    form->Init("WXYZ", "Channel 1/2");
    form->editContact->setText("Bob");
    form->editTime->setText("about noon");
    form->richeditComments->setPlainText("froze twice\nthen recovered");
    form->Collect();
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(form->Progress->value(), form->Progress->maximum());
    EXPECT_TRUE(form->btnUpload->isEnabled());
    const TArchiveContents a = ReadArchive(form->LogCollector().ZipName());
    const std::string info = a.Data.at("Info.txt");
    // The line feed typed between the two comment lines must come out as carriage return and line
    // feed.
    EXPECT_NE(info.find("Comments: froze twice\r\nthen recovered\r\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Time of Issue: about noon\r\n"), std::string::npos) << info;
  }
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Kalvoro\\voLogTool\\info"));
  EXPECT_EQ(reg.ReadString("station"), "WXYZ");
  EXPECT_EQ(reg.ReadString("contact"), "Bob");
  // Walks every stored name instead of reading the two values, because a read could not tell a
  // missing value from an empty one.
  for (const std::string& name : reg.GetValueNames()) {
    EXPECT_NE(name, "comments");
    EXPECT_NE(name, "time");
  }
}

TEST_F(MainFormTest, FailedUploadOpensTheLogFolder) {
  TPeer closed({kPython, PeerScript("sntp_peer.py"), "silence", "0"});  // a UDP port: TCP there is refused
  // Set before Form(), which copies the options.
  Options.FTPPort = closed.Port();
  auto form = Form();
  form->Init("WXYZ", "Gateway");
  form->Collect();
  ASSERT_TRUE(form->btnUpload->isEnabled());
  form->Upload();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], std::string("Failed uploading logs.  You may email them to ") + kSupportEmail + " instead.");
  EXPECT_EQ(Opened, std::vector<std::string>{form->LogCollector().LogFolder()});
  // The archive still exists after a failed upload, so the user may try again.
  EXPECT_TRUE(form->btnUpload->isEnabled());
  // The button's action uses the same callback as the failure path, hence a second entry in
  // Opened.
  form->ExploreLogFolder();
  EXPECT_EQ(Opened.size(), 2u);
}

// Four uploads walk through the login dialogue: Cancel at the question, Yes but the dialog closed,
// Yes with a new password, and finally an upload that succeeds with that password. The counters
// asked and dialogs choose the answer for each round.
TEST_F(MainFormTest, RefusedLoginAsksForANewPasswordAndTheNextUploadUsesIt) {
  TPeer peer({kPython, PeerScript("ftp_peer.py"), Folders.Root + "/ftp", Folders.Root + "/record.jsonl",
              "customerlogs", "right"});
  // Stops here if the peer did not report a port, since every later step needs it.
  ASSERT_GT(peer.Port(), 0);
  Options.FTPPort = peer.Port();
  auto form = Form();
  int asked = 0;
  form->AskYesCancel = [&](const QString& Text) {
    ++asked;
    EXPECT_EQ(Text.toStdString(), "Error logging into FTP for upload \nEnter New FTP Password?");
    return asked > 1;  // Cancel the first time, Yes afterwards
  };
  std::vector<std::string> typed = {"ignored", "right"};
  int dialogs = 0;
  form->RunPasswordDialog = [&](TFTPPasswordForm& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), "FTP Password");
    EXPECT_EQ(Dialog.edtPassword->echoMode(), QLineEdit::Password);
    // The field must be empty at each opening, also the second time, when "ignored" had been typed
    // before.
    EXPECT_EQ(Dialog.edtPassword->text(), "");
    Dialog.edtPassword->setText(QString::fromStdString(typed[static_cast<std::size_t>(dialogs)]));
    // The old count is compared before it is raised: 0 gives false for the first dialog, 1 gives
    // true for the second.
    const bool ok = dialogs++ > 0;
    if (ok) Dialog.btnOK->Click();  // OK the second time; the first is closed
    return ok && Dialog.result() == QDialog::Accepted;
  };
  form->Init("WXYZ", "Gateway");
  form->Collect();
  form->Upload();  // refused, Cancel
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(dialogs, 0);
  form->Upload();  // refused, Yes, dialog closed without OK
  EXPECT_EQ(dialogs, 1);
  // Text typed into a dialog that was closed without OK must not become the password.
  EXPECT_EQ(form->LogCollector().FTPPassword(), "");
  EXPECT_TRUE(Informations.empty());
  form->Upload();  // refused, Yes, OK with the right password
  EXPECT_EQ(form->LogCollector().FTPPassword(), "right");
  EXPECT_TRUE(Informations.empty()) << "no retry by itself";
  EXPECT_TRUE(form->btnUpload->isEnabled());
  form->Upload();
  ASSERT_EQ(Informations.size(), 1u);
  EXPECT_EQ(Informations[0], std::string("Please contact Kalvoro Technical Support at ") + kSupportEmail +
                                 "\nto notify them that logs have been uploaded.");
  // After a successful upload the same archive cannot be sent again by another click.
  EXPECT_FALSE(form->btnUpload->isEnabled());
  // Refused logins go through the question alone and never through ShowError.
  EXPECT_TRUE(Errors.empty());
}

}  // namespace
}  // namespace quillan::logcollector::ui
