#include "foundation/reconnect_pool.h"

#include <algorithm>
#include <chrono>

#include "foundation/named_thread_start.h"
#include "foundation/socket_client.h"

namespace quillan::foundation {

TReconnectPool::TReconnectPool(TTickClock& Clock) : FClock(&Clock) {}

TReconnectPool::~TReconnectPool() {
    {
        std::lock_guard lock(FLock);
        FTerminated = true;
        FItems.clear();
    }
    FCond.notify_all();
    // No Schedule starts the thread any more (the pool is terminated): read without the lock.
    if (FThread.get_id() == std::this_thread::get_id())
        FThread.detach();  // the last client went away inside its own DoReconnect
    else if (FThread.joinable())
        FThread.join();
}

std::shared_ptr<TReconnectPool> TReconnectPool::Acquire() {
    static std::mutex lock;
    static std::weak_ptr<TReconnectPool> shared;
    std::lock_guard guard(lock);
    auto pool = shared.lock();
    if (!pool) {
        pool = std::make_shared<TReconnectPool>();
        shared = pool;
    }
    return pool;
}

void TReconnectPool::Schedule(TSocketClient* Client, int64_t AtMs) {
    {
        std::lock_guard lock(FLock);
        if (FTerminated) return;
        Client->FReconnectAt.store(AtMs);
        if (std::find(FItems.begin(), FItems.end(), Client) == FItems.end()) FItems.push_back(Client);
        FChanged = true;
        // Started by its first client, never by the constructor: the pool is whole by then.
        if (!FThread.joinable()) FThread = StartNamedThread("SocketReconnect", [this] { Execute(); });
    }
    FCond.notify_all();
}

void TReconnectPool::Remove(TSocketClient* Client) {
    std::unique_lock lock(FLock);
    FItems.erase(std::remove(FItems.begin(), FItems.end(), Client), FItems.end());
    if (std::this_thread::get_id() != FThread.get_id())
        FCond.wait(lock, [&] { return FFiring != Client; });
}

bool TReconnectPool::Contains(TSocketClient* Client) {
    std::lock_guard lock(FLock);
    return std::find(FItems.begin(), FItems.end(), Client) != FItems.end();
}

size_t TReconnectPool::Count() {
    std::lock_guard lock(FLock);
    return FItems.size();
}

void TReconnectPool::Execute() {
    std::unique_lock lock(FLock);
    while (!FTerminated) {
        if (FItems.empty()) {
            FCond.wait(lock, [this] { return FTerminated || !FItems.empty(); });
            continue;
        }
        const int64_t now = FClock->NowMs();
        TSocketClient* due = nullptr;
        int64_t next = INT64_MAX;
        for (size_t i = FItems.size(); i-- > 0;) {
            const int64_t at = FItems[i]->FReconnectAt.load();
            if (at <= now) {
                due = FItems[i];
                FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
            next = std::min(next, at);
        }
        if (due) {
            // Called without the list lock, so the client may connect, fail and be
            // listed again, or be destroyed by others (Remove waits for this call).
            due->FRegisteredForReconnect.store(false);
            FFiring = due;
            lock.unlock();
            try {
                due->DoReconnect();
            } catch (...) {
            }
            lock.lock();
            FFiring = nullptr;
            FCond.notify_all();
            continue;
        }
        FChanged = false;
        const int64_t wait = std::min(next - now, FClock->MaxWaitSliceMs());
        FCond.wait_for(lock, std::chrono::milliseconds(wait), [this] { return FTerminated || FChanged; });
    }
}

}  // namespace quillan::foundation
