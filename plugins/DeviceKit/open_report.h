#pragma once

// Opening a device source's transport with the reports the device sources share: a UDP port
// or serial port sets the last error to "UDP Port n was successfully opened" (or "RS232
// Port n ...", "Failed opening UDP port n", "Failed opening RS232 port n") and logs it, on
// failure after "Error in opening UDP port for <Word> connection, port: n" and the reason;
// a TCP server that cannot listen logs "Failed opening TCP server port n: reason". Other
// transports open without a report. And the configuration description of the serial/TCP/UDP
// sources.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "plugins/DeviceKit/device_input.h"
#include "plugins/DeviceKit/wrapper_link.h"

namespace quillan::plugins::device {

QUILLAN_API bool OpenAndReport(TDeviceInput& Input, const TInputSettings& Settings, std::string_view Word,
                               TWrapperLink& Link);

// What a transport opens, for the line that says why it did not: "UDP port n", "TCP port n",
// "TCP connections to host:n", "COMn".
QUILLAN_API std::string TransportText(const TInputSettings& Settings);

// The transport of a source whose stored mode is Mode (0 serial port, 1 TCP server, 2 UDP;
// any other value the serial port).
QUILLAN_API TTransportKind ComModeKind(std::int32_t Mode);

// The configuration description of a source whose stored mode is Mode (0 serial port, 1 TCP
// server, 2 UDP; any other value the serial port, as for ComModeKind). Connected: "UDP Port
// n", "TCP Port n", else the serial description ("COM1, 9600, 8-None-1, None"); not
// connected: "Not Connected, please check settings" for the serial port, else "Not
// Connected, error connecting to port n".
QUILLAN_API std::string ComModeDescription(std::int32_t Mode, bool Connected, std::int32_t NetPort,
                                           const TSerialSettings& Serial);

}  // namespace quillan::plugins::device
