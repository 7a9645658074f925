#pragma once

// URLs of the table modes (the feed sources' BuildTableURL with the RSS/HTTP source's
// presets; request parameters are resolved once).

#include <string>
#include <string_view>

#include "foundation/xml_document.h"
#include "plugins/RSSQuill/rss_settings.h"

namespace quillan::plugins::rss {

// Empty in static mode. Request and Preset may be null.
std::string BuildURL(const TRSSSettings& Settings, std::string_view Table, const foundation::TXMLUnicode* Request,
                     const contract::TNameValuePair* Preset);

}  // namespace quillan::plugins::rss
