// The tote source with a protocol of its own: frames handed over with their ETX and no
// checks (the AmTote shape), a parser that throws, and the status texts of each transport.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "contract/xml_i.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/ToteSourceKit/tote_source.h"

namespace quillan::plugins::tote {
namespace {

// Frames whose second byte is "!" throw; others become the root's text.
class TEchoParser final : public IToteParser {
 public:
  void SetOnLog(TToteLog Log) override { FLog = std::move(Log); }
  void InitDataFeed(foundation::TXMLUnicode& Feed) override {
    Feed.Clear();
    Feed.NewElement(nullptr, "Echo");
  }
  bool ParseMessage(std::string_view Frame, foundation::TXMLUnicode& Feed, bool) override {
    // Byte 0 is the start byte, so the mark that makes a frame throw is looked for in byte 1.
    if (Frame.size() > 1 && Frame[1] == '!') throw std::runtime_error("bad frame");
    Feed.Root()->Text().SetValue(Frame);
    // The text is set before the length is judged, so a refused frame still replaces the root's
    // text. A bare start and end byte give size 2 and are refused; one byte between them gives 3
    // and passes.
    return Frame.size() > 2;
  }
  void GenerateSampleData(std::string_view, foundation::TXMLUnicode& Feed) override {
    Feed.Root()->AddAttribute("sample", "1");
  }

 private:
  TToteLog FLog;
};

const TToteProtocol& EchoProtocol() {
  // Built once on the first call, so the returned reference stays valid for every fixture of the
  // run.
  static const TToteProtocol protocol = [] {
    TToteProtocol p;
    p.Word = "Echo";
    p.DefaultName = "Echo Source";
    p.DialogCaption = "Echo - Configuration";
    p.VersionNames = {"Echo Protocol"};
    p.EndInFrame = true;
    p.NewParser = [](std::int32_t Version) -> std::unique_ptr<IToteParser> {
      // Version 0 alone has a parser. The null for other numbers is what drives the source into
      // its unsupported-version path.
      return Version == 0 ? std::make_unique<TEchoParser>() : nullptr;
    };
    return p;
  }();
  return protocol;
}

// Clock and Wrapper are declared before Source, so they exist when the source is built and are
// destroyed after it.
struct TFixture {
  platform::TFakeTickClock Clock;
  plugins::testing::TRecordingWrapper Wrapper;
  contract::TInterfacePtr<TToteSource> Source{new TToteSource(EchoProtocol(), Clock)};
  TFixture() {
    Source->Init(&Wrapper);
    TToteSettings s;
    s.ConnectionType = ctSerial;
    // A serial port that is not expected to exist keeps the source offline; the tests feed it
    // through ReceiveForTest instead.
    s.Serial.Port = 250;
    Source->ApplySettings(s);
  }
  ~TFixture() {
    // The input is closed while the wrapper is still linked, so anything reported during closing
    // has somewhere to go.
    Source->BeforeShutdown();
    Source->UnlinkWrapper();
  }
  std::string Text() {
    return Source->ReadFeed([](const foundation::TXMLUnicode& Doc) { return Doc.Root()->Text().Value(); });
  }
};

TEST(ToteSource, FramesKeepTheirEndByteWhenTheProtocolCountsIt) {
  TFixture f;
  EXPECT_EQ(f.Source->GetName(), "Echo Source");
  f.Source->ReceiveForTest("\x02TM|1\x03");
  EXPECT_EQ(f.Text(), "\x02TM|1\x03");
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
  f.Source->ReceiveForTest("\x02\x03");  // parsed, refused by the parser
  EXPECT_TRUE(f.Wrapper.HasLog("Rx: Error parsing message, flushing buffer [\\x02\\x03]", true));
}

TEST(ToteSource, AParserThatThrowsCostsOnlyItsFrame) {
  TFixture f;
  // Both frames arrive in one call, so the exception from the first must not stop the framer from
  // reaching the second. The receiver runs in a thread of its own that has ended before the lock
  // is tried from another one.
  std::thread receiver([&] { f.Source->ReceiveForTest("\x02!boom\x03\x02OK\x03"); });
  receiver.join();
  EXPECT_TRUE(f.Wrapper.HasLog("Rx: Error parsing message, flushing buffer [\\x02!boom\\x03]", true));
  EXPECT_EQ(f.Text(), "\x02OK\x03");
  // The lock was released: another thread takes it at once.
  std::thread reader([&] {
    f.Source->BeginGetData();
    f.Source->EndGetData();
  });
  reader.join();
  // The frame that threw reports no change; the one counted here belongs to the second frame.
  EXPECT_EQ(f.Wrapper.ChangeCount(), 1u);
}

TEST(ToteSource, UnsupportedVersionAndStatusTexts) {
  TFixture f;
  TToteSettings s = f.Source->Settings();
  // The protocol has a parser for version 0 only, so 3 is refused and the settings must read back
  // as 0.
  s.GameFeed = 3;
  s.SampleData = true;
  f.Source->ApplySettings(s);
  EXPECT_TRUE(f.Wrapper.HasLog("Trying to change to an unsupported version number", true));
  EXPECT_EQ(f.Source->Settings().GameFeed, 0);
  // The sample data still appears after the refusal, because the previous parser stays in place
  // and generates it.
  EXPECT_EQ(f.Source->ReadFeed([](const foundation::TXMLUnicode& Doc) { return Doc.Root()->Attrib("sample").Value(); }),
            "1");
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, please check settings");
  s.ConnectionType = ctTCPClient;
  // The empty host name leaves two blanks between "to" and "port" in the expected text.
  s.HostName = "";
  s.NetPort = 1;
  f.Source->ApplySettings(s);
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, error connecting to  port 1");
  s.ConnectionType = ctTCP;
  s.NetPort = 0;
  f.Source->ApplySettings(s);
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, error opening port 0");
  s.ConnectionType = ctUDP;
  // 70000 lies above 65535, the highest port number, so opening must fail.
  s.NetPort = 70000;
  f.Source->ApplySettings(s);
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not Connected, error connecting to port 70000");
  EXPECT_TRUE(f.Wrapper.HasLog("Error in opening UDP port for Echo connection, port: 70000", true));
  // Settings without the frame-check elements.
  foundation::TXMLUnicode doc;
  doc.CreateElement("cfg");
  contract::TXMLi xml(&doc);
  f.Source->SaveToXML(&xml);
  std::string text;
  doc.SaveToString(text, false);
  EXPECT_EQ(text.find("IgnoreChksum"), std::string::npos);
  EXPECT_EQ(text.find("FilterList"), std::string::npos);
  EXPECT_NE(text.find("<SampleData>1</SampleData>"), std::string::npos);
}

TEST(ToteSettings, CommaText) {
  EXPECT_TRUE(CommaTextItems("").empty());
  EXPECT_EQ(CommaTextItems("a,b"), (std::vector<std::string>{"a", "b"}));
  // The quoted comma does not split its item, and the comma at the end adds an empty third item.
  EXPECT_EQ(CommaTextItems("\"a,b\",c,"), (std::vector<std::string>{"a,b", "c", ""}));
  EXPECT_EQ(CommaTextItems("\"say \"\"hi\"\"\""), (std::vector<std::string>{"say \"hi\""}));
}

}  // namespace
}  // namespace quillan::plugins::tote
