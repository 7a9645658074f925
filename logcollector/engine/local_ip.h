#pragma once

#include <string>

#include "platform/export.h"

namespace quillan::logcollector {

// The first IPv4 address of this computer's network interfaces that is not a loopback
// address, as dotted text; empty when there is none. (The host name maps to loopback on
// many systems, so the interfaces are asked rather than the name.)
QUILLAN_API std::string GetLocalIP();

}  // namespace quillan::logcollector
