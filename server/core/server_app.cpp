#include "server/core/server_app.h"

#include <filesystem>

#include "platform/paths.h"
#include "server/core/server_log.h"

namespace quillan::server {

TQuillanServerApp::TQuillanServerApp(platform::TWindowThread& Window, TQuillanServerPreferences& Prefs)
    : FWindow(Window), FPrefs(Prefs), FServer(std::make_unique<TQuillServer>(Prefs)) {
  FPrefs.QuillanServer = FServer.get();
  FServer->EventLinks().Add(contract::TEventLink::Of<&TQuillanServerApp::OnServerEvent>(this));
}

TQuillanServerApp::~TQuillanServerApp() {
  Stop();
  FServer->EventLinks().Remove(contract::TEventLink::Of<&TQuillanServerApp::OnServerEvent>(this));
  if (FPrefs.QuillanServer == FServer.get()) FPrefs.QuillanServer = nullptr;
  FServer.reset();
}

bool TQuillanServerApp::Start(const TServerOptions& Options) {
  if (Options.IdleTimeoutMs > 0) FPrefs.ClientTimeout = Options.IdleTimeoutMs;
  std::string folder = Options.PluginFolder;
  if (folder.empty())
    folder = (std::filesystem::path(platform::ExecutablePath()).parent_path() / "quillans").string();
  FServer->Factories().EnumFactories(folder, &FWindow);
  if (Options.BeforeListen) Options.BeforeListen();
  const int port = Options.Port >= 0 ? Options.Port : FPrefs.PortNum;
  if (!FServer->Start(static_cast<std::uint16_t>(port))) {
    ServerLog("Could not start the Quillan server on port " + std::to_string(port) + ": " + FServer->LastError(), true);
    return false;
  }
  FStopped = false;
  ServerLog("Quillan server listening on port " + std::to_string(FServer->Port()) + " with " +
                std::to_string(FServer->Factories().Count()) + " plug-in types",
            true);
  return true;
}

void TQuillanServerApp::Stop() {
  if (FStopped) return;
  FStopped = true;
  // Readers waiting for the window thread are released by its quitting.
  FServer->Stop();
  FServer->Factories().StopQuillans();
}

void TQuillanServerApp::OnServerEvent(int State, void* Data) {
  switch (State) {
    case kLinkDeleteSource:
      FWindow.Send([&] { FServer->ExecuteDeleteSource(*static_cast<TSourceMessage*>(Data)); });
      break;
    case kLinkAddSource:
      FWindow.Send([&] { FServer->ExecuteAddSource(*static_cast<TAddSourceMessage*>(Data)); });
      break;
    default:
      // The source list is repainted by a window, and there is none headless.
      break;
  }
}

}  // namespace quillan::server
