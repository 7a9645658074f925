#include "server/core/server_app.h"

#include <filesystem>

#include "platform/paths.h"
#include "server/core/server_log.h"

namespace quillan::server {

TQuillanServerApp::TQuillanServerApp(platform::TWindowThread& Window, TQuillanServerPreferences& Prefs,
                                     std::string DataFolder)
    : FWindow(Window), FPrefs(Prefs), FServer(std::make_unique<TQuillServer>(Prefs)) {
  FPrefs.QuillanServer = FServer.get();
  FServer->EventLinks().Add(contract::TEventLink::Of<&TQuillanServerApp::OnServerEvent>(this));
  FConfiguration = std::make_unique<TConfigurationFile>(*FServer, FPrefs, std::move(DataFolder));
  FBatch = std::make_unique<TBatchOutput>(*FServer, FPrefs);
  // A client's add or delete is written at once; preferences read anew restart batch output.
  FServer->OnSourcesChanged = [this] { FConfiguration->SaveConfiguration(); };
  FConfiguration->OnPreferencesLoaded = [this] { FBatch->StartBatch(); };
}

TQuillanServerApp::~TQuillanServerApp() {
  Shutdown();
  if (FConfigurationRead) FConfiguration->SaveConfiguration();
  FServer->OnSourcesChanged = nullptr;
  // Batch output is bound to the server's events: it goes first.
  FBatch.reset();
  FConfiguration.reset();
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
  if (Options.OnPluginsLoaded) Options.OnPluginsLoaded();
  FConfiguration->LoadConfiguration();
  FConfigurationRead = true;
  if (Options.BeforeListen) Options.BeforeListen();
  FStopped = false;
  Listen(Options.Port >= 0 ? Options.Port : FPrefs.PortNum);
  FBatch->StartBatch();
  return FListening;
}

bool TQuillanServerApp::Listen(int Port) {
  FListening = FServer->Start(static_cast<std::uint16_t>(Port));
  if (FListening)
    MainWindowLog("Server started listening on port: " + std::to_string(FServer->Port()), true);
  else
    MainWindowLog("Error: Server failed to open port " + std::to_string(Port) + " (" + FServer->LastError() + ")", true);
  return FListening;
}

bool TQuillanServerApp::RestartListening() {
  if (FStopped) return false;
  FServer->Stop();
  FListening = false;
  return Listen(FPrefs.PortNum);
}

void TQuillanServerApp::Shutdown() {
  if (FStopped) return;
  FStopped = true;
  FBatch->StopBatch();
  // Readers waiting for the window thread were released by its quitting.
  FServer->Stop();
  FListening = false;
  FServer->Factories().StopQuillans();
}

void TQuillanServerApp::OnServerEvent(int State, void* Data) {
  switch (State) {
    case kLinkDeleteSource:
      FWindow.Send([&] {
        auto& message = *static_cast<TSourceMessage*>(Data);
        if (OnDeleteSourceRequest && message.Source) {
          OnDeleteSourceRequest(message.Source->Name());
          message.Done = true;
        } else {
          FServer->ExecuteDeleteSource(message);
        }
      });
      break;
    case kLinkAddSource:
      FWindow.Send([&] {
        FServer->ExecuteAddSource(*static_cast<TAddSourceMessage*>(Data));
        if (OnRepaintSources) OnRepaintSources();
      });
      break;
    default:
      // The source list is repainted by a window, and there is none headless.
      if (State == kLinkRepaint && OnRepaintSources) FWindow.Post([this] { OnRepaintSources(); });
      break;
  }
}

}  // namespace quillan::server
