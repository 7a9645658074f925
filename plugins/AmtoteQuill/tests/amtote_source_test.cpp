// The AmTote source without a network: framing with the ETX counted (cuts, joins, strays,
// restarts, gaps, overflow), parse failures, lookups, settings, sample data and the dialog
// variant.
#include <gtest/gtest.h>

#include "plugins/AmtoteQuill/tests/amtote_test_support.h"

namespace quillan::plugins::amtote {
namespace {

using testing::TSourceFixture;
using testing::Wire;

// Frames back to back: a parser that read past its ETX would take the next frame's bytes.
std::string Stream() {
  return Wire("TM|1|12:02|26|12:28") + Wire("OD|1|A|9|3") + Wire("JC|1|2\\ho") + Wire("TT|Finish|1:20:3");
}

TEST(AmtoteSource, FramesCutAnywhereOrJoinedGiveTheSameDocument) {
  const std::string stream = Stream();
  TSourceFixture whole;
  whole.Apply(TSourceFixture::Offline());
  whole.Source->ReceiveForTest(stream);
  EXPECT_EQ(whole.Wrapper.ChangeCount(), 4u);
  EXPECT_EQ(whole.Get("time\\races\\race", "post_time"), "12:28");
  EXPECT_EQ(whole.Get("odds\\races\\race\\runners", "num_runners"), "2");
  EXPECT_EQ(whole.Get("teletimer\\distances\\distance", "time"), "1:20:3");
  TSourceFixture::ExpectTheSameDocumentHoweverCut(stream, 3, 4u);
}

TEST(AmtoteSource, StraysRestartsGapsAndOverflow) {
  TSourceFixture f;
  f.Apply(TSourceFixture::Offline());
  f.Source->ReceiveForTest("ab" + Wire("TM|1|12:02|26|12:28"));
  EXPECT_EQ(f.Lines("Rx: Expecting Header but received $61"), 1u);
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
  // STX, bytes, STX, a whole message: the first part is flushed, the second parsed.
  f.Source->ReceiveForTest("\x02TM|" + Wire("TM|2|1|2|3"));
  EXPECT_TRUE(f.Wrapper.HasLog("Rx: Recived unexpected Header, flushing current buffer [\\x02TM|]", true));
  EXPECT_EQ(f.Get("time\\races\\race", "race_number"), "2");
  // A frame left open for more than 2000 ms is dropped when the next chunk comes.
  const std::string late = Wire("TM|3|1|2|3");
  f.Source->ReceiveForTest(late.substr(0, 5));
  f.Clock.Advance(2001);
  f.Source->ReceiveForTest(late.substr(5));
  EXPECT_EQ(f.Lines("Rx: Data timeout exceeded, discarding buffer: [\\x02TM|3]"), 1u);
  EXPECT_EQ(f.Get("time\\races\\race", "race_number"), "2");
  // 8193 bytes from STX through ETX fit; one more is flushed up to the next STX.
  const std::string fits = Wire("TT|a|" + std::string(8193 - 7, 'x'));
  ASSERT_EQ(fits.size(), 8193u);
  f.Source->ReceiveForTest(fits);
  EXPECT_EQ(f.Get("teletimer\\distances\\distance", "value"), "a");
  f.Source->ReceiveForTest(Wire("TT|b|" + std::string(8194 - 7, 'x')) + Wire("TT|c|1"));
  EXPECT_EQ(f.Lines("Rx: No end of message within 8192 bytes, flushing buffer [\\x02TT|b|"), 1u);
  EXPECT_EQ(f.Get("teletimer\\distances\\distance", "value"), "c");
}

// A failed frame is logged by the parser, then as a parse error with the whole frame (its
// ETX included once); a frame of an unknown type leaves the document unchanged.
TEST(AmtoteSource, ParseFailuresAreLoggedAndChangeNothing) {
  TSourceFixture f;
  f.Apply(TSourceFixture::Offline());
  f.Source->ReceiveForTest(Wire("TM|1|12:02|26|12:28"));
  const std::string before = f.Xml();
  f.Source->ReceiveForTest(Wire("XX|1|2"));
  EXPECT_TRUE(f.Wrapper.HasLog("Message type: [XX] not supported, flushing current buffer [\\x02XX|1|2\\x03]", false));
  EXPECT_TRUE(f.Wrapper.HasLog("Rx: Error parsing message, flushing buffer [\\x02XX|1|2\\x03]", true));
  EXPECT_EQ(f.Source->GetLastError(), "Rx: Error parsing message, flushing buffer [\\x02XX|1|2\\x03]");
  EXPECT_EQ(f.Xml(), before);
  // A TM message of length 4 fails (it cannot clear the time section).
  f.Source->ReceiveForTest(Wire("TM"));
  EXPECT_TRUE(f.Wrapper.HasLog("Error dected in TM message (incorrect length) [\\x02TM\\x03]", true));
  EXPECT_TRUE(f.Wrapper.HasLog("Rx: Error parsing message, flushing buffer [\\x02TM\\x03]", true));
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
  EXPECT_EQ(f.Xml(), before);
  EXPECT_EQ(f.Get("time\\races\\race", "post_time"), "12:28");
}

TEST(AmtoteSource, SampleDataSettingsAndDialogVariant) {
  TSourceFixture f;
  tote::TToteSettings s = TSourceFixture::Offline();
  s.SampleData = true;
  f.Apply(s);
  EXPECT_EQ(f.Get("judges_console\\signs", "signs_lit"), "ho");
  EXPECT_EQ(f.StoredSettingNames(),
            "<data>GameFeed,TrimText,ConnectionType,hostname,UDPPort,COMPort,BaudRate,DataBits,Parity,StopBits,"
            "FlowControl,SampleData,LogMode,</data>");
  // Saved with sample data and loaded into a new source: the samples are there after loading.
  TSourceFixture g;
  plugins::testing::TSettingsSpec spec;
  spec.Elements = {{"ConnectionType", "1"}, {"COMPort", "250"}, {"SampleData", "1"}};
  plugins::testing::LoadSettings(*g.Source, spec);
  EXPECT_TRUE(g.Source->Settings().SampleData);
  EXPECT_EQ(g.Get("dividends\\races\\race\\pools\\exa", "dividend"), "322.50");
  EXPECT_EQ(g.Source->GetConfigDescription(), "Not Connected, please check settings");
  EXPECT_TRUE(g.Wrapper.HasLog("Error in opening COM port for Amtote connection, port: 250", true));
  // An unknown version is refused and the parser kept.
  s.GameFeed = 3;
  g.Apply(s);
  EXPECT_TRUE(g.Wrapper.HasLog("Trying to change to an unsupported version number", true));
  EXPECT_EQ(g.Source->Settings().GameFeed, 0);

  tote::TToteDialogVariant shown;
  f.Source->SetDialogRunner([&](const tote::TToteDialogVariant& Variant, tote::TToteSettings&) {
    shown = Variant;
    return false;
  });
  EXPECT_FALSE(f.Source->Configure());
  EXPECT_EQ(shown.Caption, "Amtote Quill - Configuration");
  EXPECT_FALSE(shown.HasFrameChecks);
  EXPECT_EQ(shown.VersionNames, (std::vector<std::string>{"Third Party TV Protocol"}));
  EXPECT_EQ(f.Source->GetName(), "Amtote Quillan Source");
}

}  // namespace
}  // namespace quillan::plugins::amtote
