/*
 * Chooses the data format and encoding of a feed from its content type, where a configured choice
 * wins over the detected one, and names encodings and decodes bodies. Both detectors report what
 * they found even when the configured value is returned.
 */
#include "plugins/RSSQuill/rss_global.h"

#include "contract/feed_encoding.h"

namespace quillan::plugins::rss {

namespace {

std::string UpperAscii(std::string_view Text) {
  std::string out(Text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool Contains(const std::string& Text, std::string_view Part) { return Text.find(Part) != std::string::npos; }

}  // namespace

TDataFormat ContentTypeToDataFormat(TDataFormat DataFormat, std::string_view ContentType, TDataFormat& Detected) {
  const std::string upper = UpperAscii(ContentType);
  // The order decides mixed types: "text/xml" contains both words and counts as XML because TEXT
  // is tested later. An empty or unknown type is taken as XML.
  if (Contains(upper, "JSON"))
    Detected = ftJSON;
  else if (Contains(upper, "XML"))
    Detected = ftXML;
  else if (Contains(upper, "TEXT"))
    Detected = ftTEXT;
  else
    Detected = ftXML;
  return DataFormat == ftAutomatic ? Detected : DataFormat;
}

TRSSEncoding CharsetToEncoding(TRSSEncoding Encoding, std::string_view ContentType, TRSSEncoding& Detected) {
  const std::string upper = UpperAscii(ContentType);
  // A plain "UTF-16" without BE or LE matches no branch and ends as UTF-8, as does a missing
  // charset.
  if (Contains(upper, "UTF-8"))
    Detected = encodeUTF8;
  else if (Contains(upper, "UTF-16BE"))
    Detected = encodeUTF16BE;
  else if (Contains(upper, "UTF-16LE"))
    Detected = encodeUTF16LE;
  else if (Contains(upper, "ISO-8859"))
    Detected = encodeISO8859;
  else
    Detected = encodeUTF8;
  return Encoding == encodeAuto ? Detected : Encoding;
}

// encodeAuto is not in the list, so it counts as unknown until it has been resolved.
bool IsKnownEncoding(TRSSEncoding Encoding) {
  switch (Encoding) {
    case encodeUTF8:
    case encodeUTF16BE:
    case encodeUTF16LE:
    case encodeUCS2:
    case encodeISO8859: return true;
    default: return false;
  }
}

// UTF-16LE and UCS-2 share one name, so the name cannot be turned back into the exact value.
std::string EncodingName(TRSSEncoding Encoding) {
  switch (Encoding) {
    case encodeUTF8: return "utf-8";
    case encodeUTF16BE: return "utf-16BE";
    case encodeUTF16LE:
    case encodeUCS2: return "utf-16";
    case encodeISO8859: return "iso-8859-9";
    default: return "windows-1252";
  }
}

std::string DecodeBody(std::string_view Bytes, TRSSEncoding Encoding) {
  return contract::DecodeFeedBody(Bytes, Encoding, true);
}

}  // namespace quillan::plugins::rss
