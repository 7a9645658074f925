#pragma once

// A tote source under a fake clock with a recording host wrapper, for the tote plug-ins'
// tests.

#include <regex>
#include <string>
#include <string_view>

#include "foundation/xml_document.h"
#include "platform/tick_clock.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/ToteSourceKit/tote_settings.h"

namespace quillan::plugins::tote::testing {

// A document's text without its time stamps.
inline std::string Unstamped(const std::string& Xml) {
  return std::regex_replace(Xml, std::regex(" last_msg_received=\"[^\"]*\""), "");
}

template <class TSource>
struct TToteSourceFixture {
  platform::TFakeTickClock Clock;
  plugins::testing::TRecordingWrapper Wrapper;
  contract::TInterfacePtr<TSource> Source{new TSource(Clock)};

  TToteSourceFixture() { Source->Init(&Wrapper); }
  ~TToteSourceFixture() {
    Source->BeforeShutdown();
    Source->UnlinkWrapper();
  }

  // Settings with a transport that needs nothing: a serial device that does not exist.
  static TToteSettings Offline() {
    TToteSettings s;
    s.ConnectionType = ctSerial;
    s.Serial.Port = 250;
    return s;
  }
  void Apply(const TToteSettings& s) { Source->ApplySettings(s); }

  std::string Get(const std::string& Column, const std::string& Row, bool* Found = nullptr) {
    std::string value;
    contract::testing::TRequestShape shape;
    shape.Attributes = {{"t", ""}, {"c", Column}, {"r", Row}};
    const bool found = plugins::testing::Request(*Source, shape, value);
    if (Found != nullptr) *Found = found;
    return found ? value : "<none>";
  }
  std::size_t Lines(std::string_view Text) {
    std::size_t n = 0;
    for (const auto& line : Wrapper.Log())
      if (line.Text.find(Text) != std::string::npos) ++n;
    return n;
  }
  std::string Xml() {
    return Source->ReadFeed([](const foundation::TXMLUnicode& Doc) {
      foundation::TXMLUnicode copy;
      copy.Assign(&Doc);
      std::string text;
      copy.SaveToString(text, false);
      return text;
    });
  }
};

}  // namespace quillan::plugins::tote::testing
