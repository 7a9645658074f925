/*
 * Moves a source's settings to and from XML and converts the secrets in its connection string
 * between plain and protected form. Saving takes the stored connection string as a separate
 * argument, which the caller gets from ProtectSecrets beforehand. Loading opens the protected
 * values for use and can hand back the string as it was read, so the caller can tell which form it
 * came in.
 */
#include "plugins/ADODBQuill/ado_settings.h"

#include <memory>

#include "platform/data_protection.h"
#include "platform/odbc/connection_string.h"

namespace quillan::plugins::adodb {

using platform::odbc::TConnectionPair;

// Goes through the keyword and value pairs and replaces only plain, non-empty secrets. When
// protection fails, Stored holds an empty value in that place, so a caller must not keep Stored
// after a false result.
bool ProtectSecrets(const std::string& ConnectionString, std::string& Stored) {
  bool whole = true;
  Stored = platform::odbc::ReplaceValues(ConnectionString, [&](const TConnectionPair& p) -> std::optional<std::string> {
    if (!platform::odbc::IsSecretKeyword(p.Keyword) || p.Value.empty() || platform::IsProtectedData(p.Value))
      return std::nullopt;
    std::string protectedValue = platform::ProtectData(p.Value);
    if (protectedValue.empty()) whole = false;
    return protectedValue;
  });
  return whole;
}

std::string UnprotectSecrets(const std::string& ConnectionString) {
  return platform::odbc::ReplaceValues(ConnectionString, [](const TConnectionPair& p) -> std::optional<std::string> {
    std::string plain;
    // A secret that cannot be opened, whether plain or protected with another key, passes through
    // unchanged.
    if (platform::odbc::IsSecretKeyword(p.Keyword) && platform::UnprotectData(p.Value, plain)) return plain;
    return std::nullopt;
  });
}

std::string ProtectedSecretsOnly(const std::string& Stored) {
  return platform::odbc::ReplaceValues(Stored, [](const TConnectionPair& p) -> std::optional<std::string> {
    if (!platform::odbc::IsSecretKeyword(p.Keyword) || platform::IsProtectedData(p.Value)) return std::nullopt;
    return std::string();
  });
}

void SaveADOSettings(const TADOSettings& S, const std::string& StoredConnectionString, contract::IXML* xml) {
  // S.ConnectionString holds opened secrets and is deliberately not what gets written.
  xml->WriteElement("connectionstring", StoredConnectionString);
  xml->WriteElement("query", S.Query);
  xml->WriteElementBool("querymode", S.QueryMode);
  xml->WriteElementInt("refreshtime", S.RefreshTime);
  xml->WriteElement("tablename", S.TableName);
  xml->WriteElementBool("wrapindices", S.WrapIndices);
  xml->WriteElementInt("dbmode", S.DBMode);
  xml->WriteElementBool("limitrecord", S.LimitRecord);
  xml->WriteElementBool("optimizeq", S.OptimizeQuery);
  xml->WriteElementBool("fixedtable", S.FixedTable);
  xml->WriteElementBool("uselocalcache", S.UseLocalCache);
  xml->WriteElementBool("logsql", S.LogSQL);
  xml->WriteElementInt("maxbrowse", S.MaxBrowseRecords);
  xml->WriteElementGUID("selectedtemp", S.SelectedTemplate);
  xml->WriteElementBool("usepersistentconnection", S.UsePersistentConnection);
  xml->WriteElementBool("systemtables", S.IncludeSystemTables);
  xml->CreateElement("fields");
  for (int i = 0; i < S.SortFields.Count(); ++i) {
    xml->CreateElement("field");
    S.SortFields.Fields(i)->SaveToXML(xml);
    xml->CloseElement();
  }
  xml->CloseElement();
}

void LoadADOSettings(TADOSettings& S, contract::IXML* xml, std::string* Stored) {
  const std::string stored = xml->TextByName("connectionstring")->AsString("");
  S.ConnectionString = UnprotectSecrets(stored);
  if (Stored != nullptr) *Stored = stored;
  S.Query = xml->TextByName("query")->AsString("");
  S.QueryMode = xml->TextByName("querymode")->AsBool(false);
  S.RefreshTime = xml->TextByName("refreshtime")->AsInteger(5);
  S.TableName = xml->TextByName("tablename")->AsString("");
  S.WrapIndices = xml->TextByName("wrapindices")->AsBool(false);
  const std::int32_t mode = xml->TextByName("dbmode")->AsInteger(0);
  // Any number other than the known modes falls back to tdbmMS, so a stored 7 loads as 0.
  S.DBMode = mode == tdbmMYSQL ? tdbmMYSQL : mode == tdbmStandard ? tdbmStandard : tdbmMS;
  // SaveADOSettings writes no "clause" element, but where one is present it overrides
  // "limitrecord". For example, clause 1 with dbmode 0 gives LimitRecord true and DBMode
  // tdbmMYSQL, and clause 2 gives LimitRecord false.
  const std::int32_t clause = xml->TextByName("clause")->AsInteger(-1);
  if (clause != -1) {
    S.LimitRecord = clause != trlNONE;
    if (clause == trlLIMIT && S.DBMode == tdbmMS) S.DBMode = tdbmMYSQL;
  } else {
    S.LimitRecord = xml->TextByName("limitrecord")->AsBool(false);
  }
  S.OptimizeQuery = xml->TextByName("optimizeq")->AsBool(true);
  S.FixedTable = xml->TextByName("fixedtable")->AsBool(true);
  // Needs FixedTable from the line before: a local cache without a fixed table is switched off on
  // loading.
  S.UseLocalCache = xml->TextByName("uselocalcache")->AsBool(false) && S.FixedTable;
  S.LogSQL = xml->TextByName("logsql")->AsBool(false);
  S.MaxBrowseRecords = xml->TextByName("maxbrowse")->AsInteger(200);
  foundation::TGUID selected;
  if (xml->TextByName("selectedtemp")->AsGUID(selected)) S.SelectedTemplate = selected;
  S.UsePersistentConnection = xml->TextByName("usepersistentconnection")->AsBool(false);
  S.IncludeSystemTables = xml->TextByName("systemtables")->AsBool(true);
  // Without a stored template, the connection string's Excel options choose one. The first two
  // patterns exclude each other, because the closing quote follows either IMEX=1 or HDR=Yes.
  if (S.SelectedTemplate == foundation::kNullGUID) {
    const std::string& c = S.ConnectionString;
    if (c.find("\"Excel 8.0;HDR=Yes;IMEX=1\"") != std::string::npos)
      S.SelectedTemplate = kExcelMixedTemplateGUID;
    else if (c.find("\"Excel 8.0;HDR=Yes\";") != std::string::npos)
      S.SelectedTemplate = kExcelTemplateGUID;
    else if (c.find("Excel 12.0") != std::string::npos)
      S.SelectedTemplate = kExcelXLSXTemplateGUID;
  }
  // The list is emptied first, so loading into settings already in use does not add the fields
  // twice.
  S.SortFields.Clear();
  xml->PushBookMark();
  if (xml->MoveTo("fields", false)) {
    while (xml->Next("field")) {
      // The inner bookmark brings the cursor back to this field after LoadFromXML, so that Next
      // goes on to its sibling; the outer one restores the caller's position.
      xml->PushBookMark();
      auto field = std::make_unique<TSortField>();
      field->LoadFromXML(xml);
      S.SortFields.Add(std::move(field));
      xml->PopBookMark();
    }
  }
  xml->PopBookMark();
}

}  // namespace quillan::plugins::adodb
