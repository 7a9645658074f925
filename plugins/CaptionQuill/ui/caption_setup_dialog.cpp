/*
 * Builds the caption source's setup form and carries a TCaptionConfig into and out of its
 * controls. The constructor creates the controls, attaches the click handlers and loads a default
 * configuration, so the form is consistent before a real one arrives. LoadSettings fills the
 * controls and then calls UpdateControls, which derives the enabled state from the mode buttons
 * and the time-out box. SaveSettings reads the controls back whether or not they are enabled, and
 * RunCaptionSetupDialog hands the form type to the shared dialog runner.
 */
#include "plugins/CaptionQuill/ui/caption_setup_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/code_page.h"
#include "plugins/DeviceKit/ui/device_groups.h"

namespace quillan::plugins::caption::ui {

using device::ui::MakeCheck;
using device::ui::MakeGroup;
using device::ui::MakeRadio;
using device::ui::MakeSpin;

TfrmSetup::TfrmSetup(QWidget* Owner) : TTransportDialog("Captioning Quillan Setup", Owner) {
  resize(472, 376);
  auto* root = new QVBoxLayout(this);

  // MakeGroup points layout at the grid of the group it has just made, so an addWidget always
  // lands in the latest group. Keep each group's rows directly after its MakeGroup call.
  QGridLayout* layout = nullptr;
  auto* settings = MakeGroup("Settings", this, layout);
  rbSerial = MakeRadio("Serial RS232", settings);
  rbTCPServer = MakeRadio("TCP Server", settings);
  rbUDP = MakeRadio("UDP", settings);
  rbTCPClient = MakeRadio("TCP Client", settings);
  layout->addWidget(rbSerial, 0, 0);
  layout->addWidget(rbTCPServer, 0, 1);
  layout->addWidget(rbUDP, 0, 2);
  layout->addWidget(rbTCPClient, 0, 3);
  root->addWidget(settings);

  auto* middle = new QHBoxLayout();
  groupSerial = new device::ui::TSerialGroup(this, device::ui::ComportListStyle());
  middle->addWidget(groupSerial, 1);
  auto* right = new QVBoxLayout();
  groupNetwork = new device::ui::TNetworkGroup(this);
  groupNetwork->SetProtocolLabel("TCP Port:");
  right->addWidget(groupNetwork);
  auto* hostRow = new QHBoxLayout();
  hostRow->addWidget(new QLabel("Hostname:", this));
  edHostname = new controls::TkzCustomEdit(this);
  hostRow->addWidget(edHostname, 1);
  right->addLayout(hostRow);

  auto* display = MakeGroup("Caption Display Options", this, layout);
  layout->addWidget(new QLabel("Max Chars per Line:", display), 0, 0);
  spinChars = MakeSpin(10, 100, display);
  layout->addWidget(spinChars, 0, 1);
  layout->addWidget(new QLabel("Delay after Shift:", display), 1, 0);
  spinDelay = MakeSpin(0, 1000, display);
  layout->addWidget(spinDelay, 1, 1);
  layout->addWidget(new QLabel("(ms)", display), 1, 2);
  cbIgnoreCR = MakeCheck("Ignore Carriage Returns", display);
  layout->addWidget(cbIgnoreCR, 2, 0, 1, 3);
  cbCustomNewline = MakeCheck("Custom Newline Sequence:", display);
  edCustomNewline = new controls::TkzCustomEdit(display);
  // The limit counts characters in the edit, before SaveSettings converts them to the ANSI code
  // page.
  edCustomNewline->setMaxLength(16);
  layout->addWidget(cbCustomNewline, 3, 0, 1, 2);
  layout->addWidget(edCustomNewline, 3, 2);
  spinMaxLines = MakeSpin(kMinDisplayLines, kMaxDisplayLines, display);
  // The spin box sits in no layout, so without this line Qt would show it with its parent, on top
  // of the group's other controls.
  spinMaxLines->setVisible(false);
  right->addWidget(display);
  middle->addLayout(right, 1);
  root->addLayout(middle, 1);

  auto* bottom = new QHBoxLayout();
  auto* timeout = MakeGroup("Timeout", this, layout);
  cbTimeout = MakeCheck("Clear line on data timeout", timeout);
  layout->addWidget(cbTimeout, 0, 0, 1, 3);
  layout->addWidget(new QLabel("Timeout:", timeout), 1, 0);
  spinTimeout = MakeSpin(1, 30, timeout);
  layout->addWidget(spinTimeout, 1, 1);
  layout->addWidget(new QLabel("(sec)", timeout), 1, 2);
  bottom->addWidget(timeout, 1);
  auto* logging = MakeGroup("Logging", this, layout);
  cbLogMode = device::ui::AddLogModeRow(layout, 0, logging);
  bottom->addWidget(logging, 1);
  root->addLayout(bottom);

  device::ui::AddOkCancelButtons(this, root, buttOk, buttCancel);

  // These handlers serve the user's clicks; LoadSettings calls UpdateControls itself and does not
  // depend on them.
  for (auto* mode : {rbSerial, rbTCPServer, rbUDP, rbTCPClient}) mode->OnClick = [this](QWidget*) { UpdateControls(); };
  cbTimeout->OnClick = [this](QWidget*) { UpdateControls(); };
  // Must stay after the last control is made: LoadSettings writes through the control pointers,
  // which have no value until assigned above.
  LoadSettings(TCaptionConfig());
}

void TfrmSetup::UpdateControls() {
  // The two flags are serial and UDP; with both false the mode is one of the two TCP ones and the
  // label reads "TCP Port:".
  device::ui::EnableTransportGroups(groupSerial, groupNetwork, rbSerial->Checked(), rbUDP->Checked());
  edHostname->setEnabled(rbTCPClient->Checked());
  spinTimeout->setEnabled(cbTimeout->Checked());
}

void TfrmSetup::LoadSettings(const TCaptionConfig& Config) {
  switch (Config.Mode) {
    case sgmSerial: rbSerial->SetChecked(true); break;
    case sgmUDP: rbUDP->SetChecked(true); break;
    case sgmTCPClient: rbTCPClient->SetChecked(true); break;
    // Any mode without a case of its own selects TCP Server, and a later save then writes sgmTCP.
    default: rbTCPServer->SetChecked(true); break;
  }
  groupSerial->SetSettings(Config.Serial);
  groupNetwork->SetPort(Config.NetPort);
  edHostname->SetText(QString::fromStdString(Config.HostName));
  spinChars->SetValue(Config.CharsPerLine);
  spinDelay->SetValue(Config.DelayAfterShift);
  spinMaxLines->SetValue(Config.MaxLines);
  cbIgnoreCR->SetChecked(Config.IgnoreCarriageReturn);
  cbCustomNewline->SetChecked(Config.CustomNewline);
  // The sequence is stored in the ANSI code page while Qt text is built from UTF-8; SaveSettings
  // converts the other way.
  edCustomNewline->SetText(QString::fromStdString(platform::AnsiToUtf8(Config.CustomNewlineString)));
  cbTimeout->SetChecked(Config.TimeoutEnabled);
  spinTimeout->SetValue(Config.DataTimeout);
  device::ui::SelectOrdinal(cbLogMode, Config.LogMode);
  // Comes after the mode and time-out boxes are set, because it reads them.
  UpdateControls();
}

// Disabled controls are saved too: with UDP chosen, the serial settings and host name still go
// into Config, so switching modes loses nothing.
void TfrmSetup::SaveSettings(TCaptionConfig& Config) const {
  if (rbSerial->Checked())
    Config.Mode = sgmSerial;
  else if (rbUDP->Checked())
    Config.Mode = sgmUDP;
  else if (rbTCPClient->Checked())
    Config.Mode = sgmTCPClient;
  else
    Config.Mode = sgmTCP;
  // A combo box with nothing selected has index -1; Config then keeps the log mode it came with.
  if (cbLogMode->currentIndex() >= 0) Config.LogMode = cbLogMode->currentIndex();
  Config.HostName = edHostname->Text().toStdString();
  groupSerial->GetSettings(Config.Serial);
  Config.NetPort = groupNetwork->Port();
  Config.MaxLines = spinMaxLines->Value();
  Config.CharsPerLine = spinChars->Value();
  Config.TimeoutEnabled = cbTimeout->Checked();
  Config.DataTimeout = spinTimeout->Value();
  Config.DelayAfterShift = spinDelay->Value();
  Config.CustomNewline = cbCustomNewline->Checked();
  Config.CustomNewlineString = platform::Utf8ToAnsi(edCustomNewline->Text().toStdString());
  Config.IgnoreCarriageReturn = cbIgnoreCR->Checked();
}

bool RunCaptionSetupDialog(TCaptionConfig& Config) { return device::ui::RunSetupDialog<TfrmSetup>(Config); }

}  // namespace quillan::plugins::caption::ui
