/*
 * Converts integers, hexadecimal values, floating-point numbers and dates to and from their text
 * forms. Each reader returns false on malformed or out-of-range text and then leaves the caller's
 * value untouched, so a default set beforehand survives. Dates are TDateTime values, days since
 * 30-12-1899 with the time as a fraction; they pass through a civil-calendar day count based on
 * 1970. TryEncodeDateTime and DecodeDateTime are the meeting point: the date readers end in the
 * first and the date writers start with the second. The only outside state used is the process
 * time zone, for ISO texts in local time.
 */
#include "foundation/xml_conversions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace quillan::foundation {

namespace {

constexpr double kMSecsPerDay = 86400000.0;

// Returns -1 for anything that is not a hexadecimal digit, which ReadHexDigits uses to refuse the
// text.
int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Takes bare digits only, with no sign, prefix or blanks. The result is stored after the last
// digit has passed, so a failure leaves value alone.
bool ReadHexDigits(std::string_view t, std::uint64_t maxValue, std::uint64_t& value) noexcept {
  if (t.empty()) return false;
  std::uint64_t v = 0;
  for (const char c : t) {
    const int d = HexDigit(c);
    // Checked before the shift, so no bits are lost. For a maximum of 0xFFFFFFFF the limit is
    // 0x0FFFFFFF: an eighth F still fits, a ninth is refused. Leading zeros do not count, as v
    // stays 0.
    if (d < 0 || v > (maxValue >> 4)) return false;
    v = (v << 4) | static_cast<unsigned>(d);
  }
  value = v;
  return true;
}

bool ReadDecDigits(std::string_view t, std::uint64_t maxValue, std::uint64_t& value) noexcept {
  if (t.empty()) return false;
  std::uint64_t v = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return false;
    const unsigned d = static_cast<unsigned>(c - '0');
    // Tests v * 10 + d against the maximum without computing it, which could wrap. With maximum
    // 2147483647 and v 214748364, digit 7 gives the limit 214748364 and passes; digit 8 gives
    // 214748363 and fails.
    if (v > (maxValue - d) / 10) return false;
    v = v * 10 + d;
  }
  value = v;
  return true;
}

// Shared by the 32- and 64-bit readers; `bits` is 32 or 64.
bool ReadInteger(std::string_view t, int bits, std::int64_t& value) noexcept {
  // Leading spaces are skipped, then comes one optional sign, then an optional $, x or 0x prefix.
  // Trailing blanks are not skipped and make the digit readers fail.
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  t.remove_prefix(i);
  // Hexadecimal text may use the full unsigned width, so "$FFFFFFFF" is accepted for 32 bits and
  // means -1, while decimal text is held to the signed range below.
  const std::uint64_t unsignedMax = bits == 32 ? 0xFFFFFFFFull : ~0ull;
  std::uint64_t magnitude = 0;
  bool hex = false;
  if (!t.empty() && (t[0] == '$' || t[0] == 'x' || t[0] == 'X')) {
    hex = true;
    t.remove_prefix(1);
  } else if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    hex = true;
    t.remove_prefix(2);
  }
  if (hex) {
    if (!ReadHexDigits(t, unsignedMax, magnitude)) return false;
    // Two's complement of the full width, then the sign.
    std::uint64_t u = negative ? (0 - magnitude) : magnitude;
    // Narrowing to 32 bits first puts the sign at bit 31; widening the unsigned value directly
    // would turn "$FFFFFFFF" into 4294967295.
    if (bits == 32) {
      value = static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
    } else {
      value = static_cast<std::int64_t>(u);
    }
    return true;
  }
  const std::uint64_t signedMax = bits == 32 ? 0x7FFFFFFFull : 0x7FFFFFFFFFFFFFFFull;
  // A negative number may be one larger in magnitude, so "-2147483648" is read while "2147483648"
  // is refused for 32 bits.
  if (!ReadDecDigits(t, signedMax + (negative ? 1 : 0), magnitude)) return false;
  // The negation is done on the unsigned value, because the magnitude of the smallest 64-bit
  // number does not fit in a signed one.
  value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// Counts years from March, so the leap day falls at the end of the year and month lengths follow
// one formula. 146097 is the number of days in 400 years. For 1970-01-01: y is 1969, era 4, yoe
// 369, doy 306, doe 135080, and 584388 + 135080 - 719468 is 0.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;  // days since 1970-01-01
}

// The inverse of DaysFromCivil. For z = 0 the shifted count 719468 gives era 4, doe 135080, yoe
// 369, doy 306 and mp 10, which is 1 January; the year goes up by one because January and February
// belong to the March year before.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) noexcept {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of doe before dividing by 365; without these corrections, days late in
  // the cycle would fall into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

constexpr std::int64_t kUnixToDelphiDays = 25569;  // 1970-01-01 as a TDateTime

bool IsLeap(int y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month must already be known to be 1..12, as it indexes the table. TryEncodeDateTime tests it
// first in the same condition.
int DaysInMonth(int y, int m) noexcept {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads 1..maxDigits decimal digits at t[i]; advances i.
bool ReadField(std::string_view t, std::size_t& i, int minDigits, int maxDigits, int& value) noexcept {
  int n = 0;
  int v = 0;
  while (i < t.size() && n < maxDigits && t[i] >= '0' && t[i] <= '9') {
    v = v * 10 + (t[i++] - '0');
    ++n;
  }
  // Stored even when there are too few digits; with none it is 0. Reading stops at maxDigits, so a
  // further digit is left for the caller's next check to refuse.
  value = v;
  return n >= minDigits;
}

// Steps over c only when it is there, so the same call serves for required separators and for
// testing optional parts.
bool Expect(std::string_view t, std::size_t& i, char c) noexcept {
  if (i < t.size() && t[i] == c) {
    ++i;
    return true;
  }
  return false;
}

// Offset of local time from UTC, in seconds, at the UTC instant t.
long LocalOffsetAtUtc(std::time_t t) noexcept {
  std::tm local{};
  // If the time zone conversion fails, the offset is 0 and the time stays in UTC.
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

std::time_t ToUnixSeconds(TDateTime v) noexcept {
  // Takes a UTC value. Rounding rather than truncating matters because most times of day have no
  // exact binary fraction and could fall one second short. 25569.5 gives 43200.
  return static_cast<std::time_t>(std::llround((v - kUnixToDelphiDays) * 86400.0));
}

}  // namespace

// Returns a view into the caller's text, empty when the text is all blanks.
std::string_view TrimBlanks(std::string_view t) noexcept {
  std::size_t b = 0;
  std::size_t e = t.size();
  while (b < e && IsBlankChar(t[b])) ++b;
  while (e > b && IsBlankChar(t[e - 1])) --e;
  return t.substr(b, e - b);
}

bool TryReadInt32(std::string_view text, std::int32_t& value) noexcept {
  std::int64_t v;
  if (!ReadInteger(text, 32, v)) return false;
  // Lossless, because ReadInteger with 32 bits yields only values in the 32-bit signed range.
  value = static_cast<std::int32_t>(v);
  return true;
}

bool TryReadInt64(std::string_view text, std::int64_t& value) noexcept { return ReadInteger(text, 64, value); }

// Unlike TryReadInt32 this takes no $ or 0x prefix, sign or blanks: "1F" is 31, "$1F" is refused.
bool TryReadHex32(std::string_view text, std::uint32_t& value) noexcept {
  std::uint64_t v;
  if (!ReadHexDigits(text, 0xFFFFFFFFull, v)) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

bool TryReadHex64(std::string_view text, std::uint64_t& value) noexcept {
  return ReadHexDigits(text, ~0ull, value);
}

bool TryReadFloat(std::string_view text, double& value) noexcept {
  std::string_view t = TrimBlanks(text);
  if (t.empty()) return false;
  // Only the plain decimal form: no "inf", "nan" or hexadecimal floats.
  std::size_t i = 0;
  // Safe to index, as the empty text has already returned.
  if (t[i] == '+' || t[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass and "." or a
  // lone sign does not.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != t.size()) return false;
  const char* first = t.data();
  // from_chars accepts a leading minus but not a plus.
  if (*first == '+') ++first;
  double v = 0;
  const auto r = std::from_chars(first, t.data() + t.size(), v, std::chars_format::general);
  // A well-formed text can still fail here: "1e999" is out of range for a double.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  value = v;
  return true;
}

// Gets the rounded significant digits and the exponent from to_chars, drops trailing zeros and
// lays the digits out again, plain or with an E. With precision 15, 1500 has digits "15" and
// exponent 3 and becomes "1500"; 1e20 becomes "1E20".
std::string FormatFloatGeneral(double value, int precision) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Covers negative zero too, which compares equal to 0 and so loses its sign.
  if (value == 0) return "0";
  if (precision < 1) precision = 1;
  if (precision > 17) precision = 17;
  char buf[64];
  // d.ddddde±x with precision significant digits, locale-free.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  const bool negative = s[0] == '-';
  if (negative) s.remove_prefix(1);
  const std::size_t e = s.find('e');
  int exponent = 0;
  // The plus sign of the exponent is stepped over because from_chars would stop at it and leave
  // the exponent at 0.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  std::string digits;
  digits += s[0];
  // With one significant digit there is no point in the text, as in "5e+03", where e is 1.
  if (e > 2) digits.append(s.substr(2, e - 2));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  if (negative) out += '-';
  // The E form is used when the integer part needs more digits than the precision gives, or below
  // 0.00001; 0.00001 itself is still written out.
  if (exponent >= precision || std::fabs(value) < 0.00001) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    out += "0.";
    // For 0.00123 the exponent is -3, so two zeros go between "0." and "123".
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    const auto intDigits = static_cast<std::size_t>(exponent + 1);
    if (digits.size() <= intDigits) {
      out += digits;
      // Puts back the integer zeros that were stripped above: "15" with four integer digits
      // becomes "1500".
      out.append(intDigits - digits.size(), '0');
    } else {
      out.append(digits, 0, intDigits);
      out += '.';
      out.append(digits, intDigits);
    }
  }
  return out;
}

std::string FormatFloatFixed(double value, int digits) {
  // Very large values go to the general form, whose precision is limited to 17, so 1e18 is written
  // as "1E18". This also bounds the fixed text: at most 18 digits before the point and 18 after
  // fit easily in the buffer.
  if (!std::isfinite(value) || std::fabs(value) >= 1e18) return FormatFloatGeneral(value, 18);
  if (digits < 0) digits = 0;
  if (digits > 18) digits = 18;
  char buf[128];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
  std::string out(buf, static_cast<std::size_t>(r.ptr - buf));
  // Looks for anything but zeros and the point after the sign: -0.001 with two digits rounds to
  // "-0.00" and comes out as "0.00".
  if (out[0] == '-' && out.find_first_not_of("0.", 1) == std::string::npos) out.erase(0, 1);  // no "-0.00"
  return out;
}

std::string IntToHex(std::uint64_t value, int minDigits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buf[16];
  int n = 0;
  do {
    // Fills the buffer from its end, lowest digit first. Sixteen places hold a full 64-bit value,
    // and the do loop makes 0 come out as one digit.
    buf[15 - n++] = kDigits[value & 15];
    value >>= 4;
  } while (value != 0);
  std::string out;
  if (minDigits > n) out.assign(static_cast<std::size_t>(minDigits - n), '0');
  out.append(buf + 16 - n, static_cast<std::size_t>(n));
  return out;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& value) noexcept {
  // The month is tested before the day because DaysInMonth needs a valid one. Second 60 is
  // refused, so a leap second cannot be encoded.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    return false;
  const double date = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                                        static_cast<unsigned>(day)) +
                                          kUnixToDelphiDays);
  // Fraction of a day: 06:00 is 21600000 ms, or 0.25. On day -1 (29-12-1899) the full value is
  // therefore -1.25.
  const double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / kMSecsPerDay;
  // Before 30-12-1899 the time of day counts away from zero, as the day number does.
  value = date < 0 ? date - time : date + time;
  return true;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec) noexcept {
  // Truncation toward zero and the absolute fraction mirror TryEncodeDateTime: -1.25 splits into
  // day -1 and 06:00.
  double whole = std::trunc(value);
  auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * kMSecsPerDay));
  // Rounding to milliseconds can reach a full day, which would show as hour 24. 12.9999999999
  // rounds to 86400000 ms and becomes midnight of day 13.
  if (ms >= static_cast<std::int64_t>(kMSecsPerDay)) {
    ms -= static_cast<std::int64_t>(kMSecsPerDay);
    whole += value < 0 ? -1 : 1;
  }
  CivilFromDays(static_cast<std::int64_t>(whole) - kUnixToDelphiDays, year, month, day);
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

// Reads day-month-year with an optional time, in one- or two-digit fields: "5-3-24 7:05" is 5
// March 2024, 07:05:00. Ranges are left to TryEncodeDateTime.
bool TryReadDateTime(std::string_view text, TDateTime& value) noexcept {
  const std::string_view t = TrimBlanks(text);
  std::size_t i = 0;
  int d, m, y, h = 0, n = 0, s = 0;
  if (!ReadField(t, i, 1, 2, d) || !Expect(t, i, '-') || !ReadField(t, i, 1, 2, m) || !Expect(t, i, '-'))
    return false;
  const std::size_t yearStart = i;
  if (!ReadField(t, i, 1, 4, y)) return false;
  if (i - yearStart <= 2) y += y < 50 ? 2000 : 1900;  // two-digit years: 1950-2049
  if (i < t.size()) {
    if (t[i] != ' ') return false;
    while (i < t.size() && t[i] == ' ') ++i;
    if (!ReadField(t, i, 1, 2, h) || !Expect(t, i, ':') || !ReadField(t, i, 1, 2, n)) return false;
    // Seconds may be missing, but a second colon must be followed by at least one digit.
    if (Expect(t, i, ':') && !ReadField(t, i, 1, 2, s)) return false;
    if (i != t.size()) return false;
  }
  return TryEncodeDateTime(y, m, d, h, n, s, 0, value);
}

std::string FormatDateTime(TDateTime value) {
  int y, m, d, h, n, s, ms;
  DecodeDateTime(value, y, m, d, h, n, s, ms);
  char buf[40];
  // Milliseconds are cut off, not rounded, so 12:00:00.999 is written as 12:00:00.
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d:%02d", d, m, y, h, n, s);
  return buf;
}

// Reads fixed-width ISO fields, brings the time to UTC and, unless returnUTC is set, moves it on
// to local time. A text without a zone counts as UTC.
bool TryReadISODateTime(std::string_view text, bool returnUTC, TDateTime& value) noexcept {
  const std::string_view t = TrimBlanks(text);
  std::size_t i = 0;
  int y, m, d, h = 0, n = 0, s = 0, ms = 0;
  if (!ReadField(t, i, 4, 4, y) || !Expect(t, i, '-') || !ReadField(t, i, 2, 2, m) || !Expect(t, i, '-') ||
      !ReadField(t, i, 2, 2, d))
    return false;
  long offsetSeconds = 0;
  if (i < t.size() && (t[i] == 'T' || t[i] == 't' || t[i] == ' ')) {
    ++i;
    if (!ReadField(t, i, 2, 2, h) || !Expect(t, i, ':') || !ReadField(t, i, 2, 2, n)) return false;
    if (Expect(t, i, ':')) {
      if (!ReadField(t, i, 2, 2, s)) return false;
      if (Expect(t, i, '.') || Expect(t, i, ',')) {
        const std::size_t start = i;
        int frac = 0;
        if (!ReadField(t, i, 1, 3, frac)) return false;
        // Scales a short fraction to milliseconds: ".5" reads as 5 with one digit and is
        // multiplied by ten twice, giving 500.
        for (std::size_t k = i - start; k < 3; ++k) frac *= 10;
        ms = frac;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;  // finer digits dropped
      }
    }
    if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
      ++i;
    } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
      const bool negative = t[i++] == '-';
      int oh, om = 0;
      if (!ReadField(t, i, 2, 2, oh)) return false;
      if (Expect(t, i, ':')) {
        if (!ReadField(t, i, 2, 2, om)) return false;
      } else {
        // Minutes without a colon are optional, so the result is ignored: "+0530" gives 30, and
        // for "+05" ReadField stores 0.
        ReadField(t, i, 2, 2, om);
      }
      if (oh > 23 || om > 59) return false;
      offsetSeconds = (oh * 3600L + om * 60L) * (negative ? -1 : 1);
    }
  }
  if (i != t.size()) return false;
  TDateTime v;
  if (!TryEncodeDateTime(y, m, d, h, n, s, ms, v)) return false;
  // The offset says how far the written time is ahead of UTC, so it is subtracted: 12:00+02:00 is
  // 10:00 UTC.
  v -= static_cast<double>(offsetSeconds) / 86400.0;  // now UTC
  // The offset is looked up for the instant itself, not for today, so daylight saving follows the
  // date read. It needs v in UTC, hence after the subtraction.
  if (!returnUTC) v += static_cast<double>(LocalOffsetAtUtc(ToUnixSeconds(v))) / 86400.0;
  value = v;
  return true;
}

// Writes the clock time of value unchanged and adds the zone: Z for UTC, otherwise the local
// offset in force at that date.
std::string FormatISODateTime(TDateTime value, bool isUTC) {
  int y, m, d, h, n, s, ms;
  DecodeDateTime(value, y, m, d, h, n, s, ms);
  char buf[64];
  int len = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, m, d, h, n, s, ms);
  std::string out(buf, static_cast<std::size_t>(len));
  long offset = 0;
  if (!isUTC) {
    std::tm local{};
    local.tm_year = y - 1900;
    local.tm_mon = m - 1;
    local.tm_mday = d;
    local.tm_hour = h;
    local.tm_min = n;
    local.tm_sec = s;
    // A negative value makes mktime work out itself whether daylight saving applies; 0 or 1 would
    // assert an answer.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t != static_cast<std::time_t>(-1)) offset = local.tm_gmtoff;
  }
  // Local time with a zero offset also gets Z, as does a date mktime cannot convert.
  if (offset == 0) {
    out += 'Z';
  } else {
    const long a = offset < 0 ? -offset : offset;
    // The sign is written separately from the magnitude, so the division works on a positive
    // number: -12600 seconds becomes "-03:30".
    len = std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    out.append(buf, static_cast<std::size_t>(len));
  }
  return out;
}

}  // namespace quillan::foundation
