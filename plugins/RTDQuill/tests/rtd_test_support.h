#pragma once

// RTD packets as a controller sends them, and a source under a fake clock with a recording
// host wrapper.

#include <string>
#include <utility>
#include <vector>

#include "plugins/DeviceKit/tests/source_fixture.h"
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

struct TRTDFixture : device::testing::TDeviceFixture<TRTDSource> {
  using TDeviceFixture::Get;
  std::string Get(const std::string& Column, const std::string& Row) { return Get({{"c", Column}, {"r", Row}}); }
};

}  // namespace quillan::plugins::rtd::testing
