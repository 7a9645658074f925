#pragma once

// The protocol server: the socket server of the client protocol, the plug-in host, the
// logged-in connections that receive pushes, and the event links through which connection
// threads hand work to the window thread.

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "contract/event_links.h"
#include "foundation/client_protocol.h"
#include "foundation/socket_server.h"
#include "foundation/threads.h"
#include "foundation/xml_document.h"
#include "platform/export.h"
#include "server/core/preferences.h"
#include "server/core/quillan_host.h"

namespace quillan::server {

class TQuillClient;

// Event link codes of the server's links (the window thread listens).
inline constexpr int kLinkRepaint = 0;      // data: TQuillan* (may be null)
inline constexpr int kLinkDeleteSource = 1;  // data: TSourceMessage*
inline constexpr int kLinkAddSource = 2;     // data: TAddSourceMessage*

// Data of a delete handed to the window thread; Done is set when it ran.
struct TSourceMessage {
  TQuillanPtr Source;
  bool Done = false;
};

// An "add" request handed to the window thread; Done is set when it ran.
struct TAddSourceMessage {
  std::string Name;
  std::string Factory;
  std::string Config;  // the settings document as text ("" for defaults)
  bool Done = false;
  std::string Error;  // set instead of Done when the source could not be added
};

using foundation::DecodeConfigText;

class QUILLAN_API TQuillServer : public foundation::TSocketServer {
 public:
  using TLogEvent = std::function<void(const std::string& Msg, bool Flush)>;
  using TBatchEvent = std::function<void(TQuillan& Source)>;

  explicit TQuillServer(TQuillanServerPreferences& Prefs = Preferences());
  ~TQuillServer() override;

  TQuillanServerPreferences& Prefs() const { return FPrefs; }
  TQuillanFactories& Factories() { return *FFactories; }
  contract::TEventLinks& EventLinks() { return *FEventLinks; }

  // Deletes every source, last first.
  void Clear();
  void LoadFromXML(foundation::TXMLUnicode& XML) { FFactories->LoadFromXML(XML); }
  void SaveToXML(foundation::TXMLUnicode& XML) { FFactories->SaveToXML(XML); }

  // Logged-in connections. A connection is registered once, however often it logs in.
  void RegisterClient(TQuillClient* Client);
  void UnregisterClient(TQuillClient* Client);
  int RegisteredClientCount();

  // The work of "add" and "delete" on the window thread.
  void ExecuteAddSource(TAddSourceMessage& Message);
  void ExecuteDeleteSource(TSourceMessage& Message);
  // After a client's add or delete: the configuration is to be written.
  std::function<void()> OnSourcesChanged;

  // A log line: OnLog when set, else the main window's log.
  void LogLine(const std::string& Msg, bool Flush);

  TLogEvent OnLog;
  // Batch output's hook for a source's change. Sources report changes from their own threads
  // until they are shut down, after batch output has gone: setting the hook waits for calls
  // under way, so none runs into a batch output that is being destroyed.
  void SetOnBatchDataChanged(TBatchEvent Event);

 protected:
  void DoLog(const std::string& Msg) override;

 private:
  void QuillanChanged(TQuillan& Source, std::string_view Table);
  void QuillanAdded(TQuillan& Source);
  void QuillanDeleted(TQuillan& Source);
  void QuillanRenamed(TQuillan& Source, std::string_view NewName);
  // Queues a copy of Packet on every registered connection (under the server's lock).
  void PushToClients(foundation::TXMLUnicode& Packet);
  // Hands Bytes to every registered connection (under the server's lock): most are written
  // at once, so with many connections the work is shared with the push workers.
  void HandToClients(const std::shared_ptr<const std::string>& Bytes);

  TQuillanServerPreferences& FPrefs;
  std::unique_ptr<contract::TEventLinks> FEventLinks;
  std::unique_ptr<TQuillanFactories> FFactories;
  std::vector<TQuillClient*> FClients;
  foundation::TThreadPool FPushWorkers;
  std::shared_mutex FBatchHookLock;
  TBatchEvent FOnBatchDataChanged;
};

}  // namespace quillan::server
