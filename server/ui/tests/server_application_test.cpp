// The server's toolkit application: an exception that escapes an event handler is reported
// (log and error file; no windows here, so nobody is asked) and the loop goes on, where the
// toolkit alone would end the process. Its own process: the application object is the first
// and only one.
#include <gtest/gtest.h>

#include <QMetaObject>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/core/exception_report.h"
#include "server/core/tests/read_file.h"
#include "server/ui/server_application.h"

namespace quillan::server::ui {
namespace {

using server::testing::ReadFile;

TEST(ServerApplication, AnExceptionInAnEventHandlerIsReportedAndTheLoopGoesOn) {
  char pattern[] = "/tmp/quillan-app-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  std::vector<std::vector<std::string>> logged;
  TExceptionReportOptions options;
  options.ErrorLogFileName = folder + "/voQuillanServer_error.log";
  options.CatchFatalSignals = false;
  options.LogLines = [&](const std::vector<std::string>& Lines) { logged.push_back(Lines); };
  InstallExceptionHandler(options);
  {
    static int argc = 1;
    static char arg0[] = "server-application-test";
    static char* argv[] = {arg0, nullptr};
    TServerApplication app(argc, argv);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    bool after = false;
    QMetaObject::invokeMethod(&app, [] { throw std::runtime_error("thrown in a handler"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(&app, [&] { after = true; }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    EXPECT_EQ(TServerApplication::exec(), 0);
    EXPECT_TRUE(after);
  }
  RemoveExceptionHandler();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0][0], "Exception class: std::runtime_error");
  const std::string filed = ReadFile(folder + "/voQuillanServer_error.log");
  EXPECT_NE(filed.find("thrown in a handler.\r\n\r\nException class: std::runtime_error\r\nException address: "),
            std::string::npos)
      << filed;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillan::server::ui
