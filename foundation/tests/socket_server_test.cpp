/*
 * Runs a real server on loopback and checks how it accepts, serves, times out, refuses and drops
 * clients, with socat processes or plain sockets as peers. The client factory and the handlers are
 * set before the server starts, because they are called from its threads as soon as a connection
 * arrives. The handlers write into state shared with the test, which polls counters or takes a
 * lock to read it. Idle times run on a fake clock, moved on in steps so that the time-out thread
 * can do its rounds in between. Other tests lower the process's own limits and have to put them
 * back before going on.
 */
#include "foundation/socket_server.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "loopback_peer.h"
#include "platform/descriptor_limit.h"
#include "platform/tests/descriptor_test_support.h"
#include "peer_process.h"
#include "recording_client.h"
#include "test_wait.h"

using namespace quillan::foundation;
using quillan::platform::DescriptorReserve;
using quillan::platform::testing::OpenDescriptorCount;
using quillan::platform::testing::TDescriptorLimitLowered;
using quillan::platform::testing::TDescriptorsTaken;

namespace {

// Echoes what it receives, so peers can tell they were served.
class TEchoClient : public TRecordingClient {
public:
    // Receives is handed on to the base class and selects the way bytes reach the client; the echo
    // below works the same either way.
    explicit TEchoClient(bool Receives = false) : TRecordingClient(Receives) {
        OnData = [](TRecordingClient& self) {
            const std::string text = self.Received();
            // Answers only once the text ends in a newline, so a line arriving in pieces gets one
            // reply. Received() holds everything so far: after "hello 3\n" the reply is "echo
            // hello 3\n", and a second line would be echoed together with the first.
            if (!text.empty() && text.back() == '\n') self.Socket()->WriteStr("echo " + text);
        };
    }
};

// A plain socket connected to the server on loopback (-1 when the connect failed).
int ConnectPeer(const TSocketServer& Server) { return ConnectLoopbackPeer(Server.Port()); }

// A peer's socket, made now and connected later: a connect takes no further descriptor.
int NewPeerSocket() {
    // The peer's descriptor is taken here, so a test can lower the limit afterwards and leave the
    // remaining ones to the server's side.
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    // A wait for the server's close ends in time even when it never comes.
    const timeval timeout{10, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return peer;
}

bool ConnectPeerSocket(int Peer, const TSocketServer& Server) { return ConnectToLoopback(Peer, Server.Port()) == 0; }

// True when the server closed the connection (within the peer's receive time-out).
bool ClosedByServer(int Peer) {
    char byte;
    // Zero is the orderly end of the stream. A time-out or a reset gives -1 and a received byte
    // gives 1, so both count as not closed.
    return ::recv(Peer, &byte, 1, 0) == 0;
}

// What the peer receives until the server closes (bounded).
std::string ReceiveUntilClosed(int Peer) {
    std::string text;
    char buffer[64];
    // At most 100 reads of up to 64 bytes. An error or the receive time-out ends the loop as well,
    // and the text so far is returned.
    for (int i = 0; i < 100; ++i) {
        const ssize_t r = ::recv(Peer, buffer, sizeof buffer, 0);
        if (r <= 0) break;
        text.append(buffer, static_cast<size_t>(r));
    }
    return text;
}

// The handlers run on the server's threads: the log, the states and the id sets belong to the
// lock, while the counters are atomic so that a wait can poll them without it. Servers are locals
// of the test bodies and so are gone before these members are.
struct ServerFixture : ::testing::Test {
    std::mutex lock;
    std::vector<std::string> log;
    std::vector<TSocketServerMonitoredState> states;
    std::set<uint32_t> connectedIds, disconnectedIds;
    std::atomic<int> connects{0}, disconnects{0};

    // Has to run before Start, or the first states and log lines are missed. A test that needs
    // another handler replaces it after this call and then does without what this one records.
    void Wire(TSocketServer& server) {
        server.LogEvent = [this](TSocketServer*, const std::string& msg) {
            std::lock_guard g(lock);
            log.push_back(msg);
        };
        server.OnMonitoredStateChanged = [this](TSocketServerMonitoredState s, const std::string&) {
            std::lock_guard g(lock);
            states.push_back(s);
        };
        server.OnClientConnect = [this](TSocketServer*, TSocketClient* c) {
            std::lock_guard g(lock);
            connectedIds.insert(c->ID());
            // Counted after the id is stored and still under the lock, so a test that has seen the
            // count finds the id once it holds the lock.
            ++connects;
        };
        server.OnClientDisconnect = [this](TSocketServer*, TSocketClient* c) {
            std::lock_guard g(lock);
            disconnectedIds.insert(c->ID());
            ++disconnects;
        };
    }
    bool Logged(const std::string& text) {
        std::lock_guard g(lock);
        return std::find(log.begin(), log.end(), text) != log.end();
    }
    int CountLogged(const std::string& start) {
        std::lock_guard g(lock);
        // Compares only the beginning of each line, for messages whose tail differs with the cause
        // or the limits.
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
    }
    std::string Port(TSocketServer& server) { return std::to_string(server.Port()); }
};

TEST_F(ServerFixture, ServesManyClientsAndStopWaitsForAll) {
    TSocketServer server(true);
    Wire(server);
    server.SetVerboseLogging(true);
    server.ClientClass = SocketClientClassOf<TEchoClient>();
    // Port 0 lets the system pick a free port, and Port() then tells the peers which one it was.
    ASSERT_TRUE(server.Start(0));
    EXPECT_TRUE(server.Running());
    constexpr int kPeers = 12;
    std::vector<std::unique_ptr<TPeerProcess>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<TPeerProcess>());
        ASSERT_TRUE(peers.back()->Start({"socat", "-", "TCP:127.0.0.1:" + Port(server)}));
        peers.back()->Send("hello " + std::to_string(i) + "\n");
    }
    // A separate loop, so that all twelve connections are open together before the first reply is
    // read.
    for (int i = 0; i < kPeers; ++i) {
        const std::string expected = "echo hello " + std::to_string(i) + "\n";
        EXPECT_EQ(peers[i]->Receive(expected.size()), expected) << i;
    }
    ASSERT_TRUE(WaitUntilTrue([&] { return connects == kPeers; }));
    EXPECT_EQ(server.ClientCount(), kPeers);
    {
        std::lock_guard g(lock);
        // Twelve different ids with 1 as the smallest and 12 as the largest leave no room for
        // gaps.
        EXPECT_EQ(connectedIds.size(), size_t(kPeers));
        EXPECT_EQ(*connectedIds.begin(), 1u);
        EXPECT_EQ(*connectedIds.rbegin(), uint32_t(kPeers));
    }
    EXPECT_TRUE(Logged("Accepted socket connection from 127.0.0.1. Total: 1 connected clients."));
    EXPECT_TRUE(Logged("Waiting for a Quillan client to connect..."));
    // Held from the lookup until the last use, so the client cannot leave the list in between.
    server.Lock();
    server.GetClient(0)->Log("hi");
    server.UnLock();
    EXPECT_TRUE(Logged("--> Socket client: hi"));

    server.Stop();
    // Read without a wait: Stop may return only after the disconnect handler has run for each
    // client.
    EXPECT_EQ(disconnects, kPeers);
    EXPECT_EQ(server.ClientCount(), 0);
    EXPECT_FALSE(server.Running());
    EXPECT_TRUE(Logged("Shutting down socket server."));
    // Taken only after Stop has returned. The handlers need this lock, so holding it across Stop
    // would block the threads that Stop waits for.
    std::lock_guard g(lock);
    EXPECT_EQ(disconnectedIds, connectedIds);
    EXPECT_EQ(states, (std::vector<TSocketServerMonitoredState>{sssStarted, sssListening, sssTerminated, sssDisabled}));
}

TEST_F(ServerFixture, PeerThatLeavesIsRemoved) {
    TSocketServer server;
    Wire(server);
    server.ClientClass = SocketClientClassOf<TEchoClient>();
    ASSERT_TRUE(server.Start(0));
    TPeerProcess peer;
    // With -u data goes only from the peer's input to the server, so closing that input ends the
    // process and its connection.
    ASSERT_TRUE(peer.Start({"socat", "-u", "STDIN", "TCP:127.0.0.1:" + Port(server)}));
    peer.Send("bye\n");
    peer.CloseInput();
    ASSERT_TRUE(WaitUntilTrue([&] { return disconnects == 1; }));
    EXPECT_EQ(server.ClientCount(), 0);
}

// A peer that only shuts down its sending side: by default the connection closes at once;
// a client that keeps its socket open for it answers in DoPeerFinished, then the connection
// closes as usual.
TEST_F(ServerFixture, PeerThatFinishedSendingIsAnsweredWhenTheClientAsks) {
    for (const bool keepOpen : {false, true}) {
        SCOPED_TRACE(keepOpen ? "kept open" : "default");
        std::mutex eventsLock;
        std::vector<std::string> events;
        TSocketServer server;
        server.ClientClass = [&]() -> TSocketClient* {
            auto* client = new TRecordingClient();
            // The factory runs before the client has its connection, so the socket option is set
            // in the accept hook.
            client->OnAccepted = [keepOpen](TRecordingClient& self) {
                self.Socket()->SetKeepOpenAfterPeerFinished(keepOpen);
            };
            client->OnPeerFinished = [](TRecordingClient& self) {
                self.Socket()->WriteStr("answer to " + self.Received());
            };
            return client;
        };
        // The events are copied here, while the client still exists. The cast holds because the
        // factory above makes nothing but TRecordingClient.
        server.OnClientDisconnect = [&](TSocketServer*, TSocketClient* c) {
            std::lock_guard g(eventsLock);
            events = static_cast<TRecordingClient*>(c)->Events();
        };
        ASSERT_TRUE(server.Start(0));
        const int peer = ConnectPeer(server);
        ASSERT_GE(peer, 0);
        // With MSG_NOSIGNAL a connection already closed gives an error here instead of a signal
        // that would end the test process.
        ASSERT_EQ(::send(peer, "ask", 3, MSG_NOSIGNAL), 3);
        // Ends the sending side only. The peer can still receive, which is what lets the answer
        // reach it.
        ASSERT_EQ(::shutdown(peer, SHUT_WR), 0);
        const std::string reply = ReceiveUntilClosed(peer);
        ::close(peer);
        // Received() holds "ask" when the hook runs, which gives "answer to ask". By default the
        // connection closes without the hook, so the peer reads nothing.
        EXPECT_EQ(reply, keepOpen ? "answer to ask" : "");
        ASSERT_TRUE(WaitUntilTrue([&] { return server.ClientCount() == 0; }));
        server.Stop();
        std::lock_guard g(eventsLock);
        const auto finished = std::find(events.begin(), events.end(), "PeerFinished");
        const auto disconnected = std::find(events.begin(), events.end(), "Disconnected");
        EXPECT_EQ(finished != events.end(), keepOpen);
        EXPECT_NE(disconnected, events.end());
        if (keepOpen) {
            // Both iterators point into the same vector, so the smaller one is the earlier event.
            EXPECT_LT(finished, disconnected);
        }
    }
}

TEST_F(ServerFixture, IdsRestartAfterStopAndStart) {
    TSocketServer server;
    Wire(server);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(server.Start(0));
        TPeerProcess peer;
        ASSERT_TRUE(peer.Start({"socat", "-", "TCP:127.0.0.1:" + Port(server)}));
        // The counter runs on over both rounds, so the second round waits for 2 while the id is
        // expected to be 1 again.
        ASSERT_TRUE(WaitUntilTrue([&] { return connects == round + 1; }));
        {
            server.Lock();
            EXPECT_EQ(server.GetClient(0)->ID(), 1u) << round;
            server.UnLock();
        }
        server.Stop();
    }
    server.Stop();  // stopping a stopped server only resets the counter
}

TEST_F(ServerFixture, PortInUseFailsWithItsText) {
    TSocketServer first, second;
    ASSERT_TRUE(first.Start(0));
    // Only the second server is wired, so the states compared below are its own.
    Wire(second);
    EXPECT_FALSE(second.Start(first.Port()));
    EXPECT_EQ(second.LastError(), "unable to bind socket to port");
    EXPECT_FALSE(second.Running());
    std::lock_guard g(lock);
    // The listening state is missing because binding fails before it is reached.
    EXPECT_EQ(states, (std::vector<TSocketServerMonitoredState>{sssStarted, sssTerminated}));
}

TEST_F(ServerFixture, IdleClientsAreClosedUnlessExempt) {
    TFakeTickClock clock;
    TSocketServer server(false, clock);
    Wire(server);
    server.OnClientConnect = [this](TSocketServer*, TSocketClient* c) {
        // The peers are started one after the other, each waiting for the connect count, so id 1
        // is the idle client and id 2 the exempt one.
        if (c->ID() == 2) c->DisableTimeout();
        ++connects;
    };
    ASSERT_TRUE(server.Start(0));
    TPeerProcess idle, exempt;
    ASSERT_TRUE(idle.Start({"socat", "-", "TCP:127.0.0.1:" + Port(server)}));
    ASSERT_TRUE(WaitUntilTrue([&] { return connects == 1; }));
    ASSERT_TRUE(exempt.Start({"socat", "-", "TCP:127.0.0.1:" + Port(server)}));
    ASSERT_TRUE(WaitUntilTrue([&] { return connects == 2; }));
    clock.Advance(TSocketClient::kDefaultTimeout - 1100);
    // The two steps add up to the time-out less 100 ms. The next step of 1000 brings the idle time
    // to 900 ms past it, and only then may client 1 be closed.
    clock.Advance(1000);  // one time-out round, 100 ms inside the time-out
    SleepMs(100);
    EXPECT_EQ(disconnects, 0);
    clock.Advance(1000);
    ASSERT_TRUE(WaitUntilTrue([&] { return disconnects == 1; }));
    {
        std::lock_guard g(lock);
        EXPECT_EQ(disconnectedIds, std::set<uint32_t>{1});
    }
    clock.Advance(10 * TSocketClient::kDefaultTimeout);
    SleepMs(100);
    EXPECT_EQ(disconnects, 1);
    // The short wait is expected to run out, since the exempt client's peer must still be
    // connected.
    EXPECT_FALSE(WaitUntilTrue([&] { return !exempt.Running(); }, 50));
    EXPECT_TRUE(WaitUntilTrue([&] { return !idle.Running(); }));  // its peer saw the close
}

// A client that takes bytes as they arrive (the reader sleeping in the receive) is served,
// has its timer checked on quiet rounds, answers a peer that finished sending, and is closed
// when idle, as a client that reads for itself.
TEST_F(ServerFixture, ClientsTakingBytesAreServedCheckedAndClosedLikeReaders) {
    TFakeTickClock clock;
    TSocketServer server(false, clock);
    Wire(server);
    std::vector<std::string> events;
    server.OnClientDisconnect = [&](TSocketServer*, TSocketClient* c) {
        std::lock_guard g(lock);
        // Only the first client's events are kept. The second one, closed for being idle, would
        // otherwise overwrite the list checked below.
        if (events.empty()) events = static_cast<TRecordingClient*>(c)->Events();
        ++disconnects;
    };
    server.ClientClass = []() -> TSocketClient* {
        auto* client = new TEchoClient(true);
        client->OnAccepted = [](TRecordingClient& self) {
            self.Socket()->SetKeepOpenAfterPeerFinished(true);
            self.SetReaderRoundMs(20);
        };
        client->OnPeerFinished = [](TRecordingClient& self) { self.Socket()->WriteStr("answer to " + self.Received()); };
        return client;
    };
    ASSERT_TRUE(server.Start(0));
    const int peer = ConnectPeer(server);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::send(peer, "hi\n", 3, MSG_NOSIGNAL), 3);
    char echo[8] = {};
    // Waits for the full eight bytes of "echo hi\n", even if they come in more than one piece.
    ASSERT_EQ(::recv(peer, echo, sizeof echo, MSG_WAITALL), 8);
    EXPECT_EQ(std::string(echo, 8), "echo hi\n");
    server.Lock();
    auto* client = static_cast<TRecordingClient*>(server.GetClient(0));
    client->StartSendTimeout(500);
    server.UnLock();
    clock.Advance(600);
    EXPECT_TRUE(WaitUntilTrue([&] {
        server.Lock();
        // The count is tested first and under the server's lock, so the pointer is not used once
        // the client has left the list.
        const bool checked = server.ClientCount() == 1 && client->Count("SendTimeout") > 0;
        server.UnLock();
        return checked;
    }));
    ASSERT_EQ(::shutdown(peer, SHUT_WR), 0);
    EXPECT_EQ(ReceiveUntilClosed(peer), "answer to hi\n");
    ::close(peer);
    ASSERT_TRUE(WaitUntilTrue([&] { return disconnects == 1; }));
    {
        std::lock_guard g(lock);
        const auto finished = std::find(events.begin(), events.end(), "PeerFinished");
        const auto disconnected = std::find(events.begin(), events.end(), "Disconnected");
        EXPECT_NE(finished, events.end());
        EXPECT_LT(finished, disconnected);
    }
    const int idle = ConnectPeer(server);
    ASSERT_GE(idle, 0);
    ASSERT_TRUE(WaitUntilTrue([&] { return connects == 2; }));
    // Past the time-out at once; the second step makes another time-out round due, in case the
    // first was passed too early.
    clock.Advance(TSocketClient::kDefaultTimeout + 1000);
    clock.Advance(1000);
    EXPECT_TRUE(WaitUntilTrue([&] { return disconnects == 2; }));
    // This peer never finished sending, so no answer is written before the close.
    EXPECT_EQ(ReceiveUntilClosed(idle), "");
    ::close(idle);
    server.Stop();
}

// Where a 32-bit millisecond tick would wrap, an idle time is still a short one.
TEST_F(ServerFixture, NoSpuriousTimeoutWhereA32BitTickWraps) {
    // Starts at 4294966795. The first step of 1000 leads to 4294967795, which a 32-bit tick would
    // show as 499, far below the time the client was last active.
    TFakeTickClock clock(0xFFFFFFFFLL - 500);
    TSocketServer server(false, clock);
    Wire(server);
    ASSERT_TRUE(server.Start(0));
    TPeerProcess peer;
    ASSERT_TRUE(peer.Start({"socat", "-", "TCP:127.0.0.1:" + Port(server)}));
    ASSERT_TRUE(WaitUntilTrue([&] { return connects == 1; }));
    for (int round = 0; round < 3; ++round) {
        clock.Advance(1000);
        // Real time for the time-out thread to do a round at each clock value rather than one for
        // all three.
        SleepMs(30);
    }
    EXPECT_EQ(disconnects, 0);
    clock.Advance(TSocketClient::kDefaultTimeout);
    EXPECT_TRUE(WaitUntilTrue([&] { return disconnects == 1; }));
}

// The time-out thread calls the virtual DoTimer: it runs only while the server is started,
// so never while a derived server is still being built, nor once its destructor stopped it.
class TTickingServer : public TSocketServer {
public:
    explicit TTickingServer(TFakeTickClock& Clock) : TSocketServer(false, Clock) {
        // While this body runs, a virtual call already reaches the DoTimer below. A round done now
        // would be counted as too early, since FWhole is set only at the end.
        Clock.Advance(5000);  // rounds would be due while this part is still being built
        SleepMs(50);
        FWhole.store(true);
    }
    // Stopping here ends the rounds while the override and its counters still exist. In the base
    // destructor it would be too late: virtual calls no longer reach this class by then.
    ~TTickingServer() override { Stop(); }
    std::atomic<int> Rounds{0};
    std::atomic<int> RoundsBeforeWhole{0};

protected:
    void DoTimer() override {
        ++Rounds;
        if (!FWhole.load()) ++RoundsBeforeWhole;
    }

private:
    std::atomic<bool> FWhole{false};
};

TEST(SocketServerThreads, NoTimeOutRoundOutsideStartAndStop) {
    TFakeTickClock clock;
    TTickingServer server(clock);
    EXPECT_EQ(server.RoundsBeforeWhole, 0);
    clock.Advance(5000);
    SleepMs(50);
    EXPECT_EQ(server.Rounds, 0);
    ASSERT_TRUE(server.Start(0));
    clock.Advance(1000);
    // Each poll moves the clock on, because a single step could pass before the new thread has
    // begun to wait and would then make no round due.
    ASSERT_TRUE(WaitUntilTrue([&] {
        clock.Advance(1000);
        return server.Rounds > 0;
    }));
    server.Stop();
    // Taken after Stop has returned, so no round may be added to it, however far the clock moves.
    const int rounds = server.Rounds;
    clock.Advance(5000);
    SleepMs(50);
    EXPECT_EQ(server.Rounds, rounds);
    // Started again, it ticks again.
    ASSERT_TRUE(server.Start(0));
    ASSERT_TRUE(WaitUntilTrue([&] {
        clock.Advance(1000);
        return server.Rounds > rounds;
    }));
}

TEST_F(ServerFixture, HandlerExceptionsDoNotEndTheServer) {
    TSocketServer server;
    Wire(server);
    std::atomic<int> made{0};
    server.ClientClass = [&]() -> TSocketClient* {
        auto* client = new TEchoClient();
        // Numbers the clients in the order they are made: the first fails while attaching, the
        // second in its data handler.
        const int n = ++made;
        if (n == 1) client->OnAccepted = [](TRecordingClient&) { throw std::runtime_error("bad attach"); };
        if (n == 2)
            client->OnData = [](TRecordingClient& self) {
                // Received() keeps the first newline, so any later data is answered too. The
                // second "seen" shows that the reader goes on after the exception.
                if (self.Received().find('\n') != std::string::npos) {
                    self.Socket()->WriteStr("seen\n");
                    throw std::runtime_error("bad data");
                }
            };
        return client;
    };
    server.OnClientConnect = [this](TSocketServer*, TSocketClient*) {
        // Counts before it throws. The total of 1 below therefore shows that the client which
        // failed to attach never got as far as this handler.
        ++connects;
        throw std::runtime_error("bad connect handler");
    };
    ASSERT_TRUE(server.Start(0));

    TPeerProcess first;  // attach fails: not listed, its connection is closed
    ASSERT_TRUE(first.Start({"socat", "-", "TCP:127.0.0.1:" + Port(server)}));
    EXPECT_TRUE(WaitUntilTrue([&] { return !first.Running(); }));
    EXPECT_TRUE(Logged("Exception during client initialization: bad attach"));

    TPeerProcess second;  // its handler throws, the connection goes on
    ASSERT_TRUE(second.Start({"socat", "-", "TCP:127.0.0.1:" + Port(server)}));
    second.Send("one\n");
    EXPECT_EQ(second.Receive(5), "seen\n");
    second.Send("two\n");
    EXPECT_EQ(second.Receive(5), "seen\n");
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(server.ClientCount(), 1);
    EXPECT_TRUE(server.Running());
}

// With no descriptor left at all, the connection waiting to be accepted is taken with the
// descriptor the server keeps spare and closed at once, with a line naming the cause; once
// descriptors are back, the next one is served.
TEST_F(ServerFixture, AcceptOutOfDescriptorsClosesTheConnectionAtOnce) {
#ifdef QUILLAN_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own to check memory";
#endif
    TSocketServer server;
    Wire(server);
    ASSERT_TRUE(server.Start(0));
    const int refused = NewPeerSocket();  // made while descriptors are left
    {
        // Sixteen above what is open now, so only a few descriptors have to be taken to use up the
        // rest.
        TDescriptorLimitLowered lowered(static_cast<rlim_t>(OpenDescriptorCount() + 16));
        ASSERT_TRUE(lowered.Ok());
        TDescriptorsTaken taken;
        // The system completes the connect while the connection is still queued, so it succeeds
        // even though the server has no descriptor to accept it with.
        ASSERT_TRUE(ConnectPeerSocket(refused, server));
        EXPECT_TRUE(ClosedByServer(refused));
        EXPECT_TRUE(WaitUntilTrue([&] { return Logged("Connection from 127.0.0.1 refused: no descriptor left (Too many open files)"); }));
    }
    ::close(refused);
    EXPECT_EQ(connects, 0);
    // Exactly one line for the one connection: the accept loop must not report it again and again
    // while descriptors are short.
    EXPECT_EQ(CountLogged("Connection from 127.0.0.1 refused: "), 1);
    EXPECT_EQ(CountLogged("*Error, accept didn't return a client: "), 0);
    const int served = ConnectPeer(server);
    ASSERT_GE(served, 0);
    EXPECT_TRUE(WaitUntilTrue([&] { return connects == 1; }));
    EXPECT_TRUE(server.Running());
    ::close(served);
}

// Connections never take the descriptors at the top of the limit: once only those are left,
// each new one is closed at once with a line naming the cause, and the rest of the process
// can still open as many as are kept.
TEST_F(ServerFixture, ConnectionsLeaveTheReserveToEverythingElse) {
    TSocketServer server;
    Wire(server);
    ASSERT_TRUE(server.Start(0));
    constexpr int kPeers = 24;
    std::vector<int> peers;
    for (int i = 0; i < kPeers; ++i) peers.push_back(NewPeerSocket());  // made before the limit is lowered
    // A few descriptors left below the reserve.
    const rlim_t open = static_cast<rlim_t>(OpenDescriptorCount());
    // Raised until four descriptors are free below the reserve. With 40 open and a reserve of 10
    // the loop would stop at 54, as 54 - 10 = 44. The reserve is asked for anew each time because
    // it depends on the limit.
    rlim_t limit = open + 4;
    while (limit - DescriptorReserve(limit) < open + 4) ++limit;
    TDescriptorLimitLowered lowered(limit);
    ASSERT_TRUE(lowered.Ok());
    int refused = 0;
    for (int i = 0; i < kPeers; ++i) {
        ASSERT_TRUE(ConnectPeerSocket(peers[i], server));
        // One at a time, so each takes the lowest descriptor left.
        const bool settled = WaitUntilTrue([&] {
            // Assigned to the variable outside, so the number of refusals is still at hand after
            // the loop.
            refused = CountLogged("Connection from 127.0.0.1 refused: ");
            // Each connection must end up in just one of the two counts before the next is made.
            return connects + refused == i + 1;
        });
        ASSERT_TRUE(settled) << "connection " << i << " was neither served nor refused";
    }
    EXPECT_GE(connects, 1);
    EXPECT_GE(refused, 1);
    EXPECT_TRUE(ClosedByServer(peers.back()));
    EXPECT_TRUE(Logged("Connection from 127.0.0.1 refused: the descriptors left are kept for sources and files (limit " +
                       std::to_string(limit) + ", " + std::to_string(DescriptorReserve(limit)) + " kept)"));
    TDescriptorsTaken reserve;
    // Takes what is left and counts it: the connections served so far must not have eaten into the
    // reserve.
    EXPECT_GE(static_cast<rlim_t>(reserve.Count()), DescriptorReserve(limit));
    reserve.Release();
    // A refused connection never appears in the client list.
    EXPECT_EQ(server.ClientCount(), connects.load());
    for (int p : peers) ::close(p);
}

// The process's address space in use, in bytes.
rlim_t AddressSpaceInUse() {
    // RLIMIT_AS limits address space, not memory in use, so VmSize is the figure to compare with.
    // It is given in kilobytes, hence the factor 1024.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmSize:", 0) == 0) return static_cast<rlim_t>(std::atol(line.c_str() + 7)) * 1024;
    // Zero when the line is not found.
    return 0;
}

// A connection whose reader cannot be started (no room for another thread's stack) is closed
// and leaves the list at once: nothing waits for a reader that never was.
TEST_F(ServerFixture, ConnectionWithoutAReaderIsClosedAndForgotten) {
#ifdef QUILLAN_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime reserves address space of its own";
#endif
    TSocketServer server;
    Wire(server);
    ASSERT_TRUE(server.Start(0));
    const int peer = NewPeerSocket();
    {
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
        rlimit tight = before;
        // Leaves 2 MiB above the present use, too little for a usual thread stack. Only the soft
        // limit is changed, so it can be raised again without privileges.
        tight.rlim_cur = AddressSpaceInUse() + (2 << 20);
        ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
        // The results are kept and checked only after the limit is restored. A failing ASSERT
        // returns at once and would leave the process short of address space for the tests that
        // follow.
        const bool connected = ConnectPeerSocket(peer, server);
        const bool closed = connected && ClosedByServer(peer);
        setrlimit(RLIMIT_AS, &before);
        ASSERT_TRUE(connected);
        EXPECT_TRUE(closed);
    }
    ::close(peer);
    // The disconnect handler runs for this connection too, although its reader never started.
    EXPECT_TRUE(WaitUntilTrue([&] { return disconnects == 1; }));
    EXPECT_EQ(server.ClientCount(), 0);
    EXPECT_EQ(CountLogged("Exception while starting the client: "), 1);
    const int served = ConnectPeer(server);
    ASSERT_GE(served, 0);
    // The count of 2 includes the connection without a reader: its connect handler had run before
    // the start failed.
    EXPECT_TRUE(WaitUntilTrue([&] { return connects == 2 && server.ClientCount() == 1; }));
    ::close(served);
    server.Stop();
    EXPECT_EQ(disconnects, 2);
}

TEST_F(ServerFixture, DatagramModeHandsEveryDatagramToOneClient) {
    TSocketServer server;
    Wire(server);
    TRecordingClient* udpClient = nullptr;
    // Keeps the pointer for the test as well. The client is made inside StartUDP, so it is set
    // once that call has returned.
    server.ClientClass = [&]() -> TSocketClient* { return udpClient = new TRecordingClient(); };
    ASSERT_TRUE(server.StartUDP(Loopback(), 0));
    EXPECT_TRUE(server.UDP());
    // Stays false in datagram mode, so it does not tell whether such a server is working.
    EXPECT_FALSE(server.Running());
    ASSERT_EQ(server.ClientCount(), 1);
    for (const char* text : {"one;", "two;"}) {
        TPeerProcess sender;
        ASSERT_TRUE(sender.Start({"socat", "-u", "STDIN", "UDP-SENDTO:127.0.0.1:" + Port(server)}));
        sender.Send(text);
        sender.CloseInput();
        // Waits for each sender to exit before starting the next, so the texts arrive in order.
        // The senders are separate processes with sockets of their own, yet one client gets both.
        ASSERT_TRUE(WaitUntilTrue([&] { return sender.Running() == false; }));
    }
    ASSERT_TRUE(WaitUntilTrue([&] { return udpClient->Received() == "one;two;"; }));
    server.Stop();
    EXPECT_EQ(server.ClientCount(), 0);
    EXPECT_EQ(disconnects, 1);
}

TEST_F(ServerFixture, DatagramBindFailureAndMulticastOnABusyPort) {
    TSocketServer holder, server;
    ASSERT_TRUE(holder.Start(0));  // a TCP port is not a UDP port: find a held UDP one
    TwnSocket busy(true);
    // Without address reuse on this socket, no other one can share the port while it is bound.
    busy.SetReuseAddressOption(false);
    busy.SetAddress(Loopback());
    ASSERT_TRUE(busy.CreateSocket());
    ASSERT_TRUE(busy.Bind());
    EXPECT_FALSE(server.StartUDP(Loopback(), busy.Port()));
    EXPECT_EQ(server.LastError(), "unable to bind udp socket to port");
    EXPECT_FALSE(server.StartMulticast(Loopback(), htonl(0xEF010203), busy.Port()));
}

}  // namespace

namespace {

// Multicast needs a network of its own: the test runs itself again inside a private
// network namespace whose loopback carries multicast, so nothing leaves the machine.
TEST(Multicast, JoinedGroupReceivesDatagrams) {
    const uint32_t group = htonl(0xEF7B0102);  // 239.123.1.2
    // Set only by the command below. It tells the inner run to do the actual test instead of
    // starting yet another copy.
    if (!getenv("QUILLAN_IN_NETNS")) {
        // Tries the namespace and the ip tool first, so a machine without them skips the test
        // instead of failing it.
        if (system("unshare -rn ip link set lo up >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no private network namespace available (unshare -rn with ip)";
        // readlink adds no terminating zero. The zeroed buffer with one byte held back supplies
        // it.
        char self[4096] = {};
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
        // Loopback in a new namespace is down and carries no multicast, so it is brought up, given
        // the flag and a route for the group range. The filter limits the inner run to this one
        // test.
        const std::string command =
            "unshare -rn sh -c 'ip link set lo up && ip link set lo multicast on && "
            "ip route add 239.0.0.0/8 dev lo && QUILLAN_IN_NETNS=1 exec \"" + std::string(self) +
            "\" --gtest_filter=Multicast.JoinedGroupReceivesDatagrams >/dev/null 2>&1'";
        const int status = system(command.c_str());
        // The inner run's output is discarded; its exit code is zero only when its test did not
        // fail.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run inside the namespace failed";
        return;
    }
    TSocketServer server;
    TRecordingClient* client = nullptr;
    server.ClientClass = [&]() -> TSocketClient* { return client = new TRecordingClient(); };
    ASSERT_TRUE(server.StartMulticast(Loopback(), group, 0));
    TwnSocket sender(true);
    ASSERT_TRUE(sender.CreateSocket());
    in_addr outgoing{Loopback()};
    // Sends through loopback, the same interface on which the server joined the group.
    ASSERT_EQ(setsockopt(sender.Socket(), IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing), 0);
    // The length is that of the text without its final zero: 11 bytes.
    ASSERT_TRUE(sender.WriteTo("group-hello", 11, group, server.Port()));
    ASSERT_TRUE(WaitUntilTrue([&] { return client->Received() == "group-hello"; }));
}

}  // namespace
