#pragma once

// Packets as a White Way controller sends them, and a source under a fake clock with a
// recording host wrapper.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "plugins/DeviceKit/tests/source_fixture.h"
#include "plugins/WhitewayQuill/whiteway_source.h"

namespace quillan::plugins::whiteway::testing {

// A Basketball packet: STX "0E0", Fields (13 characters: bytes 4..16), the checksum text, ETX.
inline std::string Basketball(const std::string& Fields, bool LowerCase = false) {
  std::string p = std::string("\x02") + "0E0" + Fields;
  p.resize(17, ' ');
  unsigned sum = 0;
  for (int i = 3; i <= 16; ++i) sum += static_cast<std::uint8_t>(p[static_cast<std::size_t>(i)]);
  char text[8];
  std::snprintf(text, sizeof text, LowerCase ? "%04x" : "%04X", sum);
  return p + text + "\x03";
}

// A Football (New) packet from its bytes 1..23 (R[1] is R.at(0)), checksum and end added.
inline std::string Football(const std::vector<std::uint8_t>& R) {
  std::string p(27, '\0');
  p[0] = static_cast<char>(0xAA);
  for (std::size_t i = 0; i < R.size() && i < 23; ++i) p[i + 1] = static_cast<char>(R[i]);
  unsigned sum = 0;
  for (int i = 2; i <= 22; ++i) sum += static_cast<std::uint8_t>(p[static_cast<std::size_t>(i)]);
  p[24] = static_cast<char>(sum >> 8);
  p[25] = static_cast<char>(sum & 0xFF);
  p[26] = 0x55;
  return p;
}

struct TWhitewayFixture : device::testing::TDeviceFixture<TWhitewaySource> {
  // A game with a transport that needs nothing (a serial device that does not exist).
  void Select(std::int32_t Game, bool Trim = true) {
    TWhitewaySettings s;
    s.GameFeed = Game;
    s.TrimText = Trim;
    s.ConnectionType = ctSerial;
    s.Serial.Port = 250;
    Source->ApplySettings(s);
  }

  using TDeviceFixture::Get;
  std::string Get(const std::string& Column, const std::string& Row) { return Get({{"c", Column}, {"r", Row}}); }
};

}  // namespace quillan::plugins::whiteway::testing
