#pragma once

// What the HTTP feed sources' settings dialogs build alike: the makers of their controls,
// the OK/Cancel row, the name/value lists, the controls of the settings every feed source
// keeps, and the modal runner.

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QString>
#include <QTableWidget>

#include <utility>
#include <vector>

#include "contract/http_source_settings.h"
#include "contract/name_value_pairs.h"
#include "controls/check_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "platform/export.h"

namespace quillan::contract::ui {

class TFileBrowseControl;

QUILLAN_API controls::TkzCheckBox* MakeCheckBox(const QString& Caption, QWidget* Parent);
QUILLAN_API controls::TkzRadioButton* MakeRadioButton(const QString& Caption, QWidget* Parent);
QUILLAN_API controls::TkzSpinEditInteger* MakeSpinEdit(int Min, int Max, QWidget* Parent);
// At least 75 x 25.
QUILLAN_API controls::TkzButton* MakeButton(const QString& Caption, QWidget* Parent);
QUILLAN_API controls::TkzGroupBox* MakeGroupBox(const QString& Caption, QWidget* Parent);

// A group box with a form layout, its margins as the feed source dialogs lay them out.
QUILLAN_API std::pair<controls::TkzGroupBox*, QFormLayout*> MakeFormGroup(const QString& Caption, QWidget* Parent);

// Two buttons made in Parent, right-aligned in a row at the end of Layout.
QUILLAN_API std::pair<controls::TkzButton*, controls::TkzButton*> AddButtonPair(QBoxLayout* Layout, QWidget* Parent,
                                                                                const QString& First,
                                                                                const QString& Second);
// "&OK" and "&Cancel" in a right-aligned row at the end of Layout; they accept and reject
// Dialog.
QUILLAN_API void AddOkCancelRow(QDialog* Dialog, QBoxLayout* Layout, controls::TkzButton*& OK,
                                controls::TkzButton*& Cancel);

// One row (name, value) per pair of List, in order, without change signals.
QUILLAN_API void FillPairRows(QTableWidget* Tree, const TNameValuePairs& List);
// An edited cell of Tree changes its pair of List (List outlives Tree).
QUILLAN_API void ConnectPairEdits(QTableWidget* Tree, TNameValuePairs& List);
// The selected rows of Tree, each once, last first (so they can be deleted in turn).
QUILLAN_API std::vector<int> SelectedRows(QTableWidget* Tree);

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
