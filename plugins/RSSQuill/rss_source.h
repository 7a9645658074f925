#pragma once

// One RSS/HTTP source. In static mode its poll thread fetches the fixed URL and every new
// body becomes the document (XML, JSON) or the text rows served to requests; bodies equal
// to the last one are dropped without a change report. Parsing happens on the poll thread
// outside the source lock; the new data is swapped in under it and DataChanged follows
// after it is released.
//
// The table-preset and on-demand modes keep their settings here and are served by the
// download queue and result cache of the table modes.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "contract/quillan_interfaces.h"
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
using TRSSDialogRunner = std::function<bool(TRSSSettings& Settings)>;

inline constexpr const char* kRSSSourceName = "RSS / HTTP Quillan Source";

class TRSSQuill : public contract::TInterfacedObject<IQuillan> {
 public:
  explicit TRSSQuill(platform::TTickClock& Clock = platform::TTickClock::Default());
  ~TRSSQuill() override;

  // IQuillan
  void Init(IQuillanWrapper* Wrapper) override;
  void UnlinkWrapper() override;
  std::int32_t GetRepresentMode() override;
  bool GetTables(IXML* xml) override;
  bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) override;
  void* GetUserData() override;
  void SetUserData(void* Value) override;
  bool Configure() override;
  std::string GetName() override;
  void SetName(std::string_view Value) override;
  std::string GetConfigDescription() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  bool GetMultiDataFromXML(TXMLUnicode* Request, TResultArray& Data) override;
  bool BeginGetData() override;
  void EndGetData() override;
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;
  std::string GetLastError() override;
  void BeforeDelete() override;
  void BeforeShutdown() override;
  bool BeginUpdates() override;
  void EndUpdates() override;
  bool GetListData(std::string_view Column, std::string_view Row, std::string_view Table, IXML* xml) override;
  void GetCaps(TQuillanCaps& Caps) override;
  void ShowRuntime() override;
  void PrefetchData(TXMLUnicode* Request) override;

  void SetDialogRunner(TRSSDialogRunner Runner);

  // Handles one body of the poll thread (public so it can be driven without a server).
  void RSSThreadDataHDL(std::string Body, const std::string& ContentType);
  void HandleThreadError(const std::string& Message);
  // Folder of saved responses: RSSData/<source name>/ in the common data folder, or ""
  // (with a log line) when the name is not one plain folder name.
  std::string GetSaveFolder();

  void StartPolling();
  void StopPolling();
  bool Polling();
  std::uint64_t Fetches();

  TRSSSettings Settings();
  TDataFormat CurrentDataFormat();
  const std::string& CryptKey() const noexcept { return FCryptKey; }
  // Limits of each fetch (time-outs and body cap), taken by the next StartPolling.
  void SetFetchLimits(std::int32_t ConnectTimeoutMs, std::int32_t LowSpeedTimeSeconds, std::size_t MaxBodyBytes);

  void Log(std::string_view Text, bool IsError = false);
  void NotifyDataChanged();

 private:
  bool FindXMLValue(const TXMLUnicode* Document, std::string_view Column, std::string& Value, std::string_view Row);
  // The text lookup of a request, with its error lines; under the lock.
  bool TextValue(std::string_view Table, std::string_view Column, std::string_view Row, std::string& Value);
  void SetRSSObject(std::unique_ptr<TXMLUnicode> Document);
  void SetTextRows(std::unique_ptr<TTextRows> Rows);
  void UpdateQuoteSettings();  // under the lock
  std::vector<std::string> Secrets();  // under the lock: texts never to be logged

  // Wrapper calls run outside the source lock; UnlinkWrapper waits for those under way.
  template <class TCall>
  void WithWrapper(TCall&& Call);

  std::recursive_mutex FLock;  // settings, data, last error, formats, flags
  std::mutex FWrapperLock;
  std::condition_variable FWrapperIdle;
  IQuillanWrapper* FWrapper = nullptr;
  int FWrapperCalls = 0;

  std::string FName = kRSSSourceName;
  void* FUserData = nullptr;
  std::string FLastError;
  const std::string FCryptKey;
  TRSSSettings FSettings;
  TTextFormat FTextFormat;
  std::unique_ptr<TXMLUnicode> FRSS;
  std::unique_ptr<TTextRows> FRSSTXT;
  std::string FRawFieldData;
  std::string FCurrentData;  // the last body accepted
  TDataFormat FCurrentDataFormat = ftXML;
  bool FLogContentTypeInfo = true;
  TRSSDialogRunner FDialogRunner;

  platform::TTickClock& FClock;
  std::mutex FPollLock;  // the poll thread's life
  std::unique_ptr<TRSSPollThread> FRSSPollThread;
  std::int32_t FConnectTimeoutMs = 10000;
  std::int32_t FLowSpeedTimeSeconds = 30;
  std::size_t FMaxBodyBytes = platform::kDefaultMaxHttpBodyBytes;
};

}  // namespace quillan::plugins::rss
