#pragma once

// Local-time texts the sources stamp into file names and requests.

#include <ctime>
#include <string>

#include "platform/export.h"

namespace quillan::contract {

// Time in the local time zone as strftime writes Format ("%Y-%m-%d"); empty when the text
// would pass 63 characters.
QUILLAN_API std::string FormatLocalTime(const char* Format, std::time_t Time = std::time(nullptr));

}  // namespace quillan::contract
