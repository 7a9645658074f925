#include "plugins/StatsPerformQuill/statsperform_settings.h"

#include "contract/name_value_pairs_xml.h"
#include "foundation/aes_text.h"
#include "foundation/scrambler.h"
#include "platform/registry.h"

namespace quillan::plugins::statsperform {

namespace {

// The built-in key of stored secrets, kept scrambled in the library file. Files written
// with it must stay readable: never change it.
constexpr unsigned char kScrambledCryptKey[] = {0x5B, 0x00, 0x30, 0x96, 0xE9, 0x61, 0x45, 0x78, 0x24, 0xF9,
                                                0xD7, 0x07, 0x0F, 0xDF, 0x08, 0xC7, 0x55, 0x4C, 0xC1, 0x8F,
                                                0xA6, 0x54, 0x64, 0x77, 0xEF, 0x93, 0x19, 0xDD, 0x24};

using contract::IXML;

std::string ReadText(IXML* xml, std::string_view Name) { return xml->TextByName(Name)->AsString(""); }
std::int32_t ReadInt(IXML* xml, std::string_view Name, std::int32_t Default) {
  return xml->TextByName(Name)->AsInteger(Default);
}
bool ReadBool(IXML* xml, std::string_view Name, bool Default) { return xml->TextByName(Name)->AsBool(Default); }

using contract::ReadNameValuePairs;
using contract::WriteNameValuePairs;

}  // namespace

std::string DefaultStatsPerformCryptKey() {
  return foundation::XORCryptString(
      std::string_view(reinterpret_cast<const char*>(kScrambledCryptKey), sizeof kScrambledCryptKey));
}

std::string StatsPerformCryptKey() {
  std::string key = platform::TRegistry::ReadStringAt(
      platform::TRootKey::HKEY_LOCAL_MACHINE, std::string("\\") + std::string(kStatsPerformRegistryKey), "CryptKey");
  return key.empty() ? DefaultStatsPerformCryptKey() : key;
}

// The UTF-8 bytes go through as they are, so every character survives.
std::string EncryptSecret(std::string_view Value, std::string_view CryptKey) {
  if (Value.empty()) return std::string();
  return foundation::AESEncryptToHex(Value, CryptKey, false, false);
}

std::string DecryptSecret(std::string_view Stored, std::string_view CryptKey) {
  if (Stored.empty()) return std::string();
  return foundation::AESDecryptFromHex(Stored, CryptKey, false);
}

void SaveStatsPerformSettings(IXML* xml, const TStatsPerformSettings& s, std::string_view CryptKey) {
  xml->WriteElement("url", s.URL);
  xml->WriteElementInt("interval", s.Interval);
  xml->WriteElementBool("wrap", s.WrapIndices);
  xml->WriteElementBool("useauth", s.UseAuthentication);
  xml->WriteElement("authusername", s.AuthName);
  xml->WriteElement("authpassword", EncryptSecret(s.AuthPassword, CryptKey));
  xml->WriteElementBool("authpasswordencrypted", true);
  xml->WriteElement("apikey", s.APIKey);
  xml->WriteElement("secret", EncryptSecret(s.Secret, CryptKey));
  xml->WriteElementInt("encoding", s.Encoding);
  xml->WriteElementBool("useproxy", s.UseProxy);
  xml->WriteElement("proxyhost", s.ProxyHost);
  xml->WriteElementInt("proxyport", s.ProxyPort);
  xml->WriteElementInt("filetype", s.DataFormat);
  xml->WriteElementBool("savedata", s.SaveData);
  xml->WriteElement("xslt", s.XSLTFileName);
  xml->WriteElementBool("usetables", s.UseTables);
  xml->WriteElementBool("ondemand", s.DynamicURL);
  xml->WriteElementInt("cachetimeout", s.CacheTimeout);
  xml->WriteElementInt("datatimeout", s.DataTimeout);
  WriteNameValuePairs(xml, "headers", s.CustomHeaders);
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
  s.URL = ReadText(xml, "url");
  s.Interval = ReadInt(xml, "interval", 5000);
  s.WrapIndices = ReadBool(xml, "wrap", false);
  s.UseAuthentication = ReadBool(xml, "useauth", false);
  s.AuthName = ReadText(xml, "authusername");
  s.AuthPassword = ReadText(xml, "authpassword");
  if (ReadBool(xml, "authpasswordencrypted", false)) s.AuthPassword = DecryptSecret(s.AuthPassword, CryptKey);
  s.APIKey = ReadText(xml, "apikey");
  s.Secret = DecryptSecret(ReadText(xml, "secret"), CryptKey);
  s.Encoding = static_cast<TStatsPerformEncoding>(ReadInt(xml, "encoding", 0));
  s.UseProxy = ReadBool(xml, "useproxy", false);
  s.ProxyHost = ReadText(xml, "proxyhost");
  s.ProxyPort = ReadInt(xml, "proxyport", 80);
  s.DataFormat = static_cast<TDataFormat>(ReadInt(xml, "filetype", 2));
  s.SaveData = ReadBool(xml, "savedata", false);
  s.XSLTFileName = ReadText(xml, "xslt");
  s.UseTables = ReadBool(xml, "usetables", false);
  s.DynamicURL = ReadBool(xml, "ondemand", false);
  s.CacheTimeout = ReadInt(xml, "cachetimeout", 10000);
  s.DataTimeout = ReadInt(xml, "datatimeout", 2500);
  ReadNameValuePairs(xml, "headers", s.CustomHeaders);
  s.TablePresets.clear();
  xml->PushBookMark();
  if (xml->MoveTo("tablepresets", false)) {
    while (xml->Next("item"))
      s.TablePresets.push_back({xml->GetAttrib("name")->AsString(""), xml->GetAttrib("val")->AsString(""),
                                xml->GetAttrib("interval")->AsInteger(10000), 0});
  }
  xml->PopBookMark();
  ReadNameValuePairs(xml, "macros", s.URLMacros);
}

}  // namespace quillan::plugins::statsperform
