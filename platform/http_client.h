#pragma once

// The HTTP client of the feed sources (poll threads, download queues, token requests):
// one object per thread of use, reused for request after request so connections are kept.
//
// What every request gets, whatever the caller sets:
// - http and https only, for the first URL and for every redirect (up to MaxRedirects);
// - HTTP/1.1, so StatusText is the server's reason phrase;
// - TLS 1.2 or later, peer and host name verified against the system's CAs, or the file
//   and folder named by SSL_CERT_FILE and SSL_CERT_DIR when they are set;
// - the proxy given, or none at all (proxies from the environment never apply);
// - "Accept-Encoding: gzip" after the caller's headers; a gzip body ("Content-Encoding"
//   compared ignoring case) is inflated here, and the received and the inflated body are
//   both held to MaxBodyBytes;
// - a connect time-out and a low-speed time-out, and Abort from any thread ends a
//   transfer at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/export.h"

namespace quillan::platform {

using THttpHeaders = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kDefaultMaxHttpBodyBytes = std::size_t{64} << 20;

struct THttpRequest {
  std::string Method = "GET";  // GET or POST (any other verb is sent as given)
  std::string URL;
  THttpHeaders Headers;  // sent in this order; a name or value holding CR or LF is refused
  std::string Body;      // sent with POST
  std::string UserAgent;
  // Basic credentials given only when the server (not a proxy) asks for them. A caller
  // that wants them sent unasked adds its own "Authorization" header instead.
  bool ChallengeAuth = false;
  std::string AuthName;
  std::string AuthPassword;
  // A proxy at ProxyHost:ProxyPort without credentials; none when ProxyHost is empty.
  std::string ProxyHost;
  std::int32_t ProxyPort = 80;
  std::int32_t ConnectTimeoutMs = 10000;
  // The transfer ends when fewer than one byte a second arrives for this long.
  std::int32_t LowSpeedTimeSeconds = 30;
  // Whole request, 0: no limit.
  std::int32_t TotalTimeoutMs = 0;
  std::int32_t MaxRedirects = 10;
  std::size_t MaxBodyBytes = kDefaultMaxHttpBodyBytes;
};

struct QUILLAN_API THttpResponse {
  std::int32_t StatusCode = 0;
  std::string StatusText;  // reason phrase of the final response
  THttpHeaders Headers;    // of the final response, in order
  std::string Body;        // inflated when it came gzip-encoded
  bool Inflated = false;
  std::string EffectiveURL;

  // The value of the first header named Name (ASCII case ignored), "" when there is none.
  std::string Header(std::string_view Name) const;
  bool HasHeader(std::string_view Name) const;
};

// A request that could not be completed (network, TLS, time-out, protocol, size, abort).
class QUILLAN_API THttpError : public std::runtime_error {
 public:
  enum class TKind : std::uint8_t { hekTransport, hekTooLarge, hekAborted, hekBadRequest, hekBadBody };
  THttpError(TKind Kind, const std::string& Message) : std::runtime_error(Message), FKind(Kind) {}
  TKind Kind() const noexcept { return FKind; }

 private:
  TKind FKind;
};

class QUILLAN_API THttpClient {
 public:
  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  // Sends Request and returns the final response, whatever its status; throws THttpError
  // when there is none. One request at a time per client.
  THttpResponse Execute(const THttpRequest& Request);

  // From any thread: ends the running transfer (THttpError hekAborted) and refuses every
  // later one until ResetAbort.
  void Abort() noexcept;
  void ResetAbort() noexcept;
  bool Aborted() const noexcept { return FAborted.load(); }

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  std::atomic<bool> FAborted{false};
};

// Inflates a gzip body, holding the result to MaxBytes; throws THttpError (hekBadBody or
// hekTooLarge).
QUILLAN_API std::string InflateGzip(std::string_view Data, std::size_t MaxBytes);


}  // namespace quillan::platform
