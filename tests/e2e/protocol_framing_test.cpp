// Framing, connection life and load: headers, time-outs, slow and stuck clients, many clients.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "tests/e2e/quillan_server_harness.h"

using namespace quillan::e2e;

namespace {

const std::string kProbe = R"(<packet type="gettext" quill="Src" id="77" t="t" c="c" r="r"/>)";

class ProtocolFraming : public ::testing::Test {
 protected:
  explicit ProtocolFraming(std::uint32_t IdleTimeoutMs = 0) : Server(TServerProcess::TOptions{IdleTimeoutMs, {}, {}}) {}
  void SetUp() override {
    ASSERT_NE(Server.Port(), 0) << Server.LogText();
    TProtocolClient admin(Server.Port());
    ASSERT_TRUE(AddTestSource(admin, "Src", TestQuillConfig({{"t", "c", "r", "v"}})));
  }
  void TearDown() override {
    Server.Stop();
    EXPECT_EQ(Server.SanitizerReport(), "");
  }
  TServerProcess Server;
};

TEST_F(ProtocolFraming, HeadersThatParseAreRead) {
  struct Case {
    const char* Name;
    std::vector<std::string> Chunks;  // sent with pauses in between
    int Replies;
  };
  const std::string framed = TProtocolClient::Frame(kProbe);
  std::string lower = framed;
  for (int i = 0; i < 8; ++i) lower[static_cast<size_t>(i)] = static_cast<char>(std::tolower(lower[static_cast<size_t>(i)]));
  const Case cases[] = {
      {"two messages in one segment", {framed + framed}, 2},
      {"header split after 5 bytes", {framed.substr(0, 5), framed.substr(5)}, 1},
      {"document split", {framed.substr(0, 30), framed.substr(30)}, 1},
      {"lower-case digits", {lower}, 1},
      {"empty message is consumed", {"00000000\r\n" + framed}, 1},
      {"header end bytes are not looked at", {framed.substr(0, 8) + "xy" + framed.substr(10)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TProtocolClient client(Server.Port());
    for (const std::string& chunk : c.Chunks) {
      ASSERT_TRUE(client.SendRaw(chunk));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < c.Replies; ++i) {
      Packet reply = client.Expect("data");
      ASSERT_TRUE(reply) << client.LastText;
      EXPECT_EQ(Attr(reply, "id"), "77");
      EXPECT_EQ(Attr(reply, "data"), "v");
    }
    EXPECT_TRUE(client.Quiet(50));
  }
}

TEST_F(ProtocolFraming, BadOrOversizedHeadersCloseTheConnectionWithALogLine) {
  struct Case {
    const char* Header;
    const char* LogLine;
  };
  const Case cases[] = {
      {"0000zz10\r\n", "Quillan client sent a header that is not hexadecimal, closing: 127.0.0.1"},
      {" 0000010\r\n", "Quillan client sent a header that is not hexadecimal, closing: 127.0.0.1"},
      {"04000001\r\n", "Quillan client announced 67108865 bytes, more than 67108864, closing: 127.0.0.1"},
      {"80000000\r\n", "Quillan client announced 2147483648 bytes"},
      {"FFFFFFFF\r\n", "Quillan client announced 4294967295 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Header);
    TProtocolClient client(Server.Port());
    ASSERT_TRUE(client.SendRaw(c.Header));
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_TRUE(Server.WaitForLog(c.LogLine)) << Server.LogText();
  }
  // The largest allowed announcement is waited for, not refused.
  TProtocolClient big(Server.Port());
  ASSERT_TRUE(big.SendRaw("04000000\r\n<packet"));
  EXPECT_FALSE(big.ClosedByPeer(200));
  TProtocolClient after(Server.Port());
  EXPECT_EQ(GetText(after, "Src", "t", "c", "r"), "v");
}

TEST_F(ProtocolFraming, ASlowlyDrippingClientIsServed) {
  TProtocolClient client(Server.Port());
  const std::string framed = TProtocolClient::Frame(kProbe);
  for (char c : framed) {
    ASSERT_TRUE(client.SendRaw(std::string(1, c)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Packet reply = client.Expect("data");
  ASSERT_TRUE(reply) << client.LastText;
  EXPECT_EQ(Attr(reply, "data"), "v");
}

TEST_F(ProtocolFraming, ManyConcurrentClientsGetTheirOwnReplies) {
  constexpr int kClients = 48, kRequests = 40;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t) {
    threads.emplace_back([&, t] {
      TProtocolClient client(Server.Port());
      // Pipelined: all requests first, then the replies, in order.
      std::string batch;
      for (int i = 0; i < kRequests; ++i)
        batch += TProtocolClient::Frame(R"(<packet type="gettext" quill="Src" id=")" + std::to_string(t * 1000 + i) +
                                        R"(" t="t" c="c" r="r"/>)");
      if (!client.SendRaw(batch)) return;
      for (int i = 0; i < kRequests; ++i) {
        Packet reply = client.Expect("data");
        if (reply && Attr(reply, "id") == std::to_string(t * 1000 + i) && Attr(reply, "data") == "v") ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), kClients * kRequests);
}

// Pushes to many logged-in clients (enough for the server to share the work between
// threads), written at once where a connection is idle and queued behind what a full socket
// could not take: every client gets every push, whole and in order, also one that reads only
// after the last was sent; replies to the requests that caused them keep their order too.
TEST_F(ProtocolFraming, EveryLoggedInClientGetsEveryPushWholeAndInOrder) {
  constexpr int kClients = 80, kPushes = 150;
  const std::string pad(4000, 'x');
  std::vector<std::unique_ptr<TProtocolClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    // The first reads late, through a small receive buffer.
    clients.push_back(std::make_unique<TProtocolClient>(Server.Port(), i == 0 ? 4096 : 0));
    ASSERT_TRUE(clients.back()->Send(R"(<packet type="manager"/>)"));
    ASSERT_TRUE(clients.back()->Expect("quills")) << clients.back()->LastText;
  }
  const auto readAll = [&](TProtocolClient& Client) {
    int inOrder = 0;
    for (int k = 0; k < kPushes; ++k) {
      Packet p = Client.Expect("c", 20000);
      if (!p || Attr(p, "t") != pad + std::to_string(k)) break;
      ++inOrder;
    }
    return inOrder;
  };
  std::atomic<int> complete{0};
  std::vector<std::thread> readers;
  for (int i = 1; i < kClients; ++i)
    readers.emplace_back([&, i] { complete += readAll(*clients[static_cast<size_t>(i)]) == kPushes ? 1 : 0; });

  TProtocolClient requester(Server.Port());
  std::string batch;
  for (int k = 0; k < kPushes; ++k)
    batch += TProtocolClient::Frame(R"(<packet type="gettext" quill="Src" id=")" + std::to_string(k) +
                                    R"(" t="#changed" c=")" + pad + std::to_string(k) + R"(" r=""/>)");
  ASSERT_TRUE(requester.SendRaw(batch));
  int replies = 0;
  for (int k = 0; k < kPushes; ++k) {
    Packet reply = requester.Expect("data", 20000);
    if (!reply || Attr(reply, "id") != std::to_string(k)) break;
    ++replies;
  }
  EXPECT_EQ(replies, kPushes) << requester.LastText;
  for (auto& r : readers) r.join();
  EXPECT_EQ(complete.load(), kClients - 1);
  EXPECT_EQ(readAll(*clients[0]), kPushes);
  EXPECT_EQ(Server.LogText().find("discarding"), std::string::npos);
}

TEST_F(ProtocolFraming, AClientThatStopsReadingLosesPushesNotTheServer) {
  // Logged in, then never reads again, with a small receive buffer.
  TProtocolClient stuck(Server.Port(), 4096);
  stuck.Send(R"(<packet type="manager"/>)");
  ASSERT_TRUE(stuck.Expect("quills"));
  TProtocolClient other(Server.Port());
  other.Send(R"(<packet type="manager"/>)");
  ASSERT_TRUE(other.Expect("quills"));

  // Each cell makes the plug-in report a change of a table with a long name: one push each,
  // enough to fill the socket buffers and then the queue.
  const std::string longName(16384, 'x');
  std::string request = R"(<packet type="u" id="1"><l n="Src">)";
  constexpr int kChanges = 2200;
  for (int i = 0; i < kChanges; ++i) request += R"(<r t="#changed" c=")" + longName + std::to_string(i) + R"(" r=""/>)";
  request += "</l></packet>";
  // The reading client drains its pushes meanwhile.
  std::atomic<int> received{0};
  std::thread reader([&] {
    for (int i = 0; i < kChanges; ++i) {
      if (!other.Expect("c", 20000)) break;
      ++received;
    }
  });
  TProtocolClient requester(Server.Port());
  ASSERT_TRUE(requester.Send(request));
  ASSERT_TRUE(requester.Expect("r", 60000)) << requester.LastText;
  reader.join();
  EXPECT_EQ(received.load(), kChanges);
  EXPECT_TRUE(Server.WaitForLog("Warning: Quillan client send queue exceeds: 1000packets. (127.0.0.1)"));
  EXPECT_TRUE(Server.WaitForLog("Error: Quillan Client discarding packets for 127.0.0.1.  Total discarded packets: 25"))
      << Server.LogText().substr(0, 4000);
  // Still serving.
  EXPECT_EQ(GetText(requester, "Src", "t", "c", "r"), "v");
}

class ProtocolIdle : public ProtocolFraming {
 protected:
  // Long against the pauses of a loaded machine (the busy client speaks every 100 ms), short
  // against the test's own time.
  static constexpr std::uint32_t kIdleMs = 1500;
  ProtocolIdle() : ProtocolFraming(kIdleMs) {}
};

TEST_F(ProtocolIdle, SilentConnectionsAreClosedBusyOnesAreNot) {
  TProtocolClient silent(Server.Port());
  TProtocolClient busy(Server.Port());
  // noop keeps a connection alive though it gets no reply. The busy one goes on until the
  // silent one is closed and it has itself outlived the time-out three times over.
  const auto start = std::chrono::steady_clock::now();
  const auto outlived = start + std::chrono::milliseconds(3 * kIdleMs);
  const auto giveUp = start + std::chrono::seconds(30);
  bool silentClosed = false;
  while (std::chrono::steady_clock::now() < giveUp && !(silentClosed && std::chrono::steady_clock::now() >= outlived)) {
    ASSERT_TRUE(busy.Send(R"(<packet type="noop"/>)"));
    if (silentClosed)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    else
      silentClosed = silent.ClosedByPeer(100);
  }
  EXPECT_TRUE(silentClosed);
  EXPECT_TRUE(Server.WaitForLog("Quillan client timed out: 127.0.0.1"));
  EXPECT_EQ(GetText(busy, "Src", "t", "c", "r"), "v");
}

}  // namespace
