/*
 * Lays out a small fixed-size dialog with a masked field and an OK button, and keeps the entered
 * text for the caller to read after the dialog is accepted.
 */
#include "logcollector/ui/ftp_password_form.h"

#include <QLabel>

#include "controls/edit.h"
#include "controls/kz_button.h"

namespace quillan::logcollector::ui {

TFTPPasswordForm::TFTPPasswordForm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("FTP Password");
  setFixedSize(340, 107);
  auto* label = new QLabel("FTP Password:", this);
  label->setGeometry(16, 22, 90, 16);
  edtPassword = new controls::TkzEdit(this);
  edtPassword->setGeometry(108, 18, 212, 22);
  edtPassword->SetPasswordChar('*');
  btnOK = new controls::TkzButton(this);
  btnOK->SetCaption("OK");
  btnOK->setGeometry(132, 64, 75, 25);
  btnOK->SetDefault(true);
  btnOK->SetModalResult(QDialog::Accepted);
  // Closing the dialog any other way leaves FFTPPassword as it was.
  btnOK->OnClick = [this](QWidget*) { FFTPPassword = edtPassword->text(); };
}

}  // namespace quillan::logcollector::ui
