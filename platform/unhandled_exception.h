#pragma once

// What escapes a window-thread task, a window timer or a thread's body reaches the process's
// report hook instead of vanishing. The program installs the hook (its exception report);
// until then, and after it is removed, such an exception is dropped.

#include <exception>
#include <functional>
#include <string_view>

#include "platform/export.h"

namespace quillan::platform {

// ThreadDescription: empty for the window thread, else "<name> (ID <kernel thread id>)".
using TUnhandledExceptionHook = std::function<void(std::exception_ptr Exception, std::string_view ThreadDescription)>;

// Any thread; an empty hook removes it. A call running in the old hook finishes on its own.
QUILLAN_API void SetUnhandledExceptionHook(TUnhandledExceptionHook Hook);
// From the window thread's loop. What the hook throws is dropped.
QUILLAN_API void ReportUnhandledException(std::exception_ptr Exception) noexcept;
// From the top of a thread's body; ThreadName empty: the name the kernel keeps for it.
QUILLAN_API void ReportThreadException(std::exception_ptr Exception, std::string_view ThreadName = {}) noexcept;

}  // namespace quillan::platform
