#pragma once

// One RSS/HTTP source. In static mode its poll thread fetches the fixed URL and every new
// body becomes the document (XML, JSON) or the text rows served to requests; bodies equal
// to the last one are dropped without a change report. Parsing happens on the poll thread
// outside the source lock; the new data is swapped in under it and DataChanged follows
// after it is released.
//
// In the table modes (on demand, table presets) the download queue fetches URLs into the
// result cache: on demand a request starts the download of its URL and waits for it; with
// table presets the refresh timer queues every preset and requests read the cache only.
// Lock order: the refresh lock, then the source lock, then the cache's or queue's lock.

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
#include "plugins/RSSQuill/rss_global.h"
#include "plugins/RSSQuill/rss_poll_thread.h"
#include "plugins/RSSQuill/rss_settings.h"
#include "plugins/RSSQuill/rss_text_rows.h"

namespace quillan::plugins::rss {

using contract::IQuillan;
using contract::IQuillanWrapper;
using contract::IXML;
using contract::TQuillanCaps;
using contract::TResultArray;
using foundation::TXMLUnicode;

// The settings dialog: edits Settings; true on OK.
using TRSSDialogRunner = contract::THttpFeedSource<TRSSSettings>::TDialogRunner;

// An XML body into Document, through the XSLT file when XSLTFileName names one; false
// when no document with a root results (Error holds the transform's failure line).
bool LoadXMLBody(TXMLUnicode& Document, std::string_view Body, TRSSEncoding Encoding, const std::string& XSLTFileName,
                 std::string& Error);

inline constexpr const char* kRSSSourceName = "RSS / HTTP Quillan Source";

class TRSSQuill : public contract::THttpFeedSource<TRSSSettings> {
 public:
  explicit TRSSQuill(platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TRSSQuill() override;

  // IQuillan (the rest is the feed source's)
  std::int32_t GetRepresentMode() override;
  bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) override;
  bool Configure() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  bool GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) override;
  bool BeginGetData() override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;
  std::string GetLastError() override;
  void BeforeDelete() override;
  void BeforeShutdown() override;
  void PrefetchData(TXMLUnicode* Request) override;

  // Handles one body of the poll thread (public so it can be driven without a server).
  void RSSThreadDataHDL(std::string Body, const std::string& ContentType);
  void HandleThreadError(const std::string& Message) override;
  // Folder of saved responses: RSSData/<source name>/ in the common data folder, or ""
  // (with a log line) when the name is not one plain folder name.
  std::string GetSaveFolder() override;

  TDataFormat CurrentDataFormat();
  const std::string& CryptKey() const noexcept { return FCryptKey; }
  // Limits of each fetch (time-outs and body cap), taken by the next StartPolling.
  void SetFetchLimits(std::int32_t ConnectTimeoutMs, std::int32_t LowSpeedTimeSeconds, std::size_t MaxBodyBytes);

  // Table modes. Under the lock: the request settings to the download queue, which drops
  // what it holds under earlier ones (the bearer token too), and the cache time-out.
  void ApplyHTTPSettings();
  void StartRefreshTimer();
  void StopRefreshTimer();
  // One tick of the refresh timer: the token check, then the refresh work of the mode.
  void RefreshTick();
  void QueueTablePresets();
  // The queue's data step: the body as a document or text, stored in the cache; throws
  // when it does not load.
  void QueueDataHDL(const contract::THttpDownload& Download);

  // OAuth2 (token requests of the refresh timer's thread).
  void CheckToken();
  std::string GenerateToken();
  std::string RefreshToken();
  std::string AccessToken();

 private:
  bool FindXMLValue(const TXMLUnicode* Document, std::string_view Column, std::string& Value, std::string_view Row);
  // The text lookup of a request, with its error lines; under the lock.
  bool TextValue(const TTextRows& Rows, std::string_view Table, std::string_view Column, std::string_view Row,
                 std::string& Value);
  // A value of a cached result; under the lock with the item locked.
  bool CachedValue(contract::TCachedItem& Item, bool RequireSuccess, std::string_view Table, std::string_view Column,
                   std::string_view Row, std::string& Value);
  // The text rows of a cached text, split once per stored text and text format.
  const TTextRows& CachedRows(contract::TCachedItem& Item);
  bool TableModeValue(TXMLUnicode* Request, std::string_view Table, std::string_view Column, std::string_view Row,
                      std::string& Data);
  bool TableModeBrowse(TXMLUnicode* Request, std::string_view Table, IXML* xml);
  // After every change of the settings, under the refresh lock and the lock: forgets the
  // token and applies the request settings.
  void SettingsChanged();
  // For good: aborts a token request under way and ends the refresh timer.
  void EndRefreshing();
  void CacheDataChanged();
  void DelayedChangeTick();
  // Logs QueryLine (redacted) and sends Request; false (logged) when no response came.
  bool SendTokenRequest(platform::THttpRequest& Request, const std::string& QueryLine,
                        platform::THttpResponse& Response);
  // Reads a JSON token response into Document and keeps its tokens; Token: the access token.
  bool StoreTokens(const std::string& Body, const TRSSSettings& S, TXMLUnicode& Document, std::string& Token);
  std::int64_t TokenLifetime(const TXMLUnicode& Response, const std::string& FieldName, bool LogText);
  // The request settings of the poll thread and the download queue; under the lock.
  void RequestSettings(contract::THttpQueueSettings& Q);
  void PollSettings(TRSSPollSettings& Settings) override { RequestSettings(Settings); }
  std::unique_ptr<contract::THttpPollThread> NewPollThread(TRSSPollSettings Settings) override;
  void PollDataHDL(std::string Body, const std::string& ContentType) override {
    RSSThreadDataHDL(std::move(Body), ContentType);
  }
  void SetRSSObject(std::unique_ptr<TXMLUnicode> Document);
  void SetTextRows(std::unique_ptr<TTextRows> Rows);
  void UpdateQuoteSettings();  // under the lock
  std::vector<std::string> Secrets() override;
  std::vector<std::string> PresetNames() override;

  const std::string FCryptKey;
  TTextFormat FTextFormat;
  std::unique_ptr<TXMLUnicode> FRSS;
  std::unique_ptr<TTextRows> FRSSTXT;
  std::string FRawFieldData;
  std::string FCurrentData;  // the last body accepted
  TDataFormat FCurrentDataFormat = ftXML;
  bool FLogContentTypeInfo = true;

  std::int32_t FConnectTimeoutMs = 10000;
  std::int32_t FLowSpeedTimeSeconds = 30;
  std::size_t FMaxBodyBytes = platform::kDefaultMaxHttpBodyBytes;

  std::uint64_t FTextFormatStamp = 0;  // changes with every text format
  std::mutex FRefreshLock;  // a refresh tick against the writing of settings
  std::mutex FTimerLock;    // the refresh timer's life
  std::unique_ptr<foundation::TTimerThread> FTimer;
  std::unique_ptr<foundation::TTimerThread> FDelayedDataChangeTimer;
  std::atomic<bool> FPresetMode{false};
  std::atomic<bool> FShutDown{false};

  std::mutex FTokenClientLock;
  platform::THttpClient* FTokenClient = nullptr;  // of the token request under way
  // Token state, under FRefreshLock.
  std::string FAccessTokenValue;
  std::string FRefreshTokenValue;
  std::int64_t FTokenExpiresIn = 0;  // seconds
  std::int64_t FAccessTokenGeneratedStartTime = 0;  // ms on FClock; 0: no token
};

}  // namespace quillan::plugins::rss
