/*
 * Sets up the shared HTTP poll thread for Stats Perform. The constructor only builds options; the
 * base class polls and calls back through them to sign a URL or mask an error text.
 */
#include "plugins/StatsPerformQuill/statsperform_poll_thread.h"

namespace quillan::plugins::statsperform {

namespace {

contract::THttpPollOptions StatsPerformPollOptions(const TStatsPerformPollSettings& Settings, TUtcClock UtcClock) {
  contract::THttpPollOptions options;
  options.ThreadName = "StatsPerformPoll";
  options.UserAgent = TStatsPerformPollThread::kUserAgent;
  options.FetchAtStart = true;
  options.SendBearerToken = false;
  // Key and secret are copied into the closure, which outlives the Settings reference. The clock
  // is read at each call, so every signature carries the current second.
  options.SignURL = [Key = Settings.APIKey, Secret = Settings.Secret, Clock = std::move(UtcClock)](
                        const std::string& URL) { return SignRequestURL(URL, Key, Secret, Clock); };
  options.ErrorDetailHeader = true;
  options.UnknownErrorText = "Unknown error while polling";
  options.RedactError = [](std::string_view Text) { return RedactSignedURL(Text); };
  options.SaveFilePrefix = "StatsPerform";
  return options;
}

}  // namespace

TStatsPerformPollThread::TStatsPerformPollThread(TStatsPerformPollSettings Settings, TUtcClock UtcClock,
                                                 platform::TTickClock& Clock)
    : THttpPollThread(Settings, StatsPerformPollOptions(Settings, std::move(UtcClock)), Clock) {}

}  // namespace quillan::plugins::statsperform
