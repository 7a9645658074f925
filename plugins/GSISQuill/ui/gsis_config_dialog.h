#pragma once

// TfrmGSISConfig: the queue path, the message label and the two switches of a GSIS source.

#include <QDialog>

#include "plugins/GSISQuill/gsis_source.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace quillan::plugins::gsis::ui {

class TfrmGSISConfig : public QDialog {
 public:
  explicit TfrmGSISConfig(QWidget* Owner = nullptr);
  // The settings into the controls; back, on OK, with the edits trimmed.
  void LoadSettings(const TGSISSettings& Settings);
  void SaveSettings(TGSISSettings& Settings) const;
  // Shows the dialog modally; true, Settings written, on OK.
  bool Execute(TGSISSettings& Settings);

  QLineEdit* editPath;
  QLineEdit* editLabel;
  QCheckBox* cbWrap;
  QCheckBox* cbCacheResults;
  QPushButton* buttOk;
  QPushButton* buttCancel;
};

// The dialog over the active window (false without a window system).
bool RunGSISConfigDialog(TGSISSettings& Settings);

}  // namespace quillan::plugins::gsis::ui
