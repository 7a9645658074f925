/*
 * Serves TCP connections, or one UDP socket, with a reader thread for each client, an accept
 * thread for TCP and a time-out thread that closes idle clients. A connection goes from AcceptLoop
 * through AttachServer, AddClient and StartReader; the reader thread then takes its client off the
 * list, deletes it and leaves its own key for ReapReaders to join. FLock guards the client list
 * and is held while the connect and disconnect events run, and no listed client may be deleted
 * before RemoveClient has passed through that lock. Stop undoes a run in a fixed order: time-out
 * thread, accept thread, clients, then reader threads.
 */
#include "foundation/socket_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <utility>

#include "foundation/guarded_call.h"
#include "foundation/named_thread_start.h"
#include "platform/descriptor_limit.h"
#include "platform/winsock_errors.h"

namespace quillan::foundation {

using namespace quillan::platform;

namespace {

// The captured exception is thrown again because only a catch clause can tell its type; one not
// derived from std::exception gets a fixed text.
std::string ExceptionText(std::exception_ptr E) {
    try {
        std::rethrow_exception(E);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Accept failures that say nothing about the listening socket itself: the connection
// went away before it was taken, or descriptors or memory ran short for a moment.
bool TransientAcceptError(int Code) {
    switch (Code) {
        case WSAECONNABORTED: case WSAECONNRESET: case WSAEMFILE: case WSAENOBUFS: case WSAEINTR:
        case WSAEWOULDBLOCK: case WSAENETDOWN: case WSAENETUNREACH: case WSAEHOSTUNREACH: case WSAEHOSTDOWN:
        case WSAENOPROTOOPT: case WSAEOPNOTSUPP: case EPROTO: case ENONET:
            return true;
        default:
            return false;
    }
}

constexpr int kAcceptBackoffFirstMs = 10;
constexpr int kAcceptBackoffMaxMs = 1000;

// A descriptor held in hand for the moment when the process has none left: accept then fails
// and would leave the connection waiting in the queue, unanswered. Letting go of the spare
// makes room to take the connection and close it at once.
class TSpareDescriptor {
public:
    // Gives -1 when the open fails, which Held reports as no spare. O_CLOEXEC keeps the descriptor
    // out of programs the process starts.
    static int Open() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
    explicit TSpareDescriptor(int Fd) : FFd(Fd) {}
    ~TSpareDescriptor() { Release(); }
    TSpareDescriptor(const TSpareDescriptor&) = delete;
    TSpareDescriptor& operator=(const TSpareDescriptor&) = delete;
    bool Held() const { return FFd >= 0; }
    // Does nothing while a spare is held, so the accept loop can call it every round; a failed
    // open is simply tried again at the next call.
    void Take() {
        if (FFd < 0) FFd = Open();
    }
    void Release() {
        if (FFd >= 0) ::close(FFd);
        // The -1 makes a second Release harmless, so the destructor cannot close a number that has
        // since been given to something else.
        FFd = -1;
    }

private:
    int FFd = -1;
};

std::string RefusedLine(const std::string& Address, const std::string& Cause) {
    return "Connection from " + Address + " refused: " + Cause;
}

// At the limit, takes the connection waiting in the queue with the spare descriptor and
// closes it: the line to log, or "" when there was no spare or another thread took its
// place first.
std::string RefuseWithSpare(TwnSocket& Listener, TSpareDescriptor& Spare) {
    if (!Spare.Held()) return {};
    Spare.Release();
    std::string line;
    // The accepted socket lives only as long as this if statement. It is gone before Take below,
    // which can then have the descriptor it used.
    if (std::unique_ptr<TwnSocket> accepted = Listener.AcceptSocket())
        line = RefusedLine(IPAddrToStr(accepted->RemoteAddress()), std::string("no descriptor left (") + std::strerror(EMFILE) + ")");
    else
        Listener.SetLastError(0);
    Spare.Take();
    return line;
}

}  // namespace

TSocketServer::TSocketServer(bool LowLatency, TTickClock& Clock)
    : ClientClass(SocketClientClassOf<TSocketClient>()), FClock(&Clock), FTimeoutEvent(false, false, Clock), FLowLatency(LowLatency) {}

TSocketServer::~TSocketServer() {
    Stop();
    ReapReaders(true);
    // The thread is still joinable here when Stop ran on the time-out thread itself and could not
    // join it. Destroying a joinable std::thread would end the process, so it must be detached or
    // joined first.
    if (FTimeOutMonitor.joinable()) {
        if (FTimeOutMonitor.get_id() == std::this_thread::get_id())
            FTimeOutMonitor.detach();  // freed from its own round
        else
            FTimeOutMonitor.join();
    }
}

// The time-out thread calls the virtual DoTimer: it runs only between Start and Stop, so
// never while a derived server is still being built or already being taken apart (its
// destructor stops it).
void TSocketServer::StartTimeOutMonitor() {
    std::lock_guard lock(FTimeoutLock);
    if (FTimeOutMonitor.joinable()) {
        if (!FTimeoutTerminated.load()) return;
        FTimeOutMonitor.join();  // asked to end from its own round; ended since
    }
    // The last stop left the flag true. It is cleared, and the event reset, before the thread
    // starts; otherwise the new loop would end at once.
    FTimeoutTerminated.store(false);
    FTimeoutEvent.Reset();
    FTimeOutMonitor = StartNamedThread("SocketTimeout", [this] { TimeoutLoop(); });
}

void TSocketServer::StopTimeOutMonitor() {
    std::lock_guard lock(FTimeoutLock);
    if (!FTimeOutMonitor.joinable()) return;
    // The flag goes up before the event: TimeoutLoop tests it right after waking and would
    // otherwise run one more round.
    FTimeoutTerminated.store(true);
    FTimeoutEvent.Set();
    if (FTimeOutMonitor.get_id() == std::this_thread::get_id())
        return;  // a round's handler stopped the server: the thread ends after the round
    FTimeOutMonitor.join();
}

std::string TSocketServer::LastError() const {
    std::lock_guard lock(FErrorLock);
    return FLastError;
}

void TSocketServer::SetLastError(const std::string& Text) {
    std::lock_guard lock(FErrorLock);
    FLastError = Text;
}

void TSocketServer::ReportState(TSocketServerMonitoredState State) {
    if (!OnMonitoredStateChanged) return;  // no LastError copy when nobody listens
    CallHandler(OnMonitoredStateChanged, State, LastError());
}

void TSocketServer::DoLog(const std::string& LogMsg) {
    CallHandler(LogEvent, this, LogMsg);
}

int TSocketServer::ClientCount() const {
    std::lock_guard lock(FLock);
    return static_cast<int>(FClients.size());
}

// An index out of range gives nullptr. FLock is released on return, so the pointer is good only
// while the caller holds Lock() itself: a client must leave the list under that lock before it is
// deleted.
TSocketClient* TSocketServer::GetClient(int Index) const {
    std::lock_guard lock(FLock);
    return Index >= 0 && Index < static_cast<int>(FClients.size()) ? FClients[static_cast<size_t>(Index)] : nullptr;
}

// Looks at the accept thread alone, so it is false after StartUDP, which starts none.
bool TSocketServer::Running() const { return FServerThread.joinable() && !FServerTerminated.load(); }

bool TSocketServer::Start(uint16_t Port) {
    FUDP.store(false);
    // Ends any earlier run. It must come before FAcceptLock is taken, because Stop takes the same
    // non-recursive mutex.
    Stop();
    std::lock_guard guard(FAcceptLock);
    ReportState(sssStarted);
    FPort.store(Port);
    auto socket = std::make_unique<TwnSocket>(false);
    socket->SetLowLatencyOverBandWidth(FLowLatency);
    socket->SetPort(Port);
    // Each step runs only if the one before it succeeded, and the first failure names the cause.
    // Address reuse has to be set before Bind to have an effect. The listener is non-blocking so
    // that accept cannot hang when a connection vanishes between WaitForData and AcceptSocket.
    const char* failure = nullptr;
    if (!socket->CreateSocket())
        failure = "error creating socket";
    else if (socket->SetReuseAddress(true); !socket->Bind())
        failure = "unable to bind socket to port";
    else if (!socket->Listen() || !socket->SetBlocking(false))
        failure = "unable to set socket to listen";
    if (failure) {
        SetLastError(failure);
        socket.reset();
        ReportState(sssTerminated);
        return false;
    }
    // Read back from the bound socket, since a request for port 0 leaves the choice to the system.
    FPort.store(socket->Port());
    FListenSocket = std::move(socket);
    // Stop leaves this flag true and the wake event set; both are cleared before the thread
    // exists, or AcceptLoop would quit immediately.
    FServerTerminated.store(false);
    FAcceptWake.Reset();
    // The loop may keep this bare pointer because Stop joins the accept thread before it resets
    // FListenSocket.
    TwnSocket* listener = FListenSocket.get();
    StartTimeOutMonitor();
    // Taken here, while the process surely has one to spare; the accept thread owns it.
    const int spare = TSpareDescriptor::Open();
    try {
        FServerThread = StartNamedThread("SocketAccept", [this, listener, spare] { AcceptLoop(listener, spare); });
    } catch (...) {
        // The thread never started, so nobody else owns the descriptor.
        if (spare >= 0) ::close(spare);
        throw;
    }
    return true;
}

// UDP has no connections to accept: a single client takes over the bound socket, and its reader
// thread does the receiving.
bool TSocketServer::StartUDP(uint32_t Addr, uint16_t Port) {
    FUDP.store(true);
    Stop();
    ReportState(sssStarted);
    FPort.store(Port);
    auto socket = std::make_unique<TwnSocket>(true);
    socket->SetBroadcastOption(true);
    socket->SetReuseAddressOption(true);
    socket->SetLowLatencyOverBandWidth(FLowLatency);
    socket->SetAddress(Addr);
    socket->SetPort(Port);
    const char* failure = nullptr;
    if (!socket->CreateSocket())
        failure = "error creating udp socket";
    else if (!socket->Bind())
        failure = "unable to bind udp socket to port";
    if (failure) {
        SetLastError(failure);
        socket.reset();
        ReportState(sssTerminated);
        return false;
    }
    FPort.store(socket->Port());
    TSocketClient* client = ClientClass();
    client->SetUDP(true);
    try {
        client->AttachServer(this, std::move(socket), 0);
    } catch (...) {
        Log("Exception during client initialization: " + ExceptionText(std::current_exception()));
    }
    StartTimeOutMonitor();
    // Listed before its reader starts. In the other order a reader that ended quickly would find
    // nothing to remove, and the list would then receive a deleted client.
    AddClient(client);
    StartReader(client);
    return true;
}

// LocalAddr serves only the group join; the socket itself is set up with address 0. FLock keeps
// the client alive during the join, and the list may already be empty if its reader has ended.
// When the join fails, the UDP client keeps running until Stop.
bool TSocketServer::StartMulticast(uint32_t LocalAddr, uint32_t MulticastAddr, uint16_t Port) {
    if (!StartUDP(0, Port)) return false;
    std::lock_guard lock(FLock);
    if (FClients.empty()) return false;
    return FClients.front()->Socket()->JoinMulticastGroup(MulticastAddr, LocalAddr);
}

// Waits for the accept thread and all readers to end, so it must not be called from one of them. A
// call from the time-out thread is allowed for: that thread is only told to end.
void TSocketServer::Stop() {
    StopTimeOutMonitor();
    std::lock_guard guard(FAcceptLock);
    const bool hadAcceptThread = FServerThread.joinable();
    if (hadAcceptThread) {
        // The flag is set first so that the loop sees it however it wakes: the event ends an
        // AcceptPause, and closing the listener is meant for a wait in WaitForData.
        FServerTerminated.store(true);
        FAcceptWake.Set();
        FListenSocket->Close();
        FServerThread.join();
    }
    {
        // The accept thread has been joined by now and can add no client behind this pass. The
        // lock keeps readers from deleting a client during its Close, and one Close that throws
        // does not keep the others open.
        std::lock_guard lock(FLock);
        for (TSocketClient* client : FClients) {
            try {
                client->Close();
            } catch (...) {
            }
        }
    }
    // Each reader frees its client, which leaves the list.
    for (;;) {
        {
            // Held only for the look at the list: RemoveClient needs the same lock for the list to
            // become empty.
            std::lock_guard lock(FLock);
            if (FClients.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An empty list does not mean the threads are done; a reader still deletes its client and
    // records its key after leaving the list.
    ReapReaders(true);
    if (hadAcceptThread) {
        FListenSocket.reset();
        ReportState(sssDisabled);
    }
    FClientIDCounter.store(1);
}

// True when the whole pause passed and no stop was asked for; Stop sets the event to cut the pause
// short.
bool TSocketServer::AcceptPause(int Ms) { return !FAcceptWake.WaitFor(std::chrono::milliseconds(Ms)) && !FServerTerminated.load(); }

void TSocketServer::AcceptLoop(TwnSocket* Listener, int Spare) {
    ReportState(sssListening);
    TSpareDescriptor spare(Spare);
    int backoff = 0;
    // An error left on the listener ends the loop, which is why every failure worth surviving is
    // cleared with SetLastError(0) below.
    while (!FServerTerminated.load() && !Listener->Error()) {
        try {
            LogVerbose("Waiting for a Quillan client to connect...");
            const int ready = Listener->WaitForData(-1, -1);
            if (FServerTerminated.load()) break;
            if (ready != 1) continue;
            spare.Take();  // given back since it was last used
            std::unique_ptr<TwnSocket> accepted = Listener->AcceptSocket();
            if (FServerTerminated.load()) break;
            if (!accepted) {
                const int code = Listener->LastError();
                if (code == WSAEWOULDBLOCK) {  // taken back by the peer before we got to it
                    Listener->SetLastError(0);
                    continue;
                }
                if (code == WSAEMFILE) {
                    // Cleared for the second accept inside RefuseWithSpare. If that refuses
                    // nobody, the code is put back below and handled like other passing failures,
                    // with a pause.
                    Listener->SetLastError(0);
                    if (const std::string refused = RefuseWithSpare(*Listener, spare); !refused.empty()) {
                        Log(refused);
                        continue;
                    }
                    Listener->SetLastError(code);
                }
                Log("*Error, accept didn't return a client: " + std::to_string(code));
                if (TransientAcceptError(code)) {
                    Listener->SetLastError(0);
                    // Waits 10, 20, 40 and so on up to 640 ms, then 1000, as 1280 is over the cap.
                    // The next accepted connection resets it to 0.
                    backoff = backoff ? std::min(backoff * 2, kAcceptBackoffMaxMs) : kAcceptBackoffFirstMs;
                    if (!AcceptPause(backoff)) break;
                } else {
                    // The listener keeps its error here, so the loop condition fails next and this
                    // text goes out with the sssTerminated report.
                    SetLastError("accept failed with error " + std::to_string(code));
                }
                continue;
            }
            backoff = 0;
            const std::string address = IPAddrToStr(accepted->RemoteAddress());
            // Decided by the new socket's own descriptor. The continue below destroys the accepted
            // socket, so the peer is dropped before any client is made.
            if (platform::InDescriptorReserve(accepted->Socket())) {
                const uint64_t limit = platform::DescriptorLimit();
                Log(RefusedLine(address, "the descriptors left are kept for sources and files (limit " + std::to_string(limit) +
                                             ", " + std::to_string(platform::DescriptorReserve(limit)) + " kept)"));
                continue;
            }
            LogVerbose("Accepted socket connection from " + address + ". Total: " + std::to_string(ClientCount() + 1) +
                       " connected clients.");
            TSocketClient* client = nullptr;
            try {
                client = ClientClass();
                try {
                    client->AttachServer(this, std::move(accepted), 0);
                } catch (...) {
                    Log("Exception during client initialization: " + ExceptionText(std::current_exception()));
                    // A half-made client is not listed: it has no reader to free it.
                    client->FServer = nullptr;
                    client->Socket()->Close();
                    delete client;
                    continue;
                }
                LogVerbose("Adding client to server: " + address);
                AddClient(client);
                LogVerbose("Starting client reader: " + address);
                try {
                    StartReader(client);
                } catch (...) {
                    // No reader will free it (no thread could be started): it leaves the list
                    // here, so that Stop does not wait for it.
                    Log("Exception while starting the client: " + ExceptionText(std::current_exception()));
                    client->Socket()->Close();
                    // Also raises OnClientDisconnect, the counterpart of the OnClientConnect that
                    // AddClient has already raised.
                    RemoveClient(client);
                    delete client;
                }
            } catch (...) {
                Log("Exception while starting the client: " + ExceptionText(std::current_exception()));
            }
        } catch (...) {
            // An exception leaving a thread function would end the process; here it costs one
            // round and the loop goes on.
            Log("Exception in accept loop: " + ExceptionText(std::current_exception()));
        }
    }
    ReportState(sssTerminated);
    if (FServerTerminated.load())
        LogVerbose("Shutting down socket server.");
    else
        LogVerbose("Socket Server shutting down for error: " + LastError());
}

void TSocketServer::AddClient(TSocketClient* Client) {
    std::lock_guard lock(FLock);
    // The counter begins at 0 and can wrap back to it. Skipping that value makes the first ID 1
    // and keeps 0 from being given to a client.
    if (FClientIDCounter.load() == 0) FClientIDCounter.fetch_add(1);
    Client->FID = FClientIDCounter.fetch_add(1);
    FClients.push_back(Client);
    CallHandler(OnMonitoredClientCountChanged, static_cast<int>(FClients.size()));
    // Runs under FLock, which is recursive, so a handler may call ClientCount or GetClient. The ID
    // is set and the client listed by then.
    CallHandler(OnClientConnect, this, Client);
}

void TSocketServer::RemoveClient(TSocketClient* Client) {
    std::lock_guard lock(FLock);
    const auto it = std::find(FClients.begin(), FClients.end(), Client);
    // A client no longer listed raises no events, so each listing is matched by at most one
    // disconnect.
    if (it == FClients.end()) return;
    FClients.erase(it);
    CallHandler(OnMonitoredClientCountChanged, static_cast<int>(FClients.size()));
    CallHandler(OnClientDisconnect, this, Client);
}

void TSocketServer::StartReader(TSocketClient* Client) {
    // Held until the thread is in the map. A reader that ends at once has to wait for this lock to
    // record its key, so ReapReaders cannot meet a key without its thread.
    std::lock_guard lock(FReaderLock);
    const uint64_t key = ++FReaderCounter;
    FReaders.emplace(key, StartNamedThread("SocketReader", [this, Client, key] {
        Client->ReaderLoop();
        try {
            Client->ScheduleReconnect();
        } catch (...) {
        }
        // Leave the list (OnClientDisconnect) while the client is whole, then free it.
        RemoveClient(Client);
        try {
            delete Client;
        } catch (...) {
        }
        // A thread cannot join itself, so it leaves its key for ReapReaders. This comes last, when
        // almost nothing is left to run and the join is short.
        std::lock_guard ended(FReaderLock);
        FEndedReaders.push_back(key);
    }));
}

// With All false it joins just the readers that have already ended; with All true it repeats until
// the map is empty, and so waits for those still running.
void TSocketServer::ReapReaders(bool All) {
    for (;;) {
        std::vector<std::thread> done;
        {
            std::lock_guard lock(FReaderLock);
            for (uint64_t key : FEndedReaders) {
                auto it = FReaders.find(key);
                if (it != FReaders.end()) {
                    // Moved out before the erase, because destroying a joinable std::thread ends
                    // the process.
                    done.push_back(std::move(it->second));
                    FReaders.erase(it);
                }
            }
            FEndedReaders.clear();
        }
        // Joined without FReaderLock, so other readers can start or record their end meanwhile.
        for (auto& t : done) t.join();
        if (!All) return;
        {
            std::lock_guard lock(FReaderLock);
            if (FReaders.empty()) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void TSocketServer::TimeoutLoop() {
    while (!FTimeoutTerminated.load()) {
        FTimeoutEvent.WaitFor(std::chrono::milliseconds(FTimeoutRoundMs.load()));
        if (FTimeoutTerminated.load()) break;
        {
            // Held for the whole round, so no client can be removed and deleted while the loop
            // below uses it.
            std::lock_guard lock(FLock);
            try {
                // Shares the try block with the idle check: if it throws, no client is checked in
                // this round.
                DoTimer();
                const int64_t now = FClock->NowMs();
                // DoIdleTimeout may close clients; closing never changes the list here.
                for (TSocketClient* client : FClients) {
                    if (client->FTimeoutDisabled.load() > 0) continue;
                    // Strictly greater: with a time-out of 30000 and last use at 5000, the client
                    // stays at 35000 and is timed out at 35001. As the check runs once a round,
                    // the close can come up to about a round later.
                    if (now - client->FLastUsed.load() > int64_t(client->FTimeoutValue.load())) {
                        // Lock order is server first, then client; taking them the other way round
                        // elsewhere could deadlock.
                        std::lock_guard clientLock(client->FLock);
                        try {
                            client->DoIdleTimeout();
                        } catch (...) {
                        }
                    }
                }
            } catch (...) {
            }
        }
        // Joins finished readers every round, so that their threads do not pile up until Stop.
        ReapReaders(false);
    }
}

}  // namespace quillan::foundation
