/*
 * Builds the setup dialog for the in-arena source and moves settings between its controls and a
 * TQNConfig. RunInArenaSetupDialog fills the form with UpdateSettings, runs it modally and calls
 * SaveSettings after OK. UpdateSettings must come before SaveSettings, because it records the
 * message types against which the save decides whether stored data has to be cleared.
 */
#include "plugins/GeniusSportsInArenaQuill/ui/inarena_setup_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "controls/check_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/spin_edit.h"
#include "plugins/DeviceKit/ui/device_groups.h"
#include "plugins/GeniusKit/ui/message_types_group.h"

namespace quillan::plugins::genius::ui {

namespace {

// Changes the ASCII letters alone ('A' is 65 and becomes 97, 'a'); other bytes, including those of
// multi-byte characters, pass through.
std::string Lower(std::string Text) {
  for (char& c : Text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return Text;
}

}  // namespace

TfrmInArenaSetup::TfrmInArenaSetup(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle("Genius Sports InArena Quillan Setup");
  QFont font("Tahoma");
  font.setPointSize(8);
  setFont(font);
  auto* root = new QVBoxLayout(this);

  auto* network = new controls::TkzGroupBox(this);
  network->SetCaption("Network Settings");
  auto* grid = new QGridLayout(network);
  grid->setContentsMargins(8, 18, 8, 8);
  grid->addWidget(new QLabel("TCP Port:", network), 0, 0);
  spinPort = new controls::TkzSpinEditInteger(network);
  // The limits keep the control within valid TCP ports; 7677 stays in place until UpdateSettings
  // brings a usable port.
  spinPort->SetMinValue(1);
  spinPort->SetMaxValue(65535);
  spinPort->SetValue(7677);
  grid->addWidget(spinPort, 0, 1);
  grid->addWidget(new QLabel("IP Address:", network), 1, 0);
  edIPAddress = new controls::TkzCustomEdit(network);
  grid->addWidget(edIPAddress, 1, 1);
  root->addWidget(network);

  auto* options = new controls::TkzGroupBox(this);
  options->SetCaption("Options");
  auto* optionsLayout = new QVBoxLayout(options);
  optionsLayout->setContentsMargins(8, 18, 8, 8);
  cbWrapIndices = device::ui::MakeCheck("Wrap Indices", options);
  cbWrapIndices->setToolTip("Enable when using looping queries");
  buttClearData = new controls::TkzButton(options);
  buttClearData->SetCaption("Clear Data");
  // A click just records the request. Nothing is cleared here, and Cancel drops the request
  // together with the form.
  buttClearData->OnClick = [this](QWidget*) { FClearRequested = true; };
  cbEnableLogging = device::ui::MakeCheck("Enable Logging", options);
  optionsLayout->addWidget(cbWrapIndices);
  optionsLayout->addWidget(buttClearData);
  optionsLayout->addWidget(cbEnableLogging);
  root->addWidget(options);

  grpTypes = new TMessageTypesGroup(this);
  root->addWidget(grpTypes);
  device::ui::AddOkCancelButtons(this, root, buttOk, buttCancel);
}

void TfrmInArenaSetup::UpdateSettings(const TQNConfig& Config) {
  // A port outside the range, such as 0, leaves the control as it was; on a new form that is 7677,
  // which SaveSettings then writes.
  if (Config.FPort >= 1 && Config.FPort <= 65535) spinPort->SetValue(Config.FPort);
  edIPAddress->SetText(QString::fromStdString(Config.FIPAddress));
  cbWrapIndices->SetChecked(Config.FWrapIndices);
  cbEnableLogging->SetChecked(Config.FEnableLogging);
  grpTypes->SetTypes(Config.FMessageTypes);
  // Keeps the text as configured, not as the list would return it, so a different order counts as
  // a change: "te,se" comes back as "se,te" and asks for a clear.
  FShownTypes = Config.FMessageTypes;
  FClearRequested = false;
}

void TfrmInArenaSetup::SaveSettings(TQNConfig& Config) const {
  Config.FPort = spinPort->Value();
  Config.FIPAddress = edIPAddress->Text().toStdString();
  Config.FWrapIndices = cbWrapIndices->Checked();
  Config.FEnableLogging = cbEnableLogging->Checked();
  Config.FMessageTypes = grpTypes->Types();
  // Assigned afresh on each save, so a request left over in Config does not survive.
  Config.FClearData = FClearRequested || Lower(Config.FMessageTypes) != Lower(FShownTypes);
}

bool RunInArenaSetupDialog(TQNConfig& Config) {
  // Qt widgets need a QApplication; the cast also yields null when there is no application object
  // or it is of a plainer kind.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  TfrmInArenaSetup form(QApplication::activeWindow());
  form.UpdateSettings(Config);
  // Config is untouched unless the user chose OK.
  if (form.exec() != device::ui::kModalOk) return false;
  form.SaveSettings(Config);
  return true;
}

}  // namespace quillan::plugins::genius::ui
