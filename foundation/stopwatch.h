#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"

namespace quillan::foundation {

// Elapsed time for timing log lines, on the monotonic high-resolution clock.
class QUILLAN_API TkzStopWatch {
public:
    TkzStopWatch() { Start(); }
    void Start();
    void Stop();
    float ElapsedMilliseconds() const;
    // Time since Start; the watch keeps running.
    float RunningTime() const;
    // ElapsedMilliseconds with two decimals and the process's decimal separator.
    std::string Elapsed() const;
    void DebugLog(const std::string& Caption) const {}

    // Start and end in nanoseconds of the counter; for tests that need exact spans.
    void SetSpanForTest(int64_t StartNs, int64_t EndNs) { FStart = StartNs; FEnd = EndNs; }

private:
    static int64_t Counter();
    int64_t FStart = 0;
    int64_t FEnd = 0;
};

}  // namespace quillan::foundation
