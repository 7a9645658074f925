// The OES source end to end: the real server program loading the real OESQuill.qpl, sources
// added over the protocol, packets sent over UDP, a serial pseudo-terminal and TCP; each
// change is pushed to the client before the value is read.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/tests/serial_test_support.h"
#include "plugins/DeviceKit/tests/device_session.h"
#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/OESQuill/tests/oes_test_support.h"

namespace quillan::plugins::oes {
namespace {

using plugins::testing::Cfg;
using plugins::testing::TProtocolClient;
using testing::Body;
using testing::Frame;

using device::testing::ConnectTcp;
using device::testing::FreePort;
using device::testing::SendUdp;

// Runs the whole path from a device packet to the value a client reads. Each test starts a device
// session, adds OES sources through the protocol client with settings text built here, and sends a
// framed packet over UDP, a pseudo-terminal or TCP. It then waits for the pushed change and reads
// fields back by column and row. The order matters: a source has to be added and its input open
// before bytes are sent, and earlier changes are forgotten before the packet that should cause a
// new one.
std::string Settings(std::int32_t Sport, TConnectionType Kind, std::int32_t Port, int ComPort = 1) {
  return Cfg({{"GameFeed", std::to_string(Sport)},
              {"ConnectionType", std::to_string(Kind)},
              {"UDPPort", std::to_string(Port)},
              {"COMPort", std::to_string(ComPort)}});
}

// One packet per sport with byte Index set to '7', and the row that shows it.
struct TSportCase {
  std::int32_t Sport;
  char Id;
  // Counts the bytes from STX through the checksum, without the CR, so it is one more than the
  // matching entry in TSportTable::Lengths.
  int L;
  int Index;
  std::string Row;
};
// Four of the sports use the identifier 't', so the GameFeed setting, not the packet, decides
// which converter runs. Index counts from the STX at 0.
const TSportCase kSports[] = {
    {gtFootball, 'f', 24, 6, "Quarter"},         {gtLacrosse, 'l', 46, 6, "Period"},
    {gtBaseball7929, 'b', 51, 10, "Ball"},       {gtBasketBall, 't', 22, 6, "Period"},
    {gtHockey, 'h', 44, 6, "Period"},            {gtSoccer, 's', 31, 6, "Half"},
    {gtVolleyball, 'v', 44, 6, "Period"},        {gtWrestling, 'w', 48, 6, "Period"},
    {gtBaseball9000Std, 't', 74, 25, "Ball"},    {gtBaseball9000Pro, 't', 116, 30, "Ball"},
    {gtFieldHockey, 't', 35, 6, "single segment identifyer ('S')"},
};

// The digit is set before Frame runs, so the checksum covers the changed byte.
std::string SportPacket(const TSportCase& Case) {
  std::string r = Body(Case.L, Case.Id);
  r[static_cast<std::size_t>(Case.Index)] = '7';
  return Frame(r);
}

using TSession = device::testing::TDeviceSession;

TEST(OESEndToEnd, ElevenSportsOverUdp) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  for (const auto& k : kSports) {
    SCOPED_TRACE(GameName(k.Sport));
    const std::string name = "OES" + std::to_string(k.Sport);
    const std::uint16_t port = FreePort(SOCK_DGRAM);
    ASSERT_TRUE(c.AddSource(name, kOESName, Settings(k.Sport, ctUDP, port)));
    // A datagram sent before the port is bound would be lost, so the log line is awaited first.
    ASSERT_TRUE(s.Server.WaitForLog("UDP Port " + std::to_string(port) + " was successfully opened"));
    c.ForgetChanges();
    bool changed = false;
    // UDP gives no delivery guarantee, so the same packet is sent up to 20 times, with 500 ms of
    // waiting each, about 10 seconds at worst.
    for (int attempt = 0; attempt < 20 && !changed; ++attempt) {
      SendUdp(port, SportPacket(k));
      changed = c.WaitForChange(name, "", std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(changed);
    // The row is asked for by its description, which has to be escaped because the field hockey
    // one contains quotes. The next check addresses the same grid by numbers: column 2 is Values
    // and row 1 the message identifier.
    EXPECT_EQ(c.GetText(name, "t=\"\" c=\"Values\" r=\"" + e2e::XmlAttr(k.Row) + "\""), "7");
    EXPECT_EQ(c.GetText(name, "t=\"\" c=\"2\" r=\"1\""), std::string(1, k.Id));
  }
}

TEST(OESEndToEnd, SerialPseudoTerminalAndTcpServer) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  platform::testing::TPtyPair pty(s.Server.Folder());
  ASSERT_TRUE(pty.Ready());
  // The server's registry names the device of COM7.
  ASSERT_TRUE(platform::testing::MapComPort(s.Server.Folder() + "/config", 7, pty.A));
  ASSERT_TRUE(c.AddSource("Pad", kOESName, Settings(gtBasketBall, ctSerial, 21000, 7)));
  ASSERT_TRUE(s.Server.WaitForLog("RS232 Port 7 was successfully opened"));
  // The server is mapped to end A and the test plays the device on end B. O_NOCTTY keeps the
  // terminal from becoming the controlling terminal of the test process.
  const int device = ::open(pty.B.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(device, 0);
  std::string t = Body(22, 't');
  t[7] = '8', t[8] = '4';
  const std::string packet = Frame(t);
  c.ForgetChanges();
  // Cut in the middle: the serial reader frames across reads.
  ASSERT_EQ(::write(device, packet.data(), 9), 9);
  ASSERT_EQ(::write(device, packet.data() + 9, packet.size() - 9), static_cast<ssize_t>(packet.size() - 9));
  ASSERT_TRUE(c.WaitForChange("Pad", ""));
  EXPECT_EQ(c.GetText("Pad", "t=\"\" c=\"Values\" r=\"Home Score\""), "84");
  ::close(device);

  const std::uint16_t port = FreePort(SOCK_STREAM);
  // The source is the listening side here, on the port given as UDPPort, and the test connects to
  // it as the device would.
  ASSERT_TRUE(c.AddSource("Arena", kOESName, Settings(gtHockey, ctTCP, port)));
  c.ForgetChanges();
  const int peer = ConnectTcp(port);
  ASSERT_GE(peer, 0);
  std::string h = Body(44, 'h');
  h[9] = '0', h[10] = '3';
  const std::string hockey = Frame(h);
  // MSG_NOSIGNAL turns a connection closed by the server into a failed assertion instead of a
  // SIGPIPE that ends the test program.
  ASSERT_EQ(::send(peer, hockey.data(), hockey.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hockey.size()));
  ASSERT_TRUE(c.WaitForChange("Arena", ""));
  EXPECT_EQ(c.GetText("Arena", "t=\"\" c=\"2\" r=\"Guest Score\""), "03");
  EXPECT_TRUE(s.Server.WaitForLog("OES TCP client connected: 127.0.0.1"));
  ::close(peer);
}

}  // namespace
}  // namespace quillan::plugins::oes
