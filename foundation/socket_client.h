#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "foundation/tick_clock.h"
#include "foundation/wn_socket.h"
#include "platform/export.h"

namespace quillan::foundation {

class TSocketServer;
class TReconnectPool;

enum TClientState { csConnected, csResolving, csConnecting, csDisconnected };

// One connection, accepted by a TSocketServer or outgoing. A reader thread waits for
// data in rounds and calls the hooks below; descendants hold the protocol.
//
// Descendants that override hooks call Shutdown() first thing in their own
// destructor, so that no thread calls a hook of a half-destroyed object.
class QUILLAN_API TSocketClient {
public:
    static constexpr uint32_t kDefaultTimeout = 60000;
    static constexpr uint32_t kDefaultNOOPInterval = 10000;
    static constexpr uint32_t kDefaultReconnectInterval = 2000;
    static constexpr int kDefaultReaderRoundMs = 5000;

    TSocketClient();
    virtual ~TSocketClient();
    TSocketClient(const TSocketClient&) = delete;
    TSocketClient& operator=(const TSocketClient&) = delete;

    // Leaves the reconnect list, closes, and waits for the connect worker and the
    // reader. Idempotent; the destructor calls it.
    void Shutdown();

    virtual void Close();
    void Lock() { FLock.lock(); }
    void UnLock() { FLock.unlock(); }
    void DisableTimeout();
    void EnableTimeout();
    void Log(const std::string& Msg);

    // Outgoing connections.
    bool ConnectTo(const std::string& Host, uint16_t Port);
    void ConnectToAsync(const std::string& Host, uint16_t Port);
    bool ConnectToUDP(uint32_t Addr, uint16_t Port);
    void AbortReconnect();
    void StartSendTimeout(uint32_t Timeout);
    void StopSendTimeout() { FSendTimeout.store(0); }
    // True while queued or running asynchronous connects remain.
    bool ConnectPending() const;

    // Properties.
    uint32_t ID() const { return FID; }
    TSocketServer* Server() const { return FServer; }
    TwnSocket* Socket() const { return FSocket.get(); }
    TClientState State() const { return FState.load(); }
    uint32_t TimeoutValue() const { return FTimeoutValue.load(); }
    void SetTimeoutValue(uint32_t Value) { FTimeoutValue.store(Value); }
    uint32_t NOOPInterval() const { return FNOOPInterval.load(); }
    void SetNOOPInterval(uint32_t Value) { FNOOPInterval.store(Value); }
    void* UserData() const { return FUserData; }
    void SetUserData(void* Value) { FUserData = Value; }
    bool ReconnectOnFailure() const { return FReconnectOnFailure.load(); }
    void SetReconnectOnFailure(bool Value) { FReconnectOnFailure.store(Value); }
    uint32_t ReconnectInterval() const { return FReconnectInterval.load(); }
    // Taken only when it differs and is above 100 ms.
    void SetReconnectInterval(uint32_t Value);
    bool RegisteredForReconnect() const { return FRegisteredForReconnect.load(); }
    uint16_t Port() const { return FPort.load(); }
    void SetPort(uint16_t Value) { FPort.store(Value); }
    std::string Host() const;
    bool LowLatencyOverBandwidth() const { return FLowLatency.load(); }
    void SetLowLatencyOverBandwidth(bool Value) { FLowLatency.store(Value); }
    bool LowLatency() const { return LowLatencyOverBandwidth(); }
    void SetLowLatency(bool Value) { SetLowLatencyOverBandwidth(Value); }
    bool UDP() const { return FUDP.load(); }
    void SetUDP(bool Value) { FUDP.store(Value); }
    uint32_t UDPAddr() const { return FUDPAddr.load(); }
    uint32_t TTL() const { return FTTL.load(); }
    void SetTTL(uint32_t Value);

    // Time source and reader round; tests shorten the round and move a fake clock.
    void SetClock(TTickClock& Clock) { FClock = &Clock; }
    TTickClock& Clock() const { return *FClock; }
    int ReaderRoundMs() const { return FReaderRoundMs.load(); }
    void SetReaderRoundMs(int Value) { FReaderRoundMs.store(Value > 0 ? Value : kDefaultReaderRoundMs); }
    // The reconnect list this client schedules itself on (the process-wide one).
    void SetReconnectPool(TReconnectPool& Pool);

protected:
    virtual void DoReaderStart() {}
    virtual void DoAccepted() {}
    virtual void DoDisconnected() {}
    // On the reader, when the peer has finished sending on a socket kept open for it
    // (TwnSocket::SetKeepOpenAfterPeerFinished): the last chance to write before the
    // connection closes and DoDisconnected runs. Must return within a bounded time.
    virtual void DoPeerFinished() {}
    virtual void DoConnectFailed() {}
    virtual void DoResolveFailed() {}
    virtual void DoDataAvailable() {}
    // Descendants that take what arrives as bytes (DoReceived) instead of reading it in
    // DoDataAvailable: the reader then sleeps in the receive itself (TwnSocket::ReadWait),
    // one system call per message on a quiet connection instead of a wait and a read, and
    // right after a message may poll briefly before it sleeps (TReceiveSpin).
    virtual bool ReceivesBytes() const { return false; }
    virtual void DoReceived(const char* Data, int Size) {}
    virtual void DoIdleTimeout() { Close(); }
    // On the thread that connected, once the connection stands and its reader runs. The
    // reader hands over nothing it receives until DoConnected has returned, so a handler
    // that resets state on connect loses nothing the peer sent at once. A handler that
    // waits for received data (a reply) calls ReleaseReader first.
    virtual void DoConnected() {}
    virtual void DoSendNOOP() {}
    virtual void DoReconnect() {}
    virtual void DoStateChanged() {}
    virtual void DoSendTimeout() {}

    void SetState(TClientState State);
    int64_t NowMs() const { return FClock->NowMs(); }
    // Lets the reader hand over what it receives before DoConnected returns: called by
    // whatever waits for received data, from DoConnected or from a thread it waits for.
    void ReleaseReader();

private:
    friend class TSocketServer;
    friend class TReconnectPool;

    void AttachServer(TSocketServer* Server, std::unique_ptr<TwnSocket> Socket, uint32_t ID);
    void StartServerReader();
    void StartOwnReader();
    void ReaderLoop();
    void TimerCheck();
    void ScheduleReconnect();
    void ConnectWorker();
    void StopOwnReader();

    uint32_t FID = 0;
    TSocketServer* FServer = nullptr;
    std::unique_ptr<TwnSocket> FSocket;
    std::atomic<TClientState> FState{csDisconnected};
    std::atomic<int64_t> FLastUsed{0};
    std::atomic<uint32_t> FTimeoutValue{kDefaultTimeout};
    std::atomic<uint32_t> FNOOPInterval{kDefaultNOOPInterval};
    std::atomic<int64_t> FSendTime{0};
    std::atomic<uint32_t> FSendTimeout{0};
    std::recursive_mutex FLock;
    std::atomic<int> FTimeoutDisabled{0};
    void* FUserData = nullptr;

    // Reader of an outgoing connection (server-side readers belong to the server).
    std::mutex FReaderLock;
    std::thread FReader;
    std::atomic<bool> FReaderTerminated{false};
    std::atomic<uint64_t> FReaderGeneration{0};
    // Held from before the reader starts until DoConnected returns (or ReleaseReader).
    void HoldReader();
    // The reader's wait for the hold to end; false when the reader is to end instead.
    bool WaitForReaderRelease();
    std::mutex FHoldLock;
    std::condition_variable FHoldChanged;
    bool FReaderHeld = false;

    // Asynchronous connects run one after another on one worker.
    mutable std::mutex FConnectThreadMutex;
    std::deque<std::pair<std::string, uint16_t>> FConnectQueue;
    std::thread FConnectThread;
    bool FConnectRunning = false;
    bool FConnectThreadDisabled = false;

    std::atomic<bool> FNoReconnect{false};
    std::atomic<bool> FReconnectOnFailure{false};
    std::atomic<bool> FRegisteredForReconnect{false};
    std::atomic<uint32_t> FReconnectInterval{kDefaultReconnectInterval};
    std::atomic<int64_t> FReconnectAt{0};
    std::atomic<uint16_t> FPort{0};
    mutable std::mutex FHostLock;
    std::string FHost;
    std::atomic<bool> FLowLatency{true};
    std::atomic<bool> FUDP{false};
    std::atomic<uint32_t> FUDPAddr{0};
    std::atomic<uint32_t> FTTL{0};

    TTickClock* FClock = &TTickClock::Default();
    std::atomic<int> FReaderRoundMs{kDefaultReaderRoundMs};
    std::shared_ptr<TReconnectPool> FPoolRef;  // keeps the process-wide pool alive
    TReconnectPool* FPool = nullptr;
    std::atomic<bool> FShutDown{false};
};

// The "class reference" of the server: makes a new client of the wanted class.
using TSocketClientClass = std::function<TSocketClient*()>;

template <class T>
TSocketClientClass SocketClientClassOf() {
    return [] { return static_cast<TSocketClient*>(new T()); };
}

}  // namespace quillan::foundation
