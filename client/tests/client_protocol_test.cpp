// The client against scripted fake servers: replies late or without ids, framings the
// real server never sends, the keep-alive on a fake clock, and events without a host.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "client/quillan_client.h"
#include "foundation/base64.h"
#include "client/tests/client_test_support.h"
#include "platform/tick_clock.h"

namespace quillan::client {
namespace {

using testing::PumpUntil;
using testing::RootAttr;
using testing::TClientRef;
using testing::TFakeServer;
using testing::TRecordingSink;
using testing::WaitUntil;

constexpr const char* kTimedOut = "Timed out waiting for response from Quillan Server.";

class ClientProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    std::uint32_t cookie = 0;
    ASSERT_NE(Client.P, nullptr);
    ASSERT_TRUE(Client->Advise(&Sink, cookie));
  }
  // Connects, accepts and reads the login packet.
  void Connect() {
    ASSERT_TRUE(Client->Connect("127.0.0.1", Fake.Port()));
    ASSERT_TRUE(Fake.Accept());
    auto login = Fake.Receive();
    ASSERT_TRUE(login);
    EXPECT_EQ(RootAttr(login, "type"), "api");
    EXPECT_EQ(RootAttr(login, "id"), "1");
    ASSERT_TRUE(WaitUntil([&] { return Client->Connected(); }));
  }
  // Runs a request on another thread while this one lets the fake clock run on until it
  // returns (bounded).
  template <class F>
  bool RunOutTimeout(std::future<F>& Request) {
    for (int i = 0; i < 2000; ++i) {
      if (Request.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) return true;
      Clock.Advance(50);
    }
    return false;
  }
  std::unique_ptr<foundation::TXMLUnicode> ReceiveType(std::string_view Type) {
    for (int i = 0; i < 10; ++i) {
      auto p = Fake.Receive();
      if (!p) return nullptr;
      if (RootAttr(p, "type") == Type) return p;
    }
    return nullptr;
  }

  platform::TFakeTickClock Clock;
  TFakeServer Fake;
  std::vector<TRecordingSink::TEntry> Events;
  TRecordingSink Sink{"sink", Events};
  TClientRef Client{TQuillanClient::Create(Clock)};
};

// A reply that arrives after its request timed out is not the answer to the next request
// of that type: the server echoes the request's id and the client waits for its own.
TEST_F(ClientProtocol, LateReplyWithIdIsNotTheNextAnswer) {
  Connect();
  auto first = std::async(std::launch::async, [&] { return Client->DeleteQuillan("a"); });
  auto request = ReceiveType("delete");
  ASSERT_TRUE(request);
  const std::string firstId = RootAttr(request, "id");
  ASSERT_TRUE(RunOutTimeout(first));
  EXPECT_FALSE(first.get());
  EXPECT_EQ(Client->LastError(), kTimedOut);

  auto second = std::async(std::launch::async, [&] { return Client->DeleteQuillan("b"); });
  request = ReceiveType("delete");
  ASSERT_TRUE(request);
  EXPECT_EQ(RootAttr(request, "name"), "b");
  const std::string secondId = RootAttr(request, "id");
  EXPECT_EQ(std::stoul(secondId), std::stoul(firstId) + 1);
  Fake.Send(R"(<packet type="delete" id=")" + firstId + R"(" success=""/>)");
  Fake.Send(R"(<packet type="delete" id=")" + secondId + R"(" error="Unknown Quillan"/>)");
  EXPECT_FALSE(second.get());
  EXPECT_EQ(Client->LastError(), "Unknown Quillan");
}

// Without ids, replies are matched by type: a late reply that comes while nothing of its
// type is awaited is dropped; one that comes during the next request is taken for it.
TEST_F(ClientProtocol, LateReplyWithoutIdIsMatchedByType) {
  Connect();
  auto first = std::async(std::launch::async, [&] { return Client->DeleteQuillan("a"); });
  ASSERT_TRUE(ReceiveType("delete"));
  ASSERT_TRUE(RunOutTimeout(first));
  EXPECT_FALSE(first.get());
  Fake.Send(R"(<packet type="delete" success=""/>)");
  // A list after it: once the client has it, it has passed over the late reply.
  Fake.Send(R"(<packet type="quills"><quill name="marker" fname="T"/></packet>)");
  ASSERT_TRUE(WaitUntil([&] { return Client->QuillCount() == 1; }));

  auto second = std::async(std::launch::async, [&] { return Client->DeleteQuillan("b"); });
  ASSERT_TRUE(ReceiveType("delete"));
  Fake.Send(R"(<packet type="delete" error="Unknown Quillan"/>)");
  EXPECT_FALSE(second.get());
  EXPECT_EQ(Client->LastError(), "Unknown Quillan");

  auto third = std::async(std::launch::async, [&] { return Client->DeleteQuillan("c"); });
  ASSERT_TRUE(ReceiveType("delete"));
  Fake.Send(R"(<packet type="DELETE" success=""/>)");
  EXPECT_TRUE(third.get());
  EXPECT_EQ(Client->LastError(), "");
}

// Other packets while a reply is awaited: a list updates the list without ending the wait;
// a reply with neither success nor error fails with an empty LastError.
TEST_F(ClientProtocol, WhatEndsAWait) {
  Connect();
  auto del = std::async(std::launch::async, [&] { return Client->DeleteQuillan("a"); });
  auto request = ReceiveType("delete");
  ASSERT_TRUE(request);
  Fake.Send(R"(<packet type="quills"><quill name="one" fname="T"/><quill name="two" fname="T"/></packet>)");
  Fake.Send(R"(<packet type="c" quill="one" table=""/>)");
  ASSERT_TRUE(WaitUntil([&] { return Client->QuillCount() == 2; }));
  EXPECT_EQ(del.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  Fake.Send(R"(<packet type="delete" id=")" + RootAttr(request, "id") + R"("/>)");
  EXPECT_FALSE(del.get());
  EXPECT_EQ(Client->LastError(), "");

  auto gc = std::async(std::launch::async, [&] {
    std::string config;
    const bool r = Client->GetConfig("one", config);
    return r ? config : std::string("<failed>");
  });
  request = ReceiveType("gc");
  ASSERT_TRUE(request);
  // Settings from an older peer in Windows-1252 still read ("\xE9" is "é").
  Fake.Send(R"(<packet type="config" name="one" success=""><cfg>)" + foundation::EncodeBase64("<cfg>caf\xE9</cfg>") +
            "</cfg></packet>");
  EXPECT_EQ(gc.get(), "<cfg>café</cfg>");
}

TEST_F(ClientProtocol, GetQuillanByNameFoldsAsciiCaseAndTakesTheLastMatch) {
  Connect();
  Fake.Send(R"(<packet type="quills"><quill name="abc" fname="first"/><quill name="ABC" fname="second"/>)"
            R"(<quill name="" fname="empty"/><quill name="Ä" fname="umlaut"/></packet>)");
  ASSERT_TRUE(WaitUntil([&] { return Client->QuillCount() == 4; }));
  struct TCase {
    const char* Name;
    const char* Type;
  } cases[] = {{"abc", "second"}, {"aBc", "second"}, {"", "empty"}, {"Ä", "umlaut"}, {"ä", nullptr}, {"ab", nullptr}};
  for (const TCase& c : cases) {
    IvoQuillan* q = nullptr;
    const bool found = Client->GetQuillanByName(c.Name, &q);
    EXPECT_EQ(found, c.Type != nullptr) << c.Name;
    if (q != nullptr) {
      EXPECT_EQ(q->TypeName(), c.Type) << c.Name;
      q->Release();
    }
  }
}

// The host reads the lists while the connection thread replaces them (a sanitizer build
// shows any read outside the lock).
TEST_F(ClientProtocol, ListsReadWhileReplaced) {
  Connect();
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      for (int i = 0; i < 3; ++i) {
        IvoQuillan* q = nullptr;
        if (Client->GetQuillanByIndex(i, &q)) q->Release();
        std::string name;
        Client->GetTypeName(i, name);
      }
      IvoQuillan* q = nullptr;
      if (Client->GetQuillanByName("b", &q)) q->Release();
      Client->TypeCount();
    }
  });
  std::string burst;
  for (int i = 0; i < 200; ++i) {
    burst += TFakeServer::Frame(i % 2 ? R"(<packet type="quills"><quill name="a" fname="T"/><quill name="b"/></packet>)"
                                      : R"(<packet type="quills"><quill name="c" fname="U"/></packet>)");
    burst += TFakeServer::Frame(i % 2 ? R"(<packet type="types"><type name="T"/><type name="U"/></packet>)"
                                      : R"(<packet type="types"><type name="V"/></packet>)");
  }
  burst += TFakeServer::Frame(R"(<packet type="types"><type name="last"/></packet>)");
  Fake.SendRaw(burst);
  EXPECT_TRUE(WaitUntil([&] {
    std::string name;
    return Client->GetTypeName(0, name) && name == "last";
  }));
  done.store(true);
  reader.join();
  EXPECT_EQ(Client->QuillCount(), 2);
}

// The server's connection closes for framing it cannot trust; a zero length carries nothing.
TEST_F(ClientProtocol, FramingOnTheWire) {
  const std::string list = TFakeServer::Frame(R"(<packet type="quills"><quill name="q" fname="T"/></packet>)");
  const std::string change = TFakeServer::Frame(R"(<packet type="c" quill="q" table=""/>)");
  struct TCase {
    const char* What;
    std::vector<std::string> Writes;
    bool Listed;       // the list arrived
    bool Closed;       // the client closed the connection
    const char* Error;  // LastError after the close
  } cases[] = {
      {"two packets in one write", {change + list}, true, false, ""},
      {"byte by byte", {}, true, false, ""},
      {"split header", {list.substr(0, 4), list.substr(4)}, true, false, ""},
      {"zero length", {"00000000\r\n" + list}, true, false, ""},
      {"non-hex header", {"0000x000\r\n" + list}, false, true, ""},
      {"over the cap", {"04000001\r\n"}, false, true,
       "The server announced a packet of 67108865 bytes, more than the limit of 67108864; connection closed"},
  };
  for (TCase& c : cases) {
    if (c.Writes.empty())
      for (char b : list) c.Writes.emplace_back(1, b);
    TClientRef client{TQuillanClient::Create(Clock)};
    ASSERT_TRUE(client->Connect("127.0.0.1", Fake.Port())) << c.What;
    ASSERT_TRUE(Fake.Accept()) << c.What;
    ASSERT_TRUE(Fake.Receive()) << c.What;
    ASSERT_TRUE(WaitUntil([&] { return client->Connected(); })) << c.What;
    for (const std::string& w : c.Writes) Fake.SendRaw(w);
    if (c.Listed) {
      EXPECT_TRUE(WaitUntil([&] { return client->QuillCount() == 1; })) << c.What;
      EXPECT_EQ(client->State(), cs_Connected) << c.What;
    }
    if (c.Closed) {
      EXPECT_TRUE(Fake.ClosedByPeer()) << c.What;
      EXPECT_TRUE(WaitUntil([&] { return client->State() == cs_Disconnected; })) << c.What;
      EXPECT_EQ(client->LastError(), c.Error) << c.What;
      EXPECT_EQ(client->QuillCount(), 0) << c.What;
    }
  }
}

// Ids count per connection: the login is 1, each keep-alive "noop" (every 5000 ms on the
// clock) and request the next.
TEST_F(ClientProtocol, NoopIdsOnTheClock) {
  Connect();
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<foundation::TXMLUnicode> noop;
    for (int step = 0; step < 200 && !noop; ++step) {
      Clock.Advance(1000);
      noop = Fake.Receive(20);
    }
    ASSERT_TRUE(noop);
    EXPECT_EQ(RootAttr(noop, "type"), "noop");
    ids.push_back(RootAttr(noop, "id"));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"2", "3", "4"}));
  auto refresh = std::async(std::launch::async, [&] { Client->RefreshQuills(); });
  auto request = Fake.Expect("quills");
  ASSERT_TRUE(request) << Fake.LastText();
  EXPECT_EQ(RootAttr(request, "id"), "5");
  Fake.Send(R"(<packet type="quills" id="5"/>)");
  refresh.get();
  EXPECT_EQ(Client->LastError(), "");
  // The id is the last attribute of the root.
  EXPECT_NE(Fake.LastText().find(R"(<packet type="quills" id="5"/>)"), std::string::npos) << Fake.LastText();
}

// Disconnect while the keep-alive is sending: the keep-alive stops before the connection
// goes (a sanitizer build shows any use of a freed connection).
TEST_F(ClientProtocol, DisconnectWhileANoopIsSent) {
  for (int round = 0; round < 20; ++round) {
    Connect();
    Clock.Advance(5000);
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
    Client->Disconnect();
    EXPECT_EQ(Client->State(), cs_Disconnected);
  }
}

TEST_F(ClientProtocol, ResolveFailureWithAnEmptyHost) {
  ASSERT_TRUE(Client->Connect("", 8888));
  ASSERT_TRUE(PumpUntil(*Client, [&] { return Events.size() >= 2; }));
  EXPECT_EQ(Events[0].State, cs_Resolving);
  EXPECT_EQ(Events[1].State, cs_Disconnected);
  EXPECT_EQ(Client->LastError(), "Unable to resolve host: ");
}

TEST_F(ClientProtocol, ConnectFailureOnAClosedPort) {
  // A port that was free a moment ago: nobody listens on it.
  const std::uint16_t port = ::FreePort();
  ASSERT_TRUE(Client->Connect("127.0.0.1", port));
  ASSERT_TRUE(PumpUntil(*Client, [&] { return Events.size() >= 3; }));
  std::vector<int> states;
  for (const auto& e : Events) states.push_back(e.State);
  EXPECT_EQ(states, (std::vector<int>{cs_Resolving, cs_Connecting, cs_Disconnected}));
  EXPECT_EQ(Client->LastError(), "Unable to connect to host: 127.0.0.1 (127.0.0.1)");
}

// Sinks: the last advised is called first; a throwing sink ends that event's walk; an
// object that never had a sink queues nothing.
TEST_F(ClientProtocol, SinksAndTheirOrder) {
  std::vector<TRecordingSink::TEntry> log;
  TRecordingSink first{"first", log}, second{"second", log}, thrower{"thrower", log, true};
  TClientRef client{TQuillanClient::Create(Clock)};
  ASSERT_TRUE(client->Connect("", 1));
  ASSERT_TRUE(WaitUntil([&] { return client->LastError() != ""; }));
  pollfd p{client->EventHandle(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 50), 0);
  EXPECT_EQ(client->DispatchEvents(), 0);

  std::uint32_t c1 = 0, c2 = 0, c3 = 0;
  ASSERT_TRUE(client->Advise(&first, c1));
  ASSERT_TRUE(client->Advise(&second, c2));
  ASSERT_TRUE(client->Connect("", 1));
  ASSERT_TRUE(PumpUntil(*client, [&] { return log.size() >= 4; }));
  std::vector<std::string> order;
  for (const auto& e : log) order.push_back(e.Sink + ":" + std::to_string(e.State));
  EXPECT_EQ(order, (std::vector<std::string>{"second:1", "first:1", "second:0", "first:0"}));

  log.clear();
  ASSERT_TRUE(client->Advise(&thrower, c3));
  ASSERT_TRUE(client->Connect("", 1));
  ASSERT_TRUE(PumpUntil(*client, [&] { return log.size() >= 2; }));
  ASSERT_TRUE(WaitUntil([&] { return client->State() == cs_Disconnected; }));
  client->DispatchEvents();
  order.clear();
  for (const auto& e : log) order.push_back(e.Sink + ":" + std::to_string(e.State));
  EXPECT_EQ(order, (std::vector<std::string>{"thrower:1", "thrower:0"}));

  EXPECT_TRUE(client->Unadvise(c3));
  EXPECT_FALSE(client->Unadvise(c3));
  EXPECT_EQ(thrower.Refs(), 0u);
  log.clear();
  ASSERT_TRUE(client->Unadvise(c2));
  ASSERT_TRUE(client->Connect("", 1));
  ASSERT_TRUE(PumpUntil(*client, [&] { return log.size() >= 2; }));
  order.clear();
  for (const auto& e : log) order.push_back(e.Sink + ":" + std::to_string(e.State));
  EXPECT_EQ(order, (std::vector<std::string>{"first:1", "first:0"}));
}

TEST_F(ClientProtocol, TimeoutAndInterfaces) {
  EXPECT_EQ(Client->GetTimeout(), 3000);
  for (auto [set, stored] : {std::pair{50, 100}, {100, 100}, {-5, 100}, {2500, 2500}}) {
    Client->SetTimeout(set);
    EXPECT_EQ(Client->GetTimeout(), stored) << set;
  }
  void* other = nullptr;
  EXPECT_TRUE(Client->QueryInterface(IID_IQuillanClient, &other));
  EXPECT_EQ(other, static_cast<void*>(Client.P));
  static_cast<IQuillanClient*>(other)->Release();
  EXPECT_TRUE(Client->QueryInterface(IID_IQuillanUnknown, &other));
  static_cast<IQuillanClient*>(other)->Release();
  EXPECT_FALSE(Client->QueryInterface(IID_IvoQuillan, &other));
  EXPECT_EQ(other, nullptr);
  IvoQuillan* q = nullptr;
  ASSERT_TRUE(CreatevoQuillan(&q));
  EXPECT_EQ(q->Name(), "");
  EXPECT_TRUE(q->QueryInterface(IID_IvoQuillan, &other));
  EXPECT_EQ(q->Release(), 1u);
  EXPECT_EQ(q->Release(), 0u);
}

}  // namespace
}  // namespace quillan::client
