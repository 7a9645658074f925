// Outgoing connections of TSocketClient: connect, asynchronous connect queue, UDP.

#include "foundation/named_thread_start.h"
#include "foundation/reconnect_pool.h"
#include "foundation/socket_client.h"

namespace quillan::foundation {

// Blocks the caller through lookup and connect, and runs the hooks on that same thread. A client
// that belongs to a server, or was shut down, is refused before anything changes.
bool TSocketClient::ConnectTo(const std::string& Host, uint16_t Port) {
    if (FServer || FShutDown.load()) return false;
    Close();
    // Close has just set this flag; left set, it would make ScheduleReconnect return without
    // listing the client.
    FNoReconnect.store(false);
    {
        std::lock_guard lock(FHostLock);
        FHost = Host;
    }
    FPort.store(Port);
    FUDP.store(false);
    FSocket->SetUDP(false);
    SetState(csResolving);
    uint32_t addr = 0;
    if (ResolveHostAddr(Host, addr) != 0) {
        SetState(csDisconnected);
        DoResolveFailed();
        DoConnectFailed();
        // Runs after the hooks, so a Close inside DoConnectFailed sets FNoReconnect and cancels
        // the retry.
        ScheduleReconnect();
        return false;
    }
    FSocket->SetLowLatencyOverBandWidth(FLowLatency.load());
    if (FSocket->CreateSocket()) {
        // SetTTL reaches only a socket that exists, so the stored value is applied again to each
        // new one; 0 leaves the TTL untouched.
        if (FTTL.load() != 0) FSocket->SetTTL(static_cast<int>(FTTL.load()));
        SetState(csConnecting);
        // The lookup can take long, and a Shutdown meanwhile must not be followed by a connect.
        if (!FShutDown.load() && FSocket->ConnectTo(addr, Port)) {
            FLastUsed.store(NowMs());
            SetState(csConnected);
            // The reader runs (a handler may wait for a reply) but hands nothing over until
            // the connected event was handled.
            HoldReader();
            StartOwnReader();
            // A destructor releases the reader even when DoConnected throws; otherwise it would
            // stay held until told to end.
            struct TRelease {
                TSocketClient* Client;
                ~TRelease() { Client->ReleaseReader(); }
            } release{this};
            DoConnected();
            return true;
        }
    }
    SetState(csDisconnected);
    DoConnectFailed();
    ScheduleReconnect();
    return false;
}

void TSocketClient::ConnectToAsync(const std::string& Host, uint16_t Port) {
    std::thread finished;
    {
        std::lock_guard lock(FConnectThreadMutex);
        if (FConnectThreadDisabled) return;
        FConnectQueue.emplace_back(Host, Port);
        if (FConnectRunning) return;
        // Set under the lock before the thread exists, so a second caller only queues its job.
        FConnectRunning = true;
        // The previous worker has left its loop; it is joined before a new one starts.
        finished = std::move(FConnectThread);
        if (finished.joinable() && finished.get_id() == std::this_thread::get_id()) finished.detach();
    }
    if (finished.joinable()) finished.join();
    std::lock_guard lock(FConnectThreadMutex);
    FConnectThread = StartNamedThread("SocketConnect", [this] { ConnectWorker(); });
}

// Runs the queued connects strictly in the order they were asked for.
void TSocketClient::ConnectWorker() {
    for (;;) {
        std::pair<std::string, uint16_t> job;
        {
            std::lock_guard lock(FConnectThreadMutex);
            // The empty check and the clearing of FConnectRunning share one lock, so a job added
            // at that moment is either taken here or starts a new worker.
            if (FConnectQueue.empty() || FConnectThreadDisabled) {
                FConnectQueue.clear();
                FConnectRunning = false;
                return;
            }
            job = std::move(FConnectQueue.front());
            FConnectQueue.pop_front();
        }
        try {
            Close();
            ConnectTo(job.first, job.second);
        } catch (...) {
        }
    }
}

bool TSocketClient::ConnectPending() const {
    std::lock_guard lock(FConnectThreadMutex);
    return FConnectRunning;
}

// Takes a ready address and starts no reader. Close leaves FNoReconnect set, so a failure is
// reported only by the result and the state, with no retry.
bool TSocketClient::ConnectToUDP(uint32_t Addr, uint16_t Port) {
    Close();
    FUDP.store(true);
    FPort.store(Port);
    FUDPAddr.store(Addr);
    FSocket->SetUDP(true);
    FSocket->SetLowLatencyOverBandWidth(FLowLatency.load());
    const bool ok = FSocket->CreateSocket();
    if (ok && FTTL.load() != 0) FSocket->SetTTL(static_cast<int>(FTTL.load()));
    SetState(ok ? csConnected : csDisconnected);
    return ok;
}

}  // namespace quillan::foundation
