/*
 * Keeps the leagues, games, teams and stat fields in memory and converts them to and from XML.
 * Freshly parsed data enters a kept league through Merge, which matches games by ID and copies
 * them field by field down through teams and field lists. Two XML forms exist: a stored form that
 * SaveToXML writes and LoadFromXML reads back, and a formatted output form limited to included
 * leagues and games. Readers and writers work at the document's current element, so the caller
 * must open or select the league's element first. Nothing here takes a lock, so callers must guard
 * shared leagues themselves.
 */
#include "plugins/StatsScoresQuill/stats_league.h"

#include <unordered_map>

#include "plugins/StatsScoresQuill/date_format.h"

namespace quillan::plugins::stats {

// ---- TFieldList ---------------------------------------------------------------------------

void TFieldList::Add(std::string_view Name, std::string_view Value) {
  // Names stay unique: adding "score" as "3" and then as "7" leaves one entry holding "7" at its
  // first position.
  for (auto& stat : FFields)
    if (stat.Name == Name) {
      stat.Value = Value;
      return;
    }
  FFields.push_back({std::string(Name), std::string(Value)});
}

// A missing name and a stored empty value both give an empty string, so callers cannot tell them
// apart.
std::string TFieldList::Get(std::string_view Name) const {
  for (const auto& stat : FFields)
    if (stat.Name == Name) return stat.Value;
  return {};
}

// Copies the fields but not FListName, so the target keeps saving under its own element name.
void TFieldList::Assign(const TFieldList& Stats) { FFields = Stats.FFields; }

// Each field name becomes an element name. The list element is written even when there are no
// fields.
void TFieldList::SaveToXML(TXMLUnicode& xml) const {
  xml.CreateElement(FListName);
  for (const auto& stat : FFields) xml.WriteElement(stat.Name, std::string_view(stat.Value));
  xml.CloseElement();
}

void TFieldList::LoadFromXML(TXMLUnicode& xml) {
  // Cleared before the lookups, so a document without this list leaves it empty instead of keeping
  // old fields.
  FFields.clear();
  const foundation::TXMLElement* current = xml.Current();
  if (current == nullptr) return;
  const foundation::TXMLElement* list = current->ByName(FListName);
  if (list == nullptr) return;
  for (int i = 0; i < list->Count(); ++i) {
    const foundation::TXMLElement* e = list->GetElement(i);
    // Going through Add means that repeated child elements collapse into one field with the last
    // value.
    Add(e->Name(), e->Text().Value());
  }
}

// ---- TTeam and TGame ----------------------------------------------------------------------

void TTeam::Assign(const TTeam& Team) {
  ID = Team.ID;
  Name = Team.Name;
  Alias = Team.Alias;
  City = Team.City;
  Rank = Team.Rank;
  Conf = Team.Conf;
  FStats.Assign(Team.FStats);
}

// Copies the game's data but not FSelected, so a merge does not disturb the target's selection.
void TGame::Assign(const TGame& Game) {
  HomeTeam.Assign(Game.HomeTeam);
  AwayTeam.Assign(Game.AwayTeam);
  ID = Game.ID;
  UTCTime = Game.UTCTime;
  LocalTime = Game.LocalTime;
  GameLocalTime = Game.GameLocalTime;
  GameType = Game.GameType;
  FStatus = Game.FStatus;
  FStatusReason = Game.FStatusReason;
  FPeriod = Game.FPeriod;
  FInclude = Game.FInclude;
  FStats.Assign(Game.FStats);
  FGameInfo.Assign(Game.FGameInfo);
  // A source without live data leaves the target's in place, so merging a plain schedule entry
  // does not wipe it. The tree is shared through the pointer, not duplicated.
  if (Game.FLiveData) FLiveData = Game.FLiveData;
}

// Builds a separate tree of the element and its descendants. It is const once returned, which lets
// several games share it.
std::shared_ptr<const TLiveData> TLiveData::CopyOf(const foundation::TXMLElement& Entry) {
  auto copy = std::make_shared<TLiveData>();
  // Depth first without recursion: feed files may nest deeply.
  std::vector<std::pair<const foundation::TXMLElement*, TLiveData*>> stack{{&Entry, copy.get()}};
  while (!stack.empty()) {
    auto [from, to] = stack.back();
    stack.pop_back();
    to->Name = from->Name();
    to->Text = from->Text().Value();
    for (int i = 0; i < from->AttributeCount(); ++i) {
      const foundation::TXMLAttribute* a = from->Attributes().GetValue(i);
      to->Attributes.emplace_back(a->Name(), a->Value());
    }
    // Sized once, before the children's addresses go on the stack. Growing the vector later would
    // move the nodes and leave those pointers dangling.
    to->Children.resize(static_cast<std::size_t>(from->Count()));
    for (int i = 0; i < from->Count(); ++i)
      stack.emplace_back(from->GetElement(i), &to->Children[static_cast<std::size_t>(i)]);
  }
  return copy;
}

void TLiveData::WriteContent(TXMLUnicode& xml) const {
  // The root's name and text are not written: the caller has already opened an element for it, and
  // the root's attributes land there.
  for (const auto& [name, value] : Attributes) xml.AddAttrib(name, std::string_view(value));
  // Each frame: a node whose children are being written, and the next child.
  std::vector<std::pair<const TLiveData*, std::size_t>> stack{{this, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == node->Children.size()) {
      stack.pop_back();
      // Closes the element opened for the finished child. When the stack runs empty the finished
      // node was the root, whose element the caller closes.
      if (!stack.empty()) xml.CloseElement();
      continue;
    }
    // Advance the index before the push below: emplace_back may reallocate the stack and
    // invalidate node and next. The child itself lives in the tree, so its reference stays good.
    const TLiveData& child = node->Children[next++];
    xml.CreateElement(child.Name, std::string_view(child.Text));
    for (const auto& [name, value] : child.Attributes) xml.AddAttrib(name, std::string_view(value));
    stack.emplace_back(&child, 0);
  }
}

// ---- TLeague ------------------------------------------------------------------------------

TGame* TLeague::AddGame() {
  // Games are held by pointer, so a returned TGame stays valid as the vector grows. Merge's index
  // depends on this.
  FGames.push_back(std::make_unique<TGame>(this));
  return FGames.back().get();
}

TGame* TLeague::GameByID(std::string_view GameID) const {
  for (const auto& game : FGames)
    if (game->ID == GameID) return game.get();
  return nullptr;
}

void TLeague::ClearSelection() {
  for (auto& game : FGames) game->FSelected = false;
}

// Replaces the games, which invalidates earlier TGame pointers into this league. The source must
// be a different league, because the games are cleared before copying.
void TLeague::Assign(const TLeague& League) {
  ID = League.ID;
  Name = League.Name;
  DisplayName = League.DisplayName;
  Alias = League.Alias;
  FSportType = League.FSportType;
  Include = League.Include;
  FGames.clear();
  for (const auto& game : League.FGames) AddGame()->Assign(*game);
}

// Updates games with a known ID and appends the rest; games missing from the source stay. Merging
// games 2 and 3 into 1 and 2 gives 1, 2 and 3. Unlike Assign, it leaves the league's own Include
// alone.
void TLeague::Merge(const TLeague& League) {
  ID = League.ID;
  Name = League.Name;
  DisplayName = League.DisplayName;
  Alias = League.Alias;
  FSportType = League.FSportType;
  std::unordered_map<std::string, TGame*> byID;
  // With duplicate IDs the first game wins, as in GameByID.
  for (const auto& game : FGames) byID.try_emplace(game->ID, game.get());
  for (const auto& game : League.FGames) {
    const auto found = byID.find(game->ID);
    TGame* target = found == byID.end() ? nullptr : found->second;
    const bool known = target != nullptr;
    // Read before Assign overwrites it: a known game keeps its include flag, while a new one takes
    // the source's.
    const bool include = known && target->FInclude;
    if (!known) {
      target = AddGame();
      target->ID = game->ID;
      // Indexed at once, so a second source entry with the same ID updates this game instead of
      // adding another.
      byID.try_emplace(target->ID, target);
    }
    target->Assign(*game);
    if (known) target->FInclude = include;
  }
}

namespace {

// Serves both forms: the stored one passes WithID as true, the output one as false. The team's
// stats are written with SaveToXML either way.
void SaveTeam(TXMLUnicode& xml, std::string_view Element, const TTeam& Team, bool WithID) {
  xml.CreateElement(Element);
  if (WithID) xml.AddAttrib("id", std::string_view(Team.ID));
  xml.AddAttrib("name", std::string_view(Team.Name));
  xml.AddAttrib("alias", std::string_view(Team.Alias));
  xml.AddAttrib("city", std::string_view(Team.City));
  if (!Team.Rank.empty()) xml.AddAttrib("rank", std::string_view(Team.Rank));
  if (!Team.Conf.empty()) xml.AddAttrib("conf", std::string_view(Team.Conf));
  Team.FStats.SaveToXML(xml);
  xml.CloseElement();
}

void LoadTeam(const foundation::TXMLElement* Element, TTeam& Team, TXMLUnicode& xml) {
  if (Element == nullptr) return;
  Team.ID = Element->Attrib("id").Value();
  Team.Name = Element->Attrib("name").Value();
  Team.Alias = Element->Attrib("alias").Value();
  Team.City = Element->Attrib("city").Value();
  Team.Rank = Element->Attrib("rank").Value();
  Team.Conf = Element->Attrib("conf").Value();
  // The field list looks below the document's current element, so the team is made current for the
  // load and the caller's position is restored afterwards.
  foundation::TXMLElement* saved = xml.Current();
  xml.SetCurrent(const_cast<foundation::TXMLElement*>(Element));
  Team.FStats.LoadFromXML(xml);
  xml.SetCurrent(saved);
}

TDateTime ChildDateTime(const foundation::TXMLElement* Game, std::string_view Name) {
  const foundation::TXMLElement* e = Game->ByName(Name);
  return e == nullptr ? 0 : e->Text().AsDateTime(0);
}

// A date-time element of the output form.
void WriteOutputDateTime(TXMLUnicode& xml, std::string_view Element, TDateTime Value, std::string_view DateFormat,
                         std::string_view TimeFormat) {
  xml.CreateElement(Element);
  xml.AddAttrib("formattedDate", std::string_view(FormatDateTimeText(DateFormat, Value)));
  xml.AddAttrib("formattedTime", std::string_view(FormatDateTimeText(TimeFormat, Value)));
  xml.AddAttrib("day", std::string_view(FormatDateTimeText("dd", Value)));
  xml.AddAttrib("month", std::string_view(FormatDateTimeText("mm", Value)));
  xml.AddAttrib("year", std::string_view(FormatDateTimeText("yyyy", Value)));
  xml.AddAttrib("time24", std::string_view(FormatDateTimeText("hh:nn", Value)));
  // The clock text is cut by position: "07:05 pm" gives "07:05", shortened to "7:05", and "pm"
  // from offset 6.
  const std::string clock = FormatDateTimeText("hh:nn am/pm", Value);
  std::string time = clock.substr(0, 5);
  if (!time.empty() && time[0] == '0') time.erase(0, 1);
  xml.AddAttrib("time", std::string_view(time));
  // The length check keeps substr from throwing when the text is shorter than the offset.
  xml.AddAttrib("ampm", std::string_view(clock.size() >= 8 ? clock.substr(6, 2) : std::string()));
  xml.CloseElement();
}

}  // namespace

// Writes into the league element the caller has opened. Live data and the selection flag are left
// out, so they do not survive a save and load.
void TLeague::SaveToXML(TXMLUnicode& xml) const {
  xml.AddAttrib("id", std::string_view(ID));
  xml.AddAttrib("name", std::string_view(Name));
  xml.AddAttrib("displayname", std::string_view(DisplayName));
  xml.AddAttrib("alias", std::string_view(Alias));
  xml.AddAttrib("include", Include);
  xml.AddAttrib("sporttype", static_cast<std::int32_t>(FSportType));
  xml.CreateElement("games");
  for (const auto& game : FGames) {
    xml.CreateElement("game");
    xml.AddAttrib("id", std::string_view(game->ID));
    xml.WriteDateTime("utctime", game->UTCTime);
    xml.WriteDateTime("gamelocaltime", game->GameLocalTime);
    xml.WriteDateTime("localtime", game->LocalTime);
    xml.WriteElement("gametype", std::string_view(game->GameType));
    xml.WriteElement("status", std::string_view(game->FStatus));
    xml.WriteElement("statusreason", std::string_view(game->FStatusReason));
    xml.WriteElement("period", std::string_view(game->FPeriod));
    xml.WriteElement("include", game->FInclude);
    game->FGameInfo.SaveToXML(xml);
    game->FStats.SaveToXML(xml);
    SaveTeam(xml, "hometeam", game->HomeTeam, true);
    SaveTeam(xml, "visitingteam", game->AwayTeam, true);
    xml.CloseElement();
  }
  xml.CloseElement();
}

void TLeague::LoadFromXML(TXMLUnicode& xml) {
  FGames.clear();
  foundation::TXMLElement* element = xml.Current();
  if (element == nullptr) return;
  ID = element->Attrib("id").Value();
  Name = element->Attrib("name").Value();
  DisplayName = element->Attrib("displayname").Value();
  Alias = element->Attrib("alias").Value();
  Include = element->Attrib("include").AsBool(false);
  const int sport = element->Attrib("sporttype").AsInteger(0);
  // The sport is stored as its enum number, so reordering the enum would change the meaning of
  // saved data. Numbers outside the range become stUnknown.
  FSportType = sport >= stUnknown && sport <= stSoccer ? static_cast<TSportType>(sport) : stUnknown;
  const foundation::TXMLElement* games = element->ByName("games");
  if (games == nullptr) return;
  for (int i = 0; i < games->Count(); ++i) {
    foundation::TXMLElement* e = games->GetElement(i);
    if (e->Name() != "game") continue;
    TGame* game = AddGame();
    game->ID = e->Attrib("id").Value();
    game->UTCTime = ChildDateTime(e, "utctime");
    game->GameLocalTime = ChildDateTime(e, "gamelocaltime");
    game->LocalTime = ChildDateTime(e, "localtime");
    const auto text = [&](std::string_view Name) -> std::string {
      const foundation::TXMLElement* c = e->ByName(Name);
      return c == nullptr ? std::string() : c->Text().Value();
    };
    game->GameType = text("gametype");
    game->FStatus = text("status");
    game->FStatusReason = text("statusreason");
    game->FPeriod = text("period");
    // Just the exact text "1" counts as included; a missing element means excluded.
    game->FInclude = text("include") == "1";
    foundation::TXMLElement* saved = xml.Current();
    xml.SetCurrent(e);
    game->FGameInfo.LoadFromXML(xml);
    game->FStats.LoadFromXML(xml);
    xml.SetCurrent(saved);
    LoadTeam(e->ByName("hometeam"), game->HomeTeam, xml);
    LoadTeam(e->ByName("visitingteam"), game->AwayTeam, xml);
  }
}

void TLeague::SaveOutputToXML(TXMLUnicode& xml, std::string_view DateFormat, std::string_view TimeFormat,
                              int& TotalGames) const {
  // TotalGames is added to and not reset here, so a caller can total several leagues. An excluded
  // league adds nothing, whatever its games' flags.
  if (!Include) return;
  for (const auto& game : FGames) {
    if (!game->FInclude) continue;
    ++TotalGames;
    xml.CreateElement("game");
    xml.CreateElement("league");
    xml.AddAttrib("id", std::string_view(ID));
    xml.AddAttrib("name", std::string_view(Name));
    xml.AddAttrib("displayname", std::string_view(DisplayName));
    xml.AddAttrib("alias", std::string_view(Alias));
    xml.CloseElement();
    // The league element must be closed first, so that this id lands on the game and not on the
    // league.
    xml.AddAttrib("id", std::string_view(game->ID));
    WriteOutputDateTime(xml, "localTime", game->LocalTime, DateFormat, TimeFormat);
    WriteOutputDateTime(xml, "gameLocalTime", game->GameLocalTime, DateFormat, TimeFormat);
    WriteOutputDateTime(xml, "UTC", game->UTCTime, DateFormat, TimeFormat);
    xml.AddAttrib("status", std::string_view(game->FStatus));
    xml.AddAttrib("statusReason", std::string_view(game->FStatusReason));
    xml.WriteElement("period", std::string_view(game->FPeriod));
    SaveTeam(xml, "hometeam", game->HomeTeam, false);
    SaveTeam(xml, "visitingteam", game->AwayTeam, false);
    game->FGameInfo.SaveOutputToXML(xml);
    game->FStats.SaveOutputToXML(xml);
    if (game->FLiveData) {
      xml.CreateElement("livedata");
      game->FLiveData->WriteContent(xml);
      xml.CloseElement();
    }
    xml.CloseElement();
  }
}

// Matching is exact and case-sensitive; an unlisted alias gives stUnknown.
TSportType SportTypeOfAlias(std::string_view Alias) {
  if (Alias == "CFB" || Alias == "CFL" || Alias == "NFL") return stFootball;
  if (Alias == "CBK" || Alias == "WCBK" || Alias == "NBA") return stBasketball;
  if (Alias == "MLB") return stBaseball;
  if (Alias == "NHL") return stHockey;
  if (Alias == "MLS") return stSoccer;
  return stUnknown;
}

const char* SportTypeName(TSportType Sport) {
  // Indexed by the enum value, so the names must stay in enum order. Values beyond stSoccer fall
  // back to "Unknown".
  static constexpr const char* kNames[] = {"Unknown", "Football", "Basketball", "Baseball", "Hockey", "Soccer"};
  return Sport <= stSoccer ? kNames[Sport] : kNames[0];
}

}  // namespace quillan::plugins::stats
