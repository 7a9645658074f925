#pragma once

#include <string>

#include "platform/export.h"

namespace quillan::platform {

// True when DISPLAY or WAYLAND_DISPLAY names a display server that accepts a connection.
// A display that is named but cannot be reached counts as none (Why then says which and
// why), so a stale DISPLAY makes a headless run instead of an abort in the toolkit.
QUILLAN_API bool DisplayReachable(std::string* Why = nullptr);

}  // namespace quillan::platform
