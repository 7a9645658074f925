#pragma once

// Request documents for tests, built with the document's builder: a root element (cursor
// left on it) with attributes and optional <params>/<param name value> and <mr c r> cells.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/xml_document.h"

namespace quillan::contract::testing {

struct TRequestShape {
  std::vector<std::pair<std::string, std::string>> Attributes;  // t, c, r, N, ...
  std::vector<std::pair<std::string, std::string>> Params;      // name, value
  std::vector<std::pair<std::string, std::string>> Cells;       // mr: c, r
  std::string Root = "packet";
};

inline std::unique_ptr<foundation::TXMLUnicode> MakeRequest(const TRequestShape& shape) {
  auto doc = std::make_unique<foundation::TXMLUnicode>();
  doc->CreateElement(shape.Root);
  for (const auto& [name, value] : shape.Attributes) doc->AddAttrib(name, std::string_view(value));
  if (!shape.Params.empty()) {
    doc->CreateElement("params");
    for (const auto& [name, value] : shape.Params) {
      doc->CreateElement("param");
      doc->AddAttrib("name", std::string_view(name));
      doc->AddAttrib("value", std::string_view(value));
      doc->CloseElement();
    }
    doc->CloseElement();
  }
  for (const auto& [c, r] : shape.Cells) {
    doc->CreateElement("mr");
    doc->AddAttrib("c", std::string_view(c));
    doc->AddAttrib("r", std::string_view(r));
    doc->CloseElement();
  }
  return doc;
}

}  // namespace quillan::contract::testing
