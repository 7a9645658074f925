// voQuillanServer: the data-source server, headless, on the main thread's event loop.
//
// Options (each also from the environment): --port N (QUILLAN_PORT; 0 takes any free
// port), --idle-timeout MS (QUILLAN_IDLE_TIMEOUT_MS), --port-file PATH (QUILLAN_PORT_FILE:
// the port actually listened on is written there once listening), --plugins DIR.
// MONITORPORT:N and MONITORHEARTBEAT:MS (any letter case) set the monitor link.
//
// "voQuillanServer -STOP" asks the instances running for this user to stop in order, as
// SIGTERM or SIGINT (Ctrl-C) to the server does.

#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/version_info.h"
#include "platform/descriptor_limit.h"
#include "platform/named_mutex.h"
#include "platform/stop_request.h"
#include "platform/window_thread.h"
#include "server/core/exception_report.h"
#include "server/core/log_helpers.h"
#include "server/core/monitor_agent.h"
#include "server/core/preferences.h"
#include "server/core/server_app.h"
#include "server/core/server_log.h"
#include "server/ui/server_application.h"
#include "server/ui/server_windows.h"
#include "server/ui/windowed_server.h"

using namespace quillan;

namespace {

constexpr const char* kProgramName = "voQuillanServer";
constexpr const char* kInstanceMutex = "Global\\KWRSVR";
constexpr const char* kAppTitle = "Quillan Server";
constexpr const char* kSecondInstanceQuestion =
    "An instance of the Quillan Server is already running, are you sure you want to start another instance?"
    "\r\n\r\n(if this instance will be using the same TCP port, you might not be able to connect to this new "
    "instance)";

bool ParseNumber(const char* Text, long long Min, long long Max, long long& Value) {
  if (Text == nullptr || *Text == 0) return false;
  char* end = nullptr;
  const long long v = std::strtoll(Text, &end, 10);
  if (*end != 0 || v < Min || v > Max) return false;
  Value = v;
  return true;
}

bool StartsWithNoCase(const std::string& Text, const char* Prefix) {
  return strncasecmp(Text.c_str(), Prefix, std::strlen(Prefix)) == 0;
}

int Usage(const std::string& Problem) {
  std::fprintf(stderr,
               "voQuillanServer: %s\nusage: voQuillanServer [--port N] [--idle-timeout MS] [--port-file PATH] "
               "[--plugins DIR] [MONITORPORT:N] [MONITORHEARTBEAT:MS]\n       voQuillanServer -STOP\n",
               Problem.c_str());
  return 2;
}

// The stop request to every instance this user runs.
int SendStopRequest() {
  const int taken = platform::SendCopyDataToProgram(kProgramName, platform::kStopRequestData,
                                                    platform::StopRequestBytes());
  if (taken == 0) {
    std::fprintf(stderr, "voQuillanServer: no running Quillan Server took the stop request\n");
    return 1;
  }
  std::fprintf(stderr, "voQuillanServer: stop request sent to %d running Quillan Server%s\n", taken,
               taken == 1 ? "" : "s");
  return 0;
}

// ---- exception handler -------------------------------------------------------------------

void InstallExceptionHandler() {
  server::TExceptionReportOptions options;
  // The monitor service hears of each one (the agent starts later; until then nobody listens).
  options.OnException = [](const std::string& Description) {
    if (server::TMonitorAgent* agent = server::MonitorAgent()) agent->OnExceptionEvent(Description);
  };
#ifdef QUILLAN_SANITIZED
  // Sanitizer builds keep the sanitizers' own reports of fatal signals.
  options.CatchFatalSignals = false;
#endif
  server::InstallExceptionHandler(std::move(options));
}

// ---- monitor -----------------------------------------------------------------------------

void ReportAppStatus(server::TVorpaneAppStatus Status) {
  if (server::TMonitorAgent* agent = server::MonitorAgent()) agent->ReportAppStatus(Status);
}

// The agent drops what it has not sent when it goes: give a connected link a moment to
// deliver the last state.
void StopMonitorAgent() {
  if (server::TMonitorAgent* agent = server::MonitorAgent()) {
    for (int i = 0; i < 100 && agent->LinkConnected() && agent->PendingCount() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  server::StopMonitorAgent();
}

void WritePortFile(const std::string& PortFile, std::uint16_t Port) {
  const std::string temporary = PortFile + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << Port << "\n";
  }
  std::rename(temporary.c_str(), PortFile.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args)
    if (arg == "-STOP") return SendStopRequest();

  server::TServerOptions options;
  std::string portFile;
  long long number = 0;
  if (const char* env = std::getenv("QUILLAN_PORT"); env && ParseNumber(env, 0, 65535, number)) options.Port = int(number);
  if (const char* env = std::getenv("QUILLAN_IDLE_TIMEOUT_MS"); env && ParseNumber(env, 1, 86400000, number))
    options.IdleTimeoutMs = static_cast<std::uint32_t>(number);
  if (const char* env = std::getenv("QUILLAN_PORT_FILE")) portFile = env;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (StartsWithNoCase(arg, "MONITORPORT:") || StartsWithNoCase(arg, "MONITORHEARTBEAT:")) continue;
    const char* value = i + 1 < args.size() ? args[i + 1].c_str() : nullptr;
    if (arg == "--port") {
      if (!ParseNumber(value, 0, 65535, number)) return Usage("--port needs a number from 0 to 65535");
      options.Port = int(number);
    } else if (arg == "--idle-timeout") {
      if (!ParseNumber(value, 1, 86400000, number)) return Usage("--idle-timeout needs milliseconds");
      options.IdleTimeoutMs = static_cast<std::uint32_t>(number);
    } else if (arg == "--port-file" && value != nullptr) {
      portFile = value;
    } else if (arg == "--plugins" && value != nullptr) {
      options.PluginFolder = value;
    } else {
      return Usage("unknown option " + arg);
    }
    ++i;
  }

  // Start-up, in order. First the exception handler.
  InstallExceptionHandler();
  // SIGTERM and SIGINT wait until the stop-request receiver catches them; every thread
  // started before then keeps them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The windows exist only where there is a display; headless, no question waits for a person.
  int qtArgc = 1;
  std::unique_ptr<QApplication> qtApp;
  {
    // The connection that asked stays open until the toolkit has its own.
    platform::TDisplayHold probe;
    if (server::ui::DisplayAvailable(&probe)) qtApp = std::make_unique<server::ui::TServerApplication>(qtArgc, argv);
  }

  // One instance: without a display to ask on, the question takes its safe answer, No.
  platform::TNamedMutex instance(kInstanceMutex);
  if (instance.AlreadyExists()) {
    if (!qtApp) {
      std::fprintf(stderr, "%s\n[no display to ask on: answered No; this instance ends]\n", kSecondInstanceQuestion);
      return 0;
    }
    if (QMessageBox::warning(nullptr, kAppTitle, QString::fromUtf8(kSecondInstanceQuestion),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
      return 0;
  }
  if (qtApp) QApplication::setApplicationName(kAppTitle);

  // "1.0 build 7", with " beta" for a release 0: the log's header, the start line and the caption.
  const std::string version = foundation::GetVersionText("");
  server::OpenLogFile(server::GetServerDataFolder() + "logs/", kProgramName, "v" + version, server::lrDaily, 31, 0,
                      false);
  server::ServerLog("*** Started Vorpane Quillan Server v" + version, true);
  server::ServerLog(platform::RaiseDescriptorLimit().Text(), true);
  if (!instance.Owned())
    server::ServerLog("Could not create the single-instance lock " + instance.FileName() + ": " +
                          std::strerror(instance.LastError()),
                      true);

  server::StartMonitorAgent(args, kAppTitle);

  platform::TWindowThread& window = platform::MainWindowThread();
  platform::TCopyDataReceiver stopRequests(kProgramName);
  int exitCode = 0;
  {
    server::TQuillanServerApp app(window);
    // Declared after the server: the windows go before it does.
    std::unique_ptr<server::ui::TWindowedServer> windows;
    if (qtApp)
      options.OnPluginsLoaded = [&] { windows = std::make_unique<server::ui::TWindowedServer>(app, window, version); };
    const bool listening = app.Start(options);
    // The toolkit's loop takes the window thread's place below.
    if (windows) windows->Show();

    // The stop request, SIGTERM and SIGINT end the loop; the orderly stop follows it.
    auto onCopyData = [&window](const platform::TCopyDataMessage& Message) {
      if (!platform::IsStopRequest(Message)) return;
      server::ServerLog("Stop requested by process " + std::to_string(Message.SenderPid), true);
      window.Quit(0);
    };
    auto onSignal = [&window](int Signal) {
      server::ServerLog(std::string("Stop requested by signal ") + strsignal(Signal), true);
      window.Quit(0);
    };
    if (!stopRequests.Start(onCopyData, onSignal)) {
      server::ServerLog("Could not receive stop requests (" + stopRequests.LastError() +
                            "); SIGTERM and SIGINT end the server at once",
                        true);
    }
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    // Written last: whoever waits for it may send the stop request at once.
    if (listening && !portFile.empty()) WritePortFile(portFile, app.Port());

    ReportAppStatus(server::vasRunning);
    exitCode = windows ? windows->Run() : window.Run();
    server::ServerLog("Quillan server stopping", true);
    if (windows) windows->Shutdown();
    app.Shutdown();
    ReportAppStatus(server::vasTerminating);
    // Leaving the block writes the configuration and unloads the plug-ins.
  }
  stopRequests.Stop();
  StopMonitorAgent();
  server::ServerLog("Quillan server stopped", true);
  server::CloseLogFile();
  instance.Close();
  return exitCode;
}
