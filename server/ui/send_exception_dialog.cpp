/*
 * Builds the form for a user's notes on an exception and mails the report from a worker thread. A
 * click on the send button locks both buttons, copies the edits, builds the mail body and starts
 * the thread, then waits in a local event loop so that the window thread keeps handling events.
 * The result object is shared by both threads. The dialog closes with OK only if the mail went
 * out; otherwise the failure is logged and it closes with Cancel.
 */
#include "server/ui/send_exception_dialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <thread>

#include "controls/edit.h"
#include "controls/group_box.h"
#include "controls/memo.h"
#include "controls/vo_button.h"
#include "server/core/log_helpers.h"
#include "server/ui/ui_style.h"

namespace quillan::server::ui {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// What a send running on its own thread hands back.
struct TSendResult {
  // Both flags are atomic because they cross threads while the send runs: the window thread sets
  // Abort, the sender sets Done.
  std::atomic<bool> Abort{false};
  std::atomic<bool> Done{false};
  // Sent and Error are plain values: the sender writes them, and the window thread reads them only
  // after join().
  bool Sent = false;
  std::string Error;
};

}  // namespace

TfrmSendException::TfrmSendException(QWidget* Parent) : QDialog(Parent) {
  setObjectName("frmSendException");
  setWindowTitle("Send Exception Information");
  ShowWarning = [this](const std::string& Text) {
    QMessageBox::warning(this, windowTitle(), Q(Text), QMessageBox::Ok);
  };

  auto* outer = new QVBoxLayout(this);
  auto* group = new controls::TkzGroupBox(this);
  group->SetCaption("Optional User Provided Information");
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(8, 22, 8, 8);
  FUserName = new controls::TkzEdit(group);
  FUserName->setObjectName("editUserName");
  FEmail = new controls::TkzEdit(group);
  FEmail->setObjectName("editEmail");
  FSteps = new controls::TkzMemo(group);
  FSteps->setObjectName("editSteps");
  FSteps->setMinimumSize(320, 80);
  FNote = new controls::TkzMemo(group);
  FNote->setObjectName("editNote");
  FNote->setMinimumSize(320, 60);
  grid->addWidget(new QLabel("User Name:", group), 0, 0);
  grid->addWidget(FUserName, 0, 1);
  grid->addWidget(new QLabel("User Email:", group), 1, 0);
  grid->addWidget(FEmail, 1, 1);
  grid->addWidget(new QLabel("Steps Leading To This Exception:", group), 2, 0, 1, 2);
  grid->addWidget(FSteps, 3, 0, 1, 2);
  grid->addWidget(new QLabel("Note:", group), 4, 0, 1, 2);
  grid->addWidget(FNote, 5, 0, 1, 2);
  outer->addWidget(group, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  FSend = DialogButton(this, "btnSend", "&Send && Close", 100);
  FSend->SetDefault(true);
  FSend->OnClick = [this](QWidget*) { btnSendClick(); };
  FCancel = DialogButton(this, "btnCancel", "&Cancel", 100);
  FCancel->SetModalResult(QDialog::Rejected);
  FCancel->SetCancel(true);
  buttons->addWidget(FSend);
  buttons->addWidget(FCancel);
  outer->addLayout(buttons);
}

TfrmSendException::~TfrmSendException() = default;

void TfrmSendException::btnSendClick() {
  FSend->setEnabled(false);
  FCancel->setEnabled(false);
  QApplication::processEvents();
  const TReportUserFields user{FUserName->text().toStdString(), FEmail->text().toStdString(),
                               FSteps->Text().toStdString(), FNote->Text().toStdString()};
  FMsg = ReportMailBody(user, FDetails);

  // The mail goes out on a thread of its own: the window thread goes on meanwhile (the
  // sources' window tasks, the clients' adds and deletes), and a quitting server aborts it.
  auto result = std::make_shared<TSendResult>();
  QEventLoop loop;
  // The settings are read here, on the window thread, as the lambda is built. The texts are
  // copied, so the sender touches no widget. loop is held by reference, which holds good only
  // because join() comes before the end of this function.
  std::thread sender([result, settings = ReadReportMailSettings(), user, details = FDetails, &loop] {
    result->Sent = SendReportByMail(settings, user, details, result->Error, &result->Abort);
    result->Done.store(true);
    // Queued, so quit() runs on the window thread. A send that ends before exec() starts is not
    // missed: the call waits in the queue until the loop runs.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  // Ended before the mail went: the application is quitting, and nobody is asked any more.
  const bool quitting = !result->Done.load();
  // After a finished send this changes nothing; when quitting it asks the sender to give up, so it
  // has to come before join().
  result->Abort.store(true);
  sender.join();

  if (result->Sent) {
    accept();
    return;
  }
  LogMsg("Failed sending exception details: " + (quitting ? std::string("the server is stopping") : result->Error));
  if (!quitting) ShowWarning(kSendFailedWarning);
  reject();
}

}  // namespace quillan::server::ui
