// The request-key helpers over client-supplied addressing texts: the input is split at
// zero bytes into a key, the request's N attribute and parameter name/value pairs. The
// expanded key then addresses a row of the device sources' grid, which must lie inside it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "contract/quillan_utils.h"
#include "plugins/DeviceKit/grid_request.h"

using namespace quillan::contract;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (size_t from = 0; parts.size() < 16;) {
    const size_t end = input.find('\0', from);
    parts.push_back(input.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  const std::string_view key = parts[0];

  quillan::foundation::TXMLUnicode request;
  request.CreateElement("packet");
  request.AddAttrib("c", key);
  if (parts.size() > 1) request.AddAttrib("N", parts[1]);
  if (parts.size() > 2) {
    request.CreateElement("params");
    for (size_t i = 2; i + 1 < parts.size(); i += 2) {
      request.CreateElement("param");
      request.AddAttrib("name", parts[i]);
      request.AddAttrib("value", parts[i + 1]);
      request.CloseElement();
    }
    request.CloseElement();
  }
  quillan::foundation::TXMLElement* const at = request.Current();

  std::string row, column, table;
  ParseFieldRequest(&request, &row, &column, &table);
  if (request.Current() != at || !row.empty() || !table.empty()) std::abort();
  if (column != ResolveRequestKey(key, &request)) std::abort();
  if (key.find('%') == std::string_view::npos && key.find('<') == std::string_view::npos && column != key) std::abort();
  // ParseFieldKeys, inline in the file sources' reads, gives the same keys.
  TFieldKeyRoom room;
  const TFieldKeys keys = ParseFieldKeys(&request, room);
  if (keys.Column != column || !keys.Row.empty() || !keys.Table.empty() || request.Current() != at) std::abort();

  const std::string expanded = ExpandIndexMacros(key, 3);
  if (key.find('<') == std::string_view::npos && expanded != key) std::abort();
  (void)CalcIndexFormula(key, -7);
  (void)ReplaceParams(key, &request);

  const int rows = 1 + static_cast<int>(size % 40);
  quillan::plugins::device::TGridCell cell;
  for (const std::string_view row : {std::string_view(expanded), key})
    if (quillan::plugins::device::ResolveGridCell("2", row, rows, [](int) { return std::string("Row"); }, cell) &&
        (cell.Row < 1 || cell.Row > rows))
      std::abort();
  return 0;
}
