#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/export.h"

namespace quillan::foundation {

using TSocketHandle = int;
constexpr TSocketHandle INVALID_SOCKET = -1;

// Progress of WriteStream: the stream and the bytes of the chunk just read.
using TStreamEvent = std::function<void(std::istream& Stream, int Count)>;

// One IPv4 TCP or UDP socket. Failures never throw: they leave a socket error code
// (10054 for a peer that closed) in LastError.
//
// One thread may read while another writes and a third calls Close: Close shuts the
// socket down and wakes every wait on it, and the descriptor itself is released only
// when no call on it is still running, so it is never reused under a blocked reader.
class QUILLAN_API TwnSocket {
public:
    static constexpr int kLineLimit = 10240;

    TwnSocket();
    explicit TwnSocket(bool UDP);
    // Adopts a connected handle.
    explicit TwnSocket(TSocketHandle Socket);
    // Adopts a handle returned by accept with the peer's address.
    TwnSocket(TSocketHandle Socket, const sockaddr_in& PeerAddr);
    ~TwnSocket();
    TwnSocket(const TwnSocket&) = delete;
    TwnSocket& operator=(const TwnSocket&) = delete;

    // Set-up.
    bool CreateSocket();
    bool Bind();
    // The kernel's largest queue of pending connections by default: bursts of clients
    // connecting at once are queued, not refused.
    bool Listen(int Backlog = SOMAXCONN);
    bool Connect();
    bool ConnectTo(uint32_t Address, uint16_t Port);
    std::unique_ptr<TwnSocket> AcceptSocket();
    bool SetKeepAlive(bool Enable);
    bool SetBlocking(bool Blocking);
    bool SetReuseAddress(bool Enable);  // on the open handle
    bool SetBroadcast(bool Enable);     // on the open handle
    bool JoinMulticastGroup(uint32_t MulticastAddr, uint32_t LocalAddr);
    void Close();

    // Reading.
    uint32_t PendingDataSize();
    int Read(void* Buffer, int Size);
    bool ReadStr(std::string& Str);
    bool ReadLN(std::string& Str);
    int ReadStream(std::ostream& Stream);
    int ReadFrom(void* Buffer, int Size, uint32_t& SenderAddress, uint16_t& SenderPort);
    // The same with the port first, as the device sources call it.
    int ReadFrom(void* Buffer, int Size, uint16_t& SenderPort, uint32_t& SenderAddress) {
        return ReadFrom(Buffer, Size, SenderAddress, SenderPort);
    }
    void InitWaitFor() {}
    void DeInitWaitFor() {}
    // 1 readable, 0 time-out, 2 failed or woken by Close. Both negative: no limit.
    int WaitForData(int Sec, int USec);
    // WaitForData and Read in one: waits up to TimeoutMs (negative: no limit; 0: not at all)
    // for data and reads what has come, up to Size bytes. A blocking stream socket sleeps in the receive
    // itself, so a quiet connection costs one system call per message, not a wait and a read.
    // The bytes read; 0 when the time ran out; -1 when the socket was closed (here, or by the
    // peer as Read reports it) or failed. One thread at a time; the socket's other blocking
    // reads then also end after TimeoutMs.
    int ReadWait(void* Buffer, int Size, int TimeoutMs);

    // Writing.
    int Write(const void* Buffer, int Size);
    // What the socket takes at once, without waiting for room: the bytes sent (0 when none
    // fit), -1 on an error.
    int WriteNoWait(const void* Buffer, int Size);
    bool WriteAll(const void* Buffer, int Size);
    bool WriteStr(const std::string& Str);
    bool WriteLN(const std::string& Str);
    bool WriteStream(std::istream& Stream);
    bool WriteTo(uint32_t Address, uint16_t Port, const void* Data, int Size);
    // The same with the buffer first, as the device sources call it.
    bool WriteTo(const void* Data, int Size, uint32_t Address, uint16_t Port) {
        return WriteTo(Address, Port, Data, Size);
    }
    void ClearLineBuffer() { FLineBuffer.clear(); }

    // Properties.
    TSocketHandle Socket() const;
    void SetSocket(TSocketHandle Socket);
    bool UDP() const { return FUDP; }
    void SetUDP(bool Value) { FUDP = Value; }
    int LastError() const { return FLastError.load(); }
    void SetLastError(int Value) { FLastError.store(Value); }
    bool Error() const { return FLastError.load() != 0; }
    uint32_t Address() const { return FAddress; }
    void SetAddress(uint32_t Value) { FAddress = Value; }
    uint32_t RemoteAddress() const { return FRemoteAddress; }
    uint16_t Port() const { return FPort; }
    void SetPort(uint16_t Value) { FPort = Value; }
    uint16_t RemotePort() const { return FRemotePort; }
    bool HasLine() const { return FLineBuffer.find("\r\n") != std::string::npos; }
    bool ClosedGracefully() const { return FGraceClose.load(); }
    // Off by default: end-of-stream closes the socket. On: it only marks the peer as
    // finished sending (PeerFinished), and the socket stays open for writing until the
    // owner closes it.
    bool KeepOpenAfterPeerFinished() const { return FKeepOpenAfterPeerFinished.load(); }
    void SetKeepOpenAfterPeerFinished(bool Value) { FKeepOpenAfterPeerFinished.store(Value); }
    bool PeerFinished() const { return FPeerFinished.load(); }
    bool Connected() const { return FConnected.load() && FLastError.load() == 0; }
    bool LowLatencyOverBandWidth() const { return FLowLatency; }
    void SetLowLatencyOverBandWidth(bool Value) { FLowLatency = Value; }
    bool LowLatency() const { return FLowLatency; }
    void SetLowLatency(bool Value) { FLowLatency = Value; }
    int64_t BytesWritten() const { return FBytesWritten.load(); }
    void SetBytesWritten(int64_t Value) { FBytesWritten.store(Value); }
    int SendPacketSize() const { return FSendPacketSize; }
    void SetSendPacketSize(int Value) { FSendPacketSize = Value > 0 ? Value : 65536; }
    int TTL() const { return FTTL; }
    void SetTTL(int Value);
    bool Broadcast() const { return FBroadcast; }
    void SetBroadcastOption(bool Value) { FBroadcast = Value; }
    bool ReuseAddress() const { return FReuseAddress; }
    void SetReuseAddressOption(bool Value) { FReuseAddress = Value; }

    TStreamEvent OnStreamProgress;

private:
    class HandleUse;
    void Init();
    void Adopt(TSocketHandle Socket);
    void RecordErrno(int Errno);
    // What Read does when the peer has finished sending.
    void PeerClosed();
    int Send(const void* Buffer, int Size, bool NoWait);
    void ReadLocalAddress(TSocketHandle Socket);
    // True when Close has let go of Handle since it was taken for a call.
    bool ClosedHere(TSocketHandle Handle) const;
    bool SetIntOption(int Level, int Name, int Value);

    mutable std::mutex FHandleLock;
    TSocketHandle FSocket = INVALID_SOCKET;
    int FUsers = 0;
    std::vector<TSocketHandle> FPendingClose;
    std::atomic<int> FReceiveTimeoutMs{0};  // what ReadWait set on the handle; 0: none (no limit)
    std::atomic<bool> FNonBlocking{false};  // SetBlocking(false)

    bool FUDP = false;
    std::atomic<int> FLastError{0};
    uint32_t FAddress = 0;
    uint32_t FRemoteAddress = 0;
    uint16_t FPort = 0;
    uint16_t FRemotePort = 0;
    std::string FLineBuffer;
    std::atomic<bool> FGraceClose{false};
    std::atomic<bool> FKeepOpenAfterPeerFinished{false};
    std::atomic<bool> FPeerFinished{false};
    std::atomic<bool> FConnected{false};
    bool FLowLatency = false;
    std::atomic<int64_t> FBytesWritten{0};
    int FSendPacketSize = 65536;
    int FTTL = 0;
    bool FBroadcast = false;
    bool FReuseAddress = false;
};

// Dotted decimal text of an IPv4 address in network byte order.
QUILLAN_API std::string IPAddrToStr(uint32_t Address);
// Address of a dotted text or, failing that, of a host-name lookup (first IPv4
// address). 0 on success, else the socket error code.
QUILLAN_API int ResolveHostAddr(const std::string& Host, uint32_t& Addr);

}  // namespace quillan::foundation
