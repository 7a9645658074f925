// The connected event of an outgoing connection against its reader: what the peer sends at
// once is handed over only after the event was handled, so a handler that resets state on
// connect loses nothing; a handler that sends and waits for the reply still gets it.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/socket_client.h"
#include "test_wait.h"

using namespace quillan::foundation;

namespace {

// A loopback listener for one connection: sends Greeting at once, then echoes what it gets
// until the client goes.
class TGreetingPeer {
public:
    explicit TGreetingPeer(std::string Greeting) : FGreeting(std::move(Greeting)) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(FListen, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(FListen, 4) != 0) return;
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        FThread = std::thread([this] {
            const int s = ::accept(FListen, nullptr, nullptr);
            if (s < 0) return;
            if (!FGreeting.empty()) ::send(s, FGreeting.data(), FGreeting.size(), MSG_NOSIGNAL);
            char buffer[4096];
            for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) ::send(s, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
            ::close(s);
        });
    }
    ~TGreetingPeer() {
        ::shutdown(FListen, SHUT_RDWR);  // wakes an accept still waiting
        if (FThread.joinable()) FThread.join();
        ::close(FListen);
    }
    uint16_t Port() const { return FPort; }

private:
    std::string FGreeting;
    int FListen = -1;
    uint16_t FPort = 0;
    std::thread FThread;
};

// Keeps what arrives; its connected event runs OnConnected.
class TStatefulClient : public TSocketClient {
public:
    explicit TStatefulClient(bool Receives) : FReceives(Receives) {}
    ~TStatefulClient() override { Shutdown(); }

    std::string Received() const {
        std::lock_guard lock(FLock);
        return FReceived;
    }
    void Reset() {
        std::lock_guard lock(FLock);
        FReceived.clear();
    }
    using TSocketClient::ReleaseReader;

    std::function<void(TStatefulClient&)> OnConnected;

protected:
    void DoConnected() override {
        if (OnConnected) OnConnected(*this);
    }
    bool ReceivesBytes() const override { return FReceives; }
    void DoReceived(const char* Data, int Size) override { Keep(Data, Size); }
    void DoDataAvailable() override {
        char buffer[4096];
        const int n = Socket()->Read(buffer, sizeof buffer);
        if (n > 0) Keep(buffer, n);
    }

private:
    void Keep(const char* Data, int Size) {
        std::lock_guard lock(FLock);
        FReceived.append(Data, static_cast<size_t>(Size));
    }
    const bool FReceives;
    mutable std::mutex FLock;
    std::string FReceived;
};

class ConnectedEvent : public ::testing::TestWithParam<bool> {};

TEST_P(ConnectedEvent, AHandlerThatResetsStateLosesNothingThePeerSentAtOnce) {
    TGreetingPeer peer("hello");
    ASSERT_NE(peer.Port(), 0);
    TStatefulClient client(GetParam());
    client.OnConnected = [](TStatefulClient& Self) {
        // Long enough for the greeting to arrive and, were the reader not held, be read.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Self.Reset();
    };
    ASSERT_TRUE(client.ConnectTo("127.0.0.1", peer.Port()));
    ASSERT_TRUE(WaitUntilTrue([&] { return client.Received() == "hello"; })) << "received: " << client.Received();
    // The connection goes on as usual.
    ASSERT_TRUE(client.Socket()->WriteStr("more"));
    EXPECT_TRUE(WaitUntilTrue([&] { return client.Received() == "hellomore"; })) << client.Received();
}

TEST_P(ConnectedEvent, AHandlerThatSendsAndWaitsForTheReplyGetsIt) {
    TGreetingPeer peer("");
    ASSERT_NE(peer.Port(), 0);
    TStatefulClient client(GetParam());
    std::atomic<bool> replied{false};
    client.OnConnected = [&](TStatefulClient& Self) {
        Self.Reset();
        ASSERT_TRUE(Self.Socket()->WriteStr("ping"));
        // Whatever waits for received data lets the reader hand it over first.
        Self.ReleaseReader();
        replied = WaitUntilTrue([&] { return Self.Received() == "ping"; }, 10000);
    };
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.ConnectTo("127.0.0.1", peer.Port()));
    EXPECT_TRUE(replied.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
}

// A connection closed from its own connected event ends without reading, and ends at once.
TEST_P(ConnectedEvent, AConnectionClosedInItsConnectedEventEnds) {
    TGreetingPeer peer("hello");
    ASSERT_NE(peer.Port(), 0);
    TStatefulClient client(GetParam());
    client.OnConnected = [](TStatefulClient& Self) { Self.Close(); };
    const auto start = std::chrono::steady_clock::now();
    client.ConnectTo("127.0.0.1", peer.Port());
    EXPECT_EQ(client.State(), csDisconnected);
    client.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(client.Received(), "");
}

INSTANTIATE_TEST_SUITE_P(Reads, ConnectedEvent, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return Info.param ? std::string("ReceivedBytes") : std::string("DataAvailable");
                         });

}  // namespace
