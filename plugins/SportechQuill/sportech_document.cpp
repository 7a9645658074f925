/*
 * Turns received Sportech messages into elements below Meet. Each parser takes fixed-width fields
 * from the message and moves a shared position along, so the order of the takes is the wire
 * layout. The parser selects or replaces either the whole message element or one race inside it,
 * then fills it through the shared helpers. Lists announce their length in the data, and an
 * unreadable count leaves the position of what follows unknown, so parsing of those fields stops
 * there.
 */
#include "plugins/SportechQuill/sportech_document.h"

#include <array>
#include <utility>

#include "contract/document_browse.h"
#include "plugins/DeviceKit/received_bytes.h"

namespace quillan::plugins::sportech {

namespace {

// The text at From of Width characters, cut to the field (short fields at the data's end).
std::string_view Sub(std::string_view Text, std::size_t From, std::size_t Width) {
  // The test is needed because substr throws when From lies beyond the end; a Width that is too
  // large is simply cut. From "12312", the part at 4 of width 4 is "2", and from "1231" it is
  // empty.
  return From >= Text.size() ? std::string_view() : Text.substr(From, Width);
}

bool AttrIs(const TXMLElement* E, std::string_view Name, std::string_view Value) {
  const auto* a = E->Attributes().Find(Name);
  // A missing attribute is no match, even for an empty Value.
  return a != nullptr && a->Value() == Value;
}

// A status element: the field as its text, and as Attribute its meaning from Meanings (code,
// meaning), or the field itself for a code not listed.
void StatusElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field,
                   std::string_view Attribute,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> Meanings) {
  TXMLElement* e = M.New(Parent, Name, Field);
  // Codes are compared with the field as received, so case and blanks count.
  for (const auto& [code, meaning] : Meanings)
    if (Field == code) {
      e->AddAttribute(Attribute, meaning);
      return;
    }
  // For example, an unlisted code "X" gives an element with the text X and the attribute value X.
  M.Attr(e, Attribute, Field);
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

// Takes a two-character count and records it on Owner as received, even if it is no number, so the
// document shows what arrived. Count is 0 after a failure. An empty log prefix means the failure
// is not logged.
bool TMessage::TakeCount(TXMLElement* Owner, std::string_view Name, int& Count, const TCountLog& Log) {
  const std::string_view text = Take(2);
  Attr(Owner, Name, text);
  Count = 0;
  if (ReadCount(text, Count)) return true;
  if (!Log.Prefix.empty()) CountError(Log.IsError, Log.Prefix, text, Log.Suffix);
  return false;
}

// Leading blanks are skipped, so " 5" reads as 5, while an empty or blank field fails. Value is
// left untouched on failure, which is why TakeCount sets it to 0 beforehand.
bool ReadCount(std::string_view Text, int& Value) {
  const std::size_t start = Text.find_first_not_of(' ');
  long long v = 0;
  if (start == std::string_view::npos || !contract::ReadsAsInteger(Text.substr(start), v)) return false;
  // Bounds the value so that the cast to int cannot overflow. Negative values within the range
  // pass, and callers must cope with them.
  if (v > 1000000000 || v < -1000000000) return false;
  Value = static_cast<int>(v);
  return true;
}

// Finds or creates the message element under Meet and, when keyed by race, the matching race
// inside its "races" list. In the keyed case Replace affects that one race and leaves the others
// alone; otherwise it discards the whole message element.
TXMLElement* SelectMessageElement(TMessage& M, std::string_view Name, bool KeyedByRace, bool Replace) {
  TXMLElement* message = M.Meet->Find(Name);
  if (message == nullptr) {
    message = M.New(M.Meet, Name);
    // An element just created has nothing to replace; without this it would be deleted and created
    // again further down.
    Replace = false;
  }
  // With an empty race number there is no key to search by, so the message element itself is used.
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
      // The loop must end here: race is gone and the indexes behind it have shifted. The new race
      // is then added to the same list.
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

// Discards the earlier content of the element before returning, so a parser that wants to keep old
// data on a bad message has to check its fields first. The stamp goes on the race when there is
// one, otherwise on the message element.
TXMLElement* FreshMessageElement(TMessage& M, std::string_view Name, bool KeyedByRace) {
  TXMLElement* e = SelectMessageElement(M, Name, KeyedByRace, true);
  M.Stamp_(e);
  return e;
}

// Codes are three characters including trailing blanks, so "EX " is found and "EX" is not. An
// unknown code gives an empty view; the others point to literals and stay valid.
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

// Finds a pool by its code in Parent's "pool_codes" list, creating list and pool as needed. With
// Replace, an existing pool is deleted and rebuilt empty; without it, the caller adds to what is
// there.
TXMLElement* SelectPoolElement(TMessage& M, TXMLElement* Parent, std::string_view Code, bool Replace) {
  TXMLElement* pools = Parent->Find("pool_codes");
  TXMLElement* pool = nullptr;
  if (pools == nullptr) {
    pools = M.New(Parent, "pool_codes");
  } else {
    // The code is converted once for comparison with the stored attribute; the raw Code is still
    // what PoolName needs below.
    const std::string code = M.Text(Code);
    for (int i = 0; i < pools->Count() && pool == nullptr; ++i) {
      TXMLElement* e = pools->GetElement(i);
      if (e->Name() == "pool_code" && AttrIs(e, "code", code)) pool = e;
    }
  }
  if (pool != nullptr && Replace) {
    M.Doc.DeleteElement(pool);
    // Clearing the pointer sends control through the creation branch below, which sets the code
    // again.
    pool = nullptr;
  }
  if (pool == nullptr) {
    pool = M.New(pools, "pool_code");
    M.Attr(pool, "code", Code);
  }
  // A reused pool already has its name. A new one gets the name from the table or, for a code not
  // listed, the code itself.
  if (!pool->AttribExists("pool")) {
    const std::string_view name = PoolName(Code);
    if (name.empty())
      M.Attr(pool, "pool", Code);
    else
      pool->AddAttribute("pool", name);
  }
  return pool;
}

namespace {

// A slice of a field, counted in characters from 0.
struct TPart {
  const char* Name;
  std::size_t From;
  std::size_t Width;
};

// An element with Field as its text and three parts of it as attributes; the parts in order.
std::array<std::string, 3> PartsElement(TMessage& M, TXMLElement*& E, TXMLElement* Parent, std::string_view Name,
                                        std::string_view Field, const std::array<TPart, 3>& Parts) {
  // The parts are cut from the converted text, so offsets refer to that and not to received bytes.
  // A short field gives empty parts, but all three attributes are still written.
  const std::string text = M.Text(Field);
  std::array<std::string, 3> parts;
  for (std::size_t i = 0; i < parts.size(); ++i) parts[i] = Sub(text, Parts[i].From, Parts[i].Width);
  // Handed back through E so that callers can hang formatted children below it.
  E = M.Doc.NewElement(Parent, Name);
  E->Text().SetValue(text);
  for (std::size_t i = 0; i < parts.size(); ++i) E->AddAttribute(Parts[i].Name, parts[i]);
  return parts;
}

}  // namespace

// "12312024" becomes month 12, day 31 and year 2024, with the children "12/31/2024" and
// "2024/12/31". Digits are not checked, and a short field leaves gaps: "1231" gives "12/31/".
void AddDateElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field) {
  TXMLElement* e = nullptr;
  const auto [month, day, year] =
      PartsElement(M, e, Parent, Name, Field, {{{"month", 0, 2}, {"day", 2, 2}, {"year", 4, 4}}});
  M.Doc.NewElement(e, "mm/dd/yyyy")->Text().SetValue(month + "/" + day + "/" + year);
  M.Doc.NewElement(e, "yyyy/mm/dd")->Text().SetValue(year + "/" + month + "/" + day);
}

// "134500" becomes 13, 45 and 00, with the children "13:45:00" and "13:45".
void AddTimeElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field) {
  TXMLElement* e = nullptr;
  const auto [hour, minute, second] =
      PartsElement(M, e, Parent, Name, Field, {{{"hour", 0, 2}, {"minute", 2, 2}, {"second", 4, 2}}});
  M.Doc.NewElement(e, "hh:mm:ss")->Text().SetValue(hour + ":" + minute + ":" + second);
  M.Doc.NewElement(e, "hh:mm")->Text().SetValue(hour + ":" + minute);
}

void AddPoolStatusElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field) {
  StatusElement(M, Parent, Name, Field, "status",
                {{"O", "Betting On"}, {"F", "Betting Off"}, {"S", "Scratched"}, {"N", "Not available in this race"}});
}

void AddPoolInfoElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field) {
  StatusElement(M, Parent, Name, Field, "info",
                {{"N", "Normal"}, {"E", "Second half exchange pool"}, {"S", "Scratched"}});
}

// Only N and R are listed in both cases; a small "b" or "v" is passed through as its own status.
void AddPriceStatusElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field) {
  StatusElement(M, Parent, Name, Field, "status",
                {{"N", "Normal price"}, {"n", "Normal price"}, {"R", "Refund price"}, {"r", "Refund price"},
                 {"B", "Buyin price"}, {"V", "Vacancy price"}});
}

void AddRunnerStatusElement(TMessage& M, TXMLElement* Parent, std::string_view Name, std::string_view Field) {
  StatusElement(M, Parent, Name, Field, "status", {{"L", "Live"}, {"N", "Never live"}, {"S", "Scratched"}});
}

// ---- the message types both versions share ----------------------------------------------

namespace {

// "Extra Logging: <element>: " + name="text"; per field.
void ExtraFields(TMessage& M, std::string_view Element,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> Fields) {
  // Leaves before any text is built, so messages cost nothing extra while this logging is off.
  if (!M.ExtraLog) return;
  std::string line = "Extra Logging: " + std::string(Element) + ": ";
  for (const auto& [name, text] : Fields) line += std::string(name) + "=\"" + M.Text(text) + "\"; ";
  M.WriteLog(false, line);
}

}  // namespace

// Each row holds a runner and then its own column count, so rows may differ in length. A failed
// column list makes its row fail and is passed up through the result. Column describes one cell,
// such as a single amount of ten characters.
bool ReadPoolRows(TMessage& M, TXMLElement* Owner, TFields Column) {
  return M.CountedItems(Owner, {.Count = "num_rows", .List = "rows", .Item = "row"}, [&](TXMLElement* Row) {
    M.Attr(Row, "runner", M.Take(2));
    return M.CountedItems(Row, {.Count = "num_columns", .List = "cols", .Item = "col"}, Column);
  });
}

bool ParseRaceInformation(TMessage& M) {
  // Declarators are evaluated from left to right, so this list is the wire order: 8 + 6 + 6 + 5 +
  // 6 + 8 = 39 characters.
  const auto date = M.Take(8), time = M.Take(6), post = M.Take(6), track = M.Take(5), condition = M.Take(6),
             status = M.Take(8);
  TXMLElement* race = FreshMessageElement(M, "race_information", true);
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
  // Checked before FreshMessageElement, so an unreadable count leaves the betting information of
  // an earlier message in place.
  if (!ReadCount(countText, races)) {
    M.CountError(true, "**Race Better Info, received ", countText, " as number of races.");
    return false;
  }
  TXMLElement* element = FreshMessageElement(M, "race_betting_information", false);
  M.Attr(element, "number_of_races", countText);
  TXMLElement* list = M.New(element, "races");
  std::string statuses;
  for (int i = 1; i <= races; ++i) {
    const std::string_view status = M.Take(1);
    TXMLElement* race = M.Item(list, "race", i);
    // The message carries no race numbers: the number is the position, so the third status belongs
    // to race 3.
    race->AddAttribute("race_number", std::to_string(i));
    TXMLElement* e = M.New(race, "race_status", status);
    // Unlike StatusElement, a code not listed reads "Unknown" here; the code itself remains as the
    // element's text.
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
  // The old odds are replaced only after the count has been read, so a bad message does not remove
  // them.
  if (!ReadCount(countText, runners)) {
    M.CountError(true, "Win Odd, received ", countText, " as odds number.");
    return false;
  }
  const std::size_t first = M.Pos;
  // Each runner takes five characters, two for the number and three for the odds, so 8 runners
  // span 40. The max keeps a negative count from turning into a huge unsigned offset.
  M.Pos += 5 * static_cast<std::size_t>(std::max(runners, 0));
  TXMLElement* race = FreshMessageElement(M, "win_odds", true);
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
  // Back to the first runner for the loop; afterwards the position is set behind the announced
  // block, however much the loop has consumed.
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

namespace {
// A race's counted runners, each of fixed fields; the count logged as Error when it is not a
// number.
bool RunnerList(TMessage& M, TXMLElement* Race, std::string_view Error, TFields Fields) {
  // A copy, since kRunners is shared with the other parsers and only this log text differs.
  TCountedList shape = kRunners;
  shape.Log = {true, Error, " as number of runners."};
  return M.CountedItems(Race, shape, Fields);
}
}  // namespace

bool ParseWPSRunnerTotals(TMessage& M) {
  TXMLElement* race = FreshMessageElement(M, "wps_runner_totals", true);
  // The pool totals follow the runners, so they can be located only if the list was read. A runner
  // takes 2 + 10 + 10 + 10 = 32 characters, so three runners put the totals 96 characters after
  // the count. When the list fails, they are left out.
  if (!RunnerList(M, race, "**Runner Total, received ",
                  {{"runner_number", 2}, {"win_amount", 10}, {"place_amount", 10}, {"show_amount", 10}}))
    return M.Done();
  // Each of these calls holds a single Take. Two in one argument list would be evaluated in an
  // unspecified order and could swap fields.
  AddPoolStatusElement(M, race, "win_pool_status", M.Take(1));
  M.Attr(race, "win_pool_total_amount", M.Take(10));
  AddPoolStatusElement(M, race, "place_pool_status", M.Take(1));
  M.Attr(race, "place_pool_total_amount", M.Take(10));
  AddPoolStatusElement(M, race, "show_pool_status", M.Take(1));
  M.Attr(race, "show_pool_total_amount", M.Take(10));
  return M.Done();
}

bool ParsePoolTotal(TMessage& M) {
  TXMLElement* race = FreshMessageElement(M, "pool_total", true);
  int pools = 0;
  if (!M.TakeCount(race, "num_pools", pools)) return false;
  for (int i = 0; i < pools; ++i) {
    // The race element is fresh, so a pool found here comes from this same message; a repeated
    // code adds to the one element. An entry takes 3 + 1 + 12 + 1 = 17 characters.
    TXMLElement* pool = SelectPoolElement(M, race, M.Take(3), false);
    AddPoolStatusElement(M, pool, "pool_status", M.Take(1));
    M.Attr(pool, "pool_total", M.Take(12));
    AddPoolInfoElement(M, pool, "pool_info", M.Take(1));
  }
  return M.Done();
}

bool ParseRunningOrder(TMessage& M) {
  // The list is the last part of the message, so its result decides nothing further and Done gives
  // the return value.
  RunnerList(M, FreshMessageElement(M, "running_order", true), "**Runner Order, received ",
             {{"runner_number", 3}, {"odds", 3}});
  return M.Done();
}

bool ParseRunnerName(TMessage& M) {
  RunnerList(M, FreshMessageElement(M, "runner_name", true), "**Runner Total, received ", {{"trap", 2}, {"name", 18}});
  return M.Done();
}

bool ParseTeletimer(TMessage& M) {
  TXMLElement* race = FreshMessageElement(M, "teletimer", true);
  const TCountedList times{.Count = "num_times", .List = "teletimers", .Item = "teletimer", .NumberAttribute = "time",
                           .Log = {true, "Teletimer, received ", " as number of times."}};
  M.CountedItems(race, times, {{"distance", 8}, {"intermittent_time", 8}});
  return M.Done();
}

bool ParseJudgesMessage(TMessage& M) {
  TXMLElement* race = FreshMessageElement(M, "judges_message", true);
  // The three characters are stored as received, without a lookup of their meaning.
  M.New(race, "message", M.Take(3));
  return M.Done();
}

bool ParseScratchRunner(TMessage& M) {
  TXMLElement* element = FreshMessageElement(M, "scratch_runner", false);
  // A runner entry is just one status character, so a race with 8 runners has eight of them after
  // its runner count. The inner result is returned so that a bad runner count also fails the outer
  // list.
  const bool read = M.CountedItems(element, kRaces, [&](TXMLElement* Race) {
    M.Attr(Race, "race_number", M.Take(2));
    return M.CountedItems(Race, kRunners,
                          [&](TXMLElement* Runner) { AddRunnerStatusElement(M, Runner, "runner_status", M.Take(1)); });
  });
  // When a list failed, Done is not called at all.
  return read && M.Done();
}

bool ParseScratchPools(TMessage& M) {
  // The order is the wire order: the first status of a race belongs to "win", the fourth to
  // "exacta". The last entry still takes its character, so that the next race starts in the right
  // place.
  static constexpr std::array<std::string_view, 32> kPools = {
      "win",          "place",          "show",          "exacta",       "quinella",
      "trifecta",     "daily_double",   "pick_3",        "pick_4",       "pick_5",
      "pick_6",       "pick_7",         "pick_8",        "pick_9",       "pick_10",
      "twin_quinella", "double_quinella", "double_exacta", "twin_trifecta", "twin_exacta",
      "superfecta",   "trifecta_superfecta", "perfecta_perfecta_trifecta", "twin_superfecta", "omni",
      "racingo",      "choose_6",       "exact_5",       "123",          "win_exchange",
      "varying_pick", "unused"};
  TXMLElement* element = FreshMessageElement(M, "scratch pools", false);
  const bool read = M.CountedItems(element, kRaces, [&](TXMLElement* Race) {
    M.Attr(Race, "race_number", M.Take(2));
    for (const std::string_view name : kPools) AddPoolStatusElement(M, Race, name, M.Take(1));
  });
  return read && M.Done();
}

bool ParseTwoLeggedPool(TMessage& M) {
  // Race and message are kept, because a race can hold several pools that arrive in separate
  // messages; only the pool named here is replaced. The stamp therefore goes on the pool.
  TXMLElement* race = SelectMessageElement(M, "2_legged_pool", true, false);
  TXMLElement* pool = SelectPoolElement(M, race, M.Take(3), true);
  M.Stamp_(pool);
  AddPoolStatusElement(M, pool, "pool_status", M.Take(1));
  if (!ReadPoolRows(M, pool, {{"amount", 10}})) return false;
  M.Attr(pool, "pool_total_amount", M.Take(10));
  return M.Done();
}

// A pool arrives in segments. Segment 1 starts the pool anew, and later ones are added to it, so
// segments 1, 2 and 3 end up side by side in one list.
bool ParseThreeLeggedPool(TMessage& M) {
  TXMLElement* race = SelectMessageElement(M, "3_legged_pool", true, false);
  const auto code = M.Take(3), status = M.Take(1), segments = M.Take(2), segmentText = M.Take(2);
  int segment = 0;
  // The segment number decides whether the pool is replaced, so it must be readable before any
  // pool is touched.
  if (!ReadCount(segmentText, segment)) return false;
  TXMLElement* pool = SelectPoolElement(M, race, code, segment == 1);
  M.Stamp_(pool);
  TXMLElement* list = nullptr;
  if (segment == 1) {
    AddPoolStatusElement(M, pool, "pool_status", status);
    M.Attr(pool, "num_segments", segments);
    list = M.New(pool, "segments");
  } else {
    // Normally finds the list made by segment 1. If a later segment comes first, pool and list are
    // created here, without the status and the segment count, which only segment 1 writes.
    list = pool->Find("segments");
    if (list == nullptr) list = M.New(pool, "segments");
  }
  TXMLElement* item = M.New(list, "segment", segmentText);
  if (!ReadPoolRows(M, item, {{"amount", 10}})) return false;
  M.Attr(item, "segment_total_amount", M.Take(10));
  M.Attr(item, "pool_total_amount", M.Take(10));
  return M.Done();
}

namespace {
// A weight of three characters and a half flag: ".5" appended for the flag "1".
std::string Weight(TMessage& M) {
  // "1261" gives "126.5" and "1260" gives "126". The flag is taken in either case, so a call uses
  // up four characters.
  std::string weight = M.Text(M.Take(3));
  if (M.Take(1) == "1") weight += ".5";
  return weight;
}
}  // namespace

bool ParseCardInformation(TMessage& M) {
  TXMLElement* element = FreshMessageElement(M, "card_infomation", false);
  M.New(element, "track_name", M.Take(20));
  AddDateElement(M, element, "date", M.Take(8));
  const bool read = M.CountedItems(element, kRaces, [&](TXMLElement* Race) {
    // The race's own fields come to 2 + 10 + 4 + 20 + 13 + 25 + 20 = 94 characters, ahead of its
    // runner count.
    M.Attrs(Race, {{"race_number", 2}, {"distance", 10}, {"breed", 4}, {"racing_surface", 20}, {"purse", 13},
                   {"race_type", 25}, {"race_name", 20}});
    return M.CountedItems(Race, kRunners, [&](TXMLElement* Runner) {
      // With both weights and the odds, a runner takes 39 + 4 + 4 + 3 = 50 characters.
      M.Attrs(Runner, {{"runner_number", 3}, {"runner_name", 18}, {"jockey_name", 18}});
      // Weight moves the position, so the program weight has to be read before the post weight.
      Runner->AddAttribute("program_weight", Weight(M));
      Runner->AddAttribute("post_weight", Weight(M));
      M.Attr(Runner, "morning_line_odds", M.Take(3));
    });
  });
  return read && M.Done();
}

bool ParseCardChange(TMessage& M) {
  // This text stands in place of the race count. The rest of the message is consumed and the
  // card_change element of an earlier message is kept.
  if (M.Peek(9) == "NO CHANGE") {
    M.Pos = M.Data.size();
    return true;
  }
  TXMLElement* element = FreshMessageElement(M, "card_change", false);
  const bool read = M.CountedItems(element, kRaces, [&](TXMLElement* Race) {
    M.Attr(Race, "race_number", M.Take(2));
    return M.CountedItems(Race, kRunners, [&](TXMLElement* Runner) {
      M.Attr(Runner, "runner_number", M.Take(2));
      // For a scratched runner this word replaces jockey and weight, so the entry is 2 + 9 = 11
      // characters long rather than 2 + 18 + 4 = 24. Peek leaves the position alone, hence the
      // Take before returning.
      if (M.Peek(9) == "SCRATCHED") {
        Runner->AddAttribute("scratched_indicator", "SCRATCHED");
        M.Take(9);
        return;
      }
      const std::string_view jockey = M.Take(18);
      // Eighteen dots mean that the jockey stays the same, and no attribute is written. A field
      // cut short by the end of the data is recorded even if it holds only dots.
      if (jockey.find_first_not_of('.') != std::string_view::npos || jockey.size() < 18)
        M.Attr(Runner, "changed_jockey", jockey);
      // Looked at before Weight consumes it. Weight must run even for a blank field to get past
      // the four characters; its text is then dropped, since a set half flag would turn blanks
      // into "   .5".
      const std::string_view weight = M.Peek(3);
      const std::string text = Weight(M);
      if (weight != "   ") Runner->AddAttribute("weight_change", text);
    });
  });
  return read && M.Done();
}

}  // namespace quillan::plugins::sportech
