#pragma once

// The entry point of the server's windows. The program creates them only when a display
// exists, after the host has loaded its plug-ins and before the configuration is read:
//
//   std::unique_ptr<QApplication> app;                   // QCoreApplication when headless
//   std::unique_ptr<ui::TServerWindows> windows;
//   if (ui::DisplayAvailable()) windows = ui::CreateServerWindows(host);   // host: ISourceHost
//   ...load the configuration, start the servers...
//   if (windows) windows->Show();
//   ...event loop...
//   at Stop, first: if (windows) windows->Shutdown();
//
// Log lines reach the log window through ForwardServerLogLine (the server's lines) and
// LogWindowAddMessage (a source's lines), from any thread.

#include <memory>
#include <string_view>

#include "platform/display.h"
#include "platform/export.h"
#include "server/ui_logic/source_host.h"

namespace quillan::server::ui {

class TfrmLogWindow;
class TfrmMain;

// True when DISPLAY or WAYLAND_DISPLAY names a display that answers; a named display that
// does not is reported on stderr and the server runs headless. Hold keeps the connection
// that asked until the toolkit has connected (see platform::TDisplayHold).
QUILLAN_API bool DisplayAvailable(platform::TDisplayHold* Hold = nullptr);

class QUILLAN_API TServerWindows {
 public:
  // Needs a QApplication.
  explicit TServerWindows(ISourceHost& Host);
  ~TServerWindows();
  TServerWindows(const TServerWindows&) = delete;
  TServerWindows& operator=(const TServerWindows&) = delete;

  TfrmMain& Main() const { return *FMain; }
  TfrmLogWindow* LogWindow() const { return FLog.get(); }

  // Restores the kept position and shows the main window with its caption up to date.
  void Show();
  // The first steps of the server's stop: the log window goes (later lines are dropped) and
  // the main window's position is saved.
  void Shutdown();

 private:
  std::unique_ptr<TfrmLogWindow> FLog;
  std::unique_ptr<TfrmMain> FMain;
};

QUILLAN_API std::unique_ptr<TServerWindows> CreateServerWindows(ISourceHost& Host);

// A server log line: flushed lines also go to the log window as "Server" lines. Fits
// SetServerLogSink.
QUILLAN_API void ForwardServerLogLine(std::string_view Msg, bool Flush);
// A source's log line for the log window (the host's AddLogMessage).
QUILLAN_API void ForwardSourceLogLine(bool IsError, std::string_view TypeName, std::string_view SourceName,
                                      std::string_view Msg);

}  // namespace quillan::server::ui
