#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/export.h"

namespace quillan::foundation {

// Starts a std::thread named Name (see platform::SetCurrentThreadName) that runs Body;
// whatever Body throws is reported (RunThreadBody), so no exception ends the process from
// a thread.
QUILLAN_API std::thread StartNamedThread(const std::string& Name, std::function<void()> Body);

}  // namespace quillan::foundation
