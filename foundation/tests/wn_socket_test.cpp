/*
 * Exercises a socket class for TCP and UDP against real loopback peers: accepting, connecting,
 * reading lines and streams, time-outs, datagrams and error codes. A Listener supplies the server
 * side, and the peers are plain descriptors or socat processes. Where a blocking call must be
 * ended by Close, the call runs in a thread, the test pauses so that it can begin to wait, closes
 * the socket and joins. The last tests cover host lookup, error numbers and the start-up count.
 */
#include "foundation/wn_socket.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>
#include <thread>

#include "foundation/winsock_tools.h"
#include "loopback_peer.h"
#include "peer_process.h"
#include "platform/tests/descriptor_test_support.h"
#include "platform/winsock_errors.h"
#include "test_wait.h"

using namespace quillan::foundation;
using namespace quillan::platform;
using quillan::platform::testing::OpenDescriptorCount;

namespace {

// A listening TwnSocket on an ephemeral loopback port.
struct Listener {
    TwnSocket socket;
    Listener() {
        // No port is set, so Bind lets the kernel choose one, and Port gives the chosen number
        // afterwards. The checks are EXPECT because a fatal ASSERT returns from its function in a
        // way that a constructor does not allow.
        socket.SetAddress(Loopback());
        EXPECT_TRUE(socket.CreateSocket());
        EXPECT_TRUE(socket.Bind());
        EXPECT_TRUE(socket.Listen());
    }
    std::string PortText() const { return std::to_string(socket.Port()); }
    // A plain connected socket of a peer (-1 when the connect failed).
    int ConnectPeer() const { return ConnectLoopbackPeer(socket.Port()); }
};

// socat connects to the listener and sends Text, then ends its side.
std::unique_ptr<TwnSocket> AcceptFromSocat(Listener& listener, TPeerProcess& peer, const std::string& Text) {
    // The peer's bytes wait in its pipe or in the kernel until the connection is accepted and
    // read, so they can be sent before AcceptSocket. Closing the input gives socat its end of
    // file; it then ends the connection, which the readers see as the end of the stream.
    EXPECT_TRUE(peer.Start({"socat", "-u", "STDIN", "TCP:127.0.0.1:" + listener.PortText()}));
    peer.Send(Text);
    peer.CloseInput();
    return listener.socket.AcceptSocket();
}

TEST(WnSocket, BindToPortZeroReportsTheChosenPort) {
    Listener listener;
    EXPECT_NE(listener.socket.Port(), 0);
    EXPECT_EQ(listener.socket.Address(), Loopback());
    EXPECT_NE(listener.socket.Socket(), INVALID_SOCKET);
}

// A burst of clients connecting before the server accepts any is queued by the kernel:
// every connect completes (a short backlog would leave most of them waiting on SYN
// retransmissions).
TEST(WnSocket, ListenQueuesABurstOfConnections) {
    Listener listener;
    constexpr int kClients = 128;
    std::vector<int> fds;
    for (int i = 0; i < kClients; ++i) {
        const int fd = StartLoopbackConnect(listener.socket.Port());
        ASSERT_GE(fd, 0) << errno;
        fds.push_back(fd);
    }
    // One bounded wait for the whole burst.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int connected = 0;
    for (int fd : fds) {
        pollfd p{fd, POLLOUT, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int err = -1;
        socklen_t len = sizeof err;
        // A negative time-out would make poll wait without limit, so the time left is held at 0 or
        // more and late sockets get one look each. POLLOUT also comes for a failed connect, and
        // SO_ERROR tells the two apart.
        if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) == 1 &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            ++connected;
    }
    EXPECT_EQ(connected, kClients);
    // When the queue is empty a non-blocking accept returns null and ends the loop; a blocking one
    // would hang if fewer than 128 had arrived.
    ASSERT_TRUE(listener.socket.SetBlocking(false));
    int accepted = 0;
    while (accepted < kClients && listener.socket.AcceptSocket()) ++accepted;
    EXPECT_EQ(accepted, kClients);
    for (int fd : fds) ::close(fd);
}

TEST(WnSocket, ReadLnSplitsLinesAndNoticesThePeerClosing) {
    Listener listener;
    TPeerProcess peer;
    auto conn = AcceptFromSocat(listener, peer, "abc\r\ndef");
    ASSERT_TRUE(conn);
    EXPECT_TRUE(conn->Connected());
    EXPECT_EQ(conn->RemoteAddress(), Loopback());
    EXPECT_NE(conn->RemotePort(), 0);
    std::string line;
    EXPECT_TRUE(conn->ReadLN(line));
    EXPECT_EQ(line, "abc");
    EXPECT_FALSE(conn->HasLine());
    EXPECT_FALSE(conn->ReadLN(line));  // "def" and then the peer closed
    EXPECT_EQ(line, "def");
    EXPECT_TRUE(conn->ClosedGracefully());
    // By default even an orderly end by the peer is recorded as a reset, and the handle is given
    // up.
    EXPECT_EQ(conn->LastError(), WSAECONNRESET);
    EXPECT_FALSE(conn->Connected());
    EXPECT_EQ(conn->Socket(), INVALID_SOCKET);
    conn->Close();  // twice is harmless
    EXPECT_FALSE(conn->Connected());
}

// End-of-stream closes the socket unless the owner asked to keep it open; then it only marks
// the peer as finished sending, and what is written still reaches the peer.
TEST(WnSocket, EndOfStreamClosesUnlessKeptOpenForWrites) {
    for (const bool keepOpen : {false, true}) {
        SCOPED_TRACE(keepOpen ? "kept open" : "default");
        Listener listener;
        const int peer = listener.ConnectPeer();
        ASSERT_GE(peer, 0);
        auto conn = listener.socket.AcceptSocket();
        ASSERT_TRUE(conn);
        EXPECT_FALSE(conn->KeepOpenAfterPeerFinished());
        conn->SetKeepOpenAfterPeerFinished(keepOpen);
        ASSERT_EQ(::send(peer, "ask", 3, MSG_NOSIGNAL), 3);
        // Ends only the peer's sending side; it can still receive, which the answer in the second
        // round needs.
        ASSERT_EQ(::shutdown(peer, SHUT_WR), 0);
        std::string got;
        char buffer[16];
        int n = 0;
        // A stream may hand over the three bytes in parts, so reading goes on until Read returns 0
        // at the end.
        for (int i = 0; i < 10 && (n = conn->Read(buffer, sizeof buffer)) > 0; ++i) got.append(buffer, n);
        EXPECT_EQ(got, "ask");
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(conn->ClosedGracefully());
        EXPECT_EQ(conn->PeerFinished(), keepOpen);
        EXPECT_EQ(conn->Connected(), keepOpen);
        EXPECT_EQ(conn->LastError(), keepOpen ? 0 : WSAECONNRESET);
        // In the default round the socket is closed by now, so the write fails and the peer gets
        // nothing.
        EXPECT_EQ(conn->WriteStr("answer"), keepOpen);
        conn->Close();
        std::string reply;
        for (int i = 0; i < 100; ++i) {  // until the peer sees the end
            const ssize_t r = ::recv(peer, buffer, sizeof buffer, 0);
            if (r <= 0) break;
            reply.append(buffer, static_cast<size_t>(r));
        }
        EXPECT_EQ(reply, keepOpen ? "answer" : "");
        ::close(peer);
    }
}

TEST(WnSocket, ReadLnGivesUpAfterTheLineLimit) {
    Listener listener;
    TPeerProcess peer;
    // The line end lies behind limit + 1 characters, so ReadLN gives up before it.
    auto conn = AcceptFromSocat(listener, peer, std::string(TwnSocket::kLineLimit + 1, 'x') + "\r\n");
    ASSERT_TRUE(conn);
    std::string line;
    EXPECT_FALSE(conn->ReadLN(line));
    EXPECT_EQ(line.size(), size_t(TwnSocket::kLineLimit + 1));
    EXPECT_FALSE(conn->Error());
}

TEST(WnSocket, ReadStrStopsAtTheTextLimitButKeepsTheBytes) {
    Listener listener;
    TPeerProcess peer;
    auto conn = AcceptFromSocat(listener, peer, std::string(TwnSocket::kLineLimit + 100, 'y'));
    ASSERT_TRUE(conn);
    std::string text;
    int rounds = 0;
    // The text can come in pieces, so ReadStr is called until it returns false; the counter stops
    // the loop if that does not happen. What was gathered has to be there still after the false.
    while (conn->ReadStr(text) && rounds++ < 1000) {
    }
    EXPECT_GE(text.size(), size_t(TwnSocket::kLineLimit));
    EXPECT_FALSE(conn->Error());
}

TEST(WnSocket, EchoOfLinesAndStreamsThroughAPeer) {
    TPeerProcess peer;
    const uint16_t port = StartTcpListenerPeer(peer, [](uint16_t p) {
        // With fork each connection is served by a child, so the listener outlives the first one;
        // cat sends every byte back.
        return std::vector<std::string>{"socat", "TCP-LISTEN:" + std::to_string(p) + ",bind=127.0.0.1,reuseaddr,fork", "EXEC:cat"};
    });
    ASSERT_NE(port, 0);
    TwnSocket client;
    client.SetLowLatencyOverBandWidth(true);
    ASSERT_TRUE(client.CreateSocket());
    ASSERT_TRUE(client.ConnectTo(Loopback(), port));
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(client.RemotePort(), port);

    ASSERT_TRUE(client.WriteLN("hello"));
    std::string line;
    ASSERT_TRUE(client.ReadLN(line));
    EXPECT_EQ(line, "hello");

    std::string payload(200000, '\0');
    // Multiples of 7 cut to a byte run through all 256 values, zeros and line ends among them, so
    // a stream that treated its data as text would show.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    std::istringstream source(payload);
    std::vector<int> progress;
    client.OnStreamProgress = [&](std::istream&, int count) { progress.push_back(count); };
    ASSERT_TRUE(client.WriteStream(source));
    // 200000 bytes are three full chunks of 65536 and a last one of 3392.
    ASSERT_EQ(progress.size(), 5u);  // four chunks of 65536 at most, then the final 0
    EXPECT_EQ(progress.front(), 65536);
    EXPECT_EQ(progress.back(), 0);

    std::stringstream echoed;
    for (int i = 0; i < 2000 && echoed.str().size() < payload.size(); ++i) {
        ASSERT_EQ(client.WaitForData(5, 0), 1);
        ASSERT_GT(client.ReadStream(echoed), 0);
    }
    EXPECT_EQ(echoed.str(), payload);
}

TEST(WnSocket, EmptyStreamSendsNothingAndReportsZeroOnce) {
    // Never created or connected, so a true result shows that an empty stream leads to no send.
    TwnSocket unconnected;
    std::istringstream empty;
    std::vector<int> progress;
    unconnected.OnStreamProgress = [&](std::istream&, int count) { progress.push_back(count); };
    EXPECT_TRUE(unconnected.WriteStream(empty));
    EXPECT_EQ(progress, std::vector<int>{0});
}

TEST(WnSocket, RefusedConnectRecordsTheError) {
    TwnSocket client;
    ASSERT_TRUE(client.CreateSocket());
    // Nothing listens on the port that FreePort gives, so the kernel answers the connect with a
    // refusal.
    EXPECT_FALSE(client.ConnectTo(Loopback(), FreePort()));
    EXPECT_EQ(client.LastError(), WSAECONNREFUSED);
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(client.CreateSocket());  // a new socket clears the error
    EXPECT_FALSE(client.Error());
}

TEST(WnSocket, WaitForDataPollsAndIsWokenByClose) {
    Listener listener;
    TPeerProcess peer;
    ASSERT_TRUE(peer.Start({"socat", "STDIN", "TCP:127.0.0.1:" + listener.PortText()}));
    auto conn = listener.socket.AcceptSocket();
    ASSERT_TRUE(conn);
    // WaitForData returns 0 when the time runs out, 1 for data and 2, further down, when Close
    // ends the wait.
    EXPECT_EQ(conn->WaitForData(0, 0), 0);
    std::atomic<int> waitResult{-1};
    std::thread waiter([&] { waitResult = conn->WaitForData(-1, -1); });
    SleepMs(50);
    EXPECT_EQ(waitResult, -1);
    conn->Close();
    waiter.join();
    EXPECT_EQ(waitResult, 2);
    char byte;
    EXPECT_LT(conn->Read(&byte, 1), 0);  // no handle any more
}

// ReadWait, on a blocking socket (sleeping in the receive) and a non-blocking one (polling
// first): a time-out reads nothing, no wait at all reads what has come, data is read, a Close
// from another thread ends a wait without the peer counting as finished, and a peer that
// finished is reported as Read does.
TEST(WnSocket, ReadWaitReadsTimesOutAndEnds) {
    for (const bool blocking : {true, false}) {
        SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
        Listener listener;
        const int peer = listener.ConnectPeer();
        ASSERT_GE(peer, 0);
        auto conn = listener.socket.AcceptSocket();
        ASSERT_TRUE(conn);
        ASSERT_TRUE(conn->SetBlocking(blocking));
        // Keeps the handle after the peer's end, so that Connected stays true and no error is
        // recorded below.
        conn->SetKeepOpenAfterPeerFinished(true);
        char buffer[16];
        EXPECT_EQ(conn->ReadWait(buffer, sizeof buffer, 0), 0);  // not waiting
        EXPECT_EQ(conn->ReadWait(buffer, sizeof buffer, 20), 0);
        ASSERT_EQ(::send(peer, "abc", 3, MSG_NOSIGNAL), 3);
        ASSERT_EQ(conn->ReadWait(buffer, sizeof buffer, 10000), 3);
        EXPECT_EQ(std::string(buffer, 3), "abc");
        EXPECT_EQ(conn->ReadWait(buffer, sizeof buffer, 1), 0);  // a changed time-out is taken
        ASSERT_EQ(::send(peer, "de", 2, MSG_NOSIGNAL), 2);
        // A wait of 0 would return nothing if the bytes were still on their way, so both must be
        // pending first.
        ASSERT_TRUE(WaitUntilTrue([&] { return conn->PendingDataSize() == 2; }));
        ASSERT_EQ(conn->ReadWait(buffer, sizeof buffer, 0), 2);  // what has come, without waiting
        EXPECT_EQ(std::string(buffer, 2), "de");
        ASSERT_EQ(::shutdown(peer, SHUT_WR), 0);
        // 0 already stands for a time-out here, so the end of the stream gives -1. A Close from
        // another thread gives -1 too; PeerFinished tells the two apart.
        EXPECT_EQ(conn->ReadWait(buffer, sizeof buffer, 10000), -1);
        EXPECT_TRUE(conn->PeerFinished());
        EXPECT_TRUE(conn->Connected());
        EXPECT_EQ(conn->LastError(), 0);
        ::close(peer);

        const int second = listener.ConnectPeer();
        ASSERT_GE(second, 0);
        auto waiting = listener.socket.AcceptSocket();
        ASSERT_TRUE(waiting);
        ASSERT_TRUE(waiting->SetBlocking(blocking));
        // A 16-byte read cannot give 99, so 99 after the pause means that the call has not
        // returned.
        std::atomic<int> result{99};
        std::thread reader([&] {
            char b[16];
            result = waiting->ReadWait(b, sizeof b, -1);
        });
        SleepMs(50);
        EXPECT_EQ(result, 99);
        waiting->Close();
        reader.join();
        EXPECT_EQ(result, -1);
        EXPECT_FALSE(waiting->PeerFinished());
        EXPECT_FALSE(waiting->ClosedGracefully());
        ::close(second);
    }
}

// A socket holds its own descriptor and nothing besides: a connection costs one.
TEST(WnSocket, EachSocketHoldsOneDescriptor) {
    const int before = OpenDescriptorCount();
    {
        std::vector<std::unique_ptr<TwnSocket>> sockets;
        for (int i = 0; i < 8; ++i) sockets.push_back(std::make_unique<TwnSocket>(i % 2 == 0));
        EXPECT_EQ(OpenDescriptorCount(), before);
        for (auto& s : sockets) ASSERT_TRUE(s->CreateSocket());
        EXPECT_EQ(OpenDescriptorCount(), before + 8);
        Listener listener;
        const int peer = listener.ConnectPeer();
        ASSERT_GE(peer, 0);
        auto accepted = listener.socket.AcceptSocket();
        ASSERT_TRUE(accepted);
        // 8 created sockets, the listener, the plain peer and the accepted connection make 11.
        EXPECT_EQ(OpenDescriptorCount(), before + 11);
        ::close(peer);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// A connect the peer never answers (its queue of pending connections is full, so the kernel
// drops the handshake) is cut short by Close from another thread.
TEST(WnSocket, CloseCutsAConnectInProgressShort) {
    Listener full;
    // A second Listen on the same socket shortens its queue to the least, so a few connections
    // fill it.
    ASSERT_TRUE(full.socket.Listen(0));
    std::vector<int> queued;
    // Nobody accepts these; eight are more than the short queue takes, and the connect tested
    // below finds it full.
    for (int i = 0; i < 8; ++i) {
        const int fd = StartLoopbackConnect(full.socket.Port());
        ASSERT_GE(fd, 0) << errno;
        queued.push_back(fd);
    }
    SleepMs(50);
    TwnSocket client;
    ASSERT_TRUE(client.CreateSocket());
    std::atomic<int> result{-1};
    // result stays -1 during the connect, then becomes 1 for success or 0 for failure.
    std::thread connecting([&] { result = client.ConnectTo(Loopback(), full.socket.Port()) ? 1 : 0; });
    SleepMs(200);
    EXPECT_EQ(result, -1) << "the connect did not wait";
    client.Close();
    connecting.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(client.Error());
    EXPECT_FALSE(client.Connected());
    for (int fd : queued) ::close(fd);
}

TEST(WnSocket, CloseWakesABlockedReadAndAccept) {
    Listener listener;
    TPeerProcess peer;
    ASSERT_TRUE(peer.Start({"socat", "STDIN", "TCP:127.0.0.1:" + listener.PortText()}));
    auto conn = listener.socket.AcceptSocket();
    ASSERT_TRUE(conn);
    std::atomic<int> readResult{99};
    std::thread reader([&] {
        char buffer[16];
        readResult = conn->Read(buffer, sizeof buffer);
    });
    std::atomic<bool> acceptReturned{false};
    std::thread acceptor([&] {
        listener.socket.AcceptSocket();
        acceptReturned = true;
    });
    SleepMs(50);
    conn->Close();
    // Both sockets are closed before the joins, since each thread ends only when its own call
    // returns.
    listener.socket.Close();
    reader.join();
    acceptor.join();
    EXPECT_LE(readResult, 0);
    EXPECT_TRUE(acceptReturned);
}

TEST(WnSocket, DatagramsBothWaysWithAPeer) {
    TwnSocket udp(true);
    udp.SetAddress(Loopback());
    ASSERT_TRUE(udp.CreateSocket());
    ASSERT_TRUE(udp.Bind());
    TPeerProcess sender;
    ASSERT_TRUE(sender.Start({"socat", "-u", "STDIN", "UDP-SENDTO:127.0.0.1:" + std::to_string(udp.Port())}));
    sender.Send("ping");
    // Makes sure the datagram is there before ReadFrom is called, as the socat process takes time
    // to start.
    ASSERT_EQ(udp.WaitForData(5, 0), 1);
    char buffer[64];
    uint32_t from = 0;
    uint16_t fromPort = 0;
    const int n = udp.ReadFrom(buffer, sizeof buffer, fromPort, from);  // the port-first order
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(IPAddrToStr(from), "127.0.0.1");
    EXPECT_NE(fromPort, 0);

    TPeerProcess receiver;
    const uint16_t port = FreePort(true);
    ASSERT_TRUE(receiver.Start({"socat", "-u", "UDP-RECV:" + std::to_string(port) + ",bind=127.0.0.1", "STDOUT"}));
    std::string got;
    // A datagram sent before the receiver has bound its port is lost, so it is sent again on each
    // turn. Several may arrive, which is why only the first four bytes are compared.
    for (int i = 0; i < 100 && got.empty(); ++i) {  // until the peer has bound its port
        ASSERT_TRUE(udp.WriteTo("pong", 4, Loopback(), port));
        got = receiver.Receive(4, 50);
    }
    EXPECT_EQ(got.substr(0, 4), "pong");
}

TEST(WnSocket, ResolveHostAddrAndDottedText) {
    struct Case { const char* host; int result; const char* dotted; };
    // localhost has to come out as an IPv4 address; an empty name is an error and has no dotted
    // text to compare.
    for (const Case& c : {Case{"127.0.0.1", 0, "127.0.0.1"}, Case{"localhost", 0, "127.0.0.1"},
                          Case{"10.1.2.3", 0, "10.1.2.3"}, Case{"", WSAHOST_NOT_FOUND, nullptr}}) {
        uint32_t addr = 0;
        EXPECT_EQ(ResolveHostAddr(c.host, addr), c.result) << c.host;
        if (c.dotted) {
            EXPECT_EQ(IPAddrToStr(addr), c.dotted) << c.host;
        }
    }
}

TEST(WnSocket, ErrorCodesKeepTheirSocketNumbers) {
    struct Case { int err; int code; };
    // A write on a broken connection (EPIPE) and a reset share one code, and 0, no error, stays 0.
    for (const Case& c : {Case{ECONNRESET, WSAECONNRESET}, Case{EPIPE, WSAECONNRESET}, Case{ECONNREFUSED, 10061},
                          Case{EADDRINUSE, 10048}, Case{ETIMEDOUT, 10060}, Case{0, 0}}) {
        EXPECT_EQ(SocketErrorFromErrno(c.err), c.code) << c.err;
    }
}

TEST(WinsockTools, StartUpIsCountedAndAlwaysSucceeds) {
    // Other code in the process may have started it before, so the final count is compared with
    // this base. Two starts need two ends: after the first end one use is left and it still counts
    // as started.
    const int base = WinsockUseCount();
    EXPECT_EQ(InitWinsock(), 0);
    EXPECT_EQ(InitWinsock(), 0);
    EXPECT_TRUE(WinsockStarted());
    DoneWinsock();
    EXPECT_TRUE(WinsockStarted());
    DoneWinsock();
    EXPECT_EQ(WinsockUseCount(), base);
    EXPECT_EQ(WinsockStarted(), base > 0);
}

}  // namespace
