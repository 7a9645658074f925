/*
 * Adapts the contract's HTTP poll thread to this source by supplying its thread name, user agent
 * and file prefix.
 */
#include "plugins/RSSQuill/rss_poll_thread.h"

namespace quillan::plugins::rss {

namespace {

contract::THttpPollOptions RSSPollOptions() {
  contract::THttpPollOptions options;
  options.ThreadName = "RSSPollthread";
  options.UserAgent = TRSSPollThread::kUserAgent;
  options.SaveFilePrefix = "RSS";
  return options;
}

}  // namespace

TRSSPollThread::TRSSPollThread(TRSSPollSettings Settings, platform::TTickClock& Clock)
    : THttpPollThread(std::move(Settings), RSSPollOptions(), Clock) {}

// Static, so a request can be built from settings alone, without a running thread.
platform::THttpRequest TRSSPollThread::BuildRequest(const TRSSPollSettings& Settings) {
  return contract::BuildHttpRequest(Settings.URL, Settings, kUserAgent, true);
}

}  // namespace quillan::plugins::rss
