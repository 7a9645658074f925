#pragma once

// Stack traces of the calling thread.

#include <string>

#include "platform/export.h"

namespace quillan::platform {

// The calling thread's stack as text, one frame a line ("#n address in function at
// file:line", as far as the debugging information tells), innermost first, without the
// frames of this function and the Skip frames above it.
QUILLAN_API std::string CurrentStackTrace(int Skip = 0);

// For a fatal-signal handler: writes the raw frames of the calling thread (addresses with
// the module and symbol the dynamic linker knows) to Fd, allocating nothing. Call
// PrepareStackTrace once beforehand, outside any handler, so that nothing is loaded then.
QUILLAN_API void WriteStackTraceToFd(int Fd) noexcept;
QUILLAN_API void PrepareStackTrace();

}  // namespace quillan::platform
