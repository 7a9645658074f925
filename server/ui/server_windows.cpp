#include "server/ui/server_windows.h"

#include <cstdlib>

#include "server/ui/log_window.h"
#include "server/ui/main_window.h"

namespace quillan::server::ui {

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

TServerWindows::TServerWindows(ISourceHost& Host)
    : FLog(std::make_unique<TfrmLogWindow>()), FMain(std::make_unique<TfrmMain>(Host)) {
  FMain->SetLogWindow(FLog.get());
}

TServerWindows::~TServerWindows() {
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
