/*
 * Runs outgoing clients against real socat peers on loopback and compares the events they record
 * with the expected order. Connecting, reading and hooks happen on other threads, so the tests
 * poll with a bounded wait, and where nothing should happen they sleep for longer than it would
 * have taken. Keep-alive and send time-outs run on a fake clock, while the reader's rounds pass in
 * real time. The last group drives the reconnect pool directly, with due times taken from its own
 * fake clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "foundation/reconnect_pool.h"
#include "foundation/socket_client.h"
#include "peer_process.h"
#include "recording_client.h"
#include "test_wait.h"

using namespace quillan::foundation;

namespace {

// The fork option keeps the listener serving after its first connection, so a client can connect
// twice to one peer. With reuseaddr a restarted peer can bind the same port again at once.
std::vector<std::string> EchoPeer(uint16_t port) {
    return {"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork", "EXEC:cat"};
}

// Matches only at position 0 and keeps the order. "Connected" therefore does not pick up
// "Disconnected", while "State" picks up "State1" and "State3" alike.
std::vector<std::string> Subsequence(const std::vector<std::string>& events, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

TEST(OutgoingClient, ConnectsReadsAndSeesThePeerGo) {
    TPeerProcess peer;
    const uint16_t port = StartTcpListenerPeer(peer, EchoPeer);
    ASSERT_NE(port, 0);
    TRecordingClient client;
    ASSERT_TRUE(client.ConnectTo("127.0.0.1", port));
    EXPECT_EQ(client.State(), csConnected);
    EXPECT_EQ(client.Host(), "127.0.0.1");
    EXPECT_EQ(client.Port(), port);
    ASSERT_TRUE(client.Socket()->WriteStr("ping"));
    ASSERT_TRUE(WaitUntilTrue([&] { return client.Received() == "ping"; }));
    peer.Stop();  // the echo child goes with its parent
    ASSERT_TRUE(WaitUntilTrue([&] { return client.Count("Disconnected") == 1; }));
    EXPECT_EQ(client.State(), csDisconnected);
    const auto events = client.Events();
    // A connect passes through 1 and 2, then reaches 0 when it succeeds; 3 is the state left once
    // the connection is gone. A failed connect goes from 2 straight to 3.
    EXPECT_EQ(Subsequence(events, "State"), (std::vector<std::string>{"State1", "State2", "State0", "State3"}));
    EXPECT_EQ(events.front(), "State1");
    EXPECT_EQ(Subsequence(events, "Connected").size(), 1u);
    EXPECT_EQ(client.Count("Reconnect"), 0);  // not asked for
}

TEST(OutgoingClient, FailuresCallTheirHooksInOrder) {
    struct Case { std::string host; uint16_t port; std::vector<std::string> hooks; };
    // The empty host fails while resolving and still ends in the general connect hook, so two
    // hooks are expected. The second case resolves but finds no listener, so only the last hook
    // runs.
    const Case cases[] = {
        {"", 1, {"ResolveFailed", "ConnectFailed"}},
        {"127.0.0.1", FreePort(), {"ConnectFailed"}},
    };
    for (const Case& c : cases) {
        TRecordingClient client;
        EXPECT_FALSE(client.ConnectTo(c.host, c.port)) << c.host;
        EXPECT_EQ(client.State(), csDisconnected);
        std::vector<std::string> hooks;
        for (const auto& e : client.Events())
            if (e.find("Failed") != std::string::npos) hooks.push_back(e);
        EXPECT_EQ(hooks, c.hooks) << c.host;
        EXPECT_EQ(Subsequence(client.Events(), "State").front(), "State1");
        EXPECT_EQ(Subsequence(client.Events(), "State").back(), "State3");
    }
}

TEST(OutgoingClient, ReconnectsAfterThePeerRestarts) {
    TPeerProcess peer;
    const uint16_t port = StartTcpListenerPeer(peer, EchoPeer);
    ASSERT_NE(port, 0);
    TRecordingClient client;
    client.SetReconnectOnFailure(true);
    client.SetReconnectInterval(150);
    // The hook has to connect by itself: the pool only calls it when the interval is over. Host()
    // and Port() still hold the target of the last attempt.
    client.OnReconnect = [](TRecordingClient& self) { self.ConnectToAsync(self.Host(), self.Port()); };
    ASSERT_TRUE(client.ConnectTo("127.0.0.1", port));
    peer.Stop();
    // The first failure comes from the retry after the lost connection. A second one shows that a
    // failed retry schedules the next.
    ASSERT_TRUE(WaitUntilTrue([&] { return client.Count("ConnectFailed") >= 2; }));  // retried while away
    ASSERT_TRUE(peer.Start(EchoPeer(port)));
    ASSERT_TRUE(WaitUntilTrue([&] { return client.Count("Connected") == 2; }, 10000));
    ASSERT_TRUE(client.Socket()->WriteStr("back"));
    EXPECT_TRUE(WaitUntilTrue([&] { return client.Received() == "back"; }));
    client.Close();  // a closed client is not rescheduled
    // More than two intervals of 150 ms, so a reconnect still scheduled would have run by now.
    SleepMs(400);
    EXPECT_FALSE(client.RegisteredForReconnect());
    EXPECT_EQ(client.Count("Connected"), 2);
}

TEST(OutgoingClient, RefusedConnectIsRetriedOncePerInterval) {
    TRecordingClient client;
    client.SetReconnectOnFailure(true);
    client.SetReconnectInterval(200);
    std::atomic<int> reconnects{0};
    client.OnReconnect = [&](TRecordingClient&) { ++reconnects; };
    EXPECT_FALSE(client.ConnectTo("127.0.0.1", FreePort()));
    EXPECT_TRUE(client.RegisteredForReconnect());
    ASSERT_TRUE(WaitUntilTrue([&] { return reconnects == 1; }));
    // Two further intervals of 200 ms fit in this sleep. The hook only counts and does not
    // connect, so no new failure can schedule another call.
    SleepMs(500);
    EXPECT_EQ(reconnects, 1);  // nothing failed again, so nothing was scheduled
    EXPECT_FALSE(client.RegisteredForReconnect());
}

TEST(OutgoingClient, CloseKeepsAScheduledReconnectUntilAborted) {
    TRecordingClient client;
    client.SetReconnectOnFailure(true);
    // A minute keeps the entry waiting for the whole test, so the checks below cannot race with
    // its firing.
    client.SetReconnectInterval(60000);
    EXPECT_FALSE(client.ConnectTo("127.0.0.1", FreePort()));
    client.Close();
    EXPECT_TRUE(client.RegisteredForReconnect());
    client.AbortReconnect();
    EXPECT_FALSE(client.RegisteredForReconnect());
}

TEST(OutgoingClient, ReconnectIntervalTakesOnlyValuesAbove100) {
    TSocketClient client;
    // 100 is the largest value refused and 101 the smallest one taken. After a refused value the
    // default interval is in force.
    for (uint32_t value : {100u, 50u, 0u}) {
        client.SetReconnectInterval(value);
        EXPECT_EQ(client.ReconnectInterval(), TSocketClient::kDefaultReconnectInterval) << value;
    }
    client.SetReconnectInterval(101);
    EXPECT_EQ(client.ReconnectInterval(), 101u);
}

TEST(OutgoingClient, AsynchronousConnectsRunInOrder) {
    TRecordingClient client;
    std::vector<uint16_t> ports = {FreePort(), FreePort(), FreePort()};
    // Each connect ends with a failure; the last one to run leaves its port behind.
    for (uint16_t p : ports) client.ConnectToAsync("127.0.0.1", p);
    ASSERT_TRUE(WaitUntilTrue([&] { return !client.ConnectPending(); }));
    EXPECT_EQ(client.Count("ConnectFailed"), 3);
    EXPECT_EQ(client.Port(), ports.back());
    const auto states = Subsequence(client.Events(), "State");
    // Three unbroken runs of 1, 2, 3 show that no connect begins before the one ahead of it has
    // failed. Overlapping attempts would mix their states.
    EXPECT_EQ(states, (std::vector<std::string>{"State1", "State2", "State3", "State1", "State2", "State3", "State1",
                                                 "State2", "State3"}));
}

TEST(OutgoingClient, CloseFromItsOwnReaderDoesNotWaitForItself) {
    TPeerProcess peer;
    const uint16_t port = StartTcpListenerPeer(peer, EchoPeer);
    ASSERT_NE(port, 0);
    TRecordingClient client;
    // This handler closes the connection from the thread that delivers the data. If Close waited
    // for that thread to end, it would never return and Disconnected would not be recorded.
    client.OnData = [](TRecordingClient& self) {
        if (self.Received().find("bye") != std::string::npos) self.Close();
    };
    ASSERT_TRUE(client.ConnectTo("127.0.0.1", port));
    client.Socket()->WriteStr("bye");
    ASSERT_TRUE(WaitUntilTrue([&] { return client.Count("Disconnected") == 1; }));
    EXPECT_EQ(client.State(), csDisconnected);
    EXPECT_TRUE(client.ConnectTo("127.0.0.1", port));  // and it can connect again
}

// The client is declared after the clock and so destroyed before it: the clock it was given
// outlives it. SetUp installs the clock and the 20 ms round before a test connects.
struct QuietLineFixture : ::testing::Test {
    TPeerProcess peer;
    TFakeTickClock clock;
    TRecordingClient client;
    uint16_t port = 0;
    void SetUp() override {
        port = StartTcpListenerPeer(peer, EchoPeer);
        ASSERT_NE(port, 0);
        client.SetClock(clock);
        client.SetReaderRoundMs(20);
    }
};

TEST_F(QuietLineFixture, KeepAliveMessageAfterTheNOOPInterval) {
    // Atomic because the test switches it while the hook runs on another thread.
    std::atomic<bool> answer{false};
    client.OnNOOP = [&](TRecordingClient& self) {
        if (answer) self.Socket()->WriteStr("x");
    };
    ASSERT_TRUE(client.ConnectTo("127.0.0.1", port));
    SleepMs(100);
    EXPECT_EQ(client.Count("NOOP"), 0);
    // The clock then stands still, so the second NOOP below shows that calling the hook does not
    // restart the interval.
    clock.Advance(TSocketClient::kDefaultNOOPInterval + 1);
    ASSERT_TRUE(WaitUntilTrue([&] { return client.Count("NOOP") >= 2; }));  // again each quiet round
    // The echo of a keep-alive message is received data: the line is no longer quiet.
    answer = true;
    ASSERT_TRUE(WaitUntilTrue([&] { return client.Received().size() >= 1; }));
    answer = false;
    // About three rounds, so that a hook call or an echo already under way is over before the
    // count is taken as the reference.
    SleepMs(60);
    const int noops = client.Count("NOOP");
    SleepMs(100);
    EXPECT_EQ(client.Count("NOOP"), noops);
}

TEST_F(QuietLineFixture, SendTimeoutRepeatsUntilStopped) {
    // The exception must stay without effect: the time-out is reported again and the connection is
    // still up at the end.
    client.OnSendTimeout = [](TRecordingClient&) { throw std::runtime_error("handler failed"); };
    ASSERT_TRUE(client.ConnectTo("127.0.0.1", port));
    client.DisableTimeout();  // no keep-alive messages in this test
    client.StartSendTimeout(500);
    clock.Advance(400);
    SleepMs(100);
    EXPECT_EQ(client.Count("SendTimeout"), 0);
    // 400 + 101 = 501 ms, just past the 500 ms set above; at 400 ms nothing may be reported.
    clock.Advance(101);
    ASSERT_TRUE(WaitUntilTrue([&] { return client.Count("SendTimeout") >= 2; }));
    client.StopSendTimeout();
    SleepMs(60);
    const int count = client.Count("SendTimeout");
    SleepMs(100);
    EXPECT_EQ(client.Count("SendTimeout"), count);
    EXPECT_EQ(client.State(), csConnected);
}

TEST_F(QuietLineFixture, FailingKeepAliveClosesAndCleansUp) {
    // Unlike a failing send time-out handler, an exception from this hook ends the connection.
    client.OnNOOP = [](TRecordingClient&) { throw std::runtime_error("cannot send"); };
    ASSERT_TRUE(client.ConnectTo("127.0.0.1", port));
    clock.Advance(TSocketClient::kDefaultNOOPInterval + 1);
    ASSERT_TRUE(WaitUntilTrue([&] { return client.Count("Disconnected") == 1; }));
    EXPECT_EQ(client.State(), csDisconnected);
    EXPECT_EQ(client.Socket()->Socket(), INVALID_SOCKET);
}

TEST(OutgoingClient, DatagramEndpointHasNoReader) {
    TPeerProcess receiver;
    const uint16_t port = FreePort(true);
    ASSERT_TRUE(receiver.Start({"socat", "-u", "UDP-RECV:" + std::to_string(port) + ",bind=127.0.0.1", "STDOUT"}));
    TRecordingClient client;
    ASSERT_TRUE(client.ConnectToUDP(Loopback(), port));
    EXPECT_EQ(client.State(), csConnected);
    EXPECT_TRUE(client.UDP());
    EXPECT_EQ(client.UDPAddr(), Loopback());
    std::string got;
    // A datagram sent before the receiver has bound its port is lost, so it is sent again until
    // something arrives, for at most 100 tries of 50 ms each.
    for (int i = 0; i < 100 && got.empty(); ++i) {
        ASSERT_TRUE(client.Socket()->WriteTo(client.UDPAddr(), client.Port(), "dgram", 5));
        got = receiver.Receive(5, 50);
    }
    // Several copies may have arrived, so only the first five bytes are compared.
    EXPECT_EQ(got.substr(0, 5), "dgram");
    EXPECT_EQ(client.Count("ReaderStart"), 0);
}

// The reconnect list on a fake clock.
struct PoolFixture : ::testing::Test {
    TFakeTickClock clock;
    // Declared after the clock it reads, so the pool is destroyed first.
    TReconnectPool pool{clock};
    // Lets the pool thread reach its wait (it reads the clock every slice).
    void Settle() {
        // Three more reads mean that the thread has gone round its wait since this call. The
        // result is ignored, so the test goes on after 300 ms in any case.
        const int64_t reads = clock.Reads();
        WaitUntilTrue([&] { return clock.Reads() >= reads + 3; }, 300);
    }
};

TEST_F(PoolFixture, OverdueReconnectFiresAtOnce) {
    TRecordingClient client;
    client.SetReconnectPool(pool);
    pool.Schedule(&client, clock.NowMs() + 100);
    Settle();
    clock.Advance(50000);  // far past the time it was due
    ASSERT_TRUE(WaitUntilTrue([&] { return client.Count("Reconnect") == 1; }, 2000));
    EXPECT_EQ(pool.Count(), 0u);
}

TEST_F(PoolFixture, EarlierEntryIsNotHeldBehindALaterOne) {
    TRecordingClient late, early;
    late.SetReconnectPool(pool);
    early.SetReconnectPool(pool);
    // The distant entry goes in first, so the pool is already waiting for it when the nearer one
    // is added and has to turn to that one.
    pool.Schedule(&late, clock.NowMs() + 100000);
    Settle();
    pool.Schedule(&early, clock.NowMs() + 100);
    Settle();
    // Passes the early entry, due at 100, and stays far below the late one, due at 100000.
    clock.Advance(101);
    ASSERT_TRUE(WaitUntilTrue([&] { return early.Count("Reconnect") == 1; }, 2000));
    EXPECT_EQ(late.Count("Reconnect"), 0);
    EXPECT_TRUE(pool.Contains(&late));
    pool.Remove(&late);
    EXPECT_FALSE(pool.Contains(&late));
}

TEST_F(PoolFixture, ClientDestroyedDuringItsReconnectIsWaitedFor) {
    auto client = std::make_unique<TRecordingClient>();
    client->SetReconnectPool(pool);
    std::atomic<bool> inside{false}, release{false};
    client->OnReconnect = [&](TRecordingClient&) {
        inside = true;
        // Bounded to about five seconds, so a failing test cannot leave the pool thread in here
        // for good.
        for (int i = 0; i < 2500 && !release; ++i) SleepMs(2);
    };
    pool.Schedule(client.get(), clock.NowMs());
    ASSERT_TRUE(WaitUntilTrue([&] { return inside.load(); }));
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        client.reset();
        destroyed = true;
    });
    SleepMs(50);
    EXPECT_FALSE(destroyed);  // still inside DoReconnect
    // Must come before the join: the destroyer cannot finish while the hook is still running.
    release = true;
    destroyer.join();
    EXPECT_TRUE(destroyed);
}

}  // namespace
