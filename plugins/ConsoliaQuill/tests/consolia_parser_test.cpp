// The Consolia stream: elements cut from the byte stream and applied to the flat indexes or
// the tree; lookups by the flat forms and by tree paths.
#include <gtest/gtest.h>

#include "plugins/ConsoliaQuill/consolia_parser.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

namespace quillan::plugins::consolia {
namespace {

std::string El(const std::string& OID, const std::string& Value, const std::string& Name = "p",
               const std::string& Numeric = "") {
  return "<parameter name=\"" + Name + "\" value=\"" + Value + "\" numeric=\"" + Numeric + "\" oid=\"" + OID + "\"/>";
}

struct TFeed {
  TConsoliaStore Store;
  std::vector<std::string> Errors;
  TConsoliaSplitter Splitter;
  explicit TFeed(bool Tree = false, bool Params = false, bool Wrap = false) {
    Store.SetSwitches({Tree, Params, Wrap});
  }
  void Feed(std::string_view Bytes, std::int64_t Now = 1000) {
    std::string timeout;
    Splitter.Append(Bytes, Now, timeout);
    if (!timeout.empty()) Errors.push_back(timeout);
    if (Splitter.Split([&](std::string_view Element) {
          std::string error;
          if (!Store.Apply(Element, error)) Errors.push_back(error);
        }))
      Errors.emplace_back(kOverflowText);
  }
  std::string Tree() {
    std::string text;
    foundation::TXMLUnicode copy;
    copy.Assign(&Store.Document());
    copy.SetWriteDocType(false);
    copy.SaveToString(text, false);
    std::erase(text, '\r');
    std::erase(text, '\n');
    return text;
  }
  std::string Get(const std::string& C, const std::string& R) {
    std::string value;
    return Store.Lookup(C, R, value) ? value : "<none>";
  }
};

TEST(ConsoliaTree, OIDsBuildTheTree) {
  struct TCase {
    std::vector<std::string> Elements;
    std::string Tree;
    std::vector<std::string> Errors;
  };
  const std::string big = std::to_string(kMaxArrayIndex + 1);
  const TCase cases[] = {
      {{El("inputs.2.gain", "7")}, "<root><inputs><input/><input/><input><gain>7</gain></input></inputs></root>", {}},
      {{El("inputs.2.gain", "7"), El("inputs.0.gain", "1")}, "", {}},
      {{El("x[1]", "v")}, "<root><x><element/><element>v</element></x></root>", {}},
      {{El("5.a.3", "q")}, "<root><_5><a><_3>q</_3></a></_5></root>", {}},
      {{El("..lead", "l")}, "<root><lead>l</lead></root>", {}},
      {{El("x[-1]", "v")}, "<root/>", {"Invalid XML array index: x[-1]"}},
      {{El("a.-2.b", "v")}, "<root/>", {"Invalid XML array index: a.-2.b"}},
      {{El("a." + big + ".b", "v")}, "<root/>", {"Invalid XML array index: a." + big + ".b"}},
      {{El("a.b c", "v")}, "<root/>", {"Invalid XML element name in OID: a.b c"}},
      {{El("a.&lt;x&gt;", "v")}, "<root/>", {"Invalid XML element name in OID: a.<x>"}},
      {{El("a..b", "v")}, "<root/>", {"Invalid XML element name in OID: a..b"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Elements.front());
    TFeed f(true);
    for (const auto& e : c.Elements) f.Feed(e);
    if (!c.Tree.empty()) EXPECT_EQ(f.Tree(), c.Tree);
    EXPECT_EQ(f.Errors, c.Errors);
  }
  TFeed f(true);
  f.Feed(El("inputs.2.gain", "7") + El("inputs.0.gain", "1"));
  EXPECT_EQ(f.Tree(),
            "<root><inputs><input><gain>1</gain></input><input/><input><gain>7</gain></input></inputs></root>");
}

TEST(ConsoliaTree, ChangesAndAttributes) {
  TFeed f(true, true);
  f.Store.TakeChanged();
  f.Feed(El("a.b", "1", "Gain", "0.5"));
  EXPECT_TRUE(f.Store.TakeChanged());
  f.Feed(El("a.b", "1", "Gain", "0.5"));
  EXPECT_FALSE(f.Store.TakeChanged());  // a repeated value
  EXPECT_EQ(f.Tree(), "<root><a><b param=\"Gain\" numeric=\"0.5\">1</b></a></root>");
}

TEST(ConsoliaTree, PathRequests) {
  TFeed f(true, false, true);
  f.Feed(El("inputs.2.gain", "g3", "Gain", "3.5") + El("inputs.0.gain", "g1"));
  EXPECT_EQ(f.Get("inputs\\input<3>\\gain", ""), "g3");
  EXPECT_EQ(f.Get("<inputs\\input<3>\\gain>", "<numeric>"), "3.5");
  EXPECT_EQ(f.Get("inputs\\input<3>\\gain", "numeric"), "3.5");
  EXPECT_EQ(f.Get("inputs\\input<4>\\gain", ""), "g1");  // wraps
  EXPECT_EQ(f.Get("inputs\\input<1>\\gain", "missing"), "<none>");
  EXPECT_EQ(f.Get("nothing", ""), "<none>");
  TFeed nowrap(true);
  nowrap.Feed(El("inputs.2.gain", "g3"));
  EXPECT_EQ(nowrap.Get("inputs\\input<4>\\gain", ""), "<none>");
}

TEST(ConsoliaFlat, IndexesAndRequestForms) {
  TFeed f;
  f.Store.TakeChanged();
  f.Feed(El("b.oid", "vb", "Beta", "2") + El("a.oid", "va", "Alpha", "1"));
  EXPECT_TRUE(f.Store.TakeChanged());
  f.Feed(El("a.oid", "va", "Alpha", "1"));
  EXPECT_FALSE(f.Store.TakeChanged());  // same value and numeric
  f.Feed("<p name=\"NoOid\" value=\"n\"/>");
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"1", "1"}, "Alpha"},   {{"4", "2"}, "b.oid"},    {{"5", "1"}, "<none>"},  {{"2", "4"}, "<none>"},
      {{"2", "OID:b.oid"}, "vb"}, {{"2", "Beta"}, "vb"}, {{"3", "beta"}, "2"},   {{"4", "Beta"}, "<none>"},
      {{"OID", "Beta"}, "b.oid"}, {{"2", "<1>"}, "va"},  {{"2", "<4>"}, "va"},    {{"2", "<0>"}, "<none>"},
      {{"Item", "2"}, "Beta"}, {{"value", "1"}, "va"},   {{"Other", "1"}, "<none>"}, {{"Numeric", "<2>"}, "2"},
      {{"Anything", "Alpha"}, "va"}, {{"2", "NoOid"}, "n"}, {{"4", "3"}, "NoOid"},
  };
  for (const auto& [cr, want] : cases) {
    SCOPED_TRACE(std::string(cr.first) + "," + cr.second);
    EXPECT_EQ(f.Get(cr.first, cr.second), want);
  }
  TFeed empty;
  EXPECT_EQ(empty.Get("2", "<1>"), "<none>");
}

TEST(ConsoliaSplit, StreamsSplitJoinedAndSpoiled) {
  const std::string a = El("a", "1", "A"), b = El("b", "2", "B");
  // Split at every byte: applied when the end arrives.
  const std::string both = a + b;
  for (std::size_t cut = 1; cut < both.size(); ++cut) {
    TFeed f;
    f.Feed(both.substr(0, cut));
    f.Feed(both.substr(cut));
    EXPECT_EQ(f.Get("2", "A") + f.Get("2", "B"), "12") << cut;
    EXPECT_TRUE(f.Errors.empty());
  }
  // A bad element between good ones, garbage before one: both goods apply, one error.
  TFeed f;
  f.Feed(a + "junk/>" + "\r\nnoise" + b);
  EXPECT_EQ(f.Get("2", "A") + f.Get("2", "B"), "12");
  EXPECT_EQ(f.Errors.size(), 1u);
  TFeed g;
  g.Feed("<<<p name=\"C\" value=\"3\"/>");
  EXPECT_EQ(g.Get("2", "C"), "3");
}

TEST(ConsoliaSplit, OverflowAndStaleData) {
  TFeed f;
  f.Feed(std::string(6001, 'x'));
  EXPECT_EQ(f.Errors, std::vector<std::string>{kOverflowText});
  EXPECT_EQ(f.Splitter.Held().size(), 1001u);
  TFeed s;
  s.Feed("<p name=\"A\"", 1000);
  s.Feed(" value=\"1\"/>", 2000);  // not over 1000 ms
  EXPECT_EQ(s.Get("2", "A"), "1");
  s.Feed("<p name=\"B\"", 3000);
  s.Feed(El("c", "3", "C"), 4001);
  EXPECT_EQ(s.Errors, std::vector<std::string>{"Data timeout exceeded, discarding buffer: \"<p name=\"B\"\""});
  EXPECT_EQ(s.Get("2", "C"), "3");
  TFeed cr;
  cr.Feed("\r", 1000);
  cr.Feed(El("c", "3", "C"), 2001);
  EXPECT_TRUE(cr.Errors.empty());
}

}  // namespace
}  // namespace quillan::plugins::consolia
