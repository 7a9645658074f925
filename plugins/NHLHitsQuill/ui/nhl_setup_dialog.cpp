/*
 * Lets the user edit the source's settings in a modal dialog and hands them back only on OK.
 * RunNHLSetupDialog drives it: UpdateSettings fills the controls, the buttons work on the form's
 * own copy, and ReadSettings builds the result from the controls after the dialog has closed. A
 * click on the reset button is only remembered and passed on with the result; the form itself
 * purges nothing.
 */
#include "plugins/NHLHitsQuill/ui/nhl_setup_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include <filesystem>

#include "controls/check_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "controls/vo_button.h"
#include "plugins/DeviceKit/ui/device_groups.h"

namespace quillan::plugins::nhl::ui {

using device::ui::kModalCancel;
using device::ui::kModalOk;

namespace {

controls::TvoButton* MakeButton(const QString& Caption, QWidget* Owner) {
  auto* button = new controls::TvoButton(Owner);
  button->SetCaption(Caption);
  return button;
}

}  // namespace

TfrmSetup::TfrmSetup(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle("NHL Hits Quillan Setup");
  setFixedSize(339, 437);
  auto* root = new QVBoxLayout(this);

  auto* game = new controls::TvoGroupBox(this);
  game->SetCaption("Game Settings");
  auto* gameLayout = new QGridLayout(game);
  gameLayout->setContentsMargins(8, 18, 8, 8);
  gameLayout->addWidget(new QLabel("Data Folder:", game), 0, 0);
  edtDataFolder = new controls::TkzEdit(game);
  edtDataFolder->SetText("c:\\NHLHits");
  gameLayout->addWidget(edtDataFolder, 0, 1, 1, 2);
  btnSelectFolder = MakeButton("...", game);
  gameLayout->addWidget(btnSelectFolder, 0, 3);
  cbRecordGame = device::ui::MakeCheck("Record Game", game);
  gameLayout->addWidget(cbRecordGame, 1, 0, 1, 4);
  gameLayout->addWidget(new QLabel("Reset Game Data after game ends in ", game), 2, 0, 1, 2);
  spinHoursToResetGameData = new controls::TkzSpinEditInteger(game);
  spinHoursToResetGameData->SetMinValue(1);
  spinHoursToResetGameData->SetMaxValue(10);
  spinHoursToResetGameData->SetValue(4);
  gameLayout->addWidget(spinHoursToResetGameData, 2, 2);
  gameLayout->addWidget(new QLabel("hour(s).", game), 2, 3);
  btnResetData = MakeButton("Reset Game Data", game);
  gameLayout->addWidget(btnResetData, 3, 0, 1, 4);
  root->addWidget(game);

  auto* connection = new controls::TvoGroupBox(this);
  connection->SetCaption("Connection Settings");
  auto* connectionLayout = new QGridLayout(connection);
  connectionLayout->setContentsMargins(8, 18, 8, 8);
  connectionLayout->addWidget(new QLabel("Mode:", connection), 0, 0);
  rbSerial = new controls::TkzRadioButton(connection);
  rbSerial->SetCaption("Serial RS232");
  rbTCP = new controls::TkzRadioButton(connection);
  rbTCP->SetCaption("TCP");
  rbUDP = new controls::TkzRadioButton(connection);
  rbUDP->SetCaption("UDP");
  connectionLayout->addWidget(rbSerial, 0, 1);
  connectionLayout->addWidget(rbTCP, 0, 2);
  connectionLayout->addWidget(rbUDP, 0, 3);
  groupNet = new device::ui::TNetworkGroup(connection);
  connectionLayout->addWidget(groupNet, 1, 0, 1, 4);
  groupSerial = new device::ui::TSerialGroup(connection, device::ui::ComportListStyle());
  connectionLayout->addWidget(groupSerial, 2, 0, 1, 4);
  root->addWidget(connection, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  btnOK = MakeButton("&OK", this);
  btnCancel = MakeButton("&Cancel", this);
  // Only Cancel gets a modal result of its own. OK has none, since it must run AcceptSettings
  // first, which closes the dialog itself.
  btnCancel->SetModalResult(kModalCancel);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);

  // The three modes share one handler, because each choice affects both connection groups and the
  // port label.
  for (auto* mode : {rbSerial, rbTCP, rbUDP}) mode->OnClick = [this](QWidget*) { UpdateControls(); };
  // Sets a flag and nothing more, so Reset followed by Cancel leaves the game data alone.
  btnResetData->OnClick = [this](QWidget*) { FResetData = true; };
  btnSelectFolder->OnClick = [this](QWidget*) {
    const QString folder = QFileDialog::getExistingDirectory(this, "Select Directory", edtDataFolder->Text());
    // An empty result means the user cancelled, and the old folder stays. Otherwise the path gets
    // one closing slash: "/srv/hits" becomes "/srv/hits/", while "/" is left as it is.
    if (!folder.isEmpty()) edtDataFolder->SetText(folder.endsWith('/') ? folder : folder + "/");
  };
  btnOK->OnClick = [this](QWidget*) { AcceptSettings(); };
  rbSerial->SetChecked(true);
  // Brings the groups in line with the starting mode without relying on SetChecked to call
  // OnClick.
  UpdateControls();
}

void TfrmSetup::UpdateControls() {
  const bool serial = rbSerial->Checked();
  groupSerial->SetGroupEnabled(serial);
  groupNet->SetGroupEnabled(!serial);
  // TCP and UDP share one port field, so just its label changes. In serial mode the disabled field
  // reads "TCP Port:".
  groupNet->SetProtocolLabel(rbUDP->Checked() ? "UDP Port:" : "TCP Port:");
}

void TfrmSetup::UpdateSettings(const TNHLHITSConfig& Config) {
  // The whole configuration is kept, so that ReadSettings can start from it and values without a
  // control survive the dialog.
  FConfig = Config;
  (Config.Mode == sgmUDP ? rbUDP : Config.Mode == sgmTCP ? rbTCP : rbSerial)->SetChecked(true);
  groupSerial->SetSettings(Config.Serial);
  groupNet->SetPort(Config.NetPort);
  edtDataFolder->SetText(QString::fromStdString(Config.DataFolder));
  cbRecordGame->SetChecked(Config.RecordGame);
  spinHoursToResetGameData->SetValue(Config.HoursToReset);
  UpdateControls();
}

void TfrmSetup::ReadSettings(TNHLHITSConfig& Config) const {
  Config = FConfig;
  // TCP is what remains when neither of the other two buttons is checked.
  Config.Mode = rbSerial->Checked() ? sgmSerial : rbUDP->Checked() ? sgmUDP : sgmTCP;
  groupSerial->GetSettings(Config.Serial);
  Config.NetPort = groupNet->Port();
  std::string folder = edtDataFolder->Text().toStdString();
  // A missing separator is added in the style of the path: "C:\Hits" gets a backslash, "/srv/hits"
  // or "Hits" a slash. An empty text stays empty, and the first test keeps back() from being
  // called on it.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
    folder += folder.find('\\') != std::string::npos ? '\\' : '/';
  Config.DataFolder = folder;
  Config.RecordGame = cbRecordGame->Checked();
  Config.HoursToReset = spinHoursToResetGameData->Value();
}

void TfrmSetup::AcceptSettings() {
  ReadSettings(FConfig);
  // The resolved path serves only to check and create the folder; the configuration keeps the text
  // as entered.
  const std::string folder = ResolveDataFolder(FConfig.DataFolder, DataRoot);
  std::error_code ec;
  // An empty result means the folder rule refused the path, for example one with "..", and no file
  // call is made then. is_directory comes first because create_directories returns false for a
  // folder that already exists. With the error code passed, both report failures without throwing.
  if (folder.empty() || (!std::filesystem::is_directory(folder, ec) && !std::filesystem::create_directories(folder, ec))) {
    LastMessage = "Could not create Data Folder: " + QString::fromStdString(FConfig.DataFolder);
    // The message box would block a form that is not on screen, so there the text is left in
    // LastMessage only.
    if (isVisible()) QMessageBox::warning(this, windowTitle(), LastMessage);
  }
  done(kModalOk);
}

bool RunNHLSetupDialog(TNHLHITSConfig& Config, bool& ResetData) {
  // Without a QApplication no dialog can be shown, and the call counts as cancelled.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  TfrmSetup form(QApplication::activeWindow());
  form.UpdateSettings(Config);
  // On Cancel, Config and ResetData are left untouched, so the caller must set ResetData
  // beforehand.
  if (form.exec() != kModalOk) return false;
  form.ReadSettings(Config);
  ResetData = form.ResetData();
  return true;
}

}  // namespace quillan::plugins::nhl::ui
