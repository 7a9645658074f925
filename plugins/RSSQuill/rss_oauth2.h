#pragma once

// The OAuth2 token requests of the RSS/HTTP source, shared by the source's refresh timer
// and the settings dialog's test.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/xml_document.h"
#include "platform/http_client.h"
#include "plugins/RSSQuill/rss_settings.h"

namespace quillan::plugins::rss {

inline constexpr const char* kTokenUserAgent = "Vorpane Quillan Server";
inline constexpr const char* kTokenTestUserAgent = "Vorpane Quillan Server - Test";
// Longest a token request may take, however slowly its endpoint answers: the refresh tick
// and the dialog's test wait for it.
inline constexpr std::int32_t kTokenRequestTimeoutMs = 30000;

// The body type's content type ("" for none or an unknown number).
std::string OAuth2ContentTypeText(std::int32_t ContentType);

// The client-credentials request; ShownURL is the URL without an appended API key.
platform::THttpRequest AccessTokenRequest(const TRSSSettings& S, std::string& ShownURL);
// The refresh request for RefreshTokenValue (POST without body, or GET); ShownURL as above.
platform::THttpRequest RefreshTokenRequest(const TRSSSettings& S, const std::string& RefreshTokenValue,
                                           bool AlwaysBasic, std::string& ShownURL);

// The value of FieldName in a token response (children by name, else their attributes,
// the last match winning; a root without children: its attribute).
std::string FindTokenField(const foundation::TXMLUnicode& Document, const std::string& FieldName);

// The lifetime in seconds that Text gives: an integer, or an ISO 8601 moment counted from
// NowUnixSeconds. False when it is neither.
bool ReadTokenLifetime(const std::string& Text, std::int64_t NowUnixSeconds, std::int64_t& Seconds);

}  // namespace quillan::plugins::rss

namespace quillan::plugins::rss {

// The settings dialog's "Test": both requests of the token workflow with the dialog's
// values sent through Client (which another thread may abort), reported as memo lines
// (tokens as asterisks); never throws.
std::vector<std::string> RunOAuth2Test(const TRSSSettings& Settings, platform::THttpClient& Client);

}  // namespace quillan::plugins::rss
