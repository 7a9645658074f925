#pragma once

#include <exception>
#include <string_view>
#include <utility>

#include "platform/unhandled_exception.h"

namespace quillan::foundation {

// Handlers run on our threads: what they throw must not end the thread or the process.
template <typename F>
void Guarded(F&& Call) noexcept {
  try {
    std::forward<F>(Call)();
  } catch (...) {
  }
}

// The body of one of our threads: what escapes it is reported (the process's report hook:
// log and error file) and the thread ends normally, the process goes on.
template <typename F>
void RunThreadBody(std::string_view ThreadName, F&& Body) noexcept {
  try {
    std::forward<F>(Body)();
  } catch (...) {
    platform::ReportThreadException(std::current_exception(), ThreadName);
  }
}

// Calls an optional event handler (a std::function or alike), dropping what it throws.
template <typename Handler, typename... Args>
void CallHandler(const Handler& Event, Args&&... Arguments) noexcept {
  if (Event) Guarded([&] { Event(std::forward<Args>(Arguments)...); });
}

}  // namespace quillan::foundation
