// The Sportech source end to end: the real server program loading the real
// SportechQuill.qpl, sources added and reconfigured over the protocol, messages sent over
// UDP, a serial pseudo-terminal, two TCP peers and to the source's own TCP client; values,
// browse and change pushes read back through the protocol.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "platform/tests/serial_test_support.h"
#include "plugins/SportechQuill/tests/sportech_test_support.h"
#include "plugins/ToteSourceKit/tests/tote_network_support.h"

namespace quillan::plugins::sportech {
namespace {

using plugins::testing::TProtocolClient;
using testing::Judges;
using tote::testing::StoredSettings;
using tote::testing::TTwoPeers;
using TSession = tote::testing::TToteSession;

using device::testing::FreePort;

// With no index on "race" the path takes the first race element held, whatever its race number.
// The query is placed inside an XML packet, so a path that does carry an index must spell its
// angle brackets as entities.
const std::string kMessage = "t=\"\" c=\"meets\\meet\\judges_message\\races\\race\\message\" r=\"\"";

TEST(SportechEndToEnd, UdpValuesBrowseChangesAndSettingsByProtocol) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  const std::uint16_t port = FreePort(SOCK_DGRAM);
  ASSERT_TRUE(s.AddUdpSource("Tote", kSportechName, port));
  // The same settings again by "sc", twice, on the live port.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(s.SetConfig("Tote", StoredSettings(tote::ctUDP, port)));
  // Drops pushes already received from adding and reconfiguring the source, so that the wait below
  // can only be met by the card.
  c.ForgetChanges();
  ASSERT_TRUE(s.SendUntilChanged("Tote", port, testing::CardOfTenRaces()));
  // Indexes count from 1, so this reads the tenth runner of the tenth race, which shows that the
  // card was stored to its end.
  EXPECT_EQ(c.GetText("Tote", "t=\"\" c=\"meets\\meet\\card_infomation\\races\\race&lt;10&gt;\\runners\\runner&lt;10&gt;\" "
                              "r=\"program_weight\""),
            "120.5");
  EXPECT_EQ(c.GetText("Tote", "t=\"\" c=\"\" r=\"version\""), "6.5");
  EXPECT_EQ(c.GetText("Tote", "t=\"\" c=\"meets\\meet\" r=\"meet_name\""), "GAME PARK");
  const auto browse = s.Browse("Tote", "Sportech");
  ASSERT_NE(browse.Feed, nullptr);
  EXPECT_EQ(browse.Feed->Attrib("version").Value(), "6.5");
  // The path lookup takes a non-const start element. The feed is only read here, and it is used
  // together with the reply held in browse.
  auto* feed = const_cast<foundation::TXMLElement*>(browse.Feed);
  const auto* track = browse.Reply->ByPath("meets\\meet\\card_infomation\\track_name", feed);
  ASSERT_NE(track, nullptr);
  // Browse shows the field as stored, padded to 20 characters, whereas the value read of the meet
  // name above came back without its padding.
  EXPECT_EQ(track->Text().Value(), testing::Padded("GAME PARK", 20));
}

// An AmTote source added with its defaults on the port a Sportech feed uses: it does not
// open, says why, and the Sportech source keeps every datagram. Once the Sportech source is
// gone the port opens at once.
TEST(SportechEndToEnd, AnotherSourceOnItsUdpPortFailsAndTheFeedGoesOn) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  const std::uint16_t port = FreePort(SOCK_DGRAM);
  const std::string number = std::to_string(port);
  ASSERT_TRUE(s.AddUdpSource("Tote", kSportechName, port));
  // Adding succeeds even though the port is taken: the source exists unconnected, and the failure
  // shows only in the log lines below.
  ASSERT_TRUE(c.AddSource("Second", "Amtote Quillan Source", StoredSettings(tote::ctUDP, port)));
  EXPECT_TRUE(s.Server.WaitForLog("added: Not Connected, error connecting to port " + number));
  EXPECT_TRUE(s.Server.WaitForLog("cannot bind UDP port " + number + ": Address already in use"));
  EXPECT_TRUE(s.Server.WaitForLog("Failed opening UDP port " + number));
  c.ForgetChanges();
  ASSERT_TRUE(s.SendUntilChanged("Tote", port, Judges("01", "INQ")));
  EXPECT_EQ(c.GetText("Tote", kMessage), "INQ");

  ASSERT_TRUE(c.Send("<packet type=\"delete\" name=\"Tote\"/>"));
  // The port must be free before the second source tries again, so the deletion has to be reported
  // first.
  ASSERT_TRUE(c.WaitForType("delete"));
  // The settings are the same as before; sending them again is what makes the source retry the
  // open.
  EXPECT_TRUE(s.SetConfig("Second", StoredSettings(tote::ctUDP, port)));
  EXPECT_TRUE(s.Server.WaitForLog("(Second) UDP Port " + number + " was successfully opened"));
}

TEST(SportechEndToEnd, SerialPseudoTerminalAndTwoTcpPeers) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  platform::testing::TPtyPair pty(s.Server.Folder());
  ASSERT_TRUE(pty.Ready());
  // The mapping of COM port 7 to one end of the pair has to be in place before the source is
  // added, because adding it opens the port.
  ASSERT_TRUE(platform::testing::MapComPort(s.Server.Folder() + "/config", 7, pty.A));
  ASSERT_TRUE(c.AddSource("Serial", kSportechName, StoredSettings(tote::ctSerial, 21000, 7)));
  ASSERT_TRUE(s.Server.WaitForLog("RS232 Port 7 was successfully opened"));
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int device = ::open(pty.B.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(device, 0);
  const std::string message = Judges("01", "INQ");
  c.ForgetChanges();
  // The frame is cut after 40 bytes, so the source must hold the first part until the second write
  // brings the rest.
  ASSERT_EQ(::write(device, message.data(), 40), 40);
  ASSERT_EQ(::write(device, message.data() + 40, message.size() - 40), static_cast<ssize_t>(message.size() - 40));
  ASSERT_TRUE(c.WaitForChange("Serial", ""));
  EXPECT_EQ(c.GetText("Serial", kMessage), "INQ");
  ::close(device);

  const std::uint16_t port = FreePort(SOCK_STREAM);
  ASSERT_TRUE(c.AddSource("Arena", kSportechName, StoredSettings(tote::ctTCP, port)));
  TTwoPeers peers(port);
  ASSERT_TRUE(peers.Connected());
  ASSERT_TRUE(s.Server.WaitForLog("Sportech TCP client connected: 127.0.0.1"));
  c.ForgetChanges();
  // Pieces of two frames alternate, so each connection needs its own receive buffer. In a shared
  // one, the second STX would flush the frame still open.
  ASSERT_TRUE(peers.SendInterleaved(Judges("01", "OBJ"), 50, Judges("02", "PHT"), 30));
  ASSERT_TRUE(c.WaitForChange("Arena", ""));
  // Either peer's frame may complete first: both races, one message each.
  const std::string second_ = "t=\"\" c=\"meets\\meet\\judges_message\\races\\race&lt;2&gt;\\message\" r=\"\"";
  // The change seen above may stand for just one of the frames, so the second race is polled for
  // up to 100 times 20 ms, about two seconds.
  for (int i = 0; i < 100 && c.GetText("Arena", second_) == ""; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::set<std::string> messages = {c.GetText("Arena", kMessage), c.GetText("Arena", second_)};
  EXPECT_EQ(messages, (std::set<std::string>{"OBJ", "PHT"}));
}

TEST(SportechEndToEnd, TcpClientToAListenerThatDropsAndReturns) {
  TSession s;
  ASSERT_TRUE(s.Client) << "server did not start";
  TProtocolClient& c = *s.Client;
  device::testing::TTakenPort listener(SOCK_STREAM, true);
  ASSERT_TRUE(c.AddSource("Client", kSportechName, StoredSettings(tote::ctTCPClient, listener.Number, 1, "127.0.0.1")));
  // Serves one connection: waits for the source to connect, sends the bytes and hangs up, leaving
  // the listening socket open for the next attempt.
  auto serve = [&](const std::string& Bytes) {
    pollfd fd{listener.Socket, POLLIN, 0};
    // Polling before accept turns a client that never connects into a failure after ten seconds
    // instead of an endless block.
    if (::poll(&fd, 1, 10000) <= 0) return false;
    const int peer = ::accept(listener.Socket, nullptr, nullptr);
    if (peer < 0) return false;
    ::send(peer, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(peer);
    return true;
  };
  c.ForgetChanges();
  ASSERT_TRUE(serve(Judges("01", "INQ")));
  ASSERT_TRUE(c.WaitForChange("Client", ""));
  EXPECT_EQ(c.GetText("Client", kMessage), "INQ");
  // Nothing reconfigures the source in between, so this succeeds only if the source connects again
  // by itself after the hang-up.
  ASSERT_TRUE(serve(Judges("01", "OFF")));
  ASSERT_TRUE(c.WaitForChange("Client", ""));
  // Both frames carry race 01, so the new text replaces "INQ" at the same path instead of adding a
  // second race.
  EXPECT_EQ(c.GetText("Client", kMessage), "OFF");
}

}  // namespace
}  // namespace quillan::plugins::sportech
