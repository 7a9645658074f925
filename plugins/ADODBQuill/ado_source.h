#pragma once

// The database source: values of database tables in grid form, read live through its
// client for each request, or from a cache of one fixed table or query that a refresh
// thread fills.
//
// Locks: FLock (re-entrant) guards the settings and the client; the cache has its own lock,
// so cache lookups never wait for a fill. The refresh thread takes the factory lock before
// FLock and reports changes only after releasing both. Every lookup keeps its found value
// and its request state in locals: concurrent requests never see each other's.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "contract/quillan_interfaces.h"
#include "contract/source_base.h"
#include "platform/export.h"
#include "plugins/ADODBQuill/ado_client.h"
#include "plugins/ADODBQuill/ado_settings.h"
#include "plugins/ADODBQuill/data_cache.h"

namespace quillan::plugins::adodb {

using contract::IQuillan;
using contract::IQuillanWrapper;
using contract::IXML;
using contract::TResultArray;
using foundation::TXMLUnicode;

// The setup dialog: edits Settings in place, true on OK.
using TADODialogRunner = std::function<bool(TADOSettings& Settings)>;

// The table names of a schema listing (TABLE_NAME of each row), without the rows whose
// TABLE_TYPE is "SYSTEM TABLE" or "SYSTEM VIEW" (any ASCII case) unless IncludeSystem.
QUILLAN_API std::vector<std::string> SchemaTableNames(const platform::odbc::TOdbcTable& Schema, bool IncludeSystem);

class QUILLAN_API TvoADODBTableSourceQuill : public contract::TQuillanSourceBase {
 public:
  explicit TvoADODBTableSourceQuill(TADODialogRunner DialogRunner = {});
  ~TvoADODBTableSourceQuill() override;

  std::int32_t GetRepresentMode() override;
  bool GetTables(IXML* xml) override;
  bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) override;
  bool Configure() override;
  std::string GetConfigDescription() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  bool GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) override;
  bool BeginGetData() override;
  void EndGetData() override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;
  void BeforeDelete() override;
  void BeforeShutdown() override;
  bool BeginUpdates() override;
  void EndUpdates() override;
  bool GetListData(std::string_view Column, std::string_view Row, std::string_view Table, IXML* xml) override;

  // Lookups: numeric column and row (1), numeric column and text row (2), named column
  // and numeric row (3), named column and text row (4). True with Value when found.
  bool SetPosition1(std::string_view Table, int Column, int Row, TRequestContext& Context, std::string& Value);
  bool SetPosition2(std::string_view Table, int Column, std::string_view Row, TRequestContext& Context, std::string& Value);
  bool SetPosition3(std::string_view Table, std::string_view Column, int Row, TRequestContext& Context, std::string& Value);
  bool SetPosition4(std::string_view Table, std::string_view Column, std::string_view Row, TRequestContext& Context,
                    std::string& Value);

  // Refills the cache from the fixed table or query; true when the rows could be read.
  // Changed reports whether the cache's contents changed.
  bool UpdateLocalCache(bool& Changed);

  TADOSettings Settings();
  TDataCache& DataCache() { return FDataCache; }
  bool RefreshRunning();

 private:
  void StartRefresh();
  void StopRefresh();
  void RefreshLoop(std::int64_t PeriodMs, bool CacheMode);
  void RefreshCacheOnce();
  // Applies new settings: refresh stopped, then settings changed and client closed under
  // FLock, then the refresh restarted.
  void ApplySettings(const TADOSettings& Settings);
  // Record Row of Table read live; FieldIndex picks the field (-1: none).
  bool ReadRecord(std::string_view Table, int Row, TRequestContext& Context,
                  const std::function<int(const platform::odbc::TOdbcTable&)>& FieldIndex, std::string& Value);
  // The index forms "<n>": Read gets the record number n wrapped over the rows held.
  bool ReadIndexed(std::string_view Table, std::string_view Row, TRequestContext& Context, const char* Position,
                   const std::function<bool(int Record)>& Read);
  bool Lookup(std::string_view Table, std::string_view Column, std::string_view Row, TRequestContext& Context,
              std::string& Value);
  // Runs Body with the client open (opened for this call when it was not, and closed after
  // unless the connection is persistent), under FLock.
  template <class Body>
  bool WithClient(Body&& Run);
  // Writes the browse grid of the current rows, at most MaxRows of them.
  void WriteGrid(IXML* xml, std::size_t MaxRows);

  // FLock (re-entrant) guards the settings and the client.
  TADOSettings FSettings;
  // The settings as last loaded or saved, with their connection string's stored form: what
  // is written again while a changed password cannot be protected.
  TADOSettings FStored;
  std::string FStoredConnectionString;
  bool FHasStored = false;
  TADOClient FClient;
  TDataCache FDataCache;
  // Read by cache lookups without FLock; written only with the refresh stopped.
  std::atomic<bool> FCacheMode{false};
  std::atomic<bool> FFixedTable{false};
  std::atomic<bool> FWrapIndices{true};

  TADODialogRunner FDialogRunner;

  std::mutex FRefreshLock;
  std::condition_variable FRefreshSignal;
  bool FRefreshStop = false;
  std::thread FRefreshThread;
};

}  // namespace quillan::plugins::adodb
