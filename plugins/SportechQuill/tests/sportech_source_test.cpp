// The Sportech source without a network: framing (cuts, strays, restarts, gaps, overflow),
// the frame checks and their switches, change reports, lookups, settings, sample data.
#include <gtest/gtest.h>

#include <thread>

#include "plugins/DeviceKit/received_bytes.h"
#include "plugins/SportechQuill/tests/sportech_test_support.h"

namespace quillan::plugins::sportech {
namespace {

using testing::Frame;
using testing::TParserFixture;
using testing::TSourceFixture;
using testing::Wire;

const std::string kRI = "02292020125900003001GAME       OPEN    ";

std::string Stream() {
  return Wire(Frame("RI", "01", kRI)) + Wire(Frame("BI", "01", "03OCF")) + Wire(Frame("JM", "02", "INQ")) +
         Wire(Frame("PT", "02", "01" "WIN" "O" + std::string(12, '0') + "N"));
}

TEST(SportechSource, FramesCutAnywhereOrJoinedGiveTheSameDocument) {
  TSourceFixture::ExpectTheSameDocumentHoweverCut(Stream(), 7, 4u);
}

TEST(SportechSource, StraysRestartsGapsAndOverflow) {
  TSourceFixture f;
  f.Apply(TSourceFixture::Offline());
  f.Source->ReceiveForTest("ab" + Wire(Frame("JM", "01", "INQ")));
  EXPECT_EQ(f.Lines("Rx: Expecting Header but received $61"), 1u);
  EXPECT_EQ(f.Lines("Rx: Expecting Header but received $62"), 1u);
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
  // STX, bytes, STX, a whole message: the first part is flushed, the second parsed.
  f.Source->ReceiveForTest("\x02" "6.5ES" + Wire(Frame("JM", "02", "OFF")));
  EXPECT_TRUE(f.Wrapper.HasLog("Rx: Recived unexpected Header, flushing current buffer [\\x026.5ES]", true));
  EXPECT_EQ(f.Get("meets\\meet\\judges_message\\races\\race<2>\\message", ""), "OFF");
  // A frame left open for more than 2000 ms is dropped when the next chunk comes.
  const std::string half = Wire(Frame("JM", "03", "COF"));
  f.Source->ReceiveForTest(half.substr(0, 20));
  f.Clock.Advance(2001);
  f.Source->ReceiveForTest(half.substr(20));
  EXPECT_EQ(f.Lines("Serial Rx: Data timeout exceeded, discarding buffer: [\\x026.5ES0001JMGAME PAR]"), 1u);
  EXPECT_EQ(f.Wrapper.ChangeCount(), 2u);
  // 8192 bytes before the ETX fit; one more is flushed, and so is what follows it up to
  // the next STX.
  const std::string big = Frame("CI", "01", std::string(8192 - 69, 'x'));
  f.Source->ReceiveForTest(Wire(big));
  EXPECT_EQ(f.Lines("Rx: Error parsing message, flushing buffer ["), 1u);
  f.Source->ReceiveForTest(Wire(Frame("CI", "01", std::string(8193 - 69, 'x'))) + Wire(Frame("JM", "04", "INQ")));
  EXPECT_EQ(f.Lines("Rx: No end of message within 8192 bytes, flushing buffer [\\x026.5"), 1u);
  EXPECT_EQ(f.Get("meets\\meet\\judges_message\\races\\race<MAX>", "race_number"), "04");
}

TEST(SportechSource, ShortFramesChecksumVersionAndFilter) {
  TSourceFixture f;
  tote::TToteSettings s = TSourceFixture::Offline();
  f.Apply(s);
  // Under 69 bytes: the too-short line before any test, nothing read outside the frame.
  for (std::size_t len : {1u, 5u, 62u, 63u, 68u}) {
    f.Source->ReceiveForTest(Wire(Frame("JM", "01", "INQ").substr(0, len)));
  }
  EXPECT_EQ(f.Lines("Rx: message length too short, flushing current buffer ["), 5u);
  EXPECT_EQ(f.Lines("checksum"), 0u);
  // A wrong checksum drops the frame; ignored, the frame reaches the version test.
  std::string bad = Frame("JM", "01", "INQ");
  bad[bad.size() - 1] = bad[bad.size() - 1] == '9' ? '8' : '9';
  f.Source->ReceiveForTest(Wire(bad));
  EXPECT_TRUE(f.Wrapper.HasLog("Rx: Checksum error, flushing buffer [" + device::EscapeReceivedBytes(Wire(bad)) + "]", true));
  EXPECT_TRUE(f.Wrapper.WaitForLog("message checksum failed: *"));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 0u);
  s.IgnoreChecksum = true;
  f.Apply(s);
  f.Source->ReceiveForTest(Wire(bad));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
  // Version 5.0 frames are dropped by a 6.5 source unless versions are ignored.
  const std::string five = Frame("JM", "01", "INQ", {.Version = "5.0"});
  f.Source->ReceiveForTest(Wire(five));
  EXPECT_TRUE(f.Wrapper.HasLog("Protocol version mismatched: Message received with verion 5.0", true));
  EXPECT_EQ(f.Source->GetLastError(), "Protocol version mismatched: Message received with verion 5.0");
  s.IgnoreVersion = true;
  f.Apply(s);
  f.Source->ReceiveForTest(Wire(five));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 2u);
  // The meet filter: trimmed, case folded, silent when it refuses.
  s.FilterList = "Other Park, game park ";
  f.Apply(s);
  const std::size_t lines = f.Wrapper.Log().size();
  f.Source->ReceiveForTest(Wire(Frame("JM", "01", "INQ")));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 3u);
  f.Source->ReceiveForTest(Wire(Frame("JM", "01", "INQ", {.MeetName = "ELSEWHERE"})));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 3u);
  EXPECT_EQ(f.Wrapper.Log().size(), lines);
  // A parse failure: the line quotes the frame from STX to ETX.
  f.Source->ReceiveForTest(Wire(Frame("ZZ", "01", "")));
  const auto log = f.Wrapper.Log();
  EXPECT_EQ(log.back().Text.rfind("Rx: Error parsing message, flushing buffer [\\x026.5ES0001ZZ", 0), 0u);
  EXPECT_TRUE(log.back().Text.ends_with("\\x03]"));
}

TEST(SportechSource, LookupsByPathAttributeAndIndex) {
  TSourceFixture f;
  f.Apply(TSourceFixture::Offline());
  f.Source->ReceiveForTest(Wire(Frame("RI", "02", kRI)));
  bool found = true;
  f.Get("", "", &found);
  EXPECT_FALSE(found);
  f.Get("3", "race_number", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(f.Get("", "version"), "6.5");
  const std::string race = "meets\\meet\\race_information\\races\\race";
  EXPECT_EQ(f.Get(race + "\\date", "0"), "02292020");
  f.Get(race + "\\date", "2", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(f.Get("<" + race + ">", "race_number"), "02");
  EXPECT_EQ(f.Get(race, "track"), "GAME");  // trimmed
  f.Get(race, "Track", &found);
  EXPECT_FALSE(found);
  f.Get(race + "\\nothing", "", &found);
  EXPECT_FALSE(found);
  tote::TToteSettings s = TSourceFixture::Offline();
  s.TrimText = false;
  f.Apply(s);
  EXPECT_EQ(f.Get(race, "track"), "GAME ");
  EXPECT_EQ(f.Get(race, "condition"), "      ");
}

TEST(SportechSource, SampleDataAfterLookupsLandsAtTheRoot) {
  TSourceFixture f;
  f.Apply(TSourceFixture::Offline());
  f.Source->ReceiveForTest(Wire(Frame("RI", "02", kRI)));
  // A lookup deep into the document, then sample data: the sample meet is a meet of the
  // root's "meets" like any other.
  EXPECT_EQ(f.Get("meets\\meet\\race_information\\races\\race\\post_time", "minute"), "30");
  tote::TToteSettings s = TSourceFixture::Offline();
  s.SampleData = true;
  f.Apply(s);
  EXPECT_EQ(f.Get("meets\\meet<2>", "meet_name"), "SAMPLE DATA");
  EXPECT_EQ(f.Get("meets\\meet<2>\\race_information\\races\\race<2>\\post_time", ""), "003001");
  EXPECT_EQ(f.Source->ReadFeed([](const foundation::TXMLUnicode& Doc) { return Doc.Root()->Count(); }), 1);
  // A changed version empties the document and the sample fills it again.
  s.GameFeed = gt_v5_0;
  f.Apply(s);
  EXPECT_EQ(f.Get("", "version"), "5.0");
  EXPECT_EQ(f.Get("meets\\meet", "meet_number"), "01234");
  bool found = true;
  f.Get("meets\\meet<2>", "meet_name", &found);
  EXPECT_FALSE(found);
  // 6.3 is refused and the version kept.
  s.GameFeed = gt_v6_3;
  s.SampleData = false;
  f.Apply(s);
  EXPECT_TRUE(f.Wrapper.HasLog("Trying to change to an unsupported version number", true));
  EXPECT_EQ(f.Source->Settings().GameFeed, gt_v5_0);
  EXPECT_EQ(f.Get("", "version"), "5.0");
}

TEST(SportechSample, MeetRacesAndEveryFixedMessage) {
  TParserFixture f;
  f.Parser->SeedSamples(7);
  f.Parser->GenerateSampleData("SAMPLE DATA", f.Doc);
  ASSERT_EQ(f.Doc.ByPath("meets")->Count(), 1);
  EXPECT_EQ(f.Value("", "meet_name"), "SAMPLE DATA" + std::string(19, ' '));
  EXPECT_EQ(f.Value("", "meet_number"), "01234");
  EXPECT_EQ(f.Value("", "meet_id"), "SAM");
  EXPECT_EQ(f.Value("", "performance_number"), "0123");
  EXPECT_EQ(f.Value("", "performance_type"), "EVE ");
  EXPECT_EQ(f.At("race_information\\races")->Count(), 10);
  EXPECT_EQ(f.Value("race_information\\races\\race<2>", "race_number"), "02");
  EXPECT_EQ(f.Value("race_information\\races\\race<2>\\post_time"), "003001");
  EXPECT_EQ(f.At("triple_vales"), nullptr);
  EXPECT_EQ(f.At("runner_name"), nullptr);
  EXPECT_TRUE(f.Log.empty()) << f.Log.front().Text;
  // Every sample message but FU parses True under 6.5.
  TParserFixture check;
  check.Parser->SeedSamples(7);
  for (const std::string& frame : check.Parser->SampleMessages("SAMPLE DATA")) {
    const std::string type = frame.substr(10, 2);
    SCOPED_TRACE(type + " " + frame.substr(58, 2));
    EXPECT_EQ(check.Parse(frame), type != "FU");
  }
  EXPECT_TRUE(check.Log.empty());
  // Under 5.0 the refused types log their refusals; TV is not in the sample.
  TParserFixture five(gt_v5_0);
  five.Parser->GenerateSampleData("SAMPLE DATA", five.Doc);
  for (const char* line : {"123 Pool Score message", "2 Legged Pool message", "Pool Guarantees message",
                           "Pickn Live Money message"})
    EXPECT_TRUE(five.Logged(line, true)) << line;
  EXPECT_FALSE(five.Logged("Triple Values message", true));
  EXPECT_EQ(five.At("123_pool_score"), nullptr);
}

TEST(SportechSource, SettingsStoredInOrderWithLoadDefaults) {
  TSourceFixture f;
  tote::TToteSettings s = TSourceFixture::Offline();
  s.HostName = "tote.local";
  s.FilterList = "\"A, B\",C";
  s.LogMode = 4;
  f.Apply(s);
  EXPECT_EQ(f.StoredSettingNames(),
            "<data>GameFeed,TrimText,ConnectionType,hostname,UDPPort,COMPort,BaudRate,DataBits,Parity,StopBits,"
            "FlowControl,IgnoreChksum,SampleData,FilterList,IgnoreVersion,LogMode,</data>");
  EXPECT_EQ(tote::CommaTextItems(s.FilterList), (std::vector<std::string>{"A, B", "C"}));
  // Missing elements take the load defaults.
  plugins::testing::TSettingsSpec spec;
  spec.Elements = {{"ConnectionType", "1"}, {"COMPort", "250"}};
  plugins::testing::LoadSettings(*f.Source, spec);
  const tote::TToteSettings loaded = f.Source->Settings();
  EXPECT_EQ(loaded.HostName, "localhost");
  EXPECT_EQ(loaded.NetPort, 21000);
  EXPECT_EQ(loaded.LogMode, 0);
  EXPECT_TRUE(loaded.TrimText);
  EXPECT_FALSE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, please check settings");
  EXPECT_TRUE(f.Wrapper.HasLog("Error in opening COM port for Sportech connection, port: 250", true));
  EXPECT_TRUE(f.Wrapper.HasLog("Failed opening RS232 port 250", true));
}

TEST(SportechSource, CancelledDialogChangesNothing) {
  TSourceFixture f;
  tote::TToteSettings s = TSourceFixture::Offline();
  s.FilterList = "X";
  f.Apply(s);
  tote::TToteDialogVariant shown;
  f.Source->SetDialogRunner([&](const tote::TToteDialogVariant& Variant, tote::TToteSettings& Settings) {
    shown = Variant;
    Settings.FilterList = "changed";
    return false;
  });
  EXPECT_FALSE(f.Source->Configure());
  EXPECT_EQ(f.Source->Settings().FilterList, "X");
  EXPECT_EQ(shown.Caption, "Sportech Quill - Configuration");
  EXPECT_TRUE(shown.HasFrameChecks);
  EXPECT_EQ(shown.VersionNames.at(1), "6.3 (not supported)");
}

}  // namespace
}  // namespace quillan::plugins::sportech
