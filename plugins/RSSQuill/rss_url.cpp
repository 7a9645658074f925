/*
 * Builds a table's URL by passing the settings, the request, an optional preset value and a lookup
 * of presets by name to the shared BuildTableURL.
 */
#include "plugins/RSSQuill/rss_url.h"

#include "contract/http_text.h"

namespace quillan::plugins::rss {

std::string BuildURL(const TRSSSettings& Settings, std::string_view Table, const foundation::TXMLUnicode* Request,
                     const contract::TNameValuePair* Preset) {
  const auto findPreset = [&Settings](std::string_view Name) -> const std::string* {
    // Names match regardless of case, and the first match wins.
    for (const auto& preset : Settings.TablePresets.Items())
      if (contract::SameTextIgnoringCase(preset->Name, Name)) return &preset->Value;
    return nullptr;
  };
  // Request parameters resolve once.
  return contract::BuildTableURL(Settings, Table, Request, Preset != nullptr ? &Preset->Value : nullptr, findPreset,
                                 1);
}

}  // namespace quillan::plugins::rss
