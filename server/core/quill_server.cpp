#include "server/core/quill_server.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "server/core/quill_client.h"
#include "server/core/server_log.h"

namespace quillan::server {

using foundation::TXMLUnicode;

TQuillServer::TQuillServer(TQuillanServerPreferences& Prefs)
    : foundation::TSocketServer(true), FPrefs(Prefs), FEventLinks(std::make_unique<contract::TEventLinks>()),
      FFactories(std::make_unique<TQuillanFactories>()) {
  SetVerboseLogging(true);
  ClientClass = [this] { return static_cast<foundation::TSocketClient*>(new TQuillClient(this)); };
  FFactories->OnQuillanChanged = [this](TQuillan& s, std::string_view t) { QuillanChanged(s, t); };
  FFactories->OnQuillanAdded = [this](TQuillan& s) { QuillanAdded(s); };
  FFactories->OnQuillanDeleted = [this](TQuillan& s) { QuillanDeleted(s); };
  FFactories->OnQuillanRename = [this](TQuillan& s, std::string_view n) { QuillanRenamed(s, n); };
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

TQuillServer::~TQuillServer() {
  // Connections first: no request may reach the host while it goes.
  Stop();
  FEventLinks.reset();
  FFactories.reset();
}

void TQuillServer::Clear() {
  const std::vector<TQuillanPtr> quills = FFactories->Quills();
  for (auto it = quills.rbegin(); it != quills.rend(); ++it) FFactories->DeleteQuill(*it);
  FFactories->ClearUnknownEntries();
}

void TQuillServer::DoLog(const std::string& Msg) { LogLine(Msg, true); }

void TQuillServer::LogLine(const std::string& Msg, bool Flush) {
  if (OnLog) {
    try {
      OnLog(Msg, Flush);
    } catch (...) {
    }
    return;
  }
  ServerLog(Msg, Flush);
}

void TQuillServer::RegisterClient(TQuillClient* Client) {
  Lock();
  if (std::find(FClients.begin(), FClients.end(), Client) == FClients.end()) FClients.push_back(Client);
  UnLock();
}

void TQuillServer::UnregisterClient(TQuillClient* Client) {
  Lock();
  FClients.erase(std::remove(FClients.begin(), FClients.end(), Client), FClients.end());
  UnLock();
}

int TQuillServer::RegisteredClientCount() {
  Lock();
  const int n = static_cast<int>(FClients.size());
  UnLock();
  return n;
}

void TQuillServer::PushToClients(TXMLUnicode& Packet) {
  // Framed once, shared by every connection's queue.
  auto bytes = std::make_shared<std::string>();
  if (!TQuillClient::FramePacket(Packet, *bytes)) return;
  std::shared_ptr<const std::string> shared = std::move(bytes);
  Lock();
  try {
    for (TQuillClient* client : FClients) client->QueueFramed(shared);
  } catch (...) {
  }
  UnLock();
}

void TQuillServer::QuillanChanged(TQuillan& Source, std::string_view Table) {
  try {
    auto packet = TQuillClient::NewPacket("c");
    packet->AddAttrib("n", std::string_view(Source.Name()));
    packet->AddAttrib("t", Table);
    PushToClients(*packet);
    // Batch output knows whether it runs; the preferences belong to the window thread.
    if (OnBatchDataChanged) OnBatchDataChanged(Source);
  } catch (...) {
    LogLine("Exception in OnQuillanChanged", true);
  }
}

void TQuillServer::QuillanAdded(TQuillan& Source) {
  auto packet = TQuillClient::NewPacket("newquill");
  if (Source.ToPacket(*packet)) PushToClients(*packet);
}

void TQuillServer::QuillanDeleted(TQuillan& Source) {
  auto packet = TQuillClient::NewPacket("delquill");
  if (Source.ToPacket(*packet)) PushToClients(*packet);
}

void TQuillServer::QuillanRenamed(TQuillan& Source, std::string_view NewName) {
  auto packet = TQuillClient::NewPacket("renamequill");
  packet->AddAttrib("newname", NewName);
  if (Source.ToPacket(*packet)) PushToClients(*packet);
}

}  // namespace quillan::server
