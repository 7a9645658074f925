/*
 * Turns a feed source's settings into what a download needs: the request fields of the queue's
 * settings, and the URL to fetch for a table. Placeholders are filled in a fixed order, the table
 * first, then the request's params in dynamic mode, then the macros, so text put in by one step is
 * still open to the next.
 */
#include "contract/http_feed_source.h"

#include "contract/http_text.h"
#include "contract/quillan_utils.h"

namespace quillan::contract {

// Fields not assigned here, such as the bearer token, the formats and the timeouts, keep what Q
// already held.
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
      const std::string value = ReplaceParams(param->Attrib("value").Value(), Request);
      // Encoding comes after ReplaceParams, so it covers the text that call put in as well.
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
    // Without a percent sign there is no placeholder to fill, so the presets are not even
    // searched.
    if (Settings.URL.find('%') == std::string::npos) return Settings.URL;
    const std::string* preset = FindPreset(Table);
    // A preset goes in as it stands and may bring placeholders of its own; a bare table name is
    // encoded.
    const std::string table = preset != nullptr ? *preset : PercentEncode(Table);
    std::string url = ReplaceText(Settings.URL, "%table%", table, true);
    url = ApplyParams(std::move(url), Request, ParamPasses);
    return ApplyMacros(std::move(url), Settings.URLMacros);
  }
  if (Settings.UseTables) {
    if (Preset == nullptr) Preset = FindPreset(Table);
    if (Settings.URL.find("%table%") != std::string::npos) {
      const std::string table = Preset != nullptr ? *Preset : PercentEncode(Table);
      return ApplyMacros(ReplaceText(Settings.URL, "%table%", table, true), Settings.URLMacros);
    }
    // With no %table% in the URL setting, the preset itself is the result, or else the table name
    // unencoded, and no macros are applied.
    return Preset != nullptr ? *Preset : std::string(Table);
  }
  return std::string();
}

}  // namespace quillan::contract
