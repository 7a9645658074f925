#pragma once

// The server's preferences: protocol port, data-request logging, batch output settings and
// the batch fields. One object for the whole run (Preferences()).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/xml_document.h"
#include "platform/export.h"

namespace quillan::server {

class TQuillServer;

enum TDataFormat : std::int32_t { ftXML = 0, ftJSON = 1 };

class QUILLAN_API TQSBatchField {
 public:
  std::int32_t FID = 0;
  std::string FFieldName;
  std::string FQuillanName;
  std::string FColumn;
  std::string FRow;
  std::string FTable;
  std::string FValue;
};

// Owning list of batch fields, normally in ascending id order.
class QUILLAN_API TQSBatchFieldList {
 public:
  // 0: a new field with NextFreeID, appended. Otherwise the field with that id, or a new
  // one with it (the list is then sorted).
  TQSBatchField* Add(std::int32_t UniqueID);
  std::int32_t NextFreeID() const;
  bool DeleteField(std::int32_t UniqueID);
  void Clear();
  void SortBatchList();
  int Count() const { return static_cast<int>(FItems.size()); }
  TQSBatchField* GetItem(int Index) const { return FItems[static_cast<size_t>(Index)].get(); }
  // <items count=".."><item id="" field="" value=""/>...</items>
  void SaveToXML(foundation::TXMLUnicode& XML) const;
  // {"count":n,"items":[{"id":1,"field":"..","value":".."},...]} (UTF-8 text).
  std::string SaveToJSON() const;

 private:
  std::vector<std::unique_ptr<TQSBatchField>> FItems;
};

// A list of texts that connection threads read while the window thread replaces it whole
// (reading a configuration): a reader takes the list as it stands, which no later change
// touches; a change makes a new list and swaps it in.
class QUILLAN_API TSharedTextList {
 public:
  using TList = std::vector<std::string>;

  TSharedTextList() = default;
  TSharedTextList(const TSharedTextList&) = delete;
  TSharedTextList& operator=(const TSharedTextList&) = delete;
  TSharedTextList& operator=(TList Value) {
    Set(std::move(Value));
    return *this;
  }

  void Set(TList Value);
  // The list as it stands; it never changes afterwards.
  std::shared_ptr<const TList> Snapshot() const;
  TList Get() const { return *Snapshot(); }
  bool Empty() const { return Snapshot()->empty(); }

 private:
  mutable std::mutex FLock;
  std::shared_ptr<const TList> FList = std::make_shared<const TList>();
};

class QUILLAN_API TQuillanServerPreferences {
 public:
  static constexpr std::int32_t kDefaultPortNum = 8888;
  static constexpr std::int32_t kDefaultBatchPortNum = 1980;
  static constexpr std::int32_t kDefaultBatchProcessingInterval = 5000;
  static constexpr std::uint32_t kDefaultClientTimeout = 60000;

  TQuillanServerPreferences();

  // Read by connection threads for every "u" request while the dialog or a configuration
  // read writes it.
  std::atomic<bool> LogData{false};
  std::int32_t PortNum = kDefaultPortNum;
  TQuillServer* QuillanServer = nullptr;  // not owned
  bool BatchProcessing = false;
  TDataFormat BatchDataFormat = ftXML;
  std::int32_t BatchPortNum = kDefaultBatchPortNum;
  TQSBatchFieldList BatchList;
  std::int32_t BatchProcessingInterval = kDefaultBatchProcessingInterval;
  bool BatchLogging = false;
  std::string BatchLogDir;
  std::int32_t ReceivedConfigVersion = 1;

  // Addresses (dotted IPv4) besides loopback whose clients may add, delete and configure
  // sources; stored as "adminaddresses", comma-separated, only when not empty. Connection
  // threads check it (AdminAllowed) while reading a configuration replaces it.
  TSharedTextList AdminAddresses;
  // Idle time-out of protocol connections (not stored; start-up options set it).
  std::uint32_t ClientTimeout = kDefaultClientTimeout;

  // The "preferences" element of the configuration: LoadFromXml searches it below the
  // cursor and restores the cursor; SaveToXML writes it at the cursor.
  void LoadFromXml(foundation::TXMLUnicode& XML);
  void SaveToXML(foundation::TXMLUnicode& XML) const;

  // True when a client at Address (IPv4, network byte order) may make administrative requests.
  bool AdminAllowed(std::uint32_t Address) const;
};

// The one preferences object of the process.
QUILLAN_API TQuillanServerPreferences& Preferences();

// The server's data folder (logs, configuration, batch logs), with a trailing "/":
// $XDG_DATA_HOME/Kalvoro/Vorpane/[<parent>/]<executable folder>/, the parent folder's name
// only when a program "../Vorpane" stands beside the executable's folder.
QUILLAN_API std::string GetServerDataFolder();

}  // namespace quillan::server
