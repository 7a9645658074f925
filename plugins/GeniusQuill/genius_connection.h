#pragma once

// TGeniusConnection: the session core of the live-stream source. REST requests for leagues
// and matches run on the caller's thread with bounded time-outs; the live stream of one
// match runs on its own reader thread (TLiveStream), cut into lines as bytes arrive, each
// line handled by the kit's tables under the connection lock. Change reports (OnChanged)
// and event-link notifications go out after the lock is left.
//
// Event-link states: 2 venue status changed, 3 stream stopped or data changed, 4 a line
// handled, 6 a log line for the status window (data: const std::string*).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "contract/event_links.h"
#include <memory>
#include "platform/export.h"
#include "plugins/GeniusKit/genius_tables.h"
#include "plugins/GeniusKit/line_reader.h"
#include "plugins/GeniusQuill/live_stream.h"

namespace quillan::plugins::genius {

enum TGeniusState : int { gsVenueStatus = 2, gsChanged = 3, gsLineHandled = 4, gsLog = 6 };

struct TUserSettings {
  bool ConnectionEnabled = false;
  std::int32_t League = 0;
  std::string LeagueName;
  std::int32_t Competition = 0;
  std::string CompetitionName;
  std::int32_t MatchID = 0;
  std::string MatchName;
};

struct TLeague {
  std::int32_t ID = 0;
  std::string Sport;
  std::string LeagueName;
};

struct TMatch {
  std::int32_t ID = 0;
  std::int32_t Number = 0;
  std::string MatchType;
  std::string Name;
  std::int32_t LeagueID = 0;
  std::int32_t CompetitionID = 0;
  std::string CompetitionName;
  std::string Phase;
  std::int32_t VenueID = 0;
  std::string matchTime;
};

struct TGeniusParams {
  std::string APIKey;
  std::string MessageTypes;
  std::string StreamURL;
  std::string RestURL;
  bool LoggingEnabled = true;
};

class QUILLAN_API TGeniusConnection {
 public:
  TGeniusConnection();
  ~TGeniusConnection();
  TGeniusConnection(const TGeniusConnection&) = delete;
  TGeniusConnection& operator=(const TGeniusConnection&) = delete;

  void SetParams(const TGeniusParams& Params);
  TGeniusParams Params();
  // Resets the shot-chart flag and requests the leagues; a failure is logged, not thrown.
  void Initialize();
  // Stops the stream and waits for its reader.
  void Deinitialize();
  // False on a status outside 200..202; throws platform::THttpError on a transport failure.
  bool RequestLeagues();
  bool RequestMatches(std::int32_t LeagueID, bool TodayOnly, std::vector<TMatch>& Matches);

  bool ConnectionEnabled() const { return FEnabled.load(); }
  // True starts the stream of the selected match; False asks it to stop (the reader wakes at once).
  void SetConnectionEnabled(bool Value);
  std::string LiveURL();
  std::string GetConfigDescription() const;

  TUserSettings UserSettings();
  void SetUserSettings(const TUserSettings& Settings);
  std::vector<TLeague> Leagues();
  std::string LastError();
  // Seconds since the epoch of the last stream line handled; 0 before any.
  std::int64_t LastMessageReceived() const { return FLastMessage.load(); }

  std::recursive_mutex& Lock() { return FLock; }
  TGeniusTables& Tables() { return FTables; }  // under Lock
  contract::TEventLinks& EventLinks() { return *FEventLinks; }

  // Body bytes of the stream, as the reader hands them on (tests, benchmarks).
  void Received(std::string_view Bytes);
  void DoLog(const std::string& Text, bool Show);
  // Text with every occurrence of the key masked (error texts may quote the request).
  std::string WithoutKey(std::string Text);

  std::function<void(const std::string& Msg)> OnLog;
  std::function<void()> OnChanged;

 private:
  void StreamEnded(const std::string& Reason);
  std::string RestGet(const std::string& Resource, const std::string& Query, bool& Ok);

  std::recursive_mutex FLock;
  std::mutex FParamsLock;  // FParams, FUserSettings, FLeagues, FLastError
  TGeniusParams FParams;
  TUserSettings FUserSettings;
  std::vector<TLeague> FLeagues;
  std::string FLastError;
  std::unique_ptr<contract::TEventLinks> FEventLinks = std::make_unique<contract::TEventLinks>();
  TGeniusTables FTables{LiveVariant()};
  TLineReader FReader;  // reader thread only
  std::atomic<bool> FEnabled{false};
  std::atomic<bool> FLogging{true};
  std::atomic<std::int64_t> FLastMessage{0};
  std::mutex FStreamLock;  // starts and stops, one at a time
  TLiveStream FStream;
};

}  // namespace quillan::plugins::genius
