// voQuillanServer: the data-source server, headless, on the main thread's event loop.
//
// Options (each also from the environment): --port N (QUILLAN_PORT; 0 takes any free
// port), --idle-timeout MS (QUILLAN_IDLE_TIMEOUT_MS), --port-file PATH (QUILLAN_PORT_FILE:
// the port actually listened on is written there once listening), --plugins DIR.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/version.h"
#include "platform/window_thread.h"
#include "server/core/batch_output.h"
#include "server/core/configuration_file.h"
#include "server/core/log_helpers.h"
#include "server/core/preferences.h"
#include "server/core/server_app.h"
#include "server/core/server_log.h"

using namespace quillan;

namespace {

bool ParseNumber(const char* Text, long long Min, long long Max, long long& Value) {
  if (Text == nullptr || *Text == 0) return false;
  char* end = nullptr;
  const long long v = std::strtoll(Text, &end, 10);
  if (*end != 0 || v < Min || v > Max) return false;
  Value = v;
  return true;
}

int Usage(const char* Problem) {
  std::fprintf(stderr, "voQuillanServer: %s\nusage: voQuillanServer [--port N] [--idle-timeout MS] "
               "[--port-file PATH] [--plugins DIR]\n", Problem);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  server::TServerOptions options;
  std::string portFile;
  long long number = 0;
  if (const char* env = std::getenv("QUILLAN_PORT"); env && ParseNumber(env, 0, 65535, number)) options.Port = int(number);
  if (const char* env = std::getenv("QUILLAN_IDLE_TIMEOUT_MS"); env && ParseNumber(env, 1, 86400000, number))
    options.IdleTimeoutMs = static_cast<std::uint32_t>(number);
  if (const char* env = std::getenv("QUILLAN_PORT_FILE")) portFile = env;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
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
      return Usage(("unknown option " + arg).c_str());
    }
    ++i;
  }

  // SIGTERM and SIGINT ask for an orderly stop; every thread started from here on has them
  // blocked, and one thread waits for them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  platform::TWindowThread& window = platform::MainWindowThread();
  const platform::TVersionNumbers v = platform::ProgramVersion();
  const std::string version = std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." +
                              std::to_string(v.Release) + "." + std::to_string(v.Build);
  server::OpenLogFile(server::GetServerDataFolder() + "logs/", "voQuillanServer", version, server::lrDaily, 31, 0, false);
  server::ServerLog("*** Started Vorpane Quillan Server v" + version, true);
  int exitCode = 0;
  {
    server::TQuillanServerApp app(window);
    // Configuration and batch output: read before listening, written after a client's add
    // or delete and at the end; batch output runs while batch processing is on.
    server::TConfigurationFile configuration(app.Server(), server::Preferences());
    server::TBatchOutput batch(app.Server(), server::Preferences());
    options.BeforeListen = [&] { configuration.LoadConfiguration(); };
    app.Server().OnSourcesChanged = [&] { configuration.SaveConfiguration(); };
    configuration.OnPreferencesLoaded = [&] { batch.StartBatch(); };
    if (!app.Start(options)) return 1;
    batch.StartBatch();
    if (!portFile.empty()) {
      const std::string temporary = portFile + ".tmp";
      {
        std::ofstream out(temporary, std::ios::trunc);
        out << app.Port() << "\n";
      }
      std::rename(temporary.c_str(), portFile.c_str());
    }
    std::atomic<bool> stopping{false};
    std::thread signals([&] {
      int received = 0;
      sigwait(&stopSignals, &received);
      if (!stopping.exchange(true))
        server::ServerLog(std::string("Stop requested by signal ") + strsignal(received), true);
      window.Quit(0);
    });
    exitCode = window.Run();
    // The loop may also end otherwise: release the signal thread before leaving.
    if (!stopping.exchange(true)) pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    server::ServerLog("Quillan server stopping", true);
    batch.StopBatch();
    app.Stop();
    configuration.SaveConfiguration();
  }
  server::ServerLog("Quillan server stopped", true);
  server::CloseLogFile();
  return exitCode;
}
