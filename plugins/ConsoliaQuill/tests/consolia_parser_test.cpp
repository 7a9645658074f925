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

// One short element must not grow the tree without end: arrays of arrays are refused past
// the elements one OID may create, and every OID once the tree is full; what was built stays.
TEST(ConsoliaTree, ElementsAnOIDMayCreateAreBounded) {
  std::string nested;
  while (nested.size() < 5400) nested += "a[" + std::to_string(kMaxArrayIndex) + "].";
  nested += "z";
  TFeed f(true);
  const std::string element = El(nested, "v");
  ASSERT_LT(element.size(), kHeldLimit);  // whole within the splitter's bound
  f.Feed(element);
  EXPECT_EQ(f.Errors, std::vector<std::string>{"OID would create more than " + std::to_string(kMaxNewElements) +
                                               " elements: " + nested.substr(0, 120) + "..."});
  EXPECT_EQ(f.Store.Document().ElementCount(), 1);
  // Three full arrays in one OID fit; what exists already costs nothing.
  const std::string three = "a[4096].b[4096].c[4096]";
  f.Errors.clear();
  f.Feed(El(three, "v") + El(three, "w"));
  EXPECT_TRUE(f.Errors.empty());
  EXPECT_EQ(f.Store.Document().ElementCount(), 1 + 3 * (kMaxArrayIndex + 2));
  EXPECT_EQ(f.Get("a\\element<4097>\\b\\element<4097>\\c\\element<4097>", ""), "w");

  // Full arrays under names of their own until the tree holds no more.
  int refused = 0;
  for (int i = 0; i < kMaxTreeElements / (kMaxArrayIndex + 2) + 2; ++i) {
    f.Errors.clear();
    f.Feed(El("n" + std::to_string(i) + "[4096]", "x"));
    if (!f.Errors.empty()) {
      ++refused;
      EXPECT_EQ(f.Errors.front(), "Parameter tree full (" + std::to_string(kMaxTreeElements) +
                                      " elements), OID refused: n" + std::to_string(i) + "[4096]");
    }
  }
  EXPECT_GE(refused, 1);
  EXPECT_LE(f.Store.Document().ElementCount(), kMaxTreeElements);
  // An OID whose elements all exist is still applied; emptying the tree makes room again.
  f.Errors.clear();
  f.Feed(El(three, "again"));
  EXPECT_TRUE(f.Errors.empty());
  EXPECT_EQ(f.Get("a\\element<4097>\\b\\element<4097>\\c\\element<4097>", ""), "again");
  f.Store.ClearTree();
  f.Feed(El("fresh[2]", "y"));
  EXPECT_TRUE(f.Errors.empty());
  EXPECT_EQ(f.Get("fresh\\element<3>", ""), "y");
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
      // A bracket position takes its column by name as a numeric row does.
      {{"Other", "<1>"}, "<none>"}, {{"Value", "<1>"}, "va"},
      // The ends of the number range wrap like any other position (n - 1 is a multiple of 3).
      {{"2", "<-9223372036854775808>"}, "va"}, {{"2", "<9223372036854775807>"}, "va"},
      {{"2", "<-9223372036854775807>"}, "<none>"},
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
