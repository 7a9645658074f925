// The exception dialog and the send dialog, offscreen: what they show, the details toggle,
// Ctrl+C, the report in the log and the error file, one dialog at a time, and the mail
// through a real SMTP conversation on loopback.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "controls/edit.h"
#include "controls/memo.h"
#include "controls/vo_button.h"
#include "foundation/base64.h"
#include "platform/registry.h"
#include "platform/window_thread.h"
#include "server/core/exception_report.h"
#include "server/core/tests/read_file.h"
#include "server/ui/exception_dialog.h"
#include "server/ui/send_exception_dialog.h"
#include "server/ui/tests/ui_test_env.h"

using namespace quillan;
using namespace quillan::server;
using namespace quillan::server::ui;
using namespace quillan::server::ui::testing;

namespace {

using server::testing::ReadFile;

// Counts overlapping hits, because the search resumes one character past the start of the last
// one: "aaa" holds "aa" twice. The callers use it to prove that a report was written exactly once,
// which a plain find cannot show.
size_t Count(const std::string& Text, const std::string& What) {
  size_t n = 0;
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
  return n;
}

// Really throws and catches, since DescribeException takes its data from a live exception_ptr. The
// default message carries a line break so that tests can follow it through both forms: "\n" in the
// dialog's text, "\r\n" in the copied and filed report.
TExceptionInfo Info(const char* Message = "disk\nfull", const char* Thread = "") {
  try {
    throw std::runtime_error(Message);
  } catch (...) {
    return DescribeException(std::current_exception(), Thread);
  }
}

// Runs Fn once the next modal loop has started (a dialog's exec), bounded by the loop's end.
void WhenModal(std::function<void()> Fn) {
  // A zero timer cannot fire until an event loop runs, so the callback is queued first and the
  // blocking call made after it. Callers capture locals by reference, which holds because the loop
  // that runs the callback ends before those locals go out of scope.
  QTimer::singleShot(0, qApp, [Fn = std::move(Fn)] { Fn(); });
}

// Installs the exception handler for each test with two places to look: an error file in the
// test's own folder and the list of logged reports. The tests tell apart when a report is built,
// when it is logged and when it reaches the file.
class ExceptionDialogTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    FErrorFile = Dir() + "/voQuillanServer_error.log";
    TExceptionReportOptions options;
    options.ErrorLogFileName = FErrorFile;
    options.CatchFatalSignals = false;
    // Each call delivers one whole report as a list of lines, so FLogged.size() counts reports,
    // not lines. The lock lets a report come from a thread other than the one that runs the test.
    options.LogLines = [this](const std::vector<std::string>& Lines) {
      std::lock_guard lock(FLock);
      FLogged.push_back(Lines);
    };
    InstallExceptionHandler(options);
  }
  void TearDown() override {
    // The log callback captures this fixture, so the handler has to be removed before the fixture
    // is destroyed.
    RemoveExceptionHandler();
    WindowTest::TearDown();
  }
  size_t LoggedCount() {
    std::lock_guard lock(FLock);
    return FLogged.size();
  }

  std::string FErrorFile;
  std::mutex FLock;
  std::vector<std::vector<std::string>> FLogged;
};

TEST_F(ExceptionDialogTest, ShowsTheExceptionThenBuildsAndLogsTheDetails) {
  // The application name becomes the first half of the window title checked below.
  QApplication::setApplicationName("Quillan Server");
  TExceptionDialog d;
  d.SetException(Info());
  EXPECT_EQ(d.windowTitle().toStdString(), "Quillan Server - Exception");
  EXPECT_EQ(d.width(), kExceptionDialogWidth);
  EXPECT_EQ(d.ClassLabel()->text().toStdString(), "Exception class: std::runtime_error");
  // The shown text ends with a full stop that the thrown message lacks: "disk\nfull" becomes
  // "disk\nfull.".
  EXPECT_EQ(d.TextLabel()->toPlainText().toStdString(), "disk\nfull.");
  EXPECT_EQ(d.TextLabel()->toolTip().toStdString(), "Use Ctrl+C to copy the report to the clipboard");
  EXPECT_EQ(d.OkButton()->Caption().toStdString(), "&OK");
  EXPECT_EQ(d.DetailsButton()->Caption().toStdString(), "&Details >>");
  EXPECT_EQ(d.SendButton()->Caption().toStdString(), "&Send");
  // Before it shows: collapsed, the first lines only, nothing logged, OK not yet usable.
  EXPECT_FALSE(d.DetailsVisible());
  EXPECT_FALSE(d.DetailsMemo()->isEnabled());
  EXPECT_EQ(d.DetailsMemo()->toPlainText().split('\n').size(), 3);
  EXPECT_FALSE(d.OkButton()->isEnabled());
  EXPECT_EQ(LoggedCount(), 0u);

  d.show();
  // The details are built only after the dialog shows, while events are processed, and the OK
  // button becomes usable when they are ready. The wait is bounded at 100 rounds of 10 ms, about
  // one second, and the assertion after it stops the test if the time runs out.
  for (int i = 0; i < 100 && !d.OkButton()->isEnabled(); ++i) QTest::qWait(10);
  ASSERT_TRUE(d.OkButton()->isEnabled());
  EXPECT_TRUE(d.DetailsButton()->isEnabled());
  const QStringList lines = d.DetailsMemo()->toPlainText().split('\n');
  EXPECT_EQ(lines.front().toStdString(), "Exception class: std::runtime_error");
  EXPECT_TRUE(lines[1].startsWith("Exception address: "));
  EXPECT_TRUE(lines.contains("// Binary Stackdump"));
  EXPECT_EQ(lines.back().toStdString(), "// -->");
  ASSERT_EQ(LoggedCount(), 1u);
  // The log receives the same report as the memo, one entry for each memo line.
  EXPECT_EQ(FLogged[0].size(), static_cast<size_t>(lines.size()));
  // The screen is known here.
  EXPECT_TRUE(lines.filter("Display  : ").front().startsWith("Display  : ") &&
              !lines.contains("Display  : 0x0 pixels, 0 bpp"));
  d.hide();
}

TEST_F(ExceptionDialogTest, DetailsToggleRemembersTheFullHeight) {
  TExceptionDialog d;
  d.SetException(Info());
  d.show();
  // Collapsed, the dialog has equal minimum and maximum heights, so it cannot be resized
  // vertically. Opening the details lifts that and sets the minimum to 100 pixels above the
  // collapsed height.
  const int collapsed = d.height();
  EXPECT_EQ(collapsed, d.CollapsedHeight());
  EXPECT_EQ(d.minimumHeight(), collapsed);
  EXPECT_EQ(d.maximumHeight(), collapsed);
  d.DetailsButton()->Click();
  EXPECT_TRUE(d.DetailsVisible());
  EXPECT_EQ(d.DetailsButton()->Caption().toStdString(), "<< &Details");
  EXPECT_EQ(d.height(), kExceptionDialogFullHeight);
  EXPECT_EQ(d.minimumHeight(), collapsed + 100);
  EXPECT_TRUE(d.DetailsMemo()->isEnabled());
  // Stands for the user dragging the open dialog to another height. Closing the details has to
  // remember the 420, so that opening them again gives 420 and not kExceptionDialogFullHeight.
  d.resize(d.width(), 420);
  d.DetailsButton()->Click();
  EXPECT_EQ(d.DetailsButton()->Caption().toStdString(), "&Details >>");
  EXPECT_EQ(d.height(), collapsed);
  EXPECT_FALSE(d.DetailsMemo()->isEnabled());
  d.SetDetailsVisible(true);
  EXPECT_EQ(d.height(), 420);
  d.hide();
}

TEST_F(ExceptionDialogTest, CtrlCCopiesTheReportWhereverTheFocusIs) {
  TExceptionDialog d;
  d.SetException(Info());
  d.show();
  // Called directly so that the report is complete at once, with no wait for the event loop.
  d.BuildDetails();
  QApplication::clipboard()->clear();
  // The text control has a copy key of its own that would take just its selection. The dialog has
  // to catch the key first, and the same key on the OK button below must give the identical text.
  QTest::keyClick(d.TextLabel(), Qt::Key_C, Qt::ControlModifier);
  const std::string copied = QApplication::clipboard()->text().toStdString();
  EXPECT_EQ(copied, d.ReportAsText());
  // rfind with position 0 can match only at the very start, so this is a prefix test: message
  // first, then an empty line, then the details, with "\r\n" line ends.
  EXPECT_EQ(copied.rfind("disk\r\nfull.\r\n\r\nException class: std::runtime_error\r\n", 0), 0u) << copied;
  QApplication::clipboard()->clear();
  QTest::keyClick(d.OkButton(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), copied);
  d.hide();
}

// The control that had the focus, up to its window, is in the report.
TEST_F(ExceptionDialogTest, TheFocusedControlIsInTheReport) {
  auto window = controls::testing::MakeWindow();
  // The report names a control by its class and object name, so both the window and the edit get
  // names to search for.
  window->setObjectName("frmProbe");
  auto* edit = new QLineEdit(window.get());
  edit->setObjectName("editProbe");
  edit->show();
  edit->setFocus();
  // Without real focus the checks below would fail for a reason that has nothing to do with the
  // report.
  ASSERT_EQ(QApplication::focusWidget(), edit);
  TExceptionDialog d;
  d.SetException(Info());
  d.BuildDetails();
  std::vector<std::string> decoded;
  bool dumped = false;
  for (const QString& line : d.DetailsMemo()->toPlainText().split('\n')) {
    std::string bytes;
    if (dumped && foundation::TryDecodeBase64(line.toStdString(), bytes)) decoded.push_back(bytes);
    // Set after the decoding attempt, so the heading line itself is not decoded and only the lines
    // below it are. Lines there that are not Base64, such as the closing "// -->", are passed
    // over.
    dumped = dumped || line == "// Binary Stackdump";
  }
  const auto at = std::find(decoded.begin(), decoded.end(), "Active Controls hierarchy:");
  ASSERT_NE(at, decoded.end());
  // The heading and two more entries must exist before at[1] and at[2] are read. The order runs
  // from the focused control outwards to its window.
  ASSERT_GE(decoded.end() - at, 3);
  EXPECT_EQ(at[1], "QLineEdit \"editProbe\"");
  EXPECT_EQ(at[2], "QWidget \"frmProbe\"");
}

// Through the handler: the dialog shows on the window thread, the report is filed once as
// it closes; one raised while it is open is filed at once and shown in the plain box.
TEST_F(ExceptionDialogTest, OneDialogAtATimeAndEveryReportFiled) {
  platform::TWindowThread window;
  window.Attach(nullptr);
  SetExceptionPresenter({&window, TExceptionDialog::ShowException, TExceptionDialog::ShowPlainException});
  bool sawDialog = false, sawPlain = false;
  // Runs inside the first dialog's modal loop. The inner callback is queued before the second
  // exception is raised, so that it runs in the plain box's loop, nested in the first. It closes
  // the box and then the dialog, which lets both HandleCurrentException calls return.
  WhenModal([&] {
    TExceptionDialog* d = TExceptionDialog::Current();
    sawDialog = d != nullptr && d->isVisible();
    // The second one, from a handler while the dialog is open.
    WhenModal([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
          sawPlain = box->text() == "second.";
          // The second report is already in the file while its box is still open.
          EXPECT_NE(ReadFile(FErrorFile).find("second."), std::string::npos);
          box->accept();
        }
      for (int i = 0; i < 100 && !TExceptionDialog::Current()->OkButton()->isEnabled(); ++i) QTest::qWait(10);
      // The first report is not yet in the file here, because it is filed as its dialog closes.
      EXPECT_EQ(ReadFile(FErrorFile).find("first."), std::string::npos);
      TExceptionDialog::Current()->OkButton()->Click();
    });
    try {
      throw std::logic_error("second");
    } catch (...) {
      HandleCurrentException();
    }
  });
  try {
    throw std::runtime_error("first");
  } catch (...) {
    HandleCurrentException();
  }
  EXPECT_TRUE(sawDialog);
  EXPECT_TRUE(sawPlain);
  EXPECT_EQ(TExceptionDialog::Current(), nullptr);
  const std::string filed = ReadFile(FErrorFile);
  EXPECT_EQ(Count(filed, "first.\r\n\r\nException class: std::runtime_error\r\n"), 1u) << filed;
  EXPECT_EQ(Count(filed, "second.\r\n\r\nException class: std::logic_error\r\n"), 1u) << filed;
  // Each filed report has one heading with a rule of 100 equal signs. The line break and "= "
  // after the rule tie a hit to the end of a run, so the overlapping search of Count finds it once
  // per heading.
  EXPECT_EQ(Count(filed, std::string(100, '=') + "\r\n= "), 2u) << filed;
  EXPECT_EQ(LoggedCount(), 2u);
  // The presenter holds the address of the local window object, so it is cleared before that
  // object goes out of scope.
  SetExceptionPresenter({});
}

// Cancelling the send dialog closes the exception dialog too, with OK, and the report is
// still filed.
TEST_F(ExceptionDialogTest, CancelledSendClosesTheDialogAndStillFiles) {
  TExceptionDialog d;
  d.SetException(Info());
  std::vector<std::string> details;
  // Replaces the modal run of the send dialog: it is cancelled at once and its result handed back
  // as if the user had done it.
  d.RunSendDialog = [&](TfrmSendException& Send) {
    EXPECT_EQ(Send.windowTitle().toStdString(), "Send Exception Information");
    Send.CancelButton()->Click();
    return Send.result();
  };
  WhenModal([&] { d.SendButton()->Click(); });
  EXPECT_EQ(d.exec(), QDialog::Accepted);
  EXPECT_FALSE(d.WasSent());
  EXPECT_NE(ReadFile(FErrorFile).find("disk\r\nfull.\r\n\r\nException class: std::runtime_error"), std::string::npos);
  EXPECT_EQ(LoggedCount(), 1u);  // built as it closed
}

// The send dialog's mail: a real SMTP conversation on loopback, with the settings from the
// registry; a refused one warns and closes with Cancel.
class SendExceptionTest : public ExceptionDialogTest {
 protected:
  // Starts the mail server script and points the registry settings at it. The first line the
  // script prints is its port, so the blocking read also waits until the script is up. The caller
  // owns the returned pipe and ends it with pclose.
  FILE* StartSink(const std::string& Mode) {
    const std::string command = "python3 " QUILLAN_SOURCE_DIR "/server/core/tests/smtp_sink.py " + Dir() +
                                "/transcript.json " + Mode;
    FILE* sink = ::popen(command.c_str(), "r");
    char line[32] = {};
    if (!sink || !std::fgets(line, sizeof line, sink)) return sink;
    platform::TRegistry registry;
    EXPECT_TRUE(registry.OpenKey("SOFTWARE\\Kalvoro\\server_exception_dialog_test\\ExceptionReport", true));
    registry.WriteString("SMTPHost", "127.0.0.1");
    registry.WriteInteger("SMTPPort", std::atoi(line));
    registry.WriteString("SMTPUserName", "reporter");
    registry.WriteString("SMTPPassword", "pa55-Secret");
    registry.WriteString("SenderAddress", "server@example.test");
    registry.WriteString("RecipientAddress", "bugs@example.test");
    return sink;
  }
  // Clicks Send once the dialog shows; its result, and the warning it gave ("" when none).
  int Send(TfrmSendException& Dialog, std::string& Warned) {
    // Catches the warning text in place of a message box, which would block the test in another
    // modal loop.
    Dialog.ShowWarning = [&](const std::string& Text) { Warned = Text; };
    WhenModal([&] { Dialog.SendButton()->Click(); });
    return Dialog.exec();
  }
};

TEST_F(SendExceptionTest, SendsTheUsersNotesWithTheDetails) {
  FILE* sink = StartSink("accept");
  ASSERT_NE(sink, nullptr);
  TfrmSendException send;
  // The details follow the user's notes in the mail: four labelled lines, one empty line, then
  // these lines unchanged.
  send.SetDetails({"Exception class: E", "// -->"});
  send.UserNameEdit()->setText("Ann");
  send.EmailEdit()->setText("ann@example.test");
  send.StepsMemo()->SetText("clicked Go");
  send.NoteMemo()->SetText("n/a");
  std::string warned;
  EXPECT_EQ(Send(send, warned), QDialog::Accepted);
  ::pclose(sink);
  EXPECT_EQ(warned, "");
  EXPECT_EQ(send.Msg(), (std::vector<std::string>{"user: Ann", "mail: ann@example.test", "steps: clicked Go",
                                                   "note: n/a", "", "Exception class: E", "// -->"}));
  // pclose waited for the script to exit, so the transcript is complete when it is read.
  const std::string transcript = ReadFile(Dir() + "/transcript.json");
  EXPECT_NE(transcript.find("\"user: Ann\", \"mail: ann@example.test\", \"steps: clicked Go\", \"note: n/a\", \"\", "
                            "\"Exception class: E\", \"// -->\""),
            std::string::npos)
      << transcript;
}

TEST_F(SendExceptionTest, AFailedSendWarnsAndCloses) {
  // In this mode the conversation fails at the login, before the mail is handed over.
  FILE* sink = StartSink("reject-auth");
  ASSERT_NE(sink, nullptr);
  TfrmSendException send;
  send.SetDetails({"details"});
  std::string warned;
  EXPECT_EQ(Send(send, warned), QDialog::Rejected);
  ::pclose(sink);
  EXPECT_EQ(warned, "Failed sending exception details, details will be saved to disk.");
  // The button stays disabled after the failure, so the same dialog offers no second attempt.
  EXPECT_FALSE(send.SendButton()->isEnabled());
}

}  // namespace
