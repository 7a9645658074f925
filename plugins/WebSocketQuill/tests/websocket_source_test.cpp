// The WebSocket source against a real WebSocket server on loopback (the scripted peer):
// messages to values, failures, the connection's life, the watchdog, TLS and settings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contract/xml_i.h"
#include "plugins/WebSocketQuill/tests/websocket_test_support.h"

namespace quillan::plugins::testing {
namespace {

using namespace std::chrono_literals;
using websocket::dfJSON;
using websocket::dfSimpleText;
using websocket::dfXML;

// Runs the source against a scripted peer on loopback and checks what a host would see: values,
// change pushes, log lines and descriptions. The usual path is to load settings into a fixture,
// wait for the peer's open session, send a message, wait for the recording wrapper to note a
// change or a log line, and only then read values. The waits are needed because messages and
// connection events reach the source asynchronously. Where nothing should happen, a test waits for
// a later sign or pauses briefly before it checks the counts.
const std::string kWorld = "Zürich – Łódź – 東京";

// ---- messages to values ------------------------------------------------------------------

TEST(WebSocketSourceMessages, EachFormatServesTheNewestMessage) {
  TTempFolder dir;
  const std::string style = dir.File("flat.xslt");
  // For a feed with city "Łódź" and team "東京" the result is an out element holding a city element
  // with name="Łódź" and the text "東京". The two style sheet cases read that attribute and that
  // text.
  WriteInPlace(style, R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)"
                      R"(<xsl:template match="/feed"><out><city name="{@city}"><xsl:value-of select="team"/></city>)"
                      R"(</out></xsl:template></xsl:stylesheet>)");
  // Column is the path of an element below the root and Row an attribute or JSON member; in XML an
  // empty Row reads the element's text. Indices count from 1, and either part may stand in an
  // outer pair of angle brackets. With two "a" elements, a<3> wraps round to the first and gives
  // "1" when wrapIndices is on, and finds nothing when it is off. A style sheet file that is
  // missing leaves the message untransformed.
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Settings;
    std::string Message;
    std::string Column, Row, Expected;
  } cases[] = {
      {"text ascii", {}, "hello", "", "data", "hello"},
      {"text world", {}, kWorld, "", "data", kWorld},
      {"xml root attribute", {{"dataFormat", "1"}}, R"(<feed city="Zürich"><team>Lions</team></feed>)", "", "city",
       "Zürich"},
      {"xml world text", {{"dataFormat", "1"}}, "<feed><team>" + kWorld + "</team></feed>", "team", "", kWorld},
      {"xml column in brackets", {{"dataFormat", "1"}}, "<feed><a>1</a><a>2</a></feed>", "<a<2>>", "", "2"},
      {"xml wrapped index", {{"dataFormat", "1"}, {"wrapIndices", "1"}}, "<feed><a>1</a><a>2</a></feed>", "a<3>", "",
       "1"},
      {"xml unwrapped index", {{"dataFormat", "1"}}, "<feed><a>1</a><a>2</a></feed>", "a<3>", "", "<none>"},
      {"xslt merged under root", {{"dataFormat", "1"}, {"xsltfile", style}},
       R"(<feed city="Łódź"><team>東京</team></feed>)", "city", "name", "Łódź"},
      {"xslt text", {{"dataFormat", "1"}, {"xsltfile", style}}, R"(<feed city="x"><team>東京</team></feed>)", "city",
       "", "東京"},
      {"xslt file missing", {{"dataFormat", "1"}, {"xsltfile", dir.File("none.xslt")}},
       R"(<feed city="Malmö"/>)", "", "city", "Malmö"},
      {"json nested number", {{"dataFormat", "2"}}, R"({"game":{"home":{"score":21}}})", "game\\home", "score", "21"},
      {"json world", {{"dataFormat", "2"}}, R"({"game":{"city":"Zürich – Łódź – 東京"}})", "game", "city", kWorld},
      {"json row in brackets", {{"dataFormat", "2"}}, R"({"a":[{"v":1},{"v":2}]})", "a<2>", "<v>", "2"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    // A new peer and a new fixture for each case start the change count at zero, so
    // WaitForChanges(1) can only be met by this case's message.
    TWebSocketPeer peer;
    TWebSocketFixture f;
    ASSERT_TRUE(f.Connect(peer.URL(), k.Settings));
    // The peer sends only to sessions that are open, so a message sent earlier would reach nobody.
    ASSERT_TRUE(peer.WaitForOpenSessions(1));
    ASSERT_TRUE(peer.SendText(k.Message));
    ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
    EXPECT_EQ(f.Value(k.Column, k.Row), k.Expected);
  }
}

// Each way a message can fail must log an error, push no change and leave the served document as
// it was. The failing stage shows in the start of the log line: a cut message is reported as a
// processing error without a style sheet, but as a loading error with one.
TEST(WebSocketSourceMessages, FailedMessagesKeepThePreviousDocumentAndPushNothing) {
  TTempFolder dir;
  const std::string broken = dir.File("broken.xslt");
  // The style sheet is cut off before its closing tag, so loading it fails before any message can
  // be transformed.
  WriteInPlace(broken, "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:bogus/>");
  const std::string notXml = dir.File("text.xslt");
  // This style sheet loads and runs, but its output is the bare text "plain". That is not an XML
  // document, so the failure comes after the transformation.
  WriteInPlace(notXml, R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)"
                       R"(<xsl:output method="text"/><xsl:template match="/">plain</xsl:template></xsl:stylesheet>)");
  const std::string good = dir.File("good.xslt");
  WriteInPlace(good, R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)"
                     R"(<xsl:template match="/"><out><v><xsl:value-of select="/m"/></v></out></xsl:template>)"
                     R"(</xsl:stylesheet>)");
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Settings;
    std::string Good, Bad, Column, Row, Expected, Log;
  } cases[] = {
      {"xml", {{"dataFormat", "1"}}, "<m>first</m>", "<m>cut", "", "", "first",
       "EXMLErrorError processing XML Data. "},
      {"json", {{"dataFormat", "2"}}, R"({"m":"first"})", R"({"m":)", "", "m", "first", "Error parsing JSON data. "},
      {"xslt message", {{"dataFormat", "1"}, {"xsltfile", good}}, "<m>first</m>", "<m>cut", "v", "", "first",
       "EXMLErrorError loading XML Data. "},
      {"xslt style sheet", {{"dataFormat", "1"}, {"xsltfile", broken}}, "", "<m>x</m>", "", "", "<none>",
       "EXSLTErrorError loading XSL document."},
      {"xslt result", {{"dataFormat", "1"}, {"xsltfile", notXml}}, "", "<m>x</m>", "", "", "<none>",
       "EXMLErrorError processing XML Data. "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    TWebSocketPeer peer;
    TWebSocketFixture f;
    ASSERT_TRUE(f.Connect(peer.URL(), k.Settings));
    ASSERT_TRUE(peer.WaitForOpenSessions(1));
    // The expected count is 1 when a good message went first and 0 otherwise; the bad message must
    // not raise it.
    std::size_t changes = 0;
    if (!k.Good.empty()) {
      ASSERT_TRUE(peer.SendText(k.Good));
      ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
      changes = 1;
    }
    ASSERT_TRUE(peer.SendText(k.Bad));
    ASSERT_TRUE(f.Wrapper.WaitForLog(k.Log));
    const int at = f.LogIndex(k.Log);
    ASSERT_GE(at, 0);
    EXPECT_TRUE(f.Wrapper.Log()[at].IsError);
    // rfind with position 0 tests for a prefix, so the line may go on with details of the error
    // after the expected text.
    EXPECT_EQ(f.Wrapper.Log()[at].Text.rfind(k.Log, 0), 0u) << f.Wrapper.Log()[at].Text;
    // The log line comes before any push would: give a push the time to show.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(f.Wrapper.ChangeCount(), changes);
    EXPECT_EQ(f.Value(k.Column, k.Row), k.Expected);
  }
}

TEST(WebSocketSourceMessages, FramesBinaryAndTheSizeCap) {
  TWebSocketPeer peer;
  contract::TWebSocketClientOptions options = FastClientOptions();
  // A short interval lets the reconnect at the end of this test come quickly.
  options.ReconnectIntervalMs = 50;
  TWebSocketFixture f({}, options);
  // With logging on, the text of each message is written to the log, which the checks for "forged"
  // and "binary" need.
  ASSERT_TRUE(f.Connect(peer.URL(), {{"logging", "1"}}));
  ASSERT_TRUE(peer.WaitForOpenSessions(1));
  // Fragmented in pieces that split characters.
  ASSERT_TRUE(peer.SendText(kWorld, 5));
  // "Zürich" and the space take 8 bytes, so the second 5-byte frame ends after two of the three
  // bytes of the dash. Only the joined message is valid UTF-8, and it must count as one change.
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
  EXPECT_EQ(f.Value("", "data"), kWorld);
  // Binary frames are skipped.
  ASSERT_TRUE(peer.SendBinary("\x01\x02 binary"));
  ASSERT_TRUE(peer.SendText("line\r\nforged\tline\\"));
  ASSERT_TRUE(f.Wrapper.WaitForChanges(2));
  // The served value keeps the line break, tab and backslash as sent. The log shows them as escape
  // sequences, so message text cannot start a log line of its own.
  EXPECT_EQ(f.Value("", "data"), "line\r\nforged\tline\\");
  ASSERT_TRUE(f.Wrapper.WaitForLog("forged"));
  EXPECT_TRUE(f.Wrapper.HasLog("line\\r\\nforged\\tline\\\\", false));
  // Frames arrive in order and the later text is already in the log, so a line for the binary
  // frame would be there by now.
  EXPECT_EQ(f.LogIndex("binary"), -1);

  // Past the cap: an error line, the connection closed, the watchdog reconnects.
  ASSERT_TRUE(peer.SendText(std::string(contract::kMaxWebSocketMessageSize + 1, 'x')) || true);
  // The message is 16777217 bytes long, one more than the cap. The result of sending it is
  // ignored, since the client may close while the peer is still writing.
  ASSERT_TRUE(f.Wrapper.WaitForLog("Message larger than 16777216 bytes; closing the connection.")) << [&] {
    std::string all;
    // Each line is cut to 200 bytes, because with logging on a line can be as long as a message.
    for (const auto& line : f.Wrapper.Log()) all += line.Text.substr(0, 200) + "\n";
    return all;
  }();
  ASSERT_TRUE(f.Wrapper.WaitForLog("Disconnected."));
  ASSERT_TRUE(peer.WaitForConnections(2));
  ASSERT_TRUE(peer.WaitForOpenSessions(1));
  // The two changes are the joined text and the escaped line. The oversized message added none,
  // and the last document outlives the lost connection.
  EXPECT_EQ(f.Wrapper.ChangeCount(), 2u);
  EXPECT_EQ(f.Value("", "data"), "line\r\nforged\tline\\");
}

TEST(WebSocketSourceMessages, MessagesBeforeTheConnectionAreDropped) {
  TWebSocketFixture f;
  // The handler is called directly on a source that has neither settings nor a connection, so the
  // text must be dropped without a push.
  f.Source->ProcessMessage("early");
  EXPECT_EQ(f.Wrapper.ChangeCount(), 0u);
  EXPECT_EQ(f.Value("", "data"), "<none>");
}

TEST(WebSocketSourceMessages, MultiCellReadsAndBrowseOutput) {
  TWebSocketPeer peer;
  TWebSocketFixture f;
  ASSERT_TRUE(f.Connect(peer.URL(), {{"dataFormat", "1"}}));
  ASSERT_TRUE(peer.WaitForOpenSessions(1));
  ASSERT_TRUE(peer.SendText(R"(<feed n="2"><a>1</a><a v="x">2</a></feed>)"));
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));

  // Reads several cells in one request, with BeginGetData and EndGetData around the read as a
  // pair. The request sets N to 1, so a<N+1> means the second "a" element.
  auto read = [&](std::vector<std::pair<std::string, std::string>> Cells, contract::TResultArray& Data) {
    auto request = contract::testing::MakeRequest({{{"t", ""}, {"N", "1"}}, {}, Cells});
    f.Source->BeginGetData();
    const bool result = f.Source->GetMultiDataFromXML(request.get(), Data);
    f.Source->EndGetData();
    return result;
  };
  // The array is given one slot for each requested cell before the read, which fills the slots in
  // request order.
  contract::TResultArray data(3);
  // The outcome is the last cell's.
  EXPECT_FALSE(read({{"a<N+1>", ""}, {"", "n"}, {"missing", ""}}, data));
  EXPECT_EQ(data, (contract::TResultArray{"2", "2", ""}));
  contract::TResultArray two(2);
  EXPECT_TRUE(read({{"missing", ""}, {"<a<2>>", "v"}}, two));
  EXPECT_EQ(two, (contract::TResultArray{"", "x"}));

  bool ok = false;
  EXPECT_EQ(CaptureXML([&](contract::IXML* xml) { return f.Source->GetBrowseData(nullptr, "", xml); }, &ok),
            "<data><feed n=\"2\"><a>1</a><a v=\"x\">2</a></feed></data>");
  EXPECT_TRUE(ok);
  // The source offers one table, and its name is empty.
  EXPECT_EQ(CaptureXML([&](contract::IXML* xml) { return f.Source->GetTables(xml); }),
            "<data><tables><table name=\"\"/></tables></data>");
}

// ---- the connection -------------------------------------------------------------------

TEST(WebSocketSourceConnection, LogLinesDropAndReconnect) {
  TWebSocketPeer peer;
  TWebSocketFixture f;
  // The token stands in for a secret in the query, so that the log can be searched for it
  // afterwards.
  const std::string url = peer.URL() + "?token=s3cret";
  ASSERT_TRUE(f.Connect(url));
  ASSERT_TRUE(peer.WaitForOpenSessions(1));
  // The peer closes without a closing handshake, so the source must report a lost connection as an
  // error before it logs the disconnect.
  peer.DropAll();
  ASSERT_TRUE(peer.WaitForConnections(2));
  ASSERT_TRUE(f.Wrapper.WaitForLog("Connected.") && peer.WaitForOpenSessions(1));
  // The wait for "Connected." above can be met by the line of the first connection. This loop
  // looks for one that follows "Disconnected.", for at most 500 turns of 10 ms, or about 5
  // seconds.
  for (int i = 0; i < 500 && f.LogIndex("Connected.", f.LogIndex("Disconnected.")) < 0; ++i)
    std::this_thread::sleep_for(10ms);
  const auto log = f.Wrapper.Log();
  std::vector<std::string> texts;
  for (const auto& line : log) texts.push_back(line.Text);
  ASSERT_GE(texts.size(), 4u);
  // The name of the query parameter stays readable and only its value is replaced.
  EXPECT_EQ(texts[0], "Connecting to host. URL: " + peer.URL() + "?token=(redacted)");
  EXPECT_EQ(texts[1], "Connected.");
  const int lost = f.LogIndex("Connection lost: ");
  const int disconnected = f.LogIndex("Disconnected.");
  ASSERT_GE(lost, 2);
  EXPECT_TRUE(log[lost].IsError);
  // The disconnect line follows the error directly, with no other line between them.
  EXPECT_EQ(disconnected, lost + 1);
  EXPECT_GT(f.LogIndex("Connected.", disconnected), disconnected);
  EXPECT_TRUE(f.Source->Connected());
  // Every line is searched, not just the one with the URL, so an error text that quoted the
  // address would be caught too.
  for (const auto& text : texts) EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

// A host that reads the state when the source says it connected or lost the connection
// finds it already so.
TEST(WebSocketSourceConnection, TheStateIsSetBeforeTheLineThatTellsIt) {
  // Stands between the source and the recording wrapper. It asks the source for its state inside
  // the log call itself, which is the moment a host would ask, and then passes the call on so that
  // the fixture's waits still work.
  struct TStateAtLog final : contract::TNonRefCountedObject<contract::IQuillanWrapper> {
    TRecordingWrapper& Inner;
    const TWebSocketSource* Source = nullptr;
    std::mutex Lock;
    std::vector<std::string> Seen;
    explicit TStateAtLog(TRecordingWrapper& W) : Inner(W) {}
    void DataChanged(std::string_view T) override { Inner.DataChanged(T); }
    void AddLogMessage(bool E, std::string_view M) override {
      if (M == "Connected." || M == "Disconnected.") {
        // The lock guards Seen, which the test also reads, and is released before the call is
        // passed on.
        std::lock_guard lock(Lock);
        Seen.push_back(std::string(M) + (Source->Connected() ? " connected" : " not connected"));
      }
      Inner.AddLogMessage(E, M);
    }
    bool LockFactory() override { return true; }
    bool UnlockFactory() override { return true; }
    std::string GetSourceName() override { return "test"; }
  };
  TWebSocketPeer peer;
  TWebSocketFixture f;
  TStateAtLog wrapper(f.Wrapper);
  // The pointer must be set before Init, because AddLogMessage uses it as soon as a connection
  // line arrives.
  wrapper.Source = f.Source.Get();
  f.Source->Init(&wrapper);
  ASSERT_TRUE(f.Connect(peer.URL()));
  peer.DropAll();
  ASSERT_TRUE(f.Wrapper.WaitForLog("Disconnected."));
  // The wrapper is declared after the fixture and so is destroyed before it. Unlinking first keeps
  // the source from calling a wrapper that is gone.
  f.Source->UnlinkWrapper();
  std::lock_guard lock(wrapper.Lock);
  // There may be more than two entries, since the source can reconnect before it is unlinked. Only
  // the first pair is checked.
  ASSERT_GE(wrapper.Seen.size(), 2u);
  EXPECT_EQ(wrapper.Seen[0], "Connected. connected");
  EXPECT_EQ(wrapper.Seen[1], "Disconnected. not connected");
}

TEST(WebSocketSourceConnection, ThreeFailedAttemptsThenQuietAndTheDescriptions) {
  TWebSocketPeer peer(TPeerOptions::WithMode(TPeerMode::pmRefuseHandshake));
  TWebSocketFixture f;
  EXPECT_EQ(f.Source->GetConfigDescription(), "Host not defined.");
  f.Load({{"hostURL", "ws://user:pw@127.0.0.1:" + std::to_string(peer.Port()) + "/feed?key=abc"}});
  // The shown address keeps the user name, drops the password with its colon, and replaces the
  // value of the key.
  const std::string shown = "ws://user@127.0.0.1:" + std::to_string(peer.Port()) + "/feed?key=(redacted)";
  // The first attempt and three more, then nothing.
  ASSERT_TRUE(peer.WaitForConnections(4));
  // The peer counts an attempt before the client has seen it fail.
  ASSERT_TRUE(f.Wrapper.WaitForLogs("WebSocket handshake failed: The WebSocket handshake was declined by the remote peer", 4));
  // The pause gives a fifth attempt time to show up before the count is checked.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(peer.Connections(), 4);

  // While nothing runs, a description asks for one attempt; asking again while that attempt is
  // under way adds none (a loaded machine may still be winding the last failure down at first).
  peer.SetMode(TPeerMode::pmAccept);
  // The call returns the state as it is now and does not wait for the attempt it asks for, hence
  // "Not connect" although the peer now accepts.
  EXPECT_EQ(f.Source->GetConfigDescription(), "Not connect to host: " + shown);
  // At most 200 turns of 50 ms, or about 10 seconds. Asking again matters when the first request
  // came before the failed run had ended.
  for (int i = 0; i < 200 && peer.Connections() < 5; ++i) {
    std::this_thread::sleep_for(50ms);
    f.Source->GetConfigDescription();
  }
  ASSERT_TRUE(f.Wrapper.WaitForLog("Connected."));
  // However often the loop asked, exactly one attempt was added to the first four.
  EXPECT_EQ(peer.Connections(), 5);
  EXPECT_EQ(f.Source->GetConfigDescription(), "Connected to host: " + shown);
}

TEST(WebSocketSourceConnection, ADescriptionDuringAHangingHandshakeAddsNoAttempt) {
  TWebSocketPeer peer(TPeerOptions::WithMode(TPeerMode::pmHangHandshake));
  TWebSocketFixture f;
  f.Load({{"hostURL", peer.URL()}});
  ASSERT_TRUE(peer.WaitForConnections(1));
  // An attempt that hangs still counts as running, so none of the five calls may start another,
  // and the peer's count stays at 1.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.Source->GetConfigDescription(), "Not connect to host: " + peer.URL());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(peer.Connections(), 1);
  // Stopping cuts the hanging attempt short.
  f.Load({{"hostURL", ""}});
  // There is no wait before this check: loading an empty host must have logged the line by the
  // time it returns.
  EXPECT_TRUE(f.Wrapper.HasLog("Disconnecting...", false));
}

// Switches hosts while the old server is sending without a pause. Once Configure returns, no
// message from the old connection may be logged or served.
TEST(WebSocketSourceConnection, ConfigureSwitchesServersUnderAFlood) {
  TWebSocketPeer oldServer, newServer;
  TQNConfig wanted;
  // Plays the setup dialog: it replaces the offered settings with those in wanted and returns true
  // for OK. It holds a reference, so wanted is filled in before Configure is called.
  TWebSocketFixture f([&](TQNConfig& Config) {
    Config = wanted;
    return true;
  });
  ASSERT_TRUE(f.Connect(oldServer.URL(), {{"logging", "1"}}));
  ASSERT_TRUE(oldServer.WaitForOpenSessions(1));
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    for (int i = 0; flooding && i < 100000; ++i) oldServer.SendText("old" + std::to_string(i));
  });
  // Twenty changes show that the flood is being processed, so the switch happens in the middle of
  // it.
  ASSERT_TRUE(f.Wrapper.WaitForChanges(20));
  // Starting from the current settings changes only the host. Logging stays on, and the check for
  // old messages depends on it.
  wanted = f.Source->Settings();
  wanted.HostURL = newServer.URL();
  ASSERT_TRUE(f.Source->Configure());
  // The position is taken after Configure has returned, so lines from the old server up to that
  // point are allowed and any later one is a failure.
  const std::size_t logAfter = f.Wrapper.Log().size();
  ASSERT_TRUE(newServer.WaitForOpenSessions(1));
  ASSERT_TRUE(newServer.SendText("new"));
  ASSERT_TRUE(f.Wrapper.WaitForLog("new"));
  flooding = false;
  flood.join();
  const auto log = f.Wrapper.Log();
  // With logging on, a late message such as "old57" would leave a line that starts with "old".
  for (std::size_t i = logAfter; i < log.size(); ++i) EXPECT_EQ(log[i].Text.rfind("old", 0), std::string::npos) << log[i].Text;
  EXPECT_EQ(f.Value("", "data"), "new");
  EXPECT_EQ(f.Source->Settings().HostURL, newServer.URL());
}

TEST(WebSocketSourceConnection, CancelAndClearData) {
  TWebSocketPeer peer;
  bool confirm = false, clear = false;
  int shown = 0;
  TWebSocketFixture f([&](TQNConfig& Config) {
    ++shown;
    Config.HostURL = "ws://127.0.0.1:1/elsewhere";
    Config.ClearData = clear;
    return confirm;
  });
  ASSERT_TRUE(f.Connect(peer.URL()));
  ASSERT_TRUE(peer.WaitForOpenSessions(1));
  ASSERT_TRUE(peer.SendText("kept"));
  ASSERT_TRUE(f.Wrapper.WaitForChanges(1));

  // Cancel, with and without Clear Data: nothing changes, the connection stays.
  for (bool c : {false, true}) {
    clear = c;
    EXPECT_FALSE(f.Source->Configure());
    EXPECT_EQ(f.Value("", "data"), "kept");
    EXPECT_EQ(f.Source->Settings().HostURL, peer.URL());
    EXPECT_TRUE(f.Source->Connected());
  }
  // Still the first connection: cancelling neither stopped it nor opened another.
  EXPECT_EQ(peer.Connections(), 1);
  EXPECT_FALSE(f.Wrapper.HasLog("Disconnecting...", false));

  // OK with Clear Data: the document goes, the line is logged, the new settings hold.
  confirm = true;
  EXPECT_TRUE(f.Source->Configure());
  // The dialog was shown for the two cancelled rounds and this accepted one.
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(f.Value("", "data"), "<none>");
  EXPECT_TRUE(f.Wrapper.HasLog("Table data cleared.", false));
  EXPECT_EQ(f.Source->Settings().HostURL, "ws://127.0.0.1:1/elsewhere");
  // Clear Data is an order for this one call. It is carried out and not kept, or it would apply
  // again later.
  EXPECT_FALSE(f.Source->Settings().ClearData);
}

// ---- TLS -------------------------------------------------------------------------------

TEST(WebSocketSourceTLS, TrustedServesUntrustedOrWrongHostRefused) {
  const auto& trusted = TTrustedPKI::Get();
  {
    TWebSocketPeer peer(TPeerOptions::WithTls(trusted.PKI.ServerCertificate, trusted.PKI.ServerKey));
    TWebSocketFixture f;
    ASSERT_TRUE(f.Connect(peer.URL("localhost")));
    ASSERT_TRUE(peer.WaitForOpenSessions(1));
    // The client must name the host from the URL in the TLS handshake, not the address it resolved
    // to.
    EXPECT_EQ(peer.LastSNI(), "localhost");
    ASSERT_TRUE(peer.SendText(kWorld));
    ASSERT_TRUE(f.Wrapper.WaitForChanges(1));
    EXPECT_EQ(f.Value("", "data"), kWorld);
  }
  {
    // ws:// with Enable TLS is TLS too.
    TWebSocketPeer peer(TPeerOptions::WithTls(trusted.PKI.ServerCertificate, trusted.PKI.ServerKey));
    TWebSocketFixture f;
    // The peer speaks only TLS, so connecting at all proves that the setting overrides the plain
    // scheme.
    ASSERT_TRUE(f.Connect("ws://127.0.0.1:" + std::to_string(peer.Port()) + "/", {{"enableTLS", "1"}}));
  }
  // This certificate covers both names used on loopback, so the host name cannot be the reason for
  // its refusal.
  const TTestPKI stranger = MakeTestPKI({"DNS:localhost", "IP:127.0.0.1"});
  const TTestPKI otherHost = MakeTestPKI({"DNS:elsewhere.example"});
  struct Case {
    const char* Name;
    const TTestPKI* Server;
  } cases[] = {{"untrusted CA", &stranger}, {"wrong host name", &otherHost}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    TWebSocketPeer peer(TPeerOptions::WithTls(k.Server->ServerCertificate, k.Server->ServerKey));
    TWebSocketFixture f;
    f.Load({{"hostURL", peer.URL("localhost")}});
    ASSERT_TRUE(f.Wrapper.WaitForLog("TLS handshake failed: "));
    const int at = f.LogIndex("TLS handshake failed: ");
    EXPECT_TRUE(f.Wrapper.Log()[at].IsError);
    EXPECT_NE(f.Wrapper.Log()[at].Text.find("certificate verify failed"), std::string::npos) << f.Wrapper.Log()[at].Text;
    // The TCP connection is accepted, but no WebSocket handshake may complete, so the opening
    // request with its URL is never sent to such a server.
    EXPECT_EQ(peer.Sessions(), 0);
    EXPECT_FALSE(f.Source->Connected());
  }
}

// ---- settings ----------------------------------------------------------------------------

TEST(WebSocketSourceSettings, RoundTripOrderAndMissingElements) {
  TWebSocketFixture f;
  // An empty host means there is nothing to connect to, so the settings can be tested without a
  // peer.
  f.Load({{"hostURL", ""}, {"wrapIndices", "1"}, {"enableTLS", "1"}, {"logging", "1"}, {"dataFormat", "2"},
          {"encoding", "4"}, {"xsltfile", "/x/y.xslt"}});
  // The output is compared as one string, which fixes the order of the elements as well as their
  // values. An empty host is still written, as an empty element.
  EXPECT_EQ(CaptureXML([&](contract::IXML* xml) {
              f.Source->SaveToXML(xml);
              return true;
            }),
            "<data><hostURL/><wrapIndices>1</wrapIndices><enableTLS>1</enableTLS><logging>1</logging>"
            "<dataFormat>2</dataFormat><encoding>4</encoding><xsltfile>/x/y.xslt</xsltfile></data>");
  // Loads over the settings from above. Elements that are absent must fall back to their defaults
  // and not keep the earlier values, so encoding goes from 4 to 0.
  f.Load({{"hostURL", ""}});
  const TQNConfig c = f.Source->Settings();
  EXPECT_EQ(c.HostURL, "");
  EXPECT_FALSE(c.WrapIndices || c.EnableTLS || c.Logging || c.ClearData);
  EXPECT_EQ(c.DataFormat, 0);
  EXPECT_EQ(c.Encoding, 0);
  EXPECT_EQ(c.XSLTFile, "");
}

TEST(WebSocketSourceFactory, NamesAndCreation) {
  websocket::TWebSocketSourceFactory factory;
  EXPECT_EQ(factory.GetUID(), contract::MakeQuillanUID("WSQN"));
  EXPECT_EQ(factory.GetName(), "WebSocket Quillan Source");
  EXPECT_EQ(factory.GetDescription(), "Provides access to data over WebSocket.");
  // From here on the new source is used through the general interface alone. Without settings it
  // has no host, which its description says, and a successful creation leaves the factory's last
  // error empty.
  contract::TInterfacePtr<contract::IQuillan> source;
  ASSERT_TRUE(factory.CreateQuillan(source));
  EXPECT_EQ(source->GetName(), "WebSocket Quillan Source");
  EXPECT_EQ(source->GetRepresentMode(), contract::rmTree);
  EXPECT_EQ(source->GetConfigDescription(), "Host not defined.");
  EXPECT_EQ(factory.GetLastError(), "");
}

}  // namespace
}  // namespace quillan::plugins::testing
