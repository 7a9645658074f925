#include "plugins/NBAQuill/nba_model.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "contract/local_time.h"
#include "platform/text_fold.h"

namespace quillan::plugins::nba {

TXMLElement* Child(const TXMLElement* Element, std::string_view Name) {
  return Element == nullptr ? nullptr : Element->ByName(Name);
}

std::string ChildText(const TXMLElement* Element, std::string_view Name) {
  const TXMLElement* child = Child(Element, Name);
  return child == nullptr ? std::string() : child->Text().Value();
}

std::string AttrText(const TXMLElement* Element, std::string_view Name) {
  if (Element == nullptr) return {};
  const auto* a = Element->Attributes().Find(Name);
  return a == nullptr ? std::string() : a->Value();
}

std::int32_t ToInt(std::string_view Text, std::int32_t Default) {
  std::int32_t v = 0;
  const auto [p, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), v);
  return ec == std::errc() && p == Text.data() + Text.size() && !Text.empty() ? v : Default;
}

std::string ConvertClock(std::string_view Text) {
  const std::string_view body = Text.size() > 2 ? Text.substr(2) : std::string_view();
  std::string_view m = body;
  while (!m.empty() && m.front() == 'M') m.remove_prefix(1);
  const auto firstM = m.find('M');
  const std::string minutes(firstM == std::string_view::npos ? m : m.substr(0, firstM));
  const auto lastM = Text.rfind('M');
  const std::string seconds(lastM == std::string_view::npos ? Text : Text.substr(lastM + 1));
  std::string joined = minutes + ":" + seconds;
  std::size_t lead = 0;
  while (lead < joined.size() && joined[lead] == 'S') ++lead;
  const auto s = joined.find('S', lead);
  return s == std::string::npos ? joined : joined.substr(0, s);
}

std::string WholeMinutes(std::string_view Text) {
  const std::string_view body = Text.size() > 2 ? Text.substr(2) : std::string_view();
  const auto m = body.find('M');
  return std::string(m == std::string_view::npos ? body : body.substr(0, m));
}

std::string LocalDate(int HoursAhead) {
  return contract::FormatLocalTime("%Y-%m-%d", std::time(nullptr) + static_cast<std::time_t>(HoursAhead) * 3600);
}

// ---- statistics, players, teams --------------------------------------------------------

void TStats::AddStat(const std::string& Name, const std::string& Value) {
  const auto it = FIndex.find(Name);
  if (it != FIndex.end()) {
    FOrdered[it->second].second = Value;
    return;
  }
  FIndex.emplace(Name, FOrdered.size());
  FOrdered.emplace_back(Name, Value);
}

const std::string* TStats::ByName(const std::string& Name) const {
  const auto it = FIndex.find(Name);
  return it == FIndex.end() ? nullptr : &FOrdered[it->second].second;
}

std::string TStats::ValueByName(const std::string& Name) const {
  const std::string* v = ByName(Name);
  return v == nullptr ? std::string() : *v;
}

void TStats::SaveToXML(TXMLUnicode& XML) const {
  for (const auto& [name, value] : FOrdered) XML.WriteElement(name, std::string_view(value));
}

void TPlayer::SaveToXML(TXMLUnicode& XML) const {
  XML.CreateElement("player", "");
  XML.AddAttrib("id", ID);
  XML.AddAttrib("firstName", FirstName);
  XML.AddAttrib("lastName", LastName);
  XML.AddAttrib("JerseyNumber", JerseyNumber);
  XML.AddAttrib("Position", Position);
  XML.AddAttrib("FloorPosition", FloorPosition);
  XML.AddAttrib("OnCourt", OnCourt);
  XML.AddAttrib("Starter", Starter);
  XML.AddAttrib("Status", Status);
  XML.AddAttrib("NotPlayingDescription", NotPlayingDesc);
  XML.CreateElement("gamestats", "");
  GameStats.SaveToXML(XML);
  XML.CloseElement();
  XML.CreateElement("seasonstats", "");
  SeasonStats.SaveToXML(XML);
  XML.CloseElement();
  XML.CloseElement();
}

TPlayer* TPlayers::ByID(const std::string& ID, bool Create) {
  const auto it = FItemsByID.find(ID);
  if (it != FItemsByID.end()) return it->second;
  if (!Create) return nullptr;
  auto p = std::make_unique<TPlayer>();
  p->ID = ID;
  TPlayer* raw = p.get();
  FItems.push_back(std::move(p));
  FItemsByID.emplace(ID, raw);
  return raw;
}

void TPlayers::Clear() {
  FItemsByID.clear();
  FItems.clear();
}

void TPlayers::SaveToXML(TXMLUnicode& XML) const {
  XML.CreateElement("players", "");
  for (const auto& p : FItems) p->SaveToXML(XML);
  XML.CloseElement();
}

namespace {
std::int32_t JerseyValue(const std::string& Jersey) { return ToInt(Jersey, 999); }
}  // namespace

void TPlayers::SavePlayersOnCourt(TXMLUnicode& XML) const {
  std::vector<const TPlayer*> court;
  for (const auto& p : FItems)
    if (p->OnCourt) court.push_back(p.get());
  std::sort(court.begin(), court.end(), [](const TPlayer* a, const TPlayer* b) {
    if (!a->FloorPosition.empty() || !b->FloorPosition.empty())
      return platform::CompareTextFold(a->FloorPosition, b->FloorPosition) < 0;
    return JerseyValue(a->JerseyNumber) < JerseyValue(b->JerseyNumber);
  });
  XML.CreateElement("players", "");
  for (const TPlayer* p : court) p->SaveToXML(XML);
  XML.CloseElement();
}

void TTeam::SaveToXML(TXMLUnicode& XML) const {
  XML.WriteElement("city", std::string_view(City));
  XML.WriteElement("conference", std::string_view(Conference));
  XML.WriteElement("division", std::string_view(Division));
  XML.WriteElement("id", std::string_view(ID));
  XML.WriteElement("leagueID", std::string_view(LeagueID));
  XML.WriteElement("name", std::string_view(Name));
  XML.WriteElement("seasonID", std::string_view(SeasonID));
  XML.WriteElement("tricode", std::string_view(Tricode));
  XML.CreateElement("teamstats", "");
  Stats.SaveToXML(XML);
  XML.CloseElement();
}

TTeam* TTeams::ByID(const std::string& ID) const {
  return FindBy([](const TTeam& t) -> const std::string& { return t.ID; }, ID);
}

void TTeams::SaveToXML(TXMLUnicode& XML) const { SaveItems(XML, "teams", "team"); }

// ---- standings -------------------------------------------------------------------------

const std::vector<std::string>& TStanding::Names() {
  static const std::vector<std::string> names = {
      "conference",      "division",         "leagueCode",     "sConferenceGamesBehind", "sConferenceLosses",
      "sConferenceRank", "sConferenceWins",  "sDivisionLosses", "sDivisionRank",         "sDivisionWins",
      "sGames",          "sGamesBehind",     "sHomeLosses",    "sHomeWins",              "sLast10Losses",
      "sLast10Wins",     "sLeagueRank",      "sLosses",        "sRoadLosses",            "sRoadWins",
      "sStreak",         "sWins",            "seasonId",       "teamId"};
  return names;
}

const std::string& TStanding::TeamId() const { return Values[23]; }

void TStanding::SaveToXML(TXMLUnicode& XML) const {
  for (std::size_t i = 0; i < Names().size(); ++i) XML.AddAttrib(Names()[i], Values[i]);
}

void TStanding::LoadFromXML(const TXMLElement* Element) {
  for (std::size_t i = 0; i < Names().size(); ++i) Values[i] = AttrText(Element, Names()[i]);
}

TStanding* TStandings::ByID(const std::string& TeamID) const {
  return FindBy([](const TStanding& s) -> const std::string& { return s.TeamId(); }, TeamID);
}

void TStandings::SaveToXML(TXMLUnicode& XML) const { SaveItems(XML, "standings", "standing"); }

void TStandings::LoadFromXML(const TXMLElement* Element) {
  Clear();
  ForEachChild(Element, "standing", [&](const TXMLElement* e) { Add()->LoadFromXML(e); });
}

// ---- games -----------------------------------------------------------------------------

void TMatch::SaveToXML(TXMLUnicode& XML) const {
  XML.AddAttrib("id", GameID);
  XML.AddAttrib("home", HomeTeam);
  XML.AddAttrib("away", AwayTeam);
  XML.AddAttrib("gametime", GameTimeLocal);
  XML.AddAttrib("gamedate", GameDateLocal);
  XML.AddAttrib("name", Name);
  XML.AddAttrib("venue", VenueName);
  XML.AddAttrib("gamestatus", GameStatus);
  XML.AddAttrib("gametype", GameType);
  XML.AddAttrib("winner", Winner);
}

void TMatch::LoadFromXML(const TXMLElement* Element) {
  GameID = AttrText(Element, "id");
  HomeTeam = AttrText(Element, "home");
  AwayTeam = AttrText(Element, "away");
  GameTimeLocal = AttrText(Element, "gametime");
  GameDateLocal = AttrText(Element, "gamedate");
  Name = AttrText(Element, "name");
  VenueName = AttrText(Element, "venue");
  GameStatus = AttrText(Element, "gamestatus");
  GameType = AttrText(Element, "gametype");
  Winner = AttrText(Element, "winner");
}

void TOutOfTownScoreMatch::SaveToXML(TXMLUnicode& XML) const {
  TMatch::SaveToXML(XML);
  XML.AddAttrib("includeInOutput", IncludeInOutput);
  XML.AddAttrib("status", Status);
  XML.AddAttrib("attendance", Attendance);
  XML.AddAttrib("period", Period);
  XML.AddAttrib("periodStatus", PeriodStatus);
  XML.AddAttrib("periodType", PeriodType);
  XML.AddAttrib("sellOut", SellOut);
  XML.AddAttrib("homeScore", HomeTeamScore);
  XML.AddAttrib("homeFouls", HomeFouls);
  XML.AddAttrib("homeTimeoutsRemaining", HomeTimeoutsRemaining);
  XML.AddAttrib("homeShortTimeoutsRemaining", HomeShortTimeouts);
  XML.AddAttrib("awayScore", AwayTeamScore);
  XML.AddAttrib("awayFouls", AwayFouls);
  XML.AddAttrib("awayTimeoutsRemaining", AwayTimeoutsRemaining);
  XML.AddAttrib("awayShortTimeoutsRemaining", AwayShortTimeouts);
}

void TOutOfTownScoreMatch::LoadFromXML(const TXMLElement* Element) {
  TMatch::LoadFromXML(Element);
  const auto boolean = [&](std::string_view n) {
    const auto* a = Element == nullptr ? nullptr : Element->Attributes().Find(n);
    return a != nullptr && a->AsBool(false);
  };
  const auto integer = [&](std::string_view n) { return ToInt(AttrText(Element, n)); };
  IncludeInOutput = boolean("includeInOutput");
  Status = AttrText(Element, "status");
  Attendance = integer("attendance");
  Period = AttrText(Element, "period");
  PeriodStatus = AttrText(Element, "periodStatus");
  PeriodType = AttrText(Element, "periodType");
  SellOut = boolean("sellOut");
  HomeTeamScore = integer("homeScore");
  HomeFouls = integer("homeFouls");
  HomeTimeoutsRemaining = integer("homeTimeoutsRemaining");
  HomeShortTimeouts = integer("homeShortTimeoutsRemaining");
  AwayTeamScore = integer("awayScore");
  AwayFouls = integer("awayFouls");
  AwayTimeoutsRemaining = integer("awayTimeoutsRemaining");
  AwayShortTimeouts = integer("awayShortTimeoutsRemaining");
}

TOutOfTownScoreMatch* TOutOfTownScores::ByID(const std::string& GameID) const {
  return FindBy([](const TOutOfTownScoreMatch& m) -> const std::string& { return m.GameID; }, GameID);
}

void TOutOfTownScores::ClearOldMatches(const std::string& Today) {
  std::erase_if(FItems, [&](const auto& m) { return m->GameDateLocal != Today; });
}

void TOutOfTownScores::SaveToXML(TXMLUnicode& XML, bool IncludedOnly) const {
  SaveItems(XML, "outoftownscores", "match",
            [&](const TOutOfTownScoreMatch& m) { return !IncludedOnly || m.IncludeInOutput; });
}

void TOutOfTownScores::LoadFromXML(const TXMLElement* Element, const std::string& Today) {
  Clear();
  ForEachChild(Element, "match", [&](const TXMLElement* e) { Add()->LoadFromXML(e); });
  ClearOldMatches(Today);
}

// ---- plays -----------------------------------------------------------------------------

void TRawEvent::SaveToXML(TXMLUnicode& XML) const {
  XML.CreateElement("event", "");
  XML.AddAttrib("actionnumber", ActionNumber);
  XML.AddAttrib("eventtype", static_cast<std::int32_t>(EventType));
  XML.AddAttrib("msgid", MessageID);
  XML.AddAttrib("clock", Clock);
  XML.AddAttrib("period", Period);
  XML.AddAttrib("playerName", PlayerName);
  XML.AddAttrib("jersey", Jersey);
  XML.AddAttrib("subtype", Subtype);
  XML.AddAttrib("qual", Qualifier);
  XML.AddAttrib("teamName", TeamName);
  XML.AddAttrib("personId", PersonID);
  XML.AddAttrib("teamId", TeamID);
  XML.AddAttrib("inPaint", InThePaint);
  XML.AddAttrib("success", Success);
  XML.AddAttrib("deleted", Deleted);
  XML.AddAttrib("x", X);
  XML.AddAttrib("y", Y);
  XML.CloseElement();
}

void TRawEvent::LoadFromXML(const TXMLElement* Element) {
  const auto boolean = [&](std::string_view n) {
    const auto* a = Element->Attributes().Find(n);
    return a != nullptr && a->AsBool(false);
  };
  ActionNumber = ToInt(AttrText(Element, "actionnumber"));
  const std::int32_t type = ToInt(AttrText(Element, "eventtype"));
  EventType = type == et2Pt ? et2Pt : type == et3Pt ? et3Pt : etOther;
  MessageID = ToInt(AttrText(Element, "msgid"));
  Clock = AttrText(Element, "clock");
  Period = ToInt(AttrText(Element, "period"));
  PlayerName = AttrText(Element, "playerName");
  Jersey = AttrText(Element, "jersey");
  Subtype = AttrText(Element, "subtype");
  Qualifier = AttrText(Element, "qual");
  TeamName = AttrText(Element, "teamName");
  PersonID = AttrText(Element, "personId");
  TeamID = AttrText(Element, "teamId");
  InThePaint = boolean("inPaint");
  Success = ToInt(AttrText(Element, "success"));
  Deleted = boolean("deleted");
  X = AttrText(Element, "x");
  Y = AttrText(Element, "y");
}

TRawEvent* TEvents::ByID(std::int32_t ActionNumber) {
  const auto it = FItems.find(ActionNumber);
  return it == FItems.end() ? nullptr : &it->second;
}

TRawEvent* TEvents::AddEvent(std::int32_t ActionNumber) {
  TRawEvent& e = FItems[ActionNumber];
  e.ActionNumber = ActionNumber;
  return &e;
}

void TEvents::SaveToXML(TXMLUnicode& XML) const {
  for (const auto& [key, e] : FItems) e.SaveToXML(XML);
}

void TEvents::LoadFromXML(const TXMLElement* Element) {
  Clear();
  ForEachChild(Element, "event", [&](const TXMLElement* e) {
    TRawEvent ev;
    ev.LoadFromXML(e);
    FItems[ev.ActionNumber] = ev;
  });
}

}  // namespace quillan::plugins::nba
