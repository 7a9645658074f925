/*
 * Edits a copy of the live stream's setup in a modal dialog. RunGeniusSetupDialog fills the form
 * with SetSetup, runs it and calls GetSetup only after OK, so Cancel leaves the caller's setup as
 * it was. The environment buttons work on the two URL lists by index, which ties them to the order
 * in which the entries are added. Clear Data clears nothing here: it raises a flag that is handed
 * over with the other values for the caller to act on.
 */
#include "plugins/GeniusQuill/ui/genius_setup_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/radio_button.h"
#include "plugins/DeviceKit/ui/device_groups.h"
#include "plugins/GeniusKit/ui/message_types_group.h"

namespace quillan::plugins::genius::ui {

namespace {

controls::TkzGroupBox* Group(const QString& Caption, QWidget* Owner) {
  auto* g = new controls::TkzGroupBox(Owner);
  g->SetCaption(Caption);
  return g;
}

// Selects the URL, adding it first when the list lacks it. With the two built-in entries at 0 and
// 1, an unknown URL lands at 2; setting the same URL again finds it there, so it is not added
// twice.
void SelectURL(controls::TkzComboBox* List, const std::string& URL) {
  const QString url = QString::fromStdString(URL);
  int index = List->findText(url);
  if (index < 0) {
    List->addItem(url);
    index = List->count() - 1;
  }
  List->SetItemIndex(index);
}

}  // namespace

TfrmGeniusSetup::TfrmGeniusSetup(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle("Genius Live Stream Quill - Configuration");
  QFont font("Tahoma");
  font.setPointSize(8);
  setFont(font);
  auto* root = new QVBoxLayout(this);

  auto* connection = Group("Connection Settings", this);
  auto* grid = new QGridLayout(connection);
  grid->setContentsMargins(8, 18, 8, 8);
  grid->addWidget(new QLabel("Live Stream URL:", connection), 0, 0);
  cbStreamURL = new controls::TkzComboBox(connection);
  cbStreamURL->SetStyle(controls::TComboBoxStyle::csDropDownList);
  // Test has to be entry 0 and Production entry 1 here and in the REST list below, since
  // SelectEnvironment sets the same index in both.
  cbStreamURL->addItem(QUILLAN_GENIUS_STREAM_URL);
  cbStreamURL->addItem(QUILLAN_GENIUS_STREAM_URL_PRODUCTION);
  grid->addWidget(cbStreamURL, 0, 1);
  grid->addWidget(new QLabel("REST API URL:", connection), 1, 0);
  cbRestURL = new controls::TkzComboBox(connection);
  cbRestURL->SetStyle(controls::TComboBoxStyle::csDropDownList);
  cbRestURL->addItem(QUILLAN_GENIUS_REST_URL);
  cbRestURL->addItem(QUILLAN_GENIUS_REST_URL_PRODUCTION);
  grid->addWidget(cbRestURL, 1, 1);
  grid->addWidget(new QLabel("API Key:", connection), 2, 0);
  edAPIKey = new controls::TkzCustomEdit(connection);
  // Masks the display only; Text still returns the key itself, which GetSetup relies on.
  edAPIKey->SetPasswordChar('*');
  grid->addWidget(edAPIKey, 2, 1);
  root->addWidget(connection);

  auto* environment = Group("Environment", this);
  auto* envLayout = new QHBoxLayout(environment);
  envLayout->setContentsMargins(8, 18, 8, 8);
  rbTest = new controls::TkzRadioButton(environment);
  rbTest->SetCaption("Test");
  rbProduction = new controls::TkzRadioButton(environment);
  rbProduction->SetCaption("Production");
  // The buttons act on a click only: choosing a URL from a list afterwards does not move them.
  rbTest->OnClick = [this](QWidget*) { SelectEnvironment(0); };
  rbProduction->OnClick = [this](QWidget*) { SelectEnvironment(1); };
  envLayout->addWidget(rbTest);
  envLayout->addWidget(rbProduction);
  root->addWidget(environment);

  grpTypes = new TMessageTypesGroup(this);
  root->addWidget(grpTypes);

  auto* options = Group("Options", this);
  auto* optionsLayout = new QVBoxLayout(options);
  optionsLayout->setContentsMargins(8, 18, 8, 8);
  cbWrapIndices = device::ui::MakeCheck("Wrap Indices", options);
  cbWrapIndices->setToolTip("Enable when using looping queries");
  cbEnableLogging = device::ui::MakeCheck("Enable Logging", options);
  buttClearData = new controls::TkzButton(options);
  buttClearData->SetCaption("Clear Data");
  // Pressing again changes nothing, and only Cancel takes the request back, together with all
  // other edits.
  buttClearData->OnClick = [this](QWidget*) { FClearData = true; };
  optionsLayout->addWidget(cbWrapIndices);
  optionsLayout->addWidget(cbEnableLogging);
  optionsLayout->addWidget(buttClearData);
  root->addWidget(options);

  device::ui::AddOkCancelButtons(this, root, buttOk, buttCancel);
}

// An added URL stays in its list at index 2 and can still be chosen again.
void TfrmGeniusSetup::SelectEnvironment(int Index) {
  cbStreamURL->SetItemIndex(Index);
  cbRestURL->SetItemIndex(Index);
}

void TfrmGeniusSetup::SetSetup(const TGeniusSetup& Setup) {
  SelectURL(cbStreamURL, Setup.Params.StreamURL);
  SelectURL(cbRestURL, Setup.Params.RestURL);
  edAPIKey->SetText(QString::fromStdString(Setup.Params.APIKey));
  grpTypes->SetTypes(Setup.Params.MessageTypes);
  cbWrapIndices->SetChecked(Setup.WrapIndices);
  cbEnableLogging->SetChecked(Setup.Params.LoggingEnabled);
  // A press belongs to one round of editing, so loading a setup drops an earlier one.
  // Setup.ClearData itself is not read.
  FClearData = false;
}

void TfrmGeniusSetup::GetSetup(TGeniusSetup& Setup) const {
  // The text is read, not the index, so an added URL comes back like a built-in one.
  Setup.Params.StreamURL = cbStreamURL->Text().toStdString();
  Setup.Params.RestURL = cbRestURL->Text().toStdString();
  Setup.Params.APIKey = edAPIKey->Text().toStdString();
  Setup.Params.MessageTypes = grpTypes->Types();
  Setup.Params.LoggingEnabled = cbEnableLogging->Checked();
  Setup.WrapIndices = cbWrapIndices->Checked();
  // Assigned outright: a true left in Setup from before becomes false when the button was not
  // pressed.
  Setup.ClearData = FClearData;
}

// Without a QApplication no widget can be made, so it returns false as on Cancel, with Setup
// untouched.
bool RunGeniusSetupDialog(TGeniusSetup& Setup) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  TfrmGeniusSetup form(QApplication::activeWindow());
  form.SetSetup(Setup);
  if (form.exec() != device::ui::kModalOk) return false;
  form.GetSetup(Setup);
  return true;
}

}  // namespace quillan::plugins::genius::ui
