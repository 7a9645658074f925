#pragma once

// The cache of a fixed table or query: column names and rows of texts, filled aside by the
// refresh thread and swapped in, read by request threads.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/odbc/odbc_connection.h"

namespace quillan::plugins::adodb {

class QUILLAN_API TDataCache {
 public:
  int FieldCount() const;
  int Count() const;
  void ClearData();

  // Row and Column count from 0.
  bool GetValue(int Column, int Row, std::string& Value) const;
  bool GetValue(std::string_view Column, int Row, std::string& Value) const;
  // The first row whose first text equals Row (ignoring case).
  bool GetValue(int Column, std::string_view Row, std::string& Value) const;
  bool GetValue(std::string_view Column, std::string_view Row, std::string& Value) const;

  // Replaces the contents by Fetched (built by the caller outside any lock) when they
  // differ; true when they did. A failed fetch never reaches here, so the old rows stay.
  bool FillDataCache(platform::odbc::TOdbcTable&& Fetched);

 private:
  static std::string FoldName(std::string_view Name);
  mutable std::mutex FLock;
  platform::odbc::TOdbcTable FData;
  std::map<std::string, int> FFieldsByName;  // folded name -> index (first wins)
};

}  // namespace quillan::plugins::adodb
