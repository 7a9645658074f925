#include "contract/quillan_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "contract/tests/request_document.h"

namespace quillan::contract {
namespace {

using testing::MakeRequest;
using testing::TRequestShape;

struct TKeyCase {
  const char* Text;
  TRequestShape Request;
  const char* Expected;
};

TRequestShape WithN(const char* n) { return TRequestShape{{{"N", n}}, {}, {}}; }

TEST(RequestKeys, ResolveRequestKeyFillsParamsAndEvaluatesSpans) {
  // Listed innermost first, so each pass resolves one level only.
  const TRequestShape nested{{}, {{"b", "x"}, {"a", "%b%"}}, {}};
  const TRequestShape threeLevels{{}, {{"c", "y"}, {"b", "%c%"}, {"a", "%b%"}}, {}};
  const TKeyCase cases[] = {
      {"%name%", {}, "%name%"},                                    // no params element
      {"%a%", nested, "x"},                                        // second pass
      {"%a%", threeLevels, "%c%"},                                 // a third level stays
      {"%a%-%a%|%A%", {{}, {{"a", "v"}}, {}}, "v-v|%A%"},          // every occurrence, exact case
      {"%a%", {{}, {{"a", "%a%"}}, {}}, "%a%"},                    // a replacement is not rescanned
      {"100%a%%", {{}, {{"a", "5"}}, {}}, "1005%"},                // stray percent signs stay
      {"row<N+1>", WithN("3"), "row<4>"},
      {"<N/2>", WithN("3"), "<2>"},                                // 1.5: halves to even
      {"<2.5>", WithN("3"), "<2>"},
      {"<3.5>", WithN("3"), "<4>"},
      {"<(N+1)*2>", WithN("3"), "<8>"},
      {"<-N>", WithN("3"), "<-3>"},
      {"<1+x>", WithN("3"), "<1+x>"},                              // not evaluable: kept
      {"<1/0>", WithN("3"), "<1/0>"},
      {"<>", WithN("3"), "<>"},
      {"a>b", WithN("3"), "a>b"},
      {"x<1<2>", WithN("3"), "x<1<2>"},                            // the first "<1" is copied
      {"x<1", WithN("3"), "x"},                                    // unclosed span dropped
      {"a<N>b<N+1>c", WithN("3"), "a<3>b<4>c"},
      {"<N+1>", {}, "<1>"},                                        // N missing: 0
      {"<N+1>", WithN("zz"), "<1>"},                               // N unreadable: 0
      {"col%p%", {{{"N", "3"}}, {{"p", "<N*2>"}}, {}}, "col<6>"},  // params first, then spans
      {"<99999999999999999999>", {}, "<99999999999999999999>"},    // beyond 64 bits: kept
  };
  for (const TKeyCase& c : cases) {
    auto request = MakeRequest(c.Request);
    EXPECT_EQ(ResolveRequestKey(c.Text, request.get()), c.Expected) << c.Text;
  }
}

TEST(RequestKeys, ReplaceParamsIsOnePass) {
  auto request = MakeRequest({{}, {{"a", "%b%"}, {"b", "x"}}, {}});
  EXPECT_EQ(ReplaceParams("%a%", request.get()), "x");  // b's pass sees a's value
  auto reversed = MakeRequest({{}, {{"b", "x"}, {"a", "%b%"}}, {}});
  EXPECT_EQ(ReplaceParams("%a%", reversed.get()), "%b%");
  EXPECT_EQ(ResolveRequestKey("%a%", reversed.get()), "x");
  // Only <param> children of the request element's own <params> count.
  foundation::TXMLUnicode doc;
  doc.CreateElement("packet");
  doc.CreateElement("params");
  doc.CreateElement("other");
  doc.AddAttrib("name", "a");
  doc.AddAttrib("value", "no");
  doc.CloseElement();
  doc.CloseElement();
  doc.CreateElement("child");
  doc.CreateElement("params");
  doc.CreateElement("param");
  doc.AddAttrib("name", "a");
  doc.AddAttrib("value", "no");
  doc.CloseElement();
  doc.CloseElement();
  doc.CloseElement();
  EXPECT_EQ(ReplaceParams("%a%", &doc), "%a%");
}

TEST(RequestKeys, ParametersCannotGrowAKeyWithoutBound) {
  // 2000 references to a 1000-character value would build a 2 MB key; nested references
  // would multiply further. Such a parameter is left unreplaced.
  std::string key;
  for (int i = 0; i < 2000; ++i) key += "%a%";
  auto flat = MakeRequest({{}, {{"a", std::string(1000, 'x')}}, {}});
  EXPECT_TRUE(ResolveRequestKey(key, flat.get()) == key);
  std::string nestedValue;
  for (int i = 0; i < 1000; ++i) nestedValue += "%b%";
  auto nested = MakeRequest({{}, {{"b", std::string(2000, 'y')}, {"a", nestedValue}}, {}});
  // a fills in (3000 characters); b would then make 2 MB and stays.
  EXPECT_TRUE(ResolveRequestKey("%a%", nested.get()) == nestedValue);
  // Up to the bound the replacement happens.
  auto fits = MakeRequest({{}, {{"a", std::string(kMaxRequestKeyLength - 2, 'z')}}, {}});
  EXPECT_EQ(ResolveRequestKey("<%a%>", fits.get()).size(), kMaxRequestKeyLength);
}

TEST(RequestKeys, LeaveTheCursorAndBookmarksAlone) {
  auto request = MakeRequest({{{"N", "1"}, {"c", "c%p%<N+1>"}}, {{"p", "x"}}, {{"a", "b"}}});
  request->PushBookMark();
  foundation::TXMLElement* before = request->Current();
  std::string row = "stale", column, table = "stale";
  ParseFieldRequest(request.get(), &row, &column, &table);
  EXPECT_EQ(column, "cx<2>");
  EXPECT_EQ(row, "");
  EXPECT_EQ(table, "");
  EXPECT_EQ(request->Current(), before);
  EXPECT_EQ(request->BookMarkCount(), 1);
}

TEST(RequestKeys, ParseFieldRequestKeepsBrackets) {
  auto request = MakeRequest({{{"t", "%tbl%"}, {"c", "<2>"}, {"r", "<N+1>"}, {"N", "1"}}, {{"tbl", "scores"}}, {}});
  std::string row, column, table;
  ParseFieldRequest(request.get(), &row, &column, &table);
  EXPECT_EQ(column, "<2>");
  EXPECT_EQ(row, "<2>");
  EXPECT_EQ(table, "scores");
  // Outputs may be left out; a missing request clears what is given.
  ParseFieldRequest(request.get(), nullptr, &column, nullptr);
  EXPECT_EQ(column, "<2>");
  ParseFieldRequest(nullptr, &row, &column, &table);
  EXPECT_EQ(row + column + table, "");
  EXPECT_EQ(ResolveRequestKey("<N+1>%p%", nullptr), "<1>%p%");
}

TEST(RequestKeys, ParseFieldRequestTakesTheFirstOfEachKey) {
  foundation::TXMLUnicode request;
  request.LoadFromString(R"(<r cc="x" C="y" c="col" rr="z" r="row" c="second" tt="w" r="again"/>)");
  request.SetCurrentElement(request.Root());
  std::string row, column, table = "stale";
  ParseFieldRequest(&request, &row, &column, &table);
  EXPECT_EQ(column, "col");
  EXPECT_EQ(row, "row");
  EXPECT_EQ(table, "");
}

// The views give what the strings give; a key without macros is the request's own text.
TEST(RequestKeys, ParseFieldKeysGivesTheKeysOfParseFieldRequest) {
  auto withMacros = MakeRequest({{{"t", "%tbl%"}, {"c", "<2>"}, {"r", "<N+1>"}, {"N", "1"}}, {{"tbl", "scores"}}, {}});
  auto plain = MakeRequest({{{"t", "sheet"}, {"c", "c7"}}, {}, {}});
  TFieldKeyRoom room;
  const foundation::TXMLUnicode* requests[] = {withMacros.get(), plain.get(), nullptr};
  for (const foundation::TXMLUnicode* request : requests) {
    std::string row, column, table;
    ParseFieldRequest(request, &row, &column, &table);
    const TFieldKeys keys = ParseFieldKeys(request, room);
    EXPECT_EQ(keys.Row, row);
    EXPECT_EQ(keys.Column, column);
    EXPECT_EQ(keys.Table, table);
  }
  const TFieldKeys keys = ParseFieldKeys(plain.get(), room);
  EXPECT_EQ(keys.Column.data(), plain->Current()->Attributes().Find("c")->View().data());
}

TEST(RequestKeys, CalcIndexFormulaIsALeftToRightCalculator) {
  struct TCase {
    const char* Text;
    std::int32_t Index;
    const char* Expected;
  };
  const TCase cases[] = {
      {"", 7, "0"},
      {"N", 7, "7"},
      {"n", 7, "7"},
      {"N+", 7, "7"},              // no digits: the accumulator
      {"N + 1", 7, "N + 1"},       // a blank ends the reading: unchanged
      {"N/0", 7, "7"},             // division by 0 changes nothing
      {"N%0", 7, "7"},
      {"N/-2", 7, "5"},            // only the last operator counts
      {"99999999999", 7, "99999999999"},
      {"2147483647", 0, "2147483647"},
      {"2147483648", 0, "2147483648"},
      {"N+1", 4, "5"},
      {"N*2", 4, "8"},
      {"N-1", 4, "3"},
      {"N%3", 7, "1"},
      {"N/2", -7, "-3"},           // toward zero
      {"2*3", 4, "0"},             // one number 23, times the accumulator 0
      {"N+1", INT_MAX, "-2147483648"},  // wraps at 32 bits
      {"N*2", INT_MIN, "0"},
  };
  for (const TCase& c : cases) EXPECT_EQ(CalcIndexFormula(c.Text, c.Index), c.Expected) << c.Text << " " << c.Index;
}

TEST(RequestKeys, ExpandIndexMacrosComputesEachSpan) {
  struct TCase {
    const char* Text;
    const char* Expected;
  };
  const TCase cases[] = {
      {"<N+0>", "<2>"}, {"<>", "<0>"},     {"abc", "abc"}, {"a<N*3>b<x>c", "a<6>b<x>c"},
      {"x<1<2>", "x<1<2>"}, {"x<1", "x"}, {"a>b", "a>b"}, {"<N 1>", "<N 1>"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ExpandIndexMacros(c.Text, 2), c.Expected) << c.Text;
}

TEST(RequestKeys, ConcurrentCallsDoNotShareState) {
  // Each thread resolves with its own N; a shared evaluator would mix them up.
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      auto request = MakeRequest({{{"N", std::to_string(t)}}, {}, {}});
      const std::string expected = "<" + std::to_string(t * 2 + 1) + ">";
      for (int i = 0; i < 2000; ++i)
        if (ResolveRequestKey("<N*2+1>", request.get()) != expected) ++wrong[static_cast<size_t>(t)];
    });
  }
  for (std::thread& t : threads) t.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace quillan::contract
