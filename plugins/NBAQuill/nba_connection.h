#pragma once

// The core of an NBA source: the selection, the data model, the tables clients read, the
// REST client and its request thread, the stream client, a one-second timer and the
// recording of stream messages. One re-entrant lock guards tables and model; HTTP
// exchanges and stream I/O run outside it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tick_clock.h"
#include "foundation/timer_thread.h"
#include "foundation/xml_document.h"
#include "platform/http_client.h"
#include "plugins/NBAQuill/nba_model.h"
#include "plugins/NBAQuill/nba_stream.h"

namespace quillan::plugins::nba {

enum TRestRequestType : std::int32_t { reNone = 0, reTeamsPlayers = 1, reOOTS = 2 };
enum TStatsType : std::int32_t { ssSeason = 0, ssGame = 1 };

struct TUserSettings {
  std::string LeagueID = "00", LeagueName, SeasonID, MatchID, MatchName, HomeID, AwayID;
  bool TodayOnly = true;
  TStatsType StatsSelection = ssSeason;
  std::string PlaybackFolder;
};

// A game picked by the operator in the match selection.
struct TMatchSelection {
  std::string LeagueID, SeasonID, MatchID, HomeID, AwayID, LeagueName, MatchName;
};

struct TTable {
  std::string Name;
  std::unique_ptr<TXMLUnicode> XML = std::make_unique<TXMLUnicode>();
};

inline constexpr std::int32_t kDefaultRestPort = 10000;
inline constexpr std::int32_t kDefaultStreamPort = 10001;

// Time-outs of every REST exchange.
struct TRestTimeouts {
  std::int32_t ConnectMs = 10000;
  std::int32_t TotalMs = 60000;
};

// One REST exchange: path (below the base address) and query parameters in order.
using TQueryParams = std::vector<std::pair<std::string, std::string>>;

class TNBAConnection {
 public:
  explicit TNBAConnection(foundation::TTickClock& Clock = foundation::TTickClock::Default());
  ~TNBAConnection();
  TNBAConnection(const TNBAConnection&) = delete;
  TNBAConnection& operator=(const TNBAConnection&) = delete;

  void Initialize();
  void Deinitialize();
  void SetDataFolder(const std::string& Value);

  // Settings (take effect at the next Initialize); written under Lock().
  std::string Host;
  std::string APIKey;
  bool SaveMessages = false;
  std::int32_t RestPort = kDefaultRestPort;
  std::int32_t StreamPort = kDefaultStreamPort;
  TRestTimeouts Timeouts;
  const std::string& DataFolder() const { return FDataFolder; }

  // Hooks of the owner, called on whatever thread raised them, outside the lock.
  std::function<void(const std::string&)> OnLog;
  std::function<void()> OnChanged;
  // The listener (the status window): state 2 selection, 4 data, 6 log line. Any thread;
  // once it returns, the previous listener is no longer called.
  using TEventLink = std::function<void(int State, const std::string* Text)>;
  void SetEventLink(TEventLink Link);

  std::recursive_mutex& Lock() { return FLock; }
  TUserSettings& UserSettings() { return FUserSettings; }
  TTeams& Teams() { return FTeams; }
  TTeam* HomeTeam() const { return FHomeTeam; }
  TTeam* AwayTeam() const { return FAwayTeam; }
  TOutOfTownScoreMatch& Match() { return *FMatch; }
  TOutOfTownScores& OutOfTownScores() { return FOutOfTownScores; }
  TStandings& Standings() { return FStandings; }
  TEvents& GameEvents() { return FGameEvents; }
  std::vector<TLeague>& Leagues() { return FLeagues; }
  std::string LastError();
  std::int32_t MessagesReceived() const { return FMessagesReceived.load(); }
  // Seconds since the epoch of the last stream message with a type; 0 before any.
  std::int64_t LastMessageReceived() const { return FLastMessageReceived.load(); }
  std::int32_t LastMessageID() const { return FLastMessageID.load(); }
  bool ConnectionEnabled() const { return FConnectionEnabled.load(); }
  void SetConnectionEnabled(bool Value);
  std::string ReplayFolder() const;

  // Tables (caller holds the lock).
  TTable* GetTable(const std::string& Name, bool Create);
  std::vector<std::string> GetTables();
  TXMLUnicode* GetBrowseData(const std::string& TableName);
  bool GetData(const std::string& Column, const std::string& Row, const std::string& TableName, std::string& Data);
  std::string GetConfigDescription();

  void RequestRestAPIData(TRestRequestType Event);
  // Requests waiting on the request thread (not the one running).
  std::size_t QueuedRequests();
  // True once no request is waiting or running on the request thread; false after Timeout.
  bool WaitForIdle(std::chrono::milliseconds Timeout);
  void StartNewGame();
  // "Select Game": the stream stops, the selection takes the game, StartNewGame; the stream
  // starts again for the new game once its teams-and-players refresh has finished.
  void ApplyMatchSelection(const TMatchSelection& Selection);
  void FlushData();
  void FlushGameStats();
  void UpdateHomeAwayTeam();
  void SaveConfig();
  void LoadConfig();
  void SaveState();
  void LoadState();

  // The stream parser, also fed by the replay.
  bool ParseStreamingAPIMsg(const std::string& Msg);

  void GenerateOOTSTables();
  void GenerateTeamStandingsTable();
  void GenerateTeamTables();
  void GenerateShotChart();
  void TimerTick();

  // REST requests (request thread, or the match dialog).
  bool RequestLeagues();
  bool RequestSeasons(const std::string& L, std::vector<TSeason>& List);
  bool RequestMatches(const std::string& L, const std::string& S, std::vector<TMatch>& List, bool TodayOnly);
  bool RequestOutOfTownScores(const std::string& L, const std::string& S);
  bool RequestPersons(const std::string& L, const std::string& S);
  bool RequestPlayerStats(const std::string& L, const std::string& S);
  bool RequestTeams(const std::string& L, const std::string& S);
  bool RequestStandings(const std::string& L, const std::string& S);
  bool RequestTeamStats(const std::string& L, const std::string& S);
  void ProcessRequest(TRestRequestType Kind);

  void DoLog(const std::string& Msg, bool Notify);

 private:
  void DoChanged();
  void Notify(int State);
  // FEnableLock held. With GameSerial, the stream starts only while that game is still the
  // one selected.
  void ChangeConnectionEnabled(bool Value, const std::uint64_t* GameSerial);
  void LoadStoredTables();
  void ResetGameTables();
  void SaveTableFile(const TTable& Table, const std::string& FileName);
  void StoreMessageTable(const std::string& Type, std::unique_ptr<TXMLUnicode> Document);
  void ProcessEvent(const TXMLUnicode& Document);
  void UpdateMatchFromScoreboard();
  void UpdateTeamsFromStream();
  void UpdateBoxScore();
  void RecordMessage(const std::string& Type, const std::string& Msg);
  void RequestThreadLoop();

  // One REST exchange on the shared client: the status (0 when none) and the body.
  std::int32_t Exchange(const std::string& Resource, const TQueryParams& Params, std::string& Body);
  // Pages of a JSON resource ("limit" 200, "offset", "format" json); Apply runs under the
  // lock for each record. True when a page arrived.
  bool RequestJsonPages(const std::string& Resource, const std::string& FailLine,
                        const std::function<void(const TXMLElement*)>& Apply);
  bool ExchangeXML(const std::string& Resource, const TQueryParams& Params, TXMLUnicode& XML);

  foundation::TTickClock& FClock;
  std::recursive_mutex FLock;
  std::mutex FEnableLock;  // one enable or disable at a time, with the stream's start or stop
  std::atomic<bool> FConnectionEnabled{false};
  TUserSettings FUserSettings;
  std::vector<TLeague> FLeagues;
  TTeams FTeams;
  TOutOfTownScores FOutOfTownScores;
  TStandings FStandings;
  TEvents FGameEvents;
  TTeam* FHomeTeam = nullptr;
  TTeam* FAwayTeam = nullptr;
  std::unique_ptr<TOutOfTownScoreMatch> FMatch = std::make_unique<TOutOfTownScoreMatch>();
  std::uint64_t FGameSerial = 0;  // counts StartNewGame; a refresh notes the one it began in
  std::string FLastError;
  std::atomic<std::int32_t> FMessagesReceived{0};
  std::atomic<std::int64_t> FLastMessageReceived{0};
  std::atomic<std::int32_t> FLastMessageID{0};
  std::vector<std::unique_ptr<TTable>> FTables;
  std::mutex FLinkLock;  // held while the listener runs, so unbinding waits for it
  TEventLink FEventLink;
  std::string FDataFolder;
  std::string FReplayFolder;
  std::atomic<std::int64_t> FStartedAt;
  std::atomic<bool> FUpdateShotChart{false};
  std::mutex FStateSaveLock;  // taken before FLock
  std::int64_t FTimerCounter = 0;

  // The REST client: one exchange at a time, never under FLock.
  std::mutex FRestLock;
  platform::THttpClient FHttp;
  std::string FBaseURL;
  TQueryParams FDefaultParams;
  std::string FKeyHeader;  // empty: the key cannot go into a header

  // The request thread and its queue (a kind already waiting is not queued again).
  std::mutex FQueueLock;
  std::condition_variable FQueueWake;
  std::deque<TRestRequestType> FQueue;
  bool FTerminated = false;
  bool FRequestRunning = false;
  std::condition_variable FQueueIdle;
  std::thread FRequestThread;

  std::unique_ptr<foundation::TTimerThread> FTimer;
  // Last: its threads call into the members above, so it goes first.
  TNBAWebSocket FWebSocket;
};


}  // namespace quillan::plugins::nba
