// Exceptions that escape where no caller catches them (a window-thread task, a window timer,
// a thread's body) reach the real server's log and its error file, and the server keeps
// serving: headless, and with a display where the report dialog shows.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/data_folder.h"
#include "tests/e2e/quillan_server_harness.h"
#include "tests/e2e/virtual_display.h"

namespace quillan::e2e {
namespace {

std::string Configuration() {
  return ConfigurationText("", TestQuillEntry("Scores", true, "<value t=\"\" c=\"x\" r=\"\" v=\"42\"/>"));
}

// Bounds the waits for reports: each one reads the stack's debugging information and every
// loaded module, which takes seconds under a sanitizer on a busy machine.
constexpr int kReportPatienceMs = 60000;

// Waits (bounded) until every text is in the file; the file's text.
std::string WaitForAll(const std::string& Path, const std::vector<std::string>& Texts,
                       int TimeoutMs = kReportPatienceMs) {
  std::string text;
  for (int waited = 0; waited <= TimeoutMs; waited += 20) {
    text = ReadWholeFile(Path);
    bool all = true;
    for (const auto& t : Texts) all = all && text.find(t) != std::string::npos;
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}

// The server's log files (in the data folder's "logs").
std::string LogFiles(const TDataFolder& Data) {
  std::string text;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(Data.Data() + "logs", ec))
    if (entry.path().extension() == ".log") text += ReadWholeFile(entry.path().string());
  return text;
}

size_t Count(const std::string& Text, const std::string& What) {
  size_t n = 0;
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
  return n;
}

TEST(ExceptionReportEndToEnd, EscapedExceptionsReachTheLogAndTheErrorFileHeadless) {
  TDataFolder data;
  TDataFolder::Write(data.ConfigFile(), Configuration());
  TServerProcess server(data.Options());
  ASSERT_NE(server.Port(), 0) << server.LogText();
  TProtocolClient client(server.Port());
  for (const char* command : {"#throwtask", "#throwtimer", "#throwthread", "#throwkzthread"})
    EXPECT_EQ(GetText(client, "Scores", command, "", ""), "1") << command;

  const std::string errorFile = data.Data() + "voQuillanServer_error.log";
  const std::string filed = WaitForAll(errorFile, {"TestQuill: window task failed on request.",
                                                   "TestQuill: window timer failed on request.",
                                                   "TestQuill: thread body failed on request.",
                                                   "TestQuill: thread object failed on request."});
  EXPECT_NE(filed.find("TestQuill: window task failed on request.\r\n\r\nException class: std::runtime_error\r\n"
                       "Exception address: "),
            std::string::npos)
      << filed;
  EXPECT_NE(filed.find("TestQuill: thread body failed on request.\r\n\r\nException class: std::runtime_error\r\n"
                       "Thread: TestQuillThrow (ID "),
            std::string::npos)
      << filed;
  EXPECT_NE(filed.find("Thread: TestQuillKzThrow (ID "), std::string::npos) << filed;
  EXPECT_EQ(Count(filed, std::string(100, '=') + "\r\n= "), 4u) << filed;
  EXPECT_EQ(Count(filed, "// -->"), 4u) << filed;

  // One "Exception" entry in the log per report.
  std::string log;
  for (int i = 0; i < kReportPatienceMs / 20 && Count(log = LogFiles(data), "Exception class: std::runtime_error") < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Count(log, "Exception class: std::runtime_error"), 4u) << log;
  EXPECT_NE(log.find("Thread: TestQuillThrow (ID "), std::string::npos) << log;
  EXPECT_NE(log.find("Thread: TestQuillKzThrow (ID "), std::string::npos) << log;

  // Still serving, on connection threads and on the window thread.
  EXPECT_EQ(GetText(client, "Scores", "", "x", ""), "42");
  Packet added = AddTestSource(client, "Later", TestQuillConfig({{"", "y", "", "7"}}));
  ASSERT_TRUE(added) << client.LastText;
  EXPECT_TRUE(HasAttr(added, "success")) << client.LastText;
  EXPECT_EQ(GetText(client, "Later", "", "y", ""), "7");
  const int status = server.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << server.LogText();
  EXPECT_EQ(server.SanitizerReport(), "");
}

// With a display the report is shown in the exception dialog, which waits for a person: the
// window thread keeps running tasks meanwhile, and the stop request closes the dialog, whose
// report is then filed.
TEST(ExceptionReportEndToEnd, WithADisplayTheDialogShowsAndTheServerKeepsServing) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the toolkit's own threads cannot be checked by the thread sanitizer";
#endif
  TVirtualDisplay x;
  if (x.Display().empty()) GTEST_SKIP() << "Xvfb could not start here, so there is no display";
  TDataFolder data;
  TDataFolder::Write(data.ConfigFile(), Configuration());
  TServerProcess::TOptions options = data.Options();
  options.Env.push_back({"DISPLAY", x.Display()});
  options.Env.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + data.Root() + "/no-bus"});
  TServerProcess server(options);
  ASSERT_NE(server.Port(), 0) << server.LogText();
  ASSERT_TRUE(server.WaitForLog("Windows shown on display " + x.Display())) << server.LogText();
  TProtocolClient client(server.Port());
  EXPECT_EQ(GetText(client, "Scores", "#throwtask", "", ""), "1");
  // Logged as the dialog builds its details.
  std::string log;
  for (int i = 0; i < kReportPatienceMs / 20 &&
                  (log = LogFiles(data)).find("Exception class: std::runtime_error") == std::string::npos;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(log.find("Exception class: std::runtime_error"), std::string::npos) << server.LogText() << log;
  // A second one while the dialog is open: logged and filed at once.
  EXPECT_EQ(GetText(client, "Scores", "#throwthread", "", ""), "1");
  const std::string errorFile = data.Data() + "voQuillanServer_error.log";
  std::string filed = WaitForAll(errorFile, {"TestQuill: thread body failed on request."});
  EXPECT_NE(filed.find("Thread: TestQuillThrow (ID "), std::string::npos) << filed;
  EXPECT_EQ(filed.find("TestQuill: window task failed on request."), std::string::npos) << filed;

  EXPECT_TRUE(server.Alive()) << server.LogText();
  EXPECT_EQ(GetText(client, "Scores", "", "x", ""), "42");
  Packet added = AddTestSource(client, "Later", TestQuillConfig({{"", "y", "", "7"}}));
  ASSERT_TRUE(added) << client.LastText;
  EXPECT_TRUE(HasAttr(added, "success")) << client.LastText;

  const int status = server.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << server.LogText();
  filed = ReadWholeFile(errorFile);
  EXPECT_NE(filed.find("TestQuill: window task failed on request.\r\n\r\nException class: std::runtime_error\r\n"
                       "Exception address: "),
            std::string::npos)
      << filed;
  EXPECT_NE(filed.find("Display  : 1280x800 pixels, 24 bpp"), std::string::npos) << filed;
  EXPECT_EQ(server.SanitizerReport(), "");
}

}  // namespace
}  // namespace quillan::e2e
