#pragma once

#include <string>

#include "platform/export.h"

namespace quillan::platform {

// Absolute path of the running program (/proc/self/exe); empty when it cannot be read.
QUILLAN_API std::string ExecutablePath();

// Absolute path of the file of the module (program or shared library) that holds the
// code or data at Address; empty when no module holds it.
QUILLAN_API std::string ModuleFileOfAddress(const void* Address);

// Absolute path of the file of a module given by its dlopen handle; nullptr is the program.
QUILLAN_API std::string ModuleFileOfHandle(void* Handle);

// The common application-data folder: $XDG_DATA_HOME, else ~/.local/share (no trailing slash).
QUILLAN_API std::string CommonAppDataPath();

}  // namespace quillan::platform
