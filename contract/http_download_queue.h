#pragma once

// The download queue of the HTTP feed sources' table modes. A source asks for a URL under
// its cache key; three workers ("HttpDownloaderPool") fetch the queued URLs in the order
// they were added, hand each body to the source's data step (which turns it into a
// document or text and stores it in the source's result cache) and store HTTP failures
// themselves. A key already queued or running is not queued again.
//
// Settings (credentials, proxy, headers, bearer token, formats) are copied by each job
// under the queue's lock, so a source may change them while downloads run; what was queued
// under earlier settings is dropped with them. Destruction aborts running transfers,
// reports every unfinished key as failed and waits for the workers, which each end within
// a transfer's abort.
//
// The two builds that use it differ only in THttpQueueOptions.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "contract/name_value_pairs.h"
#include "contract/result_cache.h"
#include "platform/export.h"
#include "platform/http_client.h"

namespace quillan::contract {

enum TQueueItemStatus : std::int32_t { qisQueued, qisProcessing, qisDownloading, qisError, qisDone, qisCheckUpdates };

QUILLAN_API std::string StatusDescription(TQueueItemStatus Status);

// What a job sends with every request; snapshotted at the job's start.
struct THttpQueueSettings {
  bool UseAuth = false;
  bool PreemptiveAuth = false;
  std::string AuthName;
  std::string AuthPassword;
  std::string OAuth2BearerToken;
  bool UseProxy = false;
  std::string ProxyHost;
  std::int32_t ProxyPort = 80;
  TNameValuePairs CustomHeaders;
  std::int32_t DataFormat = 0;    // handed to the data step as it stands
  std::int32_t DataEncoding = 0;  // likewise
  std::int32_t ConnectTimeoutMs = 10000;
  std::int32_t LowSpeedTimeSeconds = 30;
  std::size_t MaxBodyBytes = platform::kDefaultMaxHttpBodyBytes;
};

// A successful answer for the data step.
struct THttpDownload {
  std::string URL;
  std::string Hash;
  std::string ContentType;
  std::string Body;  // inflated when it came gzip-encoded
  std::string XSLTFileName;
  const THttpQueueSettings* Settings = nullptr;  // the job's snapshot
};

// The request of URL with Settings (headers in their order, the URL given a scheme when it
// has none). SendBearerToken: as THttpQueueOptions.
QUILLAN_API platform::THttpRequest BuildHttpRequest(const std::string& URL, const THttpQueueSettings& Settings,
                                                    std::string_view UserAgent, bool SendBearerToken);

struct THttpQueueOptions {
  std::string UserAgent;
  // Signs the URL before it is fetched (empty: unsigned).
  std::function<std::string(const std::string& URL)> SignURL;
  // Sleep of a worker after each job before it takes the next.
  std::int32_t DelayAfterRequestMs = 0;
  // HTTP failure line: with the value of "X-Error-Detail-Header" appended...
  bool ErrorDetailHeader = false;
  // ...and prefixed "Error: ".
  bool ErrorLinePrefix = true;
  // Failure lines reach the log as errors (else as information, as every other line).
  bool LogErrorFlag = false;
  // "Authorization: Bearer" when a token is set and basic authentication is off, and
  // pre-emptive basic authentication.
  bool SendBearerToken = true;
  // Format ordinal stored with an HTTP failure.
  std::int32_t FailureDataFormat = 0;
  // Secrets that never appear in log lines, besides those of the settings.
  std::function<std::vector<std::string>()> LogSecrets;
};

class QUILLAN_API THttpQueueManager {
 public:
  using TOnLog = std::function<void(std::string_view Msg, bool IsError)>;
  // Turns a body into the cache's result; throws when the body does not load.
  using TDataStep = std::function<void(const THttpDownload& Download)>;

  THttpQueueManager(TXMLCache& Cache, THttpQueueOptions Options = {});
  ~THttpQueueManager();
  THttpQueueManager(const THttpQueueManager&) = delete;
  THttpQueueManager& operator=(const THttpQueueManager&) = delete;

  // Queues URL under Hash unless Hash is already queued or running; starts the workers on
  // first use. False when dropped.
  bool Add(const std::string& Hash, const std::string& URL, const std::string& XSLTFileName = std::string());
  // Drops every queued item, whose key fails at once; running jobs finish.
  void Clear();
  // Items queued or running.
  std::size_t Count();
  // Status of Hash's item (qisDone when there is none).
  TQueueItemStatus Status(const std::string& Hash);

  // Replaces the settings whole (the bearer token too) and Clears: no download queued under
  // earlier settings goes out with these, nor one of these to an earlier URL.
  void SetSettings(const THttpQueueSettings& Settings);
  // Replaces the options' delay after each job (a source whose mode sets it).
  void SetDelayAfterRequest(std::int32_t Ms) noexcept { FDelayAfterRequestMs.store(Ms); }
  THttpQueueSettings Settings();
  void SetOAuth2BearerToken(const std::string& Token);
  std::string OAuth2BearerToken();

  // The request a job sends for URL with these settings (headers in their order).
  platform::THttpRequest BuildRequest(const std::string& URL, const THttpQueueSettings& Settings) const;

  TOnLog OnLog;         // set before the first Add
  TDataStep OnData;     // likewise
  static constexpr int kWorkers = 3;

 private:
  struct TQueueItem {
    std::string Hash;
    std::string URL;
    std::string XSLTFileName;
    TQueueItemStatus Status = qisQueued;
  };
  struct TWorker {
    std::thread Thread;
    platform::THttpClient Client;
  };

  void Worker(TWorker& Self);
  void Download(TWorker& Self, const std::shared_ptr<TQueueItem>& Item);
  void Log(std::string_view Msg, bool IsError, const THttpQueueSettings& Settings);
  void Finished(const std::shared_ptr<TQueueItem>& Item);
  // Removes the items not yet started (under the lock) and gives their keys.
  std::vector<std::string> DropQueued();
  // Reports Keys failed to the cache.
  void Failed(const std::vector<std::string>& Keys);

  TXMLCache& FXMLCache;
  const THttpQueueOptions FOptions;
  std::mutex FLock;  // items, settings, workers' life
  std::condition_variable FWork;
  std::vector<std::shared_ptr<TQueueItem>> FItems;
  THttpQueueSettings FSettings;
  std::vector<std::unique_ptr<TWorker>> FWorkers;
  bool FTerminated = false;
  std::atomic<std::int32_t> FDelayAfterRequestMs;
};

}  // namespace quillan::contract
