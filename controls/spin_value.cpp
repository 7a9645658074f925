#include "controls/spin_value.h"

#include <algorithm>
#include <limits>

namespace quillan::controls {

namespace {
constexpr std::int64_t kMin32 = std::numeric_limits<int>::min();
constexpr std::int64_t kMax32 = std::numeric_limits<int>::max();
}  // namespace

std::optional<int> ParseSpinInteger(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    // Past the 32-bit range the value only saturates; the digits are still checked.
    value = std::min<std::int64_t>(value * 10 + (c - '0'), kMax32 + 1);
  }
  if (negative) value = -value;
  return int(std::clamp(value, kMin32, kMax32));
}

int CheckSpinValue(std::int64_t value, TSpinLimits limits) {
  if (limits.MinValue != 0 || limits.MaxValue != 0) {
    if (value < limits.MinValue) value = limits.MinValue;
    else if (value > limits.MaxValue) value = limits.MaxValue;
  }
  return int(std::clamp(value, kMin32, kMax32));
}

int StepSpinValue(int value, std::int64_t steps, int increment, TSpinLimits limits) {
  // |steps| is bounded by the caller's pixel distances; clamp it anyway so the
  // product stays within 64 bits.
  steps = std::clamp<std::int64_t>(steps, -(std::int64_t(1) << 31), std::int64_t(1) << 31);
  return CheckSpinValue(std::int64_t(value) + steps * std::int64_t(increment), limits);
}

bool IsValidSpinChar(char32_t c, bool editorEnabled) {
  if (!editorEnabled) return c < 32 && c != 8 && c != 13;
  if (c < 32) return c != 13;
  return c == '+' || c == '-' || (c >= '0' && c <= '9');
}

}  // namespace quillan::controls
