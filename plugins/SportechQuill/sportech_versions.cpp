// The eleven message types whose layouts differ between protocol 6.5 and 5.0 (5.0 lacks
// the posting prices, the entry values and the further result fields, and refuses five).
#include "plugins/SportechQuill/sportech_document.h"

#include <vector>

namespace quillan::plugins::sportech {

namespace {

// Commas go between items only: 01 and 02 give "01,02", one item stands alone, and no items give
// an empty text.
std::string Joined(const std::vector<std::string>& Items) {
  std::string out;
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (i > 0) out += ",";
    out += Items[i];
  }
  return out;
}

// The first field is the pool code: its element in the race, rebuilt, stamped.
TXMLElement* PoolOf(TMessage& M, std::string_view Element, std::string_view Code) {
  // The race element is kept, so its other pools survive; only the pool with this code is rebuilt.
  // The stamp follows, so that it lands on the new pool.
  TXMLElement* race = SelectMessageElement(M, Element, true, false);
  TXMLElement* pool = SelectPoolElement(M, race, Code, true);
  M.Stamp_(pool);
  return pool;
}

}  // namespace

// Each Take moves the position the next one starts from, so the reads must stay in wire order. In
// 6.5 a message of one row with two columns is 3+2+1+7 bytes of head, 2+2+20 of row and 10 of
// total, 47 in all; 5.0 has no posting price and needs 40.
bool ParseFeatureProbablesOf(TMessage& M, bool V65) {
  const std::string_view code = M.Take(3), rowsText = M.Take(2), status = M.Take(1);
  const std::string_view posting = V65 ? M.Take(7) : std::string_view();
  TXMLElement* pool = PoolOf(M, "feature_probables", code);
  M.Attr(pool, "num_rows", rowsText);
  AddPoolStatusElement(M, pool, "pool_status", status);
  if (V65) M.New(pool, "posting_price", posting);
  int rows = 0;
  if (!ReadCount(rowsText, rows)) {
    M.CountError(V65, "Feature Probables, received ", rowsText, " as number of rows.");
    return false;
  }
  bool failed = false;
  TXMLElement* list = M.New(pool, "rows");
  for (int i = 1; i <= rows; ++i) {
    TXMLElement* row = M.New(list, "row");
    M.Attr(row, "runner_number", M.Take(2));
    const std::string_view colsText = M.Take(2);
    M.Attr(row, "num_columns", colsText);
    TXMLElement* columns = M.New(row, "columns");
    int cols = 0;
    if (!ReadCount(colsText, cols)) {
      M.CountError(V65, "Feature Probables, received ", colsText, " as number of cols.");
      // A bad column count costs this row its columns only: the loop goes on from the current
      // position, and the flag makes the final result False even if the data was used up.
      failed = true;
      continue;
    }
    for (int j = 1; j <= cols; ++j) {
      TXMLElement* column = M.New(columns, "column");
      column->AddAttribute("number", std::to_string(j));
      M.Attr(column, "amount", M.Take(10));
    }
  }
  M.New(pool, "pool_total_amount", M.Take(10));
  return !failed && M.Done();
}

// WIN comes first and is not looked ahead for; PLC and SHW are optional but must follow in that
// order. A WIN row is 2+10 bytes, a PLC or SHW row 2+10+10.
bool ParseWPSProbablesOf(TMessage& M, bool V65) {
  TXMLElement* race = SelectMessageElement(M, "wps_probables", true, false);
  // One pool section; false when its row count is not a number (the message ends).
  auto section = [&](std::string_view Label, bool TwoProbs) {
    TXMLElement* pool = SelectPoolElement(M, race, M.Take(3), true);
    M.Stamp_(pool);
    AddPoolStatusElement(M, pool, "pool_status", M.Take(1));
    if (V65) M.Attr(pool, "posting_price", M.Take(7));
    const std::string error = "WPS Probables (" + std::string(Label) + "), received ";
    const TCountedList rows{.Count = "num_rows", .List = "rows", .Item = "row", .Numbered = false,
                            .Log = {false, error, " as number of rows."}};
    const bool read = TwoProbs ? M.CountedItems(pool, rows, {{"runner_number", 2}, {"hi_prob", 10}, {"lo_prob", 10}})
                               : M.CountedItems(pool, rows, {{"runner_number", 2}, {"prob", 10}});
    if (!read) return false;
    M.Attr(pool, "pool_total", M.Take(10));
    return true;
  };
  if (!section("WIN", false)) return false;
  // A missing PLC is passed over without moving the position, while one that is present with an
  // unreadable row count ends the message.
  if (M.Peek(3) == "PLC" && !section("PLC", true)) return false;
  if (M.Peek(3) == "SHW") {
    if (!section("SHW", true)) return false;
  } else if (!V65) {
    // With no SHW ahead, 5.0 takes ten more bytes: "SHX1234567" is not SHW and becomes TBD whole.
    // The race is kept between messages, so a repeated message adds another TBD.
    M.Attr(race, "TBD", M.Take(10));
  }
  return M.Done();
}

bool ParseTopNFeatureProbablesOf(TMessage& M, bool V65) {
  TXMLElement* pool = PoolOf(M, "top_n_feature_probables", M.Take(3));
  AddPoolStatusElement(M, pool, "pool_status", M.Take(1));
  if (V65) M.Attr(pool, "posting_price", M.Take(7));
  M.Attr(pool, "total_amount", M.Take(10));
  const std::string_view legsText = M.Take(2), combinationsText = M.Take(2);
  M.Attr(pool, "num_legs", legsText);
  M.Attr(pool, "num_combination", combinationsText);
  int legs = 0, combinations = 0;
  // Both counts are taken before either is tested, so on failure the position is already past
  // them. The line is not logged as an error, and the result is True if the data ends there.
  if (!ReadCount(legsText, legs) || !ReadCount(combinationsText, combinations)) {
    M.WriteLog(false, "Top n Feature Probables, received " + M.Text(legsText) + " as number of legs, and " +
                          M.Text(combinationsText) + " as number of combinations. [" +
                          M.DataText() + "]");
    return M.Done();
  }
  // A combination takes 2 bytes a leg and 10 for prob: three legs make 16 bytes. With no
  // combinations, no list element is made.
  if (combinations > 0) {
    TXMLElement* list = M.New(pool, "combinations");
    for (int k = 1; k <= combinations; ++k) {
      TXMLElement* item = M.New(list, "combination");
      item->AddAttribute("combination_number", std::to_string(k));
      std::vector<std::string> runners;
      for (int leg = 1; leg <= legs; ++leg) {
        runners.push_back(M.Text(M.Take(2)));
        item->AddAttribute("runner_number_" + std::to_string(leg), runners.back());
      }
      item->AddAttribute("runners", Joined(runners));
      M.Attr(item, "prob", M.Take(10));
    }
  }
  return M.Done();
}

bool ParseFinishOf(TMessage& M, bool V65) {
  TXMLElement* race = FreshMessageElement(M, "finish", true);
  const TCountedList positions{.Count = "num_positions", .List = "positions", .Item = "position", .Numbered = false,
                               .Log = {false, "Finish, received ", " as number of rows."}};
  // A return in this lambda leaves one position, not the message: after an unreadable or zero
  // runner count the next position is read from there. In 5.0, "02020405" is position 02 with 02
  // runners, and runners_list becomes "04,05".
  const bool read = M.CountedItems(race, positions, [&](TXMLElement* Position) {
    M.Attr(Position, "position", M.Take(2));
    int runners = 0;
    if (!M.TakeCount(Position, "num_runners", runners, {true, "**Finish, received ", " as number of runners."}) ||
        runners <= 0)
      return;
    TXMLElement* runnerList = M.New(Position, "runners");
    std::vector<std::string> numbers;
    for (int j = 1; j <= runners; ++j) {
      TXMLElement* runner = M.Item(runnerList, "runner", j);
      numbers.push_back(M.Text(M.Take(2)));
      runner->AddAttribute("runner_number", numbers.back());
      if (V65) M.Attr(runner, "entry_value", M.Take(2));
    }
    runnerList->AddAttribute("runners_list", Joined(numbers));
  });
  if (!read) return M.Done();
  int scratches = 0;
  if (!M.TakeCount(race, "num_scratches", scratches, {false, "Finish, received ", " as number of rows."}))
    return M.Done();
  if (scratches > 0) {
    TXMLElement* list = M.New(race, "scratches");
    std::vector<std::string> numbers;
    for (int k = 1; k <= scratches; ++k) {
      TXMLElement* scratch = M.New(list, "scratch");
      scratch->AddAttribute("scratch_number", std::to_string(k));
      numbers.push_back(M.Text(M.Take(2)));
      scratch->AddAttribute("runner_number", numbers.back());
    }
    list->AddAttribute("scratches_list", Joined(numbers));
  }
  return M.Done();
}

bool ParseResultOf(TMessage& M, bool V65) {
  TXMLElement* pool = PoolOf(M, "result", M.Take(3));
  M.Attr(pool, "carryout", M.Take(9));
  if (V65) M.Attr(pool, "posting_price", M.Take(7));
  const TCountedList prices{.Count = "num_prices", .List = "prices", .Item = "price", .NumberAttribute = "price_number",
                            .Log = {false, "Result, received ", " as number of prices."}};
  M.CountedItems(pool, prices, [&](TXMLElement* Price) {
    AddPriceStatusElement(M, Price, "price_status", M.Take(1));
    // This count is read and checked but does not size the runner field below; the separators do
    // that.
    int required = 0;
    if (!M.TakeCount(Price, "num_req_for_pay", required, {false, "Result, received ", " as number req for pay."}))
      return;
    // Remembered because the runner field has no stated length: the first runner is 2 bytes, each
    // further one a comma or slash and 2 more. "01/03/05" is taken as 2+3+3 bytes and stops at the
    // first digit of the price.
    const std::size_t start = M.Pos;
    M.Take(2);
    while (M.Peek(1) == "," || M.Peek(1) == "/") M.Take(3);
    // The test keeps a start beyond the data from reaching substr, which would throw; the length
    // needs no test, as substr cuts it to what is there.
    M.Attr(Price, "runner", start < M.Data.size() ? M.Data.substr(start, M.Pos - start) : std::string_view());
    M.Attr(Price, "price_amount", M.Take(9));
    if (V65) M.Attrs(Price, {{"_TBD_", 9}, {"_TBD2_", 3}});
  });
  return M.Done();
}

bool ParseWillpaysOf(TMessage& M, bool V65) {
  TXMLElement* race = SelectMessageElement(M, "willpays", true, false);
  int runners = 0;
  // Data that opens with P has no runner count, as in "P04" before its legs, and runners stays 0.
  // "02P03" opens with a digit and has one.
  if (M.Peek(1) != "P") {
    const std::string_view runnersText = M.Take(2);
    race->AddOrUpdateAttribute("num_runners", M.Text(runnersText));
    if (!ReadCount(runnersText, runners)) {
      M.CountError(true, "Willpays, received ", runnersText, " as number of runners.");
      return M.Done();
    }
  }
  const std::string_view type = M.Take(3);
  TXMLElement* pool = SelectPoolElement(M, race, type, true);
  M.Stamp_(pool);
  if (V65) M.Attr(pool, "posting_price", M.Take(7));
  // Signed, so that a position past the data's end would give a negative number and not a huge
  // one.
  const long long left = static_cast<long long>(M.Data.size()) - static_cast<long long>(M.Pos);
  auto runnerItems = [&](TXMLElement* Owner, bool Needed) {
    M.Items(Owner, "runners", "runner", runners, [&, j = 0](TXMLElement* Runner) mutable {
      Runner->AddAttribute("runner_number", std::to_string(++j));
      if (Needed) M.Attr(Runner, "num_needed", M.Take(2));
      M.Attr(Runner, "willpay", M.Take(10));
    });
  };
  if (type == "DD " || type == "P03") {
    const bool dd = type == "DD ";
    // The message states no winner count, so it is derived from the bytes left. A DD winner is
    // three 2-byte fields and 10 bytes a runner: with 2 runners that is 26, so 26 bytes left make
    // one winner. P03 has five fields and 12 bytes a runner, 34 for the same two. The division
    // drops a partial winner, whose unread bytes then make Done() False.
    const long long size = dd ? runners * 10LL + 6 : runners * 12LL + 10;
    const long long winners = size > 0 && left > 0 ? left / size : 0;
    pool->AddAttribute("num_previous_winners", std::to_string(winners));
    if (winners <= 0) return M.Done();
    TXMLElement* list = M.New(pool, "previous_winners");
    for (long long k = 1; k <= winners; ++k) {
      TXMLElement* item = M.Item(list, "previous_winner", static_cast<int>(k));
      static constexpr std::string_view kDouble[] = {"race1", "winner", "race2"};
      static constexpr std::string_view kPick3[] = {"race1", "winner1", "race2", "winner2", "race3"};
      if (dd)
        for (const std::string_view name : kDouble) M.Attr(item, name, M.Take(2));
      else
        for (const std::string_view name : kPick3) M.Attr(item, name, M.Take(2));
      runnerItems(item, !dd);
    }
    return M.Done();
  }
  const std::string_view legsText = M.Take(2);
  pool->AddOrUpdateAttribute("num_legs", M.Text(legsText));
  int legs = 0;
  if (!ReadCount(legsText, legs)) {
    M.CountError(true, "Willpays, received ", legsText, " as number of legs.");
    return M.Done();
  }
  if (legs <= 0) return M.Done();
  TXMLElement* list = M.New(pool, "legs");
  int lastCount = 0;
  for (int i = 1; i <= legs; ++i) {
    TXMLElement* leg = M.Item(list, "leg", i);
    M.Attr(leg, "race", M.Take(2));
    if (M.TakeCount(leg, "num_winners", lastCount, {true, "Willpays, received ", " as number of runners."}))
      M.Items(leg, "runners", "runner", lastCount, {{"winner", 2}});
  }
  // The count kept from the last leg decides whether prices follow, and they hang under legs
  // beside the leg elements. For a P04 whose last leg is "020107" it is 1, so the next "01" is
  // read as one price.
  if (lastCount > 0)
    M.CountedItems(list,
                   {.Count = "num_prices", .List = "prices", .Item = "price",
                    .Log = {true, "Willpays, received ", " as number of prices."}},
                   {{"num_correct", 2}, {"price", 10}});
  return M.Done();
}

bool ParsePoolScore123Of(TMessage& M) {
  TXMLElement* pool = PoolOf(M, "123_pool_score", M.Take(3));
  M.Attr(pool, "starting_race", M.Take(2));
  const bool read = M.CountedItems(
      pool, kRunners, {{"runner_number", 2}, {"win_pool_score", 9}, {"place_pool_score", 9}, {"show_pool_score", 9}});
  // A bad runner count gives False here even when no bytes remain; the parsers that return Done()
  // alone would give True.
  return read && M.Done();
}

bool ParseTwoLeggedPoolOddsOf(TMessage& M) {
  TXMLElement* pool = PoolOf(M, "2_legged_pool_odds", M.Take(3));
  AddPoolStatusElement(M, pool, "pool_status", M.Take(1));
  // Each cell is 4 bytes, the first taken under no name: "  50" gives odd " 50".
  if (!ReadPoolRows(M, pool, {{{}, 1}, {"odd", 3}})) return false;
  M.Attr(pool, "pool_total_amount", M.Take(10));
  return M.Done();
}

bool ParseTripleValuesOf(TMessage& M) {
  TXMLElement* pool = PoolOf(M, "triple_vales", M.Take(3));
  // A copy, because kRunners also serves the pool score and only the log text differs here.
  TCountedList runners = kRunners;
  runners.Log = {true, "**Triple Vales, received ", " as number of runners."};
  if (!M.CountedItems(pool, runners,
                      {{"runner_real_money_vales", 6}, {"runner_exchange_vales", 6}, {"runner_total_vales", 6}}))
    return M.Done();
  M.Attrs(pool,
          {{"total_real_money_vales", 8}, {"total_exchange_vales", 8}, {"total_total_vales", 8}, {"total_sales", 12}});
  return M.Done();
}

bool ParsePoolGuaranteesOf(TMessage& M) {
  TXMLElement* race = FreshMessageElement(M, "pool_guarantees_and_jackpot", true);
  M.Attr(race, "nr", M.Take(2));
  const TCountedList pools{.Count = "num_pools", .List = "pools", .Item = "pool",
                           .Log = {true, "**Pool Guarantees, received ", " as number of pools."}};
  M.CountedItems(race, pools, [&](TXMLElement* Item) {
    M.Attrs(SelectPoolElement(M, Item, M.Take(3), false),
            {{"race", 2}, {"amount_guaranteed", 12}, {"carry_in", 12}, {"sales", 12}});
  });
  return M.Done();
}

bool ParsePickNLiveMoneyOf(TMessage& M) {
  TXMLElement* race = FreshMessageElement(M, "pickn_live_money", true);
  constexpr std::string_view kError = "**Pinkn Live Moeny, received ";
  // One runner count serves every pool that follows, so it is read first: with 02, each pool is
  // its 3-byte code and 2 x 9 bytes of money. Without it the pool sizes are unknown, and the parse
  // ends.
  int runners = 0;
  if (!M.TakeCount(race, "num_runners", runners, {true, kError, " as number of runners."})) return M.Done();
  const TCountedList pools{
      .Count = "num_pools", .List = "pools", .Item = "pool", .Log = {true, kError, " as number of pools."}};
  const bool read = M.CountedItems(race, pools, [&](TXMLElement* Item) {
    TXMLElement* pool = SelectPoolElement(M, Item, M.Take(3), false);
    M.Items(pool, "runners", "runner", runners, {{"runner_money", 9}});
  });
  if (!read) return M.Done();
  M.Attrs(race, {{"sp_fav_used", 1}, {"sp_fav_money", 9}});
  return M.Done();
}

}  // namespace quillan::plugins::sportech
