#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/export.h"

namespace quillan::platform {

enum class TExprError {
  None,
  Empty,           // nothing but blanks
  TooLong,         // above TExpressionEvaluator::MaxLength characters
  TooDeep,         // parentheses and signs nested above MaxDepth
  Syntax,          // a character or token out of place
  Unbalanced,      // a "(" without ")" or the reverse
  UnknownName,     // a name that is not a defined constant
  DivisionByZero,
  Overflow,        // a result that is not a finite number, or does not fit an integer
  NotCompiled,     // Evaluate before a successful Compile
};

QUILLAN_API const char* ExprErrorText(TExprError error);

// x rounded to the nearest integer, halves to the even neighbour. False for a value that is
// not finite or lies outside the 64-bit range.
QUILLAN_API bool RoundHalfEven(double value, int64_t& result);

// Real-valued arithmetic: numbers (123, 1.5, 2e3), + - * / with the usual precedence,
// parentheses, unary minus and plus, and named constants supplied by the caller (letters,
// digits and "_", first a letter or "_"; case ignored). Blanks between tokens are ignored.
//
// Compile once, Evaluate many times: constants are bound to slots at Compile, and changing
// their values (SetConstant) affects the next Evaluate without compiling again. Evaluate
// allocates nothing and does not change the object, so one compiled object may be
// evaluated from several threads while no one changes its constants.
class QUILLAN_API TExpressionEvaluator {
 public:
  static constexpr size_t MaxLength = 1024;
  static constexpr int MaxDepth = 64;

  // Defines a constant, or changes the value of one already defined.
  void DefineConstant(std::string_view name, double value);
  // Changes a defined constant; false when Name is not defined.
  bool SetConstant(std::string_view name, double value);
  // Slot of a constant for repeated SetConstantAt calls without a name lookup; -1 if none.
  int ConstantIndex(std::string_view name) const;
  void SetConstantAt(int index, double value) { FConstants[static_cast<size_t>(index)].second = value; }

  TExprError Compile(std::string_view text);
  bool Compiled() const { return FCompiled; }

  TExprError Evaluate(double& result) const;
  // Evaluate, then round halves to even.
  TExprError EvaluateRounded(int64_t& result) const;

  // One-shot convenience: compile Text with the given constants and evaluate it.
  static TExprError EvaluateText(std::string_view text,
                                 std::initializer_list<std::pair<std::string_view, double>> constants,
                                 double& result);

 private:
  enum class TOpKind : uint8_t { Number, Constant, Negate, Add, Subtract, Multiply, Divide };
  struct TOp {
    TOpKind Kind;
    uint32_t Slot;  // Constant
    double Value;   // Number
  };
  class TParser;

  std::vector<std::pair<std::string, double>> FConstants;
  std::vector<TOp> FProgram;  // postfix
  size_t FMaxStack = 0;
  bool FCompiled = false;
};

}  // namespace quillan::platform
