// The REST requests of the statistics service and the readers of their responses.
#include <ctime>

#include <algorithm>
#include <functional>

#include "foundation/json_bridge.h"
#include "plugins/NBAQuill/nba_connection.h"

namespace quillan::plugins::nba {

namespace {

// Null when the response has no data element; ForEachChild then counts 0 records, which also ends
// the paging.
const TXMLElement* DataOf(const TXMLUnicode& XML) { return Child(XML.Root(), "data"); }

// Each child of data named Record; their number.
template <typename F>
int ForEachRecord(const TXMLUnicode& XML, std::string_view Record, F&& Apply) {
  return ForEachChild(DataOf(XML), Record, Apply);
}

// meta of a page: true to go on (count >= limit, limit > 0 and records received).
bool NextPage(const TXMLElement* Meta, int Records, int& Offset) {
  if (Meta == nullptr) return false;
  const std::int32_t limit = ToInt(ChildText(Meta, "limit"));
  // With limit 200, a page whose count is 200 moves the offset from 0 to 200 and asks for more; a
  // count of 57 is a short page and ends the loop.
  const std::int32_t count = ToInt(ChildText(Meta, "count"));
  // A page without records, or no usable limit, would repeat the same offset for ever.
  if (limit <= 0 || count <= 0 || Records == 0 || count < limit) return false;
  // Advances by the count the service reports, not by the records the caller made use of.
  Offset += count;
  return true;
}

// JSON responses go through the document bridge, so numbers keep the text they came with:
// the data array's objects are the children "data" of the root, their scalars attributes.
std::string JsonText(const TXMLElement* Object, std::string_view Name) {
  const auto* a = Object->Attributes().Find(Name);
  // A JSON null arrives as the text "null"; it is turned into an empty text, the same as a missing
  // name. Object itself must not be null.
  return a == nullptr || a->Value() == "null" ? std::string() : a->Value();
}

// Follows the same rule as NextPage, but reads limit and count as attributes, since that is where
// the bridge puts JSON scalars.
bool NextJsonPage(const TXMLUnicode& Doc, int Records, int& Offset) {
  const TXMLElement* meta = Child(Doc.Root(), "meta");
  if (meta == nullptr) return false;
  const std::int32_t limit = ToInt(JsonText(meta, "limit"));
  const std::int32_t count = ToInt(JsonText(meta, "count"));
  if (limit <= 0 || count <= 0 || Records == 0 || count < limit) return false;
  Offset += count;
  return true;
}

template <typename F>
int ForEachJsonRecord(const TXMLUnicode& Doc, F&& Apply) {
  return ForEachChild(Doc.Root(), "data", Apply);
}

// Writes only fields of the base TMatch, so a game already in the scores list, or the selected
// game, can be refreshed without losing its score, clock or fouls.
void ReadGame(const TXMLElement* E, TMatch& M) {
  const TXMLElement* arena = Child(E, "arena");
  M.VenueName = ChildText(arena, "arenaName");
  M.VenueID = ToInt(ChildText(arena, "arenaId"));
  M.AwayTeam = ChildText(Child(E, "awayTeam"), "teamCity");
  M.HomeTeam = ChildText(Child(E, "homeTeam"), "teamCity");
  M.HomeID = ChildText(E, "homeId");
  M.AwayID = ChildText(E, "awayId");
  M.Name = M.AwayTeam + " @ " + M.HomeTeam;
  M.GameID = ChildText(E, "gameId");
  const std::string when = ChildText(E, "gameTimeLocal");
  std::tm tm{};
  // Parsing stops after the minutes, so seconds or a zone behind them are ignored. If the text
  // does not fit, the match keeps the date and time it had.
  if (strptime(when.c_str(), "%Y-%m-%dT%H:%M", &tm) != nullptr) {
    char date[16], time[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
    // Hours 0 and 12 both show as 12: "2024-01-05T00:05" gives "12:05 am", "2024-01-05T19:30"
    // gives "7:30 pm".
    const int h12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    std::snprintf(time, sizeof time, "%d:%02d %s", h12, tm.tm_min, tm.tm_hour < 12 ? "am" : "pm");
    M.GameDateLocal = date;
    M.GameTimeLocal = time;
  }
  M.LeagueID = ChildText(E, "leagueCode");
  M.SeasonID = ChildText(E, "seasonId");
  M.SeasonName = ChildText(E, "seasonName");
  M.GameType = ChildText(E, "seasonType");
  M.GameStatus = ChildText(E, "gameStatus");
  M.Winner = ChildText(E, "winner");
}

// Fills the live fields and touches none that ReadGame sets, so the two can run on the same match
// in either order.
void ReadScoreboard(const TXMLElement* E, TOutOfTownScoreMatch& M) {
  const TXMLElement* home = Child(E, "homeTeam");
  M.HomeFouls = ToInt(ChildText(home, "fouls"));
  M.HomeShortTimeouts = ToInt(ChildText(home, "timeoutsShortRemaining"));
  M.HomeTeamScore = ToInt(ChildText(home, "score"));
  M.HomeTimeoutsRemaining = ToInt(ChildText(home, "timeoutsRemaining"));
  const TXMLElement* away = Child(E, "awayTeam");
  M.AwayFouls = ToInt(ChildText(away, "fouls"));
  M.AwayShortTimeouts = ToInt(ChildText(away, "timeoutsShortRemaining"));
  M.AwayTeamScore = ToInt(ChildText(away, "score"));
  M.AwayTimeoutsRemaining = ToInt(ChildText(away, "timeoutsRemaining"));
  M.Clock = ConvertClock(ChildText(E, "clock"));
  M.Attendance = ToInt(ChildText(E, "attendance"));
  M.Period = ChildText(E, "period");
  M.PeriodStatus = ChildText(E, "periodStatus");
  M.PeriodType = ChildText(E, "periodType");
  M.Status = ChildText(E, "status");
}

// Figures are stored as text under the response's own names, apart from a few that are converted
// or renamed on the way in.
void ReadPlayerSeasonStats(const TXMLElement* O, TPlayer& P) {
  TStats& s = P.SeasonStats;
  s.AddStat("sGames", JsonText(O, "sGames"));
  s.AddStat("sGamesStarted", JsonText(O, "sGamesStarted"));
  // The total keeps whole minutes only, so "PT1234M10.00S" is stored as "1234", while the average
  // below becomes a clock text such as "34:12.50".
  s.AddStat("sMinutes", WholeMinutes(JsonText(O, "sMinutes")));
  s.AddStat("sMinutesPerGame", ConvertClock(JsonText(O, "sMinutesPerGame")));
  for (const char* n : {"sFieldGoalsMade", "sFieldGoalsAttempted", "sFieldGoalsPercentage", "sThreePointersMade",
                        "sThreePointersAttempted", "sThreePointersPercentage", "sFreeThrowsMade",
                        "sFreeThrowsAttempted", "sFreeThrowsPercentage", "sReboundsOffensive",
                        "sReboundsOffensivePerGame", "sReboundsDefensive"})
    s.AddStat(n, JsonText(O, n));
  // Stored under another name than the response gives it; a lookup of "sRebounds" in a player's
  // season statistics finds nothing from here.
  s.AddStat("sReboundsTotal", JsonText(O, "sRebounds"));
  for (const char* n : {"sReboundsPerGame", "sAssists", "sAssistsPerGame", "sBlocks", "sBlocksPerGame"})
    s.AddStat(n, JsonText(O, n));
  s.AddStat("sFoulsDrawn", JsonText(O, "sFouls"));
  for (const char* n : {"sFoulsPerGame", "sSteals", "sStealsPerGame", "sTurnovers", "sTurnoversPerGame",
                        "sPointsFastBreak", "sPointsLayup", "sPointsDunk", "sPoints", "sPointsPerGame"})
    s.AddStat(n, JsonText(O, n));
}

// Team figures all keep the response's names, so the total here is "sRebounds", where a player has
// "sReboundsTotal".
void ReadTeamSeasonStats(const TXMLElement* O, TTeam& T) {
  for (const char* n :
       {"sFieldGoalsMade", "sFieldGoalsAttempted", "sFieldGoalsPercentage", "sThreePointersMade",
        "sThreePointersAttempted", "sThreePointersPercentage", "sFoulsOffensive", "sFouls", "sFoulsPerGame",
        "sFreeThrowsMade", "sFreeThrowsAttempted", "sFreeThrowsPercentage", "sRebounds", "sReboundsOffensive",
        "sReboundsOffensivePerGame", "sReboundsDefensive", "sReboundsDefensivePerGame", "sReboundsPerGame",
        "sReboundsOffensiveLive", "sReboundsDefensiveLive", "sReboundsDeadBall", "sAssists", "sAssistsPerGame",
        "sSteals", "sStealsPerGame", "sTurnovers", "sTurnoversPerGame", "sBlocks", "sBlocksPerGame", "sBiggestLead",
        "sPointsFastBreak", "sPointsFastBreakPerGame", "sPointsLayup", "sPointsLayupPerGame", "sPointsDunk",
        "sPointsDunkPerGame", "sPoints", "sPointsPerGame"})
    T.Stats.AddStat(n, JsonText(O, n));
}

// Throws instead of returning false. The callers here do not catch it, so records of earlier pages
// stay in the model while the exception goes on to whoever asked for them.
void ParseJSON(const std::string& Body, TXMLUnicode& Doc) {
  if (!foundation::TJSONUnicode::LoadFromBuffer(Body.data(), Body.size(), &Doc))
    throw std::runtime_error("Invalid JSON response: " + Doc.LastError());
}

}  // namespace

// Runs one request at a time: FRestLock is held for the whole exchange. The methods below take
// FLock only before or after calling this, so the model stays available during a slow request. Any
// status is returned as it came, with its body, and the caller decides what counts as success.
std::int32_t TNBAConnection::Exchange(const std::string& Resource, const TQueryParams& Params, std::string& Body) {
  std::lock_guard rest(FRestLock);
  if (FBaseURL.empty()) throw std::runtime_error("The NBA statistics host is not set up");
  // A request's own parameter replaces a default of that name.
  TQueryParams all;
  for (const auto& d : FDefaultParams) {
    // If the defaults held limit=50 and the request passes limit=200, only limit=200 is sent; the
    // name never appears twice because of a default.
    const bool overridden = std::any_of(Params.begin(), Params.end(), [&](const auto& p) { return p.first == d.first; });
    if (!overridden) all.push_back(d);
  }
  all.insert(all.end(), Params.begin(), Params.end());
  platform::THttpRequest request;
  request.URL = FBaseURL + Resource;
  // The first parameter follows '?', later ones '&', as in "?limit=200&offset=0". Names and values
  // are encoded one by one, so a '&' or '=' inside a value does not split it.
  char sep = '?';
  for (const auto& [name, value] : all) {
    request.URL += sep + PercentEncode(name) + "=" + PercentEncode(value);
    sep = '&';
  }
  if (!FKeyHeader.empty()) request.Headers.emplace_back("x-api-key", FKeyHeader);
  request.ConnectTimeoutMs = Timeouts.ConnectMs;
  request.TotalTimeoutMs = Timeouts.TotalMs;
  // Whole seconds, but at least 1: a total of 30000 ms gives 30, while 500 ms would otherwise
  // round down to 0.
  request.LowSpeedTimeSeconds = std::max(1, Timeouts.TotalMs / 1000);
  // Redirects are not followed; a 3xx status lies outside the 200 to 202 that the callers accept.
  request.MaxRedirects = 0;
  const platform::THttpResponse response = FHttp.Execute(request);
  Body = response.Body;
  return response.StatusCode;
}

bool TNBAConnection::ExchangeXML(const std::string& Resource, const TQueryParams& Params, TXMLUnicode& XML) {
  std::string body;
  const std::int32_t status = Exchange(Resource, Params, body);
  // On a refused status XML keeps its former content. Exceptions from Exchange are not turned into
  // false; they pass through to the caller.
  if (status < 200 || status > 202) return false;
  XML.Clear();
  XML.LoadFromString(body);
  return true;
}

bool TNBAConnection::RequestLeagues() {
  TXMLUnicode xml;
  if (!ExchangeXML("leagues", {}, xml)) {
    DoLog("Failed requesting leagues from NGSS", true);
    return false;
  }
  // The list is built without the lock and moved into place in one step, so other threads see the
  // old list or the complete new one. A failed request leaves the old one standing.
  std::vector<TLeague> leagues;
  ForEachRecord(xml, "league", [&](const TXMLElement* e) {
    leagues.push_back({ChildText(e, "leagueCode"), "", ChildText(e, "leagueAbbrev"), ChildText(e, "leagueName")});
  });
  std::lock_guard lock(FLock);
  FLeagues = std::move(leagues);
  return true;
}

// Results go to the caller's List and not into the model, so FLock is not taken. List is cleared
// only after the request has succeeded, so on failure it keeps what it held.
bool TNBAConnection::RequestSeasons(const std::string& L, std::vector<TSeason>& List) {
  if (L.empty()) return false;
  DoLog("Requesting Seasons...", true);
  TXMLUnicode xml;
  if (!ExchangeXML("leagues/" + PercentEncode(L) + "/seasons", {}, xml)) {
    DoLog("Failed requesting seasons from NGSS", true);
    return false;
  }
  List.clear();
  ForEachRecord(xml, "season", [&](const TXMLElement* e) {
    TSeason s;
    s.ID = ChildText(e, "seasonId");
    s.Name = ChildText(e, "seasonName");
    s.Year = ToInt(s.Name);
    s.SeasonType = ChildText(e, "seasonType");
    s.League = ChildText(e, "leagueCode");
    s.LeagueName = ChildText(e, "leagueName");
    List.push_back(std::move(s));
  });
  return true;
}

namespace {
// Each ID is encoded on its own, so a '/' inside one cannot add a path segment.
std::string BasePath(const std::string& L, const std::string& S) {
  return "leagues/" + PercentEncode(L) + "/seasons/" + PercentEncode(S);
}
}  // namespace

// True once at least one page has arrived. A failure on a later page ends the loop but keeps the
// games read so far, so true does not promise a complete list. Unlike RequestSeasons, List is
// emptied before the first request.
bool TNBAConnection::RequestMatches(const std::string& L, const std::string& S, std::vector<TMatch>& List,
                                    bool TodayOnly) {
  if (L.empty() || S.empty()) return false;
  DoLog("Requesting Matches...", true);
  List.clear();
  bool any = false;
  int offset = 0, total = 0;
  // For 450 games the offsets are 0, 200 and 400; the third page reports 50, less than its limit,
  // and ends the loop.
  for (;;) {
    DoLog("Requesting Matches from offset " + std::to_string(offset) + ".", true);
    TQueryParams params = {{"limit", "200"}, {"offset", std::to_string(offset)}};
    // Limits the games to today and the date 24 hours from now, both as local dates.
    if (TodayOnly) {
      params.emplace_back("fromDate", LocalDate());
      params.emplace_back("toDate", LocalDate(24));
    }
    TXMLUnicode xml;
    if (!ExchangeXML(BasePath(L, S) + "/games", params, xml)) {
      DoLog("Failed requesting matches from NGSS", true);
      break;
    }
    any = true;
    const int n = ForEachRecord(xml, "game", [&](const TXMLElement* e) {
      TMatch m;
      ReadGame(e, m);
      List.push_back(std::move(m));
    });
    total += n;
    if (!NextPage(Child(xml.Root(), "meta"), n, offset)) break;
  }
  DoLog("Retrieved a total of " + std::to_string(total) + " matches.", true);
  return any;
}

// Works in two passes: the games list first creates or refreshes the entries, then each game's
// scoreboard is requested for its live fields. Only the first step decides the result; a missing
// scoreboard does not turn it into false. It asks for a single page of up to 50 games.
bool TNBAConnection::RequestOutOfTownScores(const std::string& L, const std::string& S) {
  if (L.empty() || S.empty()) return false;
  DoLog("Requesting Out of Town Scores...", true);
  TXMLUnicode xml;
  if (!ExchangeXML(BasePath(L, S) + "/games", {{"limit", "50"}, {"fromDate", LocalDate()}, {"toDate", LocalDate(24)}},
                   xml))
    return false;
  // The IDs are copied out so that the second pass can run without FLock during its requests, one
  // for each game.
  std::vector<std::string> ids;
  {
    std::lock_guard lock(FLock);
    ForEachRecord(xml, "game", [&](const TXMLElement* e) {
      const std::string id = ChildText(e, "gameId");
      ids.push_back(id);
      // A known game is updated in place, so settings such as IncludeInOutput and its last score
      // survive the refresh.
      TOutOfTownScoreMatch* m = FOutOfTownScores.ByID(id);
      if (m == nullptr) m = FOutOfTownScores.Add();
      ReadGame(e, *m);
      // The selected game is a separate object from the entry in the list, so it has to be filled
      // as well.
      if (id == FMatch->GameID) ReadGame(e, *FMatch);
    });
  }
  for (const std::string& id : ids) {
    TXMLUnicode board;
    try {
      if (!ExchangeXML("games/" + PercentEncode(id) + "/scoreboard", {}, board)) continue;
    } catch (const platform::THttpError& e) {
      // An aborted request has to end the whole run, so it is passed on. Other HTTP errors cost
      // only this game its update, and it keeps its earlier figures.
      if (e.Kind() == platform::THttpError::TKind::hekAborted) throw;
      continue;
    }
    const TXMLElement* data = DataOf(board);
    // FLock was released since the first pass, so the entry is looked up again by ID instead of
    // through a kept pointer; if it has been removed meanwhile, the list update is skipped.
    std::lock_guard lock(FLock);
    if (ChildText(data, "gameId") == id)
      if (TOutOfTownScoreMatch* m = FOutOfTownScores.ByID(id)) ReadScoreboard(data, *m);
    if (id == FMatch->GameID) ReadScoreboard(data, *FMatch);
  }
  return true;
}

// Needs the teams in place: a player whose team is not in FTeams is dropped, so RequestTeams has
// to come first.
bool TNBAConnection::RequestPersons(const std::string& L, const std::string& S) {
  if (L.empty() || S.empty()) return false;
  bool any = false;
  int offset = 0, total = 0;
  for (;;) {
    DoLog("Requesting Player Rosters from offset " + std::to_string(offset) + ".", true);
    TXMLUnicode xml;
    if (!ExchangeXML(BasePath(L, S) + "/persons", {{"limit", "200"}, {"offset", std::to_string(offset)}}, xml)) {
      DoLog("Failed requesting persons from NGSS", true);
      break;
    }
    any = true;
    int records = 0;
    {
      std::lock_guard lock(FLock);
      // The count covers every person on the page, including those the function leaves early.
      // Paging depends on that: a full page without a single player must still lead to the next
      // one, whereas total counts players alone.
      records = ForEachRecord(xml, "person", [&](const TXMLElement* e) {
        if (ChildText(e, "isPlayer") != "1") return;
        TTeam* team = FTeams.ByID(ChildText(e, "teamId"));
        if (team == nullptr) return;
        // Finds the player or creates it; one already there keeps its statistics and gets only the
        // roster fields anew.
        TPlayer* p = team->Players.ByID(ChildText(e, "personId"), true);
        p->FirstName = ChildText(e, "firstName");
        p->LastName = ChildText(e, "familyName");
        p->Position = ChildText(e, "position");
        p->JerseyNumber = ChildText(e, "jerseyNum");
        ++total;
      });
    }
    if (!NextPage(Child(xml.Root(), "meta"), records, offset)) break;
  }
  DoLog("Retrieved a total of " + std::to_string(total) + " players.", true);
  return any;
}

// Shared page loop for the JSON statistics. Like RequestMatches it returns true once a page has
// arrived, even if a later one fails; FailLine is logged for a refused status.
bool TNBAConnection::RequestJsonPages(const std::string& Resource, const std::string& FailLine,
                                      const std::function<void(const TXMLElement*)>& Apply) {
  bool any = false;
  int offset = 0;
  for (;;) {
    std::string body;
    const std::int32_t status =
        Exchange(Resource, {{"limit", "200"}, {"offset", std::to_string(offset)}, {"format", "json"}}, body);
    if (status < 200 || status > 202) {
      DoLog(FailLine, true);
      break;
    }
    any = true;
    TXMLUnicode doc;
    ParseJSON(body, doc);
    int records = 0;
    {
      // Held while Apply runs over one page and released before the next request. Apply can
      // therefore change the model directly, but other threads may see the model between two
      // pages.
      std::lock_guard lock(FLock);
      records = ForEachJsonRecord(doc, Apply);
    }
    if (!NextJsonPage(doc, records, offset)) break;
  }
  return any;
}

bool TNBAConnection::RequestPlayerStats(const std::string& L, const std::string& S) {
  DoLog("Requesting Player Stats...", true);
  if (L.empty() || S.empty()) return false;
  int total = 0;
  const bool any = RequestJsonPages(BasePath(L, S) + "/statistics/players", "Failed requesting player stats from NGSS",
                                    [&](const TXMLElement* o) {
                                      TTeam* team = FTeams.ByID(JsonText(o, "teamId"));
                                      if (team == nullptr) return;
                                      // Statistics can arrive before the roster, so the player is
                                      // created if needed and RequestPersons later fills in the
                                      // name. Only the team must exist already.
                                      ReadPlayerSeasonStats(o, *team->Players.ByID(JsonText(o, "personId"), true));
                                      ++total;
                                    });
  DoLog("Retrieved a total of " + std::to_string(total) + " player stats.", true);
  return any;
}

bool TNBAConnection::RequestTeamStats(const std::string& L, const std::string& S) {
  if (L.empty() || S.empty()) return false;
  DoLog("Requesting Team Season Stats...", true);
  return RequestJsonPages(BasePath(L, S) + "/statistics/teams", "Failed requesting team stats from NGSS",
                          [&](const TXMLElement* o) {
                            // A row for a team that is not loaded is skipped, so this too depends
                            // on an earlier RequestTeams.
                            if (TTeam* team = FTeams.ByID(JsonText(o, "teamId"))) ReadTeamSeasonStats(o, *team);
                          });
}

bool TNBAConnection::RequestTeams(const std::string& L, const std::string& S) {
  if (L.empty() || S.empty()) return false;
  DoLog("Requesting Team List...", true);
  TXMLUnicode xml;
  if (!ExchangeXML(BasePath(L, S) + "/teams", {}, xml)) {
    DoLog("Failed requesting teams from NGSS", true);
    return false;
  }
  int n = 0;
  {
    std::lock_guard lock(FLock);
    // FTeams owns its teams and Clear destroys them, so pointers to the home and away team are
    // dropped first, under the same lock. Players and statistics go with the teams; both must be
    // requested again afterwards, and the two pointers set anew.
    FHomeTeam = FAwayTeam = nullptr;
    FTeams.Clear();
    n = ForEachRecord(xml, "team", [&](const TXMLElement* e) {
      TTeam* t = FTeams.Add();
      t->Conference = ChildText(e, "conference");
      t->Division = ChildText(e, "division");
      t->LeagueID = ChildText(e, "leagueCode");
      t->SeasonID = ChildText(e, "seasonId");
      t->City = ChildText(e, "teamCity");
      t->Tricode = ChildText(e, "teamTricode");
      t->Name = ChildText(e, "teamName");
      t->ID = ChildText(e, "teamId");
    });
  }
  DoLog("Retrieved " + std::to_string(n) + " teams", true);
  return true;
}

bool TNBAConnection::RequestStandings(const std::string& L, const std::string& S) {
  if (L.empty() || S.empty()) return false;
  std::string body;
  // One request for up to 200 rows; there is no paging here.
  const std::int32_t status = Exchange(BasePath(L, S) + "/standings", {{"limit", "200"}, {"format", "json"}}, body);
  if (status < 200 || status > 202) {
    DoLog("Failed requesting standings from NGSS", true);
    return false;
  }
  TXMLUnicode doc;
  ParseJSON(body, doc);
  int n = 0;
  {
    std::lock_guard lock(FLock);
    n = ForEachJsonRecord(doc, [&](const TXMLElement* o) {
      // Rows are matched by team and overwritten, so repeating the request adds no duplicates. A
      // team missing from the response keeps its old row.
      TStanding* row = FStandings.ByID(JsonText(o, "teamId"));
      if (row == nullptr) row = FStandings.Add();
      // Values[i] belongs to Names()[i]. The loop runs over the names, so there must not be more
      // of them than the 24 texts a row holds.
      for (std::size_t i = 0; i < TStanding::Names().size(); ++i) row->Values[i] = JsonText(o, TStanding::Names()[i]);
    });
  }
  DoLog("Retrieved a total of " + std::to_string(n) + " teams standings.", true);
  return true;
}

}  // namespace quillan::plugins::nba
