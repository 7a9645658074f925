#pragma once

// Real databases for the tests of the database source: SQLite files made with the SQLite
// library, and the private PostgreSQL cluster the CTest fixture runs (QUILLAN_PG_DIR names
// its folder: port, password, socket). Writes go around the source (SQLite library, psql),
// so the source itself only ever reads.

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace quillan::plugins::testing {

// The fixture's cluster; Error tells why there is none (the tests then fail with it).
struct TPostgres {
  std::string Dir, Socket, Port, Password, Error;

  TPostgres() {
    const char* dir = std::getenv("QUILLAN_PG_DIR");
    if (dir == nullptr || *dir == 0) {
      Error = "QUILLAN_PG_DIR is not set: run through ctest, whose fixture starts PostgreSQL";
      return;
    }
    Dir = dir;
    Port = ReadLine(Dir + "/port");
    Password = ReadLine(Dir + "/password");
    Socket = ReadLine(Dir + "/socket");
    if (Port.empty() || Password.empty() || Socket.empty()) Error = "the PostgreSQL fixture did not start (see " + Dir + "/server.log)";
  }
  bool Ready() const { return Error.empty(); }

  std::string ConnectionString(const std::string& Extra = "") const {
    return "Driver={PostgreSQL Unicode};Servername=127.0.0.1;Port=" + Port + ";Database=quillan;Uid=quillan;Pwd=" +
           Password + ";" + Extra;
  }

  // Runs Sql as the role quillan through psql; true when it succeeded.
  bool Exec(const std::string& Sql) const {
    const std::string file = Dir + "/exec_" + std::to_string(::getpid()) + "_" + std::to_string(Counter()++) + ".sql";
    {
      std::ofstream out(file);
      out << "SET ROLE quillan;\n" << Sql << "\n";
    }
    std::string psql;
    for (const char* candidate : {"/usr/lib/postgresql/15/bin/psql", "/usr/bin/psql"})
      if (::access(candidate, X_OK) == 0) {
        psql = candidate;
        break;
      }
    const std::string command = psql + " -X -q -h " + Socket + " -p " + Port +
                                " -U quillan_admin -d quillan -v ON_ERROR_STOP=1 -f " + file + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::remove(file.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  static int& Counter() {
    static int counter = 0;
    return counter;
  }
  static std::string ReadLine(const std::string& File) {
    std::ifstream in(File);
    std::string line;
    std::getline(in, line);
    return line;
  }
};

// Runs Sql on the SQLite file Path; true when it succeeded.
inline bool SQLiteExec(const std::string& Path, const std::string& Sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(Path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, 5000);
  const bool ok = sqlite3_exec(db, Sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// The first value of a query on a SQLite file ("" when none).
inline std::string SQLiteValue(const std::string& Path, const std::string& Sql) {
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open(Path.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, Sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
        sqlite3_column_text(st, 0) != nullptr)
      value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return value;
}

inline std::string SQLiteConnectionString(const std::string& Path) { return "Driver={SQLite3};Database=" + Path + ";"; }

}  // namespace quillan::plugins::testing
