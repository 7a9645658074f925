// Reading documents: every state of the machine, pieces, encodings, loaders, limits, and
// round trips through the writer.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/entity_codec.h"
#include "foundation/xml_document.h"

using namespace quillan::foundation;
using quillan::platform::TTextEncoding;
namespace fs = std::filesystem;

namespace {

// name attr=value ... 'text' {children}
std::string Dump(const TXMLElement* e) {
  std::string s = e->Name();
  for (int i = 0; i < e->AttributeCount(); ++i) {
    const TXMLAttribute* a = e->Attributes().GetValue(i);
    s += " " + a->Name() + "=" + a->Value();
  }
  if (!e->Text().Value().empty()) s += " '" + e->Text().Value() + "'";
  if (e->Count() > 0) {
    s += " {";
    for (int i = 0; i < e->Count(); ++i) s += (i > 0 ? ", " : "") + Dump(e->GetElement(i));
    s += "}";
  }
  return s;
}

std::string Dump(const TXMLUnicode& doc) { return doc.Root() != nullptr ? Dump(doc.Root()) : ""; }

std::string Parsed(std::string_view text) {
  TXMLUnicode doc;
  doc.LoadFromString(text);
  return Dump(doc);
}

std::string Utf16LE(std::string_view utf8) { return quillan::platform::Utf8ToUtf16LE(utf8); }

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "xmlreaderXXXXXX").string();
    FPath = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(FPath); }
  const fs::path& Path() const { return FPath; }

 private:
  fs::path FPath;
};

struct ReadCase {
  const char* Input;
  const char* Tree;
};

void ExpectTrees(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) EXPECT_EQ(Parsed(c.Input), c.Tree) << "input: " << c.Input;
}

// Stops the load when told the position given.
class StopAt : public IXMLUnicodeProgressNotifier {
 public:
  explicit StopAt(std::int64_t Stop) : FStop(Stop) {}
  void ProgressTotal(std::int64_t Total) override { FTotal = Total; }
  bool ProgressPosition(std::int64_t Position) override {
    FPositions.push_back(Position);
    return Position != FStop;
  }
  std::int64_t FTotal = -1;
  std::vector<std::int64_t> FPositions;

 private:
  std::int64_t FStop;
};

// One document that passes through every state of the machine.
constexpr std::string_view kEveryState =
    "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!DOCTYPE t [ <!ENTITY e \"x\"> ] >\r\n"
    "<!-- head --->\r\n<t a=\"1 &amp; 2\" b=\"x>y\">\r\n\t<r\tid=\"1\"\nn=\"caf\xC3\xA9\">one &lt;1&gt;</r>\r\n"
    "\t<r id=\"2\"><![CDATA[raw <b>&amp;]]]><!---x-->tail</r>\r\n\t<empty/><?pi x?>\r\n"
    "\t<e v=\"&#x1F3A5;\"/>&#233;</t>";

}  // namespace

TEST(XmlReader, AttributesAndTagNames) {
  ExpectTrees({
      {"<a x=\"1\" y=\"2\"/>", "a x=1 y=2"},
      {"<a v=\"1 &amp; 2\"/>", "a v=1 & 2"},
      {"<a x=\"1>2\" y=\"/\"/>", "a x=1>2 y=/"},
      {"<a\tx=\"1\"\r\ny=\"2\"/>", "a x=1 y=2"},  // any blank ends the name
      {"<a\nb=\"1\">t</a>", "a b=1 't'"},
      {"<a  x = \"1\"  />", "a x=1"},
      {"<a x=\"\" =\"2\" y=\"3\"/>", "a x= y=3"},
      {"<a href=\"http://h/p/\"/>", "a href=http://h/p/"},
      {"<a x=\"1\" broken/>", "a x=1"},
      {"<r><a/ ><br/></r>", "r {a, br}"},
  });
}

// Values stand in either quote, as in XML: the other quote is an ordinary character inside
// one. A single quote opens a value only where a value begins (after "=" and any blanks);
// anywhere else it is a character of its own.
TEST(XmlReader, SingleQuotedValues) {
  ExpectTrees({
      {"<b x='1' y=\"2\"/>", "b x=1 y=2"},
      {"<p type='gettext' quill='S'/>", "p type=gettext quill=S"},
      {"<a x='say \"hi\"' y=\"it's\"/>", "a x=say \"hi\" y=it's"},
      {"<a x='1>2' y='/'>t</a>", "a x=1>2 y=/ 't'"},
      {"<a x = '1'\t/>", "a x=1"},
      {"<a x='1'y='2' z=''/>", "a x=1 y=2 z="},
      {"<a x='&apos;&amp;&#65; &quot;'/>", "a x='&A \""},
      {"<r><a x=\"1\" y=z'/><b/></r>", "r {a x=1, b}"},
      {"<r>it's <a don't=\"1\"/></r>", "r 'it's ' {a don't=1}"},
      {"<r><a x='1></a><b/></r>", "r"},  // an open value holds the rest
      {"<?xml version='1.0' encoding='UTF-8'?><rss version='2.0'><channel><title>Q&apos;s</title></channel></rss>",
       "rss version=2.0 {channel {title 'Q's'}}"},
  });
}

TEST(XmlReader, CharacterReferences) {
  ExpectTrees({
      {"<a>&lt;x&gt; &quot;&apos;&amp;</a>", "a '<x> \"'&'"},
      {"<a>&#65;&#x41; &#x1F3A5; &#128512;</a>", "a 'AA \xF0\x9F\x8E\xA5 \xF0\x9F\x98\x80'"},
      {"<a>&#0; &#xD800; &#x110000; &bogus; &Amp; a & b</a>", "a '&#0; &#xD800; &#x110000; &bogus; &Amp; a & b'"},
      {"<a v=\"&#233;&euro;\">&hellip;</a>", "a v=\xC3\xA9\xE2\x82\xAC '\xE2\x80\xA6'"},
  });
}

namespace {
// Each raw text as an attribute value and twice as text (around a child) must read as
// DecodeEntities gives it.
void ExpectDecodedAsTheEntityDecoder(const std::vector<std::string>& Raws) {
  for (const std::string& raw : Raws) {
    SCOPED_TRACE(raw);
    TXMLUnicode doc;
    doc.LoadFromString("<a v=\"" + raw + "\">" + raw + "<b/>" + raw + "</a>");
    ASSERT_NE(doc.Root(), nullptr);
    const std::string decoded = DecodeEntities(raw);
    EXPECT_EQ(doc.Root()->Attrib("v").Value(), decoded);
    EXPECT_EQ(doc.Root()->Text().Value(), decoded + decoded);
  }
}
}  // namespace

// Texts and attribute values come out exactly as the entity decoder gives them, also where
// references are unterminated, empty, run into each other or follow text already read.
TEST(XmlReader, ValuesDecodeAsTheEntityDecoder) {
  const std::vector<std::string> raws = {
      "&amp", "a &amp b; c", "&&amp;", "&;", "&amp;&", "x&", "&lt;&gt;&quot;&apos;&amp;", "&AMP;&Lt;&quot",
      "&#233;&#x41;&#xe9;", "&unknown; &eacute;&#;", "&am;&ampx;&l;&g;&quo;&apo;", "&lt&gt;;", "&;&;&&&",
      "plain text longer than the short-string buffer &amp; more after it",
      // Numeric references: every base and prefix, leading zeros, digits that run on, the
      // bounds of the code points, surrogates, nothing or something else after the digits.
      "&#9;&#0065;&#x9;&#X41;&#$41;&#0x41;&#0X41;&#xx41;&#x0x41;&#00000065;&#0000065;", "&#1114111;&#1114112;",
      "&#x10FFFF;&#x110000;&#x0010FFFF;&#55295;&#55296;&#57343;&#57344;&#xD7FF;&#xdfff;&#xE000;",
      "&#0;&#x0;&#00;&#;&#x;&#$;&#-1;&#+1;&#1a;&#xg;&#xFg;&#9999999;&#99999999;&#xFFFFFFF;&#x100000000;",
      "&#65&#66;&#x41 &#65", "&#", "&#6", "&#x", "&#x4", "&#65;", "&#x1F3A5;&#128512;&#xE9;&#127;&#128;&#2047;&#2048;",
  };
  ExpectDecodedAsTheEntityDecoder(raws);
  // References at every place of texts shorter and longer than the 16 bytes searched at once.
  std::vector<std::string> placed;
  for (std::size_t at = 0; at <= 40; ++at) {
    placed.push_back(std::string(at, 'x') + "&lt;" + std::string(40 - at, 'y') + (at % 2 == 0 ? "&#233;" : "&"));
    placed.push_back(std::string(at, 'x') + (at % 3 == 0 ? "&amp;" : at % 3 == 1 ? "&am" : "&eacute;"));
  }
  ExpectDecodedAsTheEntityDecoder(placed);
}

// A program may add an entity whose character's UTF-8 form is longer than the reference
// ("&Q;" is three bytes, U+1F3A5 four): texts and values still decode in full.
TEST(XmlReader, AddedEntitiesLongerThanTheirReferencesDecode) {
  AddEntity("Q", U'\U0001F3A5');
  ExpectDecodedAsTheEntityDecoder({"&Q;", "x&Q;y&amp;&Q;", "&lt;&Q;&Q;&Q;&Q;&#233;", "&Q"});
  EXPECT_EQ(DecodeEntities("&Q;"), "\xF0\x9F\x8E\xA5");
}

TEST(XmlReader, CDataSections) {
  ExpectTrees({
      {"<a>x<![CDATA[<b>]]>y</a>", "a 'xy' {#CDATA '<b>'}"},
      {"<a><![CDATA[&amp; &#65; kept]]></a>", "a {#CDATA '&amp; &#65; kept'}"},
      {"<a><![CDATA[ends in ]]]]><b/></a>", "a {#CDATA 'ends in ]]', b}"},
      {"<a><![CDATA[x]]]><b/></a>", "a {#CDATA 'x]', b}"},
      {"<a><![CDATA[a]b]]c]>]]></a>", "a {#CDATA 'a]b]]c]>'}"},
      {"<a><![CDATA[]]></a>", "a {#CDATA}"},
      {"<![CDATA[before the root]]><r/>", "r"},
  });
}

TEST(XmlReader, CommentsDoctypesAndInstructions) {
  ExpectTrees({
      {"<a>1<!-- c -->2</a>", "a '12'"},
      {"<a><!-- x ---><b/></a>", "a {b}"},
      {"<a><!-- - -- <c/> --><b/></a>", "a {b}"},
      {"<!-- before --><r/>", "r"},
      {"<!DOCTYPE r SYSTEM \"r.dtd\"><r/>", "r"},
      {"<!DOCTYPE r [<!ENTITY x \"boom\">]><r>&x;</r>", "r '&x;'"},
      {"<!DOCTYPE r [ <!ELEMENT r ANY> ]\r\n><r/>", "r"},
      {"<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;\">]><lolz>&lol2;</lolz>",
       "lolz '&lol2;'"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", "r"},
      {"<r><?pi a=\"1\"?><a/></r>", "r {a}"},
  });
  TXMLUnicode doc;
  doc.LoadFromString("<?xml version=\"1.1\" encoding=\"UTF-16\"?><r/>");
  EXPECT_EQ(doc.DocType()->dtVersion, "1.0");
  EXPECT_EQ(doc.DocType()->dtEncoding, "UTF-8");
}

TEST(XmlReader, WhitespaceAndMalformedInput) {
  ExpectTrees({
      {"<r>\r\n  <a>1</a>\r\n</r>", "r '\r\n  \r\n' {a '1'}"},
      {"  before <r/> after", "r"},
      {"<a>1</b>", "a '1'"},
      {"<a><b>", "a {b}"},
      {"<a></a></a><b/>", "a {b}"},
      {"<a x=\"1", ""},
      {"<r><a>1</r>", "r {a '1'}"},
      {"<>< ><r/>", "r"},
      {"<r>a > b</r>", "r 'a > b'"},
  });
  TXMLUnicode doc;
  doc.LoadFromString("<r><a>1</r>");
  EXPECT_FALSE(doc.Eof());
  EXPECT_EQ(doc.ElementsOpen(), 1);
  EXPECT_EQ(doc.Current(), doc.Root());
}

TEST(XmlReader, PiecesGiveTheSameTreeWherevertheTextIsCut) {
  const std::string whole = Parsed(kEveryState);
  ASSERT_EQ(whole,
            "t a=1 & 2 b=x>y '\r\n\t\r\n\t\r\n\t\r\n\t\xC3\xA9' {r id=1 n=caf\xC3\xA9 'one <1>', "
            "r id=2 'tail' {#CDATA 'raw <b>&amp;]'}, empty, e v=\xF0\x9F\x8E\xA5}");

  TXMLUnicode two;
  two.LoadFromString("<r><a>1</a>");
  EXPECT_FALSE(two.Eof());
  two.LoadFromString("</r>");
  EXPECT_TRUE(two.Eof());
  EXPECT_EQ(Dump(two), "r {a '1'}");

  // Every cut between two characters (a string holds whole characters).
  for (std::size_t cut = 0; cut <= kEveryState.size(); ++cut) {
    if (cut < kEveryState.size() && (static_cast<unsigned char>(kEveryState[cut]) & 0xC0) == 0x80) continue;
    TXMLUnicode doc;
    doc.LoadFromString(kEveryState.substr(0, cut));
    doc.LoadFromString(kEveryState.substr(cut));
    ASSERT_EQ(Dump(doc), whole) << "cut at " << cut;
  }
  TXMLUnicode byChar;
  const std::u32string chars = U"<r a=\"\u00E9\"><![CDATA[x]]]><!---->\U0001F3A5</r>";
  for (char32_t c : chars) byChar.LoadFromChar(c);
  EXPECT_EQ(Dump(byChar), "r a=\xC3\xA9 '\xF0\x9F\x8E\xA5' {#CDATA 'x]'}");
}

// Whole tags in their plain form are read in one step; any other form, or a tag cut by the
// end of the text, goes through the state machine. Both must build the same tree: fed one
// character at a time, no tag is ever whole.
TEST(XmlReader, PlainTagsReadAsTheStateMachineReadsThem) {
  std::string many = "<a";
  for (int i = 0; i < 17; ++i) many += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  many += "/>";
  // Siblings are told by their previous sibling's attribute names: the same, differing
  // anywhere, longer, in other order, repeated, with other blanks, past the most a plain
  // tag holds, and close to the end of the text.
  std::string sixteen = "<a";
  for (int i = 0; i < 16; ++i) sixteen += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  sixteen += "/>";
  const std::string siblings =
      "<r><a x=\"1\" y=\"2\"/><a x=\"3\" y=\"4\"/><a x=\"5\" yy=\"6\"/><a xy=\"7\" y=\"8\"/><a y=\"9\" x=\"0\"/>"
      "<a x=\"1\" x=\"2\"/><a x=\"3\" x=\"4\" x=\"5\"/><a x=\"&amp;\" y=\"&lt;\"/><a  x=\"1\"/><a x =\"2\"/>"
      "<a\tx=\"3\"/><a x=\"4\"y=\"5\"/><a x=\"6\" y=\"7\">t</a><b x=\"8\"/><b longname=\"1\" y=\"2\"/>"
      "<b longname=\"3\" y=\"4\"/><b longnam=\"5\"/><b x=\"\" y=\"\"/><b x=\"\" y=\"\"/>" +
      sixteen + sixteen + many + many + "<c x=\"1\"/><c x=\"2\"/>";
  const std::vector<std::string> inputs = {
      "<r><a x=\"1\" y=\"2\"/><b>t</b></r>", "<r><a? ><b?></b?><c? x=\"1\"/></r>", "<r><a b>t</a></r>",
      "<r><a/b>t</a/b></r>", "<r><a x=\"1\"/ ><b/></r>", "<r><a x = \"1\"\t/></r>", "<r><a x=\"1\"y=\"2\"/></r>",
      "<r><a x=\"1\" ?>t</a></r>", "<r><a></a \">\" >t</r>", std::string("<r><a") + '\0' + "b x=\"1\"/></r>",
      many, "<r><a =\"1\" x=\"2\"/></r>", "<r><a x=\"&amp;&lt;&#233;\"/></r>", "<r><a x=>t</a></r>",
      "<r><a x= \"1\"/></r>", "<r><a x=\"1\"\"/></r>", "<r><a x=\"a>b\" y=\"c/>d\">t</a></r>",
      "<r><a\r\nx=\"1\"\r\n/><b\t/></r>", "<r></></r><s/>", "<r><a></a></a></r>", "<a/><b x=\"1\"/>",
      "<r><!a x=\"1\"/><?a x=\"1\"?></r>", "<r><a x=\"1\" =\"2\"/></r>",
      siblings, siblings + "</r>", "<a x=\"1\"/><a x=\"2\"/>", "<a x=\"1\"><a x=\"2\"/><a x=\"3\"/></a><a x=\"4\"/>",
      // Element names told by the previous sibling's: shorter, longer, followed by each
      // character that ends a name, too long to be told so, and close to the end.
      "<r><ab x=\"1\"/><a x=\"2\"/><abc/><ab/><ab>t</ab><ab\tx=\"3\"/><ab\ny=\"4\"/><ab=\"5\"/><ab\"/><ab?/>"
      "<ab></ab><element/><element x=\"6\"/><elemenT/><ab/><ab",
      // Names told by the cousin's (the child at the same place in the parent's previous
      // sibling): the same, differing anywhere, fewer and more children than the cousin's,
      // cousins with text and CDATA children, other parents between, and close to the end.
      "<t><r a=\"1\"><s x=\"1\" y=\"2\"/><n><![CDATA[c1]]></n><b>b &amp; 1</b><l>1</l></r>"
      "<r a=\"2\"><s x=\"3\" y=\"4\"/><n><![CDATA[c2]]></n><b>b &amp; 2</b><l>2</l></r>"
      "<r><s y=\"5\" x=\"6\"/><nn/><c/><l x=\"7\"/><l/><m/></r><r><s/></r><r></r><r>t<s x=\"8\"/></r>"
      "<r><n>text</n><![CDATA[d]]><s x=\"9\"/></r><r><n/><s x=\"0\" yy=\"1\"/><b>x</b></r>"
      "<q><s x=\"1\"/></q><r><abcdefgh/><abcdefgh x=\"1\"/></r><r><abcdefgi/><abcdefg x=\"2\"/></r>"
      "<r><abcdefgh/><abcdefghi/></r><r><s x=\"1\" y=\"2\"/><n",
      "<t><r><s x=\"1\"/></r><r><s x=\"2\"><s x=\"3\"/></s></r><r><s x=\"4\"><s x=\"5\"/><s/></s></r></t>",
      // Single quotes: values in them among double-quoted ones and siblings, holding the
      // other quote, ">", "/" or references, with blanks around "=", in end tags, and
      // apostrophes that open no value.
      "<r><a x='1' y=\"2\"/><a x='3' y='4'>t</a><a x = '5'/><a x='\"' y=\"'\"/><a x='&amp;>/'/><a x=''/></r>",
      "<r><a x=\"1\"/><a x='2'/><a x=\"3\" y='4'/><a x=\"5\" y=\"6\"/><a x=\"7\" y='8'>t</a></r>",
      "<r><a>t</a x='>'><b/></a y=z'><c/></r>", "<r><a don't>t</a><b x=\"1\" y=z'/><c x='1'y='2'/></r>",
      "<r><a x='1\"/><b/></r><s/>", "<r><a x =\t'1'\r\n/><a x=' '/></r>", "<?xml version='1.0'?><r a='1'/>",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    TXMLUnicode whole;
    whole.LoadFromString(input);
    TXMLUnicode byChar;
    for (const char c : input) byChar.LoadFromString(std::string_view(&c, 1));
    EXPECT_EQ(Dump(whole), Dump(byChar));
    EXPECT_EQ(whole.ElementsOpen(), byChar.ElementsOpen());
    EXPECT_EQ(whole.Eof(), byChar.Eof());
    EXPECT_EQ(whole.ElementCount(), byChar.ElementCount());
  }
}

// A cousin changed by code (children deleted from its front, renamed, attributes changed)
// lends only what still matches the text.
TEST(XmlReader, CousinsReadAfterChanges) {
  TXMLUnicode doc;
  doc.LoadFromString("<t><r><a x=\"1\"/><b y=\"2\"/><c/></r><r><a x=\"3\"/><b y=\"4\"/><c/></r>");
  TXMLElement* r = doc.Root()->GetElement(1);
  doc.DeleteElement(r->GetElement(0));
  r->GetElement(0)->SetName("a");
  r->GetElement(0)->Attributes().GetValue(0)->SetName("z");
  doc.LoadFromString("<r><a x=\"5\"/><b y=\"6\"/><c y=\"7\"/><d/></r>");
  doc.DeleteElement(doc.Root()->GetElement(0));
  doc.LoadFromString("<r><a x=\"8\"/><b y=\"9\"/></r></t>");
  EXPECT_EQ(Dump(doc), "t {r {a z=4, c}, r {a x=5, b y=6, c y=7, d}, r {a x=8, b y=9}}");
  EXPECT_TRUE(doc.Eof());
}

// Slots of deleted attributes are reused one by one; the names of a sibling changed by code
// are not taken for the text's.
TEST(XmlReader, SiblingsReadAfterChanges) {
  TXMLUnicode doc;
  doc.LoadFromString("<r><a x=\"1\" y=\"2\"/>");
  TXMLElement* a = doc.Root()->GetElement(0);
  a->DeleteAttributeByName("x");
  a->AddAttribute("z", "9");
  doc.LoadFromString("<a x=\"3\" y=\"4\"/><a y=\"5\" z=\"6\"/>");
  doc.Root()->GetElement(2)->Attributes().GetValue(0)->SetName("q y");
  doc.LoadFromString("<a q y=\"7\"/></r>");
  EXPECT_EQ(Dump(doc), "r {a y=2 z=9, a x=3 y=4, a q y=5 z=6, a q y=7}");
  EXPECT_TRUE(doc.Eof());
}

// An element read with its attributes shares one piece of the document's storage with
// them, their list and their values; each part changes and is freed on its own, and what
// is read after deletions takes the freed slots one by one.
TEST(XmlReader, ElementsReadInOnePieceChangeAndGoApart) {
  const std::string tail(70, 'n');  // longer than shared names are
  TXMLUnicode doc;
  doc.LoadFromString("<r><a x=\"1\" y=\"22\" z=\"333\"/><a x=\"4\" y=\"55\" z=\"666\"/><b " + tail +
                     "=\"7\" k=\"&lt;8\"/>");
  TXMLElement* root = doc.Root();
  TXMLElement* first = root->GetElement(0);
  first->AddAttribute("w", "9");   // fills the list's room
  first->AddAttribute("v", "10");  // moves the list
  first->DeleteAttributeByName("y");
  first->Attributes().GetValue(0)->SetName("x_" + tail);
  first->Attrib("z").SetValue("longer than the value read");
  root->GetElement(2)->DeleteAttributeByName(tail);
  doc.DeleteElement(root->GetElement(1));
  doc.LoadFromString("<a x=\"11\" y=\"12\" z=\"13\"/><b " + tail + "=\"14\"/><c/></r>");
  const std::string tree = "r {a x_" + tail + "=1 z=longer than the value read w=9 v=10, b k=<8, a x=11 y=12 z=13, b " +
                           tail + "=14, c}";
  EXPECT_EQ(Dump(doc), tree);
  std::string saved;
  ASSERT_TRUE(doc.SaveToString(saved, false));
  TXMLUnicode again;
  again.LoadFromString(saved);
  EXPECT_EQ(Dump(again), tree);
  doc.Clear();
  doc.LoadFromString("<r><a x=\"1\"/></r>");
  EXPECT_EQ(Dump(doc), "r {a x=1}");
  // Values too long to share the element's piece take a chunk of their own.
  const std::string longValue(40000, 'v');
  TXMLUnicode wide;
  wide.LoadFromString("<r><a x=\"" + longValue + "\" y=\"1\"/><a x=\"2\" y=\"3\"/></r>");
  EXPECT_EQ(Dump(wide), "r {a x=" + longValue + " y=1, a x=2 y=3}");
}

// Short values are copied in blocks, never reading past the end of the text: under the
// address sanitizer, a buffer of the text's exact size shows any such read.
TEST(XmlReader, ValuesNearTheEndOfTheTextAreReadWithinIt) {
  for (std::size_t size = 0; size < 20; ++size) {
    const std::string v(size, 'v');
    const std::string text = "<r><a x=\"" + v + "\" y=\"1\"/><a x=\"2\" y=\"" + v + "\"/><a x=\"&amp;" + v + "\"/>";
    const auto buffer = std::make_unique<char[]>(text.size());
    std::memcpy(buffer.get(), text.data(), text.size());
    TXMLUnicode doc;
    ASSERT_TRUE(doc.LoadFromBuffer(buffer.get(), text.size()));
    EXPECT_EQ(Dump(doc), "r {a x=" + v + " y=1, a x=2 y=" + v + ", a x=&" + v + "}");
  }
}

TEST(XmlReader, NestingDepthIsBounded) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<a>";
    return s;
  };
  TXMLUnicode ok;
  const std::string limit = nested(TXMLUnicode::kMaxReadDepth);
  EXPECT_TRUE(ok.LoadFromBuffer(limit.data(), limit.size()));
  EXPECT_EQ(ok.ElementCount(), TXMLUnicode::kMaxReadDepth);

  const std::string deep = nested(1000000);
  TXMLUnicode buffer;
  EXPECT_FALSE(buffer.LoadFromBuffer(deep.data(), deep.size()));
  EXPECT_NE(buffer.LastError().find("nests deeper than 1024"), std::string::npos);
  EXPECT_EQ(buffer.ElementCount(), TXMLUnicode::kMaxReadDepth);
  std::string saved;
  EXPECT_TRUE(buffer.SaveToString(saved, true));

  TXMLUnicode text;
  EXPECT_THROW(text.LoadFromString(deep), std::runtime_error);

  // Surplus end tags cannot make room for more levels.
  TXMLUnicode surplus;
  std::string trick = "<r>";
  for (int i = 0; i < 3000; ++i) trick += "</r>";
  trick += nested(2000);
  EXPECT_FALSE(surplus.LoadFromBuffer(trick.data(), trick.size()));
}

TEST(XmlReader, ByteOrderMarksAndForcedEncodings) {
  const std::string text = "<r a=\"\xC3\xA9\">\xE2\x82\xAC\xF0\x9F\x8E\xA5</r>";
  const std::string tree = "r a=\xC3\xA9 '\xE2\x82\xAC\xF0\x9F\x8E\xA5'";
  struct Case {
    const char* Name;
    TTextEncoding Forced;
    std::string Bytes;
    std::string Tree;
  };
  const Case cases[] = {
      {"UTF-8 without mark", TTextEncoding::teNone, text, tree},
      {"UTF-8 mark", TTextEncoding::teNone, "\xEF\xBB\xBF" + text, tree},
      {"UTF-16LE mark", TTextEncoding::teNone, "\xFF\xFE" + Utf16LE(text), tree},
      {"UTF-16BE mark", TTextEncoding::teNone, "\xFE\xFF" + quillan::platform::Utf8ToUtf16BE(text), tree},
      {"forced UTF-16LE without mark", TTextEncoding::teUTF16LE, Utf16LE(text), tree},
      {"forced UTF-16BE", TTextEncoding::teUTF16BE, quillan::platform::Utf8ToUtf16BE(text), tree},
      {"forced UTF-8 keeps a mark as text before the root", TTextEncoding::teUTF8, "\xEF\xBB\xBF" + text, tree},
      {"forced ANSI", TTextEncoding::teANSI, "<r a=\"\xE9\">\x80</r>", "r a=\xC3\xA9 '\xE2\x82\xAC'"},
      {"invalid UTF-8 becomes U+FFFD", TTextEncoding::teNone, "<r>\xC3(\xFF\xED\xA0\x80</r>",
       "r '\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD'"},
      {"UTF-16 without mark read as UTF-8", TTextEncoding::teNone, Utf16LE("<r/>"), std::string("\0r\0/\0", 5)},
  };
  for (const Case& c : cases) {
    TXMLUnicode fromBuffer;
    fromBuffer.SetForcedEncoding(c.Forced);
    EXPECT_TRUE(fromBuffer.LoadFromBuffer(c.Bytes.data(), c.Bytes.size())) << c.Name;
    EXPECT_EQ(Dump(fromBuffer), c.Tree) << c.Name;
    TXMLUnicode fromStream;
    fromStream.SetForcedEncoding(c.Forced);
    std::istringstream in(c.Bytes);
    EXPECT_TRUE(fromStream.LoadFromStream(in)) << c.Name;
    EXPECT_EQ(Dump(fromStream), c.Tree) << c.Name;
  }
}

TEST(XmlReader, StreamsSplitCharactersBetweenBlocks) {
  // Characters of two, three and four bytes (surrogate pairs in UTF-16) cross every block
  // boundary of the stream reader somewhere in here.
  std::string text = "<t>";
  for (int i = 0; i < 60000; ++i) {
    text += "<c v=\"\xC3\xA9\">\xE2\x82\xAC\xF0\x9F\x8E\xA5</c>";
    if (i % 7 == 0) text += "x";
  }
  text += "</t>";
  TXMLUnicode reference;
  ASSERT_TRUE(reference.LoadFromBuffer(text.data(), text.size()));
  const std::string tree = Dump(reference);
  for (const std::string& bytes :
       {text, "\xFF\xFE" + Utf16LE(text), "\xFE\xFF" + quillan::platform::Utf8ToUtf16BE(text)}) {
    TXMLUnicode doc;
    std::istringstream in(bytes);
    ASSERT_TRUE(doc.LoadFromStream(in));
    EXPECT_EQ(Dump(doc), tree);
  }
}

TEST(XmlReader, ProgressAndCancel) {
  const std::string text = "<r><a/></r>";
  TXMLUnicode doc;
  StopAt stop(3);
  EXPECT_FALSE(doc.LoadFromBuffer(text.data(), text.size(), &stop));
  EXPECT_EQ(stop.FTotal, static_cast<std::int64_t>(text.size()));
  EXPECT_EQ(stop.FPositions, (std::vector<std::int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(Dump(doc), "r");  // "<r>" and nothing more
  EXPECT_FALSE(doc.Eof());

  // Position 0 cannot cancel; positions count characters, the total bytes.
  const std::string utf8 = "<r>\xC3\xA9</r>";
  TXMLUnicode all;
  StopAt never(0);
  std::istringstream in(utf8);
  EXPECT_TRUE(all.LoadFromStream(in, -1, &never));
  EXPECT_EQ(never.FTotal, 9);
  EXPECT_EQ(never.FPositions.size(), 9u);  // 0 and eight characters
  EXPECT_EQ(Dump(all), "r '\xC3\xA9'");
}

TEST(XmlReader, StreamLoaders) {
  // MaxRead takes exactly that many bytes and leaves the stream after them.
  std::istringstream packets("<a/><b/>");
  TXMLUnicode first;
  EXPECT_TRUE(first.LoadFromStream(packets, 4));
  EXPECT_EQ(Dump(first), "a");
  EXPECT_EQ(packets.tellg(), 4);
  TXMLUnicode tooFew;
  std::istringstream shortStream("<b/>");
  EXPECT_FALSE(tooFew.LoadFromStream(shortStream, 1 << 30));
  EXPECT_EQ(tooFew.LastError(), "The stream holds fewer than 1073741824 bytes");

  std::istringstream memory("xx<a>1</a><b/>");
  memory.seekg(2);
  TXMLUnicode part;
  EXPECT_TRUE(part.LoadFromMemoryStream(memory, 8));
  EXPECT_EQ(Dump(part), "a '1'");
  EXPECT_EQ(memory.tellg(), 10);
  EXPECT_TRUE(part.LoadFromMemoryStream(memory, 100));  // only what is there
  EXPECT_EQ(Dump(part), "a '1' {b}");

  // Segments stop feeding once the root is closed.
  TXMLUnicode segments;
  for (std::string_view piece : {"<packet type=\"ge", "ttext\" id=\"7\"><p", "/></packet>", "<late/>"}) {
    segments.LoadFromSegment(piece.data(), piece.size());
  }
  EXPECT_TRUE(segments.Eof());
  EXPECT_EQ(Dump(segments), "packet type=gettext id=7 {p}");

  // Hexadecimal UTF-16 code units; a last group of two or three digits counts, one does not.
  TXMLUnicode encoded;
  encoded.LoadFromEncodedString("003C007200200061003D002200E90022003E" "D83CDFA5" "003C002F0072003E" "4");
  EXPECT_EQ(Dump(encoded), "r a=\xC3\xA9 '\xF0\x9F\x8E\xA5'");
  TXMLUnicode shortGroup;
  shortGroup.LoadFromEncodedString("003C0072003E" "41");
  shortGroup.LoadFromEncodedString("003C002F0072003E");
  EXPECT_EQ(Dump(shortGroup), "r 'A'");
  TXMLUnicode bad;
  EXPECT_THROW(bad.LoadFromEncodedString("003C0072003E00G1"), std::invalid_argument);
  EXPECT_EQ(bad.Root(), nullptr);  // nothing was fed
}

TEST(XmlReader, FileLoaders) {
  TempDir dir;
  const fs::path utf16 = fs::path(QUILLAN_FIXTURES_DIR) / "xml_reader" / "utf16le_bom.xml";
  for (bool inMemory : {false, true}) {
    TXMLUnicode doc;
    EXPECT_TRUE(inMemory ? doc.LoadFromFileInMemory(utf16.string()) : doc.LoadFromFile(utf16.string()));
    EXPECT_EQ(Dump(doc), "quillan name=Sc\xC3\xA8ne '\r\n' {value '\xE2\x82\xAC 12'}");

    TXMLUnicode missing;
    const std::string none = (dir.Path() / "none.xml").string();
    EXPECT_FALSE(inMemory ? missing.LoadFromFileInMemory(none) : missing.LoadFromFile(none));
    EXPECT_EQ(missing.LastError(), "File not found: " + none);
  }

  // A second file goes under the cursor of a document that was not cleared (and the line
  // break left pending after the first root joins the root's text).
  const fs::path second = dir.Path() / "second.xml";
  { std::ofstream(second, std::ios::binary) << "<extra>1</extra>"; }
  TXMLUnicode doc;
  ASSERT_TRUE(doc.LoadFromFile(utf16.string()));
  ASSERT_TRUE(doc.LoadFromFile(second.string()));
  EXPECT_EQ(Dump(doc), "quillan name=Sc\xC3\xA8ne '\r\n\r\n' {value '\xE2\x82\xAC 12', extra '1'}");
}

TEST(XmlReader, RoundTripsThroughTheWriter) {
  const std::vector<std::function<void(TXMLUnicode&)>> builds = {
      [](TXMLUnicode& d) {
        d.CreateElement("packet");
        d.AddAttrib("type", "data");
        d.AddAttrib("data", "a \"b\" <c> & 'd' \xC3\xA9\xF0\x9F\x8E\xA5");
        d.AddAttrib("id", 42);
      },
      [](TXMLUnicode& d) {
        d.CreateElement("table");
        for (int i = 0; i < 3; ++i) {
          d.CreateElement("row");
          d.AddAttrib("n", i);
          d.WriteElement("name", "x < y && \"z\"");
          d.WriteCDATAElement("<b>bold</b> &amp;");
          d.WriteElement("empty", "");
          d.CloseElement();
        }
      },
      [](TXMLUnicode& d) {
        d.CreateElement("mixed", "tail text");
        d.WriteElement("a", "1");
        d.WriteElement("b", "\t line\r\nbreaks ");
      },
  };
  for (std::size_t i = 0; i < builds.size(); ++i) {
    for (TTextEncoding e : {TTextEncoding::teNone, TTextEncoding::teUTF16LE, TTextEncoding::teUTF16BE}) {
      TXMLUnicode original;
      builds[i](original);
      original.SetForcedEncoding(e);
      original.SetWriteByteMarker(true);
      std::string bytes;
      ASSERT_TRUE(original.SaveToString(bytes, false));
      TXMLUnicode copy;
      ASSERT_TRUE(copy.LoadFromBuffer(bytes.data(), bytes.size())) << copy.LastError();
      EXPECT_EQ(Dump(copy), Dump(original)) << "document " << i << " encoding " << static_cast<int>(e);
      EXPECT_TRUE(copy.Eof());
    }
  }

  // A CDATA text holding the terminator comes back as the same characters.
  TXMLUnicode cdata;
  cdata.CreateElement("r");
  cdata.WriteCDATAElement("a]]>b");
  std::string bytes;
  ASSERT_TRUE(cdata.SaveToString(bytes, false));
  TXMLUnicode back;
  back.LoadFromString(bytes);
  EXPECT_EQ(Dump(back), "r {#CDATA 'a]]', #CDATA '>b'}");

  // Saved with line breaks, the tree comes back with blank texts, which read as empty.
  TXMLUnicode pretty;
  builds[1](pretty);
  ASSERT_TRUE(pretty.SaveToString(bytes, true));
  TXMLUnicode reread;
  reread.LoadFromString(bytes);
  reread.SetRoot();
  EXPECT_EQ(reread.GetText().AsString(), "");
  EXPECT_EQ(reread.Root()->Count(), 3);
  EXPECT_EQ(reread.Root()->GetElement(2)->Find("name")->Text().Value(), "x < y && \"z\"");
}
