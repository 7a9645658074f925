// Every value read runs its keys through these helpers, so the common case (no macro) is
// the text after one scan (inline, for ParseFieldKeys), parameters are matched without
// building patterns, and expressions are compiled into a per-thread evaluator that keeps
// its buffers.

#include "contract/quillan_utils.h"

#include <charconv>
#include <limits>

#include "platform/expression_evaluator.h"

namespace quillan::contract {

using foundation::TXMLElement;
using foundation::TXMLUnicode;

namespace {

constexpr auto npos = std::string_view::npos;

const TXMLElement* RequestElement(const TXMLUnicode* request) noexcept {
  return request != nullptr ? request->Current() : nullptr;
}

void AppendInteger(std::string& out, std::int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// Out := Text with every "%Name%" replaced by Value, scanning left to right and resuming
// after each replacement. False (Out left as scratch) when nothing matched, or when the result
// would exceed kMaxRequestKeyLength: a short request must not grow a huge key.
bool ReplacePattern(std::string_view text, std::string_view name, std::string_view value, std::string& out) {
  const size_t patternLength = name.size() + 2;
  size_t copied = 0;
  bool any = false;
  for (size_t pos = text.find('%'); pos != npos && pos + patternLength <= text.size();) {
    if (text.compare(pos + 1, name.size(), name) == 0 && text[pos + 1 + name.size()] == '%') {
      if (!any) out.clear();
      any = true;
      if (out.size() + (pos - copied) + value.size() + (text.size() - pos - patternLength) > kMaxRequestKeyLength)
        return false;
      out.append(text.substr(copied, pos - copied)).append(value);
      copied = pos + patternLength;
      pos = text.find('%', copied);
    } else {
      pos = text.find('%', pos + 1);
    }
  }
  if (any) out.append(text.substr(copied));
  return any;
}

// One ReplaceParams pass over Result in place.
void ReplaceParamsPass(std::string& result, const TXMLElement* request, std::string& scratch) {
  if (request == nullptr || result.find('%') == std::string::npos) return;
  const TXMLElement* params = request->Find("params", false);
  if (params == nullptr) return;
  for (int i = 0; i < params->Count(); ++i) {
    const TXMLElement* param = params->GetElement(i);
    if (param->Name() != "param") continue;
    // Every pattern holds a "%": once none is left, no later param can match.
    if (result.find('%') == std::string::npos) return;
    if (ReplacePattern(result, param->Attrib("name").View(), param->Attrib("value").View(), scratch))
      result.swap(scratch);
  }
}

// The bracket walk shared by both families: text outside spans is copied, each closed
// "<span>" becomes "<" + Evaluate(span) + ">", a "<" inside an open span copies the open
// part literally and starts a new span, and an unclosed span is dropped.
template <class Evaluate>
void WalkBrackets(std::string_view text, std::string& out, Evaluate&& evaluate) {
  out.reserve(out.size() + text.size() + 8);
  size_t open = npos;  // position of the open "<"
  size_t run = 0;      // start of the text outside spans not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      if (open == npos)
        out.append(text.substr(run, i - run));
      else
        out.append(text.substr(open, i - open));
      open = i;
    } else if (c == '>' && open != npos) {
      out.push_back('<');
      evaluate(text.substr(open + 1, i - open - 1), out);
      out.push_back('>');
      open = npos;
      run = i + 1;
    }
  }
  if (open == npos) out.append(text.substr(run));
}

// The index formula appended to Out (Text itself when it does not compute).
void AppendIndexFormula(std::string_view text, std::int32_t index, std::string& out) {
  std::int32_t accumulator = 0;
  std::int64_t number = 0;
  bool haveDigits = false;
  bool tooLong = false;
  TIndexOperation operation = TIndexOperation::Assign;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      haveDigits = true;
      if (!tooLong) {
        number = number * 10 + (c - '0');
        tooLong = number > std::numeric_limits<std::int32_t>::max();
      }
      continue;
    }
    switch (c) {
      case 'N':
      case 'n': accumulator = index; break;
      case '+': operation = TIndexOperation::Add; break;
      case '-': operation = TIndexOperation::Subtract; break;
      case '*': operation = TIndexOperation::Multiply; break;
      case '%': operation = TIndexOperation::Remainder; break;
      case '/': operation = TIndexOperation::Divide; break;
      default: out.append(text); return;
    }
  }
  if (haveDigits) {
    if (tooLong) {
      out.append(text);
      return;
    }
    accumulator = ApplyIndexOperation(operation, accumulator, static_cast<std::int32_t>(number));
  }
  AppendInteger(out, accumulator);
}

// A compiled-once-per-span evaluator per thread; its program and constant buffers are
// reused from call to call.
struct TSpanEvaluator {
  platform::TExpressionEvaluator Evaluator;
  int NSlot;
  TSpanEvaluator() {
    Evaluator.DefineConstant("N", 0);
    NSlot = Evaluator.ConstantIndex("N");
  }
};

}  // namespace

std::int32_t ApplyIndexOperation(TIndexOperation Operation, std::int32_t Accumulator, std::int32_t Number) {
  const auto a = static_cast<std::uint32_t>(Accumulator);
  const auto n = static_cast<std::uint32_t>(Number);
  switch (Operation) {
    case TIndexOperation::Assign: return Number;
    case TIndexOperation::Add: return static_cast<std::int32_t>(a + n);
    case TIndexOperation::Subtract: return static_cast<std::int32_t>(a - n);
    case TIndexOperation::Multiply: return static_cast<std::int32_t>(a * n);
    case TIndexOperation::Remainder: return Number > 0 ? Accumulator % Number : Accumulator;
    case TIndexOperation::Divide: return Number > 0 ? Accumulator / Number : Accumulator;
  }
  return Accumulator;
}

std::string ReplaceParams(std::string_view Text, const TXMLUnicode* Request) {
  std::string result(Text);
  std::string scratch;
  ReplaceParamsPass(result, RequestElement(Request), scratch);
  return result;
}

namespace {

// ResolveRequestKey of Text, which holds a macro, into out.
void ResolveMacros(std::string_view Text, const TXMLUnicode* Request, std::string& out) {
  const bool hasParams = Text.find('%') != npos;
  const TXMLElement* request = RequestElement(Request);
  thread_local std::string text, scratch;
  std::string_view key = Text;
  if (hasParams) {
    text.assign(Text);
    ReplaceParamsPass(text, request, scratch);
    ReplaceParamsPass(text, request, scratch);
    key = text;
    if (key.find('<') == npos) {
      out.assign(key);
      return;
    }
  }

  thread_local TSpanEvaluator span;
  bool haveN = false;
  out.clear();
  WalkBrackets(key, out, [&](std::string_view expression, std::string& result) {
    if (!haveN) {
      span.Evaluator.SetConstantAt(span.NSlot, request != nullptr ? request->Attrib("N").AsInteger(0) : 0);
      haveN = true;
    }
    std::int64_t value = 0;
    if (span.Evaluator.Compile(expression) == platform::TExprError::None &&
        span.Evaluator.EvaluateRounded(value) == platform::TExprError::None)
      AppendInteger(result, value);
    else
      result.append(expression);
  });
}

// ResolveRequestKey into Out, reusing Out's and this thread's buffers, so a caller that
// keeps its strings resolves keys without allocating. Text must not point into Out.
void ResolveInto(std::string_view Text, const TXMLUnicode* Request, std::string& out) {
  if (key_detail::HasMacro(Text))
    ResolveMacros(Text, Request, out);
  else
    out.assign(Text);
}

}  // namespace

std::string ResolveRequestKey(std::string_view Text, const TXMLUnicode* Request) {
  std::string out;
  ResolveInto(Text, Request, out);
  return out;
}

std::string CalcIndexFormula(std::string_view Text, std::int32_t Index) {
  std::string out;
  AppendIndexFormula(Text, Index, out);
  return out;
}

std::string ExpandIndexMacros(std::string_view Text, std::int32_t Index) {
  if (Text.find('<') == npos) return std::string(Text);
  std::string out;
  WalkBrackets(Text, out, [Index](std::string_view formula, std::string& result) {
    AppendIndexFormula(formula, Index, result);
  });
  return out;
}

namespace key_detail {
std::string_view ResolveIntoRoom(std::string_view Text, const TXMLUnicode* Request, std::string& Room) {
  ResolveMacros(Text, Request, Room);
  return Room;
}
}  // namespace key_detail

void ParseFieldRequest(const TXMLUnicode* Request, std::string* Row, std::string* Column, std::string* Table) {
  const key_detail::TFieldTexts texts(Request);
  if (Column != nullptr) ResolveInto(texts.Column, Request, *Column);
  if (Row != nullptr) ResolveInto(texts.Row, Request, *Row);
  if (Table != nullptr) ResolveInto(texts.Table, Request, *Table);
}

}  // namespace quillan::contract
