#pragma once

// What the settings dialogs build alike: the makers of their controls and groups, button
// rows, and the name/value lists.

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QFormLayout>
#include <QString>
#include <QTableWidget>

#include <utility>
#include <vector>

#include "contract/name_value_pairs.h"
#include "controls/check_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "platform/export.h"

namespace quillan::contract::ui {

QUILLAN_API controls::TkzCheckBox* MakeCheckBox(const QString& Caption, QWidget* Parent);
QUILLAN_API controls::TkzRadioButton* MakeRadioButton(const QString& Caption, QWidget* Parent);
QUILLAN_API controls::TkzSpinEditInteger* MakeSpinEdit(int Min, int Max, QWidget* Parent);
// At least 75 x 25.
QUILLAN_API controls::TkzButton* MakeButton(const QString& Caption, QWidget* Parent);
QUILLAN_API controls::TkzGroupBox* MakeGroupBox(const QString& Caption, QWidget* Parent);

// A group box with a form layout (margins 8, 20, 8, 8).
QUILLAN_API std::pair<controls::TkzGroupBox*, QFormLayout*> MakeFormGroup(const QString& Caption, QWidget* Parent);

// Two buttons made in Parent, right-aligned in a row at the end of Layout.
QUILLAN_API std::pair<controls::TkzButton*, controls::TkzButton*> AddButtonPair(QBoxLayout* Layout, QWidget* Parent,
                                                                                const QString& First,
                                                                                const QString& Second);
// A captioned group on Page, added to Layout, holding a list with Columns (whole rows
// selected, no row numbers) and Add and Delete buttons below it.
QUILLAN_API QTableWidget* AddListGroup(QWidget* Page, QLayout* Layout, const QString& Caption,
                                       const QStringList& Columns, controls::TkzButton*& Add,
                                       controls::TkzButton*& Delete);
// "&OK" and "&Cancel" in a right-aligned row at the end of Layout; they accept and reject
// Dialog.
QUILLAN_API void AddOkCancelRow(QDialog* Dialog, QBoxLayout* Layout, controls::TkzButton*& OK,
                                controls::TkzButton*& Cancel);

// Shows TForm, owned by the active window, on Settings: SetSettings fills it and, when it is
// accepted, Settings() is read back. False, nothing written, without a widget application.
template <class TForm, class TSettings>
bool RunSettingsForm(TSettings& Settings) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  TForm form(QApplication::activeWindow());
  form.SetSettings(Settings);
  if (form.exec() != QDialog::Accepted) return false;
  Settings = form.Settings();
  return true;
}

// One row (name, value) per pair of List, in order, without change signals.
QUILLAN_API void FillPairRows(QTableWidget* Tree, const TNameValuePairs& List);
// An edited cell of Tree changes its pair of List (List outlives Tree).
QUILLAN_API void ConnectPairEdits(QTableWidget* Tree, TNameValuePairs& List);
// The selected rows of Tree, each once, last first (so they can be deleted in turn).
QUILLAN_API std::vector<int> SelectedRows(QTableWidget* Tree);

}  // namespace quillan::contract::ui
