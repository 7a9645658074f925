#pragma once

// Packets as an OES controller sends them, and a source under a fake clock with a
// recording host wrapper.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/DeviceKit/received_bytes.h"
#include "plugins/DeviceKit/tests/source_fixture.h"
#include "plugins/OESQuill/oes_source.h"
#include "plugins/OESQuill/oes_sports.h"

namespace quillan::plugins::oes::testing {

// A packet body of L bytes (STX, identifier, '0' filler; the last byte is the checksum's
// place), for converters and Frame.
inline std::string Body(int L, char Id) {
  std::string r(static_cast<std::size_t>(L), '0');
  r[0] = 0x02;
  r[1] = Id;
  return r;
}

// Body with its checksum set and the CR appended: the bytes on the wire.
inline std::string Frame(std::string Body) {
  Body.back() = static_cast<char>(device::SevenBitSum(std::string_view(Body).substr(0, Body.size() - 1)));
  return Body + "\r";
}

inline std::string FieldOf(std::int32_t Sport, const TFeedImage& Feed, int Row) {
  const TSportTable& t = SportTable(Sport);
  return std::string(reinterpret_cast<const char*>(Feed.data()) + t.Offsets.at(static_cast<std::size_t>(Row)),
                     static_cast<std::size_t>(t.Widths.at(static_cast<std::size_t>(Row))));
}

// Every listed (row, text) field of Sport in Feed as its text; a failure names each field
// that differs.
inline ::testing::AssertionResult FieldsAre(std::int32_t Sport, const TFeedImage& Feed,
                                            const std::vector<std::pair<int, std::string>>& Want) {
  std::string wrong;
  for (const auto& [row, text] : Want) {
    const std::string got = FieldOf(Sport, Feed, row);
    if (got != text) wrong += "\n  field " + std::to_string(row) + ": \"" + got + "\", expected \"" + text + "\"";
  }
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "fields differ:" << wrong;
}

// The packet body minus its checksum place, as the framer hands it to the converter:
// the L bytes before the CR.
inline bool Convert(std::int32_t Sport, const std::string& Body, TFeedImage& Feed, THandlingFlags Flags = 0) {
  bool changed = false;
  return SportTable(Sport).Convert(Body, Feed, Flags, changed);
}

struct TOESFixture : device::testing::TDeviceFixture<TOESSource> {
  // Applies settings with a transport that needs nothing: a UDP port the system picks is
  // not allowed, so tests that only feed bytes use a closed serial device.
  void Select(std::int32_t Sport, bool Trim = true, bool IgnoreChecksum = false, bool GameTime99 = false) {
    TOESSettings s;
    s.GameFeed = Sport;
    s.TrimText = Trim;
    s.IgnoreChksum = IgnoreChecksum;
    s.GameTime99 = GameTime99;
    s.ConnectionType = ctSerial;
    s.Serial.Port = 250;  // a device path that does not exist
    Source->ApplySettings(s);
  }

  std::string Value(int Row) { return Get({{"c", "2"}, {"r", std::to_string(Row)}}); }
};

}  // namespace quillan::plugins::oes::testing
