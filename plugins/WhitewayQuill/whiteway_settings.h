#pragma once

// The settings of a White Way source, as stored and as the setup dialog edits them. Header
// only, so the dialog needs nothing of the source.

#include <cstdint>

#include "plugins/DeviceKit/serial_settings.h"

namespace quillan::plugins::whiteway {

// TConnectionType (ordinals are stored).
enum TConnectionType : std::int32_t { ctUDP = 0, ctSerial = 1 };

struct TWhitewaySettings {
  std::int32_t GameFeed = 0;  // TGameType
  bool TrimText = true;
  std::int32_t ConnectionType = ctUDP;
  std::int32_t UDPPort = 21000;
  device::TSerialSettings Serial;
  std::int32_t LogMode = 0;  // device::TLogMode
};

}  // namespace quillan::plugins::whiteway
