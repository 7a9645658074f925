#pragma once

// The types and conversions of the RSS/HTTP source that its poll thread and its download
// queue share: data formats, body encodings and how a content type chooses them.

#include <cstdint>
#include <string>
#include <string_view>

#include "contract/http_text.h"
#include "contract/name_value_pairs.h"
#include "platform/export.h"

namespace quillan::plugins::rss {

// Stored as their ordinal numbers.
enum TRSSEncoding : std::int32_t {
  encodeAuto = 0,
  encodeUTF8 = 1,
  encodeUTF16BE = 2,
  encodeUTF16LE = 3,
  encodeISO8859 = 4,
  encodeUCS2 = 5,
};
enum TDataFormat : std::int32_t { ftXML = 0, ftJSON = 1, ftAutomatic = 2, ftTEXT = 3 };
enum THTTPRequestType : std::int32_t { rtPOST = 0, rtGET = 1 };
enum TQuoteEscapeChar : std::int32_t { qecQuote = 0, qecApostrophe = 1, qecNoQuotes = 2 };
enum TQuoteEscapeType : std::int32_t { qetTwoQuotes = 0, qetBackslashPrefix = 1 };

// Headers, table presets and URL macros: ordered (name, value) pairs.
using TvoNameValuePairs = contract::TNameValuePairs;

// The format the body is read in: DataFormat, or the one the content type names when
// DataFormat is ftAutomatic. Detected: JSON, XML or TEXT found in the content type (in that
// order, case ignored), else XML.
QUILLAN_API TDataFormat ContentTypeToDataFormat(TDataFormat DataFormat, std::string_view ContentType,
                                                TDataFormat& Detected);

// The encoding the body is read in: Encoding, or the charset the content type names when
// Encoding is encodeAuto (UTF-8 when it names none of ours).
QUILLAN_API TRSSEncoding CharsetToEncoding(TRSSEncoding Encoding, std::string_view ContentType,
                                           TRSSEncoding& Detected);

// True for the encodings with a name of their own; the others read as the ANSI code page.
QUILLAN_API bool IsKnownEncoding(TRSSEncoding Encoding);
// The name of the code page Encoding reads as ("utf-8", "utf-16BE", ..., "windows-1252").
QUILLAN_API std::string EncodingName(TRSSEncoding Encoding);

// Body bytes in Encoding as UTF-8 text; a byte-order mark of that encoding is skipped.
QUILLAN_API std::string DecodeBody(std::string_view Bytes, TRSSEncoding Encoding);

using contract::MakeBasicAuthValue;

}  // namespace quillan::plugins::rss
