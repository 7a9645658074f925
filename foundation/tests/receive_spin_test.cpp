#include "foundation/receive_spin.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/socket_server.h"
#include "loopback_peer.h"
#include "peer_process.h"
#include "platform/winsock_errors.h"
#include "recording_client.h"
#include "test_wait.h"

using namespace quillan::foundation;
using namespace quillan::platform;

namespace {

constexpr int kRoundMs = 20;

// A loopback connection: a plain peer socket and the accepted TwnSocket.
struct Connection {
    TwnSocket listener;
    int peer = -1;
    std::unique_ptr<TwnSocket> conn;

    Connection() {
        listener.SetAddress(Loopback());
        EXPECT_TRUE(listener.CreateSocket());
        EXPECT_TRUE(listener.Bind());
        EXPECT_TRUE(listener.Listen());
        peer = ConnectLoopbackPeer(listener.Port());
        EXPECT_GE(peer, 0);
        conn = listener.AcceptSocket();
        EXPECT_TRUE(conn);
    }
    ~Connection() {
        if (peer >= 0) ::close(peer);
    }
    bool Send(const std::string& Text) { return ::send(peer, Text.data(), Text.size(), MSG_NOSIGNAL) == ssize_t(Text.size()); }
    // Waits (bounded) for one reply of Size bytes.
    std::string Receive(size_t Size) {
        std::string text(Size, '\0');
        timeval timeout{5, 0};
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        const ssize_t n = ::recv(peer, text.data(), Size, MSG_WAITALL);
        text.resize(n > 0 ? size_t(n) : 0);
        return text;
    }
};

// Serves Socket like a reader that answers: each message is answered with "ok"; ends when a
// receive ends the connection or after a bounded number of rounds. What it read.
std::string Serve(TwnSocket& Socket, TReceiveSpin& Spin, int& Result) {
    std::string read;
    char buffer[256];
    for (int round = 0; round < 1000; ++round) {
        Result = Spin.ReadWait(Socket, buffer, sizeof buffer, kRoundMs);
        if (Result < 0) break;
        if (Result > 0) {
            read.append(buffer, size_t(Result));
            Socket.WriteStr("ok");
        }
    }
    return read;
}

}  // namespace

TEST(ReceiveSpin, BudgetIsAFewReadersAndNoneHoldsAPlaceAtRest) {
    EXPECT_GE(TReceiveSpin::Budget(), 1);
    EXPECT_LE(TReceiveSpin::Budget(), std::max(1, int(std::thread::hardware_concurrency())));
    EXPECT_EQ(TReceiveSpin::Polling(), 0);
}

// A closed-loop peer, the case the poll is for: every message arrives whole and in order,
// time-out rounds still come when the peer pauses, and no place is left taken.
TEST(ReceiveSpin, AnsweringReaderGetsEveryMessageAndRoundsStillEnd) {
    Connection c;
    TReceiveSpin spin;
    int result = 99;
    std::string read;
    std::thread reader([&] { read = Serve(*c.conn, spin, result); });
    std::string sent;
    for (int i = 0; i < 200; ++i) {
        const std::string message = "m" + std::to_string(i) + ";";
        ASSERT_TRUE(c.Send(message));
        sent += message;
        ASSERT_EQ(c.Receive(2), "ok") << i;
        if (i == 100) SleepMs(3 * kRoundMs);  // a quiet spell: rounds time out meanwhile
    }
    ASSERT_EQ(::shutdown(c.peer, SHUT_WR), 0);
    reader.join();
    EXPECT_EQ(read, sent);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(c.conn->ClosedGracefully());
    EXPECT_EQ(TReceiveSpin::Polling(), 0);
}

// Right after a message the reader polls: a connection that ends meanwhile ends the poll
// at once, with the same account of who ended it as a sleeping receive gives.
TEST(ReceiveSpin, EndOfConnectionEndsAPollAtOnce) {
    enum class TEnd { CloseHere, PeerCloses, PeerFinishesSending };
    struct TCase {
        const char* Name;
        TEnd End;
        bool KeepOpen;
        bool PeerFinished, Graceful, Connected;
        int LastError;
    };
    const TCase cases[] = {
        {"closed here", TEnd::CloseHere, false, false, false, false, WSAENOTSOCK},  // no handle any more
        {"peer closes", TEnd::PeerCloses, false, false, true, false, WSAECONNRESET},
        {"peer finishes sending, kept open", TEnd::PeerFinishesSending, true, true, true, true, 0},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Name);
        Connection c;
        c.conn->SetKeepOpenAfterPeerFinished(t.KeepOpen);
        TReceiveSpin spin;
        char buffer[16];
        ASSERT_TRUE(c.Send("abc"));
        ASSERT_EQ(spin.ReadWait(*c.conn, buffer, sizeof buffer, 5000), 3);
        switch (t.End) {
            case TEnd::CloseHere: c.conn->Close(); break;
            case TEnd::PeerCloses: ::close(std::exchange(c.peer, -1)); break;
            case TEnd::PeerFinishesSending: ASSERT_EQ(::shutdown(c.peer, SHUT_WR), 0); break;
        }
        // No limit on the wait: only the end of the connection can return it.
        EXPECT_EQ(spin.ReadWait(*c.conn, buffer, sizeof buffer, -1), -1);
        EXPECT_EQ(c.conn->PeerFinished(), t.PeerFinished);
        EXPECT_EQ(c.conn->ClosedGracefully(), t.Graceful);
        EXPECT_EQ(c.conn->Connected(), t.Connected);
        EXPECT_EQ(c.conn->LastError(), t.LastError);
        EXPECT_EQ(TReceiveSpin::Polling(), 0);
    }
}

// A Close from another thread ends a reader whichever way it waits after a message.
TEST(ReceiveSpin, CloseFromAnotherThreadEndsTheReader) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        Connection c;
        TReceiveSpin spin;
        std::atomic<int> result{99};
        std::atomic<bool> gotMessage{false};
        std::thread reader([&] {
            char buffer[16];
            if (spin.ReadWait(*c.conn, buffer, sizeof buffer, 5000) > 0) gotMessage = true;
            result = spin.ReadWait(*c.conn, buffer, sizeof buffer, -1);
        });
        ASSERT_TRUE(c.Send("x"));
        ASSERT_TRUE(WaitUntilTrue([&] { return gotMessage.load(); }));
        if (attempt % 2 == 1) SleepMs(1);  // now and then after the poll gave up
        c.conn->Close();
        EXPECT_TRUE(WaitUntilTrue([&] { return result.load() != 99; }));
        reader.join();
        EXPECT_EQ(result, -1);
        EXPECT_FALSE(c.conn->ClosedGracefully());
    }
    EXPECT_EQ(TReceiveSpin::Polling(), 0);
}

// More busy connections than the budget: never more readers poll at once than it allows.
TEST(ReceiveSpin, NoMoreReadersPollThanTheBudget) {
    const int connections = TReceiveSpin::Budget() + 3;
    std::vector<std::unique_ptr<Connection>> pairs;
    for (int i = 0; i < connections; ++i) pairs.push_back(std::make_unique<Connection>());
    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    std::thread watcher([&] {
        while (!done) most = std::max(most.load(), TReceiveSpin::Polling());
    });
    std::vector<std::thread> threads;
    std::vector<int> results(static_cast<size_t>(connections), 99);
    std::vector<std::string> reads(static_cast<size_t>(connections));
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&, i] {
            TReceiveSpin spin;
            reads[size_t(i)] = Serve(*pairs[size_t(i)]->conn, spin, results[size_t(i)]);
        });
        threads.emplace_back([&, i] {
            Connection& c = *pairs[size_t(i)];
            for (int m = 0; m < 300; ++m)
                if (!c.Send("m") || c.Receive(2) != "ok") break;
            ::shutdown(c.peer, SHUT_WR);
        });
    }
    for (auto& t : threads) t.join();
    done = true;
    watcher.join();
    EXPECT_LE(most, TReceiveSpin::Budget());
    for (int i = 0; i < connections; ++i) {
        EXPECT_EQ(reads[size_t(i)], std::string(300, 'm')) << i;
        EXPECT_EQ(results[size_t(i)], -1) << i;
    }
    EXPECT_EQ(TReceiveSpin::Polling(), 0);
}

// Through the server's readers: hooks that throw, peers that leave and a Stop that closes
// the rest leave every reader ended and no place taken.
TEST(ReceiveSpin, ServerReadersLeaveNoPlaceTakenOnAnyEnd) {
    TSocketServer server;
    server.ClientClass = [] {
        auto* client = new TRecordingClient(true);
        client->OnData = [](TRecordingClient& self) {
            self.Socket()->WriteStr("ok");
            if (self.Received().size() % 2 == 0) throw std::runtime_error("hook failed");
        };
        return static_cast<TSocketClient*>(client);
    };
    ASSERT_TRUE(server.Start(0));
    std::vector<int> peers;
    for (int i = 0; i < 6; ++i) {
        const int peer = ConnectLoopbackPeer(server.Port());
        ASSERT_GE(peer, 0);
        timeval timeout{5, 0};
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        peers.push_back(peer);
    }
    for (int m = 0; m < 50; ++m)
        for (const int peer : peers) {
            ASSERT_EQ(::send(peer, "x", 1, MSG_NOSIGNAL), 1);
            char reply[2];
            ASSERT_EQ(::recv(peer, reply, sizeof reply, MSG_WAITALL), 2) << m;
        }
    // Half the peers leave; Stop closes the others' connections.
    for (size_t i = 0; i < peers.size() / 2; ++i) ::close(std::exchange(peers[i], -1));
    ASSERT_TRUE(WaitUntilTrue([&] {
        server.Lock();
        const int count = server.ClientCount();
        server.UnLock();
        return count == int(peers.size() / 2);
    }));
    server.Stop();
    EXPECT_EQ(server.ClientCount(), 0);
    EXPECT_EQ(TReceiveSpin::Polling(), 0);
    for (const int peer : peers)
        if (peer >= 0) ::close(peer);
}
