#pragma once

// A tote parser's document and the log lines the parser reports, for the tote plug-ins'
// parser tests.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/xml_document.h"
#include "plugins/ToteSourceKit/tote_protocol.h"

namespace quillan::plugins::tote::testing {

struct TLogLine {
  bool IsError;
  std::string Text;
};

struct TParserRecord {
  foundation::TXMLUnicode Doc;
  std::vector<TLogLine> Log;

  // Parser's lines recorded here, and the document made ready for it.
  void Listen(IToteParser& Parser) {
    Parser.SetOnLog([this](bool IsError, std::string_view Msg) { Log.push_back({IsError, std::string(Msg)}); });
    Parser.InitDataFeed(Doc);
  }
  bool Logged(const std::string& Text, bool IsError = true) const {
    for (const auto& line : Log)
      if (line.Text.find(Text) != std::string::npos && line.IsError == IsError) return true;
    return false;
  }
  std::string Xml() {
    std::string text;
    Doc.SaveToString(text, false);
    return text;
  }
};

}  // namespace quillan::plugins::tote::testing
