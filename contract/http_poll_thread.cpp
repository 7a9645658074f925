/*
 * Runs a timed fetch loop on its own thread. Start launches Execute, which waits on the wakeup
 * event and then calls FetchOnce, whose outcome goes to the handlers. Stop works on the same flag,
 * event and client from outside the loop. The slot owns the current thread object and swaps it
 * under its lock.
 */
#include "contract/http_poll_thread.h"

#include <chrono>
#include <exception>

#include "contract/response_file.h"
#include "foundation/named_thread_start.h"

namespace quillan::contract {

THttpPollThread::THttpPollThread(THttpPollSettings Settings, THttpPollOptions Options, platform::TTickClock& Clock)
    : FSettings(std::move(Settings)),
      FOptions(std::move(Options)),
      FInterval(NormaliseInterval(FSettings.Interval)),
      FWakeupSignal(false, FOptions.FetchAtStart, Clock) {}

THttpPollThread::~THttpPollThread() { Stop(); }

std::uint32_t THttpPollThread::NormaliseInterval(std::int32_t Interval) {
  if (Interval <= 0) return kWaitForever;
  if (Interval < 500) return 500;
  return static_cast<std::uint32_t>(Interval);
}

void THttpPollThread::Start() {
  // The terminated flag is never cleared, so a stopped object cannot be started again; a new one
  // is needed.
  if (FThread.joinable() || FTerminated.load()) return;
  FThread = foundation::StartNamedThread(FOptions.ThreadName, [this] { Execute(); });
}

void THttpPollThread::Stop() {
  // Set before the signal, so that the woken loop sees it and leaves instead of fetching once
  // more.
  FTerminated.store(true);
  FWakeupSignal.Set();
  FClient.Abort();
  // A thread cannot join itself: a Stop called from a handler only asks the loop to end.
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void THttpPollThread::Execute() {
  while (!FTerminated.load()) {
    // Passed on as milliseconds, kWaitForever would end the wait after about 49.7 days.
    if (FInterval == kWaitForever)
      FWakeupSignal.Wait();
    else
      FWakeupSignal.WaitFor(std::chrono::milliseconds(FInterval));
    if (FTerminated.load()) break;
    try {
      FetchOnce();
    } catch (const std::exception& e) {
      // A failure that surfaces once Stop has begun is not reported.
      if (FTerminated.load()) break;
      if (OnError) OnError(FOptions.RedactError ? FOptions.RedactError(e.what()) : std::string(e.what()));
    } catch (...) {
      if (FTerminated.load()) break;
      if (OnError) OnError(FOptions.UnknownErrorText);
    }
  }
}

void THttpPollThread::FetchOnce() {
  // Signing starts from the stored URL each time, so signatures do not pile up.
  const std::string url = FOptions.SignURL ? FOptions.SignURL(FSettings.URL) : FSettings.URL;
  const platform::THttpRequest request =
      BuildHttpRequest(url, FSettings, FOptions.UserAgent, FOptions.SendBearerToken);
  platform::THttpResponse response = FClient.Execute(request);
  // Counts answers of whatever status, but not a request that threw.
  FFetches.fetch_add(1);
  if (response.StatusCode < 200 || response.StatusCode > 202) {
    std::string line =
        "HTTP Request returned status " + std::to_string(response.StatusCode) + " - " + response.StatusText;
    if (FOptions.ErrorDetailHeader) line += ". " + response.Header("X-Error-Detail-Header");
    if (OnError) OnError(line);
    return;
  }
  const std::string contentType = response.Header("content-type");
  if (FSettings.SaveData) WriteDataFile(response.Body);
  if (OnData) {
    // Caught here so that Execute does not report a handler's exception as a failed fetch.
    try {
      OnData(std::move(response.Body), contentType);
    } catch (...) {
      // the handler logs its own failures
    }
  }
}

void THttpPollThread::WriteDataFile(const std::string& Body) {
  if (!OnGetFolder) return;
  const std::string folder = OnGetFolder();
  if (folder.empty()) return;
  SaveResponseFile(folder, FOptions.SaveFilePrefix, Body);
}

void THttpPollSlot::Start(std::unique_ptr<THttpPollThread> Thread) {
  Stop();
  std::lock_guard lock(FLock);
  FThread = std::move(Thread);
  FThread->Start();
}

void THttpPollSlot::Stop() {
  std::unique_ptr<THttpPollThread> thread;
  {
    // Taken out under the lock but stopped after it is released, so Running can already give false
    // while the old thread is still finishing.
    std::lock_guard lock(FLock);
    thread = std::move(FThread);
  }
  if (thread) thread->Stop();
}

bool THttpPollSlot::Running() {
  std::lock_guard lock(FLock);
  return FThread != nullptr;
}

// The count belongs to the current thread and starts again from 0 with its replacement.
std::uint64_t THttpPollSlot::Fetches() {
  std::lock_guard lock(FLock);
  return FThread ? FThread->Fetches() : 0;
}

}  // namespace quillan::contract
