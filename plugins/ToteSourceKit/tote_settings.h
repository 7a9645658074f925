#pragma once

// The settings of a tote source, as stored and as the setup dialog edits them. Header only,
// so the dialog needs nothing of the source.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "contract/xml_interfaces.h"
#include "platform/export.h"
#include "plugins/DeviceKit/serial_settings.h"

namespace quillan::plugins::tote {

// TConnectionType (ordinals are stored).
enum TConnectionType : std::int32_t { ctUDP = 0, ctSerial = 1, ctTCP = 2, ctTCPClient = 3 };

struct TToteSettings {
  std::int32_t GameFeed = 0;
  bool TrimText = true;
  std::int32_t ConnectionType = ctUDP;
  std::string HostName;          // the TCP client's host
  std::int32_t NetPort = 21000;  // stored as UDPPort, for every network mode
  device::TSerialSettings Serial;
  bool IgnoreChecksum = false;
  bool SampleData = false;
  std::string FilterList;  // meet names, comma text
  bool IgnoreVersion = false;
  std::int32_t LogMode = 0;  // device::TLogMode
  bool DebugTest = false;    // kept, no effect
};

// Writes and reads the settings elements in their stored order; the checksum, version,
// filter and debug elements only with HasFrameChecks. Missing elements take the load
// defaults.
QUILLAN_API void WriteToteSettings(contract::IXML* xml, const TToteSettings& Settings, bool HasFrameChecks);
QUILLAN_API TToteSettings ReadToteSettings(contract::IXML* xml, bool HasFrameChecks);

// The items of a comma text: separated by commas only, an item may be enclosed in double
// quotes (two quotes inside stand for one).
QUILLAN_API std::vector<std::string> CommaTextItems(std::string_view Text);

// What the setup dialog shows of a plug-in (its caption, versions, the frame-check group).
struct TToteDialogVariant {
  std::string Caption;
  std::vector<std::string> VersionNames;
  bool HasFrameChecks = false;
};

// Shows the setup dialog on Settings; true (Settings written) on OK.
using TToteDialogRunner = std::function<bool(const TToteDialogVariant& Variant, TToteSettings& Settings)>;

}  // namespace quillan::plugins::tote
