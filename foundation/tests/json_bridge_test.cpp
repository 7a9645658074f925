// JSON text to document and document to JSON.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "foundation/json_bridge.h"
#include "foundation/xml_document.h"
#include "platform/code_page.h"

using namespace quillan::foundation;

namespace {

// element(@attr=value ... "text" child ...) for small documents.
std::string Dump(const TXMLElement* e) {
  // A null element prints as nil, so a test on a document without a root fails with a readable
  // mismatch instead of a crash.
  if (e == nullptr) return "nil";
  std::string s = e->Name() + "(";
  // The separator stays empty until the first part is written and is a single space from then on,
  // so attributes, text and children share one spacing rule, as in root(@a=1 b()).
  std::string sep;
  for (int i = 0; i < e->AttributeCount(); ++i) {
    const TXMLAttribute* a = e->Attributes().GetValue(i);
    s += sep + "@" + a->Name() + "=" + a->Value();
    sep = " ";
  }
  // Empty text is left out, so an element with empty text and one without text print alike. A test
  // that must tell them apart needs its own check.
  if (!e->Text().Value().empty()) {
    s += sep + "\"" + e->Text().Value() + "\"";
    sep = " ";
  }
  for (int i = 0; i < e->Count(); ++i) {
    // Recurses once per level of the tree, which suits the small trees compared here. The
    // 5000-level document further down is checked through its JSON text instead.
    s += sep + Dump(e->GetElement(i));
    sep = " ";
  }
  return s + ")";
}

// The length goes along with the pointer, so zero bytes inside the text reach the reader. The
// UTF-16 cases and the cases with an embedded zero byte depend on that.
bool Load(TXMLUnicode& doc, std::string_view text) { return doc.LoadJSONFromBuffer(text.data(), text.size()); }

// Binary mode keeps each \r\n as it stands, which the byte-for-byte comparison with the writer's
// output needs. A file that cannot be opened gives an empty string, so the comparison fails.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string Fixture(const char* name) { return std::string(QUILLAN_FIXTURES_DIR) + "/json/" + name; }

std::string Json(TXMLUnicode& doc) {
  std::string text;
  doc.SaveJSONToText(text);
  return text;
}

// Writes all the openings and then all the closings, so Nest(3, "[", "]") is [[[]]]. Nothing goes
// in the middle: with an object opening, two levels give {"a":{"a":}}, which is not valid JSON at
// any depth.
std::string Nest(int depth, const char* open, const char* close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

}  // namespace

TEST(JsonBridge, TheExampleFileMapsMembersToAttributesChildrenAndRepeatedChildren) {
  TXMLUnicode doc;
  ASSERT_TRUE(doc.LoadJSONFromFile(Fixture("example.json")));
  // The scalar member became an attribute, the object a child, and the array one child per item,
  // each carrying the member's name.
  EXPECT_EQ(Dump(doc.Root()), "root(@a=1 b(@c=x) d(\"1\") d(\"2\"))");
  EXPECT_EQ(doc.Current(), doc.Root());
  EXPECT_TRUE(doc.Eof());
  // The <MAX> index picks the last of the children with that name, here the second d.
  EXPECT_EQ(doc.ByPathIndexed("d<MAX>")->Text().Value(), "2");
  EXPECT_EQ(doc.ByPath("b")->Attrib("c").Value(), "x");
}

// Inputs that must load, with the tree each gives. Implementation-defined choices: a
// scalar keeps its JSON text (numbers unrounded, also beyond double range; true, false,
// null); duplicate names are all kept in order; a top-level scalar is the root's text;
// escapes of unpaired surrogates are refused.
TEST(JsonBridge, ValidJsonLoadsAsDocumented) {
  // Json is a std::string because the UTF-16 cases hold zero bytes, at which a plain char pointer
  // would end; those cases also give their length. The sorting is not by byte value: B, b, a come
  // out as a, b, B, where byte order would put B first. A space in a name is read as U+00A0, so
  // such a name has two bytes in place of the blank.
  const struct {
    std::string Json;
    const char* Tree;
  } cases[] = {
      {R"([1, 2])", R"(root(array("1") array("2")))"},
      {R"("text")", R"(root("text"))"},
      {R"(-0.5e+10)", R"(root("-0.5e+10"))"},
      {R"(1E400)", R"(root("1E400"))"},
      {R"(123456789012345678901234567890)", R"(root("123456789012345678901234567890"))"},
      {R"([true, false, null])", R"(root(array("true") array("false") array("null")))"},
      {R"({})", R"(root())"},
      {R"([])", R"(root())"},
      {" \r\n\t{\"a\" : 1 } \n", R"(root(@a=1))"},
      {R"({"first name": "x"})", "root(@first\xC2\xA0name=x)"},
      {R"({"": ""})", R"(root(@=))"},
      {R"({"a": 1, "a": 2})", R"(root(@a=1 @a=2))"},
      // attributes stand sorted after each object member; later ones follow in order
      {R"({"z": 1, "m": 2, "y": {}, "b": 3, "a": 4})", R"(root(@m=2 @z=1 @b=3 @a=4 y()))"},
      {R"({"B": 1, "b": 2, "a": 3, "o": {"x": 1}})", R"(root(@a=3 @b=2 @B=1 o(@x=1)))"},
      {R"({"z": 1, "a": 2, "p": [{"q": 1}]})", R"(root(@z=1 @a=2 p(@q=1)))"},  // array items do not sort
      {R"({"p": [{"n": "x"}, {"n": "y"}]})", R"(root(p(@n=x) p(@n=y)))"},
      {R"([[1, 2], []])", R"(root(array(array("1") array("2")) array()))"},
      {R"({"m": [[1], [2, 3]]})", R"(root(m(array("1")) m(array("2") array("3"))))"},
      {R"({"m": []})", R"(root())"},
      {R"({"o": {"i": {"k": "v"}, "s": 1}})", R"(root(o(@s=1 i(@k=v))))"},
      {R"({"s": "a\"b\\c\/\u00e9\n\t"})", "root(@s=a\"b\\c/\xC3\xA9\n\t)"},
      {R"(["\ud83d\ude00"])", "root(array(\"\xF0\x9F\x98\x80\"))"},
      {"\xEF\xBB\xBF{\"a\": 1}", R"(root(@a=1))"},
      // bytes that are no UTF-8 are read as U+FFFD, as everywhere text is read
      {"[\"\xFF\", \"a\xC3\", \"\xED\xA0\x80\"]",
       "root(array(\"\xEF\xBF\xBD\") array(\"a\xEF\xBF\xBD\") array(\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"))"},
      {std::string("\xFF\xFE{\0\"\0a\0\"\0:\0[\0\"\0\xE9\0\"\0]\0}\0", 24), "root(a(\"\xC3\xA9\"))"},
      {std::string("\xFE\xFF\0[\0\"\0x\0\"\0]", 12), R"(root(array("x")))"},
  };
  for (const auto& c : cases) {
    TXMLUnicode doc;
    // Stops the whole test at the first text that does not load, since comparing its tree would
    // add nothing to the error shown here.
    ASSERT_TRUE(Load(doc, c.Json)) << c.Json << ": " << doc.LastError();
    EXPECT_EQ(Dump(doc.Root()), c.Tree) << c.Json;
    EXPECT_EQ(doc.LastError(), "");
  }
}

TEST(JsonBridge, InvalidJsonIsRefusedAndLeavesTheDocumentEmpty) {
  // The two cases with a zero byte give their length, or the string would end before it. One level
  // above kJSONMaxDepth checks the exact limit; the texts with 100000 and more levels check that
  // far deeper input is also refused in the ordinary way.
  const std::string cases[] = {
      "", "   ", "{", "[1,]", R"({"a":1,})", "{'a':1}", "{a:1}", "[1 2]", "01", "1.", ".5", "+1", "-",
      "NaN", "Infinity", "tru", "nul", R"("abc)", R"("\x")", R"("\u12")", "\"a\tb\"", "\"a\nb\"",
      "// c\n1", "/* c */ 1", R"({"a":1} x)", "1 2", "[1]]", R"("\ud800")", R"("\udc00x")",
      std::string("[1,\0 2]", 7), std::string("1\0", 2), "{\"a\" 1}", "{\"a\":}", "{,}", "[,1]",
      Nest(static_cast<int>(kJSONMaxDepth) + 1, "[", "]"), Nest(100000, "[", "]"),
      Nest(100000, "{\"a\":", "}"), std::string(200000, '['),
  };
  for (const auto& text : cases) {
    TXMLUnicode doc;
    // The old element makes the check for a null root meaningful. Without it, a load that failed
    // before touching the document would pass as well.
    doc.CreateElement("old");
    // Some texts are hundreds of thousands of bytes long, so the messages show just the first 40.
    EXPECT_FALSE(Load(doc, text)) << text.substr(0, 40);
    EXPECT_EQ(doc.Root(), nullptr) << text.substr(0, 40);
    EXPECT_NE(doc.LastError(), "") << text.substr(0, 40);
  }
}

TEST(JsonBridge, NestingUpToTheLimitLoads) {
  TXMLUnicode doc;
  ASSERT_TRUE(Load(doc, Nest(static_cast<int>(kJSONMaxDepth), "[", "]")));
  int depth = 0;
  // Follows the first child down and counts the elements that have one. The outermost array is the
  // root itself, so [[[]]] reads as root(array(array())) and counts 2 for three levels, one less
  // than the nesting.
  for (const TXMLElement* e = doc.Root(); e->Count() > 0; e = e->GetElement(0)) ++depth;
  EXPECT_EQ(depth, static_cast<int>(kJSONMaxDepth) - 1);  // the innermost array is empty
  // Puts a 1 in the middle, so the text is valid: objects(2) is {"a":{"a":1}}. It reads as
  // root(a(@a=1)), two elements for two levels, because the innermost member is a scalar. The
  // parameter hides the outer depth counter.
  const auto objects = [](std::size_t depth) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += "{\"a\":";
    return s + "1" + std::string(depth, '}');
  };
  ASSERT_TRUE(Load(doc, objects(kJSONMaxDepth)));
  EXPECT_EQ(doc.ElementCount(), static_cast<int>(kJSONMaxDepth));  // the innermost "a" is an attribute
  // The same document can be used again because a load clears it first. The text is well-formed,
  // so the extra level is the sole reason for the refusal.
  EXPECT_FALSE(Load(doc, objects(kJSONMaxDepth + 1)));
}

TEST(JsonBridge, LoadingClearsTheDocumentAndReadsStreamsFromTheStart) {
  TXMLUnicode doc;
  doc.CreateElement("old");
  std::istringstream stream(R"({"a": "1"})");
  // Moves the stream to the colon. Reading on from there would meet : "1"} and fail, so the
  // successful load shows that the stream is read from its beginning.
  stream.seekg(4);
  ASSERT_TRUE(doc.LoadJSONFromStream(stream));
  EXPECT_EQ(Dump(doc.Root()), "root(@a=1)");
  // Just the new root is left, so the old element is gone and not merely detached from the root.
  EXPECT_EQ(doc.ElementCount(), 1);

  // A missing file is reported before anything is cleared.
  EXPECT_FALSE(doc.LoadJSONFromFile(Fixture("no-such-file.json")));
  // Unlike a text refused while it is parsed, which empties the document, a file that cannot be
  // read leaves the earlier content in place.
  EXPECT_EQ(Dump(doc.Root()), "root(@a=1)");
  EXPECT_NE(doc.LastError(), "");
  EXPECT_FALSE(doc.LoadJSONFromFile(QUILLAN_FIXTURES_DIR));  // a folder is no file either
  EXPECT_EQ(Dump(doc.Root()), "root(@a=1)");
}

TEST(JsonBridge, ForcedEncodingDecidesHowBytesAreRead) {
  TXMLUnicode doc;
  // Must be set before the load, as the bytes are converted while they are read. Without it
  // neither \xE9 nor \x80 would be valid UTF-8 here, and both would come out as U+FFFD instead of
  // é and the euro sign.
  doc.SetForcedEncoding(quillan::platform::TTextEncoding::teANSI);
  ASSERT_TRUE(Load(doc, "[\"caf\xE9 \x80\"]"));
  EXPECT_EQ(doc.Root()->GetElement(0)->Text().Value(), "caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(JsonBridge, ParsedValuesMapLikeTextUnderTheCursorWithoutClearing) {
  const char* texts[] = {
      R"({"z": 1, "m": "2", "y": {"q": [1, {"r": null}]}, "b": true, "a": [[1.5]]})",
      R"([1, "x", [], {}])",
      R"("scalar")",
  };
  for (const char* text : texts) {
    // Each text takes two routes into a document, once read directly and once parsed by Boost.JSON
    // and then mapped. Comparing the dumps holds both routes to the same rules for names,
    // attributes and sorting.
    TXMLUnicode streamed;
    ASSERT_TRUE(Load(streamed, text));
    TXMLUnicode mapped;
    const boost::json::value value = boost::json::parse(text);
    ASSERT_TRUE(TJSONUnicode::LoadFromJSON(&value, &mapped));
    EXPECT_EQ(Dump(mapped.Root()), Dump(streamed.Root())) << text;
  }

  TXMLUnicode doc;
  doc.CreateElement("host");
  // WriteElement adds a finished child and leaves the cursor on host, so that is where the mapped
  // value goes.
  doc.WriteElement("keep", "1");
  const boost::json::value value = boost::json::parse(R"({"a": "1"})");
  // A null value is refused and leaves no trace: the tree checked below holds just what the next
  // call adds.
  EXPECT_FALSE(TJSONUnicode::LoadFromJSON(nullptr, &doc));
  ASSERT_TRUE(TJSONUnicode::LoadFromJSON(&value, &doc));
  EXPECT_EQ(Dump(doc.Root()), "host(keep(\"1\") root(@a=1))");
  // The cursor is back on host, so a caller can go on writing after the mapped value as after any
  // finished child.
  EXPECT_EQ(doc.Current(), doc.Root());
}

// Text read by the bridge's parser gives the document the same text parsed by Boost.JSON
// maps to (numbers here are written as their binary values print, so both give one text).
TEST(JsonBridge, TextReadsAsBoostJsonValuesMap) {
  // A text added here must not use a name twice within one object. The reader keeps both members,
  // while a Boost.JSON object holds one value per name, so the two trees would differ for a reason
  // this test is not about.
  const std::string texts[] = {
      R"({"league": "NL", "games": [{"id": 1, "teams": [{"side": "home", "score": 80, "players": []}]}]})",
      R"({"s": "a\"b\\c\/\b\f\n\r\t", "u": "\u0041\u00e9\u20ac\ud83d\ude00", "z": "\u0000"})",
      R"({"first name": "x", "a b c": {"d e": [1, {"f g": true}]}, "": null})",
      R"({"k\u0020y": 1, "k\"q": 2, "m": {"k\u0020y": [3]}})",
      R"([[[[]]], {}, [{}], [[1.5, -2, 0.25]], "\ud800\udc00"])",
      R"({"a": 1, "c": {"a": [1, 2]}, "b": false, "d": "x"})",
      R"({"z": 1, "m": 2, "y": {"q": 1}, "b": 3, "a": {"c": 4, "b": {}}, "0": 5})",
      R"(  [true , false , null , "", {"": ""}, [""]]  )",
      "{\"caf\xC3\xA9\": \"\xF0\x9F\x98\x80\", \"t\": \"a\\u0009b\"}",
      R"(-12.5)",
      R"("top")",
  };
  for (const std::string& text : texts) {
    TXMLUnicode read;
    ASSERT_TRUE(Load(read, text)) << text << ": " << read.LastError();
    const boost::json::value value = boost::json::parse(text);
    TXMLUnicode mapped;
    ASSERT_TRUE(TJSONUnicode::LoadFromJSON(&value, &mapped));
    EXPECT_EQ(Dump(read.Root()), Dump(mapped.Root())) << text;
    // A byte-order mark reads the same, also where the encoding is forced.
    TXMLUnicode marked;
    // The mark has to be dropped even though the encoding is already settled. Kept as a character,
    // it would stand before the value and make the text invalid.
    marked.SetForcedEncoding(quillan::platform::TTextEncoding::teUTF8);
    ASSERT_TRUE(Load(marked, "\xEF\xBB\xBF" + text)) << text;
    EXPECT_EQ(Dump(marked.Root()), Dump(read.Root())) << text;
  }
}

// A refused text names the byte where reading stopped, counted in UTF-8 after any mark.
TEST(JsonBridge, RefusedTextNamesTheByte) {
  // The last case shows the counting: after the mark, [ and the quote take bytes 0 and 1, é takes
  // 2 and 3 in UTF-8, and the tab is byte 4, although it stands at offset 8 of the UTF-16 input.
  // In the third case the three bytes of the mark are left out, so the 1 is byte 5.
  const struct {
    std::string Text;
    const char* Error;
  } cases[] = {
      {"", "Invalid JSON at byte 0: unexpected end of text"},
      {"[1,]", "Invalid JSON at byte 3: expected a value"},
      {"\xEF\xBB\xBF{\"a\" 1}", "Invalid JSON at byte 5: expected ':'"},
      {"{\"a\": 1} x", "Invalid JSON at byte 9: unexpected text after the value"},
      {std::string("\xFF\xFE[\0\"\0\xE9\0\t\0", 10), "Invalid JSON at byte 4: control character in a string"},
  };
  for (const auto& c : cases) {
    TXMLUnicode doc;
    EXPECT_FALSE(Load(doc, c.Text));
    EXPECT_EQ(doc.LastError(), c.Error);
  }
}

TEST(JsonBridge, TheBuilderExampleIsWrittenInTheFixedLayout) {
  TXMLUnicode doc;
  doc.CreateElement("r", "");
  doc.AddAttrib("a", "1");
  // The integer type makes this a number element, written without quotes, while the string given
  // to c is written in quotes.
  doc.WriteElement("b", std::int32_t{5});
  doc.WriteElement("c", "x");
  EXPECT_EQ(Json(doc), ReadFile(Fixture("builder_example.json")));
}

// The layout of each shape, and the mended cases: every control character and every name
// is escaped, invalid UTF-8 becomes U+FFFD, a number element without a number is written
// as null (empty) or as a string.
TEST(JsonBridge, WriterLayoutsAndEscapes) {
  using Build = void (*)(TXMLUnicode&);
  // The expected texts are exact to the blank: an attribute has a space after its colon, a scalar
  // element has none. Make is a plain function pointer, so the lambdas must not capture anything.
  const struct {
    const char* What;
    Build Make;
    std::string Json;
  } cases[] = {
      {"no root", [](TXMLUnicode&) {}, "{\r\n}\r\n"},
      {"scalar root", [](TXMLUnicode& d) { d.WriteElement("v", "x"); }, "{\r\n\t\"v\":\"x\"}\r\n"},
      {"repeated names",
       [](TXMLUnicode& d) {
         // Three children with one name become a single member holding a list, so the object does
         // not repeat the name.
         d.CreateElement("list");
         for (const char* t : {"1", "2", "3"}) d.WriteElement("item", t);
       },
       "{\r\n\t\"list\": {\r\n\t\t\"item\": [\r\n\t\t\t\"1\",\r\n\t\t\t\"2\",\r\n\t\t\t\"3\"]\r\n\t}}\r\n"},
      {"attributes before a repeated-name list",
       [](TXMLUnicode& d) {
         // The attribute stays a member of its own in front of the list and does not become an
         // item.
         d.CreateElement("e");
         d.AddAttrib("k", "v");
         d.WriteElement("x", "1");
         d.WriteElement("x", "2");
       },
       "{\r\n\t\"e\": {\r\n\t\t\"k\": \"v\",\r\n\t\t\"x\": [\r\n\t\t\t\"1\",\r\n\t\t\t\"2\"]\r\n\t}}\r\n"},
      {"mixed names after the first repeat",
       [](TXMLUnicode& d) {
         // The first child's name comes up again, so all the children go into one list under x in
         // their order, and the value of y stands there without its name. In the XML test below,
         // the first child's name does not recur, so the children keep their own names.
         d.CreateElement("e");
         d.WriteElement("x", "1");
         d.WriteElement("y", "2");
         d.WriteElement("x", "3");
       },
       "{\r\n\t\"e\": {\r\n\t\t\"x\": [\r\n\t\t\t\"1\",\r\n\t\t\t\"2\",\r\n\t\t\t\"3\"]\r\n\t}}\r\n"},
      {"nested object",
       [](TXMLUnicode& d) {
         d.CreateElement("r");
         d.CreateElement("o");
         d.AddAttrib("a", "1");
         d.CloseElement();
       },
       "{\r\n\t\"r\": {\r\n\t\t\"o\": {\r\n\t\t\t\"a\": \"1\"\r\n\t\t}\r\n\t}}\r\n"},
      {"array element without content", [](TXMLUnicode& d) { d.CreateArray("arr", "t"); }, "{\r\n\t\"arr\":\"t\"}\r\n"},
      {"array element",
       [](TXMLUnicode& d) {
         // An array element writes its children without their names and leaves out its attributes,
         // because a JSON array has no place for either.
         d.CreateArray("arr");
         d.AddAttrib("ignored", "1");
         d.WriteElement("i", std::int32_t{1});
         d.CreateElement("o");
         d.AddAttrib("a", "1");
         d.CloseElement();
       },
       "{\r\n\t\"arr\":[\r\n\t\t1,\r\n\t\t {\r\n\t\t\t\"a\": \"1\"\r\n\t\t}]}\r\n"},
      {"array element with attributes only",
       [](TXMLUnicode& d) {
         // The attribute is not written, but the element still gets its brackets. The case with
         // text alone, two entries up, is written as a scalar instead.
         d.CreateArray("arr");
         d.AddAttrib("ignored", "1");
       },
       "{\r\n\t\"arr\":[\r\n]}\r\n"},
      {"element types",
       [](TXMLUnicode& d) {
         // The type decides the form, not the look of the text: 7 is bare as an integer and quoted
         // as a string. A Boolean element does not pass its text through, so yes becomes false.
         d.CreateElement("r");
         d.WriteElement("t", true);
         d.WriteElement("f", false);
         d.WriteElement("n", std::int32_t{7});
         d.WriteElement("s", "7");
         d.WriteElement("d", 1.5);
         d.WriteElement("b", "yes", etBoolean);
       },
       "{\r\n\t\"r\": {\r\n\t\t\"t\":true,\r\n\t\t\"f\":false,\r\n\t\t\"n\":7,\r\n\t\t\"s\":\"7\",\r\n\t\t\"d\":1.5,\r\n"
       "\t\t\"b\":false\r\n\t}}\r\n"},
      {"numbers without a number",
       [](TXMLUnicode& d) {
         // Blanks around a number are dropped, and what remains is written bare just when it fits
         // JSON's number syntax. 00FF, 1e and 007 do not, because of the letters, the missing
         // exponent digits and the leading zeros, so they are quoted; -0.5E+3 fits and keeps its
         // spelling.
         d.CreateElement("r");
         d.WriteElement("e", "", etNumber);
         d.WriteElement("b", "  ", etNumber);
         d.WriteElementHex("h", 255, 4);
         d.WriteElement("p", " 12 ", etNumber);
         d.WriteElement("x", "1e", etNumber);
         d.WriteElement("z", "007", etNumber);
         d.WriteElement("g", "-0.5E+3", etNumber);
       },
       "{\r\n\t\"r\": {\r\n\t\t\"e\":null,\r\n\t\t\"b\":null,\r\n\t\t\"h\":\"00FF\",\r\n\t\t\"p\":12,\r\n"
       "\t\t\"x\":\"1e\",\r\n\t\t\"z\":\"007\",\r\n\t\t\"g\":-0.5E+3\r\n\t}}\r\n"},
      {"escapes",
       [](TXMLUnicode& d) {
         // JSON requires escapes for control characters below 0x20, so \x7f is written as it is.
         // Of the invalid bytes, \xFF and the lone \xC3 give one U+FFFD each, the encoded
         // surrogate gives three and \xC0\xAF gives two.
         d.CreateElement("r");
         d.AddAttrib("q\"n\n", "a\\b\"c\r\n\td\x01\x1f\x7f\b\f");
         d.WriteElement("u", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xFF \xC3 \xED\xA0\x80 \xC0\xAF");
       },
       "{\r\n\t\"r\": {\r\n\t\t\"q\\\"n\\n\": \"a\\\\b\\\"c\\r\\n\\td\\u0001\\u001f\x7f\\b\\f\",\r\n"
       "\t\t\"u\":\"caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "
       "\xEF\xBF\xBD\xEF\xBF\xBD\"\r\n\t}}\r\n"},
  };
  for (const auto& c : cases) {
    TXMLUnicode doc;
    c.Make(doc);
    const std::string json = Json(doc);
    EXPECT_EQ(json, c.Json) << c.What;
    // Reading each output back shows that it is valid JSON, which a match with the expected text
    // alone would not prove.
    TXMLUnicode again;
    EXPECT_TRUE(Load(again, json)) << c.What << ": " << again.LastError();
  }
}

TEST(JsonBridge, OutputIsEncodedAsTheDocumentAsks) {
  TXMLUnicode doc;
  doc.WriteElement("v", "caf\xC3\xA9");
  std::string bytes;
  ASSERT_TRUE(doc.SaveJSONToString(bytes));
  EXPECT_EQ(bytes, "{\r\n\t\"v\":\"caf\xC3\xA9\"}\r\n");

  doc.SetForcedEncoding(quillan::platform::TTextEncoding::teANSI);
  ASSERT_TRUE(doc.SaveJSONToString(bytes));
  EXPECT_EQ(bytes, "{\r\n\t\"v\":\"caf\xE9\"}\r\n");

  // Takes back the forced ANSI, so the output is UTF-8 again and the mark written for it is the
  // three-byte one.
  doc.SetForcedEncoding(quillan::platform::TTextEncoding::teNone);
  doc.SetWriteByteMarker(true);
  ASSERT_TRUE(doc.SaveJSONToString(bytes));
  EXPECT_EQ(bytes.substr(0, 4), "\xEF\xBB\xBF{");
  std::ostringstream stream;
  // The stream already holds a byte, so the document does not start at its beginning.
  stream << "x";
  ASSERT_TRUE(doc.SaveJSONToStream(stream));
  EXPECT_EQ(stream.str(), "x{\r\n\t\"v\":\"caf\xC3\xA9\"}\r\n");  // no mark in mid-stream

  // The request for a mark is still in force, so FF FE comes first. The expected string gives its
  // length because the second byte of the UTF-16 brace is zero.
  doc.SetForcedEncoding(quillan::platform::TTextEncoding::teUTF16LE);
  ASSERT_TRUE(doc.SaveJSONToString(bytes));
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE{\0", 4));
  TXMLUnicode again;
  ASSERT_TRUE(Load(again, bytes));
  // The element v was the root when written. It reads back as a member of the outer object, and so
  // as an attribute of the added root.
  EXPECT_EQ(again.Root()->Attrib("v").Value(), "caf\xC3\xA9");
}

TEST(JsonBridge, DocumentsSurviveTheRoundTrip) {
  TXMLUnicode doc;
  doc.CreateElement("table");
  doc.AddAttrib("name", "scores \"live\"");
  doc.AddAttrib("updated", "12:00");
  for (int i = 1; i <= 3; ++i) {
    doc.CreateElement("row");
    doc.AddAttrib("id", i);
    doc.WriteElement("points", std::int32_t{i * 10});
    doc.CreateElement("player");
    doc.AddAttrib("first name", "A\tB");
    // Two closings are needed, first the player and then the row, or the next row would be created
    // inside this one.
    doc.CloseElement();
    doc.CloseElement();
  }
  std::string json1;
  doc.SaveJSONToText(json1);
  TXMLUnicode doc1;
  ASSERT_TRUE(Load(doc1, json1)) << doc1.LastError();
  EXPECT_EQ(doc1.ByPath("table")->Attrib("name").Value(), "scores \"live\"");
  // points was written as an element but is read back as an attribute, since JSON keeps no
  // difference between the two for a scalar. The last row holds 3 * 10. Paths start below the
  // added root, so they begin with table.
  EXPECT_EQ(doc1.ByPathIndexed("table\\row<MAX>")->Attrib("points").Value(), "30");
  EXPECT_EQ(doc1.ByPathIndexed("table\\row<id=2>\\player")->Attrib("first\xC2\xA0name").Value(), "A\tB");
  EXPECT_EQ(doc1.GetElementCountByPath("table\\row"), 3);

  // Once read, a document keeps its shape through every further round trip, one level
  // deeper each time (the output names the root, the input adds "root").
  std::string json2;
  doc1.SaveJSONToText(json2);
  TXMLUnicode doc2;
  ASSERT_TRUE(Load(doc2, json2));
  EXPECT_EQ(Dump(doc2.Root()->GetElement(0)), Dump(doc1.Root()));
}

TEST(JsonBridge, DeepDocumentsAreWrittenWithoutRecursion) {
  TXMLUnicode doc;
  doc.CreateElement("root");
  // Has to stay well above kJSONMaxDepth, or the reader would accept the text and the refusal
  // checked below would not happen.
  constexpr int kDepth = 5000;
  for (int i = 0; i < kDepth; ++i) {
    doc.CreateElement("n");
    // The attribute makes each n an object in the output, the innermost one included.
    doc.AddAttrib("d", i);
  }
  std::string json;
  doc.SaveJSONToText(json);
  EXPECT_EQ(json.substr(json.size() - 4), "}}\r\n");
  TXMLUnicode again;
  EXPECT_FALSE(Load(again, json));  // deeper than the reader accepts, refused cleanly
  EXPECT_NE(again.LastError(), "");
}

// Streams and files are read block by block: values, characters and the end of the text
// may fall on any block boundary.
TEST(JsonBridge, LongTextsReadTheSameFromBuffersStreamsAndFiles) {
  std::string text = "{\"rows\": [";
  for (int i = 0; i < 6000; ++i) {
    // The rows add up to about 330 KB. The growing numbers change the row length, so block ends
    // fall at different places in the rows, including inside the two-byte and four-byte
    // characters.
    text += (i ? ", " : "") + std::string("{\"id\": ") + std::to_string(i) + ", \"name\": \"caf\xC3\xA9 \xF0\x9F\x98\x80 " +
            std::to_string(i) + "\", \"v\": -12.5e-3}";
  }
  text += "]}";
  TXMLUnicode fromBuffer;
  ASSERT_TRUE(Load(fromBuffer, text));
  ASSERT_EQ(fromBuffer.GetElementCountByPath("rows"), 6000);
  const std::string expected = Json(fromBuffer);

  // Puts the end of the text far behind the end of the value, so the reader has to go on through
  // blocks that hold nothing but blanks.
  const std::string spaces(150000, ' ');
  std::istringstream stream(text + spaces);
  TXMLUnicode fromStream;
  ASSERT_TRUE(fromStream.LoadJSONFromStream(stream)) << fromStream.LastError();
  EXPECT_EQ(Json(fromStream), expected);

  // One character after all those blanks must still be found. The document is full from the load
  // before, and the refusal has to empty it.
  std::istringstream trailing(text + spaces + "x");
  EXPECT_FALSE(fromStream.LoadJSONFromStream(trailing));
  EXPECT_EQ(fromStream.Root(), nullptr);

  // The process id keeps test runs at the same time from writing to one another's file.
  const std::string file = (std::filesystem::temp_directory_path() / ("quillan-json-" + std::to_string(::getpid()) + ".json")).string();
  {
    // UTF-16 with its mark, so the reader converts block by block.
    TXMLUnicode writer;
    ASSERT_TRUE(Load(writer, text));
    writer.SetForcedEncoding(quillan::platform::TTextEncoding::teUTF16BE);
    writer.SetWriteByteMarker(true);
    // The stream closes at the end of this block, which flushes it, before the file is opened for
    // reading. It is new and empty, so the mark is written, and fromFile relies on that mark to
    // recognize UTF-16.
    std::ofstream out(file, std::ios::binary);
    ASSERT_TRUE(writer.SaveJSONToStream(out));
  }
  TXMLUnicode fromFile;
  ASSERT_TRUE(fromFile.LoadJSONFromFile(file)) << fromFile.LastError();
  std::remove(file.c_str());
  // The file held the document written out, so it reads one level deeper.
  EXPECT_EQ(Dump(fromFile.Root()->GetElement(0)), Dump(fromBuffer.Root()));
}

TEST(JsonBridge, WritingInPiecesGivesTheSameText) {
  TXMLUnicode doc;
  doc.CreateElement("rows");
  for (int i = 0; i < 5000; ++i) {
    doc.CreateElement("row");
    doc.AddAttrib("id", i);
    doc.WriteElement("name", "caf\xC3\xA9 \xF0\x9F\x98\x80");
    doc.CloseElement();
  }
  const std::string text = Json(doc);
  // Guards the test itself: with less text, the comparisons below could pass without the output
  // ever being split.
  ASSERT_GT(text.size(), 3u * 64 * 1024);
  std::string bytes;
  ASSERT_TRUE(doc.SaveJSONToString(bytes));
  EXPECT_EQ(bytes, text);
  doc.SetForcedEncoding(quillan::platform::TTextEncoding::teUTF16LE);
  ASSERT_TRUE(doc.SaveJSONToString(bytes));
  // Converting the whole text at once gives the reference. A piece that ended inside a character
  // would damage it, and the emoji also has to come out as a complete surrogate pair.
  EXPECT_EQ(bytes, quillan::platform::Utf8ToUtf16LE(text));
}

// XML text through JSON and back: attributes and leaf texts carry over; the text of an
// element that also has attributes or children has no place in the JSON layout.
TEST(JsonBridge, XmlTextRoundTripsThroughJson) {
  TXMLUnicode xml;
  xml.LoadFromString(
      "<scores league=\"NL\"><game id=\"1\"><coach>Smith &amp; Sons</coach><team side=\"home\">Lions</team>"
      "<team side=\"away\">Bears</team></game><game id=\"2\"><note>a \"b\"\tc</note></game></scores>");
  // The root shows whether the XML was read, and the test stops here if not, since the steps after
  // it need a tree.
  ASSERT_NE(xml.Root(), nullptr) << xml.LastError();
  std::string json;
  xml.SaveJSONToText(json);
  TXMLUnicode doc;
  ASSERT_TRUE(Load(doc, json)) << doc.LastError();
  EXPECT_EQ(Dump(doc.Root()),
            // game 1's first child is no team, so its teams are two members named team,
            // and its attributes are sorted after each
            "root(scores(@league=NL game(@coach=Smith & Sons @id=1 team(@side=home) team(@side=away)) "
            "game(@id=2 @note=a \"b\"\tc)))");
  EXPECT_EQ(doc.ByPathIndexed("scores\\game<id=1>\\team<MAX>")->Attrib("side").Value(), "away");
  // The index on the last step does not narrow the count: both games are counted.
  EXPECT_EQ(doc.GetElementCountByPath("scores\\game<2>"), 2);
}
