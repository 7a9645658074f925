#pragma once

// The settings of an OES source, as stored and as the setup dialog edits them. Header only,
// so the dialog needs nothing of the source.

#include <cstdint>

#include "plugins/DeviceKit/serial_settings.h"

namespace quillan::plugins::oes {

// TConnectionType (ordinals are stored).
enum TConnectionType : std::int32_t { ctUDP = 0, ctSerial = 1, ctTCP = 2 };

struct TOESSettings {
  std::int32_t GameFeed = 0;  // TGameType
  bool TrimText = true;
  std::int32_t ConnectionType = ctUDP;
  std::int32_t UDPPort = 21000;  // also the TCP server's port
  device::TSerialSettings Serial;
  bool IgnoreChksum = false;
  std::int32_t LogMode = 0;  // device::TLogMode
  bool GameTime99 = false;
};

}  // namespace quillan::plugins::oes
