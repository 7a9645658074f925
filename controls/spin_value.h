#pragma once

// The integer arithmetic of the spin edit, free of any toolkit: parsing the
// text, limits and steps computed in 64 bits and clamped.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/export.h"

namespace quillan::controls {

struct TSpinLimits {
  int MinValue = 0, MaxValue = 0;  // both 0: no limits
};

// An optional sign and decimal digits (no other characters); a number beyond
// the 32-bit range is clamped to it. Nothing for text that is not a number.
QUILLAN_API std::optional<int> ParseSpinInteger(const std::string& text);
// Values below MinValue become MinValue, above MaxValue MaxValue, unless both are 0.
QUILLAN_API int CheckSpinValue(std::int64_t value, TSpinLimits limits);
// value + steps * increment without overflow, then limited.
QUILLAN_API int StepSpinValue(int value, std::int64_t steps, int increment, TSpinLimits limits);
// Characters typing may insert: sign, digits and control characters other than
// carriage return; with the editor disabled only control characters other than backspace.
QUILLAN_API bool IsValidSpinChar(char32_t c, bool editorEnabled);

}  // namespace quillan::controls
