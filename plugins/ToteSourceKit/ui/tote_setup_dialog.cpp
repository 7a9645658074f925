/*
 * Builds the setup form from a variant and moves a settings struct into its controls and back. The
 * variant decides at construction which controls exist; those for frame checks stay null without
 * them, and loading and saving skip them. LoadSettings keeps a full copy of what it was given, and
 * SaveSettings falls back on that copy for a list without a selection, so loading has to come
 * first. Changes of transport mode end in UpdateControls, which derives the enabled state from the
 * radio buttons alone.
 */
#include "plugins/ToteSourceKit/ui/tote_setup_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "plugins/DeviceKit/ui/device_groups.h"

namespace quillan::plugins::tote::ui {

using device::ui::MakeCheck;
using device::ui::MakeGroup;

namespace {

// The list's index when it has a selection, else Given.
std::int32_t IndexOr(const controls::TkzComboBox* List, std::int32_t Given) {
  // Qt reports -1 for no selection; index 0 is a valid choice and must not fall back.
  const int index = List->currentIndex();
  return index >= 0 ? index : Given;
}

}  // namespace

TfrmSetup::TfrmSetup(const TToteDialogVariant& Variant, QWidget* Owner)
    : TTransportDialog(QString::fromStdString(Variant.Caption), Owner) {
  resize(494, Variant.HasFrameChecks ? 444 : 360);
  auto* root = new QVBoxLayout(this);

  // MakeGroup points this at the grid of the group it has just made, so each addWidget below goes
  // to the latest group. Moving a row past the next MakeGroup call would put it in the wrong box.
  QGridLayout* layout = nullptr;
  auto* settings = MakeGroup("Settings", this, layout);
  // The row fills in the four radio button members through their addresses; they are not
  // initialised before this call.
  device::ui::AddModeRow(layout, 0, settings,
                         {{&rbSerial, "Serial RS232"}, {&rbTCP, "TCP Server"}, {&rbTCPClient, "TCP Client"}, {&rbUDP, "UDP"}});
  root->addWidget(settings);

  auto* middle = new QHBoxLayout();
  groupSerial = new device::ui::TSerialGroup(this);
  middle->addWidget(groupSerial, 1);
  auto* right = new QVBoxLayout();
  groupTCP = new device::ui::TNetworkGroup(this);
  lblHostName = new QLabel("Hostname:", groupTCP);
  editHostName = new QLineEdit(groupTCP);
  if (auto* line = qobject_cast<QBoxLayout*>(groupTCP->layout())) {
    line->addWidget(lblHostName);
    line->addWidget(editHostName, 2);
  }
  right->addWidget(groupTCP);

  auto* protocol = MakeGroup("Protocol", this, layout);
  layout->addWidget(new QLabel("Version:", protocol), 0, 0);
  cbGameFeed = device::ui::MakeList(protocol);
  for (const std::string& name : Variant.VersionNames) cbGameFeed->addItem(QString::fromStdString(name));
  layout->addWidget(cbGameFeed, 0, 1);
  if (Variant.HasFrameChecks) {
    cbIgnoreVersion = MakeCheck("Ignore Version Mismatch", protocol);
    layout->addWidget(cbIgnoreVersion, 1, 0, 1, 2);
  }
  right->addWidget(protocol);

  auto* options = MakeGroup("Options", this, layout);
  kzTrimText = MakeCheck("Trim Text", options);
  kzTrimText->SetChecked(true);
  layout->addWidget(kzTrimText, 0, 0, 1, 2);
  // With frame checks the checksum box takes row 1, sample data row 2 and the log mode row 3;
  // without them the last two move up to rows 1 and 2.
  int row = 1;
  if (Variant.HasFrameChecks) {
    cbIgnoreChecksum = MakeCheck("Ignore Checksums", options);
    layout->addWidget(cbIgnoreChecksum, row++, 0, 1, 2);
  }
  kzSampleData = MakeCheck("Sample Data", options);
  layout->addWidget(kzSampleData, row++, 0, 1, 2);
  cbLogMode = device::ui::AddLogModeRow(layout, row, options);
  right->addWidget(options);
  middle->addLayout(right, 1);
  root->addLayout(middle, 1);

  if (Variant.HasFrameChecks) {
    groupFilter = MakeGroup("Filter", this, layout);
    layout->addWidget(new QLabel("Meet Names:", groupFilter), 0, 0);
    editFilterList = new QLineEdit(groupFilter);
    layout->addWidget(editFilterList, 0, 1);
    layout->addWidget(new QLabel("*comma separated", groupFilter), 1, 1);
    root->addWidget(groupFilter);
  }

  device::ui::AddOkCancelButtons(this, root, buttOk, buttCancel);

  // Hooked up last, because UpdateControls uses both groups and the host name controls, which must
  // exist by then.
  for (auto* mode : {rbSerial, rbTCP, rbTCPClient, rbUDP}) mode->OnClick = [this](QWidget*) { UpdateControls(); };
  rbSerial->SetChecked(true);
  // Called directly, so the first enabled state does not depend on SetChecked running OnClick.
  UpdateControls();
}

void TfrmSetup::UpdateControls() {
  device::ui::EnableTransportGroups(groupSerial, groupTCP, rbSerial->Checked(), rbUDP->Checked());
  const bool client = rbTCPClient->Checked();
  lblHostName->setEnabled(client);
  editHostName->setEnabled(client);
}

// A value that matches no case selects the TCP server, so an unknown stored type is saved back as
// ctTCP, unlike the lists, which keep what they were given.
void TfrmSetup::SetConnectionType(std::int32_t Value) {
  switch (Value) {
    case ctUDP: rbUDP->SetChecked(true); break;
    case ctSerial: rbSerial->SetChecked(true); break;
    case ctTCPClient: rbTCPClient->SetChecked(true); break;
    default: rbTCP->SetChecked(true); break;
  }
  UpdateControls();
}

std::int32_t TfrmSetup::ConnectionType() const {
  if (rbUDP->Checked()) return ctUDP;
  if (rbSerial->Checked()) return ctSerial;
  if (rbTCPClient->Checked()) return ctTCPClient;
  return ctTCP;
}

void TfrmSetup::LoadSettings(const TToteSettings& Settings) {
  // Kept before the lists are filled: a GameFeed or LogMode outside its list survives only here.
  FGiven = Settings;
  device::ui::SelectOrdinal(cbGameFeed, Settings.GameFeed);
  kzTrimText->SetChecked(Settings.TrimText);
  SetConnectionType(Settings.ConnectionType);
  editHostName->setText(QString::fromStdString(Settings.HostName));
  groupTCP->SetPort(Settings.NetPort);
  groupSerial->SetSettings(Settings.Serial);
  device::ui::SelectOrdinal(cbLogMode, Settings.LogMode);
  kzSampleData->SetChecked(Settings.SampleData);
  if (cbIgnoreChecksum != nullptr) cbIgnoreChecksum->SetChecked(Settings.IgnoreChecksum);
  if (cbIgnoreVersion != nullptr) cbIgnoreVersion->SetChecked(Settings.IgnoreVersion);
  if (editFilterList != nullptr) editFilterList->setText(QString::fromStdString(Settings.FilterList));
  UpdateControls();
}

// Overwrites just the fields that have a control in this variant. Without frame checks,
// IgnoreChecksum, IgnoreVersion and FilterList keep the values the caller's struct already holds.
void TfrmSetup::SaveSettings(TToteSettings& Settings) const {
  Settings.GameFeed = IndexOr(cbGameFeed, FGiven.GameFeed);
  Settings.TrimText = kzTrimText->Checked();
  Settings.ConnectionType = ConnectionType();
  Settings.HostName = editHostName->text().toStdString();
  Settings.NetPort = groupTCP->Port();
  groupSerial->GetSettings(Settings.Serial);
  // With four modes in the list and a loaded LogMode of 4, currentIndex is -1 and 4 is handed
  // back; once the user picks the second entry, 1 is.
  Settings.LogMode = IndexOr(cbLogMode, FGiven.LogMode);
  Settings.SampleData = kzSampleData->Checked();
  if (cbIgnoreChecksum != nullptr) Settings.IgnoreChecksum = cbIgnoreChecksum->Checked();
  if (cbIgnoreVersion != nullptr) Settings.IgnoreVersion = cbIgnoreVersion->Checked();
  if (editFilterList != nullptr) Settings.FilterList = editFilterList->text().toStdString();
}

bool RunToteSetupDialog(const TToteDialogVariant& Variant, TToteSettings& Settings) {
  return device::ui::RunSetupDialog<TfrmSetup>(Settings, Variant);
}

}  // namespace quillan::plugins::tote::ui
