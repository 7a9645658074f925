#pragma once

// Exception reporting: a report of an exception that escaped (class, message, system,
// loaded modules, stack trace), written to the log as one "Exception" entry and appended to
// the error file "<program>_error.log" in the data folder; optionally shown by a dialog
// (the windows supply it) and sent by e-mail. Headless, nothing ever waits for a person.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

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
};

// The exception as the current one inside a catch block (or std::terminate).
QUILLAN_API TExceptionInfo DescribeException(std::exception_ptr Exception, std::string_view ThreadDescription = {});

// The message as shown: a "." appended unless it ends with one, line breaks made CR LF.
QUILLAN_API std::string FormatExceptionMessage(std::string_view Message);

// The report lines: class line, thread or address line, separator, system information,
// loaded modules, "// Binary Stackdump", the stack list (each line after the dump marker
// Base64 text of its ANSI bytes) and "// -->".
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

// What the user adds in the send dialog.
struct QUILLAN_API TReportUserFields {
  std::string UserName, Email, Steps, Note;
};

// The mail's body lines: "user: ", "mail: ", "steps: ", "note: ", an empty line, the details.
QUILLAN_API std::vector<std::string> ReportMailBody(const TReportUserFields& User, const std::vector<std::string>& Details);

// Sends the report by SMTP (STARTTLS when the server offers it, login when a user name is
// set). False with ErrorText (which never holds the password) when it fails.
QUILLAN_API bool SendReportByMail(const TReportMailSettings& Settings, const TReportUserFields& User,
                                  const std::vector<std::string>& Details, std::string& ErrorText);

struct QUILLAN_API TExceptionReportOptions {
  std::string ErrorLogFileName;  // empty: DefaultErrorLogFileName()
  // Writes the report as one log entry with the lines; empty: the server log's
  // LogLines("Exception", lines, ilInfo, 1).
  std::function<void(const std::vector<std::string>& Lines)> LogLines;
  // Shows the report to a person and returns when it is closed (the windows supply it);
  // empty (headless): nobody is asked.
  std::function<void(const TExceptionInfo& Info, const std::vector<std::string>& Report)> ShowReport;
  // Told the exception's one-line description (for the monitor agent's OnExceptionEvent).
  std::function<void(const std::string& Description)> OnException;
  // Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) write a raw trace to the error
  // file and standard error, then end the process as the signal would.
  bool CatchFatalSignals = true;
};

// Installed first at start-up: std::set_terminate reports what escaped, then aborts; the
// fatal signals are caught as set. A second call replaces the options.
QUILLAN_API void InstallExceptionHandler(TExceptionReportOptions Options);
QUILLAN_API void RemoveExceptionHandler();
// For the catch sites of guards and threads: reports the exception (log, error file, dialog
// when there is one). While a report is being shown another one is only logged and filed.
QUILLAN_API void HandleException(std::exception_ptr Exception, std::string_view ThreadDescription = {});
inline void HandleCurrentException(std::string_view ThreadDescription = {}) {
  HandleException(std::current_exception(), ThreadDescription);
}

}  // namespace quillan::server
