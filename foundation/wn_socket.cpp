/*
 * Wraps one IPv4 TCP or UDP descriptor so that one thread can close it while others are blocked in
 * calls on it. Those calls pin the descriptor with HandleUse; Close takes it out of FSocket, shuts
 * it down to wake them, and leaves the release to the last pin if there is one. Failures go to
 * FLastError, which CreateSocket, Adopt and ConnectTo clear. A socket is created first, then bound
 * or connected, then read and written. Addresses stay in network byte order, ports in host order.
 */
#include "foundation/wn_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>

#include "platform/winsock_errors.h"

namespace quillan::foundation {

using namespace quillan::platform;

namespace {
constexpr int kKeepAliveIdleSec = 900;  // 900000 ms before the first probe
constexpr int kKeepAliveIntervalSec = 1;  // the shortest interval the kernel takes
}  // namespace

// Pins the current descriptor for one call: Close cannot release it meanwhile.
class TwnSocket::HandleUse {
public:
    explicit HandleUse(const TwnSocket& Owner) : FOwner(const_cast<TwnSocket&>(Owner)) {
        std::lock_guard lock(FOwner.FHandleLock);
        FHandle = FOwner.FSocket;
        // Only a valid handle is counted, and the destructor skips an invalid one, so raising and
        // lowering stay paired.
        if (FHandle != INVALID_SOCKET) ++FOwner.FUsers;
    }
    ~HandleUse() {
        if (FHandle == INVALID_SOCKET) return;
        std::vector<TSocketHandle> release;
        {
            std::lock_guard lock(FOwner.FHandleLock);
            // FUsers counts pins on old and new descriptors alike. If one call still pins closed
            // descriptor 7 while another pins its successor 8, the count is 2, and 7 is released
            // only when both have ended.
            if (--FOwner.FUsers == 0) release.swap(FOwner.FPendingClose);
        }
        // Closing needs no lock: these descriptors have left FSocket, so no new pin can reach
        // them.
        for (TSocketHandle h : release) ::close(h);
    }
    TSocketHandle Handle() const { return FHandle; }
    bool Valid() const { return FHandle != INVALID_SOCKET; }

private:
    TwnSocket& FOwner;
    TSocketHandle FHandle;
};

TwnSocket::TwnSocket() { Init(); }

TwnSocket::TwnSocket(bool UDP) : FUDP(UDP) { Init(); }

// Takes ownership: the descriptor is closed with this object or by Close.
TwnSocket::TwnSocket(TSocketHandle Socket) {
    Init();
    Adopt(Socket);
}

TwnSocket::TwnSocket(TSocketHandle Socket, const sockaddr_in& PeerAddr) {
    Init();
    Adopt(Socket);
    FRemoteAddress = PeerAddr.sin_addr.s_addr;
    FRemotePort = ntohs(PeerAddr.sin_port);
    // Needs no pin, as no other thread can know an object still under construction.
    ReadLocalAddress(Socket);
}

void TwnSocket::Init() {
    // UDP sockets get broadcast and reuse-address unless the owner switches them off.
    FBroadcast = true;
    FReuseAddress = true;
}

// Calls on other threads must have returned before this runs, because their HandleUse still refers
// to this object's lock and counters.
TwnSocket::~TwnSocket() {
    Close();
    std::lock_guard lock(FHandleLock);
    for (TSocketHandle h : FPendingClose) ::close(h);
    FPendingClose.clear();
}

void TwnSocket::Adopt(TSocketHandle Socket) {
    Close();
    {
        std::lock_guard lock(FHandleLock);
        FSocket = Socket;
    }
    FLastError.store(0);
    FLineBuffer.clear();
    FGraceClose.store(false);
    FPeerFinished.store(false);
    FReceiveTimeoutMs.store(0);
    // An adopted handle may come non-blocking; ReadWait must not take its at-once answer for a
    // time-out.
    const int flags = Socket >= 0 ? fcntl(Socket, F_GETFL) : 0;
    // A failed F_GETFL counts as non-blocking: ReadWait then polls before it reads, which works in
    // either mode.
    FNonBlocking.store(flags < 0 || (flags & O_NONBLOCK) != 0);
    // Descriptor 0 is a valid socket on a process started without standard input.
    FConnected.store(Socket >= 0);
}

// Meaningful only while the caller pins Handle. The pin keeps the system from giving the same
// number to a new socket, so a different FSocket means that Close has run since.
bool TwnSocket::ClosedHere(TSocketHandle Handle) const {
    std::lock_guard lock(FHandleLock);
    return FSocket != Handle;
}

// An errno of 0 becomes EINVAL, so that a failure is not translated from the value for success.
void TwnSocket::RecordErrno(int Errno) { FLastError.store(SocketErrorFromErrno(Errno ? Errno : EINVAL)); }

void TwnSocket::ReadLocalAddress(TSocketHandle Socket) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (getsockname(Socket, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
        FAddress = local.sin_addr.s_addr;
        FPort = ntohs(local.sin_port);
    }
}

// The result is not pinned: another thread's Close may release the descriptor as soon as this
// returns.
TSocketHandle TwnSocket::Socket() const {
    std::lock_guard lock(FHandleLock);
    return FSocket;
}

void TwnSocket::SetSocket(TSocketHandle Socket) { Adopt(Socket); }

// Failures are reported only by the result and leave FLastError alone, so an option refused in
// CreateSocket does not make the creation fail.
bool TwnSocket::SetIntOption(int Level, int Name, int Value) {
    HandleUse use(*this);
    if (!use.Valid()) return false;
    return setsockopt(use.Handle(), Level, Name, &Value, sizeof Value) == 0;
}

bool TwnSocket::CreateSocket() {
    // The old descriptor goes first, so after a failed creation there is no socket at all rather
    // than the previous one.
    Close();
    FLastError.store(0);
    FLineBuffer.clear();
    FGraceClose.store(false);
    FPeerFinished.store(false);
    // Must match the socket's SO_RCVTIMEO, as ReadWait skips setting an unchanged value; a new
    // socket starts with 0, no time-out.
    FReceiveTimeoutMs.store(0);
    FNonBlocking.store(false);
    const TSocketHandle s = FUDP ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)
                                 : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) {
        RecordErrno(errno);
        return false;
    }
    {
        std::lock_guard lock(FHandleLock);
        FSocket = s;
    }
    // The broadcast and reuse options are applied to UDP only; a TCP listener that wants address
    // reuse calls SetReuseAddress between CreateSocket and Bind.
    if (FUDP) {
        if (FBroadcast) SetIntOption(SOL_SOCKET, SO_BROADCAST, 1);
        if (FReuseAddress) SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1);
    } else if (FLowLatency) {
        SetIntOption(IPPROTO_TCP, TCP_NODELAY, 1);
    }
    return !Error();
}

bool TwnSocket::Bind() {
    HandleUse use(*this);
    if (!use.Valid()) {
        FLastError.store(WSAENOTSOCK);
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = FAddress;
    addr.sin_port = htons(FPort);
    if (::bind(use.Handle(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        RecordErrno(errno);
        return false;
    }
    // Reads back what was bound: with FPort 0 the system might pick 49152, and FPort then holds
    // 49152. Binding again without resetting FPort asks for that same port.
    socklen_t len = sizeof addr;
    if (getsockname(use.Handle(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        RecordErrno(errno);
        return false;
    }
    FAddress = addr.sin_addr.s_addr;
    FPort = ntohs(addr.sin_port);
    return !Error();
}

bool TwnSocket::Listen(int Backlog) {
    HandleUse use(*this);
    if (!use.Valid()) {
        FLastError.store(WSAENOTSOCK);
        return false;
    }
    if (::listen(use.Handle(), Backlog) != 0) RecordErrno(errno);
    // FLastError is not cleared on entry, so an error left by an earlier call also gives false
    // here.
    return !Error();
}

// FAddress and FPort name the peer here, but a successful connect replaces them with the local
// end; set them again before another Connect.
bool TwnSocket::Connect() { return ConnectTo(FAddress, FPort); }

bool TwnSocket::ConnectTo(uint32_t Address, uint16_t Port) {
    FRemoteAddress = Address;
    FRemotePort = Port;
    FLastError.store(0);
    HandleUse use(*this);
    if (!use.Valid()) {
        FLastError.store(WSAENOTSOCK);
        FConnected.store(false);
        return false;
    }
    const int h = use.Handle();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = Address;
    addr.sin_port = htons(Port);
    // Connect without blocking so that Close can cut a slow connect short.
    const int flags = fcntl(h, F_GETFL);
    fcntl(h, F_SETFL, flags | O_NONBLOCK);
    int err = 0;
    if (::connect(h, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            // Close shuts the socket down, which ends the wait: also a shutdown that came
            // before the connect started, as the socket then reports a hang-up at once.
            pollfd fd{h, POLLOUT, 0};
            int ready;
            while ((ready = poll(&fd, 1, -1)) < 0 && errno == EINTR) {
            }
            // Once the wait ends, SO_ERROR holds the outcome and replaces EINPROGRESS in err: 0
            // for success, or for example ECONNREFUSED.
            socklen_t len = sizeof err;
            if (ready < 0 || getsockopt(h, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        }
    }
    // A local shutdown can end the wait without a socket error, so a Close during the connect is
    // checked for separately and reported as a failure.
    if (ClosedHere(h)) err = ECANCELED;
    // Puts back the caller's blocking mode on success and failure alike; FNonBlocking was not
    // touched and so still agrees with it.
    fcntl(h, F_SETFL, flags);
    if (err != 0) {
        RecordErrno(err);
        FConnected.store(false);
        return false;
    }
    ReadLocalAddress(h);
    FConnected.store(true);
    if (!FUDP) SetKeepAlive(true);
    return true;
}

// On a blocking socket this sleeps until a connection comes or Close shuts the listener down,
// which makes accept4 fail and gives nullptr. The returned object owns the new descriptor.
std::unique_ptr<TwnSocket> TwnSocket::AcceptSocket() {
    HandleUse use(*this);
    if (!use.Valid()) {
        FLastError.store(WSAENOTSOCK);
        return nullptr;
    }
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int s = ::accept4(use.Handle(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (s < 0) {
        RecordErrno(errno);
        return nullptr;
    }
    auto accepted = std::make_unique<TwnSocket>(s, peer);
    // Accepted connections carry keep-alive like outgoing ones.
    if (!FUDP) accepted->SetKeepAlive(true);
    return accepted;
}

bool TwnSocket::SetKeepAlive(bool Enable) {
    HandleUse use(*this);
    if (!use.Valid()) return false;
    const int h = use.Handle();
    const int on = Enable ? 1 : 0;
    if (setsockopt(h, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) return false;
    if (!Enable) return true;
    // A silent peer is first probed after 900 s, then every second. The number of probes stays at
    // the system's setting; with 9, the connection is given up after about 909 s.
    return setsockopt(h, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSec, sizeof kKeepAliveIdleSec) == 0 &&
           setsockopt(h, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSec, sizeof kKeepAliveIntervalSec) == 0;
}

bool TwnSocket::SetBlocking(bool Blocking) {
    HandleUse use(*this);
    if (!use.Valid()) {
        FLastError.store(WSAENOTSOCK);
        return false;
    }
    const int flags = fcntl(use.Handle(), F_GETFL);
    const int wanted = Blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    // The test of flags comes first, so after a failed F_GETFL the meaningless wanted is not
    // written.
    if (flags < 0 || fcntl(use.Handle(), F_SETFL, wanted) != 0) {
        RecordErrno(errno);
        return false;
    }
    // ReadWait chooses its way of waiting by this flag, so it must follow the descriptor's real
    // mode.
    FNonBlocking.store(!Blocking);
    return true;
}

// Changes the open socket only; what the next CreateSocket applies still comes from FReuseAddress.
bool TwnSocket::SetReuseAddress(bool Enable) { return SetIntOption(SOL_SOCKET, SO_REUSEADDR, Enable ? 1 : 0); }

bool TwnSocket::SetBroadcast(bool Enable) { return SetIntOption(SOL_SOCKET, SO_BROADCAST, Enable ? 1 : 0); }

// Both addresses are in network byte order, and a LocalAddr of 0 lets the system choose the
// interface. The membership ends with the descriptor, so join again after each CreateSocket.
bool TwnSocket::JoinMulticastGroup(uint32_t MulticastAddr, uint32_t LocalAddr) {
    HandleUse use(*this);
    if (!use.Valid()) {
        FLastError.store(WSAENOTSOCK);
        return false;
    }
    ip_mreq req{};
    req.imr_multiaddr.s_addr = MulticastAddr;
    req.imr_interface.s_addr = LocalAddr;
    if (setsockopt(use.Handle(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) != 0) {
        RecordErrno(errno);
        return false;
    }
    return true;
}

void TwnSocket::SetTTL(int Value) {
    FTTL = Value;
    SetIntOption(IPPROTO_IP, IP_TTL, Value);
}

void TwnSocket::Close() {
    {
        std::lock_guard lock(FHandleLock);
        if (FSocket != INVALID_SOCKET) {
            const TSocketHandle h = FSocket;
            // Cleared under the lock before the shutdown, so no later call can pin the dying
            // descriptor and a second Close finds nothing to do.
            FSocket = INVALID_SOCKET;
            // Shutting down wakes whatever waits on the socket, of every type and state: a
            // receive, send, accept, poll or connect under way, and one that starts later.
            // The descriptor is the wake-up's only cost.
            ::shutdown(h, SHUT_RDWR);
            // Closing while a call still uses the descriptor would free its number, and a socket
            // opened next could get it; the sleeping call might then work on that stranger. The
            // last HandleUse closes it instead.
            if (FUsers == 0)
                ::close(h);
            else
                FPendingClose.push_back(h);
        }
    }
    FConnected.store(false);
}

// For TCP this is the number of bytes waiting, for UDP the size of the next datagram. A failure
// also gives 0, told apart only by FLastError.
uint32_t TwnSocket::PendingDataSize() {
    HandleUse use(*this);
    int count = 0;
    if (!use.Valid()) {
        FLastError.store(WSAENOTSOCK);
        return 0;
    }
    if (ioctl(use.Handle(), FIONREAD, &count) != 0) {
        RecordErrno(errno);
        return 0;
    }
    return static_cast<uint32_t>(count);
}

int TwnSocket::Read(void* Buffer, int Size) {
    ssize_t n;
    {
        // The pin ends with this block, before PeerClosed, so that Close there can release the
        // descriptor at once if no other call holds it.
        HandleUse use(*this);
        if (!use.Valid()) {
            FLastError.store(WSAENOTSOCK);
            return -1;
        }
        do {
            n = ::recv(use.Handle(), Buffer, Size > 0 ? static_cast<size_t>(Size) : 0, 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            RecordErrno(errno);
            return static_cast<int>(n);
        }
    }
    // 0 bytes for a positive Size is the end of the stream; a request for 0 bytes also returns 0
    // and must not count as one.
    if (n == 0 && Size > 0) PeerClosed();
    return static_cast<int>(n);
}

void TwnSocket::PeerClosed() {
    FGraceClose.store(true);
    if (FKeepOpenAfterPeerFinished.load()) {
        // No error: writes still go out to a peer that only shut down its sending side.
        FPeerFinished.store(true);
    } else {
        // Even an orderly end is recorded as an error in this mode, which is what stops loops such
        // as the one in ReadLN.
        FLastError.store(WSAECONNRESET);
        Close();
    }
}

// Returns the byte count, 0 for a time-out, or -1 for an error or the end of the connection; a
// negative TimeoutMs waits without limit. UDP and non-blocking sockets poll first and then read. A
// blocking TCP socket lets the kernel time the receive itself, which saves the extra call.
int TwnSocket::ReadWait(void* Buffer, int Size, int TimeoutMs) {
    if (FUDP || FNonBlocking.load()) {
        // 1500 ms is passed on as 1 s and 500000 us.
        const int ready = TimeoutMs < 0 ? WaitForData(-1, -1) : WaitForData(TimeoutMs / 1000, TimeoutMs % 1000 * 1000);
        if (ready == 0) return 0;
        if (ready != 1) return -1;
        const int n = Read(Buffer, Size);
        // Read's 0 becomes -1 because 0 is reserved for the time-out.
        return n > 0 ? n : -1;
    }
    ssize_t n;
    {
        HandleUse use(*this);
        if (!use.Valid()) {
            FLastError.store(WSAENOTSOCK);
            return -1;
        }
        // No wait: what has come, without touching the time-out the sleeping receives use.
        const int flags = TimeoutMs == 0 ? MSG_DONTWAIT : 0;
        // The kernel takes a time-out of 0 as no limit, so a negative TimeoutMs maps to 0, while a
        // TimeoutMs of 0 has to go through MSG_DONTWAIT instead.
        const int timeout = TimeoutMs < 0 ? 0 : TimeoutMs;
        // Sets the option only when it changes: on a new socket, reads with 200, 200, 0 and 200 ms
        // make one setsockopt call, the first.
        if (TimeoutMs != 0 && timeout != FReceiveTimeoutMs.load(std::memory_order_relaxed)) {
            const timeval tv{timeout / 1000, timeout % 1000 * 1000};
            if (setsockopt(use.Handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
                RecordErrno(errno);
                return -1;
            }
            FReceiveTimeoutMs.store(timeout, std::memory_order_relaxed);
        }
        // Close shuts the socket down, which ends a receive under way.
        do {
            n = ::recv(use.Handle(), Buffer, Size > 0 ? static_cast<size_t>(Size) : 0, flags);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            // Both an expired time-out and a MSG_DONTWAIT that found nothing end up here.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            RecordErrno(errno);
            return -1;
        }
        if (n == 0 && Size > 0 && ClosedHere(use.Handle())) return -1;  // not by the peer
    }
    if (n == 0 && Size > 0) {
        PeerClosed();
        return -1;
    }
    return static_cast<int>(n);
}

// Appends one receive of at most 4096 bytes. False means an error or that Str has reached
// kLineLimit; the bytes just read are in Str even then.
bool TwnSocket::ReadStr(std::string& Str) {
    char buffer[4096];
    const int n = Read(buffer, sizeof buffer);
    if (n > 0) Str.append(buffer, static_cast<size_t>(n));
    if (Error()) return false;
    return Str.size() < static_cast<size_t>(kLineLimit);
}

// Reads byte by byte so that nothing behind the line is taken from the socket: of "AB\r\nC", Str
// gets "AB" and C is left for the next read. A lone "\n" does not end a line.
bool TwnSocket::ReadLN(std::string& Str) {
    Str.clear();
    FLineBuffer.clear();
    size_t end = std::string::npos;
    for (;;) {
        char c;
        const int n = Read(&c, 1);
        if (n == 1) FLineBuffer.push_back(c);
        // Tested before the error and length checks, so a line whose terminator has just arrived
        // still counts.
        if (FLineBuffer.size() >= 2 && FLineBuffer.compare(FLineBuffer.size() - 2, 2, "\r\n") == 0) {
            end = FLineBuffer.size() - 2;
            break;
        }
        if (n != 1 || Error() || FLineBuffer.size() > static_cast<size_t>(kLineLimit)) break;
    }
    if (end == std::string::npos) {
        // Without a terminator the caller gets the partial text along with false.
        Str.swap(FLineBuffer);
        FLineBuffer.clear();
        return false;
    }
    Str.assign(FLineBuffer, 0, end);
    FLineBuffer.erase(0, end + 2);
    return true;
}

// Makes one receive of up to 65536 bytes and writes it at the stream's end. An error and the end
// of the connection both give 0, so callers look at the error state to tell.
int TwnSocket::ReadStream(std::ostream& Stream) {
    std::vector<char> buffer(65536);
    Stream.seekp(0, std::ios::end);
    const int n = Read(buffer.data(), static_cast<int>(buffer.size()));
    if (n <= 0) return 0;
    Stream.write(buffer.data(), n);
    return n;
}

// Takes one datagram; what does not fit into Size is lost. Unlike in Read, 0 is a valid result, an
// empty datagram, and closes nothing. On failure the sender arguments keep their values.
int TwnSocket::ReadFrom(void* Buffer, int Size, uint32_t& SenderAddress, uint16_t& SenderPort) {
    HandleUse use(*this);
    if (!use.Valid()) {
        FLastError.store(WSAENOTSOCK);
        return -1;
    }
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n;
    do {
        n = ::recvfrom(use.Handle(), Buffer, Size > 0 ? static_cast<size_t>(Size) : 0, 0,
                       reinterpret_cast<sockaddr*>(&from), &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        RecordErrno(errno);
        return static_cast<int>(n);
    }
    SenderAddress = from.sin_addr.s_addr;
    SenderPort = ntohs(from.sin_port);
    return static_cast<int>(n);
}

// Returns 0 for a time-out, 1 when a read will not block, and 2 when there is no usable socket or
// the wait failed. Two negative arguments wait without limit.
int TwnSocket::WaitForData(int Sec, int USec) {
    HandleUse use(*this);
    if (!use.Valid()) return 2;
    int timeoutMs = -1;
    if (Sec >= 0 || USec >= 0) {
        // Microseconds round up, so 1 us waits 1 ms instead of turning into a poll that returns at
        // once; 1500 us become 2 ms. 64 bits hold large values of Sec until the clamp below.
        const int64_t ms = int64_t(Sec > 0 ? Sec : 0) * 1000 + (int64_t(USec > 0 ? USec : 0) + 999) / 1000;
        timeoutMs = ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
    }
    pollfd fd{use.Handle(), POLLIN, 0};
    const int r = poll(&fd, 1, timeoutMs);
    if (r == 0) return 0;
    if (r < 0 || ClosedHere(use.Handle())) return 2;  // closed here meanwhile, not by the peer
    // A hang-up or error counts as readable, because the read that follows then reports the cause.
    return (fd.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 2;
}

int TwnSocket::Write(const void* Buffer, int Size) { return Send(Buffer, Size, false); }

int TwnSocket::WriteNoWait(const void* Buffer, int Size) { return Send(Buffer, Size, true); }

int TwnSocket::Send(const void* Buffer, int Size, bool NoWait) {
    ssize_t n;
    {
        HandleUse use(*this);
        if (!use.Valid()) {
            FLastError.store(WSAENOTSOCK);
            return -1;
        }
        // Without MSG_NOSIGNAL, a send to a connection already closed would raise SIGPIPE, which
        // by default ends the process.
        const int flags = MSG_NOSIGNAL | (NoWait ? MSG_DONTWAIT : 0);
        do {
            n = ::send(use.Handle(), Buffer, Size > 0 ? static_cast<size_t>(Size) : 0, flags);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            // A full send buffer is no error for WriteNoWait: 0 tells the caller to try again
            // later, and the connection stays open.
            if (NoWait && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
            RecordErrno(errno);
            return static_cast<int>(n);
        }
    }
    if (n == 0 && Size > 0) {
        FLastError.store(WSAECONNRESET);
        Close();
    }
    return static_cast<int>(n);
}

// Repeats Write until nothing is left: if the first send takes 6000 of 10000 bytes, the next
// starts at offset 6000 with 4000 to go. An error already recorded on entry means nothing is sent
// and the result is false.
bool TwnSocket::WriteAll(const void* Buffer, int Size) {
    const char* at = static_cast<const char*>(Buffer);
    while (Size > 0 && !Error()) {
        const int n = Write(at, Size);
        if (n <= 0) break;
        at += n;
        Size -= n;
    }
    return !Error();
}

bool TwnSocket::WriteStr(const std::string& Str) { return WriteAll(Str.data(), static_cast<int>(Str.size())); }

bool TwnSocket::WriteLN(const std::string& Str) { return WriteStr(Str + "\r\n"); }

bool TwnSocket::WriteStream(std::istream& Stream) {
    const auto here = Stream.tellg();
    // Measuring moves the read position to the end, so it is put back before the first chunk;
    // sending starts where the caller left the stream.
    Stream.seekg(0, std::ios::end);
    const int64_t size = here < 0 ? 0 : int64_t(Stream.tellg() - here);
    Stream.seekg(here);
    const int64_t chunk = std::max<int64_t>(1, std::min<int64_t>(FSendPacketSize, size));
    std::vector<char> buffer(static_cast<size_t>(chunk));
    // Progress is reported when a chunk has been read, before it is sent. With FSendPacketSize
    // 1000 and 2500 bytes left, the calls carry 1000, 1000, 500 and a final 0.
    auto readChunk = [&] {
        Stream.read(buffer.data(), chunk);
        const int got = static_cast<int>(Stream.gcount());
        if (OnStreamProgress) OnStreamProgress(Stream, got);
        return got;
    };
    int got = readChunk();
    // Each chunk goes out whole: a single send may take only part of it.
    while (got > 0 && !Error()) {
        if (!WriteAll(buffer.data(), got)) break;
        got = readChunk();
    }
    return !Error();
}

bool TwnSocket::WriteTo(uint32_t Address, uint16_t Port, const void* Data, int Size) {
    HandleUse use(*this);
    if (!use.Valid()) {
        FLastError.store(WSAENOTSOCK);
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = Address;
    to.sin_port = htons(Port);
    // A datagram is sent whole or not at all, so there is no remainder to loop over as in
    // WriteAll.
    if (::sendto(use.Handle(), Data, Size > 0 ? static_cast<size_t>(Size) : 0, MSG_NOSIGNAL,
                 reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        RecordErrno(errno);
        return false;
    }
    return true;
}

std::string IPAddrToStr(uint32_t Address) {
    const auto* b = reinterpret_cast<const unsigned char*>(&Address);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// Returns 0 or a socket error code, and leaves Addr alone on failure. A dotted address is parsed
// directly and never reaches the resolver.
int ResolveHostAddr(const std::string& Host, uint32_t& Addr) {
    in_addr parsed{};
    if (inet_pton(AF_INET, Host.c_str(), &parsed) == 1) {
        Addr = parsed.s_addr;
        return 0;
    }
    if (Host.empty()) return WSAHOST_NOT_FOUND;
    addrinfo hints{};
    // Limits the results to IPv4, which the cast to sockaddr_in below relies on; the first one
    // found is used.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int r = getaddrinfo(Host.c_str(), nullptr, &hints, &found);
    if (r != 0 || !found) return SocketErrorFromResolver(r ? r : EAI_NONAME, errno);
    Addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return 0;
}

}  // namespace quillan::foundation
