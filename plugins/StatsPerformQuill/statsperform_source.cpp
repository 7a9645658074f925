/*
 * Answers requests for single cells, batches of cells and browse trees from documents fetched over
 * HTTP. Without table mode the poll thread's body goes through StatsPerformThreadDataHDL and
 * ParseBody into one document, which FindXMLValue reads. In table mode BuildURL makes the URL, the
 * key made from it names an item in the result cache, and the download queue fills that item
 * through QueueDataHDL. Settings change through ApplySettings, which stops the background work,
 * writes under the locks and starts it again. FLock guards the settings and the document and is
 * taken again in nested calls, so it has to stay re-entrant.
 */
#include "plugins/StatsPerformQuill/statsperform_source.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "contract/document_browse.h"
#include "contract/feed_encoding.h"
#include "contract/http_text.h"
#include "contract/quillan_utils.h"
#include "contract/response_file.h"
#include "foundation/string_tools.h"
#include "foundation/xml_conversions.h"
#include "platform/code_page.h"
#include "platform/url_redaction.h"
#include "platform/xslt.h"

namespace quillan::plugins::statsperform {

namespace {

// The result is UTF-8 text; ParseBody forces that encoding on the loader whenever it has decoded a
// body here.
std::string DecodeBody(std::string_view Bytes, TStatsPerformEncoding Encoding) {
  return contract::DecodeFeedBody(Bytes, Encoding, false);
}

}  // namespace

std::string BuildURL(const TStatsPerformSettings& Settings, std::string_view Table,
                     const foundation::TXMLUnicode* Request, const TTablePreset* Preset) {
  // The first preset with a matching name wins: with "Goals" and "goals" in the list, a request
  // for either gets the first one's value. The pointer leads into Settings.TablePresets, so it
  // holds only while that list is unchanged; the callers hold FLock for this.
  const auto findPreset = [&Settings](std::string_view Name) -> const std::string* {
    for (const auto& preset : Settings.TablePresets)
      if (contract::SameTextIgnoringCase(preset.Name, Name)) return &preset.Value;
    return nullptr;
  };
  // Request parameters are applied twice over.
  return contract::BuildTableURL(Settings, Table, Request, Preset != nullptr ? &Preset->Value : nullptr, findPreset,
                                 2);
}

// The crypt key is read once here, so a later change in the registry reaches only sources created
// afterwards.
TStatsPerformQuill::TStatsPerformQuill(platform::TTickClock& Clock, TUtcClock UtcClock)
    : THttpFeedSource(kStatsPerformSourceName, Clock),
      FCryptKey(StatsPerformCryptKey()),
      FStatsPerform(std::make_unique<TXMLUnicode>()),
      FUtcClock(std::move(UtcClock)) {
  contract::THttpQueueOptions options;
  options.UserAgent = TStatsPerformPollThread::kUserAgent;
  options.ErrorDetailHeader = true;
  options.ErrorLinePrefix = false;
  options.LogErrorFlag = true;
  options.SendBearerToken = false;
  // The queue holds unsigned URLs and signs through this call. Cache keys are made from the
  // unsigned URL as well, so a signature that changes every second does not change the key. The
  // pair is copied under one lock, so a new key is never combined with an old secret.
  options.SignURL = [this](const std::string& URL) {
    std::string key, secret;
    {
      std::lock_guard lock(FSignLock);
      key = FSignKey;
      secret = FSignSecret;
    }
    return SignRequestURL(URL, key, secret, FUtcClock);
  };
  options.LogSecrets = [this] {
    std::lock_guard lock(FSignLock);
    return std::vector<std::string>{FSignPassword, FSignKey, FSignSecret};
  };
  FHTTPThreadPool = std::make_unique<contract::THttpQueueManager>(*FCache, std::move(options));
  // The api_key and sig values are masked before a queue message reaches the log.
  FHTTPThreadPool->OnLog = [this](std::string_view Msg, bool IsError) { Log(RedactSignedURL(Msg), IsError); };
  FHTTPThreadPool->OnData = [this](const contract::THttpDownload& D) { QueueDataHDL(D); };
  // A new cache result sends no change report through this handler; on demand RefreshTick reports
  // on its timer instead.
  FCache->OnDataChange = [] {};
  // ApplyHTTPSettings reads the settings and calls into the queue, so it needs both FLock and the
  // queue created above.
  std::lock_guard lock(FLock);
  ApplyHTTPSettings();
}

// The flag goes up first, so StartRefreshTimer can create no new timer. The timer stops before the
// queue goes, because a tick may add downloads to it. The queue is an inherited member and would
// otherwise outlive FSignLock, FUtcClock and the other members of this class that its callbacks
// use.
TStatsPerformQuill::~TStatsPerformQuill() {
  FShutDown.store(true);
  StopRefreshTimer();
  StopPolling();
  FHTTPThreadPool.reset();
}

std::string TStatsPerformQuill::GetLastError() {
  std::lock_guard lock(FLock);
  return FLastError;
}

// Takes no lock itself; the callers here hold FLock and work on the returned copies after
// releasing it.
std::vector<std::string> TStatsPerformQuill::Secrets() {
  return {FSettings.AuthPassword, FSettings.APIKey, FSettings.Secret};
}

// ---- settings ---------------------------------------------------------------------------

void TStatsPerformQuill::SaveToXML(IXML* xml) {
  std::lock_guard lock(FLock);
  SaveStatsPerformSettings(xml, FSettings, FCryptKey);
}

// Both stops come before the locks: a tick takes FRefreshLock and FLock, and StopRefreshTimer
// waits for the tick, so stopping with either held would deadlock. Apply may write FSettings, the
// document and FLastError directly, since it runs with both locks held.
void TStatsPerformQuill::ApplySettings(const std::function<void()>& Apply) {
  StopPolling();
  StopRefreshTimer();
  {
    std::lock_guard refresh(FRefreshLock);
    std::lock_guard lock(FLock);
    Apply();
    // With the settings, so no request between them queues a download with the old ones.
    ApplyHTTPSettings();
  }
  // Outside the locks again, because StartRefreshTimer begins by stopping a timer and waiting for
  // its tick.
  StartRefreshTimer();
  StartPolling();
}

void TStatsPerformQuill::LoadFromXML(IXML* xml) {
  ApplySettings([&] {
    LoadStatsPerformSettings(xml, FSettings, FCryptKey);
    // Forgets the last body, so the next one is parsed even when its bytes are the same; a new
    // format, encoding or style sheet can make another document of them.
    FCurrentData.clear();
    if (FSettings.URL.empty()) FLastError = "No StatsPerform address set..";
  });
}

bool TStatsPerformQuill::Configure() {
  TStatsPerformDialogRunner runner;
  // The dialog edits a separate copy, so a cancelled dialog leaves the settings in use untouched.
  TStatsPerformSettings edited;
  if (!TakeDialog(runner, edited) || !RunDialog(runner, edited)) return false;  // the running parts were never stopped
  bool empty = false;
  ApplySettings([&] {
    FSettings = std::move(edited);
    FCurrentData.clear();
    // Zero counts as never queued, so every preset is due at the first tick under the new
    // settings.
    for (auto& preset : FSettings.TablePresets) preset.LastQueryTickCount = 0;
    empty = FSettings.URL.empty();
    if (empty) {
      // The presets stay: in table-preset mode they are whole URLs of their own.
      FLastError = "No StatsPerform address set.";
      // An empty document takes the place of the old one, so values of the former address are no
      // longer served.
      FStatsPerform = std::make_unique<TXMLUnicode>();
    }
  });
  // Logged after ApplySettings has returned, with its locks released.
  if (empty) Log("No StatsPerform address set.");
  return true;
}

// ---- polling ----------------------------------------------------------------------------

void TStatsPerformQuill::StartPolling() {
  if (THttpFeedSource::StartPolling()) Log("Stats Perform API Quillan Started...");
}

void TStatsPerformQuill::PollSettings(TStatsPerformPollSettings& Settings) {
  RequestSettings(Settings);
  // The poll thread carries the key and secret in its own settings, while the queue reads the
  // copies kept under FSignLock.
  Settings.APIKey = FSettings.APIKey;
  Settings.Secret = FSettings.Secret;
}

std::unique_ptr<contract::THttpPollThread> TStatsPerformQuill::NewPollThread(TStatsPerformPollSettings Settings) {
  return std::make_unique<TStatsPerformPollThread>(std::move(Settings), FUtcClock, FClock);
}

void TStatsPerformQuill::HandleThreadError(const std::string& Message) {
  std::string text;
  {
    std::lock_guard lock(FLock);
    // Two passes: the first masks the api_key and sig parameters by name, the second is given the
    // configured secrets. Masking comes before storing, so GetLastError and the log both get the
    // masked text.
    text = platform::RedactURL(RedactSignedURL(Message), Secrets());
    FLastError = text;
  }
  Log(text, true);
}

std::string TStatsPerformQuill::GetSaveFolder() { return contract::ResponseFolder(FLink, "StatsPerformData"); }

// Returns null when the body gives no document with a root. The callers differ: the poll path then
// keeps serving the former document, the queue path throws.
std::unique_ptr<TXMLUnicode> TStatsPerformQuill::ParseBody(std::string_view Body, TDataFormat Format,
                                                           TStatsPerformEncoding Encoding,
                                                           const std::string& XSLTFileName) {
  auto document = std::make_unique<TXMLUnicode>();
  // For JSON neither Encoding nor the style sheet has any effect.
  if (Format == ftJSON) {
    if (!document->LoadJSONFromBuffer(Body.data(), Body.size()) || document->Root() == nullptr) return nullptr;
    return document;
  }
  if (!XSLTFileName.empty()) {
    std::string result, error;
    bool success = false;
    // This path decodes the body as UTF-8 whatever Encoding says, and the transformed text is
    // loaded as UTF-8 too.
    if (platform::TransformXMLWithFile(DecodeBody(Body, encodeUTF8), std::string(), XSLTFileName, result, error,
                                       true)) {
      document->SetForcedEncoding(platform::TTextEncoding::teUTF8);
      success = document->LoadFromBuffer(result.data(), result.size()) && document->Root() != nullptr;
    }
    // Covers both a failed transformation and a result without a root; the raw body is not tried
    // in its place.
    if (!success) {
      Log("Error in NewStatsPerform.LoadFromString for StatsPerform connection, Value: " + result, true);
      return nullptr;
    }
    return document;
  }
  // With encodeAuto the raw bytes go to the loader as they are. Otherwise the text is already
  // converted, and forcing UTF-8 keeps a declaration such as ISO-8859-1 in the body from being
  // applied to it again.
  const std::string text = Encoding == encodeAuto ? std::string(Body) : DecodeBody(Body, Encoding);
  if (Encoding != encodeAuto) document->SetForcedEncoding(platform::TTextEncoding::teUTF8);
  if (!document->LoadFromBuffer(text.data(), text.size()) || document->Root() == nullptr) return nullptr;
  return document;
}

void TStatsPerformQuill::StatsPerformThreadDataHDL(std::string Body, const std::string& ContentType) {
  TDataFormat format;
  TStatsPerformEncoding encoding;
  std::string xslt;
  {
    std::lock_guard lock(FLock);
    // An unchanged body costs no parse and sends no change report. After the settings are loaded
    // FCurrentData is empty, so an empty body also ends here.
    if (Body == FCurrentData) return;
    // Remembered before parsing, so a body that cannot be parsed is not tried again until a
    // different one arrives.
    FCurrentData = Body;
    format = ContentTypeToDataFormat(FSettings.DataFormat, ContentType);
    encoding = FSettings.Encoding;
    xslt = FSettings.XSLTFileName;
  }
  try {
    // Parsed and the old document freed outside the lock.
    std::unique_ptr<TXMLUnicode> document = ParseBody(Body, format, encoding, format == ftXML ? xslt : "");
    if (document) {
      std::lock_guard lock(FLock);
      // After the swap the local pointer owns the old document and outlives the inner lock.
      FStatsPerform.swap(document);
    }
  } catch (const std::exception&) {
    Log("Error in StatsPerformThreadDataHDL for StatsPerform connection", true);
  }
  // Sent without FLock held, and also when parsing failed and the former document stayed.
  NotifyDataChanged();
}

// ---- requests ---------------------------------------------------------------------------

bool TStatsPerformQuill::FindXMLValue(const TXMLUnicode* Document, std::string_view Column, std::string_view Row,
                                      std::string& Value) {
  // The callers already hold FLock; taking it again protects WrapIndices and the document for a
  // direct call too.
  std::lock_guard lock(FLock);
  try {
    return contract::DocumentCellValue(Document, Column, Row, FSettings.WrapIndices, Value);
  } catch (const std::exception&) {
    Log("Error in setting position four for StatsPerform connection", true);
    // A document that throws while being searched counts as a cell not found.
    return false;
  }
}

std::vector<std::string> TStatsPerformQuill::PresetNames() {
  std::vector<std::string> names;
  for (const auto& preset : FSettings.TablePresets) names.push_back(preset.Name);
  return names;
}

// Data is empty whenever no value is found. There are three ways to an answer: the polled
// document, a stored result on demand, or an item obtained through AcquireForRead.
bool TStatsPerformQuill::GetDataFromXML(TXMLUnicode* Request, std::string& Data) {
  Data.clear();
  std::string row, column, table;
  contract::ParseFieldRequest(Request, &row, &column, &table);
  std::string url;
  bool dynamic;
  {
    std::lock_guard lock(FLock);
    if (!FSettings.IsTableMode()) return FindXMLValue(FStatsPerform.get(), column, row, Data);
    url = BuildURL(FSettings, table, Request, nullptr);
    dynamic = FSettings.DynamicURL;
  }
  if (foundation::IsBlankText(url)) return false;
  const std::string key = contract::MakeCacheKey(url);
  if (dynamic) {
    // A stored result needs neither an event nor the wait.
    contract::TCachedItem* hit = AcquireCached(key);
    bool valid, found = false;
    {
      std::lock_guard lock(FLock);
      // FLock comes before the cache's mutex, in the class's lock order. The mutex stays held
      // during the search because a finished download can replace the item's document.
      std::lock_guard itemLock(FCache->Mutex());
      valid = hit->DataValid;
      if (valid && hit->ResponseStatus) found = FindXMLValue(hit->XML.get(), column, row, Data);
    }
    hit->Release();
    // A valid item ends the request even when its ResponseStatus is false, so a stored failure is
    // answered with false at once instead of being waited for again.
    if (valid) return found;
  }
  platform::TEvent event(false, false, FClock);
  // A request waits for its download holding the source lock, as the server expects of
  // a text request; the queue's workers never take it.
  std::lock_guard wait(FLock);
  contract::TCachedItem* item =
      AcquireForRead(dynamic, key, url, std::string(), event, "GetDataFromXML: Wait for data timed out..");
  if (item == nullptr) return false;
  bool found = false;
  {
    std::lock_guard lock(FLock);
    std::lock_guard itemLock(FCache->Mutex());
    // On demand the response must also have succeeded; with presets a valid document is enough.
    if (item->DataValid && (!dynamic || item->ResponseStatus)) found = FindXMLValue(item->XML.get(), column, row, Data);
  }
  // The event is local to this call, so on demand it is handed to Release along with the
  // reference.
  item->Release(dynamic ? &event : nullptr);
  return found;
}

// Returns false only on demand. Otherwise it returns true even when nothing was found, and the
// entries of Data without a value keep what the caller put there.
bool TStatsPerformQuill::GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) {
  std::lock_guard lock(FLock);
  if (FSettings.DynamicURL) return false;
  if (Request == nullptr || Request->Current() == nullptr) return true;
  const foundation::TXMLElement* request = Request->Current();
  const std::string table = contract::ResolveRequestKey(request->Attrib("t").Value(), Request);
  contract::TCachedItem* item = nullptr;
  if (FSettings.UseTables) {
    const std::string url = BuildURL(FSettings, table, Request, nullptr);
    if (foundation::IsBlankText(url)) return true;
    item = AcquireStored(contract::MakeCacheKey(url));
    if (item == nullptr) return true;
  }
  std::size_t index = 0;
  {
    // Stays empty for the polled document, which FLock alone protects.
    std::unique_lock<std::mutex> itemLock;
    if (item != nullptr) itemLock = std::unique_lock<std::mutex>(FCache->Mutex());
    // An item without valid data gives a null document, so its cells go through the loop like any
    // others.
    const TXMLUnicode* document =
        item != nullptr ? (item->DataValid ? item->XML.get() : nullptr) : FStatsPerform.get();
    for (int i = 0; i < request->Count() && index < Data.size(); ++i) {
      const foundation::TXMLElement* cell = request->GetElement(i);
      if (cell == nullptr || cell->Name() != "mr") continue;
      const std::string column = contract::ResolveRequestKey(cell->Attrib("c").Value(), Request);
      const std::string row = contract::ResolveRequestKey(cell->Attrib("r").Value(), Request);
      std::string value;
      if (FindXMLValue(document, column, row, value)) Data[index] = value;
      // Counts "mr" elements, found or not, so each value keeps its place: for the children mr, x,
      // mr the loop fills Data[0] and Data[1].
      ++index;
    }
  }
  if (item != nullptr) item->Release();
  return true;
}

bool TStatsPerformQuill::GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) {
  std::string url;
  bool dynamic;
  std::vector<std::string> secrets;
  {
    std::lock_guard lock(FLock);
    if (!FSettings.IsTableMode()) {
      if (FStatsPerform == nullptr || FStatsPerform->Root() == nullptr) return false;
      contract::WriteBrowseElement(FStatsPerform->Root(), xml, true);
      return true;
    }
    url = BuildURL(FSettings, Table, Request, nullptr);
    dynamic = FSettings.DynamicURL;
    // Copied together with the URL, so both belong to the same settings when WriteBrowseInfo uses
    // them after the lock is gone.
    secrets = Secrets();
  }
  bool result = false;
  if (!foundation::IsBlankText(url)) {
    const std::string key = contract::MakeCacheKey(url);
    platform::TEvent event(false, false, FClock);
    std::lock_guard wait(FLock);
    contract::TCachedItem* item =
        AcquireForRead(dynamic, key, url, std::string(), event, "GetBrowseData: Wait for data timed out..");
    if (item != nullptr) {
      {
        std::lock_guard lock(FLock);
        std::lock_guard itemLock(FCache->Mutex());
        if (item->DataValid && item->XML->Root() != nullptr) {
          contract::WriteBrowseElement(item->XML->Root(), xml, true);
          result = true;
        }
      }
      item->Release(dynamic ? &event : nullptr);
    }
  }
  // Written in table mode even when the URL is blank or no document came, while the return value
  // tells whether a tree was written.
  WriteBrowseInfo(xml, url, secrets);
  return result;
}

void TStatsPerformQuill::PrefetchData(TXMLUnicode* Request) {
  std::string row, column, table, url;
  contract::ParseFieldRequest(Request, &row, &column, &table);
  std::vector<std::string> secrets;
  {
    std::lock_guard lock(FLock);
    if (!FSettings.DynamicURL) return;
    url = BuildURL(FSettings, table, Request, nullptr);
    secrets = Secrets();
  }
  if (foundation::IsBlankText(url)) return;
  const std::string key = contract::MakeCacheKey(url);
  contract::TCachedItem* item = AcquireCached(key);
  bool start = false;
  {
    std::lock_guard lock(FCache->Mutex());
    // A reference count of 1 means only this call holds the item; with 2 another request is using
    // it and the prefetch stays out. The check and the flag share one lock, so of two prefetches
    // for the same URL the second sees the fetch in progress.
    if (!item->DataValid && !item->DataFetchInProgress && item->RefCount() == 1) {
      item->DataFetchInProgress = true;
      start = true;
    }
  }
  if (start) {
    Log("Prefetch: Add URL to HTTP pool: " + platform::RedactURL(url, secrets));
    FHTTPThreadPool->Add(key, url);
  }
  item->Release();
}

// ---- table modes ------------------------------------------------------------------------

void TStatsPerformQuill::RequestSettings(contract::THttpQueueSettings& Q) {
  FSettings.RequestSettings(Q);
  // Format and encoding travel with the queue's settings, so QueueDataHDL can parse a body without
  // reading FSettings.
  Q.DataFormat = FSettings.DataFormat;
  Q.DataEncoding = FSettings.Encoding;
}

void TStatsPerformQuill::ApplyHTTPSettings() {
  contract::THttpQueueSettings q;
  RequestSettings(q);
  {
    // The signing copies are renewed before the queue gets its new settings, so a download started
    // under those settings is not signed with the old key.
    std::lock_guard sign(FSignLock);
    FSignKey = FSettings.APIKey;
    FSignSecret = FSettings.Secret;
    FSignPassword = FSettings.AuthPassword;
  }
  FHTTPThreadPool->SetSettings(q);
  // Presets due together are fetched one after the other.
  FHTTPThreadPool->SetDelayAfterRequest(!FSettings.DynamicURL && FSettings.UseTables ? 1000 : 0);
  // The configured time-out counts on demand only; with presets each preset's interval decides
  // when its URL is fetched again.
  FCache->SetCacheTimeout(FSettings.DynamicURL ? FSettings.CacheTimeout : 0);
}

void TStatsPerformQuill::StartRefreshTimer() {
  StopRefreshTimer();
  std::int32_t period;
  bool presets;
  {
    std::lock_guard lock(FLock);
    if (!FSettings.IsTableMode() || FSettings.Interval <= 0) return;
    presets = !FSettings.DynamicURL;
    // In milliseconds. Preset intervals are whole seconds checked every 250 ms; on demand 200 is
    // raised to 500 and 2000 stays 2000.
    period = presets ? 250 : std::max(FSettings.Interval, 500);
  }
  std::lock_guard timerLock(FTimerLock);
  // Checked under FTimerLock: the destructor raises the flag before it takes this lock, so either
  // the flag is seen here or the new timer is found and stopped there.
  if (FShutDown.load()) return;
  if (!FTimer) {
    FTimer = std::make_unique<foundation::TTimerThread>("StatsPerformRefresh", FClock);
    FTimer->OnTimer = [this] { RefreshTick(); };
    FTimer->Start();
  }
  // Presets are due at once; on demand the first change report comes one period later.
  FTimer->ResetTimer(period, presets);
}

// Must not be called with FRefreshLock or FLock held, since the tick it waits for takes both. The
// timer is moved out first, so FTimerLock is free during the wait.
void TStatsPerformQuill::StopRefreshTimer() {
  std::unique_ptr<foundation::TTimerThread> timer;
  {
    std::lock_guard timerLock(FTimerLock);
    timer = std::move(FTimer);
  }
  if (timer) timer->Shutdown();  // waits for a tick under way
}

void TStatsPerformQuill::RefreshTick() {
  if (FShutDown.load()) return;
  // Held for the whole tick, so ApplySettings cannot change the mode between reading it and acting
  // on it.
  std::lock_guard refresh(FRefreshLock);
  bool dynamic, presets;
  {
    std::lock_guard lock(FLock);
    dynamic = FSettings.DynamicURL;
    presets = FSettings.UseTables;
  }
  if (dynamic)
    NotifyDataChanged();
  else if (presets)
    QueueTablePresets();
}

void TStatsPerformQuill::QueueTablePresets() {
  std::vector<std::pair<std::string, std::string>> downloads;  // key, URL
  {
    std::lock_guard lock(FLock);
    if (FSettings.TablePresets.empty() || !FSettings.IsTableMode()) return;
    const std::int64_t now = FClock.NowMs();
    for (auto& preset : FSettings.TablePresets) {
      // 64-bit ticks do not wrap; a preset never queued is due at once.
      if (preset.LastQueryTickCount != 0 && now - preset.LastQueryTickCount < std::int64_t{preset.Interval} * 1000)
        continue;
      // A clock reading of 0 is stored as 1, because 0 would make the preset due again at the next
      // tick.
      preset.LastQueryTickCount = now == 0 ? 1 : now;
      std::string url = BuildURL(FSettings, preset.Name, nullptr, &preset);
      // std::move is only a cast here; the string is moved inside emplace_back, after MakeCacheKey
      // has read it.
      downloads.emplace_back(contract::MakeCacheKey(url), std::move(url));
    }
  }
  for (const auto& [key, url] : downloads) FHTTPThreadPool->Add(key, url);
}

// Works from the download's own settings and takes no FLock: a request may be holding that lock
// while it waits for this very download. No style sheet is applied to queued bodies.
void TStatsPerformQuill::QueueDataHDL(const contract::THttpDownload& D) {
  const auto encoding = static_cast<TStatsPerformEncoding>(D.Settings->DataEncoding);
  const TDataFormat format = ContentTypeToDataFormat(static_cast<TDataFormat>(D.Settings->DataFormat), D.ContentType);
  std::unique_ptr<TXMLUnicode> document = ParseBody(D.Body, format, encoding, std::string());
  if (!document) throw std::runtime_error("The body is not a document.");
  FCache->SetData(D.Hash, std::move(document), true, format);
}

}  // namespace quillan::plugins::statsperform
