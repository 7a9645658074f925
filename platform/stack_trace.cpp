#include "platform/stack_trace.h"

#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace.hpp>
#include <execinfo.h>

namespace quillan::platform {

std::string CurrentStackTrace(int Skip) {
  try {
    // One frame for this function itself.
    const boost::stacktrace::stacktrace trace(static_cast<std::size_t>(Skip > 0 ? Skip : 0) + 1,
                                              static_cast<std::size_t>(-1));
    return boost::stacktrace::to_string(trace);
  } catch (...) {
    return {};
  }
}

void WriteStackTraceToFd(int Fd) noexcept {
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  ::backtrace_symbols_fd(frames, count, Fd);
}

void PrepareStackTrace() {
  // The first backtrace loads the unwinder; done here it is not done inside a handler.
  void* frame[2];
  ::backtrace(frame, 2);
}

}  // namespace quillan::platform
