/*
 * Runs the monitor agent against a fake service on a local port and compares the packets, log
 * lines and stored statuses that result. The fixture gives each test its own registry folder and
 * collects log lines under a lock, since the agent works in the background while the test goes on.
 * A test drives the agent through its public calls, waits with WaitUntil or the service's WaitFor
 * until the expected effect shows, and then compares a copy of the packets. Where timing matters
 * to the millisecond, a fake clock replaces the real one.
 */
#include "server/core/monitor_agent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "fake_monitor_service.h"
#include "platform/registry.h"

namespace quillan::server {
namespace {

// Tests get a registry of their own.
class MonitorAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillan-monitor-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FFolder = pattern;
    ::setenv("XDG_CONFIG_HOME", FFolder.c_str(), 1);
    SetMonitorLog([this](std::string_view Msg) {
      std::lock_guard lock(FLock);
      FLog.emplace_back(Msg);
    });
  }
  void TearDown() override {
    // The log handler captures this fixture, so it is taken away before the lock and the list it
    // writes to are destroyed.
    SetMonitorLog({});
    std::filesystem::remove_all(FFolder);
  }
  bool Logged(const std::string& Line) {
    std::lock_guard lock(FLock);
    return std::find(FLog.begin(), FLog.end(), Line) != FLog.end();
  }
  // The shared text is the one the login tests give their fake service; a test that wants a failed
  // login gives the service another text. Tests that count queued packets exactly leave Heartbeat
  // at 0.
  TMonitorSettings Settings(uint16_t Port, int Heartbeat = 0) {
    TMonitorSettings s;
    s.Port = Port;
    s.Heartbeat = Heartbeat;
    s.SharedText = "s3cr3tXY";
    return s;
  }
  // Looks at the first child alone, which carries the status name and its text. A status packet
  // without children matches nothing.
  static bool HasStatus(const TFakePacket& p, const std::string& Name, const std::string& Value) {
    return p.Type == "status" && !p.Children.empty() && p.Children[0].first == Name && p.Children[0].second == Value;
  }
  static int CountStatus(const std::vector<TFakePacket>& Packets, const std::string& Name) {
    return static_cast<int>(std::count_if(Packets.begin(), Packets.end(), [&](const TFakePacket& p) {
      return p.Type == "status" && !p.Children.empty() && p.Children[0].first == Name;
    }));
  }

  std::string FFolder;
  std::mutex FLock;
  std::vector<std::string> FLog;
};

// Checks before the first sleep, so a condition that already holds costs no time. The timeout adds
// up the requested sleeps, not the elapsed time: 10000 means 2001 checks 5 ms apart, and the real
// wait can be longer.
bool WaitUntil(const std::function<bool()>& Cond, int TimeoutMs = 10000) {
  for (int waited = 0; waited <= TimeoutMs; waited += 5) {
    if (Cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A port on which nothing listens (bound, then closed).
uint16_t UnusedPort() {
  TFakeMonitorService probe;
  const uint16_t port = probe.Port();
  probe.Stop();
  return port;
}

// A later argument replaces an earlier one if its number can be read: 9000 then 9100 gives 9100,
// while 9000 then "abc" stays 9000. Names match in any letter case, and a leading dash makes the
// argument unknown. An argument wins over the registry, which wins over the default 9875. A
// registry port is cut to 16 bits, so 70000 becomes 4464.
TEST_F(MonitorAgentTest, SettingsFromArgumentsAndRegistry) {
  const struct {
    std::vector<std::string> Args;
    const char* Registry;  // ServerPort as text; nullptr: none
    uint16_t Port;
    int Heartbeat;
  } cases[] = {
      {{}, nullptr, 9875, 5000},
      {{"MONITORPORT:9000", "monitorport:9100"}, nullptr, 9100, 5000},
      {{"MONITORPORT:9000", "MONITORPORT:abc"}, nullptr, 9000, 5000},
      {{"MonitorPort:x:9200"}, nullptr, 9200, 5000},
      {{"MONITORHEARTBEAT:1000"}, nullptr, 9875, 1000},
      {{"MONITORHEARTBEAT:fast"}, nullptr, 9875, 5000},
      {{}, "9300", 9300, 5000},
      {{}, "70000", static_cast<uint16_t>(70000 & 0xFFFF), 5000},
      {{}, "nine", 9875, 5000},
      {{"MONITORPORT:9400"}, "9300", 9400, 5000},
      {{"-MONITORPORT:9400"}, nullptr, 9875, 5000},
  };
  for (const auto& c : cases) {
    platform::TRegistry registry(platform::TRootKey::HKEY_LOCAL_MACHINE);
    // The cases share one registry folder, so the key is removed before each. Otherwise the 9300
    // stored for the next to last case would still be there for the last one, which expects the
    // default.
    registry.DeleteKey("\\Software\\Kalvoro\\voMonitor");
    if (c.Registry) {
      ASSERT_TRUE(registry.OpenKey("\\Software\\Kalvoro\\voMonitor", true));
      registry.WriteString("ServerPort", c.Registry);
    }
    const TMonitorSettings s = MonitorSettingsFromArgs(c.Args);
    EXPECT_EQ(s.Port, c.Port) << (c.Args.empty() ? "" : c.Args[0]) << " " << (c.Registry ? c.Registry : "");
    EXPECT_EQ(s.Heartbeat, c.Heartbeat);
  }
  // A port stored as a number is not the text value the service writes.
  platform::TRegistry registry(platform::TRootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey("\\Software\\Kalvoro\\voMonitor", true));
  registry.WriteInteger("ServerPort", 9500);
  EXPECT_EQ(MonitorSettingsFromArgs({}).Port, 9875);
  // The shared text is a setting whose default is the built-in one.
  EXPECT_EQ(MonitorSettingsFromArgs({}).SharedText, DefaultMonitorSharedText());
  EXPECT_EQ(DefaultMonitorSharedText().size(), 8u);
  registry.WriteString("SharedText", "other123");
  EXPECT_EQ(MonitorSettingsFromArgs({}).SharedText, "other123");
}

// Index values may be given as numbers or as text and come out the same. In the XML the indexes
// become child elements and the value follows them as plain text. A removal has the same shape
// without a value and is told apart by its removal attribute.
TEST(MonitorMessages, PacketShapes) {
  const std::vector<TMonitorTableIndex> indexes{{"row", 1}, {"col", "2"}};
  EXPECT_EQ(TMonitorAgent::StatusKey("x", indexes), "x[row:1, col:2]");
  EXPECT_EQ(TMonitorAgent::StatusKey("x", {}), "x");
  std::string xml;
  std::unique_ptr<TXMLPacket> status(TMonitorElementStatus("x", indexes, "5").CreatePacket());
  status->Data().SaveToString(xml, false);
  EXPECT_EQ(xml, "<packet type=\"status\"><x><row>1</row><col>2</col>5</x></packet>");
  std::unique_ptr<TXMLPacket> removal(TMonitorElementRemoval("x", indexes).CreatePacket());
  removal->Data().SaveToString(xml, false);
  EXPECT_EQ(xml, "<packet type=\"status\" removal=\"1\"><x><row>1</row><col>2</col></x></packet>");
  std::unique_ptr<TXMLPacket> alert(TMonitorAlert("voAppStatusEvent").CreatePacket());
  alert->Data().SaveToString(xml, false);
  EXPECT_EQ(xml, "<packet type=\"alert\" subtype=\"voAppStatusEvent\"/>");
  // The digest is taken over the shared text and the uid joined together, so "ab" and "c" must
  // give the digest of "abc".
  EXPECT_EQ(MonitorLoginDigest("ab", "c"), TFakeMonitorService::Digest("abc"));
}

TEST_F(MonitorAgentTest, ChangesAreQueuedOnceAndCappedWhileNoServiceListens) {
  const uint16_t port = UnusedPort();
  TMonitorAgent agent(Settings(port));
  agent.AddStatus("a", "1");
  agent.AddStatus("a", "1");
  agent.AddStatus("a", 2);
  agent.AddStatus("bits", std::vector<bool>{true, false, true});
  std::string value;
  EXPECT_TRUE(agent.GetStatus("bits", value));
  EXPECT_EQ(value, "101");
  EXPECT_FALSE(agent.GetStatus("none", value));
  agent.AddStatus("x", {{"row", 1}, {"col", 2}}, true);
  EXPECT_TRUE(agent.GetStatus("x[row:1, col:2]", value));
  EXPECT_EQ(value, "1");
  agent.RemoveStatus("x", {{"row", 1}, {"col", 2}});
  agent.RemoveStatus("x", {{"row", 1}, {"col", 2}});  // gone already: nothing more
  EXPECT_FALSE(agent.GetStatus("x[row:1, col:2]", value));
  // The five are a=1, a=2, bits, x and the removal of x. The repeated a=1 and the second removal
  // change nothing, so they queue nothing.
  EXPECT_EQ(agent.PendingCount(), 5u);

  // Together with the five already waiting this makes 5005 messages, more than the queue may hold,
  // so the oldest ones are dropped.
  for (int i = 0; i < 5000; ++i) agent.AddStatus("n", i);
  ASSERT_TRUE(WaitUntil([&] { return agent.PendingCount() == kMaxPendingMonitorMsgs; }));

  // Queued behind them while still offline (before the service listens, which the agent may
  // find at any moment): the oldest status makes room.
  agent.AddAlert("go");
  ASSERT_TRUE(WaitUntil([&] { return agent.PendingCount() == kMaxPendingMonitorMsgs; }));
  // The service comes up on that port: the newest 4096 go out in order.
  TFakeMonitorService service("", port);
  ASSERT_TRUE(service.Listening());
  ASSERT_TRUE(service.WaitFor([](const auto& p) { return !p.empty() && p.back().Type == "alert"; }, 20000));
  const auto packets = service.Packets();
  ASSERT_EQ(packets.size(), kMaxPendingMonitorMsgs);
  // The alert takes one of the 4096 places, which leaves 4095 for the statuses of "n". The values
  // 0 to 4999 were added, so the oldest survivor is 5000 - 4095 = 905 and the newest, 4999, stands
  // just before the alert.
  EXPECT_TRUE(HasStatus(packets.front(), "n", std::to_string(5000 - 4095)));
  EXPECT_TRUE(HasStatus(packets[kMaxPendingMonitorMsgs - 2], "n", "4999"));
}

// Follows one agent through its whole link: the service announces its version and uid, the agent
// logs in, sends its statuses and heartbeats, loses the link and builds it up again.
TEST_F(MonitorAgentTest, LoginStatusesHeartbeatAndReconnection) {
  TFakeMonitorService service("s3cr3tXY");
  service.SetServerInfo("<packet type=\"serverinfo\"><version>3.1</version><protocolversion>1</protocolversion>"
                        "<uid>u-42</uid></packet>");
  TMonitorAgent agent(Settings(service.Port(), 100));
  agent.Init("Quillan Server");
  ASSERT_TRUE(WaitUntil([&] { return agent.Validated(); }));
  EXPECT_TRUE(Logged("Connected to Monitor Service"));
  EXPECT_TRUE(Logged("Connection with Monitor Service validated"));
  EXPECT_EQ(agent.ServiceVersion(), "3.1");
  agent.ReportAppStatus(vasRunning);
  ASSERT_TRUE(service.WaitFor([](const auto& p) { return CountStatus(p, "voAppHeartbeat") >= 2; }));
  ASSERT_TRUE(service.WaitFor([](const auto& p) {
    return std::any_of(p.begin(), p.end(), [](const TFakePacket& x) { return HasStatus(x, "voAppStatus", "2"); });
  }));
  auto packets = service.Packets();
  const auto login = std::find_if(packets.begin(), packets.end(), [](const TFakePacket& p) { return p.Type == "login"; });
  ASSERT_NE(login, packets.end());
  // The login carries the digest as its subtype: the shared text "s3cr3tXY" followed by the uid
  // "u-42" from the server info. The shared text itself is not sent as a child; the application
  // name is the one child there is.
  EXPECT_EQ(login->SubType, TFakeMonitorService::Digest("s3cr3tXYu-42"));
  ASSERT_EQ(login->Children.size(), 1u);
  EXPECT_EQ(login->Children[0], (std::pair<std::string, std::string>{"appname", agent.Application()}));
  EXPECT_NE(agent.Application().find("(" + std::to_string(::getpid()) + ")"), std::string::npos);
  // These describe the process and do not change, so each goes out once per connection, unlike the
  // heartbeat, which has already been seen twice here.
  for (const char* name : {"voAppName", "voAppVersion", "voAppFilename", "voAppProcessId", "voAppSupplier", "voAppFolder"})
    EXPECT_EQ(CountStatus(packets, name), 1) << name;
  EXPECT_TRUE(std::any_of(packets.begin(), packets.end(), [](const TFakePacket& p) { return HasStatus(p, "voAppName", "Quillan Server"); }));
  EXPECT_TRUE(std::any_of(packets.begin(), packets.end(), [](const TFakePacket& p) { return HasStatus(p, "voAppStatus", "1"); }));
  // One alert goes with each of the two reported states, 1 at the start and 2 for vasRunning.
  EXPECT_EQ(std::count_if(packets.begin(), packets.end(), [](const TFakePacket& p) { return p.Type == "alert" && p.SubType == "voAppStatusEvent"; }), 2);

  // The service restarts: the agent reconnects and sends every status again.
  service.Restart();
  // The fake service keeps the packets it got before the restart, so the count goes from 1 to 2
  // when the agent sends its statuses over the new link.
  ASSERT_TRUE(service.WaitFor([](const auto& p) { return CountStatus(p, "voAppName") == 2; }, 20000));
  EXPECT_TRUE(Logged("Disconnected from Monitor Service"));
  EXPECT_GE(service.Connections(), 2);
  ASSERT_TRUE(WaitUntil([&] { return agent.Validated(); }));
}

// A service that speaks protocol 2 gets no login from the agent, but the link stays in use and
// statuses still go out. The agent is not validated in that state.
TEST_F(MonitorAgentTest, WrongProtocolSendsNoLoginButStatuses) {
  TFakeMonitorService service("s3cr3tXY");
  service.SetServerInfo("<packet type=\"serverinfo\"><version>9.9</version><protocolversion>2</protocolversion></packet>");
  TMonitorAgent agent(Settings(service.Port()));
  agent.Init("Quillan Server");
  ASSERT_TRUE(service.WaitFor([](const auto& p) { return CountStatus(p, "voAppStatus") == 1; }));
  // The mismatch is logged once the server info has been read. Waiting for it as well as for a
  // status means the agent has passed the point where a login would be sent, so its absence below
  // tells something.
  ASSERT_TRUE(WaitUntil([&] { return Logged("Monitoring protocol mismatch for monitor service version: 9.9"); }));
  const auto packets = service.Packets();
  EXPECT_FALSE(std::any_of(packets.begin(), packets.end(), [](const TFakePacket& p) { return p.Type == "login"; }));
  EXPECT_FALSE(agent.Validated());
}

// The service checks the digest against "different" while the agent uses "s3cr3tXY", so the login
// is refused. The agent gets this far without a call to Init.
TEST_F(MonitorAgentTest, WrongSharedTextFailsTheHandshake) {
  TFakeMonitorService service("different");
  service.SetServerInfo("<packet type=\"serverinfo\"><protocolversion>1</protocolversion><uid>u</uid></packet>");
  TMonitorAgent agent(Settings(service.Port()));
  agent.AddAlert("hello");
  ASSERT_TRUE(WaitUntil([&] { return Logged("Failed to handshake with Monitor Service"); }));
  EXPECT_FALSE(agent.Validated());
}

// Time moves only through clock.Advance. "first" is reported at 501 ms, "second" and "third" fall
// into the gap after it, and just the latest of them is kept. At 1001 ms the gap is exactly 500
// and still closed; at 1002 ms "third" goes out, and "second" is never sent.
TEST_F(MonitorAgentTest, ExceptionFloodIsReportedAtMostTwicePerHalfSecond) {
  TFakeMonitorService service;
  foundation::TFakeTickClock clock;
  TMonitorAgent agent(Settings(service.Port(), 50), clock);
  agent.Init("Quillan Server");
  clock.Advance(501);  // past the gap since creation
  agent.OnExceptionEvent("first");
  agent.OnExceptionEvent("second");
  agent.OnExceptionEvent("third");
  std::string value;
  ASSERT_TRUE(agent.GetStatus("voAppLastException", value));
  EXPECT_EQ(value, "first");
  // Within the gap the agent runs (a status goes out) but holds the last exception back.
  agent.AddStatus("probe", 1);
  ASSERT_TRUE(service.WaitFor([](const auto& p) { return CountStatus(p, "probe") == 1; }));
  EXPECT_EQ(CountStatus(service.Packets(), "voAppLastException"), 1);
  clock.Advance(500);
  agent.AddStatus("probe", 2);
  // The probe status is a marker: when it has arrived, the agent has run at the new time, so an
  // exception that was due could have been sent.
  ASSERT_TRUE(service.WaitFor([](const auto& p) { return CountStatus(p, "probe") == 2; }));
  EXPECT_EQ(CountStatus(service.Packets(), "voAppLastException"), 1);  // a gap of exactly 500 ms is inside
  clock.Advance(1);
  agent.AddStatus("probe", 3);
  ASSERT_TRUE(service.WaitFor([](const auto& p) { return CountStatus(p, "voAppLastException") == 2; }));
  const auto packets = service.Packets();
  std::vector<std::string> reported;
  // HasStatus is given the packet's own value to compare with, so it accepts any text and tests
  // just the type and the name. The check for empty Children keeps the argument itself from
  // reading a child that is not there.
  for (const auto& p : packets)
    if (HasStatus(p, "voAppLastException", p.Children.empty() ? "" : p.Children[0].second)) reported.push_back(p.Children[0].second);
  EXPECT_EQ(reported, (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(std::count_if(packets.begin(), packets.end(), [](const TFakePacket& p) { return p.Type == "alert" && p.SubType == "voAppExceptionEvent"; }), 2);
}

// FCritical is public so that a test can turn the error on after the agent has taken the watchdog
// over.
class TTestWatchdog : public TMonitorWatchdogBase {
 public:
  TTestWatchdog(std::string_view Trap, std::string_view State, bool Critical)
      : TMonitorWatchdogBase(Trap, State, "details"), FCritical(Critical) {}
  int GetState() override { return 0; }
  std::string GetStateDetails() override { return {}; }
  bool GetCriticalError() override { return FCritical; }
  bool FCritical;
};

// A watchdog is known by its trap, or by its state when the trap is empty. So "trap"/"other"
// collides with "trap"/"state", and a second one with an empty trap and "state2" is refused, while
// the first of that kind is accepted. A null pointer is refused too.
TEST_F(MonitorAgentTest, WatchdogsAndTheCriticalState) {
  TMonitorAgent agent(Settings(UnusedPort()));
  auto first = std::make_unique<TTestWatchdog>("trap", "state", false);
  // Registration moves the ownership to the agent, so the test keeps a plain pointer to reach the
  // watchdog. It is not touched again after DeregisterWatchdog.
  auto* firstRaw = first.get();
  EXPECT_TRUE(agent.RegisterWatchdog(std::move(first)));
  EXPECT_EQ(firstRaw->Agent(), &agent);
  EXPECT_FALSE(agent.RegisterWatchdog(std::make_unique<TTestWatchdog>("trap", "other", false)));
  EXPECT_TRUE(Logged("Watchdog already registerd for trap: \"trap\", state: \"other\"."));
  EXPECT_TRUE(agent.RegisterWatchdog(std::make_unique<TTestWatchdog>("", "state2", false)));
  EXPECT_FALSE(agent.RegisterWatchdog(std::make_unique<TTestWatchdog>("", "state2", false)));
  EXPECT_FALSE(agent.RegisterWatchdog(nullptr));
  std::string value;
  agent.ReportAppStatus(vasRunning);
  ASSERT_TRUE(agent.GetStatus("voAppStatus", value));
  EXPECT_EQ(value, "2");
  // With one watchdog critical, the same vasRunning report is stored as 4 instead of 2. The state
  // is asked for at the time of the report, so the change shows at the next call.
  firstRaw->FCritical = true;
  agent.ReportAppStatus(vasRunning);
  ASSERT_TRUE(agent.GetStatus("voAppStatus", value));
  EXPECT_EQ(value, "4");
  agent.ReportAppStatus(vasTerminating);  // only "running" turns critical
  ASSERT_TRUE(agent.GetStatus("voAppStatus", value));
  EXPECT_EQ(value, "3");
  EXPECT_TRUE(agent.DeregisterWatchdog(firstRaw));
  TTestWatchdog stranger("t2", "s", false);
  EXPECT_FALSE(agent.DeregisterWatchdog(&stranger));
  EXPECT_TRUE(Logged("No watchdog registered for \"t2\"."));
}

// MonitorAgent() is null before the start and again after the stop, so code that may run outside
// that span has to check the pointer.
TEST_F(MonitorAgentTest, ProcessWideAgentStartsAndStops) {
  TFakeMonitorService service;
  EXPECT_EQ(MonitorAgent(), nullptr);
  TMonitorAgent& agent = StartMonitorAgent({"MONITORPORT:" + std::to_string(service.Port())}, "Quillan Server");
  EXPECT_EQ(MonitorAgent(), &agent);
  EXPECT_EQ(agent.Settings().Port, service.Port());
  MonitorAgent()->ReportAppStatus(vasRunning);
  ASSERT_TRUE(service.WaitFor([](const auto& p) {
    return std::any_of(p.begin(), p.end(), [](const TFakePacket& x) { return HasStatus(x, "voAppStatus", "2"); });
  }));
  MonitorAgent()->ReportAppStatus(vasTerminating);
  // Waits for the terminating state to arrive before stopping, so the test does not depend on
  // whether the stop still sends what is queued.
  ASSERT_TRUE(service.WaitFor([](const auto& p) {
    return std::any_of(p.begin(), p.end(), [](const TFakePacket& x) { return HasStatus(x, "voAppStatus", "3"); });
  }));
  StopMonitorAgent();
  EXPECT_EQ(MonitorAgent(), nullptr);
}

}  // namespace
}  // namespace quillan::server
