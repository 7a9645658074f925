#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Polls Cond every 2 ms for at most TimeoutMs of real time; true when it became true.
inline bool WaitUntilTrue(const std::function<bool()>& Cond, int TimeoutMs = 5000) {
    for (int waited = 0; waited < TimeoutMs; waited += 2) {
        if (Cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return Cond();
}

inline void SleepMs(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }
