#pragma once

// TStatsSource: the one source type of the scores plug-in. It owns a feed engine, serves
// the engine's output document by path (column) and attribute (row), keeps its settings in
// the server's configuration and has a runtime window per source.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "contract/quillan_interfaces.h"
#include "contract/source_factory.h"
#include "plugins/StatsScoresQuill/stats_engine.h"
#include "plugins/StatsScoresQuill/stats_settings.h"

namespace quillan::plugins::stats {

inline constexpr const char* kStatsFactoryName = "Stats Perform Quillan Source";
inline constexpr const char* kStatsSourceName = "Stats Perform Scores";

// A runtime window shown for one engine; freed with its source.
class TRuntimeWindow {
 public:
  virtual ~TRuntimeWindow() = default;
  virtual void Show() = 0;
};
using TRuntimeWindowMaker = std::function<std::unique_ptr<TRuntimeWindow>(TStats& Stats)>;

class TStatsSource final : public contract::TInterfacedObject<contract::IQuillan> {
 public:
  TStatsSource(TStatsSetupRunner SetupRunner = {}, TRuntimeWindowMaker WindowMaker = {});
  ~TStatsSource() override;

  void Init(contract::IQuillanWrapper* Wrapper) override;
  void UnlinkWrapper() override;
  std::int32_t GetRepresentMode() override;
  bool GetTables(contract::IXML* xml) override;
  bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, contract::IXML* xml) override;
  void* GetUserData() override;
  void SetUserData(void* Value) override;
  bool Configure() override;
  std::string GetName() override;
  void SetName(std::string_view Value) override;
  std::string GetConfigDescription() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  bool GetMultiDataFromXML(TXMLUnicode* Request, contract::TResultArray& Data) override;
  bool BeginGetData() override;
  void EndGetData() override;
  void SaveToXML(contract::IXML* xml) override;
  void LoadFromXML(contract::IXML* xml) override;
  std::string GetLastError() override;
  void BeforeDelete() override;
  void BeforeShutdown() override;
  bool BeginUpdates() override;
  void EndUpdates() override;
  bool GetListData(std::string_view Column, std::string_view Row, std::string_view Table, contract::IXML* xml) override;
  void GetCaps(contract::TQuillanCaps& Caps) override;
  void ShowRuntime() override;
  void PrefetchData(TXMLUnicode* Request) override;

  TStats& Stats() noexcept { return *FStats; }
  TStatsSettings Settings();

 private:
  // Under FSettingsLock: restarts the engine with FSettings.
  void ApplySettings();
  void AddLog(bool IsError, std::string_view Text);

  std::atomic<contract::IQuillanWrapper*> FWrapper{nullptr};
  std::string FLastError;
  std::string FName = kStatsSourceName;
  void* FUserData = nullptr;
  std::string FData;
  // "gc" and "sc" run on connection threads, Configure on the window thread: the settings
  // and the engine's restart with them are one step. Taken before the engine lock.
  std::mutex FSettingsLock;
  TStatsSettings FSettings;
  std::unique_ptr<TStats> FStats;
  std::string ACrptKey;
  TStatsSetupRunner FSetupRunner;
  TRuntimeWindowMaker FWindowMaker;
  std::unique_ptr<TRuntimeWindow> FWindow;
};

class TStatsSourceFactory final : public contract::TSourceFactory {
 public:
  TStatsSourceFactory(TStatsSetupRunner SetupRunner = {}, TRuntimeWindowMaker WindowMaker = {});
};

}  // namespace quillan::plugins::stats
