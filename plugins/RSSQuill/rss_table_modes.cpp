// The table modes of the RSS/HTTP source: on-demand and table-preset requests over the
// result cache, the download queue's data step, the refresh timer and change reports.
#include <algorithm>
#include <chrono>

#include "contract/document_browse.h"
#include "contract/quillan_utils.h"
#include "foundation/xml_conversions.h"
#include "platform/url_redaction.h"
#include "plugins/RSSQuill/rss_source.h"
#include "plugins/RSSQuill/rss_url.h"

namespace quillan::plugins::rss {

namespace {

// Text rows split from one stored text with one text format.
struct TCachedRows {
  // The value of FTextFormatStamp at the time of the split; a different current value means the
  // rows are out of date.
  std::uint64_t FormatStamp;
  TTextRows Rows;
};

}  // namespace

// The general settings go in first, then the fields specific to this source. The fetch limits come
// from SetFetchLimits, not from the saved settings.
void TRSSQuill::RequestSettings(contract::THttpQueueSettings& Q) {
  FSettings.RequestSettings(Q);
  Q.PreemptiveAuth = FSettings.PreemptiveAuth;
  Q.DataFormat = FSettings.DataFormat;
  Q.DataEncoding = FSettings.Encoding;
  Q.ConnectTimeoutMs = FConnectTimeoutMs;
  Q.LowSpeedTimeSeconds = FLowSpeedTimeSeconds;
  Q.MaxBodyBytes = FMaxBodyBytes;
}

void TRSSQuill::ApplyHTTPSettings() {
  contract::THttpQueueSettings q;
  RequestSettings(q);
  // DynamicURL wins when both options are set. The flag is atomic because CacheDataChanged reads
  // it without taking the source lock.
  FPresetMode.store(!FSettings.DynamicURL && FSettings.UseTables);
  FHTTPThreadPool->SetSettings(q);
  // Only on-demand mode passes on the configured time-out; the other modes pass 0.
  FCache->SetCacheTimeout(FSettings.DynamicURL ? FSettings.CacheTimeout : 0);
}

void TRSSQuill::SettingsChanged() {
  // A token belongs to the settings that asked for it: the next tick asks anew.
  FAccessTokenValue.clear();
  FRefreshTokenValue.clear();
  FTokenExpiresIn = 0;
  FAccessTokenGeneratedStartTime = 0;
  ApplyHTTPSettings();
}

void TRSSQuill::StartRefreshTimer() {
  // Idles the old interval first, so a change to static mode or to an interval of 0 leaves no
  // ticks behind.
  StopRefreshTimer();
  std::int32_t interval;
  {
    std::lock_guard lock(FLock);
    if (!FSettings.IsTableMode() || FSettings.Interval <= 0) return;
    // Intervals below 500 are raised: 200 becomes 500, while 5000 stays.
    interval = std::max(FSettings.Interval, 500);
  }
  std::lock_guard timerLock(FTimerLock);
  // Checked under FTimerLock, which EndRefreshing takes after setting the flag, so no timer can
  // appear once it has collected the last one.
  if (FShutDown.load()) return;
  if (!FTimer) {
    FTimer = std::make_unique<foundation::TTimerThread>("RSSRefreshTimer", FClock);
    FTimer->OnTimer = [this] { RefreshTick(); };
    // Handler and interval are in place before the thread starts.
    FTimer->ResetTimer(interval, true);
    FTimer->Start();
  } else {
    FTimer->ResetTimer(interval, true);
  }
}

void TRSSQuill::StopRefreshTimer() {
  std::lock_guard timerLock(FTimerLock);
  // The thread stays alive and idle, so StartRefreshTimer can arm it again.
  if (FTimer) FTimer->ResetTimer(0, false);
}

void TRSSQuill::RefreshTick() {
  if (FShutDown.load()) return;
  // Held for the whole tick, so new settings wait until the token check and the queueing are both
  // done with the same ones.
  std::lock_guard refresh(FRefreshLock);
  bool oauth2, dynamic, presets;
  {
    std::lock_guard lock(FLock);
    oauth2 = FSettings.OAuth2Authorization;
    dynamic = FSettings.DynamicURL;
    presets = FSettings.UseTables;
  }
  // Runs without FLock, so a slow token request does not hold up data requests.
  if (oauth2) CheckToken();
  // On demand there is nothing to download here: the report makes clients ask again, and their
  // requests start the downloads.
  if (dynamic)
    NotifyDataChanged();
  else if (presets)
    QueueTablePresets();
}

void TRSSQuill::QueueTablePresets() {
  std::vector<std::pair<std::string, std::string>> downloads;  // key, URL
  std::string xslt;
  {
    std::lock_guard lock(FLock);
    if (FSettings.TablePresets.Count() == 0 || !FSettings.IsTableMode()) return;
    xslt = FSettings.XSLTFileName;
    for (const auto& preset : FSettings.TablePresets.Items()) {
      // A request finds the stored result only if the URL built from its table name comes out the
      // same as this one, as the cache key is made from the URL.
      std::string url = BuildURL(FSettings, preset->Name, nullptr, preset.get());
      std::string key = contract::MakeCacheKey(url);
      // Collected first and queued after the lock is released, so the source lock is not held
      // during the calls into the queue.
      downloads.emplace_back(std::move(key), std::move(url));
    }
  }
  // A preset whose last download has not ended yet is not queued again.
  for (const auto& [key, url] : downloads) FHTTPThreadPool->Add(key, url, xslt);
}

void TRSSQuill::QueueDataHDL(const contract::THttpDownload& D) {
  std::vector<std::string> secrets;
  {
    std::lock_guard lock(FLock);
    secrets = Secrets();
  }
  // The download may have used an earlier token than the one Secrets() knows now, so its own is
  // hidden too.
  secrets.push_back(D.Settings->OAuth2BearerToken);
  Log("URL: " + platform::RedactURL(D.URL, secrets));
  Log("Content Type: " + D.ContentType);
  TDataFormat detected;
  // Format and encoding come from the settings the download was made with, not from FSettings,
  // which may have changed since.
  const TDataFormat format = ContentTypeToDataFormat(static_cast<TDataFormat>(D.Settings->DataFormat), D.ContentType,
                                                     detected);
  if (format != detected) Log("Error: Mismatch in Content Data Format and Data Format set in Config. Error loading data.");
  TRSSEncoding detectedEncoding;
  const TRSSEncoding encoding =
      CharsetToEncoding(static_cast<TRSSEncoding>(D.Settings->DataEncoding), D.ContentType, detectedEncoding);
  if (encoding != detectedEncoding)
    Log("Warning: Mismatch in Data Content Encoding and RSS Encoding set in Config. Data might not be encoded properly "
        "and may not load.");
  if (!IsKnownEncoding(encoding)) Log("Default encoding is set. Encoding: " + EncodingName(encoding));
  if (format == ftTEXT) {
    // Text is stored whole; CachedRows splits it when a request first reads it.
    FCache->SetData(D.Hash, DecodeBody(D.Body, encoding), true, ftTEXT);
    return;
  }
  auto document = std::make_unique<TXMLUnicode>();
  if (format == ftJSON) {
    // A failure throws before SetData, so nothing is stored here for a body that does not load.
    if (!document->LoadJSONFromBuffer(D.Body.data(), D.Body.size()) || document->Root() == nullptr)
      throw std::runtime_error("The body is not a JSON document.");
  } else {
    std::string error;
    // The error is empty when no transform was involved, hence the general message.
    if (!LoadXMLBody(*document, D.Body, encoding, D.XSLTFileName, error))
      throw std::runtime_error(error.empty() ? "The body is not an XML document." : error);
  }
  FCache->SetData(D.Hash, std::move(document), true, format);
}

// The rows belong to the item, so the reference holds only while the caller keeps the item locked
// and does not split it again.
const TTextRows& TRSSQuill::CachedRows(contract::TCachedItem& Item) {
  auto* rows = static_cast<TCachedRows*>(Item.Derived.get());
  // Rows split at stamp 4 are reused while the stamp is 4; a settings change makes it 5, and the
  // next read splits the text again.
  if (rows == nullptr || rows->FormatStamp != FTextFormatStamp) {
    auto made = std::make_shared<TCachedRows>(TCachedRows{FTextFormatStamp, TTextRows(SplitRows(Item.TXT), FTextFormat)});
    if (FSettings.IgnoreEmptyRow) made->Rows.StripEmptyRows();
    // The pointer is taken before the move, which leaves the shared pointer empty.
    rows = made.get();
    Item.Derived = std::move(made);
  }
  return rows->Rows;
}

bool TRSSQuill::CachedValue(contract::TCachedItem& Item, bool RequireSuccess, std::string_view Table,
                            std::string_view Column, std::string_view Row, std::string& Value) {
  Value.clear();
  if (!Item.DataValid) return false;
  // Makes GetRepresentMode follow the result read last, as presets can differ in format.
  FCurrentDataFormat = static_cast<TDataFormat>(Item.DataFormat);
  if (Item.DataFormat == ftTEXT) {
    return TextValue(CachedRows(Item), Table, Column, Row, Value);
  }
  // The status check applies to documents only; text was already answered above.
  if (RequireSuccess && !Item.ResponseStatus) return false;
  return FindXMLValue(Item.XML.get(), Column, Value, Row);
}

bool TRSSQuill::TableModeValue(TXMLUnicode* Request, std::string_view Table, std::string_view Column,
                               std::string_view Row, std::string& Data) {
  std::string url, xslt;
  bool dynamic;
  {
    std::lock_guard lock(FLock);
    url = BuildURL(FSettings, Table, Request, nullptr);
    xslt = FSettings.XSLTFileName;
    dynamic = FSettings.DynamicURL;
  }
  if (foundation::IsBlankText(url)) return false;
  const std::string key = contract::MakeCacheKey(url);
  if (dynamic) {
    platform::TEvent event(false, false, FClock);
    // Waits without holding FLock, because QueueDataHDL needs it to deliver the very data awaited
    // here.
    contract::TCachedItem* item = AcquireAndWait(key, url, xslt, event, "GetDataFromXML: Wait for data timed out..");
    std::lock_guard lock(FLock);
    bool found;
    {
      std::lock_guard itemLock(FCache->Mutex());
      // A wait that ended without data needs no case of its own: the item is then not valid and
      // the lookup returns false.
      found = CachedValue(*item, true, Table, Column, Row, Data);
    }
    if (found) FRawFieldData = Data;
    // Released after the cache mutex is unlocked and while the event, a local of this call, still
    // exists.
    item->Release(&event);
    return found;
  }
  contract::TCachedItem* item = AcquireStored(key);
  // Presets never start a download from a request; until the refresh timer has brought a result
  // there is nothing to read.
  if (item == nullptr) return false;
  std::lock_guard lock(FLock);
  bool found;
  {
    std::lock_guard itemLock(FCache->Mutex());
    found = CachedValue(*item, false, Table, Column, Row, Data);
  }
  if (found) FRawFieldData = Data;
  item->Release();
  return found;
}

bool TRSSQuill::TableModeBrowse(TXMLUnicode* Request, std::string_view Table, IXML* xml) {
  std::string url, xslt;
  bool dynamic;
  std::vector<std::string> secrets;
  {
    std::lock_guard lock(FLock);
    url = BuildURL(FSettings, Table, Request, nullptr);
    xslt = FSettings.XSLTFileName;
    dynamic = FSettings.DynamicURL;
    secrets = Secrets();
  }
  bool result = false;
  if (!foundation::IsBlankText(url)) {
    const std::string key = contract::MakeCacheKey(url);
    platform::TEvent event(false, false, FClock);
    contract::TCachedItem* item =
        AcquireForRead(dynamic, key, url, xslt, event, "GetBrowseData: Wait for data timed out..");
    // Both locks end with this block, so the release below runs without them.
    if (item != nullptr) {
      std::lock_guard lock(FLock);
      std::lock_guard itemLock(FCache->Mutex());
      if (item->DataValid) {
        if (item->DataFormat == ftTEXT) {
          FCurrentDataFormat = ftTEXT;
          WriteTextBrowseData(CachedRows(*item), FSettings.HeaderRow, xml);
          result = true;
        } else if (item->XML->Root() != nullptr) {
          contract::WriteBrowseElement(item->XML->Root(), xml, true);
          result = true;
        }
      }
    }
    if (item != nullptr) item->Release(dynamic ? &event : nullptr);
  }
  // Written even when the URL is blank or no data came, so the output still carries this
  // information; the secrets are passed along with the URL.
  WriteBrowseInfo(xml, url, secrets);
  return result;
}

void TRSSQuill::PrefetchData(TXMLUnicode* Request) {
  std::string row, column, table, url, xslt;
  contract::ParseFieldRequest(Request, &row, &column, &table);
  std::vector<std::string> secrets;
  {
    std::lock_guard lock(FLock);
    // Only on-demand mode prefetches, since presets are fetched by the refresh timer and static
    // mode by the poll thread.
    if (!FSettings.DynamicURL) return;
    url = BuildURL(FSettings, table, Request, nullptr);
    xslt = FSettings.XSLTFileName;
    secrets = Secrets();
  }
  if (foundation::IsBlankText(url)) return;
  const std::string key = contract::MakeCacheKey(url);
  contract::TCachedItem* item = AcquireCached(key);
  bool start = false;
  {
    std::lock_guard lock(FCache->Mutex());
    // Test and mark happen under one lock, so two prefetches of the same URL cannot both start it.
    if (!item->DataValid && !item->DataFetchInProgress) {
      item->DataFetchInProgress = true;
      start = true;
    }
  }
  if (start) {
    Log("Prefetch: Add URL to HTTP pool: " + platform::RedactURL(url, secrets));
    FHTTPThreadPool->Add(key, url, xslt);
  }
  // Nothing waits here; a later request picks the result up by its key.
  item->Release();
}

// Reports stores in preset mode only. On demand the request waits for its own download, so a
// report for each store is not needed.
void TRSSQuill::CacheDataChanged() {
  // A burst of stores becomes few change reports.
  if (FPresetMode.load() && !FShutDown.load()) FDelayedDataChangeTimer->ResetTimer(25, true);
}

void TRSSQuill::DelayedChangeTick() {
  // Idled first, so a store during the report arms the timer again.
  FDelayedDataChangeTimer->ResetTimer(0, false);
  // Runs on the timer's thread with no source or cache lock held, so clients may read data while
  // handling the report.
  NotifyDataChanged();
}

}  // namespace quillan::plugins::rss
