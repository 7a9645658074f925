// The TeleView source end to end: the real server program loading the real
// TeleViewQuill.qpl; two loopback TCP clients interleave their frames byte by byte, then
// a set configuration moves the source to UDP, which frees the TCP port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/base64.h"
#include "platform/tests/serial_test_support.h"
#include "plugins/DeviceKit/tests/device_session.h"
#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/TeleViewQuill/teleview_source.h"
#include "plugins/TeleViewQuill/tests/race_timer_test_support.h"

namespace quillan::plugins::racetimer {
namespace {

using plugins::testing::Cfg;
using plugins::testing::TProtocolClient;
using testing::Message;
using testing::TeleviewFrame;

// Covers the path from socket to protocol reply, and shows that a change of transport releases the
// old port and keeps the times.
TEST(TeleviewEndToEnd, TcpClientsThenUdpAfterSetConfiguration) {
  device::testing::TDeviceSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  const std::uint16_t tcp = device::testing::FreePort(SOCK_STREAM);
  // Mode 1 is TCP. The key "tcpport" holds the UDP port too, as the second configuration below
  // shows.
  ASSERT_TRUE(c.AddSource("Track", kTeleviewName, Cfg({{"mode", "1"}, {"tcpport", std::to_string(tcp)}})));
  const int a = device::testing::ConnectTcp(tcp);
  const int b = device::testing::ConnectTcp(tcp);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Drops the notices caused by adding the source, so the waits below count only those of the
  // frames.
  c.ForgetChanges();
  const std::string one = TeleviewFrame(Message({{"1/4", "22.41"}}));
  const std::string two = TeleviewFrame(Message({{"Finish", "1:49.2"}}));
  // Both frames are 16 bytes long (SOH, L, type, count, six for the legend, six for the time), so
  // they alternate to the end. With one framer for both connections neither would come out whole.
  for (std::size_t i = 0; i < std::max(one.size(), two.size()); ++i) {
    if (i < one.size()) ASSERT_EQ(::send(a, one.data() + i, 1, MSG_NOSIGNAL), 1);
    if (i < two.size()) ASSERT_EQ(::send(b, two.data() + i, 1, MSG_NOSIGNAL), 1);
  }
  // Each frame gives one change. Waiting for both makes the reads below independent of which
  // client finishes first.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(c.WaitForChange("Track", ""));
  EXPECT_EQ(c.GetText("Track", "t=\"\" c=\"Time\" r=\"1/4\""), "22.41");
  // The same kind of cell by numbers: column 1 is the time and row 11 is "Finish".
  EXPECT_EQ(c.GetText("Track", "t=\"\" c=\"1\" r=\"11\""), "1:49.2");
  EXPECT_EQ(c.GetText("Track", "t=\"\" c=\"Split\" r=\"7\""), "Mile");
  ::close(a);
  ::close(b);

  const std::uint16_t udp = device::testing::FreePort(SOCK_DGRAM);
  ASSERT_TRUE(c.Send("<packet type=\"sc\" name=\"Track\"><cfg>" +
                     foundation::EncodeBase64(Cfg({{"mode", "2"}, {"tcpport", std::to_string(udp)}})) + "</cfg></packet>"));
  auto reply = c.WaitForType("sc");
  ASSERT_TRUE(reply && reply->Root()->AttribExists("success"));
  // The TCP port is free: nothing accepts there any more.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = device::testing::Loopback(tcp);
  // The connect has to fail, because the old input is closed before the new transport opens.
  EXPECT_NE(::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(probe);
  c.ForgetChanges();
  bool changed = false;
  // UDP does not promise delivery, so the datagram is repeated, up to 20 times with a wait of 500
  // ms each. A repeat does no harm, as it stores the same time again.
  for (int attempt = 0; attempt < 20 && !changed; ++attempt) {
    device::testing::SendUdp(udp, TeleviewFrame(Message({{"MPH", "37.5"}})));
    changed = c.WaitForChange("Track", "", std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(changed);
  EXPECT_EQ(c.GetText("Track", "t=\"\" c=\"Time\" r=\"12\""), "37.5");
  // The time received over TCP is still there: reconfiguring does not clear the table.
  EXPECT_EQ(c.GetText("Track", "t=\"\" c=\"Time\" r=\"1/4\""), "22.41");
}

// Serial data reaches the window thread; the missing keys' 1.5 stop bits are refused, so
// the stored settings name 8-None-1 without flow control (RTS and DTR raised).
TEST(TeleviewEndToEnd, SerialPseudoTerminal) {
  device::testing::TDeviceSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  platform::testing::TPtyPair pty(s.Server.Folder());
  ASSERT_TRUE(pty.Ready());
  // The mapping must exist before the source is added, since adding it opens port 9. The source
  // then reads one end of the pair while the test writes to the other.
  ASSERT_TRUE(platform::testing::MapComPort(s.Server.Folder() + "/config", 9, pty.A));
  ASSERT_TRUE(c.AddSource("Rail", kTeleviewName,
                          Cfg({{"mode", "0"}, {"port", "9"}, {"databits", "3"}, {"parity", "0"}, {"stopbits", "0"},
                               {"flowctrl", "2"}, {"logmode", "1"}})));
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int device = ::open(pty.B.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(device, 0);
  c.ForgetChanges();
  // The two zeros stand behind the 16 bytes that L counts; the source strips them from the end of
  // a read.
  const std::string frame = TeleviewFrame(Message({{"5/8", "58.12"}})) + std::string(2, '\0');
  // Seven bytes end just after the legend text "5/8". The pause makes it likely that the rest
  // comes in a separate read, and 50 ms is far below the framer's gap of 2000 ms.
  ASSERT_EQ(::write(device, frame.data(), 7), 7);
  ::usleep(50000);
  ASSERT_EQ(::write(device, frame.data() + 7, frame.size() - 7), static_cast<ssize_t>(frame.size() - 7));
  ASSERT_TRUE(c.WaitForChange("Rail", ""));
  EXPECT_EQ(c.GetText("Rail", "t=\"\" c=\"Time\" r=\"4\""), "58.12");
  // The received bytes are logged here because a serial channel has no peer; logmode 1 was set for
  // this.
  EXPECT_TRUE(s.Server.WaitForLog("Rx: \t**"));
  ::close(device);
}

}  // namespace
}  // namespace quillan::plugins::racetimer
