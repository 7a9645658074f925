/*
 * Builds the widgets that the device setup dialogs are put together from: the dialog frame,
 * captioned groups, rows of controls and the closing buttons. The makers give each widget a Qt
 * parent, which deletes it, and the pointers handed back are for access only. RunSetupDialog loads
 * the settings before it runs the dialog, so the enabling rule called from showEvent already sees
 * the loaded values.
 */
#include "plugins/DeviceKit/ui/device_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "contract/ui/dialog_parts.h"
#include "plugins/DeviceKit/ui/device_groups.h"

namespace quillan::plugins::device::ui {

TDeviceDialog::TDeviceDialog(const QString& Caption, QWidget* Owner, Qt::WindowFlags Flags) : QDialog(Owner, Flags) {
  // Child widgets without a font of their own inherit the one set here.
  setWindowTitle(Caption);
  QFont font("Tahoma");
  font.setPointSize(8);
  setFont(font);
}

// The rule runs before the base class handles the event, so the controls have their state when the
// dialog appears. Qt also sends this event when a minimized window is restored, so UpdateControls
// must bear being repeated.
void TTransportDialog::showEvent(QShowEvent* Event) {
  UpdateControls();
  QDialog::showEvent(Event);
}

// The cast gives null both when there is no application object and when it is a plain
// QCoreApplication.
bool HasWindowSystem() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// Null when no window of this application is active; a dialog then has no owner.
QWidget* ActiveWindow() { return QApplication::activeWindow(); }

void AddOkCancelButtons(QWidget* Dialog, QBoxLayout* Layout, controls::TkzButton*& Ok, controls::TkzButton*& Cancel,
                        int OkResult) {
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  Ok = new controls::TkzButton(Dialog);
  Ok->SetCaption("&OK");
  Ok->SetDefault(true);
  // With 0 no modal result is set on the button, which leaves closing to the caller's click
  // handler.
  if (OkResult != 0) Ok->SetModalResult(OkResult);
  Cancel = new controls::TkzButton(Dialog);
  Cancel->SetCaption("&Cancel");
  Cancel->SetCancel(true);
  Cancel->SetModalResult(kModalCancel);
  buttons->addWidget(Ok);
  buttons->addWidget(Cancel);
  Layout->addLayout(buttons);
}

namespace {

// Serves both MakeGroup overloads. Constructing the layout with the group as parent installs it
// there, so callers only add widgets to it.
template <class TLayout>
controls::TkzGroupBox* MakeGroupWith(const QString& Caption, QWidget* Owner, TLayout*& Layout) {
  auto* group = new controls::TkzGroupBox(Owner);
  group->SetCaption(Caption);
  Layout = new TLayout(group);
  Layout->setContentsMargins(8, 18, 8, 8);
  return group;
}

}  // namespace

controls::TkzGroupBox* MakeGroup(const QString& Caption, QWidget* Owner, QGridLayout*& Layout) {
  return MakeGroupWith(Caption, Owner, Layout);
}

controls::TkzGroupBox* MakeGroup(const QString& Caption, QWidget* Owner, QVBoxLayout*& Layout) {
  return MakeGroupWith(Caption, Owner, Layout);
}

// The makers every settings dialog shares.
controls::TkzCheckBox* MakeCheck(const QString& Caption, QWidget* Owner) {
  return contract::ui::MakeCheckBox(Caption, Owner);
}

controls::TkzRadioButton* MakeRadio(const QString& Caption, QWidget* Owner) {
  return contract::ui::MakeRadioButton(Caption, Owner);
}

controls::TkzSpinEditInteger* MakeSpin(int Min, int Max, QWidget* Owner) {
  return contract::ui::MakeSpinEdit(Min, Max, Owner);
}

controls::TkzComboBox* MakeList(QWidget* Owner) {
  auto* list = new controls::TkzComboBox(Owner);
  list->SetStyle(controls::TComboBoxStyle::csDropDownList);
  return list;
}

// The caller's pointers are filled in the first pass and read in the second. Column 0 holds the
// label, so three modes take columns 1, 2 and 3.
void AddModeRow(QGridLayout* Layout, int Row, QWidget* Owner, std::initializer_list<TModeButton> Modes) {
  Layout->addWidget(new QLabel("Mode:", Owner), Row, 0);
  for (const auto& [button, caption] : Modes) *button = MakeRadio(caption, Owner);
  int column = 1;
  for (const auto& [button, caption] : Modes) Layout->addWidget(*button, Row, column++);
}

controls::TkzComboBox* AddLogModeRow(QGridLayout* Layout, int Row, QWidget* Owner, int Span) {
  Layout->addWidget(new QLabel("Data Logger:", Owner), Row, 0);
  auto* list = MakeList(Owner);
  // An item's index is its place here, from None at 0 to Both at 3, so code that stores the index
  // depends on this order.
  list->addItems({"None", "ASCII", "HEX", "Both"});
  list->setCurrentIndex(0);
  Layout->addWidget(list, Row, 1, 1, Span);
  return list;
}

// Exactly one group is enabled. The port label follows UDP even in serial mode, while the network
// group is disabled.
void EnableTransportGroups(TSerialGroup* Serial, TNetworkGroup* Network, bool SerialMode, bool UDP) {
  Serial->SetGroupEnabled(SerialMode);
  Network->SetGroupEnabled(!SerialMode);
  Network->SetProtocolLabel(UDP ? "UDP Port:" : "TCP Port:");
}

}  // namespace quillan::plugins::device::ui
