// The caption source end to end: the real server program loading the real CaptionQuill.qpl,
// caption text over a serial pseudo-terminal, the TCP server, UDP and the TCP client; each
// change is pushed to the client before the lines are read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/tests/serial_test_support.h"
#include "plugins/CaptionQuill/caption_source.h"
#include "plugins/DeviceKit/tests/device_session.h"
#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/DeviceKit/tests/loopback_listener.h"

namespace quillan::plugins::caption {
namespace {

using plugins::testing::Cfg;
using plugins::testing::TProtocolClient;

using device::testing::ConnectTcp;
using device::testing::FreePort;
using device::testing::SendUdp;
using device::testing::TLoopbackListener;
using device::testing::TTakenPort;

// Turns off both time effects: with no shift delay a new line is readable at once, and with no
// timeout the lines do not scroll away between a wait and the check after it. Keys left out take
// the values of LoadFromXML, so three lines are kept.
std::string Settings(TComMode Mode, int NetPort, const std::string& Host = "", int Com = 1) {
  return Cfg({{"mode", std::to_string(Mode)},
              {"tcpport", std::to_string(NetPort)},
              {"port", std::to_string(Com)},
              {"hostname", Host},
              {"delayshift", "0"},
              {"timeouten", "0"}});
}

// The cell of display line Row (1 the newest) waited for.
struct TSession : device::testing::TDeviceSession {
  // Column "2" is the number for Values.
  std::string Line(const std::string& Source, int Row) { return Get(Source, "2", std::to_string(Row)); }
  bool WaitForLine(const std::string& Source, int Row, const std::string& Text) {
    return WaitForValue(Source, "2", std::to_string(Row), Text);
  }
};

TEST(CaptionEndToEnd, UdpAndTcpServer) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;

  const std::uint16_t udp = FreePort(SOCK_DGRAM);
  ASSERT_TRUE(c.AddSource("CapU", kCaptionName, Settings(sgmUDP, udp)));
  // This description appears once the port is open; a datagram sent earlier could be lost.
  ASSERT_TRUE(s.Server.WaitForLog(" added: UDP Port " + std::to_string(udp)));
  // The length is given because the literal holds a zero byte, at which a plain conversion would
  // stop. The final line feed scrolls the text, so it is awaited on row 2.
  SendUdp(udp, std::string("hello w\0orld\n", 13));  // a zero byte inside is dropped
  ASSERT_TRUE(s.WaitForLine("CapU", 2, "hello world"));
  EXPECT_EQ(c.GetText("CapU", "t=\"\" c=\"Values\" r=\"Line2\""), "hello world");

  const std::uint16_t tcp = FreePort(SOCK_STREAM);
  ASSERT_TRUE(c.AddSource("CapT", kCaptionName, Settings(sgmTCP, tcp)));
  const int peer = ConnectTcp(tcp);
  ASSERT_GE(peer, 0);
  // No line feed here: the closing full stop is neither letter nor digit, so it places the last
  // word at once and the text stays on row 1. Byte E9 becomes C3 A9 in UTF-8.
  const std::string text("caf\xE9 one\0 two.", 14);  // 8-bit text, served as UTF-8
  ASSERT_EQ(::send(peer, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  ASSERT_TRUE(s.WaitForLine("CapT", 1, "caf\xC3\xA9 one two."));
  // The bracketed row counts from zero, so "<0>" is row 1, and the Description column gives the
  // same text as Values.
  EXPECT_EQ(c.GetText("CapT", "t=\"\" c=\"Description\" r=\"<0>\""), "caf\xC3\xA9 one two.");
  // Brackets are understood for rows only; as a column "<2>" names nothing.
  EXPECT_EQ(c.GetText("CapT", "t=\"\" c=\"&lt;2&gt;\" r=\"1\""), "");  // no value
  EXPECT_TRUE(s.Server.WaitForLog("Client connected to caption source..."));
  ::close(peer);

  // Switching the live source to UDP frees its TCP port.
  const std::uint16_t udp2 = FreePort(SOCK_DGRAM);
  ASSERT_TRUE(s.SetConfig("CapT", Settings(sgmUDP, udp2)));
  TTakenPort probe(SOCK_STREAM, false);
  const int again = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = device::testing::Loopback(tcp);
  // A second listener on the same address would make this bind fail, so success shows that the
  // reload closed the old one.
  EXPECT_EQ(::bind(again, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "the old port is still taken";
  ::close(again);
  SendUdp(udp2, "\nswitched\n");
  ASSERT_TRUE(s.WaitForLine("CapT", 2, "switched"));
}

TEST(CaptionEndToEnd, TakenPortIsNotConnected) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TTakenPort taken(SOCK_STREAM, true);
  // Adding succeeds although the port cannot be opened; the failure shows in the description.
  ASSERT_TRUE(s.Client->AddSource("CapX", kCaptionName, Settings(sgmTCP, taken.Number)));
  EXPECT_TRUE(s.Server.WaitForLog(" added: Not Connected, error connecting to port " + std::to_string(taken.Number)));
}

TEST(CaptionEndToEnd, TcpClientReconnectsToItsDevice) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TLoopbackListener device;
  // The address also passes the source's test for a usable host name, without which it would not
  // try to connect.
  ASSERT_TRUE(s.Client->AddSource("CapC", kCaptionName, Settings(sgmTCPClient, device.Port, "127.0.0.1")));
  ASSERT_TRUE(device.Accept());
  ASSERT_TRUE(device.Send("first line\n"));
  ASSERT_TRUE(s.WaitForLine("CapC", 2, "first line"));
  EXPECT_TRUE(s.Server.WaitForLog("CaptionSource: Connected to device: 127.0.0.1:" + std::to_string(device.Port)));
  device.CloseClient();  // the device drops; the monitor connects again
  EXPECT_TRUE(s.Server.WaitForLog("CaptionSource: Disconnected from device: 127.0.0.1:" + std::to_string(device.Port)));
  // The source has to come back by itself, after its reconnect delay; nothing in the test prompts
  // it.
  ASSERT_TRUE(device.Accept());
  ASSERT_TRUE(device.Send("second line\n"));
  ASSERT_TRUE(s.WaitForLine("CapC", 2, "second line"));
  // Dropping the connection does not clear the display: after the second line feed row 1 is empty,
  // row 2 holds the new line and row 3 the old one.
  EXPECT_EQ(s.Line("CapC", 3), "first line");
}

TEST(CaptionEndToEnd, SerialPseudoTerminal) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  platform::testing::TPtyPair pty(s.Server.Folder());
  ASSERT_TRUE(pty.Ready());
  // The port number must lead to end A before the source is added, because the source opens it
  // then. The test plays the device on end B.
  ASSERT_TRUE(platform::testing::MapComPort(s.Server.Folder() + "/config", 5, pty.A));
  ASSERT_TRUE(s.Client->AddSource("CapS", kCaptionName, Settings(sgmSerial, 6300, "", 5)));
  // The settings name no flow control, and LoadFromXML then chooses hardware, unlike the default
  // of a new source.
  ASSERT_TRUE(s.Server.WaitForLog(" added: COM5, 9600, 8-None-1, Hardware"));
  // O_NOCTTY keeps the terminal from becoming the controlling one of the test process.
  const int device = ::open(pty.B.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(device, 0);
  const std::string text = "from the serial port\n";
  ASSERT_EQ(::write(device, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  EXPECT_TRUE(s.WaitForLine("CapS", 2, "from the serial port"));
  ::close(device);
}

}  // namespace
}  // namespace quillan::plugins::caption
