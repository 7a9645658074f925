#pragma once

// The kept model of the scores source: leagues, their games, teams and named statistics,
// with the stored form ("Data.xml"), the output form clients read, and the copy and merge
// rules a freshly parsed league updates the kept one by.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/xml_document.h"

namespace quillan::plugins::stats {

using foundation::TDateTime;
using foundation::TXMLUnicode;

enum TSportType : std::uint8_t {
  stUnknown = 0,
  stFootball = 1,
  stBasketball = 2,
  stBaseball = 3,
  stHockey = 4,
  stSoccer = 5
};

struct TStat {
  std::string Name;
  std::string Value;
};

// A named set of statistics, in the order their names were first added.
class TFieldList {
 public:
  explicit TFieldList(std::string ListName) : FListName(std::move(ListName)) {}

  void Add(std::string_view Name, std::string_view Value);
  std::string Get(std::string_view Name) const;
  void Assign(const TFieldList& Stats);
  void Clear() { FFields.clear(); }
  const std::vector<TStat>& Fields() const noexcept { return FFields; }
  const std::string& ListName() const noexcept { return FListName; }

  // One element named ListName with one child per statistic (name, value).
  void SaveToXML(TXMLUnicode& xml) const;
  void SaveOutputToXML(TXMLUnicode& xml) const { SaveToXML(xml); }
  // From the cursor's child named ListName; the cursor stays.
  void LoadFromXML(TXMLUnicode& xml);

 private:
  std::vector<TStat> FFields;
  std::string FListName;
};

class TTeam {
 public:
  TFieldList FStats{"stats"};
  std::string ID, Name, Alias, City, Rank, Conf;

  void AddStat(std::string_view StatName, std::string_view Value) { FStats.Add(StatName, Value); }
  std::string GetStat(std::string_view StatName) const { return FStats.Get(StatName); }
  void Assign(const TTeam& Team);
};

class TLeague;

// A copy of a score entry of the feed: its attributes, text and children. Made once and
// never changed, so the games that hold it share it.
struct TLiveData {
  std::string Name;
  std::string Text;
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::vector<TLiveData> Children;

  static std::shared_ptr<const TLiveData> CopyOf(const foundation::TXMLElement& Entry);
  // The attributes on the cursor element, the children below it.
  void WriteContent(TXMLUnicode& xml) const;
};

class TGame {
 public:
  explicit TGame(TLeague* League) : FLeague(League) {}

  TLeague* FLeague;
  bool FSelected = false;
  bool FInclude = true;
  TFieldList FStats{"stats"};
  TFieldList FGameInfo{"gameinfo"};
  std::string FPeriod;
  std::string FStatus;
  std::string FStatusReason;
  std::shared_ptr<const TLiveData> FLiveData;  // copy of the last score entry
  TSportType FSportType = stUnknown;
  std::string ID;
  TTeam HomeTeam, AwayTeam;
  TDateTime GameLocalTime = 0;
  TDateTime LocalTime = 0;
  TDateTime UTCTime = 0;
  std::string GameType;

  // Everything but the selection and the sport; the live data only when Game has some.
  void Assign(const TGame& Game);
};

class TLeague {
 public:
  std::vector<std::unique_ptr<TGame>> FGames;
  void* FNode = nullptr;
  int FGameOffsetY = 0;
  bool FSelected = false;
  TSportType FSportType = stUnknown;
  std::string ID, Name, Alias, DisplayName;
  bool Include = true;

  TGame* AddGame();
  TGame* GameByID(std::string_view GameID) const;
  void Clear() { FGames.clear(); }
  void ClearSelection();
  void Assign(const TLeague& League);
  // Updates from League (not Include): each of its games updates the kept game of the
  // same id (which keeps its Include) or is added; games League lacks stay.
  void Merge(const TLeague& League);

  // Content of an open "league" element.
  void SaveToXML(TXMLUnicode& xml) const;
  // From the "league" element at the cursor; the cursor stays.
  void LoadFromXML(TXMLUnicode& xml);
  // The included games in the output form, each adding 1 to TotalGames; nothing when the
  // league is not included.
  void SaveOutputToXML(TXMLUnicode& xml, std::string_view DateFormat, std::string_view TimeFormat,
                       int& TotalGames) const;
};

// The sport of a league by its alias (exact case).
TSportType SportTypeOfAlias(std::string_view Alias);
// "Unknown", "Football", ...
const char* SportTypeName(TSportType Sport);

}  // namespace quillan::plugins::stats
