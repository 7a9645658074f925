#pragma once

// AmTote messages as the tote system frames them (STX, text, ETX), a parser over a document
// that records its log lines, and the sample messages' fixture file.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/xml_document.h"
#include "plugins/AmtoteQuill/amtote_parser.h"
#include "plugins/AmtoteQuill/amtote_source.h"
#include "plugins/ToteSourceKit/tests/tote_parser_record.h"
#include "plugins/ToteSourceKit/tests/tote_source_fixture.h"

namespace quillan::plugins::amtote::testing {

inline std::string Wire(const std::string& Text) { return "\x02" + Text + "\x03"; }

// The thirteen sample messages, one a line, "\" the group end.
inline std::vector<std::string> SampleFixture() {
  std::ifstream file(std::string(QUILLAN_FIXTURES_DIR) + "/amtote_sample_messages.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

struct TParserFixture : tote::testing::TParserRecord {
  TAmtoteParser Parser;

  TParserFixture() { Listen(Parser); }
  bool Parse(const std::string& Text) { return Parser.ParseMessage(Wire(Text), Doc, false); }
  // The element at Path below the root (empty: the root).
  const foundation::TXMLElement* At(const std::string& Path) const {
    return Path.empty() ? Doc.Root() : Doc.ByPathIndexed(Path);
  }
  // Attribute at Path (below the root); "<none>" when missing.
  std::string Value(const std::string& Path, const std::string& Attribute) const {
    const auto* e = At(Path);
    if (e == nullptr) return "<none>";
    const auto* a = e->Attributes().Find(Attribute);
    return a == nullptr ? "<none>" : a->Value();
  }
  int Count(const std::string& Path) const {
    const auto* e = At(Path);
    return e == nullptr ? -1 : e->Count();
  }
};

using TSourceFixture = tote::testing::TToteSourceFixture<TAmtoteSource>;

}  // namespace quillan::plugins::amtote::testing
