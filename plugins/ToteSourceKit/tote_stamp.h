#pragma once

// The feed documents' change stamp ("last_msg_received").

#include <string>

#include "platform/export.h"

namespace quillan::plugins::tote {

// The local time as "dd-mm-yy hh:nn:ss.zzz" (formatted once per millisecond and thread).
QUILLAN_API std::string LocalStamp();

}  // namespace quillan::plugins::tote
