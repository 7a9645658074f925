// The TeleView source: framing (whole, byte by byte, cut at random, stale frames), frame
// reading and its bounds, requests, the grid, settings and the transports on loopback.
#include <gtest/gtest.h>

#include <random>

#include "plugins/DeviceKit/received_bytes.h"
#include "plugins/TeleViewQuill/teleview_source.h"
#include "plugins/TeleViewQuill/tests/race_timer_test_support.h"

namespace quillan::plugins::racetimer {
namespace {

using testing::Message;
using testing::TeleviewFrame;
using TFixture = testing::TTimerFixture<TTeleviewSource>;

// Three frames with stray bytes after the first. The second uses type '"', whose times are seven
// wide, as "1:36.07" needs; its L is 2 + 2 + 3 * 6 + 3 * 7 = 43. It also carries "Pole", a legend
// the source does not know.
std::string Race() {
  return TeleviewFrame(Message({{"1/4", "22.41"}, {"Finish", "1:49.2"}})) + "xx\x02" +
         TeleviewFrame(Message({{"Mile", "1:36.07"}, {"MPH", "37.5"}, {"Pole", "9"}}, '"')) + "\x00\x00" +
         TeleviewFrame(Message({{"1/2", "45.90"}}));
}

TEST(TeleviewFraming, StreamWholeByteByByteAndCutAtRandomGivesTheSameTimes) {
  const std::string stream = Race();
  std::vector<std::string> expected(12);
  // Indexes count from 0 in legend order: 1 is "1/4", 10 "Finish", 6 "Mile", 11 "MPH" and 2 "1/2".
  // "Pole" must leave no trace.
  expected[1] = "22.41", expected[10] = "1:49.2", expected[6] = "1:36.07", expected[11] = "37.5", expected[2] = "45.90";
  std::mt19937 random(105);
  for (int cut = 0; cut < 3; ++cut) {
    SCOPED_TRACE(cut);
    TFixture f;
    device::testing::FeedInPieces(stream, cut, random, 7, [&](std::string_view Piece) { f.Source->ReceiveForTest(Piece); });
    EXPECT_EQ(f.Times(), expected);
    // One change per frame, however the stream was cut.
    EXPECT_EQ(f.Wrapper.ChangeCount(), 3u);
    EXPECT_EQ(f.Lines(""), 0u);  // no error line
  }
}

TEST(TeleviewFraming, ResetTypesAndUnknownLegends) {
  TFixture f;
  f.Source->ReceiveForTest(TeleviewFrame(Message({{"1/4", "22.41"}, {"Finish", "1:49.2"}})));
  EXPECT_EQ(f.Time("1/4"), "22.41");
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
  f.Source->ReceiveForTest(TeleviewFrame(Message({{"Pole", "1"}})));  // ignored, still reported
  EXPECT_EQ(f.Wrapper.ChangeCount(), 2u);
  // '#' is 35. The type is refused before the count is looked at, so the "0" does not clear the
  // times and no change is reported.
  f.Source->ReceiveForTest(TeleviewFrame("#0"));
  EXPECT_TRUE(f.Wrapper.HasLog("Invalid message type: 35", true));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 2u);
  // A valid type with count "0" is the reset: all twelve times become empty, and that counts as a
  // change.
  f.Source->ReceiveForTest(TeleviewFrame("!0"));
  EXPECT_EQ(f.Times(), std::vector<std::string>(12));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 3u);
}

// Every case must cost exactly one error line, store nothing and leave the framer ready for the
// next frame. In the fourth, L is set to 10 and the frame cut to match, while its two entries need
// 28 bytes. In the fifth, the zero ends the body after 10 bytes, again short of 28.
TEST(TeleviewFraming, FramesWhoseLengthOrCountDoNotHoldTheirEntriesAreDropped) {
  const std::string entries = Message({{"1/4", "22.41"}, {"Finish", "1:49.2"}});
  const std::string cases[] = {
      std::string("\x01\x03") + "!",                               // L too small for type and count
      std::string("\x01\x00!0", 4),                               // L zero
      std::string("\x01\x05") + "!/" + "x",                        // count below "0"
      TeleviewFrame(entries).substr(0, 10).replace(1, 1, "\x0a"),  // entries past L
      TeleviewFrame(std::string("!2") + "1/4   " + std::string(1, '\0') + "rest of it  "),  // cut at a zero
  };
  for (const auto& frame : cases) {
    SCOPED_TRACE(device::EscapeReceivedBytes(frame));
    TFixture f;
    f.Source->ReceiveForTest(frame);
    // Goes through the same framer as the bad frame, so it shows that the stream is in step again.
    f.Source->ReceiveForTest(TeleviewFrame(Message({{"Mile", "1:36.0"}})));  // the next frame is whole
    EXPECT_EQ(f.Lines("Invalid Teleview frame, dropped"), 1u);
    EXPECT_EQ(f.Time("1/4"), "");
    EXPECT_EQ(f.Time("Mile"), "1:36.0");
    // The single change belongs to the good frame; a dropped one reports none.
    EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
  }
}

TEST(TeleviewFraming, NoiseBeforeAFrameDoesNotSwallowIt) {
  TFixture f;
  // None of the three noise bytes is SOH, so the framer is still looking for a start when the
  // frame arrives.
  f.Source->ReceiveForTest("\x7f\x20\x05" + TeleviewFrame(Message({{"1/8", "11.0"}})));
  EXPECT_EQ(f.Time("1/8"), "11.0");
}

TEST(TeleviewFraming, AHalfFrameLeftForMoreThanTwoSecondsIsDiscarded) {
  TFixture f;
  const std::string frame = TeleviewFrame(Message({{"1/8", "11.0"}}));
  f.Source->ReceiveForTest(frame.substr(0, 8));
  f.Clock.Advance(2000);
  // A pause of exactly the 2000 ms limit is still accepted; only a longer one drops the held
  // bytes. Ten of the frame's 16 bytes are held after this.
  f.Source->ReceiveForTest(frame.substr(8, 2));  // 2000 ms: still the same frame
  f.Clock.Advance(2500);
  // After 2500 ms the ten held bytes are dropped. The six that follow are just the time field,
  // without an SOH, so they pass as strays and the complete frame behind them is the one that
  // counts.
  f.Source->ReceiveForTest(frame.substr(10) + frame);
  // The held bytes begin with the frame's SOH, which the log shows escaped as \x01.
  EXPECT_EQ(f.Lines("Rx: Data timeout exceeded, discarding buffer: [\\x01"), 1u);
  EXPECT_NE(f.Source->GetLastError().find("Rx: Data timeout exceeded"), std::string::npos);
  EXPECT_EQ(f.Time("1/8"), "11.0");
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
}

TEST(TeleviewSource, RequestsByLegendRowNumberAndColumn) {
  TFixture f;
  f.Source->ReceiveForTest(TeleviewFrame(Message({{"MPH", "37.5"}, {"Mile", "1:36"}})));
  const std::pair<std::vector<std::pair<std::string, std::string>>, std::string> cases[] = {
      {{{"c", "Split"}, {"r", "7"}}, "Mile"},
      {{{"c", "1"}, {"r", "MPH"}}, "37.5"},
      {{{"c", "0"}, {"r", "12"}}, "MPH"},
      {{{"c", "split"}, {"r", "7"}}, "1:36"},  // case counts: any other column is the time
      {{{"c", "<Time>"}, {"r", "<N+1>"}, {"N", "6"}}, "1:36"},
      {{{"c", "Time"}, {"r", "13"}}, "<none>"},
      {{{"c", "Time"}, {"r", "0"}}, "<none>"},
      {{{"c", "Time"}, {"r", "mile"}}, "<none>"},
  };
  for (const auto& [request, expected] : cases) EXPECT_EQ(f.Get(request), expected) << request[1].second;
  const std::string grid = plugins::testing::CaptureXML([&](contract::IXML* xml) { return f.Source->GetBrowseData(nullptr, "", xml); });
  // The first row shows that a legend without a time is still listed, with an empty value.
  EXPECT_NE(grid.find("<usecolumn>0</usecolumn><columns><v>Split</v><v>Time</v></columns><rows><row><v>1/8</v><v/></row>"),
            std::string::npos) << grid;
  EXPECT_NE(grid.find("<row><v>MPH</v><v>37.5</v></row></rows>"), std::string::npos) << grid;
}

TEST(TeleviewSource, SettingsRoundTripAndMissingKeys) {
  TFixture f;
  // A new object starts as serial, whereas loading a configuration without a mode gives TCP: the
  // two sets of defaults differ on purpose of the stored format, so both are checked.
  EXPECT_EQ(f.Source->Settings().Mode, sgmSerial);  // a new object
  const std::uint16_t port = device::testing::FreePort(SOCK_STREAM);
  f.Load({{"tcpport", std::to_string(port)}});
  TRaceTimerSettings s = f.Source->Settings();
  EXPECT_EQ(s.Mode, sgmTCP);
  EXPECT_EQ(s.Serial.Port, 1);
  // These are stored ordinals, not amounts: 2 means 7 data bits here, and stop bits 1 means 1.5.
  EXPECT_EQ(s.Serial.DataBits, 2);
  EXPECT_EQ(s.Serial.Parity, 1);
  EXPECT_EQ(s.Serial.StopBits, 1);
  EXPECT_EQ(s.Serial.FlowControl, 0);
  EXPECT_TRUE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(), "TCP Port " + std::to_string(port));
  f.Load({{"mode", "5"}});  // neither serial nor UDP: TCP on the default port
  // The port of the previous load is not carried over, because each load begins with the defaults.
  EXPECT_EQ(f.Source->Settings().NetPort, 7790);
  // Sets every key, so that one lost on the way in or out shows in the saved text.
  f.Load({{"desc", "Track 1"}, {"port", "250"}, {"mode", "0"}, {"baudrate", "13"}, {"databits", "3"}, {"parity", "0"},
          {"stopbits", "0"}, {"flowctrl", "2"}, {"tcpport", "9000"}, {"sopchar", "2"}, {"eopchar", "3"}, {"logmode", "1"}});
  // The port cannot be opened, yet the settings are kept: the save below returns them all.
  EXPECT_FALSE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, please check settings");
  const std::string saved = plugins::testing::CaptureXML([&](contract::IXML* xml) {
    f.Source->SaveToXML(xml);
    return true;
  });
  // The exact text pins the order of the elements too. The network port is written although the
  // mode is serial.
  EXPECT_EQ(saved, "<data><desc>Track 1</desc><port>250</port><mode>0</mode><baudrate>13</baudrate><databits>3</databits>"
                   "<parity>0</parity><stopbits>0</stopbits><flowctrl>2</flowctrl><tcpport>9000</tcpport>"
                   "<sopchar>2</sopchar><eopchar>3</eopchar><logmode>1</logmode></data>");
}

TEST(TeleviewTransports, TwoTcpClientsInterleavingByteByByteEachFrameTheirOwn) {
  TFixture f;
  const std::uint16_t port = device::testing::FreePort(SOCK_STREAM);
  f.Net(sgmTCP, port);
  ASSERT_TRUE(f.Source->Connected());
  const int a = device::testing::ConnectTcp(port);
  const int b = device::testing::ConnectTcp(port);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // The trailing zeros may arrive alone or behind the frame; either way they are removed before
  // the framer and cause no error line.
  const std::string one = TeleviewFrame(Message({{"1/4", "22.41"}})) + std::string(3, '\0');
  const std::string two = TeleviewFrame(Message({{"Finish", "1:49.2"}}));
  // The first stream is 19 bytes and the second 16, hence the two bounds checks.
  for (std::size_t i = 0; i < std::max(one.size(), two.size()); ++i) {
    if (i < one.size()) ASSERT_EQ(::send(a, one.data() + i, 1, MSG_NOSIGNAL), 1);
    if (i < two.size()) ASSERT_EQ(::send(b, two.data() + i, 1, MSG_NOSIGNAL), 1);
  }
  ASSERT_TRUE(f.Wrapper.WaitForChanges(2));
  // Passes an empty job through the window thread, where TCP bytes are handled, before the results
  // are read.
  f.Flush();
  EXPECT_EQ(f.Time("1/4"), "22.41");
  EXPECT_EQ(f.Time("Finish"), "1:49.2");
  EXPECT_EQ(f.Lines(""), 0u);
  ::close(a);
  ::close(b);
}

TEST(TeleviewTransports, UdpAndSwitchingFromTcpFreesThePort) {
  TFixture f;
  const std::uint16_t tcp = device::testing::FreePort(SOCK_STREAM);
  f.Net(sgmTCP, tcp);
  ASSERT_TRUE(f.Source->Connected());
  const std::uint16_t udp = device::testing::FreePort(SOCK_DGRAM);
  // No explicit close comes first: applying the new settings has to stop the TCP server itself.
  f.Net(sgmUDP, udp);
  ASSERT_TRUE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(), "UDP Port " + std::to_string(udp));
  // The zeros after the frame belong to the same datagram and are stripped before framing.
  device::testing::SendUdp(udp, TeleviewFrame(Message({{"3/4", "1:10.1"}})) + std::string(4, '\0'));
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  EXPECT_EQ(f.Time("3/4"), "1:10.1");
  // Nothing listens on the TCP port any more.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = device::testing::Loopback(tcp);
  EXPECT_NE(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(s);
  // A taken port: the not-connected description.
  device::testing::TTakenPort taken(SOCK_DGRAM);
  // The port is already held by another UDP socket, so the open fails and the description names
  // the port.
  f.Net(sgmUDP, taken.Number);
  EXPECT_FALSE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, error connecting to port " + std::to_string(taken.Number));
}

}  // namespace
}  // namespace quillan::plugins::racetimer
