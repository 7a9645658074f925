#pragma once

// Date-time texts from the pattern letters of the source's settings, the same on every
// machine (English month names, "/" and ":" written as they are):
// d dd m mm mmm yy yyyy h hh n nn s ss, "am/pm" (12-hour clock; "AM/PM" for capitals);
// "m" or "mm" right after an hour means minutes; text in quotes and any other character
// is copied.

#include <string>
#include <string_view>

#include "foundation/xml_conversions.h"

namespace quillan::plugins::stats {

std::string FormatDateTimeText(std::string_view Pattern, foundation::TDateTime Value);

// The whole-day part of a date-time (days since 1899-12-30), for date comparisons.
int DatePart(foundation::TDateTime Value);

// The machine's local time now.
foundation::TDateTime LocalNow();

}  // namespace quillan::plugins::stats
