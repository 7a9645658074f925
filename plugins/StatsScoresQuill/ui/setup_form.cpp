/*
 * Builds the setup dialog entirely in code, as two captioned group boxes and a button row on one
 * vertical layout, and moves a TStatsSettings into the widgets and back out. SetSettings and
 * Settings are mirror images, so a setting handled in one needs its counterpart in the other. The
 * time zone takes a detour through SetTimezone and Timezone, because it is held as a list
 * selection and not as free text. RunStatsSetupDialog hands the form type to the runner shared by
 * the settings dialogs.
 */
#include "plugins/StatsScoresQuill/ui/setup_form.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "contract/ui/dialog_parts.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/spin_edit.h"
#include "platform/time_zone.h"
#include "plugins/StatsScoresQuill/ui/stats_windows.h"

namespace quillan::plugins::stats::ui {

namespace {

// Red sits in the lowest byte and blue in the third, the reverse of the usual RRGGBB notation:
// 0x0000FF is pure red. The greys used below read the same either way; 11119017 is 0xA9A9A9 and
// gives 169, 169, 169.
QColor FromTColor(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

// Works on a copy of the widget's own palette, so the other colour roles keep their values.
// Without the auto-fill flag a child widget would not paint its Window colour, and the parent
// would show through.
void Paint(QWidget* Widget, std::uint32_t Color) {
  QPalette palette = Widget->palette();
  palette.setColor(QPalette::Window, FromTColor(Color));
  Widget->setPalette(palette);
  Widget->setAutoFillBackground(true);
}

// Both day counts share this range, 0 to 365 with both ends included. It is set at construction,
// so it is in force before SetSettings puts a value in.
controls::TkzSpinEditInteger* DaysEdit(QWidget* Parent) {
  auto* spin = new controls::TkzSpinEditInteger(Parent);
  spin->SetMinValue(0);
  spin->SetMaxValue(365);
  return spin;
}

}  // namespace

TfrmSetup::TfrmSetup(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle("Stats Perform - Configuration");
  Paint(this, 11119017);
  resize(556, 291);
  auto* root = new QVBoxLayout(this);

  auto* connection = new controls::TkzGroupBox(this);
  connection->SetCaption("Connection Settings");
  Paint(connection, 11711154);
  auto* connectionForm = new QFormLayout(connection);
  connectionForm->setContentsMargins(8, 20, 8, 8);
  edtURL = new controls::TkzEdit(connection);
  connectionForm->addRow("Stats Inc. Host:", edtURL);
  auto* folderRow = new QHBoxLayout();
  edtLocalDataFolder = new controls::TkzEdit(connection);
  // Read-only stops typing but not setText, so the operator changes the folder through the browse
  // button while SetSettings can still fill it.
  edtLocalDataFolder->setReadOnly(true);
  btnBrowse = new controls::TkzButton(connection);
  btnBrowse->SetCaption("...");
  btnBrowse->setFixedSize(26, 21);
  btnBrowse->OnClick = [this](QWidget*) {
    const QString folder = QFileDialog::getExistingDirectory(this, "Select Directory", edtLocalDataFolder->text());
    // A cancelled picker returns an empty string, and the old folder then stays. Otherwise the
    // path gets a closing slash unless it has one: "/data/STATS" becomes "/data/STATS/", while the
    // root "/" is not doubled.
    if (!folder.isEmpty()) edtLocalDataFolder->setText(folder.endsWith('/') ? folder : folder + '/');
  };
  folderRow->addWidget(edtLocalDataFolder, 1);
  folderRow->addWidget(btnBrowse);
  connectionForm->addRow("Local Data Folder:", folderRow);
  edtUsername = new controls::TkzEdit(connection);
  connectionForm->addRow("Username:", edtUsername);
  edtPassword = new controls::TkzEdit(connection);
  // Masks only what is drawn; text() still returns the real characters, which Settings relies on.
  edtPassword->setEchoMode(QLineEdit::Password);
  connectionForm->addRow("Password:", edtPassword);
  root->addWidget(connection);

  auto* options = new controls::TkzGroupBox(this);
  options->SetCaption("Options");
  Paint(options, 11711154);
  auto* optionsForm = new QFormLayout(options);
  optionsForm->setContentsMargins(8, 20, 8, 8);
  spnPastDays = DaysEdit(options);
  optionsForm->addRow("Past Days to Include:", spnPastDays);
  spnFutureDays = DaysEdit(options);
  optionsForm->addRow("Future Days to Include:", spnFutureDays);
  cbTimezone = new controls::TkzComboBox(options);
  // This style rules out free text, so the current text is one of the listed zones or nothing is
  // selected.
  cbTimezone->SetStyle(controls::TComboBoxStyle::csDropDownList);
  cbTimezone->setMaxVisibleItems(30);
  int position = 0;
  // The list has to be filled before SetSettings runs, since SetTimezone finds a zone by searching
  // these items; with an empty list no saved zone could be selected.
  for (const std::string& name : platform::TimeZoneNames()) cbTimezone->AddObject(Q(name), position++);
  optionsForm->addRow("Timezone:", cbTimezone);
  edtDateFormat = new controls::TkzEdit(options);
  optionsForm->addRow("Date Format:", edtDateFormat);
  edtTimeFormat = new controls::TkzEdit(options);
  optionsForm->addRow("Time Format:", edtTimeFormat);
  root->addWidget(options);

  contract::ui::AddOkCancelRow(this, root, btnOK, btnCancel);
}

std::string TfrmSetup::Timezone() const {
  // Tests the index and not the text, because an index of -1 is how the combo box reports no
  // selection.
  return cbTimezone->currentIndex() < 0 ? std::string() : S(cbTimezone->currentText());
}

void TfrmSetup::SetTimezone(const std::string& Value) {
  // findText gives -1 for a text it lacks, and setting index -1 clears the selection. The match
  // respects case, so "europe/berlin" does not select "Europe/Berlin". An unknown zone is
  // therefore read back by Timezone as an empty string.
  cbTimezone->setCurrentIndex(cbTimezone->findText(Q(Value), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void TfrmSetup::SetSettings(const TStatsSettings& Settings) {
  edtURL->setText(Q(Settings.URL));
  edtUsername->setText(Q(Settings.Username));
  edtPassword->setText(Q(Settings.Password));
  edtLocalDataFolder->setText(Q(Settings.LocalDataFolder));
  spnPastDays->SetValue(Settings.PastDays);
  spnFutureDays->SetValue(Settings.FutureDays);
  SetTimezone(Settings.Timezone);
  edtDateFormat->setText(Q(Settings.DateFormat));
  edtTimeFormat->setText(Q(Settings.TimeFormat));
}

TStatsSettings TfrmSetup::Settings() const {
  // Starts from a default-constructed object and not from what SetSettings received, so a member
  // that is not copied below comes back with its default value.
  TStatsSettings s;
  s.URL = S(edtURL->text());
  s.Username = S(edtUsername->text());
  s.Password = S(edtPassword->text());
  s.LocalDataFolder = S(edtLocalDataFolder->text());
  s.PastDays = spnPastDays->Value();
  s.FutureDays = spnFutureDays->Value();
  s.Timezone = Timezone();
  s.DateFormat = S(edtDateFormat->text());
  s.TimeFormat = S(edtTimeFormat->text());
  return s;
}

bool RunStatsSetupDialog(TStatsSettings& Settings) { return contract::ui::RunSettingsForm<TfrmSetup>(Settings); }

}  // namespace quillan::plugins::stats::ui
