#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/utf8.h"

// Token cutting and small text helpers shared by the XML reader, path navigation, the
// socket line reader and the utility code. Texts are UTF-8; positions are 1-based byte
// positions, 0 meaning "none", as the callers count them.
namespace quillan::foundation {

// Appends the UTF-8 form of a code point (see platform/utf8.h).
using platform::AppendUTF8;

// Removes the leading spaces (U+0020) of Source, then cuts the text before the delimiter
// at Position (found when Position <= 0) into Token and drops it and the delimiter from
// Source; without a delimiter Token takes everything and Source becomes empty.
QUILLAN_API void CutToken(std::string& Source, std::string_view Delimiter, int Position, std::string& Token);
// Moves the first Count bytes of Source into Left.
QUILLAN_API void CutLeft(std::string& Source, int Count, std::string& Left);
// Position of the Count-th Ch in Text counting from Start; 0 when there is none.
QUILLAN_API int NthCharPos(char Ch, std::string_view Text, int Start, int Count);

// Ensure: appends Ch unless the text already ends with it. Not Ensure: removes every
// trailing Ch. An empty text stays empty.
QUILLAN_API std::string SetTrailingChar(std::string_view Text, bool Ensure, char Ch);
QUILLAN_API std::string IfThenStr(bool Condition, std::string_view A, std::string_view B);
// The first token after skipping leading delimiters; the whole rest when no delimiter follows.
QUILLAN_API std::string FirstToken(std::string_view Text, std::string_view Delim);
// Skips leading delimiters (when Position <= 0), then cuts the token before the delimiter.
QUILLAN_API void NextToken(std::string& Text, std::string_view Delim, int Position, std::string& Token);
// As NextToken without skipping leading delimiters.
QUILLAN_API void SplitToken(std::string& Text, std::string_view Delim, int Position, std::string& Token);
QUILLAN_API std::string AfterLastChar(std::string_view Text, char Ch);
QUILLAN_API int CharPosFrom(std::string_view Text, char Ch, int Start);
// Splits "Source_12" into "Source_" and 12. False (Text unchanged) when the rules refuse
// or the digits do not fit an integer.
QUILLAN_API bool SplitTrailingNumber(std::string& Text, int& Number, bool AllowAllDigits, bool RequireUnderscore);
QUILLAN_API std::string ZeroPadInt(std::int64_t Value, int Width);
QUILLAN_API std::string EnsureURLScheme(std::string_view URL);
QUILLAN_API bool IsWebAddress(std::string_view Text);
// "1023 B", "1.5 KB", "1 MB" ... up to TB, four significant digits.
QUILLAN_API std::string FormatByteSize(std::int64_t Bytes);
// Equal when only the case of ASCII letters differs; every other byte must match.
QUILLAN_API bool SameTextAscii(std::string_view A, std::string_view B) noexcept;

}  // namespace quillan::foundation
