#pragma once

// The headless server around the protocol server: loads the plug-ins, listens, and carries
// out on the window thread what connection threads hand over (adding and deleting sources).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/export.h"
#include "platform/window_thread.h"
#include "server/core/preferences.h"
#include "server/core/quill_server.h"

namespace quillan::server {

struct QUILLAN_API TServerOptions {
  int Port = -1;                 // below 0: the preferences' port; 0: any free port
  std::uint32_t IdleTimeoutMs = 0;  // 0: the preferences' time-out
  std::string PluginFolder;      // empty: "quillans" beside the executable
  // Runs once the plug-ins are loaded, before listening: the configuration is read here.
  std::function<void()> BeforeListen;
};

class QUILLAN_API TQuillanServerApp {
 public:
  explicit TQuillanServerApp(platform::TWindowThread& Window, TQuillanServerPreferences& Prefs = Preferences());
  // Stops (when still running) and frees the host.
  ~TQuillanServerApp();
  TQuillanServerApp(const TQuillanServerApp&) = delete;
  TQuillanServerApp& operator=(const TQuillanServerApp&) = delete;

  // Loads the plug-ins and starts listening; false (logged) when the port cannot be taken.
  bool Start(const TServerOptions& Options);
  // Closes every connection, then tells every source the server stops.
  void Stop();
  TQuillServer& Server() { return *FServer; }
  std::uint16_t Port() const { return FServer->Port(); }

 private:
  void OnServerEvent(int State, void* Data);

  platform::TWindowThread& FWindow;
  TQuillanServerPreferences& FPrefs;
  std::unique_ptr<TQuillServer> FServer;
  bool FStopped = false;
};

}  // namespace quillan::server
