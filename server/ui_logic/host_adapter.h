#pragma once

// The windows' view of the server's own plug-in host and configuration file. Every source
// is looked up by name under the host's lock and held by reference for the length of the
// call, so a source that a client deletes meanwhile is never reached through a stale
// pointer.
//
// What belongs to the running program (batch output, the protocol server's restart, the
// orderly stop, the port, the version) comes in as callbacks.

#include <functional>
#include <string>

#include "platform/export.h"
#include "server/core/configuration_file.h"
#include "server/core/quillan_host.h"
#include "server/ui_logic/source_host.h"

namespace quillan::server::ui {

class QUILLAN_API TQuillanHostAdapter final : public ISourceHost {
 public:
  TQuillanHostAdapter(TQuillanFactories& Host, TConfigurationFile& Configuration);

  std::function<std::int32_t()> OnPort;
  std::function<std::string()> OnVersionText;
  std::function<void()> OnStopBatch, OnStartBatch, OnRestartProtocolServer, OnShutdown;

  std::vector<TFactoryInfo> Factories() override;
  std::vector<TSourceInfo> Sources() override;
  std::string AddSource(int FactoryIndex) override;
  bool ConfigureSource(const std::string& Name) override;
  void ShowRuntime(const std::string& Name) override;
  bool RenameSource(const std::string& Name, const std::string& NewName) override;
  bool SetDescription(const std::string& Name, const std::string& Description) override;
  bool DeleteSource(const std::string& Name) override;
  bool SetSourceEnabled(const std::string& Name, bool Enabled) override;
  std::vector<std::string> GetTables(const std::string& Name) override;
  bool BrowseDocument(const std::string& Name, const std::string& Table, foundation::TXMLUnicode& Doc) override;
  void SaveConfiguration() override;
  bool WriteConfiguration(const std::string& FileName, const std::string& OnlySource) override;
  bool ReadConfiguration(const std::string& FileName, bool Append) override;
  std::int32_t Port() override { return OnPort ? OnPort() : Preferences().PortNum; }
  std::string VersionText() override { return OnVersionText ? OnVersionText() : std::string(); }
  void StopBatch() override {
    if (OnStopBatch) OnStopBatch();
  }
  void StartBatch() override {
    if (OnStartBatch) OnStartBatch();
  }
  void RestartProtocolServer() override {
    if (OnRestartProtocolServer) OnRestartProtocolServer();
  }
  void Shutdown() override {
    if (OnShutdown) OnShutdown();
  }

 private:
  // The enabled source's object, with a reference; null otherwise.
  TInterfacePtr<IQuillan> Object(const std::string& Name, TQuillanPtr* Record = nullptr);

  TQuillanFactories& FHost;
  TConfigurationFile& FConfiguration;
};

}  // namespace quillan::server::ui
