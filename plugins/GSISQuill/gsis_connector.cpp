/*
 * A reader thread started by Init loops in Execute: it peeks at the queue, asks Accepts about each
 * label, and either receives the message and passes it to OnMessage or steps past it. When the
 * queue fails, the same thread pauses and reopens it. DeInit sets FStop, wakes a pause, and joins
 * the thread before the queue is closed.
 */
#include "plugins/GSISQuill/gsis_connector.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace quillan::plugins::gsis {

TGSISConnector::TGSISConnector(platform::TTickClock& Clock) : FClock(Clock), FQueue(Clock) {}

TGSISConnector::~TGSISConnector() { DeInit(); }

void TGSISConnector::Log(bool IsError, const std::string& Msg) {
  if (!OnLogMessage) return;
  try {
    OnLogMessage(IsError, Msg);
  } catch (...) {
  }
}

std::string TGSISConnector::LastError() const {
  std::lock_guard lock(FLock);
  return FLastError;
}

bool TGSISConnector::Init(const std::string& QueuePath, const std::string& MsgLabel) {
  // The reader uses FQueuePath and FQueue without a lock, so they may change only after it has
  // been joined.
  DeInit();
  FQueuePath = QueuePath;
  FMsgLabel = MsgLabel;
  FQueue.SetOnLog([this](bool IsError, const std::string& Msg) { Log(IsError, Msg); });
  std::string error;
  if (!FQueue.Open(QueuePath, error)) {
    Log(true, "Error initializing GSIS Connector: " + error);
    std::lock_guard lock(FLock);
    FLastError = error;
    return false;
  }
  FStop = false;
  FReader = std::thread([this] { Execute(); });
  return true;
}

void TGSISConnector::DeInit() {
  if (FReader.joinable()) {
    {
      // Pause tests FStop under this lock, so the signal cannot slip in between its test and its
      // wait.
      std::lock_guard lock(FLock);
      FStop = true;
      FStopSignal.notify_all();
    }
    FQueue.Shutdown();
    FReader.join();
  }
  FQueue.Close();
}

bool TGSISConnector::Accepts(const std::string& Label) {
  try {
    // With no handler, or one that throws, the message counts as refused and stays queued.
    return OnAcceptMessage && OnAcceptMessage(Label);
  } catch (...) {
    return false;
  }
}

bool TGSISConnector::Pause(std::int64_t Ms) {
  const std::int64_t deadline = FClock.NowMs() + Ms;
  std::unique_lock lock(FLock);
  for (;;) {
    if (FStop) return false;
    const std::int64_t left = deadline - FClock.NowMs();
    if (left <= 0) return true;
    FStopSignal.wait_for(lock, std::chrono::milliseconds(std::min(left, FClock.MaxWaitSliceMs())));
  }
}

void TGSISConnector::Execute() {
  std::int64_t retry = kFirstRetryMs;
  while (!FStop) {
    try {
      foundation::TQueueMessage m;
      bool have = FQueue.PeekCurrent(m, kPeekTimeoutMs);
      // Only the first peek of a pass waits; the later ones use 0 and just drain what is there.
      while (have && !FStop) {
        if (Accepts(m.Label)) {
          if (FQueue.ReceiveCurrent(m) && OnMessage) {
            try {
              OnMessage(m.Label, m.Body);
            } catch (...) {
            }
          }
          have = FQueue.PeekCurrent(m, 0);
        } else {
          have = FQueue.PeekNext(m, 0);
        }
      }
      // An empty queue and a failed one both end the loop above; Failed tells them apart.
      if (FStop || !FQueue.Failed()) {
        retry = kFirstRetryMs;
        continue;
      }
      throw std::runtime_error("the queue folder " + FQueue.Folder() + " went away");
    } catch (const std::exception& e) {
      Log(true, "Exception in MSMQ connector: " + std::string(e.what()));
    }
    // Reopen after a pause that doubles with every failure in a row.
    for (;;) {
      if (!Pause(retry)) return;
      // Pauses run 1, 2, 4, 8, 16, then 30 s, because 32 is capped. Reopening does not reset this;
      // a pass without failure does.
      retry = std::min(retry * 2, kLastRetryMs);
      std::string error;
      if (FStop) return;
      if (FQueue.Open(FQueuePath, error)) {
        if (FStop) return;
        Log(false, "GSIS Connector reopened the queue " + FQueuePath);
        break;
      }
      Log(true, "Exception in MSMQ connector: " + error);
    }
  }
}

}  // namespace quillan::plugins::gsis
