/*
 * Builds a fixed-size modal dialog and moves settings between a TQNConfig and its widgets. The
 * constructor creates the widgets, wires their handlers and fills the two lists; UpdateSettings
 * must run before the dialog is shown, because it stores the pointer that OK later writes through.
 * Every way of closing passes through done, which copies the widget values back for OK alone.
 * RunWebSocketSetupDialog lets the form edit a copy, so the caller's settings change only after
 * OK.
 */
#include "plugins/WebSocketQuill/ui/websocket_setup_form.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"

namespace quillan::plugins::websocket::ui {

namespace {

// A cancelled exec() returns 2 here, not QDialog's usual 0, so callers must compare with mrOk
// instead of testing for nonzero.
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

struct TEncodingItem {
  const char* Text;
  int Value;
};
// Each entry carries its encode value as item data, so lookups do not depend on list positions.
// The automatic entry must stay first, because UpdateSettings falls back to index 0.
constexpr TEncodingItem kEncodings[] = {{"<automatic>", encodeAuto}, {"UTF-8", encodeUTF8},
                                        {"UTF-16-BE", encodeUTF16BE}, {"UTF-16-LE", encodeUTF16LE},
                                        {"ISO-8859", encodeISO8859},  {"UCS2", encodeUCS2},
                                        {"ASCII", encodeASCII}};

controls::TkzButton* MakeButton(const QString& Caption, QWidget* Parent) {
  auto* b = new controls::TkzButton(Parent);
  b->SetCaption(Caption);
  b->setMinimumSize(75, 25);
  return b;
}

controls::TkzComboBox* MakeList(QWidget* Parent) {
  auto* list = new controls::TkzComboBox(Parent);
  list->SetStyle(controls::TComboBoxStyle::csDropDownList);
  list->setFixedSize(140, 21);
  return list;
}

QString Trimmed(const QString& Text) { return Text.trimmed(); }

}  // namespace

TfrmSetup::TfrmSetup(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle("WebSocket Quillan Setup");
  QFont font("Tahoma");
  font.setPointSize(8);
  setFont(font);
  setFixedSize(500, 230);

  auto* root = new QVBoxLayout(this);
  voGrpConfiguration = new controls::TkzGroupBox(this);
  voGrpConfiguration->SetCaption("Configuration");
  auto* configuration = new QVBoxLayout(voGrpConfiguration);
  configuration->setContentsMargins(8, 18, 8, 8);

  auto* hostRow = new QHBoxLayout();
  lblHost = new QLabel("Host:", voGrpConfiguration);
  edtHostURL = new controls::TkzEdit(voGrpConfiguration);
  hostRow->addWidget(lblHost);
  hostRow->addWidget(edtHostURL, 1);
  configuration->addLayout(hostRow);

  grpbxOptions = new controls::TkzGroupBox(voGrpConfiguration);
  grpbxOptions->SetCaption("Options");
  auto* options = new QGridLayout(grpbxOptions);
  options->setContentsMargins(8, 18, 8, 8);
  Label1 = new QLabel("Data Format:", grpbxOptions);
  cbFormat = MakeList(grpbxOptions);
  lblEncoding = new QLabel("Encoding:", grpbxOptions);
  cbEncoding = MakeList(grpbxOptions);
  lblXSLTFile = new QLabel("XSLT File:", grpbxOptions);
  edtXSLTFile = new controls::TkzEdit(grpbxOptions);
  btnBrowseXSL = MakeButton("...", grpbxOptions);
  btnBrowseXSL->setMinimumSize(26, 21);
  btnBrowseXSL->setMaximumWidth(26);
  cbEnableTLS = new controls::TkzCheckBox(grpbxOptions);
  cbEnableTLS->SetCaption("Enable TLS");
  cbEnableLogging = new controls::TkzCheckBox(grpbxOptions);
  cbEnableLogging->SetCaption("Log Incoming Message");
  cbWrapIndices = new controls::TkzCheckBox(grpbxOptions);
  cbWrapIndices->SetCaption("Wrap Indices");
  btnClearData = MakeButton("Clear Data", grpbxOptions);
  options->addWidget(Label1, 0, 0);
  options->addWidget(cbFormat, 0, 1);
  options->addWidget(cbEnableTLS, 0, 3);
  options->addWidget(lblEncoding, 1, 0);
  options->addWidget(cbEncoding, 1, 1);
  options->addWidget(cbEnableLogging, 1, 3);
  options->addWidget(lblXSLTFile, 2, 0);
  auto* xsltRow = new QHBoxLayout();
  xsltRow->addWidget(edtXSLTFile, 1);
  xsltRow->addWidget(btnBrowseXSL);
  options->addLayout(xsltRow, 2, 1, 1, 2);
  options->addWidget(cbWrapIndices, 2, 3);
  options->addWidget(btnClearData, 3, 3);
  // Column 2 takes the spare width, which keeps the check boxes and Clear Data at the right edge.
  options->setColumnStretch(2, 1);
  configuration->addWidget(grpbxOptions, 1);
  root->addWidget(voGrpConfiguration, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  btnOK = MakeButton("&OK", this);
  btnOK->SetDefault(true);
  btnOK->SetModalResult(mrOk);
  btnCancel = MakeButton("&Cancel", this);
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);

  btnBrowseXSL->OnClick = [this](QWidget*) { btnBrowseXSLClick(); };
  // A press only sets a flag. No data is dropped until OK hands the flag over in ClearData, so
  // Cancel also undoes the press.
  btnClearData->OnClick = [this](QWidget*) { FClearData = true; };
  cbFormat->OnChange = [this](QWidget*) { cbFormatChange(); };
  FormCreate();
}

void TfrmSetup::FormCreate() {
  // The order is the stored number: index 0 is dfSimpleText, 1 is dfXML and 2 is dfJSON. The list
  // index goes into DataFormat unchanged, so reordering would change the meaning of saved
  // settings.
  for (const char* format : {"SimpleText", "XML", "JSON"}) cbFormat->addItem(format);
  for (const auto& item : kEncodings) cbEncoding->AddObject(item.Text, item.Value);
}

std::int32_t TfrmSetup::Encoding() const {
  const int index = cbEncoding->ItemIndex();
  // A negative index means no entry is chosen, and there is no item data to read.
  return index < 0 ? encodeAuto : cbEncoding->Objects(index).toInt();
}

void TfrmSetup::UpdateSettings(TQNConfig& Config) {
  FConfig = &Config;
  edtHostURL->setText(QString::fromStdString(Config.HostURL));
  // A stored format outside 0 to 2, such as 7, shows as no selection instead of a wrong entry.
  cbFormat->SetItemIndex(Config.DataFormat >= 0 && Config.DataFormat <= 2 ? Config.DataFormat : -1);
  const int encoding = cbEncoding->IndexOfObject(Config.Encoding);
  // An encoding that is not in the list is shown as the automatic entry, and OK then stores
  // encodeAuto in its place.
  cbEncoding->SetItemIndex(encoding < 0 ? 0 : encoding);
  edtXSLTFile->setText(QString::fromStdString(Config.XSLTFile));
  cbEnableTLS->SetChecked(Config.EnableTLS);
  cbEnableLogging->SetChecked(Config.Logging);
  cbWrapIndices->SetChecked(Config.WrapIndices);
  FClearData = false;
  // Called directly, so the enabled states match the loaded format even if setting the index
  // raised no change event.
  cbFormatChange();
}

void TfrmSetup::cbFormatChange() {
  const int format = cbFormat->ItemIndex();
  const bool xml = format == dfXML;
  const bool json = format == dfJSON;
  // Disabling keeps the contents: a path entered for XML survives a switch to JSON and is still
  // written on OK.
  edtXSLTFile->setEnabled(xml);
  btnBrowseXSL->setEnabled(xml);
  cbEncoding->setEnabled(xml || json);
}

void TfrmSetup::btnBrowseXSLClick() {
  const QString file = QFileDialog::getOpenFileName(this, QString(), edtXSLTFile->text(), "XSLT Files (*.xslt)");
  // A cancelled file dialog returns an empty string, which must not wipe the current path.
  if (!file.isEmpty()) edtXSLTFile->setText(file);
}

void TfrmSetup::btnOKClick() {
  // The pointer is null until UpdateSettings has run. The dialog does not own the config, so it
  // must still exist when OK is pressed.
  if (FConfig != nullptr) {
    TQNConfig& c = *FConfig;
    // A host of spaces alone becomes empty, which the source treats as no host defined.
    c.HostURL = Trimmed(edtHostURL->text()).toStdString();
    c.EnableTLS = cbEnableTLS->Checked();
    c.Logging = cbEnableLogging->Checked();
    c.WrapIndices = cbWrapIndices->Checked();
    c.DataFormat = cbFormat->ItemIndex();
    c.Encoding = Encoding();
    c.XSLTFile = Trimmed(edtXSLTFile->text()).toStdString();
    c.ClearData = FClearData;
  }
}

void TfrmSetup::done(int Result) {
  // OK (the button, Enter) writes the settings; every other way out is a Cancel.
  if (Result == mrOk) btnOKClick();
  // Escape arrives as 0 and leaves as mrCancel. The settings are written before this call, because
  // it ends exec() and the caller then reads them.
  QDialog::done(Result == mrOk ? mrOk : mrCancel);
}

bool RunWebSocketSetupDialog(TQNConfig& Config) {
  // Qt aborts when a widget is created without a QApplication, so this check must come before the
  // form is constructed.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  TfrmSetup form(QApplication::activeWindow());
  TQNConfig copy = Config;
  form.UpdateSettings(copy);
  if (form.exec() != mrOk) return false;
  Config = copy;
  return true;
}

}  // namespace quillan::plugins::websocket::ui
