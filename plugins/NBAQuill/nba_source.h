#pragma once

// The NBA source: a thin source layer over one connection, which owns the model, tables,
// REST and stream work. Clients read a table (t), a path (c) and an attribute (r).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "contract/quillan_interfaces.h"
#include "contract/source_factory.h"
#include "plugins/NBAQuill/nba_connection.h"

namespace quillan::plugins::nba {

using contract::IQuillan;
using contract::IQuillanWrapper;
using contract::IXML;
using contract::TQuillanCaps;
using contract::TResultArray;

inline constexpr const char* kNBASourceTypeName = "NBA NGSS Quillan Source";
inline constexpr const char* kNBASourceDescription = "Provides access to NBA NGSS stats.";
inline constexpr std::string_view kNBARegistryKey = "Software\\Kalvoro\\NBAQuill";

struct TNBASettings {
  std::string Host;
  std::string APIKey;
  std::string LocalDataFolder;
  bool SaveMessages = false;
  std::int32_t RestPort = kDefaultRestPort;
  std::int32_t StreamPort = kDefaultStreamPort;
};

// Shows the setup dialog on a copy of the settings; true (settings written) on OK.
using TNBASetupRunner = std::function<bool(TNBASettings& Settings)>;

// The status window of one source, bound to its connection; freed with the source.
class TNBARuntimeWindow {
 public:
  virtual ~TNBARuntimeWindow() = default;
  virtual void Show() = 0;
};
using TNBAWindowMaker = std::function<std::unique_ptr<TNBARuntimeWindow>(TNBAConnection& Connection)>;

// The server's data folder + "NBA/".
std::string DefaultNBADataFolder();
// The key text of the stored API key: the CryptKey setting, else the built-in default.
std::string NBACryptKey();

class TNBASource final : public contract::TInterfacedObject<IQuillan> {
 public:
  explicit TNBASource(TNBASetupRunner SetupRunner = {}, TNBAWindowMaker WindowMaker = {});
  ~TNBASource() override;

  void Init(IQuillanWrapper* Wrapper) override;
  void UnlinkWrapper() override;
  std::int32_t GetRepresentMode() override;
  bool GetTables(IXML* xml) override;
  bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) override;
  void* GetUserData() override;
  void SetUserData(void* Value) override;
  bool Configure() override;
  std::string GetName() override;
  void SetName(std::string_view Value) override;
  std::string GetConfigDescription() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  bool GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) override;
  bool BeginGetData() override;
  void EndGetData() override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;
  std::string GetLastError() override;
  void BeforeDelete() override;
  void BeforeShutdown() override;
  bool BeginUpdates() override;
  void EndUpdates() override;
  bool GetListData(std::string_view Column, std::string_view Row, std::string_view Table, IXML* xml) override;
  void GetCaps(TQuillanCaps& Caps) override;
  void ShowRuntime() override;
  void PrefetchData(TXMLUnicode* Request) override;

  TNBAConnection& Connection() { return *FNBA; }
  TNBASettings Settings();

 private:
  void ApplySettings();

  std::shared_mutex FWrapperLock;  // held (shared) while a thread calls the wrapper
  IQuillanWrapper* FWrapper = nullptr;
  std::string FLastError;
  std::string FName = "NBA Stats";
  void* FUserData = nullptr;
  std::string FData;
  std::mutex FSettingsLock;
  TNBASettings FSettings;
  TNBASetupRunner FSetupRunner;
  TNBAWindowMaker FWindowMaker;
  std::unique_ptr<TNBAConnection> FNBA;
  std::unique_ptr<TNBARuntimeWindow> FWindow;  // after FNBA: it goes first
};

class TNBAFactory final : public contract::TSourceFactory {
 public:
  explicit TNBAFactory(TNBASetupRunner SetupRunner = {}, TNBAWindowMaker WindowMaker = {})
      : TSourceFactory(contract::MakeQuillanUID("NBAG"), kNBASourceTypeName, kNBASourceDescription,
                       [SetupRunner = std::move(SetupRunner), WindowMaker = std::move(WindowMaker)]() -> IQuillan* {
                         return new TNBASource(SetupRunner, WindowMaker);
                       }) {}
};

}  // namespace quillan::plugins::nba
