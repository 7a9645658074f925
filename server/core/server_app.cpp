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
  if (FListening.load())
    MainWindowLog("Server started listening on port: " + std::to_string(FServer->Port()), true);
  else
    MainWindowLog("Error: Server failed to open port " + std::to_string(Port) + " (" + FServer->LastError() + ")", true);
  return FListening;
}

bool TQuillanServerApp::RestartListening() {
  if (FStopped) return false;
  if (FRestarting) {
    // A task run while the connections close asked again: the round under way repeats.
    FRestartAgain = true;
    return false;
  }
  FRestarting = true;
  bool listening = false;
  try {
    do {
      FRestartAgain = false;
      const int port = FPrefs.PortNum;  // the preferences belong to the window thread
      // Stop waits for every connection's reader; a reader in "add" or "delete" waits for
      // the window thread, which runs its task meanwhile.
      FWindow.RunAside([&] {
        FServer->Stop();
        FListening = false;
        listening = Listen(port);
      });
    } while (FRestartAgain && !FStopped);
  } catch (...) {
    FRestarting = false;
    throw;
  }
  FRestarting = false;
  return listening;
}

void TQuillanServerApp::Shutdown() {
  if (FStopped) return;
  FStopped = true;
  FBatch->StopBatch();
  // Readers waiting for the window thread were released by its quitting; when it still runs
  // (a stop before or without the loop) it goes on with their tasks while they end.
  FWindow.RunAside([this] {
    FServer->Stop();
    FListening = false;
  });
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
