#include "plugins/OESQuill/ui/oes_setup_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/radio_button.h"
#include "plugins/DeviceKit/ui/device_groups.h"
#include "plugins/OESQuill/oes_sports.h"

namespace quillan::plugins::oes::ui {

using device::ui::kModalOk;
using device::ui::MakeCheck;

TfrmSetup::TfrmSetup(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle("OES Quill - Configuration");
  resize(502, 339);
  QFont font("Tahoma");
  font.setPointSize(8);
  setFont(font);
  auto* root = new QVBoxLayout(this);

  auto* settings = new controls::TkzGroupBox(this);
  settings->SetCaption("Settings");
  auto* settingsLayout = new QGridLayout(settings);
  settingsLayout->setContentsMargins(8, 18, 8, 8);
  settingsLayout->addWidget(new QLabel("Game Feed:", settings), 0, 0);
  cbGameFeed = new controls::TkzComboBox(settings);
  std::vector<std::pair<std::string, int>> games;
  for (int sport = 0; sport < gtNumOfGameType; ++sport) games.emplace_back(GameName(sport), sport);
  std::sort(games.begin(), games.end());
  for (const auto& [name, sport] : games) cbGameFeed->AddObject(QString::fromStdString(name), sport);
  settingsLayout->addWidget(cbGameFeed, 0, 1, 1, 3);
  settingsLayout->addWidget(new QLabel("Mode:", settings), 1, 0);
  rbSerial = new controls::TkzRadioButton(settings);
  rbSerial->SetCaption("Serial RS232");
  rbTCP = new controls::TkzRadioButton(settings);
  rbTCP->SetCaption("TCP");
  rbUDP = new controls::TkzRadioButton(settings);
  rbUDP->SetCaption("UDP");
  settingsLayout->addWidget(rbSerial, 1, 1);
  settingsLayout->addWidget(rbTCP, 1, 2);
  settingsLayout->addWidget(rbUDP, 1, 3);
  root->addWidget(settings);

  auto* middle = new QHBoxLayout();
  groupSerial = new device::ui::TSerialGroup(this);
  middle->addWidget(groupSerial, 1);
  auto* right = new QVBoxLayout();
  groupTCP = new device::ui::TNetworkGroup(this);
  right->addWidget(groupTCP);
  auto* options = new controls::TkzGroupBox(this);
  options->SetCaption("Options");
  auto* optionsLayout = new QGridLayout(options);
  optionsLayout->setContentsMargins(8, 18, 8, 8);
  cbTrimText = MakeCheck("Trim Text", options);
  cbTrimText->SetChecked(true);
  cbIgnoreChecksum = MakeCheck("Ignore Checksums", options);
  cbGameTime99 = MakeCheck("OES supports game time over 99 mins", options);
  cbGameTime99->setToolTip("Some OES scoreboards support game times over 99 minutes.  If applicable, enable this option.");
  optionsLayout->addWidget(cbTrimText, 0, 0, 1, 2);
  optionsLayout->addWidget(cbIgnoreChecksum, 1, 0, 1, 2);
  optionsLayout->addWidget(cbGameTime99, 2, 0, 1, 2);
  optionsLayout->addWidget(new QLabel("Data Logger:", options), 3, 0);
  cbLogMode = new controls::TkzComboBox(options);
  cbLogMode->addItems({"None", "ASCII", "HEX", "Both"});
  cbLogMode->setCurrentIndex(0);
  optionsLayout->addWidget(cbLogMode, 3, 1);
  right->addWidget(options);
  middle->addLayout(right, 1);
  root->addLayout(middle, 1);

  device::ui::AddOkCancelButtons(this, root, buttOk, buttCancel);

  for (auto* mode : {rbSerial, rbTCP, rbUDP}) mode->OnClick = [this](QWidget*) { UpdateControls(); };
  QObject::connect(cbGameFeed, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { UpdateControls(); });
  SetConnectionType(ctUDP);
}

void TfrmSetup::showEvent(QShowEvent* Event) {
  UpdateControls();
  QDialog::showEvent(Event);
}

void TfrmSetup::UpdateControls() {
  const bool serial = rbSerial->Checked();
  groupSerial->SetGroupEnabled(serial);
  groupTCP->SetGroupEnabled(!serial);
  groupTCP->SetProtocolLabel(rbUDP->Checked() ? "UDP Port:" : "TCP Port:");
  cbGameTime99->setVisible(GameFeed() == gtSoccer);
}

void TfrmSetup::SetGameFeed(std::int32_t Sport) { cbGameFeed->setCurrentIndex(cbGameFeed->IndexOfObject(Sport)); }

std::int32_t TfrmSetup::GameFeed() const {
  const int index = cbGameFeed->currentIndex();
  return index >= 0 ? cbGameFeed->Objects(index).toInt() : -1;
}

void TfrmSetup::SetConnectionType(std::int32_t Value) {
  if (Value == ctUDP)
    rbUDP->SetChecked(true);
  else if (Value == ctSerial)
    rbSerial->SetChecked(true);
  else
    rbTCP->SetChecked(true);
  UpdateControls();
}

std::int32_t TfrmSetup::ConnectionType() const {
  if (rbUDP->Checked()) return ctUDP;
  if (rbSerial->Checked()) return ctSerial;
  return ctTCP;
}

void TfrmSetup::SetPort(std::int32_t Value) { groupTCP->SetPort(Value); }
std::int32_t TfrmSetup::Port() const { return groupTCP->Port(); }
void TfrmSetup::SetTrimText(bool Value) { cbTrimText->SetChecked(Value); }
bool TfrmSetup::TrimText() const { return cbTrimText->Checked(); }
void TfrmSetup::SetIgnoreChecksum(bool Value) { cbIgnoreChecksum->SetChecked(Value); }
bool TfrmSetup::IgnoreChecksum() const { return cbIgnoreChecksum->Checked(); }
void TfrmSetup::SetGameTime99(bool Value) { cbGameTime99->SetChecked(Value); }
bool TfrmSetup::GameTime99() const { return cbGameTime99->Checked(); }
void TfrmSetup::SetLogMode(std::int32_t Value) { device::ui::SelectOrdinal(cbLogMode, Value); }
std::int32_t TfrmSetup::LogMode() const { return cbLogMode->currentIndex(); }

void TfrmSetup::LoadSettings(const TOESSettings& Settings) {
  SetGameFeed(Settings.GameFeed);
  SetConnectionType(Settings.ConnectionType);
  SetPort(Settings.UDPPort);
  groupSerial->SetSettings(Settings.Serial);
  SetTrimText(Settings.TrimText);
  SetIgnoreChecksum(Settings.IgnoreChksum);
  SetGameTime99(Settings.GameTime99);
  SetLogMode(Settings.LogMode);
  UpdateControls();
}

void TfrmSetup::SaveSettings(TOESSettings& Settings) const {
  if (GameFeed() >= 0) Settings.GameFeed = GameFeed();
  Settings.ConnectionType = ConnectionType();
  Settings.UDPPort = Port();
  groupSerial->GetSettings(Settings.Serial);
  Settings.TrimText = TrimText();
  Settings.IgnoreChksum = IgnoreChecksum();
  Settings.GameTime99 = GameTime99();
  if (LogMode() >= 0) Settings.LogMode = LogMode();
}

bool RunOESSetupDialog(TOESSettings& Settings) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  TfrmSetup form(QApplication::activeWindow());
  form.LoadSettings(Settings);
  if (form.exec() != kModalOk) return false;
  form.SaveSettings(Settings);
  return true;
}

}  // namespace quillan::plugins::oes::ui
