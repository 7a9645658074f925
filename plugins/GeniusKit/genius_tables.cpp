/*
 * Turns JSON lines of a match feed into named tables and answers lookups and browse requests from
 * them. HandleLine stores a typed message as the table of that type, then derives more: "teams" is
 * split into home and away, and "playbyplay" feeds the game actions. Both mark the shot chart
 * dirty, and GenerateShotChart rebuilds it from the teams and actions when a message calls for it.
 * Nothing here takes a lock.
 */
#include "plugins/GeniusKit/genius_tables.h"

#include <algorithm>
#include <exception>

#include "contract/document_browse.h"
#include "contract/table_list.h"
#include "foundation/string_tools.h"
#include "foundation/xml_nodes.h"
#include "plugins/GeniusKit/genius_text.h"
#include "plugins/GeniusKit/shot_chart.h"

namespace quillan::plugins::genius {

namespace {

// ASCII letters only: 'A' (65) becomes 'a' (97), while the bytes of a multi-byte UTF-8 character
// pass unchanged.
char Lower(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : C; }

bool LessNoCase(std::string_view A, std::string_view B) {
  return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

constexpr const char* kInvalid = "Invalid GeniusSports Data received. Discarding.";

}  // namespace

// This variant logs the feed's own error text for a message without a type and follows the
// connection status; the in-arena one does neither.
const TGeniusVariant& LiveVariant() {
  static const TGeniusVariant v{"GenerateTableFromData > Error parsing JSON Data.", "GenerateTableFromData: ", true, true};
  return v;
}

const TGeniusVariant& InArenaVariant() {
  static const TGeniusVariant v{"WndMethod > UseTables: Error parsing JSON Data.", "", false, false};
  return v;
}

// Names match exactly, so "teams" and "Teams" are two tables. The list is ordered without regard
// to case, and upper_bound puts a new name after its case-only twins, so they stand in order of
// arrival.
TTable* TGeniusTables::GetTable(std::string_view Name, bool Create) {
  for (const auto& t : FTables)
    if (t->FName == Name) return t.get();
  if (!Create) return nullptr;
  auto table = std::make_unique<TTable>();
  table->FName = Name;
  auto at = std::upper_bound(FTables.begin(), FTables.end(), Name,
                             [](std::string_view N, const std::unique_ptr<TTable>& T) { return LessNoCase(N, T->FName); });
  return FTables.insert(at, std::move(table))->get();
}

// Last chooses among names that differ only in case: with "teams" added before "Teams", it returns
// the second, otherwise the first.
TTable* TGeniusTables::FindTableNoCase(std::string_view Name, bool Last) const {
  TTable* found = nullptr;
  for (const auto& t : FTables) {
    if (!foundation::SameTextAscii(t->FName, Name)) continue;
    found = t.get();
    if (!Last) break;
  }
  return found;
}

// MatchCase governs the table name only; C and R are passed on as given. On false, Value is left
// untouched.
bool TGeniusTables::Lookup(std::string_view T, std::string_view C, std::string_view R, bool MatchCase, bool Wrap,
                           std::string& Value) const {
  TTable* table = nullptr;
  if (MatchCase) {
    for (const auto& t : FTables)
      if (t->FName == T) {
        table = t.get();
        break;
      }
  } else {
    table = FindTableNoCase(T);
  }
  if (table == nullptr || table->FTableXML->Root() == nullptr) return false;
  const foundation::TXMLElement* e = contract::ElementAtPath(*table->FTableXML, C, Wrap);
  if (e == nullptr) return false;
  // An empty R asks for the element's text, which may itself be empty and still counts as found.
  if (R.empty()) {
    Value = e->Text().Value();
    return true;
  }
  const foundation::TXMLAttribute* a = e->Attributes().Find(R);
  if (a == nullptr) return false;
  Value = a->Value();
  return true;
}

void TGeniusTables::WriteTables(contract::IXML* xml) const {
  contract::WriteTableList(xml, FTables, [](const auto& T) -> std::string_view { return T->FName; });
}

bool TGeniusTables::WriteBrowse(std::string_view Name, bool LastMatch, contract::IXML* xml) const {
  const TTable* t = FindTableNoCase(Name, LastMatch);
  if (t == nullptr || t->FTableXML->Root() == nullptr) return false;
  contract::WriteBrowseElement(t->FTableXML->Root(), xml, false);
  return true;
}

// The tables stay in the list and only their documents are emptied, so TTable pointers remain
// valid.
void TGeniusTables::ClearTablesData() {
  for (const auto& t : FTables) t->FTableXML->Clear();
  FShotChartDirty = true;
}

// Replaces the table's content instead of adding to it. Source must not lie in the target table's
// own document, which is cleared before the merge.
void TGeniusTables::PostDataToTable(const foundation::TXMLElement* Source, const std::string& Name,
                                    std::vector<TGeniusLogLine>& Log) {
  foundation::TXMLUnicode& doc = *GetTable(Name, true)->FTableXML;
  doc.Clear();
  doc.CreateElement("root", "");
  doc.Root()->Merge(Source, true);
  doc.SetRoot();
  Log.push_back({TGeniusLogKind::glTableUpdated, Name + " Table data updated."});
}

// Reads the "teams" table, so the message must have been posted there first.
void TGeniusTables::UpdateTeams(std::vector<TGeniusLogLine>& Log) {
  const foundation::TXMLElement* root = GetTable("teams", true)->FTableXML->Root();
  if (root == nullptr) return;
  for (int i = 0; i < root->Count(); ++i) {
    const foundation::TXMLElement* team = root->GetElement(i);
    if (team->Name() != "teams") continue;
    const foundation::TXMLElement* detail = team->ByName("detail");
    // A team without a "detail" child counts as the away team.
    const bool home = detail != nullptr && FeedBool(detail->Attrib("isHomeCompetitor").Value());
    const std::string name = home ? "hometeam" : "awayteam";
    // Posting may insert a new table while root still points into "teams"; that holds because
    // documents are not moved when the list grows. The post must also come first, as the team is
    // loaded from the posted table.
    PostDataToTable(team, name, Log);
    (home ? FHomeTeam : FAwayTeam).LoadFromXML(*GetTable(name, false)->FTableXML);
    FShotChartDirty = true;
  }
}

// Reloads the actions from the posted table and only marks the chart as stale; writing it is left
// to GenerateShotChart.
void TGeniusTables::UpdatePlayByPlay() {
  foundation::TXMLUnicode& doc = *GetTable("playbyplay", true)->FTableXML;
  if (doc.Root() == nullptr) return;
  doc.SetRoot();
  FGameActions.LoadFromXML(&doc);
  doc.SetRoot();
  FShotChartDirty = true;
}

void TGeniusTables::GenerateShotChart(std::vector<TGeniusLogLine>& Log) {
  foundation::TXMLUnicode& doc = *GetTable("shotchart", true)->FTableXML;
  // The chart is rewritten only if teams or actions changed, or if it is empty; the log line below
  // is added either way.
  if (FShotChartDirty || doc.Root() == nullptr) WriteShotChart(doc, FGameActions, FHomeTeam, FAwayTeam);
  FShotChartDirty = false;
  Log.push_back({TGeniusLogKind::glTableUpdated, "shotchart Table data updated."});
}

// Changed lists the tables touched, separated by commas: a "teams" line gives
// "teams,hometeam,awayteam". It stays empty for a line that fails to parse or has no type.
TGeniusOutcome TGeniusTables::HandleLine(std::string_view Line) {
  TGeniusOutcome out;
  try {
    foundation::TXMLUnicode doc;
    // Must precede the load, which decodes the buffer.
    doc.SetForcedEncoding(platform::TTextEncoding::teUTF8);
    if (!doc.LoadJSONFromBuffer(Line.data(), Line.size()) || doc.Root() == nullptr) {
      out.Log.push_back({TGeniusLogKind::glError, FVariant.ParseErrorText});
      return out;
    }
    out.Parsed = true;
    ++FMessagesReceived;
    const foundation::TXMLElement* root = doc.Root();
    const std::string type = root->Attrib("type").Value();
    if (type.empty()) {
      const foundation::TXMLElement* message = FVariant.LogMessageError ? root->ByName("message") : nullptr;
      out.Log.push_back({TGeniusLogKind::glError, message ? message->Attrib("error").Value() : kInvalid});
      return out;
    }
    // Comes before the branches because UpdateTeams and UpdatePlayByPlay read the table rather
    // than the parsed line.
    PostDataToTable(root, type, out.Log);
    out.Changed = type;
    if (type == "connection") {
      if (FVariant.ConnectionUpdatesStatus) {
        FConnectionStatus = root->Attrib("status").Value();
        out.StatusChanged = true;
      }
    } else if (type == "teams") {
      UpdateTeams(out.Log);
      out.Changed += ",hometeam,awayteam";
    } else if (type == "action") {
      const std::string& kind = root->Attrib("actionType").Value();
      if (kind == "2pt" || kind == "3pt") {
        GenerateShotChart(out.Log);
        out.Changed += ",shotchart";
      }
    } else if (type == "playbyplay") {
      UpdatePlayByPlay();
      // Only the first play-by-play draws the chart at once; later ones leave it dirty until the
      // next "2pt" or "3pt" action. The flag is set last, so an exception while drawing lets the
      // next message try again.
      if (!FShotChartGenerated) {
        GenerateShotChart(out.Log);
        out.Changed += ",shotchart";
        FShotChartGenerated = true;
      }
    }
  } catch (const std::exception& e) {
    // Tables posted before the exception stay, as do the log lines and Changed names gathered so
    // far.
    out.Log.push_back({TGeniusLogKind::glError, FVariant.ExceptionPrefix + e.what()});
  }
  return out;
}

}  // namespace quillan::plugins::genius
