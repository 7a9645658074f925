/*
 * Builds the form that edits a TOESSettings and moves the values in and out of it. LoadSettings
 * fills the widgets through the setters, and SaveSettings reads them back through the getters; in
 * between, the widgets alone hold the edited values. UpdateControls derives what is enabled or
 * visible from the chosen transport and sport, and runs after a click on a mode, a change of sport
 * and a load. RunOESSetupDialog passes the class to the shared modal runner.
 */
#include "plugins/OESQuill/ui/oes_setup_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "plugins/DeviceKit/ui/device_groups.h"
#include "plugins/OESQuill/oes_sports.h"

namespace quillan::plugins::oes::ui {

using device::ui::MakeCheck;
using device::ui::MakeGroup;

TfrmSetup::TfrmSetup(QWidget* Owner) : TTransportDialog("OES Quill - Configuration", Owner) {
  resize(502, 339);
  auto* root = new QVBoxLayout(this);

  QGridLayout* settingsLayout = nullptr;
  auto* settings = MakeGroup("Settings", this, settingsLayout);
  settingsLayout->addWidget(new QLabel("Game Feed:", settings), 0, 0);
  cbGameFeed = device::ui::MakeList(settings);
  std::vector<std::pair<std::string, int>> games;
  // Sorting the pairs orders the games by name while each keeps its sport number, which is stored
  // as the entry's object. A list row is therefore not a sport number: row 0 holds
  // gtBaseball9000Pro.
  for (int sport = 0; sport < gtNumOfGameType; ++sport) games.emplace_back(GameName(sport), sport);
  std::sort(games.begin(), games.end());
  for (const auto& [name, sport] : games) cbGameFeed->AddObject(QString::fromStdString(name), sport);
  settingsLayout->addWidget(cbGameFeed, 0, 1, 1, 3);
  // Takes the addresses of the three members and fills them in, so the radio buttons can be used
  // only after this call.
  device::ui::AddModeRow(settingsLayout, 1, settings, {{&rbSerial, "Serial RS232"}, {&rbTCP, "TCP"}, {&rbUDP, "UDP"}});
  root->addWidget(settings);

  auto* middle = new QHBoxLayout();
  groupSerial = new device::ui::TSerialGroup(this);
  middle->addWidget(groupSerial, 1);
  auto* right = new QVBoxLayout();
  groupTCP = new device::ui::TNetworkGroup(this);
  right->addWidget(groupTCP);
  QGridLayout* optionsLayout = nullptr;
  auto* options = MakeGroup("Options", this, optionsLayout);
  cbTrimText = MakeCheck("Trim Text", options);
  cbTrimText->SetChecked(true);
  cbIgnoreChecksum = MakeCheck("Ignore Checksums", options);
  cbGameTime99 = MakeCheck("OES supports game time over 99 mins", options);
  cbGameTime99->setToolTip("Some OES scoreboards support game times over 99 minutes.  If applicable, enable this option.");
  optionsLayout->addWidget(cbTrimText, 0, 0, 1, 2);
  optionsLayout->addWidget(cbIgnoreChecksum, 1, 0, 1, 2);
  optionsLayout->addWidget(cbGameTime99, 2, 0, 1, 2);
  cbLogMode = device::ui::AddLogModeRow(optionsLayout, 3, options);
  right->addWidget(options);
  middle->addLayout(right, 1);
  root->addLayout(middle, 1);

  device::ui::AddOkCancelButtons(this, root, buttOk, buttCancel);

  // The handlers are attached last because UpdateControls uses both groups, the radio buttons and
  // cbGameTime99. Filling a connected list could call it too early, as a Qt combo box selects its
  // first entry when that is added.
  for (auto* mode : {rbSerial, rbTCP, rbUDP}) mode->OnClick = [this](QWidget*) { UpdateControls(); };
  QObject::connect(cbGameFeed, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { UpdateControls(); });
  // Starts with a definite mode, and its UpdateControls call brings the groups in line before any
  // settings are loaded.
  SetConnectionType(ctUDP);
}

// TCP is what remains when neither serial nor UDP is checked, so it needs no argument of its own.
// Hiding the game-time box does not clear it, and SaveSettings still stores its value.
void TfrmSetup::UpdateControls() {
  device::ui::EnableTransportGroups(groupSerial, groupTCP, rbSerial->Checked(), rbUDP->Checked());
  cbGameTime99->setVisible(GameFeed() == gtSoccer);
}

void TfrmSetup::SetGameFeed(std::int32_t Sport) { cbGameFeed->setCurrentIndex(cbGameFeed->IndexOfObject(Sport)); }

// Gives the sport number held by the selected entry, or -1 without a selection, which SaveSettings
// takes as a sign to keep the old sport.
std::int32_t TfrmSetup::GameFeed() const {
  const int index = cbGameFeed->currentIndex();
  return index >= 0 ? cbGameFeed->Objects(index).toInt() : -1;
}

// A value that is neither UDP nor serial selects TCP. UpdateControls is called directly, so the
// enabling does not depend on SetChecked running the click handlers.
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

// UDP and TCP share this one number. A value outside 1 to 65535 is ignored: after 4000, setting 0
// or 65536 leaves 4000.
void TfrmSetup::SetPort(std::int32_t Value) { groupTCP->SetPort(Value); }
std::int32_t TfrmSetup::Port() const { return groupTCP->Port(); }
void TfrmSetup::SetTrimText(bool Value) { cbTrimText->SetChecked(Value); }
bool TfrmSetup::TrimText() const { return cbTrimText->Checked(); }
void TfrmSetup::SetIgnoreChecksum(bool Value) { cbIgnoreChecksum->SetChecked(Value); }
bool TfrmSetup::IgnoreChecksum() const { return cbIgnoreChecksum->Checked(); }
void TfrmSetup::SetGameTime99(bool Value) { cbGameTime99->SetChecked(Value); }
bool TfrmSetup::GameTime99() const { return cbGameTime99->Checked(); }
void TfrmSetup::SetLogMode(std::int32_t Value) { device::ui::SelectOrdinal(cbLogMode, Value); }
// The list position is itself the stored log mode, so the order of the entries must not change; -1
// means no selection.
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

// Sport and log mode are written only when an entry is selected; otherwise Settings keeps what the
// caller passed in. The other fields are overwritten.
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

bool RunOESSetupDialog(TOESSettings& Settings) { return device::ui::RunSetupDialog<TfrmSetup>(Settings); }

}  // namespace quillan::plugins::oes::ui
