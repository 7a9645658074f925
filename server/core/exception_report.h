#pragma once

// Exception reporting: a report of an exception that escaped (class, message, system,
// loaded modules, stack trace), written to the log as one "Exception" entry and appended to
// the error file "<program>_error.log" in the data folder; with windows it is shown in the
// exception dialog on the window thread (the windows present it) and may be sent by e-mail.
// Headless, nothing ever waits for a person.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace quillan::platform {
class TWindowThread;
}

namespace quillan::server {

inline constexpr int kReportSeparatorLength = 100;

// Appends reports to a plain-text file, one stamped block per report; lines end in CR LF and
// are written in the ANSI code page.
class QUILLAN_API TSimpleExceptionLog {
 public:
  explicit TSimpleExceptionLog(std::string LogFileName = {});
  ~TSimpleExceptionLog();
  TSimpleExceptionLog(const TSimpleExceptionLog&) = delete;
  TSimpleExceptionLog& operator=(const TSimpleExceptionLog&) = delete;

  void OpenLog();
  void CloseLog();
  // Each line: Indent blanks, the line without trailing blanks, CR LF.
  void Write(std::string_view Text, int Indent = 0);
  void Write(const std::vector<std::string>& Lines, int Indent = 0);
  // An empty line unless the file was empty, then "=" * n, "= <date time> =" padded to n, "=" * n
  // (n: 0 means 100, 20 or less means 20).
  void WriteStamp(int SeparatorLen = 0);
  const std::string& LogFileName() const { return FLogFileName; }
  bool LogOpen() const { return FLogFileHandle >= 0; }

 private:
  int FLogFileHandle = -1;
  std::string FLogFileName;
  bool FLogWasEmpty = false;
};

// The default error file: the server's data folder (GetServerDataFolder) + the program's
// name + "_error.log".
QUILLAN_API std::string DefaultErrorLogFileName();

struct QUILLAN_API TExceptionInfo {
  std::string ClassName;
  std::string Message;
  std::string ThreadDescription;  // empty: raised where it was caught, see Address
  std::uintptr_t Address = 0;
  std::string StackTrace;         // lines
  // Known where there is a display (the dialog fills them in): the screen, and the control
  // that had the focus with its parents up to its window, each "<class> \"<name>\"".
  int ScreenWidth = 0, ScreenHeight = 0, ScreenBitsPerPixel = 0;
  std::vector<std::string> ActiveControls;
};

// The exception as the current one inside a catch block (or std::terminate).
QUILLAN_API TExceptionInfo DescribeException(std::exception_ptr Exception, std::string_view ThreadDescription = {});

// The message as shown: a "." appended unless it ends with one, line breaks made CR LF.
QUILLAN_API std::string FormatExceptionMessage(std::string_view Message);

// The report's first lines: "Exception class: <class>", "Thread: <description>" or
// "Exception address: <address>", a separator.
QUILLAN_API std::vector<std::string> ExceptionReportHeader(const TExceptionInfo& Info);
// The report lines: class line, thread or address line, separator, system information,
// loaded modules, "// Binary Stackdump", the stack list and the active controls (each line
// after the dump marker Base64 text of its ANSI bytes) and "// -->".
QUILLAN_API std::vector<std::string> BuildExceptionReport(const TExceptionInfo& Info);
// Message text, CR LF, CR LF, then the report lines joined by CR LF.
QUILLAN_API std::string ReportAsText(const TExceptionInfo& Info, const std::vector<std::string>& Report);

// Report-mail settings (no built-in values). The password is a secret: never logged.
struct QUILLAN_API TReportMailSettings {
  std::string Host;
  int Port = 25;
  std::string UserName;
  std::string Password;
  std::string Sender;
  std::string Recipient;
  int TimeoutMs = 30000;
  bool Complete() const { return !Host.empty() && !Sender.empty() && !Recipient.empty(); }
};

// The settings under HKEY_CURRENT_USER "SOFTWARE\Kalvoro\<program>\ExceptionReport": "SMTPHost",
// "SMTPPort" (25), "SMTPUserName", "SMTPPassword", "SenderAddress", "RecipientAddress". The
// password is kept protected for the user (platform data protection); one found in plain text
// is read as it is and stored protected in its place.
QUILLAN_API TReportMailSettings ReadReportMailSettings();

// What the user adds in the send dialog.
struct QUILLAN_API TReportUserFields {
  std::string UserName, Email, Steps, Note;
};

// The mail's body lines: "user: ", "mail: ", "steps: ", "note: ", an empty line, the details.
QUILLAN_API std::vector<std::string> ReportMailBody(const TReportUserFields& User, const std::vector<std::string>& Details);

// Sends the report by SMTP (STARTTLS when the server offers it, login when a user name is
// set). False with ErrorText (which never holds the password) when it fails or Abort was set.
QUILLAN_API bool SendReportByMail(const TReportMailSettings& Settings, const TReportUserFields& User,
                                  const std::vector<std::string>& Details, std::string& ErrorText,
                                  const std::atomic<bool>* Abort = nullptr);

struct QUILLAN_API TExceptionReportOptions {
  std::string ErrorLogFileName;  // empty: DefaultErrorLogFileName()
  // Writes the report as one log entry with the lines; empty: the server log's
  // LogLines("Exception", lines, ilInfo, 1).
  std::function<void(const std::vector<std::string>& Lines)> LogLines;
  // Told the exception's one-line description (for the monitor agent's OnExceptionEvent).
  std::function<void(const std::string& Description)> OnException;
  // Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) write a raw trace to the error
  // file and standard error, then end the process as the signal would.
  bool CatchFatalSignals = true;
};

// Installed first at start-up: std::set_terminate reports what escaped, then aborts; what
// escapes the window thread's tasks and timers and the threads' bodies is reported too
// (platform::SetUnhandledExceptionHook); the fatal signals are caught as set. A second call
// replaces the options.
QUILLAN_API void InstallExceptionHandler(TExceptionReportOptions Options);
QUILLAN_API void RemoveExceptionHandler();

// How the windows show a report: on Window's thread, one at a time, modally.
struct QUILLAN_API TExceptionPresenter {
  platform::TWindowThread* Window = nullptr;
  // Shows the exception dialog and returns when it is closed; the dialog logs the report
  // (LogExceptionReport) and files it as it closes (WriteReportToErrorFile).
  std::function<void(TExceptionInfo Info)> ShowReport;
  // The plain message box for one raised while a report is shown.
  std::function<void(const TExceptionInfo& Info)> ShowPlain;
  bool Present() const { return Window != nullptr && ShowReport; }
};
// Set by the windows once they exist; an empty one (headless, and once the windows stop)
// reports without asking anyone.
QUILLAN_API void SetExceptionPresenter(TExceptionPresenter Presenter);

// For the catch sites of guards and threads: reports the exception. With a presenter, on
// the window thread it is shown at once, from another thread it is handed to the window
// thread (which shows it when it gets to it; the caller never waits); while a report is
// shown another one is logged and filed at once and shown in the plain message box (one at
// a time). Otherwise it is logged and filed at once, nobody asked.
QUILLAN_API void HandleException(std::exception_ptr Exception, std::string_view ThreadDescription = {});
inline void HandleCurrentException(std::string_view ThreadDescription = {}) {
  HandleException(std::current_exception(), ThreadDescription);
}

// The report as one "Exception" log entry (the installed sink, else the server log).
QUILLAN_API void LogExceptionReport(const std::vector<std::string>& Report);
// The installed error file's name (DefaultErrorLogFileName when none was set).
QUILLAN_API std::string ErrorLogFileName();
// One report appended to the error file: the stamp, the text, closed again. Reports from
// several threads do not interleave.
QUILLAN_API void WriteReportToErrorFile(TSimpleExceptionLog& Log, const std::string& ReportText);

}  // namespace quillan::server
