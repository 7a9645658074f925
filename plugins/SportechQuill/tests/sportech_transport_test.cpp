// The Sportech source's transports on loopback: two TCP peers interleaving their bytes,
// reconfiguration while a peer streams, stored settings loaded twice on live UDP, the TCP
// client mode against a listener that drops and returns, and shutdown of every transport.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/SportechQuill/tests/sportech_test_support.h"
#include "plugins/ToteSourceKit/tests/tote_network_support.h"

namespace quillan::plugins::sportech {
namespace {

using testing::Judges;
using testing::TSourceFixture;

using device::testing::ConnectTcp;
using device::testing::FreePort;

// The lambda reads the cell through F.Get on each call, because the value is set by frames that
// arrive while the test is already waiting.
bool WaitForValue(TSourceFixture& F, const std::string& Column, const std::string& Row, const std::string& Expected) {
  return device::testing::WaitForRead([&] { return F.Get(Column, Row); }, Expected);
}

// Fields not set here keep the defaults of TToteSettings. Only the client test passes Host; the
// server tests leave it empty.
tote::TToteSettings Net(tote::TConnectionType Kind, std::int32_t Port, std::string Host = "") {
  tote::TToteSettings s;
  s.ConnectionType = Kind;
  s.NetPort = Port;
  s.HostName = std::move(Host);
  return s;
}

// Sockets bound to Port in /proc/net/udp.
int UdpSocketsOn(std::uint16_t Port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  // The first row holds column titles, so it is read and dropped before counting.
  std::getline(table, line);
  int count = 0;
  char hex[8];
  // The table prints ports as four upper-case hex digits, so port 5000 becomes ":1388". That takes
  // six bytes of hex with its terminator.
  std::snprintf(hex, sizeof hex, ":%04X", Port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    // The local field is address and port, such as "0100007F:1388". Only its last five characters
    // are compared, so a socket counts whichever address it is bound to. The size test comes first
    // because a shorter field would make the start position wrap and compare throw.
    if (local.size() >= 5 && local.compare(local.size() - 5, 5, hex) == 0) ++count;
  }
  return count;
}

// Tests append to this path: "<2>\\message" picks the second race, while "\\message" alone is used
// where a single race is expected.
const std::string kRace = "meets\\meet\\judges_message\\races\\race";

TEST(SportechTransports, TwoTcpPeersInterleavingAreFramedApart) {
  TSourceFixture f;
  const std::uint16_t port = FreePort(SOCK_STREAM);
  f.Apply(Net(tote::ctTCP, port));
  ASSERT_TRUE(f.Source->Connected()) << f.Source->GetLastError();
  EXPECT_EQ(f.Source->GetConfigDescription(), "6.5: TCP Server Port: " + std::to_string(port));
  tote::testing::TTwoPeers peers(port);
  ASSERT_TRUE(peers.Connected());
  ASSERT_TRUE(f.Wrapper.WaitForLog("Sportech TCP client connected: 127.0.0.1"));
  for (int round = 0; round < 10; ++round)
    ASSERT_TRUE(peers.SendInterleaved(Judges("01", "INQ"), 30, Judges("02", "OBJ"), 40, std::chrono::milliseconds(2)));
  // Ten rounds of one frame per peer make 20 changes, so waiting for all of them also shows that
  // no frame was lost.
  ASSERT_TRUE(f.Wrapper.WaitForChanges(20));
  // Either peer's frame may complete first.
  std::set<std::string> messages = {f.Get(kRace + "<1>\\message", ""), f.Get(kRace + "<2>\\message", "")};
  EXPECT_EQ(messages, (std::set<std::string>{"INQ", "OBJ"}));
  // If both connections shared one buffer, a frame would contain the other peer's bytes and fail
  // at its header or checksum. Zero lines of both kinds therefore show that each peer is framed by
  // itself.
  EXPECT_EQ(f.Lines("Recived unexpected Header"), 0u);
  EXPECT_EQ(f.Lines("Checksum error"), 0u);
  peers.Close();
  EXPECT_TRUE(f.Wrapper.WaitForLog("Sportech TCP client disconnected: 127.0.0.1"));
}

TEST(SportechTransports, ReconfigureWhileAPeerStreamsEndsPromptly) {
  TSourceFixture f;
  const std::uint16_t port = FreePort(SOCK_STREAM);
  const std::string packet = Judges("01", "INQ");
  // Each round starts again on the same port, so the previous round must have released it. Even
  // rounds change the settings by loading, odd rounds through the dialog.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    f.Apply(Net(tote::ctTCP, port));
    ASSERT_TRUE(f.Source->Connected());
    const int a = ConnectTcp(port);
    ASSERT_GE(a, 0);
    // The loop ends early once the source drops the connection. MSG_NOSIGNAL turns that into a
    // failed send, where SIGPIPE would end the test process.
    std::thread streamer([&] {
      for (int i = 0; i < 100000; ++i)
        if (::send(a, packet.data(), packet.size(), MSG_NOSIGNAL) <= 0) break;
    });
    ASSERT_TRUE(WaitForValue(f, kRace + "\\message", "", "INQ"));
    // A request holds the lock while the reader wants it and the settings change by stored
    // settings (as "sc" does) or by the dialog: the transport stops outside the lock.
    f.Source->BeginGetData();
    std::thread reconfigure([&] {
      if (round % 2 == 0) {
        plugins::testing::TSettingsSpec spec;
        spec.Elements = {{"ConnectionType", "2"}, {"UDPPort", std::to_string(port)}};
        plugins::testing::LoadSettings(*f.Source, spec);
      } else {
        f.Source->SetDialogRunner([&](const tote::TToteDialogVariant&, tote::TToteSettings& s) {
          s = Net(tote::ctTCP, port);
          return true;
        });
        f.Source->Configure();
      }
    });
    // The pause gives the other thread time to begin reconfiguring while the request still holds
    // the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    f.Source->EndGetData();
    // A reconfiguration that waited for a reader stuck on the lock would never return, and the
    // test would hang at this join.
    reconfigure.join();
    ::shutdown(a, SHUT_RDWR);
    // The shutdown above makes a blocked send fail, so the join can return. The descriptor is
    // closed only afterwards, since its number could otherwise be reused while the streamer still
    // writes to it.
    streamer.join();
    ::close(a);
  }
}

TEST(SportechTransports, StoredSettingsTwiceOnLiveUdpKeepOneSocket) {
  TSourceFixture f;
  const std::uint16_t port = FreePort(SOCK_DGRAM);
  plugins::testing::TSettingsSpec spec;
  spec.Elements = {{"ConnectionType", "0"}, {"UDPPort", std::to_string(port)}};
  plugins::testing::LoadSettings(*f.Source, spec);
  plugins::testing::LoadSettings(*f.Source, spec);
  ASSERT_TRUE(f.Source->Connected());
  // The count comes from the kernel's table, so a socket left over from the first load would make
  // it 2 even if the source had forgotten it.
  EXPECT_EQ(UdpSocketsOn(port), 1);
  EXPECT_EQ(f.Source->GetConfigDescription(), "6.5: UDP Port " + std::to_string(port));
  EXPECT_EQ(f.Source->GetLastError(), "UDP Port " + std::to_string(port) + " was successfully opened");
  // One datagram of about 6 KB: a card of ten races.
  const std::string datagram = testing::CardOfTenRaces();
  // The card has 30 bytes of head and ten races of 96 + 10 * 50 = 596 bytes, 5990 in all. With 69
  // bytes of framing and the ETX the datagram is 6060 bytes.
  ASSERT_GT(datagram.size(), 5500u);
  // UDP promises no delivery, so the datagram is sent again every 20 ms until a change is seen, at
  // most 50 times or about a second.
  for (int i = 0; i < 50 && f.Wrapper.ChangeCount() == 0; ++i) {
    device::testing::SendUdp(port, datagram);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The last runner of the last race sits at the end of the datagram, so a truncated read would
  // not produce this value.
  EXPECT_EQ(f.Get("meets\\meet\\card_infomation\\races\\race<10>\\runners\\runner<10>", "program_weight"), "120.5");
  f.Source->BeforeShutdown();
  EXPECT_EQ(UdpSocketsOn(port), 0);
}

TEST(SportechTransports, TcpClientReconnectsToAListenerThatDrops) {
  TSourceFixture f;
  device::testing::TTakenPort listener(SOCK_STREAM, true);
  f.Apply(Net(tote::ctTCPClient, listener.Number, "127.0.0.1"));
  // Accepts one connection, moving the monitor's clock on while none comes.
  auto serve = [&](const std::string& Bytes) {
    int peer = -1;
    // Each empty poll lasts 10 ms of real time and moves the fake clock by 100. The monitor's
    // interval thus passes quickly, and the loop gives up after about ten seconds.
    for (int i = 0; i < 1000 && peer < 0; ++i) {
      pollfd fd{listener.Socket, POLLIN, 0};
      if (::poll(&fd, 1, 10) > 0)
        peer = ::accept(listener.Socket, nullptr, nullptr);
      else
        f.Clock.Advance(100);
    }
    // With no connection nothing is sent, and the caller's wait for the new message reports the
    // failure.
    if (peer < 0) return;
    ::send(peer, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
    ::close(peer);
  };
  serve(Judges("01", "INQ"));
  ASSERT_TRUE(WaitForValue(f, kRace + "\\message", "", "INQ"));
  // Dropped: the monitor connects again within its interval.
  serve(Judges("01", "OFF"));
  // The second message differs from the first, so the value left by the earlier connection cannot
  // satisfy this wait.
  ASSERT_TRUE(WaitForValue(f, kRace + "\\message", "", "OFF"));
  EXPECT_EQ(f.Source->Settings().NetPort, listener.Number);
  // Stopped, nothing connects any more.
  f.Source->BeforeShutdown();
  EXPECT_FALSE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(),
            "Not Connected, error connecting to 127.0.0.1 port " + std::to_string(listener.Number));
}

TEST(SportechTransports, ShutdownStopsTheTcpServerToo) {
  TSourceFixture f;
  const std::uint16_t port = FreePort(SOCK_STREAM);
  f.Apply(Net(tote::ctTCP, port));
  ASSERT_NE(f.Source->BoundPort(), 0);
  f.Source->BeforeShutdown();
  EXPECT_EQ(f.Source->BoundPort(), 0);
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in a = device::testing::Loopback(port);
  // A real connect asks the system whether the listener is gone, independently of what BoundPort
  // reports.
  EXPECT_NE(::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  ::close(s);
}

TEST(SportechTransports, UnlinkWhileFramesArrive) {
  TSourceFixture f;
  const std::uint16_t port = FreePort(SOCK_STREAM);
  f.Apply(Net(tote::ctTCP, port));
  const int a = ConnectTcp(port);
  ASSERT_GE(a, 0);
  const std::string packet = "zz" + Judges("01", "INQ");  // a log line and a change per packet
  // Both threads use this flag, hence the atomic; the streamer checks it before every send.
  std::atomic<bool> stop{false};
  std::thread streamer([&] {
    for (int i = 0; i < 20000 && !stop; ++i)
      if (::send(a, packet.data(), packet.size(), MSG_NOSIGNAL) <= 0) break;
  });
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  f.Source->UnlinkWrapper();
  // The count is taken after UnlinkWrapper has returned. It must then stand still although the
  // streamer may go on sending, so a late notification would show as a difference.
  const std::size_t changes = f.Wrapper.ChangeCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(f.Wrapper.ChangeCount(), changes);
  stop = true;
  ::shutdown(a, SHUT_RDWR);
  streamer.join();
  ::close(a);
}

}  // namespace
}  // namespace quillan::plugins::sportech
