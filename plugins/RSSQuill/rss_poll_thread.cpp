#include "plugins/RSSQuill/rss_poll_thread.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "contract/http_text.h"
#include "contract/response_file.h"
#include "foundation/named_thread_start.h"

namespace quillan::plugins::rss {

TRSSPollThread::TRSSPollThread(TRSSPollSettings Settings, platform::TTickClock& Clock)
    : FSettings(std::move(Settings)), FInterval(NormaliseInterval(FSettings.Interval)), FWakeupSignal(false, false, Clock) {}

TRSSPollThread::~TRSSPollThread() { Stop(); }

std::uint32_t TRSSPollThread::NormaliseInterval(std::int32_t Interval) {
  if (Interval <= 0) return kWaitForever;
  if (Interval < 500) return 500;
  return static_cast<std::uint32_t>(Interval);
}

void TRSSPollThread::Start() {
  if (FThread.joinable() || FTerminated.load()) return;
  FThread = foundation::StartNamedThread("RSSPollthread", [this] { Execute(); });
}

void TRSSPollThread::Stop() {
  FTerminated.store(true);
  FWakeupSignal.Set();
  FClient.Abort();
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

platform::THttpRequest TRSSPollThread::BuildRequest(const TRSSPollSettings& Settings) {
  platform::THttpRequest request;
  request.URL = Settings.URL;
  request.UserAgent = kUserAgent;
  for (const auto& header : Settings.CustomHeaders.Items()) request.Headers.emplace_back(header->Name, header->Value);
  request.Headers.emplace_back("Cache-Control", "no-cache");
  if (Settings.UseAuthentication && Settings.PreemptiveAuth)
    request.Headers.emplace_back("Authorization", MakeBasicAuthValue(Settings.AuthName, Settings.AuthPassword));
  if (Settings.UseAuthentication && !Settings.PreemptiveAuth) {
    request.ChallengeAuth = true;
    request.AuthName = Settings.AuthName;
    request.AuthPassword = Settings.AuthPassword;
  }
  if (Settings.UseProxy) {
    request.ProxyHost = Settings.ProxyHost;
    request.ProxyPort = Settings.ProxyPort;
  }
  request.ConnectTimeoutMs = Settings.ConnectTimeoutMs;
  request.LowSpeedTimeSeconds = Settings.LowSpeedTimeSeconds;
  request.MaxBodyBytes = Settings.MaxBodyBytes;
  return request;
}

void TRSSPollThread::Execute() {
  while (!FTerminated.load()) {
    if (FInterval == kWaitForever)
      FWakeupSignal.Wait();
    else
      FWakeupSignal.WaitFor(std::chrono::milliseconds(FInterval));
    if (FTerminated.load()) break;
    try {
      FetchOnce();
    } catch (const std::exception& e) {
      if (FTerminated.load()) break;
      if (OnError) OnError(e.what());
    } catch (...) {
      if (FTerminated.load()) break;
      if (OnError) OnError("Unknown error");
    }
  }
}

void TRSSPollThread::FetchOnce() {
  const platform::THttpRequest request = BuildRequest(FSettings);
  platform::THttpResponse response = FClient.Execute(request);
  FFetches.fetch_add(1);
  if (response.StatusCode < 200 || response.StatusCode > 202) {
    if (OnError)
      OnError("HTTP Request returned status " + std::to_string(response.StatusCode) + " - " + response.StatusText);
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

void TRSSPollThread::WriteDataFile(const std::string& Body) {
  if (!OnGetFolder) return;
  const std::string folder = OnGetFolder();
  if (folder.empty()) return;
  contract::SaveResponseFile(folder, "RSS", Body);
}

}  // namespace quillan::plugins::rss
