#pragma once

#include <utility>

namespace quillan::foundation {

// Handlers run on our threads: what they throw must not end the thread or the process.
template <typename F>
void Guarded(F&& Call) noexcept {
  try {
    std::forward<F>(Call)();
  } catch (...) {
  }
}

// Calls an optional event handler (a std::function or alike), dropping what it throws.
template <typename Handler, typename... Args>
void CallHandler(const Handler& Event, Args&&... Arguments) noexcept {
  if (Event) Guarded([&] { Event(std::forward<Args>(Arguments)...); });
}

}  // namespace quillan::foundation
