/*
 * Checks the text of syslog messages and their way to a collector, from a single message up to the
 * log writer that picks its collector from the registry. Delivery is tested against a real rsyslog
 * daemon that writes down what it receives unchanged, so its output can be compared with ToSysLog
 * byte for byte. Tests that need the daemon call StartPeer first and return at once if that
 * skipped the test. The remaining ones cover the layout, unusable settings and a collector that
 * cannot be reached, and run without it.
 */
#include <unistd.h>

#include "foundation/module_info.h"
#include "log_test_env.h"
#include "platform/registry.h"
#include "rsyslog_peer.h"
#include "server/core/log_file.h"
#include "server/core/syslog_client.h"

using namespace quillan::server;
using quillan::foundation::csConnected;
using quillan::platform::TRegistry;
using quillan::platform::TRootKey;

namespace {

// Goes through a log entry and Assign, as a logged line would. Host, process name and id stay as
// the constructor set them, so a message built here equals one that the log writer sends from this
// process for the same level, text and time.
TSysLogMessage Message(TInfoLevel Level, const std::string& Text, int64_t When) {
  TLogObject entry;
  entry.TimeStamp = When;
  entry.InfoLevel = Level;
  entry.Msg = Text;
  TSysLogMessage message;
  message.Assign(entry);
  return message;
}

}  // namespace

class SysLogTest : public TLogTestEnv {
 protected:
  void StartPeer() {
    // GTEST_SKIP returns from this method alone, so the calling test has to check IsSkipped
    // itself.
    if (!FPeer.Start(FRoot)) GTEST_SKIP() << "rsyslogd could not be started on loopback; syslog delivery not tested";
  }
  // Destroyed before the base class part of the fixture, so the daemon is stopped by then at the
  // latest.
  TRsyslogPeer FPeer;
};

TEST_F(SysLogTest, MessageLayout) {
  // Stamps are UTC whatever the local zone.
  setenv("TZ", "QST-3", 1);
  // Makes the C library read TZ again. The sign in a POSIX zone is reversed: QST-3 is three hours
  // ahead of UTC, so 10:20:01 local time is 07:20:01 in the message.
  tzset();
  const int64_t when = LocalToUnixMs({2026, 12, 16, 10, 20, 1, 123});  // 07:20:01.123 UTC
  // The number in angle brackets is facility times 8 plus severity. With facility 16, an error (3)
  // gives 131, an emergency (0) 128 and debug (7) 135. An empty host name is written as "-".
  struct Case {
    TInfoLevel Level;
    std::string Host;
    std::string Expected;
  } cases[] = {
      {ilError, "host1", "<131>1 2026-12-16T07:20:01.123Z host1 voQuillanServer 4711 - - Server: h\xC3\xA9llo"},
      {ilEmergency, "host1", "<128>1 2026-12-16T07:20:01.123Z host1 voQuillanServer 4711 - - Server: h\xC3\xA9llo"},
      {ilDebug, "", "<135>1 2026-12-16T07:20:01.123Z - voQuillanServer 4711 - - Server: h\xC3\xA9llo"},
  };
  for (const Case& c : cases) {
    TSysLogMessage message = Message(c.Level, "Server: h\xC3\xA9llo", when);
    message.HostName = c.Host;
    message.ProcessName = "voQuillanServer";
    message.ProcessID = "4711";
    EXPECT_EQ(message.ToSysLog(), c.Expected);
  }
}

TEST_F(SysLogTest, MessageDescribesThisProcess) {
  const TSysLogMessage message;
  EXPECT_EQ(message.Facility, 16);
  EXPECT_EQ(message.Version, 1);
  EXPECT_EQ(message.ProcessName, quillan::foundation::GetModuleName(nullptr));
  EXPECT_EQ(message.ProcessID, std::to_string(getpid()));
  EXPECT_EQ(message.HostName.find('.'), std::string::npos);
  // The count is in bytes: the five letters take six, as the accented one has two.
  EXPECT_EQ(TSysLogClient::OctetCountedFrame("h\xC3\xA9llo"), "6 h\xC3\xA9llo");
}

TEST_F(SysLogTest, DeliversIntactOverUdpAndTcp) {
  StartPeer();
  if (IsSkipped()) return;
  const int64_t when = At(2026, 12, 16, 7, 20, 1, 123);
  // The second text would pass for a frame header if messages were not counted.
  const std::vector<std::string> texts = {"plain", "12 looks like a length", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC",
                                          std::string(3000, 'L')};
  std::vector<std::string> expected;
  {
    TSysLogClient udp;
    ASSERT_TRUE(udp.ConnectToHost("127.0.0.1", FPeer.UdpPort(), false));
    for (const auto& text : texts) {
      const TSysLogMessage message = Message(ilNotice, "udp " + text, when);
      udp.WriteToServer(message, true);
      expected.push_back(message.ToSysLog());
      // One datagram at a time keeps the expected order on the collector's side.
      ASSERT_TRUE(FPeer.WaitForMessages(expected.size()));
    }
  }
  {
    TSysLogClient tcp;
    // Written at once: they wait for the connection and go out in order.
    ASSERT_TRUE(tcp.ConnectToHost("127.0.0.1", FPeer.TcpPort(), true));
    for (const auto& text : texts) {
      const TSysLogMessage message = Message(ilError, "tcp " + text, when);
      tcp.WriteToServer(message, true);
      expected.push_back(message.ToSysLog());
    }
    // The count includes the four UDP messages already there, so this waits for eight in all.
    ASSERT_TRUE(FPeer.WaitForMessages(expected.size()));
    EXPECT_EQ(tcp.DroppedCount(), 0u);
  }
  EXPECT_EQ(FPeer.Messages(), expected);
}

TEST_F(SysLogTest, TcpLinkIsMadeAgainAfterTheCollectorRestarts) {
  StartPeer();
  if (IsSkipped()) return;
  // Remembered because the restarted daemon must listen where the client keeps trying.
  const uint16_t port = FPeer.TcpPort();
  TSysLogClient client;
  // Short against the ten-second waits, so several attempts fit into one.
  client.SetReconnectInterval(200);
  ASSERT_TRUE(client.ConnectToHost("127.0.0.1", port, true));
  client.WriteToServer(Message(ilInfo, "first", At(2026, 12, 16)), true);
  ASSERT_TRUE(FPeer.WaitForMessages(1));

  FPeer.Stop();
  // The client has to notice the loss first; otherwise the next message could be written to the
  // dead connection and be lost instead of queued.
  ASSERT_TRUE(WaitUntilTrue([&] { return client.State() != csConnected; }, 10000));
  client.WriteToServer(Message(ilInfo, "while down", At(2026, 12, 16)), true);
  ASSERT_TRUE(FPeer.Start(FRoot, port));
  // The daemon goes on in the same output file, so "first" still counts and the queued message is
  // the second.
  ASSERT_TRUE(FPeer.WaitForMessages(2));
  client.WriteToServer(Message(ilInfo, "after", At(2026, 12, 16)), true);
  ASSERT_TRUE(FPeer.WaitForMessages(3));
  const auto messages = FPeer.Messages();
  EXPECT_NE(messages[1].find(" - - while down"), std::string::npos);
  EXPECT_NE(messages[2].find(" - - after"), std::string::npos);
}

// Without a tcp value the writer uses UDP, as it does for "0"; "True" and "1" select TCP.
TEST_F(SysLogTest, LogWriterSendsAcceptedEntriesToTheConfiguredCollector) {
  StartPeer();
  if (IsSkipped()) return;
  struct Case {
    const char* TcpValue;  // nullptr: no value
    bool TCP;
  } cases[] = {{nullptr, false}, {"True", true}, {"0", false}, {"1", true}};
  // The clock stands still, so the expected message built after the delivery has the same stamp as
  // the one sent.
  TFakeLogClock clock(At(2026, 12, 16, 7, 20, 1, 123));
  size_t received = 0;
  for (const Case& c : cases) {
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Kalvoro\\voSysLog", true));
    reg.WriteString("host", "127.0.0.1");
    if (c.TcpValue) {
      reg.WriteString("tcp", c.TcpValue);
    } else {
      // The cases share one key, so a missing value has to be made sure of.
      reg.DeleteValue("tcp");
    }
    reg.WriteString("port", std::to_string(c.TCP ? FPeer.TcpPort() : FPeer.UdpPort()));
    const std::string text = std::string("Server: via ") + (c.TcpValue ? c.TcpValue : "default");
    {
      TkzLogFile log(LogFolder(), "voQuillanServer", "v1", lrDaily, 31, 0, "LogFile", clock);
      log.Start();
      ASSERT_NE(log.SysLogClient(), nullptr);
      EXPECT_EQ(log.SysLogClient()->TCP(), c.TCP);
      // Must not be sent. Had it been, the final count of messages would exceed received, which
      // grows by one per case.
      log.Log("not at this level", true, ilDebug, 1);
      log.Log(text, true, ilWarning, 1);
      ASSERT_TRUE(log.WaitUntilWritten(5000));
      ASSERT_TRUE(FPeer.WaitForMessages(++received));
    }
    TSysLogMessage expected = Message(ilWarning, text, clock.NowUnixMs());
    EXPECT_EQ(FPeer.Messages().back(), expected.ToSysLog());
  }
  EXPECT_EQ(FPeer.Messages().size(), received);
  EXPECT_NE(ReadFile(LogFolder() + "voQuillanServer-16-12-2026.log").find("[ Warning   ] Server: via 1"),
            std::string::npos);
}

TEST_F(SysLogTest, UnusableSettingsLeaveOnlyTheFile) {
  // Empty, not a number, zero, and above the highest port, 65535. The host is valid, so the port
  // alone keeps the client from being made.
  const char* ports[] = {"", "abc", "0", "70000"};
  for (const char* port : ports) {
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Kalvoro\\voSysLog", true));
    reg.WriteString("host", "127.0.0.1");
    reg.WriteString("port", port);
    TkzLogFile log(LogFolder(), "noport", "v1", lrNone, 0, 0, "LogFile");
    log.Start();
    EXPECT_EQ(log.SysLogClient(), nullptr) << port;
  }
  // The second half runs without the key at all, and the log file must still be written.
  TRegistry(TRootKey::HKEY_LOCAL_MACHINE).DeleteKey("SOFTWARE\\Kalvoro\\voSysLog");
  {
    TkzLogFile log(LogFolder(), "nokey", "v1", lrNone, 0, 0, "LogFile");
    log.Start();
    EXPECT_EQ(log.SysLogClient(), nullptr);
    log.Log("still written", true, ilInfo, 1);
  }
  EXPECT_NE(ReadFile(LogFolder() + "nokey.log").find("still written"), std::string::npos);
}

TEST_F(SysLogTest, BacklogWhileTheCollectorIsUnreachableIsBounded) {
  TSysLogClient client;
  ASSERT_TRUE(client.ConnectToHost("127.0.0.1", FreePort(), true));  // nothing listens there
  // Waits for the first attempt to fail, so that the messages below meet a client without a
  // connection.
  ASSERT_TRUE(WaitUntilTrue([&] { return !client.ConnectPending(); }));
  const TSysLogMessage message = Message(ilInfo, "queued", At(2026, 12, 16));
  // Five more than fit: the backlog stays at its limit and exactly five are counted as dropped.
  for (size_t i = 0; i < TSysLogClient::kMaxBacklogMessages + 5; ++i) client.WriteToServer(message, true);
  EXPECT_EQ(client.BacklogCount(), TSysLogClient::kMaxBacklogMessages);
  EXPECT_EQ(client.DroppedCount(), 5u);
}
