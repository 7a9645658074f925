#pragma once

// The headless server: the protocol server with its plug-in host, the configuration file and
// batch output, started and stopped in one fixed order. It also carries out on the window
// thread what connection threads hand over (adding and deleting sources).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/export.h"
#include "platform/window_thread.h"
#include "server/core/batch_output.h"
#include "server/core/configuration_file.h"
#include "server/core/preferences.h"
#include "server/core/quill_server.h"

namespace quillan::server {

struct QUILLAN_API TServerOptions {
  int Port = -1;                 // below 0: the preferences' port; 0: any free port
  std::uint32_t IdleTimeoutMs = 0;  // 0: the preferences' time-out
  std::string PluginFolder;      // empty: "quillans" beside the executable
  // Runs once the plug-ins are loaded, before the configuration is read: the windows are
  // created here.
  std::function<void()> OnPluginsLoaded;
  // Runs once the plug-ins are loaded and the configuration is read, before listening.
  std::function<void()> BeforeListen;
};

class QUILLAN_API TQuillanServerApp {
 public:
  // DataFolder (ending with "/") holds the configuration file.
  explicit TQuillanServerApp(platform::TWindowThread& Window, TQuillanServerPreferences& Prefs = Preferences(),
                             std::string DataFolder = GetServerDataFolder());
  // Shutdown when still running; then the configuration file is written (once, and only when
  // Start read it), and the sources are freed, the factories released and the libraries
  // unloaded.
  ~TQuillanServerApp();
  TQuillanServerApp(const TQuillanServerApp&) = delete;
  TQuillanServerApp& operator=(const TQuillanServerApp&) = delete;

  // Loads the plug-ins, reads the configuration, listens and starts batch output when it is
  // on. False when the port could not be taken: that is logged, and the server runs on
  // without listening.
  bool Start(const TServerOptions& Options);
  // The orderly stop: batch output stops; the protocol server stops listening, closes every
  // connection and waits until all have ended; every source gets BeforeShutdown, last first.
  // Later calls do nothing. Window thread.
  void Shutdown();
  // Listens anew on the preferences' port (after it was changed); false as Start. On the
  // window thread the connections are closed from another thread while the window thread
  // goes on with what connection threads hand it (an "add" or "delete" under way), so that
  // neither waits for the other. Called again meanwhile (from a task that ran), it only asks
  // for one more round, with the port then set.
  bool RestartListening();

  // With windows, on the window thread: a client's delete goes through the main window
  // (which closes a browse dialog open on the source first), and the source list is
  // repainted when a client changes it. Unset headless.
  std::function<void(const std::string& Name)> OnDeleteSourceRequest;
  std::function<void()> OnRepaintSources;

  TQuillServer& Server() { return *FServer; }
  TConfigurationFile& Configuration() { return *FConfiguration; }
  TBatchOutput& Batch() { return *FBatch; }
  // The port listened on; 0 when not listening.
  std::uint16_t Port() const { return FListening.load() ? FServer->Port() : 0; }

 private:
  void OnServerEvent(int State, void* Data);

  platform::TWindowThread& FWindow;
  TQuillanServerPreferences& FPrefs;
  std::unique_ptr<TQuillServer> FServer;
  std::unique_ptr<TConfigurationFile> FConfiguration;
  std::unique_ptr<TBatchOutput> FBatch;
  bool Listen(int Port);

  bool FConfigurationRead = false;
  // Written by the thread that stops and starts the protocol server, read by the window's.
  std::atomic<bool> FListening{false};
  bool FStopped = false;
  bool FRestarting = false;  // window thread
  bool FRestartAgain = false;
};

}  // namespace quillan::server
