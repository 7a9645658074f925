#pragma once

#include <string>

#include "platform/export.h"

namespace quillan::platform {

// The operating system's version record.
struct QUILLAN_API TOSVersionInfo {
  int Major = 0;
  int Minor = 0;
  int Build = 0;
  std::string Platform;     // kernel name, "Linux"
  std::string ServicePack;  // the kernel's full release text
  int ProductType = 1;      // 1: workstation
};

// Read from uname(2) once; an empty record (all 0) when that fails.
QUILLAN_API const TOSVersionInfo& OSVersion();

// The computer's host name; empty when the query fails.
QUILLAN_API std::string ComputerDNSName();

}  // namespace quillan::platform
