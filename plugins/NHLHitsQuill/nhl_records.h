#pragma once

// The nine record types of the statistics stream and the containers that keep a game's
// records of each type and write them as the XML document of one table. A record is its
// wire fields as received text; only keys are converted (to integers). Containers run on
// the window thread only.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/xml_document.h"
#include "platform/export.h"

namespace quillan::plugins::nhl {

using TFields = std::vector<std::string_view>;

// The wire layout of one record type: its field names by wire index and the order the
// table writes them in.
struct TRecordLayout {
  std::vector<std::string> Names;
  std::vector<int> WriteOrder;
  int Index(std::string_view Name) const;  // -1 when none
};

const TRecordLayout& PlayerLayout();
const TRecordLayout& GoalieLayout();
const TRecordLayout& TeamLayout();
const TRecordLayout& PenaltyLayout();
const TRecordLayout& GoalLayout();
const TRecordLayout& ThreeStarsLayout();
const TRecordLayout& ShootoutLayout();
const TRecordLayout& ShootoutLineupLayout();

// One record: its wire fields (a field beyond the received ones is empty).
struct TRecord {
  std::vector<std::string> Fields;
  TRecord() = default;
  explicit TRecord(const TRecordLayout& Layout) : Fields(Layout.Names.size()) {}
  void Fill(const TFields& Wire);
  const std::string& operator[](int Index) const { return Fields[static_cast<std::size_t>(Index)]; }
};

// Delphi-style integer text: optional blanks before, an optional sign, decimal digits.
QUILLAN_API std::optional<std::int32_t> ParseKey(std::string_view Text);

// Writes Record as an element Name holding one child per field, in the layout's order.
void WriteRecord(foundation::TXMLUnicode& xml, std::string_view Name, const TRecordLayout& Layout, const TRecord& Record);

using TKeyedList = std::map<std::int32_t, TRecord>;

// Players, and goalies in the same layout: current and total lists per side by jersey.
class QUILLAN_API TPlayersData {
 public:
  TPlayersData() : TPlayersData(PlayerLayout(), "PlayersData", "Player") {}
  bool Add(const TFields& Fields);
  void SaveToXML(foundation::TXMLUnicode& xml) const;
  void Clear();
  // Side "H"/"A", period "T" (total) or "C" (current).
  const TRecord* GetPlayerData(std::int32_t Jersey, std::string_view Side, std::string_view Period) const;

 protected:
  TPlayersData(const TRecordLayout& Layout, const char* Root, const char* Item) : FLayout(Layout), FRoot(Root), FItem(Item) {}

 private:
  const TRecordLayout& FLayout;
  const char* FRoot;
  const char* FItem;
  TKeyedList FCurrentHome, FCurrentAway, FTotalHome, FTotalAway;
};

class QUILLAN_API TGoalieData : public TPlayersData {
 public:
  TGoalieData() : TPlayersData(GoalieLayout(), "GoalieData", "Goalie") {}
};

// Penalties, goals and shootout attempts: one keyed list per side.
class QUILLAN_API TSidedData {
 public:
  TSidedData(const TRecordLayout& Layout, const char* Root, const char* Item, const char* Key, const char* Side,
             bool EmptyKeyAccepted)
      : FLayout(Layout), FRoot(Root), FItem(Item), FKey(Layout.Index(Key)), FSide(Layout.Index(Side)),
        FEmptyKeyAccepted(EmptyKeyAccepted) {}
  bool Add(const TFields& Fields);
  void SaveToXML(foundation::TXMLUnicode& xml) const;
  void Clear();
  const TKeyedList& Home() const { return FHome; }
  const TKeyedList& Away() const { return FAway; }

 private:
  const TRecordLayout& FLayout;
  const char* FRoot;
  const char* FItem;
  int FKey, FSide;
  bool FEmptyKeyAccepted;
  TKeyedList FHome, FAway;
};

struct QUILLAN_API TPenaltyData : TSidedData {
  TPenaltyData() : TSidedData(PenaltyLayout(), "PenaltyData", "Penalty", "PenaltyNumber", "HomeAwayIndicator", false) {}
};
struct QUILLAN_API TGoalData : TSidedData {
  TGoalData() : TSidedData(GoalLayout(), "GoalData", "Goal", "GoalNumber", "GoalHomeAwayIndicator", true) {}
};
struct QUILLAN_API TShootoutData : TSidedData {
  TShootoutData()
      : TSidedData(ShootoutLayout(), "ShootoutData", "Shootout", "AttemptNumber", "ShooterHomeAwayIndicator", false) {}
};

class QUILLAN_API TTeamData {
 public:
  TTeamData();
  bool Add(const TFields& Fields);
  void SaveToXML(foundation::TXMLUnicode& xml) const;
  void Clear();
  const TRecord& HomeTotal() const { return FHomeTotal; }
  const TRecord& AwayTotal() const { return FAwayTotal; }

 private:
  TRecord FHomeTotal, FAwayTotal, FHomeCurrent, FAwayCurrent;
  std::map<std::string, TRecord> FHomePeriods, FAwayPeriods;
};

class QUILLAN_API TThreeStarsData {
 public:
  TThreeStarsData() : FStars(ThreeStarsLayout()) {}
  bool Add(const TFields& Fields);
  void SaveToXML(foundation::TXMLUnicode& xml) const;
  void Clear() {}

 private:
  TRecord FStars;
};

class QUILLAN_API TShootoutLineupData {
 public:
  bool Add(const TFields& Fields);
  void SaveToXML(foundation::TXMLUnicode& xml) const;
  void Clear();

 private:
  std::vector<TRecord> FHome, FAway;
};

struct TOnIcePlayer {
  std::string JerseyNumber, Position, LastName, FirstName, PRName;
  TRecord PlayerData{PlayerLayout()};
};

struct TOnIce {
  std::string RecordType, PeriodNumber, PeriodElapsedTime, HomeAwayIndicator;
  std::string TeamName, TeamCity, TeamNickname, TeamNHLHQTricode;
  std::array<TOnIcePlayer, 6> Players;
  std::map<std::string, TOnIcePlayer> SortedPlayers;  // by sort key, compared bytewise
};

class QUILLAN_API TOnIceData {
 public:
  // The clock text "hhnnsszzz" that ranks a player without a known position (tests fix it).
  using TTimeText = std::string (*)();
  explicit TOnIceData(TTimeText TimeText = nullptr) : FTimeText(TimeText) {}
  void SetPlayersData(const TPlayersData* Players) { FPlayers = Players; }
  bool Add(const TFields& Fields);
  void SaveToXML(foundation::TXMLUnicode& xml) const;
  void Clear() {}
  const TOnIce& HomeTeam() const { return FHome; }
  const TOnIce& AwayTeam() const { return FAway; }

 private:
  std::string SortKey(const TOnIcePlayer& Player) const;
  TOnIce FHome, FAway;
  const TPlayersData* FPlayers = nullptr;
  TTimeText FTimeText;
};

}  // namespace quillan::plugins::nhl
