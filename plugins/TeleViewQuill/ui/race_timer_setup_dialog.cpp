#include "plugins/TeleViewQuill/ui/race_timer_setup_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "controls/combo_box.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/radio_button.h"
#include "plugins/DeviceKit/ui/device_groups.h"

namespace quillan::plugins::racetimer::ui {

using device::ui::kModalOk;

TfrmSetup::TfrmSetup(const QString& Caption, QWidget* Owner) : QDialog(Owner) {
  setWindowTitle(Caption);
  QFont font("Tahoma");
  font.setPointSize(8);
  setFont(font);
  auto* root = new QVBoxLayout(this);

  auto* settings = new controls::TkzGroupBox(this);
  settings->SetCaption("Settings");
  auto* settingsLayout = new QGridLayout(settings);
  settingsLayout->setContentsMargins(8, 18, 8, 8);
  settingsLayout->addWidget(new QLabel("Mode:", settings), 0, 0);
  rbSerial = new controls::TkzRadioButton(settings);
  rbSerial->SetCaption("Serial RS232");
  rbTCP = new controls::TkzRadioButton(settings);
  rbTCP->SetCaption("TCP");
  rbUDP = new controls::TkzRadioButton(settings);
  rbUDP->SetCaption("UDP");
  settingsLayout->addWidget(rbSerial, 0, 1);
  settingsLayout->addWidget(rbTCP, 0, 2);
  settingsLayout->addWidget(rbUDP, 0, 3);
  settingsLayout->addWidget(new QLabel("Data Logger:", settings), 1, 0);
  cbLogMode = new controls::TkzComboBox(settings);
  cbLogMode->addItems({"None", "ASCII", "HEX", "Both"});
  cbLogMode->setCurrentIndex(0);
  settingsLayout->addWidget(cbLogMode, 1, 1, 1, 3);
  root->addWidget(settings);

  auto* middle = new QHBoxLayout();
  groupSerial = new device::ui::TSerialGroup(this);
  middle->addWidget(groupSerial, 1);
  groupTCP = new device::ui::TNetworkGroup(this);
  groupTCP->SetPort(7790);
  middle->addWidget(groupTCP, 1, Qt::AlignTop);
  root->addLayout(middle, 1);

  controls::TkzButton* ok = nullptr;
  controls::TkzButton* cancel = nullptr;
  device::ui::AddOkCancelButtons(this, root, ok, cancel);

  for (auto* mode : {rbSerial, rbTCP, rbUDP}) mode->OnClick = [this](QWidget*) { UpdateControls(); };
  rbSerial->SetChecked(true);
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
}

void TfrmSetup::LoadSettings(const TRaceTimerSettings& Settings) {
  if (Settings.Mode == sgmSerial)
    rbSerial->SetChecked(true);
  else if (Settings.Mode == sgmUDP)
    rbUDP->SetChecked(true);
  else
    rbTCP->SetChecked(true);
  device::ui::SelectOrdinal(cbLogMode, Settings.LogMode);
  groupSerial->SetSettings(Settings.Serial);
  groupTCP->SetPort(Settings.NetPort);
  UpdateControls();
}

void TfrmSetup::SaveSettings(TRaceTimerSettings& Settings) const {
  Settings.Mode = rbSerial->Checked() ? sgmSerial : rbUDP->Checked() ? sgmUDP : sgmTCP;
  if (cbLogMode->currentIndex() >= 0) Settings.LogMode = cbLogMode->currentIndex();
  groupSerial->GetSettings(Settings.Serial);
  Settings.NetPort = groupTCP->Port();
}

bool RunRaceTimerSetupDialog(const QString& Caption, TRaceTimerSettings& Settings) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  TfrmSetup form(Caption, QApplication::activeWindow());
  form.LoadSettings(Settings);
  if (form.exec() != kModalOk) return false;
  form.SaveSettings(Settings);
  return true;
}

}  // namespace quillan::plugins::racetimer::ui
