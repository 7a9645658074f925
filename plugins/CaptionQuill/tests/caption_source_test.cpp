// The caption source object: settings as stored, request row and column forms, browse
// output, and the window timer's time-outs on the fake clock.
#include <gtest/gtest.h>

#include "contract/tests/request_document.h"
#include "contract/xml_i.h"
#include "plugins/CaptionQuill/caption_source.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::plugins::caption {
namespace {

struct TFixture {
  platform::TFakeTickClock Clock;
  plugins::testing::TRecordingWrapper Wrapper;
  contract::TInterfacePtr<TCaptionSource> Source{new TCaptionSource(Clock)};
  explicit TFixture(std::vector<std::pair<std::string, std::string>> Elements = {{"mode", "0"}, {"port", "250"}}) {
    Source->Init(&Wrapper);
    plugins::testing::TSettingsSpec spec;
    spec.Elements = std::move(Elements);  // a serial device that does not exist: nothing opens
    plugins::testing::LoadSettings(*Source, spec);
  }
  ~TFixture() { Source->UnlinkWrapper(); }
  std::string Get(const std::string& C, const std::string& R, const std::string& N = "") {
    contract::testing::TRequestShape shape;
    shape.Attributes = {{"c", C}, {"r", R}};
    if (!N.empty()) shape.Attributes.emplace_back("N", N);
    std::string value;
    return plugins::testing::Request(*Source, shape, value) ? value : "<none>";
  }
};

TEST(CaptionSource, MissingKeysTakeTheirDefaults) {
  // A TCP client with a host name too short to connect: nothing is opened.
  TFixture f({{"mode", "3"}, {"hostname", "x"}});
  const TCaptionConfig c = f.Source->Settings();
  EXPECT_EQ(c.Serial.Port, 1);  // not the network port
  EXPECT_EQ(c.NetPort, 6300);   // not 0
  EXPECT_EQ(c.Serial.FlowControl, 0);  // hardware, unlike a new source
  EXPECT_FALSE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, error connecting to:x:6300");
  TFixture g({{"mode", "3"}, {"tcpport", "1"}});  // nothing listens on loopback port 1
  EXPECT_EQ(g.Source->Settings().HostName, "localhost");
  EXPECT_EQ(g.Source->Settings().Mode, sgmTCPClient);
  EXPECT_TRUE(c.TimeoutEnabled);
  EXPECT_EQ(c.MaxLines, 3);
  const std::string saved = plugins::testing::CaptureXML([&](contract::IXML* xml) {
    f.Source->SaveToXML(xml);
    return true;
  });
  EXPECT_NE(saved.find("<port>1</port><mode>3</mode><baudrate>7</baudrate>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<tcpport>6300</tcpport>"), std::string::npos);
}

TEST(CaptionSource, SerialThatCannotOpenIsNotConnected) {
  TFixture f;
  EXPECT_FALSE(f.Source->Connected());
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, please check settings");
}

TEST(CaptionSource, RowAndColumnForms) {
  TFixture f({{"mode", "0"}, {"port", "250"}, {"delayshift", "0"}});
  f.Source->ReceiveForTest("older\nnewest ");
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"2", "1"}, "newest "},        {{"1", "1"}, "newest "},      {{"Values", "<0>"}, "newest "},
      {{"values", "Line2"}, "older"}, {{"2", "<1>"}, "older"},      {{"Description", "3"}, ""},
      {{"2", "4"}, "<none>"},         {{"3", "1"}, "<none>"},       {{"<2>", "1"}, "<none>"},
      {{"2", "0"}, "<none>"},         {{"2", "Row1"}, "<none>"},    {{"2", "<N+1>"}, "older"},
  };
  for (const auto& [cr, want] : cases) {
    SCOPED_TRACE(std::string(cr.first) + "," + cr.second);
    EXPECT_EQ(f.Get(cr.first, cr.second, "0"), want);
  }
  const std::string browse = plugins::testing::CaptureXML(
      [&](contract::IXML* xml) { return f.Source->GetBrowseData(nullptr, "", xml); });
  EXPECT_NE(browse.find("<usecolumn>0</usecolumn><columns><v>Description</v><v>Values</v></columns><rows><row><v>Line3</v>"
                        "<v/></row><row><v>Line2</v><v>older</v></row><row><v>Line1</v><v>newest </v></row></rows>"),
            std::string::npos)
      << browse;
}

// Browse shows the lines the buffer keeps: at least one, and no more than a setting may ask
// (the dialog's 1..10), however many a stored configuration names.
TEST(CaptionSource, BrowseFollowsTheLinesKept) {
  const auto rows = [](TCaptionSource& Source) {
    const std::string browse = plugins::testing::CaptureXML(
        [&](contract::IXML* xml) { return Source.GetBrowseData(nullptr, "", xml); });
    std::size_t n = 0;
    for (std::size_t at = browse.find("<row>"); at != std::string::npos; at = browse.find("<row>", at + 1)) ++n;
    return n;
  };
  TFixture none({{"mode", "0"}, {"port", "250"}, {"delayshift", "0"}, {"maxlines", "0"}});
  none.Source->ReceiveForTest("only ");
  EXPECT_EQ(none.Get("2", "1"), "only ");
  EXPECT_EQ(rows(*none.Source), 1u);
  EXPECT_EQ(none.Source->Settings().MaxLines, 1);
  TFixture many({{"mode", "0"}, {"port", "250"}, {"maxlines", "2000000000"}});
  EXPECT_EQ(many.Source->Settings().MaxLines, kMaxDisplayLines);
  EXPECT_EQ(rows(*many.Source), static_cast<std::size_t>(kMaxDisplayLines));
  EXPECT_EQ(many.Get("2", std::to_string(kMaxDisplayLines)), "");
  EXPECT_EQ(many.Get("2", std::to_string(kMaxDisplayLines + 1)), "<none>");
}

TEST(CaptionSource, TimerScrollsOnSilenceAndPlacesAPendingWord) {
  TFixture f({{"mode", "0"}, {"port", "250"}, {"delayshift", "0"}, {"timeout", "2"}});
  f.Source->TimerTick();  // no data yet: nothing happens
  EXPECT_EQ(f.Wrapper.ChangeCount(), 0u);
  f.Source->ReceiveForTest("one tw");
  const std::size_t afterWrite = f.Wrapper.ChangeCount();
  f.Clock.Advance(300);
  f.Source->TimerTick();
  EXPECT_EQ(f.Get("2", "1"), "one ");
  f.Clock.Advance(1);
  f.Source->TimerTick();
  EXPECT_EQ(f.Get("2", "1"), "one tw");  // placed after 300 ms of silence
  EXPECT_GT(f.Wrapper.ChangeCount(), afterWrite);
  // The data time-out scrolls a blank line in every period.
  f.Clock.Advance(2001);
  f.Source->TimerTick();
  EXPECT_EQ(f.Get("2", "2"), "one tw");
  f.Clock.Advance(2001);
  f.Source->TimerTick();
  EXPECT_EQ(f.Get("2", "3"), "one tw");
}

TEST(CaptionSource, RowNumbers) {
  EXPECT_EQ(CaptionRow("<0>"), 1);
  EXPECT_EQ(CaptionRow("<-1>"), 0);
  EXPECT_EQ(CaptionRow("LINE7"), 7);
  EXPECT_EQ(CaptionRow("Line"), 0);
  EXPECT_EQ(CaptionColumn("<1>"), 0);
}

}  // namespace
}  // namespace quillan::plugins::caption
