#pragma once

// The send dialog of an exception report: optional notes of the user, then the report by
// e-mail through the report-mail settings (ReadReportMailSettings). A failed send is told
// with a warning; the report reaches the error file either way (the exception dialog files
// it as it closes).

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "server/core/exception_report.h"

namespace quillan::controls {
class TkzEdit;
class TkzMemo;
class TvoButton;
}  // namespace quillan::controls

namespace quillan::server::ui {

inline constexpr const char* kSendFailedWarning = "Failed sending exception details, details will be saved to disk.";

class QUILLAN_API TfrmSendException : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmSendException(QWidget* Parent = nullptr);
  ~TfrmSendException() override;

  // Before showing: the report's lines.
  void SetDetails(std::vector<std::string> Details) { FDetails = std::move(Details); }
  // The Send & Close button: sends, then closes with OK, or warns and closes with Cancel.
  // The window thread keeps running while the mail goes out.
  void btnSendClick();
  // The body of the last send: the user's fields, an empty line, the details.
  const std::vector<std::string>& Msg() const { return FMsg; }

  // The warning of a failed send; a test answers it here.
  std::function<void(const std::string& Text)> ShowWarning;

  controls::TkzEdit* UserNameEdit() const { return FUserName; }
  controls::TkzEdit* EmailEdit() const { return FEmail; }
  controls::TkzMemo* StepsMemo() const { return FSteps; }
  controls::TkzMemo* NoteMemo() const { return FNote; }
  controls::TvoButton* SendButton() const { return FSend; }
  controls::TvoButton* CancelButton() const { return FCancel; }

 private:
  std::vector<std::string> FDetails;
  std::vector<std::string> FMsg;
  controls::TkzEdit* FUserName;
  controls::TkzEdit* FEmail;
  controls::TkzMemo* FSteps;
  controls::TkzMemo* FNote;
  controls::TvoButton* FSend;
  controls::TvoButton* FCancel;
};

}  // namespace quillan::server::ui
