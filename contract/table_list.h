#pragma once

// The "tables" output of GetTables: the names of a source's tables, in order.

#include <string>
#include <string_view>
#include <vector>

#include "contract/xml_interfaces.h"

namespace quillan::contract {

// The "tables" list: one "table" element named NameOf(T) for each T of Tables, in order.
template <class TTables, class TNameOf>
void WriteTableList(IXML* xml, const TTables& Tables, TNameOf&& NameOf) {
  xml->CreateElement("tables");
  for (const auto& table : Tables) {
    xml->CreateElement("table");
    xml->AddAttrib("name", NameOf(table));
    xml->CloseElement();
  }
  xml->CloseElement();
}

inline void WriteTableList(IXML* xml, const std::vector<std::string>& Names) {
  WriteTableList(xml, Names, [](const std::string& Name) -> std::string_view { return Name; });
}

// The "tables" list of one table named "".
inline void WriteUnnamedTable(IXML* xml) { WriteTableList(xml, std::vector<std::string>{std::string()}); }

}  // namespace quillan::contract
