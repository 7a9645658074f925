/*
 * Starts threads that name themselves before running their body; name and body are captured by
 * value, outliving the caller's arguments.
 */
#include "foundation/named_thread_start.h"

#include "foundation/guarded_call.h"
#include "platform/thread_support.h"

namespace quillan::foundation {

std::thread StartNamedThread(const std::string& Name, std::function<void()> Body) {
    return std::thread([Name, Body = std::move(Body)] {
        platform::SetCurrentThreadName(Name);
        RunThreadBody(Name, Body);
    });
}

}  // namespace quillan::foundation
