#pragma once

// TFTPPasswordForm: asks for a new FTP password after the server refused the login.

#include <QDialog>

#include "platform/export.h"

namespace quillan::controls {
class TkzEdit;
class TkzButton;
}  // namespace quillan::controls

namespace quillan::logcollector::ui {

class QUILLAN_API TFTPPasswordForm : public QDialog {
  Q_OBJECT
 public:
  explicit TFTPPasswordForm(QWidget* Parent = nullptr);

  // The text entered when the dialog was closed with OK.
  const QString& FTPPassword() const { return FFTPPassword; }

  controls::TkzEdit* edtPassword;
  controls::TkzButton* btnOK;

 private:
  QString FFTPPassword;
};

}  // namespace quillan::logcollector::ui
