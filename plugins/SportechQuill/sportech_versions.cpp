// The eleven message types whose layouts differ between protocol 6.5 and 5.0 (5.0 lacks
// the posting prices, the entry values and the further result fields, and refuses five).
#include "plugins/SportechQuill/sportech_document.h"

#include <vector>

namespace quillan::plugins::sportech {

namespace {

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
  TXMLElement* race = SelectMessageElement(M, Element, true, false);
  TXMLElement* pool = SelectPoolElement(M, race, Code, true);
  M.Stamp_(pool);
  return pool;
}

}  // namespace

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

bool ParseWPSProbablesOf(TMessage& M, bool V65) {
  TXMLElement* race = SelectMessageElement(M, "wps_probables", true, false);
  // One pool section; false when its row count is not a number (the message ends).
  auto section = [&](std::string_view Label, bool TwoProbs) {
    TXMLElement* pool = SelectPoolElement(M, race, M.Take(3), true);
    M.Stamp_(pool);
    AddPoolStatusElement(M, pool, "pool_status", M.Take(1));
    if (V65) M.Attr(pool, "posting_price", M.Take(7));
    const std::string_view rowsText = M.Take(2);
    M.Attr(pool, "num_rows", rowsText);
    int rows = 0;
    if (!ReadCount(rowsText, rows)) {
      M.CountError(false, "WPS Probables (" + std::string(Label) + "), received ", rowsText, " as number of rows.");
      return false;
    }
    if (rows > 0) {
      TXMLElement* list = M.New(pool, "rows");
      for (int i = 1; i <= rows; ++i) {
        TXMLElement* row = M.New(list, "row");
        M.Attr(row, "runner_number", M.Take(2));
        if (TwoProbs) {
          M.Attr(row, "hi_prob", M.Take(10));
          M.Attr(row, "lo_prob", M.Take(10));
        } else {
          M.Attr(row, "prob", M.Take(10));
        }
      }
    }
    M.Attr(pool, "pool_total", M.Take(10));
    return true;
  };
  if (!section("WIN", false)) return false;
  if (M.Peek(3) == "PLC" && !section("PLC", true)) return false;
  if (M.Peek(3) == "SHW") {
    if (!section("SHW", true)) return false;
  } else if (!V65) {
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
  if (!ReadCount(legsText, legs) || !ReadCount(combinationsText, combinations)) {
    M.WriteLog(false, "Top n Feature Probables, received " + M.Text(legsText) + " as number of legs, and " +
                          M.Text(combinationsText) + " as number of combinations. [" +
                          M.DataText() + "]");
    return M.Done();
  }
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
  TXMLElement* race = SelectMessageElement(M, "finish", true, true);
  M.Stamp_(race);
  const std::string_view positionsText = M.Take(2);
  M.Attr(race, "num_positions", positionsText);
  int positions = 0;
  if (!ReadCount(positionsText, positions)) {
    M.CountError(false, "Finish, received ", positionsText, " as number of rows.");
    return M.Done();
  }
  if (positions > 0) {
    TXMLElement* list = M.New(race, "positions");
    for (int i = 1; i <= positions; ++i) {
      TXMLElement* position = M.New(list, "position");
      M.Attr(position, "position", M.Take(2));
      const std::string_view runnersText = M.Take(2);
      M.Attr(position, "num_runners", runnersText);
      int runners = 0;
      if (!ReadCount(runnersText, runners)) {
        M.CountError(true, "**Finish, received ", runnersText, " as number of runners.");
        continue;
      }
      if (runners <= 0) continue;
      TXMLElement* runnerList = M.New(position, "runners");
      std::vector<std::string> numbers;
      for (int j = 1; j <= runners; ++j) {
        TXMLElement* runner = M.Item(runnerList, "runner", j);
        numbers.push_back(M.Text(M.Take(2)));
        runner->AddAttribute("runner_number", numbers.back());
        if (V65) M.Attr(runner, "entry_value", M.Take(2));
      }
      runnerList->AddAttribute("runners_list", Joined(numbers));
    }
  }
  const std::string_view scratchesText = M.Take(2);
  M.Attr(race, "num_scratches", scratchesText);
  int scratches = 0;
  if (!ReadCount(scratchesText, scratches)) {
    M.CountError(false, "Finish, received ", scratchesText, " as number of rows.");
    return M.Done();
  }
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
  const std::string_view pricesText = M.Take(2);
  M.Attr(pool, "num_prices", pricesText);
  int prices = 0;
  if (!ReadCount(pricesText, prices)) {
    M.CountError(false, "Result, received ", pricesText, " as number of prices.");
    return M.Done();
  }
  if (prices <= 0) return M.Done();
  TXMLElement* list = M.New(pool, "prices");
  for (int k = 1; k <= prices; ++k) {
    TXMLElement* price = M.New(list, "price");
    price->AddAttribute("price_number", std::to_string(k));
    AddPriceStatusElement(M, price, "price_status", M.Take(1));
    const std::string_view requiredText = M.Take(2);
    M.Attr(price, "num_req_for_pay", requiredText);
    int required = 0;
    if (!ReadCount(requiredText, required)) {
      M.CountError(false, "Result, received ", requiredText, " as number req for pay.");
      continue;
    }
    const std::size_t start = M.Pos;
    M.Take(2);
    while (M.Peek(1) == "," || M.Peek(1) == "/") M.Take(3);
    M.Attr(price, "runner", start < M.Data.size() ? M.Data.substr(start, M.Pos - start) : std::string_view());
    M.Attr(price, "price_amount", M.Take(9));
    if (V65) {
      M.Attr(price, "_TBD_", M.Take(9));
      M.Attr(price, "_TBD2_", M.Take(3));
    }
  }
  return M.Done();
}

bool ParseWillpaysOf(TMessage& M, bool V65) {
  TXMLElement* race = SelectMessageElement(M, "willpays", true, false);
  int runners = 0;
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
  const long long left = static_cast<long long>(M.Data.size()) - static_cast<long long>(M.Pos);
  auto runnerItems = [&](TXMLElement* Owner, bool Needed) {
    if (runners <= 0) return;
    TXMLElement* list = M.New(Owner, "runners");
    for (int j = 1; j <= runners; ++j) {
      TXMLElement* runner = M.Item(list, "runner", j);
      runner->AddAttribute("runner_number", std::to_string(j));
      if (Needed) M.Attr(runner, "num_needed", M.Take(2));
      M.Attr(runner, "willpay", M.Take(10));
    }
  };
  if (type == "DD " || type == "P03") {
    const bool dd = type == "DD ";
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
    const std::string_view winnersText = M.Take(2);
    M.Attr(leg, "num_winners", winnersText);
    lastCount = 0;
    if (!ReadCount(winnersText, lastCount)) {
      M.CountError(true, "Willpays, received ", winnersText, " as number of runners.");
      lastCount = 0;
      continue;
    }
    if (lastCount <= 0) continue;
    TXMLElement* runnerList = M.New(leg, "runners");
    for (int j = 1; j <= lastCount; ++j) M.Attr(M.Item(runnerList, "runner", j), "winner", M.Take(2));
  }
  if (lastCount > 0) {
    const std::string_view pricesText = M.Take(2);
    M.Attr(list, "num_prices", pricesText);
    int prices = 0;
    if (!ReadCount(pricesText, prices)) {
      M.CountError(true, "Willpays, received ", pricesText, " as number of prices.");
    } else if (prices > 0) {
      TXMLElement* priceList = M.New(list, "prices");
      for (int k = 1; k <= prices; ++k) {
        TXMLElement* price = M.Item(priceList, "price", k);
        M.Attr(price, "num_correct", M.Take(2));
        M.Attr(price, "price", M.Take(10));
      }
    }
  }
  return M.Done();
}

bool ParsePoolScore123Of(TMessage& M) {
  TXMLElement* pool = PoolOf(M, "123_pool_score", M.Take(3));
  M.Attr(pool, "starting_race", M.Take(2));
  const std::string_view runnersText = M.Take(2);
  M.Attr(pool, "num_runners", runnersText);
  int runners = 0;
  if (!ReadCount(runnersText, runners)) return false;
  if (runners > 0) {
    TXMLElement* list = M.New(pool, "runners");
    for (int i = 1; i <= runners; ++i) {
      TXMLElement* runner = M.Item(list, "runner", i);
      M.Attr(runner, "runner_number", M.Take(2));
      M.Attr(runner, "win_pool_score", M.Take(9));
      M.Attr(runner, "place_pool_score", M.Take(9));
      M.Attr(runner, "show_pool_score", M.Take(9));
    }
  }
  return M.Done();
}

bool ParseTwoLeggedPoolOddsOf(TMessage& M) {
  TXMLElement* pool = PoolOf(M, "2_legged_pool_odds", M.Take(3));
  AddPoolStatusElement(M, pool, "pool_status", M.Take(1));
  const std::string_view rowsText = M.Take(2);
  M.Attr(pool, "num_rows", rowsText);
  int rows = 0;
  if (!ReadCount(rowsText, rows)) return false;
  if (rows > 0) {
    TXMLElement* list = M.New(pool, "rows");
    for (int i = 1; i <= rows; ++i) {
      TXMLElement* row = M.Item(list, "row", i);
      M.Attr(row, "runner", M.Take(2));
      const std::string_view colsText = M.Take(2);
      M.Attr(row, "num_columns", colsText);
      int cols = 0;
      if (!ReadCount(colsText, cols)) return false;
      if (cols <= 0) continue;
      TXMLElement* colList = M.New(row, "cols");
      for (int j = 1; j <= cols; ++j) {
        TXMLElement* col = M.Item(colList, "col", j);
        M.Take(1);
        M.Attr(col, "odd", M.Take(3));
      }
    }
  }
  M.Attr(pool, "pool_total_amount", M.Take(10));
  return M.Done();
}

bool ParseTripleValuesOf(TMessage& M) {
  TXMLElement* pool = PoolOf(M, "triple_vales", M.Take(3));
  const std::string_view runnersText = M.Take(2);
  M.Attr(pool, "num_runners", runnersText);
  int runners = 0;
  if (!ReadCount(runnersText, runners)) {
    M.CountError(true, "**Triple Vales, received ", runnersText, " as number of runners.");
    return M.Done();
  }
  if (runners > 0) {
    TXMLElement* list = M.New(pool, "runners");
    for (int i = 1; i <= runners; ++i) {
      TXMLElement* runner = M.Item(list, "runner", i);
      M.Attr(runner, "runner_real_money_vales", M.Take(6));
      M.Attr(runner, "runner_exchange_vales", M.Take(6));
      M.Attr(runner, "runner_total_vales", M.Take(6));
    }
  }
  M.Attr(pool, "total_real_money_vales", M.Take(8));
  M.Attr(pool, "total_exchange_vales", M.Take(8));
  M.Attr(pool, "total_total_vales", M.Take(8));
  M.Attr(pool, "total_sales", M.Take(12));
  return M.Done();
}

bool ParsePoolGuaranteesOf(TMessage& M) {
  TXMLElement* race = SelectMessageElement(M, "pool_guarantees_and_jackpot", true, true);
  M.Stamp_(race);
  M.Attr(race, "nr", M.Take(2));
  const std::string_view poolsText = M.Take(2);
  M.Attr(race, "num_pools", poolsText);
  int pools = 0;
  if (!ReadCount(poolsText, pools)) {
    M.CountError(true, "**Pool Guarantees, received ", poolsText, " as number of pools.");
    return M.Done();
  }
  if (pools > 0) {
    TXMLElement* list = M.New(race, "pools");
    for (int i = 1; i <= pools; ++i) {
      TXMLElement* pool = SelectPoolElement(M, M.Item(list, "pool", i), M.Take(3), false);
      M.Attr(pool, "race", M.Take(2));
      M.Attr(pool, "amount_guaranteed", M.Take(12));
      M.Attr(pool, "carry_in", M.Take(12));
      M.Attr(pool, "sales", M.Take(12));
    }
  }
  return M.Done();
}

bool ParsePickNLiveMoneyOf(TMessage& M) {
  TXMLElement* race = SelectMessageElement(M, "pickn_live_money", true, true);
  M.Stamp_(race);
  const std::string_view runnersText = M.Take(2);
  M.Attr(race, "num_runners", runnersText);
  int runners = 0;
  if (!ReadCount(runnersText, runners)) {
    M.CountError(true, "**Pinkn Live Moeny, received ", runnersText, " as number of runners.");
    return M.Done();
  }
  const std::string_view poolsText = M.Take(2);
  M.Attr(race, "num_pools", poolsText);
  int pools = 0;
  if (!ReadCount(poolsText, pools)) {
    M.CountError(true, "**Pinkn Live Moeny, received ", poolsText, " as number of pools.");
    return M.Done();
  }
  if (pools > 0) {
    TXMLElement* list = M.New(race, "pools");
    for (int i = 1; i <= pools; ++i) {
      TXMLElement* pool = SelectPoolElement(M, M.Item(list, "pool", i), M.Take(3), false);
      if (runners <= 0) continue;
      TXMLElement* runnerList = M.New(pool, "runners");
      for (int j = 1; j <= runners; ++j) M.Attr(M.Item(runnerList, "runner", j), "runner_money", M.Take(9));
    }
  }
  M.Attr(race, "sp_fav_used", M.Take(1));
  M.Attr(race, "sp_fav_money", M.Take(9));
  return M.Done();
}

}  // namespace quillan::plugins::sportech
