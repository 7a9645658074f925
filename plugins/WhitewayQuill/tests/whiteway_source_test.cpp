// The White Way source: requests, stale and fresh lines, settings, descriptions, and its
// transports (UDP on loopback, serial on a pseudo-terminal delivered on a window thread).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/tests/serial_test_support.h"
#include "plugins/DeviceKit/tests/loopback.h"
#include "plugins/DeviceKit/tests/window_loop.h"
#include "plugins/WhitewayQuill/tests/whiteway_test_support.h"

namespace quillan::plugins::whiteway {
namespace {

using testing::Basketball;
using testing::TWhitewayFixture;

// The fields split into 1, 2, 07, 35, 9, " 8", " 4" and 21, and trimming turns " 4" into "4".
// Columns and rows are found by number or by name in either case, rows also by a number in angle
// brackets. Row 9 has a description but no value, and row 0, which holds the packet's head, can't
// be requested.
TEST(WhitewaySource, Requests) {
  TWhitewayFixture f;
  f.Select(gtBasketball);
  f.Source->ReceiveForTest(Basketball("1207359 8 421"));
  struct TCase {
    const char* Column;
    const char* Row;
    const char* Value;
  } cases[] = {
      {"2", "Home Score", "4"},   {"Values", "home score", "4"}, {"2", "6", "8"},
      {"1", "7", "Home Score"},   {"description", "<9>", "Timer Active"}, {"2", "<0>", "<none>"},
      {"2", "9", "<none>"},       {"3", "1", "<none>"},          {"2", "Checksum", "<none>"},
      {"2", "<-1>", "<none>"},    {"", "", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.Get(c.Column, c.Row), c.Value) << c.Column << " " << c.Row;
}

// The limit is exclusive: at 3000 ms the data still counts as fresh, at 3001 ms it is stale. Two
// requests then log the stale line once, and the next packet brings the fresh line back.
TEST(WhitewaySource, FreshOnAPacketStaleAfterThreeSeconds) {
  TWhitewayFixture f;
  f.Select(gtBasketball);
  f.Source->ReceiveForTest(Basketball("1207359108421"));
  EXPECT_EQ(f.Lines("White Way Quillan Source received fresh data."), 1u);
  f.Clock.Advance(3000);
  f.Get("2", "1");
  EXPECT_EQ(f.Lines("stale data detected."), 0u);
  f.Clock.Advance(1);
  f.Get("2", "1");
  f.Get("2", "1");
  EXPECT_EQ(f.Lines("White Way Quillan Source stale data detected."), 1u);
  // Every converted packet is reported, changed or not.
  f.Source->ReceiveForTest(Basketball("1207359108421"));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 2u);
  EXPECT_EQ(f.Lines("received fresh data."), 2u);
}

// COM port 251 can't be opened here, which shows that settings are kept and saved even when the
// connection fails. Keys left out of the input take their defaults, such as UDP port 21000.
TEST(WhitewaySource, SettingsRoundTripAndUnknownGame) {
  TWhitewayFixture f;
  f.Load({{"GameFeed", "1"}, {"TrimText", "false"}, {"ConnectionType", "1"}, {"COMPort", "251"}, {"BaudRate", "13"},
          {"LogMode", "3"}});
  const TWhitewaySettings s = f.Source->Settings();
  EXPECT_EQ(s.GameFeed, gtFootballNew);
  EXPECT_FALSE(s.TrimText);
  EXPECT_EQ(s.Serial.Port, 251);
  EXPECT_EQ(s.Serial.BaudRate, 13);
  EXPECT_EQ(s.UDPPort, 21000);
  EXPECT_EQ(s.LogMode, 3);
  EXPECT_FALSE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, please check settings");
  EXPECT_EQ(f.Source->GetLastError(), "Failed opening RS232 port 251");
  const std::string saved = plugins::testing::CaptureXML([&](contract::IXML* xml) {
    f.Source->SaveToXML(xml);
    return true;
  });
  // The whole string is compared, so the order of the elements and the serial defaults are fixed
  // here too. "false" is read as a boolean and written back as 0.
  EXPECT_EQ(saved,
            "<data><GameFeed>1</GameFeed><TrimText>0</TrimText><ConnectionType>1</ConnectionType><UDPPort>21000</UDPPort>"
            "<COMPort>251</COMPort><BaudRate>13</BaudRate><DataBits>3</DataBits><Parity>0</Parity><StopBits>0</StopBits>"
            "<FlowControl>2</FlowControl><LogMode>3</LogMode></data>");

  // Only 0 and 1 are games. The 5 is logged and the football feed set by the first load stays, not
  // the default.
  f.Load({{"GameFeed", "5"}, {"ConnectionType", "1"}, {"COMPort", "251"}});
  EXPECT_EQ(f.Lines("Trying to change to unknown game type"), 1u);
  EXPECT_EQ(f.Source->Settings().GameFeed, gtFootballNew);  // the previous game stays
}

// With LogMode 3 one chunk is logged twice, as text with the control byte escaped and as hex. The
// chunk is no full packet, so the logging does not depend on framing.
TEST(WhitewaySource, ReceiveLoggingModes) {
  TWhitewayFixture f;
  f.Load({{"ConnectionType", "1"}, {"COMPort", "251"}, {"LogMode", "3"}});
  f.Source->ReceiveForTest("\x02" "0E");
  EXPECT_EQ(f.Lines("Rx: \t**\\x020E**"), 1u);
  EXPECT_EQ(f.Lines("Rx (Hex): \t** 02 30 45 **"), 1u);
}

// Covers a port that opens, one that another socket holds and one out of range, all on the same
// source, so each Load also has to replace the transport before it.
TEST(WhitewaySource, UdpOnLoopback) {
  TWhitewayFixture f;
  const std::uint16_t port = device::testing::FreePort(SOCK_DGRAM);
  f.Load({{"UDPPort", std::to_string(port)}});
  ASSERT_TRUE(f.Source->Connected()) << f.Source->GetLastError();
  EXPECT_EQ(f.Source->GetConfigDescription(), "Basketball: UDP Port " + std::to_string(port));
  EXPECT_EQ(f.Source->GetLastError(), "UDP Port " + std::to_string(port) + " was successfully opened");
  // Lost datagrams are made up for by sending again. The loop ends at the first change, and a
  // packet that arrives twice carries the same score.
  for (int attempt = 0; attempt < 20 && f.Wrapper.ChangeCount() == 0; ++attempt) {
    device::testing::SendUdp(port, Basketball("1207359108421"));
    f.Wrapper.WaitForChanges(1, std::chrono::milliseconds(200));
  }
  EXPECT_EQ(f.Get("2", "Home Score"), "84");

  device::testing::TTakenPort taken(SOCK_DGRAM);
  f.Load({{"UDPPort", std::to_string(taken.Number)}});
  EXPECT_FALSE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, error connecting to port " + std::to_string(taken.Number));
  // The message has to name 70000 as it was given; cut to 16 bits it would read 4464.
  f.Load({{"UDPPort", "70000"}});
  EXPECT_EQ(f.Source->GetLastError(), "Failed opening UDP port 70000");
}

TEST(WhitewaySource, SerialBytesArriveOnTheWindowThread) {
  platform::testing::TTempDir dir;
  platform::testing::TPtyPair pty(dir.Path);
  ASSERT_TRUE(pty.Ready());
  // The port mapping and the configuration home must be in place before Load opens COM5, or the
  // name would not lead to the pseudo-terminal.
  ASSERT_TRUE(platform::testing::MapComPort(dir.Path, 5, pty.A));
  platform::testing::TScopedConfigHome home(dir.Path);
  device::testing::TWindowLoop window;
  TWhitewayFixture f;
  f.Load({{"GameFeed", "0"}, {"ConnectionType", "1"}, {"COMPort", "5"}});
  ASSERT_TRUE(f.Source->Connected()) << f.Source->GetLastError();
  EXPECT_EQ(f.Source->GetConfigDescription(), "Basketball: COM5, 9600, 8-None-1, None");
  const int device = ::open(pty.B.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(device, 0);
  const std::string packet = Basketball("1207359108421");
  // Seven bytes stop after "120" in the fields, so the packet is only complete with the second
  // write. The shot clock read below comes from that second part.
  ASSERT_EQ(::write(device, packet.data(), 7), 7);
  ASSERT_EQ(::write(device, packet.data() + 7, packet.size() - 7), static_cast<ssize_t>(packet.size() - 7));
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  EXPECT_EQ(f.Get("2", "Shot Clock"), "21");
  ::close(device);
  f.Source->BeforeShutdown();
  f.Load({{"ConnectionType", "1"}, {"COMPort", "251"}});  // closes the port before the loop goes
}

}  // namespace
}  // namespace quillan::plugins::whiteway

namespace quillan::plugins::whiteway {
namespace {

// The receiver thread waits for the lock a request holds while the settings change: the
// transport is stopped outside the lock, so the change waits for the request, not forever.
TEST(WhitewaySource, ReconfigureWhileTheReceiverWaitsForTheLock) {
  TWhitewayFixture f;
  const std::uint16_t port = device::testing::FreePort(SOCK_DGRAM);
  f.Load({{"UDPPort", std::to_string(port)}});
  ASSERT_TRUE(f.Source->Connected());
  // From here until EndGetData this thread holds the source's lock, which the receiver needs in
  // order to handle the datagram.
  ASSERT_TRUE(f.Source->BeginGetData());
  device::testing::SendUdp(port, Basketball("1207359108421"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the receiver reaches the lock
  std::atomic<bool> done{false};
  std::thread change([&] {
    TWhitewaySettings s;
    s.GameFeed = gtFootballNew;
    s.ConnectionType = ctSerial;
    s.Serial.Port = 251;
    // Stopping the UDP transport has to wait for its receiver thread. If that happened with the
    // lock held, receiver and settings change would wait for each other.
    f.Source->ApplySettings(s);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The lock must be released before the join, because the change can't finish without it. The
  // sleeps only make the overlap likely; the checks below hold in whichever order the threads run.
  // A deadlock shows as a hang in join, not as a failed check.
  f.Source->EndGetData();
  change.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(f.Source->Settings().GameFeed, gtFootballNew);
}

// Browse and list read the game's tables and the image under the lock while the game changes.
TEST(WhitewaySource, BrowseWhileTheGameChanges) {
  TWhitewayFixture f;
  f.Select(gtBasketball);
  std::atomic<bool> stop{false};
  // The thread uses the source and the flag by reference, so it has to be joined before either
  // goes out of scope. A failed ASSERT leaves just this lambda; the main loop still runs to its
  // end and joins.
  std::thread browse([&] {
    while (!stop) {
      const std::string xml = plugins::testing::CaptureXML([&](contract::IXML* x) { return f.Source->GetBrowseData(nullptr, "", x); });
      ASSERT_NE(xml.find("<columns>"), std::string::npos);
    }
  });
  // Even steps pick football and odd ones basketball, so each pass really swaps the tables the
  // other thread is reading.
  for (int i = 0; i < 40; ++i) f.Select(i % 2 == 0 ? gtFootballNew : gtBasketball);
  stop = true;
  browse.join();
}

}  // namespace
}  // namespace quillan::plugins::whiteway
