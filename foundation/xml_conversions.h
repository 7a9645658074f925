#pragma once

// The fixed, locale-free text forms of numbers, dates and Booleans used inside documents:
// "." as decimal separator, dates "dd-mm-yyyy", times "hh:nn:ss", Booleans "1"/"0".
// Nothing here reads the process locale.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace quillan::foundation {

// Days since 30-12-1899; the fraction is the time of day.
using TDateTime = double;

// True for characters at or below U+0020 (in UTF-8 exactly the bytes <= 0x20).
inline constexpr bool IsBlankChar(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }
QUILLAN_API std::string_view TrimBlanks(std::string_view text) noexcept;
// Most texts start with a character that is no blank: they are told without a call.
inline bool IsBlankText(std::string_view text) noexcept {
  return text.empty() || (IsBlankChar(text.front()) && TrimBlanks(text).empty());
}

// The integer reader: leading spaces, an optional sign, then decimal digits or hexadecimal
// digits marked by "$", "x" or "0x" (either case); nothing may follow. Hexadecimal values
// may fill the whole unsigned width and are taken as two's complement ("$FFFFFFFF" is -1).
QUILLAN_API bool TryReadInt32(std::string_view text, std::int32_t& value) noexcept;
QUILLAN_API bool TryReadInt64(std::string_view text, std::int64_t& value) noexcept;
// The hexadecimal retry: the text read as if "$" stood before it, i.e. hexadecimal digits
// only, nothing else.
QUILLAN_API bool TryReadHex32(std::string_view text, std::uint32_t& value) noexcept;
QUILLAN_API bool TryReadHex64(std::string_view text, std::uint64_t& value) noexcept;

// Decimal number, "." separator, optional exponent; surrounding blanks are allowed.
QUILLAN_API bool TryReadFloat(std::string_view text, double& value) noexcept;

// General number format: at most `precision` significant digits, no thousands separators,
// fixed notation unless the value needs more integer digits than the precision or is
// below 0.00001, then "1.5E20" / "1E-7".
QUILLAN_API std::string FormatFloatGeneral(double value, int precision = 15);
// Fixed-point with exactly `digits` decimals: (1.5, 3) gives "1.500".
QUILLAN_API std::string FormatFloatFixed(double value, int digits);
// Upper-case hexadecimal with at least minDigits digits (and at least one).
QUILLAN_API std::string IntToHex(std::uint64_t value, int minDigits = 1);

QUILLAN_API bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                                   int msec, TDateTime& value) noexcept;
QUILLAN_API void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                                int& second, int& msec) noexcept;

// "dd-mm-yyyy", optionally followed by a blank and "hh:nn" or "hh:nn:ss" (day, month and
// time fields may have one digit).
QUILLAN_API bool TryReadDateTime(std::string_view text, TDateTime& value) noexcept;
// "dd-mm-yyyy hh:nn:ss".
QUILLAN_API std::string FormatDateTime(TDateTime value);

// ISO 8601 "yyyy-mm-dd[Thh:nn[:ss[.zzz]]][Z|+hh:mm|-hh:mm]"; a text without offset is UTC.
// The result is in UTC when returnUTC, else in local time.
QUILLAN_API bool TryReadISODateTime(std::string_view text, bool returnUTC, TDateTime& value) noexcept;
// "yyyy-mm-ddThh:nn:ss.zzz" + "Z" when isUTC; otherwise the value is local time and the
// zone is its offset "+hh:mm"/"-hh:mm" at that date ("Z" when the offset is zero).
QUILLAN_API std::string FormatISODateTime(TDateTime value, bool isUTC);

}  // namespace quillan::foundation
