// The readers of the provider's schedule, scores and live-scores files. Parsing fills a
// working league; only the final merge touches the kept leagues.
#include <cstdio>
#include <string>
#include <unordered_map>

#include "foundation/xml_conversions.h"
#include "plugins/StatsScoresQuill/stats_engine.h"

namespace quillan::plugins::stats {

namespace {

using foundation::TXMLElement;

// ParseSchedule looks for each of these below "sports-schedule" and reads those present in the
// same way. The name does not set the sport of a game; that comes from the league's alias.
constexpr const char* kScheduleRoots[] = {"basketball-cbk-schedule", "basketball-wcbk-schedule",
                                          "baseball-mlb-schedule",   "football-nfl-schedule",
                                          "football-cfb-schedule",   "hockey-nhl-schedule",
                                          "nba-schedule"};

enum class TScoreSport { Football, Basketball, Baseball, Hockey };

// Ties one kind of score list to its reading. Child is the list element below "sports-scores",
// Entry the name its game elements must have, Sport the branch ApplyScoreEntry takes, and GameKey
// the "gamecode" attribute compared with TGame::ID.
struct TScoreParser {
  const char* Child;
  const char* Entry;
  TScoreSport Sport;
  const char* GameKey;
};

// Order matters when a file holds several lists, as ParseScores stops after the first one present.
// Hockey is looked up by "global-code", while ParseSchedule uses that attribute as the ID only
// when "global-id" is absent; a hockey entry finds its game only where the two values agree.
constexpr TScoreParser kScoreParsers[] = {
    {"cfb-scores", "cfb-score", TScoreSport::Football, "global-id"},
    {"nfl-scores", "nfl-score", TScoreSport::Football, "global-id"},
    {"cbk-scores", "cbk-score", TScoreSport::Basketball, "global-id"},
    {"wcbk-scores", "wcbk-score", TScoreSport::Basketball, "global-id"},
    {"nba-scores", "nba-score", TScoreSport::Basketball, "global-id"},
    {"baseball-mlb-scores", "baseball-mlb-score", TScoreSport::Baseball, "global-id"},
    {"nhl-scores", "nhl-score", TScoreSport::Hockey, "global-code"},
};

// Element is used without a test, so a pointer from ByName has to be checked for null before it is
// passed here.
const std::string& Attr(const TXMLElement* Element, std::string_view Name) {
  return Element->Attrib(Name).Value();
}

std::string ReplaceFirst(std::string Text, std::string_view What, std::string_view With) {
  if (const std::size_t at = Text.find(What); at != std::string::npos) Text.replace(at, What.size(), With);
  return Text;
}

// The search restarts at the front after each erase, so a match formed by the joined ends goes
// too. What must not be empty: an empty text is found at 0 every time and the loop would not end.
std::string RemoveAll(std::string Text, std::string_view What) {
  for (std::size_t at; (at = Text.find(What)) != std::string::npos;) Text.erase(at, What.size());
  return Text;
}

// Seconds with at least two digits.
std::string TwoDigitSeconds(const std::string& Seconds) { return Seconds.size() < 2 ? "0" + Seconds : Seconds; }

// State gives "minutes" and "seconds" as text, and only the seconds are padded: "7" and "5" are
// stored as "7" and "05", with the clock "7:05".
void SetClock(TGame& Game, const TXMLElement* State) {
  const std::string minutes = Attr(State, "minutes");
  const std::string seconds = TwoDigitSeconds(Attr(State, "seconds"));
  Game.FStats.Add("minutes", minutes);
  Game.FStats.Add("seconds", seconds);
  Game.FStats.Add("clock", minutes + ":" + seconds);
}

// A missing element, or a missing child of it, leaves the matching fields of Team as they were, so
// a sparse entry does not blank what an earlier one filled in.
void ReadTeam(const TXMLElement* Element, TTeam& Team) {
  if (Element == nullptr) return;
  if (const TXMLElement* e = Element->ByName("team-name")) {
    Team.Name = Attr(e, "name");
    Team.Alias = Attr(e, "alias");
  }
  if (const TXMLElement* e = Element->ByName("team-city")) Team.City = Attr(e, "city");
  if (const TXMLElement* e = Element->ByName("team-code")) Team.ID = Attr(e, "global-id");
  if (const TXMLElement* e = Element->ByName("team-conference")) Team.Conf = Attr(e, "abbrev");
  if (const TXMLElement* e = Element->ByName("ranking")) Team.Rank = Attr(e, "ranking");
}

// The date of a "year", "month", "date" element with an hour and minute; false when impossible.
bool EncodeTime(const TXMLElement* Date, int Hour, int Minute, TDateTime& Value) {
  // The date is encoded at midnight and the time added as a fraction of a day, not passed to the
  // encoder. Hour and Minute may therefore be negative or beyond a day and roll the date over:
  // hour 25 adds 1500 / 1440 days, which is 01:00 on the next day. The comma expression only turns
  // the addition into a true result.
  return foundation::TryEncodeDateTime(Date->Attrib("year").AsInteger(0), Date->Attrib("month").AsInteger(0),
                                       Date->Attrib("date").AsInteger(0), 0, 0, 0, 0, Value) &&
         (Value += (Hour * 60.0 + Minute) / 1440.0, true);
}

void SetLiveData(TGame& Game, const TXMLElement* Entry) { Game.FLiveData = TLiveData::CopyOf(*Entry); }

// Updates a game from one score entry in three steps: the copy of the whole entry, the state of
// play, then the scores of both sides. The copy is taken even when "gamestate" is missing; status
// and period then keep their old values.
void ApplyScoreEntry(TGame& Game, const TXMLElement* Entry, TScoreSport Sport) {
  SetLiveData(Game, Entry);
  if (const TXMLElement* state = Entry->ByName("gamestate")) {
    Game.FStatus = Attr(state, "status");
    switch (Sport) {
      case TScoreSport::Football:
        Game.FPeriod = Attr(state, "quarter");
        SetClock(Game, state);
        for (const char* name : {"down", "distance", "yards-from-goal"}) Game.FStats.Add(name, Attr(state, name));
        break;
      case TScoreSport::Basketball:
        // "half" wins over "quarter" when both are present. With neither, the period is set to
        // empty, so one from an earlier file does not linger.
        Game.FPeriod = state->AttribExists("half")      ? Attr(state, "half")
                       : state->AttribExists("quarter") ? Attr(state, "quarter")
                                                        : std::string();
        SetClock(Game, state);
        break;
      case TScoreSport::Hockey:
        Game.FPeriod = Attr(state, "period");
        SetClock(Game, state);
        break;
      case TScoreSport::Baseball:
        Game.FPeriod = Attr(state, "inning");
        for (const char* name : {"balls", "strikes", "outs"}) Game.FStats.Add(name, Attr(state, name));
        break;
    }
  }
  // Baseball scores are direct children of the entry, told apart by "type"; just the "runs" ones
  // count as the score. The return keeps baseball out of the "linescore" loop below, which serves
  // the other sports.
  if (Sport == TScoreSport::Baseball) {
    for (int i = 0; i < Entry->Count(); ++i) {
      const TXMLElement* e = Entry->GetElement(i);
      if (Attr(e, "type") != "runs") continue;
      if (e->Name() == "visiting-score") Game.AwayTeam.AddStat("score", Attr(e, "number"));
      if (e->Name() == "home-score") Game.HomeTeam.AddStat("score", Attr(e, "number"));
    }
    return;
  }
  // Each side stands alone: if one has no "linescore", its statistics stay and the other is still
  // updated.
  for (auto [element, team] : {std::pair{"visiting-team", &Game.AwayTeam}, std::pair{"home-team", &Game.HomeTeam}}) {
    const TXMLElement* side = Entry->ByName(element);
    const TXMLElement* line = side == nullptr ? nullptr : side->ByName("linescore");
    if (line == nullptr) continue;
    team->AddStat("score", Attr(line, "score"));
    switch (Sport) {
      case TScoreSport::Football:
        team->AddStat("timeouts-left", Attr(line, "timeouts-left"));
        break;
      case TScoreSport::Basketball:
        // Two attribute names feed the one statistic "timeouts"; the full timeouts are used only
        // when "timeouts-left" is absent.
        team->AddStat("timeouts", line->AttribExists("timeouts-left") ? Attr(line, "timeouts-left")
                                                                      : Attr(line, "full-timeouts-left"));
        break;
      case TScoreSport::Hockey:
        team->AddStat("shots", Attr(line, "shots"));
        break;
      case TScoreSport::Baseball:
        break;
    }
  }
}

}  // namespace

// Reads the whole file in blocks of 65536 bytes, then parses it. The result is never a null
// pointer: a file that can't be opened is handled as empty bytes, so callers test Root() and not
// the pointer.
std::unique_ptr<foundation::TXMLUnicode> TStats::LoadLocal(const std::string& Filename) {
  auto xml = std::make_unique<foundation::TXMLUnicode>();
  std::string bytes;
  if (std::FILE* file = std::fopen((DataFolder + Filename).c_str(), "rb")) {
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
  }
  try {
    // A refused parse and a thrown one end alike, in a cleared document, so no half-read tree
    // reaches the callers.
    if (!xml->LoadFromBuffer(bytes.data(), bytes.size())) xml->Clear();
  } catch (...) {
    xml->Clear();
  }
  return xml;
}

// FLock covers finding or adding the record and is released before ParseFile, which takes it again
// itself for the merge.
void TStats::ParseLocalFile(const std::string& Name) {
  TStatFile* record;
  {
    std::lock_guard lock(FLock);
    auto [it, added] = FFiles.try_emplace(Name);
    it->second.FFilename = Name;
    record = &it->second;
  }
  ParseFile(*record);
}

// The file name picks the reader, and "SCHEDULE" is tested first. Files are read into the local
// league without holding FLock throughout, which is taken for the short merge at the end. A name
// with none of the three words returns early, with no merge and no change notice.
void TStats::ParseFile(TStatFile& Record) {
  TLeague league;
  const std::string name = Record.FFilename;
  UpdateStatus("Parsing " + name);
  if (name.find("SCHEDULE") != std::string::npos) {
    if (!ParseScheduleFile(Record, league)) return;  // zone unknown: stays Changed
    // For example, "X_SCHEDULE_ALL" becomes "X_SCHEDULE", which gives the companions "X_SCORES"
    // and "X_LIVE". Live comes second on purpose of the order: where both files give a game's
    // status or period, the live value is the one left.
    const std::string base = RemoveAll(name, "_ALL");
    for (const char* kind : {"SCORES", "LIVE"}) {
      TStatFile* companion = FileRecord(ReplaceFirst(base, "SCHEDULE", kind));
      if (companion == nullptr) continue;
      ParseScoreFile(*companion, league);
      companion->FChanged = false;
    }
  } else if (name.find("LIVE") != std::string::npos || name.find("SCORES") != std::string::npos) {
    ParseScoreFile(Record, league);
  } else {
    return;
  }
  // The ID is still empty when the file held no usable league or its league is not kept yet. The
  // kept leagues then stay untouched, but the steps after this block still run.
  if (!league.ID.empty()) {
    std::lock_guard lock(FLock);
    TLeague* kept = nullptr;
    for (auto& l : FLeagues)
      if (l->ID == league.ID) {
        kept = l.get();
        break;
      }
    if (kept == nullptr) {
      // A league seen for the first time starts as an empty one and goes through the same Merge as
      // a known one.
      FLeagues.push_back(std::make_unique<TLeague>());
      kept = FLeagues.back().get();
    }
    kept->Merge(league);
    // Merge leaves games the new league lacks, so those that have fallen out of the date window
    // must be removed here, still under the lock.
    PurgeOldGames(*kept);
  }
  Changed();
  Record.FChanged = false;
}

// False means only that no time zone is set. A missing or unreadable file gives true with an empty
// League.ID, which ParseFile takes as nothing to merge.
bool TStats::ParseScheduleFile(TStatFile& Record, TLeague& League) {
  if (!FZone) return false;
  Record.FChanged = false;
  auto xml = LoadLocal(Record.FFilename);
  const TXMLElement* root = xml->Root();
  const TXMLElement* schedule = root == nullptr ? nullptr : root->ByName("sports-schedule");
  if (schedule == nullptr) return true;
  if (const TXMLElement* league = schedule->ByName("league")) {
    League.ID = Attr(league, "global-id");
    League.Name = Attr(league, "name");
    League.Alias = Attr(league, "alias");
    League.DisplayName = Attr(league, "display-name");
    League.FSportType = SportTypeOfAlias(League.Alias);
  }
  ParseSchedule(*schedule, League);
  return true;
}

// Adds or updates one game per usable entry. Entries without date, time or game code, with an
// impossible date, or outside the date window are skipped before a game is made for them.
void TStats::ParseSchedule(const TXMLElement& Schedule, TLeague& League) {
  const TDateTime now = Now();
  // The pointers stay good while games are added, since FGames holds unique_ptr and its growth
  // moves only the owners, not the games.
  std::unordered_map<std::string, TGame*> byID;
  for (const auto& game : League.FGames) byID.try_emplace(game->ID, game.get());
  for (const char* rootName : kScheduleRoots) {
    const TXMLElement* root = Schedule.ByName(rootName);
    if (root == nullptr) continue;
    for (int i = 0; i < root->Count(); ++i) {
      const TXMLElement* entry = root->GetElement(i);
      if (entry->Name() != "game-schedule") continue;
      const TXMLElement* date = entry->ByName("date");
      const TXMLElement* time = entry->ByName("time");
      if (date == nullptr || time == nullptr) continue;
      TDateTime utc = 0;
      // Subtracting the entry's UTC offset turns its time into UTC: hour 20 with "utc-hour" -5
      // gives 25, which EncodeTime carries to 01:00 on the next day. A missing offset counts as 0.
      if (!EncodeTime(date, time->Attrib("hour").AsInteger(0) - time->Attrib("utc-hour").AsInteger(0),
                      time->Attrib("minute").AsInteger(0) - time->Attrib("utc-minute").AsInteger(0), utc))
        continue;
      const TDateTime local = FZone->FromUTC(utc);
      if (!InDateWindow(local, now)) continue;
      const TXMLElement* code = entry->ByName("gamecode");
      if (code == nullptr) continue;
      const std::string key = code->AttribExists("global-id") ? Attr(code, "global-id") : Attr(code, "global-code");
      if (key.empty()) continue;
      // The reference is into the map, so storing the new game also indexes it; a later entry with
      // the same key updates that game and adds no second one.
      TGame*& game = byID[key];
      if (game == nullptr) game = League.AddGame();
      game->FSportType = League.FSportType;
      game->UTCTime = utc;
      game->ID = key;
      game->LocalTime = local;
      const TXMLElement* localDate = entry->ByName("local-game-date");
      const TXMLElement* localTime = entry->ByName("local-time");
      // By now the game is in the league with its ID, UTC and local times. Without these two
      // elements its teams, status and stadium are not read.
      if (localDate == nullptr || localTime == nullptr) continue;
      TDateTime gameLocal = 0;
      // This is the time as the entry states it, with no offset applied, unlike LocalTime, which
      // is UTC converted to the configured zone.
      if (EncodeTime(localDate, localTime->Attrib("hour").AsInteger(0), localTime->Attrib("minute").AsInteger(0),
                     gameLocal))
        game->GameLocalTime = gameLocal;
      ReadTeam(entry->ByName("visiting-team"), game->AwayTeam);
      ReadTeam(entry->ByName("home-team"), game->HomeTeam);
      if (const TXMLElement* e = entry->ByName("gametype")) game->GameType = Attr(e, "type");
      if (const TXMLElement* e = entry->ByName("status")) {
        game->FStatus = Attr(e, "status");
        game->FStatusReason = Attr(e, "reason");
      }
      if (const TXMLElement* e = entry->ByName("home-team-score")) game->HomeTeam.AddStat("score", Attr(e, "score"));
      if (const TXMLElement* e = entry->ByName("visiting-team-score"))
        game->AwayTeam.AddStat("score", Attr(e, "score"));
      if (const TXMLElement* e = entry->ByName("stadium")) {
        game->FGameInfo.Add("stadium-name", Attr(e, "name"));
        game->FGameInfo.Add("stadium-city", Attr(e, "city"));
        game->FGameInfo.Add("stadium-state", Attr(e, "state"));
      }
    }
  }
}

// Works in two ways. After a schedule, League is already filled and the file must carry the same
// league ID. Alone, League is empty and is first filled from the kept league of that ID.
void TStats::ParseScoreFile(TStatFile& Record, TLeague& League) {
  Record.FChanged = false;
  auto xml = LoadLocal(Record.FFilename);
  const TXMLElement* root = xml->Root();
  const TXMLElement* scores = root == nullptr ? nullptr : root->ByName("sports-scores");
  if (scores == nullptr) return;
  const TXMLElement* league = scores->ByName("league");
  const std::string key = league == nullptr ? std::string() : Attr(league, "global-id");
  // Copying under the lock lets ParseScores change the games without it; ParseFile merges the copy
  // back.
  if (League.ID.empty()) {
    std::lock_guard lock(FLock);
    for (const auto& kept : FLeagues)
      if (kept->ID == key) {
        League.Assign(*kept);
        break;
      }
  }
  if (League.ID.empty() || League.ID != key) return;
  ParseScores(*scores, League);
}

// Only updates games League already has: an entry with an unknown ID is skipped, never added.
void TStats::ParseScores(const TXMLElement& Scores, TLeague& League) {
  std::unordered_map<std::string, TGame*> byID;
  for (const auto& game : League.FGames) byID.try_emplace(game->ID, game.get());
  for (const auto& parser : kScoreParsers) {
    const TXMLElement* list = Scores.ByName(parser.Child);
    if (list == nullptr) continue;
    for (int i = 0; i < list->Count(); ++i) {
      const TXMLElement* entry = list->GetElement(i);
      if (entry->Name() != parser.Entry) continue;
      const TXMLElement* code = entry->ByName("gamecode");
      if (code == nullptr) return;  // ends the walk for the whole file
      if (!code->AttribExists(parser.GameKey)) continue;
      const auto game = byID.find(Attr(code, parser.GameKey));
      if (game == byID.end()) continue;
      ApplyScoreEntry(*game->second, entry, parser.Sport);
    }
    return;
  }
}

// Runs from the back, so an erase shifts only games already checked. The test comes before the
// decrement, so 3 games are visited as 2, 1, 0 and an empty list is not entered. ParseFile calls
// it with FLock held.
void TStats::PurgeOldGames(TLeague& League) {
  const TDateTime now = Now();
  for (std::size_t i = League.FGames.size(); i-- > 0;)
    if (!InDateWindow(League.FGames[i]->LocalTime, now)) League.FGames.erase(League.FGames.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace quillan::plugins::stats
