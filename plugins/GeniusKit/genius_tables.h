#pragma once

// The tables of a Genius match feed: one per message type holding a copy of its latest
// message, "hometeam" and "awayteam" split from "teams", and the derived "shotchart";
// beside them the teams, players and play-by-play actions. Both Genius sources use it,
// each with its own variant of the message rules (TGeniusVariant). Not thread-safe: the
// owning source holds its lock around every call.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "contract/actions.h"
#include "contract/xml_interfaces.h"
#include "foundation/xml_document.h"
#include "platform/export.h"
#include "plugins/GeniusKit/genius_players.h"

namespace quillan::plugins::genius {

// The message types a source asks the feed for when none are set.
inline constexpr const char* kDefaultMessageTypes = "se,ac,mi,te,box,pbp";

struct TTable {
  std::string FName;
  std::unique_ptr<foundation::TXMLUnicode> FTableXML = std::make_unique<foundation::TXMLUnicode>();
};

// Where the two sources handle a message differently.
struct TGeniusVariant {
  std::string ParseErrorText;        // logged for a line that is not JSON
  std::string ExceptionPrefix;       // before the message of an exception while handling a line
  bool ConnectionUpdatesStatus;      // "connection" messages set the venue status
  bool LogMessageError;              // no type but a "message": log its "error"
};

QUILLAN_API const TGeniusVariant& LiveVariant();
QUILLAN_API const TGeniusVariant& InArenaVariant();

enum class TGeniusLogKind : std::uint8_t {
  glError,         // a failed line or an exception
  glTableUpdated,  // "<name> Table data updated."
};

struct TGeniusLogLine {
  TGeniusLogKind Kind;
  std::string Text;
};

// What one line did: the changed tables joined by commas (empty after a failed line), the
// venue status when a connection message set it, and the log lines for the caller to route.
struct TGeniusOutcome {
  bool Parsed = false;
  std::string Changed;
  bool StatusChanged = false;
  std::vector<TGeniusLogLine> Log;
};

class QUILLAN_API TGeniusTables {
 public:
  explicit TGeniusTables(const TGeniusVariant& Variant) : FVariant(Variant) {}

  // One line of the feed (a trailing CR LF or LF is ignored by the JSON reader).
  TGeniusOutcome HandleLine(std::string_view Line);

  // The table named exactly Name; a new one (kept sorted by name ignoring case) when
  // Create, else null.
  TTable* GetTable(std::string_view Name, bool Create);
  // The first (or, with Last, the last) table whose name equals Name ignoring case.
  TTable* FindTableNoCase(std::string_view Name, bool Last = false) const;
  // One cell: table T (by exact name with MatchCase, else ignoring case, first match), the
  // element at the indexed path C (the root when empty), its text (R empty) or attribute R.
  bool Lookup(std::string_view T, std::string_view C, std::string_view R, bool MatchCase, bool Wrap,
              std::string& Value) const;
  void WriteTables(contract::IXML* xml) const;
  // The table's document from its root through xml; false when there is none.
  bool WriteBrowse(std::string_view Name, bool LastMatch, contract::IXML* xml) const;
  // Every table removed (the in-arena clear).
  void RemoveTables() {
    FTables.clear();
    FShotChartDirty = true;
  }
  // Every table's document emptied, the tables kept (the live clear).
  void ClearTablesData();
  const std::vector<std::unique_ptr<TTable>>& Tables() const { return FTables; }

  void GenerateShotChart(std::vector<TGeniusLogLine>& Log);

  bool FShotChartGenerated = false;
  std::string FConnectionStatus;
  std::int64_t FMessagesReceived = 0;
  TTeam FHomeTeam;
  TTeam FAwayTeam;
  contract::TActions FGameActions;

 private:
  void PostDataToTable(const foundation::TXMLElement* Source, const std::string& Name,
                       std::vector<TGeniusLogLine>& Log);
  void UpdateTeams(std::vector<TGeniusLogLine>& Log);
  void UpdatePlayByPlay();

  const TGeniusVariant& FVariant;
  std::vector<std::unique_ptr<TTable>> FTables;
  // The shot chart is written from the actions and teams; while neither changed since it
  // was written, writing it again would give the same document.
  bool FShotChartDirty = true;
};

}  // namespace quillan::plugins::genius
