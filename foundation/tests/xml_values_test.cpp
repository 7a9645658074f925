// Typed getters and setters of element texts and attributes.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/xml_document.h"

using namespace quillan::foundation;

namespace {

// Checks how texts turn into typed values and back, for element texts and attributes alike.
// Integer cases go through RunText or RunAttr, which build an object for each case, call one
// getter and then look at the stored value, since some getters trim it while reading. A getter
// gets a default that shows up when the text does not parse. The later tests cover strings, dates,
// GUIDs, setters and the free formatting functions, mostly as tables of input and exact result.
struct IntCase {
  const char* text;
  std::int64_t expected;
  const char* valueAfter;  // nullptr: unchanged
};

// The 64-bit result holds signed and unsigned 32-bit getters alike: a DWORD of 4294967295 stays
// positive and an integer of -1 stays negative.
void RunText(const char* getter, const std::function<std::int64_t(TXMLText&)>& get, std::initializer_list<IntCase> cases) {
  for (const auto& c : cases) {
    TXMLText t(c.text);
    EXPECT_EQ(get(t), c.expected) << getter << "(\"" << c.text << "\")";
    // Must follow the getter call: " 42 " becomes "42" only through reading it.
    EXPECT_EQ(t.Value(), c.valueAfter ? c.valueAfter : c.text) << getter << "(\"" << c.text << "\")";
  }
}

void RunAttr(const char* getter, const std::function<std::int64_t(TXMLAttribute&)>& get,
             std::initializer_list<IntCase> cases) {
  for (const auto& c : cases) {
    TXMLAttribute a("n", c.text);
    EXPECT_EQ(get(a), c.expected) << getter << "(\"" << c.text << "\")";
    EXPECT_EQ(a.Value(), c.valueAfter ? c.valueAfter : c.text) << getter << "(\"" << c.text << "\")";
  }
}

}  // namespace

TEST(XmlValues, TextIntegerGetters) {
  // Decimal is tried in preference to hexadecimal: "10" gives 10, but "FF" gives 255 without a
  // prefix. Eight hexadecimal digits wrap into the sign, so "FFFFFFFF" is -1, while decimal
  // 2147483648 is out of range and yields the default.
  RunText("AsInteger", [](TXMLText& t) { return t.AsInteger(-7); },
          {{" 42 ", 42, "42"}, {"FF", 255, nullptr}, {"10", 10, nullptr}, {"abc", 0xABC, nullptr},
           {"$10", 16, nullptr}, {"0x10", 16, nullptr}, {"x1f", 31, nullptr}, {"-12", -12, nullptr},
           {"+5", 5, nullptr}, {"7 ", 7, "7"}, {"", -7, nullptr}, {"zz", -7, nullptr}, {"1.5", -7, nullptr},
           {"FFFFFFFF", -1, nullptr}, {"2147483647", 2147483647, nullptr}, {"-2147483648", INT32_MIN, nullptr},
           {"2147483648", -7, nullptr}, {"1 2", -7, nullptr}});
  // Unlike AsInteger, bare "FF" is refused here and needs the "$". Decimal values wrap modulo
  // 2^32: "-1" becomes 4294967295 and "4294967296" becomes 0.
  RunText("AsDWORD", [](TXMLText& t) { return t.AsDWORD(7); },
          {{"-1", 4294967295u, nullptr}, {"FF", 7, nullptr}, {"$FF", 255, nullptr},
           {"4294967296", 0, nullptr}, {" 12 ", 12, "12"}, {"", 7, nullptr}});
  // Nine digits exceed 32 bits and give the default instead of wrapping, and a sign is refused.
  RunText("AsDWORDHex", [](TXMLText& t) { return t.AsDWORDHex(7); },
          {{"ff", 255, nullptr}, {"FFFFFFFF", 4294967295u, nullptr}, {"100000000", 7, nullptr},
           {"-1", 7, nullptr}, {" A ", 10, "A"}});
  // "100000000" stays decimal although it is valid hexadecimal too. Tabs and line breaks are
  // trimmed from the stored text like blanks.
  RunText("AsInt64", [](TXMLText& t) { return t.AsInt64(-7); },
          {{"9223372036854775807", INT64_MAX, nullptr}, {"FFFFFFFFFFFFFFFF", -1, nullptr},
           {"100000000", 100000000, nullptr}, {"1G", -7, nullptr}, {"\t-3\r\n", -3, "-3"}});
}

TEST(XmlValues, AttributeIntegerGetters) {
  // Attributes follow other rules than texts: a trailing blank makes "7 " fail, a leading one is
  // accepted, and neither is removed from the stored value.
  RunAttr("AsInteger", [](TXMLAttribute& a) { return a.AsInteger(-7); },
          {{"7 ", -7, nullptr}, {" 7", 7, nullptr}, {"FF", 255, nullptr}, {"", -7, nullptr}, {"-1", -1, nullptr}});
  // Bare "FF" is accepted here, though the text getter refuses it. "1FFFFFFFF" keeps its low 32
  // bits, which gives 4294967295.
  RunAttr("AsDWORD", [](TXMLAttribute& a) { return a.AsDWORD(7); },
          {{"FF", 255, nullptr}, {"-1", 4294967295u, nullptr}, {"1FFFFFFFF", 4294967295u, nullptr},
           {" 3 ", 3, "3"}, {"q", 7, nullptr}});
  // Too many digits drop the high ones, so "123456789" reads as 0x23456789, where the text getter
  // would return the default.
  RunAttr("AsDWORDHex", [](TXMLAttribute& a) { return a.AsDWORDHex(7); },
          {{"10", 16, nullptr}, {"123456789", 0x23456789, nullptr}, {"g", 7, nullptr}});
  RunAttr("AsInt64", [](TXMLAttribute& a) { return a.AsInt64(-7); },
          {{" 12 ", 12, "12"}, {"FF", 255, nullptr}, {"", -7, nullptr}});
}

TEST(XmlValues, StringBooleanAndFloatGetters) {
  struct Case {
    const char* text;
    std::string asString;      // AsString("d")
    std::string asWideString;  // AsWideString("d")
    // The default counts for the empty text alone; otherwise just "1" is true, so "true" and " 1"
    // both give false.
    int asBoolDefTrue;         // AsBool(true)
    // Blanks around a number are accepted, but a decimal comma, an unfinished exponent and "inf"
    // give the default.
    double asFloat;            // AsFloat(-1)
  } cases[] = {
      {"", "d", "d", 1, -1},
      {"   ", "d", "   ", 0, -1},
      {" x ", " x ", " x ", 0, -1},
      {"1", "1", "1", 1, 1},
      {" 1", " 1", " 1", 0, 1},
      {"true", "true", "true", 0, -1},
      {"yes", "yes", "yes", 0, -1},
      {"0", "0", "0", 0, 0},
      {"1.5", "1.5", "1.5", 0, 1.5},
      {" 2.5e3 ", " 2.5e3 ", " 2.5e3 ", 0, 2500},
      {"-.5", "-.5", "-.5", 0, -0.5},
      {"1,5", "1,5", "1,5", 0, -1},
      {"1e", "1e", "1e", 0, -1},
      {"inf", "inf", "inf", 0, -1},
  };
  for (const auto& c : cases) {
    // One object serves all four getters in turn, so none may trim it: if " 1" lost its blank on
    // the way, AsBool would return true.
    TXMLText t(c.text);
    EXPECT_EQ(t.AsString("d"), c.asString) << c.text;
    EXPECT_EQ(t.AsWideString("d"), c.asWideString) << c.text;
    EXPECT_EQ(t.AsBool(true), c.asBoolDefTrue != 0) << c.text;
    EXPECT_EQ(t.AsFloat(-1), c.asFloat) << c.text;
    TXMLAttribute a("n", c.text);
    // Only an empty attribute takes the default; three blanks come back as they are, where the
    // text getter returns "d".
    EXPECT_EQ(a.AsString("d"), *c.text ? std::string(c.text) : "d") << c.text;
    EXPECT_EQ(a.AsBool(true), c.asBoolDefTrue != 0) << c.text;
    EXPECT_EQ(a.AsFloat(-1), c.asFloat) << c.text;
  }
  EXPECT_EQ(TXMLText("").AsPChar(), nullptr);
  EXPECT_STREQ(TXMLText("ab").AsPChar(), "ab");
  EXPECT_EQ(TXMLAttribute("n", "").AsSingle(2.5f), 2.5f);
  EXPECT_EQ(TXMLAttribute("n", "0.25").AsSingle(2.5f), 0.25f);
  // 1e300 is a valid double but too large for a float, and gives the default, not infinity.
  EXPECT_EQ(TXMLAttribute("n", "1e300").AsSingle(2.5f), 2.5f);
}

TEST(XmlValues, AnsiAndBase64Getters) {
  // The euro sign takes three bytes in UTF-8 and becomes the single ANSI byte 80.
  EXPECT_EQ(TXMLText("caf\xC3\xA9 \xE2\x82\xAC").AsAnsiString(), "caf\xE9 \x80");
  // U+0101 has no ANSI counterpart and is replaced by a question mark.
  EXPECT_EQ(TXMLText("\xC4\x81").AsAnsiString(), "?");
  EXPECT_EQ(TXMLText("  ").AsAnsiString("x"), "x");
  EXPECT_EQ(TXMLText("aGVsbG8=").AsBase64String("d"), "hello");
  EXPECT_EQ(TXMLText("6Q==").AsBase64String("d"), "\xC3\xA9");  // byte E9 read as ANSI text
  // Line breaks inside the Base64 text are skipped.
  EXPECT_EQ(TXMLText("aGVs\r\nbG8=").AsBase64String("d"), "hello");
  EXPECT_EQ(TXMLText("").AsBase64String("d"), "d");
  EXPECT_EQ(TXMLText("not base64!").AsBase64String("d"), "d");
}

TEST(XmlValues, DateAndGuidGetters) {
  TDateTime expected;
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 5, 9, 7, 3, 0, expected));
  EXPECT_DOUBLE_EQ(TXMLText("05-03-2024 09:07:03").AsDateTime(-1), expected);
  EXPECT_DOUBLE_EQ(TXMLText("5-3-2024 9:07:03").AsDateTime(-1), expected);
  // The whole part of a date value is the day and the fraction the time, so a missing time means
  // midnight.
  EXPECT_DOUBLE_EQ(TXMLText("05-03-2024").AsDateTime(-1), std::trunc(expected));
  // In turn: wrong field order, a day February lacks, an hour out of range, a trailing character
  // and no text.
  for (const char* bad : {"2024-03-05", "31-02-2024", "05-03-2024 25:00:00", "05-03-2024x", ""}) {
    EXPECT_EQ(TXMLText(bad).AsDateTime(-1), -1) << bad;
  }

  const TGUID g{0x4E004EEE, 0x6092, 0x49E6, {0xAF, 0xDD, 0x4B, 0x32, 0xB7, 0xA8, 0xAB, 0x48}};
  TGUID out;
  EXPECT_TRUE(TXMLText("{4e004eee-6092-49e6-afdd-4b32b7a8ab48}").AsGUID(out));
  EXPECT_EQ(out, g);
  const TGUID def{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // Braces are required: the same digits without them give the default.
  EXPECT_EQ(TXMLText("4E004EEE-6092-49E6-AFDD-4B32B7A8AB48").AsGUID(&def), def);
  // "G" is no hexadecimal digit, and a null default stands for kNullGUID.
  EXPECT_EQ(TXMLText("{4E004EEE-6092-49E6-AFDD-4B32B7A8AB4G}").AsGUID(nullptr), kNullGUID);
  EXPECT_EQ(TXMLAttribute("n", GUIDToString(g)).AsGUID(nullptr), g);
  EXPECT_EQ(GUIDToString(g), "{4E004EEE-6092-49E6-AFDD-4B32B7A8AB48}");
}

TEST(XmlValues, IsoDateTimes) {
  TDateTime utc;
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 5, 9, 7, 3, 250, utc));
  // The tolerance of 1e-9 days is about 0.09 milliseconds, so a wrong millisecond would still
  // fail.
  EXPECT_NEAR(TXMLAttribute("d", "2024-03-05T09:07:03.250Z").AsISODateTime(true), utc, 1e-9);
  // An offset is subtracted to reach UTC: 11:07 at +02:00 is 09:07, and so is 04:07 at -0500,
  // written without a colon.
  EXPECT_NEAR(TXMLAttribute("d", "2024-03-05T11:07:03.250+02:00").AsISODateTime(true), utc, 1e-9);
  EXPECT_NEAR(TXMLAttribute("d", "2024-03-05T04:07:03.250-0500").AsISODateTime(true), utc, 1e-9);
  EXPECT_EQ(TXMLAttribute("d", "").AsISODateTime(true), 0);
  EXPECT_EQ(TXMLAttribute("d", "05-03-2024").AsISODateTime(true), 0);
  EXPECT_EQ(FormatISODateTime(utc, true), "2024-03-05T09:07:03.250Z");

  // Local time: a fixed zone two hours east of UTC (POSIX spells it "-2").
  setenv("TZ", "QZT-2", 1);
  // Makes the C library take up the changed TZ.
  tzset();
  EXPECT_NEAR(TXMLAttribute("d", "2024-03-05T09:07:03.250Z").AsISODateTime(false), utc + 2.0 / 24, 1e-9);
  // The value is taken as local time already: the clock figures stay and the offset is added
  // behind them.
  EXPECT_EQ(FormatISODateTime(utc, false), "2024-03-05T09:07:03.250+02:00");
  // The zone belongs to the whole process, so later tests would otherwise run in it.
  unsetenv("TZ");
  tzset();
}

TEST(XmlValues, SettersWriteFixedTexts) {
  // Both objects are reused by each case, so an Update has to replace the earlier value
  // completely.
  TXMLText t;
  TXMLAttribute a("n", "");
  const std::pair<std::function<void(TXMLText&, TXMLAttribute&)>, const char*> cases[] = {
      {[](TXMLText& t, TXMLAttribute& a) { t.Update(-12); a.Update(-12); }, "-12"},
      {[](TXMLText& t, TXMLAttribute& a) { t.Update(1.5); a.Update(1.5); }, "1.5"},
      {[](TXMLText& t, TXMLAttribute& a) { t.Update(1e20); a.Update(1e20); }, "1E20"},
      {[](TXMLText& t, TXMLAttribute& a) { t.Update(true); a.Update(true); }, "1"},
      {[](TXMLText& t, TXMLAttribute& a) { t.Update(false); a.Update(false); }, "0"},
      {[](TXMLText& t, TXMLAttribute& a) { t.Update("x y"); a.Update("x y"); }, "x y"},
  };
  for (const auto& [set, expected] : cases) {
    set(t, a);
    EXPECT_EQ(t.Value(), expected);
    EXPECT_EQ(a.Value(), expected);
  }
  t.Update(1.5);
  EXPECT_EQ(t.AsFloat(), 1.5);
  // Add appends characters to the text "1.5"; it does not add numbers.
  t.Add("25");
  EXPECT_EQ(t.Value(), "1.525");
}

TEST(XmlValues, FloatGeneralFormat) {
  // Fifteen significant digits are kept. The exponent form starts at 1E15 and below 0.00001, and
  // leading zeros do not count as digits.
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {1.5, "1.5"},
      {-2.5, "-2.5"},
      {100, "100"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1.25e20, "1.25E20"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {-1.5e-7, "-1.5E-7"},
      {2.0 / 3 * 1e-3, "0.000666666666666667"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatFloatGeneral(value), text) << value;
  EXPECT_EQ(FormatFloatFixed(1.5, 3), "1.500");
  // A negative value that rounds to zero loses its sign.
  EXPECT_EQ(FormatFloatFixed(-0.0001, 2), "0.00");
  EXPECT_EQ(FormatFloatFixed(2.345, 0), "2");
  EXPECT_EQ(IntToHex(10, 4), "000A");
  EXPECT_EQ(IntToHex(0), "0");
}

TEST(XmlValues, DateTimeEncodingRoundTrips) {
  // Includes day zero, a leap day at its last millisecond and a date before day zero with a time
  // of day.
  const int dates[][7] = {{1899, 12, 30, 0, 0, 0, 0}, {1900, 1, 1, 12, 0, 0, 0}, {2024, 2, 29, 23, 59, 59, 999},
                          {1800, 6, 15, 6, 30, 0, 0}, {9999, 12, 31, 1, 2, 3, 4}};
  for (const auto& d : dates) {
    TDateTime v;
    ASSERT_TRUE(TryEncodeDateTime(d[0], d[1], d[2], d[3], d[4], d[5], d[6], v));
    int y, m, day, h, n, s, ms;
    DecodeDateTime(v, y, m, day, h, n, s, ms);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((std::array<int, 7>{y, m, day, h, n, s, ms}), (std::array<int, 7>{d[0], d[1], d[2], d[3], d[4], d[5], d[6]}));
  }
  TDateTime v;
  ASSERT_TRUE(TryEncodeDateTime(1899, 12, 30, 0, 0, 0, 0, v));
  EXPECT_EQ(v, 0);
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 5, 9, 7, 3, 0, v));
  EXPECT_EQ(FormatDateTime(v), "05-03-2024 09:07:03");
}
