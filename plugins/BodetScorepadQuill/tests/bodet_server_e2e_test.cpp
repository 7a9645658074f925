// The Bodet Scorepad source end to end: the real server program loading the real
// BodetScorepadQuill.qpl, sources added over the protocol, frames written to a serial
// pseudo-terminal and sent by two consoles connected to the source's TCP server; each
// change is pushed to the client before the value is read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/tests/serial_test_support.h"
#include "plugins/BodetScorepadQuill/tests/bodet_test_support.h"
#include "plugins/DeviceKit/tests/device_session.h"
#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/DeviceKit/tests/send_all.h"
#include "plugins/FileSourceKit/tests/server_session.h"

namespace quillan::plugins::bodet {
namespace {

using plugins::testing::Cfg;
using plugins::testing::TProtocolClient;
using testing::Frame;

using TSession = device::testing::TDeviceSession;
using device::testing::SendAll;

TEST(BodetEndToEnd, SerialPseudoTerminal) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  platform::testing::TPtyPair pty(s.Server.Folder());
  ASSERT_TRUE(pty.Ready());
  ASSERT_TRUE(platform::testing::MapComPort(s.Server.Folder() + "/config", 4, pty.A));
  ASSERT_TRUE(c.AddSource("Pad", kBodetName,
                          Cfg({{"GameFeed", "5"}, {"ConnectionType", "0"}, {"COMPort", "4"}, {"ChecksumEnabled", "1"}})));
  ASSERT_TRUE(s.Server.WaitForLog("RS232 Port 4 was successfully opened"));
  const int device = ::open(pty.B.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(device, 0);
  c.ForgetChanges();
  // Cut after ETX: the check byte comes in a later read; a zero pads the read.
  const std::string frame = Frame("305 87102");
  const std::string head = frame.substr(0, frame.size() - 1) + std::string(1, '\0');
  ASSERT_EQ(::write(device, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  ::usleep(50000);
  ASSERT_EQ(::write(device, frame.data() + frame.size() - 1, 1), 1);
  ASSERT_TRUE(c.WaitForChange("Pad", ""));
  EXPECT_EQ(c.GetText("Pad", "t=\"\" c=\"Values\" r=\"16\""), "87");
  EXPECT_EQ(c.GetText("Pad", "t=\"\" c=\"Description\" r=\"17\""), "GuestScore");
  EXPECT_EQ(c.GetText("Pad", "t=\"\" c=\"values\" r=\"17\""), "102");
  ::close(device);
}

TEST(BodetEndToEnd, TwoConsolesOnTheTcpServer) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  const std::uint16_t port = device::testing::FreePort(SOCK_STREAM);
  ASSERT_TRUE(c.AddSource("Rink", kBodetName, Cfg({{"TCPPort", std::to_string(port)}})));  // ice hockey
  const int a = device::testing::ConnectTcp(port);
  const int b = device::testing::ConnectTcp(port);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(s.Server.WaitForLog("TCP client connected: 127.0.0.1"));
  c.ForgetChanges();
  // Interleaved halves: each connection frames its own stream.
  const std::string clock = Frame("11\x83" "745D7 03 122");
  const std::string timeout = Frame("1671060");
  SendAll(a, clock.substr(0, 7));
  SendAll(b, timeout.substr(0, 5));
  ::usleep(50000);
  SendAll(a, clock.substr(7));
  SendAll(b, timeout.substr(5));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(c.WaitForChange("Rink", ""));
  EXPECT_EQ(c.GetText("Rink", "t=\"\" c=\"Values\" r=\"4\""), "45\"7");
  EXPECT_EQ(c.GetText("Rink", "t=\"\" c=\"Values\" r=\"6\""), "12");
  EXPECT_EQ(c.GetText("Rink", "t=\"\" c=\"Values\" r=\"40\""), "60");
  ::close(a);
  ::close(b);
  EXPECT_TRUE(s.Server.WaitForLog("TCP client disconnected: 127.0.0.1"));
}

}  // namespace
}  // namespace quillan::plugins::bodet
