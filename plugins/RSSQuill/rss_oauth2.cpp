/*
 * Obtains OAuth2 tokens over HTTP for the source and for the settings dialog's test. Free
 * functions build the requests and read the answers; the TRSSQuill methods add state, logging and
 * abort on shutdown. CheckToken decides whether a token is due, GenerateToken or RefreshToken
 * sends the request through SendTokenRequest and keeps the values with StoreTokens, and CheckToken
 * passes the result to the thread pool. A zero FAccessTokenGeneratedStartTime means that no usable
 * token is held. RunOAuth2Test sends the same requests but touches none of that state.
 */
#include "plugins/RSSQuill/rss_oauth2.h"

#include <charconv>
#include <ctime>
#include <exception>

#include "contract/http_text.h"
#include "foundation/xml_conversions.h"
#include "platform/url_redaction.h"
#include "plugins/RSSQuill/rss_source.h"

namespace quillan::plugins::rss {

// An empty result makes AccessTokenRequest send neither body nor Content-Type, so an unlisted
// number leaves OAuth2ContentValue out of the request.
std::string OAuth2ContentTypeText(std::int32_t ContentType) {
  switch (ContentType) {
    case 5: return "application/json";
    case 16: return "application/xml";
    case 26: return "text/plain";
    case 93: return "application/x-www-form-urlencoded";
    default: return std::string();
  }
}

// The credentials go to at most one place: a Basic header, a header named by the API key, or the
// query string.
platform::THttpRequest AccessTokenRequest(const TRSSSettings& S, std::string& ShownURL) {
  platform::THttpRequest request;
  request.UserAgent = kTokenUserAgent;
  request.Method = S.RequestType == rtGET ? "GET" : "POST";
  request.TotalTimeoutMs = kTokenRequestTimeoutMs;
  request.Headers.emplace_back("Cache-Control", "no-cache");
  if (S.OAuth2AuthType == 0)
    request.Headers.emplace_back("authorization", MakeBasicAuthValue(S.OAuth2BasicAuthUserName, S.OAuth2BasicAuthPassword));
  else if (S.OAuth2APIKeyAuthAddTo == 0)
    request.Headers.emplace_back(S.OAuth2APIKeyAuthKey, S.OAuth2APIKeyAuthValue);
  // Copied before the key is appended, so the appended key stays out of what callers log.
  // Percent-encoding keeps an & or = inside the key from splitting the query.
  ShownURL = S.OAuth2Resource;
  request.URL = S.OAuth2Resource;
  if (S.OAuth2AuthType == 1 && S.OAuth2APIKeyAuthAddTo == 1)
    request.URL += "?" + contract::PercentEncode(S.OAuth2APIKeyAuthKey) + "=" +
                   contract::PercentEncode(S.OAuth2APIKeyAuthValue);
  const std::string type = OAuth2ContentTypeText(S.OAuth2ContentType);
  if (!type.empty()) {
    request.Body = S.OAuth2ContentValue;
    request.Headers.emplace_back("Content-Type", type);
  }
  return request;
}

// OAuth2RefreshTokenFieldAddTo chooses where the token goes: 0 is a header, any other value the
// query string. AlwaysBasic adds the Basic header whatever the auth type; RunOAuth2Test sets it,
// RefreshToken does not.
platform::THttpRequest RefreshTokenRequest(const TRSSSettings& S, const std::string& RefreshTokenValue,
                                           bool AlwaysBasic, std::string& ShownURL) {
  platform::THttpRequest request;
  request.UserAgent = kTokenUserAgent;
  request.Method = S.RequestType == rtGET ? "GET" : "POST";
  request.TotalTimeoutMs = kTokenRequestTimeoutMs;
  request.Headers.emplace_back("Cache-Control", "no-cache");
  if (S.OAuth2AuthType == 0 || AlwaysBasic)
    request.Headers.emplace_back("Authorization", MakeBasicAuthValue(S.OAuth2BasicAuthUserName, S.OAuth2BasicAuthPassword));
  // The response's field name doubles as the parameter name unless the flag selects a separate
  // one. Blanks are trimmed only for the URL.
  const std::string name =
      S.OAuth2RefreshTokenNameDiffFromMappedField ? S.OAuth2RefreshTokenName : S.OAuth2RefreshTokenFieldName;
  ShownURL = S.OAuth2RefreshTokenResource;
  request.URL = S.OAuth2RefreshTokenResource;
  if (S.OAuth2RefreshTokenFieldAddTo == 0)
    request.Headers.emplace_back(name, RefreshTokenValue);
  else
    request.URL += "?" + contract::PercentEncode(foundation::TrimBlanks(name)) + "=" +
                   contract::PercentEncode(foundation::TrimBlanks(RefreshTokenValue));
  return request;
}

// An absent field, an empty field and a document without a root all give an empty string, so
// callers cannot tell them apart.
std::string FindTokenField(const foundation::TXMLUnicode& Document, const std::string& FieldName) {
  std::string value;
  const foundation::TXMLElement* root = Document.Root();
  if (root == nullptr) return value;
  bool children = false;
  for (int i = 0; i < root->Count(); ++i) {
    const foundation::TXMLElement* child = root->GetElement(i);
    if (child == nullptr) continue;
    children = true;
    // There is no break, so a later match overwrites an earlier one, even with an empty value.
    if (child->Name() == FieldName)
      value = child->Text().Value();
    else if (const auto* a = child->Attributes().Find(FieldName); a != nullptr)
      value = a->Value();
  }
  if (!children)
    if (const auto* a = root->Attributes().Find(FieldName); a != nullptr) value = a->Value();
  return value;
}

bool ReadTokenLifetime(const std::string& Text, std::int64_t NowUnixSeconds, std::int64_t& Seconds) {
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), n);
  // The number must fill the whole text: 3600 is taken here, while a hyphenated date stops
  // from_chars at its first hyphen and goes on to the ISO reader, as does a number too large for
  // 64 bits.
  if (ec == std::errc() && end == Text.data() + Text.size() && !Text.empty()) {
    Seconds = n;
    return true;
  }
  foundation::TDateTime moment = 0;
  if (!foundation::TryReadISODateTime(foundation::TrimBlanks(Text), true, moment)) return false;
  // TDateTime counts days, with the Unix epoch at 25569. A moment of 25570.5 lies 1.5 days later,
  // so at is 129600; with NowUnixSeconds at 126000 the lifetime is 3600. The 0.5 rounds to the
  // nearest second, and a past moment gives a negative lifetime.
  constexpr double kUnixEpochDays = 25569.0;
  const auto at = static_cast<std::int64_t>((moment - kUnixEpochDays) * 86400.0 + 0.5);
  Seconds = at - NowUnixSeconds;
  return true;
}

// ---- the source's token workflow --------------------------------------------------------

namespace {

std::string StatusLine(const platform::THttpResponse& R) {
  return std::to_string(R.StatusCode) + " - " + R.StatusText;
}

// Only the ASCII letters of Text are raised, so Upper must already be in capitals. The type
// application/json; charset=utf-8 contains JSON.
bool ContainsUpper(const std::string& Text, std::string_view Upper) {
  std::string up(Text);
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return up.find(Upper) != std::string::npos;
}

}  // namespace

// A lifetime that is absent or unreadable becomes 1800 seconds, so the token is still renewed and
// not rejected.
std::int64_t TRSSQuill::TokenLifetime(const TXMLUnicode& Response, const std::string& FieldName, bool LogText) {
  const std::string text = FindTokenField(Response, FieldName);
  if (LogText) Log("New token expires in: " + text);
  std::int64_t seconds = 0;
  if (!ReadTokenLifetime(text, static_cast<std::int64_t>(std::time(nullptr)), seconds)) {
    Log("Error parsing field " + FieldName + " : " + text + " " + "'" + text + "' is not a valid integer or date");
    Log("Setting token expiry time to 30 minutes.");
    seconds = 1800;
  }
  Log("Token expires (" + FieldName + ") in " + std::to_string(seconds) + " seconds.");
  return seconds;
}

// True means that a response arrived, whatever its status, which callers must check. False means
// shutdown or an exception from the client. QueryLine goes to the log, so build it from the shown
// URL, not Request.URL.
bool TRSSQuill::SendTokenRequest(platform::THttpRequest& Request, const std::string& QueryLine,
                                 platform::THttpResponse& Response) {
  Request.ConnectTimeoutMs = FConnectTimeoutMs;
  Request.LowSpeedTimeSeconds = FLowSpeedTimeSeconds;
  std::vector<std::string> secrets;
  {
    // The secrets are copied so that FLock is free again during the request, which may run for
    // kTokenRequestTimeoutMs.
    std::lock_guard lock(FLock);
    secrets = Secrets();
  }
  Log(platform::RedactURL(QueryLine, secrets));
  platform::THttpClient client;
  {
    // BeforeShutdown aborts the request instead of waiting for it.
    std::lock_guard lock(FTokenClientLock);
    // The flag is tested under the lock that publishes the pointer. A shutdown that sets the flag
    // and then takes this lock either finds the client to abort or keeps the request from
    // starting.
    if (FShutDown.load()) return false;
    FTokenClient = &client;
  }
  bool sent = true;
  try {
    Response = client.Execute(Request);
  } catch (const std::exception& e) {
    Log(std::string("Exception: ") + e.what());
    sent = false;
  }
  // The client lives on this stack frame, so the pointer must be cleared before returning, or
  // another thread could reach a destroyed object.
  std::lock_guard lock(FTokenClientLock);
  FTokenClient = nullptr;
  return sent;
}

// A body that is not JSON leaves the stored tokens as they were. Document stays loaded afterwards,
// because the caller reads the lifetime from it.
bool TRSSQuill::StoreTokens(const std::string& Body, const TRSSSettings& S, TXMLUnicode& Document, std::string& Token) {
  if (!Document.LoadJSONFromBuffer(Body.data(), Body.size())) {
    Log("Exception: the token response is not JSON.");
    return false;
  }
  {
    std::lock_guard lock(FLock);  // Secrets() reads them
    FAccessTokenValue = FindTokenField(Document, S.OAuth2AccessTokenFieldName);
    FRefreshTokenValue = FindTokenField(Document, S.OAuth2RefreshTokenFieldName);
    Token = FAccessTokenValue;
  }
  Log("New " + S.OAuth2AccessTokenFieldName + " value generated.");
  Log("New " + S.OAuth2RefreshTokenFieldName + " value generated.");
  return true;
}

// A failed request yields an empty token, and the bearer token already in the pool then stays in
// place.
void TRSSQuill::CheckToken() {
  TRSSSettings settings = Settings();
  if (!settings.OAuth2Authorization) return;
  std::string token;
  if (FAccessTokenGeneratedStartTime == 0) {
    token = GenerateToken();
  } else {
    const std::int64_t elapsed = FClock.NowMs() - FAccessTokenGeneratedStartTime;
    // Renewal starts 60 seconds early: a lifetime of 3600 seconds gives a limit of 3540000 ms.
    // Below 60 seconds the limit is negative and each check renews. After a failed refresh the
    // start time is 0, so the next check uses GenerateToken.
    if (elapsed > FTokenExpiresIn * 1000 - 60000) token = settings.OAuth2GrantType == 1 ? RefreshToken() : GenerateToken();
  }
  if (!token.empty()) FHTTPThreadPool->SetOAuth2BearerToken(token);
}

std::string TRSSQuill::AccessToken() { return FHTTPThreadPool->OAuth2BearerToken(); }

std::string TRSSQuill::GenerateToken() {
  const TRSSSettings s = Settings();
  Log("Generating OAuth2 Token...");
  // Cleared before the first early return, so that a failure below leaves it at 0 and the next
  // CheckToken tries again.
  FAccessTokenGeneratedStartTime = 0;
  if (s.OAuth2Resource.empty()) {
    Log("Empty OAuth2 Resource URL.");
    return std::string();
  }
  if (s.OAuth2AuthType == 0) Log("Basic Auth set in header.");
  if (s.OAuth2AuthType == 1 && s.OAuth2APIKeyAuthAddTo == 0) Log("APIKey set in header.");
  std::string shown;
  platform::THttpRequest request = AccessTokenRequest(s, shown);
  platform::THttpResponse response;
  if (!SendTokenRequest(request, shown, response)) return std::string();
  if (response.StatusCode < 200 || response.StatusCode > 202) {
    Log("HTTP Request for Access Token returned status " + StatusLine(response));
    return std::string();
  }
  const std::string type = response.Header("content-type");
  if (!type.empty()) Log(type);
  if (ContainsUpper(type, "JSON")) {
    Log("Data Type: JSON");
    TXMLUnicode doc;
    std::string token;
    if (!StoreTokens(response.Body, s, doc, token)) return std::string();
    FTokenExpiresIn = TokenLifetime(doc, s.OAuth2TokenExpiresFieldName, false);
    // Grant type 1 exchanges the new refresh token at once. StoreTokens must run first, because
    // RefreshToken reads FRefreshTokenValue. RefreshToken sets lifetime and start time itself, so
    // only the other branch stamps the time here.
    if (s.OAuth2GrantType == 1)
      token = RefreshToken();
    else
      FAccessTokenGeneratedStartTime = FClock.NowMs();
    Log("##Token generated successfully!##");
    return token;
  }
  if (ContainsUpper(type, "XML")) {
    Log("Data Type: XML");
    Log("XML not supported.");
  }
  return std::string();
}

std::string TRSSQuill::RefreshToken() {
  const TRSSSettings s = Settings();
  Log("#Refresh Token Workflow#");
  FAccessTokenGeneratedStartTime = 0;
  if (s.OAuth2RefreshTokenResource.empty()) {
    Log("Refresh Token resource URL is empty. Can not process request.");
    return std::string();
  }
  if (s.OAuth2RefreshTokenFieldName.empty()) {
    Log("Refresh Token field not set. Can not process request.");
    return std::string();
  }
  std::string shown, refreshValue;
  {
    std::lock_guard lock(FLock);
    refreshValue = FRefreshTokenValue;
  }
  platform::THttpRequest request = RefreshTokenRequest(s, refreshValue, false, shown);
  platform::THttpResponse response;
  if (!SendTokenRequest(request, "Refresh Token Query: " + shown, response)) return std::string();
  if (response.StatusCode < 200 || response.StatusCode > 202) {
    Log("HTTP Request for Refresh Token failed. Status Code:" + StatusLine(response));
    return std::string();
  }
  const std::string type = response.Header("content-type");
  if (!type.empty()) Log(type);
  if (!ContainsUpper(type, "JSON")) return std::string();
  TXMLUnicode doc;
  std::string token;
  if (!StoreTokens(response.Body, s, doc, token)) return std::string();
  FTokenExpiresIn = TokenLifetime(doc, s.OAuth2TokenExpiresFieldName, true);
  Log("##Refresh Token generated successfully!##");
  FAccessTokenGeneratedStartTime = FClock.NowMs();
  return token;
}

}  // namespace quillan::plugins::rss

namespace quillan::plugins::rss {

std::vector<std::string> RunOAuth2Test(const TRSSSettings& S, platform::THttpClient& Client) {
  std::vector<std::string> memo;
  // The asterisks keep the length: a token of 40 characters shows as 40 of them, an absent one as
  // nothing.
  auto stars = [](const std::string& Text) { return std::string(Text.size(), '*'); };
  auto fields = [&](const TXMLUnicode& Doc) {
    memo.push_back(S.OAuth2AccessTokenFieldName + ":" + stars(FindTokenField(Doc, S.OAuth2AccessTokenFieldName)));
    memo.push_back(S.OAuth2TokenExpiresFieldName + ": " + FindTokenField(Doc, S.OAuth2TokenExpiresFieldName));
    memo.push_back(S.OAuth2RefreshTokenFieldName + ":" + stars(FindTokenField(Doc, S.OAuth2RefreshTokenFieldName)));
    memo.insert(memo.end(), {"", ""});
  };
  if (S.OAuth2Resource.empty()) return {"Empty URL. "};
  std::string shown;
  platform::THttpRequest request = AccessTokenRequest(S, shown);
  request.UserAgent = kTokenTestUserAgent;
  memo.push_back("Query: " + platform::RedactURL(shown));
  memo.push_back("");
  try {
    platform::THttpResponse response = Client.Execute(request);
    if (response.StatusCode < 200 || response.StatusCode > 202) {
      memo.push_back("HTTP Request returned status " + StatusLine(response));
      memo.push_back(response.Body);
      return memo;
    }
    std::string type = response.Header("content-type");
    if (!type.empty()) memo.push_back(type);
    if (ContainsUpper(type, "JSON")) {
      TXMLUnicode doc;
      doc.LoadJSONFromBuffer(response.Body.data(), response.Body.size());
      fields(doc);
      memo.insert(memo.end(), {"###############################", "#Token generated successfully!#",
                               "###############################", "", ""});
      if (S.OAuth2GrantType == 1) {
        memo.insert(memo.end(), {"###############################", "###Processing Refresh Token ###",
                                 "###############################"});
        const std::string refreshValue = FindTokenField(doc, S.OAuth2RefreshTokenFieldName);
        if (S.OAuth2RefreshTokenResource.empty()) {
          memo.push_back("Refresh Token resource URL is empty. Can not process request for Refresh Token.");
          return memo;
        }
        if (S.OAuth2RefreshTokenFieldName.empty()) {
          memo.push_back("Refresh Token field not set. Can not process request for Refresh Token.");
          return memo;
        }
        if (refreshValue.empty()) {
          memo.push_back("Refresh Token value not retrieved in the field: " + S.OAuth2RefreshTokenFieldName + ".");
          return memo;
        }
        // With AlwaysBasic true, the test sends the Basic header even when an API key is
        // configured. The call also overwrites shown.
        platform::THttpRequest refresh = RefreshTokenRequest(S, refreshValue, true, shown);
        refresh.UserAgent = kTokenTestUserAgent;
        memo.push_back("Refresh Token Query: " + platform::RedactURL(shown));
        memo.push_back("");
        response = Client.Execute(refresh);
        if (response.StatusCode < 200 || response.StatusCode > 202) {
          memo.push_back("HTTP Request for Refresh Token returned status " + StatusLine(response));
          memo.push_back(response.Body);
          return memo;
        }
        type = response.Header("content-type");
        if (ContainsUpper(type, "JSON")) {
          memo.push_back("Data Type: JSON");
          TXMLUnicode refreshed;
          refreshed.LoadJSONFromBuffer(response.Body.data(), response.Body.size());
          fields(refreshed);
          memo.insert(memo.end(), {"#######################################", "#Refresh Token generated successfully!#",
                                   "#######################################"});
        }
      }
    }
    // By now type belongs to the last response: the refresh's if one was sent, otherwise the first
    // request's.
    if (ContainsUpper(type, "XML")) {
      memo.push_back("Data Type: XML");
      memo.push_back(response.Body);
    }
  } catch (const std::exception& e) {
    // The request's failure goes to the memo; the dialog stays usable.
    memo.push_back(std::string("Exception: ") + e.what());
  }
  return memo;
}

}  // namespace quillan::plugins::rss
