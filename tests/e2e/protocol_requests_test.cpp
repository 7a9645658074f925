// Every request type of the client protocol against the real server and the TestQuill plug-in.

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/e2e/quillan_server_harness.h"

using namespace quillan::e2e;

namespace {

// Drives a real server process over loopback with framed XML packets and checks the replies, the
// pushes and the log lines. The fixture starts one server for a test, connects Admin and adds the
// source "Scores", so a test begins with three known values. Replies are read strictly in order:
// Expect takes the very next message and fails on another type, so a stray packet shows up in
// whatever is read next. Admin never logs in, which keeps pushes out of its replies; tests about
// pushes open their own connections. The tests after the fixture's start their own server because
// they need another environment or no source at the start.
class ProtocolRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server was started by the constructor of the Server member, before SetUp runs. Port 0
    // means that its process ended, or wrote no port file within about ten seconds; the log is
    // then the only clue to the cause.
    ASSERT_NE(Server.Port(), 0) << Server.LogText();
    ASSERT_TRUE(Admin.Connect(Server.Port()));
    Packet added = AddTestSource(Admin, "Scores",
                                 TestQuillConfig({{"game", "home", "1", "21"}, {"game", "away", "1", "17"},
                                                  {"game", "home", "2", "caf\xC3\xA9"}}));
    ASSERT_TRUE(added) << Admin.LastText;
    ASSERT_TRUE(HasAttr(added, "success"));
  }
  void TearDown() override {
    // Stop comes first because it waits for the process to end, and a leak report is written only
    // at exit. The destructor calls Stop again, which does nothing once the process has been
    // reaped.
    Server.Stop();
    EXPECT_EQ(Server.SanitizerReport(), "");
  }
  // The reply to a request that gets one, proving that nothing came before it.
  void ExpectNoReplyBefore(TProtocolClient& Client) {
    EXPECT_EQ(GetText(Client, "Scores", "game", "home", "1"), "21") << Client.LastText;
  }
  TServerProcess Server;
  TProtocolClient Admin;
};

TEST_F(ProtocolRequests, LoginAndListRequestsReplyWithTheirTypes) {
  struct Case {
    const char* Request;
    std::vector<std::string> Replies;
  };
  // The replies are listed in the order they must arrive: "api" gives the sources first, then the
  // types. Each case opens its own connection because "manager" and "api" also register the
  // connection for pushes.
  const Case cases[] = {
      {"manager", {"quills"}}, {"api", {"quills", "types"}}, {"quills", {"quills"}}, {"gettypes", {"types"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Request);
    TProtocolClient client(Server.Port());
    client.Send(std::string("<packet type=\"") + c.Request + "\"/>");
    for (const std::string& type : c.Replies) {
      Packet reply = client.Expect(type);
      ASSERT_TRUE(reply) << client.LastText;
      // The fixture adds a single source, so the first child of a "quills" reply must be "Scores".
      const auto* child = reply->Root()->GetElement(0);
      ASSERT_NE(child, nullptr);
      if (type == "quills") {
        EXPECT_EQ(child->Name(), "quill");
        EXPECT_EQ(child->Attrib("name").Value(), "Scores");
        EXPECT_EQ(child->Attrib("fname").Value(), "TestQuill");
        EXPECT_EQ(child->Attrib("presmode").Value(), "2");
        // The attribute carries the number in decimal, here 1364480852. Its bytes from the lowest
        // up are 54 53 54 51, which are the letters T, S, T, Q.
        EXPECT_EQ(child->Attrib("factoryuid").Value(), std::to_string(0x51545354u));  // "TSTQ"
      } else {
        // Every plug-in in the build's plug-in folder is listed, sorted by name.
        std::vector<std::string> names;
        for (int i = 0; i < reply->Root()->Count(); ++i) {
          const auto* type = reply->Root()->GetElement(i);
          EXPECT_EQ(type->Name(), "type");
          names.push_back(type->Attrib("name").Value());
        }
        EXPECT_NE(std::find(names.begin(), names.end(), "TestQuill"), names.end());
        // The comparison ignores case and is strict, so two names that differ only in case may
        // stand in either order.
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
          return strcasecmp(a.c_str(), b.c_str()) < 0;
        }));
      }
    }
    // Quiet looks at the socket and also at bytes already buffered, since one read can bring in
    // more than one message. An extra reply is noticed either way.
    EXPECT_TRUE(client.Quiet(50));
  }
}

TEST_F(ProtocolRequests, GetTextRepliesWithIdAndDataOnly) {
  struct Case {
    // Id is what the request sends and ReplyId what must come back. They differ for "x", which is
    // answered as "0".
    std::string Source, T, C, R, Id;
    std::string Data;  // "<none>": no reply at all
    std::string ReplyId;
  };
  const Case cases[] = {
      {"Scores", "game", "home", "1", "5", "21", "5"},
      {"sCORES", "game", "away", "1", "6", "17", "6"},          // names ignore case
      {"Scores", "game", "home", "2", "7", "caf\xC3\xA9", "7"},  // UTF-8 passes through
      {"Scores", "game", "nope", "1", "8", "", "8"},            // plug-in says no: empty data
      {"Scores", "game", "home", "1", "x", "21", "0"},          // an id that is not a number reads as 0
      {"Missing", "game", "home", "1", "9", "<none>", ""},      // unknown source: no reply
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Source + "/" + c.C + "/" + c.R);
    Admin.Send("<packet type=\"gettext\" quill=\"" + c.Source + "\" id=\"" + c.Id + "\" t=\"" + c.T + "\" c=\"" +
               c.C + "\" r=\"" + c.R + "\"/>");
    if (c.Data == "<none>") {
      ExpectNoReplyBefore(Admin);
      continue;
    }
    Packet reply = Admin.Expect("data");
    ASSERT_TRUE(reply) << Admin.LastText;
    EXPECT_EQ(Attr(reply, "id"), c.ReplyId);
    EXPECT_EQ(Attr(reply, "data"), c.Data);
    // Presence is checked apart from the value because the "nope" case expects an empty one: a
    // cell without a value still gets its data attribute.
    EXPECT_TRUE(HasAttr(reply, "data"));
    // The exact count keeps other attributes, such as the source or the cell's coordinates, from
    // slipping into the reply. A client matches the reply to its request by id alone.
    EXPECT_EQ(reply->Root()->AttributeCount(), 3) << Admin.LastText;  // type, id, data
  }
}

// Values may stand in single quotes, as XML allows, also among double-quoted ones; a value
// in one quote holds the other as an ordinary character.
TEST_F(ProtocolRequests, SingleQuotedRequestsGetTheirReplies) {
  // The second request mixes both kinds of quote and also puts spaces around an equals sign and a
  // tab between two attributes.
  const struct {
    const char* Request;
    const char* Id;
    const char* Data;
  } cases[] = {
      {"<packet type='gettext' quill='Scores' id='5' t='game' c='home' r='1'/>", "5", "21"},
      {"<packet type=\"gettext\" quill = 'Scores' id='6' t=\"game\" c='away'\tr=\"1\"/>", "6", "17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Request);
    Admin.Send(c.Request);
    Packet reply = Admin.Expect("data");
    ASSERT_TRUE(reply) << Admin.LastText;
    EXPECT_EQ(Attr(reply, "id"), c.Id);
    EXPECT_EQ(Attr(reply, "data"), c.Data);
  }
  Admin.Send("<packet type='u' id='7'><l n='Scores'><r t='game' c='home' r='2' o='say \"hi\"'/></l></packet>");
  Packet batch = Admin.Expect("r");
  ASSERT_TRUE(batch) << Admin.LastText;
  EXPECT_EQ(Attr(batch, "id"), "7");
  ASSERT_EQ(batch->Root()->Count(), 1) << Admin.LastText;
  const auto* l = batch->Root()->GetElement(0);
  ASSERT_EQ(l->Count(), 1) << Admin.LastText;
  EXPECT_EQ(l->GetElement(0)->Text().Value(), "caf\xC3\xA9");
  // The comparison is made after parsing, so it holds however the reply escapes the double quotes
  // on the wire.
  EXPECT_EQ(l->GetElement(0)->Attrib("o").Value(), "say \"hi\"");
}

TEST_F(ProtocolRequests, RequestTypesAreCaseSensitiveAndOthersAreIgnored) {
  // Each packet carries all the attributes of a good "gettext" request, so only its type can be
  // the reason that it gets no answer.
  for (const char* type : {"Gettext", "GETTEXT", "noop", "", "unknown"}) {
    SCOPED_TRACE(type);
    Admin.Send(std::string("<packet type=\"") + type + "\" quill=\"Scores\" id=\"1\" t=\"game\" c=\"home\" r=\"1\"/>");
    ExpectNoReplyBefore(Admin);
  }
  // Send still puts a correct length header in front, so only the document is malformed. The
  // server can find the start of the next message, which is why the connection stays usable.
  Admin.Send("not xml at all");
  ExpectNoReplyBefore(Admin);
}

TEST_F(ProtocolRequests, BatchedRequestsLeaveOutUnknownSourcesAndEchoCells) {
  // The batch holds an unknown source and then "scores" with three entries: a cell with a value, a
  // cell without one that also has no o, and a group of three cells under one r. The reply must
  // hold one l with three children, the last of which has three children of its own.
  Admin.Send(R"(<packet type="u" id="42">)"
             R"(<l n="Missing"><r t="game" c="home" r="1" o="lost"/></l>)"
             R"(<l n="scores">)"
             R"(<r t="game" c="home" r="1" o="a"/>)"
             R"(<r t="game" c="nope" r="1"/>)"
             R"(<r t="game" m="3" o="m"><mr c="home" r="1"/><mr c="away" r="1"/><mr c="nope" r="9"/></r>)"
             R"(</l></packet>)");
  Packet reply = Admin.Expect("r");
  ASSERT_TRUE(reply) << Admin.LastText;
  EXPECT_EQ(Attr(reply, "id"), "42");
  // The unknown source is left out rather than answered with an empty l, so positions in the reply
  // do not match those in the request. The n attribute tells which source an l belongs to.
  ASSERT_EQ(reply->Root()->Count(), 1) << Admin.LastText;
  const auto* l = reply->Root()->GetElement(0);
  EXPECT_EQ(l->Attrib("n").Value(), "Scores");  // as the server spells it
  ASSERT_EQ(l->Count(), 3);
  const auto* d0 = l->GetElement(0);
  EXPECT_EQ(d0->Text().Value(), "21");
  EXPECT_EQ(d0->Attrib("o").Value(), "a");
  EXPECT_EQ(d0->Attrib("s").Value(), "1");
  const auto* d1 = l->GetElement(1);
  // An entry sent without o still gets an empty o back, so the attribute is there in both cases.
  // Here s is "0" because the source has no value for the cell; the entry before it, with "21",
  // has "1".
  EXPECT_TRUE(d1->AttribExists("o"));
  EXPECT_EQ(d1->Attrib("o").Value(), "");
  EXPECT_EQ(d1->Attrib("s").Value(), "0");
  const auto* d2 = l->GetElement(2);
  EXPECT_EQ(d2->Attrib("mr").Value(), "3");
  EXPECT_EQ(d2->Attrib("o").Value(), "m");
  // The group counts as found although its last cell, "nope" in row 9, has no value. That cell
  // still takes its place as an empty third child, so the results line up with the cells asked
  // for.
  EXPECT_EQ(d2->Attrib("s").Value(), "1");
  ASSERT_EQ(d2->Count(), 3);
  EXPECT_EQ(d2->GetElement(0)->Text().Value(), "21");
  EXPECT_EQ(d2->GetElement(1)->Text().Value(), "17");
  EXPECT_EQ(d2->GetElement(2)->Text().Value(), "");

  // Only unknown sources: the reply still comes, empty.
  Admin.Send(R"(<packet type="u" id="43"><l n="Missing"><r t="game" c="home" r="1"/></l></packet>)");
  Packet empty = Admin.Expect("r");
  ASSERT_TRUE(empty) << Admin.LastText;
  EXPECT_EQ(empty->Root()->Count(), 0);
}

// A client that shuts down its sending side after its requests (as "nc -q" does) still gets
// every reply, in order, and then sees the connection closed. In the last case the replies
// (to a client with a small receive buffer that reads only once it has sent everything) fill
// the socket buffers, so most of them are still queued when the server reads the end of the
// stream.
TEST_F(ProtocolRequests, ClientThatFinishedSendingGetsEveryReply) {
  // The last case sends 600 messages and asks for 300 times 50, or 15000, batched cells. The first
  // two cover the plain path, where the replies are few and small.
  const struct {
    int Requests, Cells;
  } cases[] = {{1, 1}, {3, 2}, {300, 50}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Requests);
    // The small receive buffer has to be set before connecting so that it already counts for the
    // window the connection starts with, which is why it is a constructor argument.
    TProtocolClient client(Server.Port(), 4096);
    std::string cells;
    for (int c = 0; c < k.Cells; ++c) cells += R"(<r t="game" c="away" r="1"/>)";
    std::string bytes;
    for (int i = 0; i < k.Requests; ++i) {
      // The two kinds of request use separate id ranges, i and 100000 + i, so with at most 300
      // rounds no id occurs twice and a mixed-up reply cannot match by chance.
      bytes += TProtocolClient::Frame("<packet type=\"gettext\" quill=\"Scores\" id=\"" + std::to_string(i) +
                                      "\" t=\"game\" c=\"home\" r=\"1\"/>");
      bytes += TProtocolClient::Frame("<packet type=\"u\" id=\"" + std::to_string(100000 + i) + "\"><l n=\"Scores\">" +
                                      cells + "</l></packet>");
    }
    // Nothing is read until all of this is sent. A server that stopped reading while its replies
    // pile up could make this call block.
    ASSERT_TRUE(client.SendRaw(bytes));
    // Only the sending half is closed. The server sees the end of the stream while this side can
    // still receive; a full close would give up the replies as well.
    ASSERT_EQ(shutdown(client.Handle(), SHUT_WR), 0);
    for (int i = 0; i < k.Requests; ++i) {
      // The loop expects "data" and "r" in turn with rising ids, so a lost, doubled or reordered
      // reply fails at the first place where the sequence breaks.
      Packet data = client.Expect("data");
      ASSERT_TRUE(data) << i << ": " << client.LastText;
      ASSERT_EQ(Attr(data, "id"), std::to_string(i));
      ASSERT_EQ(Attr(data, "data"), "21");
      Packet update = client.Expect("r");
      ASSERT_TRUE(update) << i << ": " << client.LastText;
      ASSERT_EQ(Attr(update, "id"), std::to_string(100000 + i));
      ASSERT_EQ(update->Root()->Count(), 1) << client.LastText;
      const auto* l = update->Root()->GetElement(0);
      ASSERT_EQ(l->Count(), k.Cells) << client.LastText;
      for (int c = 0; c < k.Cells; ++c) ASSERT_EQ(l->GetElement(c)->Text().Value(), "17");
    }
    // This must follow the loop, because ClosedByPeer throws away whatever it reads while it waits
    // for the end.
    EXPECT_TRUE(client.ClosedByPeer());
  }
  EXPECT_TRUE(Server.WaitForLog("Quillan client disconnected 127.0.0.1")) << Server.LogText();
  // The search runs after a disconnect line has been seen. Made earlier, it could succeed merely
  // because nothing had been logged yet.
  EXPECT_EQ(Server.LogText().find("replies still queued are dropped"), std::string::npos);
  // The connection that stayed open is served as before.
  ExpectNoReplyBefore(Admin);
}

TEST_F(ProtocolRequests, BatchedRequestsPrefetchOnlyForSourcesThatAskForIt) {
  ASSERT_TRUE(AddTestSource(Admin, "Prefetching", TestQuillConfig({{"t", "c", "r", "v"}}, "<prefetch>1</prefetch>")));
  // One batch addresses both sources, so any difference in their calls comes from the source's own
  // setting and not from the request.
  Admin.Send(R"(<packet type="u" id="1"><l n="Prefetching"><r t="t" c="c" r="r"/></l>)"
             R"(<l n="Scores"><r t="game" c="home" r="1"/></l></packet>)");
  ASSERT_TRUE(Admin.Expect("r")) << Admin.LastText;
  for (const char* source : {"Prefetching", "Scores"}) {
    SCOPED_TRACE(source);
    // The table "#calls" makes the plug-in return its record of the calls it received, in order
    // and one to a line. That order is what the comparisons below rely on.
    const std::string calls = GetText(Admin, source, "#calls", "", "");
    const size_t prefetch = calls.find("PrefetchData(");
    if (std::string(source) == "Prefetching") {
      ASSERT_NE(prefetch, std::string::npos) << calls;
      // Prefetching has to happen before the cell is read, so its position in the record must be
      // the smaller one.
      EXPECT_LT(prefetch, calls.find("GetDataFromXML(t|c|r)")) << calls;
      EXPECT_NE(calls.find("GetCaps"), std::string::npos);
    } else {
      EXPECT_EQ(prefetch, std::string::npos) << calls;
    }
  }
}

TEST_F(ProtocolRequests, ListBrowseAndTablesReplies) {
  Admin.Send(R"(<packet type="getlist" quill="scores" table="game" column="c1" row="r1" userdata="u7"/>)");
  Packet list = Admin.Expect("list");
  ASSERT_TRUE(list) << Admin.LastText;
  // The request said "scores", but the reply uses the spelling the source was added with. The
  // column, row, table and userdata values come back as they were sent.
  EXPECT_EQ(Attr(list, "quill"), "Scores");
  EXPECT_EQ(Attr(list, "repmode"), "2");
  EXPECT_EQ(Attr(list, "column"), "c1");
  EXPECT_EQ(Attr(list, "row"), "r1");
  EXPECT_EQ(Attr(list, "table"), "game");
  EXPECT_EQ(Attr(list, "userdata"), "u7");
  ASSERT_NE(list->Root()->ByName("data"), nullptr);
  EXPECT_NE(list->Root()->ByName("data")->ByName("columns"), nullptr);

  Admin.Send(R"(<packet type="getlist" quill="Scores" table="game" column="" row=""/>)");
  Packet noUserData = Admin.Expect("list");
  ASSERT_TRUE(noUserData);
  // An absent userdata stays absent in the reply instead of coming back empty, so a client can
  // tell the two apart.
  EXPECT_FALSE(HasAttr(noUserData, "userdata"));

  Admin.Send(R"(<packet type="browse" quill="Scores" table="game" t="asked"/>)");
  Packet browse = Admin.Expect("browse");
  ASSERT_TRUE(browse) << Admin.LastText;
  EXPECT_EQ(Attr(browse, "quill"), "Scores");
  EXPECT_EQ(Attr(browse, "repmode"), "2");
  EXPECT_EQ(Attr(browse, "table"), "game");
  const auto* rows = browse->Root()->ByName("data")->ByName("rows");
  ASSERT_NE(rows, nullptr);
  // The reply is checked down to the plug-in's data: the server supplies the outer packet, and the
  // rows sit inside its data element.
  EXPECT_EQ(rows->Count(), 2);
  // The plug-in read the client's own packet.
  EXPECT_NE(GetText(Admin, "Scores", "#calls", "", "").find("GetBrowseData(game|asked)"), std::string::npos);

  Admin.Send(R"(<packet type="tables" quill="Scores"/>)");
  Packet tables = Admin.Expect("tables");
  ASSERT_TRUE(tables) << Admin.LastText;
  EXPECT_EQ(Attr(tables, "quill"), "Scores");
  const auto* t = tables->Root()->ByName("data")->ByName("tables");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetElement(0)->Attrib("name").Value(), "game");

  for (const char* type : {"getlist", "browse", "tables"}) {
    SCOPED_TRACE(type);
    // All three types treat an unknown source as "gettext" does: no reply and no error packet, and
    // the connection goes on.
    Admin.Send(std::string("<packet type=\"") + type + "\" quill=\"Missing\" table=\"game\"/>");
    ExpectNoReplyBefore(Admin);
  }
  EXPECT_TRUE(Server.WaitForLog("GetList request received for: Scores Table: game"));
  EXPECT_TRUE(Server.WaitForLog("Browse request received for: Scores"));
  EXPECT_TRUE(Server.WaitForLog("Table request received for: Scores"));
}

TEST_F(ProtocolRequests, AdministrativeRepliesAndErrorTexts) {
  struct Case {
    std::string Request;
    std::string ReplyType;
    std::string Error;  // "" : success
    std::string LogLine;
  };
  const std::string validCfg = Base64(TestQuillConfig({{"t", "c", "r", "new"}}));
  // The order matters, since the cases share one server. "SCORES" clashes with the fixture's
  // "Scores" because names ignore case; "Defaults" is added by the third case, configured by the
  // one before the last and deleted by the last as "defaults". Most reply types repeat the
  // request's, but "gc" is answered by "config".
  const Case cases[] = {
      {R"(<packet type="add" name="SCORES" factory="TestQuill" cfg=""/>)", "add", "Name already exists",
       "Cannot add source with duplicate name: SCORES"},
      {R"(<packet type="add" name="Other" factory="NoSuchType" cfg=""/>)", "add", "Unknown type",
       "Cannot add source with unknown type: NoSuchType"},
      {R"(<packet type="add" name="Defaults" factory="testquill" cfg=""/>)", "add", "",
       "testquill source added with name Defaults"},
      {R"(<packet type="delete" name="Missing"/>)", "delete", "Unknown Quillan",
       "Delete requesting for unknown Quillan: Missing"},
      {R"(<packet type="gc" name="Missing"/>)", "config", "Unknown quillan",
       "Configuration requested for unknown Quillan: Missing"},
      {R"(<packet type="sc" name="Missing"><cfg>)" + validCfg + "</cfg></packet>", "sc", "Unknown quillan",
       "Configuration received for unknown Quillan: Missing"},
      {R"(<packet type="sc" name="Scores"><cfg>)" + Base64("<settings/>") + "</cfg></packet>", "sc",
       "Invalid configuration", "Invalid configuration received for: Scores"},
      {R"(<packet type="sc" name="Scores"><cfg>not base64!</cfg></packet>)", "sc", "Invalid configuration",
       "Invalid configuration received for: Scores"},
      {R"(<packet type="sc" name="Defaults"><cfg>)" + validCfg + "</cfg></packet>", "sc", "",
       "Configuration updated for: Defaults"},
      {R"(<packet type="delete" name="defaults"/>)", "delete", "", "Quillan deleted: defaults"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Request);
    Admin.Send(c.Request);
    Packet reply = Admin.Expect(c.ReplyType);
    ASSERT_TRUE(reply) << Admin.LastText;
    // A reply carries either success, which is an empty attribute, or error with a text, and never
    // both. Clients therefore have to test for presence rather than for a value.
    if (c.Error.empty()) {
      EXPECT_TRUE(HasAttr(reply, "success")) << Admin.LastText;
      EXPECT_EQ(Attr(reply, "success"), "");
      EXPECT_FALSE(HasAttr(reply, "error"));
    } else {
      EXPECT_EQ(Attr(reply, "error"), c.Error);
      EXPECT_FALSE(HasAttr(reply, "success"));
    }
    // The log is polled because a line may become visible only after the reply has arrived. It
    // repeats the name as the request spelled it, as in "Quillan deleted: defaults".
    EXPECT_TRUE(Server.WaitForLog(c.LogLine)) << c.LogLine;
  }
  // The deleted source is gone; the one with default settings answered before it went.
  EXPECT_EQ(GetText(Admin, "Defaults", "t", "c", "r", 300), "<none>");
  // A source is first created under a name the server makes up and takes the requested one
  // afterwards.
  EXPECT_TRUE(Server.WaitForLog("Quillan1 renamed to Defaults"));
}

TEST_F(ProtocolRequests, ConfigurationRoundTripKeepsNonAsciiSettings) {
  // The text covers UTF-8 characters of two, three and four bytes. The spaces matter to the
  // literal too: a hex escape runs on for as long as hex digits follow, so without the space the 5
  // would join the escape before it.
  const std::string text = "Caf\xC3\xA9 \xE2\x82\xAC 5 \xF0\x9F\x98\x80";  // é, €, an emoji
  ASSERT_TRUE(AddTestSource(Admin, "Intl", TestQuillConfig({{"t", "c", "r", text}})));
  EXPECT_EQ(GetText(Admin, "Intl", "t", "c", "r"), text);

  Admin.Send(R"(<packet type="gc" name="intl"/>)");
  Packet config = Admin.Expect("config");
  ASSERT_TRUE(config) << Admin.LastText;
  EXPECT_EQ(Attr(config, "name"), "Intl");
  EXPECT_TRUE(HasAttr(config, "success"));
  // The encoded text is kept exactly as received, because it is sent back unchanged further down;
  // the round trip would prove less if the test encoded it again.
  const std::string cfg = config->Root()->ByName("cfg")->Text().Value();
  EXPECT_NE(quillan::foundation::DecodeBase64(cfg).find(text), std::string::npos);

  // Change the value elsewhere, then send the fetched configuration back.
  ASSERT_TRUE(Admin.Send(R"(<packet type="sc" name="Intl"><cfg>)" +
                         Base64(TestQuillConfig({{"t", "c", "r", "other"}})) + "</cfg></packet>"));
  ASSERT_TRUE(Admin.Expect("sc"));
  // This shows that the other value really took effect, so the original text read later can only
  // come from the configuration sent back.
  EXPECT_EQ(GetText(Admin, "Intl", "t", "c", "r"), "other");
  Admin.Send(R"(<packet type="sc" name="Intl"><cfg>)" + cfg + "</cfg></packet>");
  Packet set = Admin.Expect("sc");
  ASSERT_TRUE(set) << Admin.LastText;
  EXPECT_TRUE(HasAttr(set, "success"));
  EXPECT_EQ(GetText(Admin, "Intl", "t", "c", "r"), text);

  // Older clients send Windows-1252 bytes: those still read as the characters they mean.
  Admin.Send(R"(<packet type="sc" name="Intl"><cfg>)" +
             Base64("<cfg><value t=\"t\" c=\"c\" r=\"r\" v=\"Caf\xE9 \x80\"/></cfg>") + "</cfg></packet>");
  ASSERT_TRUE(Admin.Expect("sc"));
  // In Windows-1252 the byte E9 is é and 80 is €. They come back as the UTF-8 sequences C3 A9 and
  // E2 82 AC, so the older encoding affects input only.
  EXPECT_EQ(GetText(Admin, "Intl", "t", "c", "r"), "Caf\xC3\xA9 \xE2\x82\xAC");
}

TEST_F(ProtocolRequests, PushesReachLoggedInClientsOnlyAndOnce) {
  // The three connections differ only in how they log in: as "manager", twice as "api", and not at
  // all. The silent one causes the changes, which shows that making requests does not subscribe a
  // connection.
  TProtocolClient manager(Server.Port()), twice(Server.Port()), silent(Server.Port());
  manager.Send(R"(<packet type="manager"/>)");
  ASSERT_TRUE(manager.Expect("quills"));
  // A second login of the same connection registers it once.
  for (int i = 0; i < 2; ++i) {
    twice.Send(R"(<packet type="api"/>)");
    ASSERT_TRUE(twice.Expect("quills"));
    ASSERT_TRUE(twice.Expect("types"));
  }
  // A change reported by the plug-in on the requesting thread, then one from its own thread.
  EXPECT_EQ(GetText(silent, "Scores", "#changed", "game", ""), "1");
  EXPECT_EQ(GetText(silent, "Scores", "#changedasync", "other", ""), "1");
  // Both logged-in clients must receive the two changes in the order they were caused. The wait
  // inside Expect covers the delay of the one reported from the plug-in's own thread.
  for (TProtocolClient* client : {&manager, &twice}) {
    for (const char* table : {"game", "other"}) {
      Packet c = client->Expect("c");
      ASSERT_TRUE(c) << client->LastText;
      EXPECT_EQ(Attr(c, "n"), "Scores");
      EXPECT_EQ(Attr(c, "t"), table);
    }
    EXPECT_TRUE(client->Quiet(100)) << "a change was pushed twice";
  }
  EXPECT_TRUE(silent.Quiet(100));

  // Adding, renaming on add and deleting are announced; the announcement already carries
  // what the sent settings say (a tree here).
  ASSERT_TRUE(AddTestSource(Admin, "Fresh", TestQuillConfig({}, "<mode>1</mode>")));
  // The source is announced under its provisional name and the rename follows as a second push, so
  // a client has to handle both to end up with "Fresh".
  Packet added = manager.Expect("newquill");
  ASSERT_TRUE(added) << manager.LastText;
  EXPECT_EQ(added->Root()->ByName("quill")->Attrib("fname").Value(), "TestQuill");
  // The mode setting of 1 shows up as presmode "1", while "Scores", which has no such setting, is
  // listed with "2".
  EXPECT_EQ(added->Root()->ByName("quill")->Attrib("presmode").Value(), "1");
  Packet renamed = manager.Expect("renamequill");
  ASSERT_TRUE(renamed) << manager.LastText;
  EXPECT_EQ(Attr(renamed, "newname"), "Fresh");
  // The provisional name is the server's choice, so the test only requires that the rename refers
  // to the name announced just before it.
  EXPECT_EQ(renamed->Root()->ByName("quill")->Attrib("name").Value(), added->Root()->ByName("quill")->Attrib("name").Value());
  Admin.Send(R"(<packet type="delete" name="Fresh"/>)");
  ASSERT_TRUE(Admin.Expect("delete"));
  Packet deleted = manager.Expect("delquill");
  ASSERT_TRUE(deleted) << manager.LastText;
  EXPECT_EQ(deleted->Root()->ByName("quill")->Attrib("name").Value(), "Fresh");
  EXPECT_TRUE(silent.Quiet(50));
}

// A source whose first fill ends while its settings load (a database or feed source right
// after "add") reports a change before it is announced: logged-in clients hear of the
// source, of its name, then of that change, once.
TEST_F(ProtocolRequests, AChangeReportedWhileAnAddedSourceLoadsIsPushedOnceAfterItIsAnnounced) {
  TProtocolClient manager(Server.Port());
  manager.Send(R"(<packet type="manager"/>)");
  ASSERT_TRUE(manager.Expect("quills"));
  // The setting reports "rows" twice with "totals" in between. The expected result is one push for
  // each table, in the order of first mention: "rows", then "totals".
  Packet added = AddTestSource(Admin, "Filled",
                               TestQuillConfig({{"rows", "x", "", "1"}}, "<changeonload>rows,totals,rows</changeonload>"));
  ASSERT_TRUE(added && HasAttr(added, "success")) << Admin.LastText;
  // Expect takes the next message, so these two lines also prove that no change was pushed ahead
  // of the announcement or the rename.
  ASSERT_TRUE(manager.Expect("newquill")) << manager.LastText;
  ASSERT_TRUE(manager.Expect("renamequill")) << manager.LastText;
  for (const char* table : {"rows", "totals"}) {
    Packet c = manager.Expect("c");
    ASSERT_TRUE(c) << manager.LastText;
    EXPECT_EQ(Attr(c, "n"), "Filled");
    EXPECT_EQ(Attr(c, "t"), table);
  }
  EXPECT_TRUE(manager.Quiet(200)) << "a change was pushed twice";
  // What the change announced can be read.
  EXPECT_EQ(GetText(manager, "Filled", "rows", "x", ""), "1");
}

TEST_F(ProtocolRequests, PluginExceptionsAreLoggedAndTheConnectionGoesOn) {
  ASSERT_TRUE(AddTestSource(Admin, "Thrower", TestQuillConfig({{"t", "c", "r", "v"}}, "<throw>GetTables</throw>")));
  struct Case {
    std::string Request;
    std::string LogLine;
  };
  // A failure in "gettext" is logged with the source's name, while failures in "tables" and "u"
  // are logged with the packet type and the client's address. The last case has no log line: it
  // does not fail, and shows that the source still answers other requests.
  const Case cases[] = {
      {R"(<packet type="gettext" quill="Thrower" id="1" t="#throw" c="" r=""/>)",
       "*Exception in gettext for Quill: Thrower"},
      {R"(<packet type="tables" quill="Thrower"/>)",
       "*Exception in Client->OnPacket(tables) from 127.0.0.1: TestQuill: GetTables failed on request"},
      {R"(<packet type="u" id="1"><l n="Thrower"><r t="#throw" c="" r=""/></l></packet>)",
       "*Exception in Client->OnPacket(u) from 127.0.0.1: TestQuill: requested failure"},
      {R"(<packet type="getlist" quill="Thrower" table="#x" column="c" row="r"/>)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Request);
    Admin.Send(c.Request);
    if (c.LogLine.empty()) {
      ASSERT_TRUE(Admin.Expect("list"));
      continue;
    }
    // A request that fails gets no error packet, only a log line. For the batch this means that no
    // "r" reply comes at all.
    ExpectNoReplyBefore(Admin);
    EXPECT_TRUE(Server.WaitForLog(c.LogLine)) << Server.LogText();
  }
  // The failing message is also logged as hex bytes; 3C is "<", the first character of a packet.
  EXPECT_TRUE(Server.WaitForLog("Message (Hex): 3C "));
  // Every read was closed, also the ones that threw.
  const std::string calls = GetText(Admin, "Thrower", "#calls", "", "");
  // The record must show EndGetData and EndUpdates right after the read that threw, so whatever
  // the read opened is closed on the failure path as well.
  EXPECT_NE(calls.find("GetDataFromXML(#throw||)\nEndGetData\nEndUpdates\n"), std::string::npos) << calls;
  EXPECT_EQ(GetText(Admin, "Thrower", "t", "c", "r"), "v");
}

TEST_F(ProtocolRequests, LogLinesNeverCarryConfigurations) {
  // The value is easy to search for and stands for a password in a source's settings. It must be
  // absent from the log both as plain text and inside the Base64 form that travels in the packet.
  const std::string secret = "s3cr3t-Pa55";
  const std::string cfg = TestQuillConfig({{"t", "c", "r", secret}}, "<throw>GetBrowseData</throw>");
  ASSERT_TRUE(AddTestSource(Admin, "Secretive", cfg));
  Admin.Send(R"(<packet type="sc" name="Secretive"><cfg>)" + Base64(cfg) + "</cfg></packet>");
  ASSERT_TRUE(Admin.Expect("sc"));
  // A failing request that carries a configuration logs the request itself.
  Admin.Send(R"(<packet type="browse" quill="Secretive" table="t" cfg=")" + Base64(cfg) + R"("><cfg>)" +
             Base64(cfg) + "</cfg></packet>");
  ExpectNoReplyBefore(Admin);
  ASSERT_TRUE(Server.WaitForLog("Message: "));
  // Both copies: the console's and the log file's.
  for (int i = 0; i < 500 && Server.LogFileText().find("Message (Hex): ") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Standard error and the log file are separate copies, and the file may lag behind, so it is
  // polled for up to about five seconds first. Searching too early would miss what is still to be
  // written.
  ASSERT_NE(Server.LogFileText().find("Message (Hex): "), std::string::npos);
  const std::string log = Server.LogText();
  EXPECT_EQ(log.find(secret), std::string::npos);
  EXPECT_EQ(log.find(Base64(cfg)), std::string::npos);
  // Without this check the two searches above would also succeed if the message had not been
  // logged; the marker shows that it was, with the configuration replaced.
  EXPECT_NE(log.find("(redacted)"), std::string::npos);
}

}  // namespace

TEST(ProtocolFailedCreation, AFactoryThatMakesNoObjectLeavesTheSourceDisabled) {
  // The options are, in order, the idle time-out (0 keeps the server's default), extra environment
  // variables and extra arguments. The variable reaches the plug-in through the server's
  // environment and makes it refuse to create the object.
  TServerProcess server(TServerProcess::TOptions{0, {{"TESTQUILL_FAIL", "create"}}, {}});
  ASSERT_NE(server.Port(), 0) << server.LogText();
  TProtocolClient client(server.Port());
  client.Send(R"(<packet type="manager"/>)");
  ASSERT_TRUE(client.Expect("quills"));
  Packet added = AddTestSource(client, "Broken", TestQuillConfig({{"t", "c", "r", "v"}}));
  // Only the arrival of a reply is required here; the outcome is read from the log line that
  // follows.
  ASSERT_TRUE(added) << client.LastText;
  EXPECT_TRUE(server.WaitForLog(
      "Cannot create a source of type TestQuill for Broken: TestQuill: creation refused; the source stays disabled"));
  // Disabled: not listed, not announced, no values, but its name is taken and its settings kept.
  client.Send(R"(<packet type="quills"/>)");
  Packet quills = client.Expect("quills");
  ASSERT_TRUE(quills) << client.LastText;
  EXPECT_EQ(quills->Root()->Count(), 0);
  EXPECT_EQ(GetText(client, "Broken", "t", "c", "r", 300), "<none>");
  client.Send(R"(<packet type="gc" name="broken"/>)");
  Packet config = client.Expect("config");
  ASSERT_TRUE(config) << client.LastText;
  EXPECT_EQ(Attr(config, "name"), "Broken");
  // The name and reply type are as for a working source, and the missing success attribute marks
  // the difference.
  EXPECT_FALSE(HasAttr(config, "success"));
  client.Send(R"(<packet type="add" name="BROKEN" factory="TestQuill" cfg=""/>)");
  Packet again = client.Expect("add");
  ASSERT_TRUE(again) << client.LastText;
  EXPECT_EQ(Attr(again, "error"), "Name already exists");
  // Deleting it announces nothing: there was nothing announced to take back.
  client.Send(R"(<packet type="delete" name="Broken"/>)");
  Packet deleted = client.Expect("delete");
  ASSERT_TRUE(deleted) << client.LastText;
  EXPECT_TRUE(HasAttr(deleted, "success"));
  // This client logged in as a manager, so a "delquill" push would reach it. Silence after the
  // "delete" reply shows that none was sent.
  EXPECT_TRUE(client.Quiet(100));
  server.Stop();
  EXPECT_EQ(server.SanitizerReport(), "");
}

TEST(ProtocolSourceLife, ConcurrentAddsOfOneNameMakeOneSource) {
  TServerProcess server;
  ASSERT_NE(server.Port(), 0) << server.LogText();
  constexpr int kClients = 8;
  std::atomic<int> successes{0}, duplicates{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    // Each thread uses a connection of its own, so the requests can meet inside the server instead
    // of queueing on one socket. The counters are atomic because all the threads update them.
    threads.emplace_back([&] {
      TProtocolClient client(server.Port());
      Packet reply = AddTestSource(client, "Same", TestQuillConfig({}));
      if (HasAttr(reply, "success")) ++successes;
      if (Attr(reply, "error") == "Name already exists") ++duplicates;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(successes.load(), 1);
  // One success and seven duplicates account for all eight clients, so a missing reply or a
  // different error text fails the test too.
  EXPECT_EQ(duplicates.load(), kClients - 1);
  TProtocolClient client(server.Port());
  client.Send(R"(<packet type="quills"/>)");
  Packet quills = client.Expect("quills");
  ASSERT_TRUE(quills);
  EXPECT_EQ(quills->Root()->Count(), 1);
  server.Stop();
  EXPECT_EQ(server.SanitizerReport(), "");
}

TEST(ProtocolSourceLife, ReadsWhileTheSourceIsDeletedAndAddedAgain) {
  TServerProcess server;
  ASSERT_NE(server.Port(), 0) << server.LogText();
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      TProtocolClient client(server.Port());
      client.Send(R"(<packet type="manager"/>)");
      // Replies and pushes interleave; only the count of value replies matters here.
      for (int n = 0; n < 5000 && !stop; ++n) {
        client.Send(R"(<packet type="gettext" quill="Churn" id="1" t="t" c="c" r="r"/>)");
        // Reading "#changed" makes the plug-in report a change, so pushes to the four logged-in
        // readers overlap with the source being deleted and added.
        client.Send(R"(<packet type="u" id="2"><l n="Churn"><r t="t" c="c" r="r"/><r t="#changed" c="t" r=""/></l></packet>)");
        // The list request is answered whether or not "Churn" exists at that moment, while
        // "gettext" may stay silent. A "quills" reply therefore serves as the mark that ends a
        // round.
        client.Send(R"(<packet type="quills"/>)");
        for (Packet p = client.Receive(2000); p; p = client.Receive(2000)) {
          const std::string type = Attr(p, "type");
          if (type == "data") ++answered;
          if (type == "quills") break;
        }
      }
    });
  }
  // This connection does not log in, so Expect("delete") is not upset by the pushes that the adds,
  // deletes and changes cause.
  TProtocolClient admin(server.Port());
  for (int cycle = 0; cycle < 40; ++cycle) {
    Packet added = AddTestSource(admin, "Churn", TestQuillConfig({{"t", "c", "r", "v"}}));
    ASSERT_TRUE(HasAttr(added, "success")) << admin.LastText;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    admin.Send(R"(<packet type="delete" name="Churn"/>)");
    Packet deleted = admin.Expect("delete");
    ASSERT_TRUE(HasAttr(deleted, "success")) << admin.LastText;
  }
  // The flag is set before joining because the readers test it between rounds; the cap of 5000
  // rounds bounds them in any case.
  stop = true;
  for (auto& t : readers) t.join();
  // At least one read must have found the source, otherwise the deletes were never tried against
  // real readers.
  EXPECT_GT(answered.load(), 0);
  // Every cycle ends with a delete, so after the last one the name must be unknown and the request
  // stays unanswered.
  EXPECT_EQ(GetText(admin, "Churn", "t", "c", "r", 300), "<none>");
  server.Stop();
  EXPECT_EQ(server.SanitizerReport(), "");
}
