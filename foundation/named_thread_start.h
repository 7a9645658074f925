#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/export.h"

namespace quillan::foundation {

// Starts a std::thread named Name (cut to the 15 characters the kernel keeps) that runs
// Body and drops whatever Body throws, so no exception ends the process from a thread.
QUILLAN_API std::thread StartNamedThread(const std::string& Name, std::function<void()> Body);

// Names the calling thread.
QUILLAN_API void SetCurrentThreadName(const std::string& Name);

}  // namespace quillan::foundation
