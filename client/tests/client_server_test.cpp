// The client against the real voQuillanServer with its plug-ins, on a loopback port.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/tests/client_test_support.h"
#include "tests/e2e/quillan_server_harness.h"

namespace quillan::client {
namespace {

using testing::PumpUntil;
using testing::TClientRef;
using testing::TRecordingSink;

// Drives a client through its public interface against a server process started anew for each
// test. The fixture's sink appends to Events while the test thread dispatches, so a test pumps
// before it reads them and clears them before an action whose own events it wants to see. Requests
// return their result directly and leave the reason for a failure in LastError. The last test goes
// round the client and speaks the wire protocol itself, to see the ids in the replies.
constexpr const char* kXMLType = "XML Quillan Source";

// The named file need not exist for the server to accept the settings: the tests also pass paths
// they never create.
std::string XMLSettings(const std::string& FileName) {
  return "<cfg><xmlfilename>" + e2e::XmlAttr(FileName) + "</xmlfilename></cfg>";
}

class ClientServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Server.Port(), 0) << Server.LogText();
    IQuillanClient* client = nullptr;
    ASSERT_TRUE(CreateQuillanClient(&client));
    // Takes over the reference from CreateQuillanClient without an AddRef, so it is released once,
    // in TearDown.
    Client.P = client;
    std::uint32_t cookie = 0;
    // Advised before any Connect, since a client without a sink queues no events and the first
    // state changes would be lost. The cookie is dropped because the sink stays for the whole
    // test.
    ASSERT_TRUE(Client->Advise(&Sink, cookie));
    DataFile = Server.Folder() + "/scores.xml";
    std::ofstream(DataFile) << R"(<scores><home score="21"/></scores>)";
  }

  void TearDown() override {
    // googletest runs TearDown even when an ASSERT in SetUp failed, so P can still be null here.
    if (Client.P != nullptr) Client.P->Release();
    // Keeps the destructor of TClientRef from releasing the same reference again.
    Client.P = nullptr;
    // Stopped before the report is read, so that findings from the server's shutdown can count
    // too. ServerStopEndsTheConnection has already called Stop by this point.
    Server.Stop();
    EXPECT_EQ(Server.SanitizerReport(), "");
  }

  // Returns once the client is connected, knows some types and has reported a list update. On a
  // second connection the types kept from the first already satisfy TypeCount, so the update
  // event, looked for in the freshly cleared Events, is what shows that new data came. False means
  // that Connect refused or that PumpUntil's ten seconds ran out.
  bool ConnectAndWait() {
    Events.clear();
    if (!Client->Connect("127.0.0.1", Server.Port())) return false;
    return PumpUntil(*Client, [&] { return Client->Connected() && Client->TypeCount() > 0 && Updated(); });
  }
  bool Updated() const {
    for (const auto& e : Events)
      if (e.State == -1) return true;
    return false;
  }
  // Leaves out the list updates (-1), which may fall anywhere between state changes, so that tests
  // can compare whole sequences: recorded 1, -1, 0 gives 1, 0.
  std::vector<int> States() const {
    std::vector<int> states;
    for (const auto& e : Events)
      if (e.State >= 0) states.push_back(e.State);
    return states;
  }
  // The lookup hands out a reference, so the type is copied before Release.
  std::string TypeOf(const std::string& Name) {
    IvoQuillan* q = nullptr;
    if (!Client->GetQuillanByName(Name, &q)) return "<none>";
    const std::string type = q->TypeName();
    q->Release();
    return type;
  }

  e2e::TServerProcess Server;
  // Declared before Sink, which holds a reference to it.
  std::vector<TRecordingSink::TEntry> Events;
  TRecordingSink Sink{"sink", Events};
  TClientRef Client{nullptr};
  std::string DataFile;
};

TEST_F(ClientServer, ConnectsLogsInAndReceivesListsAndTypes) {
  ASSERT_TRUE(ConnectAndWait()) << Client->LastError();
  EXPECT_EQ(States(), (std::vector<int>{cs_Resolving, cs_Connecting, cs_Connected}));
  EXPECT_EQ(Client->State(), cs_Connected);
  EXPECT_EQ(Client->QuillCount(), 0);
  std::vector<std::string> types;
  for (int i = 0; i < Client->TypeCount(); ++i) {
    std::string name;
    ASSERT_TRUE(Client->GetTypeName(i, name));
    types.push_back(name);
  }
  // Looked up by name because the order of the types is not part of the check.
  EXPECT_NE(std::find(types.begin(), types.end(), kXMLType), types.end());
  EXPECT_NE(std::find(types.begin(), types.end(), "TestQuill"), types.end());
  // Filled beforehand to show that a failed lookup empties it.
  std::string name = "x";
  EXPECT_FALSE(Client->GetTypeName(Client->TypeCount(), name));
  EXPECT_EQ(name, "");
  EXPECT_FALSE(Client->GetTypeName(-1, name));
  EXPECT_TRUE(Server.WaitForLog("Quillan client connected"));
}

TEST_F(ClientServer, AdministrativeRequests) {
  ASSERT_TRUE(ConnectAndWait()) << Client->LastError();
  const std::string valid = XMLSettings(DataFile);
  // The steps run in order and build on each other: the duplicate needs the first add, and the
  // config steps need its source.
  struct TStep {
    const char* What;
    std::function<bool()> Call;
    bool Result;
    const char* LastError;
  } steps[] = {
      {"add", [&] { return Client->AddQuillan("Scores", kXMLType, valid); }, true, ""},
      {"duplicate name", [&] { return Client->AddQuillan("Scores", kXMLType, valid); }, false, "Name already exists"},
      {"unknown type", [&] { return Client->AddQuillan("Other", "No Such Type", valid); }, false, "Unknown type"},
      {"set config", [&] { return Client->SetConfig("Scores", XMLSettings(DataFile + ".2")); }, true, ""},
      {"invalid configuration", [&] { return Client->SetConfig("Scores", "<settings/>"); }, false,
       "Invalid configuration"},
      {"set config of unknown source", [&] { return Client->SetConfig("Nobody", valid); }, false, "Unknown quillan"},
      {"get config of unknown source", [&] { std::string c; return Client->GetConfig("Nobody", c); }, false,
       "Unknown quillan"},
      {"delete unknown source", [&] { return Client->DeleteQuillan("Nobody"); }, false, "Unknown Quillan"},
  };
  for (const TStep& step : steps) {
    EXPECT_EQ(step.Call(), step.Result) << step.What;
    // A success must also clear the error of the step before: "set config" follows "Unknown type"
    // and expects an empty text. Case counts as well: a missing source is "Unknown quillan" to the
    // config requests but "Unknown Quillan" to delete.
    EXPECT_EQ(Client->LastError(), step.LastError) << step.What;
  }

  std::string config;
  ASSERT_TRUE(Client->GetConfig("Scores", config)) << Client->LastError();
  // The ".2" shows that the accepted change was stored and that the rejected one after it left it
  // alone.
  EXPECT_NE(config.find("<xmlfilename>" + DataFile + ".2</xmlfilename>"), std::string::npos) << config;

  Client->RefreshQuills();
  // RefreshQuills is judged by LastError and by the list it leaves.
  EXPECT_EQ(Client->LastError(), "");
  ASSERT_EQ(Client->QuillCount(), 1);
  IvoQuillan* q = nullptr;
  ASSERT_TRUE(Client->GetQuillanByIndex(0, &q));
  EXPECT_EQ(q->Name(), "Scores");
  EXPECT_EQ(q->TypeName(), kXMLType);
  q->Release();
  EXPECT_EQ(TypeOf("sCORES"), kXMLType);
  EXPECT_FALSE(Client->GetQuillanByIndex(1, &q));
  // The pointer still held the released object, so the failed lookup itself must have set it to
  // null.
  EXPECT_EQ(q, nullptr);
  EXPECT_FALSE(Client->GetQuillanByIndex(-1, &q));

  EXPECT_TRUE(Client->DeleteQuillan("Scores")) << Client->LastError();
  Client->RefreshQuills();
  EXPECT_EQ(Client->QuillCount(), 0);
  EXPECT_EQ(TypeOf("Scores"), "<none>");
}

// Settings texts travel as UTF-8 both ways: characters no 8-bit code page holds survive.
TEST_F(ClientServer, SettingsTextOutsideWindows1252RoundTrips) {
  ASSERT_TRUE(ConnectAndWait()) << Client->LastError();
  const std::string first = Server.Folder() + "/Ωmega_日本_€.xml";
  // The emoji lies beyond the 16-bit range and takes four bytes in UTF-8.
  const std::string second = Server.Folder() + "/Ψ_кириллица_😀.xml";
  ASSERT_TRUE(Client->AddQuillan("Unicode", kXMLType, XMLSettings(first))) << Client->LastError();
  std::string config;
  ASSERT_TRUE(Client->GetConfig("Unicode", config)) << Client->LastError();
  EXPECT_NE(config.find(first), std::string::npos) << config;
  ASSERT_TRUE(Client->SetConfig("Unicode", XMLSettings(second))) << Client->LastError();
  ASSERT_TRUE(Client->GetConfig("Unicode", config)) << Client->LastError();
  EXPECT_NE(config.find(second), std::string::npos) << config;
}

TEST_F(ClientServer, DisconnectKeepsTheListsAndConnectsAgain) {
  ASSERT_TRUE(ConnectAndWait()) << Client->LastError();
  ASSERT_TRUE(Client->AddQuillan("Kept", kXMLType, XMLSettings(DataFile)));
  Client->RefreshQuills();
  const int types = Client->TypeCount();
  ASSERT_EQ(Client->QuillCount(), 1);

  Events.clear();
  Client->Disconnect();
  EXPECT_EQ(Client->State(), cs_Disconnected);
  // The state has already changed when Disconnect returns, but its event reaches the sink only by
  // dispatching.
  ASSERT_TRUE(PumpUntil(*Client, [&] { return !States().empty(); }));
  EXPECT_EQ(States(), (std::vector<int>{cs_Disconnected}));
  EXPECT_EQ(Client->QuillCount(), 1);
  EXPECT_EQ(Client->TypeCount(), types);
  // The kept list still names this source, yet a request needs a live connection.
  EXPECT_FALSE(Client->DeleteQuillan("Kept"));
  EXPECT_EQ(Client->LastError(), "Not connected");

  ASSERT_TRUE(ConnectAndWait()) << Client->LastError();
  EXPECT_EQ(States(), (std::vector<int>{cs_Resolving, cs_Connecting, cs_Connected}));
  // The source outlived the connection that added it, so the server holds it independently of its
  // clients.
  EXPECT_TRUE(Client->DeleteQuillan("Kept")) << Client->LastError();

  // Connect while connected: the old connection ends first, each change reported once.
  Events.clear();
  ASSERT_TRUE(Client->Connect("127.0.0.1", Server.Port()));
  ASSERT_TRUE(PumpUntil(*Client, [&] { return States().size() >= 4; }));
  EXPECT_EQ(States(), (std::vector<int>{cs_Disconnected, cs_Resolving, cs_Connecting, cs_Connected}));
}

// Disconnect at once after Connect, many times over (the connection thread is caught at every
// step): once Disconnect returns the state is cs_Disconnected and stays so, and what each
// cycle reported is the start of the connection's sequence closed by cs_Disconnected, so the
// next Connect's first change is reported too.
TEST_F(ClientServer, DisconnectRightAfterConnectLeavesNoStateBehind) {
  constexpr int kCycles = 5000;
  const std::vector<int> sequence = {cs_Resolving, cs_Connecting, cs_Connected};
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    Events.clear();
    ASSERT_TRUE(Client->Connect("127.0.0.1", Server.Port()));
    Client->Disconnect();
    ASSERT_EQ(Client->State(), cs_Disconnected) << "cycle " << cycle;
    ASSERT_FALSE(Client->Connected()) << "cycle " << cycle;
    // Every event of the cycle was posted before Disconnect returned.
    Client->DispatchEvents();
    std::vector<int> states = States();
    if (states.empty()) continue;  // stopped before it began
    ASSERT_EQ(states.back(), cs_Disconnected) << "cycle " << cycle << ": " << ::testing::PrintToString(states);
    // With the closing state removed, the rest must be a prefix of the sequence: Resolving,
    // Connecting, Disconnected leaves the first two.
    states.pop_back();
    // A lone cs_Disconnected is wrong: it would end a connection whose start was never reported.
    ASSERT_FALSE(states.empty()) << "cycle " << cycle;
    // Must come before std::equal, which takes its length from states and would read past the end
    // of a shorter sequence.
    ASSERT_LE(states.size(), sequence.size()) << "cycle " << cycle << ": " << ::testing::PrintToString(states);
    ASSERT_TRUE(std::equal(states.begin(), states.end(), sequence.begin()))
        << "cycle " << cycle << ": " << ::testing::PrintToString(states);
  }
  Events.clear();
  // Nothing may trickle in from the connection threads after the last cycle.
  EXPECT_EQ(Client->DispatchEvents(), 0);
  EXPECT_EQ(Client->State(), cs_Disconnected);
}

// A request while not connected fails at once and says so, whatever the last error was.
TEST_F(ClientServer, RequestsWhileNotConnected) {
  std::string text = "x";
  EXPECT_FALSE(Client->AddQuillan("A", kXMLType, ""));
  EXPECT_EQ(Client->LastError(), "Not connected");
  ASSERT_TRUE(ConnectAndWait());
  ASSERT_TRUE(Client->AddQuillan("A", kXMLType, XMLSettings(DataFile)));
  // Leaves a different error behind, which the first case after Disconnect has to replace.
  EXPECT_FALSE(Client->AddQuillan("A", kXMLType, XMLSettings(DataFile)));
  EXPECT_EQ(Client->LastError(), "Name already exists");
  Client->Disconnect();
  struct TCase {
    const char* What;
    std::function<bool()> Call;
  } cases[] = {
      {"add", [&] { return Client->AddQuillan("B", kXMLType, ""); }},
      {"delete", [&] { return Client->DeleteQuillan("A"); }},
      {"get config", [&] { return Client->GetConfig("A", text); }},
      {"set config", [&] { return Client->SetConfig("A", "<cfg/>"); }},
  };
  for (const TCase& c : cases) {
    EXPECT_FALSE(c.Call()) << c.What;
    EXPECT_EQ(Client->LastError(), "Not connected") << c.What;
  }
  // It began as "x", so the refused GetConfig must have emptied it.
  EXPECT_EQ(text, "");
}

// The server ends the connection: the client reports it once and keeps its lists.
TEST_F(ClientServer, ServerStopEndsTheConnection) {
  ASSERT_TRUE(ConnectAndWait());
  const int types = Client->TypeCount();
  Events.clear();
  Server.Stop();
  // Waits for both, as State can change before the event has been dispatched.
  ASSERT_TRUE(PumpUntil(*Client, [&] { return Client->State() == cs_Disconnected && !States().empty(); }));
  EXPECT_EQ(States(), (std::vector<int>{cs_Disconnected}));
  EXPECT_EQ(Client->TypeCount(), types);
}

// The server answers every administrative request with the request's id, so a client can
// tell its answer from a late one; unasked lists and requests without an id carry none.
TEST_F(ClientServer, ServerEchoesRequestIds) {
  e2e::TProtocolClient raw(Server.Port());
  raw.Send(R"(<packet type="api" id="1"/>)");
  // The one login request is answered by two packets, and both carry its id.
  EXPECT_EQ(e2e::Attr(raw.Expect("quills"), "id"), "1");
  EXPECT_EQ(e2e::Attr(raw.Expect("types"), "id"), "1");
  const std::string cfg = e2e::Base64(XMLSettings(DataFile));
  // Order matters here too: S is added first and deleted last. The request for "Nobody" shows that
  // a failure reply carries the id as well.
  struct TCase {
    std::string Request;
    const char* Reply;
  } cases[] = {
      {R"(<packet type="add" name="S" factory="XML Quillan Source" cfg=")" + cfg + R"(" id="11"/>)", "add"},
      {R"(<packet type="quills" id="12"/>)", "quills"},
      {R"(<packet type="gc" name="S" id="13"/>)", "config"},
      {R"(<packet type="sc" name="S" id="14"><cfg>)" + cfg + "</cfg></packet>", "sc"},
      {R"(<packet type="gc" name="Nobody" id="15"/>)", "config"},
      {R"(<packet type="delete" name="S" id="16"/>)", "delete"},
  };
  for (const TCase& c : cases) {
    raw.Send(c.Request);
    e2e::Packet reply;
    // Pushes about the added and deleted source come between.
    for (int i = 0; i < 5 && !reply; ++i) {
      e2e::Packet p = raw.Receive();
      ASSERT_TRUE(p) << c.Request;
      if (e2e::Attr(p, "type") == c.Reply) reply = std::move(p);
    }
    ASSERT_TRUE(reply) << c.Request;
    // Cuts the expected id out of the request: four characters past the start of id=" and two
    // long, so "11" for the first case. A new case needs a two-digit id and no earlier attribute
    // whose name ends in id.
    EXPECT_EQ(e2e::Attr(reply, "id"), c.Request.substr(c.Request.find("id=\"") + 4, 2)) << c.Request;
  }
  raw.Send(R"(<packet type="quills"/>)");
  auto list = raw.Expect("quills");
  ASSERT_TRUE(list);
  // Asks for the attribute itself, so an empty id would fail as well.
  EXPECT_FALSE(e2e::HasAttr(list, "id"));
}

}  // namespace
}  // namespace quillan::client
