#include "foundation/socket_client.h"

#include "foundation/named_thread_start.h"
#include "foundation/reconnect_pool.h"
#include "foundation/receive_spin.h"
#include "foundation/socket_server.h"

namespace quillan::foundation {

namespace {
constexpr int kReceiveChunk = 65536;  // what one receive takes for DoReceived
}  // namespace

TSocketClient::TSocketClient() : FSocket(std::make_unique<TwnSocket>()) {
    FLastUsed.store(NowMs());
    FPoolRef = TReconnectPool::Acquire();
    FPool = FPoolRef.get();
}

TSocketClient::~TSocketClient() {
    Shutdown();
    if (FServer) FServer->RemoveClient(this);
}

void TSocketClient::Shutdown() {
    {
        std::lock_guard lock(FConnectThreadMutex);
        FConnectThreadDisabled = true;
        FConnectQueue.clear();
    }
    AbortReconnect();
    if (FShutDown.exchange(true)) return;
    Close();
    // Wait for the connect in progress; it was cut short by Close.
    std::thread worker;
    {
        std::lock_guard lock(FConnectThreadMutex);
        worker = std::move(FConnectThread);
    }
    if (worker.joinable()) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
    AbortReconnect();  // a connect that failed meanwhile may have listed the client again
    StopOwnReader();
}

void TSocketClient::SetReconnectPool(TReconnectPool& Pool) {
    AbortReconnect();
    FPool = &Pool;
}

std::string TSocketClient::Host() const {
    std::lock_guard lock(FHostLock);
    return FHost;
}

void TSocketClient::SetReconnectInterval(uint32_t Value) {
    if (Value != FReconnectInterval.load() && Value > 100) FReconnectInterval.store(Value);
}

void TSocketClient::SetTTL(uint32_t Value) {
    FTTL.store(Value);
    if (FSocket->Socket() != INVALID_SOCKET) FSocket->SetTTL(static_cast<int>(Value));
}

void TSocketClient::DisableTimeout() {
    if (FTimeoutDisabled.fetch_add(1) == -1) FLastUsed.store(NowMs());
}

void TSocketClient::EnableTimeout() { FTimeoutDisabled.fetch_sub(1); }

void TSocketClient::Log(const std::string& Msg) {
    if (FServer) FServer->Log("--> Socket client: " + Msg);
}

void TSocketClient::SetState(TClientState State) {
    if (FState.exchange(State) != State) DoStateChanged();
}

void TSocketClient::StartSendTimeout(uint32_t Timeout) {
    FSendTime.store(NowMs());
    FSendTimeout.store(Timeout);
}

void TSocketClient::Close() {
    FNoReconnect.store(true);
    if (FServer) {
        // The reader sees the closed socket, ends and frees the client.
        FSocket->Close();
    } else {
        StopOwnReader();
        FSocket->Close();
    }
    SetState(csDisconnected);
}

void TSocketClient::HoldReader() {
    std::lock_guard lock(FHoldLock);
    FReaderHeld = true;
}

void TSocketClient::ReleaseReader() {
    {
        std::lock_guard lock(FHoldLock);
        if (!FReaderHeld) return;
        FReaderHeld = false;
    }
    FHoldChanged.notify_all();
}

bool TSocketClient::WaitForReaderRelease() {
    std::unique_lock lock(FHoldLock);
    FHoldChanged.wait(lock, [this] { return !FReaderHeld || FReaderTerminated.load(); });
    return !FReaderTerminated.load();
}

void TSocketClient::StopOwnReader() {
    std::unique_lock lock(FReaderLock);
    if (!FReader.joinable()) return;
    FReaderTerminated.store(true);
    {
        // A reader still held for DoConnected ends instead.
        std::lock_guard hold(FHoldLock);
    }
    FHoldChanged.notify_all();
    FSocket->Close();
    if (FReader.get_id() == std::this_thread::get_id()) {
        // Closed from its own reader: it ends once the current hook returns.
        FReader.detach();
        return;
    }
    std::thread reader = std::move(FReader);
    lock.unlock();
    reader.join();
}

void TSocketClient::AttachServer(TSocketServer* Server, std::unique_ptr<TwnSocket> Socket, uint32_t ID) {
    FServer = Server;
    FID = ID;
    FClock = &Server->Clock();
    FLastUsed.store(NowMs());
    FSocket = std::move(Socket);
    DoAccepted();
}

void TSocketClient::StartOwnReader() {
    std::lock_guard lock(FReaderLock);
    if (FReader.joinable()) return;
    FReaderTerminated.store(false);
    const uint64_t generation = FReaderGeneration.fetch_add(1) + 1;
    FReader = StartNamedThread("SocketReader", [this, generation] {
        ReaderLoop();
        // A reader replaced meanwhile (a connect from inside a hook) schedules nothing.
        if (FReaderGeneration.load() == generation) {
            try {
                ScheduleReconnect();
            } catch (...) {
            }
        }
    });
}

// One round per wait: data, a quiet round (timer checks), or the end of the socket.
void TSocketClient::ReaderLoop() {
    try {
        DoReaderStart();
        // An outgoing connection reads once its connected event was handled (the bytes
        // wait in the socket meanwhile); told to end before, it reads nothing.
        const bool released = WaitForReaderRelease();
        const bool receives = ReceivesBytes();
        std::unique_ptr<char[]> buffer(receives ? new char[kReceiveChunk] : nullptr);
        TReceiveSpin spin;
        while (released) {
            const int round = FReaderRoundMs.load();
            int r;
            int received = 0;
            if (receives) {
                received = spin.ReadWait(*FSocket, buffer.get(), kReceiveChunk, round);
                r = received > 0 ? 1 : received == 0 ? 0 : 2;
            } else {
                r = FSocket->WaitForData(round / 1000, (round % 1000) * 1000);
            }
            if (!FReaderTerminated.load()) {
                if (r == 0 && !FUDP.load()) TimerCheck();
                if (r == 1) {
                    try {
                        FLastUsed.store(NowMs());
                        if (receives)
                            DoReceived(buffer.get(), received);
                        else
                            DoDataAvailable();
                    } catch (...) {
                    }
                }
            }
            if (FReaderTerminated.load() || (!FSocket->Connected() && !FUDP.load())) break;
            if (FSocket->Error() || FSocket->Socket() == INVALID_SOCKET) break;
            if (FSocket->PeerFinished()) break;  // nothing more to read; writes still go out
        }
    } catch (...) {
        // Whatever escaped a hook: the connection is closed like any other that ended.
    }
    if (FSocket->PeerFinished() && !FReaderTerminated.load() && FSocket->Connected()) {
        try {
            DoPeerFinished();
        } catch (...) {
        }
    }
    FSocket->Close();
    SetState(csDisconnected);
    try {
        DoDisconnected();
    } catch (...) {
    }
}

void TSocketClient::TimerCheck() {
    const int64_t now = NowMs();
    if (!FServer && FTimeoutDisabled.load() <= 0 && now - FLastUsed.load() > int64_t(FNOOPInterval.load()))
        DoSendNOOP();
    const uint32_t sendTimeout = FSendTimeout.load();
    if (sendTimeout != 0 && now - FSendTime.load() > int64_t(sendTimeout)) {
        try {
            DoSendTimeout();
        } catch (...) {
        }
    }
}

void TSocketClient::ScheduleReconnect() {
    if (!FReconnectOnFailure.load() || FNoReconnect.load() || FShutDown.load()) return;
    std::lock_guard lock(FLock);
    if (FNoReconnect.load() || FRegisteredForReconnect.load()) return;
    FRegisteredForReconnect.store(true);
    FPool->Schedule(this, FPool->Clock().NowMs() + FReconnectInterval.load());
}

void TSocketClient::AbortReconnect() {
    if (FPool) FPool->Remove(this);
    FRegisteredForReconnect.store(false);
}

}  // namespace quillan::foundation
