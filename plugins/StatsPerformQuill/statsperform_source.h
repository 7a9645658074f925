#pragma once

// One Stats Perform API source. In static mode its poll thread fetches the signed URL and
// every new body becomes the document served to requests (parsed outside the source lock,
// swapped in under it). In the table modes the download queue fetches signed URLs into
// the result cache: on demand a request starts the download of its URL and waits for it;
// with table presets the refresh timer queues each preset when its interval has passed.
//
// Settings change only with LoadFromXML and Configure, which stop the poll thread and the
// refresh timer first, write the settings under FLock (every reader takes it) and hand
// the queue a fresh snapshot; a running download keeps the snapshot it started with.
// Lock order: the refresh lock, then FLock, then the cache's or queue's lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "contract/http_download_queue.h"
#include "contract/http_feed_source.h"
#include "contract/quillan_interfaces.h"
#include "contract/result_cache.h"
#include "foundation/timer_thread.h"
#include "foundation/xml_document.h"
#include "platform/tick_clock.h"
#include "plugins/StatsPerformQuill/statsperform_poll_thread.h"
#include "plugins/StatsPerformQuill/statsperform_settings.h"

namespace quillan::plugins::statsperform {

using contract::IQuillan;
using contract::IQuillanWrapper;
using contract::IXML;
using contract::TQuillanCaps;
using contract::TResultArray;
using foundation::TXMLUnicode;

using TStatsPerformDialogRunner =
    contract::THttpFeedSource<TStatsPerformSettings, TStatsPerformPollSettings>::TDialogRunner;

inline constexpr const char* kStatsPerformSourceName = "Stats Perform API Quillan Source";

// Empty in static mode. Request and Preset may be null. Texts from the request are
// percent-encoded; presets and macros are the operator's and go in as they stand.
std::string BuildURL(const TStatsPerformSettings& Settings, std::string_view Table,
                     const foundation::TXMLUnicode* Request, const TTablePreset* Preset);

class TStatsPerformQuill : public contract::THttpFeedSource<TStatsPerformSettings, TStatsPerformPollSettings> {
 public:
  explicit TStatsPerformQuill(platform::TTickClock& Clock = platform::TTickClock::Default(),
                              TUtcClock UtcClock = SystemUtcClock());
  ~TStatsPerformQuill() override;

  // IQuillan (the rest is the feed source's)
  std::int32_t GetRepresentMode() override { return contract::rmTree; }
  bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) override;
  bool Configure() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  bool GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) override;
  bool BeginGetData() override { return true; }
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;
  std::string GetLastError() override;
  void BeforeDelete() override { StopPolling(); }
  void BeforeShutdown() override { StopPolling(); }
  void PrefetchData(TXMLUnicode* Request) override;

  void StatsPerformThreadDataHDL(std::string Body, const std::string& ContentType);
  void HandleThreadError(const std::string& Message) override;
  // StatsPerformData/<source name>/ in the common data folder, or "" (with a log line)
  // when the name is not one plain folder name.
  std::string GetSaveFolder() override;

  // The feed source's, with a log line when the poll thread starts.
  void StartPolling();

  // Under FLock: the request settings and secrets to the download queue, which drops what
  // it holds under earlier ones, its delay and the cache time-out.
  void ApplyHTTPSettings();
  void StartRefreshTimer();
  void StopRefreshTimer();
  void RefreshTick();
  void QueueTablePresets();
  void QueueDataHDL(const contract::THttpDownload& Download);

 private:
  bool FindXMLValue(const TXMLUnicode* Document, std::string_view Column, std::string_view Row, std::string& Value);
  std::unique_ptr<TXMLUnicode> ParseBody(std::string_view Body, TDataFormat Format, TStatsPerformEncoding Encoding,
                                         const std::string& XSLTFileName);
  // The request settings of the poll thread and the download queue; under FLock.
  void RequestSettings(contract::THttpQueueSettings& Q);
  void PollSettings(TStatsPerformPollSettings& Settings) override;
  std::unique_ptr<contract::THttpPollThread> NewPollThread(TStatsPerformPollSettings Settings) override;
  void PollDataHDL(std::string Body, const std::string& ContentType) override {
    StatsPerformThreadDataHDL(std::move(Body), ContentType);
  }
  // Stops the poll thread and the refresh timer, writes Apply's settings and applies them
  // under FLock, and starts what the new settings run.
  void ApplySettings(const std::function<void()>& Apply);
  std::vector<std::string> Secrets() override;
  std::vector<std::string> PresetNames() override;

  const std::string FCryptKey;
  std::unique_ptr<TXMLUnicode> FStatsPerform;
  std::string FCurrentData;

  TUtcClock FUtcClock;

  // Copies of the secrets for the queue's workers, which never take FLock: a request
  // waits for its download holding it.
  std::mutex FSignLock;
  std::string FSignKey, FSignSecret, FSignPassword;

  std::mutex FRefreshLock;
  std::mutex FTimerLock;
  std::unique_ptr<foundation::TTimerThread> FTimer;
  std::atomic<bool> FShutDown{false};
};

}  // namespace quillan::plugins::statsperform
