#pragma once

// URLs of the table modes. On demand the URL setting is a template: "%table%" takes the
// request's table (or the value of the preset of that name), "%name%" the request's
// parameters, then the URL macros apply. In table-preset mode each preset gives the URL,
// or its part of the template. Texts from the request are percent-encoded (RFC 3986
// unreserved characters kept), so a request never changes the scheme, host or path
// structure; presets and macros are the operator's and go in as they stand.

#include <string>
#include <string_view>

#include "foundation/xml_document.h"
#include "plugins/RSSQuill/rss_settings.h"

namespace quillan::plugins::rss {

// Empty in static mode. Request and Preset may be null.
std::string BuildURL(const TRSSSettings& Settings, std::string_view Table, const foundation::TXMLUnicode* Request,
                     const contract::TNameValuePair* Preset);

}  // namespace quillan::plugins::rss
