#pragma once

// What the device setup dialogs share: the frame (caption and font), the enabling rule run
// again when shown, the modal run on a copy of a source's settings, the OK/Cancel row and
// the small makers of the dialogs' groups, check boxes, radio buttons, spin edits, lists
// and the "Data Logger" list.

#include <QDialog>
#include <QString>

#include <initializer_list>
#include <utility>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/kz_button.h"
#include "controls/radio_button.h"
#include "controls/spin_edit.h"
#include "platform/export.h"

class QBoxLayout;
class QGridLayout;
class QVBoxLayout;

namespace quillan::plugins::device::ui {

class TNetworkGroup;
class TSerialGroup;

// The modal results of the device dialogs' buttons.
inline constexpr int kModalOk = 1;
inline constexpr int kModalCancel = 2;

// A device setup dialog: Caption as its title, the dialogs' font (Tahoma 8).
class QUILLAN_API TDeviceDialog : public QDialog {
 public:
  TDeviceDialog(const QString& Caption, QWidget* Owner, Qt::WindowFlags Flags = {});
};

// A dialog whose enabling rule runs again each time it is shown.
class QUILLAN_API TTransportDialog : public TDeviceDialog {
 public:
  using TDeviceDialog::TDeviceDialog;
  virtual void UpdateControls() = 0;

 protected:
  void showEvent(QShowEvent* Event) override;
};

// False without a window system (no QApplication): the dialogs cannot be shown.
QUILLAN_API bool HasWindowSystem();
// The owner a modal dialog takes.
QUILLAN_API QWidget* ActiveWindow();

// Shows TForm(Args..., owner) modally on Settings (false without a window system); true,
// Settings written, on OK.
template <class TForm, class TSettings, class... TArgs>
bool RunSetupDialog(TSettings& Settings, const TArgs&... Args) {
  if (!HasWindowSystem()) return false;
  TForm form(Args..., ActiveWindow());
  form.LoadSettings(Settings);
  if (form.exec() != kModalOk) return false;
  form.SaveSettings(Settings);
  return true;
}

// The right-aligned "OK" (default) and "Cancel" (cancel) buttons of a dialog, added to
// Layout. OkResult 0: OK's own click handler closes the dialog.
QUILLAN_API void AddOkCancelButtons(QWidget* Dialog, QBoxLayout* Layout, controls::TkzButton*& Ok,
                                    controls::TkzButton*& Cancel, int OkResult = kModalOk);

// A captioned group with its layout (the dialogs' margins).
QUILLAN_API controls::TkzGroupBox* MakeGroup(const QString& Caption, QWidget* Owner, QGridLayout*& Layout);
QUILLAN_API controls::TkzGroupBox* MakeGroup(const QString& Caption, QWidget* Owner, QVBoxLayout*& Layout);
QUILLAN_API controls::TkzCheckBox* MakeCheck(const QString& Caption, QWidget* Owner);
QUILLAN_API controls::TkzRadioButton* MakeRadio(const QString& Caption, QWidget* Owner);
QUILLAN_API controls::TkzSpinEditInteger* MakeSpin(int Min, int Max, QWidget* Owner);
// A combo box in the drop-down-list style: one of its items is chosen, nothing is typed.
QUILLAN_API controls::TkzComboBox* MakeList(QWidget* Owner);
// "Mode:" in Row's first column, then one radio button a column, in the order given, each
// made with its caption into its pointer.
using TModeButton = std::pair<controls::TkzRadioButton**, const char*>;
QUILLAN_API void AddModeRow(QGridLayout* Layout, int Row, QWidget* Owner, std::initializer_list<TModeButton> Modes);
// "Data Logger:" in Row's first column and the list of the receive-logging modes ("None",
// "ASCII", "HEX", "Both"; "None" chosen) spanning Span columns after it.
QUILLAN_API controls::TkzComboBox* AddLogModeRow(QGridLayout* Layout, int Row, QWidget* Owner, int Span = 1);
// The serial group only in serial mode, the network group otherwise, its port label naming
// the protocol.
QUILLAN_API void EnableTransportGroups(TSerialGroup* Serial, TNetworkGroup* Network, bool SerialMode, bool UDP);

}  // namespace quillan::plugins::device::ui
