#pragma once

// The database source's handle on its database: one read-only connection and the rows of
// the last statement (the "dataset"), the command text built for a table, the fixed query
// or a query from a request, and the sort order applied to the fetched rows.
//
// Not thread-safe: the source holds its lock around every use.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/odbc/odbc_connection.h"
#include "plugins/ADODBQuill/ado_settings.h"

namespace quillan::plugins::adodb {

// The state of one request: several cells of one request share the first cell's rows.
struct TRequestContext {
  bool MultiRequest = false;
  bool FirstMultiRequest = false;
};

// What UpdateData runs for a request.
struct TCommand {
  std::string Text;        // the SQL text, never edited for limits
  std::size_t MaxRows = 0;  // fetch limit; 0: all
  bool Sorting = false;
  std::string Refusal;     // set when a request's query is not run
};

using TLogFunction = std::function<void(bool IsError, const std::string& Text)>;

class QUILLAN_API TADOClient {
 public:
  explicit TADOClient(TLogFunction Log);
  ~TADOClient();

  bool Open(const TADOSettings& Settings);
  void Close();
  bool Connected() const;

  // Prepares the rows for TableName (a table, or a query when it holds "SELECT "), at
  // most Records of them where a limit applies. Inside a several-values request only the
  // first call runs a statement.
  bool UpdateData(const TADOSettings& Settings, std::string_view TableName, int Records, TRequestContext& Context);
  // The command UpdateData would run (QuoteName needs the connection's quote character).
  TCommand BuildCommand(const TADOSettings& Settings, std::string_view TableName, int Records, bool MultiRequest) const;
  std::string QuoteName(std::string_view Name) const;

  bool DataSetOpen() const { return FDataSetOpen; }
  const platform::odbc::TOdbcTable& DataSet() const { return FDataSet; }
  platform::odbc::TOdbcTable TakeDataSet();
  const std::string& CommandText() const { return FCommandText; }
  platform::odbc::TOdbcConnection& Connection() { return FConnection; }

 private:
  // Sorts the rows by the fields of Settings' sort list for TableName; false with Error
  // when a field is not a column.
  bool Sort(const TADOSettings& Settings, std::string_view TableName, std::string& Error);

  TLogFunction FLog;
  platform::odbc::TOdbcConnection FConnection;
  platform::odbc::TOdbcTable FDataSet;
  bool FDataSetOpen = false;
  std::string FCommandText;
};

}  // namespace quillan::plugins::adodb
