/*
 * Runs the server side of the client protocol and spreads news about sources to the logged-in
 * connections. The factories object reports a change, addition, deletion or rename through
 * callbacks set in the constructor; the handlers build a small packet, PushToClients frames it
 * once, and HandToClients queues the same bytes on the registered connections, with helper threads
 * when there are many. The connection list is guarded by the socket server's lock and the batch
 * hook by its own, since sources report from their own threads. Teardown stops the connections
 * before the sources go.
 */
#include "server/core/quill_server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "server/core/quill_client.h"
#include "server/core/server_log.h"

namespace quillan::server {

using foundation::TXMLUnicode;

namespace {
// A push to more connections than this is shared with the push workers; connections are
// taken kPushChunk at a time by whichever thread is free.
constexpr std::size_t kParallelPushFrom = 64;
constexpr std::size_t kPushChunk = 32;

// Half the cores, held within 1 to 15: 8 cores give 4 workers, 64 give 15, and a core count of 0,
// which the library returns when it cannot tell, still gives 1.
int PushWorkerCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores / 2, 1u, 15u));
}
}  // namespace

TQuillServer::TQuillServer(TQuillanServerPreferences& Prefs)
    : foundation::TSocketServer(true), FPrefs(Prefs), FEventLinks(std::make_unique<contract::TEventLinks>()),
      FFactories(std::make_unique<TQuillanFactories>()),
      FPushWorkers("QuillPush", foundation::TThreadPriority::tpNormal, PushWorkerCount()) {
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
  // Reset by hand, not left to member order: FClients and FPushWorkers are declared later and
  // would be destroyed earlier, while a source that is shutting down can still report a change
  // that ends in a push.
  FFactories.reset();
}

void TQuillServer::Clear() {
  // A copy, since DeleteQuill takes entries out of the host's own list during the loop.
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
  MainWindowLog(Msg, Flush);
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
  // An exception from queueing ends here, so that UnLock below is reached.
  try {
    HandToClients(shared);
  } catch (...) {
  }
  UnLock();
}

void TQuillServer::HandToClients(const std::shared_ptr<const std::string>& Bytes) {
  const std::size_t count = FClients.size();
  if (count < kParallelPushFrom) {
    for (TQuillClient* client : FClients) client->QueueFramed(Bytes);
    return;
  }
  // The server's lock is held throughout, so the list stays as it is and every connection
  // in it alive; each connection gets the push from exactly one thread.
  std::atomic<std::size_t> next{0};
  // With 100 connections the threads claim 0-31, 32-63, 64-95 and 96-99; the next claim starts at
  // 128 and ends the loop.
  const auto work = [&] {
    for (std::size_t from; (from = next.fetch_add(kPushChunk)) < count;) {
      const std::size_t to = std::min(count, from + kPushChunk);
      for (std::size_t i = from; i < to; ++i) FClients[i]->QueueFramed(Bytes);
    }
  };
  std::mutex doneLock;
  std::condition_variable doneSignal;
  int running = 0;
  // The calling thread works too, hence one less than the number of full chunks: 64 connections
  // need 1 helper, 100 need 2.
  const int helpers = static_cast<int>(std::min<std::size_t>(FPushWorkers.Count(), count / kPushChunk - 1));
  for (int i = 0; i < helpers; ++i) {
    {
      // Counted before the work is queued, as a quick worker could otherwise count down first.
      std::lock_guard lock(doneLock);
      ++running;
    }
    const bool started = FPushWorkers.AddWork(
        [&](void*, void*, void*) {
          try {
            work();
          } catch (...) {
          }
          // Signalled with the lock held: the waiting thread cannot leave this frame, and destroy
          // the signal, before the worker has let go.
          std::lock_guard lock(doneLock);
          if (--running == 0) doneSignal.notify_all();
        },
        nullptr, nullptr, nullptr);
    // A refused helper is uncounted, or the wait below would not end; the remaining chunks fall to
    // the threads already running.
    if (!started) {
      std::lock_guard lock(doneLock);
      --running;
      break;
    }
  }
  try {
    work();
  } catch (...) {
  }
  // The workers use this frame: wait for them whatever happened here.
  std::unique_lock lock(doneLock);
  doneSignal.wait(lock, [&] { return running == 0; });
}

void TQuillServer::QuillanChanged(TQuillan& Source, std::string_view Table) {
  try {
    auto packet = TQuillClient::NewPacket("c");
    packet->AddAttrib("n", std::string_view(Source.Name()));
    packet->AddAttrib("t", Table);
    PushToClients(*packet);
    // Batch output knows whether it runs; the preferences belong to the window thread.
    std::shared_lock hook(FBatchHookLock);
    if (FOnBatchDataChanged) FOnBatchDataChanged(Source);
  } catch (...) {
    LogLine("Exception in OnQuillanChanged", true);
  }
}

// The exclusive lock waits for the shared ones in QuillanChanged, so the hook must not call this
// from inside its own event.
void TQuillServer::SetOnBatchDataChanged(TBatchEvent Event) {
  std::unique_lock hook(FBatchHookLock);
  FOnBatchDataChanged = std::move(Event);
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
  // The rename is announced before it happens, so the quill element added below still carries the
  // old name and clients can match the two.
  packet->AddAttrib("newname", NewName);
  if (Source.ToPacket(*packet)) PushToClients(*packet);
}

}  // namespace quillan::server
