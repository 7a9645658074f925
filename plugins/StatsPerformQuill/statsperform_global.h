#pragma once

// Request signing of the Stats Perform API source and the format rule of its payloads,
// shared by the poll thread and the download queue.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace quillan::plugins::statsperform {

enum TStatsPerformEncoding : std::int32_t {
  encodeAuto = 0,
  encodeUTF8 = 1,
  encodeUTF16BE = 2,
  encodeUTF16LE = 3,
  encodeISO8859 = 4,
  encodeUCS2 = 5,
};
enum TDataFormat : std::int32_t { ftXML = 0, ftJSON = 1, ftAutomatic = 2 };

// Seconds since 1970-01-01 UTC; tests replace it to sign at a chosen second.
using TUtcClock = std::function<std::int64_t()>;
TUtcClock SystemUtcClock();

// Whole seconds since 1970-01-01 00:00:00 UTC, as decimal digits.
std::string UnixTimeSeconds(const TUtcClock& Clock);

// Lower-case hex SHA-256 of the UTF-8 bytes of APIKey + Secret + Seconds.
std::string MakeSignature(std::string_view APIKey, std::string_view Secret, std::string_view Seconds);

// URL + ("&" when it holds "?", else "?") + "api_key=" + APIKey + "&sig=" + signature of
// the clock's current second. The key goes in as it stands.
std::string SignRequestURL(std::string_view URL, std::string_view APIKey, std::string_view Secret,
                           const TUtcClock& Clock);

// Format unless ftAutomatic; then JSON when the content type holds "JSON", XML when it
// holds "XML", else JSON (case ignored).
TDataFormat ContentTypeToDataFormat(TDataFormat Format, std::string_view ContentType);

// Every "sig=" and "api_key=" query value of Text masked, for log lines and error texts.
std::string RedactSignedURL(std::string_view Text);

}  // namespace quillan::plugins::statsperform
