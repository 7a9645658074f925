// The RTD source end to end: the real server program loading the real RTDQuill.qpl, a
// source with two fields added over the protocol, packets from a test client through the
// source's TCP server, over UDP and a serial pseudo-terminal; each change is pushed to the
// client before the value is read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/tests/serial_test_support.h"
#include "plugins/DeviceKit/tests/device_session.h"
#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/RTDQuill/tests/rtd_test_support.h"

namespace quillan::plugins::rtd {
namespace {

using plugins::testing::Cfg;
using plugins::testing::TProtocolClient;
using testing::Packet;

using TSession = device::testing::TDeviceSession;

// Fields lie end to end in the image: Clock takes bytes 0 to 4 and Home 5 to 7, which is why the
// packets below use offsets 00000 and 00005.
const std::string kFields =
    "<fields><field><name>Clock</name><len>5</len><trim>1</trim></field>"
    "<field><name>Home</name><len>3</len><trim>1</trim></field></fields>";

// NetPort goes into "tcpport" for UDP as well; ComPort matters in serial mode.
std::string Settings(TComMode Mode, int NetPort, int ComPort = 1) {
  return Cfg({{"mode", std::to_string(Mode)}, {"tcpport", std::to_string(NetPort)}, {"port", std::to_string(ComPort)}},
             kFields);
}

// Runs the three transports in turn against one server, each with a source of its own, so a value
// read from one cannot have come in through another.
TEST(RTDEndToEnd, TcpServerUdpAndSerial) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;

  const std::uint16_t tcp = device::testing::FreePort(SOCK_STREAM);
  ASSERT_TRUE(c.AddSource("Board", kRTDName, Settings(sgmTCP, tcp)));
  const int peer = device::testing::ConnectTcp(tcp);
  ASSERT_GE(peer, 0);
  const std::string packet = Packet("00000", "12:34") + Packet("00005", " 87");
  // Changes from adding the source are forgotten first, so the wait below can be met only by a
  // later one.
  c.ForgetChanges();
  // A packet is 25 bytes plus its text, so these 30 bytes are exactly the first packet and the
  // second follows in its own send. MSG_NOSIGNAL turns a closed connection into a failed check
  // instead of a signal that ends the test.
  ASSERT_EQ(::send(peer, packet.data(), 30, MSG_NOSIGNAL), 30);
  ASSERT_EQ(::send(peer, packet.data() + 30, packet.size() - 30, MSG_NOSIGNAL), static_cast<ssize_t>(packet.size() - 30));
  ASSERT_TRUE(c.WaitForChange("Board", ""));
  // The change already seen may belong to the first packet alone, so Home is polled, with up to
  // 100 waits of 50 ms. Its text " 87" is served trimmed.
  for (int i = 0; i < 100 && c.GetText("Board", "t=\"\" c=\"2\" r=\"Home\"") != "87"; ++i)
    c.WaitForChange("Board", "", std::chrono::milliseconds(50));
  EXPECT_EQ(c.GetText("Board", "t=\"\" c=\"Values\" r=\"Clock\""), "12:34");
  EXPECT_EQ(c.GetText("Board", "t=\"\" c=\"2\" r=\"Home\""), "87");
  EXPECT_EQ(c.GetText("Board", "t=\"\" c=\"1\" r=\"<2>\""), "Home");
  ::close(peer);

  const std::uint16_t udp = device::testing::FreePort(SOCK_DGRAM);
  ASSERT_TRUE(c.AddSource("Wire", kRTDName, Settings(sgmUDP, udp)));
  c.ForgetChanges();
  bool changed = false;
  // A datagram may be lost, so it is sent again until a change arrives, at most 20 times. Repeats
  // do no harm, as they write the same bytes to the same place.
  for (int attempt = 0; attempt < 20 && !changed; ++attempt) {
    device::testing::SendUdp(udp, Packet("00000", "00:09"));
    changed = c.WaitForChange("Wire", "", std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(changed);
  // No field is named "1", so the row is taken as a number, as "<2>" is above.
  EXPECT_EQ(c.GetText("Wire", "t=\"\" c=\"2\" r=\"1\""), "00:09");

  platform::testing::TPtyPair pty(s.Server.Folder());
  ASSERT_TRUE(pty.Ready());
  // The COM number must lead to the pseudo-terminal before the source is added, because adding it
  // opens the port. The 8 here and in Settings must agree.
  ASSERT_TRUE(platform::testing::MapComPort(s.Server.Folder() + "/config", 8, pty.A));
  ASSERT_TRUE(c.AddSource("Line", kRTDName, Settings(sgmSerial, 7795, 8)));
  // The test plays the device at the other end of the pair; O_NOCTTY keeps that terminal from
  // becoming the test's controlling one.
  const int device = ::open(pty.B.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(device, 0);
  // The two zeros stand for a device's padding, which ReceiveOn strips from the end of a chunk.
  const std::string serial = Packet("00005", "101") + std::string(2, '\0');
  c.ForgetChanges();
  changed = false;
  for (int attempt = 0; attempt < 20 && !changed; ++attempt) {
    ASSERT_EQ(::write(device, serial.data(), serial.size()), static_cast<ssize_t>(serial.size()));
    changed = c.WaitForChange("Line", "", std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(changed);
  EXPECT_EQ(c.GetText("Line", "t=\"\" c=\"2\" r=\"Home\""), "101");
  ::close(device);
}

}  // namespace
}  // namespace quillan::plugins::rtd
