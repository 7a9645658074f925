/*
 * Builds the Bodet Scorepad configuration dialog and moves one TBodetSettings between memory and
 * its controls. The constructor lays out the controls and hooks up the handlers, LoadSettings
 * fills the controls from a settings object, and SaveSettings writes their state back.
 * UpdateControls ties the enabled groups to the chosen transport and runs on a mode click, a game
 * change and at the end of each load.
 */
#include "plugins/BodetScorepadQuill/ui/bodet_setup_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "plugins/BodetScorepadQuill/bodet_sports.h"
#include "plugins/DeviceKit/ui/device_groups.h"

namespace quillan::plugins::bodet::ui {

using device::ui::MakeGroup;

namespace {

// Bodet's options start ticked.
controls::TkzCheckBox* MakeTickedCheck(const QString& Caption, QWidget* Owner) {
  auto* box = device::ui::MakeCheck(Caption, Owner);
  box->SetChecked(true);
  return box;
}

}  // namespace

TfrmSetup::TfrmSetup(QWidget* Owner) : TTransportDialog("Bodet Scorepad Quill - Configuration", Owner) {
  auto* root = new QVBoxLayout(this);

  auto* middle = new QHBoxLayout();
  groupSerial = new device::ui::TSerialGroup(this);
  middle->addWidget(groupSerial, 1);
  auto* right = new QVBoxLayout();
  QGridLayout* settingsLayout = nullptr;
  auto* settings = MakeGroup("Settings", this, settingsLayout);
  device::ui::AddModeRow(settingsLayout, 0, settings, {{&rbSerial, "Serial RS232"}, {&rbTCPServer, "TCP Server"}});
  settingsLayout->addWidget(new QLabel("Game:", settings), 1, 0);
  cbGameFeed = device::ui::MakeList(settings);
  std::vector<std::pair<std::string, int>> games;
  // Stops before gtBasketball3x3, so that game gets no entry; a game numbered after it would be
  // left out as well.
  for (int game = 0; game < gtBasketball3x3; ++game) games.emplace_back(GameName(game), game);
  // Pairs compare by name first, which makes the list alphabetical. A list position therefore says
  // nothing about the game number, and the number travels with its entry as the object.
  std::sort(games.begin(), games.end());
  for (const auto& [name, game] : games) cbGameFeed->AddObject(QString::fromStdString(name), game);
  settingsLayout->addWidget(cbGameFeed, 1, 1, 1, 2);
  right->addWidget(settings);
  groupTCP = new device::ui::TNetworkGroup(this);
  groupTCP->SetProtocolLabel("TCP Port:");
  groupTCP->SetPort(4001);
  right->addWidget(groupTCP);
  QGridLayout* optionsLayout = nullptr;
  auto* options = MakeGroup("Options", this, optionsLayout);
  cbTrimText = MakeTickedCheck("Trim Text", options);
  cbChecksum = MakeTickedCheck("Checksums", options);
  optionsLayout->addWidget(cbTrimText, 0, 0);
  optionsLayout->addWidget(cbChecksum, 0, 1);
  cbLogMode = device::ui::AddLogModeRow(optionsLayout, 1, options);
  right->addWidget(options);
  middle->addLayout(right, 1);
  root->addLayout(middle, 1);

  device::ui::AddOkCancelButtons(this, root, buttOk, buttCancel);

  for (auto* mode : {rbSerial, rbTCPServer}) mode->OnClick = [this](QWidget*) { UpdateControls(); };
  // Connected once the list is filled and both groups exist: the first entry added changes the
  // current index, and UpdateControls would then reach for a group not yet created.
  QObject::connect(cbGameFeed, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { UpdateControls(); });
  rbTCPServer->SetChecked(true);
}

void TfrmSetup::UpdateControls() {
  const bool serial = rbSerial->Checked();
  groupSerial->SetGroupEnabled(serial);
  groupTCP->SetGroupEnabled(rbTCPServer->Checked());
}

void TfrmSetup::LoadSettings(const TBodetSettings& Settings) {
  cbGameFeed->setCurrentIndex(cbGameFeed->IndexOfObject(Settings.GameFeed));
  // Any type other than ctSerial shows as TCP server, and saving then stores ctTCPServer.
  if (Settings.ConnectionType == ctSerial)
    rbSerial->SetChecked(true);
  else
    rbTCPServer->SetChecked(true);
  groupTCP->SetPort(Settings.TCPPort);
  groupSerial->SetSettings(Settings.Serial);
  cbTrimText->SetChecked(Settings.TrimText);
  cbChecksum->SetChecked(Settings.ChecksumEnabled);
  device::ui::SelectOrdinal(cbLogMode, Settings.LogMode);
  // Needed last, since the game change above can run it while the buttons still show the previous
  // transport.
  UpdateControls();
}

void TfrmSetup::SaveSettings(TBodetSettings& Settings) const {
  if (const int index = cbGameFeed->currentIndex(); index >= 0) Settings.GameFeed = cbGameFeed->Objects(index).toInt();
  Settings.ConnectionType = rbSerial->Checked() ? ctSerial : ctTCPServer;
  Settings.TCPPort = groupTCP->Port();
  groupSerial->GetSettings(Settings.Serial);
  Settings.TrimText = cbTrimText->Checked();
  Settings.ChecksumEnabled = cbChecksum->Checked();
  // Unlike the game, the log mode is the list position itself; without a selection the old value
  // stays.
  if (cbLogMode->currentIndex() >= 0) Settings.LogMode = cbLogMode->currentIndex();
}

bool RunBodetSetupDialog(TBodetSettings& Settings) { return device::ui::RunSetupDialog<TfrmSetup>(Settings); }

}  // namespace quillan::plugins::bodet::ui
