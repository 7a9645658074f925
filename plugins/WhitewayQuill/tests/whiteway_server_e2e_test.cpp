// The White Way source end to end: the real server program loading the real
// WhitewayQuill.qpl, sources added over the protocol, packets sent over UDP and a serial
// pseudo-terminal; each change is pushed to the client before the value is read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/tests/serial_test_support.h"
#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/DeviceKit/tests/device_session.h"
#include "plugins/WhitewayQuill/tests/whiteway_test_support.h"

namespace quillan::plugins::whiteway {
namespace {

using plugins::testing::Cfg;
using plugins::testing::TProtocolClient;
using plugins::testing::TServerProcess;

using TSession = device::testing::TDeviceSession;

// Both transports run in one server session, football on "Field" and basketball on "Court", so the
// second source is added while the first is still in place.
TEST(WhitewayEndToEnd, FootballOverUdpBasketballOverASerialPseudoTerminal) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;

  const std::uint16_t port = device::testing::FreePort(SOCK_DGRAM);
  ASSERT_TRUE(c.AddSource("Field", kWhitewayName, Cfg({{"GameFeed", "1"}, {"UDPPort", std::to_string(port)}})));
  ASSERT_TRUE(s.Server.WaitForLog("UDP Port " + std::to_string(port) + " was successfully opened"));
  std::vector<std::uint8_t> r(23, 0);
  // The vector starts at R[1], so r[3] is R[4], the minutes; r[2] holds the seconds and r[1] the
  // tenths.
  r[3] = 12, r[2] = 5, r[1] = 3;  // 12:05.3
  r[11] = 21;                      // home score
  c.ForgetChanges();
  bool changed = false;
  // A datagram may be lost without an error, so the packet is sent again until a change arrives,
  // up to 20 times with 500 ms of waiting each.
  for (int attempt = 0; attempt < 20 && !changed; ++attempt) {
    device::testing::SendUdp(port, testing::Football(r));
    changed = c.WaitForChange("Field", "", std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(changed);
  EXPECT_EQ(c.GetText("Field", "t=\"\" c=\"Values\" r=\"Home Score\""), "21");
  EXPECT_EQ(c.GetText("Field", "t=\"\" c=\"2\" r=\"Clock\""), "12:05.3");

  platform::testing::TPtyPair pty(s.Server.Folder());
  ASSERT_TRUE(pty.Ready());
  // COM port 6 has to be mapped to one end of the pair before the source is added, since the
  // source opens the port with its settings. The test plays the controller on the other end.
  ASSERT_TRUE(platform::testing::MapComPort(s.Server.Folder() + "/config", 6, pty.A));
  ASSERT_TRUE(c.AddSource("Court", kWhitewayName, Cfg({{"GameFeed", "0"}, {"ConnectionType", "1"}, {"COMPort", "6"}})));
  ASSERT_TRUE(s.Server.WaitForLog("RS232 Port 6 was successfully opened"));
  const int device = ::open(pty.B.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(device, 0);
  const std::string packet = testing::Basketball("1207359 9 8 4");
  c.ForgetChanges();
  // Nine bytes end inside the fields, after "12073", so the source has to hold the open packet
  // until the second write completes it.
  ASSERT_EQ(::write(device, packet.data(), 9), 9);
  ASSERT_EQ(::write(device, packet.data() + 9, packet.size() - 9), static_cast<ssize_t>(packet.size() - 9));
  ASSERT_TRUE(c.WaitForChange("Court", ""));
  EXPECT_EQ(c.GetText("Court", "t=\"\" c=\"Values\" r=\"Vistor Score\""), "9");
  // A row in angle brackets is chosen by number: row 8 is the shot clock, sent as " 4" and trimmed
  // by default.
  EXPECT_EQ(c.GetText("Court", "t=\"\" c=\"2\" r=\"<8>\""), "4");
  ::close(device);
}

}  // namespace
}  // namespace quillan::plugins::whiteway
