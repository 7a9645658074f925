/*
 * Puts the reference-counted interface that hosts use in front of a TQuillanServer. Requests go
 * down to FServer, and those such as Connect or AddQuillan turn an exception into false.
 * Notifications come back through StateChanged and QuillsUpdated, which queue them in FEvents
 * until the host calls DispatchEvents. The sink list is guarded by FSinkLock, which is let go
 * before the event callbacks run, so a sink may call back into the client.
 */
#include "client/quillan_client.h"

namespace quillan::client {

TQuillanClient* TQuillanClient::Create(platform::TTickClock& Clock) {
  try {
    auto* client = new TQuillanClient(Clock);
    // The event descriptor can fail to open, for instance when the process has too many open. Such
    // an object is useless to a host, so it is released and the caller gets null.
    if (client->FEvents.Valid()) return client;
    client->Release();
  } catch (...) {
  }
  return nullptr;
}

TQuillanClient::TQuillanClient(platform::TTickClock& Clock)
    : FServer(std::make_unique<TQuillanServer>(*this, Clock)) {}

TQuillanClient::~TQuillanClient() {
  // The server goes first because it reports to this object; after that no notification can arrive
  // while the sinks and the queue are taken down.
  FServer.reset();
  for (TSink& s : FSinks) s.Sink->Release();
}

bool TQuillanClient::Connect(std::string_view Host, std::int32_t Port) {
  try {
    return FServer->Connect(Host, Port);
  } catch (...) {
    return false;
  }
}

bool TQuillanClient::Connected() { return FServer->GetState() == CS_CONNECTED; }

void TQuillanClient::Disconnect() { FServer->Disconnect(); }

// Relies on both enums numbering their states alike. DispatchEvents makes the same conversion from
// the queued number.
ConnectionState TQuillanClient::State() { return static_cast<ConnectionState>(FServer->GetState()); }

void TQuillanClient::RefreshQuills() {
  try {
    FServer->RefreshQuills();
  } catch (...) {
  }
}

std::int32_t TQuillanClient::QuillCount() { return FServer->GetCount(); }

namespace {
// A snapshot of the entry Find picks, or none.
template <class TFind>
bool MakeQuillan(IvoQuillan** Quillan, TFind Find) {
  // Checked before Find runs, so no lookup is made whose result could not be delivered.
  if (Quillan == nullptr) return false;
  *Quillan = nullptr;
  try {
    TQuillanItem item;
    if (!Find(item)) return false;
    *Quillan = new TvoQuillan(std::move(item));
    return true;
  } catch (...) {
    return false;
  }
}
}  // namespace

bool TQuillanClient::GetQuillanByIndex(std::int32_t Index, IvoQuillan** Quillan) {
  return MakeQuillan(Quillan, [&](TQuillanItem& Item) { return FServer->GetQuill(Index, Item); });
}

bool TQuillanClient::GetQuillanByName(std::string_view Name, IvoQuillan** Quillan) {
  return MakeQuillan(Quillan, [&](TQuillanItem& Item) { return FServer->FindQuill(Name, Item); });
}

bool TQuillanClient::DeleteQuillan(std::string_view Name) {
  try {
    return FServer->DeleteQuillan(Name);
  } catch (...) {
    return false;
  }
}

bool TQuillanClient::AddQuillan(std::string_view Name, std::string_view TypeName, std::string_view Config) {
  try {
    return FServer->AddQuillan(Name, TypeName, Config);
  } catch (...) {
    return false;
  }
}

std::string TQuillanClient::LastError() { return FServer->GetLastError(); }

bool TQuillanClient::GetConfig(std::string_view Name, std::string& Config) {
  // Emptied first, so that an old text of the caller's is not taken for the answer when the
  // request fails.
  Config.clear();
  try {
    return FServer->GetConfig(Name, Config);
  } catch (...) {
    return false;
  }
}

bool TQuillanClient::SetConfig(std::string_view Name, std::string_view Config) {
  try {
    return FServer->SetConfig(Name, Config);
  } catch (...) {
    return false;
  }
}

std::int32_t TQuillanClient::GetTimeout() { return static_cast<std::int32_t>(FServer->Timeout()); }

void TQuillanClient::SetTimeout(std::int32_t Value) {
  // Raised to the minimum before the cast: 50 becomes 100, while a negative number cast as it is
  // would turn into a time-out of weeks.
  FServer->SetTimeout(static_cast<std::uint32_t>(Value < kMinTimeout ? kMinTimeout : Value));
}

std::int32_t TQuillanClient::TypeCount() { return FServer->GetTypeCount(); }

bool TQuillanClient::GetTypeName(std::int32_t Index, std::string& TypeName) {
  TypeName.clear();
  try {
    return FServer->GetTypeName(Index, TypeName);
  } catch (...) {
    return false;
  }
}

bool TQuillanClient::Advise(IQuillanClientEvents* Sink, std::uint32_t& Cookie) {
  Cookie = 0;
  if (Sink == nullptr) return false;
  try {
    std::lock_guard lock(FSinkLock);
    // Makes room before the reference is taken. The push_back below then cannot fail for lack of
    // memory and leave a reference that nobody releases.
    FSinks.reserve(FSinks.size() + 1);
    Sink->AddRef();
    Cookie = FNextCookie++;
    FSinks.push_back({Cookie, Sink});
    FHadSink.store(true);
    return true;
  } catch (...) {
    return false;
  }
}

bool TQuillanClient::Unadvise(std::uint32_t Cookie) {
  IQuillanClientEvents* sink = nullptr;
  {
    std::lock_guard lock(FSinkLock);
    for (auto it = FSinks.begin(); it != FSinks.end(); ++it) {
      if (it->Cookie == Cookie) {
        sink = it->Sink;
        FSinks.erase(it);
        break;
      }
    }
  }
  if (sink == nullptr) return false;
  // Released outside the lock, because the last Release may run host code that calls Advise or
  // Unadvise again.
  sink->Release();
  return true;
}

int TQuillanClient::EventHandle() { return FEvents.Handle(); }

std::int32_t TQuillanClient::DispatchEvents() {
  // A sink may release the host's last reference to this object.
  AddRef();
  std::int32_t count = 0;
  try {
    // Take empties the queue in one go, so events posted while sinks run wait for the next call
    // and this loop is sure to end.
    for (const TEventQueue::TEvent& event : FEvents.Take()) {
      ++count;
      // Copied anew for each event, so a sink removed during one event is not called for the next.
      // Within the same event it still gets its call, and the reference taken here keeps it alive.
      std::vector<IQuillanClientEvents*> sinks;
      {
        std::lock_guard lock(FSinkLock);
        for (const TSink& s : FSinks) {
          s.Sink->AddRef();
          sinks.push_back(s.Sink);
        }
      }
      try {
        // Last advised first; a sink that throws ends this event's walk.
        for (auto it = sinks.rbegin(); it != sinks.rend(); ++it) {
          if (event.Code == TEventQueue::ecStateChange)
            (*it)->OnStateChange(static_cast<ConnectionState>(event.Value));
          else if (event.Code == TEventQueue::ecQuillsUpdated)
            (*it)->OnQuillsUpdated();
        }
      } catch (...) {
      }
      // Reached after a throwing sink too, so the references taken for this event are given back
      // either way.
      for (IQuillanClientEvents* s : sinks) s->Release();
    }
  } catch (...) {
  }
  // May destroy this object, so nothing but the local count is used afterwards.
  Release();
  return count;
}

void TQuillanClient::Post(TEventQueue::TCode Code, std::int32_t Value) {
  // Without this, a host that never advises a sink, and so never dispatches, would let the queue
  // grow without end. Unadvise does not reset the flag, so events keep queuing after the last sink
  // has left.
  if (!FHadSink.load()) return;
  try {
    FEvents.Post(Code, Value);
  } catch (...) {
  }
}

void TQuillanClient::StateChanged(TServerClientState State) { Post(TEventQueue::ecStateChange, State); }

// The 0 is a filler: DispatchEvents does not read the value of this kind of event.
void TQuillanClient::QuillsUpdated() { Post(TEventQueue::ecQuillsUpdated, 0); }

}  // namespace quillan::client

using quillan::client::TQuillanClient;
using quillan::client::TvoQuillan;

extern "C" VOQUILLAN_API bool CreateQuillanClient(quillan::client::IQuillanClient** Client) {
  if (Client == nullptr) return false;
  *Client = TQuillanClient::Create();
  return *Client != nullptr;
}

extern "C" VOQUILLAN_API bool CreatevoQuillan(quillan::client::IvoQuillan** Quillan) {
  if (Quillan == nullptr) return false;
  // Allocation or construction may throw; the caller then gets null and false.
  try {
    *Quillan = new TvoQuillan();
  } catch (...) {
    *Quillan = nullptr;
  }
  return *Quillan != nullptr;
}
