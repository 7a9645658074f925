#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::platform {

// Linux keeps at most 15 bytes of a thread's name.
inline constexpr std::size_t ThreadNameLimit = 15;

// The name as the kernel will keep it: cut to ThreadNameLimit bytes, never inside a
// UTF-8 sequence.
QUILLAN_API std::string TruncateThreadName(std::string_view Name);

// Names a thread for debuggers, ps and /proc (truncated); False when the thread is gone.
QUILLAN_API bool SetThreadName(pthread_t Thread, std::string_view Name);
QUILLAN_API bool SetCurrentThreadName(std::string_view Name);
QUILLAN_API std::string GetCurrentThreadName();

// The kernel's id of the calling thread.
QUILLAN_API pid_t CurrentThreadId();

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Applies a priority to the thread with kernel id ThreadId as far as the process is
// allowed: below normal maps to a per-thread nice value (tpIdle to SCHED_IDLE), which any
// process may do; above normal needs CAP_SYS_NICE or an RLIMIT_NICE allowance and falls
// back to normal when refused. True when the exact priority was applied.
QUILLAN_API bool SetThreadPriority(pid_t ThreadId, TThreadPriority Priority);

}  // namespace quillan::platform
