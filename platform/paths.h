#pragma once

#include <string>
#include <string_view>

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

// One plain folder or file name: not empty, not "." or "..", no "/" or "\", no control
// characters. Names from outside (source names, labels, feed file names) become a path
// component only when this holds.
QUILLAN_API bool IsPlainName(std::string_view Name);

}  // namespace quillan::platform
