#include "plugins/StatsPerformQuill/statsperform_poll_thread.h"


#include "contract/response_file.h"
#include "foundation/named_thread_start.h"
#include "foundation/string_tools.h"

namespace quillan::plugins::statsperform {

TStatsPerformPollThread::TStatsPerformPollThread(TStatsPerformPollSettings Settings, TUtcClock UtcClock,
                                                 platform::TTickClock& Clock)
    : FSettings(std::move(Settings)),
      FUtcClock(std::move(UtcClock)),
      FInterval(NormaliseInterval(FSettings.Interval)),
      FWakeupSignal(false, true, Clock) {}  // set: the first fetch comes at once

TStatsPerformPollThread::~TStatsPerformPollThread() { Stop(); }

std::uint32_t TStatsPerformPollThread::NormaliseInterval(std::int32_t Interval) {
  if (Interval <= 0) return kWaitForever;
  if (Interval < 500) return 500;
  return static_cast<std::uint32_t>(Interval);
}

void TStatsPerformPollThread::Start() {
  if (FThread.joinable() || FTerminated.load()) return;
  FThread = foundation::StartNamedThread("StatsPerformPoll", [this] { Execute(); });
}

void TStatsPerformPollThread::Stop() {
  FTerminated.store(true);
  FWakeupSignal.Set();
  FClient.Abort();
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TStatsPerformPollThread::Execute() {
  while (!FTerminated.load()) {
    if (FInterval == kWaitForever)
      FWakeupSignal.Wait();
    else
      FWakeupSignal.WaitFor(std::chrono::milliseconds(FInterval));
    if (FTerminated.load()) break;
    // Whatever a fetch throws is reported and polling goes on.
    try {
      FetchOnce();
    } catch (const std::exception& e) {
      if (FTerminated.load()) break;
      if (OnError) OnError(RedactSignedURL(e.what()));
    } catch (...) {
      if (FTerminated.load()) break;
      if (OnError) OnError("Unknown error while polling");
    }
  }
}

void TStatsPerformPollThread::FetchOnce() {
  platform::THttpRequest request;
  request.URL = foundation::EnsureURLScheme(SignRequestURL(FSettings.URL, FSettings.APIKey, FSettings.Secret, FUtcClock));
  request.UserAgent = kUserAgent;
  for (const auto& header : FSettings.CustomHeaders.Items()) request.Headers.emplace_back(header->Name, header->Value);
  request.Headers.emplace_back("Cache-Control", "no-cache");
  if (FSettings.UseAuthentication) {
    request.ChallengeAuth = true;
    request.AuthName = FSettings.AuthName;
    request.AuthPassword = FSettings.AuthPassword;
  }
  if (FSettings.UseProxy) {
    request.ProxyHost = FSettings.ProxyHost;
    request.ProxyPort = FSettings.ProxyPort;
  }
  request.MaxBodyBytes = FSettings.MaxBodyBytes;
  platform::THttpResponse response = FClient.Execute(request);
  FFetches.fetch_add(1);
  if (response.StatusCode < 200 || response.StatusCode > 202) {
    if (OnError)
      OnError("HTTP Request returned status " + std::to_string(response.StatusCode) + " - " + response.StatusText +
              ". " + response.Header("X-Error-Detail-Header"));
    return;
  }
  const std::string contentType = response.Header("content-type");
  if (FSettings.SaveData) WriteDataFile(response.Body);
  if (OnData) {
    try {
      OnData(std::move(response.Body), contentType);
    } catch (...) {
      // the handler logs its own failures
    }
  }
}

void TStatsPerformPollThread::WriteDataFile(const std::string& Body) {
  if (!OnGetFolder) return;
  const std::string folder = OnGetFolder();
  if (folder.empty()) return;
  contract::SaveResponseFile(folder, "StatsPerform", Body);
}

}  // namespace quillan::plugins::statsperform
