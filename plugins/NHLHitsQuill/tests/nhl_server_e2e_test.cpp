// The statistics-stream source end to end: the real server program loading the real
// NHLHitsQuill.qpl, sources added over the protocol, records sent from a loopback TCP
// client, a UDP sender and a serial pseudo-terminal; each change is pushed to the client
// ("c") before the GoalData cells are read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/tests/serial_test_support.h"
#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/DeviceKit/tests/device_session.h"
#include "plugins/NHLHitsQuill/tests/nhl_test_support.h"

namespace quillan::plugins::nhl {
namespace {

using device::testing::ConnectTcp;
using device::testing::FreePort;
using device::testing::SendUdp;
using plugins::testing::Cfg;
using plugins::testing::TProtocolClient;
using plugins::testing::TServerProcess;
using testing::Goal;
using testing::Wire;

using TSession = device::testing::TDeviceSession;

const char* kScorer = R"(t="GoalData" c="Home\Goal\GoalLastName" r="")";

// The scorer's name and the data folder differ per transport, so a cell served from the wrong
// source would fail its check.
TEST(NHLEndToEnd, TcpUdpAndSerialRecordsServeGoalData) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;

  const std::uint16_t tcp = FreePort(SOCK_STREAM);
  ASSERT_TRUE(c.AddSource("Rink", kNHLName, Cfg({{"mode", "1"}, {"tcpport", std::to_string(tcp)}, {"datafolder", "Rink"}})));
  // Changes pushed while the source was being added are dropped, so that the wait below ends on
  // the record.
  c.ForgetChanges();
  const int peer = ConnectTcp(tcp);
  ASSERT_GE(peer, 0);
  const std::string goal = Wire(Goal("1", "H", "Tcp"));
  ASSERT_EQ(::send(peer, goal.data(), goal.size(), MSG_NOSIGNAL), static_cast<ssize_t>(goal.size()));
  ASSERT_TRUE(c.WaitForChange("Rink", ""));
  EXPECT_EQ(c.GetText("Rink", kScorer), "Tcp");
  EXPECT_EQ(c.GetText("Rink", R"(t="goaldata" c="Home\Goal<1>\GoalNumber" r="")"), "1");
  ::close(peer);

  const std::uint16_t udp = FreePort(SOCK_DGRAM);
  ASSERT_TRUE(c.AddSource("Air", kNHLName, Cfg({{"mode", "2"}, {"tcpport", std::to_string(udp)}, {"datafolder", "Air"}})));
  // A datagram sent before the socket is bound is lost without an error, so sending waits for this
  // line.
  ASSERT_TRUE(s.Server.WaitForLog("UDP client listening..."));
  c.ForgetChanges();
  bool changed = false;
  // UDP promises no delivery, so the same goal is sent up to 20 times with a wait of 1.5 s each,
  // 30 s at worst. The two zero bytes after ETX must not disturb the framing.
  for (int attempt = 0; attempt < 20 && !changed; ++attempt) {
    SendUdp(udp, Wire(Goal("1", "H", "Udp")) + std::string(2, '\0'));
    changed = c.WaitForChange("Air", "", std::chrono::milliseconds(1500));
  }
  ASSERT_TRUE(changed);
  EXPECT_EQ(c.GetText("Air", kScorer), "Udp");

  platform::testing::TPtyPair pty(s.Server.Folder());
  ASSERT_TRUE(pty.Ready());
  // Side A of the pseudo-terminal pair becomes COM port 7 of the server and the test writes to
  // side B. The mapping has to exist before a source with port 7 is added.
  ASSERT_TRUE(platform::testing::MapComPort(s.Server.Folder() + "/config", 7, pty.A));
  ASSERT_TRUE(c.AddSource("Wire", kNHLName, Cfg({{"mode", "0"}, {"port", "7"}, {"flowctrl", "2"}, {"datafolder", "Wire"}})));
  ASSERT_TRUE(s.Server.WaitForLog("Serial RS232 Connected."));
  const int device = ::open(pty.B.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(device, 0);
  const std::string serial = Wire(Goal("4", "H", "Serial"));
  c.ForgetChanges();
  // Cut in the middle: the message is framed across reads.
  ASSERT_EQ(::write(device, serial.data(), 9), 9);
  // The first 9 bytes are STX and "5|4|H|||". The scorer in field 8 comes only with this second
  // write.
  ASSERT_EQ(::write(device, serial.data() + 9, serial.size() - 9), static_cast<ssize_t>(serial.size() - 9));
  ASSERT_TRUE(c.WaitForChange("Wire", ""));
  EXPECT_EQ(c.GetText("Wire", kScorer), "Serial");
  ::close(device);
}

TEST(NHLEndToEnd, APortAlreadyTakenReadsNotConnected) {
  // Declared before the session, so the port is held before the server starts and until after it
  // has gone.
  device::testing::TTakenPort taken(SOCK_STREAM, true);
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  ASSERT_TRUE(s.Client->AddSource("Busy", kNHLName, Cfg({{"mode", "1"}, {"tcpport", std::to_string(taken.Number)}})));
  EXPECT_TRUE(s.Server.WaitForLog("Cannot open TCP port " + std::to_string(taken.Number) + ": "));
}

}  // namespace
}  // namespace quillan::plugins::nhl
