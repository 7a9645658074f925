/*
 * Builds the setup dialog of the race timers and moves a TRaceTimerSettings into its controls and
 * back out. The constructor lays out the controls, LoadSettings fills them, UpdateControls enables
 * the group that fits the checked transport, and SaveSettings reads the choice out again.
 * RunRaceTimerSetupDialog leaves the modal round to the shared dialog runner.
 */
#include "plugins/TeleViewQuill/ui/race_timer_setup_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "plugins/DeviceKit/ui/device_groups.h"

namespace quillan::plugins::racetimer::ui {

TfrmSetup::TfrmSetup(const QString& Caption, QWidget* Owner) : TTransportDialog(Caption, Owner) {
  auto* root = new QVBoxLayout(this);

  QGridLayout* settingsLayout = nullptr;
  auto* settings = device::ui::MakeGroup("Settings", this, settingsLayout);
  device::ui::AddModeRow(settingsLayout, 0, settings, {{&rbSerial, "Serial RS232"}, {&rbTCP, "TCP"}, {&rbUDP, "UDP"}});
  cbLogMode = device::ui::AddLogModeRow(settingsLayout, 1, settings, 3);
  root->addWidget(settings);

  auto* middle = new QHBoxLayout();
  groupSerial = new device::ui::TSerialGroup(this, device::ui::ComportListStyle());
  middle->addWidget(groupSerial, 1);
  groupTCP = new device::ui::TNetworkGroup(this);
  groupTCP->SetPort(7790);
  middle->addWidget(groupTCP, 1, Qt::AlignTop);
  root->addLayout(middle, 1);

  controls::TkzButton* ok = nullptr;
  controls::TkzButton* cancel = nullptr;
  device::ui::AddOkCancelButtons(this, root, ok, cancel);

  // The handlers are attached after both groups exist, because UpdateControls uses groupSerial and
  // groupTCP.
  for (auto* mode : {rbSerial, rbTCP, rbUDP}) mode->OnClick = [this](QWidget*) { UpdateControls(); };
  rbSerial->SetChecked(true);
}

void TfrmSetup::UpdateControls() {
  device::ui::EnableTransportGroups(groupSerial, groupTCP, rbSerial->Checked(), rbUDP->Checked());
}

void TfrmSetup::LoadSettings(const TRaceTimerSettings& Settings) {
  // A stored mode that is neither serial nor UDP, an unknown number included, ends up as TCP, so
  // one button is chosen for every input.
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
  // With nothing selected currentIndex is -1, and the LogMode already in Settings is kept instead
  // of being overwritten.
  if (cbLogMode->currentIndex() >= 0) Settings.LogMode = cbLogMode->currentIndex();
  groupSerial->GetSettings(Settings.Serial);
  Settings.NetPort = groupTCP->Port();
}

bool RunRaceTimerSetupDialog(const QString& Caption, TRaceTimerSettings& Settings) {
  return device::ui::RunSetupDialog<TfrmSetup>(Settings, Caption);
}

}  // namespace quillan::plugins::racetimer::ui
