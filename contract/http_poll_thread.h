#pragma once

// The poll thread of a static HTTP feed source: fetches one URL every interval and hands
// every body of a 200 to 202 answer to its data handler, everything else (a failed status,
// whatever a fetch throws) to its error handler, and goes on. A stop wakes the wait and
// aborts a transfer under way, so it returns at once whatever the server does.
//
// The sources that use it differ only in THttpPollOptions. THttpPollSlot holds a source's
// running thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "contract/http_download_queue.h"
#include "platform/event.h"
#include "platform/export.h"
#include "platform/http_client.h"
#include "platform/tick_clock.h"

namespace quillan::contract {

// The user agent of the HTTP feed sources' requests.
inline constexpr const char* kHttpSourceUserAgent = "Vorpane Quillan Server";

// The request settings (credentials, proxy, headers, limits) as the download queue sends
// them, and what only the poll thread needs.
struct THttpPollSettings : THttpQueueSettings {
  std::string URL;
  std::int32_t Interval = 5000;  // ms; see THttpPollThread::NormaliseInterval
  bool SaveData = false;
};

struct THttpPollOptions {
  std::string ThreadName;
  std::string UserAgent;
  // The first fetch at once when started, else one interval after the start.
  bool FetchAtStart = false;
  // Pre-emptive basic authentication and the bearer token, as THttpQueueOptions.
  bool SendBearerToken = true;
  // Signs the URL anew for every fetch (empty: unsigned).
  std::function<std::string(const std::string& URL)> SignURL;
  // HTTP failure line: with ". " and the value of "X-Error-Detail-Header" appended.
  bool ErrorDetailHeader = false;
  // The error line of a thrown object that is no exception.
  std::string UnknownErrorText = "Unknown error";
  // Applied to the text of a thrown exception before it is reported (empty: as it is).
  std::function<std::string(std::string_view Text)> RedactError;
  // Saved bodies are named Prefix + "_" + time + ".dat".
  std::string SaveFilePrefix;
};

class QUILLAN_API THttpPollThread {
 public:
  static constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

  // Body (inflated) and the content-type header ("" when none).
  std::function<void(std::string Body, const std::string& ContentType)> OnData;
  std::function<void(const std::string& Message)> OnError;
  // The folder saved bodies go to; "" to save nothing.
  std::function<std::string()> OnGetFolder;

  THttpPollThread(THttpPollSettings Settings, THttpPollOptions Options,
                  platform::TTickClock& Clock = platform::TTickClock::Default());
  ~THttpPollThread();
  THttpPollThread(const THttpPollThread&) = delete;
  THttpPollThread& operator=(const THttpPollThread&) = delete;

  void Start();
  // Ends the thread and waits for it; a second call returns at once.
  void Stop();

  // 0 or less: no fetch but the one at the start (if any); below 500: 500.
  static std::uint32_t NormaliseInterval(std::int32_t Interval);
  std::uint32_t Interval() const noexcept { return FInterval; }
  // How many fetches have been made (tests follow the thread by it).
  std::uint64_t Fetches() const noexcept { return FFetches.load(); }

 private:
  void Execute();
  void FetchOnce();
  void WriteDataFile(const std::string& Body);

  const THttpPollSettings FSettings;
  const THttpPollOptions FOptions;
  const std::uint32_t FInterval;
  platform::TEvent FWakeupSignal;
  platform::THttpClient FClient;
  std::atomic<bool> FTerminated{false};
  std::atomic<std::uint64_t> FFetches{0};
  std::thread FThread;
};

// A source's poll thread, replaced and stopped from any thread. The thread is joined
// outside the slot's lock and every lock of the caller's: its handlers take those.
class QUILLAN_API THttpPollSlot {
 public:
  ~THttpPollSlot() { Stop(); }
  // Stops the running thread, then starts Thread in its place.
  void Start(std::unique_ptr<THttpPollThread> Thread);
  void Stop();
  bool Running();
  std::uint64_t Fetches();

 private:
  std::mutex FLock;
  std::unique_ptr<THttpPollThread> FThread;
};

}  // namespace quillan::contract
