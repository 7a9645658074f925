/*
 * Measures spans as differences of a steady nanosecond counter, so changes of the system time do
 * not affect them.
 */
#include "foundation/stopwatch.h"

#include <chrono>
#include <cstdio>

namespace quillan::foundation {

int64_t TkzStopWatch::Counter() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void TkzStopWatch::Start() { FStart = Counter(); }
void TkzStopWatch::Stop() { FEnd = Counter(); }

float TkzStopWatch::ElapsedMilliseconds() const {
    // Needs a Stop first, as FEnd is otherwise 0 or from an earlier span. 2,500,000 ns gives 2.5.
    return static_cast<float>(static_cast<long double>(FEnd - FStart) / 1.0e6L);
}

float TkzStopWatch::RunningTime() const {
    return static_cast<float>(static_cast<long double>(Counter() - FStart) / 1.0e6L);
}

std::string TkzStopWatch::Elapsed() const {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(ElapsedMilliseconds()));
    return text;
}

}  // namespace quillan::foundation
