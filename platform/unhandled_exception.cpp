#include "platform/unhandled_exception.h"

#include <memory>
#include <mutex>
#include <string>

#include "platform/thread_support.h"

namespace quillan::platform {
namespace {

std::mutex gHookLock;
std::shared_ptr<const TUnhandledExceptionHook> gHook;

std::shared_ptr<const TUnhandledExceptionHook> Hook() {
  std::lock_guard lock(gHookLock);
  return gHook;
}

}  // namespace

void SetUnhandledExceptionHook(TUnhandledExceptionHook Hook) {
  auto hook = Hook ? std::make_shared<const TUnhandledExceptionHook>(std::move(Hook)) : nullptr;
  std::lock_guard lock(gHookLock);
  gHook = std::move(hook);
}

void ReportUnhandledException(std::exception_ptr Exception) noexcept {
  try {
    if (const auto hook = Hook()) (*hook)(std::move(Exception), {});
  } catch (...) {
  }
}

void ReportThreadException(std::exception_ptr Exception, std::string_view ThreadName) noexcept {
  try {
    const auto hook = Hook();
    if (!hook) return;
    const std::string name = ThreadName.empty() ? GetCurrentThreadName() : std::string(ThreadName);
    (*hook)(std::move(Exception), name + " (ID " + std::to_string(CurrentThreadId()) + ")");
  } catch (...) {
  }
}

}  // namespace quillan::platform
