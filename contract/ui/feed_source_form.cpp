/*
 * Builds the setting rows that feed source forms have in common and moves values between those
 * controls and a THttpSourceSettings. The Add methods create controls and keep pointers to them in
 * the object, and FillFeedControls and WriteBackFeedControls then work through these pointers.
 * Both use every control without a null check, including the wrap, save and proxy ones, so all of
 * them must exist before either is called.
 */
#include "contract/ui/feed_source_form.h"

#include <QHBoxLayout>

#include "contract/ui/setup_form.h"

namespace quillan::contract::ui {

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

}  // namespace

// Info receives an empty label on a row of its own, for the caller to fill with text.
void TFeedSourceControls::AddURLRows(QFormLayout* Form, QWidget* Group, QLabel*& Info) {
  edtURL = new controls::TkzEdit(Group);
  Form->addRow("URL:", edtURL);
  Info = new QLabel(Group);
  Form->addRow(Info);
}

void TFeedSourceControls::AddIntervalRow(QFormLayout* Form, QWidget* Group) {
  // The range includes 0 because that value switches the interval off.
  spinInterval = MakeSpinEdit(0, 99999999, Group);
  auto* row = new QHBoxLayout;
  row->addWidget(spinInterval);
  row->addWidget(new QLabel("(0 to disable)", Group));
  Form->addRow("Update Interval (ms):", row);
}

void TFeedSourceControls::AddModeRows(QFormLayout* Form, QWidget* Group, const controls::TNotifyEvent& Rules) {
  rbStaticURL = MakeRadioButton("Static URL", Group);
  rbDynamicURL = MakeRadioButton("Dynamic URL - Refresh On Demand", Group);
  Form->addRow(rbStaticURL, new QLabel("(refreshed asynchronously, best performance)", Group));
  Form->addRow(rbDynamicURL, new QLabel("(Allows URL to be dynamic based on Quillan keys and table field)", Group));
  // Both buttons get the same handler, so Rules has to read which mode is chosen from the buttons
  // themselves.
  rbStaticURL->OnClick = rbDynamicURL->OnClick = Rules;
}

void TFeedSourceControls::AddUseTablesRow(QFormLayout* Form, QWidget* Group, const controls::TNotifyEvent& Rules) {
  cbUseTables = MakeCheckBox("Use Tables Presets", Group);
  cbUseTables->setToolTip(
      "When enabled, each table defined in the table presets tab will be independently refreshed at the Update "
      "Interval and presented as a different table in the Quillan data.");
  // Rules is attached to both events, so it should bear running more than once for a single
  // change.
  cbUseTables->OnClick = cbUseTables->OnChange = Rules;
  Form->addRow(cbUseTables);
}

void TFeedSourceControls::AddTimeoutRows(QFormLayout* Form, QWidget* Group) {
  // Both timeouts start at 100, so unlike the interval they offer no 0 to turn them off.
  spinCacheTimeout = MakeSpinEdit(100, 99999999, Group);
  spinDataTimeout = MakeSpinEdit(100, 99999999, Group);
  Form->addRow("Cache Results for: (ms)", spinCacheTimeout);
  Form->addRow("Timeout if data not received in: (ms)", spinDataTimeout);
}

void TFeedSourceControls::AddXSLTRow(QFormLayout* Form, QWidget* Group) {
  edtXSLT = new TFileBrowseControl(Group, QString());
  edtXSLT->SetFileFilter("XSLT Files (*.xslt)");
  Form->addRow("XSLT Filename:", edtXSLT);
}

// The method can be const because it changes the controls pointed to, not the pointers.
void TFeedSourceControls::FillFeedControls(const THttpSourceSettings& s) const {
  edtURL->setText(Q(s.URL));
  spinInterval->SetValueForced(s.Interval);
  cbWrap->SetChecked(s.WrapIndices);
  cbSaveData->SetChecked(s.SaveData);
  cbUseTables->SetChecked(s.UseTables);
  cbUseProxy->SetChecked(s.UseProxy);
  spinProxyPort->SetValueForced(s.ProxyPort);
  edtProxyHost->setText(Q(s.ProxyHost));
  edtXSLT->SetFilePath(Q(s.XSLTFileName));
  (s.DynamicURL ? rbDynamicURL : rbStaticURL)->SetChecked(true);
  spinDataTimeout->SetValueForced(s.DataTimeout);
  spinCacheTimeout->SetValueForced(s.CacheTimeout);
}

// Only the fields assigned here change; anything else in s keeps its value, so s can be a copy of
// the settings being edited.
void TFeedSourceControls::WriteBackFeedControls(THttpSourceSettings& s) const {
  // Trimming keeps spaces picked up when pasting out of the stored URL.
  s.URL = S(edtURL->Text().trimmed());
  s.Interval = spinInterval->Value();
  s.WrapIndices = cbWrap->Checked();
  s.UseTables = cbUseTables->Checked();
  s.SaveData = cbSaveData->Checked();
  s.UseProxy = cbUseProxy->Checked();
  s.ProxyPort = spinProxyPort->Value();
  s.ProxyHost = S(edtProxyHost->Text());
  s.XSLTFileName = S(edtXSLT->FilePath().trimmed());
  s.DataTimeout = spinDataTimeout->Value();
  s.CacheTimeout = spinCacheTimeout->Value();
  // The mode is read from the dynamic button alone, so having neither button checked counts as
  // static.
  s.DynamicURL = rbDynamicURL->Checked();
}

}  // namespace quillan::contract::ui
