#include "plugins/ConsoliaQuill/ui/consolia_setup_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "controls/check_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/spin_edit.h"
#include "plugins/DeviceKit/ui/device_groups.h"

namespace quillan::plugins::consolia::ui {

namespace {

using device::ui::kModalOk;
using device::ui::MakeCheck;

}  // namespace

TfrmSetup::TfrmSetup(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle("Consolia Quill - Configuration");
  resize(359, 238);
  QFont font("Tahoma");
  font.setPointSize(8);
  setFont(font);
  auto* root = new QVBoxLayout(this);

  auto* connection = new controls::TkzGroupBox(this);
  connection->SetCaption("Connection Options");
  auto* layout = new QGridLayout(connection);
  layout->setContentsMargins(8, 18, 8, 8);
  layout->addWidget(new QLabel("Port:", connection), 0, 0);
  spinPort = new controls::TkzSpinEditInteger(connection);
  spinPort->SetMinValue(1);
  spinPort->SetMaxValue(65535);
  spinPort->SetValue(2222);
  layout->addWidget(spinPort, 0, 1);
  layout->addWidget(new QLabel("Host:", connection), 1, 0);
  edHost = new controls::TkzCustomEdit(connection);
  layout->addWidget(edHost, 1, 1);
  root->addWidget(connection);

  auto* options = new controls::TkzGroupBox(this);
  options->SetCaption("Options");
  auto* optionsLayout = new QVBoxLayout(options);
  optionsLayout->setContentsMargins(8, 18, 8, 8);
  cbLogging = MakeCheck("Log Received Data", options);
  cbTree = MakeCheck("Represent data as an XML tree", options);
  cbParams = MakeCheck("Include parameter names", options);
  cbWrap = MakeCheck("Wrap Indices", options);
  cbWrap->setToolTip("Enable when using looping queries");
  for (auto* box : {cbLogging, cbTree, cbParams, cbWrap}) optionsLayout->addWidget(box);
  root->addWidget(options);

  device::ui::AddOkCancelButtons(this, root, buttOk, buttCancel);

  cbTree->OnClick = [this](QWidget*) { UpdateControls(); };
  UpdateControls();
}

void TfrmSetup::UpdateControls() {
  cbParams->setEnabled(cbTree->Checked());
  cbWrap->setEnabled(cbTree->Checked());
}

void TfrmSetup::LoadSettings(const TConsoliaSettings& Settings) {
  if (Settings.TCPPort >= 1 && Settings.TCPPort <= 65535) spinPort->SetValue(Settings.TCPPort);
  edHost->SetText(QString::fromStdString(Settings.Hostname));
  cbLogging->SetChecked(Settings.Logging);
  cbTree->SetChecked(Settings.DataAsTree);
  cbParams->SetChecked(Settings.IncludeParams);
  cbWrap->SetChecked(Settings.WrapIndices);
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

bool RunConsoliaSetupDialog(TConsoliaSettings& Settings) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  TfrmSetup form(QApplication::activeWindow());
  form.LoadSettings(Settings);
  if (form.exec() != kModalOk) return false;
  form.SaveSettings(Settings);
  return true;
}

}  // namespace quillan::plugins::consolia::ui
