#include "foundation/named_thread_start.h"

#include <pthread.h>

namespace quillan::foundation {

void SetCurrentThreadName(const std::string& Name) {
    pthread_setname_np(pthread_self(), Name.substr(0, 15).c_str());
}

std::thread StartNamedThread(const std::string& Name, std::function<void()> Body) {
    return std::thread([Name, Body = std::move(Body)] {
        SetCurrentThreadName(Name);
        try {
            Body();
        } catch (...) {
        }
    });
}

}  // namespace quillan::foundation
