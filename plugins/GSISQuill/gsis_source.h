#pragma once

// TGSISQuill: serves the latest statistics document that the exporter put, with the
// configured label, into a private message queue; caches it in the server's data folder
// so that it survives a restart; answers value requests by path into it.
//
// Locking: FLock guards the document, the settings and the cache; lookups keep their
// value per request. The reader thread of the connector delivers the messages.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "contract/quillan_interfaces.h"
#include "contract/settings_source.h"
#include "foundation/xml_document.h"
#include "platform/export.h"
#include "platform/tick_clock.h"
#include "plugins/GSISQuill/gsis_connector.h"

namespace quillan::plugins::gsis {

using contract::IXML;
using foundation::TXMLUnicode;

inline constexpr const char* kGSISName = "GSIS Quillan Source";
inline constexpr const char* kGSISDescription = "Provides access to data from the GSIS network.";
inline constexpr std::uint32_t kGSISUID = contract::MakeQuillanUID("GSIS");
inline constexpr const char* kDefaultQueuePath = ".\\Private$\\GSIS Realtime Stats Exporter";

struct TGSISSettings {
  std::string Path;
  std::string Label;
  bool Wrap = false;
  bool CacheResults = true;
};
// The dialog: in-out settings, true on OK.
using TGSISDialogRunner = std::function<bool(TGSISSettings& Settings)>;

// A message body as a document: a byte-order mark decides; without one, UTF-16LE when it
// starts "<" NUL, else UTF-8. Null unless the whole body is one complete document.
QUILLAN_API std::unique_ptr<TXMLUnicode> ReadMessageBody(const std::string& Body);
// A new braced GUID text.
QUILLAN_API std::string NewCacheUID();

class QUILLAN_API TGSISQuill final : public contract::TSettingsSource<TGSISSettings, TGSISDialogRunner> {
 public:
  // DataFolder: where the cache folder goes (ends with "/"); empty: the server's.
  explicit TGSISQuill(platform::TTickClock& Clock = platform::TTickClock::Default(), std::string DataFolder = {});
  ~TGSISQuill() override;

  std::int32_t GetRepresentMode() override { return contract::rmTree; }
  bool GetBrowseData(TXMLUnicode* Request, std::string_view Table, IXML* xml) override;
  bool Configure() override;
  std::string GetConfigDescription() override;
  bool GetDataFromXML(TXMLUnicode* Request, std::string& Data) override;
  bool BeginGetData() override { return true; }
  void EndGetData() override {}
  void SaveToXML(IXML* xml) override;
  void LoadFromXML(IXML* xml) override;
  void BeforeDelete() override;
  bool BeginUpdates() override;
  void EndUpdates() override;

  std::string CacheUID();
  std::string CachePath();
  // The reader thread's entry points (tests call them directly).
  bool AcceptLabel(const std::string& MsgLabel);
  void MessageReceived(const std::string& MsgLabel, const std::string& MsgBody);
  bool Connected() const { return FConnector.Running(); }

 private:
  void Connect();
  void StoreDocument(std::unique_ptr<TXMLUnicode> Document);
  void SaveCache();  // under FLock
  void LoadCache();
  std::string CacheFile();  // under FLock; empty when the label is no plain name
  void Log(bool IsError, const std::string& Msg);

  platform::TTickClock& FClock;
  std::mutex FConfigLock;
  std::unique_ptr<TXMLUnicode> FXML;
  std::string FDataFolder;
  std::string FCacheUID;
  std::string FCurrentMsgBody;  // the reader thread's
  TGSISConnector FConnector;
};

}  // namespace quillan::plugins::gsis
