/*
 * Builds the setup window of the White Way source and carries a TWhitewaySettings record into its
 * controls and back. The constructor creates the controls and puts them at their defaults.
 * LoadSettings then sends the record through the setters, some of which ignore or replace values
 * the controls can't show, and SaveSettings collects the result through the getters. List
 * positions are used directly as the stored numbers, so the order of the list items is part of the
 * settings format.
 */
#include "plugins/WhitewayQuill/ui/whiteway_setup_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "plugins/DeviceKit/ui/device_groups.h"
#include "plugins/WhitewayQuill/whiteway_games.h"

namespace quillan::plugins::whiteway::ui {

TfrmSetup::TfrmSetup(QWidget* Owner) : TDeviceDialog("White Way Quill - Configuration", Owner) {
  resize(382, 388);
  auto* root = new QVBoxLayout(this);

  auto* top = new QHBoxLayout();
  top->addWidget(new QLabel("Game Feed:", this));
  cbGameFeed = device::ui::MakeList(this);
  // Games are added in ascending number, so the list index equals the game number that GameFeed()
  // returns.
  for (int game = 0; game < gtNumOfGameType; ++game) cbGameFeed->addItem(QString::fromStdString(GameName(game)));
  cbGameFeed->setCurrentIndex(0);
  top->addWidget(cbGameFeed, 1);
  root->addLayout(top);

  QGridLayout* grid = nullptr;
  auto* connection = device::ui::MakeGroup("Connection Options", this, grid);
  grid->addWidget(new QLabel("Connection Type:", connection), 0, 0, 1, 3);
  rbUDP = device::ui::MakeRadio("UDP", connection);
  grid->addWidget(rbUDP, 1, 0);
  grid->addWidget(new QLabel("Port:", connection), 1, 1);
  // The range has to agree with the check in SetUDPPort.
  spinUDPPort = device::ui::MakeSpin(1, 65535, connection);
  spinUDPPort->SetValue(21000);
  grid->addWidget(spinUDPPort, 1, 2);
  rbSerial = device::ui::MakeRadio("Serial", connection);
  grid->addWidget(rbSerial, 2, 0);
  groupSerial = new device::ui::TSerialGroup(connection);
  grid->addWidget(groupSerial, 2, 1, 1, 2);
  root->addWidget(connection, 1);

  auto* options = new QGridLayout();
  cbTrimText = device::ui::MakeCheck("Trim Text", this);
  cbTrimText->SetChecked(true);
  options->addWidget(cbTrimText, 0, 0, 1, 2);
  cbLogMode = device::ui::AddLogModeRow(options, 1, this);
  root->addLayout(options);

  device::ui::AddOkCancelButtons(this, root, buttOk, buttCancel);
  // Needs both radio buttons to exist. It also makes sure one of them is on, since
  // ConnectionType() looks at rbUDP alone and takes "not checked" to mean serial.
  SetConnectionType(ctUDP);
}

void TfrmSetup::SetGameFeed(std::int32_t Value) { device::ui::SelectOrdinal(cbGameFeed, Value); }
std::int32_t TfrmSetup::GameFeed() const { return cbGameFeed->currentIndex(); }

void TfrmSetup::SetConnectionType(std::int32_t Value) {
  if (Value == ctSerial)
    rbSerial->SetChecked(true);
  else
    rbUDP->SetChecked(true);
}

std::int32_t TfrmSetup::ConnectionType() const { return rbUDP->Checked() ? ctUDP : ctSerial; }

// An invalid port is dropped and the spin box keeps its value. A record with 70000 loaded into a
// new form therefore shows 21000, and SaveSettings writes 21000 back.
void TfrmSetup::SetUDPPort(std::int32_t Value) {
  if (Value >= 1 && Value <= 65535) spinUDPPort->SetValue(Value);
}

std::int32_t TfrmSetup::UDPPort() const { return spinUDPPort->Value(); }
void TfrmSetup::SetTrimText(bool Value) { cbTrimText->SetChecked(Value); }
bool TfrmSetup::TrimText() const { return cbTrimText->Checked(); }
void TfrmSetup::SetLogMode(std::int32_t Value) { device::ui::SelectOrdinal(cbLogMode, Value); }
std::int32_t TfrmSetup::LogMode() const { return cbLogMode->currentIndex(); }

void TfrmSetup::LoadSettings(const TWhitewaySettings& Settings) {
  SetGameFeed(Settings.GameFeed);
  SetConnectionType(Settings.ConnectionType);
  SetUDPPort(Settings.UDPPort);
  groupSerial->SetSettings(Settings.Serial);
  SetTrimText(Settings.TrimText);
  SetLogMode(Settings.LogMode);
}

// Both the UDP port and the serial settings are written whichever transport is selected, so
// switching transports loses neither. A list without a selection answers -1, which is no valid
// number, so the caller's old value stays.
void TfrmSetup::SaveSettings(TWhitewaySettings& Settings) const {
  if (GameFeed() >= 0) Settings.GameFeed = GameFeed();
  Settings.ConnectionType = ConnectionType();
  Settings.UDPPort = UDPPort();
  groupSerial->GetSettings(Settings.Serial);
  Settings.TrimText = TrimText();
  if (LogMode() >= 0) Settings.LogMode = LogMode();
}

bool RunWhitewaySetupDialog(TWhitewaySettings& Settings) { return device::ui::RunSetupDialog<TfrmSetup>(Settings); }

}  // namespace quillan::plugins::whiteway::ui
