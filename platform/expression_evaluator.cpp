/*
 * Compiles arithmetic text into a postfix program and runs it on a small stack of doubles. Compile
 * lets TParser append operations to FProgram while it counts the stack depth they need; Evaluate
 * then walks that program and reads constants from FConstants by slot. Slots are indexes into a
 * list that is appended to or overwritten in place, so a compiled program stays valid when
 * constants are added or changed. A failed Compile also drops the program compiled before it.
 */
#include "platform/expression_evaluator.h"

#include <charconv>
#include <cmath>

namespace quillan::platform {

// The texts are string literals, so the caller has nothing to free. A value outside the
// enumeration reaches the last return.
const char* ExprErrorText(TExprError error) {
  switch (error) {
    case TExprError::None: return "no error";
    case TExprError::Empty: return "empty expression";
    case TExprError::TooLong: return "expression too long";
    case TExprError::TooDeep: return "expression nested too deeply";
    case TExprError::Syntax: return "syntax error";
    case TExprError::Unbalanced: return "unbalanced parentheses";
    case TExprError::UnknownName: return "unknown name";
    case TExprError::DivisionByZero: return "division by zero";
    case TExprError::Overflow: return "numeric overflow";
    case TExprError::NotCompiled: return "no expression compiled";
  }
  return "unknown error";
}

bool RoundHalfEven(double value, int64_t& result) {
  if (!std::isfinite(value)) return false;
  // Rounds down, then goes up by one when the rest is above a half, or is exactly a half over an
  // odd floor. So 2.5 stays at 2, 3.5 goes from 3 to 4, and -2.5 goes from -3 to -2.
  double r = std::floor(value);
  const double diff = value - r;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
  result = static_cast<int64_t>(r);
  return true;
}

namespace {

// Folds the letters a to z and nothing else, so the result does not depend on the locale; other
// bytes must match exactly.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Recursive descent over the text, emitting postfix operations:
//   expr := term (("+" | "-") term)*;  term := unary (("*" | "/") unary)*
//   unary := ("-" | "+") unary | primary;  primary := number | name | "(" expr ")"
class TExpressionEvaluator::TParser {
 public:
  // The parser keeps a view of the text, which must outlive it, and writes straight into the
  // owner's program.
  TParser(TExpressionEvaluator& owner, std::string_view text) : FOwner(owner), FText(text) {}

  TExprError Run() {
    SkipBlanks();
    if (FPos == FText.size()) return TExprError::Empty;
    if (!Expr()) return FError;
    SkipBlanks();
    // Text left after a complete expression is an error: "1)" gives Unbalanced, "1 2" gives
    // Syntax.
    if (FPos != FText.size()) return FText[FPos] == ')' ? TExprError::Unbalanced : TExprError::Syntax;
    return TExprError::None;
  }

 private:
  void SkipBlanks() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t')) ++FPos;
  }
  bool Fail(TExprError e) {
    FError = e;
    return false;
  }
  // Also tracks how deep the stack will be when the program runs: an operand adds one, a negation
  // changes nothing, and a binary operation takes two and leaves one. "1+2*3" becomes 1 2 3 * +
  // and peaks at 3.
  void Emit(TOpKind kind, uint32_t slot = 0, double value = 0) {
    FOwner.FProgram.push_back(TOp{kind, slot, value});
    switch (kind) {
      case TOpKind::Number:
      case TOpKind::Constant:
        if (++FStack > FOwner.FMaxStack) FOwner.FMaxStack = FStack;
        break;
      case TOpKind::Negate: break;
      default: --FStack; break;
    }
  }

  bool Expr() {
    if (!Term()) return false;
    // Emitting each operator right after its right operand groups from the left: "8-3-2" becomes 8
    // 3 - 2 -, which is 3.
    for (;;) {
      SkipBlanks();
      if (FPos >= FText.size() || (FText[FPos] != '+' && FText[FPos] != '-')) return true;
      const char op = FText[FPos++];
      if (!Term()) return false;
      Emit(op == '+' ? TOpKind::Add : TOpKind::Subtract);
    }
  }

  bool Term() {
    if (!Unary()) return false;
    for (;;) {
      SkipBlanks();
      if (FPos >= FText.size() || (FText[FPos] != '*' && FText[FPos] != '/')) return true;
      const char op = FText[FPos++];
      if (!Unary()) return false;
      Emit(op == '*' ? TOpKind::Multiply : TOpKind::Divide);
    }
  }

  bool Unary() {
    SkipBlanks();
    if (FPos < FText.size() && (FText[FPos] == '-' || FText[FPos] == '+')) {
      const bool negate = FText[FPos++] == '-';
      // Signs and parentheses share one depth count, which bounds the parser's recursion. A
      // failure need not restore the count, because parsing ends there.
      if (++FDepth > MaxDepth) return Fail(TExprError::TooDeep);
      if (!Unary()) return false;
      --FDepth;
      if (negate) Emit(TOpKind::Negate);
      return true;
    }
    return Primary();
  }

  bool Primary() {
    SkipBlanks();
    if (FPos >= FText.size()) return Fail(TExprError::Syntax);
    const char c = FText[FPos];
    if (c == '(') {
      ++FPos;
      if (++FDepth > MaxDepth) return Fail(TExprError::TooDeep);
      ++FOpen;
      if (!Expr()) return false;
      SkipBlanks();
      // "(1" runs out of text and is Unbalanced; "(1 2)" has something else where the parenthesis
      // should close and is a Syntax error.
      if (FPos >= FText.size() || FText[FPos] != ')') return Fail(FPos >= FText.size() ? TExprError::Unbalanced : TExprError::Syntax);
      ++FPos;
      --FDepth;
      --FOpen;
      return true;
    }
    // A ")" where an operand belongs: "1+)" closes nothing and is Unbalanced, while in "(1+)" the
    // parentheses match and the missing operand is the Syntax error.
    if (c == ')') return Fail(FOpen == 0 ? TExprError::Unbalanced : TExprError::Syntax);
    if (IsDigit(c) || (c == '.' && FPos + 1 < FText.size() && IsDigit(FText[FPos + 1]))) {
      // Digits with an optional fraction and exponent; from_chars is locale-independent.
      double value = 0;
      const char* begin = FText.data() + FPos;
      const auto r = std::from_chars(begin, FText.data() + FText.size(), value, std::chars_format::general);
      if (r.ec == std::errc::result_out_of_range) return Fail(TExprError::Overflow);
      if (r.ec != std::errc()) return Fail(TExprError::Syntax);
      FPos += static_cast<size_t>(r.ptr - begin);
      // from_chars stops at the first character it cannot use, reading 2 from "2x" and 1.2 from
      // "1.2.3". What follows directly then shows that the number is malformed.
      if (FPos < FText.size() && (IsNameChar(FText[FPos]) || FText[FPos] == '.')) return Fail(TExprError::Syntax);
      Emit(TOpKind::Number, 0, value);
      return true;
    }
    if (IsNameStart(c)) {
      const size_t start = FPos;
      while (FPos < FText.size() && IsNameChar(FText[FPos])) ++FPos;
      // Names are resolved here, so a constant must be defined before the text that uses it is
      // compiled.
      const int slot = FOwner.ConstantIndex(FText.substr(start, FPos - start));
      if (slot < 0) return Fail(TExprError::UnknownName);
      Emit(TOpKind::Constant, static_cast<uint32_t>(slot));
      return true;
    }
    return Fail(TExprError::Syntax);
  }

  TExpressionEvaluator& FOwner;
  std::string_view FText;
  size_t FPos = 0;
  int FDepth = 0;
  int FOpen = 0;  // parentheses open at this point
  size_t FStack = 0;
  TExprError FError = TExprError::Syntax;
};

namespace {
// Postfix stack bound: an operand takes at least one character and two operands need an
// operator between them, so the stack never holds more than half the text plus one.
constexpr size_t kStackSize = TExpressionEvaluator::MaxLength / 2 + 2;
}  // namespace

void TExpressionEvaluator::DefineConstant(std::string_view name, double value) {
  const int i = ConstantIndex(name);
  if (i >= 0)
    FConstants[static_cast<size_t>(i)].second = value;
  else
    FConstants.emplace_back(std::string(name), value);
}

bool TExpressionEvaluator::SetConstant(std::string_view name, double value) {
  const int i = ConstantIndex(name);
  if (i < 0) return false;
  FConstants[static_cast<size_t>(i)].second = value;
  return true;
}

// Returns the first match. DefineConstant looks here before it appends, so names that differ just
// in case share one slot.
int TExpressionEvaluator::ConstantIndex(std::string_view name) const {
  for (size_t i = 0; i < FConstants.size(); ++i)
    if (SameNameIgnoringCase(FConstants[i].first, name)) return static_cast<int>(i);
  return -1;
}

TExprError TExpressionEvaluator::Compile(std::string_view text) {
  FCompiled = false;
  FProgram.clear();
  FMaxStack = 0;
  // The size of Evaluate's stack is derived from MaxLength, so longer text is refused before any
  // of it is parsed.
  if (text.size() > MaxLength) return TExprError::TooLong;
  TParser parser(*this, text);
  const TExprError e = parser.Run();
  if (e != TExprError::None) {
    // The parser may have emitted operations before it met the error.
    FProgram.clear();
    return e;
  }
  if (FMaxStack > kStackSize) return TExprError::TooLong;  // cannot happen; kept as a guard
  FCompiled = true;
  return TExprError::None;
}

TExprError TExpressionEvaluator::Evaluate(double& result) const {
  if (!FCompiled) return TExprError::NotCompiled;
  double stack[kStackSize];
  size_t top = 0;
  for (const TOp& op : FProgram) {
    // Operands and negation continue with the next operation. The binary ones break out to the
    // code below, which pops the right operand into b and overwrites the left one: for "8-3", b is
    // 3 and a goes from 8 to 5.
    switch (op.Kind) {
      case TOpKind::Number: stack[top++] = op.Value; continue;
      case TOpKind::Constant: stack[top++] = FConstants[op.Slot].second; continue;
      case TOpKind::Negate: stack[top - 1] = -stack[top - 1]; continue;
      default: break;
    }
    const double b = stack[--top];
    double& a = stack[top - 1];
    switch (op.Kind) {
      case TOpKind::Add: a += b; break;
      case TOpKind::Subtract: a -= b; break;
      case TOpKind::Multiply: a *= b; break;
      case TOpKind::Divide:
        // Tested before dividing, and true for negative zero as well. Without it 0/0 would give a
        // NaN and be reported as Overflow.
        if (b == 0.0) return TExprError::DivisionByZero;
        a /= b;
        break;
      default: break;
    }
    // Checked after each binary operation, so 1e308*10/10 is an Overflow although its mathematical
    // value would fit.
    if (!std::isfinite(a)) return TExprError::Overflow;
  }
  result = stack[0];
  if (!std::isfinite(result)) return TExprError::Overflow;  // a constant may be infinite
  return TExprError::None;
}

TExprError TExpressionEvaluator::EvaluateRounded(int64_t& result) const {
  double value = 0;
  const TExprError e = Evaluate(value);
  if (e != TExprError::None) return e;
  // A finite value can still lie outside the 64-bit range; that too is reported as Overflow, with
  // result left unwritten.
  return RoundHalfEven(value, result) ? TExprError::None : TExprError::Overflow;
}

TExprError TExpressionEvaluator::EvaluateText(std::string_view text,
                                              std::initializer_list<std::pair<std::string_view, double>> constants,
                                              double& result) {
  TExpressionEvaluator e;
  // Defined before Compile, which needs the names; when a name is given twice, the later value
  // holds.
  for (const auto& [name, value] : constants) e.DefineConstant(name, value);
  const TExprError c = e.Compile(text);
  return c != TExprError::None ? c : e.Evaluate(result);
}

}  // namespace quillan::platform
