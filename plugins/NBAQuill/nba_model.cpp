/*
 * Holds the NBA data in memory and turns it into XML and back. Small readers at the top make
 * missing elements, attributes and bad numbers come out as defaults, so the loaders need no checks
 * of their own. Statistics and players keep their order in a list and are found through an index
 * beside it; events are kept by action number. Matches and events are saved and loaded through
 * shared attribute tables, which keeps both directions in step. Nothing here takes a lock, so
 * callers must guard objects that several threads use.
 */
#include "plugins/NBAQuill/nba_model.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <type_traits>
#include <variant>

#include "contract/local_time.h"
#include "platform/text_fold.h"

namespace quillan::plugins::nba {

// Null in gives null out, so lookups can be chained without testing each step.
TXMLElement* Child(const TXMLElement* Element, std::string_view Name) {
  return Element == nullptr ? nullptr : Element->ByName(Name);
}

// A missing element and one without text both give an empty string; use Child where the difference
// matters.
std::string ChildText(const TXMLElement* Element, std::string_view Name) {
  const TXMLElement* child = Child(Element, Name);
  return child == nullptr ? std::string() : child->Text().Value();
}

std::string AttrText(const TXMLElement* Element, std::string_view Name) {
  if (Element == nullptr) return {};
  const auto* a = Element->Attributes().Find(Name);
  return a == nullptr ? std::string() : a->Value();
}

// The whole text must be one number that fits: "12" gives 12 and "-3" gives -3, while "12a", "
// 12", "+5", an empty text or an overflowing number give Default.
std::int32_t ToInt(std::string_view Text, std::int32_t Default) {
  std::int32_t v = 0;
  const auto [p, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), v);
  return ec == std::errc() && p == Text.data() + Text.size() && !Text.empty() ? v : Default;
}

// Turns a duration into a clock text. "PT11M34.00S" loses its first two characters, the part
// before the M gives "11", the part after the last M gives "34.00S", and the joined "11:34.00S" is
// cut at the S to "11:34.00".
std::string ConvertClock(std::string_view Text) {
  const std::string_view body = Text.size() > 2 ? Text.substr(2) : std::string_view();
  std::string_view m = body;
  while (!m.empty() && m.front() == 'M') m.remove_prefix(1);
  const auto firstM = m.find('M');
  const std::string minutes(firstM == std::string_view::npos ? m : m.substr(0, firstM));
  const auto lastM = Text.rfind('M');
  // Without an M both parts hold the seconds: "PT34.00S" joins to "34.00S:PT34.00S", and the cut
  // at the first S leaves "34.00", with no colon.
  const std::string seconds(lastM == std::string_view::npos ? Text : Text.substr(lastM + 1));
  std::string joined = minutes + ":" + seconds;
  std::size_t lead = 0;
  while (lead < joined.size() && joined[lead] == 'S') ++lead;
  // The search starts behind any leading S, so the cut cannot leave an empty result. With no S, as
  // for an empty text, the joined text is returned whole, here ":".
  const auto s = joined.find('S', lead);
  return s == std::string::npos ? joined : joined.substr(0, s);
}

// "PT25M13.00S" gives "25"; seconds are dropped, not rounded. Without an M all the text after the
// first two characters is returned, and a text of two characters or fewer gives an empty string.
std::string WholeMinutes(std::string_view Text) {
  const std::string_view body = Text.size() > 2 ? Text.substr(2) : std::string_view();
  const auto m = body.find('M');
  return std::string(m == std::string_view::npos ? body : body.substr(0, m));
}

std::string LocalDate(int HoursAhead) {
  // An hour counts as 3600 seconds and a negative value goes back in time. The result has the form
  // ClearOldMatches compares as text.
  return contract::FormatLocalTime("%Y-%m-%d", std::time(nullptr) + static_cast<std::time_t>(HoursAhead) * 3600);
}

// ---- statistics, players, teams --------------------------------------------------------

void TStats::AddStat(const std::string& Name, const std::string& Value) {
  // A name added again takes the new value but keeps its first position, so the saved order does
  // not change with updates.
  const auto it = FIndex.find(Name);
  if (it != FIndex.end()) {
    FOrdered[it->second].second = Value;
    return;
  }
  // The present size is the position the new pair is about to take, 3 when three are stored, so
  // this must come before the append. Positions stay right when the vector moves its contents;
  // pointers would not.
  FIndex.emplace(Name, FOrdered.size());
  FOrdered.emplace_back(Name, Value);
}

// The pointer leads into the vector, so adding a new name may invalidate it.
const std::string* TStats::ByName(const std::string& Name) const {
  const auto it = FIndex.find(Name);
  return it == FIndex.end() ? nullptr : &FOrdered[it->second].second;
}

// An absent statistic and an empty one look the same here; ByName tells them apart.
std::string TStats::ValueByName(const std::string& Name) const {
  const std::string* v = ByName(Name);
  return v == nullptr ? std::string() : *v;
}

void TStats::SaveToXML(TXMLUnicode& XML) const {
  // Each statistic's name becomes an element name, so it has to be a valid one in XML.
  for (const auto& [name, value] : FOrdered) XML.WriteElement(name, std::string_view(value));
}

void TPlayer::SaveToXML(TXMLUnicode& XML) const {
  XML.CreateElement("player", "");
  // The attributes are written while "player" is the open element, before the first child is
  // opened.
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
  // Game and season figures get an element each, because the same statistic name can occur in
  // both.
  XML.CreateElement("gamestats", "");
  GameStats.SaveToXML(XML);
  XML.CloseElement();
  XML.CreateElement("seasonstats", "");
  SeasonStats.SaveToXML(XML);
  XML.CloseElement();
  XML.CloseElement();
}

// Without Create an unknown ID gives null. With it, a new player has its ID set and nothing else
// filled in.
TPlayer* TPlayers::ByID(const std::string& ID, bool Create) {
  const auto it = FItemsByID.find(ID);
  if (it != FItemsByID.end()) return it->second;
  if (!Create) return nullptr;
  auto p = std::make_unique<TPlayer>();
  p->ID = ID;
  TPlayer* raw = p.get();
  FItems.push_back(std::move(p));
  // The index holds plain pointers while FItems owns the players. A growing FItems moves the
  // owners, not the players, so the pointers stay good.
  FItemsByID.emplace(ID, raw);
  return raw;
}

void TPlayers::Clear() {
  // Index and list must be emptied together, or ByID would return destroyed players. Pointers kept
  // elsewhere end here as well.
  FItemsByID.clear();
  FItems.clear();
}

void TPlayers::SaveToXML(TXMLUnicode& XML) const {
  XML.CreateElement("players", "");
  for (const auto& p : FItems) p->SaveToXML(XML);
  XML.CloseElement();
}

namespace {
// A jersey that is not a number counts as 999 and so sorts behind the usual numbers; "00" and "0"
// both count as 0.
std::int32_t JerseyValue(const std::string& Jersey) { return ToInt(Jersey, 999); }
}  // namespace

void TPlayers::SavePlayersOnCourt(TXMLUnicode& XML) const {
  // Borrowed pointers, sorted in place of the players, so FItems keeps its own order.
  std::vector<const TPlayer*> court;
  for (const auto& p : FItems)
    if (p->OnCourt) court.push_back(p.get());
  std::sort(court.begin(), court.end(), [](const TPlayer* a, const TPlayer* b) {
    // If either player has a floor position, the positions decide. If neither has, jerseys are
    // compared as numbers, so 9 comes before 10, where text order would reverse them. Equal
    // players may come out in either order, as std::sort is not stable.
    if (!a->FloorPosition.empty() || !b->FloorPosition.empty())
      return platform::CompareTextFold(a->FloorPosition, b->FloorPosition) < 0;
    return JerseyValue(a->JerseyNumber) < JerseyValue(b->JerseyNumber);
  });
  XML.CreateElement("players", "");
  for (const TPlayer* p : court) p->SaveToXML(XML);
  XML.CloseElement();
}

void TTeam::SaveToXML(TXMLUnicode& XML) const {
  // The fields go into whatever element is open, so the caller must have opened one for the team.
  XML.WriteElement("city", std::string_view(City));
  XML.WriteElement("conference", std::string_view(Conference));
  XML.WriteElement("division", std::string_view(Division));
  XML.WriteElement("id", std::string_view(ID));
  XML.WriteElement("leagueID", std::string_view(LeagueID));
  XML.WriteElement("name", std::string_view(Name));
  XML.WriteElement("seasonID", std::string_view(SeasonID));
  XML.WriteElement("tricode", std::string_view(Tricode));
  // Statistics get their own element, so one named like a field above cannot be mistaken for it.
  XML.CreateElement("teamstats", "");
  Stats.SaveToXML(XML);
  XML.CloseElement();
}

TTeam* TTeams::ByID(const std::string& ID) const {
  // The return type is spelled out so that the lambda gives a reference; without it a copy of the
  // ID would be made on each call.
  return FindBy([](const TTeam& t) -> const std::string& { return t.ID; }, ID);
}

void TTeams::SaveToXML(TXMLUnicode& XML) const { SaveItems(XML, "teams", "team"); }

// ---- standings -------------------------------------------------------------------------

const std::vector<std::string>& TStanding::Names() {
  // The position of a name is also the index of its value in Values, for saving, loading and
  // TeamId. A name inserted or moved shifts the meaning of values set by index. The list is built
  // once, at the first call.
  static const std::vector<std::string> names = {
      "conference",      "division",         "leagueCode",     "sConferenceGamesBehind", "sConferenceLosses",
      "sConferenceRank", "sConferenceWins",  "sDivisionLosses", "sDivisionRank",         "sDivisionWins",
      "sGames",          "sGamesBehind",     "sHomeLosses",    "sHomeWins",              "sLast10Losses",
      "sLast10Wins",     "sLeagueRank",      "sLosses",        "sRoadLosses",            "sRoadWins",
      "sStreak",         "sWins",            "seasonId",       "teamId"};
  return names;
}

// Index 23 is "teamId", the last of the 24 names, and has to follow any change to the list.
const std::string& TStanding::TeamId() const { return Values[23]; }

void TStanding::SaveToXML(TXMLUnicode& XML) const {
  for (std::size_t i = 0; i < Names().size(); ++i) XML.AddAttrib(Names()[i], Values[i]);
}

void TStanding::LoadFromXML(const TXMLElement* Element) {
  // An attribute that is absent sets its value to empty, so nothing of an earlier load remains.
  for (std::size_t i = 0; i < Names().size(); ++i) Values[i] = AttrText(Element, Names()[i]);
}

TStanding* TStandings::ByID(const std::string& TeamID) const {
  return FindBy([](const TStanding& s) -> const std::string& { return s.TeamId(); }, TeamID);
}

void TStandings::SaveToXML(TXMLUnicode& XML) const { SaveItems(XML, "standings", "standing"); }

void TStandings::LoadFromXML(const TXMLElement* Element) {
  // Loading replaces the present standings, so pointers from ByID do not outlive it.
  Clear();
  ForEachChild(Element, "standing", [&](const TXMLElement* e) { Add()->LoadFromXML(e); });
}

// ---- saved attributes ------------------------------------------------------------------

namespace {

// An attribute a saved item writes and reads back: its name and the member it holds, so
// that saving and loading name each attribute once. An unknown event type reads as etOther.
template <class T>
struct TAttribute {
  const char* Name;
  // Another member type needs its own branch in LoadAttributes, where the last branch treats
  // whatever is left as an event type.
  std::variant<std::string T::*, std::int32_t T::*, bool T::*, TEventType T::*> Member;
};

// T is deduced from both the item and the table, so the two must name the same class. That is why
// a derived match saves its base part through TMatch::SaveToXML.
template <class T, std::size_t N>
void SaveAttributes(const T& Item, TXMLUnicode& XML, const TAttribute<T> (&Attributes)[N]) {
  for (const auto& a : Attributes) {
    std::visit(
        [&](auto Member) {
          // The branch is chosen at compile time for each member type. An event type is written as
          // its number, which LoadAttributes reads back.
          if constexpr (std::is_same_v<decltype(Member), TEventType T::*>)
            XML.AddAttrib(a.Name, static_cast<std::int32_t>(Item.*Member));
          else
            XML.AddAttrib(a.Name, Item.*Member);
        },
        a.Member);
  }
}

// Each member in the table is overwritten: a missing attribute gives an empty text, ToInt's
// default, false or etOther.
template <class T, std::size_t N>
void LoadAttributes(T& Item, const TXMLElement* Element, const TAttribute<T> (&Attributes)[N]) {
  for (const auto& a : Attributes) {
    std::visit(
        [&](auto Member) {
          using TMember = decltype(Member);
          if constexpr (std::is_same_v<TMember, std::string T::*>) {
            Item.*Member = AttrText(Element, a.Name);
          } else if constexpr (std::is_same_v<TMember, std::int32_t T::*>) {
            Item.*Member = ToInt(AttrText(Element, a.Name));
          } else if constexpr (std::is_same_v<TMember, bool T::*>) {
            // Element may be null, so it is tested before its attributes are searched; a missing
            // or unreadable flag reads as false.
            const auto* attribute = Element == nullptr ? nullptr : Element->Attributes().Find(a.Name);
            Item.*Member = attribute != nullptr && attribute->AsBool(false);
          } else {
            const std::int32_t type = ToInt(AttrText(Element, a.Name));
            // Compared with the known values rather than cast, so an unexpected number in a file
            // cannot become an undefined event type.
            Item.*Member = type == et2Pt ? et2Pt : type == et3Pt ? et3Pt : etOther;
          }
        },
        a.Member);
  }
}

// These names are the stored format: after a rename, values in existing files are no longer found.
// A member without an entry is lost on saving.
const TAttribute<TMatch> kMatchAttributes[] = {
    {"id", &TMatch::GameID},
    {"home", &TMatch::HomeTeam},
    {"away", &TMatch::AwayTeam},
    {"gametime", &TMatch::GameTimeLocal},
    {"gamedate", &TMatch::GameDateLocal},
    {"name", &TMatch::Name},
    {"venue", &TMatch::VenueName},
    {"gamestatus", &TMatch::GameStatus},
    {"gametype", &TMatch::GameType},
    {"winner", &TMatch::Winner},
};

using TScore = TOutOfTownScoreMatch;
// Written to the same element as kMatchAttributes, so a name must not occur in both tables.
const TAttribute<TScore> kOutOfTownAttributes[] = {
    {"includeInOutput", &TScore::IncludeInOutput},
    {"status", &TScore::Status},
    {"attendance", &TScore::Attendance},
    {"period", &TScore::Period},
    {"periodStatus", &TScore::PeriodStatus},
    {"periodType", &TScore::PeriodType},
    {"sellOut", &TScore::SellOut},
    {"homeScore", &TScore::HomeTeamScore},
    {"homeFouls", &TScore::HomeFouls},
    {"homeTimeoutsRemaining", &TScore::HomeTimeoutsRemaining},
    {"homeShortTimeoutsRemaining", &TScore::HomeShortTimeouts},
    {"awayScore", &TScore::AwayTeamScore},
    {"awayFouls", &TScore::AwayFouls},
    {"awayTimeoutsRemaining", &TScore::AwayTimeoutsRemaining},
    {"awayShortTimeoutsRemaining", &TScore::AwayShortTimeouts},
};

// "actionnumber" matters most, as TEvents::LoadFromXML files each event under it.
const TAttribute<TRawEvent> kEventAttributes[] = {
    {"actionnumber", &TRawEvent::ActionNumber},
    {"eventtype", &TRawEvent::EventType},
    {"msgid", &TRawEvent::MessageID},
    {"clock", &TRawEvent::Clock},
    {"period", &TRawEvent::Period},
    {"playerName", &TRawEvent::PlayerName},
    {"jersey", &TRawEvent::Jersey},
    {"subtype", &TRawEvent::Subtype},
    {"qual", &TRawEvent::Qualifier},
    {"teamName", &TRawEvent::TeamName},
    {"personId", &TRawEvent::PersonID},
    {"teamId", &TRawEvent::TeamID},
    {"inPaint", &TRawEvent::InThePaint},
    {"success", &TRawEvent::Success},
    {"deleted", &TRawEvent::Deleted},
    {"x", &TRawEvent::X},
    {"y", &TRawEvent::Y},
};

}  // namespace

// ---- games -----------------------------------------------------------------------------

void TMatch::SaveToXML(TXMLUnicode& XML) const { SaveAttributes(*this, XML, kMatchAttributes); }

void TMatch::LoadFromXML(const TXMLElement* Element) { LoadAttributes(*this, Element, kMatchAttributes); }

void TOutOfTownScoreMatch::SaveToXML(TXMLUnicode& XML) const {
  // The base part comes first and opens no element, so both sets of attributes end up on the one
  // the caller has open.
  TMatch::SaveToXML(XML);
  SaveAttributes(*this, XML, kOutOfTownAttributes);
}

void TOutOfTownScoreMatch::LoadFromXML(const TXMLElement* Element) {
  TMatch::LoadFromXML(Element);
  LoadAttributes(*this, Element, kOutOfTownAttributes);
}

TOutOfTownScoreMatch* TOutOfTownScores::ByID(const std::string& GameID) const {
  return FindBy([](const TOutOfTownScoreMatch& m) -> const std::string& { return m.GameID; }, GameID);
}

void TOutOfTownScores::ClearOldMatches(const std::string& Today) {
  // The test is for inequality, so later dates and empty ones go as well as earlier ones. Removed
  // matches are destroyed, and pointers to them end here.
  std::erase_if(FItems, [&](const auto& m) { return m->GameDateLocal != Today; });
}

void TOutOfTownScores::SaveToXML(TXMLUnicode& XML, bool IncludedOnly) const {
  // With IncludedOnly false the filter lets each match through, as SaveState needs for a full
  // restore.
  SaveItems(XML, "outoftownscores", "match",
            [&](const TOutOfTownScoreMatch& m) { return !IncludedOnly || m.IncludeInOutput; });
}

void TOutOfTownScores::LoadFromXML(const TXMLElement* Element, const std::string& Today) {
  Clear();
  ForEachChild(Element, "match", [&](const TXMLElement* e) { Add()->LoadFromXML(e); });
  // Filtering comes after loading, because a match's date is known only once its attributes have
  // been read.
  ClearOldMatches(Today);
}

// ---- plays -----------------------------------------------------------------------------

void TRawEvent::SaveToXML(TXMLUnicode& XML) const {
  // Each event has its own element, so many can stand side by side in the element the caller
  // opened.
  XML.CreateElement("event", "");
  SaveAttributes(*this, XML, kEventAttributes);
  XML.CloseElement();
}

void TRawEvent::LoadFromXML(const TXMLElement* Element) { LoadAttributes(*this, Element, kEventAttributes); }

// An unknown number gives null and creates nothing, unlike AddEvent.
TRawEvent* TEvents::ByID(std::int32_t ActionNumber) {
  const auto it = FItems.find(ActionNumber);
  return it == FItems.end() ? nullptr : &it->second;
}

TRawEvent* TEvents::AddEvent(std::int32_t ActionNumber) {
  // An existing number returns the stored event with its fields intact, so a second AddEvent(7)
  // updates the first one instead of adding another.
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
    // The key comes from the loaded event itself, so key and ActionNumber agree. If a number
    // occurs twice in the file, the later event replaces the earlier.
    FItems[ev.ActionNumber] = ev;
  });
}

}  // namespace quillan::plugins::nba
