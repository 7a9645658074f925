#pragma once

// The windowed collector's start arguments: "?station=..." and "?desc=..." with any single
// leading character; the names in any letter case, the values as typed, the last one counts.

#include <string>
#include <vector>

#include "platform/export.h"

namespace quillan::logcollector::ui {

struct TStartArguments {
  std::string Station;
  std::string Desc;
};

// Args includes the program's own path, as the original reads every argument.
QUILLAN_API TStartArguments ParseStartArguments(const std::vector<std::string>& Args);

}  // namespace quillan::logcollector::ui
