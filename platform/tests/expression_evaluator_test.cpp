/*
 * Tests an evaluator of arithmetic text in its two steps: Compile checks and stores an expression,
 * then Evaluate or EvaluateRounded computes it with the present values of the named constants. A
 * table covers grammar, errors and size limits; further tests reuse one compiled expression with
 * changing constants and check the rounding of halves to even. Errors come back as TExprError
 * codes, and a result counts only when the code is None.
 */
#include "platform/expression_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quillan::platform {
namespace {

TEST(ExpressionEvaluator, EvaluatesTableOfCases) {
  // Rows whose limits matter: 64 nested parentheses pass and 65 are TooDeep, and 65 leading signs
  // use up the same kind of depth. The two TooLong rows are both 1025 characters, the second being
  // 1 + 1022 + 2, so blanks count towards the length. 0/0 is reported as a division by zero rather
  // than giving NaN, and 1e308*10 is past the largest double, about 1.8e308.
  struct Case {
    std::string text;
    double value;  // when error is None
    TExprError error;
  } cases[] = {
      // precedence, associativity, parentheses
      {"1+2*3", 7, TExprError::None},
      {"(1+2)*3", 9, TExprError::None},
      {"10-4-3", 3, TExprError::None},
      {"24/4/2", 3, TExprError::None},
      {"2*3/4", 1.5, TExprError::None},
      {"  ( ( 7 ) ) ", 7, TExprError::None},
      // unary signs
      {"-3", -3, TExprError::None},
      {"--3", 3, TExprError::None},
      {"-(2+3)*2", -10, TExprError::None},
      {"2*-3", -6, TExprError::None},
      {"+4", 4, TExprError::None},
      {"1 - -1", 2, TExprError::None},
      // constants, case ignored
      {"MAX", 3, TExprError::None},
      {"MAX-1", 2, TExprError::None},
      {"max/2", 1.5, TExprError::None},
      {"N+1", 8, TExprError::None},
      {"n*MAX", 21, TExprError::None},
      {"_x1 * 2", 1, TExprError::None},
      // numbers
      {"2.5", 2.5, TExprError::None},
      {".5+1", 1.5, TExprError::None},
      {"1e3", 1000, TExprError::None},
      {"007", 7, TExprError::None},
      // errors
      {"", 0, TExprError::Empty},
      {"   ", 0, TExprError::Empty},
      {"1+", 0, TExprError::Syntax},
      {"*2", 0, TExprError::Syntax},
      {"1 2", 0, TExprError::Syntax},
      {"2x", 0, TExprError::Syntax},
      {"1.2.3", 0, TExprError::Syntax},
      {"1+x", 0, TExprError::UnknownName},
      {"N+1%", 0, TExprError::Syntax},
      {"(1+2", 0, TExprError::Unbalanced},
      {"1+2)", 0, TExprError::Unbalanced},
      {")", 0, TExprError::Unbalanced},
      {"(1 2)", 0, TExprError::Syntax},
      {"()", 0, TExprError::Syntax},
      {"1/0", 0, TExprError::DivisionByZero},
      {"1/(N-7)", 0, TExprError::DivisionByZero},
      {"0/0", 0, TExprError::DivisionByZero},
      {"1e308*10", 0, TExprError::Overflow},
      {"1e999", 0, TExprError::Overflow},
      {std::string(65, '(') + "1" + std::string(65, ')'), 0, TExprError::TooDeep},
      {std::string(64, '(') + "1" + std::string(64, ')'), 1, TExprError::None},
      {std::string(65, '-') + "1", 0, TExprError::TooDeep},
      {std::string(1025, ' '), 0, TExprError::TooLong},
      {"1" + std::string(1022, ' ') + "+1", 0, TExprError::TooLong},
  };
  TExpressionEvaluator e;
  // The table relies on these values: N = 7 makes 1/(N-7) a division by zero, and n*MAX is 7 * 3 =
  // 21.
  e.DefineConstant("MAX", 3);
  e.DefineConstant("N", 7);
  e.DefineConstant("_x1", 0.5);
  for (const auto& c : cases) {
    // Keeps the rows made of hundreds of blanks or parentheses readable in a failure message.
    const std::string label = c.text.size() > 40 ? c.text.substr(0, 40) + "..." : c.text;
    // The first error wins, whichever step reports it, so a row does not say whether Compile or
    // Evaluate must find it.
    TExprError got = e.Compile(c.text);
    // NaN equals nothing, so an Evaluate that reports None without storing a value fails the
    // comparison.
    double value = std::numeric_limits<double>::quiet_NaN();
    if (got == TExprError::None) got = e.Evaluate(value);
    EXPECT_EQ(got, c.error) << label << ": " << ExprErrorText(got);
    if (c.error == TExprError::None) {
      EXPECT_DOUBLE_EQ(value, c.value) << label;
    }
  }
}

TEST(ExpressionEvaluator, LongestAcceptedExpressionEvaluates) {
  // 1+1+...+1 at exactly the length limit: the deepest operand stack the bound allows.
  std::string text = "1";
  while (text.size() + 2 <= TExpressionEvaluator::MaxLength) text += "+1";
  std::string nested;  // right-nested sums keep every operand on the stack
  // 60 levels stay under the depth limit of 64, so only the operand stack is put to the test.
  for (int i = 0; i < 60; ++i) nested += "1+(";
  nested += "1" + std::string(60, ')');
  for (const auto& t : {text, nested}) {
    double v = 0;
    ASSERT_EQ(TExpressionEvaluator::EvaluateText(t, {}, v), TExprError::None);
    // A flat sum of 1023 characters has (1023 + 1) / 2 = 512 ones. The nested text has 60 * 3 + 1
    // + 60 = 241 characters; (241 + 1) / 2 = 121 counts the 60 pairs of parentheses as well, and
    // taking 60 off leaves its 61 ones.
    EXPECT_EQ(v, static_cast<double>((t.size() + 1) / 2 - (t == nested ? 60 : 0)));
  }
}

TEST(ExpressionEvaluator, CompiledOnceEvaluatesWithNewConstantValues) {
  TExpressionEvaluator e;
  e.DefineConstant("N", 0);
  ASSERT_EQ(e.Compile("N/2"), TExprError::None);
  // The slot is looked up once, with case ignored, and then used to change the value without
  // compiling again.
  const int slot = e.ConstantIndex("n");
  ASSERT_GE(slot, 0);
  // N/2 rounded halves to even: 0, 0 (0.5), 1, 2 (1.5), 2, 2 (2.5), 3, 4 (3.5)
  const int64_t expected[] = {0, 0, 1, 2, 2, 2, 3, 4};
  for (int n = 0; n < 8; ++n) {
    e.SetConstantAt(slot, n);
    int64_t r = -1;
    ASSERT_EQ(e.EvaluateRounded(r), TExprError::None);
    EXPECT_EQ(r, expected[n]) << "N=" << n;
  }
  EXPECT_TRUE(e.SetConstant("N", 5));
  // SetConstant changes only constants that are defined; M is not, so it is refused rather than
  // added.
  EXPECT_FALSE(e.SetConstant("M", 5));
  double v = 0;
  ASSERT_EQ(e.Evaluate(v), TExprError::None);
  // 5 / 2 unrounded: the compiled N/2 sees the value set by name as well as the one set by slot.
  EXPECT_EQ(v, 2.5);
  // A failed compile leaves nothing to evaluate.
  EXPECT_EQ(e.Compile("N+"), TExprError::Syntax);
  // The N/2 compiled earlier is gone too, so a caller cannot get a result of the previous
  // expression by mistake.
  EXPECT_EQ(e.Evaluate(v), TExprError::NotCompiled);
  EXPECT_EQ(TExpressionEvaluator().Evaluate(v), TExprError::NotCompiled);
}

TEST(ExpressionEvaluator, RoundsHalvesToEven) {
  // The last row's input is 2^53 + 1, which a double cannot hold: the literal itself already
  // becomes 9007199254740992.
  struct Case {
    double in;
    int64_t out;
  } cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},   {-0.5, 0},  {-1.5, -2}, {-2.5, -2},
               {2.4999, 2}, {2.5001, 3}, {-2.6, -3}, {7.0, 7},   {-0.0, 0},
               {9007199254740993.0, 9007199254740992}};
  for (const auto& c : cases) {
    // 99 is no row's result, so a call that leaves r untouched is noticed.
    int64_t r = 99;
    ASSERT_TRUE(RoundHalfEven(c.in, r)) << c.in;
    EXPECT_EQ(r, c.out) << c.in;
  }
  int64_t r = 0;
  EXPECT_FALSE(RoundHalfEven(std::numeric_limits<double>::infinity(), r));
  EXPECT_FALSE(RoundHalfEven(std::nan(""), r));
  // Finite, but above the largest int64_t, about 9.22e18. The lower end is inclusive: -2^63 is
  // exact as a double and fits.
  EXPECT_FALSE(RoundHalfEven(9.3e18, r));
  EXPECT_TRUE(RoundHalfEven(-9223372036854775808.0, r));
  EXPECT_EQ(r, INT64_MIN);
  // A constant that is not finite gives an error, not a value.
  TExpressionEvaluator e;
  e.DefineConstant("N", std::numeric_limits<double>::infinity());
  // Compile does not object to the value of a constant; the infinity only shows when the result is
  // rounded.
  ASSERT_EQ(e.Compile("N"), TExprError::None);
  EXPECT_EQ(e.EvaluateRounded(r), TExprError::Overflow);
}

}  // namespace
}  // namespace quillan::platform
