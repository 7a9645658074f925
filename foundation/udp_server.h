#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "foundation/tick_clock.h"
#include "platform/event.h"
#include "foundation/wn_socket.h"
#include "platform/export.h"

namespace quillan::foundation {

class TUDPServer;

// Count: the size of the datagram now in the buffer.
using TUDPDataEvent = std::function<void(TUDPServer* Sender, int Count)>;

// Receives datagrams of up to 2048 bytes on one port of all local addresses, on a
// thread of its own, and keeps itself bound: a failed socket is made and bound again.
class QUILLAN_API TUDPServer {
public:
    static constexpr int kBufferSize = 2048;

    explicit TUDPServer(TUDPDataEvent OnDataEvent);
    ~TUDPServer();
    TUDPServer(const TUDPServer&) = delete;
    TUDPServer& operator=(const TUDPServer&) = delete;

    // Closes, binds and starts the receive thread (also when binding failed: the thread
    // keeps trying). Returns Listening.
    bool Open();
    void Close();

    // For OnData: the first min(Count, 2048) bytes of the last datagram.
    void Read(void* Buffer, int Count) const;
    void ReadStr(std::string& Str, int Count) const;
    // Answers the sender of the last datagram.
    bool WriteTo(const void* Buffer, int Size);

    bool Broadcast() const { return FBroadcast.load(); }
    void SetBroadcast(bool Value) { FBroadcast.store(Value); }
    bool Listening() const { return FListening.load(); }
    int Port() const { return FPort.load(); }
    void SetPort(int Value) { FPort.store(Value); }
    // The port actually bound (the system's choice when Port is 0).
    uint16_t BoundPort() const { return FBoundPort.load(); }
    uint32_t LastSenderAddress() const { return FLastSenderAddress.load(); }
    uint16_t LastSenderPort() const { return FLastSenderPort.load(); }

private:
    bool Bind();
    void Execute();

    TUDPDataEvent FOnData;
    TwnSocket FSocket{true};
    char FBuffer[kBufferSize] = {};
    std::atomic<bool> FBroadcast{false};
    std::atomic<bool> FListening{false};
    std::atomic<int> FPort{0};
    std::atomic<uint16_t> FBoundPort{0};
    std::atomic<uint32_t> FLastSenderAddress{0};
    std::atomic<uint16_t> FLastSenderPort{0};
    std::atomic<bool> FTerminated{false};
    platform::TEvent FWake;
    std::thread FThread;
};

}  // namespace quillan::foundation
