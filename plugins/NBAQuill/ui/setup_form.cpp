/*
 * Edits the connection settings of the source in a small form. SetSettings keeps a full copy in
 * FSettings and fills the controls; Settings lays the controls' values over that copy and returns
 * the result, so it must follow SetSettings for the other fields to carry over. RunNBASetupDialog
 * passes the form type to the shared settings runner.
 */
#include "plugins/NBAQuill/ui/setup_form.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "contract/ui/dialog_parts.h"
#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "plugins/NBAQuill/ui/nba_windows.h"

namespace quillan::plugins::nba::ui {

namespace {
QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }
}  // namespace

TfrmSetup::TfrmSetup(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle("NBA NGSS Quillan - Configuration");
  resize(556, 184);
  auto* root = new QVBoxLayout(this);
  auto* group = new controls::TkzGroupBox(this);
  group->SetCaption("Connection Settings");
  auto* form = new QFormLayout(group);
  form->setContentsMargins(8, 20, 8, 8);
  cbHost = new controls::TkzComboBox(group);
  cbHost->SetStyle(controls::TComboBoxStyle::csDropDown);  // a host it does not list can be typed
  form->addRow("NBA NGSS Host:", cbHost);
  edtLocalDataFolder = new controls::TkzEdit(group);
  form->addRow("Local Data Folder:", edtLocalDataFolder);
  edtAPIKey = new controls::TkzEdit(group);
  edtAPIKey->setEchoMode(QLineEdit::Password);
  form->addRow("API Key:", edtAPIKey);
  chkSaveMessages = new controls::TkzCheckBox(group);
  chkSaveMessages->SetCaption("Save all incoming messages to disk");
  form->addRow(chkSaveMessages);
  root->addWidget(group);

  contract::ui::AddOkCancelRow(this, root, btnOK, btnCancel);
}

void TfrmSetup::SetSettings(const TNBASettings& Settings) {
  FSettings = Settings;
  // The service's hosts have no built-in names: the list offers the one set up.
  cbHost->clear();
  // An empty host adds no item, which would show as a blank line in the list; the edit text is set
  // either way.
  if (!Settings.Host.empty()) cbHost->addItem(Q(Settings.Host));
  cbHost->setEditText(Q(Settings.Host));
  edtLocalDataFolder->setText(Q(Settings.LocalDataFolder));
  edtAPIKey->setText(Q(Settings.APIKey));
  chkSaveMessages->SetChecked(Settings.SaveMessages);
}

TNBASettings TfrmSetup::Settings() const {
  // Starts from the copy, not from defaults, so fields without a control, such as the ports, come
  // back unchanged. FSettings itself is not altered.
  TNBASettings s = FSettings;
  // Reads the edit text, not the selected item, so a typed host counts as well.
  s.Host = S(cbHost->currentText());
  s.LocalDataFolder = S(edtLocalDataFolder->text());
  s.APIKey = S(edtAPIKey->text());
  s.SaveMessages = chkSaveMessages->Checked();
  return s;
}

bool RunNBASetupDialog(TNBASettings& Settings) { return contract::ui::RunSettingsForm<TfrmSetup>(Settings); }

}  // namespace quillan::plugins::nba::ui
