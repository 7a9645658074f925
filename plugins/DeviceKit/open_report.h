#pragma once

// Opening a device source's transport with the reports the device sources share: a UDP port
// or serial port sets the last error to "UDP Port n was successfully opened" (or "RS232
// Port n ...", "Failed opening UDP port n", "Failed opening RS232 port n") and logs it, on
// failure after "Error in opening UDP port for <Word> connection, port: n" and the reason;
// a TCP server that cannot listen logs "Failed opening TCP server port n: reason". Other
// transports open without a report.

#include <string_view>

#include "platform/export.h"
#include "plugins/DeviceKit/device_input.h"
#include "plugins/DeviceKit/wrapper_link.h"

namespace quillan::plugins::device {

QUILLAN_API bool OpenAndReport(TDeviceInput& Input, const TInputSettings& Settings, std::string_view Word,
                               TWrapperLink& Link);

}  // namespace quillan::plugins::device
