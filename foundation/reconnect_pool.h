#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/tick_clock.h"
#include "platform/export.h"

namespace quillan::foundation {

class TSocketClient;

// The thread that calls DoReconnect of clients whose reconnect time has come; it starts
// with the first Schedule. One process-wide pool lives while any TSocketClient exists
// (Acquire); tests make their own with a fake clock.
class QUILLAN_API TReconnectPool {
public:
    explicit TReconnectPool(TTickClock& Clock = TTickClock::Default());
    ~TReconnectPool();
    TReconnectPool(const TReconnectPool&) = delete;
    TReconnectPool& operator=(const TReconnectPool&) = delete;

    static std::shared_ptr<TReconnectPool> Acquire();

    // Lists the client to be reconnected at AtMs on this pool's clock; the wait is
    // re-planned, so an earlier entry is never held behind a later one.
    void Schedule(TSocketClient* Client, int64_t AtMs);
    // Takes the client off the list; when its DoReconnect is running on the pool
    // thread, waits for that call to return (unless called from that very call).
    void Remove(TSocketClient* Client);
    bool Contains(TSocketClient* Client);
    size_t Count();
    TTickClock& Clock() const { return *FClock; }

private:
    void Execute();

    TTickClock* FClock;
    std::mutex FLock;
    std::condition_variable FCond;
    std::vector<TSocketClient*> FItems;
    TSocketClient* FFiring = nullptr;
    bool FChanged = false;
    bool FTerminated = false;
    std::thread FThread;
};

}  // namespace quillan::foundation
