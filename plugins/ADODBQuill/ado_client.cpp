/*
 * Turns a source's settings and a requested table name or query into one SQL statement, runs it on
 * the held connection and keeps the rows as the dataset. UpdateData drives the path: BuildCommand
 * picks the text, the fetch limit and a possible refusal, the connection fetches, and Sort orders
 * table rows in memory. UpdateData does not connect by itself, so Open has to come first. The rows
 * stay until the next statement, TakeDataSet or Close.
 */
#include "plugins/ADODBQuill/ado_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <vector>

#include "foundation/stopwatch.h"
#include "platform/odbc/sql_guard.h"

namespace quillan::plugins::adodb {
namespace {

std::string Upper(std::string_view Text) {
  std::string out(Text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool SameAscii(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The whole text must parse: "12.5" and "1e3" are numbers, "12 kg" and "+5" are not. A value
// outside the range of double also counts as text.
bool AsNumber(const std::string& Text, double& Value) {
  if (Text.empty()) return false;
  const char* end = Text.data() + Text.size();
  auto [ptr, ec] = std::from_chars(Text.data(), end, Value);
  return ec == std::errc() && ptr == end;
}

// Numbers compare as numbers, everything else as text.
int CompareCells(const std::string& A, const std::string& B) {
  double a = 0, b = 0;
  // "9" against "10" gives -1 here, while as text "10" would come first. One cell that is no
  // number, an empty one for instance, sends the pair to the text comparison.
  if (AsNumber(A, a) && AsNumber(B, b)) return a < b ? -1 : a > b ? 1 : 0;
  return A.compare(B) < 0 ? -1 : A == B ? 0 : 1;
}

}  // namespace

TADOClient::TADOClient(TLogFunction Log) : FLog(std::move(Log)) {}
TADOClient::~TADOClient() { Close(); }

bool TADOClient::Connected() const { return FConnection.Connected(); }

bool TADOClient::Open(const TADOSettings& Settings) {
  if (Connected()) Close();
  std::string error;
  std::vector<std::string> notes;
  const bool ok = FConnection.Connect(Settings.ConnectionString, error, &notes);
  for (const auto& note : notes) FLog(false, note);
  if (!ok) FLog(true, "Exception opening ADO Client: " + error);
  return ok;
}

void TADOClient::Close() {
  // The rows go with the connection, so a caller copies out what it needs, or calls TakeDataSet,
  // before closing.
  FDataSet = {};
  FDataSetOpen = false;
  FConnection.Disconnect();
}

platform::odbc::TOdbcTable TADOClient::TakeDataSet() {
  FDataSetOpen = false;
  return std::exchange(FDataSet, {});
}

std::string TADOClient::QuoteName(std::string_view Name) const { return FConnection.QuoteIdentifier(Name); }

TCommand TADOClient::BuildCommand(const TADOSettings& S, std::string_view TableName, int Records, bool MultiRequest) const {
  TCommand command;
  // Records 5 gives a limit of 5; 0 or a negative number gives 0, which means all rows. It also
  // keeps a negative number from turning into a huge unsigned one.
  const std::size_t limit = Records > 0 ? static_cast<std::size_t>(Records) : 0;
  // An empty result from QuoteName marks the command as refused. The text is still put together,
  // but UpdateData checks Refusal before it runs anything.
  const auto quoted = [&](std::string_view Name) {
    std::string q = QuoteName(Name);
    if (q.empty()) command.Refusal = "the name " + std::string(Name) + " cannot be quoted for this database";
    return q;
  };
  // With a fixed table the requested name never reaches the SQL text, and MaxRows stays 0, so the
  // statement's rows are all fetched.
  if (S.FixedTable) {
    if (S.QueryMode) {
      command.Text = S.Query;
    } else {
      command.Text = "SELECT * FROM " + quoted(S.TableName);
      command.Sorting = true;
    }
  } else if (Upper(TableName).find("SELECT ") != std::string::npos) {
    std::string reason;
    if (!platform::odbc::IsSingleReadStatement(TableName, &reason)) command.Refusal = reason;
    command.Text = std::string(TableName);
    // The limit is left out when the query brings its own TOP, and inside a several-values
    // request, where later cells may need rows beyond the first cell's.
    if (S.OptimizeQuery && S.LimitClause() == trlTOP && !MultiRequest &&
        Upper(TableName).find("SELECT TOP") == std::string::npos)
      command.MaxRows = limit;
  } else {
    command.Text = "SELECT * FROM " + quoted(TableName);
    if (S.LimitRecord && !MultiRequest) command.MaxRows = limit;
    command.Sorting = true;
  }
  return command;
}

bool TADOClient::Sort(const TADOSettings& S, std::string_view TableName, std::string& Error) {
  std::vector<std::pair<std::size_t, bool>> keys;
  for (int i = 0; i < S.SortFields.Count(); ++i) {
    const TSortField* f = S.SortFields.Fields(i);
    if (f->Table != TableName) continue;
    // Field names become column indexes before any row moves, so an unknown field leaves the rows
    // in fetched order.
    auto it = std::find_if(FDataSet.Columns.begin(), FDataSet.Columns.end(),
                           [&](const std::string& c) { return SameAscii(c, f->Field); });
    if (it == FDataSet.Columns.end()) {
      Error = "Sort field " + f->Field + " is not a column of " + std::string(TableName);
      return false;
    }
    keys.emplace_back(static_cast<std::size_t>(it - FDataSet.Columns.begin()), f->Order);
  }
  if (keys.empty()) return true;
  // The first key that differs decides, in its own direction. Rows equal in all keys keep the
  // order the database gave them.
  std::stable_sort(FDataSet.Rows.begin(), FDataSet.Rows.end(), [&](const auto& a, const auto& b) {
    for (const auto& [column, ascending] : keys) {
      const int c = CompareCells(a[column], b[column]);
      if (c != 0) return ascending ? c < 0 : c > 0;
    }
    return false;
  });
  return true;
}

bool TADOClient::UpdateData(const TADOSettings& S, std::string_view TableName, int Records, TRequestContext& Context) {
  // Later cells of a several-values request reuse the first cell's rows. If that first statement
  // failed, FDataSetOpen is false and they fail too without running it again.
  if (Context.MultiRequest && !Context.FirstMultiRequest) return FDataSetOpen;
  Context.FirstMultiRequest = false;
  foundation::TkzStopWatch watch;
  bool result = false;
  // Cleared before anything can fail, so a failed call never leaves the previous statement's rows
  // or text behind.
  FCommandText.clear();
  FDataSet = {};
  FDataSetOpen = false;
  if (!Connected()) {
    FLog(true, "Error in updating data for ADODB connection, Table: " + std::string(TableName));
  } else {
    const TCommand command = BuildCommand(S, TableName, Records, Context.MultiRequest);
    FCommandText = command.Text;
    std::string error;
    if (!command.Refusal.empty()) {
      FLog(true, "Refused query for ADODB connection (" + command.Refusal + "), Table: " + std::string(TableName));
    } else if (!FConnection.Query(command.Text, command.MaxRows, FDataSet, error) ||
               (command.Sorting && !Sort(S, TableName, error))) {
      FDataSet = {};
      FLog(true,
           "Failed opening ADODB dataset.  Check connection string, and check compatability settings in ADODB "
           "configuration. (" + error + ")");
    } else {
      FDataSetOpen = true;
      result = true;
    }
  }
  if (S.LogSQL) {
    watch.Stop();
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.2f", static_cast<double>(watch.ElapsedMilliseconds()));
    FLog(false, std::string("SQL: ") + ms + "ms - " + FCommandText);
  }
  return result;
}

}  // namespace quillan::plugins::adodb
