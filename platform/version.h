#pragma once

#include <string>

#include "platform/export.h"

namespace quillan::platform {

// The program's version as set by the build: major, minor, release and build numbers.
struct QUILLAN_API TVersionNumbers {
  int Major = 0;
  int Minor = 0;
  int Release = 0;
  int Build = 0;
};

QUILLAN_API TVersionNumbers ProgramVersion();

}  // namespace quillan::platform
