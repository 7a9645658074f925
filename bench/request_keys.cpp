// Request keys resolved per value read (ParseFieldRequest: c, r and t of one request, and
// ParseFieldKeys, the views the file sources read by), next to a plain rendering of the same
// rules (patterns built per parameter, a fresh evaluator per span), for plain keys,
// "%name%" parameters and "<expr>" spans.
#include <benchmark/benchmark.h>

#include <string>

#include "contract/quillan_utils.h"
#include "platform/expression_evaluator.h"

using quillan::foundation::TXMLUnicode;

namespace {

// T, C and R become the request's t, c and r attributes; Params adds the element that the %name%
// parameters are looked up in.
struct TShape {
  const char* Label;
  const char* T;
  const char* C;
  const char* R;
  bool Params;
};
// The benchmark argument is an index into this table, so the order here decides which shape each
// argument runs.
const TShape kShapes[] = {
    {"plain", "scores", "game\\home\\score", "", false},
    {"params", "%feed%", "game\\%side%\\score", "%stat%", true},
    {"spans", "scores", "team<N+1>\\player<(N*2)-1>", "<N>", false},
};

// Hands the caller a document it must delete. The packet element is left open, so it stays the
// current one: the plain rules look for params and N on the current element.
TXMLUnicode* Request(const TShape& shape) {
  auto* doc = new TXMLUnicode();
  doc->CreateElement("packet");
  doc->AddAttrib("t", shape.T);
  doc->AddAttrib("c", shape.C);
  doc->AddAttrib("r", shape.R);
  doc->AddAttrib("N", "3");
  if (shape.Params) {
    doc->CreateElement("params");
    // The explicit std::pair on the first entry fixes the element type of the list; the later
    // braces convert to it.
    for (const auto& [name, value] : {std::pair{"feed", "scores"}, {"side", "home"}, {"stat", "pts"}}) {
      doc->CreateElement("param");
      doc->AddAttrib("name", name);
      doc->AddAttrib("value", value);
      doc->CloseElement();
    }
    doc->CloseElement();
  }
  return doc;
}

// The rules as they read, without care for allocations.
std::string PlainReplaceParams(std::string text, const TXMLUnicode* request) {
  const auto* params = request->Current()->Find("params");
  if (params == nullptr) return text;
  for (int i = 0; i < params->Count(); ++i) {
    const auto* p = params->GetElement(i);
    const std::string pattern = "%" + p->Attrib("name").Value() + "%";
    const std::string value = p->Attrib("value").Value();
    std::string out;
    size_t from = 0;
    // The search resumes behind each match, so an inserted value is not searched again for the
    // same name. In game\%side%\score the match is at 5 and from becomes 11, giving game\home so
    // far.
    for (size_t pos; (pos = text.find(pattern, from)) != std::string::npos; from = pos + pattern.size())
      out += text.substr(from, pos - from) + value;
    // Adds the tail behind the last match; without a match from is 0 and the text stays as it was.
    // The next parameter then works on this result.
    text = out + text.substr(from);
  }
  return text;
}

// Parameters go first, so they can also supply text inside a span. With N = 3,
// team<N+1>\player<(N*2)-1> becomes team<4>\player<5>: the brackets stay around the result.
std::string PlainResolve(const std::string& key, const TXMLUnicode* request) {
  // The second pass resolves a value that itself names a parameter handled earlier in the first
  // pass.
  const std::string text = PlainReplaceParams(PlainReplaceParams(key, request), request);
  std::string out;
  size_t open = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      // A second '<' before any '>' turns the earlier one into plain text: a<b<N> gives a<b<3>.
      if (open != std::string::npos) out += text.substr(open, i - open);
      open = i;
    } else if (c == '>' && open != std::string::npos) {
      const std::string span = text.substr(open + 1, i - open - 1);
      quillan::platform::TExpressionEvaluator e;
      e.DefineConstant("N", request->Current()->Attrib("N").AsInteger(0));
      int64_t v = 0;
      // Evaluation runs only after a successful compile, and v is used only when both succeed;
      // otherwise the span's own text goes back between the brackets.
      const bool ok = e.Compile(span) == quillan::platform::TExprError::None &&
                      e.EvaluateRounded(v) == quillan::platform::TExprError::None;
      out += "<" + (ok ? std::to_string(v) : span) + ">";
      open = std::string::npos;
    } else if (open == std::string::npos) {
      // Characters inside an open span are held back until it closes; a '>' without an open '<'
      // lands here and is copied.
      out += c;
    }
  }
  return out;
}

void ParseFieldRequest(benchmark::State& state) {
  const TShape& shape = kShapes[state.range(0)];
  TXMLUnicode* request = Request(shape);
  std::string row, column, table;
  for (auto _ : state) {
    // The qualification is needed, as the plain name is this benchmark. The three strings live
    // outside the loop, so their capacity carries over between iterations.
    quillan::contract::ParseFieldRequest(request, &row, &column, &table);
    benchmark::DoNotOptimize(column.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(shape.Label);
  delete request;
}

void ParseFieldKeys(benchmark::State& state) {
  const TShape& shape = kShapes[state.range(0)];
  TXMLUnicode* request = Request(shape);
  // The keys are views, so the request and this room are both kept alive beyond the loop that
  // reads them.
  quillan::contract::TFieldKeyRoom room;
  for (auto _ : state) {
    const quillan::contract::TFieldKeys keys = quillan::contract::ParseFieldKeys(request, room);
    benchmark::DoNotOptimize(keys.Column.data());
    benchmark::DoNotOptimize(keys.Row.data());
    benchmark::DoNotOptimize(keys.Table.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(shape.Label);
  delete request;
}

// Builds new strings for each key in each iteration, so allocation is part of the time. One item
// is a whole request of three keys, as in the other two benchmarks.
void PlainRules(benchmark::State& state) {
  const TShape& shape = kShapes[state.range(0)];
  TXMLUnicode* request = Request(shape);
  const auto* e = request->Current();
  for (auto _ : state) {
    std::string column = PlainResolve(e->Attrib("c").Value(), request);
    std::string row = PlainResolve(e->Attrib("r").Value(), request);
    std::string table = PlainResolve(e->Attrib("t").Value(), request);
    benchmark::DoNotOptimize(column.data());
    benchmark::DoNotOptimize(row.data());
    benchmark::DoNotOptimize(table.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(shape.Label);
  delete request;
}

}  // namespace

// The bounds are the first and last index of kShapes: a new shape needs a higher upper bound, and
// a bound above the last index would read past the table.
BENCHMARK(ParseFieldRequest)->DenseRange(0, 2);
BENCHMARK(ParseFieldKeys)->DenseRange(0, 2);
BENCHMARK(PlainRules)->DenseRange(0, 2);
BENCHMARK_MAIN();
