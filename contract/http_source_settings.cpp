/*
 * Turns a feed source's settings into request settings, table URLs and XML, and reads them back.
 * BuildTableURL picks a branch by mode and fills placeholders through ApplyParams and ApplyMacros,
 * whose order decides which inserted text is expanded again. Saving is split into two runs;
 * loading covers both plus "authusername", "headers" and "macros", which a caller has to store
 * itself.
 */
#include "contract/http_source_settings.h"

#include "contract/http_text.h"
#include "contract/name_value_pairs_xml.h"
#include "contract/quillan_utils.h"

namespace quillan::contract {

// Sets only these members of Q, and copies the credentials and proxy address even when their
// switches are off.
void THttpSourceSettings::RequestSettings(THttpQueueSettings& Q) const {
  Q.UseAuth = UseAuthentication;
  Q.AuthName = AuthName;
  Q.AuthPassword = AuthPassword;
  Q.UseProxy = UseProxy;
  Q.ProxyHost = ProxyHost;
  Q.ProxyPort = ProxyPort;
  Q.CustomHeaders = CustomHeaders;
}

namespace {

std::string ApplyMacros(std::string URL, const TNameValuePairs& Macros) {
  // Macros run in list order, each over the result of the one before. With a = "%b%" followed by b
  // = "1", "%a%" ends as "1"; in the opposite order it stays "%b%".
  for (const auto& macro : Macros.Items()) URL = ReplaceText(URL, "%" + macro->Name + "%", macro->Value, true);
  return URL;
}

std::string ApplyParams(std::string URL, const foundation::TXMLUnicode* Request, int Passes) {
  if (Request == nullptr || Request->Current() == nullptr) return URL;
  const foundation::TXMLElement* params = Request->Current()->Find("params", false);
  if (params == nullptr) return URL;
  for (int pass = 0; pass < Passes; ++pass) {
    for (int i = 0; i < params->Count(); ++i) {
      const foundation::TXMLElement* param = params->GetElement(i);
      if (param == nullptr || param->Name() != "param") continue;
      // Encoding comes after ReplaceParams so that whatever it substitutes is encoded too: "a/b"
      // enters the URL as "a%2Fb". Parameter names match case-sensitively, unlike macro names.
      const std::string value = ReplaceParams(param->Attrib("value").Value(), Request);
      URL = ReplaceText(URL, "%" + param->Attrib("name").Value() + "%", PercentEncode(value), false);
    }
  }
  return URL;
}

}  // namespace

std::string BuildTableURL(const THttpSourceSettings& Settings, std::string_view Table,
                          const foundation::TXMLUnicode* Request, const std::string* Preset,
                          const std::function<const std::string*(std::string_view Name)>& FindPreset,
                          int ParamPasses) {
  if (Settings.DynamicURL) {
    // Without a "%" there is nothing to fill in, so FindPreset is not even called.
    if (Settings.URL.find('%') == std::string::npos) return Settings.URL;
    const std::string* preset = FindPreset(Table);
    const std::string table = preset != nullptr ? *preset : PercentEncode(Table);
    // The table goes in first, so a preset such as "feed?id=%id%" still has its own placeholders
    // filled by the two steps below.
    std::string url = ReplaceText(Settings.URL, "%table%", table, true);
    url = ApplyParams(std::move(url), Request, ParamPasses);
    return ApplyMacros(std::move(url), Settings.URLMacros);
  }
  if (Settings.UseTables) {
    if (Preset == nullptr) Preset = FindPreset(Table);
    if (Settings.URL.find("%table%") != std::string::npos) {
      const std::string table = Preset != nullptr ? *Preset : PercentEncode(Table);
      // Request parameters are not applied in this mode; only macros fill the remaining
      // placeholders.
      return ApplyMacros(ReplaceText(Settings.URL, "%table%", table, true), Settings.URLMacros);
    }
    // Here the preset is the whole URL and macros do not touch it; an unknown table comes back as
    // its bare name, not encoded.
    return Preset != nullptr ? *Preset : std::string(Table);
  }
  return std::string();
}

void SaveHttpSourceHead(IXML* xml, const THttpSourceSettings& S) {
  xml->WriteElement("url", S.URL);
  xml->WriteElementInt("interval", S.Interval);
  xml->WriteElementBool("wrap", S.WrapIndices);
  xml->WriteElementBool("useauth", S.UseAuthentication);
}

// Encoding and DataFormat have no field in S, so the caller passes them in.
void SaveHttpSourceModes(IXML* xml, const THttpSourceSettings& S, std::int32_t Encoding, std::int32_t DataFormat) {
  xml->WriteElementInt("encoding", Encoding);
  xml->WriteElementBool("useproxy", S.UseProxy);
  xml->WriteElement("proxyhost", S.ProxyHost);
  xml->WriteElementInt("proxyport", S.ProxyPort);
  xml->WriteElementInt("filetype", DataFormat);
  xml->WriteElementBool("savedata", S.SaveData);
  xml->WriteElement("xslt", S.XSLTFileName);
  xml->WriteElementBool("usetables", S.UseTables);
  xml->WriteElementBool("ondemand", S.DynamicURL);
  xml->WriteElementInt("cachetimeout", S.CacheTimeout);
  xml->WriteElementInt("datatimeout", S.DataTimeout);
}

// Overwrites every field of S except AuthPassword, so no old value survives a missing key. The
// numeric defaults repeat the member initializers of THttpSourceSettings; change both together.
void LoadHttpSourceSettings(IXML* xml, THttpSourceSettings& S, std::int32_t& Encoding, std::int32_t& DataFormat) {
  const auto text = [xml](std::string_view Name) { return xml->TextByName(Name)->AsString(""); };
  const auto integer = [xml](std::string_view Name, std::int32_t Default) {
    return xml->TextByName(Name)->AsInteger(Default);
  };
  const auto boolean = [xml](std::string_view Name, bool Default) { return xml->TextByName(Name)->AsBool(Default); };
  S.URL = text("url");
  S.Interval = integer("interval", 5000);
  S.WrapIndices = boolean("wrap", false);
  S.UseAuthentication = boolean("useauth", false);
  S.AuthName = text("authusername");
  Encoding = integer("encoding", 0);
  S.UseProxy = boolean("useproxy", false);
  S.ProxyHost = text("proxyhost");
  S.ProxyPort = integer("proxyport", 80);
  DataFormat = integer("filetype", 2);
  S.SaveData = boolean("savedata", false);
  S.XSLTFileName = text("xslt");
  S.UseTables = boolean("usetables", false);
  S.DynamicURL = boolean("ondemand", false);
  S.CacheTimeout = integer("cachetimeout", 10000);
  S.DataTimeout = integer("datatimeout", 2500);
  ReadNameValuePairs(xml, "headers", S.CustomHeaders);
  ReadNameValuePairs(xml, "macros", S.URLMacros);
}

// Tests DynamicURL first, as BuildTableURL does, so the text fits the mode in force when both are
// on.
std::string URLInfoLine(bool DynamicURL, bool UseTables) {
  if (DynamicURL) return "The URL may contain %table%, %quillankey%, or %macroname% values to create dynamic URLs.";
  if (UseTables) return "The URL may contain %macroname% and/or %table% macros but cannot include %quillankeys%.";
  return "The URL may contain %macroname% macros but cannot include %table% or %quillankeys%.";
}

}  // namespace quillan::contract
