#pragma once

// The NBA source's data model: teams with players and statistics, the selected game and
// the day's other games, standings rows and the selected game's shots. Each class writes
// itself into a document (the tables' layouts and the state file). No locking here: the
// connection guards the model with its lock.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/xml_document.h"

namespace quillan::plugins::nba {

using foundation::TXMLElement;
using foundation::TXMLUnicode;

// Helpers over the document model: a child's text, an attribute, a child (null when missing).
TXMLElement* Child(const TXMLElement* Element, std::string_view Name);
std::string ChildText(const TXMLElement* Element, std::string_view Name);
std::string AttrText(const TXMLElement* Element, std::string_view Name);
std::int32_t ToInt(std::string_view Text, std::int32_t Default = 0);

// Apply for each child of Element named Name, in order; their number (0 for no element).
template <typename TElement, typename F>
int ForEachChild(TElement* Element, std::string_view Name, F&& Apply) {
  int n = 0;
  if (Element == nullptr) return 0;
  for (int i = 0; i < Element->Count(); ++i) {
    auto* e = Element->GetElement(i);
    if (e->Name() != Name) continue;
    Apply(e);
    ++n;
  }
  return n;
}

// "PT11M23.00S" -> "11:23.00"; an empty clock gives ":".
std::string ConvertClock(std::string_view Text);
// Whole minutes of a duration: the text before "M" after dropping the first two characters.
std::string WholeMinutes(std::string_view Text);

struct TLeague {
  std::string ID, Sport, Abbrev, Name;
};

struct TSeason {
  std::string ID, Name;
  std::int32_t Year = 0;
  std::string SeasonType, League, LeagueName;
};

class TStats {
 public:
  void AddStat(const std::string& Name, const std::string& Value);
  const std::string* ByName(const std::string& Name) const;
  std::string ValueByName(const std::string& Name) const;
  std::size_t Count() const { return FOrdered.size(); }
  void SaveToXML(TXMLUnicode& XML) const;

 private:
  std::vector<std::pair<std::string, std::string>> FOrdered;
  std::unordered_map<std::string, std::size_t> FIndex;
};

struct TPlayer {
  std::string ID, FirstName, FloorPosition, LastName, JerseyNumber, Position;
  bool OnCourt = false;
  std::string NotPlayingDesc, Status;
  TStats SeasonStats;
  bool Starter = false;
  TStats GameStats;
  void SaveToXML(TXMLUnicode& XML) const;
};

class TPlayers {
 public:
  TPlayer* ByID(const std::string& ID, bool Create);
  void Clear();
  std::size_t Count() const { return FItems.size(); }
  TPlayer& Player(std::size_t i) const { return *FItems[i]; }
  void SaveToXML(TXMLUnicode& XML) const;
  void SavePlayersOnCourt(TXMLUnicode& XML) const;

 private:
  std::vector<std::unique_ptr<TPlayer>> FItems;
  std::unordered_map<std::string, TPlayer*> FItemsByID;
};

struct TTeam {
  std::string City, Conference, Division, ID, LeagueID, Name, SeasonID, Tricode;
  TStats Stats;
  TPlayers Players;
  void SaveToXML(TXMLUnicode& XML) const;
};

// The lists of the model: items owned, kept in the order they were added.
template <class T>
class TOwnedList {
 public:
  T* Add() {
    FItems.push_back(std::make_unique<T>());
    return FItems.back().get();
  }
  void Clear() { FItems.clear(); }
  std::size_t Count() const { return FItems.size(); }

 protected:
  // The first item whose Key is Value.
  template <class TKey>
  T* FindBy(TKey Key, const std::string& Value) const {
    for (const auto& item : FItems)
      if (Key(*item) == Value) return item.get();
    return nullptr;
  }
  // An element ListName holding an element ItemName for each item Keep accepts, filled by
  // the item's own SaveToXML.
  template <class TKeep>
  void SaveItems(TXMLUnicode& XML, std::string_view ListName, std::string_view ItemName, TKeep Keep) const {
    XML.CreateElement(ListName, "");
    for (const auto& item : FItems) {
      if (!Keep(*item)) continue;
      XML.CreateElement(ItemName, "");
      item->SaveToXML(XML);
      XML.CloseElement();
    }
    XML.CloseElement();
  }
  void SaveItems(TXMLUnicode& XML, std::string_view ListName, std::string_view ItemName) const {
    SaveItems(XML, ListName, ItemName, [](const T&) { return true; });
  }

  std::vector<std::unique_ptr<T>> FItems;
};

class TTeams : public TOwnedList<TTeam> {
 public:
  TTeam* ByID(const std::string& ID) const;
  TTeam& Team(std::size_t i) const { return *FItems[i]; }
  void SaveToXML(TXMLUnicode& XML) const;
};

// One standings row: 24 texts under their JSON and XML names.
struct TStanding {
  static const std::vector<std::string>& Names();
  std::vector<std::string> Values = std::vector<std::string>(24);
  const std::string& TeamId() const;
  void SaveToXML(TXMLUnicode& XML) const;  // the attributes, into the current element
  void LoadFromXML(const TXMLElement* Element);
};

class TStandings : public TOwnedList<TStanding> {
 public:
  TStanding* ByID(const std::string& TeamID) const;
  TStanding& Item(std::size_t i) const { return *FItems[i]; }
  void SaveToXML(TXMLUnicode& XML) const;
  void LoadFromXML(const TXMLElement* Element);
};

struct TMatch {
  virtual ~TMatch() = default;
  std::string AwayTeam, AwayID, GameID, GameType, GameStatus, GameTimeLocal, GameDateLocal, HomeTeam, HomeID,
      LeagueID, Name, SeasonID, SeasonName;
  std::int32_t VenueID = 0;
  std::string VenueName, Winner;
  virtual void SaveToXML(TXMLUnicode& XML) const;  // attributes of the current element
  virtual void LoadFromXML(const TXMLElement* Element);
};

struct TOutOfTownScoreMatch : TMatch {
  std::int32_t Attendance = 0, AwayFouls = 0, AwayShortTimeouts = 0;
  bool IncludeInOutput = true;
  std::int32_t HomeTeamScore = 0, AwayTeamScore = 0, AwayTimeoutsRemaining = 0;
  std::string Clock;
  std::int32_t HomeFouls = 0, HomeShortTimeouts = 0, HomeTimeoutsRemaining = 0;
  std::string Period, PeriodStatus, PeriodType;
  bool SellOut = false;
  std::string Status;
  void SaveToXML(TXMLUnicode& XML) const override;
  void LoadFromXML(const TXMLElement* Element) override;
};

class TOutOfTownScores : public TOwnedList<TOutOfTownScoreMatch> {
 public:
  TOutOfTownScoreMatch* ByID(const std::string& GameID) const;
  TOutOfTownScoreMatch& Match(std::size_t i) const { return *FItems[i]; }
  // Drops every game not dated Today ("yyyy-mm-dd").
  void ClearOldMatches(const std::string& Today);
  void SaveToXML(TXMLUnicode& XML, bool IncludedOnly) const;
  void LoadFromXML(const TXMLElement* Element, const std::string& Today);
};

enum TEventType : std::int32_t { etOther = 0, et2Pt = 1, et3Pt = 2 };

struct TRawEvent {
  std::int32_t ActionNumber = 0;
  std::string Clock;
  TEventType EventType = etOther;
  bool InThePaint = false;
  std::string Jersey;
  std::int32_t MessageID = 0, Period = 0;
  std::string PersonID, TeamID, X, Y, PlayerName, Qualifier, Subtype;
  std::int32_t Success = 0;
  std::string TeamName;
  bool Deleted = false;
  void SaveToXML(TXMLUnicode& XML) const;  // an "event" element
  void LoadFromXML(const TXMLElement* Element);
};

// Plays by action number, ascending.
class TEvents {
 public:
  TRawEvent* ByID(std::int32_t ActionNumber);
  TRawEvent* AddEvent(std::int32_t ActionNumber);
  void Clear() { FItems.clear(); }
  std::size_t Count() const { return FItems.size(); }
  const std::map<std::int32_t, TRawEvent>& Items() const { return FItems; }
  void SaveToXML(TXMLUnicode& XML) const;
  void LoadFromXML(const TXMLElement* Element);

 private:
  std::map<std::int32_t, TRawEvent> FItems;
};

// Today's local date "yyyy-mm-dd", and the one Hours from now.
std::string LocalDate(int HoursAhead = 0);

}  // namespace quillan::plugins::nba
