// The generated tables: out-of-town games, standings, team tables and the shot chart.
#include <cstdio>

#include "plugins/NBAQuill/nba_connection.h"

namespace quillan::plugins::nba {

// Rebuilds XML tables from data the connection already holds. Each generator works under FLock,
// gets its table by name from GetTable, empties the document and fills it again, so a reader
// holding the same lock never meets a half-built table. Scores, standings and team tables are also
// saved to files, while the shot chart stays in the document. The chart walks the game's events
// once for each category within each span of periods.
void TNBAConnection::GenerateOOTSTables() {
  std::lock_guard lock(FLock);
  TTable* t = GetTable("outoftowns", true);
  t->XML->Clear();
  FOutOfTownScores.SaveToXML(*t->XML, true);
  SaveTableFile(*t, "outoftowns.xml");
}

void TNBAConnection::GenerateTeamStandingsTable() {
  std::lock_guard lock(FLock);
  TTable* t = GetTable("standings", true);
  t->XML->Clear();
  FStandings.SaveToXML(*t->XML);
  SaveTableFile(*t, "standings.xml");
}

namespace {

// Players and standing are written while "team" is still open, which makes them its children. A
// team that has no standing simply gets no "standing" element.
void WriteTeamTable(TXMLUnicode& XML, const TTeam& Team, const TStandings& Standings) {
  XML.Clear();
  XML.CreateElement("team", "");
  Team.SaveToXML(XML);
  Team.Players.SaveToXML(XML);
  if (const TStanding* s = Standings.ByID(Team.ID)) {
    XML.CreateElement("standing", "");
    s->SaveToXML(XML);
    XML.CloseElement();
  }
  XML.CloseElement();
}

}  // namespace

void TNBAConnection::GenerateTeamTables() {
  std::lock_guard lock(FLock);
  TTable* all = GetTable("allteams", true);
  all->XML->Clear();
  FTeams.SaveToXML(*all->XML);
  SaveTableFile(*all, "teams.xml");
  // Without a home team the table is neither cleared nor saved here, so earlier content stays.
  if (FHomeTeam != nullptr) {
    TTable* t = GetTable("hometeam", true);
    WriteTeamTable(*t->XML, *FHomeTeam, FStandings);
    SaveTableFile(*t, "HomeTeam.xml");
  }
  if (FAwayTeam != nullptr) {
    TTable* t = GetTable("awayteam", true);
    WriteTeamTable(*t->XML, *FAwayTeam, FStandings);
    SaveTableFile(*t, "AwayTeam.xml");
  }
  if (FHomeTeam != nullptr && FAwayTeam != nullptr) {
    TTable* t = GetTable("oncourt", true);
    t->XML->Clear();
    t->XML->CreateElement("oncourt", "");
    t->XML->CreateElement("hometeam", "");
    FHomeTeam->Players.SavePlayersOnCourt(*t->XML);
    t->XML->CloseElement();
    t->XML->CreateElement("awayteam", "");
    FAwayTeam->Players.SavePlayersOnCourt(*t->XML);
    t->XML->CloseElement();
    t->XML->CloseElement();
    SaveTableFile(*t, "OnCourt.xml");
  }
}

namespace {

enum class TShotCategory { All, Three, Paint };

bool Matches(const TRawEvent& e, TShotCategory Category) {
  switch (Category) {
    case TShotCategory::All: return e.EventType == et2Pt || e.EventType == et3Pt;
    case TShotCategory::Three: return e.EventType == et3Pt;
    // A deleted play counts in no category.
    case TShotCategory::Paint: return e.InThePaint && !e.Deleted;
  }
  return false;
}

// Period 0: every period; -1: the first half.
void WriteShotCategory(TXMLUnicode& XML, const char* Name, TShotCategory Category, const TEvents& Events,
                       const std::string& TeamID, int Period) {
  // Parallel lists: the nth entry of each belongs to the same shot, and every entry ends in a
  // comma. Shots in periods 1 and 3 give "1,3,".
  std::string x, y, period, jersey, success;
  int shots = 0, made = 0;
  for (const auto& [key, e] : Events.Items()) {
    if (e.TeamID != TeamID || !Matches(e, Category)) continue;
    // For -1 only this test applies and periods 1 and 2 pass; for 0 neither this nor the next one
    // rejects anything.
    if (Period == -1 && e.Period > 2) continue;
    if (Period > 0 && e.Period != Period) continue;
    ++shots;
    if (e.Success != 0) ++made;
    x += e.X + ",";
    y += e.Y + ",";
    period += std::to_string(e.Period) + ",";
    jersey += e.Jersey + ",";
    success += std::to_string(e.Success) + ",";
  }
  XML.CreateElement(Name, "");
  XML.WriteElement("X", std::string_view(x));
  XML.WriteElement("Y", std::string_view(y));
  XML.WriteElement("Period", std::string_view(period));
  XML.WriteElement("Jersey", std::string_view(jersey));
  XML.WriteElement("Success", std::string_view(success));
  XML.AddAttrib("shots", shots);
  XML.AddAttrib("madeshots", made);
  // The preset text covers a category without shots, where the division would be 0 by 0. The cast
  // keeps the fraction: 3 made of 8 gives 0.375 and prints "37.5%".
  char pct[32] = "0.0%";
  if (shots > 0) std::snprintf(pct, sizeof pct, "%.1f%%", static_cast<double>(made) / shots * 100.0);
  XML.AddAttrib("percentage", std::string_view(pct));
  XML.CloseElement();
}

void WriteCategories(TXMLUnicode& XML, const TEvents& Events, const std::string& TeamID, int Period) {
  WriteShotCategory(XML, "allshots", TShotCategory::All, Events, TeamID, Period);
  WriteShotCategory(XML, "threepoints", TShotCategory::Three, Events, TeamID, Period);
  WriteShotCategory(XML, "inpaint", TShotCategory::Paint, Events, TeamID, Period);
}

void UpdateTeamShotChart(TXMLUnicode& XML, const char* Name, const TTeam* Team, const TEvents& Events) {
  XML.CreateElement(Name, "");
  // A missing team still gets its element, only empty.
  if (Team != nullptr) {
    XML.CreateElement("overall", "");
    WriteCategories(XML, Events, Team->ID, 0);
    XML.CloseElement();
    XML.CreateElement("firsthalf", "");
    WriteCategories(XML, Events, Team->ID, -1);
    XML.CloseElement();
    XML.CreateElement("periods", "");
    // All six elements are written even for periods without shots; a later period counts only
    // under "overall".
    for (int p = 1; p <= 6; ++p) {
      XML.CreateElement("period", "");
      XML.AddAttrib("period", p);
      WriteCategories(XML, Events, Team->ID, p);
      XML.CloseElement();
    }
    XML.CloseElement();
  }
  XML.CloseElement();
}

}  // namespace

void TNBAConnection::GenerateShotChart() {
  // Cleared before the events are read, so a request raised during the build stays set for another
  // one. Clearing it at the end would lose that request.
  FUpdateShotChart.store(false);
  std::lock_guard lock(FLock);
  TTable* t = GetTable("shotchart", true);
  t->XML->Clear();
  t->XML->CreateElement("shotchart", "");
  UpdateTeamShotChart(*t->XML, "home", FHomeTeam, FGameEvents);
  UpdateTeamShotChart(*t->XML, "away", FAwayTeam, FGameEvents);
  t->XML->CloseElement();
}

}  // namespace quillan::plugins::nba
