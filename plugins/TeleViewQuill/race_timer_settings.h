#pragma once

// The settings of the race-timer sources (TeleView, TeleTimer), as stored and as the setup
// dialog edits them. Header only, so the dialog needs nothing of the source.

#include <cstdint>
#include <string>

#include "plugins/DeviceKit/serial_settings.h"

namespace quillan::plugins::racetimer {

// TComMode (ordinals are stored): the serial port, a TCP server, or UDP datagrams.
enum TComMode : std::int32_t { sgmSerial = 0, sgmTCP = 1, sgmUDP = 2 };

// A new source's values; loading fills a missing key from LoadDefaults().
struct TRaceTimerSettings {
  std::string Description;
  std::int32_t Mode = sgmSerial;
  device::TSerialSettings Serial;  // Port 1, 9600, 8-None-1, no flow control
  std::int32_t NetPort = 7790;     // TCP or UDP port
  std::uint8_t SOP = 0;            // kept and written back
  std::uint8_t EOP = 0;
  std::int32_t LogMode = 0;        // device::TLogMode
};

// What a configuration without a key reads: TCP on 7790, serial 9600, 7 data bits, odd
// parity, 1.5 stop bits, hardware flow control.
inline TRaceTimerSettings LoadDefaults() {
  TRaceTimerSettings s;
  s.Mode = sgmTCP;
  s.Serial.DataBits = 2;
  s.Serial.Parity = 1;
  s.Serial.StopBits = 1;
  s.Serial.FlowControl = 0;
  return s;
}

}  // namespace quillan::plugins::racetimer
