#include "plugins/RSSQuill/rss_url.h"

#include "contract/http_text.h"
#include "contract/quillan_utils.h"
#include "foundation/string_tools.h"

namespace quillan::plugins::rss {

namespace {

using contract::ReplaceText;
using contract::SameTextIgnoringCase;

const contract::TNameValuePair* PresetNamed(const TRSSSettings& Settings, std::string_view Table) {
  for (const auto& preset : Settings.TablePresets.Items())
    if (SameTextIgnoringCase(preset->Name, Table)) return preset.get();
  return nullptr;
}

std::string ApplyMacros(std::string URL, const TRSSSettings& Settings) {
  for (const auto& macro : Settings.URLMacros.Items()) URL = ReplaceText(URL, "%" + macro->Name + "%", macro->Value, true);
  return URL;
}

// The request's "%name%" parameters, each value resolved against the others once (one
// level of nesting) and percent-encoded.
std::string ApplyParams(std::string URL, const foundation::TXMLUnicode* Request) {
  if (Request == nullptr || Request->Current() == nullptr) return URL;
  const foundation::TXMLElement* params = Request->Current()->Find("params", false);
  if (params == nullptr) return URL;
  for (int i = 0; i < params->Count(); ++i) {
    const foundation::TXMLElement* param = params->GetElement(i);
    if (param == nullptr || param->Name() != "param") continue;
    const std::string value = contract::ReplaceParams(param->Attrib("value").Value(), Request);
    URL = ReplaceText(URL, "%" + param->Attrib("name").Value() + "%", contract::PercentEncode(value), false);
  }
  return URL;
}

}  // namespace

std::string BuildURL(const TRSSSettings& Settings, std::string_view Table, const foundation::TXMLUnicode* Request,
                     const contract::TNameValuePair* Preset) {
  if (Settings.DynamicURL) {
    if (Settings.URL.find('%') == std::string::npos) return Settings.URL;
    const contract::TNameValuePair* preset = PresetNamed(Settings, Table);
    const std::string table = preset != nullptr ? preset->Value : contract::PercentEncode(Table);
    std::string url = ReplaceText(Settings.URL, "%table%", table, true);
    url = ApplyParams(std::move(url), Request);
    return ApplyMacros(std::move(url), Settings);
  }
  if (Settings.UseTables) {
    if (Preset == nullptr) Preset = PresetNamed(Settings, Table);
    if (Settings.URL.find("%table%") != std::string::npos) {
      const std::string table = Preset != nullptr ? Preset->Value : contract::PercentEncode(Table);
      return ApplyMacros(ReplaceText(Settings.URL, "%table%", table, true), Settings);
    }
    // The preset holds the whole URL; an unknown table names a URL that is only ever read
    // from the cache, never fetched.
    return Preset != nullptr ? Preset->Value : std::string(Table);
  }
  return std::string();
}

}  // namespace quillan::plugins::rss
