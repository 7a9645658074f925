#pragma once

// One HTTP GET over libcurl for the feed engine, kept apart so it can later give way to a
// shared HTTP client: http and https only, Basic credentials (bytes as given) sent to the
// first host only, at most 5 redirects, 15 s to connect, a transfer stalled for 30 s or
// growing past 64 MiB abandoned, and aborted within 100 ms once Stop reads true.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillan::plugins::stats {

inline constexpr std::int64_t kMaxDownloadBytes = 64LL * 1024 * 1024;

struct THttpResult {
  bool Transferred = false;  // a whole reply arrived (any status)
  long Status = 0;
  std::string StatusText;  // reason phrase of the final status line
  std::string Error;       // why the transfer failed, when it did
};

struct THttpRequest {
  std::string URL;
  std::string Username;  // bytes as sent (the ANSI code page)
  std::string Password;
  int ConnectTimeoutMs = 15000;
  int StallTimeoutMs = 30000;
  std::int64_t MaxBytes = kMaxDownloadBytes;
};

// Body bytes as they arrive; false stops the transfer.
using THttpSink = std::function<bool(std::string_view Bytes)>;

THttpResult HttpGet(const THttpRequest& Request, const THttpSink& Sink, const std::atomic<bool>& Stop);

// Text as one URL path segment: every byte outside A-Z a-z 0-9 - . _ ~ percent-encoded.
std::string EncodeURLSegment(std::string_view Text);

}  // namespace quillan::plugins::stats
