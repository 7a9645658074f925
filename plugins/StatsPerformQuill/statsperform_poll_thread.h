#pragma once

// The poll thread of a static Stats Perform source: fetches its URL, signed anew for every
// fetch, at once when started and then every interval, and hands every body of a 200 to
// 202 answer to its data handler, everything else (any failure, whatever was thrown) to
// its error handler and goes on. A stop wakes the wait and aborts a transfer under way.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "contract/name_value_pairs.h"
#include "platform/event.h"
#include "platform/http_client.h"
#include "platform/tick_clock.h"
#include "plugins/StatsPerformQuill/statsperform_global.h"

namespace quillan::plugins::statsperform {

struct TStatsPerformPollSettings {
  std::string URL;  // without signature
  bool UseAuthentication = false;
  std::string AuthName;
  std::string AuthPassword;
  bool UseProxy = false;
  std::string ProxyHost;
  std::int32_t ProxyPort = 80;
  std::int32_t Interval = 5000;
  bool SaveData = false;
  contract::TNameValuePairs CustomHeaders;
  std::string APIKey;
  std::string Secret;
  std::size_t MaxBodyBytes = platform::kDefaultMaxHttpBodyBytes;
};

class TStatsPerformPollThread {
 public:
  static constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;
  static constexpr const char* kUserAgent = "Vorpane Quillan Server";

  std::function<void(std::string Body, const std::string& ContentType)> OnData;
  std::function<void(const std::string& Message)> OnError;
  std::function<std::string()> OnGetFolder;  // "" to save nothing

  TStatsPerformPollThread(TStatsPerformPollSettings Settings, TUtcClock UtcClock,
                          platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TStatsPerformPollThread();
  TStatsPerformPollThread(const TStatsPerformPollThread&) = delete;
  TStatsPerformPollThread& operator=(const TStatsPerformPollThread&) = delete;

  void Start();
  void Stop();

  // 0 or less: fetch once at the start only; below 500: 500.
  static std::uint32_t NormaliseInterval(std::int32_t Interval);
  std::uint64_t Fetches() const noexcept { return FFetches.load(); }

 private:
  void Execute();
  void FetchOnce();
  void WriteDataFile(const std::string& Body);

  TStatsPerformPollSettings FSettings;
  TUtcClock FUtcClock;
  std::uint32_t FInterval;
  platform::TEvent FWakeupSignal;
  platform::THttpClient FClient;
  std::atomic<bool> FTerminated{false};
  std::atomic<std::uint64_t> FFetches{0};
  std::thread FThread;
};

}  // namespace quillan::plugins::statsperform
