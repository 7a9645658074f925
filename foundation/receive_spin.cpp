#include "foundation/receive_spin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quillan::foundation {

namespace {

// Long enough to cover a closed-loop client's turn (its own wake-up included) on a virtual
// machine; a poll that catches nothing in this time costs no more than the sleep it saves.
constexpr int64_t kPollLimitNs = 100'000;
// One message in this many goes the other way, so that a change in the machine is noticed.
constexpr unsigned kTryOtherEvery = 16;
constexpr int kPausesPerPoll = 16;

std::atomic<int> gPolling{0};

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// A running mean over the last eight or so samples; 0 until the first.
void Average(int64_t& Mean, int64_t Sample) { Mean = Mean == 0 ? std::max<int64_t>(Sample, 1) : Mean + (Sample - Mean) / 8; }

// A place in the process-wide budget of polling readers, held for one poll.
class TPollPlace {
public:
    TPollPlace() {
        int now = gPolling.load(std::memory_order_relaxed);
        while (now < TReceiveSpin::Budget())
            if (gPolling.compare_exchange_weak(now, now + 1, std::memory_order_relaxed)) {
                FTaken = true;
                return;
            }
    }
    ~TPollPlace() {
        if (FTaken) gPolling.fetch_sub(1, std::memory_order_relaxed);
    }
    TPollPlace(const TPollPlace&) = delete;
    TPollPlace& operator=(const TPollPlace&) = delete;
    bool Taken() const { return FTaken; }

private:
    bool FTaken = false;
};

}  // namespace

int TReceiveSpin::Polling() { return gPolling.load(std::memory_order_relaxed); }

int TReceiveSpin::Budget() {
    static const int budget = std::max(1, static_cast<int>(std::thread::hardware_concurrency() / 8));
    return budget;
}

int TReceiveSpin::ReadWait(TwnSocket& Socket, void* Buffer, int Size, int TimeoutMs) {
    if (!FAfterMessage) {
        const int n = Socket.ReadWait(Buffer, Size, TimeoutMs);
        FAfterMessage = n > 0;
        return n;
    }
    // Poll while that has brought the next message sooner than sleeping did, and only while
    // messages come soon enough to be caught.
    const bool soonEnough = FSleptGapNs == 0 || FSleptGapNs < kPollLimitNs;
    const bool pollingPays = FPolledGapNs == 0 || FPolledGapNs < FSleptGapNs;
    const bool tryOther = ++FMessages % kTryOtherEvery == 0;
    const bool poll = soonEnough && pollingPays != tryOther;
    const int64_t start = NowNs();
    bool polled = false;
    if (poll) {
        TPollPlace place;
        if (place.Taken()) {
            polled = true;
            const int n = Poll(Socket, Buffer, Size, start);
            if (n > 0) Average(FPolledGapNs, NowNs() - start);
            if (n != 0) {
                FAfterMessage = n > 0;
                return n;
            }
        }
    }
    const int n = Socket.ReadWait(Buffer, Size, TimeoutMs);
    // A poll that gave up counts with the sleep after it.
    if (n > 0) Average(polled ? FPolledGapNs : FSleptGapNs, NowNs() - start);
    FAfterMessage = n > 0;
    return n;
}

int TReceiveSpin::Poll(TwnSocket& Socket, void* Buffer, int Size, int64_t StartNs) {
    const int64_t until = StartNs + kPollLimitNs;
    for (;;) {
        // Not waiting: what has come, or -1 at once for a socket closed here or by the peer.
        const int n = Socket.ReadWait(Buffer, Size, 0);
        if (n != 0) return n;
        if (NowNs() >= until) return 0;
        for (int i = 0; i < kPausesPerPoll; ++i) Relax();
    }
}

}  // namespace quillan::foundation
