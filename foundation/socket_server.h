#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/socket_client.h"
#include "foundation/tick_clock.h"
#include "platform/event.h"
#include "foundation/wn_socket.h"
#include "platform/export.h"

namespace quillan::foundation {

enum TSocketServerMonitoredState { sssDisabled, sssStarted, sssListening, sssTerminated };

using TClientEvent = std::function<void(TSocketServer* Server, TSocketClient* Client)>;
using TLogEvent = std::function<void(TSocketServer* Sender, const std::string& LogMsg)>;
using TOnSocketServerMonitoredStateChanged =
    std::function<void(TSocketServerMonitoredState State, const std::string& LastError)>;
using TOnSocketServerMonitoredClientCountChanged = std::function<void(int ClientCount)>;

// Listens (TCP) or receives (UDP), gives each accepted connection a client of
// ClientClass with its own reader thread, numbers the clients, and closes idle ones.
// Set the events before Start; they run on the server's threads.
class QUILLAN_API TSocketServer {
public:
    explicit TSocketServer(bool LowLatency = false, TTickClock& Clock = TTickClock::Default());
    virtual ~TSocketServer();
    TSocketServer(const TSocketServer&) = delete;
    TSocketServer& operator=(const TSocketServer&) = delete;

    bool Start(uint16_t Port);
    bool StartUDP(uint32_t Addr, uint16_t Port);
    bool StartMulticast(uint32_t LocalAddr, uint32_t MulticastAddr, uint16_t Port);
    void Stop();
    bool Running() const;

    void Lock() { FLock.lock(); }
    void UnLock() { FLock.unlock(); }
    void Log(const std::string& Msg) { DoLog(Msg); }
    void LogVerbose(const std::string& Msg) {
        if (FVerboseLogging.load()) Log(Msg);
    }

    // Walk the clients while holding Lock().
    int ClientCount() const;
    TSocketClient* GetClient(int Index) const;

    TSocketClientClass ClientClass;
    TClientEvent OnClientConnect;
    TClientEvent OnClientDisconnect;
    TOnSocketServerMonitoredStateChanged OnMonitoredStateChanged;
    TOnSocketServerMonitoredClientCountChanged OnMonitoredClientCountChanged;
    TLogEvent LogEvent;

    intptr_t Tag = 0;
    std::string LastError() const;
    uint16_t Port() const { return FPort.load(); }
    void SetPort(uint16_t Value) { FPort.store(Value); }
    bool VerboseLogging() const { return FVerboseLogging.load(); }
    void SetVerboseLogging(bool Value) { FVerboseLogging.store(Value); }
    bool UDP() const { return FUDP.load(); }
    TTickClock& Clock() const { return *FClock; }
    // Round of the time-out thread (1000 ms), measured on the clock.
    void SetTimeoutRoundMs(int Value) { FTimeoutRoundMs.store(Value > 0 ? Value : 1000); }

protected:
    virtual void DoLog(const std::string& LogMsg);
    // Called once a round by the time-out thread, under the server lock.
    virtual void DoTimer() {}

private:
    friend class TSocketClient;

    // Spare: a descriptor the loop owns and gives up to refuse a connection when none is left.
    void AcceptLoop(TwnSocket* Listener, int Spare);
    void StartTimeOutMonitor();
    void StopTimeOutMonitor();
    void TimeoutLoop();
    void AddClient(TSocketClient* Client);
    void RemoveClient(TSocketClient* Client);
    void StartReader(TSocketClient* Client);
    void ReapReaders(bool All);
    void SetLastError(const std::string& Text);
    void ReportState(TSocketServerMonitoredState State);
    bool AcceptPause(int Ms);

    TTickClock* FClock;
    std::atomic<uint32_t> FClientIDCounter{0};
    mutable std::recursive_mutex FLock;
    std::vector<TSocketClient*> FClients;

    std::mutex FAcceptLock;  // Start and Stop
    std::unique_ptr<TwnSocket> FListenSocket;
    std::thread FServerThread;
    std::atomic<bool> FServerTerminated{false};
    platform::TEvent FAcceptWake;

    std::mutex FTimeoutLock;  // the time-out thread's start and stop
    std::thread FTimeOutMonitor;
    platform::TEvent FTimeoutEvent;
    std::atomic<bool> FTimeoutTerminated{false};
    std::atomic<int> FTimeoutRoundMs{1000};

    // Server-side readers free their clients; the threads are joined here afterwards.
    std::mutex FReaderLock;
    std::map<uint64_t, std::thread> FReaders;
    std::vector<uint64_t> FEndedReaders;
    uint64_t FReaderCounter = 0;

    mutable std::mutex FErrorLock;
    std::string FLastError;
    std::atomic<uint16_t> FPort{0};
    bool FLowLatency;
    std::atomic<bool> FVerboseLogging{false};
    std::atomic<bool> FUDP{false};
};

}  // namespace quillan::foundation
