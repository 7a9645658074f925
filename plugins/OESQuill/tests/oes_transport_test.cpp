// The OES source's transports on loopback: UDP, the TCP server with several clients, ports
// that cannot be opened, and a reconfiguration while a client streams.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/DeviceKit/tests/send_all.h"
#include "plugins/OESQuill/tests/oes_test_support.h"

namespace quillan::plugins::oes {
namespace {

using testing::Body;
using testing::Frame;
using testing::TOESFixture;

using device::testing::ConnectTcp;
using device::testing::FreePort;
using device::testing::SendAll;
using device::testing::TTakenPort;

// Builds one wire packet with the home score at bytes 7 and 8 and the guest score at bytes 9 and
// 10, so both strings need at least two characters. Football("11", "22") puts 1, 1, 2, 2 there;
// Frame then overwrites byte 23 with the checksum and appends the CR, which makes 25 bytes.
std::string Football(const std::string& Score, const std::string& Guest = "00") {
  std::string r = Body(24, 'f');
  r[7] = Score[0], r[8] = Score[1], r[9] = Guest[0], r[10] = Guest[1];
  return Frame(r);
}

// Waits (bounded) until the home score reads Expected.
bool WaitForValue(TOESFixture& F, int Row, const std::string& Expected) {
  return device::testing::WaitForRead([&] { return F.Value(Row); }, Expected);
}

// The port goes into UDPPort for TCP as well, since that one field serves both network transports.
// The sport stays at its default, which the expected descriptions show to be Football.
TOESSettings Net(TConnectionType Kind, std::int32_t Port) {
  TOESSettings s;
  s.ConnectionType = Kind;
  s.UDPPort = Port;
  return s;
}

// Each 25-byte packet is cut after byte 12 and the halves of the two clients alternate. If the
// connections shared one receive buffer, the second client's header would land in the middle of
// the first client's packet and one of the three logged errors would appear.
TEST(OESTransports, TwoTcpClientsInterleavingHalvesAreBothFramedWhole) {
  TOESFixture f;
  const std::uint16_t port = FreePort(SOCK_STREAM);
  f.Source->ApplySettings(Net(ctTCP, port));
  ASSERT_TRUE(f.Source->Connected()) << f.Source->GetLastError();
  EXPECT_EQ(f.Source->GetConfigDescription(), "Football: TCP Server Port: " + std::to_string(port));
  const int a = ConnectTcp(port);
  const int b = ConnectTcp(port);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(f.Wrapper.WaitForLog("OES TCP client connected: 127.0.0.1"));
  const std::string first = Football("11", "22");
  const std::string second = Football("33", "44");
  for (int round = 0; round < 20; ++round) {
    SendAll(a, first.substr(0, 12));
    // TCP keeps no message borders and two sockets have no common order, so the pauses make it
    // likely that the halves are read in the order a, b, a, b.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SendAll(b, second.substr(0, 12));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SendAll(a, first.substr(12));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SendAll(b, second.substr(12));
  }
  // Row 5 is the home score. Only the second client sends 33, so reading it takes a packet of that
  // client framed whole between the other's halves.
  EXPECT_TRUE(WaitForValue(f, 5, "33"));
  EXPECT_EQ(f.Lines("Recived unexpected Header"), 0u);
  EXPECT_EQ(f.Lines("Checksum error"), 0u);
  EXPECT_EQ(f.Lines("Expecting Header"), 0u);
  ::close(a);
  ::close(b);
  EXPECT_TRUE(f.Wrapper.WaitForLog("OES TCP client disconnected: 127.0.0.1"));
}

TEST(OESTransports, UdpDatagramsAndPortsThatCannotOpen) {
  TOESFixture f;
  const std::uint16_t port = FreePort(SOCK_DGRAM);
  f.Source->ApplySettings(Net(ctUDP, port));
  ASSERT_TRUE(f.Source->Connected());
  EXPECT_TRUE(f.Wrapper.HasLog("UDP Port " + std::to_string(port) + " was successfully opened", false));
  EXPECT_EQ(f.Source->GetConfigDescription(), "Football: UDP Port " + std::to_string(port));
  // A datagram is delivered asynchronously and may be lost, so it is sent again until the value
  // shows, at most 50 times 20 ms, about one second.
  for (int i = 0; i < 50 && f.Value(5) != "57"; ++i) {
    device::testing::SendUdp(port, Football("57"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(f.Value(5), "57");

  // Both sockets live to the end of the test, so their ports stay occupied while the cases below
  // try to open them.
  TTakenPort takenUdp(SOCK_DGRAM);  // bound without address reuse
  TTakenPort takenTcp(SOCK_STREAM, true);
  struct TCase {
    TConnectionType Kind;
    std::int32_t Port;
    std::string Description;
  } cases[] = {
      {ctUDP, 0, "Not Connected, error connecting to port 0"},
      {ctUDP, 70000, "Not Connected, error connecting to port 70000"},
      {ctUDP, takenUdp.Number, "Not Connected, error connecting to port " + std::to_string(takenUdp.Number)},
      {ctTCP, 0, "Not Connected, error opening port 0"},
      {ctTCP, 70000, "Not Connected, error opening port 70000"},
      {ctTCP, takenTcp.Number, "Not Connected, error opening port " + std::to_string(takenTcp.Number)},
  };
  // The first case replaces a working UDP connection, so it also shows that a failed open leaves
  // the source disconnected instead of on its old port. 70000 is above 65535, the highest port
  // number.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Description);
    f.Source->ApplySettings(Net(k.Kind, k.Port));
    EXPECT_FALSE(f.Source->Connected());
    EXPECT_EQ(f.Source->GetConfigDescription(), k.Description);
  }
  EXPECT_TRUE(f.Wrapper.HasLog("Failed opening UDP port 70000", true));
  EXPECT_TRUE(f.Wrapper.HasLog("Error in opening UDP port for OES connection, port: 0", true));
}

// Every round listens twice on the same port, so each ApplySettings has to release the earlier
// listener before the new one can open.
TEST(OESTransports, ReconfigureDuringATcpStreamEndsInBoundedTime) {
  TOESFixture f;
  const std::uint16_t port = FreePort(SOCK_STREAM);
  const std::string packet = Football("12");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    f.Source->ApplySettings(Net(ctTCP, port));
    ASSERT_TRUE(f.Source->Connected());
    const int a = ConnectTcp(port);
    ASSERT_GE(a, 0);
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the test process. The loop therefore stops by itself once the source drops the
    // client.
    std::thread streamer([&] {
      for (int i = 0; i < 100000; ++i)
        if (::send(a, packet.data(), packet.size(), MSG_NOSIGNAL) <= 0) break;
    });
    ASSERT_TRUE(WaitForValue(f, 5, "12"));
    // A request holds the source lock (as the host's BeginGetData does) while the
    // connection's reader wants it for the next packet and the settings change: the
    // transport is stopped outside the lock, so this ends once the request does.
    f.Source->BeginGetData();
    // ApplySettings runs on its own thread because it may have to wait for the lock this thread
    // holds, and only this thread releases it.
    std::thread reconfigure([&] { f.Source->ApplySettings(Net(ctTCP, port)); });
    // Gives the other thread time to get into ApplySettings while the lock is still held; without
    // the pause the request could end before the two meet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    f.Source->EndGetData();
    reconfigure.join();
    ::shutdown(a, SHUT_RDWR);
    // The shutdown before this join wakes a send that is blocked on a full buffer. The descriptor
    // is closed only after the join, so the streamer cannot write to a number that has been
    // reused.
    streamer.join();
    ::close(a);
  }
}

}  // namespace
}  // namespace quillan::plugins::oes
