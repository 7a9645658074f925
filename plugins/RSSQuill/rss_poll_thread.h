#pragma once

// The poll thread of a static RSS/HTTP source: fetches one URL every interval (the first
// time one interval after it starts) and hands every body of a 200 to 202 answer to its
// data handler, everything else to its error handler. A stop wakes the wait and aborts a
// transfer under way, so it returns at once whatever the server does.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/event.h"
#include "platform/http_client.h"
#include "platform/tick_clock.h"
#include "plugins/RSSQuill/rss_global.h"

namespace quillan::plugins::rss {

struct TRSSPollSettings {
  std::string URL;
  bool UseAuthentication = false;
  bool PreemptiveAuth = false;
  std::string AuthName;
  std::string AuthPassword;
  bool UseProxy = false;
  std::string ProxyHost;
  std::int32_t ProxyPort = 80;
  std::int32_t Interval = 5000;  // ms; see NormaliseInterval
  bool SaveData = false;
  TvoNameValuePairs CustomHeaders;
  // Limits of each fetch.
  std::int32_t ConnectTimeoutMs = 10000;
  std::int32_t LowSpeedTimeSeconds = 30;
  std::size_t MaxBodyBytes = platform::kDefaultMaxHttpBodyBytes;
};

class TRSSPollThread {
 public:
  static constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;
  static constexpr const char* kUserAgent = "Vorpane Quillan Server";

  // Body (inflated) and the content-type header ("" when none).
  std::function<void(std::string Body, const std::string& ContentType)> OnData;
  std::function<void(const std::string& Message)> OnError;
  // The folder saved bodies go to; "" to save nothing.
  std::function<std::string()> OnGetFolder;

  explicit TRSSPollThread(TRSSPollSettings Settings, platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TRSSPollThread();
  TRSSPollThread(const TRSSPollThread&) = delete;
  TRSSPollThread& operator=(const TRSSPollThread&) = delete;

  void Start();
  // Ends the thread and waits for it; a second call returns at once.
  void Stop();

  // 0 or less: never fetch; below 500: 500.
  static std::uint32_t NormaliseInterval(std::int32_t Interval);
  std::uint32_t Interval() const noexcept { return FInterval; }
  // The request of one fetch, headers in their order.
  static platform::THttpRequest BuildRequest(const TRSSPollSettings& Settings);
  // How many fetches have been made (tests follow the thread by it).
  std::uint64_t Fetches() const noexcept { return FFetches.load(); }

 private:
  void Execute();
  void FetchOnce();
  void WriteDataFile(const std::string& Body);

  TRSSPollSettings FSettings;
  std::uint32_t FInterval;
  platform::TEvent FWakeupSignal;
  platform::THttpClient FClient;
  std::atomic<bool> FTerminated{false};
  std::atomic<std::uint64_t> FFetches{0};
  std::thread FThread;
};

}  // namespace quillan::plugins::rss
