/*
 * Owns the log window and the main window and decides whether windows can be made at all. The main
 * window gets a plain pointer to the log window, so that link is cut before the log window is
 * destroyed. The two forward functions stamp a line with the current time and pass it on to the
 * log window.
 */
#include "server/ui/server_windows.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/display.h"
#include "server/ui/log_window.h"
#include "server/ui/main_window.h"

namespace quillan::server::ui {

bool DisplayAvailable(platform::TDisplayHold* Hold) {
  std::string why;
  if (platform::DisplayReachable(&why, Hold)) return true;
  // A named display that does not answer means a headless run, said once where a person sees it.
  if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr)
    std::fprintf(stderr, "voQuillanServer: %s; running without windows\n", why.c_str());
  return false;
}

TServerWindows::TServerWindows(ISourceHost& Host)
    : FLog(std::make_unique<TfrmLogWindow>()), FMain(std::make_unique<TfrmMain>(Host)) {
  FMain->SetLogWindow(FLog.get());
}

TServerWindows::~TServerWindows() {
  // After Shutdown() this repeats a cleared link; without Shutdown() it is the only place that
  // clears it.
  if (FMain) FMain->SetLogWindow(nullptr);
}

void TServerWindows::Show() {
  FMain->RestorePosition();
  FMain->UpdateCaption();
  FMain->RebuildSourceList();
  FMain->show();
}

void TServerWindows::Shutdown() {
  FMain->SetLogWindow(nullptr);
  // Only after the main window has let go of its pointer, which would otherwise dangle.
  FLog.reset();
  FMain->SavePosition();
}

std::unique_ptr<TServerWindows> CreateServerWindows(ISourceHost& Host) {
  return std::make_unique<TServerWindows>(Host);
}

void ForwardServerLogLine(std::string_view Msg, bool Flush) {
  if (Flush) LogWindowAddMessage(std::chrono::system_clock::now(), false, "Server", "", std::string(Msg));
}

void ForwardSourceLogLine(bool IsError, std::string_view TypeName, std::string_view SourceName, std::string_view Msg) {
  LogWindowAddMessage(std::chrono::system_clock::now(), IsError, std::string(TypeName), std::string(SourceName),
                      std::string(Msg));
}

}  // namespace quillan::server::ui
