/*
 * Writes the source's settings to XML and reads them back, with the password and secret encrypted
 * as hex text. Saving and loading must agree on element names and on the key, which callers pass
 * in as CryptKey. Fields common to HTTP sources go through the contract helpers, and those special
 * to this source are handled here.
 */
#include "plugins/StatsPerformQuill/statsperform_settings.h"

#include "contract/name_value_pairs_xml.h"
#include "contract/source_storage.h"
#include "foundation/aes_text.h"

namespace quillan::plugins::statsperform {

namespace {

// The built-in key of stored secrets, kept scrambled in the library file. Files written
// with it must stay readable: never change it.
constexpr unsigned char kScrambledCryptKey[] = {0x5B, 0x00, 0x30, 0x96, 0xE9, 0x61, 0x45, 0x78, 0x24, 0xF9,
                                                0xD7, 0x07, 0x0F, 0xDF, 0x08, 0xC7, 0x55, 0x4C, 0xC1, 0x8F,
                                                0xA6, 0x54, 0x64, 0x77, 0xEF, 0x93, 0x19, 0xDD, 0x24};

using contract::IXML;

std::string ReadText(IXML* xml, std::string_view Name) { return xml->TextByName(Name)->AsString(""); }
bool ReadBool(IXML* xml, std::string_view Name, bool Default) { return xml->TextByName(Name)->AsBool(Default); }

using contract::WriteNameValuePairs;

}  // namespace

std::string StatsPerformCryptKey() {
  // The length is passed explicitly because the array contains a zero byte, where a C string would
  // end.
  return contract::SecretKeyText(platform::TRootKey::HKEY_LOCAL_MACHINE, kStatsPerformRegistryKey, "CryptKey",
                                 std::string_view(reinterpret_cast<const char*>(kScrambledCryptKey),
                                                  sizeof kScrambledCryptKey));
}

// The UTF-8 bytes go through as they are, so every character survives.
std::string EncryptSecret(std::string_view Value, std::string_view CryptKey) {
  // An empty value is stored as empty text, and DecryptSecret returns it unchanged, so an unset
  // password stays unset.
  if (Value.empty()) return std::string();
  return foundation::AESEncryptToHex(Value, CryptKey, false, false);
}

std::string DecryptSecret(std::string_view Stored, std::string_view CryptKey) {
  if (Stored.empty()) return std::string();
  return foundation::AESDecryptFromHex(Stored, CryptKey, false);
}

void SaveStatsPerformSettings(IXML* xml, const TStatsPerformSettings& s, std::string_view CryptKey) {
  contract::SaveHttpSourceHead(xml, s);
  xml->WriteElement("authusername", s.AuthName);
  xml->WriteElement("authpassword", EncryptSecret(s.AuthPassword, CryptKey));
  // The loader decrypts the password only when it finds this flag; without it the stored text is
  // taken as plain.
  xml->WriteElementBool("authpasswordencrypted", true);
  xml->WriteElement("apikey", s.APIKey);
  xml->WriteElement("secret", EncryptSecret(s.Secret, CryptKey));
  contract::SaveHttpSourceModes(xml, s, s.Encoding, s.DataFormat);
  WriteNameValuePairs(xml, "headers", s.CustomHeaders);
  // The items are children of this element. Each CreateElement needs its CloseElement, or the
  // macros written next would end up inside the presets.
  xml->CreateElement("tablepresets");
  for (const auto& preset : s.TablePresets) {
    xml->CreateElement("item");
    xml->AddAttrib("name", preset.Name);
    xml->AddAttrib("val", preset.Value);
    xml->AddAttrib("interval", std::to_string(preset.Interval));
    xml->CloseElement();
  }
  xml->CloseElement();
  WriteNameValuePairs(xml, "macros", s.URLMacros);
}

void LoadStatsPerformSettings(IXML* xml, TStatsPerformSettings& s, std::string_view CryptKey) {
  // Both are filled by the call below and then cast to this source's own enums.
  std::int32_t encoding, format;
  contract::LoadHttpSourceSettings(xml, s, encoding, format);
  s.Encoding = static_cast<TStatsPerformEncoding>(encoding);
  s.DataFormat = static_cast<TDataFormat>(format);
  s.AuthPassword = ReadText(xml, "authpassword");
  if (ReadBool(xml, "authpasswordencrypted", false)) s.AuthPassword = DecryptSecret(s.AuthPassword, CryptKey);
  s.APIKey = ReadText(xml, "apikey");
  // Unlike the password, the secret has no flag: any stored text is treated as encrypted.
  s.Secret = DecryptSecret(ReadText(xml, "secret"), CryptKey);
  // Clearing first keeps a second load into the same settings from doubling the list.
  s.TablePresets.clear();
  // Walking the items moves the reader's position. The bookmark restores it, so the caller
  // continues where it was whether or not the element exists.
  xml->PushBookMark();
  if (xml->MoveTo("tablepresets", false)) {
    while (xml->Next("item"))
      s.TablePresets.push_back({xml->GetAttrib("name")->AsString(""), xml->GetAttrib("val")->AsString(""),
                                xml->GetAttrib("interval")->AsInteger(10000), 0});
  }
  xml->PopBookMark();
}

}  // namespace quillan::plugins::statsperform
