#pragma once

// The settings of an RSS/HTTP source and their stored form (one child element per key of
// the source's "settings" element). Passwords and secrets are stored as AES text under the
// source's key (CryptKey), whose built-in value may be replaced by a registry setting.

#include <cstdint>
#include <string>
#include <string_view>

#include "contract/http_feed_source.h"
#include "contract/xml_interfaces.h"
#include "plugins/RSSQuill/rss_global.h"

namespace quillan::plugins::rss {

struct TRSSSettings : contract::THttpSourceSettings {
  bool PreemptiveAuth = false;
  TRSSEncoding Encoding = encodeAuto;
  TDataFormat DataFormat = ftAutomatic;
  bool HeaderRow = false;
  bool IgnoreEmptyRow = false;
  TQuoteEscapeChar QuoteChar = qecQuote;
  TQuoteEscapeType EscapeType = qetTwoQuotes;
  std::int32_t Delimiter = 44;  // character code; 1: no splitting
  std::string Newline = "\x01";  // marker; the code-1 character: none
  bool OAuth2Authorization = false;
  std::string OAuth2Resource;
  std::int32_t OAuth2GrantType = 0;
  std::int32_t OAuth2AuthType = 0;
  std::string OAuth2BasicAuthUserName;
  std::string OAuth2BasicAuthPassword;
  std::string OAuth2APIKeyAuthKey;
  std::string OAuth2APIKeyAuthValue;
  std::int32_t OAuth2APIKeyAuthAddTo = 1;
  std::int32_t OAuth2ContentType = 0;
  std::string OAuth2ContentValue;
  std::string OAuth2RefreshTokenFieldName = "refresh_token";
  std::string OAuth2AccessTokenFieldName = "access_token";
  std::string OAuth2TokenExpiresFieldName = "expires_in";
  std::string OAuth2RefreshTokenResource;
  std::int32_t OAuth2RefreshTokenFieldAddTo = 1;
  bool OAuth2RefreshTokenNameDiffFromMappedField = false;
  std::string OAuth2RefreshTokenName = "refresh_token";
  THTTPRequestType RequestType = rtPOST;
  TvoNameValuePairs TablePresets;
};

// Registry stand-in of the key: HKEY_LOCAL_MACHINE, this key, value "CryptKey" (text).
inline constexpr std::string_view kRSSRegistryKey = "Software\\Kalvoro\\RSSQuill";

// The built-in key (26 characters), unscrambled.
std::string DefaultRSSCryptKey();
// The registry's "CryptKey" when set, else the built-in key.
std::string RSSCryptKey();

// Writes every key in its stored order as children of the cursor element.
void SaveRSSSettings(contract::IXML* xml, const TRSSSettings& Settings, std::string_view CryptKey);
// Reads every key from the children of the cursor element; missing keys take their
// stored defaults (which differ from a new source's in "wrap").
void LoadRSSSettings(contract::IXML* xml, TRSSSettings& Settings, std::string_view CryptKey);

// The stored form of a secret and back.
std::string EncryptSecret(std::string_view Value, std::string_view CryptKey);
std::string DecryptSecret(std::string_view Stored, std::string_view CryptKey);

}  // namespace quillan::plugins::rss
