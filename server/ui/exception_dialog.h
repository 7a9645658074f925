#pragma once

// The exception dialog: the class and message of an exception that escaped, and a details
// report that can be shown, copied (Ctrl+C) and sent by e-mail. The report goes to the log
// when it is built and to the error file when the dialog closes. At most one is open; it is
// shown modally on the window thread (the windows present reports through it, see
// SetExceptionPresenter).

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "server/core/exception_report.h"

class QLabel;
class QPlainTextEdit;

namespace quillan::controls {
class TkzPanel;
class TvoButton;
}  // namespace quillan::controls

namespace quillan::server::ui {

class TfrmSendException;

inline constexpr int kExceptionDialogWidth = 507;
inline constexpr int kExceptionDialogFullHeight = 310;

class QUILLAN_API TExceptionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TExceptionDialog(QWidget* Parent = nullptr);
  ~TExceptionDialog() override;

  // Shows Info's report modally and returns once it was closed and filed.
  static void ShowException(TExceptionInfo Info);
  // The plain message box of an exception raised while the dialog is open.
  static void ShowPlainException(const TExceptionInfo& Info);
  // The dialog ShowException shows, while it is open; else null.
  static TExceptionDialog* Current();

  // Records the screen and the control that has the focus, fills the labels and the first
  // lines of the details.
  void SetException(TExceptionInfo Info);
  // Appends the report's sections and logs the report; once (showing the dialog does it).
  void BuildDetails();

  bool DetailsVisible() const { return FDetailsVisible; }
  void SetDetailsVisible(bool Value);
  // The message, an empty line, the details.
  std::string ReportAsText() const;
  TSimpleExceptionLog& SimpleLog() { return FSimpleLog; }
  void CopyReportToClipboard();
  // The Send button: the send dialog with the details, then this dialog closes with OK.
  void Send();

  // Shows the send dialog and returns its result; a test answers it here.
  std::function<int(TfrmSendException& Dialog)> RunSendDialog;

  QLabel* ClassLabel() const { return FClassLabel; }
  QPlainTextEdit* TextLabel() const { return FTextLabel; }
  QPlainTextEdit* DetailsMemo() const { return FDetailsMemo; }
  controls::TvoButton* OkButton() const { return FOk; }
  controls::TvoButton* DetailsButton() const { return FDetails; }
  controls::TvoButton* SendButton() const { return FSend; }
  int CollapsedHeight() const { return FNonDetailsHeight; }
  // The send dialog closed with OK (the report was sent).
  bool WasSent() const { return FWasSent; }

  // Closing files the report (once), whichever way the dialog ends.
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void FormClose();

  TExceptionInfo FInfo;
  std::vector<std::string> FReport;
  bool FDetailsBuilt = false;
  bool FDetailsVisible = true;
  bool FIsMainThread = true;
  bool FClosed = false;
  bool FWasSent = false;
  int FNonDetailsHeight = 0;
  int FFullHeight = kExceptionDialogFullHeight;
  TSimpleExceptionLog FSimpleLog;
  controls::TkzPanel* FPanel;
  QLabel* FImage;
  QLabel* FClassLabel;
  QPlainTextEdit* FTextLabel;
  QPlainTextEdit* FDetailsMemo;
  controls::TvoButton* FOk;
  controls::TvoButton* FDetails;
  controls::TvoButton* FSend;
};

}  // namespace quillan::server::ui
