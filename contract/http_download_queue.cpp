/*
 * Downloads queued URLs on a small pool of worker threads and reports the outcome to a shared
 * cache or a data callback. Add puts an item in the list and wakes a worker, which marks it,
 * fetches it with a copy of the settings, hands the body to OnData and then removes it. One lock
 * guards the list, the settings and the termination flag; downloads and cache signals run outside
 * it. Failures reach the cache under the item's hash.
 */
#include "contract/http_download_queue.h"

#include <chrono>
#include <exception>

#include "contract/http_text.h"
#include "foundation/base64.h"
#include "foundation/named_thread_start.h"
#include "foundation/stopwatch.h"
#include "foundation/string_tools.h"
#include "platform/code_page.h"
#include "platform/url_redaction.h"

namespace quillan::contract {

std::string StatusDescription(TQueueItemStatus Status) {
  switch (Status) {
    case qisQueued: return "Queued";
    case qisProcessing: return "Processing";
    case qisDownloading: return "Downloading";
    case qisError: return "Error";
    case qisDone: return "Finished";
    case qisCheckUpdates: return "Check Updates";
  }
  return std::string();
}

THttpQueueManager::THttpQueueManager(TXMLCache& Cache, THttpQueueOptions Options)
    : FXMLCache(Cache), FOptions(std::move(Options)), FDelayAfterRequestMs(FOptions.DelayAfterRequestMs) {}

// The order matters: the flag is set and running transfers are aborted under the lock, then
// sleeping workers are woken and joined, since they use this object's members. The hashes are
// collected before the list is cleared and signalled last, including those of items that were
// being downloaded.
THttpQueueManager::~THttpQueueManager() {
  std::vector<std::string> unfinished;
  {
    std::lock_guard lock(FLock);
    FTerminated = true;
    for (const auto& item : FItems) unfinished.push_back(item->Hash);
    FItems.clear();
    for (auto& worker : FWorkers) worker->Client.Abort();
  }
  FWork.notify_all();
  for (auto& worker : FWorkers)
    if (worker->Thread.joinable()) worker->Thread.join();
  Failed(unfinished);
}

bool THttpQueueManager::Add(const std::string& Hash, const std::string& URL, const std::string& XSLTFileName) {
  {
    std::lock_guard lock(FLock);
    if (FTerminated) return false;
    // A hash stays taken while its item is queued or being processed; it can be added again once
    // Finished has removed the item.
    for (const auto& item : FItems)
      if (item->Hash == Hash) return false;
    auto item = std::make_shared<TQueueItem>();
    item->Hash = Hash;
    item->URL = URL;
    item->XSLTFileName = XSLTFileName;
    FItems.push_back(std::move(item));
    // Threads start with the first item, so an unused queue has none. A new worker cannot look at
    // the list until Add releases FLock.
    if (FWorkers.empty()) {
      for (int i = 0; i < kWorkers; ++i) FWorkers.push_back(std::make_unique<TWorker>());
      for (auto& worker : FWorkers) {
        TWorker* self = worker.get();
        worker->Thread = foundation::StartNamedThread("HttpDownloaderPool", [this, self] { Worker(*self); });
      }
    }
  }
  FWork.notify_one();
  return true;
}

// The caller holds FLock. Items a worker has already taken stay; the hashes are returned so the
// caller can signal them after unlocking.
std::vector<std::string> THttpQueueManager::DropQueued() {
  std::vector<std::string> dropped;
  std::erase_if(FItems, [&](const auto& Item) {
    if (Item->Status != qisQueued) return false;
    dropped.push_back(Item->Hash);
    return true;
  });
  return dropped;
}

void THttpQueueManager::Failed(const std::vector<std::string>& Keys) {
  // Requests waiting for these keys wake now instead of at their time-out.
  for (const auto& hash : Keys) FXMLCache.SignalError(hash);
}

void THttpQueueManager::Clear() {
  std::vector<std::string> dropped;
  {
    std::lock_guard lock(FLock);
    dropped = DropQueued();
  }
  Failed(dropped);
}

std::size_t THttpQueueManager::Count() {
  std::lock_guard lock(FLock);
  return FItems.size();
}

TQueueItemStatus THttpQueueManager::Status(const std::string& Hash) {
  std::lock_guard lock(FLock);
  for (const auto& item : FItems)
    if (item->Hash == Hash) return item->Status;
  // Unlisted hashes count as done, whether the download succeeded, failed or was never asked for.
  return qisDone;
}

void THttpQueueManager::SetSettings(const THttpQueueSettings& Settings) {
  std::vector<std::string> dropped;
  {
    // One step, so no worker takes an earlier item with these settings.
    std::lock_guard lock(FLock);
    FSettings = Settings;
    dropped = DropQueued();
  }
  Failed(dropped);
}

THttpQueueSettings THttpQueueManager::Settings() {
  std::lock_guard lock(FLock);
  return FSettings;
}

void THttpQueueManager::SetOAuth2BearerToken(const std::string& Token) {
  std::lock_guard lock(FLock);
  FSettings.OAuth2BearerToken = Token;
}

std::string THttpQueueManager::OAuth2BearerToken() {
  std::lock_guard lock(FLock);
  return FSettings.OAuth2BearerToken;
}

// Chooses one way to authenticate. With UseAuth, name and password go into a Basic header when
// both SendBearerToken and PreemptiveAuth are set; otherwise they are left for a server challenge.
// The bearer token is sent only without UseAuth, so the two Authorization headers added here
// exclude each other.
platform::THttpRequest BuildHttpRequest(const std::string& URL, const THttpQueueSettings& S, std::string_view UserAgent,
                                        bool SendBearerToken) {
  platform::THttpRequest request;
  request.UserAgent = UserAgent;
  const bool preemptive = SendBearerToken && S.PreemptiveAuth;
  if (S.UseAuth && !preemptive) {
    request.ChallengeAuth = true;
    request.AuthName = S.AuthName;
    request.AuthPassword = S.AuthPassword;
  }
  if (S.UseProxy) {
    request.ProxyHost = S.ProxyHost;
    request.ProxyPort = S.ProxyPort;
  }
  for (const auto& header : S.CustomHeaders.Items()) request.Headers.emplace_back(header->Name, header->Value);
  if (SendBearerToken && !S.UseAuth && !S.OAuth2BearerToken.empty())
    request.Headers.emplace_back("Authorization", "Bearer " + S.OAuth2BearerToken);
  request.Headers.emplace_back("Cache-Control", "no-cache");
  if (S.UseAuth && preemptive) {
    // "Basic " and the Base64 of the ANSI bytes of name ":" password.
    request.Headers.emplace_back("Authorization", MakeBasicAuthValue(S.AuthName, S.AuthPassword));
  }
  request.URL = foundation::EnsureURLScheme(URL);
  request.ConnectTimeoutMs = S.ConnectTimeoutMs;
  request.LowSpeedTimeSeconds = S.LowSpeedTimeSeconds;
  request.MaxBodyBytes = S.MaxBodyBytes;
  return request;
}

platform::THttpRequest THttpQueueManager::BuildRequest(const std::string& URL, const THttpQueueSettings& S) const {
  // Signing happens at download time and only for the request; the item keeps the unsigned URL.
  return BuildHttpRequest(FOptions.SignURL ? FOptions.SignURL(URL) : URL, S, FOptions.UserAgent,
                          FOptions.SendBearerToken);
}

void THttpQueueManager::Log(std::string_view Msg, bool IsError, const THttpQueueSettings& S) {
  if (!OnLog) return;
  (void)S;
  OnLog(Msg, IsError && FOptions.LogErrorFlag);
}

void THttpQueueManager::Worker(TWorker& Self) {
  for (;;) {
    std::shared_ptr<TQueueItem> item;
    {
      std::unique_lock lock(FLock);
      // FLock is released while waiting. The predicate looks at the list itself, so items queued
      // while the workers were busy are picked up without another notification.
      FWork.wait(lock, [&] {
        if (FTerminated) return true;
        for (const auto& i : FItems)
          if (i->Status == qisQueued) return true;
        return false;
      });
      if (FTerminated) return;
      for (const auto& i : FItems) {
        if (i->Status == qisQueued) {
          // Marked under the same lock as the search, so no second worker takes it and DropQueued
          // leaves it alone. Add appends, so the first queued item is the oldest.
          i->Status = qisProcessing;
          item = i;
          break;
        }
      }
    }
    Download(Self, item);
    Finished(item);
    if (const std::int32_t delay = FDelayAfterRequestMs.load(); delay > 0) {
      std::unique_lock lock(FLock);
      FWork.wait_for(lock, std::chrono::milliseconds(delay), [&] { return FTerminated; });
    }
  }
}

void THttpQueueManager::Finished(const std::shared_ptr<TQueueItem>& Item) {
  {
    std::lock_guard lock(FLock);
    // Finds nothing when the destructor has already cleared the list; the worker's shared_ptr kept
    // the item alive during the download.
    std::erase(FItems, Item);
  }
}

void THttpQueueManager::Download(TWorker& Self, const std::shared_ptr<TQueueItem>& Item) {
  THttpQueueSettings settings;
  {
    std::lock_guard lock(FLock);
    settings = FSettings;
  }
  std::vector<std::string> secrets = {settings.AuthPassword, settings.OAuth2BearerToken};
  if (FOptions.LogSecrets)
    for (auto& s : FOptions.LogSecrets()) secrets.push_back(std::move(s));
  const std::string shownURL = platform::RedactURL(Item->URL, secrets);
  foundation::TkzStopWatch watch;
  try {
    Log("Fetching URL : " + shownURL + " Hash: " + Item->Hash, false, settings);
    const platform::THttpRequest request = BuildRequest(Item->URL, settings);
    platform::THttpResponse response = Self.Client.Execute(request);
    // 200, 201 and 202 pass. A 204 or 304 counts as a failure and hands the cache a null document
    // for the hash instead of calling SignalError.
    if (response.StatusCode < 200 || response.StatusCode > 202) {
      FXMLCache.SetData(Item->Hash, std::unique_ptr<foundation::TXMLUnicode>(), false, FOptions.FailureDataFormat);
      std::string line = std::string(FOptions.ErrorLinePrefix ? "Error: " : "") + "HTTP Request returned status " +
                         std::to_string(response.StatusCode) + " - " + response.StatusText;
      if (FOptions.ErrorDetailHeader) line += ". " + response.Header("X-Error-Detail-Header");
      Log(line, true, settings);
      return;
    }
    THttpDownload download;
    download.URL = Item->URL;
    download.Hash = Item->Hash;
    download.ContentType = response.Header("content-type");
    download.Body = std::move(response.Body);
    download.XSLTFileName = Item->XSLTFileName;
    // Points to a local of this call, so a handler must not keep the pointer after OnData returns.
    download.Settings = &settings;
    if (OnData) OnData(download);
    watch.Stop();
    Log("Finished receiving URL : " + shownURL + " in " + watch.Elapsed() + "ms", false, settings);
  } catch (const std::exception& e) {
    // Also reached when OnData throws. The exception is not passed on, so the worker goes on to
    // Finished and the next item.
    FXMLCache.SignalError(Item->Hash);
    Log(e.what(), true, settings);
  } catch (...) {
    FXMLCache.SignalError(Item->Hash);
    Log("Unknown error", true, settings);
  }
}

}  // namespace quillan::contract
