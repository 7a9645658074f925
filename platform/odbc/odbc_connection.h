#pragma once

// A small layer over the ODBC driver manager: one connection that only reads, its
// statements fetched forward-only into rows of our own, the schema catalogue, and the
// installed drivers and data sources.
//
// Every connect goes through CheckConnectionString (connection_string.h). After connect
// the session is made read-only by the database's own means, because drivers ignore the
// ODBC access mode: SQLite "PRAGMA query_only=1"; PostgreSQL, MySQL and MariaDB a read-only
// transaction per statement; every other database runs each statement in a transaction
// that is rolled back after the fetch. Messages never carry the connection's secrets.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/export.h"

namespace quillan::platform::odbc {

inline constexpr int kLoginTimeoutSeconds = 15;
inline constexpr int kQueryTimeoutSeconds = 5;

// Fetched rows: column names and one text per column per row (NULL reads as "").
struct TOdbcTable {
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
};

// Installed drivers (SQLDrivers) and data sources (SQLDataSources): name and description.
QUILLAN_API std::vector<std::pair<std::string, std::string>> InstalledDrivers();
QUILLAN_API std::vector<std::pair<std::string, std::string>> InstalledDataSources();

class QUILLAN_API TOdbcConnection {
 public:
  TOdbcConnection();
  ~TOdbcConnection();
  TOdbcConnection(const TOdbcConnection&) = delete;
  TOdbcConnection& operator=(const TOdbcConnection&) = delete;

  // Checks and opens ConnectionString (a closed connection is opened afresh); Notes gets
  // what the check dropped. False with Error (secrets redacted) on refusal or failure.
  bool Connect(std::string_view ConnectionString, std::string& Error, std::vector<std::string>* Notes = nullptr);
  void Disconnect();
  bool Connected() const;
  // SQL_DBMS_NAME, e.g. "SQLite", "PostgreSQL".
  const std::string& DBMSName() const;

  // Name quoted with the driver's identifier quote character, doubled inside; empty when
  // the driver has none and Name is not a plain identifier.
  std::string QuoteIdentifier(std::string_view Name) const;

  // Runs Sql read-only and fetches at most MaxRows rows (0: all).
  bool Query(std::string_view Sql, std::size_t MaxRows, TOdbcTable& Result, std::string& Error);
  // SQLTables: TABLE_CAT, TABLE_SCHEM, TABLE_NAME, TABLE_TYPE, REMARKS per table and view.
  bool Tables(TOdbcTable& Result, std::string& Error);
  // SQLColumns: the column names of Table in order.
  bool Columns(std::string_view Table, std::vector<std::string>& Names, std::string& Error);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace quillan::platform::odbc
