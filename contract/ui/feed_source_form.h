#pragma once

// What the HTTP feed sources' settings dialogs build alike: the controls of the settings
// every feed source keeps, and the modal runner.

#include <QApplication>
#include <QFormLayout>
#include <QLabel>

#include "contract/http_source_settings.h"
#include "contract/ui/dialog_parts.h"
#include "platform/export.h"

namespace quillan::contract::ui {

class TFileBrowseControl;

// The controls of the settings every feed source keeps (the dialog makes them).
struct QUILLAN_API TFeedSourceControls {
  controls::TkzEdit* edtURL = nullptr;
  controls::TkzSpinEditInteger* spinInterval = nullptr;
  controls::TkzRadioButton* rbStaticURL = nullptr;
  controls::TkzRadioButton* rbDynamicURL = nullptr;
  controls::TkzCheckBox* cbUseTables = nullptr;
  controls::TkzSpinEditInteger* spinCacheTimeout = nullptr;
  controls::TkzSpinEditInteger* spinDataTimeout = nullptr;
  controls::TkzCheckBox* cbWrap = nullptr;
  controls::TkzCheckBox* cbSaveData = nullptr;
  TFileBrowseControl* edtXSLT = nullptr;
  controls::TkzCheckBox* cbUseProxy = nullptr;
  controls::TkzEdit* edtProxyHost = nullptr;
  controls::TkzSpinEditInteger* spinProxyPort = nullptr;

  // The rows of the controls, made in Group on Form; Rules runs when a control that
  // changes what is enabled is clicked.
  // "URL:" and the information line (Info) below it.
  void AddURLRows(QFormLayout* Form, QWidget* Group, QLabel*& Info);
  // "Update Interval (ms):" with "(0 to disable)".
  void AddIntervalRow(QFormLayout* Form, QWidget* Group);
  // "Static URL" and "Dynamic URL - Refresh On Demand", each with its note.
  void AddModeRows(QFormLayout* Form, QWidget* Group, const controls::TNotifyEvent& Rules);
  // "Use Tables Presets".
  void AddUseTablesRow(QFormLayout* Form, QWidget* Group, const controls::TNotifyEvent& Rules);
  // "Cache Results for: (ms)" and "Timeout if data not received in: (ms)".
  void AddTimeoutRows(QFormLayout* Form, QWidget* Group);
  // "XSLT Filename:".
  void AddXSLTRow(QFormLayout* Form, QWidget* Group);

  // Those settings into the controls, and back (the URL and the XSLT file trimmed).
  void FillFeedControls(const THttpSourceSettings& Settings) const;
  void WriteBackFeedControls(THttpSourceSettings& Settings) const;
};

// Shows TForm (its Execute fills it, runs it modally and writes back on OK); false, with
// nothing written, without a widget application.
template <class TForm, class TSettings>
bool RunSettingsDialog(TSettings& Settings) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  TForm form;
  return form.Execute(Settings);
}

}  // namespace quillan::contract::ui
