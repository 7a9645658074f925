#pragma once

// The settings of a database source, their settings element, and the rules that derive
// from them (limit clause, cache mode).

#include <cstdint>
#include <string>

#include "contract/xml_interfaces.h"
#include "foundation/guid.h"
#include "platform/export.h"
#include "plugins/ADODBQuill/sort_fields.h"
#include "plugins/ADODBQuill/template_list.h"

namespace quillan::plugins::adodb {

enum TDBMode : std::uint8_t { tdbmMS = 0, tdbmMYSQL = 1, tdbmStandard = 2 };
enum TLimitClause : std::uint8_t { trlTOP = 0, trlLIMIT = 1, trlNONE = 2 };

// Values of a new source; LoadADOSettings has defaults of its own for missing elements.
struct QUILLAN_API TADOSettings {
  std::string ConnectionString;
  foundation::TGUID SelectedTemplate{};
  std::string Query = "SELECT * FROM [TableName]";
  bool QueryMode = false;
  bool FixedTable = false;
  bool UseLocalCache = false;  // only ever true together with FixedTable
  std::int32_t RefreshTime = 0;  // seconds; 0: no refresh thread
  std::string TableName;
  bool WrapIndices = true;
  TDBMode DBMode = tdbmMS;
  bool LimitRecord = true;
  bool OptimizeQuery = true;
  bool LogSQL = false;
  std::int32_t MaxBrowseRecords = 200;
  bool UsePersistentConnection = false;
  bool IncludeSystemTables = false;
  TSortFields SortFields;

  TLimitClause LimitClause() const { return DBMode == tdbmMYSQL ? trlLIMIT : trlTOP; }
  bool CacheMode() const { return UseLocalCache && FixedTable; }
  // The refresh period in milliseconds (64-bit: the dialog allows periods whose
  // milliseconds overflow 32 bits).
  std::int64_t RefreshMilliseconds() const { return static_cast<std::int64_t>(RefreshTime) * 1000; }
};

// The settings element's children, the connection string in its stored form (secret values
// protected, see below). Loading opens protected values and takes plain ones as they are;
// Stored, when given, gets the stored form as read.
QUILLAN_API void SaveADOSettings(const TADOSettings& Settings, const std::string& StoredConnectionString,
                                 contract::IXML* xml);
QUILLAN_API void LoadADOSettings(TADOSettings& Settings, contract::IXML* xml, std::string* Stored = nullptr);

// The stored form of a connection string: each secret value protected
// (platform/data_protection); one already protected (by a key this user cannot read) stays
// as it is. False when a value could not be protected: no key could be read or made.
QUILLAN_API bool ProtectSecrets(const std::string& ConnectionString, std::string& Stored);
// Protected values opened; the others as they are.
QUILLAN_API std::string UnprotectSecrets(const std::string& ConnectionString);
// A stored form without the secret values that are not protected.
QUILLAN_API std::string ProtectedSecretsOnly(const std::string& Stored);

}  // namespace quillan::plugins::adodb
