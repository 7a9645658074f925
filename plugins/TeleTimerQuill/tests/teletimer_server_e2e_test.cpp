// The TeleTimer source end to end: the real server program loading the real
// TeleTimerQuill.qpl, frames sent as UDP datagrams.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include "plugins/DeviceKit/tests/device_session.h"
#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/TeleTimerQuill/teletimer_source.h"
#include "plugins/TeleViewQuill/tests/race_timer_test_support.h"

namespace quillan::plugins::racetimer {
namespace {

using plugins::testing::Cfg;
using plugins::testing::TProtocolClient;
using testing::Message;
using testing::TeletimerFrame;

// Covers the path that the source tests leave out: the plug-in is loaded by a server process and
// read through the client protocol.
TEST(TeletimerEndToEnd, UdpDatagrams) {
  device::testing::TDeviceSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  const std::uint16_t udp = device::testing::FreePort(SOCK_DGRAM);
  // The port key is named tcpport, yet it carries the UDP port here.
  ASSERT_TRUE(c.AddSource("Gate", kTeletimerName, Cfg({{"mode", "2"}, {"tcpport", std::to_string(udp)}})));
  // Clears what adding the source may have reported, so that the wait below answers to a datagram.
  c.ForgetChanges();
  bool changed = false;
  // UDP neither confirms nor repeats a datagram, so the frame is sent again up to 20 times with
  // 500 ms of waiting each, about ten seconds at most. Repeats carry the same times and do no
  // harm.
  for (int attempt = 0; attempt < 20 && !changed; ++attempt) {
    device::testing::SendUdp(udp, TeletimerFrame(Message({{"1-1/2", "2:28.1"}, {"MPH", "37.5"}})));
    changed = c.WaitForChange("Gate", "", std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(changed);
  // Rows count from 1, and "1-1/2" is the ninth legend.
  EXPECT_EQ(c.GetText("Gate", "t=\"\" c=\"Time\" r=\"9\""), "2:28.1");
  EXPECT_EQ(c.GetText("Gate", "t=\"\" c=\"Split\" r=\"9\""), "1-1/2");
  EXPECT_EQ(c.GetText("Gate", "t=\"\" c=\"Time\" r=\"12\""), "");  // no twelfth legend: empty reply
}

}  // namespace
}  // namespace quillan::plugins::racetimer
