/*
 * Turns exceptions and fatal signals into error reports that are shown, logged, appended to an
 * error file or mailed. HandleException describes an exception on the thread that raised it, then
 * files the report at once when no presenter is set, or hands it to the window thread, where
 * Present picks the dialog, the plain box or silent filing. Fatal signals bypass that path and
 * write a raw trace from state that CatchFatalSignals prepared beforehand. Options and presenter
 * share one lock and are copied out before use, so callbacks run without it.
 * InstallExceptionHandler puts the hooks in place and RemoveExceptionHandler takes them out again;
 * mailing is a separate call that needs neither.
 */
#include "server/core/exception_report.h"

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <curl/curl.h>
#include <cxxabi.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <link.h>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/base64.h"
#include "foundation/module_info.h"
#include "foundation/version_info.h"
#include "platform/code_page.h"
#include "platform/data_protection.h"
#include "platform/host_info.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/stack_trace.h"
#include "platform/unhandled_exception.h"
#include "platform/window_thread.h"
#include "server/core/log_helpers.h"
#include "server/core/preferences.h"

namespace quillan::server {
namespace {

std::string Separator() { return std::string(kReportSeparatorLength, '-'); }

// The format attribute lets the compiler check the arguments against the format string, which a
// plain variadic function would not get.
std::string Printf(const char* Format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* Format, ...) {
  // Longer results are cut to 1023 bytes, so a very long module path loses its tail instead of
  // overrunning the buffer.
  char buffer[1024];
  va_list args;
  va_start(args, Format);
  std::vsnprintf(buffer, sizeof buffer, Format, args);
  va_end(args);
  return buffer;
}

std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%d-%m-%Y %H:%M:%S", &local);
  return text;
}

// Splits at "\n" and drops one "\r" before it, so "a\r\nb\n" gives "a" and "b". Empty input gives
// a single empty line, not an empty list.
std::vector<std::string> SplitLines(std::string_view Text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "<=" lets a final pass run with start equal to the size, which yields the empty piece after a
  // closing "\n"; the check after the loop takes that piece away again.
  while (start <= Text.size()) {
    std::size_t end = Text.find('\n', start);
    if (end == std::string_view::npos) end = Text.size();
    std::string line(Text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  if (!lines.empty() && lines.back().empty() && !Text.empty() && Text.back() == '\n') lines.pop_back();
  return lines;
}

// Reads only the first block of /proc/cpuinfo, up to its blank line, so the values are those of
// the first processor listed. A line "cpu MHz\t\t: 2400.000" becomes the key "cpu MHz" and the
// value "2400.000". When the file cannot be opened the map stays empty.
std::map<std::string, std::string> CpuInfo() {
  std::map<std::string, std::string> info;
  std::ifstream file("/proc/cpuinfo");
  std::string line;
  while (std::getline(file, line) && !line.empty()) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    // emplace keeps the first value when a key turns up twice.
    info.emplace(key, value);
  }
  return info;
}

void AppendSystemInformation(const TExceptionInfo& Info, std::vector<std::string>& Lines) {
  const auto& os = platform::OSVersion();
  Lines.push_back(Printf("System   : %s %s, Version: %d.%d, Build: %x, \"%s\"", os.Platform.c_str(),
                         os.ProductType == 1 ? "Workstation" : "Server", os.Major, os.Minor,
                         static_cast<unsigned>(os.Build), os.ServicePack.c_str()));
  // Not const, because operator[] inserts an empty text for a key the platform does not report;
  // the report then shows blanks and 0 MHz instead of failing.
  auto cpu = CpuInfo();
  const double mhz = std::atof(cpu["cpu MHz"].c_str());
  // The blanks around the list and around the name make this a whole-word search: "mmxext" alone
  // does not count as "mmx".
  const bool mmx = (" " + cpu["flags"] + " ").find(" mmx ") != std::string::npos;
  // Adding 0.5 before the cast rounds to the nearest MHz, so 2399.996 prints as 2400.
  Lines.push_back(Printf("Processor: %s, %s, %d MHz %s%s", cpu["vendor_id"].c_str(), cpu["model name"].c_str(),
                         static_cast<int>(mhz + 0.5), mmx ? "MMX" : "", ""));
  // Only the windows know the screen; a headless server has none.
  Lines.push_back(Printf("Display  : %dx%d pixels, %d bpp", Info.ScreenWidth, Info.ScreenHeight,
                         Info.ScreenBitsPerPixel));
  Lines.push_back(Separator());
}

void AppendModules(std::vector<std::string>& Lines) {
  std::vector<std::pair<std::uintptr_t, std::string>> modules;
  // The callback is a plain C function pointer, so the lambda captures nothing and reaches the
  // list through Data. Returning 0 continues the walk; any other value would end it.
  dl_iterate_phdr(
      [](dl_phdr_info* Info, size_t, void* Data) {
        auto* list = static_cast<std::vector<std::pair<std::uintptr_t, std::string>>*>(Data);
        std::string name = Info->dlpi_name ? Info->dlpi_name : "";
        // The loader reports the main program with an empty name, so the executable's path stands
        // in for it and its version can be read too.
        if (name.empty()) name = platform::ExecutablePath();
        list->emplace_back(static_cast<std::uintptr_t>(Info->dlpi_addr), name);
        return 0;
      },
      &modules);
  if (modules.empty()) return;
  // Pairs compare by base first, which puts the modules in address order, so a stack address can
  // be matched to the module with the nearest lower base.
  std::sort(modules.begin(), modules.end());
  Lines.push_back("List of loaded modules:");
  for (const auto& [base, name] : modules) {
    // With an eight-digit base the prefix is "[" + 8 digits + "] ", 11 columns; the version line
    // below is indented by 11 blanks to line up under the name.
    Lines.push_back(Printf("[%.8llX] %s", static_cast<unsigned long long>(base), name.c_str()));
    foundation::TVERSION_INFO info;
    if (foundation::ReadVersionInfo(name, info))
      Lines.push_back(std::string(11, ' ') + foundation::VersionToText(info, info));
    else
      Lines.push_back(std::string(11, ' ') + "(no version info)");
  }
  Lines.push_back(Separator());
}

// ---- the installed handler ---------------------------------------------------------------

std::mutex gOptionsLock;
// These and gInstalled are guarded by gOptionsLock. The lock is not recursive, so code that holds
// it must not call Options() or Presenter().
TExceptionReportOptions gOptions;
TExceptionPresenter gPresenter;
bool gInstalled = false;
std::terminate_handler gPreviousTerminate = nullptr;
// Window thread only: a report dialog, a plain message box is open.
bool gShowing = false;
bool gShowingPlain = false;

// Returns a copy, so the caller can run the callbacks in it without holding the lock, even if
// another thread installs new options meanwhile.
TExceptionReportOptions Options() {
  std::lock_guard lock(gOptionsLock);
  return gOptions;
}

TExceptionPresenter Presenter() {
  std::lock_guard lock(gOptionsLock);
  return gPresenter;
}

// Logged and filed at once, nobody asked.
void ReportWithoutAsking(const TExceptionInfo& Info) noexcept {
  try {
    const std::vector<std::string> report = BuildExceptionReport(Info);
    // LogExceptionReport swallows what the log sink throws, so a failing log does not keep the
    // report out of the error file below.
    LogExceptionReport(report);
    TSimpleExceptionLog log(ErrorLogFileName());
    WriteReportToErrorFile(log, ReportAsText(Info, report));
  } catch (...) {
  }
}

// On the window thread: the dialog, or the plain message box while one is open.
void Present(const TExceptionInfo& Info) {
  const TExceptionPresenter presenter = Presenter();
  // Present() has to be tested first: Window is only dereferenced once a presenter is known to be
  // there.
  if (!presenter.Present() || presenter.Window->Quitting()) {
    ReportWithoutAsking(Info);
    return;
  }
  // Reached when an exception arises while a report dialog is already open. The report is filed
  // before the plain box is tried, so it is kept even when a box is already up.
  if (gShowing) {
    ReportWithoutAsking(Info);
    // One box at a time: a handler that keeps throwing would otherwise stack them up.
    if (presenter.ShowPlain && !gShowingPlain) {
      gShowingPlain = true;
      try {
        presenter.ShowPlain(Info);
      } catch (...) {
      }
      gShowingPlain = false;
    }
    return;
  }
  gShowing = true;
  // Whatever the presenter throws stops here, so that gShowing is cleared again; left set, it
  // would send each later report down the plain-box path.
  try {
    presenter.ShowReport(Info);
  } catch (...) {
  }
  gShowing = false;
}

// A report handed to the window thread; one the thread drops unseen (it quit) is filed
// when the task goes.
struct TPendingReport {
  TExceptionInfo Info;
  bool Presented = false;
  ~TPendingReport() {
    if (!Presented) ReportWithoutAsking(Info);
  }
};

// Fatal-signal state, prepared outside any handler.
char gFatalFile[4096] = {};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Entry i holds the former action of kFatalSignals[i]. Adding a signal means changing this size
// and the bound 5 in both loops that install and restore the actions.
struct sigaction gPreviousActions[5];
bool gSignalsCaught = false;

// write may take only part of the text, so the loop goes on with the rest; an error ends it
// quietly. It uses no heap and no locks, because OnFatalSignal calls it inside a signal handler.
void WriteAll(int Fd, const char* Text) {
  std::size_t length = std::strlen(Text);
  while (length > 0) {
    const ssize_t n = ::write(Fd, Text, length);
    if (n <= 0) return;
    Text += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Only async-signal-safe calls: open, write, close, the raw trace.
void OnFatalSignal(int Signal) {
  const char* name = Signal == SIGSEGV ? "SIGSEGV" : Signal == SIGBUS ? "SIGBUS" : Signal == SIGILL ? "SIGILL"
                     : Signal == SIGFPE ? "SIGFPE" : "SIGABRT";
  // With no file name, or when the open fails, fd is -1 and the loop below skips it; the trace
  // still goes to descriptor 2, standard error.
  const int fd = gFatalFile[0] ? ::open(gFatalFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  for (int out : {fd, 2}) {
    if (out < 0) continue;
    WriteAll(out, "\r\n====================================================================================================\r\n");
    WriteAll(out, "Fatal signal ");
    WriteAll(out, name);
    WriteAll(out, ", stack:\r\n");
    platform::WriteStackTraceToFd(out);
  }
  if (fd >= 0) ::close(fd);
  // The handler was reset on entry (SA_RESETHAND): the signal now ends the process.
  ::raise(Signal);
}

// A repeated call only refreshes the file name and the trace preparation. Registering again would
// save OnFatalSignal itself as the previous action, and ReleaseFatalSignals would then restore the
// wrong handler.
void CatchFatalSignals(const std::string& FileName) {
  std::snprintf(gFatalFile, sizeof gFatalFile, "%s", FileName.c_str());
  platform::PrepareStackTrace();
  if (gSignalsCaught) return;
  struct sigaction action{};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND puts the default action back on entry, so a second fault of the same kind inside
  // the handler ends the process instead of looping. SA_NODEFER leaves the signal unblocked, so
  // the closing raise takes effect at once.
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int i = 0; i < 5; ++i) ::sigaction(kFatalSignals[i], &action, &gPreviousActions[i]);
  gSignalsCaught = true;
}

void ReleaseFatalSignals() {
  if (!gSignalsCaught) return;
  for (int i = 0; i < 5; ++i) ::sigaction(kFatalSignals[i], &gPreviousActions[i], nullptr);
  gSignalsCaught = false;
}

// Without a current exception, as when std::terminate is called directly, there is nothing to
// describe and the process just aborts.
[[noreturn]] void OnTerminate() {
  // The process ends next: filed now, never handed to a dialog.
  if (auto current = std::current_exception()) {
    try {
      const TExceptionInfo info = DescribeException(current, "terminate");
      if (const auto options = Options(); options.OnException) options.OnException(info.ClassName + ": " + info.Message);
      ReportWithoutAsking(info);
    } catch (...) {
    }
  }
  // Must come before abort: its SIGABRT would otherwise reach OnFatalSignal and add a second entry
  // for the same failure.
  ReleaseFatalSignals();
  std::abort();
}

}  // namespace

// ---- TSimpleExceptionLog ------------------------------------------------------------------

TSimpleExceptionLog::TSimpleExceptionLog(std::string LogFileName)
    : FLogFileName(LogFileName.empty() ? DefaultErrorLogFileName() : std::move(LogFileName)) {}

TSimpleExceptionLog::~TSimpleExceptionLog() { CloseLog(); }

// Notes whether the file was empty when opened, which WriteStamp uses to decide on a blank line.
// Calling it on an open log clears that note, since a stamp may have been written by then. A
// failed open is not reported; Write then does nothing.
void TSimpleExceptionLog::OpenLog() {
  if (LogOpen()) {
    FLogWasEmpty = false;
    return;
  }
  FLogFileHandle = ::open(FLogFileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (FLogFileHandle < 0) return;
  struct stat info{};
  FLogWasEmpty = ::fstat(FLogFileHandle, &info) == 0 && info.st_size == 0;
}

void TSimpleExceptionLog::CloseLog() {
  if (LogOpen()) ::close(FLogFileHandle);
  FLogFileHandle = -1;
  FLogWasEmpty = false;
}

void TSimpleExceptionLog::Write(std::string_view Text, int Indent) { Write(SplitLines(Text), Indent); }

// Writes nothing unless OpenLog has succeeded. Trailing blanks and tabs are cut, a negative Indent
// counts as 0, and the text is converted to the ANSI code page as one block before it is written.
void TSimpleExceptionLog::Write(const std::vector<std::string>& Lines, int Indent) {
  if (!LogOpen()) return;
  std::string out;
  for (std::string line : Lines) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    out += std::string(static_cast<std::size_t>(std::max(Indent, 0)), ' ') + line + "\r\n";
  }
  const std::string ansi = platform::Utf8ToAnsi(out);
  WriteAll(FLogFileHandle, ansi.c_str());
}

// Opens the log itself, so it comes before Write. A SeparatorLen of 0 means the report's standard
// width, and values below 20 become 20.
void TSimpleExceptionLog::WriteStamp(int SeparatorLen) {
  if (SeparatorLen == 0) SeparatorLen = kReportSeparatorLength;
  if (SeparatorLen <= 20) SeparatorLen = 20;
  OpenLog();
  std::vector<std::string> lines;
  // Sets the entry off from the one before it; the first entry of an empty file gets no leading
  // blank line.
  if (!FLogWasEmpty) lines.emplace_back();
  const std::string bar(static_cast<std::size_t>(SeparatorLen), '=');
  lines.push_back(bar);
  // "= " and " =" take 4 columns, so the date is padded to the rest: for a width of 40 it fills 36
  // and the line is as long as the bars.
  lines.push_back(Printf("= %-*s =", SeparatorLen - 4, NowText().c_str()));
  lines.push_back(bar);
  Write(lines, 0);
}

std::string DefaultErrorLogFileName() {
  const std::string exe = platform::ExecutablePath();
  const std::string data = GetServerDataFolder();
  std::error_code ec;
  // The error code form does not throw when the folder cannot be made; the later open then fails
  // instead.
  std::filesystem::create_directories(data, ec);
  // Takes what follows the last "/", so "/usr/bin/tool" gives "tool_error.log". Without a slash
  // rfind returns npos, npos + 1 wraps to 0 and the whole name is used.
  return data + exe.substr(exe.rfind('/') + 1) + "_error.log";
}

// ---- the report ---------------------------------------------------------------------------

TExceptionInfo DescribeException(std::exception_ptr Exception, std::string_view ThreadDescription) {
  TExceptionInfo info;
  info.ThreadDescription = ThreadDescription;
  // The stack of the place that reports it: the frames above the catch site.
  info.StackTrace = platform::CurrentStackTrace(1);
  try {
    // Rethrowing is the portable way to reach the object behind an exception_ptr. For a null
    // pointer nothing is thrown, and class name and message keep their defaults.
    if (Exception) std::rethrow_exception(Exception);
  } catch (const std::exception& e) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    info.ClassName = status == 0 && name ? name : typeid(e).name();
    // __cxa_demangle allocates its result with malloc, so it is released with free, which accepts
    // the null of a failed call.
    std::free(name);
    info.Message = e.what();
  } catch (...) {
    // Covers thrown values not derived from std::exception, such as an int: the runtime still
    // knows their type, so the class name can be given although there is no message.
    const std::type_info* type = abi::__cxa_current_exception_type();
    int status = 0;
    char* name = type ? abi::__cxa_demangle(type->name(), nullptr, nullptr, &status) : nullptr;
    info.ClassName = status == 0 && name ? name : (type ? type->name() : "unknown");
    std::free(name);
    info.Message = "Unknown exception";
  }
  info.Address = reinterpret_cast<std::uintptr_t>(Exception ? &Exception : nullptr);
  return info;
}

// Turns a lone "\n" into "\r\n", leaves an existing "\r\n" alone and makes the text end in a full
// stop: "a\nb" becomes "a\r\nb.", and an empty message becomes ".".
std::string FormatExceptionMessage(std::string_view Message) {
  std::string text;
  for (std::size_t i = 0; i < Message.size(); ++i) {
    if (Message[i] == '\n' && (i == 0 || Message[i - 1] != '\r')) text += '\r';
    text += Message[i];
  }
  if (text.empty() || text.back() != '.') text += '.';
  return text;
}

std::vector<std::string> ExceptionReportHeader(const TExceptionInfo& Info) {
  std::vector<std::string> lines;
  lines.push_back("Exception class: " + Info.ClassName);
  if (!Info.ThreadDescription.empty())
    lines.push_back("Thread: " + Info.ThreadDescription);
  else
    lines.push_back(Printf("Exception address: %p", reinterpret_cast<void*>(Info.Address)));
  lines.push_back(Separator());
  return lines;
}

// Header, system data and modules stay readable; the stack and the active controls follow as
// Base64 between the two "//" marker lines.
std::vector<std::string> BuildExceptionReport(const TExceptionInfo& Info) {
  std::vector<std::string> lines = ExceptionReportHeader(Info);
  AppendSystemInformation(Info, lines);
  AppendModules(lines);
  lines.push_back("// Binary Stackdump");
  std::vector<std::string> dump;
  dump.push_back("Stack list, generated " + NowText());
  for (auto& line : SplitLines(Info.StackTrace))
    if (!line.empty()) dump.push_back(line);
  dump.push_back(Separator());
  if (!Info.ActiveControls.empty()) {
    dump.push_back("Active Controls hierarchy:");
    dump.insert(dump.end(), Info.ActiveControls.begin(), Info.ActiveControls.end());
    dump.push_back(Separator());
  }
  // Each line is encoded on its own, so a reader must decode line by line and not join them first.
  for (const auto& line : dump) lines.push_back(foundation::EncodeBase64(platform::Utf8ToAnsi(line)));
  lines.push_back("// -->");
  return lines;
}

// The message, a blank line, then the report lines joined by "\r\n" with none after the last.
std::string ReportAsText(const TExceptionInfo& Info, const std::vector<std::string>& Report) {
  std::string text = FormatExceptionMessage(Info.Message) + "\r\n\r\n";
  for (std::size_t i = 0; i < Report.size(); ++i) text += (i ? "\r\n" : "") + Report[i];
  return text;
}

// ---- mail ---------------------------------------------------------------------------------

std::vector<std::string> ReportMailBody(const TReportUserFields& User, const std::vector<std::string>& Details) {
  std::vector<std::string> body{"user: " + User.UserName, "mail: " + User.Email, "steps: " + User.Steps,
                                "note: " + User.Note, ""};
  body.insert(body.end(), Details.begin(), Details.end());
  return body;
}

namespace {

struct TUpload {
  std::string Data;
  std::size_t Position = 0;
};

// libcurl calls this repeatedly until it returns 0. With 10 bytes left and a larger buffer it
// copies 10, and the next call copies none, which ends the upload.
size_t ReadUpload(char* Buffer, size_t Size, size_t Count, void* User) {
  auto* upload = static_cast<TUpload*>(User);
  const std::size_t n = std::min(Size * Count, upload->Data.size() - upload->Position);
  std::memcpy(Buffer, upload->Data.data() + upload->Position, n);
  upload->Position += n;
  return n;
}

// Header texts come from settings; a line break in them would start a header of its own.
std::string HeaderSafe(std::string Text) {
  for (char& c : Text)
    if (c == '\r' || c == '\n') c = ' ';
  return Text;
}

std::once_flag gCurlInit;

// RFC 5322 names, whatever the process's locale.
std::string MailDate(std::time_t Now) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm utc{};
  // UTC fields, to match the fixed "+0000" in the text: time 0 gives "Thu, 01 Jan 1970 00:00:00
  // +0000".
  gmtime_r(&Now, &utc);
  return Printf("%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday], utc.tm_mday, kMonths[utc.tm_mon],
                utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// A non-zero result makes libcurl give up the transfer, so curl_easy_perform returns with an
// error. The flag is atomic because another thread may set it during the transfer.
int AbortTransfer(void* Abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(Abort)->load() ? 1 : 0;
}

// The key contains the executable's file name, so a renamed program looks for its mail settings
// elsewhere.
std::string ReportMailKey() {
  const std::string exe = platform::ExecutablePath();
  return "SOFTWARE\\Kalvoro\\" + exe.substr(exe.rfind('/') + 1) + "\\ExceptionReport";
}

}  // namespace

// Returns the defaults when the key cannot be opened. A stored password is first tried as
// protected text; if that fails, it is taken as plain text and rewritten in protected form.
TReportMailSettings ReadReportMailSettings() {
  TReportMailSettings settings;
  platform::TRegistry registry;
  if (!registry.OpenKeyReadOnly(ReportMailKey())) return settings;
  settings.Host = registry.ReadString("SMTPHost");
  settings.Port = registry.ReadInteger("SMTPPort", 25);
  settings.UserName = registry.ReadString("SMTPUserName");
  settings.Sender = registry.ReadString("SenderAddress");
  settings.Recipient = registry.ReadString("RecipientAddress");
  const std::string stored = registry.ReadString("SMTPPassword");
  if (stored.empty() || platform::UnprotectData(stored, settings.Password)) return settings;
  // Written by hand in plain text: used as it is, kept protected from now on.
  settings.Password = stored;
  const std::string protectedText = platform::ProtectData(stored);
  platform::TRegistry writer;
  if (!protectedText.empty() && writer.OpenKey(ReportMailKey(), false)) writer.WriteString("SMTPPassword", protectedText);
  return settings;
}

bool SendReportByMail(const TReportMailSettings& Settings, const TReportUserFields& User,
                      const std::vector<std::string>& Details, std::string& ErrorText,
                      const std::atomic<bool>* Abort) {
  ErrorText.clear();
  if (!Settings.Complete()) {
    ErrorText = "The report-mail settings are incomplete.";
    return false;
  }
  // curl_global_init is meant to run once per process, and reports may be sent from several
  // threads, so call_once guards it.
  std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) {
    ErrorText = "Cannot start the mail client.";
    return false;
  }
  const std::string sender = HeaderSafe(Settings.Sender), recipient = HeaderSafe(Settings.Recipient);
  TUpload upload;
  // The headers end with an empty line, the "\r\n\r\n" after Content-Type; what follows it is the
  // body.
  upload.Data = "Date: " + MailDate(std::time(nullptr)) + "\r\nFrom: \"Vorpane\" <" + sender + ">\r\nTo: <" + recipient +
                ">\r\nSubject:  Vorpane " + foundation::GetVersionText("v") + " exception log." +
                "\r\nDisposition-Notification-To: \"Vorpane Buglog Recipient\" <" + sender +
                ">\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
  for (const auto& line : ReportMailBody(User, Details)) upload.Data += line + "\r\n";

  // The path of the address is the name the client greets the server with.
  const std::string url = "smtp://" + Settings.Host + ":" + std::to_string(Settings.Port) + "/ExceptionHandler";
  char error[CURL_ERROR_SIZE] = {};
  // curl_slist_append copies the text, so the temporary string may go. The list itself is not
  // copied and has to live until the transfer is over.
  curl_slist* recipients = curl_slist_append(nullptr, ("<" + recipient + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  // Without a user name no credentials are set, for servers that accept mail without a login.
  if (!Settings.UserName.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, Settings.UserName.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, Settings.Password.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + sender + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
  // libcurl keeps only this pointer, so upload must outlive curl_easy_perform.
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(Settings.TimeoutMs));
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a process with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (Abort) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortTransfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(Abort));
    // The progress callback is called only when NOPROGRESS is 0; without this line Abort would
    // have no effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  const CURLcode result = curl_easy_perform(curl);
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  if (result == CURLE_OK) return true;
  // The error buffer holds the more detailed text but may stay empty; the general text for the
  // code is used then.
  ErrorText = error[0] ? error : curl_easy_strerror(result);
  // Servers may echo what they were sent; the password never leaves in an error text.
  if (!Settings.Password.empty())
    for (std::size_t at; (at = ErrorText.find(Settings.Password)) != std::string::npos;)
      ErrorText.replace(at, Settings.Password.size(), "***");
  return false;
}

// ---- handler ------------------------------------------------------------------------------

void InstallExceptionHandler(TExceptionReportOptions Options) {
  // May be called again while installed: options and signal handling are replaced, the hooks stay.
  std::lock_guard lock(gOptionsLock);
  if (Options.ErrorLogFileName.empty()) Options.ErrorLogFileName = DefaultErrorLogFileName();
  const bool signals = Options.CatchFatalSignals;
  // Copied before the move below, which leaves Options without its contents.
  const std::string file = Options.ErrorLogFileName;
  gOptions = std::move(Options);
  // Hooks are set the first time only. A second set_terminate would return OnTerminate as the
  // previous handler, and RemoveExceptionHandler could not restore the real one.
  if (!gInstalled) {
    gPreviousTerminate = std::set_terminate(OnTerminate);
    platform::SetUnhandledExceptionHook(
        [](std::exception_ptr Exception, std::string_view ThreadDescription) { HandleException(Exception, ThreadDescription); });
  }
  gInstalled = true;
  if (signals)
    CatchFatalSignals(file);
  else
    ReleaseFatalSignals();
}

// Does nothing unless installed. It also drops the presenter, so after a new installation
// SetExceptionPresenter has to be called again.
void RemoveExceptionHandler() {
  std::lock_guard lock(gOptionsLock);
  if (!gInstalled) return;
  platform::SetUnhandledExceptionHook(nullptr);
  std::set_terminate(gPreviousTerminate);
  ReleaseFatalSignals();
  gOptions = {};
  gPresenter = {};
  gInstalled = false;
}

void SetExceptionPresenter(TExceptionPresenter Presenter) {
  std::lock_guard lock(gOptionsLock);
  gPresenter = std::move(Presenter);
}

void HandleException(std::exception_ptr Exception, std::string_view ThreadDescription) {
  const TExceptionReportOptions options = Options();
  // Described here, before any hand-over, because the stack trace is that of the calling thread;
  // on the window thread it would show the wrong stack.
  const TExceptionInfo info = DescribeException(Exception, ThreadDescription);
  try {
    // A throwing callback is ignored so that the report is still filed or shown.
    if (options.OnException) options.OnException(info.ClassName + ": " + info.Message);
  } catch (...) {
  }
  const TExceptionPresenter presenter = Presenter();
  if (!presenter.Present()) {
    ReportWithoutAsking(info);
  } else if (presenter.Window->IsWindowThread()) {
    Present(info);
  } else {
    // The raising thread never waits for the window thread, which may be waiting for it.
    auto pending = std::make_shared<TPendingReport>();
    pending->Info = info;
    presenter.Window->Post([pending] {
      // Set before Present, which files or shows the report itself; otherwise the destructor would
      // file it a second time.
      pending->Presented = true;
      Present(pending->Info);
    });
  }
}

// Uses the LogLines callback of the options when there is one, else the server log. Exceptions
// stop here, since it runs while another one is being reported.
void LogExceptionReport(const std::vector<std::string>& Report) {
  const TExceptionReportOptions options = Options();
  try {
    if (options.LogLines)
      options.LogLines(Report);
    else
      LogLines("Exception", Report, ilInfo, 1);
  } catch (...) {
  }
}

// The name is empty before installation and after removal; the default is used then, so a report
// always has a file name.
std::string ErrorLogFileName() {
  std::string name = Options().ErrorLogFileName;
  return name.empty() ? DefaultErrorLogFileName() : name;
}

void WriteReportToErrorFile(TSimpleExceptionLog& Log, const std::string& ReportText) {
  // One lock for all callers, so that reports from several threads do not mix their stamps and
  // texts in the file.
  static std::mutex fileLock;
  std::lock_guard lock(fileLock);
  Log.WriteStamp(kReportSeparatorLength);
  Log.Write(ReportText, 0);
  // Closed after each report, so the next WriteStamp opens the file afresh and looks at its size
  // again.
  Log.CloseLog();
}

}  // namespace quillan::server
