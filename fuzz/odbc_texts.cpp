// The texts the database source takes from settings and requests: connection strings
// (tokenizer, rebuild, masking, the deny table, in-place value replacement) and query
// texts (the read-only statement check). Rebuilt strings must read back to the same pairs.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/odbc/connection_string.h"
#include "platform/odbc/sql_guard.h"

using namespace quillan::platform::odbc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto pairs = ParseConnectionString(text);
  const auto again = ParseConnectionString(BuildConnectionString(pairs));
  if (again.size() != pairs.size()) std::abort();
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (again[i].Value != pairs[i].Value) std::abort();
  const std::string masked = MaskConnectionString(text);
  for (const auto& p : ParseConnectionString(masked))
    if (IsSecretKeyword(p.Keyword) && !p.Value.empty() && p.Value != "****") std::abort();
  RedactSecrets(text, text);
  CheckConnectionString(text, {"SQLite3", "PostgreSQL Unicode"});
  IsSingleReadStatement(text);
  return 0;
}
