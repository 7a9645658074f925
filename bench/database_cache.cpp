// The database source's cache against the bare driver:
// 1. One cache fill (connect, read-only statement, forward-only fetch of every cell as text,
//    compare and swap into the cache) of a 20,000 x 12 PostgreSQL table, against a bare ODBC
//    loop (connect, execute, SQLFetch and SQLGetData of every cell as text) of the same query,
//    interleaved in the same run. Aim: ratio at most 1.3.
// 2. Closed-loop "gettext" clients on a cache-mode source of the real server while the source
//    refills every second, against the same clients on a source that filled once. Aim: p99
//    ratio at most 2.
// A private PostgreSQL cluster is started for the run and stopped after it.
//
// Options: --seconds S per load run (default 10), --clients N (default 8), --fills N (default 15).
#include <signal.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/load_clients.h"
#include "plugins/ADODBQuill/ado_source.h"
#include "plugins/ADODBQuill/tests/database_support.h"
#include "plugins/FileSourceKit/tests/recording_wrapper.h"
#include "plugins/FileSourceKit/tests/server_session.h"
#include "plugins/FileSourceKit/tests/source_test_support.h"

using quillan::bench::Clock;
using quillan::plugins::testing::Cfg;
using quillan::plugins::testing::TPostgres;

namespace {

// main starts a PostgreSQL cluster, creates the table wide and runs two measurements on it. The
// first alternates UpdateLocalCache on a source inside this process with BareFetch and compares
// medians. The second starts the real server, adds two sources that differ only in name and
// refresh time, waits until both serve their last row and then loads them one after the other with
// RunClosedLoop. Both measurements use kQuery and the same connection string, and a failed setup
// step ends the program with 1.
constexpr int kRows = 20000;
constexpr const char* kQuery = "SELECT * FROM wide ORDER BY id";

double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// Takes a copy, so the caller's order survives the sort. With an even count it returns the upper
// middle value: 1, 2, 3, 4 gives 3. Empty input gives 0.
double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? 0 : V[V.size() / 2];
}

// The bare loop: what any program reading the table through the driver manager does.
bool BareFetch(const std::string& Connection, std::size_t& Cells) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT st = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // ODBC requires the version to be set on the environment before a connection handle is allocated
  // from it.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  // NOPROMPT makes an incomplete connection string fail instead of opening a dialog.
  bool ok = SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)Connection.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                           SQL_DRIVER_NOPROMPT));
  Cells = 0;
  if (ok) {
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    ok = SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)kQuery, SQL_NTS));
    SQLSMALLINT columns = 0;
    SQLNumResultCols(st, &columns);
    // The rows are kept until the fetch ends, so the bare loop also pays for holding the whole
    // table in memory.
    std::vector<std::vector<std::string>> rows;
    // Must be longer than the longest cell, because the copy below trusts the indicator, which
    // gives the full length even when the text was cut. The longest text here, such as "name 20000
    // col 10", has 17 characters.
    SQLWCHAR buffer[512];
    while (ok && SQLFetch(st) == SQL_SUCCESS) {
      std::vector<std::string> row(static_cast<std::size_t>(columns));
      // ODBC numbers columns from 1, the row vector from 0.
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        SQLLEN indicator = 0;
        // The indicator counts bytes, two per character, so 24 means 12 characters. For NULL it is
        // negative, and the cell stays empty but is still counted.
        if (SQL_SUCCEEDED(SQLGetData(st, c, SQL_C_WCHAR, buffer, sizeof buffer, &indicator)) && indicator > 0) {
          std::string& cell = row[c - 1];
          for (SQLLEN i = 0; i < indicator / 2; ++i) cell.push_back(static_cast<char>(buffer[i]));  // ASCII data
        }
        ++Cells;
      }
      rows.push_back(std::move(row));
    }
    // Handles are released from child to parent: statement, connection, environment. The last two
    // are also freed when connecting failed.
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return ok;
}

void Print(const char* What, const quillan::bench::TLoadResult& R) {
  std::printf("%-16s requests %8ld  %9.0f req/s  p50 %7.1f us  p99 %8.1f us  longest %8.2f ms%s\n", What, R.Requests,
              R.Rps, R.P50Us, R.P99Us, R.MaxUs / 1000, R.Failed || R.ConnectFailed ? "  (a client failed)" : "");
  std::fflush(stdout);
}

// Owns the cluster's directory and processes for the length of main. If no directory could be
// made, Dir stays empty and the destructor does nothing.
struct TCluster {
  std::string Dir;
  bool Started = false;
  TCluster() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/quillan-bench-pg-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    Dir = pattern;
    const std::string command =
        std::string(QUILLAN_SOURCE_DIR) + "/tests/e2e/postgres_cluster.sh start " + Dir + "/cluster >/dev/null";
    Started = std::system(command.c_str()) == 0;
    setenv("QUILLAN_PG_DIR", (Dir + "/cluster").c_str(), 1);
  }
  ~TCluster() {
    if (Dir.empty()) return;
    // The cluster is stopped before its directory is removed.
    std::system((std::string(QUILLAN_SOURCE_DIR) + "/tests/e2e/postgres_cluster.sh stop " + Dir + "/cluster").c_str());
    std::system(("rm -rf " + Dir).c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  int clients = 8, fills = 15;
  // Options come in pairs of name and value. A last name without a value is ignored, and so is an
  // unknown pair; values that are too small are raised, so --fills 0 runs one fill.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--seconds") seconds = std::max(0.5, std::atof(argv[i + 1]));
    if (arg == "--clients") clients = std::max(1, std::atoi(argv[i + 1]));
    if (arg == "--fills") fills = std::max(1, std::atoi(argv[i + 1]));
  }
  // Writing to a connection the other side has closed then returns an error instead of ending the
  // program.
  signal(SIGPIPE, SIG_IGN);
  // Declared before everything that uses the database, so it is destroyed last; it also sets
  // QUILLAN_PG_DIR before pg is constructed.
  TCluster cluster;
  TPostgres pg;
  if (!cluster.Started || !pg.Ready()) {
    std::fprintf(stderr, "database_cache: PostgreSQL did not start (%s)\n", pg.Error.c_str());
    return 1;
  }
  std::string columns = "id INTEGER";
  std::string values = "g";
  // Both strings must pick the type by the same c % 3 rule: c1 is text, c2 numeric, c3 an integer.
  // Row g = 7 starts with 7, 'name 7 col 1', 1.00, 21.
  for (int c = 1; c < 12; ++c) {
    columns += ", c" + std::to_string(c) + (c % 3 == 0 ? " INTEGER" : c % 3 == 1 ? " TEXT" : " NUMERIC(10,2)");
    values += c % 3 == 0 ? ", g * " + std::to_string(c) : c % 3 == 1 ? ", 'name ' || g || ' col " + std::to_string(c) + "'" : ", g / 7.0";
  }
  if (!pg.Exec("CREATE TABLE wide (" + columns + "); INSERT INTO wide SELECT " + values + " FROM generate_series(1, " +
               std::to_string(kRows) + ") g;")) {
    std::fprintf(stderr, "database_cache: could not make the table\n");
    return 1;
  }
  const std::string connection = pg.ConnectionString();

  // 1. Fill against the bare loop, interleaved.
  quillan::plugins::testing::TRecordingWrapper wrapper;
  quillan::contract::TInterfacePtr<quillan::plugins::adodb::TvoADODBTableSourceQuill> source(
      new quillan::plugins::adodb::TvoADODBTableSourceQuill());
  source->Init(&wrapper);
  quillan::plugins::testing::LoadSettings(
      *source, {{{"connectionstring", connection}, {"fixedtable", "1"}, {"uselocalcache", "1"}, {"querymode", "1"},
                 {"query", kQuery}, {"tablename", "wide"}, {"refreshtime", "0"}},
                 {}});
  std::vector<double> ours, bare;
  std::size_t cells = 0;
  // One round more than asked, since the first is dropped below. Taking turns within a round lets
  // slow drifts of the machine touch both sides alike.
  for (int i = 0; i < fills + 1; ++i) {
    auto start = Clock::now();
    bool changed = false;
    const bool filled = source->UpdateLocalCache(changed);
    const double fillMs = Ms(Clock::now() - start);
    start = Clock::now();
    const bool fetched = BareFetch(connection, cells);
    const double bareMs = Ms(Clock::now() - start);
    if (!filled || !fetched) {
      std::fprintf(stderr, "database_cache: a fill or the bare loop failed\n");
      return 1;
    }
    if (i == 0) continue;  // warm-up
    ours.push_back(fillMs);
    bare.push_back(bareMs);
  }
  // The source is detached while wrapper still exists; wrapper is declared first, so it also
  // outlives the source pointer.
  source->BeforeShutdown();
  source->UnlinkWrapper();
  std::printf("cache fill of %d x 12 (%zu cells), median of %d:\n", kRows, cells, fills);
  std::printf("  ours %8.1f ms   bare ODBC fetch loop %8.1f ms   ratio %.2f (aim <= 1.3)\n", Median(ours), Median(bare),
              Median(ours) / Median(bare));
  std::fflush(stdout);

  // 2. Requests through the server during fills against no fills.
  quillan::e2e::TServerProcess server;
  if (server.Port() == 0) {
    std::fprintf(stderr, "database_cache: the server did not start\n");
    return 1;
  }
  {
    // The block ends this connection before the load runs start.
    quillan::plugins::testing::TProtocolClient admin(server.Port());
    const auto add = [&](const char* Name, const char* Refresh) {
      return admin.AddSource(Name, "ADODB Quillan Source",
                             Cfg({{"connectionstring", connection}, {"fixedtable", "1"}, {"uselocalcache", "1"},
                                  {"querymode", "1"}, {"query", kQuery}, {"tablename", "wide"}, {"refreshtime", Refresh}}));
    };
    // The order matters, and each step runs only if the one before it succeeded. A refresh time of
    // 86400 seconds is a day, so Still does not refill during the run.
    if (!admin.Connected() || !admin.Login() || !add("Filling", "1") || !add("Still", "86400")) {
      std::fprintf(stderr, "database_cache: could not add the sources\n%s", server.LogText().c_str());
      return 1;
    }
    // Both have filled once when their last row is served.
    for (const char* name : {"Filling", "Still"}) {
      bool ready = false;
      for (int i = 0; i < 300 && !ready; ++i) {
        // Ids run from 1 to kRows in row order, so row 20000 must answer "20000". With 100 ms
        // between tries, 300 tries allow at least 30 s for the fill.
        ready = admin.GetText(name, R"(t="" c="id" r=")" + std::to_string(kRows) + "\"") == std::to_string(kRows);
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (!ready) {
        std::fprintf(stderr, "database_cache: %s never filled\n%s", name, server.LogText().c_str());
        return 1;
      }
    }
  }
  std::vector<quillan::bench::TLoadResult> results;
  // The order fixes the indexes used below: results[0] is Still, results[1] is Filling.
  for (const char* name : {"Still", "Filling"}) {
    std::vector<std::string> framed;
    // Requests are framed ahead of the load run. They cycle through c1 to c11 and jump across the
    // table: k = 0, 1, 2, 3 ask for rows 1, 7920, 15839, 3758. 7919 shares no factor with 20000,
    // so the 1024 rows are all different.
    for (int k = 0; k < 1024; ++k)
      framed.push_back(quillan::e2e::TProtocolClient::Frame(
          std::string(R"(<packet type="gettext" quill=")") + name + R"(" id="1" t="" c="c)" + std::to_string(1 + k % 11) +
          R"(" r=")" + std::to_string(1 + (k * 7919) % kRows) + R"("/>)"));
    results.push_back(quillan::bench::RunClosedLoop(server.Port(), clients, framed, seconds));
  }
  std::printf("%d clients, %.1f s per run\n", clients, seconds);
  Print("without fills", results[0]);
  Print("during fills", results[1]);
  // A p99 of zero, as when no request completed, prints 0.00 instead of dividing by zero.
  std::printf("p99 during fills / without: %.2f (aim <= 2)\n",
              results[0].P99Us > 0 ? results[1].P99Us / results[0].P99Us : 0.0);
  return 0;
}
