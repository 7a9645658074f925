#pragma once

// What the tests of the HTTP feed sources need to show that requests from clients for
// tables nobody configured cannot grow a source or the server: many such requests, to a
// source object or to the server as batches, and the server's resident memory.

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "contract/quillan_interfaces.h"
#include "contract/tests/request_document.h"
#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::contract::testing {

// Sanitizer builds keep freed memory aside for a while: their resident size tells nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// VmRSS of process Pid in bytes; -1 when it cannot be read.
inline std::int64_t ResidentBytes(pid_t Pid) {
  std::ifstream in("/proc/" + std::to_string(Pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return -1;
}

// Asks Source for Count distinct tables ("t1", "t2", ...), every tenth in a batch read of
// one cell, the others alone; the number answered with a value.
template <class TSource>
int AskUnknownTables(TSource& Source, int Count) {
  int found = 0;
  contract::TResultArray data(1);
  for (int i = 1; i <= Count; ++i) {
    const std::string table = "t" + std::to_string(i);
    std::string value;
    if (i % 10 != 0) {
      found += plugins::testing::Request(Source, {{{"t", table}, {"c", ""}, {"r", "v"}}, {}, {}}, value) ? 1 : 0;
      continue;
    }
    auto batch = MakeRequest({{{"t", table}}, {}, {{"", "v"}}});
    data[0].clear();
    Source.GetMultiDataFromXML(batch.get(), data);
    found += data[0].empty() ? 0 : 1;
  }
  return found;
}

// Asks source Source of the server for Count distinct tables ("t1", "t2", ...) in "u" batches of 1000
// cells; the number of cells answered as found, or -1 when a batch got no whole answer.
inline int AskUnknownTables(plugins::testing::TProtocolClient& Client, const std::string& Source, int Count) {
  constexpr int kCells = 1000;
  int found = 0;
  for (int first = 0, id = 1; first < Count; first += kCells, ++id) {
    std::string packet = "<packet type=\"u\" id=\"" + std::to_string(id) + "\"><l n=\"" + Source + "\">";
    for (int i = first; i < first + kCells && i < Count; ++i)
      packet += "<r o=\"" + std::to_string(i) + "\" t=\"t" + std::to_string(i + 1) + "\" c=\"\" r=\"v\"/>";
    packet += "</l></packet>";
    if (!Client.Send(packet)) return -1;
    auto reply = Client.WaitFor([&](const foundation::TXMLElement& Root) {
      return Root.Attrib("type").Value() == "r" && Root.Attrib("id").AsInteger(0) == id;
    });
    const foundation::TXMLElement* list = reply ? reply->Root()->ByName("l") : nullptr;
    if (list == nullptr || list->Count() != std::min(kCells, Count - first)) return -1;
    for (int i = 0; i < list->Count(); ++i)
      if (list->GetElement(i)->Attrib("s").AsInteger(0) == 1) ++found;
  }
  return found;
}

}  // namespace quillan::contract::testing
