/*
 * Runs one NBA data connection: it loads saved files, fetches statistics over REST on its own
 * request thread, takes live messages from a web socket and answers table reads. Initialize loads
 * settings and state, then queues the first two refreshes. ProcessRequest fetches the data, builds
 * the tables and, after a teams refresh, enables the stream. A game change raises FGameSerial
 * under FLock, so a refresh begun earlier can tell that it is out of date. Where locks nest,
 * FEnableLock or FStateSaveLock comes before FLock, and FQueueLock comes after it.
 */
#include "plugins/NBAQuill/nba_connection.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "contract/document_browse.h"
#include "contract/local_time.h"
#include "foundation/json_bridge.h"
#include "platform/text_fold.h"
#include "plugins/NBAQuill/nba_recording.h"

namespace quillan::plugins::nba {

namespace fs = std::filesystem;

namespace {

// Steady time does not jump when the system clock is set, but it has no calendar meaning: use
// differences between two readings.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Default covers a missing element and is also handed to AsBool for the element's text.
bool ElementBool(const TXMLElement* Root, std::string_view Name, bool Default) {
  const TXMLElement* e = Child(Root, Name);
  return e == nullptr ? Default : e->Text().AsBool(Default);
}

}  // namespace

// The callbacks are in place before the request thread starts, and the thread starts in the body,
// when the members it uses, the web socket included, are already constructed.
TNBAConnection::TNBAConnection(foundation::TTickClock& Clock) : FClock(Clock), FStartedAt(NowMs()), FWebSocket(Clock) {
  FWebSocket.OnLog = [this](const std::string& Text) { DoLog(Text, true); };
  FWebSocket.OnPacket = [this](std::string&& Text) { ParseStreamingAPIMsg(Text); };
  FWebSocket.OnConnectStateChange = [this] {
    Notify(2);
    DoChanged();
  };
  FRequestThread = std::thread([this] { RequestThreadLoop(); });
}

// Timer and stream stop first, then the request thread is told to end and joined. An exception
// leaving a destructor would end the program, so a failed save is dropped.
TNBAConnection::~TNBAConnection() {
  Deinitialize();
  {
    // FTerminated is set under the lock the request thread waits with. Otherwise the thread could
    // test the flag, miss the wake-up and then sleep, and the join below would hang.
    std::lock_guard lock(FQueueLock);
    FTerminated = true;
    FQueue.clear();
  }
  // Comes before the join, which waits for the request in progress.
  FHttp.Abort();
  FQueueWake.notify_all();
  if (FRequestThread.joinable()) FRequestThread.join();
  // Saved once the request thread, which saves after each refresh, has ended.
  try {
    SaveState();
    SaveConfig();
  } catch (...) {
  }
}

// ---- settings and lifecycle ------------------------------------------------------------

void TNBAConnection::SetDataFolder(const std::string& Value) {
  std::lock_guard lock(FLock);
  FDataFolder = Value;
  // File names are appended directly to the folder, so "data" becomes "data/" and the folder below
  // is "data/Internal". An empty value stays empty, which the save and load methods take as "no
  // files".
  if (!FDataFolder.empty() && FDataFolder.back() != '/') FDataFolder += '/';
  std::error_code ec;
  if (!FDataFolder.empty()) fs::create_directories(FDataFolder + "Internal", ec);
}

// Returns a copy, because Initialize may replace the folder. The cast is needed as the mutex is
// not mutable and this method is const.
std::string TNBAConnection::ReplayFolder() const {
  std::lock_guard lock(const_cast<std::recursive_mutex&>(FLock));
  return FReplayFolder;
}

void TNBAConnection::Initialize() {
  {
    std::lock_guard lock(FLock);
    // With recording off or no data folder, FReplayFolder is emptied, and that is what makes
    // RecordMessage return at once.
    if (SaveMessages && !FDataFolder.empty()) {
      FReplayFolder = FDataFolder + "Recordings_" + contract::FormatLocalTime("%Y%m%d_%H%M%S") + "/";
      std::error_code ec;
      fs::create_directories(FReplayFolder, ec);
    } else {
      FReplayFolder.clear();
    }
    LoadConfig();
    LoadState();
    LoadStoredTables();
  }
  {
    // A separate scope, so FLock is already released and the two locks are not held together here.
    std::lock_guard rest(FRestLock);
    FHttp.ResetAbort();
    FDefaultParams = {{"format", "xml"}, {"limit", "100"}};
    FKeyHeader = APIKey;
    // A line break inside a header value would end that header and begin another. The key is
    // dropped and the start goes on.
    if (APIKey.find_first_of("\r\n") != std::string::npos) {
      FKeyHeader.clear();
      DoLog("The API key holds a line break and is not sent", true);
    }
    // Without a host the base address stays empty. With the default RestPort it ends in ":10000/",
    // and the final slash lets a resource path follow directly.
    FBaseURL = Host.empty() ? std::string() : "https://" + Host + ":" + std::to_string(RestPort) + "/";
  }
  if (Host.empty()) DoLog("The NBA statistics host is not set up", true);
  // A repeated Initialize without Deinitialize keeps the running timer. The interval is 1000 ms,
  // which TimerTick relies on when it counts ticks.
  if (!FTimer) {
    FTimer = std::make_unique<foundation::TTimerThread>("NBA Timer", FClock);
    FTimer->OnTimer = [this] { TimerTick(); };
    FTimer->ResetTimer(1000, false);
    FTimer->Start();
  }
  // Both calls return at once. The request thread takes them in this order, so teams are fetched
  // before the out-of-town scores.
  RequestRestAPIData(reTeamsPlayers);
  RequestRestAPIData(reOOTS);
}

// The timer goes first, so no tick queues work during the rest. The request thread keeps running
// until destruction, which lets Initialize be called again.
void TNBAConnection::Deinitialize() {
  if (FTimer) {
    FTimer->Shutdown();
    FTimer.reset();
  }
  SetConnectionEnabled(false);
}

// The null serial means the change applies whatever game is selected.
void TNBAConnection::SetConnectionEnabled(bool Value) {
  std::lock_guard enable(FEnableLock);
  ChangeConnectionEnabled(Value, nullptr);
}

void TNBAConnection::ChangeConnectionEnabled(bool Value, const std::uint64_t* GameSerial) {
  // Asking for the present state does nothing, so a refresh of a running game does not restart its
  // stream.
  if (FConnectionEnabled.load() == Value) return;
  if (Value) {
    std::string host, game, key;
    std::int32_t port, resume;
    {
      std::lock_guard lock(FLock);
      // Checked under the same lock that copies the match ID, so both belong to one game. A
      // refresh that noted serial 4 finds 5 after a new pick and leaves the stream off.
      if (GameSerial != nullptr && *GameSerial != FGameSerial) return;
      host = StreamHost(Host);
      game = FUserSettings.MatchID;
      key = APIKey;
      port = StreamPort;
      // The stream is told the last message number so it can resume there; StartNewGame has set it
      // to 0 for a new game.
      resume = FLastMessageID.load();
    }
    // Set before the host check, so with an empty host the connection counts as enabled although
    // no stream was started.
    FConnectionEnabled.store(true);
    if (host.empty()) return;
    FWebSocket.Start(host, port, game, resume, key);
  } else {
    FConnectionEnabled.store(false);
    FWebSocket.Stop();
  }
}

std::string TNBAConnection::GetConfigDescription() {
  if (!FConnectionEnabled.load()) return "Live Stream Connection not started.";
  if (FWebSocket.Connected()) {
    std::lock_guard lock(FLock);
    return "NGSS Connection established for " + FUserSettings.MatchName;
  }
  return "Attempting to connect...";
}

std::string TNBAConnection::LastError() {
  std::lock_guard lock(FLock);
  return FLastError;
}

// ---- notifications ---------------------------------------------------------------------

void TNBAConnection::DoLog(const std::string& Msg, bool NotifyLinks) {
  // The listener runs while FLinkLock is held, and that mutex is not re-entrant. A listener must
  // therefore not call SetEventLink, or anything that notifies listeners again, on the same
  // thread.
  if (NotifyLinks) {
    std::lock_guard lock(FLinkLock);
    if (FEventLink) FEventLink(6, &Msg);
  }
  if (OnLog) OnLog(Msg);
}

void TNBAConnection::DoChanged() {
  if (OnChanged) OnChanged();
}

void TNBAConnection::Notify(int State) {
  std::lock_guard lock(FLinkLock);
  if (FEventLink) FEventLink(State, nullptr);
}

void TNBAConnection::SetEventLink(TEventLink Link) {
  // Waits for a listener that is running, so the owner can destroy what the old one refers to once
  // this returns.
  std::lock_guard lock(FLinkLock);
  FEventLink = std::move(Link);
}

// ---- request thread --------------------------------------------------------------------

void TNBAConnection::RequestRestAPIData(TRestRequestType Event) {
  {
    std::lock_guard lock(FQueueLock);
    if (FTerminated) return;
    // A slow refresh must not let the periodic ticks pile up: a kind already waiting
    // covers a new one.
    for (TRestRequestType waiting : FQueue)
      if (waiting == Event) return;
    // The queue holds at most one of each kind. The running request has already been taken out, so
    // the same kind can be queued behind it, which a game change during a refresh needs.
    FQueue.push_back(Event);
  }
  FQueueWake.notify_one();
}

std::size_t TNBAConnection::QueuedRequests() {
  std::lock_guard lock(FQueueLock);
  return FQueue.size();
}

// The queue alone is not enough, as a request leaves it before it runs; FRequestRunning covers
// that time. Termination also counts as idle.
bool TNBAConnection::WaitForIdle(std::chrono::milliseconds Timeout) {
  std::unique_lock lock(FQueueLock);
  return FQueueIdle.wait_for(lock, Timeout, [this] { return FTerminated || (FQueue.empty() && !FRequestRunning); });
}

void TNBAConnection::RequestThreadLoop() {
  for (;;) {
    TRestRequestType kind;
    {
      std::unique_lock lock(FQueueLock);
      // The condition is tested before sleeping and after each wake-up, so a notification sent
      // while a request was running is not lost.
      FQueueWake.wait(lock, [this] { return FTerminated || !FQueue.empty(); });
      if (FTerminated) return;
      kind = FQueue.front();
      FQueue.pop_front();
      // Set under the same lock as the removal, so WaitForIdle cannot see an empty queue with
      // nothing running in between.
      FRequestRunning = kind != reNone;
    }
    if (kind != reNone) {
      // An exception leaving a thread function would end the program. It is logged instead, and
      // the loop goes on with the next request.
      try {
        ProcessRequest(kind);
      } catch (const std::exception& e) {
        DoLog(std::string("Exception retrieving rest data: ") + e.what(), false);
      } catch (...) {
        DoLog("Exception retrieving rest data: unknown", false);
      }
    }
    {
      std::lock_guard lock(FQueueLock);
      FRequestRunning = false;
      if (FQueue.empty()) FQueueIdle.notify_all();
    }
  }
}

void TNBAConnection::ProcessRequest(TRestRequestType Kind) {
  std::string league, season;
  std::uint64_t game;
  {
    // The selection and its serial are copied together, then FLock is released so that readers are
    // not held up during the network requests.
    std::lock_guard lock(FLock);
    league = FUserSettings.LeagueID;
    season = FUserSettings.SeasonID;
    game = FGameSerial;
  }
  if (Kind == reTeamsPlayers) {
    RequestTeams(league, season);
    // FHomeTeam and FAwayTeam point into FTeams, so they are looked up again after the teams
    // request. The results of the requests are not tested: one that returns false does not stop
    // the next.
    UpdateHomeAwayTeam();
    Notify(4);
    RequestPersons(league, season);
    Notify(4);
    RequestPlayerStats(league, season);
    RequestTeamStats(league, season);
    RequestStandings(league, season);
    GenerateTeamStandingsTable();
    GenerateTeamTables();
    // A refresh begun before another game was picked would start the stream for the old
    // game, or for the new one before its teams: the new game's own refresh starts it.
    std::lock_guard enable(FEnableLock);
    ChangeConnectionEnabled(true, &game);
  } else if (Kind == reOOTS) {
    RequestOutOfTownScores(league, season);
    GenerateOOTSTables();
  }
  // The enable lock ended with the branch above, so writing the file does not delay a game change.
  SaveState();
  DoChanged();
  Notify(4);
}

void TNBAConnection::TimerTick() {
  // At one tick a second this queues the scores every ten seconds, starting with tick 0. If that
  // kind is still waiting, the new request is absorbed.
  if (FTimerCounter % 10 == 0) RequestRestAPIData(reOOTS);
  if (FUpdateShotChart.load()) GenerateShotChart();
  ++FTimerCounter;
}

// ---- tables ----------------------------------------------------------------------------

TTable* TNBAConnection::GetTable(const std::string& Name, bool Create) {
  // Names must match in case here, unlike in GetBrowseData. The table belongs to FTables, and its
  // address survives the vector growing but not ResetGameTables or FlushData.
  std::lock_guard lock(FLock);
  for (const auto& t : FTables)
    if (t->Name == Name) return t.get();
  if (!Create) return nullptr;
  auto t = std::make_unique<TTable>();
  t->Name = Name;
  FTables.push_back(std::move(t));
  return FTables.back().get();
}

std::vector<std::string> TNBAConnection::GetTables() {
  std::lock_guard lock(FLock);
  std::vector<std::string> names;
  for (const auto& t : FTables) names.push_back(t->Name);
  return names;
}

TXMLUnicode* TNBAConnection::GetBrowseData(const std::string& TableName) {
  std::lock_guard lock(FLock);
  TXMLUnicode* found = nullptr;
  // Case is ignored and the search runs to the end, so the last matching table wins.
  for (const auto& t : FTables)
    if (platform::SameTextFold(t->Name, TableName)) found = t->XML.get();
  return found;
}

bool TNBAConnection::GetData(const std::string& Column, const std::string& Row, const std::string& TableName,
                             std::string& Data) {
  // Cleared first, so a result of false comes with empty data.
  Data.clear();
  try {
    std::lock_guard lock(FLock);
    // FLock is re-entrant, so GetTable can take it again here.
    const TTable* table = GetTable(TableName, false);
    if (table == nullptr) return false;
    const TXMLElement* e = contract::ElementAtPath(*table->XML, Column, true);
    if (e == nullptr) return false;
    // Column is a path to an element. An empty Row reads that element's text, any other Row the
    // attribute of that name, so Row "id" gives the value of "id".
    if (Row.empty()) {
      Data = e->Text().Value();
      return true;
    }
    const auto* a = e->Attributes().Find(Row);
    if (a == nullptr) return false;
    Data = a->Value();
    return true;
  } catch (...) {
    return false;
  }
}

void TNBAConnection::SaveTableFile(const TTable& Table, const std::string& FileName) {
  if (FDataFolder.empty()) return;
  Table.XML->SaveToFile(FDataFolder + FileName);
}

void TNBAConnection::LoadStoredTables() {
  std::lock_guard lock(FLock);
  for (const char* name : {"officials", "clockstate", "boxscore", "gameinformation", "standings"}) {
    // Created even when no file exists, so readers find an empty table rather than none.
    TTable* t = GetTable(name, true);
    const std::string path = FDataFolder + name + ".xml";
    std::error_code ec;
    if (!FDataFolder.empty() && fs::exists(path, ec)) {
      auto doc = std::make_unique<TXMLUnicode>();
      // The table's document is replaced only after a successful load. The replacement destroys
      // the old document, so pointers to it end here.
      if (doc->LoadFromFile(path)) t->XML = std::move(doc);
    }
  }
}

void TNBAConnection::ResetGameTables() {
  std::lock_guard lock(FLock);
  for (const char* name : {"gameinformation", "boxscore", "officials", "shotchart", "scoreboard", "oncourt", "teams"}) {
    const auto it = std::find_if(FTables.begin(), FTables.end(), [&](const auto& t) { return t->Name == name; });
    // A table that does not exist is neither created nor is its file removed.
    if (it == FTables.end()) continue;
    FTables.erase(it);
    std::error_code ec;
    // The file goes too, or LoadStoredTables would bring the previous game back after a restart.
    if (!FDataFolder.empty()) fs::remove(FDataFolder + name + ".xml", ec);
    // The new, empty table goes to the end of FTables, so the order GetTables reports changes.
    GetTable(name, true);
  }
}

void TNBAConnection::StartNewGame() {
  {
    std::lock_guard lock(FLock);
    // Marks refreshes begun before this point as belonging to an earlier game;
    // ChangeConnectionEnabled compares the serial.
    ++FGameSerial;
    FGameEvents.Clear();
    FLastMessageID.store(0);
    // References obtained from Match() before this line are no longer valid.
    FMatch = std::make_unique<TOutOfTownScoreMatch>();
    ResetGameTables();
    UpdateHomeAwayTeam();
    SaveConfig();
  }
  RequestRestAPIData(reTeamsPlayers);
}

void TNBAConnection::ApplyMatchSelection(const TMatchSelection& Selection) {
  // One step for the request thread: its enabling of the stream comes wholly before (and is
  // stopped here) or wholly after the new game is in place.
  std::lock_guard enable(FEnableLock);
  // Done before FLock is taken, so the stream is not stopped under that lock. Taking FEnableLock
  // first matches the order in ProcessRequest; the reverse could deadlock.
  ChangeConnectionEnabled(false, nullptr);
  std::lock_guard lock(FLock);
  TUserSettings& s = FUserSettings;
  s.LeagueID = Selection.LeagueID;
  s.MatchID = Selection.MatchID;
  s.HomeID = Selection.HomeID;
  s.AwayID = Selection.AwayID;
  s.SeasonID = Selection.SeasonID;
  s.LeagueName = Selection.LeagueName;
  s.MatchName = Selection.MatchName;
  StartNewGame();
  // Must follow StartNewGame, which replaces FMatch. FLock is held throughout, so no other holder
  // of it sees the new match without its ID.
  FMatch->GameID = Selection.MatchID;
}

void TNBAConnection::FlushData() {
  std::lock_guard lock(FLock);
  FTables.clear();
  FOutOfTownScores.Clear();
  FGameEvents.Clear();
  // The teams themselves stay; UpdateHomeAwayTeam sets both pointers again.
  FHomeTeam = FAwayTeam = nullptr;
  FLastMessageID.store(0);
}

// The selection is kept, so the same game starts over with a new serial and a queued refresh.
void TNBAConnection::FlushGameStats() {
  ResetGameTables();
  StartNewGame();
}

// Must run again when the selection or the team list changes.
void TNBAConnection::UpdateHomeAwayTeam() {
  std::lock_guard lock(FLock);
  FHomeTeam = FTeams.ByID(FUserSettings.HomeID);
  FAwayTeam = FTeams.ByID(FUserSettings.AwayID);
}

// ---- files -----------------------------------------------------------------------------

void TNBAConnection::SaveConfig() {
  std::lock_guard lock(FLock);
  if (FDataFolder.empty()) return;
  // The element names are the ones LoadConfig reads, so a rename has to be made in both.
  TXMLUnicode xml;
  xml.CreateElement("config", "");
  xml.WriteElement("leagueID", std::string_view(FUserSettings.LeagueID));
  xml.WriteElement("seasonID", std::string_view(FUserSettings.SeasonID));
  xml.WriteElement("matchID", std::string_view(FUserSettings.MatchID));
  xml.WriteElement("homeID", std::string_view(FUserSettings.HomeID));
  xml.WriteElement("awayID", std::string_view(FUserSettings.AwayID));
  xml.WriteElement("matchname", std::string_view(FUserSettings.MatchName));
  xml.WriteElement("leaguename", std::string_view(FUserSettings.LeagueName));
  xml.WriteElement("todayonly", FUserSettings.TodayOnly);
  xml.WriteElement("statselect", static_cast<std::int32_t>(FUserSettings.StatsSelection));
  xml.WriteElement("playback", std::string_view(FUserSettings.PlaybackFolder));
  xml.CloseElement();
  xml.SaveToFile(FDataFolder + "Internal/config.xml");
}

void TNBAConnection::LoadConfig() {
  std::lock_guard lock(FLock);
  TXMLUnicode xml;
  // A missing or unreadable file counts as an empty document: texts become empty, TodayOnly true
  // and StatsSelection ssSeason.
  if (FDataFolder.empty() || !xml.LoadFromFile(FDataFolder + "Internal/config.xml")) xml.Clear();
  const TXMLElement* root = xml.Root();
  FUserSettings.LeagueID = ChildText(root, "leagueID");
  FUserSettings.SeasonID = ChildText(root, "seasonID");
  FUserSettings.MatchID = ChildText(root, "matchID");
  FUserSettings.HomeID = ChildText(root, "homeID");
  FUserSettings.AwayID = ChildText(root, "awayID");
  FUserSettings.MatchName = ChildText(root, "matchname");
  FUserSettings.LeagueName = ChildText(root, "leaguename");
  FUserSettings.TodayOnly = ElementBool(root, "todayonly", true);
  // A number other than 1 gives ssSeason, so a damaged value cannot put an undefined number into
  // the enum.
  FUserSettings.StatsSelection = ToInt(ChildText(root, "statselect")) == 1 ? ssGame : ssSeason;
  FUserSettings.PlaybackFolder = ChildText(root, "playback");
}

void TNBAConnection::SaveState() {
  // One writer at a time, each with a state taken after the previous write: the file a
  // restart reads is whole, and never older than the last save.
  std::lock_guard save(FStateSaveLock);
  TXMLUnicode xml;
  std::string path;
  {
    // Match, events and last message number are taken under one lock and so agree with each other.
    // The slow file write follows after its release.
    std::lock_guard lock(FLock);
    if (FDataFolder.empty()) return;
    xml.CreateElement("state", "");
    xml.CreateElement("match", "");
    FMatch->SaveToXML(xml);
    xml.CloseElement();
    xml.CreateElement("events", "");
    xml.AddAttrib("lastMessage", FLastMessageID.load());
    FGameEvents.SaveToXML(xml);
    xml.CloseElement();
    // False keeps the matches that are not included in the output as well.
    FOutOfTownScores.SaveToXML(xml, false);
    xml.CloseElement();
    path = FDataFolder + "Internal/state.xml";
  }
  xml.SaveToFile(path);
}

void TNBAConnection::LoadState() {
  std::lock_guard lock(FLock);
  TXMLUnicode xml;
  if (FDataFolder.empty() || !xml.LoadFromFile(FDataFolder + "Internal/state.xml")) xml.Clear();
  const TXMLElement* root = xml.Root();
  // A missing section leaves the present data as it is.
  if (const TXMLElement* m = Child(root, "match")) FMatch->LoadFromXML(m);
  // Matches whose date is not today's are dropped while loading.
  if (const TXMLElement* o = Child(root, "outoftownscores")) FOutOfTownScores.LoadFromXML(o, LocalDate());
  if (const TXMLElement* e = Child(root, "events")) {
    FLastMessageID.store(ToInt(AttrText(e, "lastMessage")));
    FGameEvents.LoadFromXML(e);
  }
  // Makes the next TimerTick call GenerateShotChart with the loaded events in place.
  FUpdateShotChart.store(true);
}

void TNBAConnection::RecordMessage(const std::string& Type, const std::string& Msg) {
  std::string folder, match;
  {
    std::lock_guard lock(FLock);
    if (FReplayFolder.empty()) return;
    folder = FReplayFolder;
    match = FUserSettings.MatchID;
  }
  // The start time is copied into the callback, which gives the milliseconds passed since then at
  // the moment it is called.
  const std::int64_t started = FStartedAt.load();
  // An empty result means that no file was written. That is logged to OnLog but not to the
  // listener.
  if (RecordMessageFile(folder, match, Type, Msg, [started] { return NowMs() - started; }).empty())
    DoLog("Cannot write a recording file in " + folder, false);
}

}  // namespace quillan::plugins::nba
