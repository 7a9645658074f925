/*
 * Builds the setup form and moves six settings between its controls and a TConsoliaSettings.
 * LoadSettings fills the controls and SaveSettings reads them back, so edits stay in the widgets
 * until a save. The tree box governs two dependent boxes through UpdateControls, which runs at
 * construction, on a click and after a load.
 */
#include "plugins/ConsoliaQuill/ui/consolia_setup_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "plugins/DeviceKit/ui/device_groups.h"

namespace quillan::plugins::consolia::ui {

using device::ui::MakeCheck;
using device::ui::MakeGroup;

TfrmSetup::TfrmSetup(QWidget* Owner) : TDeviceDialog("Consolia Quill - Configuration", Owner) {
  resize(359, 238);
  auto* root = new QVBoxLayout(this);

  // MakeGroup sets this pointer through its argument, so it must run before the first addWidget.
  QGridLayout* layout = nullptr;
  auto* connection = MakeGroup("Connection Options", this, layout);
  layout->addWidget(new QLabel("Port:", connection), 0, 0);
  spinPort = device::ui::MakeSpin(1, 65535, connection);
  spinPort->SetValue(2222);
  layout->addWidget(spinPort, 0, 1);
  layout->addWidget(new QLabel("Host:", connection), 1, 0);
  edHost = new controls::TkzCustomEdit(connection);
  layout->addWidget(edHost, 1, 1);
  root->addWidget(connection);

  QVBoxLayout* optionsLayout = nullptr;
  auto* options = MakeGroup("Options", this, optionsLayout);
  cbLogging = MakeCheck("Log Received Data", options);
  cbTree = MakeCheck("Represent data as an XML tree", options);
  cbParams = MakeCheck("Include parameter names", options);
  cbWrap = MakeCheck("Wrap Indices", options);
  cbWrap->setToolTip("Enable when using looping queries");
  for (auto* box : {cbLogging, cbTree, cbParams, cbWrap}) optionsLayout->addWidget(box);
  root->addWidget(options);

  device::ui::AddOkCancelButtons(this, root, buttOk, buttCancel);

  cbTree->OnClick = [this](QWidget*) { UpdateControls(); };
  // No click has happened yet, so the dependent boxes get their first state here.
  UpdateControls();
}

// Only the enabled state changes: a ticked box stays ticked while greyed out, and SaveSettings
// still stores it.
void TfrmSetup::UpdateControls() {
  cbParams->setEnabled(cbTree->Checked());
  cbWrap->setEnabled(cbTree->Checked());
}

void TfrmSetup::LoadSettings(const TConsoliaSettings& Settings) {
  // With a port of 0 a new form keeps 2222, and SaveSettings then writes 2222 back.
  if (Settings.TCPPort >= 1 && Settings.TCPPort <= 65535) spinPort->SetValue(Settings.TCPPort);
  edHost->SetText(QString::fromStdString(Settings.Hostname));
  cbLogging->SetChecked(Settings.Logging);
  cbTree->SetChecked(Settings.DataAsTree);
  cbParams->SetChecked(Settings.IncludeParams);
  cbWrap->SetChecked(Settings.WrapIndices);
  // Must follow the load of cbTree, whose new state it reads.
  UpdateControls();
}

void TfrmSetup::SaveSettings(TConsoliaSettings& Settings) const {
  Settings.TCPPort = spinPort->Value();
  Settings.Hostname = edHost->Text().toStdString();
  Settings.Logging = cbLogging->Checked();
  Settings.DataAsTree = cbTree->Checked();
  Settings.IncludeParams = cbParams->Checked();
  Settings.WrapIndices = cbWrap->Checked();
}

bool RunConsoliaSetupDialog(TConsoliaSettings& Settings) { return device::ui::RunSetupDialog<TfrmSetup>(Settings); }

}  // namespace quillan::plugins::consolia::ui
