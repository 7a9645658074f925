// The OES source: framing, checksums, change reports, stale data, requests, settings.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugins/OESQuill/tests/oes_test_support.h"

namespace quillan::plugins::oes {
namespace {

using testing::Body;
using testing::Frame;
using testing::TOESFixture;

// A football packet whose home score is Score (two digits).
std::string Football(const std::string& Score, char Quarter = '1') {
  std::string r = Body(24, 'f');
  r[6] = Quarter;
  r[7] = Score[0], r[8] = Score[1];
  return Frame(r);
}

TEST(OESFraming, StrayBytesRestartsChecksumsAndLengths) {
  TOESFixture f;
  f.Select(gtFootball);
  f.Source->ReceiveForTest(std::string("ab", 2) + Football("12"));
  EXPECT_TRUE(f.Wrapper.HasLog("Rx: Expecting Header but received $61", true));
  EXPECT_TRUE(f.Wrapper.HasLog("Rx: Expecting Header but received $62", true));
  EXPECT_EQ(f.Value(5), "12");

  // A second STX flushes the open packet; the new one is framed.
  f.Source->ReceiveForTest("\x02" "f12" + Football("34"));
  EXPECT_TRUE(f.Wrapper.HasLog("Rx: Recived unexpected Header, flushing current buffer [\\x02f12]", true));
  EXPECT_EQ(f.Value(5), "34");

  // A bad checksum and a wrong length keep the image.
  std::string bad = Football("56");
  bad[23] ^= 1;
  f.Source->ReceiveForTest(bad);
  EXPECT_EQ(f.Lines("Rx: Checksum error, flushing buffer ["), 1u);
  EXPECT_EQ(f.Lines("checksum failed: *"), 1u);
  f.Source->ReceiveForTest(Frame(Body(20, 'f')));
  EXPECT_EQ(f.Lines("Rx: Incorrect message length, flushing buffer ["), 1u);
  EXPECT_EQ(f.Value(5), "34");

  // Zero bytes are data: a packet holding one is framed whole (and refused by its sum
  // only when wrong).
  std::string zero = Body(24, 'f');
  zero[10] = '\0';
  f.Source->ReceiveForTest(Frame(zero));
  EXPECT_EQ(f.Lines("Rx: Checksum error"), 1u);
  EXPECT_EQ(f.Source->FieldText(6), std::string(" 0\0", 3));  // the zero byte is kept
}

TEST(OESFraming, SevenBitSumRules) {
  TOESFixture f;
  f.Select(gtFootball);
  // A sum whose low seven bits are below 0x20 is sent plus 0x20.
  std::string r = Body(24, 'f');
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < r.size(); ++i) sum += static_cast<unsigned char>(r[i]);
  r[22] = static_cast<char>(r[22] + ((0x1F - sum) & 0x7F));  // make the sum's low bits 0x1F
  EXPECT_EQ(Frame(r)[23], 0x3F);
  f.Source->ReceiveForTest(Frame(r));
  EXPECT_EQ(f.Lines("Checksum error"), 0u);
  std::string wrong = Frame(r);
  wrong[23] = 0x1F;
  f.Source->ReceiveForTest(wrong);
  EXPECT_EQ(f.Lines("Checksum error"), 1u);

  // Ignoring checksums, every CR-ended packet reaches the converter.
  f.Select(gtFootball, true, true);
  f.Source->ReceiveForTest(wrong);
  EXPECT_EQ(f.Lines("Checksum error"), 1u);
}

TEST(OESFraming, GapDropsAnOpenPacketAndOverflowResumesAtTheNextStx) {
  TOESFixture f;
  f.Select(gtFootball);
  const std::string packet = Football("21");
  f.Source->ReceiveForTest(packet.substr(0, 10));
  f.Clock.Advance(2001);
  f.Source->ReceiveForTest(packet.substr(10));
  EXPECT_EQ(f.Lines("Serial Rx: Data timeout exceeded, discarding buffer: [\\x02f"), 1u);
  EXPECT_EQ(f.Value(5), "");  // the rest came without its STX
  f.Source->ReceiveForTest(packet.substr(0, 10));
  f.Clock.Advance(2000);  // not more than the gap
  f.Source->ReceiveForTest(packet.substr(10));
  EXPECT_EQ(f.Value(5), "21");

  // A stream without CR is dropped at the buffer's bound with one line; framing resumes
  // at the next STX and the bytes in between are not reported one by one.
  const std::size_t strays = f.Lines("Expecting Header");
  f.Source->ReceiveForTest("\x02" + std::string(3000, 'x') + Football("77"));
  EXPECT_EQ(f.Lines("Rx: No end of message within 1024 bytes, flushing buffer"), 1u);
  EXPECT_EQ(f.Lines("Expecting Header"), strays);
  EXPECT_EQ(f.Value(5), "77");
}

TEST(OESReports, ChangeThrottleAndStaleFresh) {
  TOESFixture f;
  f.Select(gtFootball);
  f.Source->ReceiveForTest(Football("10"));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
  EXPECT_EQ(f.Lines(" received fresh data."), 1u);
  f.Clock.Advance(100);
  f.Source->ReceiveForTest(Football("10"));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);  // unchanged, 100 ms later
  f.Clock.Advance(500);
  f.Source->ReceiveForTest(Football("10"));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 2u);  // 600 ms after the first report
  f.Source->ReceiveForTest(Football("11"));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 3u);  // a change is always reported
  EXPECT_EQ(f.Wrapper.Changes().back(), "");

  f.Clock.Advance(3001);
  EXPECT_EQ(f.Value(5), "11");  // stale still serves
  EXPECT_EQ(f.Value(5), "11");
  EXPECT_EQ(f.Lines(" stale data detected."), 1u);
  f.Source->ReceiveForTest(Football("12"));
  f.Source->ReceiveForTest(Football("13"));
  EXPECT_EQ(f.Lines(" received fresh data."), 2u);
}

TEST(OESRequests, ColumnsRowsBracketsAndDescriptions) {
  TOESFixture f;
  f.Select(gtSoccer);
  std::string r = Body(31, 's');
  r[6] = '2', r[7] = '0', r[8] = '3', r[29] = '9';
  f.Source->ReceiveForTest(Frame(r));
  struct TCase {
    std::vector<std::pair<std::string, std::string>> Attributes;
    std::string Expected;
  } cases[] = {
      {{{"c", "2"}, {"r", "4"}}, "03"},
      {{{"c", "Values"}, {"r", "half"}}, "2"},
      {{{"c", "VALUES"}, {"r", "Home Score"}}, "03"},
      {{{"c", "1"}, {"r", "3"}}, "Half"},
      {{{"c", "Description"}, {"r", "<N+1>"}, {"N", "0"}}, "Message Identifier"},
      {{{"c", "Values"}, {"r", "<N>"}, {"N", "16"}}, "s"},  // 15 fields: row 16 wraps to 1
      {{{"c", "2"}, {"r", "<N>"}, {"N", "15"}}, "9"},
      {{{"c", "2"}, {"r", "<0>"}}, "<none>"},
      {{{"c", "2"}, {"r", "<-15>"}}, "<none>"},
      {{{"c", "2"}, {"r", "<-14>"}}, "s"},
      {{{"c", "2"}, {"r", "<-9223372036854775808>"}}, "<none>"},
      {{{"c", "2"}, {"r", "0"}}, "<none>"},
      {{{"c", "2"}, {"r", "16"}}, "<none>"},
      {{{"c", "2"}, {"r", "Checksum"}}, "<none>"},
      {{{"c", "3"}, {"r", "1"}}, "<none>"},
      {{{"t", ""}}, "<none>"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Attributes.back().second);
    EXPECT_EQ(f.Get(k.Attributes), k.Expected);
  }
  // The top of the number range wraps to row 7 (2^63 - 2 = 7 - 1 modulo 15).
  EXPECT_EQ(f.Get({{"c", "1"}, {"r", "<9223372036854775807>"}}), f.Get({{"c", "1"}, {"r", "7"}}));

  f.Select(gtSoccer, false);
  EXPECT_EQ(f.Get({{"c", "2"}, {"r", "Outputs"}}), "9");
  EXPECT_EQ(f.Get({{"c", "2"}, {"r", "2"}}), " 00 00");  // untrimmed: the whole field
}

TEST(OESRequests, BrowseAndListWriteTheGridOfTheSport) {
  TOESFixture f;
  f.Select(gtHockey);
  const std::string grid = plugins::testing::CaptureXML([&](contract::IXML* xml) {
    return f.Source->GetBrowseData(nullptr, "", xml);
  });
  EXPECT_NE(grid.find("<columns><v>Description</v><v>Values</v></columns>"), std::string::npos) << grid;
  EXPECT_NE(grid.find("<row><v>Message Identifier</v><v/></row>"), std::string::npos) << grid;
  EXPECT_NE(grid.find("<v>System Active</v>"), std::string::npos);
  EXPECT_EQ(grid.find("Checksum"), std::string::npos);
  const std::string list = plugins::testing::CaptureXML([&](contract::IXML* xml) {
    return f.Source->GetListData("", "", "", xml);
  });
  EXPECT_EQ(list, grid);
  const std::string tables = plugins::testing::CaptureXML([&](contract::IXML* xml) { return f.Source->GetTables(xml); });
  EXPECT_NE(tables.find("<tables><table name=\"\"/></tables>"), std::string::npos) << tables;
}

TEST(OESRequests, BrowseWhileTheSportChangesAndPacketsArrive) {
  // The host browses without BeginGetData: the grid is read under the source's lock while
  // another thread changes the sport and a third feeds packets (run under TSan).
  TOESFixture f;
  f.Select(gtFootball);
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (int i = 0; i < 2000 && !stop.load(); ++i) f.Source->ReceiveForTest(Football(i % 2 ? "12" : "34"));
  });
  std::thread changer([&] {
    for (int i = 0; i < 20 && !stop.load(); ++i) f.Select(i % 2 ? gtBaseball9000Pro : gtSoccer);
  });
  for (int i = 0; i < 200; ++i) {
    const std::string grid = plugins::testing::CaptureXML([&](contract::IXML* xml) {
      return f.Source->GetBrowseData(nullptr, "", xml);
    });
    EXPECT_NE(grid.find("<columns>"), std::string::npos);
  }
  stop.store(true);
  feeder.join();
  changer.join();
}

TEST(OESSettings, DefaultsRoundTripUnknownSportAndDescriptions) {
  TOESFixture f;
  f.Load({{"GameFeed", "3"}, {"ConnectionType", "1"}, {"COMPort", "250"}, {"BaudRate", "13"}, {"Parity", "2"},
          {"gametime99", "1"}});
  TOESSettings s = f.Source->Settings();
  EXPECT_EQ(s.GameFeed, gtBasketBall);
  EXPECT_TRUE(s.TrimText);
  EXPECT_EQ(s.UDPPort, 21000);
  EXPECT_EQ(s.Serial.BaudRate, 13);
  EXPECT_EQ(s.Serial.DataBits, 3);
  EXPECT_EQ(s.Serial.FlowControl, 2);
  EXPECT_TRUE(s.GameTime99);
  EXPECT_FALSE(f.Source->Connected());
  EXPECT_TRUE(f.Wrapper.HasLog("Error in opening COM port for OES connection, port: 250", true));
  EXPECT_TRUE(f.Wrapper.HasLog("Failed opening RS232 port 250", true));
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, please check settings");

  const std::string saved = plugins::testing::CaptureXML([&](contract::IXML* xml) {
    f.Source->SaveToXML(xml);
    return true;
  });
  EXPECT_EQ(saved,
            "<data><GameFeed>3</GameFeed><TrimText>1</TrimText><ConnectionType>1</ConnectionType>"
            "<UDPPort>21000</UDPPort><COMPort>250</COMPort><BaudRate>13</BaudRate><DataBits>3</DataBits>"
            "<Parity>2</Parity><StopBits>0</StopBits><FlowControl>2</FlowControl><IgnoreChksum>0</IgnoreChksum>"
            "<LogMode>0</LogMode><gametime99>1</gametime99></data>");

  // An unknown sport keeps the tables selected before.
  f.Load({{"GameFeed", "11"}, {"ConnectionType", "1"}, {"COMPort", "250"}});
  EXPECT_TRUE(f.Wrapper.HasLog("Trying to change to unknown game type", true));
  EXPECT_EQ(f.Source->GetLastError(), "Failed opening RS232 port 250");
  EXPECT_EQ(f.Get({{"c", "1"}, {"r", "32"}}), "Reserved");  // still basketball
}

TEST(OESSettings, ReceiveLoggingEscapesControlBytes) {
  TOESFixture f;
  TOESSettings s;
  s.ConnectionType = ctSerial;
  s.Serial.Port = 250;
  s.LogMode = device::logBoth;
  f.Source->ApplySettings(s);
  f.Source->ReceiveForTest(std::string("\x02" "a\\\0\xE9\r", 6));
  EXPECT_TRUE(f.Wrapper.HasLog("Rx: \t**\\x02a\\\\\\x00\xC3\xA9\\x0D**", false));
  EXPECT_TRUE(f.Wrapper.HasLog("Rx (Hex): \t** 02 61 5C 00 E9 0D **", false));
}

}  // namespace
}  // namespace quillan::plugins::oes
