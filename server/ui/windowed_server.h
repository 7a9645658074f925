#pragma once

// The server with a display: the windows over the running server's host and configuration,
// and the toolkit's loop on the main thread driving the window thread. The program creates
// one (and the QApplication before it) only when a display exists; headless it never does.
//
// Setting QUILLAN_SCREENSHOT_DIR makes the shown windows draw themselves into PNG files in
// that folder (main window, log window, the browse dialog on the first source) and list
// them with their sizes in "screenshots.txt": how tests see the windows a real server shows.

#include <memory>
#include <string>

#include "platform/export.h"
#include "platform/window_thread.h"
#include "server/core/server_app.h"

namespace quillan::server::ui {

class QUILLAN_API TWindowedServer {
 public:
  // Needs the QApplication. Made once the plug-ins are loaded, before the configuration is
  // read (TServerOptions::OnPluginsLoaded); goes before App does. VersionText as the
  // caption shows it after its "v" ("1.0 build 7"). While it runs, exceptions that escape
  // are shown in the exception dialog.
  TWindowedServer(TQuillanServerApp& App, platform::TWindowThread& Window, std::string VersionText);
  ~TWindowedServer();
  TWindowedServer(const TWindowedServer&) = delete;
  TWindowedServer& operator=(const TWindowedServer&) = delete;

  // Once the servers run.
  void Show();
  // The loop, until the window thread quits (stop request, signal, Exit); its exit code.
  int Run();
  // The first step of the stop: the log window goes and the main window's position is kept;
  // log lines no longer reach the windows, and exceptions are no longer shown.
  void Shutdown();

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

}  // namespace quillan::server::ui
