/*
 * Sends datagrams over loopback to a UDP server object and checks delivery, replies, cutting of
 * long datagrams, retries on a busy port and closing. The fixture's handler reads each datagram,
 * stores its text and size under a lock, calls the test's own handler and only then raises a
 * counter. A test that waits for the counter therefore knows that its own handler has finished as
 * well. Ports are chosen at run time, so a peer can be started only once the server is bound.
 */
#include "foundation/udp_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "peer_process.h"
#include "test_wait.h"

using namespace quillan::foundation;

namespace {

struct UdpFixture : ::testing::Test {
    std::mutex lock;
    std::vector<std::string> received;
    std::vector<int> counts;
    std::atomic<int> datagrams{0};
    std::unique_ptr<TUDPServer> server;

    void Make(std::function<void(TUDPServer*, int)> extra = nullptr) {
        // extra is captured by copy because the handler outlives Make. When extra throws, the text
        // is already stored but datagrams is not raised.
        server = std::make_unique<TUDPServer>([this, extra](TUDPServer* sender, int count) {
            std::string text;
            sender->ReadStr(text, count);
            {
                std::lock_guard g(lock);
                received.push_back(text);
                counts.push_back(count);
            }
            if (extra) extra(sender, count);
            ++datagrams;
        });
    }
    std::string Target() { return "UDP:127.0.0.1:" + std::to_string(server->BoundPort()); }
};

TEST_F(UdpFixture, ReceivesAndAnswersTheLastSender) {
    Make([](TUDPServer* sender, int count) {
        std::string text;
        // The fixture's handler has read this datagram already; a second read within the same call
        // gives the same bytes.
        sender->ReadStr(text, count);
        const std::string answer = "re:" + text;
        sender->WriteTo(answer.data(), static_cast<int>(answer.size()));
    });
    ASSERT_TRUE(server->Open());
    EXPECT_TRUE(server->Listening());
    TPeerProcess first, second;
    ASSERT_TRUE(first.Start({"socat", "-", Target()}));
    ASSERT_TRUE(second.Start({"socat", "-", Target()}));
    first.Send("one");
    EXPECT_EQ(first.Receive(6), "re:one");
    second.Send("two");
    EXPECT_EQ(second.Receive(6), "re:two");
    // The first peer sends again after the second, so the answer has to follow the sender of the
    // latest datagram.
    first.Send("three");
    EXPECT_EQ(first.Receive(8), "re:three");
    // The handler counts after it answers, so the answer can arrive before the count.
    EXPECT_TRUE(WaitUntilTrue([&] { return datagrams == 3; }));
    EXPECT_EQ(datagrams, 3);
}

TEST_F(UdpFixture, OversizedDatagramIsCutToTheBuffer) {
    std::string copied;
    Make([&](TUDPServer* sender, int count) {
        // Filled with zeros, so the position of the first zero left over shows how many bytes Read
        // wrote.
        std::string buffer(4096, '\0');
        sender->Read(buffer.data(), 4096);  // asks for more than there is
        copied = buffer;
    });
    ASSERT_TRUE(server->Open());
    TwnSocket peer(true);
    ASSERT_TRUE(peer.CreateSocket());
    const std::string big(3000, 'z');
    ASSERT_TRUE(peer.WriteTo(big.data(), 3000, Loopback(), server->BoundPort()));
    ASSERT_TRUE(WaitUntilTrue([&] { return datagrams == 1; }));
    std::lock_guard g(lock);
    EXPECT_EQ(counts[0], TUDPServer::kBufferSize);
    EXPECT_EQ(received[0], std::string(TUDPServer::kBufferSize, 'z'));
    EXPECT_EQ(copied.find('\0'), size_t(TUDPServer::kBufferSize));
    std::string none = "x";
    server->ReadStr(none, 0);
    EXPECT_EQ(none, "");
}

TEST_F(UdpFixture, BusyPortIsRetriedUntilFreeAndCloseEndsTheRetries) {
    auto holder = std::make_unique<TwnSocket>(true);
    // Without address reuse the holder keeps the port to itself, so the server's first bind fails.
    holder->SetReuseAddressOption(false);
    ASSERT_TRUE(holder->CreateSocket());
    ASSERT_TRUE(holder->Bind());
    Make();
    server->SetPort(holder->Port());
    EXPECT_FALSE(server->Open());
    SleepMs(200);  // the thread keeps trying, with pauses
    EXPECT_FALSE(server->Listening());
    holder.reset();
    ASSERT_TRUE(WaitUntilTrue([&] { return server->Listening(); }));
    TPeerProcess peer;
    ASSERT_TRUE(peer.Start({"socat", "-u", "STDIN", "UDP-SENDTO:127.0.0.1:" + std::to_string(server->BoundPort())}));
    peer.Send("late");
    ASSERT_TRUE(WaitUntilTrue([&] { return datagrams == 1; }));

    server->Close();
    auto again = std::make_unique<TwnSocket>(true);
    EXPECT_FALSE(server->Listening());
    // Reuse is off here too, so the bind below would fail if the server still held the port.
    again->SetReuseAddressOption(false);
    again->SetPort(server->Port());
    ASSERT_TRUE(again->CreateSocket());
    EXPECT_TRUE(again->Bind());  // the port is free after Close
}

TEST_F(UdpFixture, HandlerExceptionsDoNotStopReceiving) {
    Make([](TUDPServer*, int) { throw std::runtime_error("bad datagram"); });
    ASSERT_TRUE(server->Open());
    TPeerProcess peer;
    ASSERT_TRUE(peer.Start({"socat", "-u", "STDIN", "UDP-SENDTO:127.0.0.1:" + std::to_string(server->BoundPort())}));
    peer.Send("a");
    // Waits on the stored texts, for the throw skips the counter; the second text shows that the
    // server went on after the first exception.
    ASSERT_TRUE(WaitUntilTrue([&] {
        std::lock_guard g(lock);
        return received.size() == 1;
    }));
    peer.Send("b");
    ASSERT_TRUE(WaitUntilTrue([&] {
        std::lock_guard g(lock);
        return received.size() == 2;
    }));
}

TEST_F(UdpFixture, CloseWithoutOpenAndReopen) {
    Make();
    server->Close();
    ASSERT_TRUE(server->Open());
    ASSERT_TRUE(server->Open());  // closes first
    server->Close();
    server->Close();
    EXPECT_FALSE(server->Listening());
}

}  // namespace
