#pragma once

// TStats: the feed engine of the scores source. Every Interval seconds it downloads the
// provider's FILE_LIST.xml, downloads the files that changed, parses schedules, scores and
// live scores into the kept leagues, keeps the games inside the date window, stores
// everything in "Data.xml" and builds the output document clients read.
//
// Threads and locks: the cycle runs on the timer thread while requests and the runtime
// window read under the engine lock. Downloads and parsing into a working league run
// outside the lock; only merges, purges and the swap of the output take it. Lock order:
// the cycle lock (held by a running cycle) before the save lock before the engine lock.
// Changed is always sent with the engine lock released. Stopping (Deinitialize, FlushData,
// UnlinkWrapper) aborts a running transfer and waits for the cycle to end, so settings
// and records never change under a cycle and the wrapper is not called after unlinking.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "contract/event_links.h"
#include "contract/quillan_interfaces.h"
#include "foundation/timer_thread.h"
#include "foundation/xml_document.h"
#include "platform/time_zone.h"

namespace quillan::platform {
class THttpClient;
}
#include "plugins/StatsScoresQuill/stats_league.h"

namespace quillan::plugins::stats {

// Event-link states the engine sends.
inline constexpr int kStateDataChanged = 2;
inline constexpr int kStateStatusText = 3;  // data: const std::string*

inline constexpr const char* kDataFileName = "Data.xml";
inline constexpr const char* kFileListName = "FILE_LIST.xml";
// Longest file the engine downloads.
inline constexpr std::size_t kMaxDownloadBytes = std::size_t{64} << 20;

struct TStatFile {
  std::string FFilename;
  TDateTime FLastModified = 0;
  bool FChanged = true;
};

// True when Name may be used as a file of the data folder: one plain path component (not
// empty, "." or "..", no "/", "\" or control characters, at most 255 bytes), not the
// engine's own store and no ".tmp" name.
bool IsPlainFeedFileName(std::string_view Name);

class TStats {
 public:
  TStats();
  ~TStats();
  TStats(const TStats&) = delete;
  TStats& operator=(const TStats&) = delete;

  // ---- settings: change only while stopped, under the engine lock (the window builds the
  // output and saves at any time) --------------------------------------------------------
  std::string DataFolder;  // ends with "/"
  std::string DateFormat = "dd/mm/yyyy";
  std::string TimeFormat = "h:nn am/pm";
  int DaysAfter = 0;
  int DaysBefore = 0;
  std::string Password;
  std::string URL;
  std::string Username;
  void SetInterval(int Seconds) { FInterval = Seconds; }
  // Resolves the zone at once; an unknown name is logged once and leaves schedules unparsed.
  void SetTimeZone(std::string_view Name);
  const std::string& TimeZone() const noexcept { return FTimeZone; }
  bool TimeZoneKnown() const noexcept { return FZone.has_value(); }

  // The machine's local time now; tests replace it.
  std::function<TDateTime()> Now;
  // Set by the source: called (engine lock released) after every change.
  std::function<void()> OnDataChanged;

  contract::TEventLinks& EventLinks() noexcept { return *FEventLinks; }
  void SetDLWrapper(contract::IQuillanWrapper* Wrapper);
  bool Initialized() const noexcept { return FInitialized; }

  // ---- life ------------------------------------------------------------------------------
  void Initialize();
  void Deinitialize();
  void FlushData();
  // One cycle on the calling thread (what the timer runs).
  void RunCycle();

  // ---- data ------------------------------------------------------------------------------
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }
  std::recursive_mutex& Mutex() noexcept { return FLock; }
  // Under the lock.
  std::vector<std::unique_ptr<TLeague>>& Leagues() noexcept { return FLeagues; }
  const std::map<std::string, TStatFile>& Files() const noexcept { return FFiles; }
  TXMLUnicode* OutputData() const noexcept { return FOutputXML.get(); }

  TLeague* AddLeague();
  TLeague* LeagueByID(std::string_view ID);
  TLeague* LeagueByAlias(std::string_view Alias);
  void MoveLeague(TLeague* League, bool Up);
  void GenerateOutput();
  bool GetData(std::string_view Column, std::string_view Row, std::string_view TableName, std::string& Data);
  void Load();
  void Save();
  void Changed();
  bool InDateWindow(TDateTime Time, TDateTime NowTime) const;

  // For fuzzing and tools: the list's entries (downloads as configured), and the local copy
  // of Name parsed as a listed file would be.
  void ParseFileList(std::string_view Bytes) { ParseListOfFiles(Bytes); }
  void ParseLocalFile(const std::string& Name);

 private:
  void OnTimer();
  void StopCycle();
  void StartTimer();
  void UpdateStatus(std::string_view Msg);
  void LogError(std::string_view Msg);
  void LogOnce(std::string_view Key, std::string_view Msg);
  bool DownloadFile(const std::string& Filename, std::string* Body);
  void RetrieveFileList();
  void ParseListOfFiles(std::string_view Bytes);
  void LoadFromXML(TXMLUnicode& xml);
  void SaveToText(std::string& Text);

  // ---- parsers (stats_parsers.cpp) -------------------------------------------------------
  void ParseFile(TStatFile& Record);
  bool ParseScheduleFile(TStatFile& Record, TLeague& League);
  void ParseScoreFile(TStatFile& Record, TLeague& League);
  void ParseSchedule(const foundation::TXMLElement& Schedule, TLeague& League);
  void ParseScores(const foundation::TXMLElement& Scores, TLeague& League);
  void PurgeOldGames(TLeague& League);
  // The local copy of a feed file as a document; empty when it cannot be read.
  std::unique_ptr<TXMLUnicode> LoadLocal(const std::string& Filename);
  TStatFile* FileRecord(const std::string& Name);

  std::unique_ptr<foundation::TTimerThread> FTimer;
  std::unique_ptr<platform::THttpClient> FHttp;  // the cycle's; Abort from any thread
  std::unique_ptr<contract::TEventLinks> FEventLinks;
  std::recursive_mutex FLock;       // leagues, records, output, wrapper
  std::mutex FSaveLock;             // one save at a time
  std::mutex FCycleLock;            // held by a running cycle
  std::atomic<bool> FActive{false}; // the timer may start cycles
  std::atomic<bool> FAbort{false};  // a running transfer ends
  bool FInitialized = false;
  int FInterval = 4;
  std::string FTimeZone;
  std::optional<platform::TTimeZone> FZone;
  std::map<std::string, TStatFile> FFiles;
  std::vector<std::unique_ptr<TLeague>> FLeagues;
  std::unique_ptr<TXMLUnicode> FOutputXML;
  contract::IQuillanWrapper* FDLWrapper = nullptr;
  std::mutex FLoggedLock;
  std::set<std::string> FLogged;  // keys of what was logged once
};

}  // namespace quillan::plugins::stats
