/*
 * Tests the exception reporter, from the text of a single message up to a process that dies. The
 * first cases call the building blocks directly. Later ones install the handler, throw, call
 * HandleCurrentException in the catch block and look at two outlets: FLogged, filled by the
 * LogLines callback, and the error file in a temporary folder. The window-thread cases add a
 * presenter, through which reports are shown. The last ones mail a report to a local Python sink
 * and read back its transcript.
 */
#include "server/core/exception_report.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "foundation/base64.h"
#include "foundation/named_thread_start.h"
#include "foundation/version_info.h"
#include "platform/registry.h"
#include "platform/window_thread.h"
#include "server/core/log_helpers.h"
#include "server/core/preferences.h"
#include "server/core/tests/read_file.h"

namespace quillan::server {

// Kept out of line so that the throw happens in a function of its own, below the test's frame. The
// line break in the message lets the tests tell the raw message, which keeps it, from the
// formatted one, which has CR LF and a full stop.
[[gnu::noinline]] void ThrowingReportMarker() { throw std::runtime_error("disk\nfull"); }

namespace {

using testing::ReadFile;

// Gives each test its own folder and error file, and collects what the handler logs.
class ExceptionReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillan-exc-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FFolder = pattern;
    FFile = FFolder + "/voQuillanServer_error.log";
  }
  void TearDown() override {
    // Removed first: the installed options hold a callback that captures this fixture, and the
    // handler must not call it once the fixture is gone.
    RemoveExceptionHandler();
    std::filesystem::remove_all(FFolder);
  }
  // The usual options: the error file in the test's folder, log lines collected in FLogged, and no
  // signal handlers, so that only the fatal-signal test changes how the process treats them.
  TExceptionReportOptions Options() {
    TExceptionReportOptions o;
    o.ErrorLogFileName = FFile;
    o.CatchFatalSignals = false;
    o.LogLines = [this](const std::vector<std::string>& Lines) {
      // Reports can arrive from worker and window threads, so the push is guarded.
      std::lock_guard lock(FLock);
      FLogged.push_back(Lines);
    };
    return o;
  }
  std::string FFolder, FFile;
  std::mutex FLock;
  std::vector<std::vector<std::string>> FLogged;
};

// A full stop is added unless the text ends in one, so an empty message becomes a lone stop. A
// bare line feed becomes CR LF, while an existing CR LF is not doubled.
TEST(ExceptionMessage, FullStopAndLineBreaks) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {{"Access violation", "Access violation."},
               {"Done.", "Done."},
               {"line one\nline two", "line one\r\nline two."},
               {"kept\r\nas is", "kept\r\nas is."},
               {"", "."}};
  for (const auto& c : cases) EXPECT_EQ(FormatExceptionMessage(c.In), c.Out) << c.In;
}

// Writes two reports through one log object, closing it in between, and checks the file line by
// line. The second report must be appended to the first.
TEST_F(ExceptionReportTest, ErrorFileStampsAndLines) {
  {
    TSimpleExceptionLog log(FFile);
    // Constructing the log does not open the file yet.
    EXPECT_FALSE(log.LogOpen());
    log.WriteStamp(100);
    // The 2 is the indent given to each line. The blanks before the line break are dropped, and
    // the accented letter goes in as two UTF-8 bytes but must come out as one.
    log.Write("first  \ncaf\xC3\xA9", 2);
    log.CloseLog();
    log.WriteStamp(5);  // 20 at least
    log.Write(std::vector<std::string>{"second"});
    log.CloseLog();
  }
  const std::string text = ReadFile(FFile);
  std::vector<std::string> lines;
  // Cuts at each CR LF; text after the last one would be left out, so the count also shows that
  // the final line was ended.
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  // Ten lines: a stamp of three, two of text, the empty separator, another stamp of three, and the
  // last text line.
  ASSERT_EQ(lines.size(), 10u) << text;
  EXPECT_EQ(lines[0], std::string(100, '='));  // a new file starts with the stamp
  EXPECT_EQ(lines[1].size(), 100u);
  EXPECT_EQ(lines[1].front(), '=');
  EXPECT_EQ(lines[1].back(), '=');
  EXPECT_EQ(lines[2], std::string(100, '='));
  EXPECT_EQ(lines[3], "  first");
  EXPECT_EQ(lines[4], "  caf\xE9");  // the ANSI code page
  EXPECT_EQ(lines[5], "");            // later reports are set apart by an empty line
  EXPECT_EQ(lines[6], std::string(20, '='));
  EXPECT_EQ(lines[9], "second");
}

TEST_F(ExceptionReportTest, ReportSections) {
  TExceptionInfo info;
  try {
    ThrowingReportMarker();
  } catch (...) {
    info = DescribeException(std::current_exception());
  }
  // The class name is the readable C++ name, and the message is still raw, with its line feed;
  // formatting comes only in ReportAsText.
  EXPECT_EQ(info.ClassName, "std::runtime_error");
  EXPECT_EQ(info.Message, "disk\nfull");
  const auto report = BuildExceptionReport(info);
  ASSERT_GT(report.size(), 10u);
  EXPECT_EQ(report[0], "Exception class: std::runtime_error");
  EXPECT_EQ(report[1].rfind("Exception address: ", 0), 0u);
  EXPECT_EQ(report[2], std::string(100, '-'));
  EXPECT_EQ(report[3].rfind("System   : ", 0), 0u);
  EXPECT_EQ(report[4].rfind("Processor: ", 0), 0u);
  // No presenter filled in the screen size here, so it stays at zero.
  EXPECT_EQ(report[5], "Display  : 0x0 pixels, 0 bpp");
  const auto modules = std::find(report.begin(), report.end(), "List of loaded modules:");
  ASSERT_NE(modules, report.end());
  // Module lines start with a bracket, and the core library must be among them.
  EXPECT_TRUE(std::any_of(modules, report.end(), [](const std::string& l) {
    return l.find("libquillan-server-core.so") != std::string::npos && l[0] == '[';
  }));
  // From this marker to the closing "// -->" each line is Base64 on its own, so the loop decodes
  // line by line and not the block as a whole.
  const auto dump = std::find(report.begin(), report.end(), "// Binary Stackdump");
  ASSERT_NE(dump, report.end());
  EXPECT_EQ(report.back(), "// -->");
  std::string decoded;
  for (auto it = dump + 1; it != report.end() - 1; ++it) {
    std::string bytes;
    ASSERT_TRUE(foundation::TryDecodeBase64(*it, bytes)) << *it;
    decoded += bytes + "\n";
  }
  EXPECT_EQ(decoded.rfind("Stack list, generated ", 0), 0u) << decoded;
  // The stack must name this test's own function, which shows that it was taken from the throw and
  // that symbols were resolved.
  EXPECT_NE(decoded.find("ReportSections"), std::string::npos) << decoded;

  const std::string text = ReportAsText(info, report);
  // The text form puts the formatted message first, then an empty line, then the report lines
  // joined by CR LF.
  EXPECT_EQ(text.rfind("disk\r\nfull.\r\n\r\nException class: std::runtime_error\r\n", 0), 0u);
}

// With no presenter set, the report is logged and filed before HandleCurrentException returns, so
// the test can check the results at once.
TEST_F(ExceptionReportTest, HeadlessReportGoesToLogAndFileWithoutAsking) {
  std::vector<std::string> described;
  auto options = Options();
  options.OnException = [&](const std::string& d) { described.push_back(d); };
  InstallExceptionHandler(options);
  try {
    ThrowingReportMarker();
  } catch (...) {
    HandleCurrentException("Worker");
  }
  ASSERT_EQ(FLogged.size(), 1u);
  // A named thread puts its line second, right after the class; a report without one has the
  // address there.
  EXPECT_EQ(FLogged[0][1], "Thread: Worker");
  // The OnException callback gets the short form, class and raw message on one string, with
  // neither full stop nor CR LF.
  EXPECT_EQ(described, (std::vector<std::string>{"std::runtime_error: disk\nfull"}));
  const std::string text = ReadFile(FFile);
  EXPECT_EQ(text.rfind(std::string(100, '=') + "\r\n", 0), 0u);
  EXPECT_NE(text.find("disk\r\nfull.\r\n\r\nException class: std::runtime_error\r\nThread: Worker\r\n"), std::string::npos);
}

// Without a sink of its own the report goes to the server log as one entry, and the error
// file lies in the server's data folder.
TEST_F(ExceptionReportTest, DefaultsAreTheServerLogAndDataFolder) {
  ::setenv("XDG_DATA_HOME", (FFolder + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (FFolder + "/config").c_str(), 1);
  // Asked for only after the XDG variables are set, so that the data folder lies inside the test's
  // folder and is removed with it.
  const std::string logs = GetServerDataFolder() + "logs/";
  ASSERT_TRUE(OpenLogFile(logs, "voQuillanServer", "1.0", lrDaily, 31, 0, false));
  TExceptionReportOptions options;
  options.CatchFatalSignals = false;
  InstallExceptionHandler(options);
  try {
    throw std::invalid_argument("no such source");
  } catch (...) {
    HandleCurrentException();
  }
  // The log is written in the background, so the test waits for it and closes the file before
  // reading.
  WaitForLogWritten(5000);
  CloseLogFile();
  std::string logged;
  // Joins whatever files the folder holds, so the test need not know how a log file is named.
  for (const auto& entry : std::filesystem::directory_iterator(logs)) logged += ReadFile(entry.path().string());
  EXPECT_NE(logged.find("Exception"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Exception class: std::invalid_argument"), std::string::npos) << logged;
  // The default name is built from the running program's name, here the test binary, followed by
  // "_error.log".
  EXPECT_EQ(DefaultErrorLogFileName(), GetServerDataFolder() + "server_exception_report_test_error.log");
  EXPECT_NE(ReadFile(DefaultErrorLogFileName()).find("no such source."), std::string::npos);
}

// The dialog fills in the screen and the focused controls; they join the report, the
// controls as Base64 lines after the stack.
TEST_F(ExceptionReportTest, ScreenAndActiveControlsJoinTheReport) {
  // Filled in by hand with nothing thrown, which keeps the class, screen and controls under the
  // test's control.
  TExceptionInfo info;
  info.ClassName = "E";
  info.ScreenWidth = 1280;
  info.ScreenHeight = 800;
  info.ScreenBitsPerPixel = 24;
  info.ActiveControls = {"TvoButton \"btnGo\"", "TfrmMain \"frmMain\""};
  const auto report = BuildExceptionReport(info);
  EXPECT_EQ(report[5], "Display  : 1280x800 pixels, 24 bpp");
  const auto dump = std::find(report.begin(), report.end(), "// Binary Stackdump");
  ASSERT_NE(dump, report.end());
  std::vector<std::string> decoded;
  for (auto it = dump + 1; it != report.end() - 1; ++it) {
    std::string bytes;
    ASSERT_TRUE(foundation::TryDecodeBase64(*it, bytes)) << *it;
    decoded.push_back(bytes);
  }
  // At least one line must stand before the four of the controls section.
  ASSERT_GE(decoded.size(), 5u);
  // The controls close the dump: a heading, the two controls in the order given, and a ruler of
  // 100 dashes.
  const std::vector<std::string> tail(decoded.end() - 4, decoded.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Active Controls hierarchy:", "TvoButton \"btnGo\"", "TfrmMain \"frmMain\"",
                                            std::string(100, '-')}));
  // The header is the report's first three lines: class, address and ruler. No thread was named,
  // so there is no fourth.
  EXPECT_EQ(ExceptionReportHeader(info), std::vector<std::string>(report.begin(), report.begin() + 3));
}

// While a report is shown on the window thread, one more is logged and filed at once and
// shown in the plain box; another one meanwhile is only logged and filed.
TEST_F(ExceptionReportTest, NoSecondReportOverTheFirst) {
  platform::TWindowThread window;
  // Since this thread counts as the window thread, the presenter's callbacks run inside
  // HandleCurrentException, and the test can nest three exceptions without a second thread.
  window.Attach(nullptr);  // this thread runs the window thread's work
  int shown = 0, plain = 0;
  InstallExceptionHandler(Options());
  TExceptionPresenter presenter;
  presenter.Window = &window;
  // Throws again while the first report is still open. The second exception must reach ShowPlain
  // and not come back here, or the callbacks would nest without end.
  presenter.ShowReport = [&](TExceptionInfo) {
    ++shown;
    try {
      throw std::logic_error("while showing");
    } catch (...) {
      HandleCurrentException();
    }
  };
  // Throws a third time, inside the plain box. That one gets no display, so plain stays at 1.
  presenter.ShowPlain = [&](const TExceptionInfo& Info) {
    ++plain;
    EXPECT_EQ(Info.Message, "while showing");
    try {
      throw std::length_error("while the box shows");
    } catch (...) {
      HandleCurrentException();
    }
  };
  SetExceptionPresenter(presenter);
  try {
    throw std::out_of_range("first");
  } catch (...) {
    HandleCurrentException();
  }
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(plain, 1);
  // The first is the dialog's to log and file (the one here does neither).
  EXPECT_EQ(FLogged.size(), 2u);
  const std::string text = ReadFile(FFile);
  EXPECT_NE(text.find("Exception class: std::logic_error"), std::string::npos);
  EXPECT_NE(text.find("Exception class: std::length_error"), std::string::npos);
  EXPECT_EQ(text.find("Exception class: std::out_of_range"), std::string::npos);
}

// From another thread the report is handed to the window thread and the raiser goes on; one
// the window thread drops unseen, because it quit, is logged and filed all the same.
TEST_F(ExceptionReportTest, OtherThreadsHandTheirReportsToTheWindowThreadWithoutWaiting) {
  platform::TWindowThread window;
  // The two promises fix the order of events: shownOn tells the test that the dialog is open and
  // on which thread, and release keeps it open until the test has seen that the raiser went on.
  std::promise<std::thread::id> shownOn;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  InstallExceptionHandler(Options());
  TExceptionPresenter presenter;
  presenter.Window = &window;
  presenter.ShowReport = [&](TExceptionInfo Info) {
    EXPECT_EQ(Info.ThreadDescription, "Worker");
    shownOn.set_value(std::this_thread::get_id());
    released.wait();
  };
  SetExceptionPresenter(presenter);
  std::thread loop([&] { window.Run(); });
  try {
    throw std::runtime_error("from a worker");
  } catch (...) {
    HandleCurrentException("Worker");  // returns while the dialog is open
  }
  auto on = shownOn.get_future();
  // The wait has a limit, so a report that is not shown fails the test and does not hang it.
  ASSERT_EQ(on.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(on.get(), loop.get_id());
  // The dialog must be let go before Quit and join, because the window thread is still waiting
  // inside ShowReport.
  release.set_value();
  window.Quit();
  loop.join();

  // The loop has quit: the report is not lost with the task.
  platform::TWindowThread stopped;
  presenter.Window = &stopped;
  SetExceptionPresenter(presenter);
  // The thread that attached has ended, so nothing runs the queue. The current thread is not the
  // window thread, so its report is posted and stays there.
  std::thread([&] { stopped.Attach(nullptr); }).join();  // some other thread is the window thread
  try {
    throw std::runtime_error("never shown");
  } catch (...) {
    HandleCurrentException("Worker");
  }
  // Still empty: the new report is only queued, and the first one, which was shown, was left to
  // the dialog to log.
  EXPECT_TRUE(FLogged.empty());
  // Quit discards the waiting task, and that is the moment its report is logged and filed.
  stopped.Quit();
  ASSERT_EQ(FLogged.size(), 1u);
  EXPECT_NE(ReadFile(FFile).find("never shown."), std::string::npos);
  EXPECT_EQ(ReadFile(FFile).find("from a worker"), std::string::npos);  // the dialog's to file
}

// What escapes a window-thread task or a thread's body goes through the installed handler.
TEST_F(ExceptionReportTest, TasksAndThreadBodiesReachTheHandler) {
  InstallExceptionHandler(Options());
  platform::TWindowThread window;
  std::thread loop([&] { window.Run(); });
  // Nothing here catches the exception on purpose: the window thread must pass it to the handler
  // and live on, since the loop is joined normally below.
  ASSERT_TRUE(window.Post([] { throw std::runtime_error("task"); }));
  // After join the body's report is complete, but the posted task may not have run yet, which is
  // why the file is polled next.
  foundation::StartNamedThread("Thrower", [] { throw std::runtime_error("body"); }).join();
  const std::string text = [&] {
    std::string t;
    // Up to 6000 tries 10 ms apart, so about a minute, ending as soon as the task's message is in
    // the file.
    for (int i = 0; i < 6000 && (t = ReadFile(FFile)).find("task.") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return t;
  }();
  window.Quit();
  loop.join();
  // The task's report has no thread line, so the address follows the class directly. The named
  // thread's report has its name and an ID in between.
  EXPECT_NE(text.find("task.\r\n\r\nException class: std::runtime_error\r\nException address: "), std::string::npos) << text;
  EXPECT_NE(text.find("body.\r\n\r\nException class: std::runtime_error\r\nThread: Thrower (ID "), std::string::npos) << text;
  RemoveExceptionHandler();
  // Removed: nothing is reported any more.
  foundation::StartNamedThread("Thrower", [] { throw std::runtime_error("unheard"); }).join();
  EXPECT_EQ(ReadFile(FFile).find("unheard"), std::string::npos);
}

// The report-mail settings come from the registry; a password written there in plain text
// is used and replaced by its protected form.
TEST_F(ExceptionReportTest, MailSettingsFromTheRegistryKeepThePasswordProtected) {
  ::setenv("XDG_CONFIG_HOME", (FFolder + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (FFolder + "/data").c_str(), 1);
  // With both XDG folders inside the empty test folder no settings exist yet, so they cannot be
  // complete.
  EXPECT_FALSE(ReadReportMailSettings().Complete());
  const std::string key = "SOFTWARE\\Kalvoro\\server_exception_report_test\\ExceptionReport";
  {
    // The inner braces end the registry object before the settings are read back.
    platform::TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(key, true));
    registry.WriteString("SMTPHost", "mail.example.test");
    registry.WriteInteger("SMTPPort", 587);
    registry.WriteString("SMTPUserName", "reporter");
    registry.WriteString("SMTPPassword", "pa55-Secret");
    registry.WriteString("SenderAddress", "server@example.test");
    registry.WriteString("RecipientAddress", "bugs@example.test");
  }
  // Two passes, because they take different paths: the first finds the password in plain text and
  // replaces it, the second has to recover it from the protected form. Both must return the same
  // settings.
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read);
    const TReportMailSettings settings = ReadReportMailSettings();
    EXPECT_TRUE(settings.Complete());
    EXPECT_EQ(settings.Host, "mail.example.test");
    EXPECT_EQ(settings.Port, 587);
    EXPECT_EQ(settings.UserName, "reporter");
    EXPECT_EQ(settings.Password, "pa55-Secret");
    EXPECT_EQ(settings.Sender, "server@example.test");
    EXPECT_EQ(settings.Recipient, "bugs@example.test");
    // Looks at the stored registry file itself, since reading through the API would not show in
    // which form the password is kept.
    EXPECT_EQ(ReadFile(platform::TRegistry::HiveFileName(platform::TRootKey::HKEY_CURRENT_USER)).find("pa55-Secret"),
              std::string::npos);
  }
}

// The body of EXPECT_DEATH runs in a child process, so what it adds to FLogged is lost to this
// one. Only the file on disk can show that the report was written before the end. The empty
// pattern accepts whatever the child prints.
TEST_F(ExceptionReportTest, EscapedExceptionIsFiledBeforeTheProcessEnds) {
  EXPECT_DEATH(
      {
        InstallExceptionHandler(Options());
        std::thread([] { throw std::runtime_error("escaped from a thread"); }).join();
      },
      "");
  EXPECT_NE(ReadFile(FFile).find("escaped from a thread"), std::string::npos);
  // Nothing caught the exception, so the report comes from the terminate handler, which gives
  // "terminate" as its thread.
  EXPECT_NE(ReadFile(FFile).find("Thread: terminate"), std::string::npos);
}

// Also runs in a child process. The handler writes its trace to standard error and to the file,
// and the process must still end by SIGSEGV itself, so that whoever started it sees the true
// cause.
TEST_F(ExceptionReportTest, FatalSignalWritesARawTrace) {
  EXPECT_EXIT(
      {
        auto options = Options();
        options.CatchFatalSignals = true;
        InstallExceptionHandler(options);
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "Fatal signal SIGSEGV");
  const std::string text = ReadFile(FFile);
  EXPECT_NE(text.find("Fatal signal SIGSEGV, stack:"), std::string::npos);
  // The raw trace names at least the library of each frame it could place, enough to find the core
  // library in it.
  EXPECT_NE(text.find("libquillan-server-core.so"), std::string::npos) << text;
}

// The mail goes to a real SMTP conversation on loopback.
class ReportMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillan-mail-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FFolder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }

  // Starts the sink and fills in its port; the sink ends after one session.
  FILE* StartSink(const std::string& Mode, TReportMailSettings& Settings) {
    // The script gets the path for its transcript and a mode that decides how it answers the
    // login.
    const std::string command = "python3 " QUILLAN_SOURCE_DIR "/server/core/tests/smtp_sink.py " + FFolder +
                                "/transcript.json " + Mode;
    FILE* sink = ::popen(command.c_str(), "r");
    char line[32] = {};
    // The sink's first line of output is its port, so this read also waits until the sink has one.
    // If no line comes, the settings stay unfilled and the send in the test fails.
    if (!sink || !std::fgets(line, sizeof line, sink)) return sink;
    Settings.Host = "127.0.0.1";
    Settings.Port = std::atoi(line);
    Settings.Sender = "server@example.test";
    Settings.Recipient = "bugs@example.test";
    Settings.UserName = "reporter";
    Settings.Password = "pa55-Secret";
    Settings.TimeoutMs = 15000;
    return sink;
  }
  std::string FFolder;
};

TEST_F(ReportMailTest, ReportIsSentWithTheUsersNotes) {
  TReportMailSettings settings;
  FILE* sink = StartSink("accept", settings);
  ASSERT_NE(sink, nullptr);
  std::string error;
  // The four notes are name, mail address, steps and remark. The report line with a leading dot is
  // there because SMTP gives such lines a special meaning.
  const bool sent = SendReportByMail(settings, {"Ann", "ann@example.test", "clicked Go", "n/a"},
                                     {"Exception class: E", ".leading dot", "// -->"}, error);
  ::pclose(sink);
  // Checked after pclose, which waits for the sink to exit, so the transcript is complete when it
  // is read.
  EXPECT_TRUE(sent) << error;
  const std::string transcript = ReadFile(FFolder + "/transcript.json");
  EXPECT_NE(transcript.find("\"helo\": \"ExceptionHandler\""), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("\"user\": \"reporter\""), std::string::npos);
  EXPECT_NE(transcript.find("\"from\": \"FROM:<server@example.test>"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("TO:<bugs@example.test>"), std::string::npos);
  EXPECT_NE(transcript.find("\"Subject:  Vorpane " + foundation::GetVersionText("v") + " exception log.\""),
            std::string::npos) << transcript;
  // The transcript is JSON, so the quotes around the display name appear there with a backslash.
  EXPECT_NE(transcript.find("Disposition-Notification-To: \\\"Vorpane Buglog Recipient\\\" <server@example.test>"),
            std::string::npos) << transcript;
  // The notes come first, each with its label, then an empty line, then the report. The dotted
  // line must arrive with exactly one dot, the doubling done for the transfer having been undone
  // by the receiver.
  EXPECT_NE(transcript.find("\"user: Ann\", \"mail: ann@example.test\", \"steps: clicked Go\", \"note: n/a\", \"\", "
                            "\"Exception class: E\", \".leading dot\", \"// -->\""),
            std::string::npos) << transcript;
}

// Covers two failures: a server that refuses the login, and settings that are not complete.
TEST_F(ReportMailTest, RefusedLoginFailsWithoutRevealingThePassword) {
  TReportMailSettings settings;
  FILE* sink = StartSink("reject-auth", settings);
  ASSERT_NE(sink, nullptr);
  std::string error;
  EXPECT_FALSE(SendReportByMail(settings, {}, {"details"}, error));
  ::pclose(sink);
  EXPECT_FALSE(error.empty());
  // The error text may be shown or logged, so the password must not be in it.
  EXPECT_EQ(error.find("pa55-Secret"), std::string::npos) << error;

  // Default settings have no host or addresses. The same error string is passed again, and the new
  // message must replace the one from the refused login.
  TReportMailSettings incomplete;
  EXPECT_FALSE(SendReportByMail(incomplete, {}, {}, error));
  EXPECT_EQ(error, "The report-mail settings are incomplete.");
}

}  // namespace
}  // namespace quillan::server
