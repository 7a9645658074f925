#pragma once

// The base of the HTTP feed sources (one fetched document or text per URL): on the source
// base's name, user data and wrapper link, the settings, the poll thread of static mode,
// and the result cache and download queue of the table modes with their on-demand wait. A
// source adds its data, its requests, its refresh timer and how its settings change.
//
// Lock order: the source's refresh lock, then FLock, then the cache's or queue's lock.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "contract/http_download_queue.h"
#include "contract/http_poll_thread.h"
#include "contract/http_source_settings.h"
#include "contract/quillan_interfaces.h"
#include "contract/result_cache.h"
#include "contract/source_base.h"
#include "contract/wrapper_link.h"
#include "foundation/string_tools.h"
#include "platform/event.h"
#include "platform/tick_clock.h"
#include "platform/url_redaction.h"

namespace quillan::contract {

// TSettings: a THttpSourceSettings; TPollSettings: what the source's poll thread takes.
template <class TSettings, class TPollSettings = THttpPollSettings>
class THttpFeedSource : public TQuillanSourceBase {
 public:
  // The settings dialog: edits Settings; true on OK.
  using TDialogRunner = std::function<bool(TSettings& Settings)>;

  void UnlinkWrapper() override {
    // The poll thread calls the wrapper: it ends first, as the file sources' input does.
    StopPolling();
    FLink.Unlink();
  }
  std::string GetConfigDescription() override {
    // The host logs it when sources come and go.
    std::lock_guard lock(FLock);
    std::string text = platform::RedactURL(FSettings.URL, Secrets());
    if (!FSettings.XSLTFileName.empty()) text += " (xslt: " + FSettings.XSLTFileName + ")";
    return text;
  }
  void EndGetData() override {}
  bool BeginUpdates() override {
    FLock.lock();
    return true;
  }
  void EndUpdates() override { FLock.unlock(); }
  void GetCaps(TQuillanCaps& Caps) override {
    std::lock_guard lock(FLock);
    Caps.bHasRuntimeForm = false;
    Caps.bPrefetchData = FSettings.DynamicURL;
  }
  // The table presets in the table modes, else the one unnamed table.
  bool GetTables(IXML* xml) override {
    std::lock_guard lock(FLock);
    const std::vector<std::string> names = FSettings.IsTableMode() ? PresetNames() : std::vector<std::string>();
    if (names.empty())
      WriteUnnamedTable(xml);
    else
      WriteTableList(xml, names);
    return true;
  }

  void SetDialogRunner(TDialogRunner Runner) {
    std::lock_guard lock(FLock);
    FDialogRunner = std::move(Runner);
  }
  TSettings Settings() {
    std::lock_guard lock(FLock);
    return FSettings;
  }
  bool IsTableMode() {
    std::lock_guard lock(FLock);
    return FSettings.IsTableMode();
  }

  // Static mode: (re)starts the poll thread on the URL setting; false (none runs) in the
  // table modes and without a URL.
  bool StartPolling() {
    StopPolling();
    TPollSettings settings;
    {
      std::lock_guard lock(FLock);
      if (FSettings.IsTableMode() || FSettings.URL.empty()) return false;
      PollSettings(settings);
      settings.URL = foundation::EnsureURLScheme(FSettings.URL);
      settings.Interval = FSettings.Interval;
      settings.SaveData = FSettings.SaveData;
    }
    std::unique_ptr<THttpPollThread> thread = NewPollThread(std::move(settings));
    thread->OnData = [this](std::string Body, const std::string& ContentType) {
      PollDataHDL(std::move(Body), ContentType);
    };
    thread->OnError = [this](const std::string& Message) { HandleThreadError(Message); };
    thread->OnGetFolder = [this] { return GetSaveFolder(); };
    FPoll.Start(std::move(thread));
    return true;
  }
  void StopPolling() { FPoll.Stop(); }
  bool Polling() { return FPoll.Running(); }
  std::uint64_t Fetches() { return FPoll.Fetches(); }

  void Log(std::string_view Text, bool IsError = false) { FLink.Log(IsError, Text); }
  void NotifyDataChanged() { FLink.DataChanged(""); }

  TXMLCache& Cache() { return *FCache; }
  THttpQueueManager& Queue() { return *FHTTPThreadPool; }

 protected:
  THttpFeedSource(std::string Name, platform::TTickClock& Clock)
      : TQuillanSourceBase(std::move(Name)), FClock(Clock), FCache(std::make_unique<TXMLCache>(Clock)) {}
  // A source stops its threads and ends its queue in its own destructor: they call it.
  ~THttpFeedSource() override = default;

  // Texts never to be logged; under FLock.
  virtual std::vector<std::string> Secrets() = 0;
  // The names of the table presets, in order; under FLock.
  virtual std::vector<std::string> PresetNames() = 0;
  // Under FLock: the request settings and whatever else the poll thread takes.
  virtual void PollSettings(TPollSettings& Settings) = 0;
  virtual std::unique_ptr<THttpPollThread> NewPollThread(TPollSettings Settings) = 0;
  // The poll thread's body, its failures and the folder of saved bodies ("": none).
  virtual void PollDataHDL(std::string Body, const std::string& ContentType) = 0;
  virtual void HandleThreadError(const std::string& Message) = 0;
  virtual std::string GetSaveFolder() = 0;

  // On demand: acquires Key's entry, starts its download when nobody fetches it, and waits
  // at most DataTimeout for a result; the caller releases the item with Event.
  TCachedItem* AcquireAndWait(const std::string& Key, const std::string& URL, const std::string& XSLTFileName,
                              platform::TEvent& Event, std::string_view TimeoutLine) {
    std::int32_t holders = 0;
    TCachedItem* item = FCache->AcquireCacheItem(Key, &Event, holders);
    bool start = false, valid;
    {
      std::lock_guard lock(FCache->Mutex());
      valid = item->DataValid;
      // Whoever finds the entry without data and without a download starts one; the others
      // wait for the same result.
      if (!valid && !item->DataFetchInProgress) {
        item->DataFetchInProgress = true;
        start = true;
      }
    }
    std::int32_t timeout;
    {
      std::lock_guard lock(FLock);
      timeout = FSettings.DataTimeout;
    }
    if (start) FHTTPThreadPool->Add(Key, URL, XSLTFileName);
    if (!valid && !Event.WaitFor(std::chrono::milliseconds(std::max(timeout, 0)))) Log(TimeoutLine);
    return item;
  }
  // Key's entry as it stands (made when missing), no download started; the caller releases
  // it without an event.
  TCachedItem* AcquireCached(const std::string& Key) {
    std::int32_t holders = 0;
    return FCache->AcquireCacheItem(Key, nullptr, holders);
  }
  // Table presets: only what a preset's download stored, or null. Entries never expire in
  // that mode, so a request's table names no entry of its own: any client could make
  // them without bound.
  TCachedItem* AcquireStored(const std::string& Key) { return FCache->AcquireExisting(Key); }
  // A read in the table modes: fetched on demand (AcquireAndWait) when Dynamic, else
  // AcquireStored (null when nothing is stored). The caller releases the item with Event
  // when Dynamic.
  TCachedItem* AcquireForRead(bool Dynamic, const std::string& Key, const std::string& URL,
                              const std::string& XSLTFileName, platform::TEvent& Event, std::string_view TimeoutLine) {
    return Dynamic ? AcquireAndWait(Key, URL, XSLTFileName, Event, TimeoutLine) : AcquireStored(Key);
  }

  // Configure's first steps: the dialog runner and a copy of the settings for it to edit;
  // false without a dialog (nothing changes). Then Runner on Edited: what it throws is
  // logged and counts as Cancel.
  bool TakeDialog(TDialogRunner& Runner, TSettings& Copy) {
    std::lock_guard lock(FLock);
    Runner = FDialogRunner;
    Copy = FSettings;
    return static_cast<bool>(Runner);
  }
  bool RunDialog(const TDialogRunner& Runner, TSettings& Edited) {
    try {
      return Runner(Edited);
    } catch (const std::exception& e) {
      Log(std::string("Exception in Configure: ") + e.what(), true);
      return false;
    }
  }

  // The end of a table mode's browse data: the data element closed, then the URL (secrets
  // redacted) in "info".
  static void WriteBrowseInfo(IXML* xml, const std::string& URL, const std::vector<std::string>& Secrets) {
    xml->CloseElement();
    xml->CreateElement("info");
    xml->CreateElementWithText("url", platform::RedactURL(URL, Secrets));
    xml->CloseElement();
  }

  // FLock guards the settings, data, last error, formats and flags. Wrapper calls run
  // outside it; UnlinkWrapper waits for those under way.
  std::string FLastError;
  TSettings FSettings;
  TDialogRunner FDialogRunner;
  platform::TTickClock& FClock;
  THttpPollSlot FPoll;
  std::unique_ptr<TXMLCache> FCache;
  std::unique_ptr<THttpQueueManager> FHTTPThreadPool;  // made by the source, with its options
};

}  // namespace quillan::contract
