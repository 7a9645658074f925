#pragma once

// The settings of a statistics-stream source, as stored and as the setup dialog edits them.
// Header only but for the store and the folder rule, so the dialog needs nothing of the
// source.

#include <cstdint>
#include <functional>
#include <string>

#include "contract/xml_interfaces.h"
#include "platform/export.h"
#include "plugins/DeviceKit/serial_settings.h"

namespace quillan::plugins::nhl {

// TComMode (ordinals are stored).
enum TComMode : std::int32_t { sgmSerial = 0, sgmTCP = 1, sgmUDP = 2 };

struct TNHLHITSConfig {
  std::int32_t Mode = sgmSerial;
  device::TSerialSettings Serial;  // port 1, 9600, 8-None-1, flow control none
  std::int32_t NetPort = 7795;
  std::string DataFolder = "C:\\NHLHits\\";  // as stored; see ResolveDataFolder
  bool RecordGame = false;
  std::int32_t HoursToReset = 4;
};

QUILLAN_API void WriteConfig(contract::IXML* xml, const TNHLHITSConfig& Config);
// Missing keys: "port" 1, "mode" 1, "flowctrl" 0, "tcpport" 7795, the rest as a new
// source has them.
QUILLAN_API TNHLHITSConfig ReadConfig(contract::IXML* xml);

// The folder the stored text names on this machine, with a trailing "/": a drive-letter
// or relative folder lies inside DataRoot ("C:\NHLHits\" gives DataRoot + "NHLHits/"), an
// absolute one stands as it is. Empty (refused) when a segment is "..".
QUILLAN_API std::string ResolveDataFolder(const std::string& Stored, const std::string& DataRoot);

// The server's data folder, with a trailing "/".
QUILLAN_API std::string ServerDataRoot();

// Shows the setup dialog on Config; true (Config written, ResetData set when the user
// asked for a reset) on OK.
using TNHLDialogRunner = std::function<bool(TNHLHITSConfig& Config, bool& ResetData)>;

}  // namespace quillan::plugins::nhl
