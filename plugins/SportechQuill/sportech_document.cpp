#include "plugins/SportechQuill/sportech_document.h"

#include <array>
#include <utility>

#include "contract/document_browse.h"
#include "plugins/DeviceKit/received_bytes.h"

namespace quillan::plugins::sportech {

namespace {

// The text at From of Width characters, cut to the field (short fields at the data's end).
std::string_view Sub(std::string_view Text, std::size_t From, std::size_t Width) {
  return From >= Text.size() ? std::string_view() : Text.substr(From, Width);
}

bool AttrIs(const TXMLElement* E, std::string_view Name, std::string_view Value) {
  const auto* a = E->Attributes().Find(Name);
  return a != nullptr && a->Value() == Value;
}

void StatusElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field,
                   std::string_view Attribute, std::string_view Meaning) {
  TXMLElement* e = M.New(Parent, Name, Field);
  if (Meaning.empty())
    M.Attr(e, Attribute, Field);
  else
    e->AddAttribute(Attribute, Meaning);
}

}  // namespace

std::string TMessage::DataText() const { return device::EscapeReceivedBytes(Data); }

void TMessage::CountError(bool IsError, std::string_view Prefix, std::string_view Count, std::string_view Suffix) const {
  std::string line(Prefix);
  line += Text(Count);
  line += Suffix;
  line += " [";
  device::AppendEscapedBytes(line, Data);
  line += "]";
  WriteLog(IsError, line);
}

bool ReadCount(std::string_view Text, int& Value) {
  const std::size_t start = Text.find_first_not_of(' ');
  long long v = 0;
  if (start == std::string_view::npos || !contract::ReadsAsInteger(Text.substr(start), v)) return false;
  if (v > 1000000000 || v < -1000000000) return false;
  Value = static_cast<int>(v);
  return true;
}

TXMLElement* SelectMessageElement(TMessage& M, std::string_view Name, bool KeyedByRace, bool Replace) {
  TXMLElement* message = M.Meet->Find(Name);
  if (message == nullptr) {
    message = M.New(M.Meet, Name);
    Replace = false;
  }
  if (KeyedByRace && !M.Race.empty()) {
    auto newRace = [&](TXMLElement* Races) {
      TXMLElement* race = M.New(Races, "race");
      race->AddAttribute("race_number", M.Race);
      return race;
    };
    TXMLElement* races = message->Find("races");
    if (races == nullptr) return newRace(M.New(message, "races"));
    for (int i = 0; i < races->Count(); ++i) {
      TXMLElement* race = races->GetElement(i);
      if (race->Name() != "race" || !AttrIs(race, "race_number", M.Race)) continue;
      if (!Replace) return race;
      M.Doc.DeleteElement(race);
      break;
    }
    return newRace(races);
  }
  if (Replace) {
    M.Doc.DeleteElement(message);
    message = M.New(M.Meet, Name);
  }
  return message;
}

std::string_view PoolName(std::string_view Code) {
  static constexpr std::pair<std::string_view, std::string_view> kPools[] = {
      {"WIN", "Win"},
      {"PLC", "Place"},
      {"SHW", "Show"},
      {"EX ", "Exacta"},
      {"QU ", "Quinella"},
      {"TRI", "Trifecta"},
      {"DD ", "Daily Double"},
      {"TQN", "Twin Quinella"},
      {"DQL", "Double Quinella"},
      {"DEX", "Double Exacta"},
      {"TTR", "Twin Trifecta"},
      {"TET", "Twin Exacta"},
      {"SPR", "Superfecta"},
      {"BTS", "Trifecta Superfecta"},
      {"PPT", "Perfecta Perfecta Trifecta"},
      {"TSS", "Twin Superfecta"},
      {"OMN", "Omni"},
      {"RNG", "Racingo"},
      {"CH6", "Choose 6"},
      {"123", "One Two Three pool"},
      {"WXN", "Win Exchange (variable leg)"},
      {"VPK", "Varying Pick pool"},
      {"P03", "Pick-3"},
      {"P04", "Pick-4"},
      {"P05", "Pick-5"},
      {"P06", "Pick-6"},
      {"P07", "Pick-7"},
      {"P08", "Pick-8"},
      {"P09", "Pick-9"},
      {"P10", "Pick-10"},
      {"E05", "Exact-5"},
      {"E06", "Exact-6"},
      {"E07", "Exact-7"},
      {"E08", "Exact-8"},
      {"E09", "Exact-9"},
      {"E10", "Exact-10"},
  };
  for (const auto& [code, name] : kPools)
    if (code == Code) return name;
  return {};
}

TXMLElement* SelectPoolElement(TMessage& M, TXMLElement* Parent, std::string_view Code, bool Replace) {
  TXMLElement* pools = Parent->Find("pool_codes");
  TXMLElement* pool = nullptr;
  if (pools == nullptr) {
    pools = M.New(Parent, "pool_codes");
  } else {
    const std::string code = M.Text(Code);
    for (int i = 0; i < pools->Count() && pool == nullptr; ++i) {
      TXMLElement* e = pools->GetElement(i);
      if (e->Name() == "pool_code" && AttrIs(e, "code", code)) pool = e;
    }
  }
  if (pool != nullptr && Replace) {
    M.Doc.DeleteElement(pool);
    pool = nullptr;
  }
  if (pool == nullptr) {
    pool = M.New(pools, "pool_code");
    M.Attr(pool, "code", Code);
  }
  if (!pool->AttribExists("pool")) {
    const std::string_view name = PoolName(Code);
    if (name.empty())
      M.Attr(pool, "pool", Code);
    else
      pool->AddAttribute("pool", name);
  }
  return pool;
}

void AddDateElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field) {
  const std::string text = M.Text(Field);
  const std::string_view t = text;
  const std::string month(Sub(t, 0, 2)), day(Sub(t, 2, 2)), year(Sub(t, 4, 4));
  TXMLElement* e = M.Doc.NewElement(Parent, Name);
  e->Text().SetValue(text);
  e->AddAttribute("month", month);
  e->AddAttribute("day", day);
  e->AddAttribute("year", year);
  M.Doc.NewElement(e, "mm/dd/yyyy")->Text().SetValue(month + "/" + day + "/" + year);
  M.Doc.NewElement(e, "yyyy/mm/dd")->Text().SetValue(year + "/" + month + "/" + day);
}

void AddTimeElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field) {
  const std::string text = M.Text(Field);
  const std::string_view t = text;
  const std::string hour(Sub(t, 0, 2)), minute(Sub(t, 2, 2)), second(Sub(t, 4, 2));
  TXMLElement* e = M.Doc.NewElement(Parent, Name);
  e->Text().SetValue(text);
  e->AddAttribute("hour", hour);
  e->AddAttribute("minute", minute);
  e->AddAttribute("second", second);
  M.Doc.NewElement(e, "hh:mm:ss")->Text().SetValue(hour + ":" + minute + ":" + second);
  M.Doc.NewElement(e, "hh:mm")->Text().SetValue(hour + ":" + minute);
}

void AddPoolStatusElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field) {
  std::string_view meaning;
  if (Field == "O") meaning = "Betting On";
  if (Field == "F") meaning = "Betting Off";
  if (Field == "S") meaning = "Scratched";
  if (Field == "N") meaning = "Not available in this race";
  StatusElement(M, Parent, Name, Field, "status", meaning);
}

void AddPoolInfoElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field) {
  std::string_view meaning;
  if (Field == "N") meaning = "Normal";
  if (Field == "E") meaning = "Second half exchange pool";
  if (Field == "S") meaning = "Scratched";
  StatusElement(M, Parent, Name, Field, "info", meaning);
}

void AddPriceStatusElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field) {
  std::string_view meaning;
  if (Field == "N" || Field == "n") meaning = "Normal price";
  if (Field == "R" || Field == "r") meaning = "Refund price";
  if (Field == "B") meaning = "Buyin price";
  if (Field == "V") meaning = "Vacancy price";
  StatusElement(M, Parent, Name, Field, "status", meaning);
}

void AddRunnerStatusElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field) {
  std::string_view meaning;
  if (Field == "L") meaning = "Live";
  if (Field == "N") meaning = "Never live";
  if (Field == "S") meaning = "Scratched";
  StatusElement(M, Parent, Name, Field, "status", meaning);
}

// ---- the message types both versions share ----------------------------------------------

namespace {

// "Extra Logging: <element>: " + name="text"; per field.
void ExtraFields(TMessage& M, std::string_view Element,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> Fields) {
  if (!M.ExtraLog) return;
  std::string line = "Extra Logging: " + std::string(Element) + ": ";
  for (const auto& [name, text] : Fields) line += std::string(name) + "=\"" + M.Text(text) + "\"; ";
  M.WriteLog(false, line);
}

// Rows of a pool grid (L2, L3): runner, column count, amounts. False on a count that is
// not a number.
bool ReadPoolRows(TMessage& M, TXMLElement* Owner) {
  const std::string_view rowsText = M.Take(2);
  M.Attr(Owner, "num_rows", rowsText);
  int rows = 0;
  if (!ReadCount(rowsText, rows)) return false;
  if (rows <= 0) return true;
  TXMLElement* list = M.New(Owner, "rows");
  for (int i = 1; i <= rows; ++i) {
    TXMLElement* row = M.Item(list, "row", i);
    M.Attr(row, "runner", M.Take(2));
    const std::string_view colsText = M.Take(2);
    M.Attr(row, "num_columns", colsText);
    int cols = 0;
    if (!ReadCount(colsText, cols)) return false;
    if (cols <= 0) continue;
    TXMLElement* colList = M.New(row, "cols");
    for (int j = 1; j <= cols; ++j) M.Attr(M.Item(colList, "col", j), "amount", M.Take(10));
  }
  return true;
}

}  // namespace

bool ParseRaceInformation(TMessage& M) {
  const auto date = M.Take(8), time = M.Take(6), post = M.Take(6), track = M.Take(5), condition = M.Take(6),
             status = M.Take(8);
  TXMLElement* race = SelectMessageElement(M, "race_information", true, true);
  M.Stamp_(race);
  AddDateElement(M, race, "date", date);
  AddTimeElement(M, race, "time", time);
  AddTimeElement(M, race, "post_time", post);
  M.Attr(race, "track", track);
  M.Attr(race, "condition", condition);
  M.Attr(race, "race_status", status);
  ExtraFields(M, "race_information",
              {{"Date ", date}, {"Time ", time}, {"Post Time ", post}, {"Track ", track}, {"Condition", condition},
               {"Race Status", status}});
  return M.Done();
}

bool ParseRaceBettingInformation(TMessage& M) {
  const std::string_view countText = M.Take(2);
  int races = 0;
  if (!ReadCount(countText, races)) {
    M.CountError(true, "**Race Better Info, received ", countText, " as number of races.");
    return false;
  }
  TXMLElement* element = SelectMessageElement(M, "race_betting_information", false, true);
  M.Stamp_(element);
  M.Attr(element, "number_of_races", countText);
  TXMLElement* list = M.New(element, "races");
  std::string statuses;
  for (int i = 1; i <= races; ++i) {
    const std::string_view status = M.Take(1);
    TXMLElement* race = M.Item(list, "race", i);
    race->AddAttribute("race_number", std::to_string(i));
    TXMLElement* e = M.New(race, "race_status", status);
    e->AddAttribute("status", status == "O"   ? "Betting Open"
                              : status == "C" ? "Betting Closed"
                              : status == "F" ? "Race Official"
                                              : "Unknown");
    statuses += M.Text(status) + ",";
  }
  if (M.ExtraLog)
    M.WriteLog(false, "Extra Logging: race_betting_information: Number Of Races=\"" + M.Text(countText) +
                          "\"; Race Status:(" + statuses + ")");
  return M.Done();
}

bool ParseWinOdds(TMessage& M) {
  const auto date = M.Take(8), time = M.Take(6), post = M.Take(6), oddsType = M.Take(1), countText = M.Take(2);
  int runners = 0;
  if (!ReadCount(countText, runners)) {
    M.CountError(true, "Win Odd, received ", countText, " as odds number.");
    return false;
  }
  const std::size_t first = M.Pos;
  M.Pos += 5 * static_cast<std::size_t>(std::max(runners, 0));
  TXMLElement* race = SelectMessageElement(M, "win_odds", true, true);
  M.Stamp_(race);
  AddDateElement(M, race, "date", date);
  AddTimeElement(M, race, "time", time);
  AddTimeElement(M, race, "post_time", post);
  TXMLElement* type = M.New(race, "odds_type", oddsType);
  type->AddAttribute("type", oddsType == "M"   ? "Morning line odds"
                             : oddsType == "A" ? "Auto odds"
                             : oddsType == "F" ? "Final odds"
                                               : "Unknown");
  M.New(race, "odds_number", countText);
  TXMLElement* list = M.New(race, "runners");
  const std::size_t end = M.Pos;
  M.Pos = first;
  std::string odds;
  for (int i = 1; i <= runners; ++i) {
    TXMLElement* runner = M.Item(list, "runner", i);
    const auto number = M.Take(2), odd = M.Take(3);
    M.Attr(runner, "runner_number", number);
    M.Attr(runner, "odd", odd);
    odds += M.Text(number) + "," + M.Text(odd) + ";";
  }
  M.Pos = end;
  if (M.ExtraLog)
    M.WriteLog(false, "Extra Logging: win_odds: Date=\"" + M.Text(date) + "\"; Time=\"" + M.Text(time) +
                          "\"; Post Time=\"" + M.Text(post) + "\"; Odds Type=\"" + M.Text(oddsType) +
                          "\"; Odds Number:(" + odds + ")");
  return M.Done();
}

bool ParseWPSRunnerTotals(TMessage& M) {
  TXMLElement* race = SelectMessageElement(M, "wps_runner_totals", true, true);
  M.Stamp_(race);
  const std::string_view countText = M.Take(2);
  M.Attr(race, "num_runners", countText);
  int runners = 0;
  if (!ReadCount(countText, runners)) {
    M.CountError(true, "**Runner Total, received ", countText, " as number of runners.");
    return M.Done();
  }
  if (runners > 0) {
    TXMLElement* list = M.New(race, "runners");
    for (int i = 1; i <= runners; ++i) {
      TXMLElement* runner = M.Item(list, "runner", i);
      M.Attr(runner, "runner_number", M.Take(2));
      M.Attr(runner, "win_amount", M.Take(10));
      M.Attr(runner, "place_amount", M.Take(10));
      M.Attr(runner, "show_amount", M.Take(10));
    }
  }
  AddPoolStatusElement(M, race, "win_pool_status", M.Take(1));
  M.Attr(race, "win_pool_total_amount", M.Take(10));
  AddPoolStatusElement(M, race, "place_pool_status", M.Take(1));
  M.Attr(race, "place_pool_total_amount", M.Take(10));
  AddPoolStatusElement(M, race, "show_pool_status", M.Take(1));
  M.Attr(race, "show_pool_total_amount", M.Take(10));
  return M.Done();
}

bool ParsePoolTotal(TMessage& M) {
  TXMLElement* race = SelectMessageElement(M, "pool_total", true, true);
  M.Stamp_(race);
  const std::string_view countText = M.Take(2);
  M.Attr(race, "num_pools", countText);
  int pools = 0;
  if (!ReadCount(countText, pools)) return false;
  for (int i = 0; i < pools; ++i) {
    TXMLElement* pool = SelectPoolElement(M, race, M.Take(3), false);
    AddPoolStatusElement(M, pool, "pool_status", M.Take(1));
    M.Attr(pool, "pool_total", M.Take(12));
    AddPoolInfoElement(M, pool, "pool_info", M.Take(1));
  }
  return M.Done();
}

// RO, NA: a logged runner count, then runner items of fixed fields.
namespace {
bool RunnerList(TMessage& M, std::string_view Element, std::string_view Error,
                std::initializer_list<std::pair<std::string_view, std::size_t>> Fields) {
  TXMLElement* race = SelectMessageElement(M, Element, true, true);
  M.Stamp_(race);
  const std::string_view countText = M.Take(2);
  M.Attr(race, "num_runners", countText);
  int runners = 0;
  if (!ReadCount(countText, runners)) {
    M.CountError(true, Error, countText, " as number of runners.");
    return M.Done();
  }
  if (runners > 0) {
    TXMLElement* list = M.New(race, "runners");
    for (int i = 1; i <= runners; ++i) {
      TXMLElement* runner = M.Item(list, "runner", i);
      for (const auto& [name, width] : Fields) M.Attr(runner, name, M.Take(width));
    }
  }
  return M.Done();
}
}  // namespace

bool ParseRunningOrder(TMessage& M) {
  return RunnerList(M, "running_order", "**Runner Order, received ", {{"runner_number", 3}, {"odds", 3}});
}

bool ParseRunnerName(TMessage& M) {
  return RunnerList(M, "runner_name", "**Runner Total, received ", {{"trap", 2}, {"name", 18}});
}

bool ParseTeletimer(TMessage& M) {
  TXMLElement* race = SelectMessageElement(M, "teletimer", true, true);
  M.Stamp_(race);
  const std::string_view countText = M.Take(2);
  M.Attr(race, "num_times", countText);
  int times = 0;
  if (!ReadCount(countText, times)) {
    M.CountError(true, "Teletimer, received ", countText, " as number of times.");
    return M.Done();
  }
  if (times > 0) {
    TXMLElement* list = M.New(race, "teletimers");
    for (int i = 1; i <= times; ++i) {
      TXMLElement* item = M.New(list, "teletimer");
      item->AddAttribute("time", std::to_string(i));
      M.Attr(item, "distance", M.Take(8));
      M.Attr(item, "intermittent_time", M.Take(8));
    }
  }
  return M.Done();
}

bool ParseJudgesMessage(TMessage& M) {
  TXMLElement* race = SelectMessageElement(M, "judges_message", true, true);
  M.Stamp_(race);
  M.New(race, "message", M.Take(3));
  return M.Done();
}

bool ParseScratchRunner(TMessage& M) {
  TXMLElement* element = SelectMessageElement(M, "scratch_runner", false, true);
  M.Stamp_(element);
  const std::string_view countText = M.Take(2);
  M.Attr(element, "num_races", countText);
  int races = 0;
  if (!ReadCount(countText, races)) return false;
  if (races <= 0) return M.Done();
  TXMLElement* list = M.New(element, "races");
  for (int i = 1; i <= races; ++i) {
    TXMLElement* race = M.Item(list, "race", i);
    M.Attr(race, "race_number", M.Take(2));
    const std::string_view runnersText = M.Take(2);
    M.Attr(race, "num_runners", runnersText);
    int runners = 0;
    if (!ReadCount(runnersText, runners)) return false;
    if (runners <= 0) continue;
    TXMLElement* runnerList = M.New(race, "runners");
    for (int j = 1; j <= runners; ++j) AddRunnerStatusElement(M, M.Item(runnerList, "runner", j), "runner_status", M.Take(1));
  }
  return M.Done();
}

bool ParseScratchPools(TMessage& M) {
  static constexpr std::array<std::string_view, 32> kPools = {
      "win",          "place",          "show",          "exacta",       "quinella",
      "trifecta",     "daily_double",   "pick_3",        "pick_4",       "pick_5",
      "pick_6",       "pick_7",         "pick_8",        "pick_9",       "pick_10",
      "twin_quinella", "double_quinella", "double_exacta", "twin_trifecta", "twin_exacta",
      "superfecta",   "trifecta_superfecta", "perfecta_perfecta_trifecta", "twin_superfecta", "omni",
      "racingo",      "choose_6",       "exact_5",       "123",          "win_exchange",
      "varying_pick", "unused"};
  TXMLElement* element = SelectMessageElement(M, "scratch pools", false, true);
  M.Stamp_(element);
  const std::string_view countText = M.Take(2);
  M.Attr(element, "num_races", countText);
  int races = 0;
  if (!ReadCount(countText, races)) return false;
  if (races <= 0) return M.Done();
  TXMLElement* list = M.New(element, "races");
  for (int i = 1; i <= races; ++i) {
    TXMLElement* race = M.Item(list, "race", i);
    M.Attr(race, "race_number", M.Take(2));
    for (const std::string_view name : kPools) AddPoolStatusElement(M, race, name, M.Take(1));
  }
  return M.Done();
}

bool ParseTwoLeggedPool(TMessage& M) {
  TXMLElement* race = SelectMessageElement(M, "2_legged_pool", true, false);
  TXMLElement* pool = SelectPoolElement(M, race, M.Take(3), true);
  M.Stamp_(pool);
  AddPoolStatusElement(M, pool, "pool_status", M.Take(1));
  if (!ReadPoolRows(M, pool)) return false;
  M.Attr(pool, "pool_total_amount", M.Take(10));
  return M.Done();
}

bool ParseThreeLeggedPool(TMessage& M) {
  TXMLElement* race = SelectMessageElement(M, "3_legged_pool", true, false);
  const auto code = M.Take(3), status = M.Take(1), segments = M.Take(2), segmentText = M.Take(2);
  int segment = 0;
  if (!ReadCount(segmentText, segment)) return false;
  TXMLElement* pool = SelectPoolElement(M, race, code, segment == 1);
  M.Stamp_(pool);
  TXMLElement* list = nullptr;
  if (segment == 1) {
    AddPoolStatusElement(M, pool, "pool_status", status);
    M.Attr(pool, "num_segments", segments);
    list = M.New(pool, "segments");
  } else {
    list = pool->Find("segments");
    if (list == nullptr) list = M.New(pool, "segments");
  }
  TXMLElement* item = M.New(list, "segment", segmentText);
  if (!ReadPoolRows(M, item)) return false;
  M.Attr(item, "segment_total_amount", M.Take(10));
  M.Attr(item, "pool_total_amount", M.Take(10));
  return M.Done();
}

namespace {
// A weight of three characters and a half flag: ".5" appended for the flag "1".
std::string Weight(TMessage& M) {
  std::string weight = M.Text(M.Take(3));
  if (M.Take(1) == "1") weight += ".5";
  return weight;
}
}  // namespace

bool ParseCardInformation(TMessage& M) {
  TXMLElement* element = SelectMessageElement(M, "card_infomation", false, true);
  M.Stamp_(element);
  M.New(element, "track_name", M.Take(20));
  AddDateElement(M, element, "date", M.Take(8));
  const std::string_view countText = M.Take(2);
  M.Attr(element, "num_races", countText);
  int races = 0;
  if (!ReadCount(countText, races)) return false;
  if (races <= 0) return M.Done();
  TXMLElement* list = M.New(element, "races");
  for (int i = 1; i <= races; ++i) {
    TXMLElement* race = M.Item(list, "race", i);
    for (const auto& [name, width] : std::initializer_list<std::pair<std::string_view, std::size_t>>{
             {"race_number", 2}, {"distance", 10}, {"breed", 4}, {"racing_surface", 20}, {"purse", 13},
             {"race_type", 25}, {"race_name", 20}})
      M.Attr(race, name, M.Take(width));
    const std::string_view runnersText = M.Take(2);
    M.Attr(race, "num_runners", runnersText);
    int runners = 0;
    if (!ReadCount(runnersText, runners)) return false;
    if (runners <= 0) continue;
    TXMLElement* runnerList = M.New(race, "runners");
    for (int j = 1; j <= runners; ++j) {
      TXMLElement* runner = M.Item(runnerList, "runner", j);
      M.Attr(runner, "runner_number", M.Take(3));
      M.Attr(runner, "runner_name", M.Take(18));
      M.Attr(runner, "jockey_name", M.Take(18));
      runner->AddAttribute("program_weight", Weight(M));
      runner->AddAttribute("post_weight", Weight(M));
      M.Attr(runner, "morning_line_odds", M.Take(3));
    }
  }
  return M.Done();
}

bool ParseCardChange(TMessage& M) {
  if (M.Peek(9) == "NO CHANGE") {
    M.Pos = M.Data.size();
    return true;
  }
  TXMLElement* element = SelectMessageElement(M, "card_change", false, true);
  M.Stamp_(element);
  const std::string_view countText = M.Take(2);
  M.Attr(element, "num_races", countText);
  int races = 0;
  if (!ReadCount(countText, races)) return false;
  if (races <= 0) return M.Done();
  TXMLElement* list = M.New(element, "races");
  for (int i = 1; i <= races; ++i) {
    TXMLElement* race = M.Item(list, "race", i);
    M.Attr(race, "race_number", M.Take(2));
    const std::string_view runnersText = M.Take(2);
    M.Attr(race, "num_runners", runnersText);
    int runners = 0;
    if (!ReadCount(runnersText, runners)) return false;
    if (runners <= 0) continue;
    TXMLElement* runnerList = M.New(race, "runners");
    for (int j = 1; j <= runners; ++j) {
      TXMLElement* runner = M.Item(runnerList, "runner", j);
      M.Attr(runner, "runner_number", M.Take(2));
      if (M.Peek(9) == "SCRATCHED") {
        runner->AddAttribute("scratched_indicator", "SCRATCHED");
        M.Take(9);
        continue;
      }
      const std::string_view jockey = M.Take(18);
      if (jockey.find_first_not_of('.') != std::string_view::npos || jockey.size() < 18)
        M.Attr(runner, "changed_jockey", jockey);
      const std::string_view weight = M.Peek(3);
      const std::string text = Weight(M);
      if (weight != "   ") runner->AddAttribute("weight_change", text);
    }
  }
  return M.Done();
}

}  // namespace quillan::plugins::sportech
