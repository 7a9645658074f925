#pragma once

// RTD packets as a controller sends them, and a source under a fake clock with a recording
// host wrapper.

#include <string>
#include <utility>
#include <vector>

#include "contract/xml_i.h"
#include "foundation/xml_document.h"
#include "platform/tick_clock.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"
#include "plugins/RTDQuill/rtd_source.h"

namespace quillan::plugins::rtd::testing {

// SYN, header, SOH, Type, two bytes, the five Offset characters, STX, Text, EOT, checksum, ETB.
inline std::string Packet(const std::string& Offset, const std::string& Text, const std::string& Type = "004") {
  return std::string("\x16") + "00000000" + "\x01" + Type + "00" + Offset + "\x02" + Text + "\x04" + "cs" + "\x17";
}

inline TRTDField Field(const std::string& Name, int Length, bool Trim = false) {
  TRTDField f;
  f.Name = Name;
  f.Length = Length;
  f.Trim = Trim;
  return f;
}

// A configuration with Fields, on a serial device that does not exist (nothing to open).
inline TRTDConfig Config(const std::vector<TRTDField>& Fields) {
  TRTDConfig c;
  c.Serial.Port = 250;
  for (const auto& f : Fields) c.AddField(f);
  c.Recalc();
  return c;
}

struct TRTDFixture {
  platform::TFakeTickClock Clock;
  plugins::testing::TRecordingWrapper Wrapper;
  contract::TInterfacePtr<TRTDSource> Source{new TRTDSource(Clock)};

  TRTDFixture() { Source->Init(&Wrapper); }
  ~TRTDFixture() {
    Source->BeforeShutdown();
    Source->UnlinkWrapper();
  }

  void Load(const std::vector<std::pair<std::string, std::string>>& Elements) {
    plugins::testing::TSettingsSpec settings;
    settings.Elements = Elements;
    plugins::testing::LoadSettings(*Source, settings);
  }

  std::string Get(const std::string& Column, const std::string& Row) {
    std::string value;
    contract::testing::TRequestShape shape;
    shape.Attributes = {{"c", Column}, {"r", Row}};
    return plugins::testing::Request(*Source, shape, value) ? value : "<none>";
  }

  std::size_t Lines(std::string_view Text) {
    std::size_t n = 0;
    for (const auto& line : Wrapper.Log())
      if (line.Text.find(Text) != std::string::npos) ++n;
    return n;
  }
};

}  // namespace quillan::plugins::rtd::testing
