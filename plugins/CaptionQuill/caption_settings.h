#pragma once

// The settings of a caption source, as stored and as the setup dialog edits them. Header
// only, so the dialog needs nothing of the source.

#include <cstdint>
#include <string>

#include "plugins/DeviceKit/serial_settings.h"

namespace quillan::plugins::caption {

// The display lines a source keeps: the setup dialog's range, to which a stored value is
// bounded.
inline constexpr std::int32_t kMinDisplayLines = 1;
inline constexpr std::int32_t kMaxDisplayLines = 10;

// TComMode (ordinals are stored).
enum TComMode : std::int32_t { sgmSerial = 0, sgmTCP = 1, sgmUDP = 2, sgmTCPClient = 3 };

struct TCaptionConfig {
  std::int32_t Mode = sgmTCP;
  device::TSerialSettings Serial;  // port 1, 9600, 8 bits, no parity, one stop bit, no flow control
  std::int32_t NetPort = 6300;     // TCP or UDP port, or the device's for the TCP client
  std::int32_t LogMode = 0;        // device::TLogMode
  std::int32_t DataTimeout = 2;    // seconds
  bool TimeoutEnabled = true;
  std::int32_t MaxLines = 3;
  std::int32_t CharsPerLine = 30;
  std::int32_t DelayAfterShift = 100;  // ms
  std::string HostName;                // the device of the TCP client
  bool CustomNewline = false;
  std::string CustomNewlineString;  // 8-bit text
  bool IgnoreCarriageReturn = false;
};

}  // namespace quillan::plugins::caption
