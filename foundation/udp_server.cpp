/*
 * Runs a receive loop on its own thread and hands each non-empty datagram to a callback. Open
 * binds once on the caller's thread and starts Execute, which waits, reads into FBuffer and calls
 * FOnData; a socket failure leads to a growing pause and a new Bind on that same thread. Close
 * stops the loop through FTerminated, FWake and the closed socket, then joins.
 */
#include "foundation/udp_server.h"

#include <algorithm>
#include <cstring>

#include "foundation/named_thread_start.h"
#include "platform/winsock_errors.h"

namespace quillan::foundation {

namespace {
// Pauses between attempts to bind again: short at first, then no busier than this.
constexpr int kRebindFirstMs = 50;
constexpr int kRebindMaxMs = 2000;
}  // namespace

TUDPServer::TUDPServer(TUDPDataEvent OnDataEvent) : FOnData(std::move(OnDataEvent)) {}

TUDPServer::~TUDPServer() { Close(); }

bool TUDPServer::Bind() {
    FSocket.Close();
    // TwnSocket::Bind overwrites address and port with what it got, so both are set afresh; with
    // FPort 0 a rebind may land on another port.
    FSocket.SetAddress(0);
    FSocket.SetPort(static_cast<uint16_t>(FPort.load() & 0xFFFF));
    FSocket.SetBroadcastOption(FBroadcast.load());
    FSocket.SetReuseAddressOption(true);
    bool ok = FSocket.CreateSocket();
    if (ok) {
        FSocket.SetReuseAddress(true);
        ok = FSocket.Bind();
    }
    if (ok) FBoundPort.store(FSocket.Port());
    FListening.store(ok);
    return ok;
}

bool TUDPServer::Open() {
    Close();
    FTerminated.store(false);
    FWake.Reset();
    Bind();
    FThread = StartNamedThread("UDPServer", [this] { Execute(); });
    return FListening.load();
}

void TUDPServer::Close() {
    if (!FThread.joinable()) return;
    // The flag goes first: the thread that FWake or the closed socket wakes must find it set, or
    // it would take the closed socket for a failure and bind again.
    FTerminated.store(true);
    FWake.Set();
    FSocket.Close();
    FThread.join();
    FSocket.Close();  // a rebind may have raced the first Close
    FListening.store(false);
}

void TUDPServer::Execute() {
    int backoff = 0;
    while (!FTerminated.load()) {
        while (!FTerminated.load() && !FSocket.Error()) {
            const int ready = FSocket.WaitForData(-1, -1);
            if (FTerminated.load()) break;
            if (ready != 1) {
                // No usable socket (a failed create or bind): make a new one.
                if (!FSocket.Error()) FSocket.SetLastError(platform::WSAENOTSOCK);
                break;
            }
            uint32_t address = 0;
            uint16_t port = 0;
            const int count = FSocket.ReadFrom(FBuffer, kBufferSize, address, port);
            if (count > 0) {
                backoff = 0;
                FLastSenderAddress.store(address);
                FLastSenderPort.store(port);
                if (FOnData) {
                    // An exception leaving the thread function would end the process.
                    try {
                        FOnData(this, count);
                    } catch (...) {
                    }
                }
            }
        }
        if (FTerminated.load()) break;
        // Failures in a row wait 50, 100, 200, 400, 800, 1600 and then 2000 ms; a non-empty
        // datagram resets this, a successful bind does not.
        backoff = backoff ? std::min(backoff * 2, kRebindMaxMs) : kRebindFirstMs;
        if (FWake.WaitFor(std::chrono::milliseconds(backoff)) || FTerminated.load()) break;
        Bind();
    }
}

void TUDPServer::Read(void* Buffer, int Count) const {
    const int n = std::clamp(Count, 0, kBufferSize);
    std::memcpy(Buffer, FBuffer, static_cast<size_t>(n));
}

void TUDPServer::ReadStr(std::string& Str, int Count) const {
    const int n = std::clamp(Count, 0, kBufferSize);
    Str.assign(FBuffer, static_cast<size_t>(n));
}

bool TUDPServer::WriteTo(const void* Buffer, int Size) {
    return FSocket.WriteTo(FLastSenderAddress.load(), FLastSenderPort.load(), Buffer, Size);
}

}  // namespace quillan::foundation
