/*
 * Sorts NHL feed records, already split into fields, into tables by side and key and writes those
 * tables as XML. A layout names the fields by wire position and holds a separate order for
 * writing, so records stay in wire order in memory and are rearranged only on output. The Add
 * methods read side, period and key from the fields and report whether the record was accepted;
 * SaveToXML walks whatever is stored. On-ice data copies a player's total statistics while it is
 * being added, so the player records have to be added first.
 */
#include "plugins/NHLHitsQuill/nhl_records.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <stdexcept>

namespace quillan::plugins::nhl {

namespace {

// Turns the Order names into positions in Wire. With Wire A, B, C and Order C, A the write order
// is 2, 0, and B is never written. With no Order the fields are written as they arrive.
TRecordLayout MakeLayout(std::initializer_list<const char*> Wire, std::initializer_list<const char*> Order = {}) {
  TRecordLayout layout;
  for (const char* name : Wire) layout.Names.emplace_back(name);
  if (Order.size() == 0) {
    for (int i = 0; i < static_cast<int>(layout.Names.size()); ++i) layout.WriteOrder.push_back(i);
  } else {
    for (const char* name : Order) {
      const int index = layout.Index(name);
      // A name in Order that Wire lacks stops the layout from being built, so a misspelling shows
      // on first use and not as an absent element.
      if (index < 0) throw std::logic_error(std::string("no field ") + name);
      layout.WriteOrder.push_back(index);
    }
  }
  return layout;
}

// Five fields per person of a group, with the group's prefix.
std::vector<std::string> Prefixed(std::initializer_list<const char*> Prefixes, std::initializer_list<const char*> Fields) {
  // The prefix is the outer loop, so one person's fields stay together: FirstStarJersey,
  // FirstStarLastName and so on, before any SecondStar name.
  std::vector<std::string> names;
  for (const char* p : Prefixes)
    for (const char* f : Fields) names.push_back(std::string(p) + f);
  return names;
}

// Each name in Order must also be in Wire. Index gives -1 for an unknown one, and the writers use
// the stored positions without checking them. The callers here build both lists from the same
// prefixes and field names.
TRecordLayout LayoutOf(std::vector<std::string> Wire, const std::vector<std::string>& Order) {
  TRecordLayout layout;
  layout.Names = std::move(Wire);
  for (const auto& name : Order) layout.WriteOrder.push_back(layout.Index(name));
  return layout;
}

// "H" home, "A" away; false for anything else.
bool SideOf(std::string_view Side, bool& Home) {
  // Home is also false when the side is invalid, so callers must test the result before using it.
  // The match is exact: a lower-case "h" is refused.
  Home = Side == "H";
  return Home || Side == "A";
}

// A position past the end reads as empty, so a record with fewer fields than its layout can still
// be processed.
std::string_view FieldAt(const TFields& Fields, std::size_t Index) {
  return Index < Fields.size() ? Fields[Index] : std::string_view();
}

// Fixed-width digits, so comparing texts compares times within a day: 07:05:09.042 gives
// "070509042". SortKey uses it to keep order of arrival.
std::string LocalTimeText() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return text;
}

void WriteKeyed(foundation::TXMLUnicode& xml, const char* Item, const TRecordLayout& Layout, const TKeyedList& List) {
  for (const auto& [key, record] : List) WriteRecord(xml, Item, Layout, record);
}

}  // namespace

// Compares exactly, case included, which matters because layouts differ in spelling: players have
// "Takeaways" where teams have "TakeAways". Returns -1 when the name is not there.
int TRecordLayout::Index(std::string_view Name) const {
  for (std::size_t i = 0; i < Names.size(); ++i)
    if (Names[i] == Name) return static_cast<int>(i);
  return -1;
}

// Built on the first call and kept until the program ends, as are the other layouts, so references
// to it stay valid. The first list must follow the wire field for field: inserting a name shifts
// each later one, and the names double as XML element names.
const TRecordLayout& PlayerLayout() {
  static const TRecordLayout layout = MakeLayout(
      {"RecordType", "PeriodNumber", "JerseyNumber", "Position", "CaptainAltCaptain", "Status", "PlusMinus",
       "TotalTOI", "NumberOfShifts", "AverageShiftTime", "PPTOI", "SHTOI", "EVTOI", "Shots", "Goals", "Assists",
       "SHShots", "EVShots", "PPShots", "YTDGoals", "YTDAssists", "Hits", "Takeaways", "Giveaways", "BlockedShots",
       "MissedShots", "FaceoffsWon", "FaceoffsLost", "FaceoffWinPercentage", "NumberOfPenalties", "PenaltyMinutes",
       "HomeAwayIndicator", "LastName", "FirstName", "PRName"},
      {"Assists", "AverageShiftTime", "BlockedShots", "CaptainAltCaptain", "EVShots", "EVTOI", "FaceoffsLost",
       "FaceoffsWon", "FaceoffWinPercentage", "FirstName", "Giveaways", "Goals", "Hits", "HomeAwayIndicator",
       "JerseyNumber", "LastName", "MissedShots", "NumberOfPenalties", "NumberOfShifts", "PenaltyMinutes",
       "PeriodNumber", "PlusMinus", "Position", "PPShots", "PPTOI", "PRName", "RecordType", "Shots", "SHShots",
       "SHTOI", "Status", "Takeaways", "TotalTOI", "YTDAssists", "YTDGoals"});
  return layout;
}

// No second list, so goalies are written in wire order. The side is at position 24 here, against
// 31 for players.
const TRecordLayout& GoalieLayout() {
  static const TRecordLayout layout = MakeLayout(
      {"RecordType", "PeriodNumber", "JerseyNumber", "Position", "CaptainAltCaptain", "Status", "YTDWins",
       "YTDLosses", "YTDOTWins", "YTDShutouts", "YTDSavePercent", "YTDGAA", "TotalTOI", "PPTOI", "SHTOI", "EVTOI",
       "Shots", "Goals", "Assists", "NumberOfPenalties", "PenaltyMinutes", "Saves", "ShotsAgainst", "GoalsAgainst",
       "HomeAwayIndicator", "LastName", "FirstName", "PRName"});
  return layout;
}

// TTeamData::Add reads the period at position 1 and the side at position 24 as fixed numbers, so a
// change in this list must be carried over there.
const TRecordLayout& TeamLayout() {
  static const TRecordLayout layout = MakeLayout(
      {"RecordType", "PeriodNumber", "PlusMinus", "PowerPlayGoals", "PowerPlayOpportunities", "PPTOI", "SHTOI",
       "EVTOI", "TotalShots", "SHShots", "EVShots", "PPShots", "Goals", "Hits", "TakeAways", "GiveAways",
       "BlockedShots", "MissedShots", "FaceoffsWon", "FaceoffsLost", "FaceoffWinPercentage", "NumberofPenalties",
       "PenaltyMinutes", "TimeoutsRemaining", "HomeAwayIndicator", "TeamName", "TeamCity", "TeamNickname",
       "TeamNHHTricode"});
  return layout;
}

const TRecordLayout& PenaltyLayout() {
  // The table names the description "Description".
  static const TRecordLayout layout = MakeLayout(
      {"RecordType", "PenaltyNumber", "PenaltyType", "Description", "Period", "AssessedElapsedTime", "DurationTime",
       "ServeTime", "HomeAwayIndicator", "PlayerJersey", "PlayerLastName", "PlayerFirstName", "PlayerPRName",
       "ServeByJersey", "ServeByLastName", "ServeByFirstName", "ServeByPRName"});
  return layout;
}

const TRecordLayout& GoalLayout() {
  static const TRecordLayout layout = MakeLayout(
      {"RecordType", "GoalNumber", "GoalHomeAwayIndicator", "GoalPeriod", "GoalElapsedTime", "GoalTypePenaltyShot",
       "GoalStrength", "GoalJersey", "GoalLastName", "GoalFirstName", "GoalPRName", "FirstAssistJersey",
       "FirstAssistLastName", "FirstAssistFirstName", "FirstAssistPRName", "SecondAssistJersey",
       "SecondAssistLastName", "SecondAssistFirstName", "SecondAssistPR"},
      {"FirstAssistFirstName", "FirstAssistLastName", "FirstAssistJersey", "FirstAssistPRName",
       "SecondAssistFirstName", "SecondAssistJersey", "SecondAssistLastName", "SecondAssistPR", "GoalElapsedTime",
       "GoalFirstName", "GoalHomeAwayIndicator", "GoalJersey", "GoalLastName", "GoalNumber", "GoalPeriod",
       "GoalPRName", "GoalStrength", "GoalTypePenaltyShot", "RecordType"});
  return layout;
}

const TRecordLayout& ThreeStarsLayout() {
  // The names are composed in a lambda that runs once. On the wire each star starts with the
  // jersey, in the output with the first name, so the write order begins 0, 3, 2, 4, 1, 5.
  static const TRecordLayout layout = [] {
    std::vector<std::string> wire{"RecordType"};
    for (auto& n : Prefixed({"FirstStar", "SecondStar", "ThirdStar"},
                            {"Jersey", "LastName", "FirstName", "PRName", "HomeAwayIndicator"}))
      wire.push_back(n);
    std::vector<std::string> order{"RecordType"};
    for (auto& n : Prefixed({"FirstStar", "SecondStar", "ThirdStar"},
                            {"FirstName", "LastName", "PRName", "Jersey", "HomeAwayIndicator"}))
      order.push_back(n);
    return LayoutOf(wire, order);
  }();
  return layout;
}

const TRecordLayout& ShootoutLayout() {
  static const TRecordLayout layout = MakeLayout(
      {"RecordType", "AttemptNumber", "ShooterJersey", "ShooterLastName", "ShooterFirstName", "ShooterPRName",
       "ShooterHomeAwayIndicator", "GoalieJersey", "GoalieLastName", "GoalieFirstName", "GoaliePRName",
       "GoalieHomeAway", "Goal", "Missed", "Saved", "AwayTeamShootoutScore", "HomeTeamShootoutScore"},
      {"AttemptNumber", "AwayTeamShootoutScore", "Goal", "GoalieFirstName", "GoalieHomeAway", "GoalieJersey",
       "GoalieLastName", "GoaliePRName", "HomeTeamShootoutScore", "Missed", "RecordType", "Saved", "ShooterFirstName",
       "ShooterHomeAwayIndicator", "ShooterJersey", "ShooterLastName", "ShooterPRName"});
  return layout;
}

const TRecordLayout& ShootoutLineupLayout() {
  // Two leading fields and four for each of six shooters make 26. The side must stay at position
  // 1, where TShootoutLineupData::Add reads it. Only first and last name swap places on output: 0,
  // 1, 2, 4, 3, 5 for the first shooter.
  static const TRecordLayout layout = [] {
    const auto shooters = {"Home1stShooter", "Home2ndShooter", "Home3rdShooter",
                           "Visitor1stShooter", "Visitor2ndShooter", "Visitor3rdShooter"};
    std::vector<std::string> wire{"RecordType", "StarterTeamHomeAwayIndicator"};
    for (auto& n : Prefixed(shooters, {"Jersey", "LastName", "FirstName", "PRName"})) wire.push_back(n);
    std::vector<std::string> order{"RecordType", "StarterTeamHomeAwayIndicator"};
    for (auto& n : Prefixed(shooters, {"Jersey", "FirstName", "LastName", "PRName"})) order.push_back(n);
    return LayoutOf(wire, order);
  }();
  return layout;
}

void TRecord::Fill(const TFields& Wire) {
  // The layout sets the number of fields. Surplus wire fields are ignored and absent ones become
  // empty, so refilling a record leaves nothing of its old content.
  for (std::size_t i = 0; i < Fields.size(); ++i) Fields[i] = FieldAt(Wire, i);
}

// Reads leading spaces, one optional sign and then digits to the end of the text. " 07" and "7"
// both give 7, so they address the same entry; an empty text, a lone sign or "7 " with a trailing
// space gives no key.
std::optional<std::int32_t> ParseKey(std::string_view Text) {
  std::size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
  if (i == Text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < Text.size(); ++i) {
    if (Text[i] < '0' || Text[i] > '9') return std::nullopt;
    value = value * 10 + (Text[i] - '0');
    // Stops a long run of digits before the 64-bit value could overflow. The limit is one above
    // the largest int32 because -2147483648 is still a valid key.
    if (value > 2147483648LL) return std::nullopt;
  }
  value = negative ? -value : value;
  // Refuses 2147483648 without a minus sign, the one value that passes the loop but does not fit.
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Layout must be the one the record was created with, since its positions index the record
// directly.
void WriteRecord(foundation::TXMLUnicode& xml, std::string_view Name, const TRecordLayout& Layout, const TRecord& Record) {
  xml.CreateElement(Name, std::string_view());
  for (const int index : Layout.WriteOrder) xml.WriteElement(Layout.Names[static_cast<std::size_t>(index)], Record[index]);
  xml.CloseElement();
}

// --- players and goalies ---

bool TPlayersData::Add(const TFields& Fields) {
  static constexpr int kPeriod = 1, kJersey = 2;
  // Looked up by name because this class serves players and goalies, whose side fields sit at
  // different positions. A layout lacking the name would give -1, which becomes a huge index,
  // reads as empty and has the record refused.
  const int side = FLayout.Index("HomeAwayIndicator");
  const std::string_view jersey = FieldAt(Fields, kJersey);
  if (jersey.empty()) return false;
  bool home = false;
  if (!SideOf(FieldAt(Fields, static_cast<std::size_t>(side)), home)) return false;
  const auto key = ParseKey(jersey);
  if (!key) return false;
  // Just "T" selects the totals; any other period text counts as current. Jersey "07" of side "H"
  // in period "2" is stored in FCurrentHome under 7.
  const bool total = FieldAt(Fields, kPeriod) == "T";
  TKeyedList& list = total ? (home ? FTotalHome : FTotalAway) : (home ? FCurrentHome : FCurrentAway);
  TRecord record(FLayout);
  record.Fill(Fields);
  // A later record for the same jersey replaces the whole earlier one; nothing is merged.
  list[*key] = std::move(record);
  return true;
}

void TPlayersData::SaveToXML(foundation::TXMLUnicode& xml) const {
  xml.CreateElement(FRoot, std::string_view());
  const std::pair<const char*, const TKeyedList*> groups[2][2] = {{{"Home", &FCurrentHome}, {"Away", &FCurrentAway}},
                                                                   {{"Home", &FTotalHome}, {"Away", &FTotalAway}}};
  const char* names[2] = {"Current", "Total"};
  // Group and side elements are written even when their lists are empty, so the XML has the same
  // outline before any record arrives.
  for (int g = 0; g < 2; ++g) {
    xml.CreateElement(names[g], std::string_view());
    for (const auto& [side, list] : groups[g]) {
      xml.CreateElement(side, std::string_view());
      WriteKeyed(xml, FItem, FLayout, *list);
      xml.CloseElement();
    }
    xml.CloseElement();
  }
  xml.CloseElement();
}

void TPlayersData::Clear() {
  FCurrentHome.clear();
  FCurrentAway.clear();
  FTotalHome.clear();
  FTotalAway.clear();
}

// Period must be "T" or "C" here, although Add files any text other than "T" as current. The
// result points into the stored list, so copy it or finish with it before the next Add or Clear.
// Null means an unknown side, period or jersey.
const TRecord* TPlayersData::GetPlayerData(std::int32_t Jersey, std::string_view Side, std::string_view Period) const {
  bool home = false;
  if (!SideOf(Side, home) || (Period != "T" && Period != "C")) return nullptr;
  const TKeyedList& list = Period == "T" ? (home ? FTotalHome : FTotalAway) : (home ? FCurrentHome : FCurrentAway);
  const auto found = list.find(Jersey);
  return found == list.end() ? nullptr : &found->second;
}

// --- penalties, goals, shootout attempts ---

bool TSidedData::Add(const TFields& Fields) {
  const std::string_view key = FieldAt(Fields, static_cast<std::size_t>(FKey));
  // Tested before the side. A record without a key is never stored; the flag only decides whether
  // it is reported as accepted.
  if (key.empty()) return FEmptyKeyAccepted;
  bool home = false;
  if (!SideOf(FieldAt(Fields, static_cast<std::size_t>(FSide)), home)) return false;
  const auto number = ParseKey(key);
  if (!number) return false;
  // Built completely before it goes into the list under its number, so a repeated number replaces
  // the earlier record as a whole.
  TRecord record(FLayout);
  record.Fill(Fields);
  (home ? FHome : FAway)[*number] = std::move(record);
  return true;
}

void TSidedData::SaveToXML(foundation::TXMLUnicode& xml) const {
  xml.CreateElement(FRoot, std::string_view());
  xml.CreateElement("Home", std::string_view());
  WriteKeyed(xml, FItem, FLayout, FHome);
  xml.CloseElement();
  xml.CreateElement("Away", std::string_view());
  WriteKeyed(xml, FItem, FLayout, FAway);
  xml.CloseElement();
  xml.CloseElement();
}

void TSidedData::Clear() {
  FHome.clear();
  FAway.clear();
}

// --- team ---

TTeamData::TTeamData()
    : FHomeTotal(TeamLayout()), FAwayTotal(TeamLayout()), FHomeCurrent(TeamLayout()), FAwayCurrent(TeamLayout()) {}

bool TTeamData::Add(const TFields& Fields) {
  static constexpr std::size_t kPeriod = 1, kSide = 24;
  bool home = false;
  if (!SideOf(FieldAt(Fields, kSide), home)) return false;
  const std::string_view period = FieldAt(Fields, kPeriod);
  // A total updates only the total record. Any other period is written twice: as the side's
  // current record and under its own name. After periods "1" and "2" the current record holds "2"
  // and the period map holds both.
  if (period == "T") {
    (home ? FHomeTotal : FAwayTotal).Fill(Fields);
    return true;
  }
  (home ? FHomeCurrent : FAwayCurrent).Fill(Fields);
  auto& periods = home ? FHomePeriods : FAwayPeriods;
  // Creates a blank record only for a period not seen before; the Fill that follows overwrites new
  // and known ones alike.
  auto [at, added] = periods.try_emplace(std::string(period), TeamLayout());
  at->second.Fill(Fields);
  return true;
}

void TTeamData::SaveToXML(foundation::TXMLUnicode& xml) const {
  const TRecordLayout& layout = TeamLayout();
  const auto block = [&](const char* Name, const TRecord& Record, bool WithPeriod) {
    xml.CreateElement(Name, std::string_view());
    // Position 1 is the period field in the team layout. Totals go without the attribute.
    if (WithPeriod) xml.AddAttrib("Period", std::string_view(Record[1]));
    for (const int index : layout.WriteOrder) xml.WriteElement(layout.Names[static_cast<std::size_t>(index)], Record[index]);
    xml.CloseElement();
  };
  xml.CreateElement("TeamData", std::string_view());
  const auto side = [&](const char* Current, const char* Total, const char* Periods, const TRecord& CurrentRecord,
                        const TRecord& TotalRecord, const std::map<std::string, TRecord>& PeriodRecords) {
    block(Current, CurrentRecord, true);
    block(Total, TotalRecord, false);
    xml.CreateElement(Periods, std::string_view());
    // The map is keyed by text, so periods come out in text order: "1", "2", then "OT".
    for (const auto& [name, record] : PeriodRecords) block("Period", record, true);
    xml.CloseElement();
  };
  side("HomeCurrent", "HomeTotal", "HomePeriods", FHomeCurrent, FHomeTotal, FHomePeriods);
  side("AwayCurrent", "AwayTotal", "AwayPeriods", FAwayCurrent, FAwayTotal, FAwayPeriods);
  xml.CloseElement();
}

void TTeamData::Clear() {
  FHomePeriods.clear();
  FAwayPeriods.clear();
}

// --- three stars ---

bool TThreeStarsData::Add(const TFields& Fields) {
  // Takes any record without checks, because one record carries all three stars and replaces the
  // previous set.
  FStars.Fill(Fields);
  return true;
}

void TThreeStarsData::SaveToXML(foundation::TXMLUnicode& xml) const {
  WriteRecord(xml, "ThreeStars", ThreeStarsLayout(), FStars);
}

// --- shootout line-ups ---

bool TShootoutLineupData::Add(const TFields& Fields) {
  bool home = false;
  if (!SideOf(FieldAt(Fields, 1), home)) return false;
  // Line-ups carry no key, so each accepted record is appended. A resent line-up therefore appears
  // again until Clear is called.
  TRecord record(ShootoutLineupLayout());
  record.Fill(Fields);
  (home ? FHome : FAway).push_back(std::move(record));
  return true;
}

void TShootoutLineupData::SaveToXML(foundation::TXMLUnicode& xml) const {
  xml.CreateElement("ShootoutLineupData", std::string_view());
  for (const auto& [name, list] : {std::pair{"Home", &FHome}, std::pair{"Away", &FAway}}) {
    xml.CreateElement(name, std::string_view());
    for (const auto& record : *list) WriteRecord(xml, "ShootoutLineup", ShootoutLineupLayout(), record);
    xml.CloseElement();
  }
  xml.CloseElement();
}

void TShootoutLineupData::Clear() {
  FHome.clear();
  FAway.clear();
}

// --- on ice ---

std::string TOnIceData::SortKey(const TOnIcePlayer& Player) const {
  // The key orders the skaters on the ice left to right, then defence, then the goalie. Only the
  // first letter of the position counts, so "C", "Smith", "19" gives "1Smith19".
  std::string key;
  switch (Player.Position.empty() ? '\0' : Player.Position[0]) {
    case 'L': key = "0"; break;
    case 'C': key = "1"; break;
    case 'R': key = "2"; break;
    case 'D': key = "3"; break;
    case 'G': key = "5"; break;
    // Any other or empty position sorts between defence and goalie, in order of time. FTimeText,
    // when set, supplies that time in place of the clock.
    default: key = "4" + (FTimeText != nullptr ? FTimeText() : LocalTimeText()); break;
  }
  // Name and jersey at the end keep players of the same position apart; without them one would
  // overwrite the other in SortedPlayers.
  return key + Player.LastName + Player.JerseyNumber;
}

bool TOnIceData::Add(const TFields& Fields) {
  static constexpr std::size_t kSide = 33;
  bool home = false;
  if (!SideOf(FieldAt(Fields, kSide), home)) return false;
  TOnIce& team = home ? FHome : FAway;
  // Each record describes the side's whole line-up, so the sorted list is rebuilt from nothing and
  // players who left the ice drop out.
  team.SortedPlayers.clear();
  team.RecordType = FieldAt(Fields, 0);
  team.PeriodNumber = FieldAt(Fields, 1);
  team.PeriodElapsedTime = FieldAt(Fields, 2);
  team.HomeAwayIndicator = FieldAt(Fields, kSide);
  for (std::size_t slot = 0; slot < team.Players.size(); ++slot) {
    TOnIcePlayer& player = team.Players[slot];
    // Three header fields come first, then five per slot: slot 0 starts at 3, slot 1 at 8, and
    // slot 5 would take 28 to 32, ending just before the side at 33.
    const std::size_t base = 3 + slot * 5;
    player.JerseyNumber = FieldAt(Fields, base);
    player.Position = FieldAt(Fields, base + 1);
    player.LastName = FieldAt(Fields, base + 2);
    player.FirstName = FieldAt(Fields, base + 3);
    player.PRName = FieldAt(Fields, base + 4);
    // The slot's fields are already overwritten at this point, so an empty slot loses its former
    // player and merely stays out of the sorted list.
    if (player.JerseyNumber.empty()) continue;
    const auto jersey = ParseKey(player.JerseyNumber);
    if (!jersey) return true;  // the record still counts; later slots and team fields stay
    // The statistics are copied from the totals as they stand now; later player records do not
    // show here until the next on-ice record. The copy has to precede the insert below, which
    // stores the player together with them.
    if (FPlayers != nullptr)
      if (const TRecord* stats = FPlayers->GetPlayerData(*jersey, home ? "H" : "A", "T")) player.PlayerData = *stats;
    team.SortedPlayers.insert_or_assign(SortKey(player), player);
  }
  team.TeamName = FieldAt(Fields, 34);
  team.TeamCity = FieldAt(Fields, 35);
  team.TeamNickname = FieldAt(Fields, 36);
  team.TeamNHLHQTricode = FieldAt(Fields, 37);
  return true;
}

void TOnIceData::SaveToXML(foundation::TXMLUnicode& xml) const {
  static const char* const kSlotFields[] = {"JerseyNumber", "Position", "LastName", "FirstName", "PRName"};
  // The values must stay in the order of kSlotFields, as one index picks both the element name and
  // its value.
  const auto slotValue = [](const TOnIcePlayer& P, int Field) -> const std::string& {
    const std::string* values[] = {&P.JerseyNumber, &P.Position, &P.LastName, &P.FirstName, &P.PRName};
    return *values[Field];
  };
  xml.CreateElement("OnIceData", std::string_view());
  for (const auto& [name, team] : {std::pair{"Home", &FHome}, std::pair{"Away", &FAway}}) {
    xml.CreateElement(name, std::string_view());
    xml.CreateElement("PlayersSorted", std::string_view());
    // Walks the map in SortKey order, which gives the sorted view of the line-up. The slots
    // written further down keep their wire order.
    for (const auto& [key, player] : team->SortedPlayers) {
      xml.CreateElement("Player", std::string_view());
      for (int f = 0; f < 5; ++f) xml.WriteElement(kSlotFields[f], slotValue(player, f));
      WriteRecord(xml, "PlayerData", PlayerLayout(), player.PlayerData);
      xml.CloseElement();
    }
    xml.CloseElement();
    xml.WriteElement("RecordType", team->RecordType);
    xml.WriteElement("PeriodNumber", team->PeriodNumber);
    xml.WriteElement("ElapsedTimeinPeriod", team->PeriodElapsedTime);
    xml.WriteElement("TeamName", team->TeamName);
    xml.WriteElement("TeamCity", team->TeamCity);
    xml.WriteElement("TeamNickname", team->TeamNickname);
    xml.WriteElement("TeamNHLHQTricode", team->TeamNHLHQTricode);
    xml.WriteElement("HomeAwayIndicator", team->HomeAwayIndicator);
    // Slots are flattened into numbered elements that count from 1: slot 0 gives
    // Player1JerseyNumber, Player1Position and so on.
    for (int slot = 0; slot < 5; ++slot)
      for (int f = 0; f < 5; ++f)
        xml.WriteElement("Player" + std::to_string(slot + 1) + kSlotFields[f], slotValue(team->Players[slot], f));
    xml.CloseElement();
  }
  xml.CloseElement();
}

}  // namespace quillan::plugins::nhl
