/*
 * Turns calls into request packets and blocks the caller until the connection thread delivers the
 * matching reply. SendRequest records the awaited type and id and waits on an event;
 * PacketReceived stores new lists, compares the packet with what is awaited and sets the event.
 * Requests run one at a time and must not be made on the connection thread, which has to deliver
 * their replies. A monitor thread sends a noop at intervals; Disconnect stops it before taking
 * down the connection.
 */
#include "client/quillan_server.h"

#include "foundation/base64.h"
#include "foundation/client_protocol.h"
#include "foundation/named_thread_start.h"
#include "foundation/string_tools.h"

namespace quillan::client {

using foundation::SameTextAscii;
using foundation::TXMLElement;
using foundation::TXMLUnicode;

namespace {

constexpr const char* kNotConnected = "Not connected";
constexpr const char* kTimedOut = "Timed out waiting for response from Quillan Server.";

}  // namespace

// ---------------------------------------------------------------------------------------
// TMonitorThread

TMonitorThread::TMonitorThread(TQuillanServer& Server, platform::TTickClock& Clock)
    : FServer(Server), FEvent(false, false, Clock) {}

void TMonitorThread::Start() {
  FThread = foundation::StartNamedThread("QuillanKeepAlive", [this] { Execute(); });
}

void TMonitorThread::Stop() {
  FTerminated.store(true);
  FEvent.Set();
  if (FThread.joinable()) FThread.join();
}

void TMonitorThread::Execute() {
  while (!FTerminated.load()) {
    // The result is not needed: a wake by Stop and an elapsed interval both lead to the flag
    // check. Noops go out whatever other traffic there is.
    FEvent.WaitFor(std::chrono::milliseconds(kNoopIntervalMs));
    if (!FTerminated.load()) FServer.SendNoop();
  }
}

// ---------------------------------------------------------------------------------------
// TQuillanServer

TQuillanServer::TQuillanServer(IQuillanServerOwner& Manager, platform::TTickClock& Clock)
    : FManager(Manager), FClock(Clock), FEvent(false, false, Clock) {}

TQuillanServer::~TQuillanServer() {
  FEvent.Set();
  Disconnect();
}

bool TQuillanServer::Connect(std::string_view Host, std::int32_t Port) {
  Disconnect();
  FConnection = std::make_unique<TQuillanConnection>(*this, kConnectionName);
  // True means only that the thread started; the outcome comes later through StateChanged. The
  // monitor runs either way, but SendNoop sends nothing outside CS_CONNECTED.
  const bool started = FConnection->ConnectTo(Host, static_cast<std::uint16_t>(Port));
  FMonitor = std::make_unique<TMonitorThread>(*this, FClock);
  FMonitor->Start();
  return started;
}

void TQuillanServer::Disconnect() {
  // The keep-alive goes first: it may be sending on the connection.
  if (FMonitor) {
    FMonitor->Stop();
    FMonitor.reset();
  }
  if (FConnection) {
    // Not under FStateLock: a state change the connection is reporting holds its own lock
    // while it waits for that one.
    FConnection->Detach();
    {
      std::lock_guard lock(FStateLock);
      // A detached connection no longer reports states, so the change is announced here, on the
      // caller's thread.
      if (FState.load() != CS_DISCONNECTED) {
        FState.store(CS_DISCONNECTED);
        FManager.StateChanged(CS_DISCONNECTED);
      }
    }
    FConnection->Terminate();
    FConnection->Close();
    // Packets may still be delivered until this returns; Detach stops only state changes.
    FConnection->WaitFor();
    FConnection.reset();
  }
}

void TQuillanServer::SetState(TServerClientState State) {
  // Held through StateChanged to keep notifications in order. The owner must not call Disconnect
  // from there, as it takes this same non-recursive lock.
  std::lock_guard lock(FStateLock);
  if (FState.load() == State) return;
  FState.store(State);
  FManager.StateChanged(State);
}

std::string TQuillanServer::GetLastError() {
  std::lock_guard lock(FResultLock);
  return FLastResult;
}

void TQuillanServer::SetLastErrorText(std::string Text) {
  std::lock_guard lock(FResultLock);
  FLastResult = std::move(Text);
}

void TQuillanServer::SetLastResult(std::int32_t Code, TQuillanConnection& Connection) {
  SetLastErrorText(Connection.LastResult());
}

bool TQuillanServer::BeginRequest() {
  // A drop after this check shows up as a time-out in SendRequest.
  if (FState.load() == CS_CONNECTED && FConnection) return true;
  SetLastErrorText(kNotConnected);
  return false;
}

bool TQuillanServer::SendRequest(TPacket Packet, std::string_view ReplyType, TReply* Reply) {
  std::lock_guard request(FRequestLock);
  {
    // The id is known before the reply can arrive: the packet is queued under this lock.
    std::lock_guard lock(FWaitLock);
    // Drops a signal left by a reply that came just after the previous request timed out.
    FEvent.Reset();
    FReply = TReply{};
    FWaitFor = ReplyType;
    FWaitId = FConnection->SendPacket(std::move(Packet));
  }
  const bool signalled = FEvent.WaitFor(std::chrono::milliseconds(FTimeout.load()));
  TReply reply;
  {
    std::lock_guard lock(FWaitLock);
    FWaitFor.clear();
    FWaitId = 0;
    reply = std::move(FReply);
  }
  if (!signalled) {
    SetLastErrorText(kTimedOut);
    return false;
  }
  SetLastErrorText(reply.Success ? std::string() : reply.Error);
  if (Reply != nullptr) *Reply = std::move(reply);
  return Reply != nullptr ? Reply->Success : reply.Success;
}

void TQuillanServer::PacketReceived(TXMLUnicode& Packet) {
  const TXMLElement* root = Packet.Root();
  if (root == nullptr) return;
  const std::string& type = root->Attrib("type").Value();
  if (type == "quills") {
    std::vector<TQuillanItem> quills;
    for (int i = 0; i < root->Count(); ++i) {
      const TXMLElement* e = root->GetElement(i);
      if (e->Name() == "quill") quills.push_back({e->Attrib("name").Value(), e->Attrib("fname").Value()});
    }
    {
      std::lock_guard lock(FLock);
      // The old list is freed after the lock is released. The swap comes before the reply is
      // matched, so a successful RefreshQuills returns with the new list in place.
      FQuills.swap(quills);
    }
    // FLock is free here, so the owner may read the list from this call.
    FManager.QuillsUpdated();
  } else if (type == "types") {
    std::vector<std::string> names;
    for (int i = 0; i < root->Count(); ++i) {
      const TXMLElement* e = root->GetElement(i);
      if (e->Name() == "type") names.push_back(e->Attrib("name").Value());
    }
    std::lock_guard lock(FLock);
    FTypeNames.swap(names);
  }
  std::lock_guard lock(FWaitLock);
  // Say request 7 timed out and 8 is waiting: an answer with id 7 is dropped below, one without an
  // id is taken if its type fits.
  if (FWaitFor.empty() || !SameTextAscii(type, FWaitFor)) return;
  // A server that echoes ids answers with the request's id: a late answer to an earlier,
  // abandoned request is not this one. Without an id, the type alone decides.
  if (root->AttribExists("id") && root->Attrib("id").Value() != std::to_string(FWaitId)) return;
  // The presence of the attribute decides, not its value.
  FReply.Success = root->AttribExists("success");
  FReply.Error = root->Attrib("error").Value();
  const TXMLElement* cfg = root->ByName("cfg");
  FReply.Config = cfg != nullptr ? cfg->Text().Value() : std::string();
  FEvent.Set();
}

bool TQuillanServer::RefreshQuills() {
  if (!BeginRequest()) return false;
  return SendRequest(TQuillanConnection::CreatePacket("quills"), "quills");
}

bool TQuillanServer::AddQuillan(std::string_view Name, std::string_view TypeName, std::string_view Config) {
  if (!BeginRequest()) return false;
  TPacket packet = TQuillanConnection::CreatePacket("add");
  packet->AddAttrib("name", Name);
  packet->AddAttrib("factory", TypeName);
  packet->AddAttrib("cfg", std::string_view(foundation::EncodeBase64(Config)));
  return SendRequest(std::move(packet), "add");
}

bool TQuillanServer::DeleteQuillan(std::string_view Name) {
  if (!BeginRequest()) return false;
  TPacket packet = TQuillanConnection::CreatePacket("delete");
  packet->AddAttrib("name", Name);
  return SendRequest(std::move(packet), "delete");
}

bool TQuillanServer::GetConfig(std::string_view Name, std::string& Config) {
  Config.clear();
  if (!BeginRequest()) return false;
  TPacket packet = TQuillanConnection::CreatePacket("gc");
  packet->AddAttrib("name", Name);
  TReply reply;
  // The reply to "gc" has the type "config"; the other requests here wait for their own type.
  if (!SendRequest(std::move(packet), "config", &reply)) return false;
  Config = foundation::DecodeConfigText(reply.Config);
  return true;
}

bool TQuillanServer::SetConfig(std::string_view Name, std::string_view Config) {
  if (!BeginRequest()) return false;
  TPacket packet = TQuillanConnection::CreatePacket("sc");
  packet->AddAttrib("name", Name);
  // Sent as a child element, where AddQuillan uses an attribute.
  packet->WriteElement("cfg", std::string_view(foundation::EncodeBase64(Config)));
  return SendRequest(std::move(packet), "sc");
}

void TQuillanServer::SendNoop() {
  if (!FConnection) return;
  // Held over the check and the queuing: SetState needs this lock too, so the state cannot change
  // in between. SendPacket locks it again, which the recursive mutex allows. The catch makes sure
  // UnLock is reached.
  FConnection->Lock();
  try {
    if (FConnection->State() == CS_CONNECTED) FConnection->SendPacket(TQuillanConnection::CreatePacket("noop"));
  } catch (...) {
  }
  FConnection->UnLock();
}

int TQuillanServer::GetCount() {
  std::lock_guard lock(FLock);
  // Disconnect keeps the list, so this counts the last one received.
  return static_cast<int>(FQuills.size());
}

bool TQuillanServer::GetQuill(int Index, TQuillanItem& Item) {
  std::lock_guard lock(FLock);
  // Checked anew because a packet may replace the list after GetCount: with 3 counted and 2 left,
  // index 2 returns false and Item is untouched.
  if (Index < 0 || Index >= static_cast<int>(FQuills.size())) return false;
  Item = FQuills[static_cast<std::size_t>(Index)];
  return true;
}

bool TQuillanServer::FindQuill(std::string_view Name, TQuillanItem& Item) {
  std::lock_guard lock(FLock);
  bool found = false;
  for (const TQuillanItem& quill : FQuills) {
    // There is no early exit, so the last match wins: with "Cam" and "CAM" listed, "cam" gives the
    // second. An empty Name matches only an empty entry.
    if ((Name.empty() && quill.FName.empty()) ||
        (!Name.empty() && !quill.FName.empty() && SameTextAscii(quill.FName, Name))) {
      Item = quill;
      found = true;
    }
  }
  return found;
}

int TQuillanServer::GetTypeCount() {
  std::lock_guard lock(FLock);
  // Stays 0 until a "types" packet arrives.
  return static_cast<int>(FTypeNames.size());
}

bool TQuillanServer::GetTypeName(int Index, std::string& Name) {
  std::lock_guard lock(FLock);
  if (Index < 0 || Index >= static_cast<int>(FTypeNames.size())) return false;
  Name = FTypeNames[static_cast<std::size_t>(Index)];
  return true;
}

}  // namespace quillan::client
