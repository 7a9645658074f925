// The JSON event parser against Boost.JSON's: the same texts accepted, the same events
// delivered, whole or cut into pieces anywhere.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_bridge.h"
#include "foundation/json_parser.h"
#include "foundation/tests/json_event_record.h"

using namespace quillan::foundation;
using namespace quillan::foundation::json_events;

namespace {

// Builds depth copies of open, then inner, then depth copies of close: Nest(2, "[", "", "]") gives
// "[[]]". An empty close leaves the containers open at the end of the text.
std::string Nest(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += open;
  s += inner;
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

// Boost.JSON refuses an exponent beyond 2^31 ("exponent overflow"), a limit of its binary
// conversion; numbers stay text here, so such a number is read like any other: the text
// is accepted exactly when it is with a short exponent.
constexpr std::string_view kHugeExponent = "1e99999999999999999999";

// Good and bad numbers stand side by side without a verdict, because Boost.JSON's answer is the
// expected one. A new entry therefore needs no expected result. The list is built once, and the
// returned reference stays valid.
const std::vector<std::string>& Numbers() {
  static const std::vector<std::string> numbers = {
      "0", "-0", "1", "-1", "10", "123456789", "0.0", "0.5", "-0.5", "1.25", "1e5", "1E5", "1e+5", "1e-5", "1E+05",
      "0e0", "-0e-0", "1.5e10", "-0.5e+10", "123456789012345678901234567890", "1E400", "-1e-400",
      "9223372036854775807", "9223372036854775808", "18446744073709551615", "18446744073709551616",
      "-9223372036854775808", "-9223372036854775809", "1.7976931348623157e308", "4.9e-324", "1e99999999999999999999",
      "0.000000000000000000000000001", "00", "01", "-01", "+1", "1.", "1.e5", ".5", "-", "-.5", "1e", "1e+", "1e-",
      "1E+-5", "0x10", "1ee5", "1.5.5", "--1", "-a", "1e5.5", "Infinity", "-Infinity", "NaN", "1_000", "0.", "-0.",
      "1e05", "-e5", "1.0e", "2.", "- 1"};
  return numbers;
}

const std::vector<std::string>& StringBodies() {
  static const std::vector<std::string> bodies = [] {
    std::vector<std::string> b = {
        "", "abc", "a b", "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "x\\ty\\nz", "\\u0000", "\\u001f",
        "\\u0041", "\\u00e9", "\\u20AC", "\\uFFFF", "\\uD83D\\uDE00", "\\ud83d\\ude00", "\\uDBFF\\uDFFF",
        "a\\uD800\\uDC00b", "\\uD800", "\\uDC00", "\\uDFFF", "\\uD800\\u0041", "\\uD800\\uD800", "\\uD800x",
        "\\uD800\\", "\\uD800\\n", "\\uD800\\uDC0", "\\u12", "\\u12G4", "\\uG000", "\\x", "\\a", "\\U0041", "\\",
        "\\'", "caf\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF\xFE", "\x7F", "0123456789abcdef0123456789abcdef\\n0123456789",
        std::string(40, 'x') + "\\\"" + std::string(40, 'y')};
    // The 32 control bytes, raw rather than escaped. Appending each as a char keeps the zero byte,
    // where a C string would end.
    for (int c = 0; c < 0x20; ++c) b.push_back(std::string("a") + static_cast<char>(c) + "b");
    return b;
  }();
  return bodies;
}

// Texts valid and invalid; every one goes to both parsers.
const std::vector<std::string>& Corpus() {
  static const std::vector<std::string> corpus = [] {
    std::vector<std::string> c = {
        "", " ", " \t\r\n ", "\f1", "\v1", "\xC2\xA0" "1", "true", "false", "null", "tru", "fals", "nul", "truee",
        "nulll", "True", "NULL", "t", "[true,false,null]", "[tru]", "[nul,1]", "{}", "[]", "[[]]", "{\"a\":{}}",
        "{\"a\":[]}", " { \"a\" : [ 1 , { } ] } ", "[1,]", "[,1]", "{,}", "{\"a\":1,}", "{\"a\"}", "{\"a\":}",
        "{\"a\" 1}", "{1:2}", "{'a':1}", "{a:1}", "[1 2]", "[1:2]", "{\"a\":1 \"b\":2}", "[1]]", "[[1]", "{}}", "]",
        "}", ":", ",", "[1,,2]", "{\"a\":1,,\"b\":2}", "{\"a\"::1}", "[\"a\":1]", "1 x", "[] []", "{} ,", "1 2",
        "\"a\"\"b\"", "null null", std::string("[]\0", 3), std::string("[1,\0 2]", 7), "[1]\n\n", "\n[1]",
        "// c\n1", "/* c */ 1", "[1] // c", "{\"a\":1, \"a\":2}", "{\"first name\":\"x\", \"\":\"\"}",
        "{\"z\":1,\"m\":2,\"y\":{},\"b\":3,\"a\":4}", "[[1,2],[]]", "{\"m\":[[1],[2,3]]}", "{\"o\":{\"i\":{\"k\":\"v\"},\"s\":1}}",
        "{\"p\":[{\"n\":\"x\"},{\"n\":\"y\"}]}", "[\"\\u0041\\u00e9\", {\"\\u0020k\\\"\":\"v\\n\"}]",
        "{\"a\\u0000b\":\"c\\u0000d\"}", "{\"k\": \"\\uD83D\\uDE00\", \"e\": \"\\uDE00\"}", "[1e5,-0.5E-3,0,-0]",
        "[\"\xEF\xBB\xBF\"]", "\xEF\xBB\xBF[1]"};
    // A number has no closing character of its own, so what follows decides where it ends. The
    // seven texts follow it with the end of the text, "]", a space, "," and "}", and place it at
    // the top level, in arrays and in objects.
    for (const std::string& n : Numbers()) {
      for (const std::string& text : {n, "[" + n + "]", "[" + n + " ]", "[" + n + "," + n + "]", "{\"a\":" + n + "}",
                                      "{\"a\":" + n + ",\"b\":1}", " " + n + " "})
        c.push_back(text);
    }
    for (const std::string& b : StringBodies()) {
      // The body serves as a value, an array element and an object name. The last text leaves off
      // the closing quote, so the string runs into the end of the text.
      for (const std::string& text : {"\"" + b + "\"", "[\"" + b + "\"]", "{\"" + b + "\":\"" + b + "\"}", "\"" + b})
        c.push_back(text);
    }
    // Depths just below, at and just above the limit show an error of one level on either side of
    // it.
    for (const std::size_t depth : {kJSONMaxDepth - 1, kJSONMaxDepth, kJSONMaxDepth + 1, kJSONMaxDepth * 4}) {
      c.push_back(Nest(depth, "[", "", "]"));
      c.push_back(Nest(depth, "{\"a\":", "1", "}"));
      // Each repeat opens two levels, hence the halved depth, and the inner "[]" adds one more: a
      // depth of 8 gives 4 repeats and 9 levels.
      c.push_back(Nest(depth / 2, "[{\"a\":", "[]", "}]"));
      c.push_back(Nest(depth, "[", "", ""));  // unclosed
    }
    return c;
  }();
  return corpus;
}

// Keeps failure messages short, since the nested texts can be very long; a shorter text is shown
// whole.
std::string Shown(std::string_view text) { return std::string(text.substr(0, 60)); }

// Replaces every occurrence, as Corpus puts some numbers into a text twice: an array holding the
// huge number two times becomes "[1e9,1e9]". The text is taken by value, so the corpus entry keeps
// its long form.
std::string WithShortExponent(std::string text) {
  for (std::size_t at = text.find(kHugeExponent); at != std::string::npos; at = text.find(kHugeExponent, at))
    text.replace(at, kHugeExponent.size(), "1e9");
  return text;
}

}  // namespace

TEST(JsonParser, AcceptsWhatBoostJsonAcceptsWithTheSameEvents) {
  // Counted so that the test can't pass on agreement alone: two parsers that refused everything
  // would also agree on each text.
  int accepted = 0, refused = 0;
  for (const std::string& text : Corpus()) {
    const TResult ours = ParseOurs(text);
    // Only Boost.JSON gets the shortened text; ours reads the original.
    const TResult boost = ParseBoost(WithShortExponent(text));
    ASSERT_EQ(ours.Accepted, boost.Accepted) << Shown(text);
    if (ours.Accepted) {
      // With the huge exponent the two parsers read different number texts, so there only
      // acceptance is compared.
      if (text.find(kHugeExponent) == std::string::npos) EXPECT_EQ(ours.Events, boost.Events) << Shown(text);
      ++accepted;
    } else {
      ++refused;
    }
  }
  // The corpus holds plenty of both.
  EXPECT_GT(accepted, 200);
  EXPECT_GT(refused, 200);
}

// Streams arrive block by block: a token, a name and its value, an escape or a surrogate
// pair may be cut anywhere, and the text read must not change.
TEST(JsonParser, TextCutAnywhereReadsAsWhole) {
  const std::string texts[] = {
      " {\"first name\" : \"caf\\u00e9 \\uD83D\\uDE00\\n\", \"n\": -12.5e-3, \"l\": [true, false, null, 0, 10]} ",
      "[\"abc\\\"def\", {\"k\\u0041\": {\"x\": [1e+5]}}, -0, \"\xF0\x9F\x98\x80\"]",
      "123.25E-7",
      "\"\\uDBFF\\uDFFF\"",
      "{\"a\": 1, \"b\": [tru]}",
      "[1, 2,, 3]",
      "{\"a\": \"\\uD800\\u0041\"}",
      "[01]",
  };
  for (const std::string& text : texts) {
    // The uncut parse is the yardstick for all the cuts below, so its verdict is first checked
    // against Boost.JSON's.
    const TResult whole = ParseOurs(text);
    ASSERT_EQ(whole.Accepted, ParseBoost(text).Accepted) << text;
    // Runs up to and including text.size(), so the first and last cuts also try an empty piece
    // before and after the whole text.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      const std::string_view t(text);
      const std::vector<std::string_view> pieces = {t.substr(0, cut), t.substr(cut)};
      const TResult ours = ParseOurs(pieces);
      EXPECT_EQ(ours.Accepted, whole.Accepted) << text << " cut at " << cut;
      // For refused text only the verdict has to match; the events delivered before the refusal
      // are not compared.
      if (whole.Accepted) EXPECT_EQ(ours.Events, whole.Events) << text << " cut at " << cut;
      const TResult boost = ParseBoost(pieces);
      EXPECT_EQ(boost.Accepted, whole.Accepted) << text << " cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    // One piece for each byte puts every possible cut into a single parse. The pieces are views
    // into text, which must outlive them.
    for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(std::string_view(text).substr(i, 1));
    const TResult ours = ParseOurs(bytes);
    EXPECT_EQ(ours.Accepted, whole.Accepted) << text << " byte by byte";
    if (whole.Accepted) EXPECT_EQ(ours.Events, whole.Events) << text << " byte by byte";
  }
}

// A string far longer than a piece is read once whole, however many pieces it spans.
TEST(JsonParser, LongTokensSpanManyPieces) {
  std::string value;
  // Each round adds five characters, a backslash and an "n" among them, plus the digits of i:
  // 100000 + 88890 = 188890 bytes in all. The name and the value each span about 189 pieces of
  // 1000 bytes, or some three of 65536.
  for (int i = 0; i < 20000; ++i) value += "abc\\n" + std::to_string(i);
  const std::string number = "-" + std::string(30000, '7') + ".5e-3";
  const std::string text = "{\"" + value + "\": \"" + value + "\", \"n\": " + number + "}";
  const TResult whole = ParseOurs(text);
  ASSERT_TRUE(whole.Accepted);
  for (const std::size_t size : {std::size_t{1000}, std::size_t{65536}}) {
    std::vector<std::string_view> pieces;
    // The last piece is simply shorter, as substr stops at the end of the text.
    for (std::size_t at = 0; at < text.size(); at += size) pieces.push_back(std::string_view(text).substr(at, size));
    const TResult ours = ParseOurs(pieces);
    ASSERT_TRUE(ours.Accepted) << size;
    EXPECT_EQ(ours.Events, whole.Events) << size;
  }
  EXPECT_EQ(whole.Events, ParseBoost(text).Events);
}

// Where and why the text was refused: the byte offset of the offending character (the end
// of the text when it stops short).
TEST(JsonParser, ErrorsNameTheByteWhereParsingStopped) {
  const struct {
    std::string Text;
    std::size_t Offset;
  } cases[] = {
      {"", 0},           {"[", 1},           {"[1,]", 3},        {"[1 2]", 3},       {"{\"a\":1} x", 8},
      {"\"a\tb\"", 2},   {"01", 1},          {"-x", 1},          {"1.e5", 2},        {"{\"a\" 1}", 5},
      {"{1:2}", 1},      {"[tru]", 4},       {"\"\\x\"", 1},     {"\"\\u12G4\"", 5}, {"\"\\uDC00\"", 1},
      {"\"\\uD800\"", 7}, {"\"abc", 4},      {"[1] [", 4},
  };
  for (const auto& c : cases) {
    TRecord record;
    // Each case needs a new parser, because a refusal is final.
    TJSONParser<TRecord> parser(record, kJSONMaxDepth);
    // The refusal may come from either call; once Write has refused, Finish is not called here.
    const bool ok = parser.Write(c.Text) && parser.Finish();
    ASSERT_FALSE(ok) << c.Text;
    EXPECT_EQ(parser.ErrorOffset(), c.Offset) << c.Text << ": " << parser.ErrorReason();
    EXPECT_STRNE(parser.ErrorReason(), "") << c.Text;
    // Refused text stays refused.
    EXPECT_FALSE(parser.Write("1"));
    EXPECT_FALSE(parser.Finish());
  }
  TRecord record;
  TJSONParser<TRecord> parser(record, kJSONMaxDepth);
  // One level too many. Counting from 0, offset kJSONMaxDepth is the first bracket beyond the
  // limit: with a limit of 3 it would be the fourth "[", at offset 3. Write alone must refuse it,
  // without waiting for Finish.
  const std::string deep = Nest(kJSONMaxDepth + 1, "[", "", "]");
  ASSERT_FALSE(parser.Write(deep));
  EXPECT_EQ(parser.ErrorOffset(), kJSONMaxDepth);
  EXPECT_STREQ(parser.ErrorReason(), "nesting too deep");
}
