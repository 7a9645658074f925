/*
 * Signs request URLs, masks the signed values again for display, and picks a payload format.
 * SignRequestURL takes the second from the clock, has MakeSignature hash it with the key and
 * secret, and appends the result. No state is kept between calls, so a new second gives a new
 * signature.
 */
#include "plugins/StatsPerformQuill/statsperform_global.h"

#include <openssl/sha.h>

#include <chrono>

namespace quillan::plugins::statsperform {

TUtcClock SystemUtcClock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

// An empty clock function falls back to the system clock.
std::string UnixTimeSeconds(const TUtcClock& Clock) { return std::to_string(Clock ? Clock() : SystemUtcClock()()); }

std::string MakeSignature(std::string_view APIKey, std::string_view Secret, std::string_view Seconds) {
  std::string text;
  text.reserve(APIKey.size() + Secret.size() + Seconds.size());
  // The three parts are joined without separators, so their order decides the digest.
  text.append(APIKey).append(Secret).append(Seconds);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA256_DIGEST_LENGTH);
  for (const unsigned char b : digest) {
    // The high half of the byte goes first: 0xAF becomes "af", and 32 bytes become 64 characters.
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

std::string SignRequestURL(std::string_view URL, std::string_view APIKey, std::string_view Secret,
                           const TUtcClock& Clock) {
  std::string out(URL);
  out += URL.find('?') != std::string_view::npos ? "&" : "?";
  out.append("api_key=").append(APIKey).append("&sig=").append(MakeSignature(APIKey, Secret, UnixTimeSeconds(Clock)));
  return out;
}

TDataFormat ContentTypeToDataFormat(TDataFormat Format, std::string_view ContentType) {
  if (Format != ftAutomatic) return Format;
  std::string upper(ContentType);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // JSON is tested first, so a type naming both counts as JSON.
  if (upper.find("JSON") != std::string::npos) return ftJSON;
  if (upper.find("XML") != std::string::npos) return ftXML;
  return ftJSON;
}

std::string RedactSignedURL(std::string_view Text) {
  std::string out(Text);
  for (const std::string_view name : {"api_key=", "sig="}) {
    std::size_t at = 0;
    while ((at = out.find(name, at)) != std::string::npos) {
      // A name counts only at the start of the text or after "?" or "&", so "xsig=1" is left
      // alone.
      const bool start = at == 0 || out[at - 1] == '?' || out[at - 1] == '&';
      at += name.size();
      if (!start) continue;
      std::size_t end = at;
      while (end < out.size() && out[end] != '&' && out[end] != ' ' && out[end] != '"') ++end;
      out.replace(at, end - at, "***");
      // Searching resumes behind the mask: "sig=ab12&x=1" has become "sig=***&x=1".
      at += 3;
    }
  }
  return out;
}

}  // namespace quillan::plugins::statsperform
