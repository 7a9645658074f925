/*
 * Saves the source's settings as XML elements and loads them again, with passwords and the API key
 * value encrypted. The parts common to HTTP sources are delegated to the contract's helpers, and
 * the rest is written and read here key by key. Both directions take the CryptKey from the caller,
 * and a file can be read back only with the key it was written with. Element names are the stored
 * format, so a name changed in one function must change in the other, and older files would lose
 * that value.
 */
#include "plugins/RSSQuill/rss_settings.h"

#include "contract/name_value_pairs_xml.h"
#include "contract/source_storage.h"
#include "foundation/aes_text.h"
#include "foundation/scrambler.h"
#include "platform/code_page.h"

namespace quillan::plugins::rss {

namespace {

// The built-in key of stored secrets, kept scrambled in the library file. Files written
// with it must stay readable: never change it.
constexpr unsigned char kScrambledCryptKey[] = {0x61, 0x36, 0x33, 0x96, 0xCC, 0x47, 0x1C, 0x67, 0x1B,
                                                0xDE, 0x80, 0x54, 0x13, 0xE4, 0x4C, 0xDA, 0x2C, 0x78,
                                                0x8D, 0xB8, 0x82, 0x4B, 0x36, 0x59, 0x8B, 0xC5};

// The length comes from sizeof because the array has no terminating zero and may not be treated as
// a C string.
std::string_view ScrambledCryptKey() {
  return std::string_view(reinterpret_cast<const char*>(kScrambledCryptKey), sizeof kScrambledCryptKey);
}

using contract::IXML;

std::string ReadText(IXML* xml, std::string_view Name, std::string_view Default) {
  return xml->TextByName(Name)->AsString(Default);
}
std::int32_t ReadInt(IXML* xml, std::string_view Name, std::int32_t Default) {
  return xml->TextByName(Name)->AsInteger(Default);
}
bool ReadBool(IXML* xml, std::string_view Name, bool Default) { return xml->TextByName(Name)->AsBool(Default); }

using contract::ReadNameValuePairs;
using contract::WriteNameValuePairs;

}  // namespace

// XOR undoes itself, so the routine that scrambles a text also restores it.
std::string DefaultRSSCryptKey() { return foundation::XORCryptString(ScrambledCryptKey()); }

// The fallback is handed over in its scrambled form, not as the plain text that DefaultRSSCryptKey
// returns.
std::string RSSCryptKey() {
  return contract::SecretKeyText(platform::TRootKey::HKEY_LOCAL_MACHINE, kRSSRegistryKey, "CryptKey",
                                 ScrambledCryptKey());
}

// The text is converted from UTF-8 to the ANSI code page before encryption. DecryptSecret undoes
// the steps in reverse, so both must change together or stored secrets become unreadable.
std::string EncryptSecret(std::string_view Value, std::string_view CryptKey) {
  return foundation::AESEncryptToHex(platform::Utf8ToAnsi(Value), CryptKey, false, false);
}

std::string DecryptSecret(std::string_view Stored, std::string_view CryptKey) {
  return platform::AnsiToUtf8(foundation::AESDecryptFromHex(Stored, CryptKey, false));
}

// The order of the calls is the order of the elements in the file, which is why the shared helpers
// are called in between and not all at the start.
void SaveRSSSettings(IXML* xml, const TRSSSettings& s, std::string_view CryptKey) {
  contract::SaveHttpSourceHead(xml, s);
  xml->WriteElementBool("preemptiveauth", s.PreemptiveAuth);
  // Written as true without a condition, because the password below is always encrypted on saving.
  // LoadRSSSettings uses the flag to recognize a plain one.
  xml->WriteElementBool("authpasswordencrypted", true);
  xml->WriteElement("authusername", s.AuthName);
  xml->WriteElement("authpassword", EncryptSecret(s.AuthPassword, CryptKey));
  contract::SaveHttpSourceModes(xml, s, s.Encoding, s.DataFormat);
  xml->WriteElementBool("TXTHeaderRow", s.HeaderRow);
  xml->WriteElementBool("TXTIgnoreEmptyRow", s.IgnoreEmptyRow);
  xml->WriteElementInt("TXTQuoteChar", s.QuoteChar);
  xml->WriteElementInt("TXTEscapeType", s.EscapeType);
  xml->WriteElementInt("TXTDelimiter", s.Delimiter);
  xml->WriteElement("TXTNewLine", s.Newline);
  xml->WriteElementBool("OAuth2Authorization", s.OAuth2Authorization);
  xml->WriteElement("OAuth2Resource", s.OAuth2Resource);
  xml->WriteElementInt("OAuth2GrantType", s.OAuth2GrantType);
  xml->WriteElementInt("OAuth2AuthType", s.OAuth2AuthType);
  xml->WriteElement("OAuth2BasicAuthUserName", s.OAuth2BasicAuthUserName);
  xml->WriteElement("OAuth2BasicAuthPassword", EncryptSecret(s.OAuth2BasicAuthPassword, CryptKey));
  xml->WriteElement("OAuth2APIKeyAuthKey", s.OAuth2APIKeyAuthKey);
  xml->WriteElement("OAuth2APIKeyAuthValue", EncryptSecret(s.OAuth2APIKeyAuthValue, CryptKey));
  // Serves the API key value as authpasswordencrypted serves the password.
  xml->WriteElementBool("OAuth2APIKeyAuthValueEncrypted", true);
  xml->WriteElementInt("OAbup0HFUXnxBxsrTfjLl", s.OAuth2APIKeyAuthAddTo);
  xml->WriteElementInt("OAuth2ContentType", s.OAuth2ContentType);
  xml->WriteElement("OAuth2ContentValue", s.OAuth2ContentValue);
  xml->WriteElement("OAuth2RefreshTokenFieldName", s.OAuth2RefreshTokenFieldName);
  xml->WriteElement("OAuth2AccessTokenFieldName", s.OAuth2AccessTokenFieldName);
  xml->WriteElement("OAuth2TokenExpiresFieldName", s.OAuth2TokenExpiresFieldName);
  xml->WriteElement("OAuth2RefreshTokenResource", s.OAuth2RefreshTokenResource);
  xml->WriteElementInt("OAuth2RefreshTokenFieldAddTo", s.OAuth2RefreshTokenFieldAddTo);
  xml->WriteElementBool("OAuth2RefreshTokenNameDiffFromMappedField", s.OAuth2RefreshTokenNameDiffFromMappedField);
  xml->WriteElement("OAuth2RefreshTokenName", s.OAuth2RefreshTokenName);
  xml->WriteElementInt("httprequesttype", s.RequestType);
  WriteNameValuePairs(xml, "headers", s.CustomHeaders);
  WriteNameValuePairs(xml, "tablepresets", s.TablePresets);
  WriteNameValuePairs(xml, "macros", s.URLMacros);
}

void LoadRSSSettings(IXML* xml, TRSSSettings& s, std::string_view CryptKey) {
  // Both are filled by the shared loader as plain numbers. The enums have a fixed 32-bit
  // underlying type, so the casts keep whatever number was stored.
  std::int32_t encoding, format;
  contract::LoadHttpSourceSettings(xml, s, encoding, format);
  s.Encoding = static_cast<TRSSEncoding>(encoding);
  s.DataFormat = static_cast<TDataFormat>(format);
  s.PreemptiveAuth = ReadBool(xml, "preemptiveauth", false);
  s.AuthPassword = ReadText(xml, "authpassword", "");
  // Without the flag the stored text is taken as plain and kept as it is. The next save encrypts
  // it and sets the flag.
  if (ReadBool(xml, "authpasswordencrypted", false)) s.AuthPassword = DecryptSecret(s.AuthPassword, CryptKey);
  // From here to the request type the defaults equal the initializers in TRSSSettings. Change them
  // in pairs, or a missing key will load differently from a new source's value.
  s.HeaderRow = ReadBool(xml, "TXTHeaderRow", false);
  s.IgnoreEmptyRow = ReadBool(xml, "TXTIgnoreEmptyRow", false);
  s.QuoteChar = static_cast<TQuoteEscapeChar>(ReadInt(xml, "TXTQuoteChar", 0));
  s.EscapeType = static_cast<TQuoteEscapeType>(ReadInt(xml, "TXTEscapeType", 0));
  // Code 44 is the comma.
  s.Delimiter = ReadInt(xml, "TXTDelimiter", 44);
  s.Newline = ReadText(xml, "TXTNewLine", "\x01");
  s.OAuth2Authorization = ReadBool(xml, "OAuth2Authorization", false);
  s.OAuth2Resource = ReadText(xml, "OAuth2Resource", "");
  s.OAuth2GrantType = ReadInt(xml, "OAuth2GrantType", 0);
  s.OAuth2AuthType = ReadInt(xml, "OAuth2AuthType", 0);
  s.OAuth2BasicAuthUserName = ReadText(xml, "OAuth2BasicAuthUserName", "");
  // This password has no flag of its own, so it is decrypted in every case; a plain value in the
  // file would not be accepted as such.
  s.OAuth2BasicAuthPassword = DecryptSecret(ReadText(xml, "OAuth2BasicAuthPassword", ""), CryptKey);
  s.OAuth2APIKeyAuthKey = ReadText(xml, "OAuth2APIKeyAuthKey", "");
  s.OAuth2APIKeyAuthValue = ReadText(xml, "OAuth2APIKeyAuthValue", "");
  if (ReadBool(xml, "OAuth2APIKeyAuthValueEncrypted", false))
    s.OAuth2APIKeyAuthValue = DecryptSecret(s.OAuth2APIKeyAuthValue, CryptKey);
  // The default of 1 makes AccessTokenRequest put the API key into the query string; 0 would make
  // it a header.
  s.OAuth2APIKeyAuthAddTo = ReadInt(xml, "OAbup0HFUXnxBxsrTfjLl", 1);
  s.OAuth2ContentType = ReadInt(xml, "OAuth2ContentType", 0);
  s.OAuth2ContentValue = ReadText(xml, "OAuth2ContentValue", "");
  s.OAuth2RefreshTokenFieldName = ReadText(xml, "OAuth2RefreshTokenFieldName", "refresh_token");
  s.OAuth2AccessTokenFieldName = ReadText(xml, "OAuth2AccessTokenFieldName", "access_token");
  s.OAuth2TokenExpiresFieldName = ReadText(xml, "OAuth2TokenExpiresFieldName", "expires_in");
  s.OAuth2RefreshTokenResource = ReadText(xml, "OAuth2RefreshTokenResource", "");
  s.OAuth2RefreshTokenFieldAddTo = ReadInt(xml, "OAuth2RefreshTokenFieldAddTo", 1);
  s.OAuth2RefreshTokenNameDiffFromMappedField = ReadBool(xml, "OAuth2RefreshTokenNameDiffFromMappedField", false);
  s.OAuth2RefreshTokenName = ReadText(xml, "OAuth2RefreshTokenName", "refresh_token");
  s.RequestType = static_cast<THTTPRequestType>(ReadInt(xml, "httprequesttype", 0));
  ReadNameValuePairs(xml, "tablepresets", s.TablePresets);
}

}  // namespace quillan::plugins::rss
