#pragma once

// The settings of a Bodet Scorepad source, as stored and as the setup dialog edits them.
// Header only, so the dialog needs nothing of the source.

#include <cstdint>

#include "plugins/DeviceKit/serial_settings.h"

namespace quillan::plugins::bodet {

// TConnectionType (ordinals are stored; any value above 1 is read as the TCP server).
enum TConnectionType : std::int32_t { ctSerial = 0, ctTCPServer = 1 };

// A new source's values; loading fills a missing key with its own default (Load*).
struct TBodetSettings {
  std::int32_t GameFeed = 0;  // TGameType
  bool TrimText = true;
  std::int32_t ConnectionType = ctTCPServer;
  std::int32_t TCPPort = 4001;
  device::TSerialSettings Serial;
  bool ChecksumEnabled = false;
  std::int32_t LogMode = 0;  // device::TLogMode
};

inline constexpr std::int32_t kLoadGameFeed = 7;  // a configuration without GameFeed: ice hockey

}  // namespace quillan::plugins::bodet
