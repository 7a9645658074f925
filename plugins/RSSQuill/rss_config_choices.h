#pragma once

// How the settings dialog's text-format lists map to the stored settings, apart from the
// widgets.

#include <cstdint>
#include <string>
#include <string_view>

namespace quillan::plugins::rss {

// "Delimiter:" entries: Comma, Colon, Semicolon, Tab, None, Other.
inline constexpr int kDelimiterOther = 5;
// The entry of a delimiter code; Other carries the character in OtherText (UTF-8; empty
// for a code that is no character).
int DelimiterChoice(std::int32_t Code, std::string& OtherText);
// The code of an entry; Other gives the code point of OtherText's first character (0 when
// it is empty). Throws std::invalid_argument for an entry outside the list.
std::int32_t DelimiterFromChoice(int Index, std::string_view OtherText);
// A Unicode character other than U+0000: what the "Other..." edit can show.
bool IsDelimiterCharacter(std::int32_t Code);

// "New Line:" entries: None, Break tag, Paragraph, Carriage Return Line Feed, Slash n,
// Carat p, Other.
inline constexpr int kNewlineOther = 6;
int NewlineChoice(std::string_view Marker, std::string& OtherText);
std::string NewlineFromChoice(int Index, std::string_view OtherText);

}  // namespace quillan::plugins::rss
